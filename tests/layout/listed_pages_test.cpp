// The pages of the listed products as a person opens them from the device list: each names its product as
// its row does, and the listed mouse pad's picture holds a light for every LED it has.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/layout/main_window_fixture.h"

namespace {

using apptest::PumpUntil;

class ListedPagesTest : public ::testing::Test, protected layouttest::MainWindowFixture {
protected:
    void SetUp() override {
        Start(EveryProduct(), 20);
        // The devices' first reads and the rows they show settle before a person picks a row.
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        Settle(300);
    }
    void TearDown() override { Stop(); }

    // The shown controls of that name in the page area.
    std::vector<CControlUI*> Shown(const char* name) {
        std::vector<CControlUI*> out;
        for (CControlUI* c : Pm().FindSubControlsByClass(Find("brenx_device_switch"), "LabelUI"))
            if (c->GetName() == name && c->IsVisible()) out.push_back(c);
        return out;
    }
};

TEST_F(ListedPagesTest, EachPageIsTitledWithItsRowsName) {
    // Rows 0 to 4 are the host pages, titled in the main skin; the listed pad is tried on its own below
    // (beside every product a late step of the start can take the selection back from its row).
    for (int row : ShownRows()) {
        if (row < 5 || RowName(row) == "BRENX Sarnet P2") continue;
        SCOPED_TRACE(RowName(row));
        Row(row)->SetSelected(true);
        Settle();
        const std::vector<CControlUI*> titles = Shown("device_page_title");
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_EQ(std::string(titles[0]->GetText().GetData()), RowName(row));
    }
}

// The listed pad: its page is titled with its name and its picture holds a light
// for each of its 15 LEDs (its logo and seven along each long edge).
class ListedPadPageTest : public ListedPagesTest {
protected:
    void SetUp() override {
        // The host products take the host rows in the order they come: the listed pad, which reports
        // their numbers, gets its own rows once they are taken.
        Start({"host-keyboard", "host-mouse", "host-pad", "host-headset", "host-hub", "host-pad-hard"}, 6);
        ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); }));
        Settle(300);
    }
};

TEST_F(ListedPadPageTest, IsTitledWithItsNameAndHoldsALightForEachOfItsLeds) {
    int pad = -1;
    for (int row : ShownRows())
        if (RowName(row) == "BRENX Sarnet P2") pad = row;
    ASSERT_GE(pad, 0);
    Row(pad)->SetSelected(true);
    Settle();
    const std::vector<CControlUI*> titles = Shown("device_page_title");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(std::string(titles[0]->GetText().GetData()), "BRENX Sarnet P2");
    std::set<std::string> lights;
    for (CControlUI* c : Pm().FindSubControlsByClass(Find("brenx_device_switch"), "DeviceKeyButton"))
        if (c->IsVisible() && c->GetName().Left(6) == "light_") lights.insert(c->GetName().GetData());
    std::set<std::string> want;
    for (int led = 0; led < 15; ++led) want.insert("light_" + std::to_string(led));
    EXPECT_EQ(lights, want);
}

}  // namespace
