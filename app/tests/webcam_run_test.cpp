// Dravik's main window with a webcam on the device host: the row follows the camera, the game-mode record
// reaches it, changes made on the camera come back at the next poll, and its firmware is listed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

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
#include "webcam/preview_wnd.h"
#include "webcam/webcam_services.h"
#include "platform/camera/camera_preview.h"
#include "platform/camera/sonix_cam.h"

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
        // Photos go to the test's home, never the user's documents.
        setenv("XDG_DOCUMENTS_DIR", (home.Path() + "/docs").c_str(), 1);
    }
    void TearDown() override {
        apptest::CloseMainWindow(wnd);
        camera::SetBackendForTesting(nullptr);
        hid::SetBackendForTesting(nullptr);
        unsetenv("PYR_DEVICE_HOST");
        unsetenv("XDG_DOCUMENTS_DIR");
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

namespace {

// Clicks button of the next message box once it shows, however late; counts the boxes answered.
struct BoxAnswerer {
    explicit BoxAnswerer(const char* button) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, button] {
            CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("MsgWnd");
            if (!pm) return;
            pm->Render();
            CControlUI* c = pm->FindControl(button);
            if (!c) return;
            const RECT r = c->GetPos();
            ++answered;
            QTest::mouseClick(CWindowWnd::FromHandle(pm->GetPaintWindow())->GetWidget(), Qt::LeftButton,
                              Qt::NoModifier, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        });
        timer.start();
    }
    QTimer timer;
    int answered = 0;
};

}  // namespace

// The stream switch opens the preview with the camera's picture; a camera that differs from the profile
// asks which values win, and each answer stores what it chose. Stopping with the switch rolls back all
// but the light; the OK overlay keeps what was tried.
TEST_F(WebCamRunTest, PreviewShowsTheCameraAndSettlesItsPropertiesWithTheProfile) {
    id = cameras.Plug("webcam-1299");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299) && Webcam() && wnd->GetSelectedDevice() == Webcam(); }));
    CKorvaneWebCamDevice* cam = Webcam();
    ASSERT_TRUE(PumpUntil([&] { return cam->IsLightThreadRunning(); }));  // opened: its profile is loaded

    struct Case {
        const char* button;
        bool storesCamera;  // "Cancel" takes the camera's values, "OK" keeps the stored ones
    };
    for (const Case& c : {Case{"confirm_btn", false}, Case{"cancel_btn", true}}) {
        SCOPED_TRACE(c.button);
        WebCamProperties stored = cam->GetProperties();
        stored.brightness = 5;
        stored.contrast = 30;
        stored.gamma = 7;
        stored.gain = 3;
        stored.deviceLight = 2;
        stored.coolWarmTone = 1;
        cam->SetProperties(stored);
        // The profile is writable once the device finished opening.
        ASSERT_TRUE(PumpUntil([&] { return cam->SaveProfile(); }));
        {
            auto lock = CameraLayerLock();
            SonixCam_SelectDevice(0);
            ASSERT_EQ(SonixCam_PropertySet(0, 40, 2), 0);  // the camera's brightness differs
        }
        long cameraContrast = 0, flags = 0;
        SonixCam_PropertyGet(1, &cameraContrast, &flags);

        BoxAnswerer answer(c.button);
        wnd->OnWebCamStreamCheck(true);
        ASSERT_NE(wnd->PreviewWindow(), nullptr);
        ASSERT_TRUE(PumpUntil([&] { return answer.answered == 1; }, 5000));
        QTest::qWait(50);
        ASSERT_TRUE(PumpUntil([&] { return wnd->PreviewWindow() && !wnd->PreviewWindow()->LastPicture().isNull() &&
                                           wnd->PreviewWindow()->PaintedPictures() > 0; }, 5000));
        int w = 0, h = 0;
        camera::PreviewSize(&w, &h);
        EXPECT_EQ(wnd->PreviewWindow()->LastPicture().size(), QSize(w, h));
        EXPECT_EQ(QSize(w, h), QSize(1280, 720)) << "the two webcams preview at their third size";

        const Json::Value saved = CJsonFile::Load(ProfilePath())["Device"][kRowWebcam1299]["SystemStages"];
        EXPECT_EQ(saved["Brightness"].asInt(), c.storesCamera ? 40 : 5);
        EXPECT_EQ(saved["Contrast"].asInt(), c.storesCamera ? cameraContrast : 30);
        EXPECT_EQ(saved["Gamma"].asInt(), c.storesCamera ? 0 : 7);
        EXPECT_EQ(saved["Gain"].asInt(), c.storesCamera ? 0 : 3);
        EXPECT_EQ(saved["DeviceLight"].asInt(), 2);
        EXPECT_EQ(saved["CoolWarmTone"].asInt(), 1);

        // Sliders moved during the preview, the light too; the switch rolls back all but the light.
        const WebCamProperties settled = cam->GetProperties();
        WebCamProperties tried = settled;
        tried.brightness = settled.brightness + 11;
        tried.deviceLight = 3;
        cam->SetProperties(tried);
        ASSERT_TRUE(cam->SaveProfile());
        wnd->OnWebCamStreamCheck(false);
        EXPECT_EQ(wnd->PreviewWindow(), nullptr);
        EXPECT_FALSE(SonixCam_IsOpenCamera());
        EXPECT_EQ(cam->GetProperties().brightness, settled.brightness);
        EXPECT_EQ(cam->GetProperties().deviceLight, 3);
        EXPECT_EQ(answer.answered, 1);
    }

    // The OK overlay keeps what was tried (the camera now agrees with the profile: no question).
    BoxAnswerer none("cancel_btn");
    wnd->OnWebCamStreamCheck(true);
    ASSERT_NE(wnd->PreviewConfirmWindow(), nullptr);
    QTest::qWait(400);
    EXPECT_EQ(none.answered, 0);
    WebCamProperties tried = cam->GetProperties();
    tried.brightness += 7;
    cam->SetProperties(tried);
    ::SendMessage(wnd->GetHWND(), UWM_PREVIEW_CLOSE_MSG, 1, 0);
    EXPECT_EQ(wnd->PreviewWindow(), nullptr);
    EXPECT_EQ(cam->GetProperties().brightness, tried.brightness);
    EXPECT_TRUE(cam->IsPreviewConfirmed());
}

// A previewed camera that leaves closes the preview and its camera; its row goes too.
TEST_F(WebCamRunTest, APreviewedCameraThatLeavesClosesThePreview) {
    id = cameras.Plug("webcam-1299");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299) && Webcam() && wnd->GetSelectedDevice() == Webcam(); }));
    CameraGameModeIndex = -1;
    BoxAnswerer answer("confirm_btn");
    wnd->OnWebCamStreamCheck(true);
    ASSERT_NE(wnd->PreviewWindow(), nullptr);
    EXPECT_TRUE(SonixCam_IsPreviewing());
    ASSERT_TRUE(cameras.Unplug(id));
    ASSERT_TRUE(PumpUntil([&] { return wnd->PreviewWindow() == nullptr; }, 5000));
    EXPECT_FALSE(SonixCam_IsOpenCamera());
    EXPECT_FALSE(wnd->IsCameraPreviewOpen());
}

// A photo is the next picture the camera gives, written whole as a ".jpg" that decodes at the
// preview's size; the flash overlay goes again by its timer.
TEST_F(WebCamRunTest, APhotoIsAWholeJpegAtThePreviewSize) {
    const std::string docs = home.Path() + "/docs";
    id = cameras.Plug("webcam-1299");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299) && Webcam() && wnd->GetSelectedDevice() == Webcam(); }));
    ASSERT_TRUE(PumpUntil([&] { return Webcam()->IsLightThreadRunning(); }));
    BoxAnswerer answer("confirm_btn");
    wnd->OnWebCamStreamCheck(true);
    ASSERT_NE(wnd->PreviewWindow(), nullptr);
    // A late row selection may close and reopen the preview meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return wnd->PreviewWindow() && wnd->PreviewWindow()->PaintedPictures() > 0; }, 5000));
    const std::filesystem::path folder = GetWebCamPictureFolder();
    ASSERT_EQ(folder.string(), docs + "/WebCam Picture/");
    auto photos = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& e : std::filesystem::directory_iterator(folder)) found.push_back(e.path());
        return found;
    };
    wnd->TakeWebCamPhoto();
    ASSERT_TRUE(PumpUntil([&] { return WebCamCapture().photoRequested == 0; }, 5000));
    const auto found = photos();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].extension(), ".jpg");
    QImage photo;
    ASSERT_TRUE(photo.load(QString::fromStdString(found[0].string()), "JPG"));
    EXPECT_EQ(photo.size(), QSize(1280, 720));
    ASSERT_TRUE(PumpUntil([&] { return CPaintManagerUI::GetPaintManager("Previewphoto") == nullptr; }, 2000));
    wnd->StopCameraPreview(true, false);
}
