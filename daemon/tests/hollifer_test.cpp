#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "daemon/watchdog.h"
#include "emulator/drivers/driver_host.h"
#include "platform/drivers/filter_device.h"
#include "platform/win/single_instance.h"
#include "platform/win/sync.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

pid_t Spawn(const char* path, int* stdoutFd = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (stdoutFd) {
        if (pipe(fds) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    char* argv[] = {const_cast<char*>(path), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path, &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (stdoutFd) {
        close(fds[1]);
        *stdoutFd = fds[0];
    }
    return pid;
}

// The exit status, or -1 when the process is still running after ms.
int WaitExit(pid_t pid, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (Clock::now() >= end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A device host, a private runtime folder for the lock, and a holder of Dravik's lock.
class HolliferTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pyrdaemon.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        runtime = tmpl;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("PYR_DEVICE_HOST", host.SocketPath().c_str(), 1);
        unsetenv("DISPLAY");
        for (int r = 0x02; r <= 0x11; ++r) host.Drivers().Sensor().SetRegister(static_cast<std::uint8_t>(r), 0xFF);

        int out = -1;
        holder = Spawn(PYR_LOCK_HOLDER, &out);
        ASSERT_GT(holder, 0);
        pollfd p{out, POLLIN, 0};
        char buf[8] = {};
        ASSERT_EQ(poll(&p, 1, 20000), 1);
        ASSERT_GT(read(out, buf, sizeof buf), 0);
        close(out);
        ASSERT_EQ(QueryNamedMutex(kDravikMutexName), NamedMutexState::Held);
    }
    void TearDown() override {
        for (pid_t p : {holder, daemon}) {
            if (p > 0 && WaitExit(p, 0) == -1) {
                kill(p, SIGKILL);
                waitpid(p, nullptr, 0);
            }
        }
        std::system(("rm -rf '" + runtime + "'").c_str());
    }

    int Restores() { return host.Drivers().Sensor().ApplyCount(); }

    emu::DriverHost host;
    std::string runtime;
    pid_t holder = -1;
    pid_t daemon = -1;
};

TEST_F(HolliferTest, RestoresOnceWithinTwoSecondsOfDraviksDeath) {
    daemon = Spawn(PYR_HOLLIFER);
    ASSERT_GT(daemon, 0);
    // It watches while the lock is held and writes nothing.
    EXPECT_EQ(WaitExit(daemon, 1300), -1);
    EXPECT_EQ(Restores(), 0);
    EXPECT_TRUE(host.Drivers().Sensor().Log().empty());

    ASSERT_EQ(kill(holder, SIGKILL), 0);
    const auto killed = Clock::now();
    waitpid(holder, nullptr, 0);
    holder = -1;
    const int status = WaitExit(daemon, 10000);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count();
    daemon = -1;
    EXPECT_EQ(status, 0);
    EXPECT_LT(elapsed, 2000);
    EXPECT_EQ(Restores(), 1);
    EXPECT_EQ(host.Drivers().RequestCount(IOCTL_MOUSE_FILTER_SET_REMAP), 1);
    EXPECT_EQ(host.Drivers().Sensor().Register(0x02), 0x84);
    EXPECT_EQ(host.Drivers().Sensor().Register(0x0A), 0x21);
    EXPECT_EQ(host.Drivers().Scale(), 1.0);
    ASSERT_FALSE(host.Recorder().Calls().empty());
    EXPECT_EQ(host.Recorder().Calls().back().entry, "Button5Up");
}

TEST_F(HolliferTest, TerminationEndsItWithoutRestore) {
    daemon = Spawn(PYR_HOLLIFER);
    ASSERT_GT(daemon, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(kill(daemon, SIGTERM), 0);
    EXPECT_EQ(WaitExit(daemon, 10000), 0);
    daemon = -1;
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    holder = -1;
    EXPECT_EQ(Restores(), 0);
    EXPECT_TRUE(host.Drivers().Sensor().Log().empty());
}

}  // namespace
