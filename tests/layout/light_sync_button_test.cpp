// "tongbu_btn" under the device list: offered while two listed devices can take one light, and a click on
// it opens the light-synchronisation window.
#include <gtest/gtest.h>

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

TEST_F(LightSyncButtonTest, OneListedDeviceOffersNone) {
    Start({"keyboard-1205"}, 1);
    Settle(300);
    ASSERT_NE(Find("tongbu_btn"), nullptr);
    EXPECT_FALSE(Find("tongbu_btn")->IsVisible());
}

}  // namespace
