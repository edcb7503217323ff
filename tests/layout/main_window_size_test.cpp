// The main window's size: 1450 x 900 at DPI 96, scaled by the DPI its monitor gives.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "tests/layout/main_window_fixture.h"

namespace {

class MainWindowSizeTest : public ::testing::Test, protected layouttest::MainWindowFixture {
protected:
    void SetUp() override { Start({"host-keyboard"}, 1); }
    void TearDown() override { Stop(); }
};

TEST_F(MainWindowSizeTest, IsItsSizeAtDpi96ScaledByTheDpiOfItsMonitor) {
    const struct {
        SIZE monitor;
        int dpi, width, height;
    } cases[] = {{{1366, 768}, 72, 1087, 675}, {{1600, 900}, 72, 1087, 675}, {{1920, 1080}, 96, 1450, 900},
                 {{2560, 1440}, 144, 2175, 1350}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.monitor.cx);
        wnd->monitorForTesting = c.monitor;
        wnd->FitWindowToMonitor();
        EXPECT_EQ(wnd->WindowDpi(), c.dpi);
        RECT r{};
        ::GetWindowRect(wnd->GetHWND(), &r);
        EXPECT_EQ(r.right - r.left, c.width);
        EXPECT_EQ(r.bottom - r.top, c.height);
        Settle();
        const SIZE client = Pm().GetClientSize();
        EXPECT_EQ(client.cx, c.width);
        EXPECT_EQ(client.cy, c.height);
        EXPECT_EQ(Pm().GetRoot()->GetPos().right, c.width);
    }
}

// A case that opens a window of its own, without the main window, finds the screen the main window's cases
// lay out on, whichever case of the process ran first.
TEST(LayoutScreenTest, IsTheScreenOfACaseWithoutTheMainWindow) {
    apptest::EnsureApp();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect work = screen->availableGeometry();
    EXPECT_EQ(work, QRect(0, 0, 2560, 1440)) << work.width() << " x " << work.height();
}

}  // namespace
