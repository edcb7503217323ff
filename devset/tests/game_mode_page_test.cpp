// The palette dialog and the game-mode page of the device settings window, headless: the dialog's results,
// its kept swatches and its frame; the page's list as saves rearrange it, the file dialogs' pictures and
// programs, the tiles and the LED colour.
#include <gtest/gtest.h>

#include <json/reader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/language.h"
#include "app/private_font.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "device_io/hook_messages.h"
#include "device_io/json_file.h"
#include "devices/picture_buttons.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/pallet_dialog.h"
#include "devset/tests/device_set_test_support.h"
#include "platform/win/folders.h"
#include "platform/win/window.h"

namespace {

using devsettest::Click;
using devsettest::Find;
using devsettest::Option;
using devsettest::RunModal;
using devsettest::Type;

constexpr DWORD kInitial = 0xFF123456;
// Swatches 1, 4 and 7 of the dialog's skin.
constexpr DWORD kSkinSwatch1 = 0xFFFF7F00, kSkinSwatch4 = 0xFF0099FF, kSkinSwatch7 = 0xFF8B00FF;

Json::Value ParseText(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

void SetUpSkin() {
    apptest::EnsureApp();
    CPaintManagerUI::SetResourcePath(apptest::StagedSkinFolder().c_str());
    ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
    CResourceManager::GetInstance()->SetLanguage("en");
    ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage("lan_en.xml"));
}

std::string UserFolder() { return std::string(getenv("XDG_DATA_HOME")) + "/PYR./"; }
std::string ColorFile() { return UserFolder() + "color_option_info.config"; }

// The palette control's colour taken as the user's pick, as its "colorchanged" reports it.
void PickOnPalette(CPaintManagerUI& pm, DWORD argb) {
    auto* palette = static_cast<CColorPaletteUI*>(pm.FindControl("Pallet")->GetInterface(DUI_CTR_COLORPALETTE));
    palette->SetSelectColor(argb);
    pm.SendNotify(palette, DUI_MSGTYPE_COLORCHANGED);
}

bool Press(CPaintManagerUI& pm, const char* name) {
    CControlUI* c = pm.FindControl(name);
    return c && c->Activate();
}

// The palette dialog run modally; act runs once its window init is done. A dialog still open 10 s later
// ends with 99.
struct DialogRun {
    int result = -1;
    DWORD color = 0;
};
DialogRun RunDialog(DWORD initial, int dpi, const std::function<void(CPalletDialog&)>& act, LPCTSTR skin = "GmPalletDialog.xml") {
    CPalletDialog dialog(skin, initial);
    EXPECT_NE(dialog.Create(nullptr, " ", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
    dialog.SetDPI(dpi);
    QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        apptest::PumpUntil([&] { return !dialog.DialogPaintManager().IsFirstLayoutPending(); });
        if (act && ::IsWindow(dialog.GetHWND())) act(dialog);
    });
    QTimer::singleShot(10000, &scope, [&] {
        if (::IsWindow(dialog.GetHWND())) dialog.Close(99);
    });
    DialogRun run;
    run.result = static_cast<int>(dialog.ShowModal());
    run.color = dialog.GetColor();
    return run;
}

class PalletDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpSkin();
        CreateFolders(UserFolder());
    }
    void TearDown() override { CResourceManager::GetInstance()->Release(); }
    apptest::TempHome home;
};

// ---------------------------------------------------------------------------------------------
// The palette dialog.

// OK at once returns the selected swatch (swatch 4 of the skin without a file), not the opener's colour;
// "closebtn" and the system close give no colour. At either DPI the dialog is its skin's size, scaled.
TEST_F(PalletDialogTest, OkCloseAndTheSystemCloseEndAsTheyShould) {
    enum End { kOk, kCloseButton, kSystemClose };
    struct Case { int dpi; End end; int result; DWORD color; };
    const Case cases[] = {
        {96, kOk, 1, kSkinSwatch4},           {144, kOk, 1, kSkinSwatch4},
        {96, kCloseButton, 2, kInitial},      {144, kCloseButton, 2, kInitial},
        {96, kSystemClose, 0, kInitial},      {144, kSystemClose, 0, kInitial},
    };
    for (const Case& c : cases) {
        const DialogRun run = RunDialog(kInitial, c.dpi, [&](CPalletDialog& d) {
            RECT client{};
            ::GetClientRect(d.GetHWND(), &client);
            EXPECT_EQ(client.right - client.left, 300 * c.dpi / 96);
            EXPECT_EQ(client.bottom - client.top, 344 * c.dpi / 96);
            EXPECT_EQ(d.DialogPaintManager().GetDPI(), c.dpi);
            EXPECT_EQ(d.DialogPaintManager().FindControl("color_show_btn")->GetBkColor(), kInitial) << "the opener's colour";
            EXPECT_EQ(d.SelectedSwatch(), 4);
            if (c.end == kOk) Press(d.DialogPaintManager(), "okbtn");
            else if (c.end == kCloseButton) Press(d.DialogPaintManager(), "closebtn");
            else d.GetWidget()->close();  // what Alt+F4 asks of the window
        });
        EXPECT_EQ(run.result, c.result) << c.dpi << " " << c.end;
        EXPECT_EQ(run.color, c.color) << c.dpi << " " << c.end;
    }
    EXPECT_FALSE(std::filesystem::exists(ColorFile())) << "opening and closing writes nothing";
}

// A pick paints the selected swatch and OK returns exactly it; the next opening shows it, selected, and a
// swatch chosen there is the next one OK returns. The device settings window's sections stay as they are.
TEST_F(PalletDialogTest, SwatchesAreKeptAcrossOpeningsBesideTheWindowsSections) {
    const std::string windowSections = R"({"coloroption": [{"color": "FF010203"}], "coloroption_selectitem": 3,
        "defaultcoloroption_selectitem": 5, "devciecoloroption_selectitem": 2})";
    ASSERT_TRUE(CJsonFile::Save(ColorFile(), ParseText(R"({"coloroptioninfo": )" + windowSections + "}")));
    const DialogRun picked = RunDialog(kInitial, 96, [&](CPalletDialog& d) {
        PickOnPalette(d.DialogPaintManager(), 0xFF00FF00);
        EXPECT_EQ(d.DialogPaintManager().FindControl("color_option_4")->GetBkColor(), 0xFF00FF00u);
        EXPECT_TRUE(static_cast<COptionUI*>(d.DialogPaintManager().FindControl("color_option_4"))->IsSelected());
        Press(d.DialogPaintManager(), "okbtn");
    });
    EXPECT_EQ(picked.result, 1);
    EXPECT_EQ(picked.color, 0xFF00FF00u);
    const DialogRun chosen = RunDialog(kInitial, 96, [&](CPalletDialog& d) {
        auto* swatch4 = static_cast<COptionUI*>(d.DialogPaintManager().FindControl("color_option_4"));
        EXPECT_EQ(swatch4->GetBkColor(), 0xFF00FF00u);
        EXPECT_TRUE(swatch4->IsSelected());
        Press(d.DialogPaintManager(), "color_option_7");
        Press(d.DialogPaintManager(), "closebtn");
    });
    EXPECT_EQ(chosen.result, 2);
    const DialogRun again = RunDialog(kInitial, 96, [&](CPalletDialog& d) { Press(d.DialogPaintManager(), "okbtn"); });
    EXPECT_EQ(again.color, kSkinSwatch7);
    const Json::Value file = CJsonFile::Load(ColorFile())["coloroptioninfo"];
    EXPECT_EQ(file["palletDialogcoloroption"].size(), 14u);
    EXPECT_EQ(file["palletDialogcoloroption"][4]["color"].asString(), "FF00FF00");
    EXPECT_EQ(file["palletDialogcoloroption_selectitem"], 7);
    const Json::Value before = ParseText(windowSections);
    for (const char* key : {"coloroption", "coloroption_selectitem", "defaultcoloroption_selectitem", "devciecoloroption_selectitem"})
        EXPECT_EQ(file[key], before[key]) << key;
}

// A stored choice that names no swatch gives the palette's colour, opaque, never transparent black; a
// colour text of anything but 1 to 8 hex digits leaves the skin's swatch; an unreadable file goes aside.
TEST_F(PalletDialogTest, StoredValuesThatNameNothingGiveThePalettesColour) {
    for (int stored : {99, -1}) {
        ASSERT_TRUE(CJsonFile::Save(ColorFile(), ParseText(R"({"coloroptioninfo": {"palletDialogcoloroption":
            [{"color": "GG0000FF"}, {"color": "123456789"}, {"color": "ff00ff00"}], "palletDialogcoloroption_selectitem": )" +
                                                           std::to_string(stored) + "}}")));
        const DialogRun run = RunDialog(0x00FF0000, 96, [&](CPalletDialog& d) {
            EXPECT_EQ(d.DialogPaintManager().FindControl("color_option_0")->GetBkColor(), 0xFFFF0000u);
            EXPECT_EQ(d.DialogPaintManager().FindControl("color_option_1")->GetBkColor(), kSkinSwatch1);
            EXPECT_EQ(d.DialogPaintManager().FindControl("color_option_2")->GetBkColor(), 0xFF00FF00u);
            Press(d.DialogPaintManager(), "okbtn");
        });
        EXPECT_EQ(run.result, 1) << stored;
        EXPECT_EQ(run.color, 0xFFFF0000u) << stored << ": the opener's red on the palette, opaque";
    }
    const std::string broken = R"({"coloroptioninfo": {"coloroption": [)";
    std::ofstream(ColorFile()) << broken;
    RunDialog(kInitial, 96, [&](CPalletDialog& d) {
        PickOnPalette(d.DialogPaintManager(), 0xFF0000FF);
        Press(d.DialogPaintManager(), "closebtn");
    });
    EXPECT_EQ(CJsonFile::ReadText(ColorFile() + ".bad"), broken);
    EXPECT_EQ(CJsonFile::Load(ColorFile())["coloroptioninfo"]["palletDialogcoloroption"][4]["color"].asString(), "FF0000FF");
}

// A skin without the palette cannot give a colour: OK ends with 2.
TEST_F(PalletDialogTest, WithoutAPaletteOkGivesNoColour) {
    const DialogRun run = RunDialog(kInitial, 96, [&](CPalletDialog& d) { Press(d.DialogPaintManager(), "okbtn"); },
                                    R"(<Window size="200,100"><VerticalLayout><Option name="color_option_4" bkcolor="#FF00FF00"/>
                                       <Button name="okbtn"/></VerticalLayout></Window>)");
    EXPECT_EQ(run.result, 2);
    EXPECT_EQ(run.color, kInitial);
}

// The caption drags the dialog except over buttons, options and texts; a DPI change from the window system
// is taken as it comes (within the accepted values) whatever the opener gave; maximised, the dialog fills
// its monitor's work area.
TEST_F(PalletDialogTest, TheFrameDragsByItsCaptionAndFollowsTheScreensDpi) {
    RunDialog(kInitial, 144, [&](CPalletDialog& d) {
        CPaintManagerUI& pm = d.DialogPaintManager();
        const auto hit = [&](POINT client) {
            ::ClientToScreen(d.GetHWND(), &client);
            return ::SendMessage(d.GetHWND(), WM_NCHITTEST, 0, MAKELPARAM(client.x, client.y));
        };
        const RECT title = pm.FindControl("pallet_title")->GetPos();
        const RECT close = pm.FindControl("closebtn")->GetPos();
        const RECT ok = pm.FindControl("okbtn")->GetPos();
        EXPECT_EQ(hit({title.left + 20, (title.top + title.bottom) / 2}), HTCAPTION);
        EXPECT_EQ(hit({(close.left + close.right) / 2, (close.top + close.bottom) / 2}), HTCLIENT);
        EXPECT_EQ(hit({(ok.left + ok.right) / 2, (ok.top + ok.bottom) / 2}), HTCLIENT);

        RECT suggested{10, 20, 10 + 375, 20 + 430};
        ::SendMessage(d.GetHWND(), WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(pm.GetDPI(), 120);
        EXPECT_EQ(d.GetDPI(), 144) << "the opener's DPI stays what it gave";
        RECT client{};
        ::GetClientRect(d.GetHWND(), &client);
        EXPECT_EQ(client.right, 375);
        ::SendMessage(d.GetHWND(), WM_DPICHANGED, MAKEWPARAM(300, 300), reinterpret_cast<LPARAM>(&suggested));
        EXPECT_EQ(pm.GetDPI(), 96);

        MINMAXINFO info{};
        ::SendMessage(d.GetHWND(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        ASSERT_TRUE(::GetMonitorInfo(::MonitorFromWindow(d.GetHWND(), 1), &monitor));
        EXPECT_EQ(info.ptMaxPosition.x, monitor.rcWork.left - monitor.rcMonitor.left);
        EXPECT_EQ(info.ptMaxPosition.y, monitor.rcWork.top - monitor.rcMonitor.top);
        EXPECT_EQ(info.ptMaxSize.x, monitor.rcWork.right - monitor.rcMonitor.left);
        EXPECT_EQ(info.ptMaxSize.y, monitor.rcWork.bottom - monitor.rcMonitor.top);
        Press(pm, "closebtn");
    });
}

// ---------------------------------------------------------------------------------------------
// The game-mode page.

// A list entry: "GamePosition" and the colour as numbers, as the factory list has them.
Json::Value Game(int n, bool hardware) {
    Json::Value g;
    g["game_uuid"] = "g" + std::to_string(n);
    g["game_mode"] = "Game " + std::to_string(n);
    g["GamePosition"] = hardware ? 1 : 0;
    g["AppLink"] = 0;
    g["AppPath"] = "";
    g["AppName"] = "";
    g["GameImagePath"] = "gamemode/no_image.png";
    g["GameLEDColourRed"] = 10 * n;
    g["GameLEDColourGreen"] = 100;
    g["GameLEDColourBlue"] = 200;
    g["Other"] = "kept " + std::to_string(n);
    return g;
}
// "hhhss": a hardware game where the letter is h, a software game where it is s; entry k is game k.
Json::Value List(const std::string& kinds) {
    Json::Value list;
    list["GmHardwareSelectIndex"] = 0;
    list["gamemodeinfo"] = Json::Value(Json::arrayValue);
    for (std::size_t k = 0; k < kinds.size(); ++k) list["gamemodeinfo"].append(Game(static_cast<int>(k), kinds[k] == 'h'));
    return list;
}

class GameModePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpSkin();
        RegisterHookMessages();
        folder = UserFolder();
        CreateFolders(folder);
        profilePath = folder + "Game.json";
        ASSERT_TRUE(CJsonFile::Save(profilePath, CJsonFile::Load(apptest::StageFolder() + "DefaultData/DefaultGame.json")));
    }
    void TearDown() override {
        CFileDialog::SetHandlerForTesting(nullptr);
        CResourceManager::GetInstance()->Release();
    }
    std::string ListPath() const { return folder + "brenx_gm.config"; }
    void SaveList(const Json::Value& list) { ASSERT_TRUE(CJsonFile::Save(ListPath(), list)); }
    Json::Value Games() const { return CJsonFile::Load(ListPath())["gamemodeinfo"]; }
    // The window on its game-mode page alone; act runs inside it.
    int RunPage(const std::function<void(CBrenxDeviceSetWnd&)>& act, int dpi = 96) {
        auto w = std::make_unique<CBrenxDeviceSetWnd>(0);
        EXPECT_NE(w->Create(nullptr, "DeviceSetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
        w->SetDeviceDataByIndex({}, kDeviceSetGameModes, CJsonFile::Load(profilePath), CDuiString(profilePath), kDeviceSetNoKey, 2, 1,
                                dpi);
        return RunModal(*w, act);
    }
    // Chooses a game by its tile, as a release on the tile's picture does.
    static void PickTile(CBrenxDeviceSetWnd& w, int i) {
        CControlUI* tile = Find(w, "brenx_gm_button_" + std::to_string(i));
        ASSERT_NE(tile, nullptr) << i;
        w.GetPaintManager()->SendNotify(tile, "click_wpselect");
    }
    static std::string Shown(CBrenxDeviceSetWnd& w) { return Find(w, "game_mode_name_edit")->GetText().str(); }
    apptest::TempHome home;
    std::string folder;
    std::string profilePath;
};

std::string Text(const char* id) { return CResourceManager::GetInstance()->GetText(id).str(); }

// Saves rearrange the list as the slots allow, on the file as it is now, and the page shows the saved game
// where it went. Each row: the list, the game chosen, the kind chosen (and the slot row with every slot
// taken), then the list after the save as game numbers with their "GamePosition" (1 or 0 as the page
// writes the game it saved, t or f for a game it moved aside, h or s for one it left alone).
TEST_F(GameModePageTest, ASaveRearrangesTheListAsTheSlotsAllow) {
    struct Case { const char* list; int game; bool hardware; int slotRow; const char* after; int shown; const char* why; };
    const Case cases[] = {
        {"hhhhhss", 6, true, 2, "0h 1h 6:1 3h 4h 5s 2f", 2, "five slots taken: the chosen one's game goes to the software games"},
        {"hhhsss", 5, true, -1, "0h 1h 2h 5:1 4s 3f", 3, "a free slot: the first software position"},
        {"hhhss", 1, false, -1, "0h 2h 3s 4s 1:0", 4, "a hardware game made software goes to the end"},
        {"hhhhhss", 3, true, -1, "0h 1h 2h 3:1 4h 5s 6s", 3, "a hardware game saved again keeps its slot with every slot taken"},
        {"hhhhhss", 6, true, -1, "0h 1h 2h 3h 4h 5s 6:0", 6, "no slot chosen: the game stays a software game"},
        {"hhhhhhs", 6, true, 1, "0h 6:1 2h 3h 4h 5h 1f", 1, "more than five hardware games count as five full slots"},
        {"hshs", 3, true, -1, "0h 3:1 2h 1f", 1, "only a software game is ever moved aside for a free slot"},
        {"shhs", 2, false, -1, "0s 1h 3s 2:0", 3, "was hardware is the game's own flag, not its position"},
    };
    for (const Case& c : cases) {
        SaveList(List(c.list));
        RunPage([&](CBrenxDeviceSetWnd& w) {
            PickTile(w, c.game);
            Click(w, c.hardware ? "hardwarecheck" : "softwarecheck");
            if (c.slotRow >= 0) {
                ASSERT_TRUE(Find(w, "hardware_gm_list")->IsVisible()) << c.why;
                Click(w, "hardware_check_" + std::to_string(c.slotRow));
            }
            Click(w, "save_game_mode_changer_btn");
            EXPECT_EQ(Shown(w), "Game " + std::to_string(c.game)) << c.why;
            EXPECT_EQ(w.SelectedGameIndex(), c.shown) << c.why;
            EXPECT_FALSE(Find(w, "hardware_gm_list")->IsVisible());
            // The page goes on with the game where it went: saving again changes nothing more.
            Click(w, "save_game_mode_changer_btn");
            Click(w, "closebtn");
        });
        const Json::Value games = Games();
        std::string after;
        for (const Json::Value& g : games) {
            const std::string number = g["game_uuid"].asString().substr(1);
            const Json::Value& p = g["GamePosition"];
            const bool saved = std::stoi(number) == c.game;
            std::string mark = saved ? (p == Json::Value(1) ? ":1" : p == Json::Value(0) ? ":0" : ":?")
                             : p.isBool() ? (p.asBool() ? "t" : "f")
                             : p == Json::Value(1) ? "h" : p == Json::Value(0) ? "s" : "?";
            after += (after.empty() ? "" : " ") + number + mark;
            EXPECT_EQ(g["Other"].asString(), "kept " + number) << c.why;
        }
        EXPECT_EQ(after, c.after) << c.why;
    }
}

// The save stores into the file as it is now: what the main window wrote meanwhile stays. A list changed
// under the page (another game where the shown one was) is not written: the page says so and shows the list
// as it is. An empty name is refused; an empty list gets no entry.
TEST_F(GameModePageTest, TheSaveKeepsWhatOthersWroteAndRefusesAChangedList) {
    Json::Value list = List("hhss");
    list["Extra"] = "kept";
    SaveList(list);
    RunPage([&](CBrenxDeviceSetWnd& w) {
        PickTile(w, 2);
        Type(w, "game_mode_name_edit", "Renamed");
        Json::Value meanwhile = CJsonFile::Load(ListPath());
        meanwhile["GmHardwareSelectIndex"] = 1;  // the mouse switched games
        ASSERT_TRUE(CJsonFile::Save(ListPath(), meanwhile));
        Click(w, "save_game_mode_changer_btn");
        Json::Value now = CJsonFile::Load(ListPath());
        EXPECT_EQ(now["GmHardwareSelectIndex"], 1);
        EXPECT_EQ(now["Extra"], "kept");
        EXPECT_EQ(now["gamemodeinfo"][2]["game_mode"], "Renamed");
        EXPECT_EQ(now["gamemodeinfo"][2]["Other"], "kept 2");

        std::swap(now["gamemodeinfo"][2], now["gamemodeinfo"][3]);
        ASSERT_TRUE(CJsonFile::Save(ListPath(), now));
        const std::string before = CJsonFile::ReadText(ListPath());
        Type(w, "game_mode_name_edit", "Again");
        QObject scope;
        std::string text;
        devsettest::AnswerMessageBox(&scope, "confirm_btn", &text);
        Click(w, "save_game_mode_changer_btn");
        EXPECT_EQ(text, Text("game_mode_list_changed_text"));
        EXPECT_EQ(CJsonFile::ReadText(ListPath()), before);
        EXPECT_EQ(Shown(w), "Game 0") << "the list as it is now";
        EXPECT_EQ(Find(w, "brenx_gm_button_2")->GetUserData(), "g3");

        Type(w, "game_mode_name_edit", "");
        devsettest::AnswerMessageBox(&scope, "confirm_btn", &text);
        Click(w, "save_game_mode_changer_btn");
        EXPECT_EQ(text, Text("message_text_14"));
        EXPECT_EQ(Shown(w), "Game 0");
        EXPECT_EQ(CJsonFile::ReadText(ListPath()), before);
        Click(w, "closebtn");
    });

    SaveList(ParseText(R"({"gamemodeinfo": []})"));
    const std::string empty = CJsonFile::ReadText(ListPath());
    RunPage([&](CBrenxDeviceSetWnd& w) {
        Type(w, "game_mode_name_edit", "New");
        Click(w, "save_game_mode_changer_btn");
        Click(w, "closebtn");
    });
    EXPECT_EQ(CJsonFile::ReadText(ListPath()), empty) << "no game, nothing to store";
}

// Pictures and programs come from the file dialog. A picture is taken only when it is a file of at most
// 16 MB that decodes, and quotes in its path change nothing of its description; a program is stored with
// its links resolved, shown by the text after its last "/", and one that a game links already is refused.
TEST_F(GameModePageTest, PicturesAndProgramsComeFromTheFileDialog) {
    const std::string dir = std::filesystem::canonical(folder).string() + "/files/";
    std::filesystem::create_directories(dir + "A/B");
    std::filesystem::create_directories(dir + "bin");
    const std::string picture = dir + "it's a \"cover\".png";
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(0xFF3366CC);
    ASSERT_TRUE(image.save(QString::fromStdString(picture), "PNG"));
    std::ofstream(dir + "notes.png") << "not a picture";
    std::filesystem::copy_file(picture, dir + "huge.png");
    std::filesystem::resize_file(dir + "huge.png", (16u << 20) + 1);
    std::ofstream(dir + "A/B/C.exe") << "MZ";
    std::ofstream(dir + "bin/game") << "#!/bin/sh\n";
    std::filesystem::permissions(dir + "bin/game", std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(dir + "bin/game", dir + "run-game");
    std::ofstream(dir + "readme.txt") << "text";

    std::string next, filter;
    CFileDialog::SetHandlerForTesting([&](const TFileDialogRequest& request, std::string& path) {
        filter = request.qtFilter;
        path = next;
        return !next.empty();
    });
    SaveList(List("hhs"));
    RunPage([&](CBrenxDeviceSetWnd& w) {
        QObject scope;
        std::string text;
        CControlUI* pictureButton = Find(w, "game_mode_handimage_btn");
        struct PictureCase { std::string file; bool taken; };
        const PictureCase pictures[] = {{dir + "notes.png", false}, {dir + "huge.png", false}, {dir + "nowhere.png", false}, {picture, true}};
        for (const PictureCase& c : pictures) {
            next = c.file;
            const CDuiString before = pictureButton->GetBkImage();
            text.clear();
            if (!c.taken) devsettest::AnswerMessageBox(&scope, "confirm_btn", &text);
            Click(w, "game_mode_handimage_btn");
            TDrawInfo drawn;
            drawn.Parse(pictureButton->GetBkImage());
            if (c.taken) {
                EXPECT_EQ(drawn.sImageName.str(), c.file);
            } else {
                EXPECT_EQ(pictureButton->GetBkImage(), before) << c.file;
                EXPECT_EQ(text, Text("game_mode_picture_unusable_text")) << c.file;
            }
        }
        EXPECT_NE(filter.find("*.png"), std::string::npos);
        next.clear();  // cancelled
        Click(w, "game_mode_handimage_btn");

        struct ProgramCase { std::string file; const char* shown; const char* message; };
        const ProgramCase programs[] = {
            {dir + "A/B/C.exe", "C.exe", nullptr},
            {dir + "readme.txt", "C.exe", "game_mode_program_unusable_text"},
            {dir + "run-game", "game", nullptr},
        };
        for (const ProgramCase& c : programs) {
            next = c.file;
            text.clear();
            if (c.message) devsettest::AnswerMessageBox(&scope, "confirm_btn", &text);
            Click(w, "linkfile_edit");
            EXPECT_EQ(Find(w, "linkname_edit")->GetText(), c.shown) << c.file;
            if (c.message) {
                EXPECT_EQ(text, Text(c.message)) << c.file;
            }
        }
        EXPECT_NE(filter.find("*.exe"), std::string::npos);
        Click(w, "save_game_mode_changer_btn");

        // Game 1 cannot link the program game 0 links, by its link or by its own path.
        PickTile(w, 1);
        for (const std::string& file : {dir + "run-game", dir + "bin/game"}) {
            next = file;
            devsettest::AnswerMessageBox(&scope, "confirm_btn", &text);
            Click(w, "linkfile_edit");
            EXPECT_EQ(text, Text("message_text_13")) << file;
            EXPECT_EQ(Find(w, "linkname_edit")->GetText(), "") << file;
        }
        Click(w, "closebtn");
    });
    const Json::Value game = Games()[0];
    EXPECT_EQ(game["AppLink"], 1);
    EXPECT_EQ(game["AppPath"].asString(), dir + "bin/game");
    EXPECT_EQ(game["AppName"].asString(), "game");
    // The list keeps the picture's path, as the game-mode editor stores it, and the tiles draw it.
    EXPECT_EQ(game["GameImagePath"].asString(), picture);
    EXPECT_TRUE(IsLoadablePicture(nullptr, GamePictureImage(game["GameImagePath"].asString()).c_str())) << "the tiles draw it";
}

// The tiles show the list (three to a row, two rows); choosing hardware for a software game shows the slot
// rows only with every slot taken; the name's hint follows the edit; the LED colour comes from the palette
// dialog placed under its button.
TEST_F(GameModePageTest, TilesSlotsAndTheLedColour) {
    SaveList(List("hhhhhss"));
    RunPage([&](CBrenxDeviceSetWnd& w) {
        auto* tile3 = static_cast<CWPButton*>(Find(w, "brenx_gm_button_3"));
        auto* tile5 = static_cast<CWPButton*>(Find(w, "brenx_gm_button_5"));
        EXPECT_EQ(tile3->GetGmColor(), 0xFF1E64C8u);
        EXPECT_EQ(tile5->GetGmColor(), 0u) << "a software game has no LED mark";
        EXPECT_EQ(tile3->GetGameName(), "Game 3");
        EXPECT_EQ(tile3->GetUserData(), "g3");
        EXPECT_EQ(tile3->GetTileType(), CWPButton::kTileGame);
        EXPECT_EQ(tile3->GetFixedWidth(), 140);
        EXPECT_EQ(tile3->GetFixedHeight(), 200);
        EXPECT_EQ(Find(w, "brenx_gm_button_2")->GetPos().top, Find(w, "brenx_gm_button_0")->GetPos().top);
        EXPECT_EQ(Find(w, "brenx_gm_button_3")->GetPos().top, Find(w, "brenx_gm_button_0")->GetPos().bottom);

        PickTile(w, 5);
        EXPECT_TRUE(Option(w, "softwarecheck")->IsSelected());
        Click(w, "hardwarecheck");
        CControlUI* slotList = Find(w, "hardware_gm_list");
        EXPECT_TRUE(slotList->IsVisible());
        for (int row = 0; row < 5; ++row) EXPECT_EQ(Find(w, "hardware_check_" + std::to_string(row))->GetText(), "Game " + std::to_string(row));
        Click(w, "softwarecheck");
        EXPECT_FALSE(slotList->IsVisible());

        Type(w, "game_mode_name_edit", "Abc");
        EXPECT_EQ(Find(w, "game_mode_name_label")->GetText(), Text("game_mode_text_max_count"));
        Type(w, "game_mode_name_edit", "");
        EXPECT_EQ(Find(w, "game_mode_name_label")->GetText(), "");

        PickTile(w, 3);
        CControlUI* led = Find(w, "lighting_btn");
        EXPECT_EQ(led->GetBkColor(), 0xFF1E64C8u);
        QObject scope;
        QTimer::singleShot(0, &scope, [&] {
            CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("UIPalletDialog");
            ASSERT_NE(pm, nullptr);
            apptest::PumpUntil([&] { return !pm->IsFirstLayoutPending(); });
            RECT window{}, dialog{};
            ::GetWindowRect(w.GetHWND(), &window);
            ::GetWindowRect(pm->GetPaintWindow(), &dialog);
            EXPECT_EQ(dialog.left, window.left + led->GetPos().left);
            EXPECT_EQ(dialog.top, window.top + led->GetPos().bottom + 5);
            EXPECT_EQ(pm->FindControl("color_show_btn")->GetBkColor(), 0xFF1E64C8u) << "the button's colour to start with";
            Press(*pm, "color_option_1");
            Press(*pm, "okbtn");
        });
        Click(w, "lighting_btn");
        EXPECT_EQ(led->GetBkColor(), kSkinSwatch1);
        Click(w, "save_game_mode_changer_btn");

        // Tiles divide the layout: 600 wide and 301 high give 200 by 150.
        CControlUI* layout = Find(w, "game_mode_list_layout");
        layout->SetFixedWidth(600);
        layout->SetFixedHeight(301);
        Click(w, "save_game_mode_changer_btn");
        EXPECT_EQ(Find(w, "brenx_gm_button_0")->GetFixedWidth(), 200);
        EXPECT_EQ(Find(w, "brenx_gm_button_0")->GetFixedHeight(), 150);
        Click(w, "closebtn");
    });
    const Json::Value game = Games()[3];
    EXPECT_EQ(game["GameLEDColourRed"], 255);
    EXPECT_EQ(game["GameLEDColourGreen"], 127);
    EXPECT_EQ(game["GameLEDColourBlue"], 0);
    EXPECT_EQ(game["GamePosition"], 1);
}

// Without a list the page has nothing to edit: the window closes with 0.
TEST_F(GameModePageTest, WithoutAListTheWindowCloses) {
    EXPECT_EQ(RunPage([](CBrenxDeviceSetWnd&) {}), 0);
}

// The page with the slot rows shown, and the palette dialog, in English and Simplified Chinese at 96 and
// 144 DPI. With PYR_SNAPSHOT_DIR set the pictures are kept there for a look.
TEST_F(GameModePageTest, ThePageAndTheDialogRenderInEachLanguageAndDpi) {
    std::vector<CPrivateFont> fonts(kPrivateFontCount);
    for (int i = 0; i < kPrivateFontCount; ++i) {
        fonts[i].SetBaseFolder(apptest::StageFolder());
        fonts[i].Load(kPrivateFontFiles[i]);
    }
    const std::string cover = folder + "cover.png";
    QImage image(160, 100, QImage::Format_ARGB32);
    image.fill(0xFF2E7D32);
    ASSERT_TRUE(image.save(QString::fromStdString(cover), "PNG"));
    Json::Value list = List("hhhhhss");
    list["gamemodeinfo"][1]["GameImagePath"] = "file='" + cover + "'";
    list["gamemodeinfo"][6]["game_mode"] = "A game with a name long enough to wrap";
    SaveList(list);
    const char* keep = getenv("PYR_SNAPSHOT_DIR");
    for (int index : {0, 1}) {
        LanguageEntry entry;
        ASSERT_TRUE(LanguageAt(apptest::StageFolder() + "DefaultData/", index, entry));
        CResourceManager::GetInstance()->SetLanguage(entry.name.c_str());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage(entry.file.c_str()));
        for (int dpi : {96, 144}) {
            RunPage([&](CBrenxDeviceSetWnd& w) {
                SetSharedWindowFonts(*w.GetPaintManager(), LanguageFontFace(index));
                PickTile(w, 6);
                Click(w, "hardwarecheck");
                EXPECT_EQ(Find(w, "brenx_gm_button_2")->GetPos().top, Find(w, "brenx_gm_button_0")->GetPos().top)
                    << "three tiles to a row at " << dpi;
                const QImage shot = w.GetPaintManager()->Snapshot();
                EXPECT_EQ(shot.width(), 880 * dpi / 96);
                for (const char* name : {"brenx_gm_button_4", "hardware_gm_list", "save_game_mode_changer_btn", "hardwarecheck"}) {
                    const RECT r = Find(w, name)->GetPos();
                    int lit = 0;
                    for (int x = r.left; x < r.right; ++x)
                        for (int y = r.top; y < r.bottom; ++y)
                            if (qGray(shot.pixel(x, y)) > 150) ++lit;
                    EXPECT_GT(lit, 10) << entry.name << " " << dpi << " " << name;
                }
                if (keep) shot.save(QString("%1/devset_games_%2_%3.png").arg(keep).arg(entry.name.c_str()).arg(dpi));
                w.GetPaintManager()->RemoveAllFonts(true);
                Click(w, "closebtn");
            }, dpi);
            RunDialog(kInitial, dpi, [&](CPalletDialog& d) {
                SetSharedWindowFonts(d.DialogPaintManager(), LanguageFontFace(index));
                const QImage shot = d.DialogPaintManager().Snapshot();
                EXPECT_EQ(shot.width(), 300 * dpi / 96);
                if (keep) shot.save(QString("%1/devset_pallet_%2_%3.png").arg(keep).arg(entry.name.c_str()).arg(dpi));
                d.DialogPaintManager().RemoveAllFonts(true);
                Press(d.DialogPaintManager(), "closebtn");
            });
        }
    }
    for (auto it = fonts.rbegin(); it != fonts.rend(); ++it) it->Unload();
    CResourceManager::GetInstance()->LoadLanguage("lan_en.xml");
}

}  // namespace
