#include "ui_test_support.h"

#include "platform/duilib/UIWindow.h"

#include <algorithm>

#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

class CDialogWnd : public WindowImplBase {
public:
    std::vector<std::string> events;
    int initCount = 0;
    bool deleteOnFinal = false;
    bool* finalFlag = nullptr;
    bool destroyOnOk = false;  // OK destroys the window at once, as an owner closing it from the click does

    LPCTSTR GetWindowClassName() const override { return "TestDialog"; }
    CDuiString GetSkinFile() override { return "XML_DIALOG"; }
    void InitWindow() override { ++initCount; events.push_back("InitWindow"); }
    void Notify(TNotifyUI& msg) override {
        events.push_back(std::string(msg.sType.GetData()) + ":" + msg.pSender->GetName().GetData());
        WindowImplBase::Notify(msg);
    }
    void OnClick(TNotifyUI& msg) override {
        if (msg.pSender->GetName() == "okbtn" && destroyOnOk) ::DestroyWindow(m_hWnd);
        else if (msg.pSender->GetName() == "okbtn") Close(1);
        else if (msg.pSender->GetName() == "cancelbtn") Close(0);
        else WindowImplBase::OnClick(msg);
    }
    void OnFinalMessage(HWND h) override {
        WindowImplBase::OnFinalMessage(h);
        if (finalFlag) *finalFlag = true;
        if (deleteOnFinal) delete this;
    }
    CPaintManagerUI& pm() { return m_pm; }
    LRESULT HitTest(int x, int y) {
        POINT pt{x, y};
        ClientToScreen(m_hWnd, &pt);
        return SendMessage(WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    }
};

void LoadResources() {
    UseTestSkin();
    ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
}

QPoint CenterOf(CControlUI* c) {
    RECT r = c->GetPos();
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void Pump(int ms = 0) {
    QTest::qWait(ms);
    QCoreApplication::processEvents();
}

}  // namespace

TEST(Window, ModalResultComesFromCloseAndTheObjectMayDeleteItself) {
    LoadResources();
    auto* dlg = new CDialogWnd;
    bool finalled = false;
    dlg->finalFlag = &finalled;
    dlg->deleteOnFinal = true;
    ASSERT_NE(dlg->Create(nullptr, "dialog", WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
    HWND h = dlg->GetHWND();
    EXPECT_EQ(dlg->initCount, 1);
    QWidget* w = dlg->GetWidget();
    ASSERT_NE(w, nullptr);
    // The skin's size wins over the size given to Create.
    EXPECT_EQ(w->width(), 300);
    EXPECT_EQ(w->height(), 200);
    dlg->CenterWindow();
    CControlUI* ok = dlg->pm().FindControl("okbtn");
    ASSERT_NE(ok, nullptr);
    std::vector<std::string>* events = &dlg->events;
    std::vector<std::string> seen;
    QTimer::singleShot(50, [&]() {
        seen = *events;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CenterOf(ok));
    });
    UINT result = dlg->ShowModal();
    EXPECT_EQ(result, 1u);
    EXPECT_TRUE(finalled);
    EXPECT_FALSE(IsWindow(h));
    // windowinit came once, after InitWindow, before the click.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], "InitWindow");
    EXPECT_EQ(seen[1], "windowinit:root");
}

// The paint manager goes with the window while its click is handled: the release touches nothing after it.
TEST(Window, AClickThatDestroysItsWindowAndItsObjectEndsThere) {
    LoadResources();
    auto* dlg = new CDialogWnd;
    bool finalled = false;
    dlg->finalFlag = &finalled;
    dlg->deleteOnFinal = true;
    dlg->destroyOnOk = true;
    ASSERT_NE(dlg->Create(nullptr, "dialog", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
    const HWND h = dlg->GetHWND();
    Pump(20);
    const QPoint at = CenterOf(dlg->pm().FindControl("okbtn"));
    ::SendMessage(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x(), at.y()));
    ::SendMessage(h, WM_LBUTTONUP, 0, MAKELPARAM(at.x(), at.y()));
    EXPECT_TRUE(finalled);
    EXPECT_FALSE(IsWindow(h));
    Pump(20);
}

// A focus change that comes between a press and its release (the window manager's, on the first click after a
// modal window closed) leaves the click whole; a press whose button is no longer held is dropped with the focus.
TEST(Window, AFocusChangeBetweenPressAndReleaseKeepsAHeldClick) {
    LoadResources();
    CDialogWnd dlg;
    ASSERT_NE(dlg.Create(nullptr, "dialog", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
    Pump(20);
    QWidget* w = dlg.GetWidget();
    const QPoint at = CenterOf(dlg.pm().FindControl("okbtn"));
    const auto clicks = [&] { return std::count(dlg.events.begin(), dlg.events.end(), "click:okbtn"); };
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);

    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
    QCoreApplication::sendEvent(w, &out);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(clicks(), 1) << "the held press lost its click";

    // Messages alone hold no button.
    const HWND h = dlg.GetHWND();
    ::SendMessage(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x(), at.y()));
    QCoreApplication::sendEvent(w, &out);
    ::SendMessage(h, WM_LBUTTONUP, 0, MAKELPARAM(at.x(), at.y()));
    EXPECT_EQ(clicks(), 1);
    Pump();
}

// Two quick presses at one place are a double click, whose second press a button takes as no click; a modal
// run between them (its owner disabled and enabled again) makes the second press a click of its own. Qt
// delivers a quick second press as a double-click event alone, as it does from a real pointer.
TEST(Window, APressAfterAModalRunIsAClickNotTheSecondHalfOfADoubleClick) {
    LoadResources();
    CDialogWnd dlg;
    ASSERT_NE(dlg.Create(nullptr, "dialog", WS_POPUP | WS_VISIBLE, 0), nullptr);
    Pump(20);
    QWidget* w = dlg.GetWidget();
    const QPointF at = CenterOf(dlg.pm().FindControl("closebtn"));
    const auto count = [&](const char* what) { return std::count(dlg.events.begin(), dlg.events.end(), what); };
    ulong time = 1000;
    const auto press = [&](QEvent::Type type) {
        const QPointF global = w->mapToGlobal(at);
        QMouseEvent down(type, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        down.setTimestamp(time);
        QCoreApplication::sendEvent(w, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        up.setTimestamp(time + 10);
        QCoreApplication::sendEvent(w, &up);
        time += 100;  // well within the double-click time
    };
    press(QEvent::MouseButtonPress);
    press(QEvent::MouseButtonDblClick);
    EXPECT_EQ(count("click:closebtn"), 1);
    EXPECT_EQ(count("dbclick:closebtn"), 1);
    press(QEvent::MouseButtonPress);  // a first press again
    EXPECT_EQ(count("click:closebtn"), 2);
    ::EnableWindow(dlg.GetHWND(), FALSE);
    ::EnableWindow(dlg.GetHWND(), TRUE);
    press(QEvent::MouseButtonDblClick);
    EXPECT_EQ(count("click:closebtn"), 3) << "the press after the run was taken as a double click's second";
    EXPECT_EQ(count("dbclick:closebtn"), 1);
}

// A window that appears under a pointer at rest has been told of no move: the wheel still turns what lies
// under the pointer, not what lies at the last place the window knew.
TEST(Window, TheWheelTurnsWhatLiesUnderThePointerBeforeAnyMove) {
    LoadResources();
    struct CScrollWnd : WindowImplBase {
        LPCTSTR GetWindowClassName() const override { return "TestScroll"; }
        CDuiString GetSkinFile() override { return "XML_SCROLL"; }
        CPaintManagerUI& pm() { return m_pm; }
    } wnd;
    ASSERT_NE(wnd.Create(nullptr, "scroll", WS_POPUP | WS_VISIBLE, 0), nullptr);
    Pump(20);
    wnd.pm().Render();
    QWidget* w = wnd.GetWidget();
    auto* list = static_cast<CContainerUI*>(wnd.pm().FindControl("list"));
    ASSERT_NE(list, nullptr);
    const auto wheel = [&](const char* over) {
        const QPointF at = CenterOf(wnd.pm().FindControl(over));
        QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        QCoreApplication::sendEvent(w, &e);
    };
    wheel("list");
    EXPECT_EQ(list->GetScrollPos().cy, 10);
    wheel("top");  // over a control that does not scroll, though the last place known lies in the list
    EXPECT_EQ(list->GetScrollPos().cy, 10);
    wheel("list");
    EXPECT_EQ(list->GetScrollPos().cy, 20);
    wnd.Close();
    Pump();
}

TEST(Window, CloseButtonIsLeftToTheWindowAndSystemCloseCloses) {
    LoadResources();
    CDialogWnd dlg;
    ASSERT_NE(dlg.Create(nullptr, "dialog", WS_POPUP | WS_VISIBLE, 0), nullptr);
    Pump(20);
    QWidget* w = dlg.GetWidget();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, CenterOf(dlg.pm().FindControl("closebtn")));
    Pump();
    EXPECT_TRUE(IsWindow(dlg.GetHWND()));
    EXPECT_TRUE(IsWindowVisible(dlg.GetHWND()));
    HWND h = dlg.GetHWND();
    dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(dlg.GetHWND(), nullptr);
}

TEST(Window, CaptionAndSizeBoxHitTests) {
    LoadResources();
    CDialogWnd dlg;
    ASSERT_NE(dlg.Create(nullptr, "dialog", WS_POPUP | WS_VISIBLE, 0), nullptr);
    Pump(20);
    dlg.pm().Render();
    struct { int x, y; LRESULT hit; } table[] = {
        {1, 1, HTTOPLEFT},   {150, 1, HTTOP},      {298, 1, HTTOPRIGHT},   {1, 100, HTLEFT},
        {298, 100, HTRIGHT}, {1, 198, HTBOTTOMLEFT}, {150, 198, HTBOTTOM}, {298, 198, HTBOTTOMRIGHT},
        {100, 15, HTCAPTION},  // the title label is static
        {285, 15, HTCLIENT},   // the close button takes its own clicks
        {150, 100, HTCLIENT},
    };
    for (auto& row : table) EXPECT_EQ(dlg.HitTest(row.x, row.y), row.hit) << row.x << "," << row.y;
}

TEST(Window, SnapshotShowsSkinAndRoundCorners) {
    LoadResources();
    CDialogWnd dlg;
    ASSERT_NE(dlg.Create(nullptr, "dialog", WS_POPUP, 0), nullptr);
    QImage img = dlg.pm().Snapshot();
    ASSERT_EQ(img.width(), 300);
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);                  // cut by the round corner
    EXPECT_EQ(img.pixel(150, 100), qRgb(0x20, 0x40, 0x80));  // body
    EXPECT_EQ(img.pixel(100, 10), qRgb(0x10, 0x20, 0x40));   // caption
    EXPECT_EQ(img.pixel(285, 15), qRgb(0xC0, 0, 0));         // close button
    TempFile out("dialog.png");
    EXPECT_TRUE(dlg.pm().SaveSnapshot(out.c_str()));
    dlg.Close(0);
    Pump();
}

// What the window system shows is the manager's buffer as a Source draw leaves it in the store, after the
// first paint and after a translucent change to one control (only its part repainted and copied).
TEST(Window, TheShownWindowHoldsTheBufferAsASourceDrawLeavesIt) {
    LoadResources();
    // Only there does the screen's grab read the window's store back (an X server gives its own copy).
    if (QGuiApplication::platformName() != "offscreen") GTEST_SKIP() << "reads the offscreen store";
    CDialogWnd dlg;
    ASSERT_NE(dlg.Create(nullptr, "dialog", WS_POPUP | WS_VISIBLE, 0), nullptr);
    Pump(20);
    QWidget* w = dlg.GetWidget();
    auto expectShown = [&](const char* when) {
        const QImage shown = w->screen()->grabWindow(w->winId()).toImage();
        const QImage& buf = dlg.pm().GetBackBuffer();
        ASSERT_EQ(shown.size(), buf.size()) << when;
        QImage want(shown.size(), shown.format());
        want.fill(Qt::black);
        QPainter p(&want);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, buf);
        p.end();
        EXPECT_EQ(shown, want) << when;
        EXPECT_EQ(shown.pixel(150, 100), qRgb(0x20, 0x40, 0x80)) << when;  // the body
    };
    expectShown("first paint");
    CControlUI* ok = dlg.pm().FindControl("okbtn");
    ASSERT_NE(ok, nullptr);
    ok->SetBkColor(0x8040C020);
    Pump(20);
    expectShown("one control changed");
    EXPECT_EQ(w->grab().toImage().convertToFormat(QImage::Format_RGB32),
              w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32));
    // A buffer smaller than the window (its layout not caught up with a resize): past the buffer the
    // window shows the palette's background, not what was there before.
    dlg.pm().SetClientSize(200, 120);
    dlg.pm().Invalidate();
    w->update();
    Pump(20);
    const QImage shrunk = w->screen()->grabWindow(w->winId()).toImage();
    const QRgb background = w->palette().color(QPalette::Window).rgb();
    for (const QPoint& at : {QPoint(250, 100), QPoint(150, 150), QPoint(299, 199)})
        EXPECT_EQ(shrunk.pixel(at), background) << at.x() << "," << at.y();
    EXPECT_EQ(shrunk.pixel(100, 60), dlg.pm().GetBackBuffer().pixel(100, 60));
    dlg.Close(0);
    Pump();
}

TEST(Window, BadSkinFailsCreate) {
    LoadResources();
    struct Bad : CDialogWnd {
        CDuiString GetSkinFile() override { return "missing.xml"; }
    } bad;
    EXPECT_EQ(bad.Create(nullptr, "bad", WS_POPUP, 0), nullptr);
    EXPECT_EQ(bad.GetHWND(), nullptr);
}

// Collects Qt's warnings while it lives.
class QtWarnings {
public:
    QtWarnings() {
        Lines().clear();
        m_prev = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg) Lines().push_back(text.toStdString());
        });
    }
    ~QtWarnings() { qInstallMessageHandler(m_prev); }
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    QtMessageHandler m_prev = nullptr;
};

TEST(Window, HidingShowingAndRaisingKeepTheOneNativeWindow) {
    LoadResources();
    QtWarnings warnings;
    CDialogWnd dlg;
    ASSERT_NE(dlg.Create(nullptr, "dialog", WS_POPUP | WS_VISIBLE, 0), nullptr);
    Pump(20);
    QWidget* w = dlg.GetWidget();
    const WId id = w->winId();
    QWindow* native = w->windowHandle();
    HWND h = dlg.GetHWND();
    for (int round = 0; round < 2; ++round) {
        ShowWindow(h, SW_HIDE);
        Pump();
        EXPECT_FALSE(IsWindowVisible(h));
        ShowWindow(h, SW_SHOWNORMAL);
        // The show request's raise: topmost and back, as the main window does it.
        SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        Pump();
        EXPECT_TRUE(IsWindowVisible(h));
        EXPECT_EQ(w->winId(), id);
        EXPECT_EQ(w->windowHandle(), native);
    }
    EXPECT_EQ(QtWarnings::Lines(), std::vector<std::string>{});
}

TEST(Window, DraggingTheCaptionMovesTheWindowWithoutASystemMove) {
    // The offscreen platform has no window manager move, as a bare X server has none.
    LoadResources();
    CDialogWnd dlg;
    ASSERT_NE(dlg.Create(nullptr, "dialog", WS_POPUP | WS_VISIBLE, 0, 100, 100, 300, 200), nullptr);
    Pump(20);
    dlg.pm().Render();
    QWidget* w = dlg.GetWidget();
    const QPoint start = w->pos();
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QPointF global = w->mapToGlobal(QPointF(local));
        QMouseEvent e(type, QPointF(local), global, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, QPoint(100, 15), Qt::LeftButton);  // on the title label
    send(QEvent::MouseMove, QPoint(140, 35), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(130, 45), Qt::LeftButton);  // relative to the window as it moved
    EXPECT_EQ(w->pos(), start + QPoint(70, 50));
    send(QEvent::MouseButtonRelease, QPoint(100, 15), Qt::NoButton);
    send(QEvent::MouseMove, QPoint(150, 100), Qt::NoButton);
    EXPECT_EQ(w->pos(), start + QPoint(70, 50));
    // A press on the body is no drag.
    send(QEvent::MouseButtonPress, QPoint(150, 100), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(170, 120), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, QPoint(170, 120), Qt::NoButton);
    EXPECT_EQ(w->pos(), start + QPoint(70, 50));
}
