// The macro page as it is drawn: idle with a macro's rows, recording, and its menu, in English and
// Simplified Chinese at 96 and 144 DPI (with PYR_SNAPSHOT_DIR set the pictures are kept for a look); and
// every text the page, its messages and its menu show, in each language.
#include <QImage>

#include "app/language.h"
#include "app/private_font.h"
#include "devset/tests/macro_test_support.h"
#include "platform/duilib/UIMenu.h"

namespace {

using namespace devsettest;
using macrotest::Ev;
using macrotest::MacroWindowTest;

class LookTest : public MacroWindowTest {
protected:
    // Counts the pixels brighter than grey 140 inside a control's rectangle, as a sign that its
    // text was really drawn. The rectangle is clipped to the picture first, so an empty one, or
    // one wholly outside, gives 0 and fails the caller's lower bound instead of reading past the
    // image.
    static int Lit(const QImage& shot, const RECT& r) {
        int lit = 0;
        for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, shot.width()); ++x)
            for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, shot.height()); ++y)
                if (qGray(shot.pixel(x, y)) > 140) ++lit;
        return lit;
    }
    // Collects the element's own text id first and then those of its sub-items, at every depth.
    // Empty texts are collected too, so an element without a text id is looked up like the others.
    static void Texts(CMenuElementUI* e, std::vector<std::string>& out) {
        out.push_back(RawText(e));
        for (int i = 0; i < e->GetSubItemCount(); ++i) Texts(e->GetSubItemAt(i), out);
    }
};

TEST_F(LookTest, ThePageRendersIdleAndRecordingInEachLanguageAndDpi) {
    // The private fonts are loaded before the first window is created and unloaded only after the
    // last one is gone.
    std::vector<CPrivateFont> fonts(kPrivateFontCount);
    for (int i = 0; i < kPrivateFontCount; ++i) {
        fonts[i].SetBaseFolder(apptest::StageFolder());
        fonts[i].Load(kPrivateFontFiles[i]);
    }
    WriteLibrary({"Combo jump", "Reload", "Grenade"});
    // The rows mix the event types 9, 10, 1 and 5. Rows 0, 1, 4 and 6, which are measured below,
    // are the first of each type, so every kind of row is seen drawn once.
    WriteMacro("m0", {{9, 1, "down", "40"},
                      {10, 4, "down", "120"},
                      {10, 4, "up", "35"},
                      {9, 1, "up", "60"},
                      {1, 1, "down", "80"},
                      {1, 1, "up", "0"},
                      {5, 12, "down", "15"}});
    const char* keep = getenv("PYR_SNAPSHOT_DIR");
    struct Case { int language; int dpi; };
    // Two passes, not four: language 0 is drawn at 96 DPI and language 1 at 144 DPI.
    for (const Case c : {Case{0, 96}, Case{1, 144}}) {
        LanguageEntry entry;
        ASSERT_TRUE(LanguageAt(apptest::StageFolder() + "DefaultData/", c.language, entry));
        // The language is set and loaded before the window is created, so the whole window is
        // built under it.
        CResourceManager::GetInstance()->SetLanguage(entry.name.c_str());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage(entry.file.c_str()));
        auto w = std::make_unique<CBrenxDeviceSetWnd>(0);
        ASSERT_TRUE(CreateShown(*w, "DeviceSetWnd"));
        w->SetDeviceDataByIndex({}, kDeviceSetKeys, profile, CDuiString(path), kKey, kMouse, kMouseElement, c.dpi);
        SetSharedWindowFonts(*w->GetPaintManager(), LanguageFontFace(c.language));
        const std::string tag = entry.name + "_" + std::to_string(c.dpi);
        RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            OpenMacro(win, 1);
            SelectRow(win, 1);
            QImage shot = win.GetPaintManager()->Snapshot();
            // The picture scales with the DPI: 880 pixels wide at 96, and 880 * 144 / 96 = 1320 at
            // 144.
            EXPECT_EQ(shot.width(), 880 * c.dpi / 96);
            for (int i : {0, 1, 4, 6}) {
                EXPECT_GT(Lit(shot, Row(win, i)->KeyLabel()->GetPos()), 10) << tag << " key label of row " << i;
                EXPECT_GT(Lit(shot, Row(win, i)->DelayEdit()->GetPos()), 5) << tag << " delay of row " << i;
            }
            EXPECT_GT(Lit(shot, Find(win, "Star_redio_macro_btn")->GetPos()), 10) << tag;
            if (keep) shot.save(QString("%1/devset_macro_idle_%2.png").arg(keep).arg(tag.c_str()));
            Click(win, "Star_redio_macro_btn");
            // One key pressed and released while recording, 100 ms apart by the stamps, so the
            // second picture shows the page in the middle of a recording that already has input.
            Key(win, 48, true, 1000);
            Key(win, 48, false, 1100);
            shot = win.GetPaintManager()->Snapshot();
            EXPECT_GT(Lit(shot, Find(win, "Stop_redio_macro_btn")->GetPos()), 10) << tag;
            if (keep) shot.save(QString("%1/devset_macro_recording_%2.png").arg(keep).arg(tag.c_str()));
            ClickStop(win, 9000);
            SelectRow(win, 2);
            // The menu can be opened only after the recording is stopped and a row is selected
            // again; activating the row stands for the double click.
            ASSERT_TRUE(Row(win, 2)->Activate());
            CMenuWnd* menu = win.MacroActionMenu();
            ASSERT_NE(menu, nullptr);
            // The menu is a window with its own paint manager, so it does not appear in the page's
            // picture and is taken separately.
            const QImage menuShot = menu->GetMenuPaintManager()->Snapshot();
            EXPECT_GT(Lit(menuShot, menu->FindMenuElement("macro_action_edit")->GetPos()), 10) << tag;
            if (keep) menuShot.save(QString("%1/devset_macro_menu_%2.png").arg(keep).arg(tag.c_str()));
            Click(win, "closebtn");
        });
        // The window's fonts are dropped in each pass, ahead of the unloading of the font files
        // after the loop.
        w->GetPaintManager()->RemoveAllFonts(true);
    }
    for (auto it = fonts.rbegin(); it != fonts.rend(); ++it) it->Unload();
    // The resource manager is one instance for the whole process, so English is put back for the
    // tests that run after this one.
    CResourceManager::GetInstance()->LoadLanguage("lan_en.xml");
}

// The page's own texts are in the window's skin (checked with the window's); these are its messages and
// its menu's items.
TEST_F(LookTest, EveryMessageAndMenuTextIsInEachLanguage) {
    WriteLibrary({"Alpha"});
    WriteMacro("m0", {{10, 4, "down", "10"}});
    // The list starts with the five message ids; the ids found in the menu are added to it below.
    std::vector<std::string> ids = {"message_text_4", "message_text_5", "message_text_17", "devset_macro_index_unreadable",
                                    "devset_macro_file_unreadable"};
    auto w = Open();
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 1);
        SelectRow(win, 0);
        ASSERT_TRUE(Row(win, 0)->Activate());
        CMenuUI* menu = win.MacroActionMenu()->GetMenuUI();
        for (int i = 0; i < menu->GetCount(); ++i)
            if (auto* e = static_cast<CMenuElementUI*>(menu->GetItemAt(i)->GetInterface(DUI_CTR_MENUELEMENT))) Texts(e, ids);
        Click(win, "closebtn");
    });
    // Guards against a menu that yields few or no items, which would let the loop below pass
    // without checking much: with five ids given above, at least 26 must have come from the menu.
    EXPECT_GT(ids.size(), 30u);
    for (const char* file : {"lan_en.xml", "lan_cn.xml", "lan_tw.xml"}) {
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage(file));
        for (const std::string& id : ids) EXPECT_TRUE(CResourceManager::GetInstance()->HasText(id.c_str())) << file << ": " << id;
        // A text filled in with a number or a file name holds the one place for it.
        for (const char* id : {"message_text_17", "devset_macro_index_unreadable", "devset_macro_file_unreadable"}) {
            // Exactly one percent sign is allowed. A translation that lost its placeholder counts
            // 0 and one with a second placeholder, or an escaped percent sign, counts more; both
            // fail.
            const std::string text = CResourceManager::GetInstance()->GetText(id).str();
            EXPECT_EQ(std::count(text.begin(), text.end(), '%'), 1) << file << ": " << id;
        }
    }
    CResourceManager::GetInstance()->LoadLanguage("lan_en.xml");
}

}  // namespace
