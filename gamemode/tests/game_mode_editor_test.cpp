// The game-mode editor and the picture picker, headless: where Save puts a new or edited game in the
// list, the profile it writes, the names it refuses, and what the picker hands back.
#include <gtest/gtest.h>

#include <json/reader.h>

#include <QImage>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "devices/picture_buttons.h"
#include "devset/tests/device_set_test_support.h"
#include "gamemode/gm_edit_wnd.h"
#include "gamemode/hand_select_img_wnd.h"
#include "platform/win/folders.h"

namespace {

Json::Value JsonFromText(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

Json::Value Entry(const std::string& id, bool bar) {
    Json::Value e;
    e["game_uuid"] = id;
    e["game_mode"] = "Game " + id;
    e["GamePosition"] = bar ? 1 : 0;
    e["GameImagePath"] = "gamemode/no_image.png";
    e["GameLEDColourRed"] = 1;
    e["GameLEDColourGreen"] = 2;
    e["GameLEDColourBlue"] = 3;
    return e;
}

// Games "0".."n-1", the first `bar` of them on the bar.
Json::Value List(int bar, int total) {
    Json::Value list;
    for (int i = 0; i < total; ++i) list["gamemodeinfo"].append(Entry(std::to_string(i), i < bar));
    list["GmHardwareSelectIndex"] = 0;
    return list;
}

// The ids in list order, each with "+" when it stands on the bar.
std::string Order(const Json::Value& list) {
    std::string out;
    for (const Json::Value& g : JsonArray(list, "gamemodeinfo")) {
        if (!out.empty()) out += ' ';
        out += JsonStringOnly(g, "game_uuid");
        if (JsonBool(g, "GamePosition")) out += '+';
    }
    return out;
}

bool Press(CPaintManagerUI& pm, const std::string& name) {
    CControlUI* c = pm.FindControl(name.c_str());
    return c && c->Activate();
}

class GameModeEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        CPaintManagerUI::SetResourcePath(apptest::StagedSkinFolder().c_str());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
        CResourceManager::GetInstance()->SetLanguage("en");
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage("lan_en.xml"));
        CreateFolders(Folder());
    }
    void TearDown() override { CResourceManager::GetInstance()->Release(); }
    std::string Folder() { return CMainWnd::GetUserDataFolder().str(); }

    // The editor loaded as a caller loads it, run modally; act runs once its window init is done.
    struct Run {
        int result = -1;
        Json::Value list;
    };
    Run Edit(int mode, int index, const Json::Value& list, bool library, const std::function<void(CGMEditWnd&)>& act,
             const std::function<void(CGMEditWnd&)>& before = {}) {
        CGMEditWnd editor;
        EXPECT_NE(editor.Create(nullptr, "GmEditWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
        if (before) before(editor);
        editor.Load(mode, index, list, 96, library, 1, 0);
        QObject scope;
        QTimer::singleShot(0, &scope, [&] {
            apptest::PumpUntil([&] { return !editor.PaintManager().IsFirstLayoutPending(); });
            if (act && ::IsWindow(editor.GetHWND())) act(editor);
        });
        QTimer::singleShot(10000, &scope, [&] {
            if (::IsWindow(editor.GetHWND())) editor.Close(99);
        });
        Run run;
        run.result = static_cast<int>(editor.ShowModal());
        run.list = editor.GetGameModeList();
        return run;
    }
    apptest::TempHome home;
};

// The placements: a new game from the bar's add tile, a bar game to the library, a library game onto a
// full bar at a slot and without one.
TEST_F(GameModeEditorTest, SavePutsTheGameWhereTheUserChose) {
    struct Case {
        const char* what;
        int bar, total, mode, index;
        bool library;
        std::vector<std::string> clicks;
        std::string expected;  // "*" is the new game, "+" a bar game
    };
    const Case cases[] = {
        {"new game on a bar of three before two library games", 3, 5, 0, 0, false, {"ok_btn1"}, "0+ 1+ 2+ *+ 4 3"},
        {"bar game 1 of four to the library", 4, 5, 1, 1, true, {"softwarecheck", "ok_btn1"}, "0+ 2+ 3+ 4 1"},
        {"library game 6 onto a full bar at slot 2", 5, 7, 1, 6, true, {"hardwarecheck", "hardware_check_2", "ok_btn"},
         "0+ 1+ 6+ 3+ 4+ 5 2"},
        {"full bar, no slot: the game stays in the library", 5, 7, 1, 6, true, {"hardwarecheck", "ok_btn"},
         "0+ 1+ 2+ 3+ 4+ 5 6"},
        {"a new game into the library", 3, 5, 0, 0, true, {"softwarecheck", "ok_btn1"}, "0+ 1+ 2+ 3 4 *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Run run = Edit(c.mode, c.index, List(c.bar, c.total), c.library, [&](CGMEditWnd& e) {
            if (c.mode == 0) e.PaintManager().FindControl("game_mode_name_edit")->SetText("New game");
            for (const std::string& name : c.clicks) EXPECT_TRUE(Press(e.PaintManager(), name)) << name;
        });
        ASSERT_EQ(run.result, 1);
        std::string order = Order(run.list);
        if (c.mode == 0) {
            const Json::Value& games = JsonArray(run.list, "gamemodeinfo");
            for (const Json::Value& g : games)
                if (JsonStringOnly(g, "game_mode") == "New game") {
                    const std::string id = JsonStringOnly(g, "game_uuid");
                    order.replace(order.find(id), id.size(), "*");
                }
        }
        EXPECT_EQ(order, c.expected);
    }
}

// The edited entry as Save writes it, and the displaced game's "GamePosition" the boolean false.
TEST_F(GameModeEditorTest, TheEditedEntryAndTheDisplacedGameAreWrittenAsTheListKeepsThem) {
    const Run run = Edit(1, 6, List(5, 7), true, [&](CGMEditWnd& e) {
        for (const char* name : {"hardwarecheck", "hardware_check_2", "ok_btn"}) EXPECT_TRUE(Press(e.PaintManager(), name));
    });
    ASSERT_EQ(run.result, 1);
    const Json::Value& games = JsonArray(run.list, "gamemodeinfo");
    EXPECT_EQ(CJsonFile::StyledText(games[2]), CJsonFile::StyledText(JsonFromText(R"({
        "AppLink": 0, "AppName": "", "AppPath": "", "GameImagePath": "gamemode/no_image.png",
        "GameLEDColourBlue": 3, "GameLEDColourGreen": 2, "GameLEDColourRed": 1, "GamePosition": 1,
        "game_mode": "Game 6", "game_uuid": "6"})")));
    EXPECT_TRUE(games[6]["GamePosition"].isBool());
    EXPECT_FALSE(games[6]["GamePosition"].asBool());
}

// A new game's profile is the factory game with the six header keys; an id an existing profile file has
// already takes the next millisecond.
TEST_F(GameModeEditorTest, ANewGamesProfileIsTheFactoryGameUnderAnIdNoFileHas) {
    const auto moment = std::chrono::system_clock::now();
    const std::string taken = CJsonFile::MakeTimestampId(LocalTimeOf(moment));
    const std::string next = CJsonFile::MakeTimestampId(LocalTimeOf(moment + std::chrono::milliseconds(1)));
    ASSERT_TRUE(CJsonFile::Save(Folder() + taken + ".json", Json::Value(Json::objectValue)));
    const Run run = Edit(0, 0, List(3, 3), true, [&](CGMEditWnd& e) {
        e.PaintManager().FindControl("game_mode_name_edit")->SetText("New game");
        EXPECT_TRUE(Press(e.PaintManager(), "softwarecheck"));
        EXPECT_TRUE(Press(e.PaintManager(), "ok_btn1"));
    }, [&](CGMEditWnd& e) { e.SetClockForTesting([moment] { return moment; }); });
    ASSERT_EQ(run.result, 1);
    const Json::Value& added = JsonArray(run.list, "gamemodeinfo")[3];
    EXPECT_EQ(JsonStringOnly(added, "game_uuid"), next);
    EXPECT_EQ(JsonInt(added, "GamePosition"), 0);

    Json::Value expected = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
    ASSERT_TRUE(expected.isObject());
    expected["GameImagePath"] = "gamemode/no_image.png";
    expected["game_mode"] = "New game";
    expected["game_uuid"] = next;
    expected["AppLink"] = false;
    expected["AppName"] = "";
    expected["AppPath"] = "";
    EXPECT_EQ(CJsonFile::StyledText(CJsonFile::Load(Folder() + next + ".json")), CJsonFile::StyledText(expected));
    EXPECT_EQ(CJsonFile::StyledText(CJsonFile::Load(Folder() + taken + ".json")), CJsonFile::StyledText(Json::Value(Json::objectValue))) << "the other file is kept";
}

// Another entry's name in other letter case is refused and the window stays open; the game's own name in
// any case is accepted.
TEST_F(GameModeEditorTest, ARenameToAnotherGamesNameInOtherCaseIsRefused) {
    std::string shown;
    const Run refused = Edit(1, 1, List(3, 3), true, [&](CGMEditWnd& e) {
        QObject scope;
        e.PaintManager().FindControl("game_mode_name_edit")->SetText("gAME 2");
        devsettest::AnswerMessageBox(&scope, "confirm_btn", &shown);
        EXPECT_TRUE(Press(e.PaintManager(), "ok_btn1"));
        EXPECT_TRUE(::IsWindow(e.GetHWND())) << "the editor stays open";
        EXPECT_TRUE(Press(e.PaintManager(), "cancel_btn"));
    });
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(shown, "This name is taken. Please choose another.");
    EXPECT_EQ(CJsonFile::StyledText(refused.list), CJsonFile::StyledText(List(3, 3))) << "nothing changed";

    const Run own = Edit(1, 1, List(3, 3), true, [&](CGMEditWnd& e) {
        e.PaintManager().FindControl("game_mode_name_edit")->SetText("GAME 1");
        EXPECT_TRUE(Press(e.PaintManager(), "ok_btn1"));
    });
    EXPECT_EQ(own.result, 1);
    EXPECT_EQ(JsonStringOnly(JsonArray(own.list, "gamemodeinfo")[1], "game_mode"), "GAME 1");
}

// Editing the only bar game: the library choice shows the note and the game stays on the bar.
TEST_F(GameModeEditorTest, TheOnlyBarGameStaysOnTheBar) {
    const Run run = Edit(1, 0, List(1, 3), false, [&](CGMEditWnd& e) {
        EXPECT_TRUE(Press(e.PaintManager(), "softwarecheck"));
        auto* tabs = dynamic_cast<CTabLayoutUI*>(e.PaintManager().FindControl("funtion_select_layout"));
        ASSERT_NE(tabs, nullptr);
        EXPECT_EQ(tabs->GetCurSel(), 1);
        EXPECT_TRUE(Press(e.PaintManager(), "okbtn"));
    });
    ASSERT_EQ(run.result, 1);
    EXPECT_EQ(Order(run.list), "0+ 1 2");
}

// ---------------------------------------------------------------------------------------------
// The picture picker.

std::string WritePicture(const std::string& path, int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(0xFF336699);
    EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
    return path;
}

struct PickerRun {
    int result = -1;
    std::string image;
};
PickerRun Pick(const std::string& path, const std::function<void(CHandSelectImgWnd&)>& act, int dpi = 96) {
    CHandSelectImgWnd picker;
    EXPECT_NE(picker.Create(nullptr, "HandSelectImgWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 400, 460), nullptr);
    picker.SetImage(path.c_str(), dpi, nullptr);
    QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        apptest::PumpUntil([&] { return !picker.PaintManager().IsFirstLayoutPending(); });
        if (act && ::IsWindow(picker.GetHWND())) act(picker);
    });
    QTimer::singleShot(10000, &scope, [&] {
        if (::IsWindow(picker.GetHWND())) picker.Close(99);
    });
    PickerRun run;
    run.result = static_cast<int>(picker.ShowModal());
    run.image = picker.GetImagePath().str();
    return run;
}

// OK on a picture that fits gives its path; on a larger one the part shown, the tile's size from 0, 0;
// the close button gives nothing. An editor at 144 DPI opens the picker at 96.
TEST_F(GameModeEditorTest, ThePickerReturnsThePathOrThePartShown) {
    const std::string small = WritePicture(home.Path() + "/small.png", 100, 80);
    const std::string large = WritePicture(home.Path() + "/large.png", 600, 500);
    const PickerRun fits = Pick(small, [](CHandSelectImgWnd& p) { Press(p.PaintManager(), "okbtn"); });
    EXPECT_EQ(fits.result, 1);
    EXPECT_EQ(fits.image, small);
    const PickerRun part = Pick(large, [](CHandSelectImgWnd& p) {
        EXPECT_EQ(p.PaintManager().GetDPI(), 96);
        Press(p.PaintManager(), "okbtn");
    }, 144);
    EXPECT_EQ(part.result, 1);
    EXPECT_EQ(part.image, "file='" + large + "' source='0,0,202,202'");
    const PickerRun closed = Pick(large, [](CHandSelectImgWnd& p) { Press(p.PaintManager(), "closebtn"); });
    EXPECT_EQ(closed.result, 0);
}

// A file the image loader cannot read is refused with a message; the game keeps its picture.
TEST_F(GameModeEditorTest, APictureTheLoaderCannotReadIsRefused) {
    const std::string broken = home.Path() + "/broken.png";
    { std::ofstream(broken) << "not a picture"; }
    CFileDialog::SetHandlerForTesting([&](const TFileDialogRequest&, std::string& path) {
        path = broken;
        return true;
    });
    std::string shown;
    const Run run = Edit(1, 1, List(3, 3), true, [&](CGMEditWnd& e) {
        QObject scope;
        devsettest::AnswerMessageBox(&scope, "confirm_btn", &shown);
        EXPECT_TRUE(Press(e.PaintManager(), "game_mode_handimage_btn"));
        EXPECT_EQ(e.ImagePath().str(), "gamemode/no_image.png");
        EXPECT_TRUE(Press(e.PaintManager(), "cancel_btn"));
    });
    CFileDialog::SetHandlerForTesting(nullptr);
    EXPECT_EQ(run.result, 0);
    EXPECT_FALSE(shown.empty());
}

// Deleting the picture asks first: confirmed, the game shows no picture and the button offers no delete;
// cancelled, the picture stays.
TEST_F(GameModeEditorTest, DeletingThePictureAsksAndConfirmedShowsNoPicture) {
    const std::string picture = WritePicture(home.Path() + "/game.png", 100, 80);
    struct Case {
        const char* answer;
        std::string image;
        int noImage;
    };
    const Case cases[] = {{"confirm_btn", "gamemode/no_image.png", 1}, {"cancel_btn", picture, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Json::Value list = List(3, 3);
        list["gamemodeinfo"][1]["GameImagePath"] = picture;
        std::string shown;
        Edit(1, 1, list, true, [&](CGMEditWnd& e) {
            auto* button = dynamic_cast<CHandImgButtonUI*>(e.PaintManager().FindControl("game_mode_handimage_btn"));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->IsNoImage(), 0);
            QObject scope;
            devsettest::AnswerMessageBox(&scope, c.answer, &shown);
            TNotifyUI msg;
            msg.sType = "click_handdelete";
            msg.pSender = button;
            e.Notify(msg);
            EXPECT_EQ(e.ImagePath().str(), c.image);
            EXPECT_EQ(button->IsNoImage(), c.noImage);
            EXPECT_TRUE(Press(e.PaintManager(), "cancel_btn"));
        });
        EXPECT_FALSE(shown.empty()) << "the user is asked";
    }
}

}  // namespace
