// Dravik's main window with a webcam on the device host: the row follows the camera, the game-mode record
// reaches it, changes made on the camera come back at the next poll, and its firmware is listed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/main_wnd.h"
#include "app/program_values.h"
#include "app/tests/host_window_fixture.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "devices/device_option.h"
#include "devices/picture_controls.h"
#include "emulator/camera/camera_host.h"
#include "emulator/host_server.h"
#include "platform/camera/camera_notify.h"
#include "platform/camera/host_backend.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/folders.h"
#include "webcam/korvane_webcam_device.h"
#include "webcam/preview_wnd.h"
#include "webcam/webcam_services.h"
#include "platform/camera/camera_preview.h"
#include "platform/camera/sonix_cam.h"
#include "platform/media/tests/avi_probe.h"
#include "platform/media/tests/jpeg_probe.h"
#include "platform/win/time.h"

namespace {

using apptest::PumpUntil;

constexpr int kRowWebcam1299 = 23;
constexpr int kRowKeyboard = 9;  // keyboard-1205

class WebCamRunTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        server = std::make_unique<emu::HostServer>(devices, home.Path() + "/runtime/host.sock");
        emu::AttachCameraService(*server, cameras);
        std::string error;
        ASSERT_TRUE(server->Start(&error)) << error;
        ASSERT_TRUE(StartHost(server->SocketPath(), kOptions));
        cam = camera::MakeHostBackend(server->SocketPath());
        camera::SetBackendForTesting(cam.get());
        CameraGameModeIndex = -1;
        std::memset(m_CurReadData, 0, 3);
        // Photos go to the test's home, never the user's documents.
        setenv("XDG_DOCUMENTS_DIR", (home.Path() + "/docs").c_str(), 1);
        WebCamCapture().pictureFolder.clear();  // a folder an earlier case's preview took
    }
    void TearDown() override {
        EndHost();
        camera::SetBackendForTesting(nullptr);
        unsetenv("XDG_DOCUMENTS_DIR");
        server->Stop();
    }
    static constexpr apptest::HostWindowOptions kOptions{.nullDesktop = false, .webcamIdle = false, .resetHostSettings = false};
    void Start() { ASSERT_TRUE(StartMainWindow()); }
    CKorvaneWebCamDevice* Webcam() { return Row(kRowWebcam1299) ? dynamic_cast<CKorvaneWebCamDevice*>(Row(kRowWebcam1299)->GetDevice()) : nullptr; }
    std::vector<std::uint8_t> Record() {
        const auto c = cameras.Snapshot(id);
        return c ? std::vector<std::uint8_t>(c->record, c->record + 5) : std::vector<std::uint8_t>();
    }
    // The webcam 1299 plugged, its row selected, and the window's own start-up traffic (the open, the game
    // mode's writes) ended; nullptr when that did not happen.
    CKorvaneWebCamDevice* StartSelectedAndQuiet() {
        id = cameras.Plug("webcam-1299");
        Start();
        if (!wnd || !AwaitStart([&] { return Shown(kRowWebcam1299) && Webcam() && wnd->GetSelectedDevice() == Webcam(); }))
            return nullptr;
        return Webcam();
    }
    // A person's pick of row i in the device list.
    void SelectRow(int i) {
        Row(i)->SetSelected(true);
        wnd->OnSelectChangedNotify(wnd->GetPaintManager()->FindSubControlByName(Row(i), "device_select"));
    }
    // The webcam 1299 plugged, its row selected and the device opened (its profile loaded); nullptr when
    // that did not happen.
    CKorvaneWebCamDevice* StartOpened() {
        id = cameras.Plug("webcam-1299");
        Start();
        if (!wnd || !PumpUntil([&] { return Shown(kRowWebcam1299) && Webcam() && wnd->GetSelectedDevice() == Webcam(); }) ||
            !PumpUntil([&] { return Webcam()->IsLightThreadRunning(); }))
            return nullptr;
        return Webcam();
    }
    // The webcam 1299 and a keyboard, both shown and the webcam opened.
    bool StartBesideAKeyboard() {
        devices.Plug("keyboard-1205");
        id = cameras.Plug("webcam-1299");
        Start();
        return wnd && PumpUntil([&] { return Shown(kRowWebcam1299) && Shown(kRowKeyboard) && Webcam(); }) &&
               PumpUntil([&] { return Webcam()->IsLightThreadRunning(); });
    }
    std::string ProfilePath() {
        return std::string(CMainWnd::GetUserDataFolder()) + wnd->DeviceProfileName(*Webcam()).GetData() + ".json";
    }

    emu::DeviceHost devices;
    emu::CameraHost cameras;
    std::unique_ptr<emu::HostServer> server;
    std::unique_ptr<camera::Backend> cam;
    std::string id;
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

// A game-mode switch tells the camera the index as its slot, through the record of the shown game's light.
TEST_F(WebCamRunTest, TheGameModeIndexSentToTheDevicesReachesTheCamerasSlot) {
    CKorvaneWebCamDevice* webcam = StartSelectedAndQuiet();
    ASSERT_NE(webcam, nullptr);
    ASSERT_TRUE(webcam->IsOnboardProfileMode()) << "the camera keeps its game modes on board";
    Json::Value profile = CJsonFile::Load(ProfilePath());
    profile["Device"][kRowWebcam1299]["SystemStages"]["DeviceLight"] = 2;
    ASSERT_TRUE(CJsonFile::Save(ProfilePath(), profile));
    const std::pair<int, std::vector<std::uint8_t>> cases[] = {{3, {0x01, 0x60, 0x02, 0x3E, 0x76}},
                                                               {1, {0x01, 0x20, 0x02, 0xFE, 0x47}}};
    for (const auto& [index, record] : cases) {
        SCOPED_TRACE(index);
        wnd->SendGameModeIndexToDevices(index);
        EXPECT_EQ(CameraGameModeIndex, index);
        EXPECT_EQ(Record(), record);
    }
}

// The foreground watcher's reload leaves the camera's options unselected, as a game-mode change does:
// they show what the camera runs only once a preview read it again.
TEST_F(WebCamRunTest, TheWatchersReloadClearsTheCamerasOptions) {
    CKorvaneWebCamDevice* webcam = StartSelectedAndQuiet();
    ASSERT_NE(webcam, nullptr);
    CPaintManagerUI* pm = wnd->GetPaintManager();
    std::vector<std::string> options = {"Antiflish_option_1", "Antiflish_option_2", "webcam_Auto_check", "webcam_Focus_check"};
    for (int k = 0; k < 5; ++k) options.push_back("cool_warm_tone_" + std::to_string(k));
    for (const std::string& name : options) {
        auto* o = static_cast<COptionUI*>(pm->FindSubControlByName(webcam, name.c_str()));
        ASSERT_NE(o, nullptr) << name;
        o->Selected(true, false);
    }
    wnd->ReloadGameModePagesAll();
    for (const std::string& name : options)
        EXPECT_FALSE(static_cast<COptionUI*>(pm->FindSubControlByName(webcam, name.c_str()))->IsSelected()) << name;
    for (const char* name : {"webcam_WhiteB_slider", "webcam_WhiteB_slider_value", "webcam_AutoFocus_slider"})
        EXPECT_FALSE(pm->FindSubControlByName(webcam, name)->IsEnabled()) << name;
}

// What the camera layer sends on to the device host's camera, with the thread that sent it.
struct CameraCallRecorder : camera::Backend {
    explicit CameraCallRecorder(camera::Backend& inner) : inner(inner) {}
    bool Enumerate(std::vector<std::string>& paths) override { return inner.Enumerate(paths); }
    int PropertyGet(const std::string& p, int id, long* v, long* f) override { return inner.PropertyGet(p, id, v, f); }
    int PropertySet(const std::string& p, int id, long v, long f) override {
        Note("P" + std::to_string(id) + " " + std::to_string(v) + Flag(f));
        return inner.PropertySet(p, id, v, f);
    }
    int ControlGet(const std::string& p, int id, long* v, long* f) override { return inner.ControlGet(p, id, v, f); }
    int ControlSet(const std::string& p, int id, long v, long f) override {
        Note("C" + std::to_string(id) + " " + std::to_string(v) + Flag(f));
        return inner.ControlSet(p, id, v, f);
    }
    int GetPowerLine(const std::string& p, int* v) override { return inner.GetPowerLine(p, v); }
    int SetPowerLine(const std::string& p, int v) override {
        Note("PL " + std::to_string(v));
        return inner.SetPowerLine(p, v);
    }
    int XuRead(const std::string& p, std::uint8_t* d, std::size_t n, const camera::XuAddress& a) override {
        return inner.XuRead(p, d, n, a);
    }
    int XuWrite(const std::string& p, const std::uint8_t* d, std::size_t n, const camera::XuAddress& a) override {
        Note("XU " + std::to_string(n > 2 ? d[2] : -1));
        return inner.XuWrite(p, d, n, a);
    }
    int GetFwVersion(const std::string& p, std::string* t, std::size_t c) override { return inner.GetFwVersion(p, t, c); }

    static std::string Flag(long f) { return f == 1 ? " auto" : f == 2 ? " manual" : " ?"; }
    void Note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
        if (std::this_thread::get_id() == uiThread) ++onUiThread;
    }
    std::vector<std::string> Take() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    camera::Backend& inner;
    std::thread::id uiThread = std::this_thread::get_id();
    std::mutex mutex;
    std::vector<std::string> calls;
    int onUiThread = 0;
};

TEST_F(WebCamRunTest, PageNotificationsStoreSaveAndSendOnlyTheChange) {
    CKorvaneWebCamDevice* webcam = StartSelectedAndQuiet();
    ASSERT_NE(webcam, nullptr);
    CameraCallRecorder recorder(*cam);
    camera::SetBackendForTesting(&recorder);
    CameraGameModeIndex = 1;
    CPaintManagerUI& pm = *wnd->GetPaintManager();
    auto find = [&](const char* name) { return pm.FindSubControlByName(webcam, name); };

    enum Kind { Release, Drag, Typed, Chosen, Check };
    struct Case {
        Kind kind;
        const char* control;
        int value;                                            // slider value or check state
        const char* text;                                     // typed into the label
        std::vector<std::pair<const char*, int>> stored;      // "SystemStages" of the file and the record
        std::vector<std::string> calls;                       // what the camera got, in order
        std::vector<int> presetsShown;
    };
    const Case cases[] = {
        {Chosen, "cool_warm_tone_1", 1, nullptr,
         {{"CoolWarmTone", 1}, {"Brightness", 0}, {"Saturation", 64}, {"WhiteBalance", 3900}, {"AutoWhiteBalance", 0}},
         {"P0 0 manual", "P3 64 manual", "P7 3900 auto", "P7 3900 manual"}, {1}},
        // A preset chosen again is sent again.
        {Chosen, "cool_warm_tone_1", 1, nullptr, {{"CoolWarmTone", 1}}, {"P0 0 manual", "P3 64 manual", "P7 3900 auto", "P7 3900 manual"}, {1}},
        {Release, "webcam_light_slider", 20, nullptr, {{"Brightness", 20}}, {"P0 20 manual"}, {1}},
        {Drag, "webcam_light_slider", 20, nullptr, {{"Brightness", 20}}, {}, {1}},
        {Drag, "webcam_contrast_slider", 50, nullptr, {{"Contrast", 50}}, {"P1 50 manual"}, {1}},
        {Drag, "webcam_WhiteB_slider", 3900, nullptr, {{"WhiteBalance", 3900}}, {}, {1}},
        {Release, "webcam_WhiteB_slider", 3900, nullptr, {{"WhiteBalance", 3900}}, {"P7 3900 auto", "P7 3900 manual"}, {1}},
        // The preset no longer shows, but stays stored.
        {Drag, "webcam_WhiteB_slider", 4200, nullptr, {{"WhiteBalance", 4200}, {"CoolWarmTone", 1}}, {"P7 4200 auto", "P7 4200 manual"}, {}},
        {Typed, "webcam_WhiteB_slider_value", 0, "10000", {{"WhiteBalance", 6500}, {"AutoWhiteBalance", 0}}, {"P7 6500 auto", "P7 6500 manual"}, {}},
        {Typed, "webcam_WhiteB_slider_value", 0, "100", {{"WhiteBalance", 2800}}, {"P7 2800 auto", "P7 2800 manual"}, {}},
        {Typed, "webcam_WhiteB_slider_value", 0, "none", {{"WhiteBalance", 2800}}, {}, {}},
        {Release, "webcam_lightness_slider", 14, nullptr, {{"DeviceLight", 2}}, {"XU 2"}, {}},
        {Drag, "webcam_lightness_slider", 30, nullptr, {{"DeviceLight", 2}}, {}, {}},
        {Release, "webcam_lightness_slider", 0, nullptr, {{"DeviceLight", 0}}, {"XU 0"}, {}},
        {Chosen, "Antiflish_option_2", 1, nullptr, {{"Antiflish0", 2}}, {"PL 2"}, {}},
        {Chosen, "Antiflish_option_2", 1, nullptr, {{"Antiflish0", 2}}, {}, {}},
        {Chosen, "cool_warm_tone_3", 1, nullptr,
         {{"CoolWarmTone", 3}, {"Brightness", -10}, {"Contrast", 40}, {"Saturation", 80}, {"Focus", 90}, {"WhiteBalance", 4000}, {"AutoWhiteBalance", 1}},
         {"P0 -10 manual", "P3 80 manual", "P1 40 manual", "P7 4000 manual", "P7 4000 auto"}, {3}},
        {Check, "webcam_Auto_check", 0, nullptr, {{"AutoWhiteBalance", 0}}, {"P7 4000 manual"}, {}},
        {Check, "webcam_Auto_check", 1, nullptr, {{"AutoWhiteBalance", 1}}, {"P7 4000 manual", "P7 4000 auto"}, {3}},
        {Check, "webcam_Focus_check", 1, nullptr, {{"AutoFocus", 1}}, {"C6 90 manual", "C6 90 auto"}, {3}},
        {Drag, "webcam_AutoFocus_slider", 100, nullptr, {{"Focus", 90}, {"AutoFocus", 1}}, {}, {3}},
        {Release, "webcam_AutoFocus_slider", 100, nullptr, {{"Focus", 100}, {"AutoFocus", 0}}, {"C6 100 manual"}, {3}},
        {Drag, "webcam_video_fix_slider", 2, nullptr, {{"VideoFix", 2}}, {"C3 2 manual"}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + (c.text ? std::string(" ") + c.text : " " + std::to_string(c.value)));
        CControlUI* control = find(c.control);
        ASSERT_NE(control, nullptr);
        switch (c.kind) {
        case Release:
        case Drag:
            static_cast<CSliderUI*>(control)->SetValue(c.value);
            if (c.kind == Release) wnd->OnValueChangedNotify(control);
            else wnd->OnMoveValueChangedNotify(control);
            break;
        case Typed:
            control->SetText(c.text);
            wnd->OnKillFocusNotify(control);
            break;
        case Chosen:
        case Check:
            static_cast<COptionUI*>(control)->Selected(c.value != 0, false);
            wnd->OnSelectChangedNotify(control);
            break;
        }
        ASSERT_TRUE(PumpUntil([&] { return webcam->Queue().Idle(); }));
        const Json::Value stages = CJsonFile::Load(ProfilePath())["Device"][kRowWebcam1299]["SystemStages"];
        const WebCamProperties record = webcam->GetProperties();
        const std::pair<const char*, std::int32_t WebCamProperties::*> fields[] = {
            {"Brightness", &WebCamProperties::brightness},     {"Contrast", &WebCamProperties::contrast},
            {"Saturation", &WebCamProperties::saturation},     {"WhiteBalance", &WebCamProperties::whiteBalance},
            {"AutoWhiteBalance", &WebCamProperties::autoWhiteBalance}, {"Focus", &WebCamProperties::focus},
            {"AutoFocus", &WebCamProperties::autoFocus},       {"Antiflish0", &WebCamProperties::antiFlicker},
            {"DeviceLight", &WebCamProperties::deviceLight},   {"VideoFix", &WebCamProperties::videoFix},
            {"CoolWarmTone", &WebCamProperties::coolWarmTone}};
        for (const auto& [key, value] : c.stored) {
            EXPECT_EQ(stages[key].asInt(), value) << key;
            for (const auto& [name, field] : fields)
                if (std::string(name) == key) {
                    EXPECT_EQ(record.*field, value) << key;
                }
        }
        EXPECT_EQ(recorder.Take(), c.calls);
        // The typed number is put back as the slider holds it.
        if (c.kind == Typed) {
            EXPECT_EQ(control->GetText().str(), std::to_string(stages["WhiteBalance"].asInt()));
        }
        std::vector<int> shown;
        for (int n = 0; n < 5; ++n)
            if (static_cast<COptionUI*>(find(("cool_warm_tone_" + std::to_string(n)).c_str()))->IsSelected()) shown.push_back(n);
        EXPECT_EQ(shown, c.presetsShown);
    }
    EXPECT_EQ(recorder.onUiThread, 0) << "the camera is written from the webcam's worker";
    EXPECT_EQ(CJsonFile::Load(ProfilePath())["Device"][kRowWebcam1299]["LightInfo"]["Light"].asInt(), 0);
    const auto host = cameras.Snapshot(id);
    ASSERT_TRUE(host);
    EXPECT_EQ(host->properties.at(camera::kPropBrightness).value, -10);
    EXPECT_EQ(host->controls.at(camera::kCtrlFocus).value, 100);
    EXPECT_EQ(host->powerLine, 2);
    camera::SetBackendForTesting(cam.get());
}

TEST_F(WebCamRunTest, TheLightSliderSnapsToItsStopsAndWritesTheLevelWithTheSlot) {
    CKorvaneWebCamDevice* webcam = StartSelectedAndQuiet();
    ASSERT_NE(webcam, nullptr);
    CameraGameModeIndex = 1;
    auto* slider = static_cast<CSliderUI*>(wnd->GetPaintManager()->FindSubControlByName(webcam, "webcam_lightness_slider"));
    ASSERT_NE(slider, nullptr);
    struct Case {
        int dropped, shown, level;
    };
    for (const Case& c : {Case{14, 20, 2}, Case{1, 10, 1}, Case{30, 30, 3}, Case{21, 30, 3}, Case{0, 0, 0}, Case{10, 10, 1}}) {
        SCOPED_TRACE(c.dropped);
        slider->SetValue(c.dropped);
        wnd->OnValueChangedNotify(slider);
        ASSERT_TRUE(PumpUntil([&] { return webcam->Queue().Idle(); }));
        EXPECT_EQ(slider->GetValue(), c.shown);
        EXPECT_EQ(webcam->GetProperties().deviceLight, c.level);
        EXPECT_EQ(CJsonFile::Load(ProfilePath())["Device"][kRowWebcam1299]["LightInfo"]["Light"].asInt(), c.level);
        // Index level - 1, slot 1 as 0x20, the level.
        const std::vector<std::uint8_t> r = Record();
        ASSERT_EQ(r.size(), 5u);
        EXPECT_EQ(std::vector<std::uint8_t>(r.begin(), r.begin() + 3),
                  (std::vector<std::uint8_t>{static_cast<std::uint8_t>(c.level > 0 ? c.level - 1 : 0), 0x20, static_cast<std::uint8_t>(c.level)}));
        EXPECT_EQ(m_CurReadData[2], c.level);
    }
}


TEST_F(WebCamRunTest, ResetTakesTheFactoryValuesAndTheCamerasPresetAndSendsNothing) {
    CKorvaneWebCamDevice* webcam = StartSelectedAndQuiet();
    ASSERT_NE(webcam, nullptr);
    CameraCallRecorder recorder(*cam);
    camera::SetBackendForTesting(&recorder);
    const Json::Value factory = CJsonFile::Load(CKorvaneUSBDevice::GetDefaultGamePath().GetData())["Device"][kRowWebcam1299];
    ASSERT_TRUE(factory["SystemStages"].isObject());

    struct Case {
        int cameraSlot;
        std::vector<std::pair<const char*, int>> preset;  // over the factory's values
    };
    const Case cases[] = {
        {-1, {}},  // the factory's values and preset as they stand
        {3, {{"CoolWarmTone", 3}, {"Brightness", -10}, {"Contrast", 40}, {"Saturation", 80}, {"Focus", 90},
             {"WhiteBalance", 4000}, {"AutoWhiteBalance", 1}}},
        {1, {{"CoolWarmTone", 1}, {"Brightness", 0}, {"Saturation", 64}, {"WhiteBalance", 3900}, {"AutoWhiteBalance", 0}}},
        {0, {{"CoolWarmTone", 0}, {"Brightness", 0}, {"Saturation", 64}, {"WhiteBalance", 4000}, {"AutoWhiteBalance", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cameraSlot);
        WebCamProperties edited = webcam->GetProperties();
        edited.brightness = 33, edited.sharpness = 5, edited.gamma = 7, edited.deviceLight = 3, edited.coolWarmTone = 2;
        webcam->SetProperties(edited);
        webcam->SaveProfile();
        CameraGameModeIndex = c.cameraSlot;
        webcam->ResetToDefault();
        ASSERT_TRUE(PumpUntil([&] { return webcam->Queue().Idle(); }));
        Json::Value expected = factory["SystemStages"];
        for (const auto& [key, value] : c.preset) expected[key] = value;
        const Json::Value saved = CJsonFile::Load(ProfilePath())["Device"][kRowWebcam1299];
        for (const auto& key : expected.getMemberNames()) EXPECT_EQ(saved["SystemStages"][key].asInt(), expected[key].asInt()) << key;
        EXPECT_EQ(webcam->GetProperties().brightness, expected["Brightness"].asInt());
        EXPECT_EQ(webcam->GetBrightnessSlider(), expected["Brightness"].asInt());
        EXPECT_EQ(webcam->GetProperties().coolWarmTone, expected["CoolWarmTone"].asInt());
        EXPECT_EQ(AppliedWebCamProperties, webcam->GetProperties());
        // The light takes the record's level.
        EXPECT_EQ(saved["LightInfo"]["Light"].asInt(), expected["DeviceLight"].asInt());
        EXPECT_EQ(recorder.Take(), std::vector<std::string>{});
    }
    camera::SetBackendForTesting(cam.get());
}

TEST_F(WebCamRunTest, PicturesGoUnderDocuments) {
    // A documents folder not made yet is made with it.
    setenv("XDG_DOCUMENTS_DIR", (home.Path() + "/docs/mine").c_str(), 1);
    const std::string folder = GetWebCamPictureFolder();
    EXPECT_EQ(folder, home.Path() + "/docs/mine/WebCam Picture/");
    EXPECT_NE(folder.rfind(GetPicturesFolder(), 0), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    unsetenv("XDG_DOCUMENTS_DIR");
}


TEST_F(WebCamRunTest, TheSlidersTakeTheRangesTheCameraReports) {
    CKorvaneWebCamDevice* webcam = StartSelectedAndQuiet();
    ASSERT_NE(webcam, nullptr);
    // The host camera's ranges, where the skin has others; the light slider keeps the skin's 0..30.
    struct Case {
        const char* slider;
        int minimum, maximum;
    };
    for (const Case& c : {Case{"webcam_contrast_slider", 0, 64}, Case{"webcam_saturation_slider", 0, 128},
                          Case{"webcam_difinition_slider", 0, 6}, Case{"webcam_AutoFocus_slider", 0, 1023},
                          Case{"webcam_video_fix_slider", 0, 3}, Case{"webcam_lightness_slider", 0, 30}}) {
        auto* slider = static_cast<CSliderUI*>(wnd->GetPaintManager()->FindSubControlByName(webcam, c.slider));
        ASSERT_NE(slider, nullptr) << c.slider;
        EXPECT_EQ(slider->GetMinValue(), c.minimum) << c.slider;
        EXPECT_EQ(slider->GetMaxValue(), c.maximum) << c.slider;
    }
}

}  // namespace

namespace {


// The first camera's brightness, set on the camera itself, past the program.
bool SetCameraBrightness(long value) {
    auto lock = CameraLayerLock();
    SonixCam_SelectDevice(0);
    return SonixCam_PropertySet(0, value, 2) == 0;
}

long CameraBrightness() {
    long value = 0, flags = 0;
    auto lock = CameraLayerLock();
    SonixCam_SelectDevice(0);
    SonixCam_PropertyGet(0, &value, &flags);
    return value;
}

// A unit that holds the webcam's worker until released (at the latest when this goes), so that what is
// queued behind it waits.
struct HeldWorker {
    explicit HeldWorker(CKorvaneWebCamDevice& webcam) {
        webcam.QueueStep("", DeviceStep{[flag = release] {
                                            while (!*flag) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                            return 1;
                                        },
                                        {}});
    }
    ~HeldWorker() { Release(); }
    void Release() { *release = true; }
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

// The stream switch opens the preview with the camera's picture; a camera that differs from the profile
// asks which values win, and each answer stores what it chose. Stopping with the switch rolls back all
// but the light; the OK overlay keeps what was tried.
TEST_F(WebCamRunTest, PreviewShowsTheCameraAndSettlesItsPropertiesWithTheProfile) {
    CKorvaneWebCamDevice* cam = StartOpened();  // opened: its profile is loaded
    ASSERT_NE(cam, nullptr);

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
        // The last case's roll-back reaches the camera before the camera is changed behind the program.
        ASSERT_TRUE(PumpUntil([&] { return cam->Queue().Idle(); }));
        ASSERT_TRUE(SetCameraBrightness(40));  // the camera's brightness differs
        long cameraContrast = 0, flags = 0;
        SonixCam_PropertyGet(1, &cameraContrast, &flags);

        apptest::BoxAnswerer answer(c.button);
        wnd->OnWebCamStreamCheck(true);
        ASSERT_NE(wnd->PreviewWindow(), nullptr);
        ASSERT_TRUE(PumpUntil([&] { return answer.answered == 1; }, 5000));
        QTest::qWait(50);
        ASSERT_TRUE(PumpUntil([&] { return wnd->PreviewWindow() && !wnd->PreviewWindow()->LastPicture().isNull() &&
                                           wnd->PreviewWindow()->PaintedPictures() > 0; }, 5000));
        int w = 0, h = 0;
        camera::PreviewSize(&w, &h);
        EXPECT_EQ(QSize(w, h), QSize(1280, 720)) << "the two webcams preview at their third size";
        // The pictures arrive scaled once to the size the window shows them at: the preview's 640 x 360 at
        // the main window's DPI.
        const QSize shown(640 * wnd->WindowDpi() / 96, 360 * wnd->WindowDpi() / 96);
        EXPECT_TRUE(PumpUntil([&] { return wnd->PreviewWindow()->LastPicture().size() == shown; }, 5000))
            << wnd->PreviewWindow()->LastPicture().width() << " x " << wnd->PreviewWindow()->LastPicture().height();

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
    apptest::BoxAnswerer none("cancel_btn");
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

// The comparison of a preview waits for the writes still queued for the camera: here they bring the camera
// back to the profile, so nothing is asked, however long the camera's worker takes.
TEST_F(WebCamRunTest, APreviewComparesTheCameraOnlyOnceItsQueuedWritesLanded) {
    CKorvaneWebCamDevice* cam = StartOpened();
    ASSERT_NE(cam, nullptr);
    WebCamProperties stored = cam->GetProperties();
    stored.brightness = 5;
    cam->SetProperties(stored);
    ASSERT_TRUE(PumpUntil([&] { return cam->SaveProfile(); }));
    ASSERT_TRUE(PumpUntil([&] { return cam->Queue().Idle(); }));
    ASSERT_TRUE(SetCameraBrightness(40));
    // A busy worker, then the profile's values for the camera behind it.
    HeldWorker held(*cam);
    cam->WriteLightSettings(0, 0, 0, 0, 0);

    apptest::BoxAnswerer answer("cancel_btn");
    wnd->OnWebCamStreamCheck(true);
    ASSERT_NE(wnd->PreviewWindow(), nullptr);
    QTest::qWait(800);  // four settle periods
    EXPECT_EQ(answer.answered, 0);
    held.Release();
    ASSERT_TRUE(PumpUntil([&] { return cam->Queue().Idle(); }));
    QTest::qWait(400);
    EXPECT_EQ(answer.answered, 0);
    EXPECT_EQ(CameraBrightness(), 5);
    EXPECT_EQ(CJsonFile::Load(ProfilePath())["Device"][kRowWebcam1299]["SystemStages"]["Brightness"].asInt(), 5);
    wnd->OnWebCamStreamCheck(false);
}

// A preview stopped with the switch, whenever that comes, leaves the stored settings and the camera as they
// were before it started, a slider moved meanwhile included: moved and stopped before the camera was
// compared, while the comparison waits for queued camera writes, or after it, and moved before the
// comparison but stopped once it ran (the comparison then finds the camera holding the tried value). A
// camera's own value taken at the comparison's question stays; the slider moved before it is still rolled back.
TEST_F(WebCamRunTest, APreviewStoppedAtAnyMomentLeavesTheStoredSettingsAndTheCamera) {
    CKorvaneWebCamDevice* webcam = StartSelectedAndQuiet();
    ASSERT_NE(webcam, nullptr);
    ASSERT_TRUE(wnd->HasGameMode() && wnd->GetShownGameModeIndex() != -1) << "a roll-back reaches the camera";
    WebCamProperties stored = webcam->GetProperties();
    stored.brightness = 5, stored.contrast = 30, stored.saturation = 70, stored.whiteBalance = 4500;
    stored.autoWhiteBalance = 0;
    webcam->SetProperties(stored);
    ASSERT_TRUE(webcam->SaveProfile());
    webcam->WriteLightSettings(0, 0, 0, 0, 0);  // the camera holds the same: nothing to ask
    ASSERT_TRUE(PumpUntil([&] { return webcam->Queue().Idle(); }));
    auto* brightness = static_cast<CSliderUI*>(wnd->GetPaintManager()->FindSubControlByName(webcam, "webcam_light_slider"));
    ASSERT_NE(brightness, nullptr);
    const std::pair<const char*, int> held[] = {{"Brightness", 5}, {"Contrast", 30}, {"Saturation", 70}, {"WhiteBalance", 4500}};
    const std::pair<int, int> onCamera[] = {{camera::kPropBrightness, 5}, {camera::kPropContrast, 30},
                                            {camera::kPropSaturation, 70}, {camera::kPropWhiteBalance, 4500}};
    apptest::BoxAnswerer answer("cancel_btn");  // takes the camera's values when asked

    enum Moment { BeforeTheComparison, WhileWritesAreQueued, AfterIt };
    struct Case {
        Moment moved, stopped;
        int cameraContrast = 0;  // set on the camera before the start, past the program; 0: none
    };
    for (const Case c : {Case{BeforeTheComparison, BeforeTheComparison}, Case{WhileWritesAreQueued, WhileWritesAreQueued},
                         Case{AfterIt, AfterIt}, Case{BeforeTheComparison, AfterIt}, Case{WhileWritesAreQueued, AfterIt},
                         Case{BeforeTheComparison, AfterIt, 44}}) {
        SCOPED_TRACE(testing::Message() << "moved " << c.moved << ", stopped " << c.stopped << ", camera contrast "
                                        << c.cameraContrast);
        if (c.cameraContrast) {
            auto lock = CameraLayerLock();
            SonixCam_SelectDevice(0);
            ASSERT_EQ(SonixCam_PropertySet(camera::kPropContrast, c.cameraContrast, 2), 0);
            // What the answer stores: the camera's values, which have no gamma, colour, gain or scroll.
            stored.contrast = c.cameraContrast;
            stored.gamma = stored.colorEnable = stored.gain = stored.microScroll = 0;
        }
        std::optional<HeldWorker> worker;
        if (c.moved == WhileWritesAreQueued) {
            worker.emplace(*webcam);
            webcam->WriteLightSettings(0, 0, 0, 0, 0);
        }
        wnd->OnWebCamStreamCheck(true);
        ASSERT_NE(wnd->PreviewWindow(), nullptr);
        ASSERT_TRUE(webcam->IsComparisonPending());
        if (c.moved == WhileWritesAreQueued) PumpUntil([] { return false; }, 600);  // the comparison waits
        if (c.moved == AfterIt) {
            ASSERT_TRUE(PumpUntil([&] { return !webcam->IsComparisonPending(); }));
        }
        EXPECT_EQ(webcam->IsComparisonPending(), c.moved != AfterIt);
        brightness->SetValue(20);
        wnd->OnValueChangedNotify(brightness);
        if (c.stopped == AfterIt) {
            if (worker) worker->Release();
            ASSERT_TRUE(PumpUntil([&] { return !webcam->IsComparisonPending(); }));
        }
        wnd->OnWebCamStreamCheck(false);
        if (worker) worker->Release();
        ASSERT_TRUE(PumpUntil([&] { return webcam->Queue().Idle(); }));

        const Json::Value saved = CJsonFile::Load(ProfilePath())["Device"][kRowWebcam1299]["SystemStages"];
        for (auto [key, value] : held) {
            if (c.cameraContrast && key == std::string("Contrast")) value = c.cameraContrast;
            EXPECT_EQ(saved[key].asInt(), value) << key;
        }
        EXPECT_EQ(webcam->GetProperties(), stored);
        const auto host = cameras.Snapshot(id);
        ASSERT_TRUE(host);
        for (auto [property, value] : onCamera) {
            if (c.cameraContrast && property == camera::kPropContrast) value = c.cameraContrast;
            EXPECT_EQ(host->properties.at(property).value, value) << property;
        }
        EXPECT_EQ(answer.answered, c.cameraContrast ? 1 : 0);
    }
}

// A previewed camera that leaves closes the preview and its camera; its row goes too.
TEST_F(WebCamRunTest, APreviewedCameraThatLeavesClosesThePreview) {
    id = cameras.Plug("webcam-1299");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299) && Webcam() && wnd->GetSelectedDevice() == Webcam(); }));
    CameraGameModeIndex = -1;
    apptest::BoxAnswerer answer("confirm_btn");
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
    ASSERT_NE(StartOpened(), nullptr);
    apptest::BoxAnswerer answer("confirm_btn");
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
    const QImage photo = mediatest::DecodeJpeg(found[0].string());
    ASSERT_FALSE(photo.isNull());
    EXPECT_EQ(photo.size(), QSize(1280, 720));
    ASSERT_TRUE(PumpUntil([&] { return CPaintManagerUI::GetPaintManager("Previewphoto") == nullptr; }, 2000));
    wnd->StopCameraPreview(true, false);
}

// A recording: its clock counts hours, minutes and seconds of the elapsed time (hours of a day), its
// stop writes an AVI of the camera's full-HD pictures and resumes the preview; one that cannot start
// says so, puts the buttons back and resumes the preview with no clock.
TEST_F(WebCamRunTest, ARecordingShowsItsClockAndEndsInAnAviOrSaysWhyItCannotStart) {
    const std::string docs = home.Path() + "/docs";
    ASSERT_NE(StartOpened(), nullptr);
    apptest::BoxAnswerer answer("confirm_btn");
    wnd->OnWebCamStreamCheck(true);
    ASSERT_TRUE(PumpUntil([&] { return wnd->PreviewWindow() && wnd->PreviewWindow()->PaintedPictures() > 0; }, 5000));
    const std::filesystem::path folder = docs + "/WebCam Picture";
    auto videos = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().extension() == ".avi") found.push_back(e.path());
        return found;
    };
    CControlUI* record = Webcam()->GetManager()->FindSubControlByName(Webcam(), "webcam_videotape_btn");
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(record->IsVisible());
    const int answeredBefore = answer.answered;

    ManualClock clock(5000);
    SetClockForTesting(&clock);
    wnd->StartWebCamRecording();
    ASSERT_NE(wnd->RecordClockWindow(), nullptr);
    EXPECT_FALSE(record->IsVisible());
    CPaintManagerUI* clockPm = CPaintManagerUI::GetPaintManager("PreviewTime");
    ASSERT_NE(clockPm, nullptr);
    const struct {
        DWORD elapsed;
        const char* shown;
    } ticks[] = {{999, "00:00:00"}, {3661000, "01:01:01"}, {86399000, "23:59:59"}, {86401000, "00:00:01"}};
    for (const auto& t : ticks) {
        clock.SetTick(5000 + t.elapsed);
        wnd->OnRecordClockTimer();
        EXPECT_EQ(std::string(clockPm->FindControl("str_time")->GetText().GetData()), t.shown) << t.elapsed;
    }
    SetClockForTesting(nullptr);
    QTest::qWait(1200);
    wnd->StopWebCamRecording();
    EXPECT_EQ(wnd->RecordClockWindow(), nullptr);
    EXPECT_TRUE(record->IsVisible());
    EXPECT_TRUE(SonixCam_IsPreviewing());
    auto found = videos();
    ASSERT_EQ(found.size(), 1u);
    const mediatest::Probe p = mediatest::Discover(found[0].string());
    ASSERT_TRUE(p.read);
    EXPECT_EQ(p.video, "image/jpeg");
    EXPECT_EQ(QSize(p.width, p.height), QSize(1920, 1080));
    EXPECT_TRUE(p.audio);
    std::filesystem::remove(found[0]);

    // The system's box tells why, not the skin's (the preview windows hold the skin's modal state).
    std::vector<std::string> told;
    SetMessageBoxHandlerForTesting([&](const char* text, const char*, UINT) {
        told.push_back(text);
        return IDOK;
    });
    cameras.SetMicrophone(id, false);
    wnd->StartWebCamRecording();
    SetMessageBoxHandlerForTesting(nullptr);
    EXPECT_EQ(told, std::vector<std::string>{
                        "Sorry, you have no audio capture hardware.\r\n\r\naudio capture will not function properly."});
    EXPECT_EQ(answer.answered, answeredBefore);
    EXPECT_EQ(WebCamCapture().recording.load(), 0);
    EXPECT_EQ(wnd->RecordClockWindow(), nullptr);
    EXPECT_TRUE(record->IsVisible());
    EXPECT_TRUE(SonixCam_IsPreviewing());
    EXPECT_TRUE(videos().empty());
    wnd->StopCameraPreview(true, false);
}

namespace {

std::vector<std::filesystem::path> Videos(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".avi") found.push_back(e.path());
    return found;
}

}  // namespace

// A recording cut short by another device-list row or by the main window closing its popups ends as a
// whole file that plays to its end, and the camera is closed.
TEST_F(WebCamRunTest, ARecordingCutShortEndsAsAWholeFileAndTheCameraIsClosed) {
    ASSERT_TRUE(StartBesideAKeyboard());
    const std::filesystem::path folder = home.Path() + "/docs/WebCam Picture";
    apptest::BoxAnswerer answer("confirm_btn");

    enum Cut { AnotherRow, PopupsClosed };
    for (Cut cut : {AnotherRow, PopupsClosed}) {
        SCOPED_TRACE(cut);
        SelectRow(kRowWebcam1299);
        ASSERT_EQ(wnd->GetSelectedDevice(), Webcam());
        wnd->OnWebCamStreamCheck(true);
        ASSERT_TRUE(PumpUntil([&] { return wnd->PreviewWindow() && wnd->PreviewWindow()->PaintedPictures() > 0; }, 5000));
        wnd->StartWebCamRecording();
        ASSERT_EQ(WebCamCapture().recording.load(), 1);
        PumpUntil([] { return false; }, 1200);  // a second and more of pictures
        if (cut == AnotherRow) SelectRow(kRowKeyboard);
        else wnd->CloseCameraAndPopups();
        EXPECT_EQ(WebCamCapture().recording.load(), 0);
        EXPECT_EQ(wnd->PreviewWindow(), nullptr);
        EXPECT_FALSE(SonixCam_IsOpenCamera());
        EXPECT_FALSE(SonixCam_IsPreviewing());
        // The webcam's page, hidden now, no longer shows a recording.
        auto shownOnPage = [&](const char* name) {
            return wnd->GetPaintManager()->FindSubControlByName(Webcam(), name)->GetAttribute("visible").str() == "true";
        };
        EXPECT_TRUE(shownOnPage("webcam_videotape_btn"));
        EXPECT_FALSE(shownOnPage("webcam_stop_videotape_btn"));
        const auto found = Videos(folder);
        ASSERT_EQ(found.size(), 1u);
        const mediatest::Probe p = mediatest::Discover(found[0].string());
        EXPECT_TRUE(p.read) << "the file has its index";
        EXPECT_GT(p.seconds, 0.5);
        EXPECT_EQ(p.video, "image/jpeg");
        std::filesystem::remove(found[0]);
        // Away from the page the preview does not come back by itself.
        if (cut == PopupsClosed) wnd->StopCameraPreview(true, false);
    }
}

// The stop-recording button while nothing records still stops the clock, puts the buttons back and runs
// the SDK preview again.
TEST_F(WebCamRunTest, TheStopButtonWhileNothingRecordsResumesThePreview) {
    ASSERT_NE(StartOpened(), nullptr);
    apptest::BoxAnswerer answer("confirm_btn");
    wnd->OnWebCamStreamCheck(true);
    ASSERT_NE(wnd->PreviewWindow(), nullptr);
    {
        auto lock = CameraLayerLock();
        SonixCam_StopPreview();  // as a camera that failed under a recording leaves it
    }
    Webcam()->ShowRecordingButtons(true);
    ASSERT_EQ(WebCamCapture().recording.load(), 0);
    wnd->StopWebCamRecording();
    EXPECT_TRUE(SonixCam_IsPreviewing());
    CPaintManagerUI& pm = *wnd->GetPaintManager();
    EXPECT_TRUE(pm.FindSubControlByName(Webcam(), "webcam_videotape_btn")->IsVisible());
    EXPECT_FALSE(pm.FindSubControlByName(Webcam(), "webcam_stop_videotape_btn")->IsVisible());
    EXPECT_EQ(WebCamCapture().recordingEnded.load(), 1);
    wnd->StopCameraPreview(true, false);
}

// Without a preview the image settings take no click, wheel or key; while one runs the same click reaches
// the camera, and once it stopped the slider that kept the focus takes no keys.
TEST_F(WebCamRunTest, WithoutAPreviewTheImageSettingsTakeNoInput) {
    CKorvaneWebCamDevice* webcam = StartSelectedAndQuiet();
    ASSERT_NE(webcam, nullptr);
    CameraCallRecorder recorder(*cam);
    camera::SetBackendForTesting(&recorder);
    CPaintManagerUI& pm = *wnd->GetPaintManager();
    auto* brightness = static_cast<CSliderUI*>(pm.FindSubControlByName(webcam, "webcam_light_slider"));
    auto* contrast = static_cast<CSliderUI*>(pm.FindSubControlByName(webcam, "webcam_contrast_slider"));
    ASSERT_TRUE(brightness && contrast);
    const HWND hwnd = wnd->GetHWND();
    auto pointAt = [](CControlUI* c) {
        const RECT r = c->GetPos();
        return MAKELPARAM(r.left + (r.right - r.left) * 3 / 4, (r.top + r.bottom) / 2);
    };
    auto press = [&](CControlUI* c) {
        ::SendMessage(hwnd, WM_MOUSEMOVE, 0, pointAt(c));
        ::SendMessage(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, pointAt(c));
        ::SendMessage(hwnd, WM_LBUTTONUP, 0, pointAt(c));
    };
    auto wheel = [&](CControlUI* c, int delta) {
        ::SendMessage(hwnd, WM_MOUSEMOVE, 0, pointAt(c));
        ::SendMessage(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), 0);
    };
    ASSERT_EQ(pm.FindControl(POINT{GET_X_LPARAM(pointAt(brightness)), GET_Y_LPARAM(pointAt(brightness))}), brightness)
        << "the slider shows on the page";
    const std::string stored = CJsonFile::ReadText(ProfilePath());
    const int brightnessBefore = brightness->GetValue(), contrastBefore = contrast->GetValue();
    for (CSliderUI* slider : {brightness, contrast}) {
        press(slider);
        wheel(slider, 120);
        wheel(slider, -120);
        ::SendMessage(hwnd, WM_KEYDOWN, VK_RIGHT, 0);
    }
    ASSERT_TRUE(PumpUntil([&] { return webcam->Queue().Idle(); }));
    EXPECT_EQ(brightness->GetValue(), brightnessBefore);
    EXPECT_EQ(contrast->GetValue(), contrastBefore);
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{});
    EXPECT_TRUE(CJsonFile::ReadText(ProfilePath()) == stored);

    apptest::BoxAnswerer answer("confirm_btn");
    wnd->OnWebCamStreamCheck(true);
    ASSERT_TRUE(PumpUntil([&] { return !webcam->IsComparisonPending(); }));
    ASSERT_TRUE(PumpUntil([&] { return webcam->Queue().Idle(); }));
    recorder.Take();
    press(brightness);
    ASSERT_TRUE(PumpUntil([&] { return webcam->Queue().Idle(); }));
    const std::vector<std::string> sent = recorder.Take();
    EXPECT_EQ(sent, std::vector<std::string>{"P0 " + std::to_string(brightness->GetValue()) + " manual"});
    wnd->OnWebCamStreamCheck(false);
    ASSERT_TRUE(PumpUntil([&] { return webcam->Queue().Idle(); }));
    recorder.Take();
    const int rolledBack = brightness->GetValue();
    ::SendMessage(hwnd, WM_KEYDOWN, VK_RIGHT, 0);
    ASSERT_TRUE(PumpUntil([&] { return webcam->Queue().Idle(); }));
    EXPECT_EQ(brightness->GetValue(), rolledBack);
    EXPECT_EQ(recorder.Take(), std::vector<std::string>{});
    camera::SetBackendForTesting(cam.get());
}

// A light record the camera does not take is said on the page, and the page and the profile show the light
// the camera kept; once the camera answers again the line goes, and the next poll brings a light changed on
// the camera meanwhile to the page and the profile.
TEST_F(WebCamRunTest, ALightTheCameraDoesNotTakeIsSaidAndThePageShowsWhatTheCameraHolds) {
    CKorvaneWebCamDevice* webcam = StartSelectedAndQuiet();
    ASSERT_NE(webcam, nullptr);
    CameraGameModeIndex = 1;
    CPaintManagerUI& pm = *wnd->GetPaintManager();
    auto* slider = static_cast<CSliderUI*>(pm.FindSubControlByName(webcam, "webcam_lightness_slider"));
    CControlUI* status = pm.FindControl("device_write_status");
    ASSERT_TRUE(slider && status);
    auto drop = [&](int value) {
        slider->SetValue(value);
        wnd->OnValueChangedNotify(slider);
        return PumpUntil([&] { return webcam->Queue().Idle(); });
    };
    auto stored = [&] {
        const Json::Value element = CJsonFile::Load(ProfilePath())["Device"][kRowWebcam1299];
        return std::make_pair(element["SystemStages"]["DeviceLight"].asInt(), element["LightInfo"]["Light"].asInt());
    };
    auto cameraLight = [&] { return static_cast<int>(Record().at(2)); };
    auto element = [&] { return CJsonFile::Load(ProfilePath())["Device"][kRowWebcam1299]; };
    for (int level : {0, 1, 2}) {  // 0: the light as the game mode brought it, never changed on the page
        SCOPED_TRACE(level);
        if (level > 0) {
            ASSERT_TRUE(drop(10 * level));
        }
        ASSERT_EQ(cameraLight(), level);
        EXPECT_FALSE(status->IsVisible());
        // The camera keeps this light; the profile's light stays as it was with it, whole.
        const Json::Value before = element();
        ASSERT_TRUE(cameras.SetFaults(id, emu::CameraFaults{.transferFails = true}));
        ASSERT_TRUE(drop(30));
        EXPECT_TRUE(status->IsVisible()) << "the page says the camera did not take it";
        EXPECT_EQ(cameraLight(), level);
        EXPECT_EQ(slider->GetValue(), 10 * level);
        EXPECT_EQ(webcam->GetProperties().deviceLight, level);
        EXPECT_EQ(element()["SystemStages"].toStyledString(), before["SystemStages"].toStyledString());
        EXPECT_EQ(element()["LightInfo"].toStyledString(), before["LightInfo"].toStyledString());
        ASSERT_TRUE(cameras.SetFaults(id, emu::CameraFaults{}));
    }
    ASSERT_TRUE(cameras.SetFaults(id, emu::CameraFaults{.transferFails = true}));
    wnd->CameraPollPass();  // the camera does not answer: nothing changes
    QCoreApplication::processEvents();
    EXPECT_TRUE(status->IsVisible());

    ASSERT_TRUE(cameras.SetLight(id, 1));  // the camera's own button meanwhile
    ASSERT_TRUE(cameras.SetFaults(id, emu::CameraFaults{}));
    wnd->CameraPollPass();
    ASSERT_TRUE(PumpUntil([&] { return !status->IsVisible() && webcam->GetProperties().deviceLight == 1; }));
    EXPECT_EQ(slider->GetValue(), 10);
    EXPECT_EQ(stored(), std::make_pair(1, 1));
    EXPECT_EQ(cameraLight(), 1);
    // The level the camera refused is sent again, and taken.
    ASSERT_TRUE(drop(30));
    EXPECT_EQ(cameraLight(), 3);
    EXPECT_EQ(stored(), std::make_pair(3, 3));
    EXPECT_FALSE(status->IsVisible());
}

// Two webcams at once, each with its row: each writes to and is polled from its own camera, also after the
// cameras changed places in the camera list; the game-mode record reaches every camera of a shown row with
// that row's light, and of two cameras of one product the one listed last is the row's.
TEST_F(WebCamRunTest, TwoWebcamsEachKeepToTheirOwnCamera) {
    constexpr int kRowWebcam1300 = 22;
    const std::string c1 = cameras.Plug("webcam-1299"), c2 = cameras.Plug("webcam-1300");
    Start();
    auto control = [&](int row) { return Row(row) ? dynamic_cast<CKorvaneWebCamDevice*>(Row(row)->GetDevice()) : nullptr; };
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299) && Shown(kRowWebcam1300) && wnd->CameraCount() == 2; }));
    CKorvaneWebCamDevice* webcam1300 = control(kRowWebcam1300);
    ASSERT_TRUE(PumpUntil([&] { return webcam1300->IsLightThreadRunning() && control(kRowWebcam1299)->IsLightThreadRunning(); }));
    auto brightnessOf = [&](const std::string& camera) { return cameras.Snapshot(camera)->properties.at(camera::kPropBrightness).value; };
    auto lightOf = [&](const std::string& camera) { return static_cast<int>(cameras.Snapshot(camera)->record[2]); };

    // The 1300 picked while it is the only camera listed; then the 1299 comes back before it in the list.
    ASSERT_TRUE(cameras.Unplug(c1));
    ASSERT_TRUE(PumpUntil([&] { return !Shown(kRowWebcam1299) && wnd->CameraCount() == 1; }, 5000));
    SelectRow(kRowWebcam1300);
    ASSERT_EQ(wnd->GetSelectedDevice(), webcam1300);
    ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
    ASSERT_TRUE(cameras.Replug(c1));
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299) && wnd->CameraCount() == 2; }, 5000));
    ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
    const long other = brightnessOf(c1);
    WebCamProperties p = webcam1300->GetProperties();
    p.brightness = other == 17 ? 18 : 17;
    webcam1300->SetProperties(p);
    ASSERT_TRUE(webcam1300->SaveProfile());
    webcam1300->WriteLightSettings(0, 0, 0, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return webcam1300->Queue().Idle(); }));
    EXPECT_EQ(brightnessOf(c2), p.brightness);
    EXPECT_EQ(brightnessOf(c1), other);
    // The poll reads the selected webcam's camera: the 1300's button, not the 1299's.
    ASSERT_TRUE(cameras.SetLight(c1, 1));
    ASSERT_TRUE(cameras.SetLight(c2, 3));
    wnd->CameraPollPass();
    ASSERT_TRUE(PumpUntil([&] { return webcam1300->GetProperties().deviceLight != p.deviceLight; }));
    EXPECT_EQ(webcam1300->GetProperties().deviceLight, 3);

    // The game-mode record, with each row's light, into each camera.
    auto writeGameMode = [&](int light1299, int light1300) {
        Json::Value profile = CJsonFile::Load(ProfilePath());
        profile["Device"][kRowWebcam1299]["SystemStages"]["DeviceLight"] = light1299;
        profile["Device"][kRowWebcam1300]["SystemStages"]["DeviceLight"] = light1300;
        ASSERT_TRUE(CJsonFile::Save(ProfilePath(), profile));
        CameraGameModeIndex = 3;
        wnd->WriteCameraGameMode(webcam1300);
    };
    writeGameMode(2, 1);
    EXPECT_EQ(lightOf(c1), 2);
    EXPECT_EQ(lightOf(c2), 1);
    EXPECT_EQ(cameras.Snapshot(c1)->record[1], 0x60);
    EXPECT_EQ(cameras.Snapshot(c2)->record[1], 0x60);

    // A second camera of the 1299's product: both take its row's record, and its row uses the one listed last.
    const std::string c3 = cameras.Plug("webcam-1299");
    ASSERT_TRUE(PumpUntil([&] { return wnd->CameraCount() == 3; }, 5000));
    writeGameMode(3, 0);
    EXPECT_EQ(lightOf(c1), 3);
    EXPECT_EQ(lightOf(c3), 3);
    EXPECT_EQ(lightOf(c2), 0);
    SelectRow(kRowWebcam1299);
    CKorvaneWebCamDevice* webcam1299 = control(kRowWebcam1299);
    ASSERT_EQ(wnd->GetSelectedDevice(), webcam1299);
    ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
    auto* light = static_cast<CSliderUI*>(wnd->GetPaintManager()->FindSubControlByName(webcam1299, "webcam_lightness_slider"));
    ASSERT_NE(light, nullptr);
    light->SetValue(webcam1299->GetProperties().deviceLight == 1 ? 20 : 10);
    wnd->OnValueChangedNotify(light);
    ASSERT_TRUE(PumpUntil([&] { return webcam1299->Queue().Idle(); }));
    EXPECT_EQ(lightOf(c3), webcam1299->GetProperties().deviceLight);
    EXPECT_EQ(lightOf(c1), 3);
}

// The camera of the page a person looks at goes: the page shown instead says so, until the camera is back.
// A camera that goes while another page is shown leaves that page as it is.
TEST_F(WebCamRunTest, ACameraUnpluggedUnderItsPageIsSaidToHaveGone) {
    ASSERT_TRUE(StartBesideAKeyboard());
    CControlUI* status = wnd->GetPaintManager()->FindControl("device_write_status");
    ASSERT_NE(status, nullptr);
    for (bool onItsPage : {true, false}) {
        SCOPED_TRACE(onItsPage);
        SelectRow(onItsPage ? kRowWebcam1299 : kRowKeyboard);
        ASSERT_TRUE(cameras.Unplug(id));
        ASSERT_TRUE(PumpUntil([&] { return !Shown(kRowWebcam1299); }, 5000));
        EXPECT_EQ(wnd->GetSelectedDevice(), Row(kRowKeyboard)->GetDevice());
        EXPECT_EQ(status->IsVisible(), onItsPage);
        if (onItsPage) {
            EXPECT_EQ(status->GetText().str(), "BRENX Sivrel C2 was disconnected.");
        }
        ASSERT_TRUE(cameras.Replug(id));
        ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299); }, 5000));
        EXPECT_FALSE(status->IsVisible());
    }
}

// "Open folder" where no program opens folders says where the pictures are; where one does, nothing is said.
TEST_F(WebCamRunTest, APictureFolderNothingOpensIsToldWithItsPlace) {
    id = cameras.Plug("webcam-1299");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299) && wnd->GetSelectedDevice() == Webcam(); }));
    const std::string bin = home.Path() + "/bin";
    std::filesystem::create_directories(bin);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    struct RestorePath {
        std::string path;
        ~RestorePath() { setenv("PATH", path.c_str(), 1); }
    } restore{path};
    setenv("PATH", bin.c_str(), 1);
    const std::string folder = GetWebCamPictureFolder();
    struct Case {
        const char* opener;  // the desktop's xdg-open; nullptr: none at all
        bool told;
    };
    for (const Case& c : {Case{"exit 3", true}, Case{"exit 0", false}, Case{nullptr, true}}) {
        SCOPED_TRACE(c.opener ? c.opener : "none");
        std::filesystem::remove(bin + "/xdg-open");
        if (c.opener) {
            std::ofstream(bin + "/xdg-open") << "#!/bin/sh\n" << c.opener << "\n";
            std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
        }
        apptest::BoxAnswerer answer("confirm_btn");
        wnd->OpenWebCamPictureFolder();
        ASSERT_TRUE(PumpUntil([&] { return !wnd->IsPictureFolderOpening() && answer.answered == (c.told ? 1 : 0); }, 5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(answer.answered, c.told ? 1 : 0);
        if (c.told) {
            ASSERT_EQ(answer.texts.size(), 1u);
            EXPECT_EQ(answer.texts[0], "No program here opens folders. Your photos and videos are in " + folder);
        }
    }
}

// The window fitted to its monitor (on every show from the tray) with the webcam selected and no preview
// open: nothing is stopped, so the next preview still takes the camera's preset.
TEST_F(WebCamRunTest, FittingTheWindowLeavesAWebcamWithoutAPreviewAsItIs) {
    CKorvaneWebCamDevice* webcam = StartSelectedAndQuiet();
    ASSERT_NE(webcam, nullptr);
    ASSERT_EQ(wnd->PreviewWindow(), nullptr);
    ASSERT_FALSE(webcam->IsPreviewConfirmed());
    wnd->FitWindowToMonitor();
    EXPECT_FALSE(webcam->IsPreviewConfirmed());
}

// Without a preview the camera's property controls look the same at the first open, after a stop and after
// a reload of the pages: off, and nothing of the camera ticked.
TEST_F(WebCamRunTest, WithoutAPreviewAReloadKeepsThePropertyControlsOff) {
    CKorvaneWebCamDevice* webcam = StartSelectedAndQuiet();
    ASSERT_NE(webcam, nullptr);
    ASSERT_EQ(wnd->PreviewWindow(), nullptr);
    CPaintManagerUI* pm = wnd->GetPaintManager();
    auto ticked = [&] {
        std::string out;
        for (const char* name : {"webcam_Auto_check", "webcam_Focus_check", "Antiflish_option_1", "Antiflish_option_2",
                                 "cool_warm_tone_0", "cool_warm_tone_1"}) {
            auto* o = static_cast<COptionUI*>(pm->FindSubControlByName(webcam, name));
            if (o && o->IsSelected()) out += std::string(name) + " ";
        }
        return out;
    };
    CControlUI* layout = pm->FindSubControlByName(webcam, "webcam_property_control_layout");
    ASSERT_NE(layout, nullptr);
    EXPECT_FALSE(layout->IsEnabled());
    EXPECT_EQ(ticked(), "") << "at the first open";
    wnd->ReloadGameModePages();
    ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
    EXPECT_FALSE(layout->IsEnabled());
    EXPECT_EQ(ticked(), "") << "after a reload";
}
