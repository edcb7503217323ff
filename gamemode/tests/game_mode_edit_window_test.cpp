// Adding, editing, removing and moving games through the main window's tiles on a device host: what the
// list file keeps, which game stays active, which profile goes, and what every open device holds after.
#include "gamemode/tests/game_mode_window_rig.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "device_io/json_access.h"

namespace {

using namespace gmtest;

constexpr std::size_t kMark = 6;  // the light record's red byte: 10 * game + element in the rig's profiles

class GameModeEditWindowTest : public GameModeDevicesTest {
protected:
    void SetUp() override {
        GameModeDevicesTest::SetUp();
        if (HasFatalFailure()) return;
        Settle();
    }

    std::string ListPath() { return Folder() + "brenx_gm.config"; }
    std::string ListBytes() {
        std::ifstream in(ListPath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    Json::Value ListFile() { return CJsonFile::Load(ListPath()); }
    // The ids in list order, "+" for a bar game.
    std::string Order(const Json::Value& list) {
        std::string out;
        for (const Json::Value& g : JsonArray(list, "gamemodeinfo")) {
            if (!out.empty()) out += ' ';
            out += JsonStringOnly(g, "game_uuid");
            if (JsonBool(g, "GamePosition")) out += '+';
        }
        return out;
    }
    void Reload(int bar, int active) {
        WriteGames(bar, active);
        wnd->BuildGameModeBar();
        Settle();
    }

    void Send(const char* type, CControlUI* sender) {
        ASSERT_NE(sender, nullptr) << type;
        TNotifyUI msg;
        msg.sType = type;
        msg.pSender = sender;
        wnd->Notify(msg);
        Settle();
    }
    void Send(const char* type, const std::string& tile) { Send(type, Pm()->FindControl(tile.c_str())); }

    // The next message box: its text is kept and the button named is pressed.
    void AnswerMessage(const char* button, std::string* text) {
        QTimer::singleShot(50, [button, text] {
            CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("MsgWnd");
            ASSERT_NE(pm, nullptr) << "no message box";
            if (CControlUI* label = pm->FindControl("MessageText")) *text = label->GetText().str();
            CControlUI* b = pm->FindControl(button);
            if (b) b->Activate();
            else ::SendMessage(pm->GetPaintWindow(), WM_CLOSE, 0, 0);
        });
    }
    // The editor the main window opens next: a name typed when given, the controls pressed in order.
    void DriveEditor(std::vector<std::string> clicks, std::string name = {}) {
        QTimer::singleShot(0, &scope, [this, clicks, name] {
            CPaintManagerUI* pm = nullptr;
            apptest::PumpUntil([&] {
                pm = CPaintManagerUI::GetPaintManager("GMEditWnd");
                return pm && !pm->IsFirstLayoutPending();
            });
            ASSERT_NE(pm, nullptr) << "no editor";
            editorSeen = wnd->GameEditorHandle() == pm->GetPaintWindow();
            if (!name.empty()) pm->FindControl("game_mode_name_edit")->SetText(name.c_str());
            for (const std::string& c : clicks) {
                CControlUI* control = pm->FindControl(c.c_str());
                EXPECT_NE(control, nullptr) << c;
                if (control) control->Activate();
            }
        });
        QTimer::singleShot(10000, &scope, [] {  // an editor that did not close fails the test, it does not hang it
            if (CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("GMEditWnd"))
                ::SendMessage(pm->GetPaintWindow(), WM_CLOSE, 0, 0);
        });
    }

    // Every slot of every device gets a byte no game gives, so that a check sees only writes made after.
    void MarkDevices() {
        for (const auto& [product, stride] : Strides())
            for (int k = 0; k < 5; ++k)
                ASSERT_TRUE(local.Devices().Poke(ids_[product], "settings", stride * k + kMark, {0xEE}));
    }
    static std::vector<std::pair<std::string, std::size_t>> Strides() {
        return {{"keyboard-1205", 25}, {"mouse-1215", 128}, {"host-keyboard", 25}, {"host-mouse", 128}};
    }
    static int ElementOfProduct(const std::string& product) {
        if (product == "keyboard-1205") return ElementOf(kRowKeyboard);
        if (product == "mouse-1215") return ElementOf(kRowMouse);
        return product == "host-keyboard" ? kHostKeyboard : kHostMouse;
    }
    // The bar's games as the listed and the host keyboard and mouse hold them, slot by slot, and bar game 0
    // on the pad, which keeps no game modes of its own. An id of -1 is the factory game.
    void ExpectBarOnDevices(const std::vector<int>& bar) {
        const Json::Value factory = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
        auto expected = [&](int id, int e) {
            return id >= 0 ? 10 * id + e : JsonInt(factory["Device"][e]["LightInfo"], "Red");
        };
        for (const auto& [product, stride] : Strides()) {
            const auto settings = Memory(product.c_str(), "settings");
            for (std::size_t k = 0; k < bar.size(); ++k)
                EXPECT_EQ(settings[stride * k + kMark], expected(bar[k], ElementOfProduct(product)))
                    << product << " slot " << k;
        }
        EXPECT_EQ(Memory("host-pad-hard", "settings")[kMark], expected(bar[0], ElementOf(kRowPad))) << "pad";
    }

    bool editorSeen = false;
    QObject scope;
};

// ---------------------------------------------------------------------------------------------
// Refused removals change nothing; an accepted one removes the entry, its profile, and keeps the active
// game active.
TEST_F(GameModeEditWindowTest, RemovalsRefusedAndAccepted) {
    struct Case {
        const char* what;
        int bar, active, tile;
        const char* answer;        // the confirmation's button, null when refused before asking
        const char* order;         // the list afterwards
        int storedIndex;           // "GmHardwareSelectIndex" afterwards
        std::vector<int> devices;  // the bar on the devices, empty when nothing is written
    };
    const Case cases[] = {
        {"the only bar game", 1, 0, 0, nullptr, "Game0+ Game7", 0, {}},
        {"bar game 0 while the pad without software game modes is connected", 3, 1, 0, nullptr,
         "Game0+ Game1+ Game2+ Game7", 1, {}},
        {"the user cancels", 4, 3, 2, "cancel_btn", "Game0+ Game1+ Game2+ Game3+ Game7", 3, {}},
        {"bar game 2 of four while 3 is active", 4, 3, 2, "confirm_btn", "Game0+ Game1+ Game3+ Game7", 2, {0, 1, 3}},
        {"a game after the active one", 4, 1, 3, "confirm_btn", "Game0+ Game1+ Game2+ Game7", 1, {0, 1, 2}},
        {"a library game", 4, 3, 4, "confirm_btn", "Game0+ Game1+ Game2+ Game3+", 3, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reload(c.bar, c.active);
        const std::string before = ListBytes();
        const std::string removedId = c.tile < c.bar ? "Game" + std::to_string(c.tile) : "Game7";
        MarkDevices();
        std::string text;
        AnswerMessage(c.answer ? c.answer : "confirm_btn", &text);
        Send("click_wpremove", "brenx_gm_button_" + std::to_string(c.tile));
        EXPECT_EQ(text, c.answer ? "Remove this game mode? Its settings are deleted."
                                 : "This game mode cannot be removed: the bar needs it.");
        if (c.devices.empty()) {
            EXPECT_EQ(ListBytes(), before);
            EXPECT_TRUE(std::filesystem::exists(Folder() + removedId + ".json"));
            continue;
        }
        const Json::Value file = ListFile();
        EXPECT_EQ(Order(file), c.order);
        EXPECT_EQ(JsonInt(file, "GmHardwareSelectIndex"), c.storedIndex);
        EXPECT_EQ(wnd->GameModes().activeIndex, c.storedIndex);
        EXPECT_EQ(wnd->GameModes().previousIndex, c.storedIndex);
        EXPECT_EQ(wnd->GameModes().barGameCount, static_cast<int>(c.devices.size()));
        EXPECT_FALSE(std::filesystem::exists(Folder() + removedId + ".json"));
        ExpectBarOnDevices(c.devices);
    }
}

// The only game of the hardware list stays.
TEST_F(GameModeEditWindowTest, TheOnlyHardwareGameIsNotRemoved) {
    Json::Value list;
    list["gamemodeinfo"][0]["game_uuid"] = "Hard0";
    list["GmHardwareSelectIndex"] = 0;
    ASSERT_TRUE(CJsonFile::Save(wnd->hardwareGameModeListPath, list));
    wnd->hardwareGameModeList = list;
    const std::string before = CJsonFile::StyledText(CJsonFile::Load(wnd->hardwareGameModeListPath));
    CControlUI tile;
    tile.SetName("brenx_gm_7604_button_0");
    std::string text;
    AnswerMessage("confirm_btn", &text);
    wnd->OnGameModeRemove(&tile);
    Settle();
    EXPECT_EQ(text, "This game mode cannot be removed: the bar needs it.");
    EXPECT_EQ(CJsonFile::StyledText(CJsonFile::Load(wnd->hardwareGameModeListPath)), before);
}

// A hardware game removed before the selected one leaves that game selected, under its new number.
TEST_F(GameModeEditWindowTest, AHardwareRemovalKeepsTheSelectedHardwareGame) {
    struct Case {
        int selected, removed;
        const char* order;
        int storedIndex;
    };
    const Case cases[] = {{3, 1, "Hard0 Hard2 Hard3", 2}, {1, 3, "Hard0 Hard1 Hard2", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        Json::Value list;
        for (int i = 0; i < 4; ++i) list["gamemodeinfo"][i]["game_uuid"] = "Hard" + std::to_string(i);
        list["GmHardwareSelectIndex"] = c.selected;
        ASSERT_TRUE(CJsonFile::Save(wnd->hardwareGameModeListPath, list));
        wnd->BuildGameModeBar();
        Settle();
        CControlUI tile;
        tile.SetName(("brenx_gm_7604_button_" + std::to_string(c.removed)).c_str());
        std::string text;
        AnswerMessage("confirm_btn", &text);
        wnd->OnGameModeRemove(&tile);
        Settle();
        const Json::Value file = CJsonFile::Load(wnd->hardwareGameModeListPath);
        EXPECT_EQ(Order(file), c.order);
        EXPECT_EQ(JsonInt(file, "GmHardwareSelectIndex"), c.storedIndex);
        EXPECT_EQ(wnd->GameModes().hardwareSelectedIndex, c.storedIndex);
    }
}

// A removal deletes the profile of the user folder only for an id that is a plain file name and that no
// other entry of any list names.
TEST_F(GameModeEditWindowTest, ARemovalDeletesOnlyAProfileNoOtherEntryNames) {
    struct Case {
        const char* what;
        std::string id;
        const char* sharedWith;  // "bar", "hardware", "special" or null
        bool deleted;
    };
    const Case cases[] = {
        {"a plain id", "Game2", nullptr, true},
        {"an id another bar entry shares", "Game2", "bar", false},
        {"an id the hardware list names", "Game2", "hardware", false},
        {"an id the special list names", "Game2", "special", false},
        {"an id that leaves the folder", "../outside", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteGames(4, 0);
        Json::Value list = ListFile();
        list["gamemodeinfo"][2]["game_uuid"] = c.id;
        Json::Value named;
        named["gamemodeinfo"][0]["game_uuid"] = c.id;
        const std::string sharedWith = c.sharedWith ? c.sharedWith : "";
        if (sharedWith == "bar") list["gamemodeinfo"][4]["game_uuid"] = c.id;
        ASSERT_TRUE(CJsonFile::Save(wnd->hardwareGameModeListPath, sharedWith == "hardware" ? named : Json::Value()));
        wnd->hardwareGameModeList = sharedWith == "hardware" ? named : Json::Value();
        ASSERT_TRUE(CJsonFile::Save(Folder() + "brenx_special_gm.config", sharedWith == "special" ? named : Json::Value()));
        ASSERT_TRUE(CJsonFile::Save(ListPath(), list));
        const std::string profile = Folder() + c.id + ".json";
        apptest::TempHome::WriteFile(profile, "{}");
        wnd->BuildGameModeBar();
        Settle();
        std::string text;
        AnswerMessage("confirm_btn", &text);
        Send("click_wpremove", "brenx_gm_button_2");
        EXPECT_EQ(JsonArray(ListFile(), "gamemodeinfo").size(), 4u) << "the entry itself goes";
        EXPECT_EQ(std::filesystem::exists(profile), !c.deleted);
        std::filesystem::remove(profile);
    }
}

// A bar game edited into the library: the games after it move up and the active game stays active; the
// devices hold the new bar.
TEST_F(GameModeEditWindowTest, ABarGameMovedToTheLibraryKeepsTheActiveGame) {
    Reload(4, 3);
    MarkDevices();
    DriveEditor({"softwarecheck", "ok_btn1"});
    Send("click_wpedit", "brenx_gm_button_1");
    EXPECT_TRUE(editorSeen);
    EXPECT_EQ(wnd->GameEditorHandle(), nullptr);
    const Json::Value file = ListFile();
    EXPECT_EQ(Order(file), "Game0+ Game2+ Game3+ Game7 Game1");
    EXPECT_EQ(JsonInt(file, "GmHardwareSelectIndex"), 2);
    EXPECT_EQ(wnd->GameModes().activeIndex, 2);
    ExpectBarOnDevices({0, 2, 3});
}

// The library game onto a full bar at slot 2 (the bar game there swaps into the library), and a new game
// from the bar's add tile: each time every device holds the new bar.
TEST_F(GameModeEditWindowTest, PlacingAndAddingRewriteEveryDevice) {
    MarkDevices();
    DriveEditor({"hardwarecheck", "hardware_check_2", "ok_btn"});
    Send("click_wpselect", "brenx_gm_button_5");
    EXPECT_TRUE(editorSeen);
    EXPECT_EQ(Order(ListFile()), "Game0+ Game1+ Game7+ Game3+ Game4+ Game2");
    EXPECT_EQ(wnd->GameModes().activeIndex, kActive);
    ExpectBarOnDevices({0, 1, 7, 3, 4});

    Reload(4, 1);
    MarkDevices();
    DriveEditor({"ok_btn1"}, "New game");
    Send("click_wpadd", "brenx_gm_hard_add");
    const Json::Value file = ListFile();
    const Json::Value& games = JsonArray(file, "gamemodeinfo");
    ASSERT_EQ(games.size(), 6u);
    EXPECT_EQ(JsonStringOnly(games[4], "game_mode"), "New game");
    EXPECT_TRUE(JsonBool(games[4], "GamePosition"));
    EXPECT_EQ(wnd->GameModes().barGameCount, 5);
    ExpectBarOnDevices({0, 1, 2, 3, -1});
}

// A game's name takes up to 30 characters, as the editor's hint says; the 31st is not taken.
TEST_F(GameModeEditWindowTest, AGamesNameKeepsThirtyCharacters) {
    Reload(4, 1);
    const std::string name = "Thirty characters of game name";
    ASSERT_EQ(name.size(), 30u);
    DriveEditor({"ok_btn1"}, name + "!");
    Send("click_wpadd", "brenx_gm_hard_add");
    const Json::Value file = ListFile();
    const Json::Value& games = JsonArray(file, "gamemodeinfo");
    ASSERT_EQ(games.size(), 6u);
    EXPECT_EQ(JsonStringOnly(games[4], "game_mode"), name);
}

// A cancelled editor, from an edit tile, the add tile or a library tile, leaves the list file as it was.
TEST_F(GameModeEditWindowTest, ACancelledEditorLeavesTheListFileByteIdentical) {
    const std::string before = ListBytes();
    for (const auto& [type, tile] : std::vector<std::pair<const char*, std::string>>{
             {"click_wpedit", "brenx_gm_button_2"}, {"click_wpadd", "brenx_gm_hard_add"}, {"click_wpselect", "brenx_gm_button_5"}}) {
        SCOPED_TRACE(tile);
        DriveEditor({"cancel_btn"}, "Renamed");
        Send(type, tile);
        EXPECT_TRUE(editorSeen);
        EXPECT_EQ(ListBytes(), before);
        EXPECT_EQ(wnd->GameModes().activeIndex, kActive);
    }
}

}  // namespace
