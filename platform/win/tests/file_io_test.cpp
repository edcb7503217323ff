// The temporary files of saves that were killed before their rename, and their removal at a start.
#include "platform/win/file_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/log/log.h"
#include "platform/win/tests/temp_dir.h"

namespace {

// The id of a process that has ended (and been reaped).
pid_t EndedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(StaleTempFiles, OnlyFilesOfTheSavesNamingWhoseProcessIsGoneAndThatNoSaveHoldsAreRemoved) {
    TempDir dir;
    const std::string dead = std::to_string(EndedProcess());
    const std::string live = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    } cases[] = {
        {"Default_Game4.json." + dead + ".0123abcd.tmp", true},
        {"settings.ini." + dead + ".ffffffff.tmp", true},
        {"Default_Game4.json." + live + ".0123abcd.tmp", false},  // its process lives
        {"a.json." + dead + ".0123ABCD.tmp", false},              // the saves write small hex digits
        {"a.json." + dead + ".0123abc.tmp", false},
        {"a.json." + dead + ".0123abcde.tmp", false},
        {"a.json." + dead + ".tmp", false},
        {"a.json.0" + dead + ".0123abcd.tmp", false},
        {"a.json.x" + dead + ".0123abcd.tmp", false},
        {"." + dead + ".0123abcd.tmp", false},
        {"a.json." + dead + ".0123abcd.tmp.bak", false},
        {"a.json." + dead + ".0123abcd.TMP", false},
        {"a.json", false},
        {"notes.tmp", false},
    };
    for (const Case& c : cases) std::ofstream(dir / c.name) << "half a save";
    // Of the naming but no file of a save: a folder, a link (to a file that is not one) and a file below.
    const std::string folder = "d.json." + dead + ".0123abcd.tmp";
    std::filesystem::create_directory(dir / folder);
    std::ofstream(dir / "target") << "kept";
    const std::string link = "l.json." + dead + ".0123abcd.tmp";
    std::filesystem::create_symlink(dir / "target", dir / link);
    std::filesystem::create_directory(dir / "sub");
    const std::string below = "sub/b.json." + dead + ".0123abcd.tmp";
    std::ofstream(dir / below) << "half a save";
    // Held by a save that is being written, whatever its name says of its process.
    const std::string held = "h.json." + dead + ".0123abcd.tmp";
    std::ofstream(dir / held) << "being written";
    const int holder = ::open((dir / held).c_str(), O_RDWR | O_CLOEXEC);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &lock), 0);

    std::vector<std::string> logged;
    pyr::SetLogLevel(pyr::LogLevel::Warning);
    pyr::SetLogSinkForTesting([&](pyr::LogLevel, const std::string& line) { logged.push_back(line); });
    const std::vector<std::string> removed = RemoveStaleTempFiles(dir.path());
    pyr::SetLogSinkForTesting({});
    pyr::ResetLogLevelForTesting();

    std::size_t expected = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(!std::filesystem::exists(dir / c.name), c.removed) << c.name;
        if (!c.removed) continue;
        ++expected;
        bool said = false;
        for (const std::string& line : logged) said = said || line.find(dir / c.name) != std::string::npos;
        EXPECT_TRUE(said) << "the log does not name " << c.name;
    }
    EXPECT_EQ(removed.size(), expected);
    for (const std::string& kept : {folder, link, std::string("target"), below, held})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(dir / kept))) << kept;
    ::close(holder);
}

// A save under way in this process is left alone, even by a clean-up that runs meanwhile.
TEST(StaleTempFiles, ASaveUnderWayKeepsItsTemporaryFile) {
    TempDir dir;
    const std::string path = dir / "p.json";
    std::ofstream(path) << "old";
    std::size_t removed = 1;
    FileReplaceOptions options;
    options.beforeReplace = [&](const std::string& temp) {
        removed = RemoveStaleTempFiles(dir.path()).size();
        return std::filesystem::exists(temp);
    };
    EXPECT_TRUE(ReplaceFileAtomically(path, "new", options));
    EXPECT_EQ(removed, 0u);
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "new");
}

}  // namespace

namespace {

// ReadWholeFile's result in a child process, or -1 when the child has not ended within a bound that
// only catches a hang.
int ReadResultInChild(const std::string& path) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::string bytes;
        ::_exit(static_cast<int>(ReadWholeFile(path, 1024, bytes)));
    }
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        ::usleep(10000);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return -1;
}

}  // namespace

// A FIFO with no writer, a device or a folder in a file's place is refused at once, and the refusal logged.
TEST(ReadWholeFile, ANonRegularFileIsRefusedWithoutBlocking) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    ::mkdir((dir / "folder.json").c_str(), 0700);
    for (const std::string& path : {dir / "fifo.json", std::string("/dev/zero"), dir / "folder.json"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(ReadResultInChild(path), static_cast<int>(FileReadResult::Unreadable));
    }
    std::string logged;
    pyr::SetLogLevel(pyr::LogLevel::Warning);
    pyr::SetLogSinkForTesting([&](pyr::LogLevel, const std::string& line) { logged += line + "\n"; });
    std::string bytes;
    const int writer = ::open((dir / "fifo.json").c_str(), O_RDWR | O_NONBLOCK);  // even with a writer
    EXPECT_EQ(ReadWholeFile(dir / "fifo.json", 1024, bytes), FileReadResult::Unreadable);
    ::close(writer);
    pyr::SetLogSinkForTesting({});
    pyr::ResetLogLevelForTesting();
    EXPECT_NE(logged.find("fifo.json is not a regular file"), std::string::npos) << logged;

    // A regular file still reads whole.
    std::ofstream(dir / "plain.json") << "{}";
    EXPECT_EQ(ReadWholeFile(dir / "plain.json", 1024, bytes), FileReadResult::Ok);
    EXPECT_EQ(bytes, "{}");
}
