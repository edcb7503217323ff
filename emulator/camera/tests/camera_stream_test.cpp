// The camera layer's preview over the device host's streams: pictures at the asked size, shaded by the
// camera's properties, ended by an unplug or a fault.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "emulator/camera/camera_host.h"
#include "platform/camera/camera_backend.h"
#include "platform/camera/camera_preview.h"
#include "platform/camera/host_backend.h"
#include "platform/camera/sonix_cam.h"

namespace {

// What the callbacks saw last, shared with the test body. It is global because OnJpeg is a plain
// function with no context argument, and the mutex is needed because the callbacks run while the
// test body is blocked waiting on changed.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    int pictures = 0, width = 0, height = 0;
    double meanLuma = 0;
    int jpegs = 0;
    bool jpegWhole = false;
} seen;

int OnJpeg(unsigned char* data, long length) {
    std::lock_guard lock(seen.mutex);
    ++seen.jpegs;
    // A JPEG begins with the marker FF D8 and ends with FF D9. The length test comes first so that
    // the indexing stays in bounds, and four bytes, the two markers with nothing between them, do
    // not count as a picture. Each frame overwrites the result of the one before.
    seen.jpegWhole = length > 4 && data[0] == 0xFF && data[1] == 0xD8 && data[length - 2] == 0xFF && data[length - 1] == 0xD9;
    seen.changed.notify_all();
    return 0;
}

// Only the address matters: it stands for the window, and the painter, the shown size and the
// opened camera are all given the same one.
const int kWindow = 0;

class CameraStreamTest : public ::testing::Test {
protected:
    // The order matters: the service is attached before the server starts, and the camera is
    // plugged before the enumeration that has to find exactly one, which is then selected as index
    // 0.
    void SetUp() override {
        // The process id and the test name keep test processes running side by side from sharing a
        // socket.
        folder = std::filesystem::temp_directory_path() /
                 ("pyr-camstream-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        server = std::make_unique<emu::HostServer>(devices, (folder / "host.sock").string());
        emu::AttachCameraService(*server, cameras);
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        id = cameras.Plug("webcam-1299");
        backend = camera::MakeHostBackend(server->SocketPath());
        ASSERT_TRUE(backend);
        // The camera layer gets a bare pointer and the fixture keeps ownership, so TearDown must
        // unset it before it frees the backend.
        camera::SetBackendForTesting(backend.get());
        int count = 0;
        ASSERT_EQ(SonixCam_EnumDevice(records, &count, 4), 0);
        ASSERT_EQ(count, 1);
        ASSERT_EQ(SonixCam_SelectDevice(0), 0);
        camera::SetPreviewPainter(&kWindow, [](const camera::PreviewPicture& p) {
            double sum = 0;
            int n = 0;
            // Every eighth pixel of every eighth row is enough for a mean: 640 x 360 gives 80 * 45
            // = 3600 samples. The weights are the usual luma ones for blue, green and red, in that
            // byte order.
            for (int y = 0; y < p.height; y += 8)
                for (int x = 0; x < p.width; x += 8, ++n) {
                    const std::uint8_t* px = p.bgrx + y * p.stride + x * 4;
                    sum += 0.114 * px[0] + 0.587 * px[1] + 0.299 * px[2];
                }
            std::lock_guard lock(seen.mutex);
            ++seen.pictures;
            seen.width = p.width;
            seen.height = p.height;
            seen.meanLuma = sum / n;
            seen.changed.notify_all();
        });
        Reset();
    }
    // The camera is closed before its painter and backend go away. Format 0 is chosen again so
    // that a test that picked another one does not pass it on to the next.
    void TearDown() override {
        SonixCam_CloseCamera();
        camera::SetPreviewPainter(&kWindow, nullptr);
        SonixCam_SetVideoFormat(0, 0);
        camera::SetBackendForTesting(nullptr);
        backend.reset();
        server->Stop();
        std::filesystem::remove_all(folder);
    }
    // Clears the counts only. Size, brightness and the JPEG verdict keep their last values until
    // new callbacks overwrite them.
    static void Reset() {
        std::lock_guard lock(seen.mutex);
        seen.pictures = seen.jpegs = 0;
    }
    // Waits until `pictures` more pictures were painted.
    static bool WaitPictures(int pictures) {
        std::unique_lock lock(seen.mutex);
        // The count runs from the last Reset, not from this call, and at least one JPEG must have
        // come too. Returns false after five seconds.
        return seen.changed.wait_for(lock, std::chrono::seconds(5), [&] { return seen.pictures >= pictures && seen.jpegs > 0; });
    }

    // Members are destroyed in reverse order, so cameras goes before server; TearDown stops the
    // server while both still exist.
    emu::DeviceHost devices;
    std::filesystem::path folder;
    std::unique_ptr<emu::HostServer> server;
    emu::CameraHost cameras;
    std::string id;
    std::unique_ptr<camera::Backend> backend;
    CameraDeviceRecord records[4];
};

TEST_F(CameraStreamTest, PicturesArriveAtTheAskedSizeAsPaintedFramesAndWholeJpegs) {
    const struct {
        int format;
        int width, height;
    } cases[] = {{0, 640, 360}, {2, 1280, 720}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_EQ(SonixCam_SetVideoFormat(0, c.format), 0);
        ASSERT_EQ(SonixCam_OpenCamera(&kWindow, 0, &OnJpeg), 0);
        ASSERT_EQ(SonixCam_StartPreview(), 0);
        EXPECT_TRUE(SonixCam_IsPreviewing());
        Reset();
        ASSERT_TRUE(WaitPictures(3));
        {
            std::lock_guard lock(seen.mutex);
            EXPECT_EQ(seen.width, c.width);
            EXPECT_EQ(seen.height, c.height);
            EXPECT_TRUE(seen.jpegWhole);
        }
        SonixCam_StopPreview();
        EXPECT_FALSE(SonixCam_IsPreviewing());
        SonixCam_CloseCamera();
    }
}

// A window that shows the pictures smaller gets them scaled to its size, also when it changes while the
// preview runs; the frame callback still gets the camera's JPEGs.
TEST_F(CameraStreamTest, PicturesArriveAtTheShownSize) {
    camera::SetPreviewShownSize(&kWindow, 640, 360);
    ASSERT_EQ(SonixCam_SetVideoFormat(0, 2), 0);
    ASSERT_EQ(SonixCam_OpenCamera(&kWindow, 0, &OnJpeg), 0);
    ASSERT_EQ(SonixCam_StartPreview(), 0);
    // Format 2 is 1280 x 720, so these are scalings to a half and to three eighths. The first
    // repeats the size set before opening; the second changes it during the preview.
    const struct {
        int width, height;
    } shown[] = {{640, 360}, {480, 270}};
    for (const auto& c : shown) {
        SCOPED_TRACE(c.width);
        camera::SetPreviewShownSize(&kWindow, c.width, c.height);
        std::unique_lock lock(seen.mutex);
        // Waits for the size rather than for a number of pictures, because some in the old size
        // may still arrive after the change.
        EXPECT_TRUE(seen.changed.wait_for(lock, std::chrono::seconds(10), [&] {
            return seen.jpegWhole && seen.width == c.width && seen.height == c.height;
        })) << seen.width << " x " << seen.height;
    }
    SonixCam_StopPreview();
    SonixCam_CloseCamera();
    // TearDown does not undo the shown size, so it is set back here.
    camera::SetPreviewShownSize(&kWindow, 0, 0);
}

TEST_F(CameraStreamTest, RaisedBrightnessShowsInThePicture) {
    ASSERT_EQ(SonixCam_OpenCamera(&kWindow, 0, &OnJpeg), 0);
    ASSERT_EQ(SonixCam_StartPreview(), 0);
    ASSERT_TRUE(WaitPictures(3));
    double before;
    {
        std::lock_guard lock(seen.mutex);
        before = seen.meanLuma;
    }
    ASSERT_EQ(SonixCam_PropertySet(camera::kPropBrightness, 48, camera::kFlagManual), 0);
    // Pictures already on their way still show the old brightness.
    Reset();
    // Each picture overwrites meanLuma, so after eight the value read is from the eighth or a
    // later one.
    ASSERT_TRUE(WaitPictures(8));
    std::lock_guard lock(seen.mutex);
    EXPECT_GT(seen.meanLuma, before + 20);
}

TEST_F(CameraStreamTest, AnUnplugOrAFaultEndsTheStream) {
    // The unplug goes first because a replug undoes it for the next pass; the fault is left in
    // place and so has to come last.
    for (const std::string how : {"unplug", "fault"}) {
        SCOPED_TRACE(how);
        ASSERT_EQ(SonixCam_OpenCamera(&kWindow, 0, &OnJpeg), 0);
        ASSERT_EQ(SonixCam_StartPreview(), 0);
        ASSERT_TRUE(WaitPictures(1));
        const bool done = how == "unplug" ? cameras.Unplug(id) : cameras.SetFaults(id, emu::CameraFaults{.transferFails = true});
        ASSERT_TRUE(done);
        // The stream ends some time after the call returns, so the state is polled for up to three
        // seconds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (SonixCam_IsPreviewing() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(SonixCam_IsPreviewing());
        SonixCam_CloseCamera();
        if (how == "unplug") {
            ASSERT_TRUE(cameras.Replug(id));
        }
    }
}

}  // namespace
