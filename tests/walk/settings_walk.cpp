// Walk 8: the settings window as a person meets it: at the first start with an update offered it opens
// by itself in front of the main window, the offered firmware installs through the signed stand-in, a
// tampered package is refused and says why, and the language chosen there relabels the main window.
// (Its reopening, however it was closed, is WindowManagerWalk's.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "cloud/package_signature.h"
#include "cloud/set_wnd.h"
#include "cloud/update_list_item.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/walk.h"

namespace {

using namespace walk;

std::map<std::string, std::string> LanguageTexts(const std::string& file);

// The update offered by the sample cloud for the default keyboard (version 0x0100 on the device host).
constexpr const char* kOfferedRow = "K5";
constexpr const char* kOfferedPackage = "Thalric_K5_0102.bin";
constexpr const char* kOfferedVersion = "V0102";
// Row states: an update offered, up to date, failed.
constexpr int kStateOffered = 1, kStateUpToDate = 7, kStateFailed = 8;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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

// Window's thread: the update row that names that product; -1 when none does.
int RowNamed(const std::string& name) {
    CSetWnd* set = Settings();
    for (int i = 0; set && i < set->RowCount(); ++i) {
        CControlUI* label = set->Row(i) ? set->Row(i)->FindSubControl("check_name_select") : nullptr;
        if (label && name == label->GetText().GetData()) return i;
    }
    return -1;
}

int RowState(int row) {
    CSetWnd* set = Settings();
    CUpdateInfoListItemUI* r = set ? set->Row(row) : nullptr;
    return r ? r->GetState() : -1;
}

int StackingPlace(Story& s, XWindow window) {
    const std::vector<XWindow> order = s.Stacking();
    const auto it = std::find(order.begin(), order.end(), window);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

// The settings window that opened by itself at the start, its check done; the offered row's index.
int AwaitOfferedRow(Story& s) {
    if (!s.Await("the settings window opened by the offer", [] { return Settings() != nullptr; })) return -1;
    const XWindow main = s.WindowOf("MainWnd"), settings = s.WindowOf("SetWnd");
    s.AwaitHere("the settings window mapped", [&] { return s.Mapped(settings) && StackingPlace(s, settings) >= 0; });
    s.Shot("settings-at-start");
    {
        EXPECT_EQ(s.TransientFor(settings), main) << s.NameOf(s.TransientFor(settings));
        EXPECT_GT(StackingPlace(s, settings), StackingPlace(s, main)) << "stacked above the main window";
    }
    // Found behind the main window, a person brings it to the front through the task bar.
    if (StackingPlace(s, settings) < StackingPlace(s, main)) {
        s.WmActivate(settings);
        s.AwaitHere("the settings window in front", [&] { return StackingPlace(s, settings) > StackingPlace(s, main); });
    }
    if (!s.Await("the update check done", [] { return Settings() && Settings()->UpdateChecksDone() > 0; })) return -1;
    const int row = s.Ui([] { return RowNamed(kOfferedRow); });
    EXPECT_GE(row, 0) << "a row for the keyboard whose newer firmware is offered";
    if (row < 0) return -1;
    EXPECT_EQ(s.Ui([&] { return RowState(row); }), kStateOffered);
    EXPECT_TRUE(s.Ui([&] { return Settings()->Row(row)->IsChecked(); })) << "an offered update is checked at once";
    return row;
}

// "Update" and its confirmation, as a person presses them.
void StartUpdate(Story& s) {
    ASSERT_TRUE(s.Click(Control("update_fw_and_ap", "SetWnd")));
    ASSERT_TRUE(s.Click(Control("update_OK_btn", "SetWnd")));
}

TEST(SettingsWalk, AnOfferedUpdateOpensTheWindowByItselfAndInstalls) {
    Options options;
    options.offerUpdates = true;
    Rig rig(options);
    rig.Run([&](Story& s) {
        const int row = AwaitOfferedRow(s);
        ASSERT_GE(row, 0);
        StartUpdate(s);
        EXPECT_TRUE(s.AwaitHere("the stand-in updater started and ended", [&] {
            return ReadAll(rig.StandinRecord()).find("updater-end ") != std::string::npos;
        }, 60000)) << ReadAll(rig.StandinRecord());
        EXPECT_TRUE(s.Await("the row up to date", [&] { return RowState(row) == kStateUpToDate; }, 60000));
        EXPECT_EQ(s.Ui([&] { return std::string(Settings()->Row(row)->FindSubControl("OldRev")->GetText().GetData()); }),
                  kOfferedVersion)
            << "the installed version is the one offered";
        s.Shot("installed");
        // Nothing but the firmware was offered: the application's installer never ran.
        EXPECT_EQ(ReadAll(rig.StandinRecord()).find("app "), std::string::npos);
    });
}

TEST(SettingsWalk, ATamperedPackageIsRefusedAndSaysWhy) {
    Options options;
    options.offerUpdates = true;
    Rig rig(options);
    {
        // One byte changed after it was signed.
        const std::string package = rig.CloudFolder() + "/files/" + kOfferedPackage;
        std::string bytes = ReadAll(package);
        ASSERT_GT(bytes.size(), 100u);
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x01);
        std::ofstream(package, std::ios::binary | std::ios::trunc) << bytes;
    }
    rig.Run([&](Story& s) {
        const int row = AwaitOfferedRow(s);
        ASSERT_GE(row, 0);
        StartUpdate(s);
        ASSERT_TRUE(s.Await("the row failed", [&] { return RowState(row) == kStateFailed; }, 60000));
        EXPECT_EQ(s.Ui([&] { return Settings()->PackageRefusal(row); }), SignatureVerdict::BadSignature);
        EXPECT_EQ(ReadAll(rig.StandinRecord()), "") << "nothing was started";
        s.Shot("refused");
        // The row says why in the interface's language; the log has the long form.
        const std::string reason = LanguageTexts("lan_en.xml")["UpdateRefusedMismatchText"];
        ASSERT_FALSE(reason.empty());
        EXPECT_TRUE(s.Await("the reason shown on the row or in a message box", [&] {
            CSetWnd* set = Settings();
            CControlUI* status = set ? set->Row(row)->FindSubControl("update_status_text") : nullptr;
            CPaintManagerUI* box = WindowShown("MsgWnd") ? WindowNamed("MsgWnd") : nullptr;
            CControlUI* text = box ? box->FindControl("MessageText") : nullptr;
            const std::string shown = std::string(status ? status->GetText().GetData() : "") + "\n" +
                                      (text ? text->GetText().GetData() : "");
            return shown.find(reason) != std::string::npos;
        }, 10000));
        EXPECT_TRUE(s.Await("the pass ended: \"Update\" enabled again", [] {
            CPaintManagerUI* pm = WindowNamed("SetWnd");
            CControlUI* update = pm ? pm->FindControl("update_fw_and_ap") : nullptr;
            return update && update->IsEnabled() && update->IsVisible();
        }, 10000));
    });
}

// ---------------------------------------------------------------------------------------------
// The language.

// The texts of a language file by their ids.
std::map<std::string, std::string> LanguageTexts(const std::string& file) {
    std::map<std::string, std::string> out;
    const std::string text = ReadAll(std::string(PYR_SKIN_FOLDER) + "/" + file);
    const std::regex entry(R"re(<Text\s+id="([^"]+)"\s+value="([^"]*)")re");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it)
        out[(*it)[1]] = (*it)[2];
    return out;
}

// Window's thread: the texts every shown control of a window shows.
void ShownTexts(CControlUI* c, std::vector<std::string>& out) {
    if (!c || !c->IsVisible()) return;
    if (!c->GetText().IsEmpty()) out.push_back(c->GetText().GetData());
    if (auto* box = static_cast<CContainerUI*>(c->GetInterface(DUI_CTR_CONTAINER)))
        for (int i = 0; i < box->GetCount(); ++i) ShownTexts(box->GetItemAt(i), out);
}

// The language's item of the settings window's combo (in its drop-down while that is open).
Control LanguageItem(const std::string& shown) {
    return Control("the language \"" + shown + "\" of the settings window", [shown]() -> CControlUI* {
        CPaintManagerUI* pm = WindowNamed("SetWnd");
        auto* combo = pm ? static_cast<CComboUI*>(pm->FindControl("Language_combox_info")) : nullptr;
        for (int i = 0; combo && i < combo->GetCount(); ++i)
            if (shown == combo->GetItemAt(i)->GetText().GetData()) return combo->GetItemAt(i);
        return nullptr;
    });
}

TEST(SettingsWalk, TheLanguageChosenRelabelsEveryShownTextOfTheMainWindow) {
    const std::map<std::string, std::string> cn = LanguageTexts("lan_cn.xml"), en = LanguageTexts("lan_en.xml");
    ASSERT_GT(cn.size(), 100u);
    ASSERT_GT(en.size(), 100u);
    struct Case {
        const char* item;  // as the combo shows it (the language's own name)
        const std::map<std::string, std::string>* wanted;
        const std::map<std::string, std::string>* left;
        const char* subtitle;  // "app_subtitle_text" of the language
    } cases[] = {{"简体中文", &cn, &en, "游戏外设控制中心"}, {"English", &en, &cn, "Gaming Gear Control Center"}};
    Rig rig;
    rig.Run([&](Story& s) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.item);
            ASSERT_TRUE(s.Click(Control("setbtn")));
            ASSERT_TRUE(s.Await("the settings window", [] { return Settings() != nullptr; }));
            ASSERT_TRUE(s.Await("the languages listed", [] {
                CPaintManagerUI* pm = WindowNamed("SetWnd");
                auto* combo = pm ? static_cast<CComboUI*>(pm->FindControl("Language_combox_info")) : nullptr;
                return combo && combo->GetCount() >= 3;
            }));
            ASSERT_TRUE(s.Click(Control("Language_combox_info", "SetWnd")));
            ASSERT_TRUE(s.Await("the languages dropped down", [] { return WindowShown("combo"); }));
            ASSERT_TRUE(s.Click(LanguageItem(c.item)));
            ASSERT_TRUE(s.Await("the main window in that language", [&] {
                CPaintManagerUI* pm = WindowNamed("MainWnd");
                CControlUI* subtitle = pm ? pm->FindControl("app_subtitle_label") : nullptr;
                return subtitle && std::string(subtitle->GetText().GetData()) == c.subtitle;
            }));
            ASSERT_TRUE(s.Click(Control("closebtn", "SetWnd")));
            ASSERT_TRUE(s.Await("the settings window closed", [] { return !WindowShown("SetWnd"); }));
            s.Shot(std::string("main-window-") + (c.wanted == &cn ? "cn" : "en"));
            // A text of the other language that this one says otherwise must not show anywhere.
            std::set<std::string> stale;
            for (const auto& [id, value] : *c.left) {
                const auto it = c.wanted->find(id);
                if (it != c.wanted->end() && it->second != value) stale.insert(value);
            }
            for (const auto& [id, value] : *c.wanted) stale.erase(value);
            const std::vector<std::string> shown = s.Ui([] {
                std::vector<std::string> out;
                CPaintManagerUI* pm = WindowNamed("MainWnd");
                ShownTexts(pm ? pm->GetRoot() : nullptr, out);
                return out;
            });
            EXPECT_GT(shown.size(), 5u);
            for (const std::string& text : shown) EXPECT_EQ(stale.count(text), 0u) << "still shown: \"" << text << "\"";
        }
    });
}

// A check that no server answers says that the server could not be reached, at this opening and the next,
// and keeps the date a server last answered.
TEST(SettingsWalk, ACheckNobodyAnswersSaysSoAndKeepsTheLastAnsweredDate) {
    Rig rig;
    std::filesystem::create_directories(rig.DataFolder());
    const std::string dateFile = rig.DataFolder() + kUpdateTimeConfigName;
    std::ofstream(dateFile) << "{\"updatelasttime\": {\"value\": \"2024-3-5\"}}";
    rig.Run([&](Story& s) {
        rig.StopCloud();
        for (int opening = 0; opening < 2; ++opening) {
            SCOPED_TRACE(opening == 0 ? "first opening" : "second opening");
            ASSERT_TRUE(s.Click(Control("setbtn")));
            ASSERT_TRUE(s.Await("the settings window and its check", [] { return Settings() && Settings()->UpdateChecksDone() > 0; },
                                90000));
            s.Settle();
            EXPECT_EQ(s.Ui([] { return Settings()->UpdateStatus(); }), 2);
            const std::string said = s.Ui([] {
                CControlUI* c = Settings()->GetPaintManager()->FindControl("Update_Status_text");
                return c ? std::string(c->GetText().GetData()) : std::string();
            });
            const std::string unreachable = s.Ui([] { return std::string(CResourceManager::GetInstance()->GetText("NoUpdateInfoText").GetData()); });
            EXPECT_EQ(said, unreachable);
            EXPECT_TRUE(s.Where(Control("Update_Status_text", "SetWnd")));
            s.Shot(opening == 0 ? "unreachable" : "unreachable-again");
            EXPECT_NE(ReadAll(dateFile).find("\"2024-3-5\""), std::string::npos) << ReadAll(dateFile);
            ASSERT_TRUE(s.Click(Control("closebtn", "SetWnd")));
            ASSERT_TRUE(s.Await("the settings window closed", [] { return !WindowShown("SetWnd"); }));
        }
        rig.StartCloud();
    });
}

}  // namespace
