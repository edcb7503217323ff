// Dravik on the device host with a disk that refuses its saves. A program of its own: the whole program
// runs in this process, and a second run in one process would meet the first one's state.
#include <gtest/gtest.h>

#include <QTimer>

#include <signal.h>
#include <sys/resource.h>

#include <memory>
#include <string>
#include <thread>

#include "app/main_wnd.h"
#include "app/program_values.h"
#include "app/run_application.h"
#include "app/tests/test_support.h"
#include "emulator/drivers/driver_host.h"

namespace {

// A save that the disk refuses (here a file-size limit of one byte, as a full disk refuses it, whoever runs
// the test) is said in the window: the game-mode choice could not be stored.
TEST(FailedSave, IsSaidInTheWindow) {
    apptest::TempHome home;
    unsetenv("DISPLAY");
    emu::DriverHost host;
    setenv("PYR_DEVICE_HOST", host.SocketPath().c_str(), 1);

    int step = 0;
    std::string said, before;
    std::unique_ptr<QTimer> driver;
    int waited = 0;
    auto drive = [&] {
        auto* wnd = dynamic_cast<CMainWnd*>(CWindowWnd::FromHandle(mainWindowHandle));
        if (!wnd) return;
        if (step == 0 && IsWindowVisible(wnd->GetHWND()) && wnd->IsBootstrapped()) {
            before = wnd->StatusLineText();
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            struct sigaction was {};
            sigaction(SIGXFSZ, &ignore, &was);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            const rlimit tiny{1, limit.rlim_max};
            setrlimit(RLIMIT_FSIZE, &tiny);
            // The second bar game is chosen: its index goes into the game-mode list, which cannot be written.
            wnd->GameModes().activeIndex = 1;
            wnd->SelectGameModeButton(1);
            setrlimit(RLIMIT_FSIZE, &limit);
            sigaction(SIGXFSZ, &was, nullptr);
            step = 1;
        } else if (step == 1) {
            said = wnd->StatusLineText();
            if (!said.empty() || ++waited > 2000) {
                step = 2;
                wnd->ExitProgram();
            }
        }
    };
    std::thread joiner([&] {
        for (int i = 0; i < 4000 && !QCoreApplication::instance(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [&] {
                driver = std::make_unique<QTimer>();
                QObject::connect(driver.get(), &QTimer::timeout, drive);
                driver->start(10);
            }, Qt::QueuedConnection);
    });
    int argc = 1;
    char arg0[] = "Dravik";
    char* argv[] = {arg0, nullptr};
    const int rc = RunApplication(argc, argv);
    joiner.join();
    driver.reset();

    EXPECT_EQ(rc, 0);
    EXPECT_EQ(step, 2);
    EXPECT_TRUE(before.empty()) << before;
    EXPECT_NE(said.find("could not be saved"), std::string::npos) << "the status line says: " << said;
}

}  // namespace
