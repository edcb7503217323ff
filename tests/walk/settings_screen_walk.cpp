// The settings window on the screen the binary runs on: sized by the DPI the program chose for that
// screen, every row and the status line in reach, and its list kept through a change to each language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "cloud/set_wnd.h"
#include "cloud/update_list_item.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/walk.h"

namespace {

using namespace walk;

bool WindowShown(const std::string& name) {
    CPaintManagerUI* pm = WindowNamed(name);
    CWindowWnd* w = pm ? CWindowWnd::FromHandle(pm->GetPaintWindow()) : nullptr;
    return w && ::IsWindowVisible(w->GetHWND());
}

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
    return Control("\"" + std::string(name) + "\" of update row " + std::to_string(row), [row, name]() -> CControlUI* {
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
