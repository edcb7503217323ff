// The game-mode tile and the picture and record buttons: which part a click reports, what they draw at
// 96 and 144 DPI, the pictures they accept, the picture chooser's drag and the record pulse.
#include "devices/picture_buttons.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "devices/tests/device_test_support.h"

namespace {

using devtest::Page;

// The element names of the buttons, as start-up registers their creators.
void RegisterButtons() {
    // The tile type CWPButton is not among them, as BuildBar creates its tiles with new and not
    // from XML.
    CControlFactory::GetInstance()->RegistControl("HandImgButton", &CHandImgButtonUI::CreateControl);
    CControlFactory::GetInstance()->RegistControl("HandImgSelectButton", &CHandImgSelectButtonUI::CreateControl);
    CControlFactory::GetInstance()->RegistControl("RedioMacroButton", &CRedioMacroButtonUI::CreateControl);
}

// Returns void because ASSERT_TRUE needs that. A failure leaves only this helper, and the calling
// constructor goes on.
void SavePicture(const std::string& path, int w, int h, QColor colour) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(QString::fromStdString(path)));
}

QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y); }

class ButtonsTest : public ::testing::Test {
protected:
    // The pictures have different colours, so one sampled pixel tells which was drawn. hot.png
    // alone is translucent. big.png is larger than the 100 x 80 chooser and small.png smaller, for
    // its drag test.
    ButtonsTest() {
        devtest::EnsureApp();
        RegisterButtons();
        SavePicture(skin.File("hot.png"), 20, 20, QColor(255, 255, 255, 40));
        SavePicture(skin.File("del_normal.png"), 20, 20, QColor(120, 120, 120));
        SavePicture(skin.File("del_hot.png"), 20, 20, QColor(250, 0, 0));
        SavePicture(skin.File("rec.png"), 20, 20, QColor(255, 0, 0));
        SavePicture(skin.File("add.png"), 50, 50, QColor(0, 200, 0));
        SavePicture(skin.File("skin_game.png"), 60, 40, QColor(200, 100, 0));
        SavePicture(elsewhere.File("my game.png"), 90, 60, QColor(30, 60, 220));
        SavePicture(elsewhere.File("big.png"), 300, 200, QColor(10, 160, 10));
        SavePicture(elsewhere.File("small.png"), 40, 30, QColor(160, 10, 10));
    }
    // A bar with one tile of each type, 202 x 330 each.
    std::vector<CWPButton*> BuildBar(Page& page) {
        // Four tiles of 202 fill the 808 of the window, so the tile of type t starts at x = 202 *
        // t, which the tests use to find their points.
        auto* bar = page.Find<CContainerUI>("bar");
        std::vector<CWPButton*> tiles;
        for (int type = 0; type < 4; ++type) {
            auto* tile = new CWPButton;
            tile->SetName(("tile_" + std::to_string(type)).c_str());
            tile->SetFixedWidth(202);
            tile->SetFixedHeight(330);
            tile->SetAttribute("hotimage", "hot.png");
            tile->SetAttribute("wpfavnormalimage", "del_normal.png");
            tile->SetAttribute("wpfavhotimage", "del_hot.png");
            tile->SetAttribute("gmaddimage", "add.png");
            tile->SetAttribute("gmnametextcolor", "#FF102030");
            bar->Add(tile);
            tile->SetTileType(type);
            // Follows SetTileType, so that the tile stays visible whatever its type did to it.
            if (type == 0) tile->SetVisible(true);  // shown to prove that a disabled tile ignores clicks
            tile->SetGameName("Game");
            tile->SetGmColor(0xFFFF00FF);
            tiles.push_back(tile);
        }
        // The first render lays out the bar; until then the tiles have no positions for a click to
        // hit.
        page.pm.Render();
        return tiles;
    }
    // Returns the log entries that begin with "click", which takes in the click_ variants, and
    // empties the whole log. Each call therefore covers only what happened since the last one.
    std::vector<std::string> Clicks(Page& page) {
        std::vector<std::string> out;
        for (const auto& e : page.rec.log)
            if (e.rfind("click", 0) == 0) out.push_back(e);
        page.rec.log.clear();
        return out;
    }
    void Click(Page& page, int x, int y) {
        // The move comes first so that the tile knows which part lies under the pointer before the
        // press.
        page.Send(WM_MOUSEMOVE, 0, x, y);
        page.Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
        page.Send(WM_LBUTTONUP, 0, x, y);
        // Notifications are queued, so without the flush the log could still be empty when the
        // test reads it.
        page.pm.FlushAsyncNotify();
    }

    // This folder is the skin, whose files go by bare name. Those in the second folder are given
    // by full path, as a user's own picture is.
    devtest::TempFolder skin;
    devtest::TempFolder elsewhere;
};

const char* kBarXml = R"(<Window size="808,330"><HorizontalLayout name="bar" bkcolor="#FFFFFFFF"/></Window>)";

TEST_F(ButtonsTest, EachTileTypeReportsThePartThatWasClicked) {
    Page page(skin.path, kBarXml, 808, 330);
    const auto tiles = BuildBar(page);
    // A null expected value means that the click must report nothing at all.
    struct Case {
        int type;
        int x, y;  // inside the tile
        const char* expected;
    };
    // Remove box (150, 14), edit box (180, 14), edit text box (100, 212), picture (100, 100).
    const Case cases[] = {
        {1, 150, 14, nullptr},        {1, 180, 14, "click_wpedit"},   {1, 100, 212, "click_wpadd"},
        {1, 100, 100, "click_wpadd"}, {2, 150, 14, "click_wpremove"}, {2, 180, 14, "click_wpedit"},
        {2, 100, 212, "click"},       {2, 100, 100, "click_wpselect"}, {3, 150, 14, nullptr},
        {3, 180, 14, "click_wpedit"}, {3, 100, 212, "click"},         {3, 100, 100, "click_wpselect"},
        {0, 100, 100, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " at " << c.x << "," << c.y);
        // Turns a point of the tile into one of the page: (150, 14) in type 2 becomes (554, 14).
        Click(page, 202 * c.type + c.x, c.y);
        const auto clicks = Clicks(page);
        if (!c.expected) {
            // The message is only built when the check fails, so front() is not called on an empty
            // list.
            EXPECT_TRUE(clicks.empty()) << clicks.front();
        } else {
            // Stops the test here if there is no click, as the next line reads the first entry.
            ASSERT_EQ(clicks.size(), 1u);
            EXPECT_EQ(clicks[0], std::string(c.expected) + ":tile_" + std::to_string(c.type));
        }
    }
    EXPECT_FALSE(tiles[0]->IsEnabled());
    // Moving over the remove box swaps its image; leaving it swaps back.
    page.Send(WM_MOUSEMOVE, 0, 2 * 202 + 150, 14);
    EXPECT_STREQ(tiles[2]->GetRemoveImage(), "del_hot.png");
    page.Send(WM_MOUSEMOVE, 0, 2 * 202 + 100, 100);
    EXPECT_STREQ(tiles[2]->GetRemoveImage(), "del_normal.png");
    page.pm.FlushAsyncNotify();
    // The log was emptied after the last case, which had the pointer on tile 0, so this entry
    // comes from the moves just above.
    EXPECT_GE(page.rec.Count("msenter:tile_2"), 1);
}

TEST_F(ButtonsTest, SelectingTheSameValueDoesNotRepaintAndTheMarkCanBeHidden) {
    Page page(skin.path, kBarXml, 808, 330);
    const auto tiles = BuildBar(page);
    CWPButton* game = tiles[2];
    // Building and rendering the bar count as well, so the counter starts again from zero.
    page.invalidations = 0;
    game->SetSelected(0);
    EXPECT_EQ(page.invalidations, 0);
    game->SetSelected(1);
    EXPECT_GT(page.invalidations, 0);

    QImage shown = page.pm.Snapshot();
    const RECT mark = game->GetPartRect(CWPButton::kPartMark);
    // Magenta is the colour BuildBar gave with SetGmColor. The sample lies 5 pixels inside the
    // mark, clear of its edge.
    EXPECT_EQ(At(shown, mark.left + 5, mark.top + 5), qRgb(255, 0, 255));
    // Nothing else changes between the two snapshots, so the missing mark can only come from this
    // flag.
    game->SetHighlight(0);
    QImage hidden = page.pm.Snapshot();
    EXPECT_NE(At(hidden, mark.left + 5, mark.top + 5), qRgb(255, 0, 255));
}

TEST_F(ButtonsTest, APictureIsTakenOnlyWhenItCanBeLoaded) {
    Page page(skin.path, kBarXml, 808, 330);
    const auto tiles = BuildBar(page);
    CWPButton* game = tiles[2];
    const std::string mine = elsewhere.File("my game.png");
    EXPECT_TRUE(game->SetGmHandImage(mine.c_str()));
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the file is tried.
    std::ofstream(elsewhere.File("notapicture.png")) << "text";
    // Opening a pipe for reading waits for a writer, and /dev/zero never ends. A button that
    // simply read such a path would hang the test and not fail it.
    mkfifo(elsewhere.File("pipe.png").c_str(), 0600);
    for (const std::string& bad : {elsewhere.File("missing.png"), elsewhere.File("notapicture.png"),
                                   elsewhere.File("pipe.png"), elsewhere.path, std::string("/dev/zero")}) {
        EXPECT_FALSE(game->SetGmHandImage(bad.c_str())) << bad;
        EXPECT_STREQ(game->GetGmHandImage(), mine.c_str()) << "kept: " << bad;
    }
    // The attribute goes by the same rule as the setter: a picture that cannot be loaded leaves
    // the old one in place.
    game->SetAttribute("gmhandimage", elsewhere.File("missing.png").c_str());
    EXPECT_STREQ(game->GetGmHandImage(), mine.c_str());
    // A bare name is looked up in the skin folder.
    EXPECT_TRUE(game->SetGmHandImage("skin_game.png"));
    EXPECT_TRUE(game->SetGmHandImage(""));

    auto* hand = new CHandImgButtonUI;
    EXPECT_TRUE(hand->SetHandImage(mine.c_str()));
    EXPECT_FALSE(hand->SetHandImage(elsewhere.File("notapicture.png").c_str()));
    EXPECT_STREQ(hand->GetHandImage(), mine.c_str());
    // This button was never added to a page, so the test has to release it.
    hand->Delete();
}

TEST_F(ButtonsTest, TheEditTextOfAResourceTileIsItsLanguageText) {
    std::ofstream(skin.File("lan_test.xml")) << R"(<Language><Text id="tile_edit" value="Edit me"/></Language>)";
    // Must come before LoadLanguage, which gets only the bare file name.
    CPaintManagerUI::SetResourcePath((skin.path + "/").c_str());
    CResourceManager::GetInstance()->LoadLanguage("lan_test.xml");
    CWPButton tile;
    tile.SetEditText("tile_edit");
    EXPECT_STREQ(tile.GetEditText().GetData(), "tile_edit");
    // The flag is set after the text and still takes effect: the same string is first shown as it
    // is and then used as an id to look up.
    tile.SetResourceText(true);
    EXPECT_STREQ(tile.GetEditText().GetData(), "Edit me");
}

// The tiles drawn headless at both DPIs: picture, hover images, mark and name where their parts say.
TEST_F(ButtonsTest, TilesDrawTheirPartsAt96And144Dpi) {
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        Page page(skin.path, kBarXml, 808, 330, dpi);
        const auto tiles = BuildBar(page);
        // Integer scaling that drops fractions: at 144 DPI 202 becomes 303, 52 becomes 78 and 22
        // becomes 33. Points are sums of parts scaled one by one, so they round as separate
        // lengths do.
        auto S = [dpi](int n) { return n * dpi / 96; };
        CWPButton* game = tiles[2];
        ASSERT_TRUE(game->SetGmHandImage(elsewhere.File("my game.png").c_str()));
        ASSERT_TRUE(tiles[3]->SetGmHandImage("skin_game.png"));
        game->SetEditText("Edit");
        game->SetAttribute("wpsetnormalimage", "del_normal.png");
        game->SetAttribute("wpsethotimage", "del_hot.png");
        page.Send(WM_MOUSEMOVE, 0, S(2 * 202 + 100), S(100));  // hover the game tile
        QImage img = page.pm.Snapshot();
        // Snapshots are written only on request, and into the temporary skin folder.
        if (const char* keep = getenv("PYR_KEEP_SNAPSHOTS"); keep && *keep)
            img.save(QString::fromStdString(skin.File("tiles_" + std::to_string(dpi) + ".png")));
        const int x2 = S(2 * 202), x3 = S(3 * 202), x1 = S(202);
        // Picture of the game tile (from outside the skin), seen through the translucent hot image.
        const QColor picture = QColor(At(img, x2 + S(100), S(150)));
        // White with alpha 40 lies over the picture's (30, 60, 220): red rises to about 30 + 225 *
        // 40 / 255 = 65 and blue to about 225. The limits leave room for rounding in the blend.
        EXPECT_LT(picture.red(), 90);
        EXPECT_GT(picture.blue(), 200);
        // The special tile's picture comes from the skin.
        EXPECT_EQ(At(img, x3 + S(100), S(150)), qRgb(200, 100, 0));
        // The add tile's picture.
        EXPECT_EQ(At(img, x1 + S(100), S(150)), qRgb(0, 200, 0));
        // Hover: the remove and edit boxes of the game tile are drawn; the special tile shows none.
        EXPECT_EQ(At(img, x2 + S(202) - S(52), S(14)), qRgb(120, 120, 120));
        EXPECT_EQ(At(img, x2 + S(202) - S(22), S(14)), qRgb(120, 120, 120));
        // The pointer is on the game tile, so at the same spot of the special tile the white of
        // the bar shows.
        EXPECT_EQ(At(img, x3 + S(202) - S(52), S(14)), qRgb(255, 255, 255));
        // The mark in the picture's top-left corner, S(22) wide.
        EXPECT_EQ(At(img, x3 + S(10) + S(20), S(40) + S(2)), qRgb(255, 0, 255));
        // At 96 DPI the mark covers 10 to 32 from the tile's left edge, so 30 is inside and 34
        // outside. At 144 DPI the edge is at 48, between the samples 45 and 51.
        EXPECT_NE(At(img, x3 + S(10) + S(24), S(40) + S(2)), qRgb(255, 0, 255));
        // The name under the picture, in its colour: some pixel of the name row is dark.
        bool dark = false;
        // The text colour 10 20 30 has lightness (48 + 16) / 2 = 32, and white has 255, so a value
        // under 100 means text. One such pixel ends both loops, and the glyph shapes do not
        // matter.
        for (int x = x3 + S(10); x < x3 + S(192) && !dark; ++x)
            for (int y = S(250) + S(8); y < S(330) && !dark; ++y) dark = QColor(At(img, x, y)).lightness() < 100;
        EXPECT_TRUE(dark);
        // Nothing of the hidden type-0 tile... is drawn as a picture: it has none.
        EXPECT_EQ(At(img, S(100), S(150)), qRgb(255, 255, 255));
    }
}

TEST_F(ButtonsTest, TheDeleteIconOfAPictureButtonWaitsForItsFlag) {
    Page page(skin.path, R"(<Window size="120,100"><VerticalLayout bkcolor="#FFFFFFFF">
        <HandImgButton name="hand" width="100" height="80" deletenormalimage="del_normal.png"
                       deletehotimage="del_hot.png" handimage="skin_game.png"/></VerticalLayout></Window>)", 120, 100);
    auto* hand = page.Find<CHandImgButtonUI>("hand");
    ASSERT_NE(hand, nullptr);
    EXPECT_STREQ(hand->GetClass(), "HandImgButton");
    // The flag is on from the start, so this first half tests the state of a new button.
    EXPECT_EQ(hand->IsNoImage(), 1);
    const RECT del = hand->GetDeleteRect();
    const int x = (del.left + del.right) / 2, y = (del.top + del.bottom) / 2;
    page.Send(WM_MOUSEMOVE, 0, x, y);
    EXPECT_EQ(At(page.pm.Snapshot(), x, y), qRgb(200, 100, 0)) << "no icon while the flag is set";
    page.Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    page.Send(WM_LBUTTONUP, 0, x, y);
    page.pm.FlushAsyncNotify();
    // The press is on the delete rectangle, yet it counts as an ordinary click while the flag is
    // set.
    EXPECT_EQ(page.rec.Count("click:hand"), 1);
    EXPECT_EQ(page.rec.Count("click_handdelete:hand"), 0);

    hand->SetNoImage(0);
    // One pixel aside, so the button gets a fresh move and works out its hover with the flag
    // cleared.
    page.Send(WM_MOUSEMOVE, 0, x + 1, y);
    EXPECT_EQ(At(page.pm.Snapshot(), x, y), qRgb(250, 0, 0));
    page.Send(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    page.Send(WM_LBUTTONUP, 0, x, y);
    // A second click, well away from the delete rectangle, to show that the rest of the button
    // still reports a plain click.
    page.Send(WM_LBUTTONDOWN, MK_LBUTTON, 20, 20);
    page.Send(WM_LBUTTONUP, 0, 20, 20);
    page.pm.FlushAsyncNotify();
    EXPECT_EQ(page.rec.Count("click_handdelete:hand"), 1);
    // The log is not cleared in between: one click from before the flag changed and one from the
    // point (20, 20). The click on the icon adds none.
    EXPECT_EQ(page.rec.Count("click:hand"), 2);
    EXPECT_GE(page.rec.Count("msenter:hand"), 1);
}

TEST_F(ButtonsTest, ThePictureChooserDragsTheVisiblePartWithinThePicture) {
    Page page(skin.path, R"(<Window size="120,100"><VerticalLayout>
        <HandImgSelectButton name="chooser" width="100" height="80" cursor="nosuch"/></VerticalLayout></Window>)", 120, 100);
    auto* chooser = page.Find<CHandImgSelectButtonUI>("chooser");
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->GetCursor(), 0) << "an unknown cursor name changes nothing";
    chooser->SetAttribute("cursor", "hand");
    // A known name sets the cursor, and the unknown one that follows must leave it as it is.
    EXPECT_EQ(chooser->GetCursor(), IDC_HAND);
    chooser->SetAttribute("cursor", "bogus");
    EXPECT_EQ(chooser->GetCursor(), IDC_HAND);

    EXPECT_FALSE(chooser->SetHandImage(elsewhere.File("missing.png").c_str()));
    EXPECT_STREQ(chooser->GetDrawString(), "");
    ASSERT_TRUE(chooser->SetHandImage(elsewhere.File("big.png").c_str()));
    // Reads the rectangle anew on each call, as a vector that can be compared and printed.
    auto src = [&] { const RECT r = chooser->GetSource(); return std::vector<LONG>{r.left, r.top, r.right, r.bottom}; };
    EXPECT_EQ(src(), (std::vector<LONG>{0, 0, 100, 80}));
    page.Send(WM_LBUTTONDOWN, MK_LBUTTON, 60, 40);
    // The picture follows the pointer, so the visible part moves the other way: 30 to the left
    // takes source.left from 0 to 30. Its size stays that of the control.
    page.Send(WM_MOUSEMOVE, MK_LBUTTON, 30, 40);
    EXPECT_EQ(src(), (std::vector<LONG>{30, 0, 130, 80}));
    EXPECT_NE(std::string(chooser->GetDrawString()).find("source='30,0,130,80'"), std::string::npos);
    // Back by 50 would give 30 - 50 = -20, so the part stops at 0.
    page.Send(WM_MOUSEMOVE, MK_LBUTTON, 80, 40);
    EXPECT_EQ(src(), (std::vector<LONG>{0, 0, 100, 80}));
    // Far beyond the picture's edge the part stops at it.
    page.Send(WM_MOUSEMOVE, MK_LBUTTON, 80 - 500, 40 - 500);
    // The limits are picture size less control size: 300 - 100 = 200 across and 200 - 80 = 120
    // down. The pointer has negative coordinates here, as a captured drag outside the window does.
    EXPECT_EQ(src(), (std::vector<LONG>{200, 120, 300, 200}));
    page.Send(WM_LBUTTONUP, 0, 0, 0);
    page.Send(WM_MOUSEMOVE, 0, 50, 50);
    EXPECT_EQ(src(), (std::vector<LONG>{200, 120, 300, 200})) << "no drag without the button";
    EXPECT_EQ(QColor(At(page.pm.Snapshot(), 50, 40)).green(), 160);

    // A 40 x 30 picture is smaller than the control on both sides, so there is nothing to choose:
    // the draw string has no source part, and the drags in both directions leave the rectangle
    // unchanged. It also shows that a new picture drops the old offset.
    ASSERT_TRUE(chooser->SetHandImage(elsewhere.File("small.png").c_str()));
    EXPECT_EQ(std::string(chooser->GetDrawString()).find("source"), std::string::npos);
    page.Send(WM_LBUTTONDOWN, MK_LBUTTON, 60, 40);
    page.Send(WM_MOUSEMOVE, MK_LBUTTON, 10, 10);
    page.Send(WM_MOUSEMOVE, MK_LBUTTON, 90, 70);
    page.Send(WM_LBUTTONUP, 0, 90, 70);
    EXPECT_EQ(src(), (std::vector<LONG>{0, 0, 100, 80}));
}

TEST_F(ButtonsTest, TheRecordButtonPulsesWhileBlinking) {
    Page page(skin.path, R"(<Window size="60,40"><VerticalLayout>
        <RedioMacroButton name="rec" width="40" height="40" redioimage="rec.png" normalimage="add.png"/>
        <RedioMacroButton name="plain" width="40" height="40" normalimage="add.png"/></VerticalLayout></Window>)", 60, 80);
    auto* rec = page.Find<CRedioMacroButtonUI>("rec");
    auto* plain = page.Find<CRedioMacroButtonUI>("plain");
    ASSERT_NE(rec, nullptr);
    rec->SetBlinking(1);
    // The first wait is longer than the rest: 200 here, then 50 after each step, which the loop
    // checks every time.
    EXPECT_EQ(page.Elapse(rec, CRedioMacroButtonUI::kPulseTimer), 200u);
    std::vector<int> alphas;
    for (int i = 0; i < 18; ++i) {
        page.Fire(rec, CRedioMacroButtonUI::kPulseTimer);
        alphas.push_back(rec->GetAlpha());
        EXPECT_EQ(page.Elapse(rec, CRedioMacroButtonUI::kPulseTimer), 50u);
    }
    // The expected values fit steps of 20 held between 80 and 255. Eight steps down give 95, and
    // the ninth would give 75 but stops at 80. Nine steps up would reach 260 and stop at 255,
    // which closes the cycle at 18.
    EXPECT_EQ(alphas.front(), 235);
    EXPECT_EQ(alphas[8], 80);
    EXPECT_EQ(alphas.back(), 255) << "one cycle is 18 steps";
    // While blinking, the button's normal image is its record picture with the current alpha as
    // fade, in place of add.png.
    EXPECT_STREQ(rec->GetNormalImage(), "res='rec.png' fade='255'");
    // The stop does not end the timer at once. The step already waiting still runs, taking 255 to
    // 235, and only then is the timer gone.
    rec->SetBlinking(0);
    page.Fire(rec, CRedioMacroButtonUI::kPulseTimer);
    EXPECT_EQ(rec->GetAlpha(), 235) << "one pending step after the stop";
    EXPECT_FALSE(page.HasTimer(rec, CRedioMacroButtonUI::kPulseTimer));

    // Without a redioimage there is nothing to fade, so the normal image stays as given, though
    // the timer keeps running.
    plain->SetBlinking(1);
    for (int i = 0; i < 3; ++i) page.Fire(plain, CRedioMacroButtonUI::kPulseTimer);
    EXPECT_STREQ(plain->GetNormalImage(), "add.png");
    EXPECT_TRUE(page.HasTimer(plain, CRedioMacroButtonUI::kPulseTimer));
}

}  // namespace
