// The macro event rows and the event list's menu in the window, headless: how each kind of event shows, the
// delays as they are written back, editing, deleting and clearing rows, every item of the menu, and the
// menu window's one owner.
#include <QTest>

#include <json/reader.h>

#include <functional>
#include <map>
#include <set>

#include "devset/tests/macro_test_support.h"
#include "platform/duilib/UIMenu.h"
#include "platform/duilib/UIMenuCmd.h"

namespace {

using namespace devsettest;
using macrotest::Ev;
using macrotest::MacroWindowTest;

// The look the skin gives each style, by which a test tells them apart.
constexpr DWORD kKeyColour = 0xFFE8EAED, kMouseColour = 0xFF8CB8FF;

class RowsTest : public MacroWindowTest {
protected:
    // Writes the events as raw JSON, so that a test can hold what an Ev cannot express, such as a
    // delay stored as a number or an event with no delay at all. The caller passes the complete
    // array with its brackets.
    void WriteRawMacro(const std::string& guid, const std::string& events) {
        home.WriteFile(folder + guid + ".mac", R"({"Events":)" + events + R"(,"Guid":")" + guid + R"(","Version":64})");
    }
    // Sends the window the message a clicked menu item produces, so the window's handling is
    // tested without a menu being open. The command and the name it points to live on this stack,
    // which is enough because SendMessage returns only after the message has been handled.
    static void MenuItem(CBrenxDeviceSetWnd& w, const std::string& name) {
        TMenuCmd cmd;
        cmd.szName = name.c_str();
        ::SendMessage(w.GetHWND(), WM_MENUCLICK, reinterpret_cast<WPARAM>(&cmd), 0);
    }
    // Every item of a menu that reports a click (its sub-menus' items, not the items that open them).
    static void Leaves(CMenuElementUI* e, std::set<std::string>& out) {
        if (!e->HasSubMenu()) {
            out.insert(e->GetName().str());
            return;
        }
        for (int i = 0; i < e->GetSubItemCount(); ++i) Leaves(e->GetSubItemAt(i), out);
    }
};

// Follows each event through three states: the JSON in the file, the row as it is shown, and the
// JSON after a save. The index of a case is also the index of its row and of its event in the
// written file, so the order must stay the same throughout.
TEST_F(RowsTest, EachEventShowsAsItsTypeSaysAndItsDelayIsWrittenBackAsText) {
    struct Case {
        const char* event;
        const char* keyText;
        DWORD keyColour;  // 0: the label keeps no style
        const char* action;  // "down", "up" or "text"
        const char* actionText;
        const char* delay;      // shown
        const char* written;    // "Delay" in the file afterwards
    };
    // The first rows cover the types: for type 5 the direction picks the up or down text and the
    // button number 12 becomes the action text, while the unknown type 77 shows no key text but
    // still its direction. The last rows cover the delays: a missing one or "x7" becomes 0,
    // "70000" and "-1" both become 65535, and the number 120 and "00120" both become the text
    // "120".
    const Case cases[] = {
        {R"({"Action":"down","Button":4,"Delay":"30","Type":10})", "keyboard_key_A", kKeyColour, "down", "", "30", "30"},
        {R"({"Action":"up","Button":128,"Type":9})", "keyboard_key_RWin", kKeyColour, "up", "", "0", "0"},
        {R"({"Action":"down","Button":16,"Delay":"5","Type":1})", "mouse_key_forward", kMouseColour, "down", "", "5", "5"},
        {R"({"Action":"down","Button":12,"Delay":"1","Type":5})", "mouse_move_to_up_text", kMouseColour, "text", "12", "1", "1"},
        {R"({"Action":"up","Button":12,"Delay":"1","Type":5})", "mouse_move_to_down_text", kMouseColour, "text", "12", "1", "1"},
        {R"({"Action":"down","Button":7,"Delay":"2","Type":4})", "mouse_move_to_left_text", kMouseColour, "text", "7", "2", "2"},
        {R"({"Action":"down","Button":0,"Delay":"2","Type":3})", "", kMouseColour, "text", "", "2", "2"},
        {R"({"Action":"down","Button":4,"Delay":"2","Type":77})", "", 0, "down", "", "2", "2"},
        {R"({"Action":"up","Button":240,"Delay":"2","Type":10})", "", kKeyColour, "up", "", "2", "2"},
        {R"({"Action":"down","Button":4,"Delay":"70000","Type":10})", "keyboard_key_A", kKeyColour, "down", "", "65535", "65535"},
        {R"({"Action":"down","Button":4,"Delay":"-1","Type":10})", "keyboard_key_A", kKeyColour, "down", "", "65535", "65535"},
        {R"({"Action":"down","Button":4,"Delay":120,"Type":10})", "keyboard_key_A", kKeyColour, "down", "", "120", "120"},
        {R"({"Action":"down","Button":4,"Delay":"00120","Type":10})", "keyboard_key_A", kKeyColour, "down", "", "120", "120"},
        {R"({"Action":"down","Button":4,"Delay":"x7","Type":10})", "keyboard_key_A", kKeyColour, "down", "", "0", "0"},
    };
    std::string events = "[";
    // The text holds only the opening bracket before the first case, so its size is 1 and no comma
    // is put there. The closing bracket is added when the file is written.
    for (const Case& c : cases) events += std::string(events.size() > 1 ? "," : "") + c.event;
    WriteLibrary({"Alpha"});
    WriteRawMacro("m0", events + "]");
    auto w = Open();
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 1);
        ASSERT_EQ(Rows(win).size(), std::size(cases));
        // The colour of a fresh label is the reference for a row whose key label gets no style,
        // marked by a keyColour of 0.
        const DWORD plainColour = CLabelUI().GetTextColor();
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.event);
            MacroEventRow* row = Row(win, static_cast<int>(i));
            EXPECT_STREQ(row->GetName().GetData(), "macro_action");
            EXPECT_EQ(RawText(row->KeyLabel()), c.keyText);
            EXPECT_EQ(row->KeyLabel()->GetTextColor(), c.keyColour ? c.keyColour : plainColour);
            const std::string image = std::string(row->ActionLabel()->GetBkImage());
            // Both images are checked against the expected action, so a case marked "text"
            // requires that neither the down nor the up image is set.
            EXPECT_EQ(image.find("macro_down") != std::string::npos, std::string(c.action) == "down") << image;
            EXPECT_EQ(image.find("macro_up") != std::string::npos, std::string(c.action) == "up") << image;
            EXPECT_EQ(RawText(row->ActionLabel()), c.actionText);
            EXPECT_EQ(row->DelayEdit()->GetText().str(), c.delay);
            EXPECT_STREQ(row->DelayEdit()->GetName().GetData(), "macro_delay");
            EXPECT_EQ(row->DelayEdit()->GetMaxChar(), 6u);
            EXPECT_TRUE(row->DelayEdit()->IsNumberOnly());
            Json::Value original;
            Json::Reader().parse(c.event, original);
            // Showing a row does not normalize its event: for the delay "70000" the edit field
            // reads 65535 while the event still holds "70000". The corrected value reaches the
            // file only through the save below.
            EXPECT_EQ(row->Event(), original) << "the row keeps the event as the file holds it";
        }
        Click(win, "save_macro_action_btn");
        Click(win, "closebtn");
    });
    const Json::Value written = CJsonFile::Load(folder + "m0.mac")["Events"];
    ASSERT_EQ(written.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Json::Value expected;
        Json::Reader().parse(cases[i].event, expected);
        // Only the delay may differ from the original event, and it is always text afterwards. All
        // other members must survive the save, even for the unknown type 77, and an event that had
        // no delay gains one.
        expected["Delay"] = cases[i].written;
        EXPECT_EQ(written[static_cast<Json::ArrayIndex>(i)], expected) << cases[i].event;
    }
}

TEST_F(RowsTest, EditingDeletingAndClearingRowsWriteTheMacroAtOnce) {
    WriteLibrary({"Alpha"});
    const Ev a{10, 4, "down", "10"}, b{10, 4, "up", "20"}, c{1, 1, "down", "30"};
    WriteMacro("m0", {a, b, c});
    auto w = Open();
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 1);
        // The edit field of row 1 is kept for all the steps up to the first deletion, which
        // removes row 0 and not this row.
        CControlUI* edit = Row(win, 1)->DelayEdit();
        struct Keystroke { const char* text; const char* written; };
        // Each step replaces the whole text and then announces the change by hand, and the file is
        // read back after every one. 99999 is limited to 65535, leading zeros are dropped, and an
        // empty field is written as 0, while the two neighbouring rows stay as they were.
        for (const Keystroke k : {Keystroke{"1", "1"}, {"12", "12"}, {"99999", "65535"}, {"00120", "120"}, {"", "0"}}) {
            edit->SetText(k.text);
            win.GetPaintManager()->SendNotify(edit, DUI_MSGTYPE_TEXTCHANGED);
            EXPECT_EQ(FileEvents("m0"), (std::vector<Ev>{a, {10, 4, "up", k.written}, c})) << k.text;
        }
        // Puts back the delay of 20 that row b started with, since the check after the deletion
        // compares with b.
        edit->SetText("20");
        win.GetPaintManager()->SendNotify(edit, DUI_MSGTYPE_TEXTCHANGED);
        // The file is taken away so that any write would show: if the click with no selection
        // saved the macro, the file would exist again. Its text is put back afterwards for the
        // steps that follow.
        const std::string before = CJsonFile::ReadText(folder + "m0.mac");
        std::remove((folder + "m0.mac").c_str());
        Click(win, "sub_macro_action_btn");  // no row selected: nothing to delete, nothing written
        EXPECT_EQ(Rows(win).size(), 3u);
        EXPECT_FALSE(std::ifstream(folder + "m0.mac").good());
        home.WriteFile(folder + "m0.mac", before);
        SelectRow(win, 0);
        Click(win, "sub_macro_action_btn");
        EXPECT_EQ(FileEvents("m0"), (std::vector<Ev>{b, c})) << "the others keep their delays";
        Click(win, "clean_macro_action_btn");
        EXPECT_TRUE(Rows(win).empty());
        Click(win, "closebtn");
    });
    // Clearing the rows empties the macro but does not remove its file, which keeps its version
    // and its name.
    const Json::Value file = CJsonFile::Load(folder + "m0.mac");
    EXPECT_FALSE(file.isMember("Events")) << "a macro without events has no \"Events\"";
    EXPECT_EQ(file["Version"].asInt(), 64);
    EXPECT_EQ(file["MacroName"].asString(), "Alpha");
}

// Every item the menu file offers does what its name says; the menu offers every item the window knows.
TEST_F(RowsTest, EveryMenuItemActs) {
    const Ev r0{10, 4, "down", "10"}, r1{10, 4, "up", "20"}, r2{10, 5, "down", "30"}, r3{10, 5, "up", "0"};
    const std::vector<Ev> four = {r0, r1, r2, r3};
    struct Button { const char* name; int bits; };
    // Each button is a single bit, and the bits do not follow the order of the names: middle is 4
    // and right is 2.
    const Button buttons[] = {{"left", 1}, {"middle", 4}, {"right", 2}, {"forward", 16}, {"back", 8}};
    // The insert items with row 2 selected: what lands after it.
    std::map<std::string, std::vector<Ev>> inserts;
    // Builds 15 entries, three for each of the five buttons. A click is two rows, down and then
    // up, and every row has the delay 50, the constant delay in force as this test never types
    // another.
    for (const Button& b : buttons) {
        const Ev down{1, b.bits, "down", "50"}, up{1, b.bits, "up", "50"};
        inserts[std::string(b.name) + "_down"] = {down};
        inserts[std::string(b.name) + "_up"] = {up};
        inserts[std::string(b.name) + "_click"] = {down, up};
    }
    struct Recording { int hookMode; int delayMode; };
    // Items that insert before the row expect capture mode 8, those that insert after it 16, and
    // the replace 32. The delay mode is 1 for measured, 2 for constant and 3 for no delays. The
    // replace expects 0, the value a stop leaves behind.
    const std::map<std::string, Recording> recordings = {
        {"redio_previous_record_time", {8, 1}}, {"redio_previous_constant_time", {8, 2}}, {"redio_previous_ignore_time", {8, 3}},
        {"redio_later_record_time", {16, 1}},   {"redio_later_constant_time", {16, 2}},   {"redio_later_ignore_time", {16, 3}},
        {"macro_action_edit", {32, 0}},
    };
    WriteLibrary({"Alpha"});
    WriteMacro("m0", four);
    auto w = Open();
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 1);
        SelectRow(win, 0);
        ASSERT_TRUE(Row(win, 0)->Activate());  // a double click
        ASSERT_NE(win.MacroActionMenu(), nullptr);
        std::set<std::string> offered;
        CMenuUI* menu = win.MacroActionMenu()->GetMenuUI();
        ASSERT_NE(menu, nullptr);
        for (int i = 0; i < menu->GetCount(); ++i)
            if (auto* e = static_cast<CMenuElementUI*>(menu->GetItemAt(i)->GetInterface(DUI_CTR_MENUELEMENT))) Leaves(e, offered);
        // The menu was needed only for the names of its items. From here on the pointer to it must
        // not be used, and the items are triggered by message instead.
        CMenuWnd::DestroyMenu();
        std::set<std::string> known;
        for (const auto& [name, rows] : inserts) known.insert(name);
        for (const auto& [name, r] : recordings) known.insert(name);
        // Comparing the two sets as equal catches both an item in the menu that this test does not
        // know and an expected item that the menu lacks. The known names are the 15 inserts and
        // the 7 recordings.
        EXPECT_EQ(offered, known);

        for (const auto& [name, rows] : inserts) {
            SCOPED_TRACE(name);
            // Every pass relies on the one before having restored the four rows, so the test stops
            // here if that failed.
            ASSERT_EQ(Rows(win), four);
            SelectRow(win, 2);
            MenuItem(win, name);
            std::vector<Ev> expected = {r0, r1, r2};
            expected.insert(expected.end(), rows.begin(), rows.end());
            expected.push_back(r3);
            EXPECT_EQ(Rows(win), expected);
            // The selection moves to the last inserted row: index 3 after a single event, 4 after
            // a click.
            EXPECT_EQ(List(win, "kb_Macro_list")->GetCurSel(), 2 + static_cast<int>(rows.size()));
            EXPECT_EQ(FileEvents("m0"), expected) << "written at once";
            // Takes the inserted rows out again. They begin at index 3, and when the first is
            // deleted the next moves up to 3, so the same index is deleted once for each inserted
            // row.
            for (std::size_t k = 0; k < rows.size(); ++k) {
                SelectRow(win, 3);
                Click(win, "sub_macro_action_btn");
            }
        }
        // Each recording is started and stopped with no input between, so the rows do not change.
        // The hook must be gone after every stop, otherwise the check that the next start installs
        // it would prove nothing.
        for (const auto& [name, r] : recordings) {
            SCOPED_TRACE(name);
            SelectRow(win, 0);
            MenuItem(win, name);
            EXPECT_EQ(CDeviceHook::CaptureMode(), r.hookMode);
            EXPECT_TRUE(CDeviceHook::IsKeyboardHookInstalled());
            EXPECT_EQ(win.DelayMode(), r.delayMode) << "a replace keeps the mode the last stop left";
            EXPECT_TRUE(Find(win, "Stop_redio_macro_btn")->IsVisible());
            Click(win, "Stop_redio_macro_btn");
            EXPECT_FALSE(CDeviceHook::IsKeyboardHookInstalled());
        }
        Click(win, "closebtn");
    });
}

TEST_F(RowsTest, MouseButtonsInsertedByTheMenuGoAfterTheSelectedRow) {
    WriteLibrary({"Alpha"});
    auto w = Open();
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        OpenMacro(win, 1);
        MenuItem(win, "back_down");  // an empty list: the first row
        EXPECT_EQ(Rows(win), (std::vector<Ev>{{1, 8, "down", "50"}}));
        EXPECT_EQ(RawText(Row(win, 0)->KeyLabel()), "mouse_key_back");
        Type(win, "macro_fixed_time_edit", "75");
        // No row is selected between these items, so the order shows that each insert moves the
        // selection: the click fills rows 1 and 2, and the next item lands behind them as row 3.
        // The first row keeps its 50 although the constant delay is now 75.
        MenuItem(win, "right_click");
        MenuItem(win, "middle_up");
        EXPECT_EQ(Rows(win), (std::vector<Ev>{{1, 8, "down", "50"}, {1, 2, "down", "75"}, {1, 2, "up", "75"}, {1, 4, "up", "75"}}));
        List(win, "kb_Macro_list")->UnSelectAllItems();
        MenuItem(win, "forward_up");  // nothing selected: after the first row
        EXPECT_EQ(Rows(win)[1], (Ev{1, 16, "up", "75"}));
        EXPECT_EQ(RawText(Row(win, 1)->KeyLabel()), "mouse_key_forward");
        Click(win, "closebtn");
    });
    // One row from the empty list, two from the click and one from each of the two later items
    // make five.
    EXPECT_EQ(FileEvents("m0").size(), 5u);
}

// The window owns its one menu: a new opening replaces it, a click closes it without it deleting itself,
// and the window's end deletes the last one (the sanitizer build checks that none is freed twice).
TEST_F(RowsTest, TheMenuWindowHasOneOwner) {
    WriteLibrary({"Alpha"});
    WriteMacro("m0", {{10, 4, "down", "10"}, {10, 4, "up", "0"}});
    // The first pass closes the menu by a click on an item, the second ends the window while its
    // menu is still open.
    for (bool closeWithMenuOpen : {false, true}) {
        auto w = Open();
        RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            OpenMacro(win, 1);
            SelectRow(win, 1);
            ASSERT_TRUE(Row(win, 1)->Activate());
            CMenuWnd* first = win.MacroActionMenu();
            ASSERT_NE(first, nullptr);
            // The window handle is noted before the second opening, because the first menu may no
            // longer be touched after it. Comparing the menu pointers would not settle it either,
            // since a new menu can get the address of the old one.
            const HWND firstWindow = first->GetHWND();
            ASSERT_TRUE(Row(win, 1)->Activate());
            EXPECT_NE(win.MacroActionMenu(), nullptr);
            EXPECT_FALSE(::IsWindow(firstWindow)) << "the first menu went with its window";
            if (closeWithMenuOpen) {
                Click(win, "closebtn");
                return;
            }
            CMenuWnd* menu = win.MacroActionMenu();
            CMenuElementUI* item = menu->FindMenuElement("macro_action_edit");
            ASSERT_NE(item, nullptr);
            // The menu is rendered first so that it is laid out and the item's rectangle is valid;
            // the click then goes to the middle of it.
            menu->GetMenuPaintManager()->Render();
            const RECT r = item->GetPos();
            QTest::mouseClick(menu->GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
            // The item's effect is awaited by running the event loop rather than expected as soon
            // as the click returns.
            EXPECT_TRUE(apptest::PumpUntil([] { return CDeviceHook::IsKeyboardHookInstalled(); }));
            EXPECT_EQ(CDeviceHook::CaptureMode(), kHookMacroReplace);
            // Reading the menu's state after the click depends on the menu not deleting itself
            // when it closes.
            EXPECT_FALSE(menu->IsOpen());
            EXPECT_EQ(win.MacroActionMenu(), menu) << "closed, and still the window's";
            Click(win, "Stop_redio_macro_btn");
            Click(win, "closebtn");
        });
        // The window is destroyed here, in each pass, while it still holds its last menu, closed
        // in the first pass and left open in the second.
        w.reset();
    }
}

}  // namespace
