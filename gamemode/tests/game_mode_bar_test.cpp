// The game-mode bar as the lists build it, and the switch of the active game on every device of a device
// host: by a tile, by the special tile and by a device's own profile button.
#include "gamemode/tests/game_mode_window_rig.h"

#include "emulator/device_host.h"
#include "emulator/products.h"


namespace {

using namespace gmtest;

class GameModeBarTest : public GameModeDevicesTest {
protected:
    CWPButton* Tile(const std::string& name) { return dynamic_cast<CWPButton*>(Pm()->FindControl(name.c_str())); }
    CContainerUI* Box(const char* name) { return dynamic_cast<CContainerUI*>(Pm()->FindControl(name)); }
    void Select(const char* name) {
        TNotifyUI msg;
        msg.sType = "click_wpselect";  // what a click on a tile's picture sends
        msg.pSender = Pm()->FindControl(name);
        ASSERT_NE(msg.pSender, nullptr) << name;
        wnd->Notify(msg);
        Settle();
    }
    void Report(int index) {
        ::SendMessage(wnd->GetHWND(), UWM_DEVICE_GAMEMODE_CHANGED_MSG, static_cast<WPARAM>(index), 1);
        Settle();
    }
    // bar games Game0.. (their profiles are the rig's), then library games without profiles of their own.
    void WriteList(int bar, int library, int active) {
        Json::Value list;
        for (int g = 0; g < bar + library; ++g) {
            Json::Value entry;
            entry["game_uuid"] = g < bar ? "Game" + std::to_string(g) : "Lib" + std::to_string(g);
            entry["game_mode"] = "Game " + std::to_string(g);
            entry["GamePosition"] = g < bar ? 1 : 0;
            entry["GameImagePath"] = "gamemode/no_image.png";
            if (g < bar) entry["AppPath"] = "C:\\Games\\game" + std::to_string(g) + ".exe";
            list["gamemodeinfo"].append(entry);
        }
        list["GmHardwareSelectIndex"] = active;
        ASSERT_TRUE(CJsonFile::Save(Folder() + "brenx_gm.config", list));
    }
    // Reports() of each device.
    std::map<std::string, std::uint32_t> AllReports() {
        std::map<std::string, std::uint32_t> n;
        for (const auto& entry : ids_) n[entry.first] = Reports(entry.first.c_str());
        return n;
    }
    std::uint8_t Byte0(const char* product) { return Memory(product, "settings").at(0); }
    // Plugs the first of the seven mice that rewrite a game's record the host answers commands for, and
    // waits until it is open; its name.
    std::string PlugRecordMouse() {
        std::string product;
        for (const char* name : {"mouse-1270", "mouse-1275", "mouse-1310", "mouse-1288", "mouse-1289", "mouse-1253", "mouse-1254"})
            if (const emu::ProductSpec* p = emu::FindProduct(name); p && p->answersCommands) {
                product = name;
                break;
            }
        if (product.empty()) return product;
        ids_[product] = local.Devices().Plug(product).at(0);
        const std::uint16_t pid = emu::FindProduct(product)->pid;
        int row = -1;
        PumpUntil([&] {
            for (int r = 0; r < 40; ++r)
                if (Open(r) && Device(r)->GetHidInterface().pid == pid) row = r;
            return row >= 0;
        });
        // Its open timer and the game mode it takes are through.
        if (row < 0 || !AwaitStart([&] { return Open(row); })) return {};
        return Device(row)->IsOnboardProfileMode() ? product : std::string();
    }
};

// ---------------------------------------------------------------------------------------------
// The bar and the library pages.

TEST_F(GameModeBarTest, TheBarHoldsSevenTilesAndTheLibraryPagesOfTwelveEndWithTheAddTile) {
    struct Case {
        int bar, library;
    };
    for (const Case c : {Case{3, 0}, {3, 7}, {3, 12}, {5, 0}, {5, 7}, {5, 12}}) {
        SCOPED_TRACE(std::to_string(c.bar) + " bar games, " + std::to_string(c.library) + " library games");
        WriteList(c.bar, c.library, 0);
        wnd->BuildGameModeBar();
        ASSERT_EQ(wnd->GameModes().barGameCount, c.bar);

        // A spacer, seven tiles, a spacer.
        CContainerUI* bar = Box("brenx_Hardware_gm_bar");
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(bar->GetCount(), 9);
        EXPECT_EQ(dynamic_cast<CWPButton*>(bar->GetItemAt(0)), nullptr);
        EXPECT_EQ(dynamic_cast<CWPButton*>(bar->GetItemAt(8)), nullptr);
        for (int j = 0; j < 7; ++j) {
            SCOPED_TRACE(j);
            auto* tile = dynamic_cast<CWPButton*>(bar->GetItemAt(j + 1));
            ASSERT_NE(tile, nullptr);
            if (j < c.bar) {
                EXPECT_EQ(tile->GetTileType(), CWPButton::kTileGame);
                EXPECT_EQ(tile->GetName().str(), "brenx_gm_button_" + std::to_string(j));
                EXPECT_TRUE(tile->IsVisible());  // the host has devices that keep software game modes
                EXPECT_EQ(tile->GetGmColor(), 0xFF0099FFu);
                EXPECT_EQ(tile->GetGameName().str(), "Game " + std::to_string(j));
            } else if (j == c.bar) {
                EXPECT_EQ(tile->GetTileType(), CWPButton::kTileSpecial);
                EXPECT_EQ(tile->GetName().str(), "brenx_gm_special");
                EXPECT_FALSE(tile->IsVisible());
                EXPECT_EQ(tile->GetGmColor(), 0xFF0099FFu);
            } else if (j == c.bar + 1) {
                EXPECT_EQ(tile->GetTileType(), CWPButton::kTileAdd);
                EXPECT_EQ(tile->GetName().str(), "brenx_gm_hard_add");
                EXPECT_EQ(tile->IsVisible(), c.bar < 5);  // five bar games fill the bar
            } else {
                EXPECT_EQ(tile->GetTileType(), CWPButton::kTileNone);
                EXPECT_FALSE(tile->IsVisible());
                EXPECT_FALSE(tile->IsEnabled());
            }
        }

        // Pages of two rows of six: the library games in order, the add tile, empty places to the page's end.
        CContainerUI* pages = Box("brenx_gm_bar");
        ASSERT_NE(pages, nullptr);
        const int pageCount = c.library / 12 + 1;
        ASSERT_EQ(pages->GetCount(), pageCount);
        int position = 0;
        for (int p = 0; p < pageCount; ++p) {
            auto* page = dynamic_cast<CContainerUI*>(pages->GetItemAt(p));
            ASSERT_NE(page, nullptr);
            ASSERT_EQ(page->GetCount(), 2);
            for (int r = 0; r < 2; ++r) {
                auto* row = dynamic_cast<CContainerUI*>(page->GetItemAt(r));
                ASSERT_NE(row, nullptr);
                ASSERT_EQ(row->GetCount(), 6);
                for (int k = 0; k < 6; ++k, ++position) {
                    SCOPED_TRACE("library place " + std::to_string(position));
                    auto* tile = dynamic_cast<CWPButton*>(row->GetItemAt(k));
                    ASSERT_NE(tile, nullptr);
                    if (position < c.library) {
                        EXPECT_EQ(tile->GetTileType(), CWPButton::kTileGame);
                        EXPECT_EQ(tile->GetName().str(), "brenx_gm_button_" + std::to_string(c.bar + position));
                        EXPECT_EQ(tile->GetGmColor(), 0u);
                    } else {
                        EXPECT_EQ(tile->GetTileType(), position == c.library ? CWPButton::kTileAdd : CWPButton::kTileNone);
                    }
                }
            }
        }
        // One page option each; the first is chosen.
        CContainerUI* selector = Box("brenx_gm_page_bar");
        ASSERT_NE(selector, nullptr);
        ASSERT_EQ(selector->GetCount(), pageCount);
        auto* first = dynamic_cast<COptionUI*>(Pm()->FindControl("brenx_gm_page_option_0"));
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->IsSelected());
        EXPECT_GE(selector->GetInset().left, 0);
        EXPECT_EQ(static_cast<CTabLayoutUI*>(pages)->GetCurSel(), 0);

        // The bar games' program paths, in bar order.
        const GameAppPathList& paths = wnd->GameAppPaths();
        ASSERT_EQ(static_cast<int>(paths.appPaths.size()), c.bar);
        for (int j = 0; j < c.bar; ++j) EXPECT_EQ(paths.appPathGameIndex.at(j), j);
    }
}

// At every DPI the window is 1450 x 900 scaled and the bar's five tiles stand in it, under the device
// pages, at their size and spacing, without scrolling; the library's rows fill their 1397. The bar and the
// library are kept as pictures with PYR_SNAPSHOT_DIR set.
TEST_F(GameModeBarTest, TheTilesScaleWithTheDpiAndStandUnderThePages) {
    WriteList(5, 7, 1);
    for (int dpi : {72, 96, 144}) {
        SCOPED_TRACE(dpi);
        wnd->FitWindowToDpi(dpi);
        const auto S = [dpi](int n) { return n * dpi / 96; };
        QImage shot = Pm()->Snapshot();  // lays the window out
        EXPECT_EQ(shot.width(), S(1450));
        EXPECT_EQ(shot.height(), S(900));
        if (const char* keep = getenv("PYR_SNAPSHOT_DIR"))
            shot.save(QString(keep) + "/gamemode_bar_" + QString::number(dpi) + ".png");
        // The shown tiles: five games (the special and add tiles stay hidden with five).
        std::vector<RECT> tiles;
        for (int j = 1; j <= 7; ++j)
            if (CControlUI* t = Box("brenx_Hardware_gm_bar")->GetItemAt(j); t->IsVisible()) tiles.push_back(t->GetPos());
        ASSERT_EQ(tiles.size(), 5u);
        const RECT pages = Pm()->FindControl("brenx_device_switch")->GetPos();
        for (std::size_t j = 0; j < tiles.size(); ++j) {
            SCOPED_TRACE(j);
            EXPECT_NEAR(tiles[j].right - tiles[j].left, S(222), 1);
            EXPECT_NEAR(tiles[j].bottom - tiles[j].top, S(322), 1);
            if (j > 0) {
                EXPECT_NEAR(tiles[j].left - tiles[j - 1].right, S(13), 1);
            }
            EXPECT_GE(tiles[j].left, 0);
            EXPECT_LE(tiles[j].right, shot.width());
            EXPECT_GE(tiles[j].top, pages.bottom);
            EXPECT_LE(tiles[j].bottom, shot.height());
        }
        // The library: the tab shows it below the bar and scrolls it into view.
        ASSERT_TRUE(static_cast<COptionUI*>(Pm()->FindControl("Hardware_gm_tab_option"))->IsEnabled());
        static_cast<COptionUI*>(Pm()->FindControl("Hardware_gm_tab_option"))->Selected(true, true);
        shot = Pm()->Snapshot();
        if (const char* keep = getenv("PYR_SNAPSHOT_DIR"))
            shot.save(QString(keep) + "/gamemode_library_" + QString::number(dpi) + ".png");
        auto* page = dynamic_cast<CContainerUI*>(Box("brenx_gm_bar")->GetItemAt(0));
        ASSERT_NE(page, nullptr);
        auto* row = dynamic_cast<CContainerUI*>(page->GetItemAt(0));
        const RECT a = row->GetItemAt(0)->GetPos(), b = row->GetItemAt(5)->GetPos();
        EXPECT_NEAR(b.right - a.left, S(1397), 6);  // eleven roundings at 72 DPI
        EXPECT_NEAR(page->GetPos().bottom - page->GetPos().top, S(650), 1);
        EXPECT_GE(a.top, pages.bottom) << "the first row in view";
        EXPECT_LE(a.bottom, shot.height());
        EXPECT_LE(b.right, shot.width());
        static_cast<COptionUI*>(Pm()->FindControl("Software_gm_tab_option"))->Selected(true, true);
    }
    wnd->FitWindowToDpi(96);
}

TEST_F(GameModeBarTest, ThePageSelectorsInsetIsNeverNegative) {
    const CDPI& dpi = *Pm()->GetDPIObj();
    const int width = dpi.ScaleBack(Pm()->GetClientSize().cx);
    // 60 page options (16 wide, 10 apart) are wider than the window: they start at its edge.
    WriteList(5, 60 * 12 - 1, 0);
    wnd->BuildGameModeBar();
    CContainerUI* selector = Box("brenx_gm_page_bar");
    ASSERT_EQ(selector->GetCount(), 60);
    ASSERT_GT(60 * 16 + 59 * 10, width);
    EXPECT_EQ(selector->GetInset().left, 0);
    // Two are centred.
    WriteList(5, 13, 0);
    wnd->BuildGameModeBar();
    ASSERT_EQ(selector->GetCount(), 2);
    EXPECT_NEAR(dpi.ScaleBack(selector->GetInset().left), (width - (2 * 16 + 10)) / 2, 2);
}

// ---------------------------------------------------------------------------------------------
// Sending the index.

TEST_F(GameModeBarTest, OnlyZeroToNineIsSentAndEachDeviceIsToldTheIndexItRuns) {
    for (const char* product : {"host-hub", "host-pad-hard"})
        ASSERT_TRUE(local.Devices().Poke(ids_[product], "settings", 0, {7}));
    const auto before = AllReports();
    for (int index : {-1, 10, 255}) {
        wnd->SendGameModeIndexToDevices(index);
        Settle();
        EXPECT_EQ(AllReports(), before) << index << " names no slot";
    }
    wnd->SendGameModeIndexToDevices(3);
    Settle();
    // Those that hold a record per game run game 3's.
    for (const char* product : {"host-keyboard", "host-mouse", "host-pad", "keyboard-1205", "mouse-1215"})
        EXPECT_EQ(Byte0(product), 3) << product;
    EXPECT_EQ(Byte0("host-hub"), 0);
    EXPECT_EQ(Byte0("host-pad-hard"), 0) << "it keeps no game modes on board";
    EXPECT_EQ(Reports("host-headset"), before.at("host-headset"));
}

// ---------------------------------------------------------------------------------------------
// Switching by a tile, the special tile and a device's report.

TEST_F(GameModeBarTest, RazovIrizStaysActiveAndShowsTheSpecialTile) {
    GameModeState& g = wnd->GameModes();
    g.specialKind = 0;
    // What the special mode gives its tile when it shows it.
    Tile("brenx_gm_special")->SetGameName("Razov Iriz");
    Tile("brenx_gm_special")->SetLedColor(0xFF102030);
    Select("brenx_gm_special");
    EXPECT_EQ(g.activeIndex, 5);
    EXPECT_EQ(Pm()->FindControl("gm_name_label")->GetText().str(), "Razov Iriz");
    EXPECT_EQ(wnd->activeLedColor, 0xFF102030u);
    EXPECT_EQ(g.previousIndex, 5) << "the watcher's next pass keeps it";
    EXPECT_EQ(g.shownIndex, -1);
    EXPECT_EQ(g.specialShown, 1);
    EXPECT_EQ(Byte0("host-keyboard"), 5);
    EXPECT_EQ(Byte0("keyboard-1205"), 5);
    // Another special mode's kind: the tile does nothing.
    Select("brenx_gm_button_2");
    ASSERT_EQ(g.activeIndex, 2);
    g.specialKind = 2;
    Select("brenx_gm_special");
    EXPECT_EQ(g.activeIndex, 2);
    EXPECT_EQ(Byte0("host-keyboard"), 2);
}

// A click on a bar tile moves every device of the host to that game. The seven mice take the index alone at
// offset 0 (bar game 0's record stays whole), then the game's record at its place.
TEST_F(GameModeBarTest, ATileClickSetsEveryDevice) {
    const std::string mouse = PlugRecordMouse();
    ASSERT_FALSE(mouse.empty()) << "none of the seven mice keeps its game modes on board";
    std::vector<std::uint8_t> slot0(128), slot3(128, 0xEE);
    for (int i = 0; i < 128; ++i) slot0[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x40 + i % 64);
    ASSERT_TRUE(local.Devices().Poke(ids_[mouse], "settings", 0, slot0));
    ASSERT_TRUE(local.Devices().Poke(ids_[mouse], "settings", 3 * 128, slot3));
    ASSERT_TRUE(local.Devices().Poke(ids_["host-hub"], "settings", 0, {7}));

    Select("brenx_gm_button_3");
    const GameModeState& g = wnd->GameModes();
    EXPECT_EQ(g.activeIndex, 3);
    EXPECT_EQ(g.previousIndex, 3);
    EXPECT_EQ(Tile("brenx_gm_button_3")->IsSelected(), 1);
    EXPECT_EQ(Tile("brenx_gm_button_1")->IsSelected(), 0);
    for (const char* product : {"host-keyboard", "host-mouse", "host-pad", "keyboard-1205", "mouse-1215", mouse.c_str()})
        EXPECT_EQ(Byte0(product), 3) << product;
    EXPECT_EQ(Byte0("host-hub"), 0);
    const auto settings = Memory(mouse.c_str(), "settings");
    EXPECT_EQ(Bytes(settings, 1, 127), Bytes(slot0, 1, 127)) << "bar game 0's record stays whole";
    EXPECT_EQ(settings[3 * 128 + 0], 3) << "game 3's record names the active game";
    EXPECT_EQ(settings[3 * 128 + 59], 5) << "and the bar's count";
    // The active tile again sends nothing.
    const auto after = AllReports();
    Select("brenx_gm_button_3");
    EXPECT_EQ(AllReports(), after);
}

// A tile click hands the new game's values of the selected listed keyboard or mouse to the desktop: a
// keyboard's repeat rate and delay; a mouse's speed 2s + 2, precision, wheel lines (scroll + 1, or -1 for a
// page) and double-click time (max - value) x 70 + 200 ms.
TEST_F(GameModeBarTest, ATileClickHandsTheSelectedListedDevicesNewGameToTheDesktop) {
    struct Mouse {
        int speed, precision, page, lines, doubleClick;
    };
    const auto* slider = static_cast<CSliderUI*>(Pm()->FindSubControlByName(Device(kRowMouse), "double_click_slider"));
    ASSERT_NE(slider, nullptr);
    const int max = slider->GetMaxValue();
    const Mouse games[5] = {{}, {}, {3, 1, 0, 6, max - 2}, {7, 0, 1, 4, max - 8}, {}};
    for (int g : {2, 3}) {
        Json::Value doc = CJsonFile::Load(ProfilePath(g));
        Json::Value& ss = doc["Device"][ElementOf(kRowMouse)]["SystemStages"];
        const Mouse& m = games[g];
        ss["MouseSpeed"] = m.speed;
        ss["PointerPrecision"] = m.precision;
        ss["ScorllPage"] = m.page;
        ss["WheelScorlllinse"] = m.lines;
        ss["DoubleClickTime"] = m.doubleClick;
        ASSERT_TRUE(CJsonFile::Save(ProfilePath(g), doc));
    }
    auto desktopNow = [] {
        desktop::WaitUntilIdle();
        return desktop::State();
    };
    Row(kRowKeyboard)->SetSelected(true);
    Row(kRowMouse)->SetSelected(false);
    Select("brenx_gm_button_3");
    desktop::InputState d = desktopNow();
    EXPECT_EQ(d.repeatRate, 10 + 3) << "game 3's keyboard repeat rate";
    EXPECT_EQ(d.repeatDelay, 3);

    Row(kRowKeyboard)->SetSelected(false);
    Row(kRowMouse)->SetSelected(true);
    for (int g : {2, 3}) {
        SCOPED_TRACE(g);
        Select(("brenx_gm_button_" + std::to_string(g)).c_str());
        const Mouse& m = games[g];
        d = desktopNow();
        EXPECT_EQ(d.pointerSpeed, 2 * m.speed + 2);
        EXPECT_EQ(d.acceleration, m.precision);
        EXPECT_EQ(d.wheelLines, m.page ? -1 : m.lines + 1);
        EXPECT_EQ(d.doubleClickMs, (max - m.doubleClick) * 70 + 200);
    }
}

// A tile of neither the bar's nor the hardware pages' kind keeps the active game and tells every device
// that game again.
TEST_F(GameModeBarTest, ATileOfNoKnownKindTellsTheDevicesTheActiveGameAgain) {
    auto* other = new CWPButton();
    other->SetName("brenx_gm_other_3");
    Box("brenx_Hardware_gm_bar")->Add(other);
    for (const char* product : {"host-keyboard", "host-mouse", "keyboard-1205", "mouse-1215", "host-hub"})
        ASSERT_TRUE(local.Devices().Poke(ids_[product], "settings", 0, {7}));
    const GameModeState& g = wnd->GameModes();
    const int previous = g.previousIndex;
    Select("brenx_gm_other_3");
    EXPECT_EQ(g.activeIndex, kActive);
    EXPECT_EQ(g.previousIndex, previous);
    EXPECT_EQ(g.shownIndex, kActive);
    EXPECT_EQ(Tile("brenx_gm_button_1")->IsSelected(), 1);
    EXPECT_EQ(Tile("brenx_gm_button_3")->IsSelected(), 0);
    for (const char* product : {"host-keyboard", "host-mouse", "keyboard-1205", "mouse-1215"})
        EXPECT_EQ(Byte0(product), kActive) << product;
    EXPECT_EQ(Byte0("host-hub"), 0);
}

// The listed keyboard's own profile button, as the device host presses it: the bar and the other devices
// follow; the same report again sends nothing.
TEST_F(GameModeBarTest, ADevicesOwnProfileButtonMovesTheBarAndTheOtherDevices) {
    bool ok = false;
    const std::string keyboard = std::to_string(ids_["keyboard-1205"]);
    const std::string said = emu::ExecuteCommand(local.Devices(), {"profile", keyboard, "2"}, &ok);
    ASSERT_TRUE(ok) << said;
    const GameModeState& g = wnd->GameModes();
    ASSERT_TRUE(PumpUntil([&] { return g.activeIndex == 2; })) << g.activeIndex;
    Settle();  // the index is set before the other devices' queues have sent it
    EXPECT_EQ(g.previousIndex, 2);
    EXPECT_EQ(g.shownIndex, 2);
    EXPECT_EQ(Tile("brenx_gm_button_2")->IsSelected(), 1);
    EXPECT_EQ(Tile("brenx_gm_button_1")->IsSelected(), 0);
    for (const char* product : {"host-keyboard", "host-mouse", "host-pad", "mouse-1215"})
        EXPECT_EQ(Byte0(product), 2) << product;

    Pump(200);
    auto before = AllReports();
    emu::ExecuteCommand(local.Devices(), {"profile", keyboard, "2"}, &ok);
    ASSERT_TRUE(ok);
    Pump(500);  // the keyboard reads its settings back
    auto after = AllReports();
    before.erase("keyboard-1205");
    after.erase("keyboard-1205");
    EXPECT_EQ(after, before) << "the same report again sends nothing";
    EXPECT_EQ(g.activeIndex, 2);
}

// The light a keyboard reports after its own button switched goes into the profile of the game it now runs,
// and the pages' reload keeps it; the game it left keeps its own.
TEST_F(GameModeBarTest, TheLightADeviceReportsGoesIntoTheGameItNowRuns) {
    const int e = ElementOf(kRowKeyboard);
    const Json::Value left = CJsonFile::Load(ProfilePath(kActive))["Device"][e]["LightInfo"];
    ASSERT_TRUE(local.Devices().Poke(ids_["keyboard-1205"], "settings", 25 * 2 + 6, {77, 88, 99}));
    CControlUI* repeat = Pm()->FindControl("brenx_kb_Repeat_input");
    ASSERT_NE(repeat, nullptr);
    repeat->SetEnabled(false);
    repeat->SetText("typed");
    bool ok = false;
    emu::ExecuteCommand(local.Devices(), {"profile", std::to_string(ids_["keyboard-1205"]), "2"}, &ok);
    ASSERT_TRUE(ok);
    const GameModeState& g = wnd->GameModes();
    ASSERT_TRUE(PumpUntil([&] { return g.activeIndex == 2; })) << g.activeIndex;
    Settle();
    const Json::Value light = CJsonFile::Load(ProfilePath(2))["Device"][e]["LightInfo"];
    EXPECT_EQ(light["Red"].asInt(), 77);
    EXPECT_EQ(light["Green"].asInt(), 88);
    EXPECT_EQ(light["Blue"].asInt(), 99);
    EXPECT_EQ(CJsonFile::Load(ProfilePath(kActive))["Device"][e]["LightInfo"], left);
    const DeviceLightState shown = Device(kRowKeyboard)->GetLightState();
    EXPECT_EQ(shown.red, 77);
    EXPECT_EQ(shown.blue, 99);
    EXPECT_FALSE(Device(kRowKeyboard)->IsLightSettingsRead());
    // The shown game is the active one: the repeat test input is open again, and empty.
    EXPECT_TRUE(repeat->IsEnabled());
    EXPECT_EQ(repeat->GetText().str(), "");
}

// After a device's own switch the rows of the devices with game-mode slots are what the list offers: the
// pad without them stays listed without its container, and a selection on it moves to the first listed
// device that has them (the host mouse's row).
TEST_F(GameModeBarTest, AfterADevicesOwnSwitchTheDeviceWithoutGameModeSlotsStepsBack) {
    CDeviceOptionUI* pad = Row(kRowPad);
    ASSERT_NE(pad, nullptr);
    ASSERT_TRUE(Shown(0));
    pad->SetContainerVisible(true);
    pad->SetSelected(true);
    ASSERT_FALSE(Row(0)->IsSelected());
    Report(2);
    ASSERT_EQ(wnd->GameModes().activeIndex, 2);
    EXPECT_TRUE(pad->IsShown());
    EXPECT_FALSE(pad->IsSelfVisible());
    EXPECT_FALSE(pad->IsSelected());
    EXPECT_TRUE(Row(0)->IsSelected());
}

TEST_F(GameModeBarTest, AReportBelowZeroOrBeyondTheBarChangesNothingAndTheSameReportAgainSendsNothing) {
    GameModeState& g = wnd->GameModes();
    const auto before = AllReports();
    for (int index : {-1, 5, 9}) {
        Report(index);
        EXPECT_EQ(g.activeIndex, kActive) << index;
        EXPECT_EQ(AllReports(), before) << index;
    }
    Report(3);
    EXPECT_EQ(g.activeIndex, 3);
    EXPECT_EQ(g.previousIndex, 3);
    EXPECT_EQ(g.shownIndex, 3);
    EXPECT_EQ(Byte0("host-mouse"), 3);
    EXPECT_EQ(Byte0("mouse-1215"), 3);
    const auto after = AllReports();
    Report(3);
    EXPECT_EQ(AllReports(), after);
}

// The selection is stored into the list as it stands on disk: a save of the list made meanwhile stays.
TEST_F(GameModeBarTest, TheSelectionIsSavedIntoTheListOnDiskAndOnlyItsIndexChanges) {
    const std::string path = Folder() + "brenx_gm.config";
    Json::Value meanwhile = CJsonFile::Load(path);
    meanwhile["gamemodeinfo"][4]["game_mode"] = "Renamed meanwhile";
    meanwhile["KeptMember"] = 17;
    ASSERT_TRUE(CJsonFile::Save(path, meanwhile));
    Select("brenx_gm_button_3");
    const Json::Value saved = CJsonFile::Load(path);
    EXPECT_EQ(saved["GmHardwareSelectIndex"].asInt(), 3);
    EXPECT_EQ(saved["gamemodeinfo"][4]["game_mode"].asString(), "Renamed meanwhile");
    EXPECT_EQ(saved["KeptMember"].asInt(), 17);
    Json::Value expected = meanwhile;
    expected["GmHardwareSelectIndex"] = 3;
    EXPECT_EQ(saved, expected);
    // An unreadable list is not replaced by one holding the index alone.
    apptest::TempHome::WriteFile(path, "{ not json");
    Select("brenx_gm_button_2");
    EXPECT_EQ(CJsonFile::ReadText(path), "{ not json");
}

}  // namespace

