#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "app/default_files.h"
#include "app/run_application.h"
#include "app/tests/process_support.h"
#include "app/tests/test_support.h"
#include "platform/win/crash_dump.h"
#include "platform/win/single_instance.h"

namespace {

constexpr const char* kShown = "ShowMainWindow: shown";
constexpr int kLong = 20000;  // generous: the machine may be loaded

class StartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The daemon started beside Dravik must not reach a desktop or devices of the machine.
        unsetenv("DISPLAY");
        unsetenv("PYR_DEVICE_HOST");
        // The children report their show on the log's debug level.
        setenv("PYR_LOG", "debug", 1);
    }
    apptest::TempHome home;
};

TEST(CommandLine, OnlyTheWholeLineSlashFStartsHidden) {
    struct Case { std::vector<const char*> args; bool hidden; };
    const Case cases[] = {
        {{"/F"}, true}, {{"/f"}, true}, {{}, false}, {{"/F "}, false}, {{"/F", ""}, false},
        {{"/F", "x"}, false}, {{"F"}, false}, {{"-F"}, false}, {{"/FF"}, false},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("Dravik")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        std::string line = JoinCommandLine((int)argv.size(), argv.data());
        SCOPED_TRACE("[" + line + "]");
        EXPECT_EQ(IsHiddenStart(line), c.hidden);
    }
}

TEST_F(StartTest, SecondStartShowsTheFirstAndEndsWithZero) {
    apptest::Child first({PYR_DRAVIK});
    ASSERT_TRUE(first.WaitForLine(kShown, kLong));
    EXPECT_EQ(QueryNamedMutex(kDravikMutexText), NamedMutexState::Held);

    apptest::Child second({PYR_DRAVIK});
    EXPECT_EQ(second.WaitExit(kLong), 0);
    EXPECT_EQ(second.CountLines(kShown), 0);
    EXPECT_TRUE(first.WaitForLine(kShown, kLong));

    ASSERT_EQ(kill(first.Pid(), SIGTERM), 0);
    EXPECT_EQ(first.WaitExit(kLong), 0);
    EXPECT_EQ(QueryNamedMutex(kDravikMutexText), NamedMutexState::Free);
}

// After a hidden start the first request that comes after the first scan leaves the window hidden; the
// next one shows it.
TEST_F(StartTest, HiddenStartStaysHiddenUntilAStartAsksASecondTime) {
    apptest::Child first({PYR_DRAVIK, "/f"});
    // The first scan passes without showing the window.
    EXPECT_FALSE(first.WaitForLine(kShown, 1500));
    apptest::Child second({PYR_DRAVIK});
    EXPECT_EQ(second.WaitExit(kLong), 0);
    EXPECT_FALSE(first.WaitForLine(kShown, 1000));
    apptest::Child third({PYR_DRAVIK});
    EXPECT_EQ(third.WaitExit(kLong), 0);
    EXPECT_TRUE(first.WaitForLine(kShown, kLong));
    ASSERT_EQ(kill(first.Pid(), SIGINT), 0);
    EXPECT_EQ(first.WaitExit(kLong), 0);
}

TEST_F(StartTest, WithoutTheLockStartUpEndsWithAMessage) {
    std::string notAFolder = home.Path() + "/runtime-file";
    home.WriteFile(notAFolder, "x");
    setenv("XDG_RUNTIME_DIR", notAFolder.c_str(), 1);
    apptest::Child child({PYR_DRAVIK});
    EXPECT_TRUE(child.WaitForLine("cannot start", kLong));
    EXPECT_EQ(child.WaitExit(kLong), 0);
    EXPECT_EQ(child.CountLines(kShown), 0);
}

// A FIFO (with nobody writing to it) in place of a user or settings file: the start refuses it without
// waiting on it, says so in the log, shows the window, and TERM ends Dravik.
TEST_F(StartTest, AFifoInPlaceOfAUserFileHoldsNothing) {
    const std::string user = home.Path() + "/data/PYR./";
    const std::string settings = home.Path() + "/config/PYR./settings.ini";
    for (const std::string name : {"Default_Game1.json", "brenx_gm.config", "brenx_gm_7604.config",
                                   "brenx_special_gm.config", "smart_eyes.json", "soft_ver.json",
                                   "special_game_mode1.json", "settings.ini"}) {
        SCOPED_TRACE(name);
        std::filesystem::remove_all(user);
        std::filesystem::remove_all(home.Path() + "/config/PYR.");
        std::filesystem::create_directories(user);
        std::filesystem::create_directories(home.Path() + "/config/PYR.");
        CUsageStatistics statistics;
        GameModeState state;
        ProvisionDefaultFiles(user, apptest::StageFolder() + "DefaultData/", statistics, state);
        const std::string path = name == "settings.ini" ? settings : user + name;
        std::filesystem::remove(path);
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);

        apptest::Child child({PYR_DRAVIK});
        EXPECT_TRUE(child.WaitForLine(kShown, kLong));
        EXPECT_GE(child.CountLines("is not a regular file"), 1);
        ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
        EXPECT_EQ(child.WaitExit(kLong), 0);
    }
}

// TERM while the start is still under way (before the window is shown) ends Dravik as well.
TEST_F(StartTest, TermDuringTheStartEndsDravik) {
    apptest::Child child({PYR_DRAVIK});
    ASSERT_TRUE(child.WaitForLine("", kLong));  // its first word: the start is under way
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    const int status = child.WaitExit(kLong);
    EXPECT_NE(status, -1) << "Dravik did not end";
}

// A skin from which the main window cannot be built: Dravik ends at once with a status that is not 0,
// and says why.
TEST_F(StartTest, AMainWindowThatCannotBeBuiltEndsWithAFailure) {
    namespace fs = std::filesystem;
    const fs::path program = fs::path(home.Path()) / "program";
    const fs::path built = fs::path(PYR_DRAVIK).parent_path();
    fs::create_directories(program);
    fs::copy_file(PYR_DRAVIK, program / "Dravik");
    fs::copy(built / "skin", program / "skin", fs::copy_options::recursive);
    fs::copy(built / "DefaultData", program / "DefaultData", fs::copy_options::recursive);
    home.WriteFile((program / "skin" / "main.xml").string(), "<Window size=\"800,600\"><Unclosed");

    apptest::Child child({(program / "Dravik").string()});
    EXPECT_TRUE(child.WaitForLine("cannot be built from the skin", kLong));
    EXPECT_EQ(child.CountLines(kShown), 0);
    EXPECT_NE(child.WaitExit(kLong), 0);
}

std::vector<std::string> DumpsIn(const std::string& folder) {
    std::vector<std::string> dumps;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dmp") == 0) dumps.push_back(name);
        }
        closedir(d);
    }
    return dumps;
}

TEST_F(StartTest, ACrashInsideQtsOwnStartUpStillWritesADump) {
    // Qt ends the process through abort() when its platform cannot be loaded, inside the application's
    // construction: the crash handler is already in place by then.
    const char* was = getenv("QT_QPA_PLATFORM");
    const std::string platform = was ? was : "";
    setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
    apptest::Child child({PYR_DRAVIK});
    child.WaitExit(kLong);
    // The later cases' children need the platform the run was given (offscreen, without a display).
    if (was)
        setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    else
        unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(DumpsIn(home.Path() + "/data/PYR.").size(), 1u);
}

TEST_F(StartTest, CrashInAChildWritesOneDumpNamedByTheTime) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        InstallCrashGuard();
        // Later attempts to replace the handler change nothing.
        if (SetUnhandledExceptionFilter([](void*) -> LONG { return 0; }) != nullptr) _exit(3);
        raise(SIGSEGV);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_FALSE(WIFEXITED(status) && (WEXITSTATUS(status) == 3 || WEXITSTATUS(status) == 4));
    std::string folder = home.Path() + "/data/PYR.";
    std::vector<std::string> dumps = DumpsIn(folder);
    ASSERT_EQ(dumps.size(), 1u) << folder;
    // "%Y-%m-%d %H-%M-%S.dmp"
    ASSERT_EQ(dumps[0].size(), 23u);
    EXPECT_EQ(dumps[0][4], '-');
    EXPECT_EQ(dumps[0][10], ' ');
    EXPECT_EQ(dumps[0][13], '-');
}

}  // namespace
