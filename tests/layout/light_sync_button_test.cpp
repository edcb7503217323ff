// "tongbu_btn" under the device list: offered while two listed devices can take one light, and a click on
// it opens the light-synchronisation window.
#include <gtest/gtest.h>

#include "device_io/main_messages.h"
#include "devset/synchro_light_wnd.h"
#include "tests/layout/main_window_fixture.h"

namespace {

using apptest::PumpUntil;

class LightSyncButtonTest : public ::testing::Test, protected layouttest::MainWindowFixture {
protected:
    void TearDown() override {
        if (wnd && wnd->lightSyncWindow) wnd->CloseLightSyncWindow();
        Stop();
    }
};

TEST_F(LightSyncButtonTest, TwoListedDevicesOfferItAndAClickOpensTheWindow) {
    Start({"keyboard-1205", "mouse-1215"}, 2);
    CControlUI* button = Find("tongbu_btn");
    ASSERT_NE(button, nullptr) << "the main skin has no light-synchronisation button";
    ASSERT_TRUE(PumpUntil([&] { return button->IsVisible(); })) << "two wired devices, no button";
    Settle();
    // In the device list panel, whole, under the list.
    const RECT b = button->GetPos(), list = List()->GetPos(), panel = Find("device_list_panel")->GetPos();
    EXPECT_GE(b.top, list.bottom);
    EXPECT_GE(b.left, panel.left);
    EXPECT_LE(b.right, panel.right);
    EXPECT_LE(b.bottom, panel.bottom);
    Click(button);
    ASSERT_TRUE(PumpUntil([&] { return wnd->lightSyncWindow != nullptr; })) << "the click opened nothing";
    EXPECT_TRUE(::IsWindowVisible(wnd->lightSyncWindow->GetHWND()));
}

// The window opens over the main window's left part (40, 175 at DPI 96, scaled): every listed row's tick,
// drawn, stays beside it, so a person ticks the devices while it is open.
TEST_F(LightSyncButtonTest, TheOpenWindowLeavesEveryRowsTickInViewAtEachDpi) {
    Start({"keyboard-1205", "mouse-1215", "mouse-1253"}, 3);
    for (int dpi : {72, 96, 144}) {
        SCOPED_TRACE(dpi);
        FitAt(dpi);
        Settle();
        CControlUI* button = Find("tongbu_btn");
        ASSERT_TRUE(PumpUntil([&] { return button->IsVisible(); }));
        Click(button);
        ASSERT_TRUE(PumpUntil([&] { return wnd->lightSyncWindow != nullptr; }));
        Settle();
        RECT own{}, main{};
        ::GetWindowRect(wnd->lightSyncWindow->GetHWND(), &own);
        ::GetWindowRect(wnd->GetHWND(), &main);
        const RECT sync{own.left - main.left, own.top - main.top, own.right - main.left, own.bottom - main.top};
        ASSERT_EQ(sync.left, 40 * dpi / 96);
        ASSERT_EQ(sync.top, 175 * dpi / 96);
        int ticks = 0;
        for (int row : ShownRows()) {
            CControlUI* tick = Pm().FindSubControlByName(Row(row), "synchro_device_select");
            ASSERT_NE(tick, nullptr);
            if (!tick->IsVisible()) continue;
            ++ticks;
            const RECT t = tick->GetPos();
            EXPECT_FALSE(t.left < sync.right && sync.left < t.right && t.top < sync.bottom && sync.top < t.bottom)
                << RowName(row) << "'s tick lies under the window";
            EXPECT_STRNE(static_cast<COptionUI*>(tick)->GetNormalImage(), "") << RowName(row) << "'s tick is not drawn";
        }
        EXPECT_EQ(ticks, 3);
        // Closed as its close button does, so that the next click opens it again.
        ::SendMessage(wnd->GetHWND(), UWM_SYNCHRO_LIGHT_CLOSE_MSG, 0, 0);
        ASSERT_TRUE(PumpUntil([&] { return wnd->lightSyncWindow == nullptr; }));
    }
}

TEST_F(LightSyncButtonTest, OneListedDeviceOffersNone) {
    Start({"keyboard-1205"}, 1);
    Settle(300);
    ASSERT_NE(Find("tongbu_btn"), nullptr);
    EXPECT_FALSE(Find("tongbu_btn")->IsVisible());
}

}  // namespace
