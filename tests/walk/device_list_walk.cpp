// Walk 1: the device list of the default set, as a person meets it: each row selected by a click opens
// its page, which shows what the device holds; devices plugged and unplugged, the wireless mouse moved
// between its cable and its receiver.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "devices/device_option.h"
#include "emulator/device_host.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/device_pages.h"
#include "tests/walk/walk.h"

namespace {

using namespace walk;

struct ListedRow {
    int option;  // the device option row, which is also the row of the list and the page
    const char* product;
    const char* name;  // the device table's name; none for the host rows that show a blank
};

// The default set's rows in the software game-mode view. The host keyboard's page entry is a hardware
// game-mode entry: like the filter-driver mouse it is reached through the hardware game-mode tab (walk 5).
const ListedRow kDefaultRows[] = {
    {kRowHostMouse, "host-mouse", "BRENX Veyra M1"},      {kRowHostPad, "host-pad", nullptr},
    {kRowHostHeadset, "host-headset", nullptr},           {kRowHostHub, "host-hub", nullptr},
    {kRowMouse1193, "mouse-1193", "BRENX Harnok M7"},     {kRowMouse1215, "mouse-1215", "BRENX Lurrow M3"},
    {kRowKeyboard1205, "keyboard-1205", "BRENX Thalric K5"}, {kRowMouse1253, "mouse-1253", "BRENX Veyra M5 Air"},
    {kRowWebcam1299, "webcam-1299", "BRENX Sivrel C2"},
};

// The report rates the pages offer, by the rate's number in the device's settings.
const char* const kRates[] = {"125", "250", "500", "1000", "2000"};

// Without onboard profiles (the default set) a device keeps the settings in use at offset 0. A stage is
// 9 bytes: on, its number, DPI X and DPI Y (16 bits each, low byte first), its colour.
constexpr std::size_t kMouseReportRate = 11, kMouseStages = 14, kMouseStageBytes = 9;
constexpr std::size_t kKeyboardReportRate = 22;
// The status memory: the battery in per cent.
constexpr std::size_t kStatusBattery = 0;

// The selected report rate option of a page, by its text.
std::string ShownRate(Story& s, int option) {
    std::string shown;
    for (int k = 0; k < 5; ++k)
        if (s.Ui([&] {
                auto* o = static_cast<COptionUI*>(PageControl(option, "polling_rate_option_" + std::to_string(k)).Find());
                return o && o->IsSelected() && Shown(o);
            }))
        {
            if (!shown.empty())
                shown += ',';
            shown += TextOf(s, PageControl(option, "polling_rate_option_" + std::to_string(k)));
        }
    return shown;
}

void ExpectRateAsHeld(Story& s, int option, const std::string& product) {
    const std::vector<std::uint8_t> settings = Settings(s.rig, product, 64);
    ASSERT_FALSE(settings.empty());
    ASSERT_LT(settings[kMouseReportRate], 5);
    EXPECT_EQ(ShownRate(s, option), kRates[settings[kMouseReportRate]]) << product;
}

// A listed mouse keeps each stage's DPI as a code in Y, the DPI being code x 200 + 200 (the Veyra M5 Air
// has a sensor code in the low byte of X; the Lurrow M3 the same code in X).
void ExpectStagesAsHeld(Story& s, int option, const std::string& product) {
    const std::vector<std::uint8_t> settings = Settings(s.rig, product, 64);
    ASSERT_FALSE(settings.empty());
    for (int k = 0; k < 5; ++k) {
        const std::uint8_t* stage = settings.data() + kMouseStages + kMouseStageBytes * k;
        const int dpi = (stage[4] | stage[5] << 8) * 200 + 200;
        EXPECT_EQ(TextOf(s, PageControl(option, "DPI_edit_" + std::to_string(k))), std::to_string(dpi))
            << product << ", DPI stage " << k + 1;
    }
}

// The battery the power row under the list shows while the page is on view.
std::string ShownBattery(Story& s) {
    return s.Ui([] {
        CPaintManagerUI* pm = WindowNamed("MainWnd");
        auto* rows = pm ? static_cast<CTabLayoutUI*>(pm->FindControl("brenx_device_power_switch")) : nullptr;
        CControlUI* row = rows ? rows->GetItemAt(rows->GetCurSel()) : nullptr;
        CControlUI* value = row ? pm->FindSubControlByName(row, "device_power_value") : nullptr;
        return Shown(value) ? std::string(value->GetText().GetData()) : std::string("(no battery shown)");
    });
}

TEST(DeviceListWalk, EachRowOfTheDefaultSetOpensItsPageShowingWhatTheDeviceHolds) {
    Rig rig;
    rig.Run([&](Story& s) {
        for (const ListedRow& row : kDefaultRows) {
            SCOPED_TRACE(row.product);
            EXPECT_TRUE(s.Await(std::string("the row of ") + row.product, [&] { return Listed(s, row.option); }));
        }
        // The host keyboard is talked to on its own channel though it has no row in this view.
        EXPECT_TRUE(s.AwaitHere("the host keyboard read", [&] {
            const auto m = rig.Devices().Snapshot(rig.IdOf("host-keyboard"));
            return m && std::accumulate(m->commandCounts.begin(), m->commandCounts.end(), 0u) > 0;
        }));
        for (const ListedRow& row : kDefaultRows) {
            // The filter-driver mouse keeps its game modes in the device: beside software game-mode devices
            // its row is listed but selected through the hardware game-mode tab (walk 5).
            if (row.option == kRowMouse1193) continue;
            SCOPED_TRACE(row.product);
            ASSERT_TRUE(OpenPage(s, row.option));
            if (row.name) {
                EXPECT_EQ(RowName(s, row.option), row.name);
            }
            // No other row stays selected.
            for (const ListedRow& other : kDefaultRows) {
                if (other.option == row.option) continue;
                EXPECT_FALSE(s.Ui([&] { return OptionRow(other.option)->IsSelected(); })) << other.product;
            }
        }

        ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
        const std::vector<std::uint8_t> keyboard = Settings(rig, "keyboard-1205", 26);
        ASSERT_FALSE(keyboard.empty());
        ASSERT_LT(keyboard[kKeyboardReportRate], 4);
        EXPECT_EQ(ShownRate(s, kRowKeyboard1205), kRates[keyboard[kKeyboardReportRate]]);
        s.Shot("keyboard-1205");

        ASSERT_TRUE(OpenPage(s, kRowMouse1253));
        ExpectRateAsHeld(s, kRowMouse1253, "mouse-1253");
        {
            const auto status = rig.Devices().Dump(rig.IdOf("mouse-1253"), "status");
            ASSERT_TRUE(status && status->size() > kStatusBattery);
            EXPECT_EQ(ShownBattery(s), std::to_string((*status)[kStatusBattery]) + "%");
        }
        ExpectStagesAsHeld(s, kRowMouse1253, "mouse-1253");
        ASSERT_TRUE(OpenPage(s, kRowMouse1215));
        ExpectRateAsHeld(s, kRowMouse1215, "mouse-1215");
        s.Shot("mouse-1215");
        ExpectStagesAsHeld(s, kRowMouse1215, "mouse-1215");
    });
}

TEST(DeviceListWalk, APluggedDeviceIsListedAndGoesWhenUnplugged) {
    Rig rig;
    rig.Run([&](Story& s) {
        EXPECT_FALSE(Listed(s, kRowKeyboard1268));
        rig.Devhost("plug keyboard-1268");
        const int id = rig.IdOf("keyboard-1268");
        ASSERT_NE(id, 0);
        ASSERT_TRUE(s.Await("the new keyboard's row", [&] { return Listed(s, kRowKeyboard1268); }));
        ASSERT_TRUE(OpenPage(s, kRowKeyboard1268));
        EXPECT_EQ(RowName(s, kRowKeyboard1268), "BRENX Thalric K6");

        rig.Devhost("unplug " + std::to_string(id));
        ASSERT_TRUE(s.Await("the unplugged keyboard's row gone", [&] { return !Listed(s, kRowKeyboard1268); }));
        // Another device's page takes the place of the page that went.
        EXPECT_TRUE(s.Await("another row selected", [&] {
            for (const ListedRow& row : kDefaultRows)
                if (OptionRow(row.option)->IsSelected() && Shown(PageOf(row.option))) return true;
            return false;
        }));
        for (const ListedRow& row : kDefaultRows) EXPECT_TRUE(Listed(s, row.option)) << row.product;

        rig.Devhost("replug " + std::to_string(id));
        ASSERT_TRUE(s.Await("the keyboard's row back", [&] { return Listed(s, kRowKeyboard1268); }));
        EXPECT_TRUE(OpenPage(s, kRowKeyboard1268));
    });
}

TEST(DeviceListWalk, TheWirelessMouseStaysListedBetweenItsCableAndItsReceiver) {
    Rig rig;
    rig.Run([&](Story& s) {
        const int cable = rig.IdOf("mouse-1253"), receiver = rig.IdOf("receiver-1254");
        ASSERT_NE(cable, 0);
        ASSERT_NE(receiver, 0);
        ASSERT_TRUE(OpenPage(s, kRowMouse1253));
        const std::string rate = ShownRate(s, kRowMouse1253);
        EXPECT_FALSE(rate.empty()) << "no report rate shown";

        // On its receiver alone: still listed, its page still opens and shows the same device.
        rig.Devhost("unplug " + std::to_string(cable));
        ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
        EXPECT_TRUE(s.Await("the mouse listed on its receiver", [&] { return Listed(s, kRowMouse1253); }));
        ASSERT_TRUE(OpenPage(s, kRowMouse1253));
        EXPECT_EQ(ShownRate(s, kRowMouse1253), rate);

        rig.Devhost("replug " + std::to_string(cable));
        rig.Devhost("unplug " + std::to_string(receiver));
        ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
        EXPECT_TRUE(Listed(s, kRowMouse1253)) << "on its cable";
        ASSERT_TRUE(OpenPage(s, kRowMouse1253));

        rig.Devhost("unplug " + std::to_string(cable));
        EXPECT_TRUE(s.Await("the mouse's row gone with both halves", [&] { return !Listed(s, kRowMouse1253); }));
    });
}

}  // namespace
