// The game modes written into the devices and the views, through the main window on a device host. Each
// listed device owns its own element of every profile, and the elements differ in every game.
#include "gamemode/tests/game_mode_window_rig.h"

#include <cstdio>
#include <QTimer>
#include <functional>
#include <fstream>

#include "devices/korvane_mouse_pad_device.h"

namespace {

using namespace gmtest;

// A host keyboard whose keys have not been read back (its key map empty) keeps its key tables: a table laid
// out without its keys would put the codes on the wrong keys. Its records still go out.
TEST_F(GameModeDevicesTest, AHostKeyboardWhoseKeysAreNotReadBackKeepsItsKeyTables) {
    const auto tables = Memory("host-keyboard", "keytable");
    ASSERT_TRUE(local.Devices().Poke(ids_["host-keyboard"], "settings", 1, std::vector<std::uint8_t>(124, 0)));  // the records must come again
    wnd->KeyboardKeyIndexByLed = EmptyKeyboardKeyLedMap();
    EXPECT_EQ(wnd->ApplyKeyboardProfile(0, true), 1);
    Settle();
    EXPECT_EQ(Memory("host-keyboard", "keytable"), tables);
    const auto settings = Memory("host-keyboard", "settings");
    for (int g = 0; g < 5; ++g)
        EXPECT_EQ(Bytes(settings, 25u * g + 1, 24), Bytes(Sent(KeyboardRecord(g, kHostKeyboard, kActive, false)), 1, 25)) << g;
}

TEST_F(GameModeDevicesTest, FiveBarGamesReachEveryDeviceByteForByte) {
    // The bytes the host mouse owns: its calibration at 66 and 67 of every profile.
    for (int p = 0; p < 5; ++p)
        ASSERT_TRUE(local.Devices().Poke(ids_["host-mouse"], "settings", static_cast<std::size_t>(p) * 128 + 59,
                                         {9, 9, 9, 9, 9, 9, 9, 0x5A, static_cast<std::uint8_t>(0xA0 + p), 9}));
    const auto padBefore = Memory("host-pad-hard", "settings");
    const auto hostMouseBefore = Memory("host-mouse", "settings");
    wnd->ApplyGameModeToDevice(kRowKeyboard);
    wnd->ApplyGameModeToDevice(kRowMouse);
    wnd->ApplyGameModeToDevice(kRowPad);
    EXPECT_EQ(wnd->ApplyKeyboardProfile(0, true), 1);
    EXPECT_EQ(wnd->ApplyMouseProfile(0, true), 1);
    Settle();

    const int kb = ElementOf(kRowKeyboard), ms = ElementOf(kRowMouse), pad = ElementOf(kRowPad);
    ASSERT_NE(kb, 0);
    ASSERT_NE(ms, 0);
    ASSERT_NE(pad, 0);
    {
        SCOPED_TRACE("listed keyboard");
        const auto settings = Memory("keyboard-1205", "settings");
        const auto tables = Memory("keyboard-1205", "keytable");
        for (int g = 0; g < 5; ++g) {
            SCOPED_TRACE(g);
            EXPECT_EQ(Bytes(settings, 25u * g, 25), Bytes(Sent(KeyboardRecord(g, kb, kActive, true)), 0, 25));
            for (int key = 0; key < 126; ++key) {
                if (!UniqueCode(key)) continue;
                std::uint32_t a = AssignmentOf(kb, g, key);
                if (a == Macro(4)) a = Macro(0);
                else if (a == Macro(2)) a = Macro(1);
                EXPECT_EQ(Bytes(tables, 512u * g + 3u * KeyboardPosition(key), 3), Code(a)) << "key " << key;
            }
        }
        EXPECT_EQ(Bytes(Memory("keyboard-1205", "macro"), 0, MacroImage({4, 2}).size()), MacroImage({4, 2}));
    }
    {
        SCOPED_TRACE("listed mouse");
        const auto settings = Memory("mouse-1215", "settings");
        const auto tables = Memory("mouse-1215", "keytable");
        for (int g = 0; g < 5; ++g) {
            SCOPED_TRACE(g);
            auto record = Sent(MouseRecord(g, ms, kActive, 5));
            record[71] = static_cast<std::uint8_t>(20 + g), record[72] = static_cast<std::uint8_t>(40 + g);
            record[73] = static_cast<std::uint8_t>(60 + g);
            EXPECT_EQ(Bytes(settings, 128u * g, 74), Bytes(record, 0, 74));
            for (int key = 0; key < 3; ++key) {
                const std::uint32_t a = AssignmentOf(ms, g, key) == Macro(1) ? Macro(0) : AssignmentOf(ms, g, key);
                EXPECT_EQ(Bytes(tables, 128u * g + 3u * key, 3), Code(a)) << "key " << key;
            }
        }
        EXPECT_EQ(Bytes(Memory("mouse-1215", "macro"), 0, MacroImage({1}).size()), MacroImage({1}));
    }
    {
        SCOPED_TRACE("pad without game modes on board: bar game 0 only, told index 0");
        const auto settings = Memory("host-pad-hard", "settings");
        EXPECT_EQ(Bytes(settings, 0, 21), Bytes(Sent(Light(0, pad, 0)), 0, 21));
        EXPECT_EQ(Bytes(settings, 64, 64 * 9), Bytes(padBefore, 64, 64 * 9));
    }
    {
        SCOPED_TRACE("host keyboard");
        const auto settings = Memory("host-keyboard", "settings");
        const auto tables = Memory("host-keyboard", "keytable");
        EXPECT_EQ(settings[0], kActive);
        for (int g = 0; g < 5; ++g) {
            SCOPED_TRACE(g);
            EXPECT_EQ(Bytes(settings, 25u * g + 1, 24), Bytes(Sent(KeyboardRecord(g, kHostKeyboard, kActive, false)), 1, 25));
            // The copy keeps the host's speed.
            EXPECT_EQ(HostSettings().keyboardProfileImage[25u * g + 3], Speed(g, kHostKeyboard));
            for (int led = 0; led < 126; ++led) {
                if (KeyboardPosition(led) >= 104 || !UniqueCode(led)) continue;  // a key the keyboard does not have
                std::uint32_t a = AssignmentOf(kHostKeyboard, g, led);
                if (a == Macro(5)) a = Macro(0);
                else if (a == Macro(1)) a = Macro(1);
                EXPECT_EQ(Bytes(tables, 512u * g + 3u * KeyboardPosition(led), 3), Code(a)) << "LED " << led;
            }
        }
        EXPECT_EQ(Bytes(Memory("host-keyboard", "macro"), 0, MacroImage({5, 1}).size()), MacroImage({5, 1}));
    }
    {
        SCOPED_TRACE("host mouse");
        const auto settings = Memory("host-mouse", "settings");
        const auto tables = Memory("host-mouse", "keytable");
        EXPECT_EQ(settings[0], kActive);
        for (int g = 0; g < 5; ++g) {
            SCOPED_TRACE(g);
            const auto record = Sent(MouseRecord(g, kHostMouse, kActive, 5));
            for (int i = 1; i < 74; ++i) {
                const bool owned = i == 10 || i == 13 || i >= 59;
                EXPECT_EQ(settings[128u * g + i], owned ? hostMouseBefore[128u * g + i] : record[i]) << "byte " << i;
            }
            EXPECT_EQ(settings[128u * g + 67], 0xA0 + g);
            for (int key = 0; key < 6; ++key)
                EXPECT_EQ(Bytes(tables, 512u * g + 3u * key, 3),
                          Code(AssignmentOf(kHostMouse, g, key) == Macro(0) ? Macro(0) : AssignmentOf(kHostMouse, g, key)));
        }
        EXPECT_EQ(Bytes(Memory("host-mouse", "macro"), 0, MacroImage({0}).size()), MacroImage({0}));
    }
}

TEST_F(GameModeDevicesTest, AMissingProfileIsRecreatedAndAnUnreadableOneKeptAside) {
    std::remove(ProfilePath(2).c_str());
    apptest::TempHome::WriteFile(ProfilePath(3), "{ not json");
    wnd->ApplyGameModeToDevice(kRowKeyboard);
    Settle();
    const Json::Value first = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "Default_Game1.json");
    EXPECT_EQ(CJsonFile::Load(ProfilePath(2)), first);
    EXPECT_EQ(CJsonFile::Load(ProfilePath(3)), first);
    EXPECT_EQ(CJsonFile::ReadText(ProfilePath(3) + ".bad"), "{ not json");
    // Game 2's record is the first factory game's element, game 4's still its own.
    const Json::Value& light = first["Device"][ElementOf(kRowKeyboard)]["LightInfo"];
    const auto settings = Memory("keyboard-1205", "settings");
    EXPECT_EQ(settings[50 + 1], light["SelectItem"].asInt());
    EXPECT_EQ(settings[50 + 6], light["Red"].asInt());
    EXPECT_EQ(Bytes(settings, 100, 25), Bytes(Sent(KeyboardRecord(4, ElementOf(kRowKeyboard), kActive, true)), 0, 25));
}

TEST_F(GameModeDevicesTest, OneHostGameWritesItsProfileAndNamesTheActiveGameSpeedSentOnce) {
    ASSERT_EQ(wnd->ApplyKeyboardProfile(0, true), 1);
    ASSERT_EQ(wnd->ApplyMouseProfile(0, true), 1);
    // Game 3 alone: its record, then profile 0 again with the active game in byte 0.
    ASSERT_EQ(wnd->ApplyKeyboardProfile(3, false), 1);
    ASSERT_EQ(wnd->ApplyMouseProfile(3, false), 1);
    Settle();
    const auto kb = Memory("host-keyboard", "settings");
    EXPECT_EQ(kb[0], kActive);
    EXPECT_EQ(Bytes(kb, 1, 24), Bytes(Sent(KeyboardRecord(0, kHostKeyboard, kActive, false)), 1, 25));
    EXPECT_EQ(Bytes(kb, 76, 24), Bytes(Sent(KeyboardRecord(3, kHostKeyboard, kActive, false)), 1, 25));
    const auto ms = Memory("host-mouse", "settings");
    EXPECT_EQ(ms[0], kActive);
    EXPECT_EQ(ms[3], 2 - Speed(0, kHostMouse));
    EXPECT_EQ(ms[384 + 3], 2 - Speed(3, kHostMouse));
    EXPECT_EQ(HostSettings().keyboardProfileImage[3], Speed(0, kHostKeyboard));
    EXPECT_EQ(HostSettings().mouseProfileImage[3], Speed(0, kHostMouse));
}

// Every build of the bar writes bar game 0 into the host keyboard's and mouse's profile 0, naming the
// active game; a missing profile is logged, not asked about.
TEST_F(GameModeDevicesTest, TheBarsBuildWritesBarGameZeroIntoTheHostKeyboardAndMouse) {
    for (const char* host : {"host-keyboard", "host-mouse"})
        ASSERT_TRUE(local.Devices().Poke(ids_[host], "settings", 0, std::vector<std::uint8_t>(25, 0xEE)));
    wnd->BuildGameModeBar();
    Settle();
    const auto kb = Memory("host-keyboard", "settings");
    EXPECT_EQ(kb[0], kActive);
    EXPECT_EQ(Bytes(kb, 1, 24), Bytes(Sent(KeyboardRecord(0, kHostKeyboard, kActive, false)), 1, 25));
    const auto ms = Memory("host-mouse", "settings");
    EXPECT_EQ(ms[0], kActive);
    EXPECT_EQ(ms[3], 2 - Speed(0, kHostMouse));

    // Without game 0's profile the build still ends: no box waits for a user who asked for nothing.
    ASSERT_EQ(std::remove(ProfilePath(0).c_str()), 0);
    wnd->BuildGameModeBar();
    Settle();
    EXPECT_EQ(wnd->GameModes().barGameCount, 5);
}

TEST_F(GameModeDevicesTest, AnIndexNeitherABarGameNorSpecialSendsNothing) {
    WriteGames(3, 0);
    wnd->BuildGameModeBar();
    Settle();
    ASSERT_EQ(wnd->GameModes().barGameCount, 3);
    const std::uint32_t keyboard = Reports("host-keyboard"), mouse = Reports("host-mouse");
    EXPECT_EQ(wnd->ApplyKeyboardProfile(3, false), 0);
    EXPECT_EQ(wnd->ApplyMouseProfile(4, true), 0);
    Settle();
    EXPECT_EQ(Reports("host-keyboard"), keyboard);
    EXPECT_EQ(Reports("host-mouse"), mouse);
    // A list index beyond the list names no device.
    // Its own polls go on meanwhile, so what it holds is compared rather than its report count.
    Settle();
    const std::vector<std::uint8_t> listed = Memory("keyboard-1205", "settings");
    ::SendMessage(wnd->GetHWND(), UWM_APPLY_GAMEMODE_MSG, (WPARAM{1} << 32) + kRowKeyboard, 0);
    Settle();
    EXPECT_EQ(Memory("keyboard-1205", "settings"), listed);
}

TEST_F(GameModeDevicesTest, IndexSevenWritesTheEnteredSpecialGameAsProfileSeven) {
    WriteGames(3, 0);
    wnd->BuildGameModeBar();
    const Json::Value special = CJsonFile::Load(Folder() + "brenx_special_gm.config");
    const int s = special["SpecialGmSelectIndex"].asInt();
    const std::string uuid = special["gamemodeinfo"][s]["game_uuid"].asString();
    const Json::Value profile = CJsonFile::Load(Folder() + uuid + ".json");
    ASSERT_TRUE(profile.isObject()) << uuid;
    const Json::Value& light = profile["Device"][kHostKeyboard]["LightInfo"];
    EXPECT_EQ(wnd->ApplyKeyboardProfile(7, false), 1);
    Settle();
    const auto kb = Memory("host-keyboard", "settings");
    EXPECT_EQ(kb[7 * 25 + 1], light["SelectItem"].asInt() < 16 ? light["SelectItem"].asInt() : 0);
    EXPECT_EQ(kb[7 * 25 + 3], 2 - light["Speed"].asInt());
    EXPECT_EQ(kb[0], 0);
    EXPECT_EQ(HostSettings().keyboardProfileImage[0], 0);
}

// The views, by clicks on tiles as the game-mode bar makes them.
class GameModeViewsTest : public GameModeDevicesTest {
protected:
    void AddTile(const char* name, int game) {
        auto* tile = new CWPButton();
        tile->SetName(name);
        tile->SetUserData(("Game" + std::to_string(game)).c_str());
        tile->SetGameName(("Game " + std::to_string(game)).c_str());
        tile->SetLedColor(0xFF000000u | static_cast<std::uint32_t>(game));
        static_cast<CContainerUI*>(Pm()->GetRoot())->Add(tile);
    }
    void Click(const char* name) {
        TNotifyUI msg;
        msg.sType = "click";
        msg.pSender = Pm()->FindControl(name);
        ASSERT_NE(msg.pSender, nullptr) << name;
        wnd->Notify(msg);
    }
    int BarItem() { return static_cast<CTabLayoutUI*>(Pm()->FindControl("brenx_bar"))->GetCurSel(); }
    bool Enabled(const char* name) { return Pm()->FindControl(name)->IsEnabled(); }
    bool Visible(const char* name) { return Pm()->FindControl(name)->IsVisible(); }
};

TEST_F(GameModeViewsTest, ALibraryTileIsShownForEditingAndTheCaptionButtonReturns) {
    WriteGames(3, 1);
    wnd->BuildGameModeBar();  // the bar's own tiles: library game 3 is "Game7", coloured 23, 43, 63
    wnd->hardwareEditing = 1;
    EXPECT_FALSE(Visible("gamemodebtn"));

    Click("brenx_gm_button_3");
    const GameModeState& g = wnd->GameModes();
    EXPECT_EQ(BarItem(), 1);
    EXPECT_EQ(g.shownIndex, 3);
    EXPECT_EQ(g.gameModeKnown, 0);
    EXPECT_EQ(wnd->hardwareEditing, 0);
    EXPECT_EQ(wnd->currentProfileName.str(), "Game7");
    EXPECT_EQ(wnd->activeLedColor, 0xFF172B3Fu);
    EXPECT_TRUE(Visible("gamemodebtn"));
    EXPECT_EQ(Pm()->FindControl("gm_name_label")->GetText().str(), "Game 7");
    EXPECT_FALSE(Enabled("brenx_kb_Repeat_input"));
    EXPECT_FALSE(Enabled("brenx_kb_Reset_Repeat_btn"));
    // The listed keyboard keeps its game modes on board: its repeat input is off too.
    auto* keyboard = dynamic_cast<CKorvaneKeyboardDevice*>(Device(kRowKeyboard));
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->Profile().GetProfilePath(), ProfilePath(7));

    Click("brenx_gm_button_1");  // the active game
    EXPECT_EQ(g.shownIndex, 1);
    EXPECT_TRUE(Enabled("brenx_kb_Repeat_input"));
    EXPECT_TRUE(Enabled("brenx_kb_Reset_Repeat_btn"));

    Click("brenx_gm_button_3");
    wnd->hardwareEditing = 1;
    Click("gamemodebtn");
    EXPECT_EQ(BarItem(), 0);
    EXPECT_EQ(g.shownIndex, 1);
    EXPECT_EQ(g.gameModeKnown, 1);
    EXPECT_EQ(wnd->hardwareEditing, 1) << "the way back keeps the hardware editing until a software tile is clicked";
    EXPECT_FALSE(Visible("gamemodebtn"));
    EXPECT_EQ(wnd->currentProfileName.str(), "Game1");
}

TEST_F(GameModeViewsTest, ReturningShowsTheSpecialGameModeOnlyWhileItIsActive) {
    struct Case {
        const char* what;
        int kind, active;
        int specialShown, shown;
    };
    const Case cases[] = {
        {"Razov Iriz active", 0, 5, 1, -1},
        {"Razov Iriz only offered", 0, 1, 0, 1},
        {"special mode 2 entered", 2, 7, 1, -1},
        {"none", 4, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameModeState& g = wnd->GameModes();
        g.specialKind = c.kind;
        g.activeIndex = c.active;
        wnd->ShowActiveGameMode();
        EXPECT_EQ(g.specialShown, c.specialShown);
        EXPECT_EQ(g.shownIndex, c.shown);
    }
}

TEST_F(GameModeViewsTest, TheSpecialTileShowsItsGameForEditing) {
    // The bar's own special tile, given the special game it shows.
    auto* tile = dynamic_cast<CWPButton*>(Pm()->FindControl("brenx_gm_special"));
    ASSERT_NE(tile, nullptr);
    tile->SetUserData("special_game_mode2");
    tile->SetLedColor(0xFF123456);
    wnd->GameModes().gameModeKnown = 0;
    Click("brenx_gm_special");
    const GameModeState& g = wnd->GameModes();
    EXPECT_EQ(BarItem(), 1);
    EXPECT_EQ(wnd->currentProfileName.str(), "special_game_mode2");
    EXPECT_EQ(wnd->activeLedColor, 0xFF123456u);
    EXPECT_EQ(g.specialShown, 1);
    EXPECT_EQ(g.gameModeKnown, 1);
    EXPECT_EQ(g.shownIndex, -1);
    EXPECT_TRUE(Visible("gamemodebtn"));
}

TEST_F(GameModeViewsTest, TileNamesWithoutANumberOfTheListChangeNothing) {
    AddTile("brenx_gm_button_9", 1);
    AddTile("brenx_gm_button_x", 1);
    const GameModeState before = wnd->GameModes();
    Click("brenx_gm_button_9");
    Click("brenx_gm_button_x");
    EXPECT_EQ(BarItem(), 0);
    EXPECT_EQ(wnd->GameModes().shownIndex, before.shownIndex);
}

// The pad of row 5 keeps no game modes on board and runs bar game 0 whatever is shown. Its own button
// (a light read, reported with no slots) while a game is edited turns the editing view to bar game 0;
// in the active game's view it changes nothing. The active game stays and no index is sent.
TEST_F(GameModeViewsTest, AReportOfADeviceWithoutGameModeSlotsTurnsTheEditingViewToBarGameZero) {
    struct Case {
        const char* what;
        const char* clicked;  // the tile shown before the report, none for the active view
        int barItem, shown;
        const char* profile;
        std::uint32_t ledColor;  // 0xFF000000 + the game's red, green, blue (20 + g, 40 + g, 60 + g)
        const char* label;  // nullptr: as before the report
    };
    const Case cases[] = {
        {"active view", nullptr, 0, kActive, "Game1", 0xFF15293Du, nullptr},
        {"editing bar game 3", "brenx_gm_button_3", 1, 0, "Game0", 0xFF14283Cu, "Game 0"},
        {"editing the library game", "brenx_gm_button_5", 1, 0, "Game0", 0xFF14283Cu, "Game 0"},
    };
    GameModeState& g = wnd->GameModes();
    CKorvaneUSBDevice* pad = Device(kRowPad);
    ASSERT_NE(pad, nullptr);
    ASSERT_FALSE(pad->IsOnboardProfileMode());
    auto* keyboard = dynamic_cast<CKorvaneKeyboardDevice*>(Device(kRowKeyboard));
    ASSERT_NE(keyboard, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wnd->ShowActiveGameMode();
        if (c.clicked) Click(c.clicked);
        Settle();
        for (const char* product : {"keyboard-1205", "mouse-1215"})
            ASSERT_TRUE(local.Devices().Poke(ids_[product], "settings", 0, {7}));
        const int previous = g.previousIndex;
        const std::string label = Pm()->FindControl("gm_name_label")->GetText().str();
        pad->SetLightSettingsRead(0);
        // The read the pad's row makes after its own button: the light of the record it runs.
        ASSERT_EQ(dynamic_cast<CKorvaneMousePadDevice*>(pad)->ReadLightSettings(), 1);
        ASSERT_EQ(pad->IsLightSettingsRead(), 1);
        Settle();
        EXPECT_EQ(BarItem(), c.barItem);
        EXPECT_EQ(g.shownIndex, c.shown);
        EXPECT_EQ(wnd->currentProfileName.str(), c.profile);
        EXPECT_EQ(wnd->activeLedColor, c.ledColor);
        EXPECT_EQ(Pm()->FindControl("gm_name_label")->GetText().str(), c.label ? c.label : label);
        EXPECT_EQ(g.specialShown, 0);
        EXPECT_EQ(g.gameModeKnown, 1);
        EXPECT_EQ(keyboard->Profile().GetProfilePath(), ProfilePath(c.shown)) << "the pages show that game";
        // What the devices run is untouched.
        EXPECT_EQ(g.activeIndex, kActive);
        EXPECT_EQ(g.previousIndex, previous);
        EXPECT_EQ(dynamic_cast<CWPButton*>(Pm()->FindControl("brenx_gm_button_1"))->IsSelected(), 1);
        for (const char* product : {"keyboard-1205", "mouse-1215"})
            EXPECT_EQ(Memory(product, "settings").at(0), 7) << product << ": no index sent";
    }
}

// A game the user picks whose profile is missing or cannot be read is told once, by "message_text_9", not
// once per device; a switch the program makes by itself tells nothing.
TEST_F(GameModeViewsTest, APickedGameWithoutAReadableProfileIsToldOnce) {
    WriteGames(4, 1);
    wnd->BuildGameModeBar();
    Settle();
    std::vector<std::string> told;
    QObject scope;
    auto* answer = new QTimer(&scope);
    QObject::connect(answer, &QTimer::timeout, [&] {
        CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("MsgWnd");
        if (!pm || !::IsWindowVisible(pm->GetPaintWindow())) return;
        CControlUI* text = pm->FindControl("MessageText");
        told.push_back(text ? text->GetText().str() : "");
        if (CControlUI* ok = pm->FindControl("confirm_btn")) ok->Activate();
    });
    answer->start(20);
    const std::string expected = CResourceManager::GetInstance()->GetText("message_text_9").str();
    std::remove(ProfilePath(2).c_str());
    { std::ofstream(ProfilePath(3), std::ios::trunc) << "{ not json"; }
    struct Case {
        const char* what;
        std::function<void()> pick;
        std::size_t messages;
    };
    const Case cases[] = {
        {"a plain click on a game without a file", [&] { Click("brenx_gm_button_2"); }, 1},
        {"a game chosen whose file does not read", [&] {
             TNotifyUI msg;
             msg.sType = "click_wpselect";
             msg.pSender = Pm()->FindControl("brenx_gm_button_3");
             wnd->Notify(msg);
         }, 1},
        {"the program's own switch to it", [&] { wnd->ReloadGameModePagesAll(); }, 0},
        {"a game with its profile", [&] { Click("brenx_gm_button_0"); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        told.clear();
        c.pick();
        Settle();
        Pump(100);
        ASSERT_EQ(told.size(), c.messages);
        for (const std::string& t : told) EXPECT_EQ(t, expected);
    }
}

TEST_F(GameModeViewsTest, AListOutOfOrderIsPutRightAndKept) {
    Json::Value list = CJsonFile::Load(Folder() + "brenx_gm.config");
    Json::Value& games = list["gamemodeinfo"];
    std::swap(games[0], games[5]);  // the library game first
    ASSERT_TRUE(CJsonFile::Save(Folder() + "brenx_gm.config", list));
    wnd->BuildGameModeBar();
    EXPECT_EQ(wnd->GameModes().barGameCount, 5);
    const Json::Value saved = CJsonFile::Load(Folder() + "brenx_gm.config");
    std::string order;
    for (const Json::Value& game : saved["gamemodeinfo"]) order += game["game_uuid"].asString() + " ";
    EXPECT_EQ(order, "Game1 Game2 Game3 Game4 Game0 Game7 ");
}

}  // namespace
