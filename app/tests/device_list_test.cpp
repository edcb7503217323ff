// Dravik's main window on an in-process device host: the device list follows what is plugged.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/hid/tests/recording_backend.h"
#include "device_io/main_messages.h"
#include "app/default_files.h"
#include "app/main_wnd.h"
#include "app/notify_routes.h"
#include "app/program_values.h"
#include "app/tests/window_support.h"
#include "app/tests/host_window_fixture.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "devices/picture_buttons.h"
#include "devset/synchro_light_wnd.h"
#include "device_io/json_file.h"
#include "emulator/drivers/driver_host.h"
#include "emulator/products.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"

namespace {

using apptest::PumpUntil;

// Option rows of the default set's products.
constexpr int kRowMouse1193 = 6;
constexpr int kRowMouse1215 = 7;
constexpr int kRowKeyboard1205 = 9;
constexpr int kRowMouse1253 = 12;
constexpr int kRowKeyboard1268 = 16;
constexpr int kRowMouse1288 = 24;

class DeviceListTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        // The filter-driver mouse opens its drivers on the same host (the socket named in the environment).
        ASSERT_TRUE(StartHost(local.SocketPath(), kOptions));
        // A system message box (a filter-driver mouse whose drivers cannot be opened, on a loaded machine)
        // is answered at once rather than waiting for a click that never comes.
        SetMessageBoxHandlerForTesting([](const char*, const char*, UINT) { return IDOK; });
    }
    void TearDown() override {
        EndHost();
        SetMessageBoxHandlerForTesting(nullptr);
    }
    // The list on the real desktop layer and the settings as the earlier cases left them.
    static constexpr apptest::HostWindowOptions kOptions{.nullDesktop = false, .webcamIdle = false, .resetHostSettings = false};
    void Start() {
        ASSERT_TRUE(StartMainWindow());
        ASSERT_GT(wnd->FitCount(), 0);
    }
    CContainerUI* List() { return static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("device_select_layout")); }
    // The default set's rows (a host row among them) are listed.
    bool DefaultSetShown() {
        return AnyHostRowShown() && Shown(kRowMouse1193) && Shown(kRowMouse1215) && Shown(kRowKeyboard1205) &&
               Shown(kRowMouse1253);
    }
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

    // The game-mode bar's tabs and the light-synchronisation button, as the bar's skin brings them.
    struct GameModeControls {
        COptionUI* hardwareBar = nullptr;  // "7604_gm_tab_option"
        COptionUI* software = nullptr;
        COptionUI* hardware = nullptr;
        CTabLayoutUI* pages = nullptr;
        CButtonUI* sync = nullptr;
    };
    GameModeControls AddGameModeControls() {
        auto* root = static_cast<CContainerUI*>(wnd->GetPaintManager()->GetRoot());
        // The main skin brings them; a control of that name already there is the one used.
        auto add = [&](CControlUI* c, const char* name) {
            if (CControlUI* there = wnd->GetPaintManager()->FindControl(name)) {
                delete c;
                return there;
            }
            c->SetName(name);
            root->Add(c);
            return c;
        };
        GameModeControls g;
        g.hardwareBar = static_cast<COptionUI*>(add(new COptionUI(), "7604_gm_tab_option"));
        g.software = static_cast<COptionUI*>(add(new COptionUI(), "Software_gm_tab_option"));
        g.hardware = static_cast<COptionUI*>(add(new COptionUI(), "Hardware_gm_tab_option"));
        for (COptionUI* o : {g.hardwareBar, g.software, g.hardware}) o->SetGroup("gm_bar_tabs");
        g.hardwareBar->SetVisible(false);
        g.pages = static_cast<CTabLayoutUI*>(add(new CTabLayoutUI(), "brenx_gm_page_bar_tab"));
        for (int i = g.pages->GetCount(); i < 3; ++i) g.pages->Add(new CControlUI());
        g.sync = static_cast<CButtonUI*>(add(new CButtonUI(), "tongbu_btn"));
        g.sync->SetDisabledImage("img/sync_off.png");
        return g;
    }
    // A list refresh as the window makes one after a game mode was applied to a device.
    void RefreshList(int light24G = 1) { ::SendMessage(wnd->GetHWND(), UWM_24G_LIGHT_MODE_MSG, static_cast<WPARAM>(light24G), 0); }
    bool ContainerShown(int i) { return Row(i) && Row(i)->IsVisible(); }
    bool Selectable(int i) {
        CControlUI* select = wnd->GetPaintManager()->FindSubControlByName(Row(i), "device_select");
        return select && select->IsEnabled();
    }

    emu::DriverHost local;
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

// A skin whose list-row file yields nothing: each host row keeps its place with an empty row, so that a
// list row stays its option row (the product entries, built from the same file, are missing).
TEST_F(DeviceListTest, AHostRowTheSkinCannotBuildKeepsItsPlace) {
    // A tree of links to the staged skin's files (the program folder's "skin" is itself a link), less one.
    const std::string skin = home.Path() + "/skin";
    const std::string staged =
        std::filesystem::canonical(std::string(CPaintManagerUI::GetInstancePath().GetData()) + "skin").string();
    ASSERT_EQ(std::system(("cp -rs '" + staged + "' '" + skin + "'").c_str()), 0);
    const std::string row = "/XML/CustomControlXML/DeviceOption.xml";
    ASSERT_TRUE(std::filesystem::is_symlink(skin + row));
    ASSERT_EQ(std::remove((skin + row).c_str()), 0);
    ASSERT_TRUE(std::filesystem::exists(staged + row));
    CResourceManager::GetInstance()->Release();
    CPaintManagerUI::SetResourcePath((skin + "/").c_str());
    ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
    local.Devices().Plug("host-keyboard");
    Start();
    ASSERT_EQ(List()->GetCount(), kFirstDeviceControlEntry);
    ASSERT_TRUE(PumpUntil([&] { return Shown(1); })) << "the host keyboard's arrival shows list row 1";
    EXPECT_EQ(ShownCount(), 1);
}

TEST_F(DeviceListTest, TheDefaultSetIsListedAndAPlugShowsARowThatAnUnplugHides) {
    local.Devices().PlugDefaults();
    Start();
    ASSERT_TRUE(PumpUntil([&] { return DefaultSetShown(); })) << ShownRows();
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

// The monitor shows the window once, after its first scan. A later arrival leaves a shown window as it is
// (not raised, not restored from the task bar) and shows one hidden in the tray without raising it.
TEST_F(DeviceListTest, OnlyTheFirstScanShowsTheWindowAndALaterArrivalLeavesAShownOneAsItIs) {
    apptest::LogCapture log;
    auto shows = [&] {
        int n = 0;
        for (std::size_t at = log.Text().find("ShowMainWindow: shown"); at != std::string::npos;
             at = log.Text().find("ShowMainWindow: shown", at + 1))
            ++n;
        return n;
    };
    local.Devices().PlugDefaults();
    Start();
    ASSERT_TRUE(PumpUntil([&] { return DefaultSetShown(); })) << ShownRows();
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(wnd->GetHWND()); }));
    EXPECT_EQ(shows(), 1) << log.Text();

    ::ShowWindow(wnd->GetHWND(), SW_MINIMIZE);
    auto ids = local.Devices().Plug("keyboard-1268");
    ASSERT_FALSE(ids.empty());
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1268); }));
    EXPECT_TRUE(IsIconic(wnd->GetHWND()));
    EXPECT_EQ(shows(), 1);

    ::ShowWindow(wnd->GetHWND(), SW_HIDE);
    local.Devices().Unplug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return !Shown(kRowKeyboard1268); }));
    local.Devices().Replug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1268); }));
    EXPECT_TRUE(IsWindowVisible(wnd->GetHWND()));
    EXPECT_EQ(shows(), 2);
    EXPECT_NE(log.Text().find("ShowMainWindow: shown without raising"), std::string::npos);
}

TEST_F(DeviceListTest, AWirelessMouseMovesBetweenCableAndReceiverWithoutLosingItsEntry) {
    auto ids = local.Devices().Plug("mouse-1253");  // the cable, then its receiver
    ASSERT_EQ(ids.size(), 2u);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowMouse1253) && Device(kRowMouse1253)->CommandChannel().IsOpen(); }));
    CDeviceCommandChannel& ch = Device(kRowMouse1253)->CommandChannel();
    ASSERT_TRUE(PumpUntil([&] { return ch.wireless.load() == 0; })) << "on its cable while both are there";

    // The open after a switch runs on the device's worker; the row shows once it is back.
    local.Devices().Unplug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return ch.wireless.load() == 1 && ch.IsOpen(); }));
    EXPECT_TRUE(PumpUntil([&] { return Shown(kRowMouse1253); }));

    local.Devices().Replug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return ch.wireless.load() == 0 && ch.IsOpen(); }));
    EXPECT_TRUE(PumpUntil([&] { return Shown(kRowMouse1253); }));

    // The receiver going while the cable stays changes nothing; both gone hides the entry.
    local.Devices().Unplug(ids[1]);
    QTest::qWait(100);
    EXPECT_TRUE(ch.IsOpen());
    EXPECT_EQ(ch.wireless.load(), 0);
    local.Devices().Unplug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return !Shown(kRowMouse1253); }));
    // The close runs on the device's worker, after the row has gone.
    EXPECT_TRUE(PumpUntil([&] { return !ch.IsOpen(); }));
}

// A user folder whose files hold numbers beyond every range the program reads: a device's arrival reads
// them (the game mode it applies, the wireless light value) and Dravik goes on as before.
TEST_F(DeviceListTest, NumbersBeyondTheirRangeInTheUserFilesStopNothing) {
    const std::string folder = CMainWnd::GetUserDataFolder().str();
    CUsageStatistics statistics;
    GameModeState state;
    ProvisionDefaultFiles(folder, CMainWnd::GetDefaultDataFolder().str(), statistics, state);
    const std::string fixture = std::string(PYR_TEST_FIXTURES) + "/wild_values/";
    const std::string text = CJsonFile::ReadText(fixture + "Default_Game1.json");
    ASSERT_FALSE(text.empty());
    apptest::TempHome::WriteFile(folder + "Default_Game1.json", text);
    local.Devices().Plug("keyboard-1205");
    Start();
    // The opened timer, the game mode it applies and the list's refresh are through.
    ASSERT_TRUE(AwaitStart([&] { return Shown(kRowKeyboard1205) && Device(kRowKeyboard1205)->CommandChannel().IsOpen(); }));
    EXPECT_EQ(wnd->Light24GValue(), 10) << "a value beyond its range leaves the one in use";
    EXPECT_TRUE(Shown(kRowKeyboard1205));
    // The keyboard stores its own element; the value is left as the user wrote it.
    EXPECT_EQ(CJsonFile::Load(folder + "Default_Game1.json")["24GLight"], CJsonFile::Load(fixture + "Default_Game1.json")["24GLight"]);
}

// The refreshes that follow a game-mode apply or a 24GLight change name list row 0: the host mouse's row
// stays listed, as it was, while the host mouse stays plugged; it goes with the host mouse.
TEST_F(DeviceListTest, TheHostMousesRowStaysListedWhileTheHostMouseIsPlugged) {
    local.Devices().Plug("host-keyboard");
    const int hostMouse = local.Devices().Plug("host-mouse").at(0);
    Start();
    // Without the game-mode views: with them a selected row that keeps no game modes gives way to one that does.
    if (CControlUI* views = wnd->GetPaintManager()->FindControl("7604_gm_tab_option"))
        static_cast<CContainerUI*>(views->GetParent())->Remove(views);
    ASSERT_TRUE(PumpUntil([&] { return Shown(0) && Shown(1); }));
    Row(0)->SetSelected(true);
    local.Devices().Plug("keyboard-1205");  // its open asks the window to apply the game mode to it
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1205) && Device(kRowKeyboard1205)->IsLightThreadRunning(); }));
    QTest::qWait(100);
    EXPECT_TRUE(Shown(0));
    for (UINT msg : {UWM_APPLY_GAMEMODE_MSG, UWM_24G_LIGHT_MODE_MSG}) {
        SCOPED_TRACE(msg);
        ::SendMessage(wnd->GetHWND(), msg, msg == UWM_APPLY_GAMEMODE_MSG ? kRowKeyboard1205 : 1, 0);
        EXPECT_TRUE(Shown(0));
        EXPECT_TRUE(Row(0)->IsSelected()) << "its selection stays too";
    }
    // The host mouse and its receiver go: the row goes with them.
    for (const auto& d : local.Devices().List())
        if (d.product == "host-mouse" || d.product == "host-receiver") local.Devices().Unplug(d.id);
    ASSERT_TRUE(PumpUntil([&] { return !Shown(0); }));
    (void)hostMouse;
}

// The game-mode tabs follow the connected devices: a sole hardware game-mode device selects the hardware
// bar and stands alone in its view; beside a software game-mode device both views are offered, and the
// software view keeps the hardware device listed but not selectable; without one the hardware bar goes.
TEST_F(DeviceListTest, TheGameModeTabsAndViewsFollowTheConnectedDevices) {
    local.Devices().Plug("mouse-1193");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowMouse1193); }));
    const GameModeControls g = AddGameModeControls();
    RefreshList();
    EXPECT_TRUE(g.hardwareBar->IsVisible());
    EXPECT_TRUE(g.hardwareBar->IsEnabled());
    EXPECT_TRUE(g.hardwareBar->IsSelected());
    EXPECT_EQ(std::string(g.hardwareBar->GetText().GetData()), "Hardware games");  // the skin translates the id
    EXPECT_EQ(g.pages->GetCurSel(), 2);
    EXPECT_FALSE(g.software->IsEnabled());
    EXPECT_FALSE(g.hardware->IsEnabled());
    EXPECT_TRUE(Shown(kRowMouse1193) && Row(kRowMouse1193)->IsSelected() && Selectable(kRowMouse1193));
    EXPECT_FALSE(g.sync->IsVisible());

    // A software game-mode device beside it: both views are offered, the hardware one still on view.
    // An open light-synchronisation window loses the flash effect beside this mouse, and closes as its
    // button goes.
    local.Devices().Plug("keyboard-1205");
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1205); }));
    // The main window owns the window and deletes it when it closes: what it was told is kept as it goes.
    struct SyncWndSeen {
        int restriction = -1;
        bool third = true;
    } seen;
    struct RecordingSyncWnd : CSynchroLightWnd {
        explicit RecordingSyncWnd(SyncWndSeen& s) : out(s) {}
        ~RecordingSyncWnd() override { out = {GetEffectRestriction(), IsThirdEffectEnabled()}; }
        SyncWndSeen& out;
    };
    auto told = [&] {
        return wnd->lightSyncWindow ? SyncWndSeen{wnd->lightSyncWindow->GetEffectRestriction(),
                                                  wnd->lightSyncWindow->IsThirdEffectEnabled()}
                                    : seen;
    };
    wnd->lightSyncWindow = new RecordingSyncWnd(seen);
    RefreshList();
    EXPECT_TRUE(g.software->IsEnabled());
    EXPECT_TRUE(g.hardware->IsEnabled());
    EXPECT_TRUE(g.hardwareBar->IsSelected());
    EXPECT_TRUE(Row(kRowMouse1193)->IsSelected());
    EXPECT_FALSE(ContainerShown(kRowKeyboard1205)) << "the hardware view shows its device alone";
    EXPECT_EQ(told().restriction, 1);
    EXPECT_FALSE(told().third);
    EXPECT_FALSE(g.sync->IsVisible());
    EXPECT_EQ(wnd->lightSyncWindow, nullptr);

    // The software view: the keyboard takes the selection; the hardware mouse stays listed, its row shown
    // (on the first game) but not selectable.
    g.software->Selected(true, false);
    ASSERT_FALSE(g.hardwareBar->IsSelected());
    wnd->GameModes().activeIndex = wnd->GameModes().shownIndex = 0;
    RefreshList();
    EXPECT_TRUE(Row(kRowKeyboard1205)->IsSelected());
    EXPECT_TRUE(ContainerShown(kRowKeyboard1205));
    EXPECT_FALSE(Row(kRowMouse1193)->IsSelected());
    EXPECT_FALSE(Selectable(kRowMouse1193));
    EXPECT_TRUE(ContainerShown(kRowMouse1193));
    EXPECT_TRUE(g.sync->IsVisible()) << "the filter-driver mouse and the keyboard light together on the first game";

    // Without a hardware game-mode device the hardware bar goes, and a selected one gives way to the
    // hardware tab's first page.
    g.hardwareBar->Selected(true, false);
    for (const auto& d : local.Devices().List())
        if (d.product == "mouse-1193") local.Devices().Unplug(d.id);
    ASSERT_TRUE(PumpUntil([&] { return !wnd->HasHardwareGmDevice(); }));
    delete wnd->lightSyncWindow;
    wnd->lightSyncWindow = new RecordingSyncWnd(seen);
    RefreshList();
    EXPECT_EQ(told().restriction, 0);
    EXPECT_TRUE(told().third);
    EXPECT_FALSE(g.hardwareBar->IsVisible());
    EXPECT_FALSE(g.hardwareBar->IsEnabled());
    EXPECT_TRUE(g.hardware->IsSelected());
    EXPECT_EQ(g.pages->GetCurSel(), 0);
}

// "tongbu_btn" is offered while two shown devices can take one light: two wired devices can; a pair
// with a 2.4 GHz mouse only while its 24GLight is on. With fewer than two synchronised rows every
// selector is cleared and the button shows its disabled image.
TEST_F(DeviceListTest, TheLightSyncButtonFollowsTheRowsThatCanSynchronise) {
    local.Devices().Plug("keyboard-1205");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1205); }));
    const GameModeControls g = AddGameModeControls();
    g.software->Selected(true, false);
    struct Step {
        const char* plug;
        int row;
        int light24G;
        bool offered;
    };
    const Step steps[] = {{nullptr, 0, 1, false}, {"mouse-1253", kRowMouse1253, 0, false}, {nullptr, 0, 1, true},
                          {"mouse-1215", kRowMouse1215, 0, true}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.plug ? st.plug : "refresh");
        if (st.plug) {
            local.Devices().Plug(st.plug);
            ASSERT_TRUE(PumpUntil([&] { return Shown(st.row); }));
        }
        RefreshList(st.light24G);
        EXPECT_EQ(g.sync->IsVisible(), st.offered);
    }
    // One selected row is not a synchronisation: it is cleared.
    Row(kRowKeyboard1205)->SetSynchroSelected(true);
    RefreshList(0);
    EXPECT_FALSE(Row(kRowKeyboard1205)->IsSynchroSelected());
    EXPECT_EQ(std::string(g.sync->GetNormalImage()), "img/sync_off.png");
    // Two wired rows selected stay so.
    Row(kRowKeyboard1205)->SetSynchroSelected(true);
    Row(kRowMouse1215)->SetSynchroSelected(true);
    RefreshList(0);
    EXPECT_TRUE(Row(kRowKeyboard1205)->IsSynchroSelected());
    EXPECT_TRUE(Row(kRowMouse1215)->IsSynchroSelected());
}

// The bar's tiles are marked while a software game-mode device is connected; with only others the first
// game becomes the active, shown and previous one, and the tiles beyond it go.
TEST_F(DeviceListTest, TheBarsTilesAreMarkedWhileASoftwareGameModeDeviceIsConnected) {
    local.Devices().Plug("mouse-1193");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowMouse1193); }));
    auto* root = static_cast<CContainerUI*>(wnd->GetPaintManager()->GetRoot());
    std::vector<CWPButton*> tiles;
    for (int m = 0; m < 3; ++m) {
        const std::string name = "brenx_gm_button_" + std::to_string(m);
        auto* tile = dynamic_cast<CWPButton*>(wnd->GetPaintManager()->FindControl(name.c_str()));
        if (!tile) {
            tile = new CWPButton();
            tile->SetName(name.c_str());
            root->Add(tile);
        }
        tiles.push_back(tile);
    }
    CControlUI* add = wnd->GetPaintManager()->FindControl("brenx_gm_hard_add");
    if (!add) {
        add = new CControlUI();
        add->SetName("brenx_gm_hard_add");
        root->Add(add);
    }
    GameModeState& gm = wnd->GameModes();
    gm.barGameCount = 3;
    gm.activeIndex = gm.shownIndex = gm.previousIndex = 2;
    RefreshList();
    EXPECT_EQ(gm.activeIndex, 0);
    EXPECT_EQ(gm.shownIndex, 0);
    EXPECT_EQ(gm.previousIndex, 0);
    // The tiles' own flags: with only the filter-driver mouse the window shows its hardware games in place of
    // the bar.
    EXPECT_TRUE(tiles[0]->IsSelfVisible());
    EXPECT_FALSE(tiles[1]->IsSelfVisible());
    EXPECT_FALSE(tiles[2]->IsSelfVisible());
    EXPECT_FALSE(add->IsSelfVisible());

    local.Devices().Plug("keyboard-1205");
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowKeyboard1205); }));
    gm.barGameCount = 3;
    RefreshList();
    for (CWPButton* tile : tiles) EXPECT_TRUE(tile->IsVisible());
    EXPECT_TRUE(add->IsVisible()) << "room for another game on the bar";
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

    // An unknown id is killed at its first tick, through the window's own dispatch; 1 and 3 keep running.
    ::SetTimer(h, 5, 5);
    ::SetTimer(h, 3, 5);
    ::SetTimer(h, 1, 5);
    // A probe's timer set after them with the same period is due after them: once it has ticked, so have they.
    struct Probe : IWindowProc {
        bool ticked = false;
        LRESULT WindowProc(HWND, UINT msg, WPARAM, LPARAM) override {
            if (msg == WM_TIMER) ticked = true;
            return 0;
        }
    } probe;
    HWND probeWindow = CreateWindowHandle(&probe);
    ::SetTimer(probeWindow, 1, 5);
    EXPECT_TRUE(PumpUntil([&] { return probe.ticked; }, 10000));
    ::KillTimer(probeWindow, 1);
    DestroyWindowHandle(probeWindow);
    EXPECT_FALSE(::KillTimer(h, 5)) << "killed at its first tick";
    EXPECT_TRUE(::KillTimer(h, 3)) << "still armed";
    EXPECT_TRUE(::KillTimer(h, 1)) << "still armed";
    BOOL handled = FALSE;
    ::SetTimer(h, 5, 1000);
    EXPECT_EQ(wnd->OnTimer(WM_TIMER, 5, 0, handled), 0);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(::KillTimer(h, 5));
    // Control timers belong to the controls: the window's handling never kills them.
    const UINT_PTR control = CPaintManagerUI::kControlTimerIdBase + 77;
    ::SetTimer(h, control, 1000);
    wnd->OnTimer(WM_TIMER, control, 0, handled);
    EXPECT_TRUE(::KillTimer(h, control));
}

// The host mouse pad's read-backs: all ten profile blocks and the active one's light, or the active one
// alone; a slot byte beyond the ten changes nothing.
TEST_F(DeviceListTest, TheHostMousePadsReportsReadItsBlocksBack) {
    // The host products share their numbers: each takes its own rows when they come together.
    local.Devices().Plug("host-keyboard");
    local.Devices().Plug("host-mouse");
    const int pad = local.Devices().Plug("host-pad").at(0);
    Start();
    ASSERT_TRUE(PumpUntil([&] { return wnd->MousePadChannel().IsOpen(); }));
    HWND h = wnd->GetHWND();
    HostDeviceSettings& s = HostSettings();
    for (int p = 0; p < 10; ++p) ASSERT_TRUE(local.Devices().Poke(pad, "settings", 64 * p + 1, {static_cast<std::uint8_t>(p + 1)}));
    ASSERT_TRUE(local.Devices().Poke(pad, "settings", 2 * 64 + 3, {0}));  // slot 2: speed 0 in the pad, 2 on the page
    ASSERT_TRUE(local.Devices().Poke(pad, "settings", 0, {2}));
    // Each read-back goes through the pad's queue; the pages take it when it is back.
    auto settled = [&] { return PumpUntil([&] { return wnd->MousePadQueue().Idle(); }); };
    ::SendMessage(h, UWM_MOUSEPAD_PROFILES_CHANGED_MSG, 0, 0);
    ASSERT_TRUE(settled());
    for (int p = 1; p < 10; ++p) EXPECT_EQ(s.mousePadProfileImage[64 * p + 1], p + 1) << p;
    EXPECT_EQ(s.mousePadLight.profileIndex, 2);
    EXPECT_EQ(s.mousePadLight.light.mode, 3);
    EXPECT_EQ(s.mousePadLight.light.speed, 2);

    ASSERT_TRUE(local.Devices().Poke(pad, "settings", 5 * 64 + 1, {9}));
    ASSERT_TRUE(local.Devices().Poke(pad, "settings", 0, {5}));
    ::SendMessage(h, UWM_MOUSEPAD_ACTIVE_PROFILE_MSG, 0, 0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(s.mousePadLight.profileIndex, 5);
    EXPECT_EQ(s.mousePadLight.light.mode, 9);
    EXPECT_EQ(s.mousePadProfileImage[2 * 64 + 1], 3) << "the light slot 2 ran is kept in its slot";
    ASSERT_TRUE(local.Devices().Poke(pad, "settings", 0, {200}));
    ::SendMessage(h, UWM_MOUSEPAD_ACTIVE_PROFILE_MSG, 0, 0);
    ASSERT_TRUE(settled());
    EXPECT_EQ(s.mousePadLight.profileIndex, 5) << "a slot byte beyond the ten changes nothing";
    EXPECT_EQ(s.mousePadLight.light.mode, 9);
}

// The wireless mice's status polls run while the window is shown and pause while it is hidden.
TEST_F(DeviceListTest, TheMiceStatusPollsFollowTheWindowsTrayShowAndHide) {
    local.Devices().Plug("mouse-1253");
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowMouse1253); }));
    CKorvaneUSBDevice* mouse = Device(kRowMouse1253);
    ASSERT_TRUE(mouse->HasPowerIndicator());
    HWND h = wnd->GetHWND();
    ASSERT_TRUE(PumpUntil([&] { return ::IsWindowVisible(h); }));
    EXPECT_EQ(mouse->IsStatusPollPaused(), 0) << "the window showed itself after the first scan";
    ::SendMessage(h, UIMSG_TRAYICON, 0, WM_LBUTTONUP);  // the visible window hides
    EXPECT_FALSE(::IsWindowVisible(h));
    EXPECT_EQ(mouse->IsStatusPollPaused(), 1);
    ::SendMessage(h, UIMSG_TRAYICON, 0, WM_LBUTTONUP);
    EXPECT_TRUE(::IsWindowVisible(h));
    EXPECT_EQ(mouse->IsStatusPollPaused(), 0);
}

// Timer 1027 floats the special game mode's top bar at (701, 0), without its picture, hidden.
TEST_F(DeviceListTest, TheSpecialModeTimerFloatsTheTopBarAt701AndHidesIt) {
    Start();
    CControlUI* top = wnd->GetPaintManager()->FindControl("special_gm_top");
    ASSERT_NE(top, nullptr);
    top->SetVisible(true);
    top->SetBkImage("img/logo.png");
    wnd->GameModes().specialKind = 2;
    BOOL handled = FALSE;
    wnd->OnTimer(WM_TIMER, 1027, 0, handled);
    EXPECT_TRUE(top->IsFloat());
    EXPECT_EQ(top->GetFixedXY().cx, wnd->GetPaintManager()->GetDPIObj()->Scale(701)) << "701 at the window's DPI";
    EXPECT_EQ(top->GetFixedXY().cy, 0);
    EXPECT_FALSE(top->IsVisible());
    EXPECT_STREQ(top->GetBkImage(), "");
}

TEST_F(DeviceListTest, InputReportsOfTheHostKeyboardReachTheWindowsTimers) {
    auto ids = local.Devices().Plug("host-keyboard");
    ASSERT_FALSE(ids.empty());
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(1); })) << "the host keyboard's row";
    // The listener arms the read-back timer, whose message asks for the keyboard's settings. A report sent
    // before the listener has the keyboard open reaches nobody: it is sent again until one is read back.
    auto nextSend = std::chrono::steady_clock::now();
    EXPECT_TRUE(PumpUntil([&] {
        if (std::chrono::steady_clock::now() >= nextSend) {
            EXPECT_TRUE(local.Devices().SendInput(ids[0], 0x401));
            nextSend = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        }
        return wnd->KeyboardProfileReadBacks() > 0;
    }, 10000));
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

// The main window's own pad is listed by its name and shows its page; a hard pad plugged beside the default
// set (whose host keyboard holds the rows the pads share their numbers with) reaches its own row.
TEST_F(DeviceListTest, TheHostPadIsNamedAndAHardPadBesideTheDefaultSetShowsItsRow) {
    constexpr int kRowHostPad = 2, kRowHardPad = 5;
    local.Devices().PlugDefaults();
    Start();
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowHostPad) && Shown(kRowKeyboard1205); })) << ShownRows();
    CControlUI* name = wnd->GetPaintManager()->FindSubControlByName(Row(kRowHostPad), "device_select_name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name->GetText()), "BRENX Sarnet P1");
    Row(kRowHostPad)->SetSelected(true);
    wnd->OnDeviceSelected();
    auto* pages = static_cast<CTabLayoutUI*>(wnd->GetPaintManager()->FindControl("brenx_device_switch"));
    EXPECT_EQ(pages->GetCurSel(), kRowHostPad);
    EXPECT_TRUE(wnd->GetPaintManager()->FindControl("brenx_mp_picture")->IsVisible());

    local.Devices().Plug("host-pad-hard");
    ASSERT_TRUE(PumpUntil([&] { return Shown(kRowHardPad) && Device(kRowHardPad)->CommandChannel().IsOpen(); })) << ShownRows();
    EXPECT_TRUE(Shown(kRowHostPad));
    Snapshot("device_list_pads");
}

// A listed mouse's page lists its keys the first time it is shown, on the outline of the mouse; a listed
// keyboard's picture labels its caps. So in each language.
TEST_F(DeviceListTest, TheListedPagesShowTheirKeysWhenFirstShown) {
    local.Devices().Plug("mouse-1215");
    local.Devices().Plug("keyboard-1205");
    Start();
    // The opened timers have filled the pages.
    ASSERT_TRUE(AwaitStart([&] {
        return Shown(kRowMouse1215) && Shown(kRowKeyboard1205) && Device(kRowMouse1215)->CommandChannel().IsOpen() &&
               Device(kRowKeyboard1205)->CommandChannel().IsOpen();
    }));
    auto show = [&](int row) {
        Row(row)->SetSelected(true);
        wnd->OnDeviceSelected();
        QCoreApplication::processEvents();
    };
    CPaintManagerUI* pm = wnd->GetPaintManager();
    const char* languages[] = {"cn", "en", "tw"};
    for (int language : {1, 0, 2}) {
        SCOPED_TRACE(languages[language]);
        if (language != 1) ::SendMessage(wnd->GetHWND(), UWM_LANGUAGE_CHANGED_MSG, static_cast<WPARAM>(language), 0);
        show(kRowMouse1215);
        auto* list = static_cast<CListUI*>(pm->FindSubControlByName(Device(kRowMouse1215), "device_setkeyinfo_list"));
        ASSERT_NE(list, nullptr);
        int listed = 0;
        for (int i = 0; i < list->GetCount(); ++i) {
            auto* item = static_cast<CContainerUI*>(list->GetItemAt(i));
            if (!item->IsVisible()) continue;
            ++listed;
            EXPECT_FALSE(item->GetItemAt(0)->GetText().IsEmpty()) << i;
        }
        EXPECT_GE(listed, 5) << "the mouse's buttons are listed at its page's first showing";
        Snapshot((std::string("mouse_page_") + languages[language]).c_str());

        show(kRowKeyboard1205);
        for (auto [key, legend] : {std::pair{0, "Esc"}, {42, "Tab"}, {64, "A"}, {1, "F1"}})
            EXPECT_EQ(std::string(pm->FindSubControlByName(Device(kRowKeyboard1205), ("key_" + std::to_string(key)).c_str())->GetText()), legend);
        Snapshot((std::string("keyboard_page_") + languages[language]).c_str());
    }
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
    // Selected once the start has listed the whole set and shown the window: a later arrival refreshes
    // the list's views, which may move the selection on.
    ASSERT_TRUE(PumpUntil([&] {
        return Shown(1) && Shown(2) && DefaultSetShown() && IsWindowVisible(wnd->GetHWND()) && wnd->DeviceQueuesIdle();
    }));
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
    local.Devices().Plug("mouse-1253");
    auto second = local.Devices().Plug("mouse-1288");  // its cable, then its receiver
    ASSERT_EQ(second.size(), 2u);
    Start();
    EXPECT_EQ(wnd->WiredInputRowOf(23), 24);  // the first wireless mouse
    EXPECT_EQ(wnd->WiredInputRowOf(47), 48);  // the second one: its own input row, not 24
    EXPECT_EQ(wnd->WiredInputRowOf(50), -1);
    CKorvaneUSBDevice* first = Device(kRowMouse1253);
    CKorvaneUSBDevice* mouse = Device(kRowMouse1288);
    ASSERT_TRUE(PumpUntil([&] {
        return first->InputChannel().IsOpen() && mouse->InputChannel().IsOpen() && mouse->CommandChannel().IsOpen() &&
               mouse->CommandChannel().wireless.load() == 0;
    }));
    const std::string firstInput = first->InputChannel().wiredInterface.GetPath();
    EXPECT_EQ(mouse->InputChannel().wiredInterface.GetPath(), wnd->LiveRow(48).path);

    // The second mouse's cable goes: it moves to its receiver and only its own wired input closes.
    local.Devices().Unplug(second[0]);
    ASSERT_TRUE(PumpUntil([&] { return mouse->CommandChannel().wireless.load() == 1 && mouse->CommandChannel().IsOpen(); }));
    EXPECT_FALSE(mouse->InputChannel().IsOpen());
    EXPECT_TRUE(first->InputChannel().IsOpen()) << "the first mouse's input is not the second's";
    EXPECT_EQ(first->InputChannel().wiredInterface.GetPath(), firstInput);

    local.Devices().Replug(second[0]);
    ASSERT_TRUE(PumpUntil([&] {
        return mouse->CommandChannel().wireless.load() == 0 && mouse->CommandChannel().IsOpen() && mouse->InputChannel().IsOpen();
    }));
    EXPECT_EQ(mouse->InputChannel().wiredInterface.GetPath(), wnd->LiveRow(48).path);
    EXPECT_EQ(first->InputChannel().wiredInterface.GetPath(), firstInput);
}

TEST_F(DeviceListTest, ALinkThatDoesNotAnswerDoesNotHoldUpTheWindow) {
    hidtest::RecordingBackend recorder(*backend);  // every transfer noted with its thread
    hid::SetBackendForTesting(&recorder);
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
    const std::size_t before = recorder.TransfersOnThisThread();
    local.Devices().Unplug(ids[0]);
    ASSERT_TRUE(PumpUntil([&] { return ch.wireless.load() == 1 && ch.IsOpen(); }));
    // The link queries run off the UI thread: the window keeps handling messages meanwhile.
    int answered = 0;
    for (int i = 0; i < 20; ++i) answered += ::SendMessage(wnd->GetHWND(), WM_NULL, 0, 0) == 0;
    EXPECT_EQ(answered, 20);
    EXPECT_EQ(recorder.TransfersOnThisThread(), before) << "the window's thread asked the receiver itself";
    EXPECT_TRUE(Shown(kRowMouse1253));
    ::DestroyWindow(wnd->GetHWND());
    QCoreApplication::processEvents();
    delete wnd;
    wnd = nullptr;
    hid::SetBackendForTesting(backend.get());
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


// The threads of this process other than the device host's and the UI library's pool.
struct ProcessCounts {
    int threads = 0, fds = 0;
    std::string names, fdKinds;
};
ProcessCounts CountProcess() {
    ProcessCounts c;
    std::map<std::string, int> kinds;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(e.path(), ec).string();
        if (ec) continue;  // the directory's own descriptor, gone by now
        ++c.fds;
        ++kinds[target.substr(0, target.find_first_of(":["))];
    }
    for (const auto& [kind, n] : kinds) c.fdKinds += kind + " " + std::to_string(n) + ", ";
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name == "devhost" || name.rfind("Thread (pooled)", 0) == 0 || name.rfind("QThreadPool", 0) == 0) continue;
        ++c.threads;
        c.names += name + ", ";
    }
    return c;
}

// Every listed product and the main window's own devices plugged and unplugged twice (receivers
// included): the threads their controls ran while open (queues' workers, light threads, frame senders,
// input readers, the filter drivers' event threads) and the descriptors they polled are given back, so
// the process ends with the threads and descriptors it had before the first plug.
TEST_F(DeviceListTest, DevicesPluggedAndUnpluggedLeaveNoThreadBehind) {
    Start();
    PumpUntil([] { return false; }, 500);
    const ProcessCounts before = CountProcess();
    std::vector<std::string> products;
    std::set<int> rows;
    for (const emu::ProductSpec& p : emu::Products()) {
        if (p.kind < kKindKeyboard || p.kind > kKindHub) continue;  // a receiver comes with its mouse
        if (p.pid == 0 || p.tableRow < 0 || !rows.insert(p.tableRow).second) continue;
        products.push_back(p.name);
    }
    for (const std::string& p : emu::DefaultProducts())
        if (p.rfind("host-", 0) == 0) products.push_back(p);
    for (int round = 0; round < 2; ++round) {
        std::vector<int> ids;
        for (const std::string& p : products)
            for (int id : local.Devices().Plug(p)) ids.push_back(id);
        ASSERT_GE(ids.size(), 17u);
        // Opened, their light threads started.
        ASSERT_TRUE(AwaitStart([&] { return ShownCount() >= 12; })) << ShownRows();
        EXPECT_GT(CountProcess().threads, before.threads);
        for (int id : ids) local.Devices().Unplug(id);
        ASSERT_TRUE(PumpUntil([&] { return ShownCount() == 0; }, 30000)) << ShownRows();
    }
    // A device's queue gives its worker back once it has had nothing to do for a while.
    ProcessCounts after;
    EXPECT_TRUE(PumpUntil([&] {
        after = CountProcess();
        return after.threads <= before.threads && after.fds <= before.fds;
    }, 30000)) << "threads " << before.threads << " -> " << after.threads << " (" << after.names << "); fds "
               << before.fds << " (" << before.fdKinds << ") -> " << after.fds << " (" << after.fdKinds << ")";
}

}  // namespace
