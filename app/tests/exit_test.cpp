// Dravik on the device host, ended through its tray menu: Hollifer, started beside Dravik, watches
// the lock while Dravik runs and restores the drivers once Dravik has ended.
#include <gtest/gtest.h>

#include <QTimer>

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

}  // namespace
