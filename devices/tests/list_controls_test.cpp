// The list row that builds its own content, the window host and the chart.
#include "devices/list_controls.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <fstream>

#include "devices/tests/device_test_support.h"
#include "platform/duilib/UIWindow.h"

namespace {

using devtest::Page;

// Page builds controls from the tag names in the XML, so these three tags need their creators
// registered before the first page is parsed. The fixture does this for each test.
void RegisterElements() {
    CControlFactory::GetInstance()->RegistControl("ComboEditContainerElement", &CComboEditContainerElementUI::CreateControl);
    CControlFactory::GetInstance()->RegistControl("Wnd", &CWndUI::CreateControl);
    CControlFactory::GetInstance()->RegistControl("ChartView", &CChartViewUI::CreateControl);
}

// Gives each test its own skin folder with the directories the row content is read from and two
// images of one plain colour each. The histogram test tells bar from shadow by those colours
// alone: blue is the bar, green the shadow.
class ListControlsTest : public ::testing::Test {
protected:
    ListControlsTest() {
        devtest::EnsureApp();
        RegisterElements();
        // The outer directory comes first, since mkdir creates one level at a time.
        mkdir(skin.File("XML").c_str(), 0700);
        mkdir(skin.File("XML/CustomControlXML").c_str(), 0700);
        QImage pillar(10, 10, QImage::Format_ARGB32);
        pillar.fill(QColor(0, 0, 255));
        pillar.save(QString::fromStdString(skin.File("pillar.png")));
        QImage shadow(10, 10, QImage::Format_ARGB32);
        shadow.fill(QColor(0, 160, 0));
        shadow.save(QString::fromStdString(skin.File("shadow.png")));
    }
    // Writes the content that each row loads for itself. Call it before the Page is created,
    // because the rows are built with the page. The temporary stream closes at the end of the
    // statement, so the file is complete when the page reads it.
    void WriteRowXml() {
        std::ofstream(skin.File("XML/CustomControlXML/ComboEditElementItem.xml"))
            << R"(<Window><HorizontalLayout><Label name="text1" width="40"/><Label name="text2" width="40"/>)"
               R"(<Edit name="delay_edit" width="40"/></HorizontalLayout></Window>)";
    }
    devtest::TempFolder skin;
};

// The window has a label called text1, the same name as one in the row content. A row that
// searched the whole window instead of its own content would find this one.
const char* kListXml = R"(<Window size="200,120"><VerticalLayout>
  <Label name="text1" height="10"/>
  <List name="list"><ComboEditContainerElement name="row1" height="30" normalimage="x.png"/>
  <ComboEditContainerElement name="row2" height="30"/></List></VerticalLayout></Window>)";

TEST_F(ListControlsTest, EachRowBindsTheControlsOfItsOwnContent) {
    WriteRowXml();
    Page page(skin.path, kListXml, 200, 120);
    auto* row1 = page.Find<CComboEditContainerElementUI>("row1");
    auto* row2 = page.Find<CComboEditContainerElementUI>("row2");
    ASSERT_NE(row1, nullptr);
    ASSERT_NE(row2, nullptr);
    EXPECT_STREQ(row1->GetClass(), "ComboEditContainerElement");
    EXPECT_EQ(row1->GetInterface("ComboEditContainerElement"), row1);
    for (auto* row : {row1, row2}) {
        ASSERT_EQ(row->GetCount(), 1);
        for (CControlUI* c : {row->GetText1(), row->GetText2(), row->GetDelayEdit()}) {
            ASSERT_NE(c, nullptr);
            // The parent of each control is the HorizontalLayout and the parent of that is the
            // row, so two steps up have to arrive at this row and not at its neighbour.
            EXPECT_EQ(c->GetParent()->GetParent(), row) << c->GetName().GetData();
        }
    }
    // Both rows load the same file and so hold controls with the same names. Different pointers
    // show that the second row did not bind the first row's controls.
    EXPECT_NE(row1->GetText1(), row2->GetText1());
    EXPECT_NE(row1->GetDelayEdit(), row2->GetDelayEdit());
}

// WriteRowXml is left out on purpose, so the content file does not exist when the rows are built.
TEST_F(ListControlsTest, ARowWithoutItsSkinFileHasNoContentAndBindsNothingElsewhere) {
    Page page(skin.path, kListXml, 200, 120);
    auto* row1 = page.Find<CComboEditContainerElementUI>("row1");
    ASSERT_NE(row1, nullptr);
    EXPECT_EQ(row1->GetCount(), 0);
    EXPECT_EQ(row1->GetText1(), nullptr) << "the window's own text1 is not the row's";
    EXPECT_EQ(row1->GetDelayEdit(), nullptr);
}

TEST_F(ListControlsTest, RowEventsSelectNotifyAndGoToTheList) {
    WriteRowXml();
    Page page(skin.path, kListXml, 200, 120);
    auto* row = page.Find<CComboEditContainerElementUI>("row2");
    // Hands the event straight to the row, without hit testing, then flushes the queued
    // notifications so that the recorder has them before a count is read. By the heights in the
    // XML the row starts at 10 + 30 = 40 and is 30 high, so the mouse at y 55 is in its middle.
    auto send = [&](int type, TCHAR key = 0, WPARAM w = 0) {
        TEventUI e;
        e.Type = type;
        e.pSender = row;
        e.chKey = key;
        e.wParam = w;
        e.ptMouse = {10, 55};
        row->DoEvent(e);
        page.pm.FlushAsyncNotify();
    };
    send(UIEVENT_BUTTONDOWN);
    EXPECT_TRUE(row->IsSelected());
    send(UIEVENT_BUTTONUP);
    EXPECT_EQ(page.rec.Count("itemclick:row2"), 1);
    send(UIEVENT_KEYDOWN, VK_RETURN);
    EXPECT_EQ(page.rec.Count("return:row2"), 1);
    send(UIEVENT_MOUSEENTER);
    EXPECT_TRUE(row->GetButtonState() & UISTATE_HOT);
    send(UIEVENT_MOUSELEAVE);
    EXPECT_FALSE(row->GetButtonState() & UISTATE_HOT);
    send(UIEVENT_TIMER, 0, 7);
    EXPECT_EQ(page.rec.Count("timer:row2"), 1);
    // The first context menu event must leave the count at 0. That makes the 1 after
    // SetContextMenuUsed belong to the second event alone.
    send(UIEVENT_CONTEXTMENU);
    EXPECT_EQ(page.rec.Count("menu:row2"), 0);
    row->SetContextMenuUsed(true);
    send(UIEVENT_CONTEXTMENU);
    EXPECT_EQ(page.rec.Count("menu:row2"), 1);

    // A disabled row ignores presses and double clicks; its Enter goes to the list without "return".
    auto* other = page.Find<CComboEditContainerElementUI>("row1");
    other->SetEnabled(false);
    TEventUI e;
    e.Type = UIEVENT_BUTTONDOWN;
    other->DoEvent(e);
    e.Type = UIEVENT_DBLCLICK;
    other->DoEvent(e);
    e.Type = UIEVENT_KEYDOWN;
    e.chKey = VK_RETURN;
    other->DoEvent(e);
    // Without this flush the zero counts below would prove nothing, as a notification could still
    // be waiting in the queue.
    page.pm.FlushAsyncNotify();
    EXPECT_FALSE(other->IsSelected());
    EXPECT_EQ(page.rec.Count("return:row1"), 0);
    EXPECT_EQ(page.rec.Count("itemactivate:row1"), 0);
}

// ---------------------------------------------------------------------------------------------
class HostWindow : public WindowImplBase {
public:
    LPCTSTR GetWindowClassName() const override { return "WndHostTest"; }
    // Returns the markup itself instead of a file name. The 40 high control above and the 50 wide
    // one to the left put the host at (50, 40) with a size of 120 by 60, the numbers the test
    // below expects.
    CDuiString GetSkinFile() override {
        return R"(<Window size="300,200"><VerticalLayout><Control height="40"/>
            <HorizontalLayout height="60"><Control width="50"/><Wnd name="host" width="120"/></HorizontalLayout>
            </VerticalLayout></Window>)";
    }
    CPaintManagerUI& pm() { return m_pm; }
};

class ChildWindow : public WindowImplBase {
public:
    LPCTSTR GetWindowClassName() const override { return "WndHostChild"; }
    // The 10 by 10 size differs from the host's 120 by 60, so a match after Attach can only come
    // from the host resizing the window.
    CDuiString GetSkinFile() override { return R"(<Window size="10,10"><VerticalLayout bkcolor="#FF00FF00"/></Window>)"; }
};

TEST_F(ListControlsTest, TheWindowHostKeepsItsWindowInThePlaceAndVisibilityOfTheControl) {
    HostWindow window;
    // The window is created at (40, 30) and not at the origin, so client and screen coordinates
    // differ and a mix-up of the two would show.
    ASSERT_NE(window.Create(nullptr, "host", WS_POPUP | WS_VISIBLE, 0, 40, 30, 300, 200), nullptr);
    // The layout has to have run before GetPos is read, or the host would have no place to compare
    // with.
    window.pm().Render();
    auto* host = static_cast<CWndUI*>(window.pm().FindControl("host"));
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->GetClass(), "Wnd");
    const RECT rc = host->GetPos();
    ASSERT_EQ(rc.left, 50);
    ASSERT_EQ(rc.top, 40);

    // Nothing attached, or a window that is gone: nothing happens.
    host->SetPos(rc);
    host->SetVisible(true);

    // A Qt child of the window: client coordinates.
    auto* child = new QWidget(window.GetWidget());
    host->Attach(child);
    // No SetPos comes between Attach and this check: attaching alone has to place the window.
    EXPECT_EQ(child->geometry(), QRect(50, 40, 120, 60));
    // isVisibleTo asks whether the child would show if its window did, so the answer depends on
    // the host's show and hide calls and not on the state of the top-level window.
    EXPECT_TRUE(child->isVisibleTo(window.GetWidget()));
    host->SetVisible(false);
    EXPECT_FALSE(child->isVisibleTo(window.GetWidget()));
    host->SetVisible(true);
    delete child;  // the control never owned it
    // The deleted widget is still the attached one at this point, so the host has to notice that
    // it is gone before moving it.
    host->SetPos(rc);

    // Another of our windows, owned but not a child: screen coordinates over the control.
    ChildWindow popup;
    ASSERT_NE(popup.Create(window.GetHWND(), "popup", WS_POPUP, 0, 0, 0, 10, 10), nullptr);
    host->Attach(popup.GetHWND());
    RECT frame, placed;
    GetWindowRect(window.GetHWND(), &frame);
    GetWindowRect(popup.GetHWND(), &placed);
    EXPECT_EQ(placed.left, frame.left + 50);
    EXPECT_EQ(placed.top, frame.top + 40);
    EXPECT_EQ(placed.right - placed.left, 120);
    // The popup was created without WS_VISIBLE, so it is visible here only because the host passed
    // on its own visibility when attaching.
    EXPECT_TRUE(IsWindowVisible(popup.GetHWND()));
    // In DuiLib a container passes its visibility down to its children through SetInternVisible,
    // so the attached window has to follow this call as well as SetVisible.
    host->SetInternVisible(false);
    EXPECT_FALSE(IsWindowVisible(popup.GetHWND()));

    // One of our windows as a child: client coordinates.
    ChildWindow inner;
    ASSERT_NE(inner.Create(window.GetHWND(), "inner", WS_CHILD, 0, 0, 0, 10, 10), nullptr);
    // The host was hidden for the popup check. It is shown again before inner is attached, since
    // an attached window takes over the host's visibility.
    host->SetInternVisible(true);
    host->Attach(inner.GetHWND());
    EXPECT_EQ(inner.GetWidget()->geometry(), QRect(50, 40, 120, 60));
    EXPECT_TRUE(inner.GetWidget()->isVisibleTo(window.GetWidget()));
    DestroyWindow(inner.GetHWND());
    host->SetPos(rc);  // gone: nothing happens
    // Attach takes a window handle or a widget, and the cast picks the widget form for the null
    // that detaches.
    host->Attach(static_cast<QWidget*>(nullptr));
    DestroyWindow(popup.GetHWND());
    DestroyWindow(window.GetHWND());
}

// ---------------------------------------------------------------------------------------------
QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y); }

// Puts the attributes into the ChartView tag as they are, so callers supply the names and quotes
// themselves. The white background makes a pixel the chart has not painted read as white.
std::string ChartXml(const std::string& attributes) {
    return R"(<Window size="300,200"><VerticalLayout bkcolor="#FFFFFFFF"><ChartView name="chart" )" + attributes +
           R"(/></VerticalLayout></Window>)";
}

TEST_F(ListControlsTest, ChartAttributesCompareExactly) {
    // The control knows the view by the spelling "histpgram", and skins have to use it. For flags
    // only the lower-case "true" counts, so showtext="True" ends up off.
    Page page(skin.path, ChartXml(R"(view="histpgram" showtext="True" showhtml="true" pillarimagewidth="12")"), 300, 200);
    auto* chart = page.Find<CChartViewUI>("chart");
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->GetView(), 1);
    EXPECT_FALSE(chart->IsShowText());
    EXPECT_TRUE(chart->IsShowHtml());
    EXPECT_EQ(chart->GetPillarWidth(), 12);
    for (const char* other : {"Pie", "histogram", "pie "}) {
        // An unknown value leaves the view as it was: it stays at 1 instead of falling back to the
        // pie, which is 0.
        chart->SetAttribute("view", other);
        EXPECT_EQ(chart->GetView(), 1) << other;
    }
    chart->SetAttribute("view", "pie");
    EXPECT_EQ(chart->GetView(), 0);
    chart->SetAttribute("View", "histpgram");
    EXPECT_EQ(chart->GetView(), 0) << "attribute names compare with case";
    // The palette has 18 colours and the index wraps, so 18 gives the first one again.
    EXPECT_EQ(CChartViewUI::PieColor(18), CChartViewUI::PieColor(0));
    EXPECT_EQ(CChartViewUI::PieColor(1), 0xFF015AFFu);
}

TEST_F(ListControlsTest, ThePieSharesTheCircleAndItsLegendAt96And144Dpi) {
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        Page page(skin.path, ChartXml(R"(view="pie")"), 300, 200, dpi);
        auto* chart = page.Find<CChartViewUI>("chart");
        const RECT r = chart->GetPos();
        const int W = r.right - r.left, H = r.bottom - r.top;
        // Only the control's own parts while there are no items.
        QImage empty = page.pm.Snapshot();
        EXPECT_EQ(At(empty, r.left + W / 2, r.top + H / 2), qRgb(255, 255, 255));
        chart->AddItem("first", 3);
        chart->AddItem("second", 1);
        QImage img = page.pm.Snapshot();
        if (const char* keep = getenv("PYR_KEEP_SNAPSHOTS"); keep && *keep)
            img.save(QString::fromStdString(skin.File("pie_" + std::to_string(dpi) + ".png")));
        // Repeats the control's own geometry: 100 pixels go to the legend and 5 to the margin on
        // each side. A 300 by 200 control leaves 190 by 190, so the circle is 190 wide and its
        // centre lies at (100, 100). The same pixel constants hold at both DPI values.
        const int aw = W - 100 - 10, ah = H - 10, d = std::min(aw, ah);
        const int x = r.left + 5 + (aw - d) / 2, y = r.top + 5 + (ah - d) / 2;
        const int cx = x + d / 2, cy = y + d / 2;
        // 270 degrees of the first colour from 0 (the x axis) clockwise, then the second.
        EXPECT_EQ(At(img, cx + d / 4, cy + d / 4), 0xFFF5963Fu);  // 45 degrees
        EXPECT_EQ(At(img, cx - d / 4, cy - d / 4), 0xFFF5963Fu);  // 225 degrees
        EXPECT_EQ(At(img, cx + d / 4, cy - d / 4), 0xFF015AFFu);  // 315 degrees
        // The legend squares beside the circle, 22 pixels apart.
        int y0 = r.top + (ah - 18 * 2 - 4 * 2) / 2;
        // The legend is centred on the circle's height, for two items (190 - 36 - 8) / 2 = 73, but
        // never starts above the 5 pixel margin.
        if (y0 <= r.top + 5) y0 = r.top + 5;
        EXPECT_EQ(At(img, x + d + 10 + 9, y0 + 9), 0xFFF5963Fu);
        EXPECT_EQ(At(img, x + d + 10 + 9, y0 + 22 + 9), 0xFF015AFFu);
        // The item names in black beside the squares.
        bool dark = false;
        // Glyph shapes depend on the font, so one dark pixel anywhere in the strip beside the
        // first square is enough. The strip starts 23 pixels in, past the 18 pixel square.
        for (int px = x + d + 10 + 23; px < x + d + 10 + 118 && !dark; ++px)
            for (int py = y0; py < y0 + 18 && !dark; ++py) dark = QColor(At(img, px, py)).lightness() < 80;
        EXPECT_TRUE(dark);
    }
}

TEST_F(ListControlsTest, AChartWithNothingToShareOutDrawsNoDataPart) {
    Page page(skin.path, ChartXml(R"(view="pie" showtext="false")"), 300, 200);
    auto* chart = page.Find<CChartViewUI>("chart");
    const RECT r = chart->GetPos();
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    // The totals are 0 and -2. Neither can be divided into shares, so the centre of the control,
    // where the circle would be, stays white.
    for (double v : {0.0, -2.0}) {
        chart->ClearItems();
        chart->AddItem("a", v);
        chart->AddItem("b", 0);
        QImage img = page.pm.Snapshot();
        EXPECT_EQ(At(img, cx, cy), qRgb(255, 255, 255)) << v;
    }
    // Without the legend the circle is centred in the whole control.
    chart->ClearItems();
    for (int i = 0; i < 19; ++i) chart->AddItem("x", 1);
    QImage img = page.pm.Snapshot();
    // The height is the shorter side, so it sets the diameter: 190 for a control 200 high.
    const int d = (r.bottom - r.top) - 10;
    EXPECT_NE(At(img, cx, cy), qRgb(255, 255, 255));
    EXPECT_EQ(At(img, cx + d / 2 - 3, cy + 1), 0xFFF5963Fu) << "the 19th item takes the first colour again";
}

TEST_F(ListControlsTest, TheHistogramScalesItsBarsAndStopsWhereItWouldDivideByNothing) {
    const std::string attrs =
        R"(view="histpgram" shadowimage="shadow.png" shadowimageheight="10" pillarimage="pillar.png" pillarimagewidth="20")";
    Page page(skin.path, ChartXml(attrs), 300, 200);
    auto* chart = page.Find<CChartViewUI>("chart");
    const RECT r = chart->GetPos();
    const int W = r.right - r.left, H = r.bottom - r.top;
    QImage empty = page.pm.Snapshot();
    EXPECT_EQ(At(empty, r.left + 5, r.bottom - 25 - 5), qRgb(0, 160, 0)) << "the shadow without items";

    chart->AddItem("a", 4);
    chart->AddItem("b", 2);
    QImage img = page.pm.Snapshot();
    if (const char* keep = getenv("PYR_KEEP_SNAPSHOTS"); keep && *keep) img.save(QString::fromStdString(skin.File("bars.png")));
    // For a control 300 by 200 the gap is 2 * 15 = 30 and the bars may be 175 high. The 20 pixel
    // bars then start at 30 and at 80, and adding 10 samples the middle of each.
    const int gap = 2 * (W / 20), avail = H - 25;
    const int x1 = r.left + gap, x2 = r.left + gap + gap + 20;
    EXPECT_EQ(At(img, x1 + 10, r.bottom - 25 - avail + 3), qRgb(0, 0, 255)) << "the largest bar is full height";
    // The value 2 is half the largest, so its bar is 175 / 2 = 87 pixels high. One sample 3 pixels
    // below the expected top and one 3 above it pin the height while allowing for rounding.
    EXPECT_EQ(At(img, x2 + 10, r.bottom - 25 - avail / 2 + 3), qRgb(0, 0, 255));
    EXPECT_NE(At(img, x2 + 10, r.bottom - 25 - avail / 2 - 3), qRgb(0, 0, 255)) << "half as high";

    // No positive value, or no bar width: the shadow alone.
    for (const char* width : {"20", "0", "-5"}) {
        chart->ClearItems();
        chart->SetAttribute("pillarimagewidth", width);
        // The comparison goes through std::string because == on two char pointers would compare
        // addresses. Width 20 gets only values that are not positive, while the other widths get a
        // good value, so each pass has a single reason to draw no bars.
        if (std::string(width) == "20") {
            chart->AddItem("a", 0);
            chart->AddItem("b", -3);
        } else {
            chart->AddItem("a", 5);
        }
        QImage none = page.pm.Snapshot();
        // The row lies 40 pixels above the base line, over the 10 pixel shadow but low enough to
        // cross a full-height bar. A step of 3 cannot pass over a bar 20 pixels wide.
        for (int x = r.left; x < r.right; x += 3)
            ASSERT_NE(At(none, x, r.bottom - 25 - 40), qRgb(0, 0, 255)) << width << " at " << x;
        EXPECT_EQ(At(none, r.left + 5, r.bottom - 25 - 5), qRgb(0, 160, 0));
    }
    // An image that fails to draw is dropped.
    chart->SetAttribute("shadowimage", "missing.png");
    // The image is tried when the chart is painted, so the snapshot has to come before the name is
    // read back, even though its picture is not used.
    page.pm.Snapshot();
    EXPECT_STREQ(chart->GetShadowImage(), "");
}

}  // namespace
