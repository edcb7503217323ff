// The layout audit of the program's other windows, each at the size its skin gives (scaled by the DPI),
// in the states a person brings them to, in each language, at one DPI per test case.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/language.h"
#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "cloud/cloud_wnd.h"
#include "cloud/set_wnd.h"
#include "device_io/json_file.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/brenx_mouse_correct_wnd.h"
#include "devset/dpi_color_set_wnd.h"
#include "devset/key_set_wnd.h"
#include "devset/pallet_dialog.h"
#include "devset/synchro_light_wnd.h"
#include "gamemode/gm_edit_wnd.h"
#include "gamemode/hand_select_img_wnd.h"
#include "gamemode/smart_eyes_wnd.h"
#include "tests/layout/layout_audit.h"
#include "webcam/preview_wnd.h"

namespace {

using apptest::PumpUntil;

// UseLanguage is called with the indexes 0, 1 and 2 and asserts that the data folder has an entry
// for each, so a higher count needs a further language entry there.
constexpr int kLanguages = 3;

// The test parameter is the DPI. A test picks a language, creates a window, fills it with data and
// passes it to Audit, which appends what it finds to the report instead of failing at once. One
// run can thus list the findings of many windows.
class WindowsAudit : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        ASSERT_TRUE(apptest::LoadMainSkin());
        // The path is built from an environment variable that must be set by now, since a
        // std::string cannot be made from a null pointer. It ends in a slash, so file names are
        // appended to it directly.
        folder = std::string(std::getenv("XDG_DATA_HOME")) + "/PYR./";
        CMainWnd::GetUserDataFolder();  // makes the folder
        const std::string data = apptest::StageFolder() + "DefaultData/";
        profilePath = folder + "Default_Game1.json";
        // The staged defaults are parsed and saved again under the user folder, and the windows
        // are then given these copies. A file that cannot be saved ends the setup and is named in
        // the message.
        for (const char* f : {"brenx_gm.config", "brenx_gm_7604.config", "Default_Game1.json", "smart_eyes.json"})
            ASSERT_TRUE(CJsonFile::Save(folder + f, CJsonFile::Load(data + f))) << f;
        // The macro library is an empty array, not a missing or null member, so the windows start
        // from a library that exists and holds nothing.
        Json::Value macros;
        macros["MacroInfo"] = Json::Value(Json::arrayValue);
        ASSERT_TRUE(CJsonFile::Save(folder + "brenx_macro.config", macros));
    }
    // The resource manager is a singleton that the tests of one process share, so it is released
    // after each test, and SetUp loads the skin anew for the next.
    void TearDown() override { CResourceManager::GetInstance()->Release(); }

    // Call this before creating the windows to be audited: the name and texts set here belong to
    // the shared resource manager, not to a window. The language's name also goes into the heading
    // of each finding.
    void UseLanguage(int index) {
        LanguageEntry entry;
        ASSERT_TRUE(LanguageAt(CMainWnd::GetDefaultDataFolder().str(), index, entry));
        CResourceManager::GetInstance()->SetLanguage(entry.name.c_str());
        CResourceManager::GetInstance()->LoadLanguage(entry.file.c_str());
        language = index;
        languageName = entry.name;
        // The fonts every window shares, as the main window sets them for the language; a window's own
        // fonts stay its own.
        CPaintManagerUI fonts;
        SetSharedWindowFonts(fonts, LanguageFontFace(index));
    }
    // Lays the window out at the DPI at its skin's size, in the current language, and audits it. own: the
    // paint manager of a window that keeps one of its own.
    void Audit(WindowImplBase& w, const std::string& what, bool keepSize = false, CPaintManagerUI* own = nullptr) {
        CPaintManagerUI& pm = own ? *own : *w.GetPaintManager();
        const std::string where = what + ", " + languageName + " " + std::to_string(GetParam()) + " dpi";
        // A window with no root control has nothing to measure. It is recorded as a finding, which
        // makes the test fail at its end while the remaining windows are still audited.
        if (!pm.GetRoot()) {
            report += where + ": nothing laid out to audit\n";
            return;
        }
        // The DPI comes before the size is read below, because the window is to get the initial
        // size that belongs to this DPI.
        pm.SetDPI(GetParam());
        // A window that changed its own height after loading, such as the tall game-mode editor,
        // is audited with keepSize. Setting the initial size again would undo the form that is to
        // be checked.
        if (!keepSize) {
            const SIZE size = pm.GetInitSize();
            ::SetWindowPos(w.GetHWND(), nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // The texts are loaded again after the resize. The condition pumped next is never true, so
        // events are handled until its limit runs out and the layout can settle before it is
        // measured.
        CResourceManager::GetInstance()->ReloadText();
        PumpUntil([] { return false; }, 20);
        report += layout_audit::Describe(layout_audit::Audit(pm, {{"str_test", "text_test"}}), where);
        // Pictures are saved only when this variable names a folder. With a language named
        // English, "message box, English 96 dpi" becomes message_box__English_96_dpi.png: the
        // comma and the space after it give one underscore each.
        if (const char* shots = std::getenv("PYR_LAYOUT_SHOTS")) {
            std::string file = where;
            // The cast matters because a language name may hold bytes above 127. Where char is
            // signed these are negative, and std::isalnum is undefined for such values.
            for (char& ch : file)
                if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
            pm.SaveSnapshot((std::string(shots) + "/" + file + ".png").c_str());
        }
    }
    // Destroying the window may leave a deletion in the event queue, so events are processed
    // before the next window is made. Some windows passed here delete themselves, so the caller
    // must not touch the object afterwards unless it owns it on the stack.
    template <class W>
    static void Close(W& w) {
        if (w.GetHWND()) ::DestroyWindow(w.GetHWND());
        QCoreApplication::processEvents();
    }

    std::string folder, profilePath, languageName, report;
    int language = 0;
    // As a member it is constructed before SetUp reads the environment and destroyed after
    // TearDown, so it spans the whole use of the folder.
    apptest::TempHome home;
};

// Each window lives in a block of its own and is closed before the next is created. A window that
// cannot be created ends the test at once, while layout findings wait in the report for the single
// check at the end.
TEST_P(WindowsAudit, EveryWindowInEveryLanguage) {
    const int dpi = GetParam();
    const Json::Value profile = CJsonFile::Load(profilePath);
    for (int lang = 0; lang < kLanguages; ++lang) {
        UseLanguage(lang);
        {
            auto* w = new CMsgWnd();  // it deletes itself with its window
            // The window is created with no size at all; Audit gives it the size of its skin.
            ASSERT_NE(w->Create(nullptr, "", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
            w->SetDPI(dpi);
            w->SetText("message_text_26", true);
            w->SetButtons(1);
            Audit(*w, "message box");
            Close(*w);
        }
        // The device settings window of each kind, on each of its pages.
        const struct {
            // The kind is the device: 1 keyboard, 2 mouse, 3 mouse pad, 4 headset, 5 hub. The mask
            // picks the page: 1 for keys, 2 for lighting. Seven rows with two skins each make 14
            // windows per language.
            const char* what;
            int kind;
            std::uint16_t mask;
        } devsets[] = {{"device settings, mouse keys", 2, 1}, {"device settings, mouse lighting", 2, 2},
                       {"device settings, keyboard keys", 1, 1}, {"device settings, keyboard lighting", 1, 2},
                       {"device settings, mouse pad lighting", 3, 2}, {"device settings, headset lighting", 4, 2},
                       {"device settings, hub lighting", 5, 2}};
        for (const auto& d : devsets) {
            for (int variant : {0, 1}) {
                CBrenxDeviceSetWnd w(variant);
                ASSERT_NE(w.Create(nullptr, "DeviceSetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
                w.SetDeviceData(nullptr, 0, d.mask, profile, CDuiString(profilePath.c_str()), 0, d.kind, dpi);
                Audit(w, std::string(d.what) + (variant ? " (second skin)" : ""));
                Close(w);
            }
        }
        {
            CBrenxMoueseCorrectWnd w;
            ASSERT_NE(w.Create(nullptr, "CorrectWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
            Audit(w, "mouse surface calibration");
            Close(w);
        }
        {
            CDpiColorSetWnd w;
            ASSERT_NE(w.Create(nullptr, "PalletDialog", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
            w.SetDPI(dpi);
            Audit(w, "DPI colour");
            Close(w);
        }
        {
            CPalletDialog w("GmPalletDialog.xml", 0xFF0099FF);
            ASSERT_NE(w.Create(nullptr, " ", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
            w.SetDPI(dpi);
            // This dialog keeps a paint manager of its own, so that one is handed over; otherwise
            // Audit would take the one from GetPaintManager.
            Audit(w, "palette", false, &w.DialogPaintManager());
            Close(w);
        }
        {
            CKeySetWnd w(0, CDuiString(profilePath.c_str()), 0);
            ASSERT_NE(w.Create(nullptr, "KeySetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
            w.SetDPI(dpi);
            Audit(w, "key set");
            Close(w);
        }
        // The game-mode editor: adding to the library and to the bar, editing a bar game, a library game put on
        // the full bar (the tall form with the bar's slots) and the only bar game put in the library (the tall form
        // with its note).
        Json::Value list = CJsonFile::Load(folder + "brenx_gm.config");
        // Two copies of the first game are appended with GamePosition 0, which puts them in the
        // library. Behind the five bar games at 0 to 4 they get the indexes 5 and 6 that the table
        // below uses.
        for (int extra = 0; extra < 2; ++extra) {
            Json::Value g = list["gamemodeinfo"][0];
            g["GamePosition"] = 0;
            g["game_mode"] = "Library game " + std::to_string(extra + 1);
            list["gamemodeinfo"].append(g);
        }
        Json::Value single = list;
        // Only the first game is left, so index 0 is the only bar game. The copy was taken before
        // the cut, and the full list keeps all its games.
        single["gamemodeinfo"].resize(1);
        const struct {
            const char* what;
            int editMode, index;
            bool allowLibrary;
            const char* choose;
            // A reference, so the table copies no list; list and single must outlive it and stay
            // unchanged while the loop runs.
            const Json::Value& games;
            bool assign = false;
        } editors[] = {{"game-mode editor, a new game", 0, 0, true, nullptr, list},
                       {"game-mode editor, a new game for the bar", 0, 0, false, nullptr, list},
                       {"game-mode editor, a bar game", 1, 1, true, nullptr, list},
                       {"game-mode editor, a bar game put on the bar", 1, 1, true, "hardwarecheck", list},
                       {"game-mode editor, a library game put on the full bar", 1, 5, true, "hardwarecheck", list},
                       {"game-mode editor, the only bar game put in the library", 1, 0, false, "softwarecheck", single},
                       {"game-mode editor, a library game picked for the bar", 1, 6, true, nullptr, list, true}};
        for (const auto& e : editors) {
            CGMEditWnd w;
            ASSERT_NE(w.Create(nullptr, "GmEditWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
            // The editor gets its DPI and initial size before Load, so that a form which grows on
            // loading or on a choice starts from the right size. Audit then leaves that size
            // alone.
            w.GetPaintManager()->SetDPI(dpi);
            ::SetWindowPos(w.GetHWND(), nullptr, 0, 0, w.GetPaintManager()->GetInitSize().cx, w.GetPaintManager()->GetInitSize().cy,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            w.Load(e.editMode, e.index, e.games, dpi, e.allowLibrary, 1, 0);
            if (e.assign) {
                w.SetAssignedDevices({}, {}, true, true);
                w.PrepareAssignMode();
            }
            if (e.choose)
                if (auto* o = static_cast<COptionUI*>(w.GetPaintManager()->FindControl(e.choose))) {
                    // Selecting an option that is already selected changes nothing and sends no
                    // notification. It is therefore cleared silently first, and the second call
                    // then counts as a real change that the editor reacts to.
                    o->Selected(false, false);
                    o->Selected(true, true);
                }
            Audit(w, e.what, true);
            Close(w);
        }
        {
            CHandSelectImgWnd w;
            ASSERT_NE(w.Create(nullptr, "HandSelectImgWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 400, 460), nullptr);
            w.SetImage(CDuiString((apptest::StagedSkinFolder() + "gamemode/no_image.png").c_str()), dpi, nullptr);
            Audit(w, "game picture picker");
            Close(w);
        }
        {
            CSynchroLightWnd w;
            ASSERT_NE(w.Create(nullptr, "SynchroLightWnd", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
            w.SetData(profile, profilePath, dpi, nullptr);
            Audit(w, "light synchronisation");
            Close(w);
        }
        for (int mode : {0, 1}) {
            CSmartEyesWnd w;
            ASSERT_TRUE(w.Create(nullptr, "SmartEyesWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572));
            w.SetSettingsPath(folder + "smart_eyes.json");
            w.SetMode(mode, dpi, 0x3F);
            Audit(w, "Razov Iriz, mode " + std::to_string(mode));
            Close(w);
        }
        {
            CSetWnd w;
            ASSERT_NE(w.Create(nullptr, "SetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 900, 500), nullptr);
            w.SetDPI(dpi);
            Audit(w, "settings");
            // The worker threads are stopped while the window still exists, before Close destroys
            // it and the object goes out of scope.
            w.StopWorkerThreads();
            Close(w);
        }
        {
            CCloudWnd w;
            ASSERT_NE(w.Create(nullptr, "CloudWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
            Audit(w, "cloud");
            Close(w);
        }
        // The preview's overlays delete themselves with their windows.
        for (CPreviewX* w : std::initializer_list<CPreviewX*>{new CPreviewX(), new CPreviewOK(), new CPreviewTime()}) {
            ASSERT_NE(w->Create(nullptr, w->GetWindowClassName(), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
            w->SetDPI(dpi);
            Audit(*w, std::string("preview overlay ") + w->GetWindowClassName());
            Close(*w);
        }
    }
    EXPECT_TRUE(report.empty()) << report;
}

// A keyboard's key page offers no DPI functions, and so no heading over them; a mouse's offers both.
TEST_F(WindowsAudit, OnlyAMouseKeyPageHasADpiHeading) {
    // This test is not parameterised, so GetParam has no value here. It must not call Audit, and
    // it passes 96 as the DPI itself. The language has to be loaded before the heading can be
    // looked up.
    UseLanguage(0);
    const Json::Value profile = CJsonFile::Load(profilePath);
    const CDuiString heading = CResourceManager::GetInstance()->GetText("devset_dpi_heading");
    // An empty heading would equal the text of any blank label, and the count below would mean
    // nothing.
    ASSERT_FALSE(heading.IsEmpty());
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind == 1 ? "keyboard" : "mouse");
        CBrenxDeviceSetWnd w(0);
        ASSERT_NE(w.Create(nullptr, "DeviceSetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
        w.SetDeviceData(nullptr, 0, 1, profile, CDuiString(profilePath.c_str()), 0, kind, 96);
        CPaintManagerUI& pm = *w.GetPaintManager();
        // The window is rendered once before the labels are counted, so their visibility is read
        // from a page that has been laid out.
        pm.Render();
        int shown = 0;
        for (CControlUI* c : pm.FindSubControlsByClass(pm.GetRoot(), "LabelUI"))
            if (c->IsVisible() && c->GetText() == heading) ++shown;
        EXPECT_EQ(shown, kind == 2 ? 1 : 0);
        Close(w);
    }
}

// The suffix gives names such as Dpi/WindowsAudit.EveryWindowInEveryLanguage/at96. Against the
// usual 96, the values are three quarters, normal and one and a half times the size.
INSTANTIATE_TEST_SUITE_P(Dpi, WindowsAudit, ::testing::Values(72, 96, 144),
                         [](const ::testing::TestParamInfo<int>& i) { return "at" + std::to_string(i.param); });

}  // namespace
