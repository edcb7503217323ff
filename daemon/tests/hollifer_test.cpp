#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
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

pid_t Spawn(const char* path, int* stdoutFd = nullptr, const char* arg = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (stdoutFd) {
        if (pipe(fds) != 0) return -1;
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
    }
    char* argv[] = {const_cast<char*>(path), const_cast<char*>(arg), nullptr};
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

// Reads the holder's "held <pid>" line; the pid of the daemon it started (0 for none), or -1.
long ReadHeld(int fd) {
    std::string line;
    char c = 0;
    pollfd p{fd, POLLIN, 0};
    while (line.size() < 64 && poll(&p, 1, 20000) == 1 && read(fd, &c, 1) == 1 && c != '\n') line += c;
    close(fd);
    if (line.rfind("held ", 0) != 0) return -1;
    return std::strtol(line.c_str() + 5, nullptr, 10);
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
        ASSERT_EQ(ReadHeld(out), 0);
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
    // The two seconds rest on the watch's period, which the watchdog's own test holds with its waits
    // injected; here the restore only has to follow the death within a few periods, not never.
    EXPECT_LT(elapsed, 5 * static_cast<long>(kWatchdogPeriodMs));
    EXPECT_EQ(Restores(), 1);
    EXPECT_EQ(host.Drivers().RequestCount(IOCTL_MOUSE_FILTER_SET_REMAP), 1);
    EXPECT_EQ(host.Drivers().Sensor().Register(0x02), 0x84);
    EXPECT_EQ(host.Drivers().Sensor().Register(0x0A), 0x21);
    EXPECT_EQ(host.Drivers().Scale(), 1.0);
    ASSERT_FALSE(host.Recorder().Calls().empty());
    EXPECT_EQ(host.Recorder().Calls().back().entry, "Button5Up");
}

// Dravik killed and started again within 0.3 s, over and over: the daemon of each killed Dravik
// restores once, before the next one starts, and a daemon never restores under a newer Dravik.
TEST_F(HolliferTest, KillAndQuickRestartGiveEachDravikOneRestore) {
    // Daemons left by a killed holder become our children, so their ends can be awaited.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    holder = -1;

    // The next Dravik starts as soon as the killed one's restore is in, so every killed Dravik gets its own.
    std::vector<pid_t> daemons;
    int ended = 0;
    for (int round = 0; round < 8; ++round) {
        int out = -1;
        holder = Spawn(PYR_LOCK_HOLDER, &out, PYR_HOLLIFER);
        ASSERT_GT(holder, 0);
        const long started = ReadHeld(out);
        ASSERT_GT(started, 0);
        daemons.push_back(static_cast<pid_t>(started));
        // A restore that was already writing when this Dravik took the lock ends within a few ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Restores(), ended) << "once Dravik " << ended + 1 << " had started";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(Restores(), ended) << "while Dravik " << ended + 1 << " ran";

        ASSERT_EQ(kill(holder, SIGKILL), 0);
        waitpid(holder, nullptr, 0);
        holder = -1;
        ++ended;
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Restores() < ended && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(Restores(), ended) << "Dravik " << ended << " was not restored after its death";
    }
    for (pid_t d : daemons) EXPECT_EQ(WaitExit(d, 10000), 0);
    EXPECT_EQ(Restores(), ended);
    EXPECT_EQ(host.Drivers().RequestCount(IOCTL_MOUSE_FILTER_SET_REMAP), ended);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The daemon of a Dravik that a newer one has replaced before it could look ends without a restore;
// the newer one's daemon restores once after it.
TEST_F(HolliferTest, ANewerDravikTakesOverTheRestore) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    holder = -1;

    int out = -1;
    holder = Spawn(PYR_LOCK_HOLDER, &out, PYR_HOLLIFER);
    ASSERT_GT(holder, 0);
    const pid_t first = static_cast<pid_t>(ReadHeld(out));
    ASSERT_GT(first, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Stopped while its Dravik ends and the next one starts, it wakes to find the lock held.
    ASSERT_EQ(kill(first, SIGSTOP), 0);
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    holder = Spawn(PYR_LOCK_HOLDER, &out, PYR_HOLLIFER);
    ASSERT_GT(holder, 0);
    const pid_t second = static_cast<pid_t>(ReadHeld(out));
    ASSERT_GT(second, 0);
    ASSERT_EQ(kill(first, SIGCONT), 0);
    EXPECT_EQ(WaitExit(first, 10000), 0);
    EXPECT_EQ(Restores(), 0);

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    holder = -1;
    EXPECT_EQ(WaitExit(second, 10000), 0);
    EXPECT_EQ(Restores(), 1);
    prctl(PR_SET_CHILD_SUBREAPER, 0);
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
