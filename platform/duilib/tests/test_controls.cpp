// Control behaviour on a headless paint manager fed with window messages.
#include "ui_test_support.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

using namespace uitest;

// Follows the Win32 order in which the second press of a double click arrives as its own message
// instead of a button down. The release after it must not count as another click.
TEST(Controls, ButtonReportsClickThenDoubleClickWithoutASecondClick) {
    Host h(R"(<VerticalLayout name="root"><Button name="b" height="30"/><Button name="off" height="30" enabled="false"/></VerticalLayout>)");
    auto* b = h.Find("b");
    RECT r = b->GetPos();
    int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    h.Send(kLButtonDown, MK_LBUTTON, x, y);
    h.Send(kLButtonUp, 0, x, y);
    h.Send(kLButtonDblClk, MK_LBUTTON, x, y);
    h.Send(kLButtonUp, 0, x, y);
    EXPECT_EQ(h.rec.Only({"click", "dbclick"}), (std::vector<std::string>{"click:b", "dbclick:b"}));
    // Pressed, dragged out and released elsewhere: no click.
    h.rec.Clear();
    // A click needs the release on the pressed button; 40 pixels below its bottom edge the pointer
    // is outside it.
    h.Send(kLButtonDown, MK_LBUTTON, x, y);
    h.Send(kMouseMove, MK_LBUTTON, x, r.bottom + 40);
    h.Send(kLButtonUp, 0, x, r.bottom + 40);
    EXPECT_TRUE(h.rec.Only({"click"}).empty());
    h.ClickControl(h.Find("off"));
    EXPECT_TRUE(h.rec.Only({"click"}).empty());
}

// Moving the focus reports the loser before the winner, so the second click gives killfocus:e1 and
// then setfocus:e2.
TEST(Controls, FocusMovesWithClicksAndReportsBothSides) {
    Host h(R"(<VerticalLayout name="root"><Edit name="e1" height="24"/><Edit name="e2" height="24"/></VerticalLayout>)");
    h.ClickControl(h.Find("e1"));
    h.ClickControl(h.Find("e2"));
    EXPECT_EQ(h.rec.Only({"setfocus", "killfocus"}),
              (std::vector<std::string>{"setfocus:e1", "killfocus:e1", "setfocus:e2"}));
    EXPECT_EQ(h.pm.GetFocus(), h.Find("e2"));
    h.Type("ab");
    h.Key(VK_BACK);
    EXPECT_STREQ(h.Find("e2")->GetText(), "a");
    EXPECT_EQ(h.rec.Only({"textchanged"}).size(), 3u);
    h.Find<CEditUI>("e2")->SetText("set by code");
    EXPECT_EQ(h.rec.Only({"textchanged"}).size(), 3u);  // code changes are silent
}

TEST(Controls, EditTipShowsOnlyWhileEmpty) {
    Host h(R"(<VerticalLayout name="root"><Edit name="e" height="30" tipvalue="WWWWWW" tipvaluecolor="#FF000000" bkcolor="#FFFFFFFF"/></VerticalLayout>)",
           200, 60);
    h.pm.AddFont(0, "DejaVu Sans", 14, true, false, false);
    h.pm.SetDefaultFont("DejaVu Sans", 14, true, false, false);
    // Counts pixels with a red value under 100 in the left 100 by 30 area, which the edit covers.
    // The background is white and the tip black, so what is counted is text.
    auto dark = [&]() {
        QImage img = h.Shot();
        int n = 0;
        for (int y2 = 0; y2 < 30; ++y2)
            for (int x2 = 0; x2 < 100; ++x2) n += qRed(img.pixel(x2, y2)) < 100;
        return n;
    };
    EXPECT_GT(dark(), 20);
    h.Find("e")->SetText("");
    EXPECT_GT(dark(), 20);
    h.Find<CEditUI>("e")->SetTipValue("");
    EXPECT_EQ(dark(), 0);
}

TEST(Controls, ControlTimersAreOneShotPerArming) {
    Host h(R"(<VerticalLayout name="root"><Button name="b"/></VerticalLayout>)");
    CControlUI* b = h.Find("b");
    EXPECT_TRUE(b->SetTimer(1002, 100));
    EXPECT_TRUE(b->SetTimer(1002, 50));  // arming again replaces it
    ASSERT_EQ(h.timers.armed.size(), 1u);
    EXPECT_EQ(h.timers.armed[0].second, 50u);
    // The manager arms the platform timer under an id of its own from kControlTimerIdBase up; the
    // control's id 1002 comes back in wParam of the timer message.
    EXPECT_GE(h.timers.armed[0].first, CPaintManagerUI::kControlTimerIdBase);
    h.FireTimers();
    h.FireTimers();  // nothing armed any more
    EXPECT_EQ(h.rec.Only({"timer"}), (std::vector<std::string>{"timer:b"}));
    EXPECT_EQ(h.rec.msgs.back().wParam, 1002u);
    EXPECT_TRUE(h.timers.armed.empty());
    // Two controls may use the same id.
    auto* root = static_cast<CContainerUI*>(h.root);
    auto* other = new CButtonUI;
    other->SetName("other");
    root->Add(other);
    // With the same id 7 on both controls two timers are armed, so a timer is told apart by
    // control and id together.
    b->SetTimer(7, 10);
    other->SetTimer(7, 10);
    EXPECT_EQ(h.timers.armed.size(), 2u);
    root->Remove(other);  // its timer goes with it
    EXPECT_EQ(h.timers.armed.size(), 1u);
    h.FireTimers();
    EXPECT_EQ(h.rec.Only({"timer"}).back(), "timer:b");
}

TEST(Controls, ListKeysWheelAndDisabledRows) {
    // Four rows of 20 in a list 40 high: two rows show at a time and the scroll range is 80 - 40 =
    // 40.
    Host h(R"(<VerticalLayout name="root"><List name="list" height="40" vscrollbar="true">
        <ListLabelElement name="r0" text="0" height="20"/><ListLabelElement name="r1" text="1" height="20" enabled="false"/>
        <ListLabelElement name="r2" text="2" height="20"/><ListLabelElement name="r3" text="3" height="20"/></List></VerticalLayout>)");
    auto* list = h.Find<CListUI>("list");
    EXPECT_TRUE(list->SelectItem(0, true));
    EXPECT_FALSE(list->SelectItem(1));  // disabled
    // The refused call also clears the selection that row 0 had, so row 0 has to be selected again
    // before the key test.
    EXPECT_EQ(list->GetCurSel(), -1);
    list->SelectItem(0, true);
    h.Key(VK_DOWN);  // skips the disabled row
    EXPECT_EQ(list->GetCurSel(), 2);
    h.Key(VK_DOWN);
    EXPECT_EQ(list->GetCurSel(), 3);
    EXPECT_EQ(list->GetScrollPos().cy, 40);  // row 3 scrolled into view
    h.Key(VK_HOME);
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_EQ(list->GetScrollPos().cy, 0);
    h.rec.Clear();
    h.Key(VK_RETURN);
    EXPECT_EQ(h.rec.Only({"itemactivate"}), (std::vector<std::string>{"itemactivate:r0"}));
    RECT r = list->GetPos();
    h.Send(kMouseMove, 0, r.left + 5, r.top + 5);
    LRESULT res = 0;
    h.pm.MessageHandler(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0, res);
    // One wheel notch is 120, negative for down; this list sets no scrollstepsize and moves 8 per
    // notch.
    EXPECT_EQ(list->GetScrollPos().cy, 8);
    // Removing the selected row clears the selection; indexes follow.
    list->SelectItem(2);
    list->RemoveAt(0);
    // Row 2 was selected and row 0 before it is gone, so the selection moves to index 1 and still
    // names the same row.
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_EQ(static_cast<CListLabelElementUI*>(list->GetItemAt(1))->GetIndex(), 1);
    list->RemoveAt(1);
    EXPECT_EQ(list->GetCurSel(), -1);
}

// The wheel over a slider, a combo, an edit or a button scrolls the page that holds it and changes none of
// them; over a slider in a page that does not scroll it changes nothing at all.
TEST(Controls, TheWheelScrollsThePageWhateverLiesUnderThePointer) {
    // The children are 4 * 30 + 200 = 320 high in a page of 100, so the four notches of 10 stay
    // well inside the scroll range of 220.
    Host h(R"(<VerticalLayout name="root"><VerticalLayout name="page" height="100" vscrollbar="true" scrollstepsize="10">
        <Slider name="s" min="0" max="100" value="40" height="30"/>
        <Combo name="c" height="30"><ListLabelElement text="a"/><ListLabelElement text="b"/></Combo>
        <Edit name="e" text="7" height="30"/><Button name="b" height="30"/><Control height="200"/></VerticalLayout>
        <Slider name="fixed" min="0" max="100" value="40" height="30"/></VerticalLayout>)");
    auto* page = h.Find<CVerticalLayoutUI>("page");
    auto* combo = h.Find<CComboUI>("c");
    combo->SelectItem(0, false, false);
    int expected = 0;
    for (const char* name : {"s", "c", "e", "b"}) {
        SCOPED_TRACE(name);
        // The last notch moved the controls, so they are laid out again before their positions are
        // read. Otherwise the pointer could miss the control, as b starts at 90 in a page only 100
        // high.
        h.pm.Render();
        const RECT r = h.Find(name)->GetPos();
        h.Send(kMouseMove, 0, r.left + 5, (r.top + r.bottom) / 2);
        LRESULT res = 0;
        h.pm.MessageHandler(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0, res);
        expected += 10;
        EXPECT_EQ(page->GetScrollPos().cy, expected);
    }
    EXPECT_EQ(h.Find<CSliderUI>("s")->GetValue(), 40);
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_STREQ(h.Find("e")->GetText(), "7");
    h.pm.Render();
    const RECT r = h.Find("fixed")->GetPos();
    h.Send(kMouseMove, 0, r.left + 5, (r.top + r.bottom) / 2);
    LRESULT res = 0;
    // This slider lies outside page, under a root without a scroll bar, so no container takes the
    // notch.
    h.pm.MessageHandler(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0, res);
    EXPECT_EQ(h.Find<CSliderUI>("fixed")->GetValue(), 40);
    EXPECT_TRUE(h.rec.Only({"valuechanged", "itemselect"}).empty());
}

TEST(Controls, ProgressAndSliderKeepTheirRange) {
    Host h(R"(<VerticalLayout name="root"><Slider name="s" min="10" max="20" value="15" height="20" step="2"/></VerticalLayout>)");
    auto* s = h.Find<CSliderUI>("s");
    // Values outside 10 to 20 are cut to the nearer end. 13 stays as it is: the step of 2 does not
    // bind values set by code.
    struct { int set, expect; } table[] = {{5, 10}, {25, 20}, {13, 13}, {20, 20}};
    for (auto& row : table) {
        s->SetValue(row.set);
        EXPECT_EQ(s->GetValue(), row.expect) << row.set;
    }
    h.ClickControl(s);  // the middle (15) rounds onto the step grid from 10
    // 15 lies halfway between 14 and 16 on the grid 10, 12, 14, 16 and goes up.
    EXPECT_EQ(s->GetValue(), 16);
    s->SetFocus();
    h.rec.Clear();
    h.Key(VK_RIGHT);
    EXPECT_EQ(s->GetValue(), 18);
    EXPECT_EQ(h.rec.Only({"valuechanged"}).size(), 1u);
    s->SetMaxValue(12);
    EXPECT_EQ(s->GetValue(), 12);
}

// The controls of a disabled container take no click, key or wheel, whatever their own flag says; the
// wheel goes on to the container above that takes it. A slider disabled while held ends its drag unapplied.
TEST(Controls, ADisabledContainersControlsTakeNoInput) {
    Host h(R"(<VerticalLayout name="page" vscrollbar="true" height="100"><VerticalLayout name="settings" height="200">
        <Slider name="s" min="0" max="100" value="50" height="20"/><Button name="b" height="20"/>
        <Option name="o" height="20"/><Edit name="e" height="20"/></VerticalLayout></VerticalLayout>)", 400, 100);
    auto* page = h.Find<CContainerUI>("page");
    auto* settings = h.Find<CContainerUI>("settings");
    auto* s = h.Find<CSliderUI>("s");
    auto* o = h.Find<COptionUI>("o");
    auto* e = h.Find<CEditUI>("e");
    const RECT sr = s->GetPos();
    // Three quarters along the slider, so that a click taken here would raise the value above the
    // 50 it starts with.
    const POINT right{sr.left + (sr.right - sr.left) * 3 / 4, (sr.top + sr.bottom) / 2};
    ASSERT_EQ(h.pm.FindControl(right), s);
    s->SetFocus();
    settings->SetEnabled(false);
    // IsEnabled reads the control's own flag, while IsEnabledInTree also takes in the containers
    // above it. Input has to go by the second.
    EXPECT_TRUE(s->IsEnabled()) << "its own flag stays";
    EXPECT_FALSE(s->IsEnabledInTree());
    h.rec.Clear();

    h.Key(VK_RIGHT);  // it had the focus
    h.Click(right.x, right.y);
    h.ClickControl(h.Find("b"));
    h.ClickControl(o);
    h.ClickControl(e);
    h.Type("7");
    EXPECT_EQ(s->GetValue(), 50);
    EXPECT_FALSE(o->IsSelected());
    EXPECT_STREQ(e->GetText(), "");
    EXPECT_NE(h.pm.GetFocus(), e);
    h.Send(kMouseMove, 0, right.x, right.y);
    LRESULT res = 0;
    h.pm.MessageHandler(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0, res);
    EXPECT_EQ(s->GetValue(), 50);
    EXPECT_GT(page->GetScrollPos().cy, 0) << "the page scrolls instead";
    EXPECT_EQ(h.rec.Only({"click", "selectchanged", "valuechanged", "movevaluechanged", "textchanged"}),
              std::vector<std::string>{});

    // Enabled again it takes input; disabled while its thumb is held, the release changes nothing.
    page->SetScrollPos(SIZE{0, 0});
    settings->SetEnabled(true);
    // The wheel had scrolled the page. With the scroll position back at 0, sr and right, worked
    // out before that, fit the slider again.
    h.pm.Render();
    h.Send(kMouseMove, 0, right.x, right.y);
    h.Send(kLButtonDown, MK_LBUTTON, right.x, right.y);
    const int held = s->GetValue();
    // The press alone already moves the value towards the pointer, but no message is sent for it,
    // as the empty record below shows.
    EXPECT_GT(held, 50);
    settings->SetEnabled(false);
    // Two pixels from the left end would give a value near 0 if the drag went on; the value must
    // stay at held.
    h.Send(kMouseMove, MK_LBUTTON, sr.left + 2, right.y);
    h.Send(kLButtonUp, 0, sr.left + 2, right.y);
    EXPECT_EQ(s->GetValue(), held);
    EXPECT_EQ(h.rec.Only({"valuechanged", "movevaluechanged"}), std::vector<std::string>{});
    s->SetValue(20);
    EXPECT_EQ(s->GetValue(), 20) << "the page can set it again";
}

// What a disabled container holds shows faded over the container's own background, which stays as it is.
TEST(Controls, ADisabledContainersControlsShowFaded) {
    Host h(R"(<VerticalLayout name="root" bkcolor="#FF000000"><HorizontalLayout name="box" height="40" bkcolor="#FF000000">
        <Control name="c" bkcolor="#FFFFFFFF"/></HorizontalLayout></VerticalLayout>)", 100, 100);
    // Samples column 50: y 20 lies in box, which is 40 high, and y 70 in the root below it.
    auto brightness = [&](int y) { return qRed(h.Shot().pixel(50, y)); };
    EXPECT_EQ(brightness(20), 255);
    h.Find("box")->SetEnabled(false);
    // White at 40 percent over the black of box gives 255 * 0.4 = 102; the tolerance of 3 leaves
    // room for rounding.
    EXPECT_NEAR(brightness(20), 102, 3);
    EXPECT_EQ(brightness(70), 0);
    h.Find("box")->SetEnabled(true);
    EXPECT_EQ(brightness(20), 255);
}

TEST(Controls, MouseChildOffSendsClicksToTheContainer) {
    Host h(R"(<VerticalLayout name="root"><HorizontalLayout name="row" height="30" mousechild="false">
        <Button name="inner"/></HorizontalLayout><Button name="nomouse" height="30" mouse="false"/></VerticalLayout>)");
    // While mousechild is false, row is hit in place of its child inner. At y 40 the pointer is
    // over nomouse, which spans 30 to 60, and its mouse setting of false lets the hit fall through
    // to root.
    EXPECT_EQ(h.pm.FindControl(POINT{10, 10}), h.Find("row"));
    EXPECT_EQ(h.pm.FindControl(POINT{10, 40}), h.Find("root"));
    h.Find<CContainerUI>("row")->SetMouseChildEnabled(true);
    EXPECT_EQ(h.pm.FindControl(POINT{10, 10}), h.Find("inner"));
}

TEST(Controls, CursorNamesMapToCursorIds) {
    Host h(R"(<VerticalLayout name="root"><Button name="b" cursor="hand"/><Edit name="e"/><Label name="l"/></VerticalLayout>)");
    CControlUI* b = h.Find("b");
    EXPECT_EQ(b->GetCursor(), IDC_HAND);
    b->SetAttribute("cursor", "sizewe");
    EXPECT_EQ(b->GetCursor(), IDC_SIZEWE);
    b->SetAttribute("cursor", "nonsense");  // unknown names change nothing
    EXPECT_EQ(b->GetCursor(), IDC_SIZEWE);
    // Without a cursor attribute an edit brings its own I-beam, and a label reports 0.
    EXPECT_EQ(h.Find("e")->GetCursor(), IDC_IBEAM);
    EXPECT_EQ(h.Find("l")->GetCursor(), 0);
}

TEST(Controls, EditCaretMovesAndEditsInPlace) {
    Host h(R"(<VerticalLayout name="root"><Edit name="e" height="24" maxchar="4"/></VerticalLayout>)");
    auto* e = h.Find<CEditUI>("e");
    h.ClickControl(e);
    h.Type("12");
    // Left puts the caret between 1 and 2, so the 9 goes in there: 192. Home with Delete then
    // takes the 1, End with Backspace the 2.
    h.Key(VK_LEFT);
    h.Type("9");
    EXPECT_STREQ(e->GetText(), "192");
    h.Key(VK_HOME);
    h.Key(VK_DELETE);
    EXPECT_STREQ(e->GetText(), "92");
    h.Key(VK_END);
    h.Key(VK_BACK);
    EXPECT_STREQ(e->GetText(), "9");
    // The literal is split in two because b to e are hex digits and would be read as part of the
    // escape before them. After the 9 there is room for three characters, so d and e are dropped.
    h.Type("\xC3\xA4" "bcde");  // a two-byte character counts once; four characters at most
    EXPECT_STREQ(e->GetText(), "9\xC3\xA4" "bc");
    RECT r = e->GetPos();
    h.Click(r.left + 1, (r.top + r.bottom) / 2);  // before the first character
    h.Type("x");
    EXPECT_STREQ(e->GetText(), "9\xC3\xA4" "bc");  // full
    // Delete takes the 9 at the caret and frees one place, so the x typed next goes in at the
    // front.
    h.Key(VK_DELETE);
    h.Type("x");
    EXPECT_STREQ(e->GetText(), "x\xC3\xA4" "bc");
}

// Ctrl+A selects the text and what is typed replaces it; Shift with the arrows, Home and End selects;
// Ctrl+C, Ctrl+X and Ctrl+V go through the clipboard; Backspace and Delete take the selection.
TEST(Controls, EditSelectsCopiesCutsAndPastesAsAPersonExpects) {
    Host h(R"(<VerticalLayout name="root"><Edit name="delay" height="24" numberonly="true" maxchar="5"/>)"
           R"(<Edit name="e" height="24"/><Edit name="p" height="24" password="true"/></VerticalLayout>)");
    // Passes the key straight to the edit as an event, so that the modifier can be set in
    // wKeyState for a single key without going through the manager.
    auto key = [](CEditUI* edit, UINT vk, WORD state = 0) {
        TEventUI ev;
        ev.Type = UIEVENT_KEYDOWN;
        ev.pSender = edit;
        ev.chKey = static_cast<TCHAR>(vk);
        ev.wParam = vk;
        ev.wKeyState = state;
        edit->DoEvent(ev);
    };
    auto* delay = h.Find<CEditUI>("delay");
    delay->SetText("138");
    h.ClickControl(delay);
    // With all of 138 selected the typed 500 replaces it. Were it added at the end instead,
    // maxchar 5 would leave 13850.
    key(delay, 'A', MK_CONTROL);
    h.Type("500");
    EXPECT_STREQ(delay->GetText(), "500");

    auto* e = h.Find<CEditUI>("e");
    e->SetText("hello world");
    h.ClickControl(e);
    key(e, VK_END);
    // Five steps left from the end cover the last five letters of the text; the caret ends up
    // before the w.
    for (int i = 0; i < 5; ++i) key(e, VK_LEFT, MK_SHIFT);
    EXPECT_STREQ(e->GetSelText(), "world");
    key(e, 'C', MK_CONTROL);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "world");
    key(e, VK_HOME);  // the selection goes
    EXPECT_STREQ(e->GetSelText(), "");
    key(e, 'V', MK_CONTROL);
    EXPECT_STREQ(e->GetText(), "worldhello world");
    key(e, VK_HOME, MK_SHIFT);  // from the caret after the paste back to the start
    EXPECT_STREQ(e->GetSelText(), "world");
    key(e, 'X', MK_CONTROL);
    EXPECT_STREQ(e->GetText(), "hello world");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "world");
    key(e, VK_END, MK_SHIFT);
    EXPECT_STREQ(e->GetSelText(), "hello world");
    key(e, VK_LEFT);  // an arrow without Shift ends the selection at its side
    // The caret is now at the start, the left side of the former selection, so one step right
    // takes in just the h.
    key(e, VK_RIGHT, MK_SHIFT);
    EXPECT_STREQ(e->GetSelText(), "h");
    key(e, VK_DELETE);
    EXPECT_STREQ(e->GetText(), "ello world");
    key(e, VK_END);
    key(e, VK_LEFT, MK_SHIFT);
    key(e, VK_BACK);
    EXPECT_STREQ(e->GetText(), "ello worl");

    // A password is never copied.
    auto* p = h.Find<CEditUI>("p");
    p->SetText("secret");
    h.ClickControl(p);
    key(p, 'A', MK_CONTROL);
    key(p, 'C', MK_CONTROL);
    // Still the word cut from e: Ctrl+C on the password field left the clipboard alone.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "world");
}

// Characters beyond the 16-bit range (emoji) are one character for the limit, the caret and deletion.
TEST(Controls, EditTreatsCharactersBeyondSixteenBitsAsOne) {
    Host h(R"(<VerticalLayout name="root"><Edit name="e" height="24" maxchar="3"/></VerticalLayout>)");
    auto* e = h.Find<CEditUI>("e");
    // One character of four bytes in UTF-8 and of two units in UTF-16, so counting bytes or units
    // would give a wrong length.
    const char* smile = "\xF0\x9F\x98\x80";
    h.ClickControl(e);
    h.Type((std::string(smile) + "ab").c_str());
    EXPECT_EQ(std::string(e->GetText()), std::string(smile) + "ab");
    h.Key(VK_LEFT);
    h.Key(VK_LEFT);
    h.Key(VK_BACK);
    EXPECT_STREQ(e->GetText(), "ab");
    h.Type(smile);
    h.Key(VK_RIGHT);
    h.Type("c");  // full
    EXPECT_EQ(std::string(e->GetText()), std::string(smile) + "ab");
    h.Key(VK_HOME);
    h.Key(VK_DELETE);
    EXPECT_STREQ(e->GetText(), "ab");
    // The limit binds text set by code too: of four emoji three remain.
    e->SetText((std::string(smile) + smile + smile + smile).c_str());
    EXPECT_EQ(std::string(e->GetText()), std::string(smile) + smile + smile);
}

TEST(Controls, AHandlerMayRemoveTheControlItIsHandling) {
    struct Tracked : CButtonUI {
        bool* gone;
        explicit Tracked(bool* g) : gone(g) {}
        // Records the moment of destruction, so the test can tell a control removed from the tree
        // from a deleted one.
        ~Tracked() override { *gone = true; }
    };
    Host h(R"(<VerticalLayout name="root"/>)");
    bool gone = false;
    auto* root = static_cast<CContainerUI*>(h.root);
    auto* b = new Tracked(&gone);
    b->SetName("victim");
    b->SetFixedHeight(30);
    root->Add(b);
    h.pm.Render();
    struct Remover : INotifyUI {
        CContainerUI* root;
        void Notify(TNotifyUI& msg) override {
            if (msg.sType == DUI_MSGTYPE_CLICK) root->Remove(msg.pSender);
        }
    } remover;
    remover.root = root;
    h.pm.AddNotifier(&remover);
    h.Click(10, 10);
    EXPECT_EQ(h.pm.FindControl("victim"), nullptr);
    EXPECT_EQ(root->GetCount(), 0);
    EXPECT_FALSE(gone);  // still alive while its own event finishes
    QCoreApplication::processEvents();
    EXPECT_TRUE(gone);
    // remover is destroyed before h, being declared later, so it must leave the manager first.
    h.pm.RemoveNotifier(&remover);
}

// A handler that removes the control and then waits in a nested loop (a modal dialog, say):
// the control stays until the handler and its event are done.
TEST(Controls, ARemovedControlOutlivesANestedLoopInItsHandler) {
    struct Tracked : COptionUI {
        bool* gone;
        explicit Tracked(bool* g) : gone(g) {}
        ~Tracked() override { *gone = true; }
    };
    Host h(R"(<VerticalLayout name="root"/>)");
    bool gone = false;
    auto* root = static_cast<CContainerUI*>(h.root);
    auto* opt = new Tracked(&gone);
    opt->SetName("victim");
    opt->SetFixedHeight(30);
    root->Add(opt);
    h.pm.Render();
    struct Remover : INotifyUI {
        CContainerUI* root;
        bool* gone;
        bool goneInLoop = false;
        void Notify(TNotifyUI& msg) override {
            if (msg.sType != DUI_MSGTYPE_CLICK) return;
            root->Remove(msg.pSender);
            // Plays the part of the nested loop. A deletion already queued by Remove must not run
            // here, as the control's own event is still on the call stack.
            QCoreApplication::processEvents();
            goneInLoop = *gone;
        }
    } remover;
    remover.root = root;
    remover.gone = &gone;
    h.pm.AddNotifier(&remover);
    h.Click(10, 10);
    EXPECT_FALSE(remover.goneInLoop);
    EXPECT_FALSE(gone);
    QCoreApplication::processEvents();
    EXPECT_TRUE(gone);
    h.pm.RemoveNotifier(&remover);
}

TEST(Controls, TextLinksReportTheirIndex) {
    Host h(R"(<VerticalLayout name="root"><Text name="t" height="30" text="see {a http://one}one{/a} or {a http://two}two{/a}"/></VerticalLayout>)");
    h.Shot();  // links are known once painted
    auto* t = h.Find<CTextUI>("t");
    // Link indexes count from 0, and an index past the last link gives nullptr, so the result is
    // checked before it is read.
    ASSERT_NE(t->GetLinkContent(1), nullptr);
    EXPECT_STREQ(*t->GetLinkContent(1), "http://two");
    EXPECT_EQ(t->GetLinkContent(2), nullptr);
    h.pm.Render();
    // Find the second link's place from its rectangle by clicking along the line.
    bool found = false;
    // Where the link lies depends on the font, so the line is clicked at every second pixel, at
    // half the height of 30, until a link message with index 1 comes.
    for (int x = 0; x < 400 && !found; x += 2) {
        h.rec.Clear();
        h.Click(x, 15);
        for (auto& m : h.rec.msgs) found = found || (m.sType == "link" && m.wParam == 1);
    }
    EXPECT_TRUE(found);
}

TEST(Controls, KeyStateFollowsTheMouseMessageBeingHandled) {
    // Reads the key state inside the event, since the flag passed with a mouse message is to hold
    // only while that message is handled.
    struct Probe : CControlUI {
        short ctrl = 0;
        void DoEvent(TEventUI& e) override {
            if (e.Type == UIEVENT_BUTTONDOWN) ctrl = GetKeyState(VK_CONTROL);
            CControlUI::DoEvent(e);
        }
    };
    Host h(R"(<VerticalLayout name="root"/>)");
    auto* p = new Probe;
    static_cast<CContainerUI*>(h.root)->Add(p);
    h.pm.Render();
    h.Click(10, 10, MK_CONTROL);
    EXPECT_TRUE(p->ctrl & 0x8000);
    h.Click(10, 10);
    EXPECT_FALSE(p->ctrl & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_CONTROL) & 0x8000);
}

// Tab leaves an edit for the next one that takes keys (hidden and disabled ones are passed), round to the
// first; an edit alone gives up the focus. Each leave is reported.
TEST(Controls, TabLeavesAnEditForTheNextOne) {
    Host h(R"(<VerticalLayout name="root"><Edit name="e1" height="24"/><Edit name="off" height="24" enabled="false"/>)"
           R"(<Edit name="gone" height="24" visible="false"/><Edit name="e2" height="24"/></VerticalLayout>)");
    h.ClickControl(h.Find("e1"));
    h.rec.Clear();
    // off and gone lie between the two edits and are passed over; e1 reports its loss before e2
    // its gain.
    h.Key(VK_TAB);
    EXPECT_EQ(h.pm.GetFocus(), h.Find("e2"));
    EXPECT_EQ(h.rec.Only({"setfocus", "killfocus"}), (std::vector<std::string>{"killfocus:e1", "setfocus:e2"}));
    h.Key(VK_TAB);
    EXPECT_EQ(h.pm.GetFocus(), h.Find("e1")) << "round to the first";

    Host alone(R"(<VerticalLayout name="root"><Edit name="e" height="24"/><Button name="b" height="24"/></VerticalLayout>)");
    alone.ClickControl(alone.Find("e"));
    alone.rec.Clear();
    // The button does not count as a next stop, so with no other edit the focus goes to nothing.
    alone.Key(VK_TAB);
    EXPECT_EQ(alone.pm.GetFocus(), nullptr);
    EXPECT_EQ(alone.rec.Only({"killfocus"}), (std::vector<std::string>{"killfocus:e"}));
}
