// Walk 8, its window-manager part: every owned window (the settings window of a first start's offer and
// from the caption, the cloud, Razov Iriz, message boxes, the device settings, the calibration, the
// game-mode editor and the light synchronisation) names its owner to the window manager and stands in
// front of it; a click on the owner of a modal window brings that window back; and however it is closed
// (its button, the window manager, another program destroying it) its run ends and the owner goes on.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/walk.h"
#include "tests/walk/x_display.h"

namespace {

// Window's thread: the widget of a window by its paint manager's name.
QWidget* WidgetNamed(const std::string& name) {
    CPaintManagerUI* pm = walk::WindowNamed(name);
    CWindowWnd* w = pm ? CWindowWnd::FromHandle(pm->GetPaintWindow()) : nullptr;
    return w ? w->GetWidget() : nullptr;
}

bool WindowShown(const std::string& name) {
    QWidget* w = WidgetNamed(name);
    return w && w->isVisible();
}

// Where the window lies in the window manager's stacking, bottom first; -1 when it does not manage it.
int StackingPlace(walk::Story& s, walk::XWindow window) {
    const std::vector<walk::XWindow> order = s.Stacking();
    const auto it = std::find(order.begin(), order.end(), window);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

bool Above(walk::Story& s, walk::XWindow window, walk::XWindow owner) {
    const int w = StackingPlace(s, window), o = StackingPlace(s, owner);
    return w >= 0 && o >= 0 && w > o;
}

// Runs an opener on the window's thread after the story's call has returned: a modal window's run holds
// the thread that opens it.
void OpenLater(walk::Story& s, std::function<void()> open) {
    s.Ui([&] { QTimer::singleShot(0, std::move(open)); });
}

enum class Closing { Button, WindowManager, Destroyed };

// The window as the window manager has it: named owner, above it, and for a modal window in front; a click
// on the owner beside it brings it back. Then it is closed, and its owner takes input again.
void ExpectOwnedWindow(walk::Story& s, const std::string& window, const std::string& owner, bool modal,
                       Closing closing = Closing::WindowManager) {
    SCOPED_TRACE(window);
    ASSERT_TRUE(s.Await(window + " shown", [&] { return WindowShown(window); }));
    const walk::XWindow self = s.WindowOf(window), ownerX = s.WindowOf(owner);
    ASSERT_NE(self, 0u);
    ASSERT_TRUE(s.AwaitHere(window + " managed in front of " + owner, [&] {
        return s.Mapped(self) && Above(s, self, ownerX) && (!modal || s.Active() == self);
    }));
    EXPECT_EQ(s.TransientFor(self), ownerX) << s.NameOf(s.TransientFor(self));
    if (modal) {
        // A point of the owner that the window does not cover; the owner takes no input while the run lasts.
        const auto at = s.Ui([&]() -> std::vector<int> {
            QWidget* o = WidgetNamed(owner);
            QWidget* w = WidgetNamed(window);
            if (!o || !w) return {};
            const QRect inner = o->frameGeometry().adjusted(6, 6, -6, -6), covered = w->frameGeometry().adjusted(-6, -6, 6, 6);
            for (int y = inner.bottom(); y > inner.top(); y -= 4)
                for (int x = inner.left(); x < inner.right(); x += 4)
                    if (!covered.contains(x, y)) return {x, y};
            return {};
        });
        // A window that covers all of its owner leaves nothing of it to click.
        if (at.size() == 2) {
            walk::XDisplay& x = walk::XDisplay::Get();
            x.Move(at[0], at[1]);
            x.Button(1, true);
            x.Button(1, false);
            s.Settle();
            EXPECT_TRUE(s.AwaitHere("a click on " + owner + " brings " + window + " back",
                                    [&] { return s.Active() == self && Above(s, self, ownerX); }));
        }
    }
    switch (closing) {
    case Closing::Button: ASSERT_TRUE(s.Click(walk::Control("closebtn", window))); break;
    case Closing::WindowManager: s.WmClose(self); break;
    case Closing::Destroyed: walk::XDisplay::Get().Destroy(self); break;
    }
    ASSERT_TRUE(s.Await(window + " gone", [&] { return !WindowShown(window); }));
    EXPECT_TRUE(s.Await(owner + " takes input again", [&] {
        QWidget* o = WidgetNamed(owner);
        return o && o->isEnabled();
    }));
}

// However the settings window was closed, the caption's button opens it again.
void ExpectSettingsOpenAgain(walk::Story& s) {
    ASSERT_TRUE(s.Click(walk::Control("setbtn")));
    ExpectOwnedWindow(s, "SetWnd", "MainWnd", true);
}

TEST(WindowManagerWalk, TheSettingsWindowClosedByItsButtonOpensAgain) {
    walk::Rig rig;
    rig.Run([&](walk::Story& s) {
        ASSERT_TRUE(s.Click(walk::Control("setbtn")));
        ExpectOwnedWindow(s, "SetWnd", "MainWnd", true, Closing::Button);
        ExpectSettingsOpenAgain(s);
    });
}

TEST(WindowManagerWalk, TheSettingsWindowClosedByTheWindowManagerOpensAgain) {
    walk::Rig rig;
    rig.Run([&](walk::Story& s) {
        ASSERT_TRUE(s.Click(walk::Control("setbtn")));
        ExpectOwnedWindow(s, "SetWnd", "MainWnd", true, Closing::WindowManager);
        ExpectSettingsOpenAgain(s);
    });
}

TEST(WindowManagerWalk, TheSettingsWindowDestroyedByAnotherProgramOpensAgain) {
    walk::Rig rig;
    rig.Run([&](walk::Story& s) {
        ASSERT_TRUE(s.Click(walk::Control("setbtn")));
        ExpectOwnedWindow(s, "SetWnd", "MainWnd", true, Closing::Destroyed);
        ExpectSettingsOpenAgain(s);
    });
}

// At a first start the server offers an update: the settings window opens by itself, in front of the main
// window, which shows once its first scan is done; closed by the window manager or destroyed by another
// program, its run ends.
void FirstStartsOffer(Closing closing) {
    walk::Options options;
    options.offerUpdates = true;
    walk::Rig rig(options);
    rig.Run([&](walk::Story& s) {
        ExpectOwnedWindow(s, "SetWnd", "MainWnd", true, closing);
        ExpectSettingsOpenAgain(s);
    });
}

TEST(WindowManagerWalk, TheSettingsWindowOfAFirstStartsOfferOpensInFrontAndTheWindowManagersCloseEndsIt) {
    FirstStartsOffer(Closing::WindowManager);
}

TEST(WindowManagerWalk, TheSettingsWindowOfAFirstStartsOfferOpensInFrontAndItsDestructionEndsIt) {
    FirstStartsOffer(Closing::Destroyed);
}

TEST(WindowManagerWalk, EveryOwnedWindowNamesItsOwnerAndStandsInFrontOfIt) {
    walk::Rig rig;
    rig.Run([&](walk::Story& s) {
        // The main window at the size of its own layout, so that the windows it opens leave some of it free.
        s.Ui([] { ::SetWindowPos(walk::MainWindow()->GetHWND(), nullptr, 40, 40, 1450, 900, SWP_NOZORDER | SWP_NOACTIVATE); });
        s.Settle();
        ASSERT_TRUE(s.Click(walk::Control("cloudbtn")));
        ExpectOwnedWindow(s, "CloudWnd", "MainWnd", true);
        ASSERT_TRUE(s.Click(walk::Control("smarteyesbtn")));
        ExpectOwnedWindow(s, "SmartEyesWnd", "MainWnd", true);
        OpenLater(s, [] { ShowMessageBox(walk::MainWindow()->GetHWND(), "Title", "Text", 96, false, 1); });
        ExpectOwnedWindow(s, "MsgWnd", "MainWnd", true);
        OpenLater(s, [] {
            const std::uint8_t flags[1] = {0};
            walk::MainWindow()->OpenHostDeviceSetWindow(flags, 1, 1, 0, 1);
        });
        ExpectOwnedWindow(s, "DeviceSetWnd", "MainWnd", true);
        OpenLater(s, [] { walk::MainWindow()->OpenMouseCorrectWnd(); });
        ExpectOwnedWindow(s, "BrenxMoueseCorrectWnd", "MainWnd", true);
        OpenLater(s, [] {
            static CControlUI tile;
            tile.SetName("brenx_gm_add");
            walk::MainWindow()->OnGameModeAdd(&tile);
        });
        ExpectOwnedWindow(s, "GMEditWnd", "MainWnd", true);
        s.Ui([] { walk::MainWindow()->OpenLightSyncWindow(Json::Value(Json::objectValue), "", 0); });
        ExpectOwnedWindow(s, "SynchroLightWnd", "MainWnd", false);
        // A message box of the settings window belongs to the settings window.
        ASSERT_TRUE(s.Click(walk::Control("setbtn")));
        ASSERT_TRUE(s.Await("the settings window shown", [] { return WindowShown("SetWnd"); }));
        OpenLater(s, [] {
            CPaintManagerUI* pm = walk::WindowNamed("SetWnd");
            if (pm) ShowMessageBox(pm->GetPaintWindow(), "Title", "Text", 96, false, 0);
        });
        ExpectOwnedWindow(s, "MsgWnd", "SetWnd", true);
        ExpectOwnedWindow(s, "SetWnd", "MainWnd", true);
    });
}

}  // namespace
