// Scrolling the main window: the wheel scrolls what holds the pointer and never changes a setting, a
// device page opens at its top, and the device list keeps its place when a row is clicked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/layout/main_window_fixture.h"

namespace {

using apptest::PumpUntil;

// More rows than the list shows at once; the host mouse's row shows its battery below the list, the
// others do not.
const std::vector<std::string> kProducts = {"host-keyboard", "host-mouse", "host-pad", "host-headset", "host-hub",
                                            "keyboard-1205", "mouse-1215", "mouse-1253", "keyboard-1269", "mouse-1270",
                                            "keyboard-1268", "mouse-1310"};

class MainWindowScrollTest : public ::testing::Test, protected layouttest::MainWindowFixture {
protected:
    void SetUp() override { Start(kProducts, kProducts.size()); }
    void TearDown() override { Stop(); }

    CContainerUI* Box(const char* name) { return static_cast<CContainerUI*>(Find(name)->GetInterface(DUI_CTR_CONTAINER)); }
    int RowNamed(const char* name) {
        for (int row : ShownRows())
            if (RowName(row) == name) return row;
        return -1;
    }
    CControlUI* Select(int row) { return Pm().FindSubControlByName(Row(row), "device_select"); }
};

TEST_F(MainWindowScrollTest, TheDeviceListKeepsItsPlaceOnAClickAndShowsItsLastRowWhole) {
    ASSERT_GE(ShownRows().size(), kProducts.size() - 1);
    CContainerUI* list = List();
    // The host hub first, which shows no battery under the list; the listed devices' rows do.
    const int hub = RowNamed("BRENX Torvik U1");
    ASSERT_GE(hub, 0);
    Click(Select(hub));
    Settle();
    ASSERT_TRUE(Row(hub)->IsSelected());
    ASSERT_FALSE(Find("brenx_device_power_switch")->IsVisible());
    Wheel(list, -40);
    Settle();
    ASSERT_GT(list->GetScrollPos().cy, 0) << "the list does not scroll";
    ASSERT_EQ(list->GetScrollPos().cy, list->GetScrollRange().cy) << "the wheel did not reach the end";
    const std::vector<int> rows = ShownRows();
    // Click the rows in view at the end, from the last one up: the list stays where it is and its last row
    // stays whole.
    for (auto it = rows.rbegin(); it != rows.rend() && Row(*it)->GetPos().top >= list->GetPos().top; ++it) {
        SCOPED_TRACE(RowName(*it));
        const SIZE scroll = list->GetScrollPos();
        const RECT before = Row(*it)->GetPos();
        Click(Select(*it));
        Settle();
        EXPECT_TRUE(Row(*it)->IsSelected());
        EXPECT_EQ(list->GetScrollPos().cy, scroll.cy);
        EXPECT_EQ(Row(*it)->GetPos().top, before.top);
        EXPECT_LE(Row(rows.back())->GetPos().bottom, list->GetPos().bottom) << "the last row is cut off";
    }
}

TEST_F(MainWindowScrollTest, APageOpensAtItsTop) {
    const int mouse = RowNamed("BRENX Quellan M10"), keyboard = RowNamed("BRENX Thalric K5");
    ASSERT_GE(mouse, 0);
    ASSERT_GE(keyboard, 0);
    // A page is filled from its device's reads: the wheel waits until they are in.
    const auto select = [&](int row) {
        Row(row)->SetSelected(true);
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        Settle();
    };
    select(mouse);
    // The mouse's key list is longer than its room: scroll it down.
    CContainerUI* keys = nullptr;
    for (CControlUI* c : Pm().FindSubControlsByClass(Find("brenx_device_switch"), "ListUI"))
        if (c->IsVisible() && c->GetName() == "device_setkeyinfo_list") keys = static_cast<CContainerUI*>(c->GetInterface(DUI_CTR_CONTAINER));
    ASSERT_NE(keys, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        Pm().Render();
        return keys->GetScrollRange().cy > 0;
    })) << "the key list never outgrows its room";
    Wheel(keys, -5);
    Settle();
    ASSERT_GT(keys->GetScrollPos().cy, 0);
    select(keyboard);
    select(mouse);
    EXPECT_EQ(keys->GetScrollPos().cy, 0);
}

// The wheel over a DPI slider and its edit leaves them, the page and the mouse's memory as they were.
TEST_F(MainWindowScrollTest, TheWheelOverASliderChangesNoSetting) {
    const int mouse = RowNamed("BRENX Veyra M1");
    ASSERT_GE(mouse, 0);
    Row(mouse)->SetSelected(true);
    Settle();
    auto* slider = static_cast<CSliderUI*>(Find("brenx_DPI_slider_1")->GetInterface(DUI_CTR_SLIDER));
    ASSERT_TRUE(slider->IsVisible());
    ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
    Settle(600);  // past the settings write a page change may arm
    const int value = slider->GetValue();
    const CDuiString text = Find("brenx_DPI_edit_1")->GetText();
    const auto memory = devices.Dump(ids.at("host-mouse"), "settings");
    Wheel(slider, -3);
    Wheel(Find("brenx_DPI_edit_1"), -3);
    Settle(600);
    EXPECT_EQ(slider->GetValue(), value);
    EXPECT_EQ(Find("brenx_DPI_edit_1")->GetText(), text);
    EXPECT_EQ(devices.Dump(ids.at("host-mouse"), "settings"), memory);
}

}  // namespace

