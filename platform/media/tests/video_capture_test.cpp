// Recordings from the device host's camera: what the file holds, the set-ups that fail and why, a
// camera that leaves mid-recording, and the size a camera without 1920x1080 records at.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "emulator/camera/camera_host.h"
#include "platform/camera/camera_backend.h"
#include "platform/camera/host_backend.h"
#include "platform/media/tests/avi_probe.h"
#include "platform/media/video_capture.h"

namespace {

// This process's threads, by id.
std::set<long> Threads() {
    std::set<long> ids;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ids.insert(std::strtol(e->d_name, nullptr, 10));
        ::closedir(d);
    }
    return ids;
}

// A thread that has ended since it was listed has no comm file, so its name comes back empty
// rather than as an error.
std::string ThreadName(long id) {
    std::ifstream comm("/proc/self/task/" + std::to_string(id) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Counted on the graph's streaming thread and read by the test's, hence atomic. It sits at
// namespace scope because the frame callback is a plain function pointer with no argument for user
// data; SetUp puts it back to zero for each test.
std::atomic<int> grabbed{0};
int OnFrame(unsigned char*, long length) {
    if (length > 0) ++grabbed;
    return 0;
}

// Runs a device host inside the test process with one camera plugged in, and gives VideoCapture a
// backend made from the host's socket path. The order of teardown matters: the recording goes
// first, as its destructor may still have to finish a file; the backend is unset before it is
// destroyed; then the server stops, and the folder goes last.
class VideoCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep runs side by side apart; the removal below clears what an
        // earlier process with the same id may have left.
        folder = std::filesystem::temp_directory_path() /
                 ("pyr-capture-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        server = std::make_unique<emu::HostServer>(devices, (folder / "host.sock").string());
        emu::AttachCameraService(*server, cameras);
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        id = cameras.Plug("webcam-1299");
        backend = camera::MakeHostBackend(server->SocketPath());
        camera::SetBackendForTesting(backend.get());
        std::vector<std::string> paths;
        ASSERT_TRUE(backend->Enumerate(paths));
        ASSERT_EQ(paths.size(), 1u);
        path = paths[0];
        grabbed = 0;
    }
    void TearDown() override {
        capture.reset();
        camera::SetBackendForTesting(nullptr);
        backend.reset();
        server->Stop();
        std::filesystem::remove_all(folder);
    }

    // Destroyed in reverse order: the cameras go before the server they were attached to, which
    // TearDown has stopped by then, and the server goes before the device host it was built on.
    emu::DeviceHost devices;
    std::filesystem::path folder;
    std::unique_ptr<emu::HostServer> server;
    emu::CameraHost cameras;
    std::string id, path;
    std::unique_ptr<camera::Backend> backend;
    std::unique_ptr<VideoCapture> capture = std::make_unique<VideoCapture>();
};

TEST_F(VideoCaptureTest, AThreeSecondRecordingIsAFullHdMjpegAviWithSoundOfThreeSeconds) {
    const std::string file = (folder / "a.avi").string();
    // With no window the preview branch still decodes the pictures, but they go to OnFrame alone.
    ASSERT_TRUE(capture->InitCamera(true, true, 1920, 1080, path, file, nullptr, &OnFrame)) << capture->LastError();
    ASSERT_TRUE(capture->ToggleRun());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    capture->UninitCamera();
    EXPECT_FALSE(capture->HasGraph());
    const mediatest::Probe p = mediatest::Discover(file);
    ASSERT_TRUE(p.read);
    EXPECT_EQ(p.container, "video/x-msvideo");
    EXPECT_EQ(p.video, "image/jpeg");
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    EXPECT_TRUE(p.audio);
    EXPECT_NEAR(p.seconds, 3.0, 0.3);
    EXPECT_GT(grabbed.load(), 0);  // the preview's pictures reached the frame callback
}

// A recording's streaming threads end with it: none is left behind to end on its own later, maybe while
// the process exits.
TEST_F(VideoCaptureTest, ARecordingThatEndsLeavesNoneOfItsThreadsRunning) {
    const std::set<long> before = Threads();
    ASSERT_TRUE(capture->InitCamera(true, true, 1920, 1080, path, (folder / "t.avi").string(), nullptr, &OnFrame))
        << capture->LastError();
    ASSERT_TRUE(capture->ToggleRun());
    // Up to 100 waits of 20 ms, 2 seconds in all, for a first picture: once it has come the
    // streaming threads are up, so the count below looks at a graph at work.
    for (int i = 0; i < 100 && grabbed.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(grabbed.load(), 0);
    EXPECT_GT(Threads().size(), before.size());
    capture->UninitCamera();
    // The host's end of the stream stops on its own thread once the connection closes: a bounded wait for
    // it, shorter than the half second a shared pool keeps a stopped task's thread. GStreamer's own worker
    // for asynchronous state changes is GLib's pool thread ("pool-..."), which no owner can join.
    std::set<long> left;
    // 15 waits of 20 ms give 300 ms. The set is rebuilt on each pass so that threads that have
    // ended drop out of it; the loop's id hides the fixture's camera id.
    for (int i = 0; i < 15; ++i) {
        left.clear();
        for (long id : Threads())
            if (!before.count(id) && ThreadName(id).rfind("pool-", 0) != 0) left.insert(id);
        if (left.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string names;
    for (long id : left) names.append(" ").append(ThreadName(id));
    EXPECT_TRUE(left.empty()) << "still running:" << names;
}

// Each row stops InitCamera at a different step: the microphone check, the search for the exact
// path, the creation of the file. The first two fail before SetOutputFile runs, so no file is
// made; in the third the open itself fails.
TEST_F(VideoCaptureTest, ASetUpThatFailsSaysWhyAndLeavesNoGraphOrFile) {
    const std::filesystem::path locked = folder / "locked";
    std::filesystem::create_directories(locked);
    ::chmod(locked.c_str(), 0500);
    const bool root = ::geteuid() == 0;
    std::string upper = path;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const struct {
        const char* name;
        bool microphone;
        std::string devicePath, file, why;
    } cases[] = {
        {"no microphone", false, path, (folder / "m.avi").string(),
         "Sorry, you have no audio capture hardware.\r\n\r\naudio capture will not function properly."},
        {"path in other letter case", true, upper, (folder / "c.avi").string(),
         "Error 1: Cannot add vidcap to filtergraph"},
        {"folder not writable", true, path, (locked / "f.avi").string(), "Cannot set output file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (root && c.why == "Cannot set output file") continue;  // root writes anywhere
        // Set for each row, or the camera would still lack a microphone after the first and the
        // last row would fail with the wrong message.
        cameras.SetMicrophone(id, c.microphone);
        EXPECT_FALSE(capture->InitCamera(true, true, 1920, 1080, c.devicePath, c.file, nullptr, &OnFrame));
        EXPECT_EQ(capture->LastError(), c.why);
        EXPECT_FALSE(capture->HasGraph());
        EXPECT_FALSE(capture->ToggleRun());
        EXPECT_FALSE(std::filesystem::exists(c.file));
    }
    ::chmod(locked.c_str(), 0700);
}

TEST_F(VideoCaptureTest, ACameraThatLeavesMidRecordingLeavesAFileThatPlaysToItsEnd) {
    const std::string file = (folder / "u.avi").string();
    ASSERT_TRUE(capture->InitCamera(true, true, 1920, 1080, path, file, nullptr, &OnFrame)) << capture->LastError();
    ASSERT_TRUE(capture->ToggleRun());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(cameras.Unplug(id));
    // Polls for about 2 seconds at most. UninitCamera must still follow, as it is what drops the
    // graph.
    for (int i = 0; i < 100 && !capture->CameraEnded(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(capture->CameraEnded());
    capture->UninitCamera();
    const mediatest::Probe p = mediatest::Discover(file);
    ASSERT_TRUE(p.read);  // the index was written
    EXPECT_EQ(p.video, "image/jpeg");
    EXPECT_NEAR(p.seconds, 1.5, 0.3);
}

TEST(NearestFrameSize, TheAskedSizeWhenOfferedElseTheNearest) {
    using S = std::vector<std::pair<int, int>>;
    const struct {
        S offered;
        std::pair<int, int> expected;
    } cases[] = {
        {{}, {1920, 1080}},                                        // any size
        {{{640, 480}, {1920, 1080}, {1280, 720}}, {1920, 1080}},   // offered
        {{{640, 480}, {1280, 720}}, {1280, 720}},                  // below
        {{{640, 480}, {2560, 1440}, {1280, 720}}, {2560, 1440}},   // the nearer is larger
        {{{1920, 1200}, {1280, 1024}}, {1920, 1200}},
    };
    // Distances are squared and summed. In the fourth row 2560x1440 and 1280x720 both lie 640
    // across and 360 down from 1920x1080, 409600 + 129600 = 539200 each, and the first listed
    // wins. In the last row 1920x1200 is at 14400 and 1280x1024 at 412736.
    for (const auto& c : cases) EXPECT_EQ(NearestFrameSize(c.offered, 1920, 1080), c.expected);
}

}  // namespace
