/*
 * Sets values through the desktop backend on a private Xvfb server and reads them back over a
 * second X connection, so that what counts is what the server holds. With neither an X nor a
 * Wayland display named, no backend is made.
 */
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/desktop_input.h"
#include "platform/win/tests/xvfb_server.h"

extern char** environ;

namespace {

TEST(DesktopInputX11, RepeatAndPointerReachTheXServer) {
    static pyrtest::Xvfb server;  // outlives every connection to it
    if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
    setenv("DISPLAY", server.Display().c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");  // the desktop's own settings stay out of this
    {
        std::unique_ptr<desktop::Backend> backend = desktop::MakeDesktopBackend();
        ASSERT_NE(backend, nullptr);
        backend->SetRepeatRate(31);
        backend->SetRepeatDelay(2);
        backend->SetPointer(20, 0);

        ::Display* d = XOpenDisplay(server.Display().c_str());
        ASSERT_NE(d, nullptr);
        unsigned delay = 0, interval = 0;
        ASSERT_TRUE(XkbGetAutoRepeatRate(d, XkbUseCoreKbd, &delay, &interval));
        // Delay step 2 is (2 + 1) * 250 ms.
        EXPECT_EQ(delay, 750u);
        EXPECT_EQ(interval, 33u);
        int num = 0, denom = 0, threshold = 0;
        XGetPointerControl(d, &num, &denom, &threshold);
        // The server reports a fraction that may come reduced, so it is cross-multiplied: num /
        // denom must equal 20 / 10.
        EXPECT_EQ(num * 10, denom * 20);
        EXPECT_EQ(threshold, 0);

        // The reading connection is not the backend's, so the change must have reached the server
        // when this returns.
        backend->SetPointer(5, 1);
        XGetPointerControl(d, &num, &denom, &threshold);
        EXPECT_EQ(num * 10, denom * 10);
        EXPECT_EQ(threshold, 4);
        XCloseDisplay(d);
    }
    unsetenv("DISPLAY");
}

TEST(DesktopInputX11, WithoutADisplayThereIsNoBackend) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_EQ(desktop::MakeDesktopBackend(), nullptr);
}

}  // namespace
