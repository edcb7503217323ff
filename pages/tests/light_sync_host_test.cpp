// Light synchronisation on a device host with the default devices (and, where a test plugs them, the
// keyboard 1296, the wireless mouse 1288 and the two webcams): the window over the device list, its buttons,
// the game's sync section, the channels' flags and what the devices are written and streamed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "devset/synchro_light_wnd.h"
#include "emulator/camera/camera_host.h"
#include "emulator/device_host.h"
#include "emulator/drivers/driver_host.h"
#include "emulator/host_server.h"
#include "pages/host_device_settings.h"
#include "pages/light_engine.h"
#include "pages/light_output.h"
#include "platform/camera/camera_backend.h"
#include "platform/camera/host_backend.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/desktop_input.h"
#include "webcam/webcam_services.h"

namespace {

using apptest::PumpUntil;
void Pump(int ms) { PumpUntil([] { return false; }, ms); }

constexpr int kRowHostMouse = 0, kRowHostKeyboard = 1;
constexpr int kRowFilterMouse = 6;     // mouse-1193
constexpr int kRowWiredMouse = 7;      // mouse-1215
constexpr int kRowListedKeyboard = 9;  // keyboard-1205
constexpr int kRowWirelessMouse = 12;  // mouse-1253
constexpr int kRowKeyboard1296 = 20, kRowWebcam1300 = 22, kRowWebcam1299 = 23;
constexpr int kRowMouse1288 = 24;  // the second wireless mouse
constexpr std::uint8_t kWriteSettings = 0x06;

// Presses a button of the next message box once that box is on screen, however long the code takes to show
// it; a box never shown leaves Answered() false, and Cancel() stops the wait so it cannot reach a later test.
class BoxAnswer {
public:
    void Queue(const char* button) {
        Cancel();
        answered = false;
        timer = std::make_unique<QTimer>();
        timer->setInterval(10);
        QObject::connect(timer.get(), &QTimer::timeout, [this, button] {
            CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("MsgWnd");
            if (!pm || !::IsWindowVisible(pm->GetPaintWindow())) return;
            CControlUI* c = pm->FindControl(button);
            if (!c) return;
            timer->stop();
            answered = true;
            TNotifyUI msg;
            msg.sType = "click";
            msg.pSender = c;
            pm->SendNotify(msg);
        });
        timer->start();
    }
    bool Answered() const { return answered; }
    void Cancel() {
        if (timer) timer->stop();
        timer.reset();
    }

private:
    std::unique_ptr<QTimer> timer;
    bool answered = false;
};

class LightSyncHostTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        for (int id : local.Devices().PlugDefaults()) Remember(id);
        // The webcams are served apart from the HID devices; a test plugs them before the window starts.
        cameraServer = std::make_unique<emu::HostServer>(cameraDevices, home.Path() + "/runtime/cameras.sock");
        emu::AttachCameraService(*cameraServer, cameras);
        std::string error;
        ASSERT_TRUE(cameraServer->Start(&error)) << error;
        cameraBackend = camera::MakeHostBackend(cameraServer->SocketPath());
        camera::SetBackendForTesting(cameraBackend.get());
    }
    void Remember(int id) {
        const auto d = local.Devices().Describe(id);
        if (d && ids.count(d->product) == 0) ids[d->product] = id;
    }
    // A product beyond the default set (a wireless mouse with its receiver), before the window starts.
    void PlugExtra(const char* product) {
        for (int id : local.Devices().Plug(product)) Remember(id);
        ASSERT_EQ(ids.count(product), 1u) << product;
    }
    // The main window over the device host, its devices open and the bar's two games set up.
    void Start() {
        // Start-up with the cameras and extra mice takes 3-5 s under the sanitizers.
        factory = WriteFactoryProfiles({"GameA", "GameB"});
        ASSERT_FALSE(factory.empty());
        // The filter-driver mouse reports its sensor's stage on its first check. The report reloads the pages
        // and stores every device's element into the shown game's profile, so the start, which holds it, is
        // through before a case changes that file.
        ASSERT_TRUE(StartMainWindow([&] {
            return wnd->KeyboardChannel().IsOpen() && wnd->MouseChannel().IsOpen() && Open(kRowFilterMouse) &&
                   Open(kRowWiredMouse) && Open(kRowListedKeyboard) && Open(kRowWirelessMouse) &&
                   SensorStageReported(kRowFilterMouse, local.Drivers().Sensor().StatusRegister());
        }));
        ShowSecondOfTwoGames();
        if (!Pm()->FindControl("tongbu_btn")) {
            auto* root = static_cast<CContainerUI*>(Pm()->GetRoot());
            auto* button = new CButtonUI();
            button->SetName("tongbu_btn");
            button->SetHotImage("img/sync_hot.png");
            button->SetDisabledImage("img/sync_off.png");
            root->Add(button);
        }
        Settle();
        // The devices' reads the start and the game switch queued are in before a person ticks a row: one
        // that lands later refills the rows' ticks.
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        Settle();
    }
    // Starts the window and runs body inside the program's loop, as the program runs its message boxes:
    // the window's end posts a quit, and a quit taken outside that loop would end every later box at once.
    void Run(const std::function<void()>& body) {
        QTimer::singleShot(0, [&] {
            Start();
            if (!HasFatalFailure()) body();
            PostQuitMessage(0);
        });
        RunMessageLoop();
    }
    // A wireless mouse on its receiver's link once its cable is gone, with the reconnect's work done.
    void ToReceiver(const char* product = "mouse-1253", int row = kRowWirelessMouse) {
        local.Devices().Unplug(ids[product]);
        // The receiver's open and its first reads are through.
        ASSERT_TRUE(AwaitStart([&] {
            return Open(row) && Device(row)->CommandChannel().wireless.load() &&
                   Device(row)->CommandChannel().KnownLink() == 1;
        }));
    }
    void TearDown() override {
        box.Cancel();
        EndHost();
        camera::SetBackendForTesting(nullptr);
        if (cameraServer) cameraServer->Stop();
    }

    // The selector's own state: the game-mode views may hide a shown row's container around it.
    bool SelectorShown(int row) {
        CControlUI* c = Pm()->FindSubControlByName(Row(row), "synchro_device_select");
        return c && c->IsSelfVisible();
    }
    void Settle() { ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); })); }

    void Click(CPaintManagerUI& pm, const char* name) {
        CControlUI* c = pm.FindControl(name);
        ASSERT_NE(c, nullptr) << name;
        TNotifyUI msg;
        msg.sType = "click";
        msg.pSender = c;
        pm.SendNotify(msg);
        Settle();
    }
    // "tongbu_btn": the selectors and the window appear.
    void OpenSync() {
        Click(*Pm(), "tongbu_btn");
        ASSERT_NE(wnd->lightSyncWindow, nullptr);
        // Its first layout loads the swatches and the stored effect.
        ASSERT_TRUE(PumpUntil([&] { return wnd->lightSyncWindow && !SyncPm().IsFirstLayoutPending(); }));
    }
    CPaintManagerUI& SyncPm() { return *wnd->lightSyncWindow->GetPaintManager(); }
    void ChooseEffect(int row) {
        auto* check = static_cast<COptionUI*>(SyncPm().FindControl(("light_name_check_" + std::to_string(row)).c_str()));
        ASSERT_NE(check, nullptr);
        check->Selected(true, true);
    }
    void Tick(std::initializer_list<int> rows) {
        for (int r : rows) Row(r)->SetSynchroSelected(true);
    }
    std::vector<std::uint8_t> Memory(const char* product, const char* name) { return *local.Devices().Dump(ids[product], name); }
    std::uint32_t Writes(int id) { return local.Devices().Snapshot(id)->commandCounts[kWriteSettings]; }
    int Receiver(const char* product) { return local.Devices().Describe(ids[product])->partner; }

    BoxAnswer box;
    emu::DriverHost local;
    emu::DeviceHost cameraDevices;  // none: the cameras' server holds no HID device
    emu::CameraHost cameras;
    std::unique_ptr<emu::HostServer> cameraServer;
    std::unique_ptr<camera::Backend> cameraBackend;
    std::map<std::string, int> ids;
    std::string factory;
};

// The colours a device was last streamed: every lit LED's three bytes.
std::set<std::array<std::uint8_t, 3>> LitColours(const std::vector<std::uint8_t>& frame, std::size_t bytes) {
    std::set<std::array<std::uint8_t, 3>> out;
    for (std::size_t at = 0; at + 3 <= std::min(bytes, frame.size()); at += 3)
        if (frame[at] || frame[at + 1] || frame[at + 2]) out.insert({frame[at], frame[at + 1], frame[at + 2]});
    return out;
}

std::string Dump(const std::set<std::array<std::uint8_t, 3>>& s) {
    std::string out;
    for (const auto& c : s) out += std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + " ";
    return out;
}
}  // namespace

// The host keyboard, the host mouse and a listed keyboard ticked, a static red effect and "okbtn": the
// section is stored, the three flags set, the button hot, the selectors hidden, and the three devices are
// streamed one colour.
TEST_F(LightSyncHostTest, ThreeDevicesConfirmedShowOneColour) {
    Run([&] {
        OpenSync();
        for (int row : {kRowHostMouse, kRowHostKeyboard, kRowListedKeyboard}) EXPECT_TRUE(SelectorShown(row)) << row;
        Tick({kRowHostMouse, kRowHostKeyboard, kRowListedKeyboard});
        ChooseEffect(1);
        CControlUI* swatch = SyncPm().FindControl("device_color_option_4");
        ASSERT_NE(swatch, nullptr);
        swatch->SetBkColor(0xFFFF0000);
        if (CSliderUI* s = static_cast<CSliderUI*>(SyncPm().FindControl("device_light_slider"))) s->SetValue(29);  // top level
        Click(SyncPm(), "okbtn");

        EXPECT_EQ(wnd->lightSyncWindow, nullptr);
        const Json::Value doc = CJsonFile::Load(ProfilePath("GameB"));
        const Json::Value& info = doc["SynchroLight"]["LightInfo"];
        EXPECT_EQ(info["SelectItem"].asInt(), 1);
        EXPECT_EQ(info["Red"].asInt(), 255);
        EXPECT_EQ(info["Green"].asInt(), 0);
        EXPECT_EQ(info["Blue"].asInt(), 0);
        for (int row : {kRowHostMouse, kRowHostKeyboard, kRowListedKeyboard})
            EXPECT_TRUE(doc["SynchroLight"]["deviceinfo"][row]["SynchroFlags"].asBool()) << row;
        EXPECT_FALSE(doc["SynchroLight"]["deviceinfo"][kRowWirelessMouse]["SynchroFlags"].asBool());
        EXPECT_EQ(doc["Device"], CJsonFile::Load(ProfilePath("GameA"))["Device"]) << "the game's devices are kept";
        EXPECT_EQ(wnd->MouseChannel().lightSync.load(), 1);
        EXPECT_EQ(wnd->SecondMouseChannel().lightSync.load(), 1);
        EXPECT_EQ(wnd->KeyboardChannel().lightSync.load(), 1);
        EXPECT_EQ(Device(kRowListedKeyboard)->CommandChannel().lightSync.load(), 1);
        EXPECT_EQ(Device(kRowWirelessMouse)->CommandChannel().lightSync.load(), 0);
        auto* button = static_cast<CButtonUI*>(Pm()->FindControl("tongbu_btn"));
        EXPECT_EQ(std::string(button->GetNormalImage()), std::string(button->GetHotImage()));
        for (int row = 0; Row(row); ++row) EXPECT_FALSE(SelectorShown(row)) << row;

        // Each device's streamed frame holds the one red, whatever their own lights were. The mouse's LED 19
        // (frame position 19) keeps the game mode's colour, which its output sets on every pass; its LED 12 has
        // no position, so position 12 stays dark.
        static constexpr int kMouseLit[] = {0, 11, 13, 18, 20, 23};
        const auto at = [](const std::vector<std::uint8_t>& frame, int led) {
            return std::array<std::uint8_t, 3>{frame[led * 3], frame[led * 3 + 1], frame[led * 3 + 2]};
        };
        std::set<std::array<std::uint8_t, 3>> keyboard, mouse, listed;
        ASSERT_TRUE(PumpUntil([&] {
            keyboard = LitColours(Memory("host-keyboard", "light"), 126 * 3);
            std::vector<std::uint8_t> frame = Memory("host-mouse", "light");
            if (frame.size() < kMouseFrameBytes) return false;
            // A frame goes out in several reports: until its last one the mouse holds its own colour (or none)
            // past the first report's LEDs, which the lit colours alone do not see.
            const bool whole = keyboard.size() == 1 &&
                               std::all_of(std::begin(kMouseLit), std::end(kMouseLit), [&](int led) { return at(frame, led) == *keyboard.begin(); });
            std::fill_n(frame.begin() + 19 * 3, 3, std::uint8_t{0});
            mouse = LitColours(frame, kMouseFrameBytes);
            listed = LitColours(Memory("keyboard-1205", "light"), 126 * 3);
            // Until the first sync step is streamed the devices may all still show their own one colour.
            const bool red = keyboard.size() == 1 && (*keyboard.begin())[1] == 0 && (*keyboard.begin())[2] == 0;
            return red && whole && keyboard == mouse && keyboard == listed;
        }, 5000)) << Dump(keyboard) << " | " << Dump(mouse) << " | " << Dump(listed);
        const auto colour = *keyboard.begin();
        EXPECT_GT(colour[0], 0);
        EXPECT_EQ(colour[1], 0);
        EXPECT_EQ(colour[2], 0);
        const std::vector<std::uint8_t> frame = Memory("host-mouse", "light");
        ASSERT_GE(frame.size(), kMouseFrameBytes);
        for (int led : kMouseLit) EXPECT_EQ(at(frame, led), colour) << led;
        EXPECT_NE((std::array<std::uint8_t, 3>{frame[57], frame[58], frame[59]}), colour) << "the game mode's LED";
    });
}

// The wireless mouse synchronised with the host mouse: its seven bytes at its game's slot (flash, speed level
// 0: mode 1, speed byte 2); a game index that names no slot writes nothing. (One row alone is no sync: the
// list's next scan, which each status read of the wireless mouse runs, would undo it.)
TEST_F(LightSyncHostTest, TheWirelessMouseTakesItsGameSlotOnly) {
    Run([&] {
        struct Case {
            int activeIndex;
            bool written;
        };
        const Case cases[] = {{1, true}, {9, true}, {10, false}, {-1, false}};
        const int receiver = Receiver("mouse-1253");
        ToReceiver();  // the sync branch writes a wireless channel
        for (const Case& c : cases) {
            SCOPED_TRACE(c.activeIndex);
            wnd->GameModes().activeIndex = c.activeIndex;
            auto& s = HostSettings().syncLight;
            SyncLightSettings want = s;
            want.mode = 2, want.brightness = 3, want.speed = 0, want.multiColor = 0, want.red = 11, want.green = 22, want.blue = 33;
            StoreSyncRecord(s, want);
            const std::uint32_t before = Writes(receiver);
            const auto memoryBefore = *local.Devices().Dump(receiver, "settings");
            Tick({kRowHostMouse, kRowWirelessMouse});
            wnd->ApplyLightSync();
            Settle();
            const auto m = *local.Devices().Dump(receiver, "settings");
            if (!c.written) {
                EXPECT_EQ(Writes(receiver), before);
                EXPECT_EQ(m, memoryBefore);
            } else {
                const std::size_t base = static_cast<std::size_t>(c.activeIndex) * 128;
                EXPECT_EQ(Writes(receiver), before + 7);
                const std::array<std::uint8_t, 8> expect = {1, 3, 2, memoryBefore[base + 4], 0, 11, 22, 33};
                for (std::size_t b = 0; b < expect.size(); ++b) EXPECT_EQ(m[base + 1 + b], expect[b]) << "byte " << b + 1;
            }
            for (int r : {kRowHostMouse, kRowWirelessMouse}) Row(r)->SetSynchroSelected(false);
            wnd->ApplyLightSync();
            Settle();
        }
    });
}

// "okbtn" with the host mouse and the wireless mouse ticked: the wireless mouse takes both applies' seven
// bytes (the effect at its game's slot), and the profile ends as the game's own file plus the effect and
// every row's tick, its devices kept.
TEST_F(LightSyncHostTest, AConfirmWritesTheWirelessMouseAndStoresTheSection) {
    Run([&] {
        const int receiver = Receiver("mouse-1253");
        ToReceiver();
        OpenSync();
        Tick({kRowHostMouse, kRowWirelessMouse});
        ChooseEffect(2);  // flash
        CControlUI* swatch = SyncPm().FindControl("device_color_option_4");
        ASSERT_NE(swatch, nullptr);
        swatch->SetBkColor(0xFF0A141E);
        auto* multi = static_cast<COptionUI*>(SyncPm().FindControl("device_7color"));
        ASSERT_NE(multi, nullptr);
        multi->Selected(false, false);
        const std::uint32_t before = Writes(receiver);
        const auto memoryBefore = *local.Devices().Dump(receiver, "settings");
        Click(SyncPm(), "okbtn");
        EXPECT_EQ(wnd->lightSyncWindow, nullptr);

        EXPECT_EQ(Writes(receiver), before + 14) << "two applies of seven bytes";
        const Json::Value doc = CJsonFile::Load(ProfilePath("GameB"));
        const Json::Value& info = doc["SynchroLight"]["LightInfo"];
        const std::size_t base = 1 * 128;  // the active game
        const auto m = *local.Devices().Dump(receiver, "settings");
        const std::array<std::uint8_t, 8> expect = {1,
                                                    static_cast<std::uint8_t>(info["Light"].asInt()),
                                                    static_cast<std::uint8_t>(2 - info["Speed"].asInt()),
                                                    memoryBefore[base + 4],
                                                    0,
                                                    0x0A,
                                                    0x14,
                                                    0x1E};
        for (std::size_t b = 0; b < expect.size(); ++b) EXPECT_EQ(m[base + 1 + b], expect[b]) << "byte " << b + 1;

        EXPECT_EQ(info["SelectItem"].asInt(), 2);
        EXPECT_EQ(info["Red"].asInt(), 0x0A);
        EXPECT_EQ(info["Green"].asInt(), 0x14);
        EXPECT_EQ(info["Blue"].asInt(), 0x1E);
        EXPECT_FALSE(info["MultiColor"].asBool());
        int rows = 0;
        for (; Row(rows); ++rows)
            EXPECT_EQ(doc["SynchroLight"]["deviceinfo"][rows]["SynchroFlags"].asBool(),
                      rows == kRowHostMouse || rows == kRowWirelessMouse)
                << rows;
        EXPECT_EQ(doc["SynchroLight"]["deviceinfo"].size(), static_cast<Json::ArrayIndex>(rows));
        Json::Value rest = doc, own = CJsonFile::Load(ProfilePath("GameA"));
        rest.removeMember("SynchroLight");
        own.removeMember("SynchroLight");
        EXPECT_EQ(rest, own) << "nothing but the section changes";
        EXPECT_EQ(CJsonFile::ReadText(ProfilePath("GameB")), CJsonFile::StyledText(doc)) << "written whole, once more";
    });
}

// Un-syncing restores a wireless mouse's own light, and only a mouse: a listed keyboard whose channel reads
// wireless takes no mouse record.
TEST_F(LightSyncHostTest, UnsyncRestoresMiceOnly) {
    Run([&] {
        const int receiver = Receiver("mouse-1253");
        ToReceiver();
        CKorvaneUSBDevice* mouse = Device(kRowWirelessMouse);
        DeviceLightState own = mouse->GetLightState();
        own.mode = 3, own.brightness = 2, own.speed = 1, own.multiColor = 1, own.red = 7, own.green = 8, own.blue = 9;
        mouse->SetLightState(own);
        CDeviceCommandChannel& keyboardChannel = Device(kRowListedKeyboard)->CommandChannel();
        keyboardChannel.wireless = 1;
        const std::uint32_t keyboardBefore = Writes(ids["keyboard-1205"]);
        wnd->ApplyLightSync();  // nothing ticked
        Settle();
        keyboardChannel.wireless = 0;
        EXPECT_EQ(Writes(ids["keyboard-1205"]), keyboardBefore) << "not a mouse";
        const auto m = *local.Devices().Dump(receiver, "settings");
        const std::size_t base = 128;  // game index 1
        const std::array<std::uint8_t, 7> expect = {3, 2, 1, 1, 7, 8, 9};
        constexpr std::size_t kBytes[7] = {1, 2, 3, 5, 6, 7, 8};
        for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(m[base + kBytes[i]], expect[i]) << "byte " << kBytes[i];
    });
}

// A profile that is missing or does not parse is never created or replaced; the ticks still take effect.
TEST_F(LightSyncHostTest, AProfileThatDoesNotLoadIsNeverWritten) {
    Run([&] {
        struct Case {
            const char* name;
            bool present;
            const char* text;
        };
        const Case cases[] = {{"missing", false, ""}, {"unparsable", true, "{\"Device\": [1, 2"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = ProfilePath("GameB");
            std::remove(path.c_str());
            if (c.present) home.WriteFile(path, c.text);
            OpenSync();
            Tick({kRowHostMouse, kRowHostKeyboard});
            ChooseEffect(1);
            // The load after the confirm tells of a file that is there and does not load.
            if (c.present) box.Queue("confirm_btn");
            Click(SyncPm(), "okbtn");
            if (c.present) {
                EXPECT_TRUE(PumpUntil([&] { return box.Answered(); })) << "the load's message was shown";
            }
            box.Cancel();
            EXPECT_EQ(wnd->lightSyncWindow, nullptr);
            EXPECT_EQ(std::filesystem::exists(path), c.present);
            if (c.present) {
                EXPECT_EQ(CJsonFile::ReadText(path), c.text);
            }
            EXPECT_EQ(wnd->MouseChannel().lightSync.load(), 1);
            EXPECT_EQ(wnd->KeyboardChannel().lightSync.load(), 1);
            for (int r : {kRowHostMouse, kRowHostKeyboard}) Row(r)->SetSynchroSelected(false);
            wnd->ApplyLightSync();
        }
    });
}

// "closebtn" and the system close (Alt+F4) both discard: the ticks go back to those saved at opening, the
// window goes, nothing is written, and the main window stays.
TEST_F(LightSyncHostTest, TheCloseButtonAndTheSystemCloseDiscard) {
    Run([&] {
        enum class How { CloseButton, SystemClose };
        for (How how : {How::CloseButton, How::SystemClose}) {
            SCOPED_TRACE(how == How::CloseButton ? "closebtn" : "SC_CLOSE");
            Row(kRowHostMouse)->SetSynchroSelected(true);
            OpenSync();
            const std::string saved = CJsonFile::ReadText(ProfilePath("GameB"));
            Row(kRowHostMouse)->SetSynchroSelected(false);
            Tick({kRowHostKeyboard, kRowListedKeyboard});
            if (how == How::CloseButton) Click(SyncPm(), "closebtn");
            else ::SendMessage(wnd->lightSyncWindow->GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
            Settle();
            EXPECT_EQ(wnd->lightSyncWindow, nullptr);
            EXPECT_TRUE(::IsWindow(wnd->GetHWND()));
            EXPECT_TRUE(Row(kRowHostMouse)->IsSynchroSelected());
            EXPECT_FALSE(Row(kRowHostKeyboard)->IsSynchroSelected());
            EXPECT_FALSE(Row(kRowListedKeyboard)->IsSynchroSelected());
            for (int row = 0; Row(row); ++row) EXPECT_FALSE(SelectorShown(row)) << row;
            EXPECT_EQ(CJsonFile::ReadText(ProfilePath("GameB")), saved);
            EXPECT_EQ(wnd->KeyboardChannel().lightSync.load(), 0);
            Row(kRowHostMouse)->SetSynchroSelected(false);
            Pump(50);
            EXPECT_TRUE(::IsWindow(wnd->GetHWND())) << "no quit reached the main window";
        }
    });
}

// A stored swatch number outside 0-12 keeps swatch 4; a stored effect outside 0-4 selects no row and
// leaves every group disabled.
TEST_F(LightSyncHostTest, StoredNumbersOutsideTheirRangesSelectNothingNew) {
    Run([&] {
        struct Case {
            int swatch;      // "devciecoloroption_selectitem"
            int effect;      // "SelectItem"
            int wantSwatch;  // whose colour a save stores
            int wantRow;     // -1: none selected
        };
        const Case cases[] = {{7, 2, 7, 2}, {13, 0, 4, 0}, {-1, 5, 4, -1}, {2, -1, 2, -1}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.swatch << "/" << c.effect);
            Json::Value colours;
            for (int i = 0; i < 13; ++i) {
                Json::Value e;
                e["color"] = std::string("FF00000") + "0123456789ABCDEF"[i];
                colours["coloroptioninfo"]["devciecoloroption"].append(e);
            }
            colours["coloroptioninfo"]["devciecoloroption_selectitem"] = c.swatch;
            ASSERT_TRUE(CJsonFile::Save(CMainWnd::GetUserDataFolder().str() + "color_option_info.config", colours));
            Json::Value doc = CJsonFile::Load(ProfilePath("GameA"));
            doc["SynchroLight"]["LightInfo"]["SelectItem"] = c.effect;
            ASSERT_TRUE(CJsonFile::Save(ProfilePath("GameB"), doc));
            OpenSync();
            for (int row = 0; row < 5; ++row) {
                auto* check = static_cast<COptionUI*>(SyncPm().FindControl(("light_name_check_" + std::to_string(row)).c_str()));
                ASSERT_NE(check, nullptr);
                EXPECT_EQ(check->IsSelected(), row == c.wantRow) << row;
            }
            if (c.wantRow < 0)
                for (const char* group : {"lighteffect_layout", "light_layout"}) {
                    CControlUI* g = SyncPm().FindControl(group);
                    ASSERT_NE(g, nullptr);
                    EXPECT_FALSE(g->IsEnabled()) << group;
                }
            wnd->lightSyncWindow->SaveLightInfo();
            const Json::Value info = CJsonFile::Load(ProfilePath("GameB"))["SynchroLight"]["LightInfo"];
            EXPECT_EQ(info["Blue"].asInt(), c.wantSwatch);
            Click(SyncPm(), "closebtn");
        }
    });
}

// Confirming with fewer than two ticked rows asks first: with one, a confirm discards (the ticks go back to
// those saved at opening, nothing is written); a cancel keeps the window and its selectors; with none, a
// confirm saves the effect with no device synchronised and the button shows its disabled image.
TEST_F(LightSyncHostTest, FewerThanTwoDevicesAskBeforeConfirming) {
    Run([&] {
        struct Case {
            const char* name;
            std::vector<int> ticked;
            const char* answer;
            bool windowStays, saved;
        };
        const Case cases[] = {
            {"one, confirm", {kRowHostKeyboard}, "confirm_btn", false, false},
            {"one, cancel", {kRowHostKeyboard}, "cancel_btn", true, false},
            {"none, confirm", {}, "confirm_btn", false, true},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Row(kRowHostMouse)->SetSynchroSelected(true);  // saved at opening
            OpenSync();
            const std::string before = CJsonFile::ReadText(ProfilePath("GameB"));
            Row(kRowHostMouse)->SetSynchroSelected(false);
            for (int r : c.ticked) Row(r)->SetSynchroSelected(true);
            ChooseEffect(3);
            box.Queue(c.answer);
            Click(SyncPm(), "okbtn");
            EXPECT_TRUE(PumpUntil([&] { return box.Answered(); })) << "message_text_20 was shown";
            box.Cancel();
            EXPECT_EQ(wnd->lightSyncWindow != nullptr, c.windowStays);
            EXPECT_EQ(wnd->MouseChannel().lightSync.load(), 0);
            EXPECT_EQ(wnd->KeyboardChannel().lightSync.load(), 0);
            const Json::Value doc = CJsonFile::Load(ProfilePath("GameB"));
            if (c.windowStays) {
                EXPECT_TRUE(SelectorShown(kRowHostMouse));
                EXPECT_TRUE(Row(kRowHostKeyboard)->IsSynchroSelected());
                EXPECT_EQ(CJsonFile::ReadText(ProfilePath("GameB")), before);
                Click(SyncPm(), "closebtn");
            } else if (!c.saved) {
                EXPECT_EQ(CJsonFile::ReadText(ProfilePath("GameB")), before);
                EXPECT_TRUE(Row(kRowHostMouse)->IsSynchroSelected()) << "the tick saved at opening is back";
                EXPECT_FALSE(Row(kRowHostKeyboard)->IsSynchroSelected());
            } else {
                EXPECT_EQ(doc["SynchroLight"]["LightInfo"]["SelectItem"].asInt(), 3);
                for (int row = 0; Row(row); ++row) {
                    EXPECT_FALSE(doc["SynchroLight"]["deviceinfo"][row]["SynchroFlags"].asBool()) << row;
                    EXPECT_FALSE(Row(row)->IsSynchroSelected()) << row;
                }
                auto* button = static_cast<CButtonUI*>(Pm()->FindControl("tongbu_btn"));
                EXPECT_EQ(std::string(button->GetNormalImage()), std::string(button->GetDisabledImage()));
            }
            for (int row = 0; Row(row); ++row) EXPECT_FALSE(SelectorShown(row)) << row;
            for (int row = 0; Row(row); ++row) Row(row)->SetSynchroSelected(false);
            wnd->ApplyLightSync();
        }
    });
}

// A game switch loads that game's own sync: its effect (the direction stays), its flags and ticks; a game
// that marks one device synchronises none, and its file keeps the mark: only an OK changes it.
TEST_F(LightSyncHostTest, AGameSwitchLoadsThatGamesSync) {
    Run([&] {
        const auto withSync = [&](std::initializer_list<int> rows, int effect, int red) {
            Json::Value doc = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
            Json::Value& s = doc["SynchroLight"];
            s["LightInfo"]["SelectItem"] = effect;
            s["LightInfo"]["Light"] = 2;
            s["LightInfo"]["Speed"] = 1;
            s["LightInfo"]["MultiColor"] = true;
            s["LightInfo"]["Red"] = red;
            s["LightInfo"]["Green"] = 20;
            s["LightInfo"]["Blue"] = 30;
            for (int r : rows) s["deviceinfo"][r]["SynchroFlags"] = true;
            return doc;
        };
        ASSERT_TRUE(CJsonFile::Save(ProfilePath("GameA"), withSync({kRowHostMouse, kRowHostKeyboard, kRowListedKeyboard}, 3, 10)));
        ASSERT_TRUE(CJsonFile::Save(ProfilePath("GameB"), withSync({kRowHostMouse}, 0, 40)));
        HostSettings().syncLight.direction = 1;
        auto* button = static_cast<CButtonUI*>(Pm()->FindControl("tongbu_btn"));
        struct Case {
            const char* game;
            bool synced;
            int mode, red;
        };
        const Case cases[] = {{"GameA", true, 3, 10}, {"GameB", false, 0, 40}, {"GameA", true, 3, 10}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.game);
            wnd->currentProfileName = c.game;
            wnd->ReloadGameModePages();
            Settle();
            const SyncLightSettings& s = HostSettings().syncLight;
            EXPECT_EQ(s.mode, c.mode);
            EXPECT_EQ(s.brightness, 2);
            EXPECT_EQ(s.speed, 1);
            EXPECT_EQ(s.multiColor, 1);
            EXPECT_EQ(s.red, c.red);
            EXPECT_EQ(s.direction, 1) << "never changed by a load";
            const int want = c.synced ? 1 : 0;
            EXPECT_EQ(wnd->MouseChannel().lightSync.load(), want);
            EXPECT_EQ(wnd->SecondMouseChannel().lightSync.load(), want);
            EXPECT_EQ(wnd->KeyboardChannel().lightSync.load(), want);
            EXPECT_EQ(Device(kRowListedKeyboard)->CommandChannel().lightSync.load(), want);
            for (int r : {kRowHostMouse, kRowHostKeyboard, kRowListedKeyboard}) EXPECT_EQ(Row(r)->IsSynchroSelected(), c.synced) << r;
            EXPECT_EQ(std::string(button->GetNormalImage()),
                      std::string(c.synced ? button->GetHotImage() : button->GetDisabledImage()));
            const Json::Value doc = CJsonFile::Load(ProfilePath(c.game));
            EXPECT_TRUE(doc["SynchroLight"]["deviceinfo"][kRowHostMouse]["SynchroFlags"].asBool()) << "as stored";
        }
    });
}

// The wireless mouse's row offers its selector only while the 2.4 GHz light is on; the host rows always.
TEST_F(LightSyncHostTest, TheWirelessRowOffersASelectorOnlyWhileItsLightIsOn) {
    Run([&] {
        for (int light : {0, 1, 0}) {
            SCOPED_TRACE(light);
            ::SendMessage(wnd->GetHWND(), UWM_24G_LIGHT_MODE_MSG, static_cast<WPARAM>(light), 0);
            Settle();
            ASSERT_TRUE(Open(kRowWirelessMouse));
            OpenSync();
            EXPECT_EQ(SelectorShown(kRowWirelessMouse), light != 0);
            EXPECT_TRUE(SelectorShown(kRowHostMouse));
            EXPECT_TRUE(SelectorShown(kRowHostKeyboard));
            Click(SyncPm(), "closebtn");
        }
    });
}

// A synchronised filter-driver mouse is handed the effect's own light mode (register 10, bits 7-5) and plays
// it by itself: its flag reads 0 afterwards.
TEST_F(LightSyncHostTest, AFilterDriverMousePlaysTheEffectItself) {
    Run([&] {
        ASSERT_TRUE(PumpUntil([&] { return Open(kRowFilterMouse); }));
        ASSERT_TRUE(Device(kRowFilterMouse)->IsFilterDriverMode());
        struct Case {
            std::uint8_t effect;
            int lightMode;
        };
        const Case cases[] = {{4, 7}, {0, 1}, {3, 5}, {2, 2}, {1, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.effect));
            SyncLightSettings want = HostSettings().syncLight;
            want.mode = c.effect;
            StoreSyncRecord(HostSettings().syncLight, want);
            Row(kRowFilterMouse)->SetSynchroSelected(true);
            wnd->ApplyLightSync();
            Settle();
            EXPECT_TRUE(PumpUntil([&] { return (local.Drivers().Sensor().Register(10) >> 5) == c.lightMode; }, 2000))
                << "register 10 holds " << static_cast<int>(local.Drivers().Sensor().Register(10));
            EXPECT_EQ(Device(kRowFilterMouse)->CommandChannel().lightSync.load(), 0);
            Row(kRowFilterMouse)->SetSynchroSelected(false);
        }
    });
}

// Opening the window: rows 20, 22 and 23 never offer a selector, rows 12 and 24 only while the 2.4 GHz light
// is on, and none of them stores a flag; every other shown row offers one and stores its tick; a row that
// is not shown is left alone.
TEST_F(LightSyncHostTest, OnlyTheRowsThatCanSynchroniseOfferASelector) {
    constexpr int kRowNotShown = 13;  // mouse-1210, not plugged
    PlugExtra("keyboard-1296");
    PlugExtra("mouse-1288");
    ASSERT_FALSE(cameras.Plug("webcam-1300").empty());
    ASSERT_FALSE(cameras.Plug("webcam-1299").empty());
    Run([&] {
        // The new rows' opens are through.
        ASSERT_TRUE(AwaitStart([&] {
            return Open(kRowKeyboard1296) && Open(kRowMouse1288) && Row(kRowWebcam1300)->IsShown() &&
                   Row(kRowWebcam1299)->IsShown();
        }));
        ASSERT_FALSE(Row(kRowNotShown)->IsShown());
        for (int light : {0, 1, 0}) {
            SCOPED_TRACE(light);
            ::SendMessage(wnd->GetHWND(), UWM_24G_LIGHT_MODE_MSG, static_cast<WPARAM>(light), 0);
            Settle();
            Json::Value doc = CJsonFile::Load(ProfilePath("GameB"));
            doc.removeMember("SynchroLight");
            ASSERT_TRUE(CJsonFile::Save(ProfilePath("GameB"), doc));
            for (int row = 0; Row(row); ++row) Row(row)->SetSynchroSelected(true);
            OpenSync();
            const Json::Value rows = CJsonFile::Load(ProfilePath("GameB"))["SynchroLight"]["deviceinfo"];
            struct Want {
                int row;
                bool selector, flagStored;
            };
            const Want wants[] = {{kRowHostMouse, true, true},      {kRowHostKeyboard, true, true},
                                  {kRowListedKeyboard, true, true}, {kRowWirelessMouse, light != 0, false},
                                  {kRowKeyboard1296, false, false}, {kRowWebcam1300, false, false},
                                  {kRowWebcam1299, false, false},   {kRowMouse1288, light != 0, false},
                                  {kRowNotShown, false, false}};
            for (const Want& w : wants) {
                SCOPED_TRACE(w.row);
                EXPECT_EQ(SelectorShown(w.row), w.selector);
                const Json::Value& entry = rows.isArray() && rows.size() > static_cast<unsigned>(w.row)
                                               ? rows[static_cast<Json::ArrayIndex>(w.row)]
                                               : Json::Value::nullSingleton();
                EXPECT_EQ(entry.isObject(), w.flagStored);
                if (w.flagStored) {
                    EXPECT_TRUE(entry["SynchroFlags"].asBool());
                }
            }
            Click(SyncPm(), "closebtn");
            for (int row = 0; Row(row); ++row) Row(row)->SetSynchroSelected(false);
        }
    });
}

// The list's scans (each 2.4 GHz light message runs one) undo a lone synchronised row once: it is unticked,
// the wireless mouse gets its own light back and the flag is saved. With nothing synchronised a scan writes
// no device and saves no profile.
TEST_F(LightSyncHostTest, AScanUndoesALoneSyncOnceAndOtherwiseWritesNothing) {
    Run([&] {
        ToReceiver();
        const int receiver = Receiver("mouse-1253");
        const auto Scan = [&](int times) {
            for (int i = 0; i < times; ++i) ::SendMessage(wnd->GetHWND(), UWM_24G_LIGHT_MODE_MSG, 1, 0);
            Settle();
            Pump(200);
            Settle();
        };
        Scan(1);
        const std::string a = CJsonFile::ReadText(ProfilePath("GameA")), b = CJsonFile::ReadText(ProfilePath("GameB"));
        std::uint32_t before = Writes(receiver);
        Scan(3);
        EXPECT_EQ(Writes(receiver) - before, 0u) << "nothing synchronised: nothing to undo";
        EXPECT_EQ(CJsonFile::ReadText(ProfilePath("GameA")), a);
        EXPECT_EQ(CJsonFile::ReadText(ProfilePath("GameB")), b);

        Tick({kRowWirelessMouse});
        Device(kRowWirelessMouse)->CommandChannel().lightSync = 1;
        before = Writes(receiver);
        Scan(3);
        EXPECT_EQ(Writes(receiver) - before, 7u) << "one mouse alone: its own light, once";
        EXPECT_FALSE(Row(kRowWirelessMouse)->IsSynchroSelected());
        EXPECT_EQ(Device(kRowWirelessMouse)->CommandChannel().lightSync.load(), 0);
        const Json::Value doc = CJsonFile::Load(ProfilePath("GameB"));
        const Json::Value& flag = doc["SynchroLight"]["deviceinfo"][kRowWirelessMouse]["SynchroFlags"];
        EXPECT_TRUE(flag.isBool() && !flag.asBool()) << doc["SynchroLight"].toStyledString();
    });
}

// The wireless mouse 1288 is written while synchronised and never when it leaves the group, when the other
// wireless mouse gets its own light back; a mouse out of its receiver's reach is written nothing either way.
TEST_F(LightSyncHostTest, TheMouse1288KeepsWhatItShowsWhenUnsynchronised) {
    PlugExtra("mouse-1288");
    Run([&] {
        ASSERT_TRUE(PumpUntil([&] { return Open(kRowMouse1288); }, 10000));
        ToReceiver("mouse-1288", kRowMouse1288);
        ToReceiver();
        struct Case {
            const char* product;
            int row;
            bool ticked, inReach;
            std::uint32_t writes;
        };
        const Case cases[] = {{"mouse-1288", kRowMouse1288, false, true, 0},
                              {"mouse-1288", kRowMouse1288, true, true, 7},
                              {"mouse-1253", kRowWirelessMouse, false, true, 7},
                              {"mouse-1253", kRowWirelessMouse, true, false, 0},
                              {"mouse-1253", kRowWirelessMouse, false, false, 0}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.product << (c.ticked ? " ticked" : " unticked")
                                            << (c.inReach ? "" : " out of reach"));
            SyncLightSettings want = HostSettings().syncLight;
            want.mode = 1, want.brightness = 2, want.speed = 1, want.multiColor = 0, want.red = 40, want.green = 50, want.blue = 60;
            StoreSyncRecord(HostSettings().syncLight, want);
            const int receiver = Receiver(c.product);
            ASSERT_TRUE(local.Devices().SetInReach(receiver, c.inReach));
            Row(c.row)->SetSynchroSelected(c.ticked);
            Row(kRowHostMouse)->SetSynchroSelected(c.ticked);  // a sync of one row alone the next scan undoes
            const std::uint32_t before = Writes(receiver);
            const auto memoryBefore = *local.Devices().Dump(receiver, "settings");
            wnd->ApplyLightSync();
            // The flag as the apply leaves it: a later reload of the game's sync may take it from the profile.
            EXPECT_EQ(Device(c.row)->CommandChannel().lightSync.load(), c.ticked ? 1 : 0);
            Settle();
            EXPECT_EQ(Writes(receiver) - before, c.writes);
            if (c.writes == 0) {
                EXPECT_EQ(*local.Devices().Dump(receiver, "settings"), memoryBefore);
            } else if (c.ticked) {
                const std::size_t base = 128;  // game index 1
                const std::array<std::uint8_t, 7> expect = {3, 2, 1, 0, 40, 50, 60};  // static: wireless mode 3
                constexpr std::size_t kBytes[7] = {1, 2, 3, 5, 6, 7, 8};
                const auto m = *local.Devices().Dump(receiver, "settings");
                for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(m[base + kBytes[i]], expect[i]) << "byte " << kBytes[i];
            }
            ASSERT_TRUE(local.Devices().SetInReach(receiver, true));
            for (int r : {c.row, kRowHostMouse}) Row(r)->SetSynchroSelected(false);
            wnd->ApplyLightSync();
            Settle();
        }
    });
}

// Two devices ticked and confirmed: a filter-driver mouse's stage report (which reloads the pages) and an
// unplug and replug of a third mouse that takes no part leave the stored choice as it is, and the reload
// shows it.
TEST_F(LightSyncHostTest, TheStoredChoiceSurvivesAStageReportAndAnUnrelatedReplug) {
    Run([&] {
        OpenSync();
        Tick({kRowHostKeyboard, kRowListedKeyboard});
        ChooseEffect(1);
        Click(SyncPm(), "okbtn");
        auto stored = [&](int row) {
            return CJsonFile::Load(ProfilePath("GameB"))["SynchroLight"]["deviceinfo"][row]["SynchroFlags"].asBool();
        };
        ASSERT_TRUE(stored(kRowHostKeyboard));
        ASSERT_TRUE(stored(kRowListedKeyboard));

        // What the filter-driver mouse sends when its sensor reports a new stage.
        ::SendMessage(wnd->GetHWND(), UWM_DEVICE_GAMEMODE_CHANGED_MSG, 0, 0);
        Settle();
        EXPECT_TRUE(stored(kRowHostKeyboard));
        EXPECT_TRUE(stored(kRowListedKeyboard));
        EXPECT_TRUE(Row(kRowHostKeyboard)->IsSynchroSelected());
        EXPECT_TRUE(Row(kRowListedKeyboard)->IsSynchroSelected());

        const int wired = ids["mouse-1215"];
        local.Devices().Unplug(wired);
        ASSERT_TRUE(PumpUntil([&] { return !Shown(kRowWiredMouse); }));
        Settle();
        local.Devices().Replug(wired);
        ASSERT_TRUE(PumpUntil([&] { return Open(kRowWiredMouse); }));
        Pump(800);  // its open timer runs
        Settle();
        EXPECT_TRUE(stored(kRowHostKeyboard));
        EXPECT_TRUE(stored(kRowListedKeyboard));
        EXPECT_FALSE(stored(kRowWiredMouse));

        // A reload shows the stored choice.
        wnd->ReloadGameModePages();
        Settle();
        EXPECT_TRUE(Row(kRowHostKeyboard)->IsSynchroSelected());
        EXPECT_TRUE(Row(kRowListedKeyboard)->IsSynchroSelected());
    });
}
