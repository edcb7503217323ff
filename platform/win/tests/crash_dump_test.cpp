#include "platform/win/crash_dump.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <atomic>

#include "platform/win/thread.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Runs `crash` in a forked child and returns how the child ended.
int CrashInChild(const std::function<void()>& crash) {
    pid_t pid = fork();
    if (pid == 0) {
        crash();
        _exit(0);  // did not crash
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

std::vector<fs::path> Dumps(const std::string& dir) {
    std::vector<fs::path> out;
    if (!fs::exists(dir)) return out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".dmp") out.push_back(e.path());
    return out;
}

std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string LocalName(std::time_t t) {
    char buffer[64];
    std::tm parts{};
    localtime_r(&t, &parts);
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H-%M-%S.dmp", &parts);
    return buffer;
}

// A real fault, which the undefined-behaviour checker must not stop before it happens.
__attribute__((noinline, no_sanitize("undefined"))) void WriteThroughNull() {
    volatile int* volatile target = nullptr;  // read at run time, so the write cannot be dropped as undefined
    *target = 1;
}

// Deep enough to overflow any stack; the limit only keeps the compiler from calling it endless.
volatile int g_depthLimit = 1 << 30;
__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    if (depth >= g_depthLimit) return 0;
    return Recurse(depth + 1) + pad[0];
}

TEST(CrashDump, EachFatalSignalWritesOneDumpNamedByLocalTimeAndEndsTheProcess) {
    ::setenv("TZ", "PYR-3", 1);  // a zone away from UTC, so the offset matters
    ::tzset();
    struct Case {
        const char* what;
        int signal;
        std::function<void()> crash;
    } cases[] = {
        {"null write", SIGSEGV, [] { WriteThroughNull(); }},
        {"stack overflow", SIGSEGV, [] { Recurse(0); }},
        {"abort", SIGABRT, [] { std::abort(); }},
        {"fpe", SIGFPE, [] { raise(SIGFPE); }},
        {"bus", SIGBUS, [] { raise(SIGBUS); }},
        {"ill", SIGILL, [] { raise(SIGILL); }},
        {"worker thread", SIGSEGV, [] {
             HANDLE t = StartThread([]() -> DWORD { return static_cast<DWORD>(Recurse(0)); });
             WaitForSingleObject(t, INFINITE);
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string folder = dir / "PYR.";
        std::time_t before = std::time(nullptr);
        int status = CrashInChild([&] {
            if (!InstallCrashDumpHandler(folder.c_str())) _exit(50);
            c.crash();
        });
        std::time_t after = std::time(nullptr);
        ASSERT_TRUE(WIFSIGNALED(status)) << c.what << " status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal) << c.what;
        auto dumps = Dumps(folder);
        ASSERT_EQ(dumps.size(), 1u) << c.what;
        std::string name = dumps[0].filename().string();
        bool matches = false;
        // time() runs on a coarse clock that may trail the precise one by a tick.
        for (std::time_t t = before; t <= after + 1; ++t) matches = matches || name == LocalName(t);
        EXPECT_TRUE(matches) << c.what << ": " << name;
        std::string text = Read(dumps[0]);
        EXPECT_NE(text.find("signal " + std::to_string(c.signal)), std::string::npos) << c.what;
        EXPECT_NE(text.find("\nregisters\n"), std::string::npos) << c.what;
        EXPECT_NE(text.find("\nbacktrace\n"), std::string::npos) << c.what;
        EXPECT_NE(text.find("pyr_win_crash_dump_test"), std::string::npos) << c.what;  // modules
        EXPECT_NE(text.find("[stack]"), std::string::npos) << c.what;
    }
    ::unsetenv("TZ");
    ::tzset();
}

TEST(CrashDump, LockedHandlerCannotBeReplacedAndAMissingFolderIsCreated) {
    TempDir dir;
    std::string first = dir / "first/PYR.";
    std::string second = dir / "second";
    int status = CrashInChild([&] {
        if (!InstallCrashDumpHandler(first.c_str()) || !LockCrashDumpHandler()) _exit(50);
        if (InstallCrashDumpHandler(second.c_str())) _exit(51);
        if (SetUnhandledExceptionFilter([](void*) -> LONG { return 0; }) != nullptr) _exit(52);
        fs::remove_all(first);  // gone by the time of the crash: made again
        raise(SIGSEGV);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(Dumps(first).size(), 1u);
    EXPECT_TRUE(Dumps(second).empty());

    // Before the lock a filter runs after the dump.
    std::string marker = dir / "filter-ran";
    static std::string s_marker;
    s_marker = marker;
    status = CrashInChild([&] {
        InstallCrashDumpHandler(second.c_str());
        SetUnhandledExceptionFilter([](void*) -> LONG {
            int fd = ::open(s_marker.c_str(), O_WRONLY | O_CREAT, 0600);
            ::close(fd);
            return 1;
        });
        raise(SIGABRT);
    });
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(Dumps(second).size(), 1u);
    EXPECT_TRUE(fs::exists(marker));
}

TEST(CrashDump, ThreadsCrashingTogetherStillLeaveOneWholeDump) {
    for (int round = 0; round < 3; ++round) {
        TempDir dir;
        std::string folder = dir / "PYR.";
        int status = CrashInChild([&] {
            if (!InstallCrashDumpHandler(folder.c_str())) _exit(50);
            static std::atomic<int> ready{0};
            constexpr int kThreads = 4;
            for (int i = 0; i < kThreads; ++i)
                StartThread([]() -> DWORD {
                    ready.fetch_add(1);
                    while (ready.load() < kThreads) {
                    }
                    WriteThroughNull();
                    return 0;
                });
            for (;;) pause();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << round;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV) << round;
        auto dumps = Dumps(folder);
        ASSERT_EQ(dumps.size(), 1u) << round;
        // The modules come last: a dump cut short by another thread's crash lacks them.
        EXPECT_NE(Read(dumps[0]).find("[stack]"), std::string::npos) << round;
    }
}

TEST(CrashDump, ThreadsThatEndGiveTheirCrashStackBack) {
    TempDir dir;
    std::string folder = dir / "PYR.";
    int status = CrashInChild([&] {
        if (!InstallCrashDumpHandler(folder.c_str())) _exit(50);
        const int before = CrashStacksHeldForTesting();
        for (int i = 0; i < 200; ++i) {
            HANDLE t = StartThread([]() -> DWORD { return CrashStacksHeldForTesting(); });
            WaitForSingleObject(t, INFINITE);
            DWORD held = 0;
            GetExitCodeThread(t, &held);
            CloseHandle(t);
            if (static_cast<int>(held) < before + 1) _exit(61);  // the thread had a stack of its own
        }
        // A thread gives its stack back after it has been seen to end: wait a little for the last ones.
        for (int i = 0; i < 200 && CrashStacksHeldForTesting() != before; ++i) Sleep(5);
        _exit(CrashStacksHeldForTesting() == before ? 0 : 60);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
