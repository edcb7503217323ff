// The main window on the screen the binary runs on: wholly on the screen, its caption's buttons in reach.
#include <gtest/gtest.h>

#include "app/main_wnd.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/walk.h"

namespace {

// The rectangle is copied out of the UI call, so the bounds are compared here against plain
// numbers.
TEST(ScreenWalk, TheMainWindowLiesOnTheScreenWithItsCaptionButtonsInReach) {
    walk::Rig rig;
    rig.Run([&](walk::Story& s) {
        const walk::ScreenSize screen = walk::ChosenScreen();
        const auto corners = s.Ui([] {
            CMainWnd* w = walk::MainWindow();
            RECT r{};
            if (w) ::GetWindowRect(w->GetHWND(), &r);
            return r;
        });
        SCOPED_TRACE(std::to_string(screen.width) + " x " + std::to_string(screen.height));
        EXPECT_GE(corners.left, 0);
        EXPECT_GE(corners.top, 0);
        // Right and bottom are exclusive edges, so equality is allowed: a window from 0 to 1280
        // exactly fills a screen 1280 wide.
        EXPECT_LE(corners.right, screen.width);
        EXPECT_LE(corners.bottom, screen.height);
        // Without a main window the rectangle stays all zeros and passes the four bounds above;
        // this check fails it.
        EXPECT_GT(corners.right - corners.left, 0);
        for (const char* button : {"setbtn", "skinbtn", "cloudbtn", "minbtn", "closebtn"})
            EXPECT_TRUE(s.Where(walk::Control(button))) << button;
        s.Shot("main-window");
    });
}

}  // namespace
