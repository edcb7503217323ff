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

extern char** environ;

namespace {

// A private X server on a display number of its own choosing.
class Xvfb {
public:
    Xvfb() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", "640x480x24"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char ch;
        while (pid_ > 0 && poll(&p, 1, 20000) == 1 && read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(DesktopInputX11, RepeatAndPointerReachTheXServer) {
    static Xvfb server;  // outlives every connection to it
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
        EXPECT_EQ(delay, 750u);
        EXPECT_EQ(interval, 33u);
        int num = 0, denom = 0, threshold = 0;
        XGetPointerControl(d, &num, &denom, &threshold);
        EXPECT_EQ(num * 10, denom * 20);
        EXPECT_EQ(threshold, 0);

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
