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
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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
#include "platform/win/folders.h"
#include "webcam/korvane_webcam_device.h"
#include "webcam/preview_wnd.h"
#include "webcam/webcam_services.h"
#include "platform/camera/camera_preview.h"
#include "platform/camera/sonix_cam.h"
#include "platform/media/tests/avi_probe.h"
#include "platform/win/time.h"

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
        ASSERT_TRUE(PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load() != 0; }, apptest::kStartWaitMs));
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
    // The webcam 1299 plugged, its row selected, and the window's own start-up traffic (the open, the game
    // mode's writes) ended; nullptr when that did not happen.
    CKorvaneWebCamDevice* StartSelectedAndQuiet() {
        id = cameras.Plug("webcam-1299");
        Start();
        if (!wnd || !PumpUntil([&] { return Shown(kRowWebcam1299) && Webcam() && wnd->GetSelectedDevice() == Webcam(); }))
            return nullptr;
        apptest::PumpUntil([] { return false; }, 1500);
        return PumpUntil([&] { return wnd->DeviceQueuesIdle(); }) ? Webcam() : nullptr;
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

// Clicks button of each message box once it shows, however late; counts the boxes answered. A clicked
// box closes through a posted message, so it can still be up at the next tick: it is not clicked again.
struct BoxAnswerer {
    explicit BoxAnswerer(const char* button) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, button] {
            CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("MsgWnd");
            if (!pm || clicked.count(pm->GetPaintWindow())) return;
            pm->Render();
            CControlUI* c = pm->FindControl(button);
            if (!c) return;
            const RECT r = c->GetPos();
            clicked.insert(pm->GetPaintWindow());
            ++answered;
            QTest::mouseClick(CWindowWnd::FromHandle(pm->GetPaintWindow())->GetWidget(), Qt::LeftButton,
                              Qt::NoModifier, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        });
        timer.start();
    }
    QTimer timer;
    std::set<HWND> clicked;  // window handles are never reused
    int answered = 0;
};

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
        // The last case's roll-back reaches the camera before the camera is changed behind the program.
        ASSERT_TRUE(PumpUntil([&] { return cam->Queue().Idle(); }));
        ASSERT_TRUE(SetCameraBrightness(40));  // the camera's brightness differs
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

// The comparison of a preview waits for the writes still queued for the camera: here they bring the camera
// back to the profile, so nothing is asked, however long the camera's worker takes.
TEST_F(WebCamRunTest, APreviewComparesTheCameraOnlyOnceItsQueuedWritesLanded) {
    id = cameras.Plug("webcam-1299");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299) && Webcam() && wnd->GetSelectedDevice() == Webcam(); }));
    CKorvaneWebCamDevice* cam = Webcam();
    ASSERT_TRUE(PumpUntil([&] { return cam->IsLightThreadRunning(); }));
    WebCamProperties stored = cam->GetProperties();
    stored.brightness = 5;
    cam->SetProperties(stored);
    ASSERT_TRUE(PumpUntil([&] { return cam->SaveProfile(); }));
    ASSERT_TRUE(PumpUntil([&] { return cam->Queue().Idle(); }));
    ASSERT_TRUE(SetCameraBrightness(40));
    // A busy worker, then the profile's values for the camera behind it.
    auto release = std::make_shared<std::atomic<bool>>(false);
    struct Release {
        std::shared_ptr<std::atomic<bool>> flag;
        ~Release() { *flag = true; }
    } releaseAtEnd{release};
    cam->QueueStep("", DeviceStep{[release] {
                                      while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                      return 1;
                                  },
                                  {}});
    cam->WriteLightSettings(0, 0, 0, 0, 0);

    BoxAnswerer answer("cancel_btn");
    wnd->OnWebCamStreamCheck(true);
    ASSERT_NE(wnd->PreviewWindow(), nullptr);
    QTest::qWait(800);  // four settle periods
    EXPECT_EQ(answer.answered, 0);
    *release = true;
    ASSERT_TRUE(PumpUntil([&] { return cam->Queue().Idle(); }));
    QTest::qWait(400);
    EXPECT_EQ(answer.answered, 0);
    EXPECT_EQ(CameraBrightness(), 5);
    EXPECT_EQ(CJsonFile::Load(ProfilePath())["Device"][kRowWebcam1299]["SystemStages"]["Brightness"].asInt(), 5);
    wnd->OnWebCamStreamCheck(false);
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

// A recording: its clock counts hours, minutes and seconds of the elapsed time (hours of a day), its
// stop writes an AVI of the camera's full-HD pictures and resumes the preview; one that cannot start
// says so, puts the buttons back and resumes the preview with no clock.
TEST_F(WebCamRunTest, ARecordingShowsItsClockAndEndsInAnAviOrSaysWhyItCannotStart) {
    const std::string docs = home.Path() + "/docs";
    id = cameras.Plug("webcam-1299");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowWebcam1299) && Webcam() && wnd->GetSelectedDevice() == Webcam(); }));
    ASSERT_TRUE(PumpUntil([&] { return Webcam()->IsLightThreadRunning(); }));
    BoxAnswerer answer("confirm_btn");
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

    cameras.SetMicrophone(id, false);
    wnd->StartWebCamRecording();
    EXPECT_EQ(answer.answered, answeredBefore + 1);  // the box told why
    EXPECT_EQ(WebCamCapture().recording.load(), 0);
    EXPECT_EQ(wnd->RecordClockWindow(), nullptr);
    EXPECT_TRUE(record->IsVisible());
    EXPECT_TRUE(SonixCam_IsPreviewing());
    EXPECT_TRUE(videos().empty());
    wnd->StopCameraPreview(true, false);
}
