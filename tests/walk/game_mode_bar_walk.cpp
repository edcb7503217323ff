// Walk 5: the game-mode bar as a person uses it: a tile picked switches every device's game-mode slot; a
// game added, edited and removed through the bar's tiles and the game-mode editor lands in the list file
// and its profile; a linked program brought to the front switches every device; the filter-driver mouse's
// row opens through the hardware tab.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "devices/device_option.h"
#include "emulator/device_host.h"
#include "devices/picture_buttons.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/device_pages.h"
#include "tests/walk/walk.h"

extern char** environ;

namespace {

using namespace walk;

// The devices told the active bar game's index: those of the default set that keep their game modes on
// board, and the mouse and pad on the main window's own channels, which keep one record per game at the
// game's index and run the record their byte 0 names (the window writes the shown game's record there and
// reads back the one byte 0 names).
const char* const kToldProducts[] = {"keyboard-1205", "mouse-1215", "mouse-1253", "host-mouse", "host-pad"};

// Settings byte 0: the game-mode slot the device runs.
int Slot(Rig& rig, const std::string& product) {
    const std::vector<std::uint8_t> settings = Settings(rig, product, 1);
    return settings.empty() ? -1 : settings[0];
}

bool AwaitSlots(Story& s, int index) {
    bool all = true;
    for (const char* product : kToldProducts)
        all = s.AwaitHere(std::string(product) + " told game mode " + std::to_string(index),
                          [&] { return Slot(s.rig, product) == index; }) && all;
    return all;
}

void WriteJson(const std::string& path, const Json::Value& v) {
    std::ofstream(path) << Json::StyledWriter().write(v);
}

std::string GameList(Rig& rig) { return rig.DataFolder() + "brenx_gm.config"; }

// The entry of the software list whose name is that; null when none is.
Json::Value GameNamed(Rig& rig, const std::string& name) {
    // The document is held: a loop over a member of a temporary would read it after it is gone.
    const Json::Value list = ReadJson(GameList(rig));
    for (const Json::Value& e : list["gamemodeinfo"])
        if (e["game_mode"].asString() == name) return e;
    return Json::Value();
}

Control Tile(int index) { return Control("brenx_gm_button_" + std::to_string(index)); }

// The game-mode tiles inside a container, in the order of its tree.
void Tiles(CControlUI* c, std::vector<CWPButton*>& out) {
    if (auto* tile = dynamic_cast<CWPButton*>(c)) out.push_back(tile);
    if (auto* box = c ? static_cast<CContainerUI*>(c->GetInterface(DUI_CTR_CONTAINER)) : nullptr)
        for (int i = 0; i < box->GetCount(); ++i) Tiles(box->GetItemAt(i), out);
}

CWPButton* LibraryTileWhere(const std::function<bool(CWPButton*)>& which) {
    CPaintManagerUI* pm = WindowNamed("MainWnd");
    std::vector<CWPButton*> all;
    Tiles(pm ? pm->FindControl("brenx_gm_bar") : nullptr, all);
    for (CWPButton* tile : all)
        if (which(tile)) return tile;
    return nullptr;
}

// The library's add tile: the unnamed add tile after the last library game.
Control LibraryAddTile() {
    return Control("the library's add tile", [] {
        return LibraryTileWhere([](CWPButton* t) { return t->GetTileType() == CWPButton::kTileAdd && Shown(t); });
    });
}

// The library tile that shows that game's name.
Control LibraryTile(const std::string& name) {
    return Control("the library tile of \"" + name + "\"", [name] {
        return LibraryTileWhere([&](CWPButton* t) {
            return t->GetTileType() == CWPButton::kTileGame && std::string(t->GetGameName().GetData()) == name;
        });
    });
}

// A tile's edit and remove boxes, by their place in its top-right corner.
constexpr int kEditBoxX = -22, kRemoveBoxX = -52, kBoxY = 14;
// A tile's edit text box, over the lower part of its picture: a click shows its game for editing.
constexpr int kEditTextX = 110, kEditTextY = 212;

// A tile's picture, where a click selects its game (or adds one on an add tile).
constexpr int kPictureX = 40, kPictureY = 120;

// The bar and the library lie in the game-mode view under the device page: a person turns the wheel over
// it until the control's upper part (its picture) shows in it. Controls outside the view show as they are.
bool BringIntoView(Story& s, const Control& control) {
    const Control view("gamemode_scroll");
    const auto upperPartShown = [&] {
        return s.Ui([&] {
            CControlUI* c = control.Find();
            CControlUI* v = view.Find();
            bool inside = false;
            for (CControlUI* p = c ? c->GetParent() : nullptr; p && !inside; p = p->GetParent()) inside = p == v;
            if (!c || !inside) return c != nullptr;
            return c->GetPos().top >= v->GetPos().top &&
                   std::min<LONG>(c->GetPos().bottom, c->GetPos().top + 2 * kPictureY) <= v->GetPos().bottom;
        });
    };
    // A person turns the wheel towards the control: up while it lies above what the view shows.
    const auto above = [&] {
        return s.Ui([&] {
            CControlUI* c = control.Find();
            CControlUI* v = view.Find();
            return c && v && c->GetPos().top < v->GetPos().top;
        });
    };
    for (int notch = 0; notch < 60; ++notch) {
        if (s.Reachable(control) && upperPartShown()) return true;
        if (!s.Reachable(view) || !s.Wheel(view, above() ? 1 : -1)) break;
    }
    return s.Where(control, 2000).has_value();
}

TEST(GameModeBarWalk, APickedTileSwitchesEveryDevicesGameModeSlot) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(AwaitSlots(s, 0));
        // The third tile in reach without scrolling, once the window is up.
        EXPECT_TRUE(s.AwaitHere("the third tile in reach",
                                [&] { return s.Ui([] { return Shown(Tile(2).Find()); }) && s.Reachable(Tile(2)); }));
        s.Shot("bar");
        ASSERT_TRUE(BringIntoView(s, Tile(1)));
        ASSERT_TRUE(s.ClickAt(Tile(1), kPictureX, kPictureY));
        s.Shot("tile-1-picked");
        EXPECT_TRUE(AwaitSlots(s, 1));
        EXPECT_TRUE(s.AwaitHere("the bar's choice stored", [&] {
            return ReadJson(GameList(rig))["GmHardwareSelectIndex"].asInt() == 1;
        }));
        EXPECT_EQ(TextOf(s, Control("gm_name_label")), "Battle arena");

        ASSERT_TRUE(BringIntoView(s, Tile(0)));
        ASSERT_TRUE(s.ClickAt(Tile(0), kPictureX, kPictureY));
        EXPECT_TRUE(AwaitSlots(s, 0));
        ASSERT_TRUE(BringIntoView(s, Tile(3)));
        ASSERT_TRUE(s.ClickAt(Tile(3), kPictureX, kPictureY));
        EXPECT_TRUE(AwaitSlots(s, 3));

        // The third tile, where the bar shows it without scrolling: its game, the factory's third.
        ASSERT_TRUE(s.ClickAt(Tile(2), kPictureX, kPictureY));
        EXPECT_TRUE(AwaitSlots(s, 2));
        EXPECT_TRUE(s.AwaitHere("the third game stored as the bar's choice", [&] {
            return ReadJson(GameList(rig))["GmHardwareSelectIndex"].asInt() == 2;
        }));
        EXPECT_EQ(TextOf(s, Control("gm_name_label")), "Role-playing");
        s.Shot("tile-2-picked");
    });
}

// Confirms the game-mode editor: its OK of the shown form.
bool ConfirmEditor(Story& s) {
    for (const char* ok : {"ok_btn1", "ok_btn", "okbtn"})
        if (s.Reachable(Control(ok, "GMEditWnd"))) return s.Click(Control(ok, "GMEditWnd"));
    ADD_FAILURE() << "the game-mode editor shows no OK a person can reach";
    return false;
}

void TypeName(Story& s, const std::string& name) {
    ASSERT_TRUE(s.Click(Control("game_mode_name_edit", "GMEditWnd")));
    s.Press("ctrl+a");
    s.Press("BackSpace");
    for (int i = 0; i < 40; ++i) s.Press("BackSpace", 10);  // an edit that ignores Ctrl+A
    s.Type(name);
}

TEST(GameModeBarWalk, AGameAddedToTheLibraryIsEditedMovedOntoTheBarAndRemoved) {
    Rig rig;
    rig.Run([&](Story& s) {
        // Added through the library's add tile: a library game with its own profile.
        ASSERT_TRUE(BringIntoView(s, Control("Hardware_gm_tab_option")));
        ASSERT_TRUE(s.Click(Control("Hardware_gm_tab_option")));
        ASSERT_TRUE(BringIntoView(s, LibraryAddTile()));
        ASSERT_TRUE(s.ClickAt(LibraryAddTile(), kPictureX, kPictureY));
        ASSERT_TRUE(s.Await("the game-mode editor", [] { return WindowShown("GMEditWnd"); }));
        s.Shot("editor-add");
        TypeName(s, "Walk Quest");
        ASSERT_TRUE(ConfirmEditor(s));
        ASSERT_TRUE(s.Await("the editor closed", [] { return !WindowShown("GMEditWnd"); }));
        Json::Value added;
        ASSERT_TRUE(s.AwaitHere("the game in the list file", [&] { return !(added = GameNamed(rig, "Walk Quest")).isNull(); }));
        EXPECT_FALSE(added["GamePosition"].asBool()) << "in the library";
        EXPECT_EQ(added["GameImagePath"].asString(), "gamemode/no_image.png");
        const std::string uuid = added["game_uuid"].asString();
        ASSERT_FALSE(uuid.empty());
        const std::string profile = rig.DataFolder() + uuid + ".json";
        EXPECT_TRUE(ReadJson(profile).isMember("Device")) << profile;

        // Edited through its tile's edit box: renamed, the same game.
        ASSERT_TRUE(BringIntoView(s, LibraryTile("Walk Quest")));
        s.Shot("library");
        ASSERT_TRUE(s.Hover(LibraryTile("Walk Quest")));
        s.Shot("library-tile-hovered");
        ASSERT_TRUE(s.ClickAt(LibraryTile("Walk Quest"), kEditBoxX, kBoxY));
        ASSERT_TRUE(s.Await("the game-mode editor for editing", [] { return WindowShown("GMEditWnd"); }));
        EXPECT_EQ(TextOf(s, Control("game_mode_name_edit", "GMEditWnd")), "Walk Quest");
        TypeName(s, "Walk Quest II");
        ASSERT_TRUE(ConfirmEditor(s));
        Json::Value edited;
        ASSERT_TRUE(s.AwaitHere("the renamed game in the list file",
                                [&] { return !(edited = GameNamed(rig, "Walk Quest II")).isNull(); }));
        EXPECT_EQ(edited["game_uuid"].asString(), uuid);
        EXPECT_TRUE(GameNamed(rig, "Walk Quest").isNull());

        // Removed through its tile's remove box, confirmed: gone from the list, its profile deleted.
        ASSERT_TRUE(BringIntoView(s, LibraryTile("Walk Quest II")));
        ASSERT_TRUE(s.ClickAt(LibraryTile("Walk Quest II"), kRemoveBoxX, kBoxY));
        ASSERT_TRUE(s.Click(Control("confirm_btn", "MsgWnd")));
        EXPECT_TRUE(s.AwaitHere("the game gone from the list file", [&] { return GameNamed(rig, "Walk Quest II").isNull(); }));
        EXPECT_TRUE(s.AwaitHere("its profile deleted", [&] { return !std::filesystem::exists(profile); }));
        EXPECT_EQ(ReadJson(GameList(rig))["gamemodeinfo"].size(), 5u) << "the five factory games stay";
    });
}

// A program of the walks' own, running while the object lives.
class XClient {
public:
    explicit XClient(const std::string& title) {
        const std::string program = WALK_WINDOW_PROGRAM;
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(title.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = 0;
    }
    ~XClient() { End(); }
    void End() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

TEST(GameModeBarWalk, ALinkedProgramInFrontSwitchesEveryDeviceAndLeavingItSwitchesBack) {
    Rig rig;
    // The user linked bar game 3 to the program before this start.
    char real[PATH_MAX];
    ASSERT_TRUE(realpath(WALK_WINDOW_PROGRAM, real));
    Json::Value list = ReadJson(WALK_FACTORY_GAMES);
    ASSERT_EQ(list["gamemodeinfo"].size(), 5u);
    list["gamemodeinfo"][3]["AppLink"] = 1;
    list["gamemodeinfo"][3]["AppPath"] = real;
    list["gamemodeinfo"][3]["AppName"] = "walk_window";
    std::filesystem::create_directories(rig.DataFolder());
    WriteJson(GameList(rig), list);
    rig.Run([&](Story& s) {
        ASSERT_TRUE(AwaitSlots(s, 0));
        XClient game("a linked game");
        ASSERT_TRUE(game.Running());
        EXPECT_TRUE(AwaitSlots(s, 3));
        EXPECT_TRUE(s.Await("the game's tile selected", [] {
            auto* tile = dynamic_cast<CWPButton*>(Tile(3).Find());
            return tile && tile->IsSelected();
        }));
        EXPECT_EQ(TextOf(s, Control("gm_name_label")), "Racing");
        s.Shot("linked-game-in-front");
        game.End();
        EXPECT_TRUE(AwaitSlots(s, 0));
    });
}

// The filter-driver mouse keeps its game modes in the device: its row is reached through the hardware tab.
TEST(GameModeBarWalk, TheFilterDriverMouseOpensThroughTheHardwareTab) {
    Options options;
    options.devices = std::vector<std::string>{"keyboard-1205", "mouse-1193"};
    Rig rig(options);
    rig.Run([&](Story& s) {
        const Control tab("7604_gm_tab_option");
        ASSERT_TRUE(s.AwaitShown(tab));
        ASSERT_TRUE(BringIntoView(s, tab));
        ASSERT_TRUE(s.Click(tab));
        // The tab lists the hardware games; a game's edit text box shows it for editing on the mouse's page.
        const Control game("brenx_gm_7604_button_0");
        ASSERT_TRUE(BringIntoView(s, game));
        s.Shot("hardware-games");
        ASSERT_TRUE(s.ClickAt(game, kEditTextX, kEditTextY));
        ASSERT_TRUE(s.Await("the filter-driver mouse's row selected", [] {
            CDeviceOptionUI* row = OptionRow(kRowMouse1193);
            return row && row->IsSelected() && Shown(PageOf(kRowMouse1193));
        }));
        s.Shot("hardware-tab");
        EXPECT_EQ(RowName(s, kRowMouse1193), "BRENX Harnok M7");
        EXPECT_TRUE(s.AwaitShown(PageControl(kRowMouse1193, "dpi_btn_0")));
        EXPECT_FALSE(Listed(s, kRowKeyboard1205)) << "the software game-mode rows step aside";
    });
}

}  // namespace
