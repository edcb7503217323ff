// Dravik's main window on an in-process device host: the device list follows what is plugged.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/main_messages.h"
#include "app/default_files.h"
#include "app/main_wnd.h"
#include "app/notify_routes.h"
#include "app/program_values.h"
#include "app/tests/window_support.h"
#include "app/tests/test_support.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "device_io/json_file.h"
#include "emulator/drivers/driver_host.h"
#include "platform/hid/host/host_backend.h"

namespace {

using apptest::PumpUntil;

// Option rows of the default set's products.
constexpr int kRowMouse1193 = 6;
constexpr int kRowMouse1215 = 7;
constexpr int kRowKeyboard1205 = 9;
constexpr int kRowMouse1253 = 12;
constexpr int kRowKeyboard1268 = 16;

class DeviceListTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        ASSERT_TRUE(apptest::LoadMainSkin());
        // The filter-driver mouse opens its drivers on the same host.
        setenv("PYR_DEVICE_HOST", local.SocketPath().c_str(), 1);
        backend = hid::MakeHostBackend(local.SocketPath());
        hid::SetBackendForTesting(backend.get());
    }
    void TearDown() override {
        apptest::CloseMainWindow(wnd);
    }
    void Start() {
        wnd = new CMainWnd();
        ASSERT_NE(wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, 800, 572),
                  nullptr);
        ASSERT_TRUE(PumpUntil([&] { return wnd->IsBootstrapped() && wnd->FitCount() > 0; }));
        ASSERT_TRUE(PumpUntil([&] { return wnd->firstScanDone.load() != 0; }));
    }
    CContainerUI* List() { return static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("device_select_layout")); }
    CDeviceOptionUI* Row(int i) {
        CContainerUI* list = List();
        return list && i < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(i)) : nullptr;
    }
    bool Shown(int i) { return Row(i) && Row(i)->IsShown(); }
    // The host devices' rows have the same numbers (VID and PID 0), so a host device takes the first.
    bool AnyHostRowShown() {
        for (int i = 0; i < kFirstDeviceControlEntry; ++i)
            if (Shown(i)) return true;
        return false;
    }
    std::string ShownRows() {
        std::string out;
        for (int i = 0; List() && i < List()->GetCount(); ++i)
            if (Shown(i)) out += std::to_string(i) + " ";
        return out;
    }
    int ShownCount() {
        int n = 0;
        for (int i = 0; List() && i < List()->GetCount(); ++i) n += Shown(i);
        return n;
    }
    CKorvaneUSBDevice* Device(int i) { return Row(i) ? Row(i)->GetDevice() : nullptr; }
    // The device ids of a product that the host holds.
    int IdOf(const std::string& product) {
        for (const auto& s : local.Devices().List())
            if (s.product == product) return s.id;
        return 0;
    }
    void Snapshot(const char* name) {
        const char* dir = std::getenv("PYR_SNAPSHOT_DIR");
        if (!dir) return;
        ::InvalidateRect(wnd->GetHWND(), nullptr, TRUE);
        QCoreApplication::processEvents();
        QImage img = wnd->GetPaintManager()->Snapshot();
        img.save(QString(dir) + "/" + name + ".png");
    }

    apptest::TempHome home;
    emu::DriverHost local;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
};

TEST_F(DeviceListTest, EveryProductHasAHiddenEntryWhoseRowPageAndOptionRowAreOneNumber) {
    Start();
    ASSERT_EQ(List()->GetCount(), kDeviceOptionCount);
    auto* pages = static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("brenx_device_switch"));
    ASSERT_EQ(pages->GetCount(), kDeviceOptionCount);
    for (int i = kFirstDeviceControlEntry; i < kDeviceOptionCount; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(Device(i), nullptr);
        EXPECT_EQ(Row(i)->GetBindTabIndex(), i);
        EXPECT_EQ(pages->GetItemAt(i), Device(i));
        EXPECT_FALSE(Shown(i));
    }
    EXPECT_EQ(Device(8)->GetDeviceIndex(), 1) << "a keyboard without VID and PID is built from the host keyboard's row";
    EXPECT_TRUE(wnd->GetPaintManager()->FindControl("No_device_Link")->IsVisible());

    // Taken down from option row 5 on: only the host rows stay.
    wnd->RemoveAllDeviceEntries();
    EXPECT_EQ(List()->GetCount(), kFirstDeviceControlEntry);
    EXPECT_EQ(pages->GetCount(), kFirstDeviceControlEntry);
    EXPECT_TRUE(wnd->MouseList().empty());
    EXPECT_TRUE(wnd->KeyboardList().empty());
    EXPECT_TRUE(wnd->MousePadList().empty());
}

TEST_F(DeviceListTest, TheDefaultSetIsListedAndAPlugShowsARowThatAnUnplugHides) {
    local.Devices().PlugDefaults();
    Start();
    ASSERT_TRUE(PumpUntil([&] {
        return AnyHostRowShown() && Shown(kRowMouse1193) && Shown(kRowMouse1215) && Shown(kRowKeyboard1205) &&
               Shown(kRowMouse1253);
    })) << ShownRows();
    EXPECT_FALSE(wnd->GetPaintManager()->FindControl("No_device_Link")->IsVisible());
    EXPECT_TRUE(Device(kRowKeyboard1205)->CommandChannel().IsOpen());
    EXPECT_TRUE(Device(kRowMouse1253)->CommandChannel().IsOpen());
    // The first entry shown was selected, and its page is the one on view.
    CKorvaneUSBDevice* selected = nullptr;
    for (int i = 0; i < kDeviceOptionCount; ++i)
        if (Shown(i) && Row(i)->IsSelected()) selected = Device(i);
    auto* pages = static_cast<CTabLayoutUI*>(wnd->GetPaintManager()->FindControl("brenx_device_switch"));
    int selectedRow = -1;
    for (int i = 0; i < kDeviceOptionCount; ++i)
        if (Shown(i) && Row(i)->IsSelected()) selectedRow = i;
    ASSERT_GE(selectedRow, 0);
    EXPECT_EQ(pages->GetCurSel(), Row(selectedRow)->GetBindTabIndex());
    (void)selected;
    Snapshot("device_list_default");

    const int shownBefore = ShownCount();
    const std::string rowsBefore = ShownRows();
    auto ids = local.Devices().Plug("keyboard-1268");
    ASSERT_FALSE(ids.empty());
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1268); }));
    EXPECT_GE(ShownCount(), shownBefore + 1) << rowsBefore << "/ " << ShownRows();
    EXPECT_TRUE(Device(kRowKeyboard1268)->CommandChannel().IsOpen());
    Snapshot("device_list_plugged");

    local.Devices().Unplug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return !Shown(kRowKeyboard1268); }));
    EXPECT_FALSE(Device(kRowKeyboard1268)->CommandChannel().IsOpen());
    for (int row : {kRowMouse1193, kRowMouse1215, kRowKeyboard1205, kRowMouse1253}) EXPECT_TRUE(Shown(row)) << row;
    Snapshot("device_list_unplugged");

    // The same device back gets the same row.
    local.Devices().Replug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1268); }));
}

TEST_F(DeviceListTest, AWirelessMouseMovesBetweenCableAndReceiverWithoutLosingItsEntry) {
    auto ids = local.Devices().Plug("mouse-1253");  // the cable, then its receiver
    ASSERT_EQ(ids.size(), 2u);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowMouse1253) && Device(kRowMouse1253)->CommandChannel().IsOpen(); }));
    CDeviceCommandChannel& ch = Device(kRowMouse1253)->CommandChannel();
    ASSERT_TRUE(PumpUntil([&] { return ch.wireless.load() == 0; })) << "on its cable while both are there";

    local.Devices().Unplug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return ch.wireless.load() == 1 && ch.IsOpen(); }));
    EXPECT_TRUE(Shown(kRowMouse1253));

    local.Devices().Replug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return ch.wireless.load() == 0 && ch.IsOpen(); }));
    EXPECT_TRUE(Shown(kRowMouse1253));

    // The receiver going while the cable stays changes nothing; both gone hides the entry.
    local.Devices().Unplug(ids[1]);
    QTest::qWait(100);
    EXPECT_TRUE(ch.IsOpen());
    EXPECT_EQ(ch.wireless.load(), 0);
    local.Devices().Unplug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return !Shown(kRowMouse1253); }));
    EXPECT_FALSE(ch.IsOpen());
}

TEST_F(DeviceListTest, ADeviceUnpluggedDuringSleepIsNotListedAfterTheResume) {
    auto ids = local.Devices().Plug("keyboard-1205");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1205); }));
    HWND h = wnd->GetHWND();
    ::SendMessage(h, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    EXPECT_EQ(wnd->IsAwake(), 0);
    local.Devices().Unplug(ids[0]);
    auto plugged = local.Devices().Plug("keyboard-1268");
    // Two rows each: the command and the input interface of each keyboard.
    ASSERT_TRUE(PumpUntil([&] { return wnd->QueuedDeviceMessages() >= 4; }));
    EXPECT_TRUE(Shown(kRowKeyboard1205)) << "nothing is handled while suspended";
    EXPECT_FALSE(Shown(kRowKeyboard1268));

    ::SendMessage(h, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_EQ(wnd->IsAwake(), 1);
    EXPECT_EQ(wnd->QueuedDeviceMessages(), 0u);
    EXPECT_FALSE(Shown(kRowKeyboard1205));
    EXPECT_TRUE(Shown(kRowKeyboard1268));
    (void)plugged;
}

TEST_F(DeviceListTest, MessagesWhoseParameterIndexesAListAreCheckedAndUnknownTimersAreKilled) {
    Start();
    HWND h = wnd->GetHWND();
    // Indices far outside the LED and device lists are ignored.
    ::SendMessage(h, UWM_MOUSEPAD_LED_COLOR_MSG, 100000, 0xFF00FF);
    ::SendMessage(h, UWM_MOUSEPAD_LED_ALPHA_MSG, static_cast<WPARAM>(-1), 10);
    ::SendMessage(h, UWM_DEVICE_ENTRY_SHOW_MSG, 9999, 1);
    ::SendMessage(h, UWM_DEVICE_ENTRY_SHOW_MSG, static_cast<WPARAM>(-5), 0);
    ::SendMessage(h, UWM_DEVICE_ADD_MSG, 51, 0);
    ::SendMessage(h, UWM_DEVICE_REMOVE_MSG, static_cast<WPARAM>(-1), 0);
    EXPECT_EQ(ShownCount(), 0);

    // An unknown id is killed at its first tick; 1 and 3 keep running.
    int fires5 = 0, fires3 = 0;
    ::SetTimer(h, 5, 5);
    ::SetTimer(h, 3, 5);
    auto counter = [&](UINT id) { return id == 5 ? &fires5 : &fires3; };
    (void)counter;
    BOOL handled = FALSE;
    wnd->OnTimer(WM_TIMER, 5, 0, handled);
    EXPECT_FALSE(::KillTimer(h, 5)) << "already killed";
    wnd->OnTimer(WM_TIMER, 3, 0, handled);
    EXPECT_TRUE(::KillTimer(h, 3)) << "still armed";
    // Control timers belong to the controls: the window's handling never kills them.
    const UINT_PTR control = CPaintManagerUI::kControlTimerIdBase + 77;
    ::SetTimer(h, control, 1000);
    wnd->OnTimer(WM_TIMER, control, 0, handled);
    EXPECT_TRUE(::KillTimer(h, control));
    (void)fires5;
    (void)fires3;
}

TEST_F(DeviceListTest, InputReportsOfTheHostKeyboardReachTheWindowsTimers) {
    auto ids = local.Devices().Plug("host-keyboard");
    ASSERT_FALSE(ids.empty());
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(1); })) << "the host keyboard's row";
    // The listener arms the read-back timer, whose message asks for the keyboard's settings.
    QTest::qWait(100);
    ASSERT_TRUE(local.Devices().SendInput(ids[0], 0x401));
    EXPECT_TRUE(PumpUntil([&] { return wnd->KeyboardProfileReadBacks() > 0; }, 3000));
}

// The host rows share their numbers: each host product of the default set still lands on its own rows, and
// the window's channels talk to the product they stand for.
TEST_F(DeviceListTest, TheDefaultHostProductsTakeTheirOwnRows) {
    local.Devices().PlugDefaults();
    std::map<std::string, emu::DeviceSummary> host;
    for (const auto& d : local.Devices().List())
        if (d.product.rfind("host-", 0) == 0) host[d.product] = d;
    ASSERT_EQ(host.size(), 6u) << "host keyboard, host mouse with its receiver, host pad, headset and hub";
    Start();
    struct Case {
        const char* product;
        int commandRow, inputRow;
    };
    // The headset and the hub have no input row.
    const Case cases[] = {{"host-keyboard", 0, 6}, {"host-mouse", 1, 7}, {"host-receiver", 2, 8}, {"host-pad", 3, 10},
                          {"host-headset", 4, -1}, {"host-hub", 5, -1}};
    auto pathEnding = [&](const char* product, const char* col) {
        for (const auto& p : host[product].paths)
            if (p.find(col) != std::string::npos) return p;
        return std::string();
    };
    ASSERT_TRUE(PumpUntil([&] {
        for (const Case& c : cases)
            if (wnd->LiveRow(c.commandRow).path.empty() || (c.inputRow >= 0 && wnd->LiveRow(c.inputRow).path.empty()))
                return false;
        return true;
    }));
    for (const Case& c : cases) {
        EXPECT_EQ(wnd->LiveRow(c.commandRow).path, pathEnding(c.product, "&col04")) << c.product;
        if (c.inputRow >= 0) {
            EXPECT_EQ(wnd->LiveRow(c.inputRow).path, pathEnding(c.product, "&col03")) << c.product;
        }
    }
    ASSERT_TRUE(PumpUntil([&] {
        return wnd->KeyboardChannel().IsOpen() && wnd->MouseChannel().IsOpen() && wnd->MousePadChannel().IsOpen() &&
               wnd->HeadsetChannel().IsOpen() && wnd->HubChannel().IsOpen();
    }));
    EXPECT_EQ(wnd->HeadsetChannel().wiredInterface.GetPath(), pathEnding("host-headset", "&col04"));
    EXPECT_EQ(wnd->HubChannel().wiredInterface.GetPath(), pathEnding("host-hub", "&col04"));
    EXPECT_EQ(wnd->KeyboardChannel().wiredInterface.GetPath(), pathEnding("host-keyboard", "&col04"));
    EXPECT_EQ(wnd->MouseChannel().wiredInterface.GetPath(), pathEnding("host-mouse", "&col04"));
    EXPECT_EQ(wnd->MousePadChannel().wiredInterface.GetPath(), pathEnding("host-pad", "&col04"));
    // The opened timers ask each device for its settings over its own channel.
    auto asked = [&](const char* product) {
        auto m = local.Devices().Snapshot(host[product].id);
        if (!m) return 0u;
        unsigned n = 0;
        for (auto c : m->commandCounts) n += c;
        return n;
    };
    EXPECT_TRUE(PumpUntil([&] { return asked("host-keyboard") > 0 && asked("host-mouse") > 0; }, 3000));
    for (const Case& c : cases) EXPECT_TRUE(Shown(c.commandRow == 0 ? 1 : (c.commandRow == 3 ? 2 : 0))) << c.product;
}

TEST_F(DeviceListTest, AnIdleMonitorAsksTheHostNothing) {
    local.Devices().PlugDefaults();
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1205) && Shown(kRowMouse1253); }));
    QTest::qWait(300);
    const auto asked = local.Devices().EnumerationCount();
    const unsigned passes = wnd->monitorPasses.load();
    QTest::qWait(500);  // some fifty passes of a monitor that polls
    EXPECT_EQ(local.Devices().EnumerationCount(), asked);
    // The device host tells of changes: the monitor sleeps until one comes (or a second has gone by).
    EXPECT_LE(wnd->monitorPasses.load() - passes, 2u);
    auto ids = local.Devices().Plug("keyboard-1268");
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1268); })) << "a change is still seen at once";
    EXPECT_GT(local.Devices().EnumerationCount(), asked);
    (void)ids;
}

// The host pages' light output repaints the page on view while the window is active: selecting a row and
// activating the window set what it reads.
TEST_F(DeviceListTest, SelectionAndActivationReachTheLightOutput) {
    local.Devices().PlugDefaults();
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(1) && Shown(2); }));
    for (int row : {2, 1}) {
        Row(row)->SetSelected(true);
        QCoreApplication::processEvents();
        EXPECT_EQ(wnd->SelectedDeviceRow, row);
    }
    ::SendMessage(wnd->GetHWND(), WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(wnd->WindowActive, 0);
    ::SendMessage(wnd->GetHWND(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(wnd->WindowActive, 1);
}

TEST_F(DeviceListTest, EachWirelessMouseSwitchesItsOwnWiredInputRow) {
    Start();
    EXPECT_EQ(wnd->WiredInputRowOf(23), 24);  // the first wireless mouse
    EXPECT_EQ(wnd->WiredInputRowOf(47), 48);  // the second one: its own input row, not 24
    EXPECT_EQ(wnd->WiredInputRowOf(50), -1);
}

TEST_F(DeviceListTest, ALinkThatDoesNotAnswerDoesNotHoldUpTheWindow) {
    auto ids = local.Devices().Plug("mouse-1253");
    Start();
    // The cable's open sequence has run (it starts the light thread): one still pending would find the
    // receiver without its link and rightly hide the row.
    ASSERT_TRUE(PumpUntil([&] {
        return Shown(kRowMouse1253) && Device(kRowMouse1253)->CommandChannel().IsOpen() &&
               Device(kRowMouse1253)->IsLightThreadRunning();
    }));
    bool ok = false;
    emu::ExecuteCommand(local.Devices(), {"reach", std::to_string(ids[0]), "off"}, &ok);
    ASSERT_TRUE(ok);
    CDeviceCommandChannel& ch = Device(kRowMouse1253)->CommandChannel();
    const auto t0 = std::chrono::steady_clock::now();
    local.Devices().Unplug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return ch.wireless.load() == 1 && ch.IsOpen(); }));
    // The link queries run off the UI thread: the window keeps handling messages meanwhile.
    int answered = 0;
    for (int i = 0; i < 20; ++i) answered += ::SendMessage(wnd->GetHWND(), WM_NULL, 0, 0) == 0;
    EXPECT_EQ(answered, 20);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    EXPECT_TRUE(Shown(kRowMouse1253));
}

// Every listed control, plugged or not, takes the profile of the game mode the bar selects: the shown
// game's, or the bar's first game's for a device that keeps one profile, while another game is shown.
TEST_F(DeviceListTest, ListedControlsTakeTheSelectedGamesProfileName) {
    const std::string folder = CMainWnd::GetUserDataFolder().str();
    CUsageStatistics statistics;
    GameModeState provisioned;
    ProvisionDefaultFiles(folder, CMainWnd::GetDefaultDataFolder().str(), statistics, provisioned);
    Json::Value list = CJsonFile::Load(folder + "brenx_gm.config");
    ASSERT_GE(list["gamemodeinfo"].size(), 3u);
    list["GmHardwareSelectIndex"] = 2;
    ASSERT_TRUE(CJsonFile::Save(folder + "brenx_gm.config", list));
    const std::string first = list["gamemodeinfo"][0]["game_uuid"].asString();
    const std::string third = list["gamemodeinfo"][2]["game_uuid"].asString();
    local.Devices().Plug("keyboard-1205");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1205) && Device(kRowKeyboard1205)->CommandChannel().IsOpen(); }));
    for (int row : {kRowKeyboard1205, kRowKeyboard1268, kRowMouse1215}) {
        CKorvaneUSBDevice* d = Device(row);
        ASSERT_NE(d, nullptr);
        SCOPED_TRACE(row);
        EXPECT_EQ(std::string(d->GetProfileName()), d->IsOnboardProfileMode() ? third : first);
    }
    // Back on the first game, every control follows.
    wnd->GameModes().activeIndex = 0;
    wnd->SelectGameModeButton(0);
    wnd->ReloadGameModePages();
    for (int row : {kRowKeyboard1205, kRowKeyboard1268, kRowMouse1215}) EXPECT_EQ(std::string(Device(row)->GetProfileName()), first);
}

// A language switch renames what the mouse controls wrote into their key lists themselves.
TEST_F(DeviceListTest, ALanguageSwitchRenamesTheListedMousesKeys) {
    local.Devices().Plug("mouse-1215");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowMouse1215) && Device(kRowMouse1215)->IsLightThreadRunning(); }));
    CPaintManagerUI* pm = wnd->GetPaintManager();
    auto firstName = [&] {
        auto* list = static_cast<CListUI*>(pm->FindSubControlByName(Device(kRowMouse1215), "device_setkeyinfo_list"));
        if (!list || list->GetCount() == 0) return std::string();
        auto* row = static_cast<CContainerUI*>(list->GetItemAt(0)->GetInterface(DUI_CTR_CONTAINER));
        return row && row->GetCount() > 0 ? std::string(row->GetItemAt(0)->GetText().GetData()) : std::string();
    };
    const std::string english = firstName();
    ASSERT_FALSE(english.empty());
    ::SendMessage(wnd->GetHWND(), UWM_LANGUAGE_CHANGED_MSG, 0, 0);  // Simplified Chinese
    const std::string chinese = firstName();
    EXPECT_FALSE(chinese.empty());
    EXPECT_NE(chinese, english);
    ::SendMessage(wnd->GetHWND(), UWM_LANGUAGE_CHANGED_MSG, 1, 0);
    EXPECT_EQ(firstName(), english);
}

// Fails its first enumerations, then hands on to the device host.
class FlakyBackend : public hid::Backend {
public:
    explicit FlakyBackend(hid::Backend& inner) : inner_(inner) {}
    bool EnumeratePaths(std::vector<std::string>& paths) override {
        if (failures_ > 0) {
            --failures_;
            return false;
        }
        return inner_.EnumeratePaths(paths);
    }
    std::unique_ptr<hid::Interface> Open(const std::string& p, bool r, bool w, bool e) override { return inner_.Open(p, r, w, e); }
    std::atomic<int> failures_{20};

private:
    hid::Backend& inner_;
};

TEST_F(DeviceListTest, AFailedEnumerationIsTriedAgainOnTheNextPass) {
    FlakyBackend flaky(*backend);
    hid::SetBackendForTesting(&flaky);
    local.Devices().Plug("keyboard-1205");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1205); }));
    EXPECT_EQ(flaky.failures_.load(), 0);
    ::DestroyWindow(wnd->GetHWND());
    QCoreApplication::processEvents();
    delete wnd;
    wnd = nullptr;
    hid::SetBackendForTesting(backend.get());
}

TEST(WindowDpi, FollowsTheMonitorsFullSize) {
    struct Case {
        int w, h, dpi;
    };
    for (const Case& c : {Case{1920, 1080, 96}, Case{1366, 768, 72}, Case{1600, 900, 72}, Case{2560, 1440, 144},
                          Case{2880, 1800, 144}, Case{3840, 2160, 192}, Case{1450, 900, 72}, Case{1451, 901, 96}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(ChooseWindowDpi(c.w, c.h), c.dpi);
    }
}

TEST(NotifyRoutes, TypesAreComparedExactlyAndShareHandlersAsTheTableSays) {
    EXPECT_EQ(FindNotifyRoute("Click"), nullptr);
    ASSERT_NE(FindNotifyRoute("click"), nullptr);
    const NotifyRoute* item = FindNotifyRoute("itemclick");
    const NotifyRoute* text = FindNotifyRoute("textchanged");
    const NotifyRoute* colour = FindNotifyRoute("colorchanged");
    ASSERT_TRUE(item && text && colour);
    EXPECT_TRUE(item->withSender == colour->withSender && text->withSender == colour->withSender);
    for (const char* quiet : {"mouseenter", "mouseleave"}) {
        const NotifyRoute* r = FindNotifyRoute(quiet);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(!r->withMessage && !r->withSender && !r->withNothing);
    }
    EXPECT_EQ(MainWindowNotifyRoutes().front().type, std::string("windowinit"));
}

}  // namespace
