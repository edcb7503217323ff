// The webcam's record: its CRC and golden records, and what the poll takes from a camera on the device host.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "emulator/camera/camera_host.h"
#include "platform/camera/host_backend.h"
#include "platform/camera/sonix_cam.h"
#include "webcam/korvane_webcam_device.h"
#include "webcam/tests/webcam_test_page.h"

namespace {

TEST(WebCamXuRecord, CrcAndGoldenRecords) {
    // The digits 1 to 9 are the customary check input for CRCs, and 0xB4C8 is the known result for
    // CRC-16/USB.
    EXPECT_EQ(Crc16Usb(reinterpret_cast<const std::uint8_t*>("123456789"), 9), 0xB4C8);
    struct Case {
        int level, slot;
        WebCamXuRecord record;
    } cases[] = {
        {0, 0, {0x00, 0x00, 0x00, 0x3F, 0x8E}},
        {2, 1, {0x01, 0x20, 0x02, 0xFE, 0x47}},
        {2, 3, {0x01, 0x60, 0x02, 0x3E, 0x76}},
        {0, 4, {0x00, 0x80, 0x00, 0xFF, 0xEF}},
        {0, -1, {0x00, 0x00, 0x00, 0x3F, 0x8E}},  // slot not yet known
        {9, 0, MakeWebCamXuRecord(3, 0)},         // a stored light beyond 3 is clamped
        {-2, 0, MakeWebCamXuRecord(0, 0)},
    };
    // In the golden rows byte 1 is the slot times 0x20, so slot 3 gives 0x60, and byte 2 is the
    // level. The last two bytes are the CRC of the first three, high byte first: 00 00 00 gives
    // 0x3F8E.
    for (const Case& c : cases) EXPECT_EQ(MakeWebCamXuRecord(c.level, c.slot), c.record) << c.level << "/" << c.slot;
    // Byte 0 runs one below the level and stops at 0, while byte 2 holds the level itself.
    EXPECT_EQ(MakeWebCamXuRecord(3, 0)[0], 2);
    EXPECT_EQ(MakeWebCamXuRecord(3, 0)[2], 3);
}

TEST(WebCamXuRecord, LedReadSeesLevelsZeroAndOneApart) {
    // Stands for the bytes last read from the camera. Going from level 0 to 1 changes byte 2
    // alone, so a comparison of byte 0 would miss it.
    const BYTE cur[3] = {0, 0x20, 0};                    // level 0
    const WebCamXuRecord one = MakeWebCamXuRecord(1, 1);  // byte 0 is 0 for level 1 too
    const XuReadOutcome o = ExamineLedRecord(one, cur);
    EXPECT_TRUE(o.taken);
    EXPECT_EQ(o.value, 1);
    EXPECT_EQ(ExamineLedRecord(MakeWebCamXuRecord(3, 1), cur).value, 3);  // not one low
    WebCamXuRecord broken = one;
    // One flipped bit in the CRC is enough for the record to be refused.
    broken[4] ^= 1;
    EXPECT_FALSE(ExamineLedRecord(broken, cur).taken);
    // Game-mode byte 16 is taken but names no slot.
    WebCamXuRecord odd = MakeWebCamXuRecord(0, 0);
    // Slots are multiples of 32, so 16 falls between slot 0 and slot 1. The record is sealed again
    // after the edit because its old CRC would no longer fit, and it would be refused like the
    // broken one above.
    odd[1] = 16;
    SealWebCamXuRecord(odd);
    const XuReadOutcome g = ExamineGameModeRecord(odd, cur);
    EXPECT_TRUE(g.taken);
    EXPECT_EQ(g.value, -1);
}

class WebCamOnHostTest : public ::testing::Test {
protected:
    // Starts an emulated camera behind a real socket and makes it the selected device. The process
    // id in the folder name keeps test processes that run at the same time apart, and removing the
    // folder first clears what an aborted run left behind.
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("pyr-webcam-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        server = std::make_unique<emu::HostServer>(devices, (folder / "host.sock").string());
        emu::AttachCameraService(*server, cameras);
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        id = cameras.Plug("webcam-1299");
        backend = camera::MakeHostBackend(server->SocketPath());
        camera::SetBackendForTesting(backend.get());
        CameraDeviceRecord records[3];
        int count = 0;
        ASSERT_EQ(SonixCam_EnumDevice(records, &count, 3), 0);
        ASSERT_EQ(SonixCam_SelectDevice(0), 0);
        // The slot index and the copy of the last record are globals that outlive a test, so each
        // test starts from an unknown slot and a zeroed copy.
        CameraGameModeIndex = -1;
        std::memset(m_CurReadData, 0, 3);
    }
    // Taken down in reverse: the camera library closes while its backend still exists, and the raw
    // pointer to the backend is withdrawn before the backend is destroyed. The folder goes last,
    // once the server using its socket has stopped.
    void TearDown() override {
        SonixCam_UnInit();
        camera::SetBackendForTesting(nullptr);
        backend.reset();
        server->Stop();
        std::filesystem::remove_all(folder);
    }
    std::vector<std::uint8_t> Record() {
        const auto c = cameras.Snapshot(id);
        return std::vector<std::uint8_t>(c->record, c->record + 5);
    }

    std::filesystem::path folder;
    // The server works on both hosts, so it is declared after them: members are destroyed in
    // reverse order, and it goes first.
    emu::DeviceHost devices;
    emu::CameraHost cameras;
    std::unique_ptr<emu::HostServer> server;
    std::unique_ptr<camera::Backend> backend;
    std::string id;
};

TEST_F(WebCamOnHostTest, WriteReachesTheCameraAndAFailedWriteSwitchesNothingLater) {
    CKorvaneWebCamDevice cam;
    CameraGameModeIndex = 4;
    cam.WriteLedXu(0);
    // Slot 4 with the light off is the same record as the golden row for level 0 and slot 4.
    EXPECT_EQ(Record(), (std::vector<std::uint8_t>{0x00, 0x80, 0x00, 0xFF, 0xEF}));
    EXPECT_EQ(m_CurReadData[1], 0x80);

    // The write fails: the copy keeps the camera's record, so the next poll finds no change.
    cameras.SetFaults(id, {true, false, false});
    CameraGameModeIndex = 1;
    cam.WriteLedXu(2);
    EXPECT_EQ(m_CurReadData[1], 0x80);
    cameras.SetFaults(id, {});
    CameraGameModeIndex = 4;
    EXPECT_TRUE(cam.ReadGameModeXu());
    EXPECT_EQ(CameraGameModeIndex, 4);
}

TEST_F(WebCamOnHostTest, ButtonOnTheCameraReachesSlotAndLight) {
    // The page's light slider shows the level taken.
    webcamtest::Page<CKorvaneWebCamDevice> page(R"(<Slider name="webcam_lightness_slider" min="0" max="30"/>)");
    ASSERT_NE(page.cam, nullptr);
    CKorvaneWebCamDevice& cam = *page.cam;
    CameraGameModeIndex = 0;
    cameras.SetSlot(id, 3);
    EXPECT_TRUE(cam.ReadGameModeXu());
    EXPECT_EQ(CameraGameModeIndex, 3);
    cameras.SetLight(id, 1);  // 0 -> 1: byte 0 stays 0
    cam.ReadLedXu();
    EXPECT_EQ(cam.GetProperties().deviceLight, 1);
    // Level 1 stands at 10 on the slider.
    EXPECT_EQ(cam.GetLedSlider(), 10);
    // A record with a wrong CRC changes nothing and is looked at again next time.
    cameras.SetFaults(id, {false, true, false});
    cameras.SetLight(id, 3);
    cam.ReadLedXu();
    EXPECT_EQ(cam.GetProperties().deviceLight, 1);
    cameras.SetFaults(id, {});
    cam.ReadLedXu();
    EXPECT_EQ(cam.GetProperties().deviceLight, 3);
}


// A camera without hue and zoom whose white balance and focus are automatic.
struct LackingCamera : camera::Backend {
    // Keeps only a reference, so the wrapped backend must outlive this object.
    explicit LackingCamera(camera::Backend& inner) : inner(inner) {}
    bool Enumerate(std::vector<std::string>& paths) override { return inner.Enumerate(paths); }
    int PropertyGet(const std::string& p, int id, long* v, long* f) override {
        // Hue and zoom fail with two different codes, so the test covers a property reported as
        // unsupported as well as one whose read fails. Other calls pass through to the wrapped
        // backend.
        return id == camera::kPropHue ? camera::kUnsupported : inner.PropertyGet(p, id, v, f);
    }
    int PropertySet(const std::string& p, int id, long v, long f) override { return inner.PropertySet(p, id, v, f); }
    int ControlGet(const std::string& p, int id, long* v, long* f) override {
        return id == camera::kCtrlZoom ? camera::kIoFailed : inner.ControlGet(p, id, v, f);
    }
    int ControlSet(const std::string& p, int id, long v, long f) override { return inner.ControlSet(p, id, v, f); }
    int GetPowerLine(const std::string& p, int* v) override { return inner.GetPowerLine(p, v); }
    int SetPowerLine(const std::string& p, int v) override { return inner.SetPowerLine(p, v); }
    int XuRead(const std::string& p, std::uint8_t* d, std::size_t n, const camera::XuAddress& a) override {
        return inner.XuRead(p, d, n, a);
    }
    int XuWrite(const std::string& p, const std::uint8_t* d, std::size_t n, const camera::XuAddress& a) override {
        return inner.XuWrite(p, d, n, a);
    }
    int GetFwVersion(const std::string& p, std::string* t, std::size_t c) override { return inner.GetFwVersion(p, t, c); }
    camera::Backend& inner;
};

TEST_F(WebCamOnHostTest, ACameraReadKeepsTheStoredValueOfWhatTheCameraLacks) {
    LackingCamera lacking(*backend);
    camera::SetBackendForTesting(&lacking);
    WebCamProperties stored;
    // Differs from the host camera's 0, so a stored value wrongly kept for a property the camera
    // does answer would show.
    stored.brightness = 9;
    stored.hue = 7;
    stored.videoFix = 2;
    stored.gamma = 5;
    stored.deviceLight = 3;
    stored.coolWarmTone = 2;
    const WebCamProperties read = ReadCameraProperties(0, stored);
    // The wrapper lives on this test's stack, so the fixture's backend is put back as soon as the
    // read is done.
    camera::SetBackendForTesting(backend.get());
    // The host camera's defaults: brightness 0, contrast 32, saturation 64, sharpness 3, white balance
    // 4600 automatic, backlight 1, focus 68 automatic, 50 Hz.
    EXPECT_EQ(read.brightness, 0);
    EXPECT_EQ(read.contrast, 32);
    EXPECT_EQ(read.saturation, 64);
    EXPECT_EQ(read.sharpness, 3);
    EXPECT_EQ(read.whiteBalance, 4600);
    EXPECT_EQ(read.autoWhiteBalance, 1);
    EXPECT_EQ(read.backlightCompensation, 1);
    EXPECT_EQ(read.focus, 68);
    EXPECT_EQ(read.autoFocus, 1);
    EXPECT_EQ(read.antiFlicker, 1);
    // Lacking or unanswered: the stored value, not 0.
    EXPECT_EQ(read.hue, 7);
    // This field is read through the zoom control, the one the wrapper makes fail.
    EXPECT_EQ(read.videoFix, 2);
    // No camera holds these.
    EXPECT_EQ(read.gamma, 0);
    EXPECT_EQ(read.deviceLight, 0);
    EXPECT_EQ(read.coolWarmTone, 0);
    // A camera that cannot be selected reads as stored.
    EXPECT_EQ(ReadCameraProperties(5, stored).hue, 7);
    EXPECT_EQ(ReadCameraProperties(5, stored).brightness, 9);
}

}  // namespace
