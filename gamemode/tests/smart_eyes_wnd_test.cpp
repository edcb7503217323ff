// The Razov Iriz window on its own, headless: the activation and start pages with what they write into the
// settings file, and the prompt page with its rows and its result.
#include <gtest/gtest.h>

#include <QObject>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>

#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "gamemode/smart_eyes_wnd.h"
#include "platform/win/folders.h"

namespace {

using apptest::PumpUntil;

// Runs CSmartEyesWnd through its real modal loop and checks the result code and what ends up in
// the settings file. SetUp writes a factory file, a test may write a settings file beside it, and
// Create opens the window and hands it both paths, the mode, the DPI and the row mask. Run then
// queues the test's actions and blocks in ShowModal until one of them, or the timeout, ends the
// loop. Assertions on the open window therefore sit inside the callback, and those on the result
// and the file come after Run.
class SmartEyesWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        ASSERT_TRUE(apptest::LoadMainSkin());
        path = GetUserDataFolder() + "brenx_special_gm.config";
        factory = GetUserDataFolder() + "factory_special.config";
        Json::Value f;
        // Hour 9, index 2 and this game_uuid all differ from what WriteSettings stores (14, 3,
        // "mine"), so the values found in a saved file tell which of the two files it was built
        // from.
        f["SmartEyesInfo"]["SmartEyeswHour"] = 9;
        f["SpecialGmSelectIndex"] = 2;
        f["gamemodeinfo"][0]["game_uuid"] = "special_game_mode1";
        ASSERT_TRUE(CJsonFile::Save(factory, f));
    }

    // A settings file with these switches and the special modes beside them.
    void WriteSettings(bool activated, bool started, std::vector<bool> sense) {
        Json::Value doc;
        doc["SmartEyesInfo"]["ActivateSmartEyes"] = activated;
        doc["SmartEyesInfo"]["StarteSmartEyes"] = started;
        doc["SmartEyesInfo"]["SmartEyeswHour"] = 14;
        // The cast turns the proxy element of vector<bool> into a plain bool for Json::Value. An
        // empty list leaves SmartEyesSense out of the file altogether.
        for (std::size_t i = 0; i < sense.size(); ++i)
            doc["SmartEyesInfo"]["SmartEyesSense"][static_cast<Json::ArrayIndex>(i)]["SenseFlags"] = static_cast<bool>(sense[i]);
        doc["SpecialGmSelectIndex"] = 3;
        doc["gamemodeinfo"][0]["game_uuid"] = "mine";
        ASSERT_TRUE(CJsonFile::Save(path, doc));
    }

    // Runs w modally; act runs once its window init has been handled. A window still open after 10 s
    // is closed with 99.
    int Run(CSmartEyesWnd& w, const std::function<void(CSmartEyesWnd&)>& act) {
        // Both timers use scope as their context object, so they are cancelled when Run returns.
        // Without it the 10 s timer could fire in a later test with dangling references to w and
        // act.
        QObject scope;
        // Queued before ShowModal because that call blocks; the timer fires once an event loop is
        // running.
        QTimer::singleShot(0, &scope, [&] {
            PumpUntil([&] { return !w.GetPaintManager()->IsFirstLayoutPending(); });
            // The window may already be gone after the pumping, and act may be empty.
            if (act && ::IsWindow(w.GetHWND())) act(w);
        });
        // 99 is neither of the results the tests expect (0 and 1), so a window that fails to close
        // shows up as a wrong result instead of hanging the run.
        QTimer::singleShot(10000, &scope, [&] {
            if (::IsWindow(w.GetHWND())) w.Close(99);
        });
        return static_cast<int>(w.ShowModal());
    }
    void Create(CSmartEyesWnd& w, int mode, int dpi, std::uint16_t mask) {
        // ASSERT_TRUE needs a function returning void, so the window comes in by reference. On
        // failure Create returns before the paths and the mode are set.
        ASSERT_TRUE(w.Create(nullptr, "SmartEyesWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572));
        w.SetSettingsPath(path);
        w.SetFactoryPath(factory);
        w.SetMode(mode, dpi, mask);
    }
    static CControlUI* Find(CSmartEyesWnd& w, const std::string& name) {
        return w.GetPaintManager()->FindControl(name.c_str());
    }
    // Gives null when no control has that name, so callers that use the result directly need a
    // name the skin contains.
    static COptionUI* Option(CSmartEyesWnd& w, const std::string& name) {
        CControlUI* c = Find(w, name);
        return c ? static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION)) : nullptr;
    }
    // Activates the control directly, without a mouse message. The name must exist, since the
    // pointer is not checked.
    static void Click(CSmartEyesWnd& w, const std::string& name) { Find(w, name)->Activate(); }

    // A member of the fixture, so it is constructed before SetUp asks for the user data folder and
    // destroyed after the test body.
    apptest::TempHome home;
    std::string path, factory;
};

TEST_F(SmartEyesWndTest, SetModeTakesOnlyTheKnownDpis) {
    struct Case {
        int dpi, expected;
    };
    // 48, 144 and 192 are taken as given, while 150 and 0 end up as 96. The window and its paint
    // manager have to agree on the value.
    const Case cases[] = {{144, 144}, {150, 96}, {192, 192}, {48, 48}, {0, 96}};
    for (const Case& c : cases) {
        CSmartEyesWnd w;
        Create(w, CSmartEyesWnd::kFunctionMode, c.dpi, 1);
        EXPECT_EQ(w.GetDPI(), c.expected) << c.dpi;
        EXPECT_EQ(w.GetPaintManager()->GetDPIObj()->GetDPI(), c.expected) << c.dpi;
        ::DestroyWindow(w.GetHWND());
    }
}

TEST_F(SmartEyesWndTest, ThePromptShowsTheRowsOfItsMaskWithTheirTexts) {
    CSmartEyesWnd w;
    // Bit n-1 of the mask stands for row n: 10 is binary 1010, so bits 1 and 3 show rows 2 and 4.
    Create(w, CSmartEyesWnd::kFunctionMode, 96, 10);
    w.SetQuestionText("question");
    // Row 1 is not in the mask, and giving it a text must not make it visible.
    w.SetRowText1("text A");
    w.SetRowText2("text B");
    w.SetRowText4("text D");
    Run(w, [&](CSmartEyesWnd& s) {
        EXPECT_FALSE(Find(s, "activate_layout")->IsVisible());
        EXPECT_TRUE(Find(s, "function_layout")->IsVisible());
        EXPECT_EQ(Find(s, "smart_eyes_tishi")->GetText().str(), "question");
        for (int n = 1; n <= 6; ++n)
            EXPECT_EQ(Find(s, "smart_function_layout_" + std::to_string(n))->IsVisible(), n == 2 || n == 4) << n;
        EXPECT_EQ(Find(s, "smart_function_tishi_2")->GetText().str(), "text B");
        EXPECT_EQ(Find(s, "smart_function_tishi_4")->GetText().str(), "text D");
        s.Close(0);
    });
    ::DestroyWindow(w.GetHWND());
}

TEST_F(SmartEyesWndTest, OnlyAgreeReturnsOneWhateverIsTicked) {
    struct Case {
        const char* button;  // "" : the system close (Alt+F4)
        int result;
    };
    const Case cases[] = {{"closebtn", 0}, {"function_closebtn", 0}, {"canlce_function_btn", 0}, {"", 0},
                          {"agree_function_btn", 1}};
    for (const Case& c : cases) {
        CSmartEyesWnd w;
        // 0x3F sets six bits, so all six rows are shown and can be ticked.
        Create(w, CSmartEyesWnd::kFunctionMode, 96, 0x3F);
        const int result = Run(w, [&](CSmartEyesWnd& s) {
            for (int n = 1; n <= 6; ++n) Option(s, "Start_function_check_" + std::to_string(n))->Selected(true, true);
            if (*c.button) Click(s, c.button);
            else s.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
        });
        EXPECT_EQ(result, c.result) << c.button;
        // Read after the modal loop has ended: the ticks have to stay available from the window
        // object once it is closed, also when the user did not agree.
        EXPECT_TRUE(w.IsRowTicked(1) && w.IsRowTicked(6)) << c.button;
        if (::IsWindow(w.GetHWND())) ::DestroyWindow(w.GetHWND());
    }
}

TEST_F(SmartEyesWndTest, ActivatingWritesTheFlagAndKeepsTheRestOfTheFile) {
    WriteSettings(false, false, {});
    CSmartEyesWnd w;
    Create(w, CSmartEyesWnd::kActivationMode, 96, 0);
    const int result = Run(w, [&](CSmartEyesWnd& s) {
        EXPECT_TRUE(Find(s, "activate_smartEyes_layout")->IsVisible());
        EXPECT_FALSE(Find(s, "start_smartEyes_layout")->IsVisible());
        EXPECT_FALSE(Find(s, "activate_smartEyes_btn")->IsEnabled());
        // Ticking the check is what enables the button, which was disabled a moment before.
        Option(s, "activate_smartEyes_check")->Selected(true, true);
        EXPECT_TRUE(Find(s, "activate_smartEyes_btn")->IsEnabled());
        // The callback never calls Close, so the result 1 comes from the button's own handling.
        Click(s, "activate_smartEyes_btn");
    });
    EXPECT_EQ(result, 1);
    const Json::Value doc = CJsonFile::Load(path);
    EXPECT_TRUE(doc["SmartEyesInfo"]["ActivateSmartEyes"].asBool());
    // Stored as false above and not touched by the test, so activation itself turns it on.
    EXPECT_TRUE(doc["SmartEyesInfo"]["StarteSmartEyes"].asBool()) << "the recommendations the user wants start";
    EXPECT_EQ(doc["SmartEyesInfo"]["SmartEyeswHour"].asInt(), 14);
    EXPECT_EQ(doc["SpecialGmSelectIndex"].asInt(), 3);
    EXPECT_EQ(doc["gamemodeinfo"][0]["game_uuid"].asString(), "mine");
    ::DestroyWindow(w.GetHWND());

    // The next opening shows the start page with the recommendations on, as the user chose them.
    CSmartEyesWnd again;
    Create(again, CSmartEyesWnd::kActivationMode, 96, 0);
    Run(again, [&](CSmartEyesWnd& s) {
        EXPECT_TRUE(Find(s, "start_smartEyes_layout")->IsVisible());
        EXPECT_TRUE(Option(s, "Start_smartEyes_check")->IsSelected());
        EXPECT_TRUE(Find(s, "smart_eye_sense_layout")->IsEnabled());
        Click(s, "closebtn");
    });
    ::DestroyWindow(again.GetHWND());
}

TEST_F(SmartEyesWndTest, TheStartPageWritesTheSwitchAndTheFiveSenseSelections) {
    // Seven flags are stored, though the page is checked for five; the last two must not disturb
    // the others.
    WriteSettings(true, true, {true, false, true, false, true, true, true});
    CSmartEyesWnd w;
    Create(w, CSmartEyesWnd::kActivationMode, 96, 0);
    const int result = Run(w, [&](CSmartEyesWnd& s) {
        EXPECT_FALSE(Find(s, "activate_smartEyes_layout")->IsVisible());
        EXPECT_TRUE(Find(s, "start_smartEyes_layout")->IsVisible());
        EXPECT_TRUE(Option(s, "Start_smartEyes_check")->IsSelected());
        EXPECT_TRUE(Find(s, "smart_eye_sense_layout")->IsEnabled());
        const bool shown[] = {true, false, true, false, true};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Option(s, "smart_eye_sense_" + std::to_string(i))->IsSelected(), shown[i]) << i;
        // Changed before the main switch goes off, because switching it off disables the layout
        // that holds the sense options.
        Option(s, "smart_eye_sense_1")->Selected(true, true);
        Option(s, "Start_smartEyes_check")->Selected(false, true);
        EXPECT_FALSE(Find(s, "smart_eye_sense_layout")->IsEnabled());
        Click(s, "Start_smartEyes_btn");
    });
    EXPECT_EQ(result, 1);
    const Json::Value doc = CJsonFile::Load(path);
    EXPECT_FALSE(doc["SmartEyesInfo"]["StarteSmartEyes"].asBool());
    // Only index 1 differs from the stored flags. The selections are written even though the
    // switch is saved as off.
    const bool written[] = {true, true, true, false, true};
    for (Json::ArrayIndex i = 0; i < 5; ++i) EXPECT_EQ(doc["SmartEyesInfo"]["SmartEyesSense"][i]["SenseFlags"].asBool(), written[i]) << i;
    EXPECT_EQ(doc["gamemodeinfo"][0]["game_uuid"].asString(), "mine");
    ::DestroyWindow(w.GetHWND());
}

TEST_F(SmartEyesWndTest, AnUnreadableFileIsRefusedAndAMissingOneStartsFromTheFactoryCopy) {
    {
        const std::string broken = "{ \"SmartEyesInfo\": ";
        // SaveText puts the truncated JSON on disk as it is, which Save could not produce from a
        // Json::Value.
        ASSERT_TRUE(CJsonFile::SaveText(path, broken));
        CSmartEyesWnd w;
        Create(w, CSmartEyesWnd::kActivationMode, 96, 0);
        QObject scope;
        std::string text;
        const int result = Run(w, [&](CSmartEyesWnd& s) {
            Option(s, "activate_smartEyes_check")->Selected(true, true);
            // Queued before the click so that it can fire while the message window the click
            // brings up is still open. It copies the text out first, then closes that window.
            QTimer::singleShot(50, &scope, [&] {
                CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("MsgWnd");
                ASSERT_NE(pm, nullptr);
                CControlUI* body = pm->FindControl("MessageText");
                if (body) text = body->GetText().str();
                ::PostMessage(pm->GetPaintWindow(), WM_CLOSE, 0, 0);
            });
            Click(s, "activate_smartEyes_btn");
        });
        // The callback does not close the window, so 0 shows that the refusal ends the loop
        // itself; a window left open would give 99.
        EXPECT_EQ(result, 0);
        EXPECT_FALSE(text.empty());
        // The unreadable file must keep its exact content, so that nothing the user had in it is
        // overwritten.
        EXPECT_EQ(CJsonFile::ReadText(path), broken);
        if (::IsWindow(w.GetHWND())) ::DestroyWindow(w.GetHWND());
    }
    // With the settings file gone, the factory file from SetUp is the one source left for the
    // values checked below.
    std::remove(path.c_str());
    CSmartEyesWnd w;
    Create(w, CSmartEyesWnd::kActivationMode, 96, 0);
    const int result = Run(w, [&](CSmartEyesWnd& s) {
        Option(s, "activate_smartEyes_check")->Selected(true, true);
        Click(s, "activate_smartEyes_btn");
    });
    EXPECT_EQ(result, 1);
    const Json::Value doc = CJsonFile::Load(path);
    EXPECT_TRUE(doc["SmartEyesInfo"]["ActivateSmartEyes"].asBool());
    EXPECT_EQ(doc["SmartEyesInfo"]["SmartEyeswHour"].asInt(), 9);
    EXPECT_EQ(doc["SpecialGmSelectIndex"].asInt(), 2);
    EXPECT_EQ(doc["gamemodeinfo"][0]["game_uuid"].asString(), "special_game_mode1");
    ::DestroyWindow(w.GetHWND());
}

}  // namespace
