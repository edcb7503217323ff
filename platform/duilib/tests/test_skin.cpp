// The test skin's main window with every control, driven headlessly through its widget.
#include "ui_test_support.h"

#include "platform/hook/hook.h"
#include "platform/hook/snarlib.h"

#include <QTest>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <thread>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

using namespace uitest;

namespace {

// A control that counts how often it is painted.
struct CountingControl : CControlUI {
    // Only ever goes up, so the repaint tests take a copy before a render and compare against that
    // copy plus 0 or plus 1.
    int paints = 0;
    LPCTSTR GetClass() const override { return "Custom"; }
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* stop) override {
        ++paints;
        return CControlUI::DoPaint(hDC, rcPaint, stop);
    }
};

// Stands for a page with its own notify map. CMainTestWnd registers it as virtual window "pageb",
// and clicks routed there end up in its own list rather than in the main window's.
class CPageB : public CNotifyPump {
public:
    std::vector<std::string> clicks;
    DUI_DECLARE_MESSAGE_MAP()
    void OnPageClick(TNotifyUI& msg) { clicks.push_back(msg.pSender->GetName().GetData()); }
};

// CNotifyPump is the base map, the place a notification goes when no entry here matches it.
DUI_BEGIN_MESSAGE_MAP(CPageB, CNotifyPump)
DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnPageClick)
DUI_END_MESSAGE_MAP()

class CMainTestWnd : public WindowImplBase {
public:
    // Holds every notification that reaches Notify, in order of arrival. SetUp clears it, so a
    // test starts with an empty log.
    Recorder rec;
    // Holds only what arrived at this class's map handlers: "go", "move" or "click:" plus the
    // sender's name. Comparing it with rec shows which handler a notification was dispatched to.
    std::vector<std::string> mapped;
    std::vector<std::pair<UINT, std::string>> custom;  // messages with a text (menu item names)
    // The second value depends on the message: the timer id for WM_TIMER, the lParam for
    // UIMSG_TRAYICON.
    std::vector<std::pair<UINT, LPARAM>> messages;
    CPageB pageB;
    // Owned by the window: a test creates the menu with new and the destructor deletes it. A test
    // that opens the menu twice calls Init again on the same object.
    CMenuWnd* menu = nullptr;

    // Registers the address of a member, so the registration must not outlive this object; the
    // destructor takes it back before pageB is destroyed.
    CMainTestWnd() { AddVirtualWnd("pageb", &pageB); }
    ~CMainTestWnd() override {
        RemoveVirtualWnd("pageb");
        delete menu;
    }
    LPCTSTR GetWindowClassName() const override { return "MainTestWnd"; }
    CDuiString GetSkinFile() override { return "XML_MAIN"; }
    // Supplies the skin's "Custom" element, with the class name compared without case. Every other
    // class name gets null.
    CControlUI* CreateControl(LPCTSTR cls) override {
        if (StrEqNoCase(cls, "Custom")) return new CountingControl;
        return nullptr;
    }
    // Records before dispatching. A handler may raise further notifications while it runs, and
    // with the two calls swapped those would be logged ahead of the one that caused them.
    void Notify(TNotifyUI& msg) override {
        rec.Notify(msg);
        WindowImplBase::Notify(msg);
    }
    DUI_DECLARE_MESSAGE_MAP()
    void OnGo(TNotifyUI&) { mapped.push_back("go"); }
    void OnSliderMove(TNotifyUI&) { mapped.push_back("move"); }
    // Reached through the base map for clicks that no entry of this class's own map takes. The
    // base call must stay, because it gives the caption buttons their normal behaviour.
    void OnClick(TNotifyUI& msg) override {
        mapped.push_back("click:" + msg.pSender->GetName().str());
        WindowImplBase::OnClick(msg);
    }
    // Turns a menu command into the text "name|user data|checked", for example "exit|bye|0", and
    // notes timer and tray messages without consuming them.
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
        if (uMsg == WM_MENUCLICK) {
            auto* cmd = reinterpret_cast<TMenuCmd*>(wParam);
            custom.emplace_back(uMsg, cmd->szName.str() + "|" + cmd->szUserData.str() + "|" + (cmd->bChecked ? "1" : "0"));
            // The receiver of WM_MENUCLICK has to release the command. The strings were copied
            // into custom just above, so nothing refers to cmd afterwards.
            m_pm.DeletePtr(cmd);
            bHandled = TRUE;
            return 0;
        }
        // After noting the message the code falls through to bHandled = FALSE, so the window still
        // processes its timers, which the control timers depend on.
        if (uMsg == UIMSG_TRAYICON || uMsg == WM_TIMER) messages.emplace_back(uMsg, uMsg == WM_TIMER ? (LPARAM)wParam : lParam);
        bHandled = FALSE;
        return 0;
    }
    CPaintManagerUI& pm() { return m_pm; }
    // The cast is unchecked: T must be a class the named control really has. A null result stays
    // null through the cast.
    template <class T = CControlUI>
    T* Find(const char* name) { return static_cast<T*>(m_pm.FindControl(name)); }
};

// The named entries win over the base map, so a click on "btn" yields "go" and no "click:btn". The
// slider's entry is written in capitals although the control is called "slider".
DUI_BEGIN_MESSAGE_MAP(CMainTestWnd, WindowImplBase)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_CLICK, _T("btn"), OnGo)
DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_VALUECHANGED_MOVE, _T("SLIDER"), OnSliderMove)
DUI_END_MESSAGE_MAP()

void Pump(int ms = 0) {
    // qWait keeps the event loop running for the whole time, so timers with a shorter period fire
    // during the wait.
    if (ms > 0) QTest::qWait(ms);
    QCoreApplication::processEvents();
    // The second pass picks up events that were queued by handlers during the first, before a test
    // looks at the result.
    QCoreApplication::processEvents();
}

// Gives the point in the coordinates of the window that currently holds the control, so it has to
// be used with that window's widget. Halves are cut off: edges 10 and 21 give 15. The layout must
// be current, which is why tests call Render after switching pages or opening popups.
QPoint Mid(CControlUI* c) {
    RECT r = c->GetPos();
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Gives each test a freshly created main window with the English texts, and destroys it
// afterwards. Tests reach controls by name through wnd and send input through w.
class SkinWindow : public ::testing::Test {
protected:
    // Skin, resources and language come before Create, because the window builds its controls and
    // their texts from them. If an ASSERT fails here, the test body is skipped but TearDown still
    // runs.
    void SetUp() override {
        UseTestSkin();
        auto* rm = CResourceManager::GetInstance();
        ASSERT_TRUE(rm->LoadResource("res.xml"));
        ASSERT_TRUE(rm->LoadLanguage("lan_en.xml"));
        rm->SetLanguage("en");
        wnd = std::make_unique<CMainTestWnd>();
        // The 800 x 572 passed here does not survive creation: the skin's own size wins, and the
        // first test expects 480 x 400.
        ASSERT_NE(wnd->Create(nullptr, "main", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 572), nullptr);
        wnd->CenterWindow();
        Pump(20);
        w = wnd->GetWidget();
        // Brings the layout up to date so that Mid works on real positions. The notifications
        // caused by start-up are then dropped.
        wnd->pm().Render();
        wnd->rec.Clear();
    }
    void TearDown() override {
        // Both checks are needed: SetUp may have stopped before wnd was made, and one test
        // destroys the main window itself.
        if (wnd && wnd->GetHWND()) DestroyWindow(wnd->GetHWND());
        wnd.reset();
        Pump();
    }
    // Works only for controls shown in the main window. Items in a drop-down or a menu need a
    // click on that popup's own widget.
    void Click(CControlUI* c, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mouseClick(w, Qt::LeftButton, mods, Mid(c));
        Pump();
    }
    // Uses SendMessage, so the message has been handled by the time this returns and no Pump is
    // needed.
    void Post(UINT msg, WPARAM wp, int x, int y) { wnd->SendMessage(msg, wp, MAKELPARAM(x, y)); }
    QImage Shot() { return wnd->pm().Snapshot(); }

    std::unique_ptr<CMainTestWnd> wnd;
    // Not owned: it belongs to wnd and must not be used after the window is destroyed.
    QWidget* w = nullptr;
};

}  // namespace

TEST_F(SkinWindow, BuildsLaysOutAndPaints) {
    EXPECT_EQ(w->width(), 480);
    EXPECT_EQ(w->height(), 400);
    const char* names[] = {"title", "minbtn", "closebtn", "tab_a", "tab_b", "check", "btn", "txt", "custom", "slider",
                           "progress", "edit", "rich", "combo", "gif", "list", "palette", "led", "footer"};
    // Streams the name into the failure text, since all the controls share this one check.
    for (const char* n : names) EXPECT_NE(wnd->Find(n), nullptr) << n;
    EXPECT_STREQ(wnd->Find("custom")->GetClass(), "Custom");
    EXPECT_STREQ(wnd->Find("title")->GetText(), "Hello");
    EXPECT_STREQ(wnd->Find("btn")->GetUserToolText(), "Start it");
    EXPECT_EQ(wnd->Find<CButtonUI>("btn")->GetBkColor(), 0xFF00A000u);  // named style
    RECT footer = wnd->Find("footer")->GetPos();
    EXPECT_EQ(footer.bottom - footer.top, 40);
    // The footer begins where the parts above it end, at 258. The first 28 is the height of the
    // caption, which the DPI test also expects at 28.
    EXPECT_EQ(footer.top, 28 + 30 + 200);

    QImage img = Shot();
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);                       // round corner
    EXPECT_EQ(img.pixel(200, 10), qRgb(0x30, 0x30, 0x30));        // caption
    // Sampled eight pixels below the middle so that the exact colour comparison meets background
    // and not the label's text.
    EXPECT_EQ(img.pixel(Mid(wnd->Find("tab_a")).x(), Mid(wnd->Find("tab_a")).y() + 8), qRgb(0, 0, 255));  // selected
    EXPECT_EQ(img.pixel(Mid(wnd->Find("tab_b")).x(), Mid(wnd->Find("tab_b")).y() + 8), qRgb(0xC0, 0xC0, 0xC0));
    RECT prog = wnd->Find("progress")->GetPos();
    // Two pixels from the left edge lies well inside the filled 30 %, and two pixels from the
    // right edge lies well outside it.
    EXPECT_EQ(img.pixel(prog.left + 2, prog.top + 5), qRgb(255, 0, 0));     // 30 % filled
    EXPECT_EQ(img.pixel(prog.right - 2, prog.top + 5), qRgb(255, 255, 255));
    // The footer is 40 high, so 2 or 3 pixels from its edge falls in the unstretched blue frame,
    // while 20 down is the middle of the green centre.
    EXPECT_EQ(img.pixel(footer.left + 3, footer.top + 3), qRgb(0, 0, 255));   // 9-slice corner
    EXPECT_EQ(img.pixel(footer.left + 200, footer.top + 20), qRgb(0, 255, 0));  // stretched centre
    EXPECT_EQ(img.pixel(footer.left + 200, footer.top + 2), qRgb(0, 0, 255));   // top edge
    QPoint led = Mid(wnd->Find("led")), plain = Mid(wnd->Find("led_plain"));
    EXPECT_EQ(img.pixel(led), qRgb(255, 0, 0));        // tinted fully towards the changer colour
    EXPECT_EQ(img.pixel(plain), qRgb(255, 255, 255));  // the same picture untinted
    RECT m = wnd->Find("masked")->GetPos();
    EXPECT_EQ(img.pixel(m.left + 1, m.top + 4), qRgb(0, 255, 0));  // key colour shows the background
    EXPECT_EQ(img.pixel(m.right - 1, m.top + 4), qRgb(0, 0, 0));
    QRgb faded = img.pixel(Mid(wnd->Find("faded")));
    // An alpha of 128 gives red 255 * 128 / 255 = 128 and leaves green 255 * 127 / 255 = 127. The
    // tolerance of 3 absorbs rounding in the blend.
    EXPECT_NEAR(qRed(faded), 128, 3);  // half red over the green centre
    EXPECT_NEAR(qGreen(faded), 127, 3);
    RECT rr = wnd->Find("rounded")->GetPos();
    EXPECT_EQ(img.pixel(rr.left + 15, rr.top + 8), qRgb(0, 0, 255));
    EXPECT_NE(img.pixel(rr.left, rr.top), qRgb(0, 0, 255));  // corner cut by the round border
    RECT br = wnd->Find("bordered")->GetPos();
    // The same row is sampled twice: at the left edge it must show the border, 15 pixels further
    // in the fill.
    EXPECT_EQ(img.pixel(br.left, br.top + 8), qRgb(0, 255, 0));
    EXPECT_EQ(img.pixel(br.left + 15, br.top + 8), qRgb(255, 255, 255));
    // Text is drawn: dark pixels inside the title.
    RECT tr = wnd->Find("title")->GetPos();
    // Looks for one light pixel. The caption colour is 0x30 in each channel, so a red value above
    // 0xC0 must come from the glyphs. Both loops stop at the first hit.
    bool light = false;
    for (int x = tr.left; x < tr.left + 60 && !light; ++x)
        for (int y = tr.top; y < tr.bottom && !light; ++y) light = qRed(img.pixel(x, y)) > 0xC0;
    EXPECT_TRUE(light);
    TempFile out("main.png");
    EXPECT_TRUE(wnd->pm().SaveSnapshot(out.c_str()));
}

TEST_F(SkinWindow, ClicksNotifyInOrderAndOptionGroupsSwitchTabs) {
    Click(wnd->Find("check"));
    // Only keeps the listed kinds and preserves their order, so this compares the sequence and not
    // just the set.
    EXPECT_EQ(wnd->rec.Only({"checkclick", "click", "selectchanged"}),
              (std::vector<std::string>{"checkclick:check", "click:check", "selectchanged:check"}));
    EXPECT_TRUE(wnd->Find<CCheckBoxUI>("check")->GetCheck());
    wnd->rec.Clear();
    Click(wnd->Find("tab_b"));
    // The old option reports its loss first, then the pages switch, and the new option reports
    // last. A handler for the new option's selectchanged therefore already finds the new page
    // current.
    EXPECT_EQ(wnd->rec.Only({"click", "selectchanged", "tabselect"}),
              (std::vector<std::string>{"click:tab_b", "selectchanged:tab_a", "tabselect:pages", "selectchanged:tab_b"}));
    EXPECT_FALSE(wnd->Find<COptionUI>("tab_a")->IsSelected());
    EXPECT_EQ(wnd->Find<CTabLayoutUI>("pages")->GetCurSel(), 1);
    // Selecting the selected option again, or without notification, is silent.
    wnd->rec.Clear();
    wnd->Find<COptionUI>("tab_b")->Selected(true);
    // The second argument turns the notification off but not the effect: the tab layout still goes
    // back to page 0, as checked below.
    wnd->Find<COptionUI>("tab_a")->Selected(true, false);
    EXPECT_TRUE(wnd->rec.Only({"selectchanged"}).empty());
    EXPECT_EQ(wnd->Find<CTabLayoutUI>("pages")->GetCurSel(), 0);
    // Notify map: the named entry first, the base map's OnClick for the rest.
    wnd->mapped.clear();
    Click(wnd->Find("btn"));
    // This click also runs the base class's OnClick, so the window is restored below before it is
    // clicked again.
    Click(wnd->Find("minbtn"));
    EXPECT_EQ(wnd->mapped, (std::vector<std::string>{"go", "click:minbtn"}));
    // The close button leaves the window open.
    ShowWindow(wnd->GetHWND(), SW_RESTORE);
    Click(wnd->Find("closebtn"));
    EXPECT_TRUE(IsWindow(wnd->GetHWND()));
    // Hover notifications.
    QTest::mouseMove(w, Mid(wnd->Find("btn")));
    Pump();
    // Moving to a second control makes the first one report mouseleave and resets the cursor to
    // the arrow; going back to the button must bring the hand again.
    QTest::mouseMove(w, Mid(wnd->Find("check")));
    Pump();
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(w, Mid(wnd->Find("btn")));
    Pump();
    EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);
    auto hover = wnd->rec.Only({"mouseenter", "mouseleave"});
    // Only the presence of the two entries is checked, because the several moves leave other hover
    // entries in the log as well.
    EXPECT_NE(std::find(hover.begin(), hover.end(), "mouseleave:btn"), hover.end());
    EXPECT_NE(std::find(hover.begin(), hover.end(), "mouseenter:check"), hover.end());
}

TEST_F(SkinWindow, VirtualWindowGetsItsControlsNotifications) {
    // The button sits on the second page, so that page has to be selected and laid out before the
    // button can be clicked.
    wnd->Find<CTabLayoutUI>("pages")->SelectItem(1);
    wnd->pm().Render();
    wnd->mapped.clear();
    Click(wnd->Find("pageb_btn"));
    EXPECT_EQ(wnd->pageB.clicks, (std::vector<std::string>{"pageb_btn"}));
    // The click went to the virtual window instead of the main window's map, not to both.
    EXPECT_TRUE(wnd->mapped.empty());
}

TEST_F(SkinWindow, SliderDragMovesThenReportsOnRelease) {
    auto* slider = wnd->Find<CSliderUI>("slider");
    RECT r = slider->GetPos();
    QPoint thumb = Mid(slider);
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, thumb);
    // The thumb's centre travels from 5 pixels inside the left edge to 5 inside the right. With a
    // width of 110 the travel is 100, so a quarter is 25 pixels and stands for value 25.
    QTest::mouseMove(w, QPoint(r.left + 5 + (r.right - r.left - 10) / 4, thumb.y()));
    // The start of the travel, hence value 0.
    QTest::mouseMove(w, QPoint(r.left + 5, thumb.y()));
    Pump();
    EXPECT_EQ(slider->GetValue(), 0);
    slider->SetValue(77);  // the user holds the thumb
    // While the drag lasts, a value set by the program is ignored and the user's 0 stays.
    EXPECT_EQ(slider->GetValue(), 0);
    // The release itself takes the pointer's last position into account: no move was sent to this
    // point, yet the value becomes 25.
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(r.left + 5 + (r.right - r.left - 10) / 4, thumb.y()));
    Pump();
    EXPECT_EQ(slider->GetValue(), 25);
    auto seq = wnd->rec.Only({"movevaluechanged", "valuechanged"});
    // Two moves and one release: each move reports movevaluechanged, and valuechanged comes once
    // at the end.
    ASSERT_EQ(seq.size(), 3u);
    EXPECT_EQ(seq[0], "movevaluechanged:slider");
    EXPECT_EQ(seq[1], "movevaluechanged:slider");
    EXPECT_EQ(seq[2], "valuechanged:slider");
    EXPECT_EQ(std::count(wnd->mapped.begin(), wnd->mapped.end(), "move"), 2);  // names without case
    wnd->rec.Clear();
    slider->SetValue(60);
    EXPECT_EQ(slider->GetValue(), 60);
    // Once the thumb is released a program may set the value again, and doing so notifies nobody.
    EXPECT_TRUE(wnd->rec.log.empty());
    // A click on the track sets and reports.
    Click(slider);
    // The middle of the control is half of the travel: 50.
    EXPECT_EQ(slider->GetValue(), 50);
    EXPECT_EQ(wnd->rec.Only({"valuechanged"}), (std::vector<std::string>{"valuechanged:slider"}));
}

TEST_F(SkinWindow, ComboSelectsItemsAndDropsDown) {
    auto* combo = wnd->Find<CComboUI>("combo");
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_TRUE(combo->SelectItem(1));
    EXPECT_EQ(wnd->rec.Only({"itemselect"}), (std::vector<std::string>{"itemselect:combo"}));
    // itemselect carries the new index in wParam and the previous one in lParam, here -1 because
    // nothing was selected before.
    EXPECT_EQ(wnd->rec.msgs.back().wParam, 1u);
    EXPECT_EQ((int)wnd->rec.msgs.back().lParam, -1);
    EXPECT_STREQ(combo->GetText(), "Two");
    EXPECT_STREQ(combo->GetItemAt(1)->GetUserData(), "u1");
    wnd->rec.Clear();
    // The last argument suppresses the notification. The next call selects the same index with
    // notification allowed and still stays silent, because nothing changes.
    combo->SelectItem(0, false, false);
    combo->SelectItem(0);
    EXPECT_TRUE(wnd->rec.log.empty());
    // Open the list and pick the second item in the popup.
    Click(combo);
    EXPECT_EQ(wnd->rec.Only({"dropdown"}), (std::vector<std::string>{"dropdown:combo"}));
    ASSERT_TRUE(combo->IsDropDownOpen());
    CControlUI* item = combo->GetItemAt(1);
    // While the list is open its items belong to the popup's paint manager, so their positions
    // relate to the popup and the click must go to the popup's widget.
    CPaintManagerUI* dropPm = item->GetManager();
    ASSERT_NE(dropPm, &wnd->pm());
    // Lays the popup out; before this Mid(item) could not be relied on.
    dropPm->Render();
    CWindowWnd* drop = CWindowWnd::FromHandle(dropPm->GetPaintWindow());
    ASSERT_NE(drop, nullptr);
    QTest::mouseClick(drop->GetWidget(), Qt::LeftButton, Qt::NoModifier, Mid(item));
    // Lets the popup finish closing, after which the items are handed back to the main window's
    // manager.
    Pump(10);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_FALSE(combo->IsDropDownOpen());
    EXPECT_EQ(item->GetManager(), &wnd->pm());  // the items are back
    EXPECT_EQ(wnd->rec.Only({"itemselect"}), (std::vector<std::string>{"itemselect:combo"}));
    // Enter in the edit of an item.
    wnd->rec.Clear();
    // With the list closed the edit is found through the main window, and it takes the key sent to
    // w once it has the focus.
    auto* edit = wnd->Find<CEditUI>("combo_edit");
    ASSERT_NE(edit, nullptr);
    edit->SetFocus();
    QTest::keyClick(w, Qt::Key_Return);
    Pump();
    // The edit reports first, then the combo adds its own notification with the item's index, 2,
    // in wParam.
    EXPECT_EQ(wnd->rec.Only({"return", "itemeditreturn"}), (std::vector<std::string>{"return:combo_edit", "itemeditreturn:combo"}));
    EXPECT_EQ(wnd->rec.msgs.back().wParam, 2u);
}

// The combo's window may empty and refill the combo while the drop-down is handling the click.
TEST_F(SkinWindow, ComboRefilledByItsWindowWhileTheDropDownHandlesTheClick) {
    auto* combo = wnd->Find<CComboUI>("combo");
    // Deletes and replaces the combo's items from inside a notification of the chosen kind, while
    // the drop-down is still in the middle of handling the click on one of them.
    struct Refill : INotifyUI {
        CComboUI* combo = nullptr;
        std::string on;
        int refills = 0;
        void Notify(TNotifyUI& msg) override {
            if (msg.sType != on.c_str()) return;
            ++refills;
            combo->RemoveAll();
            auto* e = new CListLabelElementUI;
            e->SetText("Fresh");
            combo->Add(e);
        }
    } refill;
    refill.combo = combo;
    wnd->pm().AddNotifier(&refill);
    // The two notifications are raised at different moments of the same click, so each gets its
    // own round. The second round works on the single "Fresh" item left by the first.
    for (const char* on : {DUI_MSGTYPE_ITEMSELECT, DUI_MSGTYPE_ITEMCLICK}) {
        SCOPED_TRACE(on);
        refill.on = on;
        refill.refills = 0;
        // Item 0 is clicked in both rounds, and selecting an item that is already current raises
        // nothing. Clearing the selection makes the click a real change.
        combo->SelectItem(-1, false, false);
        Click(combo);
        ASSERT_TRUE(combo->IsDropDownOpen());
        CControlUI* item = combo->GetItemAt(0);
        CPaintManagerUI* dropPm = item->GetManager();
        dropPm->Render();
        CWindowWnd* drop = CWindowWnd::FromHandle(dropPm->GetPaintWindow());
        ASSERT_NE(drop, nullptr);
        // The handler removes this item during the click, so item and the popup's manager must not
        // be used from here on.
        QTest::mouseClick(drop->GetWidget(), Qt::LeftButton, Qt::NoModifier, Mid(item));
        Pump(10);
        // Exactly one refill: emptying and filling the combo does not raise the same notification
        // again.
        EXPECT_EQ(refill.refills, 1);
        EXPECT_FALSE(combo->IsDropDownOpen());
        ASSERT_EQ(combo->GetCount(), 1);
        // The new item was added while the popup was open, yet it must belong to the main window
        // once the popup has closed.
        EXPECT_EQ(combo->GetItemAt(0)->GetManager(), &wnd->pm());
    }
    // refill is a local object, so it has to be unregistered before it goes out of scope; the
    // window lives on until TearDown.
    wnd->pm().RemoveNotifier(&refill);
}

TEST_F(SkinWindow, ListSelectsMultiSelectsActivatesAndScrolls) {
    wnd->Find<CTabLayoutUI>("pages")->SelectItem(1);
    wnd->pm().Render();
    auto* list = wnd->Find<CListUI>("list");
    Click(wnd->Find("l1"));
    EXPECT_EQ(list->GetCurSel(), 1);
    // The list reports the selection first, then the row itself reports the click.
    EXPECT_EQ(wnd->rec.Only({"itemselect", "itemclick"}), (std::vector<std::string>{"itemselect:list", "itemclick:l1"}));
    // Ctrl adds to the selection, so l1 and l0 are both selected. A plain click, as on l4 below,
    // replaces whatever was selected.
    Click(wnd->Find("l0"), Qt::ControlModifier);
    EXPECT_EQ(list->GetSelectItemCount(), 2);
    Click(wnd->Find("l0"), Qt::ControlModifier);  // toggles off again
    EXPECT_EQ(list->GetSelectItemCount(), 1);
    Click(wnd->Find("l2"));  // disabled
    // The click on the disabled row changes neither the current row nor the selection.
    EXPECT_EQ(list->GetCurSel(), 1);
    Click(wnd->Find("l4"));
    EXPECT_EQ(list->GetSelectItemCount(), 1);
    EXPECT_EQ(list->GetCurSel(), 4);
    // A click on the row's label selects the container row.
    Click(wnd->Find("l3_label"));
    EXPECT_EQ(list->GetCurSel(), 3);
    wnd->rec.Clear();
    QPoint p = Mid(wnd->Find("l0"));
    // Spells out the sequence Windows uses for a double click: down, up, double click, up. The row
    // must be activated once by it, and it also stays selected for the colour checks below.
    Post(WM_LBUTTONDOWN, MK_LBUTTON, p.x(), p.y());
    Post(WM_LBUTTONUP, 0, p.x(), p.y());
    Post(WM_LBUTTONDBLCLK, MK_LBUTTON, p.x(), p.y());
    Post(WM_LBUTTONUP, 0, p.x(), p.y());
    EXPECT_EQ(wnd->rec.Only({"itemactivate"}), (std::vector<std::string>{"itemactivate:l0"}));
    // Looks: selected, hot and disabled rows.
    QImage img = Shot();
    // Samples near the right edge and the top of a row, away from its text. img is captured by
    // reference, so the lambda reads the new picture after img is assigned again.
    auto at = [&](const char* n) { RECT r = wnd->Find(n)->GetPos(); return img.pixel(r.right - 12, r.top + 3); };
    EXPECT_EQ(at("l0"), qRgb(0x33, 0x99, 0xFF));
    EXPECT_EQ(at("l2"), qRgb(0x77, 0x77, 0x77));
    EXPECT_EQ(at("l4"), qRgb(0xFF, 0xFF, 0xFF));
    QTest::mouseMove(w, Mid(wnd->Find("l4")));
    Pump();
    img = Shot();
    EXPECT_EQ(at("l4"), qRgb(0xDD, 0xDD, 0xDD));
    // Eight rows of 20 in 100 pixels: the last one needs scrolling.
    int top = wnd->Find("l7")->GetPos().top;
    list->EnsureVisible(7);
    RECT inner = list->GetClientPos();
    EXPECT_LE(wnd->Find("l7")->GetPos().bottom, inner.bottom);
    // Eight rows of 20 make 160 pixels and 100 are in view, so the last row needs the full scroll
    // range of 60.
    EXPECT_EQ(list->GetScrollPos().cy, 60);
    EXPECT_LT(wnd->Find("l7")->GetPos().top, top);
    list->HomeUp();
    list->LineDown();
    // One line step is 8 pixels, counted from the top because HomeUp went there first.
    EXPECT_EQ(list->GetScrollPos().cy, 8);
    // The scroll bar's thumb shows and drags: 100 of 160 pixels in view.
    list->HomeUp();
    RECT thumb = list->GetVScrollThumbRect();
    // The thumb is to the track as the view is to the content: 100 * 100 / 160 = 62.5, cut to 62.
    // That leaves 100 - 62 = 38 pixels of travel.
    EXPECT_EQ(thumb.bottom - thumb.top, 62);
    img = Shot();
    QRgb t = img.pixel((thumb.left + thumb.right) / 2, thumb.top + 5);
    EXPECT_LT(qRed(t), 0xF0);  // grey over the white rows
    // Any point inside the thumb will do, since the drag counts the distance moved from where it
    // was grabbed.
    QPoint grab((thumb.left + thumb.right) / 2, thumb.top + 5);
    int selected = list->GetCurSel();
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, grab);
    QTest::mouseMove(w, grab + QPoint(0, 19));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, grab + QPoint(0, 19));
    Pump();
    EXPECT_EQ(list->GetScrollPos().cy, 30);  // 19 of 38 pixels of travel: half of 60
    EXPECT_EQ(list->GetCurSel(), selected);  // the drag selected nothing
}

TEST_F(SkinWindow, EditTakesDigitsWithinItsLimits) {
    auto* edit = wnd->Find<CEditUI>("edit");
    EXPECT_STREQ(edit->GetTipValue(), "Type here");
    RECT r = edit->GetPos();
    QImage before = Shot();
    Click(edit);
    // The 'a' is refused and the 6 would be a sixth character. Each of the five accepted digits
    // gives one textchanged.
    QTest::keyClicks(w, "12a3456");
    Pump();
    EXPECT_STREQ(edit->GetText(), "12345");  // letters dropped, five characters at most
    EXPECT_EQ(wnd->rec.Only({"textchanged"}).size(), 5u);
    Click(wnd->Find("btn"));  // focus moves away: the value is clamped
    // 12345 lies above the upper limit and becomes 255. The text is allowed to exceed the range
    // during typing and is only corrected when editing ends.
    EXPECT_STREQ(edit->GetText(), "255");
    EXPECT_EQ(wnd->rec.Only({"killfocus"}).front(), "killfocus:edit");
    edit->SetText("0");
    edit->SetFocus();
    // Enter corrects the value as well, without the focus moving: 0 lies below the lower limit and
    // becomes 1.
    QTest::keyClick(w, Qt::Key_Return);
    Pump();
    EXPECT_STREQ(edit->GetText(), "1");
    EXPECT_EQ(wnd->rec.Only({"return"}).back(), "return:edit");
    (void)r;
    (void)before;
}

TEST_F(SkinWindow, MenuReportsTheClickedItemToTheOwner) {
    std::map<CDuiString, bool> checks;
    POINT pt{100, 100};
    // Init expects a screen position, so the client point is converted first; the window
    // rectangles compared below are in screen coordinates too.
    ClientToScreen(wnd->GetHWND(), &pt);
    wnd->menu = new CMenuWnd;
    // checks maps item names to their check state. The menu writes the new state of "mute" back
    // into it, and it must stay alive while the menu is open.
    wnd->menu->Init(nullptr, "XML_MENU", pt, &wnd->pm(), &checks, eMenuAlignment_Left | eMenuAlignment_Top);
    ASSERT_TRUE(wnd->menu->IsOpen());
    RECT mr;
    GetWindowRect(wnd->menu->GetHWND(), &mr);
    EXPECT_EQ(mr.left, pt.x);
    EXPECT_EQ(mr.top, pt.y);
    EXPECT_EQ(mr.bottom - mr.top, 72);
    CMenuElementUI* mute = wnd->menu->FindMenuElement("mute");
    ASSERT_NE(mute, nullptr);
    // The menu needs a layout of its own before Mid can find the item in it.
    wnd->menu->GetMenuPaintManager()->Render();
    QTest::mouseClick(wnd->menu->GetWidget(), Qt::LeftButton, Qt::NoModifier, Mid(mute));
    Pump(10);
    EXPECT_FALSE(wnd->menu->IsOpen());
    ASSERT_EQ(wnd->custom.size(), 1u);
    // Name, empty user data and the checked state, in the form HandleCustomMessage builds.
    EXPECT_EQ(wnd->custom[0].second, "mute||1");
    EXPECT_TRUE(checks["mute"]);
    // Opening again and aligning the bottom-right corner at the point.
    wnd->menu->Init(nullptr, "XML_MENU", pt, &wnd->pm(), nullptr, eMenuAlignment_Right | eMenuAlignment_Bottom);
    GetWindowRect(wnd->menu->GetHWND(), &mr);
    // The flags choose which corner of the menu lies on the point: here its right and bottom edges
    // meet it, so the menu extends up and to the left.
    EXPECT_EQ(mr.right, pt.x);
    EXPECT_EQ(mr.bottom, pt.y);
    wnd->menu->GetMenuPaintManager()->Render();
    QTest::mouseClick(wnd->menu->GetWidget(), Qt::LeftButton, Qt::NoModifier, Mid(wnd->menu->FindMenuElement("exit")));
    Pump(10);
    ASSERT_EQ(wnd->custom.size(), 2u);
    EXPECT_EQ(wnd->custom[1].second, "exit|bye|0");
    // A menu that cannot be built opens nothing.
    CMenuWnd bad;
    bad.Init(nullptr, "no_menu.xml", pt, &wnd->pm());
    EXPECT_FALSE(bad.IsOpen());
}

TEST_F(SkinWindow, SubMenusOpenBesideTheirItemAndReportTheirOwnItems) {
    POINT pt{50, 50};
    ClientToScreen(wnd->GetHWND(), &pt);
    wnd->menu = new CMenuWnd;
    wnd->menu->Init(nullptr, "submenu.xml", pt, &wnd->pm());
    ASSERT_TRUE(wnd->menu->IsOpen());
    RECT mr;
    GetWindowRect(wnd->menu->GetHWND(), &mr);
    // Two rows of 24. The sub-menu opened below shows three rows in 72 pixels, which gives the
    // same row height.
    EXPECT_EQ(mr.bottom - mr.top, 48);  // the sub-items take no room in the menu itself
    CMenuElementUI* lan = wnd->menu->FindMenuElement("lan");
    ASSERT_NE(lan, nullptr);
    EXPECT_EQ(lan->GetSubItemCount(), 2);
    // One more at run time, as a window fills a list it reads.
    lan->AddSubItem("lan_item", "Suomi", "3")->SetCheckItem(true);
    wnd->menu->GetMenuPaintManager()->Render();
    // The pointer entering the item opens its sub-menu at the menu's right edge, level with the item.
    // (Moves go to the menu's window itself: the offscreen platform sends a pointer at a screen
    // point to whichever of the overlapping windows it likes.)
    auto moveTo = [&](CControlUI* c) {
        QPoint p = Mid(c);
        ::SendMessage(wnd->menu->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(p.x(), p.y()));
    };
    moveTo(lan);
    // The move was sent directly, so the sub-menu already exists here without pumping events.
    CMenuWnd* sub = wnd->menu->GetSubMenu();
    ASSERT_NE(sub, nullptr);
    RECT sr;
    GetWindowRect(sub->GetHWND(), &sr);
    EXPECT_EQ(sr.left, mr.right);
    // The tops agree because "lan" is the first row of the menu.
    EXPECT_EQ(sr.top, mr.top);
    // Two items from the skin and one added at run time, 24 pixels each.
    EXPECT_EQ(sr.bottom - sr.top, 72);
    CMenuElementUI* english = static_cast<CMenuElementUI*>(sub->GetMenuUI()->GetItemAt(0));
    EXPECT_TRUE(english->GetChecked());
    EXPECT_EQ(english->GetText(), "English");
    // Entering an item without a sub-menu closes it; clicking the item opens it again.
    moveTo(wnd->menu->FindMenuElement("exit"));
    EXPECT_EQ(wnd->menu->GetSubMenu(), nullptr);
    wnd->menu->OnElementClick(lan);
    sub = wnd->menu->GetSubMenu();
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(wnd->custom.empty());  // opening a sub-menu is no command
    sub->GetMenuPaintManager()->Render();
    // Index 2 is the item added above; the two from the skin come before it.
    QTest::mouseClick(sub->GetWidget(), Qt::LeftButton, Qt::NoModifier, Mid(sub->GetMenuUI()->GetItemAt(2)));
    Pump(10);
    // A click in the sub-menu closes the whole chain, not just the sub-menu.
    EXPECT_FALSE(wnd->menu->IsOpen());
    ASSERT_EQ(wnd->custom.size(), 1u);
    // The name and user data given to AddSubItem, with the item checked. The command reaches the
    // same window as one from the top menu.
    EXPECT_EQ(wnd->custom[0].second, "lan_item|3|1");
}

TEST_F(SkinWindow, ControlTimersFireOncePerArmingApartFromWindowTimers) {
    CControlUI* btn = wnd->Find("btn");
    ASSERT_TRUE(wnd->pm().SetTimer(btn, 5, 10));
    // Deliberately the same id and period as the control timer above, so that a mix-up of the two
    // would show in the counts.
    ASSERT_NE(SetTimer(wnd->GetHWND(), 5, 10), 0u);
    auto ownTicksOf5 = [&]() {
        int n = 0;
        for (auto& m : wnd->messages)
            if (m.first == WM_TIMER && m.second == 5) ++n;
        return n;
    };
    // Waits for events rather than a fixed time, so a slow machine does not fail the test. Two
    // window ticks show that the window timer repeats, which the control timer must not do.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !wnd->rec.Only({"timer"}).empty() && ownTicksOf5() >= 2; }, 10000));
    KillTimer(wnd->GetHWND(), 5);
    // Three periods of the control timer: long enough for an unwanted second tick to turn up.
    Pump(30);
    auto timers = wnd->rec.Only({"timer"});
    ASSERT_EQ(timers.size(), 1u);  // one tick per arming
    EXPECT_EQ(timers[0], "timer:btn");
    // The control sees the id it was armed with, although the underlying window timer runs under a
    // different one.
    EXPECT_EQ(wnd->rec.msgs.back().wParam, 5u);
    EXPECT_FALSE(wnd->pm().HasTimer(btn, 5));
    // The window's own timer 5 reached the window as WM_TIMER 5; the control timer used another id.
    for (auto& m : wnd->messages) {
        if (m.first == WM_TIMER && m.second != 5) {
            EXPECT_GE((UINT_PTR)m.second, CPaintManagerUI::kControlTimerIdBase);
        }
    }
    // Killed before it fires: nothing.
    wnd->rec.Clear();
    wnd->pm().SetTimer(btn, 6, 10);
    wnd->pm().KillTimer(btn, 6);
    // Four periods of the killed timer, so a tick that got through would be logged.
    Pump(40);
    EXPECT_TRUE(wnd->rec.Only({"timer"}).empty());
    // A worker thread may arm a control timer; it runs on the UI thread.
    std::thread t([&]() { wnd->pm().SetTimer(btn, 7, 5); });
    // The thread ends before the event loop runs again, so the timer has to work without the
    // thread that armed it.
    t.join();
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !wnd->rec.Only({"timer"}).empty(); }, 10000));
    EXPECT_EQ(wnd->rec.Only({"timer"}), (std::vector<std::string>{"timer:btn"}));
    // A deleted control's timer never fires.
    wnd->rec.Clear();
    auto* toolbar = wnd->Find<CContainerUI>("toolbar");
    wnd->pm().SetTimer(wnd->Find("txt"), 8, 5);
    // Armed first and removed afterwards: the timer is still pending when its control goes away.
    toolbar->Remove(wnd->Find("txt"));
    Pump(40);
    EXPECT_TRUE(wnd->rec.Only({"timer"}).empty());
}

TEST_F(SkinWindow, GifAdvancesOnItsTimer) {
    auto* gif = wnd->Find<CGifAnimUI>("gif");
    EXPECT_EQ(gif->GetFrameCount(), 2);
    // The animation may already have advanced since the window was created, so the test waits for
    // a change from whatever frame is showing.
    int first = gif->GetCurrentFrame();
    EXPECT_TRUE(QTest::qWaitFor([&]() { return gif->GetCurrentFrame() != first; }, 10000));
    gif->StopGif();
    // Stopping also rewinds to the first frame, whichever of the two was current.
    EXPECT_EQ(gif->GetCurrentFrame(), 0);
}

TEST_F(SkinWindow, PalettePicksAColour) {
    wnd->Find<CTabLayoutUI>("pages")->SelectItem(1);
    wnd->pm().Render();
    auto* pal = wnd->Find<CColorPaletteUI>("palette");
    pal->SetSelectColor(0xFF0099FF);
    EXPECT_EQ(pal->GetSelectColor() & 0xFFFFFF, 0x0099FFu & 0xFFFFFF);
    RECT r = pal->GetPos();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(r.left + 4, r.top));  // hue near 0, full saturation
    Pump();
    auto seq = wnd->rec.Only({"colorchanged"});
    // The log was not cleared after SetSelectColor, so a size of one also shows that setting the
    // colour from code reports nothing.
    ASSERT_EQ(seq.size(), 1u) << r.left << "," << r.top << " " << ::testing::PrintToString(wnd->rec.log);
    DWORD c = (DWORD)wnd->rec.msgs.back().wParam;
    EXPECT_EQ(c, pal->GetSelectColor());
    // The colour is packed as ARGB: red in bits 16 to 23, blue in the lowest byte.
    EXPECT_GT((c >> 16) & 0xFF, 0x80u);  // red
    EXPECT_LT(c & 0xFF, 0x10u);
}

TEST_F(SkinWindow, DpiChangeScalesTheWindow) {
    RECT before = wnd->Find("footer")->GetPos();
    RECT suggested{0, 0, 720, 600};
    // 144 DPI is one and a half times 96, so the 480 x 400 window becomes 720 x 600. The low and
    // high words of wParam carry the DPI of the two axes.
    wnd->SendMessage(WM_DPICHANGED, MAKEWPARAM(144, 144), (LPARAM)&suggested);
    SetWindowPos(wnd->GetHWND(), nullptr, 0, 0, 720, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    wnd->pm().Render();
    EXPECT_EQ(wnd->pm().GetDPI(), 144);
    RECT after = wnd->Find("footer")->GetPos();
    // 40 * 3 / 2 = 60 for the footer, and in the same way 28 * 3 / 2 = 42 for the caption.
    EXPECT_EQ(after.bottom - after.top, (before.bottom - before.top) * 3 / 2);
    EXPECT_EQ(wnd->Find("caption")->GetPos().bottom, 42);
    QImage img = Shot();
    EXPECT_EQ(img.width(), 720);
    EXPECT_EQ(img.pixel(300, 40), qRgb(0x30, 0x30, 0x30));  // the caption is 42 high now
    // A static call that is not tied to this window. It returns the scale to 100 %, which the
    // fixed pixel values in the other tests rely on.
    CPaintManagerUI::SetAllDPI(96);
    wnd->pm().Render();
    EXPECT_EQ(wnd->Find("caption")->GetPos().bottom, 28);
}

TEST_F(SkinWindow, LanguageSwitchChangesResourceTexts) {
    auto* combo = wnd->Find<CComboUI>("combo");
    combo->SelectItem(0);
    auto* rm = CResourceManager::GetInstance();
    ASSERT_TRUE(rm->LoadLanguage("lan_de.xml"));
    rm->SetLanguage("de");
    // Controls that already exist take their texts in the new language only through this call. The
    // combo follows because it shows the text of its selected item.
    rm->ReloadText();
    Pump();
    EXPECT_STREQ(wnd->Find("title")->GetText(), "Hallo");
    EXPECT_STREQ(combo->GetText(), "Eins");
    EXPECT_STREQ(wnd->Find<CEditUI>("edit")->GetTipValue(), "Hier tippen");
    // The resource manager is a singleton and outlives this test, so the English texts are put
    // back; SetUp selects "en" again for the next one.
    ASSERT_TRUE(rm->LoadLanguage("lan_en.xml"));
}

TEST_F(SkinWindow, RepaintsOnlyWhatWasInvalidatedAndMergesIt) {
    auto* counting = static_cast<CountingControl*>(wnd->Find("custom"));
    // Clears whatever is still dirty, so the counters taken below start from a fully painted
    // window.
    wnd->pm().Render();
    int paints = wnd->pm().GetPaintCount();
    int customPaints = counting->paints;
    wnd->Find("progress")->Invalidate();
    wnd->Find("slider")->Invalidate();
    RECT dirty = wnd->pm().GetDirtyRect();
    RECT a = wnd->Find("slider")->GetPos(), b = wnd->Find("progress")->GetPos();
    // The slider lies above the progress bar, so the merged rectangle runs from the slider's top
    // to the bar's bottom.
    EXPECT_EQ(dirty.top, a.top);
    EXPECT_EQ(dirty.bottom, b.bottom);
    RECT painted = wnd->pm().Render();
    EXPECT_EQ(painted.top, a.top);
    // Two invalidations, one paint.
    EXPECT_EQ(wnd->pm().GetPaintCount(), paints + 1);
    EXPECT_EQ(counting->paints, customPaints);  // outside the dirty part
    RECT left = wnd->pm().GetDirtyRect();
    EXPECT_TRUE(IsRectEmpty(&left));
    wnd->Find("custom")->Invalidate();
    wnd->pm().Render();
    EXPECT_EQ(counting->paints, customPaints + 1);
}

TEST_F(SkinWindow, FarApartInvalidationsRepaintOnlyTheirOwnControls) {
    auto* counting = static_cast<CountingControl*>(wnd->Find("custom"));
    wnd->pm().Render();
    int customPaints = counting->paints;
    // The close button above the toolbar and the slider below it: their union holds the counting control.
    CControlUI* close = wnd->Find("closebtn");
    CControlUI* slider = wnd->Find("slider");
    // Changing the colour invalidates the control, so no separate Invalidate call is needed.
    close->SetBkColor(0xFF10FF20);
    slider->SetBkColor(0xFF2010FF);
    RECT dirty = wnd->pm().GetDirtyRect(), between = counting->GetPos(), inside;
    // Guards the test itself: if the merged rectangle did not cover the counting control, an
    // unchanged paint count below would prove nothing.
    ASSERT_TRUE(IntersectRect(&inside, &dirty, &between));
    wnd->pm().Render();
    EXPECT_EQ(counting->paints, customPaints);
    // Reads the buffer this render drew into, to see that both distant controls were really
    // repainted and not just the one in between skipped.
    const QImage& buf = wnd->pm().GetBackBuffer();
    RECT a = close->GetPos(), b = slider->GetPos();
    EXPECT_EQ(buf.pixel((a.left + a.right) / 2, (a.top + a.bottom) / 2), qRgb(0x10, 0xFF, 0x20));
    EXPECT_EQ(buf.pixel(b.left + 2, b.top + 2), qRgb(0x20, 0x10, 0xFF));
}

TEST_F(SkinWindow, TrayIconClicksReachTheWindow) {
    CTrayIcon tray;
    tray.CreateTrayIcon(wnd->GetHWND(), 107, "PYR.");
    EXPECT_TRUE(tray.Enabled());
    EXPECT_STREQ(tray.GetTooltipText(), "PYR.");
    // false stands for the left button and true for the right. Each arrives as UIMSG_TRAYICON with
    // the mouse message in lParam.
    tray.OnButtonUp(false);
    tray.OnButtonUp(true);
    Pump();
    std::vector<LPARAM> seen;
    for (auto& m : wnd->messages)
        if (m.first == UIMSG_TRAYICON) seen.push_back(m.second);
    EXPECT_EQ(seen, (std::vector<LPARAM>{WM_LBUTTONUP, WM_RBUTTONUP}));
    tray.DeleteTrayIcon();
    tray.OnButtonUp(false);
    Pump();
    // Still two: after the icon is deleted a button event sends nothing to the window.
    EXPECT_EQ(std::count_if(wnd->messages.begin(), wnd->messages.end(), [](auto& m) { return m.first == UIMSG_TRAYICON; }), 2);
}

TEST_F(SkinWindow, ModalChildDisablesItsOwnerUntilClosed) {
    struct CChild : WindowImplBase {
        LPCTSTR GetWindowClassName() const override { return "Child"; }
        CDuiString GetSkinFile() override { return "XML_DIALOG"; }
        void OnClick(TNotifyUI& msg) override {
            if (msg.pSender->GetName() == "cancelbtn") Close(0);
        }
    } child;
    ASSERT_NE(child.Create(wnd->GetHWND(), "child", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
    child.CenterWindow();
    // Starts as true so that the check below fails if the timer callback has not run.
    bool ownerEnabled = true;
    // ShowModal blocks in its own event loop, so the click that ends it must be scheduled
    // beforehand and is delivered from inside that loop.
    QTimer::singleShot(30, [&]() {
        ownerEnabled = IsWindowEnabled(wnd->GetHWND());
        CControlUI* cancel = child.GetPaintManager()->FindControl("cancelbtn");
        QTest::mouseClick(child.GetWidget(), Qt::LeftButton, Qt::NoModifier, Mid(cancel));
    });
    // The result is the value the child passed to Close.
    EXPECT_EQ(child.ShowModal(), 0u);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(wnd->GetHWND()));
}

TEST(Dialogs, FileDialogFilterAndTestAnswers) {
    EnsureApp();
    // A description that is its patterns shows them once.
    EXPECT_EQ(CFileDialog::ConvertFilter("(*.png) | *.png |(*.*)|*.*||"), "(*.png);;(*)");
    // The input alternates description and patterns and ends with "||". Semicolons between
    // patterns become spaces, *.* becomes *, and Qt's ";;" joins the entries.
    EXPECT_EQ(CFileDialog::ConvertFilter("Images|*.png;*.jpg|All files (*.*)|*.*||"), "Images (*.png *.jpg);;All files (*)");
    // Takes the place of the real dialog: it sees the request, fills in the path and returns true
    // for OK or false for Cancel.
    CFileDialog::SetHandlerForTesting([](const TFileDialogRequest& req, std::string& path) {
        EXPECT_TRUE(req.bOpen);
        EXPECT_EQ(req.defaultExt, "png");
        path = "/tmp/picture";
        return true;
    });
    CFileDialog dlg(TRUE, "png", "*.png", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, "(*.png) | *.png |(*.*)|*.*||");
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The handler answered without an extension, so the default one is appended: "/tmp/picture"
    // becomes "/tmp/picture.png".
    EXPECT_STREQ(dlg.GetPathName(), "/tmp/picture.png");
    EXPECT_STREQ(dlg.GetFileExt(), "png");
    // A pattern given as the default extension adds nothing: a program without a dot is taken as named.
    CFileDialog::SetHandlerForTesting([](const TFileDialogRequest& req, std::string& path) {
        EXPECT_EQ(req.defaultExt, "");
        path = "/usr/bin/xterm";
        return true;
    });
    CFileDialog program(TRUE, "*.*", nullptr, OFN_FILEMUSTEXIST | OFN_READONLY, "Programs|*|Exe Files(*.exe)|*.exe;||");
    EXPECT_EQ(program.DoModal(), IDOK);
    EXPECT_STREQ(program.GetPathName(), "/usr/bin/xterm");
    CFileDialog::SetHandlerForTesting([](const TFileDialogRequest&, std::string&) { return false; });
    CFileDialog cancelled(TRUE);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    EXPECT_STREQ(cancelled.GetPathName(), "");
    // The handler is static and would otherwise stay in force; the next test needs the real file
    // dialog.
    CFileDialog::SetHandlerForTesting(nullptr);
    SetMessageBoxHandlerForTesting([](const char* text, const char*, UINT type) {
        // The low four bits of the type hold the button set. Both text and buttons must match for
        // IDOK, so the second call, with another text, gets IDCANCEL.
        return (std::string(text) == "sure?" && (type & 0xF) == MB_OKCANCEL) ? IDOK : IDCANCEL;
    });
    EXPECT_EQ(MessageBox(nullptr, "sure?", "Q", MB_OKCANCEL), IDOK);
    EXPECT_EQ(AfxMessageBox("other"), IDCANCEL);
    SetMessageBoxHandlerForTesting(nullptr);
}

// Saving under a name without extension: the file the default extension makes is the one the
// overwrite question is about.
TEST(Dialogs, SaveAsksBeforeOverwritingTheFileTheDefaultExtensionNames) {
    EnsureApp();
    TempFile existing("profile.xml");
    {
        // The inner scope closes the file, so its content is written out before the dialog looks
        // at it.
        QFile f(QString::fromStdString(existing.path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    std::string typed = existing.dir + "/profile";
    bool asked = false, accepted = false;
    // DoModal blocks, so this timer plays the user from inside the dialog's event loop, looking
    // every 20 ms at which dialog is on top.
    QTimer driver;
    int ticks = 0;
    QObject::connect(&driver, &QTimer::timeout, [&]() {
        QWidget* top = QApplication::activeModalWidget();
        // 1500 ticks of 20 ms are about 30 seconds.
        if (++ticks > 1500 && top) {  // something went wrong: end the dialogs rather than hang
            QMetaObject::invokeMethod(top, "reject", Qt::QueuedConnection);
            return;
        }
        // The overwrite question appears on top of the file dialog that is still open. Rejecting
        // it declines the overwrite and brings the file dialog back.
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            asked = true;
            box->reject();
        } else if (auto* fd = qobject_cast<QFileDialog*>(top)) {
            // accepted lets the name be entered only once. Later ticks do nothing until the
            // question has been seen, and then the file dialog is cancelled.
            if (!accepted) {
                accepted = true;
                fd->selectFile(QString::fromStdString(typed));
                // Queued, so that this slot returns first: accepting may open the overwrite
                // question, whose nested event loop needs the timer to go on firing.
                QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
            } else if (asked) {
                fd->reject();
            }
        }
    });
    driver.start(20);
    CFileDialog dlg(FALSE, "xml", typed.c_str(), OFN_OVERWRITEPROMPT, "Profiles (*.xml)|*.xml||");
    int r = dlg.DoModal();
    driver.stop();
    EXPECT_TRUE(asked);
    EXPECT_EQ(r, IDCANCEL);
    QFile f(QString::fromStdString(existing.path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The content is read back to show that declining left the file as it was.
    EXPECT_EQ(f.readAll(), QByteArray("keep"));
}

TEST_F(SkinWindow, ChildWindowsLiveInsideTheirParent) {
    struct CInner : WindowImplBase {
        LPCTSTR GetWindowClassName() const override { return "Inner"; }
        CDuiString GetSkinFile() override { return "<Window size=\"50,40\"><VerticalLayout name=\"root\" bkcolor=\"#FF00FFFF\"/></Window>"; }
    } inner;
    ASSERT_NE(inner.Create(wnd->GetHWND(), "inner", WS_CHILD | WS_VISIBLE, 0, 100, 120, 50, 40), nullptr);
    // For a child window the position is relative to the parent's client area, as the difference
    // of the two screen origins confirms below.
    SetWindowPos(inner.GetHWND(), nullptr, 100, 120, 50, 40, SWP_NOZORDER);
    Pump();
    EXPECT_TRUE(IsChild(wnd->GetHWND(), inner.GetHWND()));
    EXPECT_FALSE(IsChild(inner.GetHWND(), wnd->GetHWND()));
    {
        struct COwned : WindowImplBase {
            LPCTSTR GetWindowClassName() const override { return "Owned"; }
            CDuiString GetSkinFile() override { return "<Window size=\"20,20\"><VerticalLayout/></Window>"; }
        } owned;
        ASSERT_NE(owned.Create(wnd->GetHWND(), "owned", WS_POPUP, 0, 0, 0, 20, 20), nullptr);
        EXPECT_FALSE(IsChild(wnd->GetHWND(), owned.GetHWND())) << "an owned popup is no child";
        DestroyWindow(owned.GetHWND());
    }
    EXPECT_EQ(GetParent(inner.GetHWND()), wnd->GetHWND());
    POINT a{0, 0}, b{0, 0};
    ClientToScreen(inner.GetHWND(), &a);
    ClientToScreen(wnd->GetHWND(), &b);
    EXPECT_EQ(a.x - b.x, 100);
    EXPECT_EQ(a.y - b.y, 120);
    TempFile out("inner.png");
    ASSERT_TRUE(SaveWindowSnapshot(inner.GetHWND(), out.c_str()));
    QImage img(QString::fromStdString(out.path));
    EXPECT_EQ(img.pixel(10, 10), qRgb(0, 255, 255));
    // The parent going takes the child with it.
    HWND child = inner.GetHWND();
    DestroyWindow(wnd->GetHWND());
    EXPECT_FALSE(IsWindow(child));
    // The object has let go of its handle, although the parent and not inner itself started the
    // destruction.
    EXPECT_EQ(inner.GetHWND(), nullptr);
}

namespace {
// A hook procedure is a plain function without a context argument, so what it records has to live
// at namespace scope.
std::vector<DWORD> g_hookedKeys;
HHOOK g_hook = nullptr;
// Records key presses first and then decides. Returning 1 for 'A' stops both its press and its
// release; other keys go on to the next hook.
LRESULT SwallowA(int code, WPARAM wParam, LPARAM lParam) {
    auto* k = reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam);
    if (code == HC_ACTION && wParam == WM_KEYDOWN) g_hookedKeys.push_back(k->vkCode);
    if (code == HC_ACTION && k->vkCode == 'A') return 1;
    return CallNextHookEx(g_hook, code, wParam, lParam);
}
}  // namespace

TEST_F(SkinWindow, KeysPassTheKeyboardHookFirst) {
    g_hookedKeys.clear();
    HHOOK hk = SetWindowsHookEx(WH_KEYBOARD_LL, &SwallowA, nullptr, 0);
    ASSERT_NE(hk, nullptr);
    g_hook = hk;
    auto* edit = wnd->Find<CEditUI>("rich");
    Click(edit);
    // Virtual key codes of letters are the capitals, so typing "ab" is recorded as 'A' and 'B'.
    QTest::keyClicks(w, "ab");
    Pump();
    UnhookWindowsHookEx(hk);
    EXPECT_STREQ(edit->GetText(), "b");  // the hook swallowed the A
    EXPECT_EQ(g_hookedKeys, (std::vector<DWORD>{'A', 'B'}));
}

namespace {
struct HookedKey {
    UINT message;
    DWORD vk, scan, flags;
    // Lets whole sequences be compared with a single EXPECT_EQ.
    bool operator==(const HookedKey&) const = default;
};
std::vector<HookedKey> g_fedKeys;
// Returns 1 for everything, so no key travels further. The flags are reduced to the two bits that
// the expectations state.
LRESULT RecordKey(int code, WPARAM wParam, LPARAM lParam) {
    auto* k = reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam);
    if (code == HC_ACTION) g_fedKeys.push_back({static_cast<UINT>(wParam), k->vkCode, k->scanCode, k->flags & (LLKHF_EXTENDED | LLKHF_UP)});
    return 1;
}
}  // namespace

// An X key event reaches the hook as Windows reports it: set-1 scan code, extended flag and the left or
// right virtual key; a held key repeats its press only.
TEST_F(SkinWindow, XKeyEventsReachTheHookWithTheirScanCodes) {
    g_fedKeys.clear();
    HHOOK hk = SetWindowsHookEx(WH_KEYBOARD_LL, &RecordKey, nullptr, 0);
    ASSERT_NE(hk, nullptr);
    auto send = [&](QEvent::Type type, int evdev, bool repeat = false) {
        // X keycodes are the evdev codes plus 8, so evdev 30 is sent as 38. The Qt key is left
        // unknown, so the hook's data has to come from the native code.
        QKeyEvent e(type, Qt::Key_unknown, Qt::NoModifier, evdev + 8, 0, 0, QString(), repeat);
        QCoreApplication::sendEvent(w, &e);
    };
    struct Case { int evdev; DWORD vk, scan, extended; };
    const Case cases[] = {
        {97, 0xA3, 0x1D, 1},   // right Ctrl
        {54, 0xA1, 0x36, 1},   // right Shift, flagged as the hook flags it
        {125, 0x5B, 0x5B, 1},  // left Win
        {51, 0xBC, 0x33, 0},   // comma
        {79, 0x61, 0x4F, 0},   // keypad 1
        {96, 0x0D, 0x1C, 1},   // keypad Enter
        {69, 0x90, 0x45, 1},   // Num Lock
        {119, 0x13, 0x45, 0},  // Pause
        {94, 0xEB, 0x7B, 0},   // key 131
    };
    for (const Case& c : cases) {
        g_fedKeys.clear();
        send(QEvent::KeyPress, c.evdev);
        send(QEvent::KeyRelease, c.evdev);
        // A release keeps the extended bit and adds LLKHF_UP, which is 0x80: right Ctrl gives
        // flags 0x01 on the press and 0x81 on the release.
        EXPECT_EQ(g_fedKeys, (std::vector<HookedKey>{{WM_KEYDOWN, c.vk, c.scan, c.extended}, {WM_KEYUP, c.vk, c.scan, c.extended | LLKHF_UP}}))
            << c.evdev;
    }
    // Auto-repeat: the X server pairs each repeated press with a release; only the last release counts.
    g_fedKeys.clear();
    // Six events must give four records: three presses and the final release. The two releases
    // marked as repeats are dropped.
    send(QEvent::KeyPress, 30);
    send(QEvent::KeyRelease, 30, true);
    send(QEvent::KeyPress, 30, true);
    send(QEvent::KeyRelease, 30, true);
    send(QEvent::KeyPress, 30, true);
    send(QEvent::KeyRelease, 30);
    UnhookWindowsHookEx(hk);
    const HookedKey down{WM_KEYDOWN, 'A', 0x1E, 0};
    EXPECT_EQ(g_fedKeys, (std::vector<HookedKey>{down, down, down, {WM_KEYUP, 'A', 0x1E, LLKHF_UP}}));
}

namespace {
class MouseMacroSink : public IWindowProc {
public:
    LRESULT WindowProc(HWND, UINT msg, WPARAM wParam, LPARAM) override {
        // The message number is assigned at run time from the name, so it has to be looked up
        // rather than compared with a constant. wParam holds the mouse message.
        if (msg == RegisterWindowMessage("WM_HOOK_KEY_MSMACRO_MSG")) buttons.push_back(static_cast<UINT>(wParam));
        return 0;
    }
    std::vector<UINT> buttons;
};
}  // namespace

TEST_F(SkinWindow, MouseButtonsOfOurWindowsReachARecordingHook) {
    MouseMacroSink sink;
    HWND target = CreateWindowHandle(&sink);
    InstallHook(target, 4);
    QTest::mouseClick(w, Qt::RightButton, Qt::NoModifier, Mid(wnd->Find("check")));
    Pump();
    // The hook is removed while its target handle still exists, and the handle is destroyed
    // afterwards.
    UnInstallHook(target);
    DestroyWindowHandle(target);
    // The exact list also shows that nothing besides the press and the release was reported.
    EXPECT_EQ(sink.buttons, (std::vector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
}
