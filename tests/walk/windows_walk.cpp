// Walk 8, its window-manager part: the settings window opened from the caption stands in front of the main
// window and names it as its owner, and however it is closed the main window goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/walk.h"

namespace {

bool WindowShown(const std::string& name) {
    CPaintManagerUI* pm = walk::WindowNamed(name);
    CWindowWnd* w = pm ? CWindowWnd::FromHandle(pm->GetPaintWindow()) : nullptr;
    return w && ::IsWindowVisible(w->GetHWND());
}

// Where the window lies in the window manager's stacking, bottom first; -1 when it does not manage it.
int StackingPlace(walk::Story& s, walk::XWindow window) {
    const std::vector<walk::XWindow> order = s.Stacking();
    const auto it = std::find(order.begin(), order.end(), window);
    return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

// Opens the settings window from the caption and checks where the window manager put it.
void OpenSettings(walk::Story& s) {
    const walk::XWindow main = s.WindowOf("MainWnd");
    ASSERT_TRUE(s.Click(walk::Control("setbtn")));
    ASSERT_TRUE(s.Await("the settings window shown", [] { return WindowShown("SetWnd"); }));
    const walk::XWindow settings = s.WindowOf("SetWnd");
    ASSERT_NE(settings, 0u);
    ASSERT_TRUE(s.AwaitHere("the settings window managed and mapped",
                            [&] { return s.Mapped(settings) && StackingPlace(s, settings) >= 0; }));
    EXPECT_GT(StackingPlace(s, settings), StackingPlace(s, main)) << "stacked above the main window";
    EXPECT_EQ(s.TransientFor(settings), main) << s.NameOf(s.TransientFor(settings));
}

// However the settings window was closed, the caption's button opens it again.
void ExpectSettingsOpenAgain(walk::Story& s) {
    ASSERT_TRUE(s.Await("the settings window gone", [] { return !WindowShown("SetWnd"); }));
    ASSERT_TRUE(s.Click(walk::Control("setbtn")));
    EXPECT_TRUE(s.Await("the settings window shown again", [] { return WindowShown("SetWnd"); }));
}

TEST(WindowManagerWalk, TheSettingsWindowClosedByItsButtonOpensAgain) {
    walk::Rig rig;
    rig.Run([&](walk::Story& s) {
        OpenSettings(s);
        ASSERT_TRUE(s.Click(walk::Control("closebtn", "SetWnd")));
        ExpectSettingsOpenAgain(s);
    });
}

TEST(WindowManagerWalk, TheSettingsWindowClosedByTheWindowManagerOpensAgain) {
    walk::Rig rig;
    rig.Run([&](walk::Story& s) {
        OpenSettings(s);
        s.WmClose(s.WindowOf("SetWnd"));
        ExpectSettingsOpenAgain(s);
    });
}

}  // namespace
