/*
 * Starts real child processes and checks what they receive, how they end and which error a refused
 * start leaves. Most tests run the helper program, whose exit code carries the answer back, and
 * RunToEnd wraps the start, wait, read and close steps for them. The desktop opener is replaced by
 * a script placed first on PATH, which writes its arguments to a file that the test waits for.
 * Environment variables are changed for the whole process and put back or removed afterwards, so
 * these tests must not run in parallel threads.
 */
#include "platform/win/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/win/folders.h"
#include "platform/win/single_instance.h"
#include "platform/win/sync.h"
#include "temp_dir.h"

namespace {

using namespace std::chrono_literals;

const std::string kHelper = PYR_WIN_TEST_HELPER;

// Returns 0xFFFF when the start or the reading of the code fails. A normal exit code lies in 0 to
// 255, so the two cannot be confused.
DWORD RunToEnd(const std::vector<std::string>& args, DWORD* pid = nullptr) {
    HANDLE h = SpawnProcess(kHelper, args, pid);
    EXPECT_NE(h, nullptr);
    if (!h) return 0xFFFF;
    EXPECT_EQ(WaitForSingleObject(h, 30000), WAIT_OBJECT_0);
    DWORD code = 0xFFFF;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    CloseHandle(h);
    return code;
}

// The helper passes its argument to atoi, which stops at the first character that is no digit: "4;
// exit 9" gives 4 and "$(echo 5)" gives 0.
TEST(Processes, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    struct Case {
        std::vector<std::string> args;
        DWORD code;
    } cases[] = {
        {{"exit", "7"}, 7},
        {{"exit", "$(echo 5)"}, 0},  // a shell would have made it 5
        {{"exit", "4; exit 9"}, 4},
        {{"check-stdio"}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(RunToEnd(c.args), c.code) << c.args.back();
}

TEST(Processes, ChildInheritsNoDescriptorsAndIsReaped) {
    // The event and the mutex stay open while the child runs, so any descriptor they own would be
    // counted if it leaked.
    HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    TempDir dir;
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    HANDLE mutex = CreateMutex(nullptr, TRUE, "pyr-process-test");
    ASSERT_NE(mutex, nullptr);
    DWORD pid = 0;
    EXPECT_EQ(RunToEnd({"count-fds"}, &pid), 0u);
    EXPECT_NE(pid, 0u);
    // Reaped: no zombie keeps the pid.
    auto end = std::chrono::steady_clock::now() + 20s;
    // Signal 0 sends nothing and just asks whether the pid exists, which is still true of a
    // zombie. The loop allows for reaping that comes a little after the wait has ended.
    while (::kill(static_cast<pid_t>(pid), 0) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    CloseHandle(mutex);
    CloseHandle(event);
    ::unsetenv("XDG_RUNTIME_DIR");
}

// The bytes of a sealed memory file run, whatever the file that was copied becomes afterwards.
TEST(Processes, AnImageRunsFromItsDescriptor) {
    struct Case {
        const char* program;
        DWORD code;
    } cases[] = {{"/bin/true", 0}, {"/bin/false", 1}};
    for (const Case& c : cases) {
        // Sealing has to be allowed at creation, or the F_ADD_SEALS call below fails.
        int image = memfd_create("image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        ASSERT_GE(image, 0);
        int source = ::open(c.program, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(source, 0);
        struct stat st {};
        ASSERT_EQ(fstat(source, &st), 0);
        ASSERT_EQ(sendfile(image, source, nullptr, static_cast<std::size_t>(st.st_size)), st.st_size);
        ::close(source);
        // From here neither the bytes nor the size can change. The seals must follow the copy,
        // since they would refuse it.
        ASSERT_EQ(fcntl(image, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK), 0);
        DWORD pid = 0;
        // The descriptor is closed as soon as this returns, so the child must not depend on the
        // parent keeping it open.
        HANDLE h = SpawnProcessImage(image, "package", {}, &pid);
        ::close(image);
        ASSERT_NE(h, nullptr) << c.program;
        EXPECT_NE(pid, 0u);
        ASSERT_EQ(WaitForSingleObject(h, 20000), WAIT_OBJECT_0);
        // 99 is neither expected code, so a call that fails to fill it in is noticed.
        DWORD code = 99;
        GetExitCodeProcess(h, &code);
        EXPECT_EQ(code, c.code) << c.program;
        CloseHandle(h);
    }
    EXPECT_EQ(SpawnProcessImage(-1, "package", {}), nullptr);
}

TEST(Processes, RunningKilledAndMissingPrograms) {
    // The sleep of 60 seconds far outlasts the next few checks, so the child is still running when
    // they are made.
    HANDLE h = SpawnProcess(kHelper, {"sleep", "60000"});
    ASSERT_NE(h, nullptr);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_NE(GetProcessId(h), 0u);
    EXPECT_NE(GetProcessId(h), GetCurrentProcessId());
    EXPECT_TRUE(TerminateProcess(h, 1));
    EXPECT_EQ(WaitForSingleObject(h, 30000), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    // A killed child reports 128 plus the signal, here 128 + 9 = 137, and not the 1 passed to
    // TerminateProcess.
    EXPECT_EQ(code, 128u + SIGKILL);
    EXPECT_TRUE(TerminateProcess(h, 1));  // already ended: nothing is signalled
    CloseHandle(h);

    SetLastError(0);
    EXPECT_EQ(SpawnProcess("/nonexistent/program", {}), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SpawnProcess("", {}), nullptr);
}

TEST(Processes, ProgramFolderStartTakesOnlyPlainNamesOfExistingFiles) {
    // The helper sits beside this test binary, so the program folder holds it.
    EXPECT_TRUE(StartProgramFromProgramFolder(
        std::filesystem::path(kHelper).filename().c_str()));
    struct Case {
        const char* name;
        DWORD error;
    } cases[] = {
        {"no-such-program", ERROR_FILE_NOT_FOUND},
        {"../tests/pyr_win_test_helper", ERROR_INVALID_PARAMETER},
        {"/bin/true", ERROR_INVALID_PARAMETER},
        {"..", ERROR_INVALID_PARAMETER},
        {"", ERROR_INVALID_PARAMETER},
    };
    // A plain name without a file is reported as not found, while anything with a path in it,
    // "..", or an empty name is a bad parameter, even if the file exists as /bin/true does.
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(StartProgramFromProgramFolder(c.name)) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

// A stand-in desktop opener that records its arguments, found first on PATH.
class FakeOpener : public ::testing::Test {
protected:
    // The script puts brackets around each argument, so "a b" passed whole gives [a b] and passed
    // in two gives [a][b]. It writes to a .tmp file and renames it, so the args file is complete
    // once it appears.
    void SetUp() override {
        std::string script = m_dir / "xdg-open";
        std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > \"" << (m_dir / "args")
                              << ".tmp\"\nmv \"" << (m_dir / "args") << ".tmp\" \"" << (m_dir / "args") << "\"\n";
        ::chmod(script.c_str(), 0755);
        // The old PATH is kept behind the new folder because the script itself needs to find mv.
        const char* path = std::getenv("PATH");
        m_oldPath = path ? path : "";
        ::setenv("PATH", (m_dir.path() + ":" + m_oldPath).c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", m_oldPath.c_str(), 1); }

    // Waits up to 20 seconds for the script's file, as the opener runs on its own. The file is
    // removed after reading, so the next call waits for the next run; if none came, the result is
    // empty.
    std::string Args() {
        auto end = std::chrono::steady_clock::now() + 20s;
        std::string file = m_dir / "args";
        while (::access(file.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        ::unlink(file.c_str());
        return s.str();
    }

    TempDir m_dir;
    std::string m_oldPath;
};

TEST_F(FakeOpener, TargetsArePassedAsOneArgument) {
    const char* targets[] = {"https://example.invalid/a?b=1&c=$(id)", "/tmp/a folder; rm -rf x"};
    for (const char* t : targets) {
        ASSERT_TRUE(ShellOpen(t));
        EXPECT_EQ(Args(), std::string("[") + t + "]");
    }
    EXPECT_GT(ShellExecute(nullptr, "open", m_dir.path().c_str(), "", "", SW_SHOW), 32);
    EXPECT_EQ(Args(), "[" + m_dir.path() + "]");

    struct Refused {
        const char* target;
        DWORD error;
    } refused[] = {{"--help", ERROR_INVALID_PARAMETER}, {"", ERROR_INVALID_PARAMETER},
                   {"a\nb", ERROR_INVALID_PARAMETER}};
    for (const Refused& r : refused) {
        SetLastError(0);
        EXPECT_FALSE(ShellOpen(r.target));
        EXPECT_EQ(GetLastError(), r.error);
    }
}

// Just the start is checked here. Without arguments the helper ends at once with 100, which nobody
// reads.
TEST(Processes, ShellExecuteStartsProgramsWithoutParameters) {
    EXPECT_GT(ShellExecute(nullptr, "open", kHelper.c_str(), "", "", SW_HIDE), 32);
    EXPECT_GT(ShellExecute(nullptr, nullptr, kHelper.c_str(), nullptr, nullptr, SW_HIDE), 32);
    EXPECT_EQ(ShellExecute(nullptr, "open", kHelper.c_str(), "exit 3", "", SW_HIDE), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(ShellExecute(nullptr, "open", "/nonexistent/Hollifer", "", "", SW_HIDE), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ShellExecute(nullptr, "runas", kHelper.c_str(), "", "", SW_HIDE), ERROR_INVALID_PARAMETER);
}

}  // namespace
