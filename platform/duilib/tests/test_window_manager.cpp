// Owned and modal windows under a window manager (openbox on a private X server): the manager learns
// each popup's owner, keeps it above the owner, a click on the owner of a modal window brings the modal
// window back, and a close by the manager or by another program ends a modal run.
#include "platform/duilib/tests/ui_test_support.h"
#include "platform/duilib/tests/wm_display.h"

#include "platform/duilib/UIWindow.h"

#include <QTimer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace uitest;

namespace {

class CTestWnd : public WindowImplBase {
public:
    explicit CTestWnd(const char* skin) : m_skin(skin) {}
    LPCTSTR GetWindowClassName() const override { return "WmTestWnd"; }
    CDuiString GetSkinFile() override { return m_skin; }
    // What the window does with the system close: the default (its WM_CLOSE destroys it), a close with a
    // code posted to itself (as windows that stop workers first do), or nothing at all.
    enum class OnClose { Default, PostsCode, Refuses } onClose = OnClose::Default;
    int sysCloses = 0;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override {
        if ((wParam & 0xFFF0) == SC_CLOSE) ++sysCloses;
        if ((wParam & 0xFFF0) == SC_CLOSE && onClose != OnClose::Default) {
            if (onClose == OnClose::PostsCode) Close(5);
            bHandled = TRUE;
            return 0;
        }
        return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
    }

private:
    const char* m_skin;
};

wmtest::XWindow XidOf(HWND h) {
    QWidget* w = CWindowWnd::FromHandle(h) ? CWindowWnd::FromHandle(h)->GetWidget() : nullptr;
    return w ? static_cast<wmtest::XWindow>(w->internalWinId()) : 0;
}

class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!wm.Unavailable().empty()) GTEST_SKIP() << wm.Unavailable();
        UseTestSkin();
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
        ASSERT_NE(owner.Create(nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 200, 150, 0, 0), nullptr);
        ASSERT_TRUE(wmtest::PumpUntil([&] { return wm.Managed(XidOf(owner)); }));
    }
    void TearDown() override {
        if (IsWindow(owner.GetHWND())) ::DestroyWindow(owner.GetHWND());
        CResourceManager::GetInstance()->Release();
    }
    // A point of the owner's that the popup does not cover (the popup is centred on it).
    QPoint OwnerPointBesidePopup() {
        const QRect r = owner.GetWidget()->frameGeometry();
        return QPoint(r.left() + 40, r.bottom() - 40);
    }

    wmtest::WmDisplay& wm = wmtest::WmDisplay::Get();
    CTestWnd owner{"XML_MAIN"};
};

TEST_F(WindowManagerTest, AModalPopupNamesItsOwnerStaysAboveItAndAClickOnTheOwnerBringsItBack) {
    CTestWnd popup("XML_DIALOG");
    ASSERT_NE(popup.Create(owner, "popup", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
    popup.CenterWindow();
    int presses = 0;
    struct PressCounter : QObject {
        int* n;
        explicit PressCounter(int* count) : n(count) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::MouseButtonPress) ++*n;
            return false;
        }
    } counter(&presses);
    owner.GetWidget()->installEventFilter(&counter);
    bool checked = false;
    QTimer::singleShot(0, [&] {
        const wmtest::XWindow self = XidOf(popup), ownerX = XidOf(owner);
        const bool shown = wmtest::PumpUntil([&] { return wm.Managed(self) && wm.Active() == self; });
        EXPECT_TRUE(shown);
        EXPECT_EQ(wm.TransientFor(self), ownerX);
        EXPECT_TRUE(wm.IsAbove(self, ownerX));
        // The press reaches the disabled owner after the manager has raised and focused it.
        const QPoint at = OwnerPointBesidePopup();
        wm.Click(at.x(), at.y());
        const bool pressed = wmtest::PumpUntil([&] { return presses > 0; });
        EXPECT_TRUE(pressed);
        EXPECT_TRUE(wmtest::PumpUntil([&] { return wm.Active() == self && wm.IsAbove(self, ownerX); }))
            << "active " << wm.Active() << ", popup " << self;
        checked = shown && pressed;
        popup.Close(1);
    });
    EXPECT_EQ(popup.ShowModal(), 1u);
    owner.GetWidget()->removeEventFilter(&counter);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

// The owner brought to the front as the main window brings itself (restored, made topmost and not again),
// also when it shows only after its modal window opened (a first start's offer), keeps its modal window
// in front of it.
// A window hidden and shown again without activation (a program in the tray shown by a device's arrival)
// leaves the focus with the window the person works in, also after input reached the program.
TEST_F(WindowManagerTest, AWindowShownAgainWithoutActivationLeavesTheFocusWhereItIs) {
    CTestWnd work("XML_MAIN");
    ASSERT_NE(work.Create(nullptr, "work", WS_POPUP | WS_VISIBLE, 0, 500, 150, 0, 0), nullptr);
    ASSERT_TRUE(wmtest::PumpUntil([&] { return wm.Managed(XidOf(work)); }));
    ::ShowWindow(owner.GetHWND(), SW_HIDE);
    ASSERT_TRUE(wmtest::PumpUntil([&] { return !wm.Managed(XidOf(owner)); }));
    // A click in the window worked in: the program's last input time is that click's.
    const QRect r = work.GetWidget()->frameGeometry();
    wm.Click(r.left() + 20, r.top() + 20);
    ASSERT_TRUE(wmtest::PumpUntil([&] { return wm.Active() == XidOf(work); }));
    ::ShowWindow(owner.GetHWND(), SW_SHOWNOACTIVATE);
    ASSERT_TRUE(wmtest::PumpUntil([&] { return wm.Managed(XidOf(owner)); }));
    // What the manager does with a new window it is not to focus has happened once it lists it; a little
    // more time for a focus change that would follow.
    wmtest::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(wm.Active(), XidOf(work));
    ::DestroyWindow(work.GetHWND());
}

TEST_F(WindowManagerTest, AnOwnerBroughtToTheFrontKeepsItsModalWindowInFrontOfIt) {
    for (bool hiddenFirst : {false, true}) {
        SCOPED_TRACE(hiddenFirst ? "owner shown after the modal window" : "owner shown before");
        if (hiddenFirst) ::ShowWindow(owner, SW_HIDE);
        CTestWnd popup("XML_DIALOG");
        ASSERT_NE(popup.Create(owner, "popup", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
        popup.CenterWindow();
        bool checked = false;
        QTimer::singleShot(0, [&] {
            const wmtest::XWindow self = XidOf(popup), ownerX = XidOf(owner);
            EXPECT_TRUE(wmtest::PumpUntil([&] { return wm.Active() == self; }));
            ::ShowWindow(owner, SW_RESTORE);
            ::SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            ::SetWindowPos(owner, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            ::SetForegroundWindow(owner);
            // Awaited until the owner is managed, then held for a while: the order must stay.
            EXPECT_TRUE(wmtest::PumpUntil([&] { return wm.Managed(ownerX); }));
            wmtest::PumpUntil([] { return false; }, 300);
            EXPECT_TRUE(wmtest::PumpUntil([&] { return wm.Active() == self && wm.IsAbove(self, ownerX); }));
            checked = true;
            popup.Close(1);
        });
        popup.ShowModal();
        EXPECT_TRUE(checked);
    }
}

struct CloseCase {
    const char* what;
    bool destroyed;  // by another program; else the manager's close
    CTestWnd::OnClose onClose;
    UINT result;  // of the modal run
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.what; }

class ModalCloseTest : public WindowManagerTest, public ::testing::WithParamInterface<CloseCase> {};

// A window that refuses the manager's close stays (its choice); destroyed, its run ends all the same.
INSTANTIATE_TEST_SUITE_P(
    Closes, ModalCloseTest,
    ::testing::Values(CloseCase{"managers close, default", false, CTestWnd::OnClose::Default, 0u},
                      CloseCase{"managers close, posts its code", false, CTestWnd::OnClose::PostsCode, 5u},
                      CloseCase{"destroyed, default", true, CTestWnd::OnClose::Default, 0u},
                      CloseCase{"destroyed, posts its code", true, CTestWnd::OnClose::PostsCode, 5u},
                      CloseCase{"destroyed, refuses", true, CTestWnd::OnClose::Refuses, UINT(-1)}),
    [](const ::testing::TestParamInfo<CloseCase>& param) {
        std::string name = param.param.what;
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

TEST_P(ModalCloseTest, EndsTheModalRunAsTheWindowsOwnCloseDoes) {
    const CloseCase& c = GetParam();
    CTestWnd popup("XML_DIALOG");
    popup.onClose = c.onClose;
    ASSERT_NE(popup.Create(owner, "popup", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
    HWND h = popup.GetHWND();
    bool closed = false;
    auto forced = std::make_shared<bool>(false);
    QTimer::singleShot(0, [&] {
        const wmtest::XWindow self = XidOf(popup);
        EXPECT_TRUE(wmtest::PumpUntil([&] { return wm.Managed(self); }));
        if (c.destroyed) wm.Destroy(self);
        else wm.CloseByWindowManager(self);
        closed = true;
        // A run that does not end fails the test rather than hanging it.
        QTimer::singleShot(15000, [h, forced] {
            if (!IsWindow(h)) return;
            *forced = true;
            ::DestroyWindow(h);
        });
    });
    const UINT result = popup.ShowModal();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(*forced) << "the run did not end";
    EXPECT_EQ(result, c.result);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(WindowManagerTest, TheManagersCloseOfARefusingModalWindowLeavesItOpen) {
    CTestWnd popup("XML_DIALOG");
    popup.onClose = CTestWnd::OnClose::Refuses;
    ASSERT_NE(popup.Create(owner, "popup", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
    bool stayed = false;
    QTimer::singleShot(0, [&] {
        const wmtest::XWindow self = XidOf(popup);
        EXPECT_TRUE(wmtest::PumpUntil([&] { return wm.Managed(self); }));
        wm.CloseByWindowManager(self);
        EXPECT_TRUE(wmtest::PumpUntil([&] { return popup.sysCloses > 0; }));
        wmtest::PumpUntil([] { return false; }, 300);  // what a refused close might still do after it
        stayed = IsWindow(popup.GetHWND()) && wm.Managed(self);
        popup.Close(2);
    });
    EXPECT_EQ(popup.ShowModal(), 2u);
    EXPECT_TRUE(stayed);
}

// A window that is not modal and stays after its close (as the main window hides) shows again later
// with a native window of its own.
TEST_F(WindowManagerTest, AWindowThatOutlivesTheDestructionOfItsNativeWindowShowsAgain) {
    CTestWnd popup("XML_DIALOG");
    popup.onClose = CTestWnd::OnClose::Refuses;
    ASSERT_NE(popup.Create(owner, "popup", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 0, 0), nullptr);
    const wmtest::XWindow first = XidOf(popup);
    ASSERT_TRUE(wmtest::PumpUntil([&] { return wm.Managed(first); }));
    wm.Destroy(first);
    ASSERT_TRUE(wmtest::PumpUntil([&] { return XidOf(popup) != first; }));
    ::ShowWindow(popup, SW_SHOWNORMAL);
    const wmtest::XWindow second = XidOf(popup);
    EXPECT_TRUE(wmtest::PumpUntil([&] { return wm.Managed(second); }));
    EXPECT_EQ(wm.TransientFor(second), XidOf(owner));
    ::DestroyWindow(popup);
}

}  // namespace
