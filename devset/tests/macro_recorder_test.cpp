// The macro recorder in the window, headless: keys and mouse buttons fed as timestamped Qt events become
// rows appended, inserted before or after the selected row or replacing its key, with their delays
// measured between the inputs' own times, fixed, or left out; the Stop click, auto-repeat, the 70 s cap,
// the X buttons and the row limit.
#include <QTest>

#include "devices/assignment_codes.h"
#include "devset/tests/macro_test_support.h"
#include "platform/duilib/UIMenuCmd.h"
#include "platform/hook/hook.h"
#include "platform/win/time.h"

namespace {

using namespace devsettest;
using macrotest::Ev;
using macrotest::MacroWindowTest;

constexpr int kA = 30, kB = 48, kC = 46, kLeftCtrl = 29, kKey7B = 94, kDigit5 = 6;  // evdev numbers

// One input: a key ('k', evdev number), a mouse button somewhere blank ('m') or on the Stop button ('s'),
// pressed or released, at a time (0: unstamped); 'a' advances the test clock by `time` ms instead.
struct In {
    char what;
    int code;  // evdev number or Qt::MouseButton
    bool down;
    unsigned long time;
};

const Ev P0{9, 1, "down", "10"}, P1{1, 1, "down", "30"}, P2{10, 5, "up", "20"}, P3{1, 2, "up", "40"}, P4{10, 6, "down", "0"};
const std::vector<Ev> kFive = {P0, P1, P2, P3, P4};

Ev KeyEv(int usage, bool down, const std::string& delay) { return {10, usage, down ? "down" : "up", delay}; }

class RecorderTest : public MacroWindowTest {
protected:
    void SetUp() override {
        MacroWindowTest::SetUp();
        SetClockForTesting(&clock);
    }
    void TearDown() override {
        SetClockForTesting(nullptr);
        MacroWindowTest::TearDown();
    }
    // What the menu reports for a clicked item.
    static void MenuItem(CBrenxDeviceSetWnd& w, const char* name) {
        TMenuCmd cmd;
        cmd.szName = name;
        ::SendMessage(w.GetHWND(), WM_MENUCLICK, reinterpret_cast<WPARAM>(&cmd), 0);
    }
    void Feed(CBrenxDeviceSetWnd& w, const std::vector<In>& inputs) {
        for (const In& in : inputs) {
            if (in.what == 'a') clock.Advance(static_cast<DWORD>(in.time));
            else if (in.what == 'k') Key(w, in.code, in.down, in.time);
            else Mouse(w, static_cast<Qt::MouseButton>(in.code), in.down, in.what == 's' ? Middle(w, "Stop_redio_macro_btn") : Blank(w), in.time);
        }
    }
    ManualClock clock{5000};
};

// ---------------------------------------------------------------------------------------------
struct Recording {
    const char* what;
    std::vector<Ev> before;  // the macro's rows when it is opened
    int selected;            // row selected before the start; -1: none
    const char* start;       // "Star" or a menu item
    int constantDelay;       // >= 0: "macro_fixed_time_check" selected with this delay
    std::vector<In> inputs;
    std::vector<Ev> after;
    int selectedAfter;
};

TEST_F(RecorderTest, EachPlacementAndDelayRuleRecordsItsRows) {
    constexpr auto L = Qt::LeftButton, R = Qt::RightButton, F = Qt::ForwardButton, K = Qt::BackButton;
    const unsigned long t = 100000;
    const std::vector<Recording> cases = {
        {"a key held 2 s: one press, one release", {}, -1, "Star", -1,
         {{'k', kA, true, t}, {'k', kA, true, t + 500}, {'k', kA, true, t + 530}, {'k', kA, false, t + 2000}},
         {KeyEv(4, true, "2000"), KeyEv(4, false, "0")}, 1},
        {"A and B interleaved", {}, -1, "Star", -1,
         {{'k', kA, true, t}, {'k', kB, true, t + 100}, {'k', kA, false, t + 250}, {'k', kB, false, t + 400}},
         {KeyEv(4, true, "100"), KeyEv(5, true, "150"), KeyEv(4, false, "150"), KeyEv(5, false, "0")}, 3},
        {"a wait of 70 s", {}, -1, "Star", -1, {{'k', kA, true, t}, {'k', kA, false, t + 70000}},
         {KeyEv(4, true, "65535"), KeyEv(4, false, "0")}, 1},
        {"X buttons: 2 is forward, 1 is back; the other's press while one is held is the same message", {}, -1, "Star", -1,
         {{'m', F, true, t}, {'m', K, true, t + 50}, {'m', F, false, t + 80}, {'m', K, false, t + 90},
          {'m', K, true, t + 200}, {'m', K, false, t + 260}},
         {{1, 16, "down", "80"}, {1, 16, "up", "120"}, {1, 8, "down", "60"}, {1, 8, "up", "0"}}, 3},
        {"a right click on Stop is recorded, the left click that stops is not", {}, -1, "Star", -1,
         {{'s', R, true, t}, {'s', R, false, t + 100}, {'m', L, true, t + 1000}, {'m', L, false, t + 1090}},
         {{1, 2, "down", "100"}, {1, 2, "up", "900"}, {1, 1, "down", "90"}, {1, 1, "up", "0"}}, 3},
        {"constant 80 into an empty list", {}, -1, "Star", 80, {{'k', kA, true, t}, {'k', kA, false, t + 7}},
         {KeyEv(4, true, "80"), KeyEv(4, false, "80")}, 1},
        {"constant 80, a single event", {}, -1, "Star", 80, {{'k', kA, true, t}}, {KeyEv(4, true, "0")}, 0},
        {"appended to rows already there: they keep their delays", {P0, P1}, -1, "Star", -1,
         {{'k', kA, true, t}, {'k', kA, false, t + 33}}, {P0, P1, KeyEv(4, true, "33"), KeyEv(4, false, "0")}, 3},
        {"insert before row 3, measured", kFive, 3, "redio_previous_record_time", -1,
         {{'k', kA, true, t}, {'k', kA, false, t + 40}}, {P0, P1, P2, KeyEv(4, true, "40"), KeyEv(4, false, "0"), P3, P4}, 5},
        {"insert before row 0, no delays", kFive, 0, "redio_previous_ignore_time", -1,
         {{'k', kA, true, t}, {'k', kA, false, t + 40}}, {KeyEv(4, true, "0"), KeyEv(4, false, "0"), P0, P1, P2, P3, P4}, 2},
        {"insert before row 2, the constant delay", kFive, 2, "redio_previous_constant_time", -1,
         {{'k', kA, true, t}, {'k', kA, false, t + 40}}, {P0, P1, KeyEv(4, true, "50"), KeyEv(4, false, "50"), P2, P3, P4}, 4},
        {"insert after row 1, no delays", kFive, 1, "redio_later_ignore_time", -1,
         {{'k', kA, true, t}, {'k', kA, false, t + 40}}, {P0, P1, KeyEv(4, true, "0"), KeyEv(4, false, "0"), P2, P3, P4}, 3},
        {"insert after row 4, measured", kFive, 4, "redio_later_record_time", -1,
         {{'k', kB, true, t}, {'k', kB, false, t + 12}}, {P0, P1, P2, P3, P4, KeyEv(5, true, "12"), KeyEv(5, false, "0")}, 6},
        {"insert after row 0, constant", kFive, 0, "redio_later_constant_time", -1, {{'k', kB, true, t}},
         {P0, KeyEv(5, true, "50"), P1, P2, P3, P4}, 1},
        {"replace: a mouse press takes a key, keeps its direction and delay", kFive, 1, "macro_action_edit", -1,
         {{'k', kC, true, t}, {'k', kC, false, t + 40}}, {P0, {10, 6, "down", "30"}, P2, P3, P4}, 1},
        {"replace: a key takes a mouse button", kFive, 2, "macro_action_edit", -1, {{'m', R, true, t}},
         {P0, P1, {1, 2, "up", "20"}, P3, P4}, 2},
        {"the key of scan code 0x7B, and left Ctrl", {}, -1, "Star", -1,
         {{'k', kKey7B, true, t}, {'k', kKey7B, false, t + 5}, {'k', kLeftCtrl, true, t + 9}, {'k', kLeftCtrl, false, t + 10}},
         {KeyEv(0x8B, true, "5"), KeyEv(0x8B, false, "4"), {9, 1, "down", "1"}, {9, 1, "up", "0"}}, 3},
        {"unstamped inputs take the tick of their arrival", {}, -1, "Star", -1,
         {{'k', kA, true, 0}, {'a', 0, false, 25}, {'k', kA, false, 0}, {'a', 0, false, 125}, {'m', R, true, 0}},
         {KeyEv(4, true, "25"), KeyEv(4, false, "125"), {1, 2, "down", "0"}}, 2},
    };
    for (const Recording& c : cases) {
        SCOPED_TRACE(c.what);
        WriteLibrary({"Alpha"});
        WriteMacro("m0", c.before);
        auto w = Open();
        RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            OpenMacro(win, 1);
            ASSERT_EQ(Rows(win), c.before);
            if (c.selected >= 0) SelectRow(win, c.selected);
            if (c.constantDelay >= 0) {
                Click(win, "macro_fixed_time_check");
                Type(win, "macro_fixed_time_edit", std::to_string(c.constantDelay));
            }
            if (std::string(c.start) == "Star") Click(win, "Star_redio_macro_btn");
            else MenuItem(win, c.start);
            win.GetPaintManager()->Render();  // Stop is drawn where Star was
            EXPECT_TRUE(Find(win, "Stop_redio_macro_btn")->IsVisible());
            EXPECT_FALSE(Find(win, "Star_redio_macro_btn")->IsVisible());
            Feed(win, c.inputs);
            ClickStop(win, t + 200000);
            EXPECT_FALSE(Find(win, "Stop_redio_macro_btn")->IsVisible()) << "the click on Stop stopped it";
            EXPECT_EQ(Rows(win), c.after);
            EXPECT_EQ(List(win, "kb_Macro_list")->GetCurSel(), c.selectedAfter);
            Click(win, "closebtn");
        });
        // Stopping wrote the macro: the delays as the rows show them, as text.
        EXPECT_EQ(FileEvents("m0"), c.after);
    }
}

TEST_F(RecorderTest, RowsShowTheKeyOrButtonTheyRecorded) {
    WriteLibrary({"Alpha"});
    auto w = Open();
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 1);
        Click(win, "Star_redio_macro_btn");
        Key(win, kKey7B, true, 10);
        Mouse(win, Qt::ForwardButton, true, Blank(win), 20);
        Mouse(win, Qt::LeftButton, true, Blank(win), 30);
        ClickStop(win, 5000);
        ASSERT_EQ(Rows(win).size(), 3u);
        // The key of scan code 0x7B is key row 109; mouse rows are named by their action row.
        EXPECT_EQ(RawText(Row(win, 0)->KeyLabel()), KeyTextIdTable[kKeyTextBase + 109]);
        EXPECT_EQ(RawText(Row(win, 1)->KeyLabel()), "mouse_key_forward");
        EXPECT_EQ(RawText(Row(win, 2)->KeyLabel()), "mouse_key_left");
        // The first recorded row carries the number 0 until a later row gives it a delay.
        EXPECT_EQ(Row(win, 2)->Event()["Delay"], Json::Value("0"));
        Click(win, "closebtn");
    });
}

TEST_F(RecorderTest, ABoundOf2000RowsDropsFurtherEventsButAReplaceStillWorks) {
    WriteLibrary({"Alpha"});
    WriteMacro("m0", std::vector<Ev>(1999, P1));
    auto w = Open();
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 1);
        Click(win, "Star_redio_macro_btn");
        Key(win, kA, true, 100);
        Key(win, kA, false, 200);
        Key(win, kB, true, 300);
        ClickStop(win, 5000);
        ASSERT_EQ(Rows(win).size(), 2000u);
        EXPECT_EQ(Rows(win)[1999], KeyEv(4, true, "0")) << "the first event fills the list; no row takes a delay from a dropped one";
        SelectRow(win, 5);
        MenuItem(win, "macro_action_edit");
        Key(win, kB, true, 6000);
        ClickStop(win, 9000);
        EXPECT_EQ(Rows(win)[5], (Ev{10, 5, "down", "30"}));
        EXPECT_EQ(Rows(win).size(), 2000u);
        Click(win, "closebtn");
    });
    EXPECT_EQ(FileEvents("m0").size(), 2000u);
}

// The memory of the last press belongs to one recording: the first press of a key held when the last one
// stopped is recorded.
TEST_F(RecorderTest, EveryStartForgetsTheLastKeyAndButton) {
    WriteLibrary({"Alpha"});
    auto w = Open();
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 1);
        Click(win, "Star_redio_macro_btn");
        Key(win, kA, true, 100);
        Mouse(win, Qt::RightButton, true, Blank(win), 150);
        ClickStop(win, 1000);
        Click(win, "clean_macro_action_btn");
        Click(win, "Star_redio_macro_btn");
        Key(win, kA, true, 3000);
        Mouse(win, Qt::RightButton, true, Blank(win), 3100);
        ClickStop(win, 5000);
        EXPECT_EQ(Rows(win), (std::vector<Ev>{KeyEv(4, true, "100"), {1, 2, "down", "0"}}));
        Click(win, "closebtn");
    });
}

// While a recording runs, keys reach no control of the window (they are recorded), the lists take no
// clicks, and the page's other buttons are off; the constant delay stays within 0 to 65535.
TEST_F(RecorderTest, ARecordingLocksThePageAndSwallowsTyping) {
    WriteLibrary({"Alpha", "Beta"});
    WriteMacro("m0", {P0});
    auto w = Open();
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 1);
        Type(win, "macro_fixed_time_edit", "70000");
        EXPECT_EQ(Find(win, "macro_fixed_time_edit")->GetText().str(), "65535");
        EXPECT_EQ(win.ConstantDelay(), 65535);
        Type(win, "macro_fixed_time_edit", "");
        EXPECT_EQ(win.ConstantDelay(), 0);
        Find(win, "macro_fixed_time_edit")->SetFocus();
        Click(win, "Star_redio_macro_btn");
        EXPECT_EQ(CDeviceHook::CaptureMode(), kHookKeyboardMacro);
        EXPECT_EQ(win.DelayMode(), 1);
        for (const char* name : {"sub_macro_action_btn", "clean_macro_action_btn", "save_macro_action_btn", "macro_name_list",
                                 "macro_name_action_layout", "button_select_option", "light_select_option"})
            EXPECT_FALSE(Find(win, name)->IsEnabled()) << name;
        EXPECT_FALSE(List(win, "kb_Macro_list")->IsMouseChildEnabled()) << "its rows take no clicks";
        Key(win, kDigit5, true, 100);
        Key(win, kDigit5, false, 120);
        EXPECT_EQ(Find(win, "macro_fixed_time_edit")->GetText().str(), "") << "the typed key went to the recorder only";
        ClickStop(win, 1000);
        EXPECT_FALSE(CDeviceHook::IsKeyboardHookInstalled());
        EXPECT_EQ(win.DelayMode(), 0);
        EXPECT_EQ(Rows(win), (std::vector<Ev>{P0, KeyEv(0x22, true, "20"), KeyEv(0x22, false, "0")}));
        for (const char* name : {"sub_macro_action_btn", "clean_macro_action_btn", "save_macro_action_btn", "macro_name_list",
                                 "macro_name_action_layout", "button_select_option", "light_select_option"})
            EXPECT_TRUE(Find(win, name)->IsEnabled()) << name;
        Click(win, "closebtn");
    });
}

}  // namespace
