// Dravik's main window with a webcam on the device host: the row follows the camera, the game-mode record
// reaches it, changes made on the camera come back at the next poll, and its firmware is listed.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/program_values.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "devices/device_option.h"
#include "devices/picture_controls.h"
#include "emulator/camera/camera_host.h"
#include "emulator/host_server.h"
#include "platform/camera/camera_notify.h"
#include "platform/camera/host_backend.h"
#include "platform/hid/host/host_backend.h"
#include "webcam/korvane_webcam_device.h"
#include "webcam/webcam_services.h"

namespace {

using apptest::PumpUntil;

constexpr int kRowWebcam1299 = 23;

class WebCamRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        ASSERT_TRUE(apptest::LoadMainSkin());
        server = std::make_unique<emu::HostServer>(devices, home.Path() + "/runtime/host.sock");
        emu::AttachCameraService(*server, cameras);
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        setenv("PYR_DEVICE_HOST", server->SocketPath().c_str(), 1);
        hid = hid::MakeHostBackend(server->SocketPath());
        hid::SetBackendForTesting(hid.get());
        cam = camera::MakeHostBackend(server->SocketPath());
        camera::SetBackendForTesting(cam.get());
        CameraGameModeIndex = -1;
        std::memset(m_CurReadData, 0, 3);
    }
    void TearDown() override {
        apptest::CloseMainWindow(wnd);
        camera::SetBackendForTesting(nullptr);
        hid::SetBackendForTesting(nullptr);
        unsetenv("PYR_DEVICE_HOST");
        server->Stop();
    }
    void Start() {
        wnd = new CMainWnd();
        ASSERT_NE(wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 800, 572),
                  nullptr);
        ASSERT_TRUE(PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load() != 0; }));
    }
    CDeviceOptionUI* Row(int i) {
        auto* list = static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("device_select_layout"));
        return list && i < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(i)) : nullptr;
    }
    bool Shown(int i) { return Row(i) && Row(i)->IsShown(); }
    CKorvaneWebCamDevice* Webcam() { return Row(kRowWebcam1299) ? dynamic_cast<CKorvaneWebCamDevice*>(Row(kRowWebcam1299)->GetDevice()) : nullptr; }
    std::vector<std::uint8_t> Record() {
        const auto c = cameras.Snapshot(id);
        return c ? std::vector<std::uint8_t>(c->record, c->record + 5) : std::vector<std::uint8_t>();
    }
    std::string ProfilePath() {
        return std::string(CMainWnd::GetUserDataFolder()) + wnd->DeviceProfileName(*Webcam()).GetData() + ".json";
    }

    apptest::TempHome home;
    emu::DeviceHost devices;
    emu::CameraHost cameras;
    std::unique_ptr<emu::HostServer> server;
    std::unique_ptr<hid::Backend> hid;
    std::unique_ptr<camera::Backend> cam;
    std::string id;
    CMainWnd* wnd = nullptr;
};

// Photos and recordings go to "WebCam Picture" under documents, both made when missing.
TEST(WebCamPictureFolder, IsUnderDocumentsAndMadeWhenMissing) {
    const std::filesystem::path docs = std::filesystem::temp_directory_path() /
                                       ("pyr-webcam-docs-" + std::to_string(::getpid())) / "Docs";
    std::filesystem::remove_all(docs.parent_path());
    std::filesystem::create_directories(docs.parent_path());
    const char* old = std::getenv("XDG_DOCUMENTS_DIR");
    const std::string saved = old ? old : "";
    ::setenv("XDG_DOCUMENTS_DIR", docs.c_str(), 1);
    const std::string folder = GetWebCamPictureFolder();
    if (old) ::setenv("XDG_DOCUMENTS_DIR", saved.c_str(), 1);
    else ::unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(folder, docs.string() + "/WebCam Picture/");
    EXPECT_TRUE(std::filesystem::is_directory(docs / "WebCam Picture"));
    std::filesystem::remove_all(docs.parent_path());
}

TEST_F(WebCamRunTest, TheRowFollowsTheCameraAndTheFirmwareListShowsItsVersion) {
    id = cameras.Plug("webcam-1299");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299); }));
    EXPECT_EQ(wnd->CameraCount(), 1);
    EXPECT_TRUE(wnd->CameraListValid());
    // Its page: the picture's light bound with its preview, and the light thread started by the open.
    CKorvaneWebCamDevice* cam = Webcam();
    ASSERT_NE(cam, nullptr);
    EXPECT_NE(cam->GetSelectPanel(), nullptr);
    CDeviceKeyButtonUI* led = cam->GetLedControl(0);
    ASSERT_NE(led, nullptr);
    EXPECT_TRUE(led->IsPreviewEnabled());
    EXPECT_TRUE(PumpUntil([&] { return cam->IsLightThreadRunning(); }));

    // "SVC02-V0102": version 0x0102 in the webcam's firmware row.
    ::SendMessage(wnd->GetHWND(), UWM_BUILD_FIRMWARE_LIST_MSG, 0, 0);
    bool listed = false;
    for (const DeviceModelInfo& r : wnd->ConnectedFirmwareRows()) listed |= r.currentVersion == 0x0102;
    EXPECT_TRUE(listed);

    const int before = wnd->cameraEnumerations;
    ASSERT_TRUE(cameras.Unplug(id));
    ASSERT_TRUE(PumpUntil([&] { return !Shown(kRowWebcam1299); }, 5000));
    EXPECT_EQ(wnd->cameraEnumerations - before, 1);
    EXPECT_FALSE(wnd->CameraListValid());
    ASSERT_TRUE(cameras.Replug(id));
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299); }, 5000));
    EXPECT_TRUE(wnd->CameraListValid());
}

TEST_F(WebCamRunTest, PlugNewsWithinOneWaitGivesOneEnumeration) {
    Start();
    const int before = wnd->cameraEnumerations;
    // A removal's short wait and an arrival's long one: one enumeration, after the longer.
    ::SendMessage(wnd->GetHWND(), WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, kCaptureInterfaceClass);
    ::SendMessage(wnd->GetHWND(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, kCaptureInterfaceClass);
    // Other classes and events are not cameras.
    ::SendMessage(wnd->GetHWND(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0x1234);
    ::SendMessage(wnd->GetHWND(), WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, kCaptureInterfaceClass);
    EXPECT_FALSE(PumpUntil([&] { return wnd->cameraEnumerations > before; }, 600));
    ASSERT_TRUE(PumpUntil([&] { return wnd->cameraEnumerations > before; }, 3000));
    EXPECT_FALSE(PumpUntil([&] { return wnd->cameraEnumerations > before + 1; }, 1500));
}

TEST_F(WebCamRunTest, GameModeRecordsReachTheCameraAndItsChangesComeBackAtTheNextPoll) {
    id = cameras.Plug("webcam-1299");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299) && Webcam() && wnd->GetSelectedDevice() == Webcam(); }));

    // The golden records: slot and DeviceLight of the row's profile element.
    struct Case {
        int slot, light;
        std::vector<std::uint8_t> record;
    };
    const Case cases[] = {{0, 0, {0x00, 0x00, 0x00, 0x3F, 0x8E}},
                          {1, 2, {0x01, 0x20, 0x02, 0xFE, 0x47}},
                          {3, 2, {0x01, 0x60, 0x02, 0x3E, 0x76}},
                          {4, 0, {0x00, 0x80, 0x00, 0xFF, 0xEF}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        Json::Value profile = CJsonFile::Load(ProfilePath());
        profile["Device"][kRowWebcam1299]["SystemStages"]["DeviceLight"] = c.light;
        ASSERT_TRUE(CJsonFile::Save(ProfilePath(), profile));
        CameraGameModeIndex = c.slot;
        wnd->WriteCameraGameMode(Webcam());
        EXPECT_EQ(Record(), c.record);
        EXPECT_EQ(std::vector<std::uint8_t>(m_CurReadData, m_CurReadData + 3),
                  std::vector<std::uint8_t>(c.record.begin(), c.record.begin() + 3));
    }

    // The camera's button: slot 2 and light 3 between two polls. The poll only reads and posts; the UI
    // thread takes both.
    ASSERT_TRUE(cameras.SetSlot(id, 2));
    ASSERT_TRUE(cameras.SetLight(id, 3));
    wnd->CameraPollPass();
    EXPECT_EQ(CameraGameModeIndex, 4) << "nothing changes before the UI thread takes the record";
    PumpUntil([&] { return CameraGameModeIndex == 2 && Webcam()->GetProperties().deviceLight == 3; });
    ASSERT_EQ(CameraGameModeIndex, 2);
    ASSERT_EQ(Webcam()->GetProperties().deviceLight, 3);
    EXPECT_EQ(Webcam()->GetLedSlider(), 30);
    const Json::Value saved = CJsonFile::Load(ProfilePath());
    EXPECT_EQ(saved["Device"][kRowWebcam1299]["SystemStages"]["DeviceLight"].asInt(), 3);

    // With the list invalid nothing is read.
    ASSERT_TRUE(cameras.SetSlot(id, 1));
    ASSERT_TRUE(cameras.Unplug(id));
    ASSERT_TRUE(PumpUntil([&] { return !wnd->CameraListValid(); }, 5000));
    wnd->CameraPollPass();
    QCoreApplication::processEvents();
    EXPECT_EQ(CameraGameModeIndex, 2);
}

}  // namespace
