// Dravik on the device host, ended through its tray menu: Hollifer, started beside Dravik, watches
// the lock while Dravik runs and restores the drivers once Dravik has ended.
#include <gtest/gtest.h>

#include <QTimer>

#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/main_wnd.h"
#include "app/program_values.h"
#include "app/run_application.h"
#include "app/tests/test_support.h"
#include "emulator/drivers/driver_host.h"
#include "platform/win/single_instance.h"

namespace {

TEST(TrayExit, EndsDravikAndHolliferThenRestores) {
    apptest::TempHome home;
    unsetenv("DISPLAY");
    emu::DriverHost host;
    setenv("PYR_DEVICE_HOST", host.SocketPath().c_str(), 1);

    int restoresWhileRunning = -1;
    bool lockHeldWhileRunning = false;
    int step = 0;
    int waitedForMenu = 0;
    std::unique_ptr<QTimer> driver;
    // Plays the user: waits for the window, opens the tray menu with a right click and picks "exit".
    auto drive = [&] {
        auto* wnd = dynamic_cast<CMainWnd*>(CWindowWnd::FromHandle(mainWindowHandle));
        if (!wnd) return;
        if (step == 0 && IsWindowVisible(wnd->GetHWND())) {
            restoresWhileRunning = host.Drivers().Sensor().ApplyCount();
            lockHeldWhileRunning = QueryNamedMutex(kDravikMutexText) == NamedMutexState::Held;
            wnd->TrayIcon().OnButtonUp(true);
            step = 1;
        } else if (step == 1 && wnd->TrayMenu() && wnd->TrayMenu()->IsOpen()) {
            wnd->TrayMenu()->OnElementClick(wnd->TrayMenu()->FindMenuElement("exit"));
            step = 2;
        } else if (step == 1 && ++waitedForMenu % 50 == 0) {
            // A menu closes when it loses the focus; on a loaded machine that can happen before we look.
            wnd->TrayIcon().OnButtonUp(true);
        }
    };
    // Dravik makes its own application object; the driver joins its loop as soon as that exists.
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
    EXPECT_TRUE(lockHeldWhileRunning);
    EXPECT_EQ(restoresWhileRunning, 0);
    EXPECT_EQ(QueryNamedMutex(kDravikMutexText), NamedMutexState::Free);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (host.Drivers().Sensor().ApplyCount() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(host.Drivers().Sensor().ApplyCount(), 1);
    EXPECT_EQ(host.Drivers().Sensor().Register(0x02), 0x84);
}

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
