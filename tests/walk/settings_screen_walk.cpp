// The settings window on the screen the binary runs on: sized by the DPI the program chose for that
// screen, every row and the status line in reach, and its list kept through a change to each language.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "app/main_wnd.h"
#include "cloud/set_wnd.h"
#include "cloud/update_list_item.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/device_pages.h"
#include "tests/walk/walk.h"

namespace {

using namespace walk;

// Window's thread: the shown settings window; nullptr when there is none.
CSetWnd* Settings() {
    CPaintManagerUI* pm = WindowNamed("SetWnd");
    return pm && WindowShown("SetWnd") ? dynamic_cast<CSetWnd*>(CWindowWnd::FromHandle(pm->GetPaintWindow())) : nullptr;
}

Control LanguageItem(const std::string& shown) {
    return Control("the language \"" + shown + "\" of the settings window", [shown]() -> CControlUI* {
        CPaintManagerUI* pm = WindowNamed("SetWnd");
        auto* combo = pm ? static_cast<CComboUI*>(pm->FindControl("Language_combox_info")) : nullptr;
        for (int i = 0; combo && i < combo->GetCount(); ++i)
            if (shown == combo->GetItemAt(i)->GetText().GetData()) return combo->GetItemAt(i);
        return nullptr;
    });
}

Control RowPart(int row, const char* name) {
    // Built piece by piece: the one-expression form trips a false -Wrestrict of GCC 12 at -O3.
    std::string what = "\"";
    what += name;
    what += "\" of update row ";
    what += std::to_string(row);
    return Control(std::move(what), [row, name]() -> CControlUI* {
        CSetWnd* set = Settings();
        CUpdateInfoListItemUI* r = set ? set->Row(row) : nullptr;
        return r ? r->FindSubControl(name) : nullptr;
    });
}

// Window's thread: whether the label's text fits its width (a single line, as the rows and the status
// line are).
bool TextFits(CControlUI* c) {
    if (!c || c->GetText().IsEmpty()) return true;
    const RECT r = c->GetPos();
    const SIZE need = c->EstimateSize(SIZE{9999, r.bottom - r.top});
    return need.cx <= 0 || need.cx <= r.right - r.left + 1;
}

struct Seen {
    int rows = -1, checks = -1, status = -1, languages = -1;
};

Seen Look() {
    Seen seen;
    if (CSetWnd* set = Settings()) {
        seen.rows = set->RowCount();
        seen.checks = set->UpdateChecksDone();
        seen.status = set->UpdateStatus();
        auto* combo = static_cast<CComboUI*>(set->GetPaintManager()->FindControl("Language_combox_info"));
        seen.languages = combo ? combo->GetCount() : -1;
    }
    return seen;
}

TEST(SettingsScreenWalk, TheSettingsWindowFitsItsDpiAndKeepsItsRowsInEveryLanguage) {
    Rig rig;
    rig.Run([&](Story& s) {
        const ScreenSize screen = ChosenScreen();
        SCOPED_TRACE(std::to_string(screen.width) + " x " + std::to_string(screen.height));
        ASSERT_TRUE(s.Click(Control("setbtn")));
        ASSERT_TRUE(s.Await("the settings window and its check", [] { return Settings() && Settings()->UpdateChecksDone() > 0; }));
        s.Settle();
        const auto place = s.Ui([] {
            RECT r{};
            ::GetWindowRect(Settings()->GetHWND(), &r);
            return std::vector<long>{r.left, r.top, r.right - r.left, r.bottom - r.top, Settings()->GetDPI()};
        });
        const long dpi = place[4];
        EXPECT_EQ(place[2], 900 * dpi / 96) << "dpi " << dpi;
        EXPECT_EQ(place[3], 500 * dpi / 96) << "dpi " << dpi;
        EXPECT_GE(place[0], 0);
        EXPECT_GE(place[1], 0);
        EXPECT_LE(place[0] + place[2], screen.width);
        EXPECT_LE(place[1] + place[3], screen.height);
        const Seen first = s.Ui([] { return Look(); });
        ASSERT_GT(first.rows, 1);
        s.Shot("settings");

        const Control list("device_update_list_info", "SetWnd");
        auto everyRowInReach = [&] {
            EXPECT_TRUE(s.Where(Control("Update_Status_text", "SetWnd")));
            EXPECT_TRUE(s.Ui([] { return TextFits(Settings()->GetPaintManager()->FindControl("Update_Status_text")); }))
                << "the status line is whole";
            for (int i = 0; i < first.rows; ++i) {
                EXPECT_TRUE(s.ScrollIntoView(RowPart(i, "update_status_text"), list)) << "row " << i;
                EXPECT_TRUE(s.Where(RowPart(i, "OldRev"))) << "row " << i;
                EXPECT_TRUE(s.Where(RowPart(i, "check_name_select"))) << "row " << i;
                EXPECT_TRUE(s.Ui([&] {
                    CControlUI* status = RowPart(i, "update_status_text").Find();
                    return TextFits(status);
                })) << "the status of row " << i << " is whole";
            }
        };
        everyRowInReach();

        // Each language from the combo, as a person picks it: the texts change, the list and the verdict stay.
        const std::pair<const char*, const char*> languages[] = {{"简体中文", "cn"}, {"繁體中文", "tw"}, {"English", "en"}};
        for (const auto& [language, tag] : languages) {
            SCOPED_TRACE(language);
            ASSERT_TRUE(s.Click(Control("Language_combox_info", "SetWnd")));
            ASSERT_TRUE(s.Await("the languages dropped down", [] { return WindowShown("combo"); }));
            ASSERT_TRUE(s.Click(LanguageItem(language)));
            ASSERT_TRUE(s.Await("the drop-down closed", [] { return !WindowShown("combo"); }));
            s.Settle();
            const Seen now = s.Ui([] { return Look(); });
            EXPECT_EQ(now.rows, first.rows);
            EXPECT_EQ(now.checks, 1) << "no second pass";
            EXPECT_EQ(now.status, first.status);
            EXPECT_EQ(now.languages, first.languages);
            s.Shot(std::string("settings-") + tag);
            everyRowInReach();
        }
        ASSERT_TRUE(s.Click(Control("closebtn", "SetWnd")));
        ASSERT_TRUE(s.Await("the settings window closed", [] { return !WindowShown("SetWnd"); }));
    });
}

}  // namespace

namespace {

// Window's thread: the left edge of a control in its window's client area; -1 when there is none.
long LeftOf(const char* name) {
    CPaintManagerUI* pm = WindowNamed("MainWnd");
    CControlUI* c = pm ? pm->FindControl(name) : nullptr;
    return c ? c->GetPos().left : -1;
}

// The library and the hardware games open at their first row, their tiles inside the window's margins; a
// 30-character name on a tile is drawn whole or ends in an ellipsis (what the screenshots show).
TEST(SettingsScreenWalk, TheGameModeTabsOpenAtTheirFirstTilesInsideTheWindow) {
    Rig rig;
    {
        // Eight library games after the five bar games of the factory list.
        std::filesystem::create_directories(rig.DataFolder());
        // The factory list beside the program (the walk runs from the program folder).
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        std::ifstream in(program / "DefaultData" / "brenx_gm.config");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string extra;
        for (int i = 0; i < 8; ++i)
            extra += std::string(", {\"AppLink\": 0, \"AppName\": \"\", \"AppPath\": \"\", \"GameImagePath\": "
                                 "\"gamemode/no_image.png\", \"GameLEDColourBlue\": 1, \"GameLEDColourGreen\": 1, "
                                 "\"GameLEDColourRed\": 1, \"GamePosition\": 0, \"game_mode\": \"") +
                     (i == 0 ? "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234" : "Library game " + std::to_string(i)) +
                     "\", \"game_uuid\": \"library" + std::to_string(i) + "\"}";
        text.insert(text.rfind(']'), extra);
        std::ofstream(rig.DataFolder() + "brenx_gm.config") << text;
    }
    rig.Run([&](Story& s) {
        const long margin = s.Ui([] { return static_cast<long>(WindowNamed("MainWnd")->GetDPIObj()->Scale(10)); });
        ASSERT_TRUE(s.Click(Control("Hardware_gm_tab_option")));
        // The first library game is list entry 5.
        EXPECT_TRUE(s.Where(Control("brenx_gm_button_5"), 5000)) << "the first row in view";
        EXPECT_TRUE(s.Where(Control("brenx_gm_button_10"), 5000));
        EXPECT_GE(s.Ui([] { return LeftOf("brenx_gm_button_5"); }), margin);
        s.Shot("library");
        if (s.Reachable(Control("7604_gm_tab_option"))) {
            ASSERT_TRUE(s.Click(Control("7604_gm_tab_option")));
            EXPECT_TRUE(s.Where(Control("brenx_gm_7604_button_0"), 5000));
            EXPECT_GE(s.Ui([] { return LeftOf("brenx_gm_7604_button_0"); }), margin) << "off the window's edge";
            s.Shot("hardware-games");
        }
    });
}

// While the webcam's preview runs over the middle of the window, a light the camera does not take is said
// where the person sees it: the line lies on no other window and shows whole.
TEST(SettingsScreenWalk, AFailureWhileThePreviewRunsIsSaidInView) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowWebcam1299));
        const Control cam = PageControl(kRowWebcam1299, "webcam_stream_On_check");
        ASSERT_TRUE(s.Click(cam));
        ASSERT_TRUE(s.Await("the preview shown", [] { return WindowShown("Preview") && WindowShown("PreviewOK"); }));
        rig.Devhost("fault c1 xu-fail");
        const Control light = PageControl(kRowWebcam1299, "webcam_lightness_slider");
        ASSERT_TRUE(s.Click(light));
        const Control said("device_write_status");
        ASSERT_TRUE(s.AwaitShown(said));
        EXPECT_TRUE(s.Where(said, 5000)) << "not covered by the preview";
        EXPECT_TRUE(s.Ui([&] { return TextFits(said.Find()); })) << "whole";
        s.Shot("failure-beside-the-preview");
        rig.Devhost("fault c1 clear");
        ASSERT_TRUE(s.Click(Control("confirm_btn", "PreviewOK")));
        ASSERT_TRUE(s.Await("the preview closed", [] { return !WindowShown("Preview"); }));
    });
}

}  // namespace
