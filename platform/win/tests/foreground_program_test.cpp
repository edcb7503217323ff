// The program in front, on a private X server with a test acting as window manager.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/win/foreground_program.h"
#include "platform/win/tests/foreground_rig.h"
#include "platform/win/tests/temp_dir.h"
#include "platform/win/tests/xvfb_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds a small proc tree and passes its root to ProgramOfProcess in place of /proc. For Wine's
// loader the mapped .exe is the answer; another program keeps its own path even when it maps an
// .exe.
TEST(ProgramOfProcess, ExeLinkAndWineImage) {
    TempDir proc;
    struct Case {
        const char* what;
        const char* exe;   // nullptr: the process cannot be read
        const char* maps;  // nullptr: no maps
        std::string expected;
    };
    // Linux appends " (deleted)" to the exe link once the binary has been removed or replaced, and
    // that must not end up in the path. The Wine case also needs a path with a space kept whole,
    // an upper-case .EXE accepted, and the game chosen over the start.exe mapped after it.
    const Case cases[] = {
        {"plain", "/opt/games/Run", nullptr, "/opt/games/Run"},
        {"replaced on disk", "/opt/games/Run (deleted)", nullptr, "/opt/games/Run"},
        {"unreadable", nullptr, nullptr, ""},
        {"wine loader", "/usr/lib/wine/wine64-preloader",
         "7f00-7f10 r--p 0 08:01 5 /usr/lib/wine/wine64-preloader\n"
         "7f20-7f30 r--p 0 00:00 0 [heap]\n"
         "7f40-7f50 r-xp 0 08:01 9 /home/u/.wine/drive_c/Games/My Hero.EXE\n"
         "7f60-7f70 r-xp 0 08:01 9 /home/u/.wine/drive_c/windows/system32/start.exe\n",
         "/home/u/.wine/drive_c/Games/My Hero.EXE"},
        {"wine loader mapping no .exe", "/usr/bin/wine", "7f00-7f10 r--p 0 08:01 5 /usr/bin/wine\n", "/usr/bin/wine"},
        {"a .exe mapped by another program", "/usr/bin/tool", "7f00-7f10 r--p 0 08:01 5 /srv/x.exe\n", "/usr/bin/tool"},
    };
    pid_t pid = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Process numbers run from 101 upwards, one folder for each case, so no case sees
        // another's files.
        const fs::path dir = fs::path(proc.path()) / std::to_string(++pid);
        fs::create_directories(dir);
        if (c.exe) fs::create_symlink(c.exe, dir / "exe");
        if (c.maps) std::ofstream(dir / "maps") << c.maps;
        EXPECT_EQ(foreground::ProgramOfProcess(pid, proc.path()), c.expected);
    }
}

// Put returns true only when the box was empty, which is when a reader has to be woken. Here /a
// wakes, /b replaces it silently, and Take hands out /b and empties the box, so /c wakes again.
TEST(ProgramMailbox, LatestWinsAndOnlyTheFirstPutWakes) {
    foreground::ProgramMailbox box;
    std::string out;
    EXPECT_FALSE(box.Take(&out));
    EXPECT_TRUE(box.Put("/a"));
    EXPECT_FALSE(box.Put("/b"));
    ASSERT_TRUE(box.Take(&out));
    EXPECT_EQ(out, "/b");
    EXPECT_FALSE(box.Take(&out));
    EXPECT_TRUE(box.Put("/c"));
}

// The watcher on its own thread, its reports kept.
class Watch {
public:
    explicit Watch(const char* display, foreground::WatchTiming timing = {}) : stop_(eventfd(0, EFD_CLOEXEC)) {
        // Copied so that the thread does not depend on the caller's pointer; null becomes an empty
        // name and is turned back into null for the call.
        std::string name = display ? display : "";
        // Started in the body, not in the initializer list: the mutex, the condition variable and
        // the list are declared after thread_ and would not be constructed yet.
        thread_ = std::thread([this, name, timing] {
            foreground::WatchForegroundProgram(stop_, name.empty() ? nullptr : name.c_str(), [this](const std::string& p) {
                std::lock_guard<std::mutex> lock(m_);
                seen_.push_back(p);
                cv_.notify_all();
            }, timing);
            // Reached only when the watcher has returned, which lets Ended tell a watcher that
            // gave up from one still waiting.
            std::lock_guard<std::mutex> lock(m_);
            ended_ = true;
            cv_.notify_all();
        });
    }
    ~Watch() {
        // Joins the thread before its stop descriptor is closed, so the watcher never waits on a
        // closed one.
        Stop();
        close(stop_);
    }
    // The next report after the first `count`, or "" after the wait.
    std::string Report(std::size_t index, std::chrono::milliseconds wait = 5s) {
        std::unique_lock<std::mutex> lock(m_);
        // Reports are kept, so one that arrived before this call is returned without waiting.
        cv_.wait_for(lock, wait, [&] { return seen_.size() > index; });
        return seen_.size() > index ? seen_[index] : std::string();
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(m_);
        return seen_.size();
    }
    // How long the stop took to end the thread.
    std::chrono::milliseconds Stop() {
        // Already joined: this lets the destructor follow a test that called Stop itself.
        if (!thread_.joinable()) return 0ms;
        const auto t0 = std::chrono::steady_clock::now();
        const std::uint64_t one = 1;
        // An eventfd takes its count as exactly eight bytes; a nonzero count makes it readable,
        // and that is the stop signal.
        EXPECT_EQ(write(stop_, &one, sizeof one), 8);
        thread_.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    }
    bool Ended(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> lock(m_);
        // False means that the whole wait passed with the watcher still running.
        return cv_.wait_for(lock, wait, [&] { return ended_; });
    }

private:
    int stop_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> seen_;
    bool ended_ = false;
};

class ForegroundOnXvfb : public ::testing::Test {
protected:
    // One server serves all tests of the suite; what differs between them is the folder, the stub
    // programs and the window manager.
    static void SetUpTestSuite() { server = new pyrtest::Xvfb(); }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override {
        if (server->Display().empty()) GTEST_SKIP() << "no Xvfb";
    }
    std::string Install(const std::string& relative) {
        const std::string path = dir.path() + "/" + relative;
        // Each test picks the stub's path, because that path is what the watcher is expected to
        // report.
        EXPECT_TRUE(pyrtest::InstallStub(PYR_FOREGROUND_STUB, path));
        return path;
    }
    static pyrtest::Xvfb* server;
    TempDir dir;
};
pyrtest::Xvfb* ForegroundOnXvfb::server = nullptr;

TEST_F(ForegroundOnXvfb, EachNewActiveWindowReportsItsProgram) {
    const std::string game = Install("games/Racer"), other = Install("bin/editor");
    const std::string loader = Install("wine/wine64-preloader"), image = dir.path() + "/prefix/drive_c/Games/Hero.exe";
    fs::create_directories(fs::path(image).parent_path());
    // The file needs some length because a mapping of zero bytes fails; its path is what gets
    // compared.
    std::ofstream(image) << std::string(4096, 'M');
    pyrtest::StubProgram a(game, server->Display()), b(other, server->Display());
    pyrtest::StubProgram wine(loader, server->Display(), {"--map", image});
    pyrtest::StubProgram gone(game, server->Display(), {"--orphan"});
    ASSERT_NE(a.Window(), 0u);
    ASSERT_NE(wine.Window(), 0u);
    ASSERT_NE(gone.Window(), 0u);
    pyrtest::WindowManager wm(server->Display());
    ASSERT_TRUE(wm.Ok());
    // Done before the watcher starts, so that its first report must come from the window already
    // active.
    wm.Activate(b.Window());

    Watch watch(server->Display().c_str());
    EXPECT_EQ(watch.Report(0), other) << "the program already in front when the watcher starts";
    wm.Activate(a.Window());
    EXPECT_EQ(watch.Report(1), game);
    wm.Activate(wine.Window());
    EXPECT_EQ(watch.Report(2), image) << "Wine's loader: the .exe it runs";
    // Counted while the watcher is running, so its own descriptors are included; the same number
    // after the loop shows that handling a change leaves none open.
    const int fds = pyrtest::OpenDescriptors();
    for (int i = 0; i < 5; ++i) {
        wm.Activate(gone.Window());  // its process is gone: nothing to report
        wm.Activate(b.Window());
        // The switch to the gone window adds no report, so round i delivers report 3 + i.
        EXPECT_EQ(watch.Report(3 + static_cast<std::size_t>(i)), other);
    }
    // Three reports before the loop and five within it.
    EXPECT_EQ(watch.Count(), 8u);
    EXPECT_EQ(pyrtest::OpenDescriptors(), fds);
    EXPECT_LT(watch.Stop(), 2s) << "a stop ends the wait at once";  // a stop not heard: never
}

TEST_F(ForegroundOnXvfb, NothingIsReportedWhileTheFocusStays) {
    const std::string game = Install("games/Racer");
    pyrtest::StubProgram a(game, server->Display());
    pyrtest::WindowManager wm(server->Display());
    wm.Activate(a.Window());
    Watch watch(server->Display().c_str());
    EXPECT_EQ(watch.Report(0), game);
    // An empty string here means that half a second went by without a second report.
    EXPECT_EQ(watch.Report(1, 500ms), "");
    EXPECT_LT(watch.Stop(), 2s);
}

TEST(ForegroundWithoutDisplay, WaitsForItsStopAlone) {
    const char* saved = std::getenv("DISPLAY");
    // Copied because unsetenv may invalidate the pointer that getenv returned.
    const std::string keep = saved ? saved : "";
    unsetenv("DISPLAY");
    {
        Watch watch(nullptr);
        // Without a display the watcher must stay until it is stopped, not return early.
        EXPECT_FALSE(watch.Ended(300ms));
        EXPECT_LT(watch.Stop(), 2s);  // it waits for nothing else: a stop not heard never ends
        EXPECT_EQ(watch.Count(), 0u);
    }
    if (saved) setenv("DISPLAY", keep.c_str(), 1);
}

TEST(ForegroundLostConnection, IsTriedAgainUntilTheServerIsBack) {
    auto server = std::make_unique<pyrtest::Xvfb>();
    if (server->Display().empty()) GTEST_SKIP() << "no Xvfb";
    const std::string display = server->Display();
    // Tries are 100 ms apart, so the 300 ms wait after the loss covers more than one.
    Watch watch(display.c_str(), {100});
    EXPECT_EQ(watch.Report(0, 300ms), "");  // nothing is active yet
    server.reset();                          // the connection is lost
    EXPECT_FALSE(watch.Ended(300ms));
    EXPECT_LT(watch.Stop(), 2s);
    // A stop ends the wait between tries too: with tries 10 s apart, one that waited the period out
    // would take five times the bound.
    Watch slow(display.c_str(), {10000});
    // The server is gone by now, so this watcher cannot connect and is waiting for its next try
    // when the stop comes.
    EXPECT_FALSE(slow.Ended(300ms));
    EXPECT_LT(slow.Stop(), 2s);
}

}  // namespace
