// The camera API over a scripted backend: the list it keeps, the selection it guards.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/camera/camera_backend.h"
#include "platform/camera/sonix_cam.h"

namespace {

// Answers each overridden device call with 0 and notes the path it was given. A non-zero result in
// these tests therefore comes from the layer itself, and lastPath tells which camera the layer
// addressed.
class ScriptedBackend final : public camera::Backend {
public:
    std::vector<std::string> paths;
    std::string lastPath;
    bool Enumerate(std::vector<std::string>& out) override {
        out = paths;
        return true;
    }
    // The comma operator runs the assignments from left to right and returns the final 0.
    int PropertyGet(const std::string& p, int, long* v, long* f) override { return lastPath = p, *v = 5, *f = 2, 0; }
    int PropertySet(const std::string& p, int, long, long) override { return lastPath = p, 0; }
    int ControlGet(const std::string& p, int, long*, long*) override { return lastPath = p, 0; }
    int ControlSet(const std::string& p, int, long, long) override { return lastPath = p, 0; }
    int GetPowerLine(const std::string& p, int* v) override { return lastPath = p, *v = 1, 0; }
    int SetPowerLine(const std::string& p, int) override { return lastPath = p, 0; }
    int XuRead(const std::string& p, std::uint8_t* d, std::size_t n, const camera::XuAddress&) override {
        lastPath = p;
        std::memset(d, 7, n);
        return 0;
    }
    int XuWrite(const std::string& p, const std::uint8_t*, std::size_t, const camera::XuAddress&) override {
        return lastPath = p, 0;
    }
    int GetFwVersion(const std::string& p, std::string* t, std::size_t) override {
        // The capacity is ignored and the text is 106 characters long, so any shortening has to
        // happen in the layer.
        lastPath = p;
        *t = std::string(100, 'x') + "-V0102";  // longer than any buffer the program gives
        return 0;
    }
};

class SonixCamTest : public ::testing::Test {
protected:
    void SetUp() override { camera::SetBackendForTesting(&backend); }
    void TearDown() override {
        // The list and selection are process-wide and would carry over into the next test. The
        // backend is a member of this fixture, so its pointer is also withdrawn before it is
        // destroyed.
        SonixCam_UnInit();
        camera::SetBackendForTesting(nullptr);
    }
    ScriptedBackend backend;
};

TEST_F(SonixCamTest, EnumerationFillsRecordsUpToTheCapacity) {
    // Four cameras against a capacity of 3 show that the count reports what was filled, not what
    // was found.
    backend.paths = {"\\\\?\\usb#vid_3938&pid_1300&mi_00#a#{x}", "\\\\?\\usb#vid_3938&pid_1299&mi_00#b#{x}",
                     "c", "d"};
    ASSERT_EQ(SonixCam_Init(0), 0);
    CameraDeviceRecord records[3];
    // Starts at a value no enumeration gives, so the check below proves that it was written.
    int count = -1;
    ASSERT_EQ(SonixCam_EnumDevice(records, &count, 3), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(CameraDevicePath(records[1]), backend.paths[1]);
    // The path starts at byte 2048 of a record, as UTF-16.
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&records[0]);
    EXPECT_EQ(raw[2048], '\\');
    EXPECT_EQ(raw[2049], 0);
}

TEST_F(SonixCamTest, SelectionIsRefusedBeyondTheListAndFollowsItsCamera) {
    backend.paths = {"one", "two"};
    CameraDeviceRecord records[3];
    int count = 0;
    ASSERT_EQ(SonixCam_EnumDevice(records, &count, 3), 0);
    long v = 0, f = 0;
    EXPECT_NE(SonixCam_PropertyGet(0, &v, &f), 0);  // nothing selected yet
    // Two cameras allow the indexes 0 and 1, so 2 is the first one refused.
    EXPECT_NE(SonixCam_SelectDevice(2), 0);
    EXPECT_NE(SonixCam_SelectDevice(-1), 0);
    ASSERT_EQ(SonixCam_SelectDevice(1), 0);
    ASSERT_EQ(SonixCam_PropertyGet(0, &v, &f), 0);
    EXPECT_EQ(backend.lastPath, "two");
    // "one" leaves: the selection stays on "two", now the first camera.
    backend.paths = {"two"};
    ASSERT_EQ(SonixCam_EnumDevice(records, &count, 3), 0);
    unsigned char xu[5];
    // The index has moved from 1 to 0 by now; reaching "two" shows that the selection was found
    // again by path.
    ASSERT_EQ(SonixCam_XuRead(xu, 5, 24, 1, 3), 0);
    EXPECT_EQ(backend.lastPath, "two");
    // The selected camera leaves: nothing is addressed until a new selection.
    backend.paths = {"three"};
    ASSERT_EQ(SonixCam_EnumDevice(records, &count, 3), 0);
    EXPECT_NE(SonixCam_XuWrite(xu, 5, 24, 1, 3), 0);
}

TEST_F(SonixCamTest, FirmwareTextStaysWithinItsBuffer) {
    backend.paths = {"one"};
    CameraDeviceRecord records[3];
    int count = 0;
    ASSERT_EQ(SonixCam_EnumDevice(records, &count, 3), 0);
    ASSERT_EQ(SonixCam_SelectDevice(0), 0);
    // One byte more than the length passed below; it keeps 0xAB unless the call writes past its 60
    // bytes.
    unsigned char buffer[61];
    std::memset(buffer, 0xAB, sizeof buffer);
    ASSERT_EQ(SonixCam_GetFwVersion(buffer, 60, 1), 0);
    EXPECT_EQ(buffer[59], 0);
    EXPECT_EQ(buffer[60], 0xAB);
}

}  // namespace
