// Walk 1: the device list of the default set, as a person meets it: each row selected by a click opens
// its page, which shows what the device holds; devices plugged and unplugged, the wireless mouse moved
// between its cable and its receiver.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "devices/device_option.h"
#include "emulator/device_host.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/walk.h"

namespace {

struct ListedRow {
    int option;  // the device option row, which is also the row of the list and the page
    const char* product;
    const char* name;  // the device table's name; none for the host rows that show a blank
};

// The default set's rows. The host keyboard's (row 1) is awaited on its own.
const ListedRow kDefaultRows[] = {
    {0, "host-mouse", "BRENX Veyra M1"},      {2, "host-pad", nullptr},
    {3, "host-headset", nullptr},             {4, "host-hub", nullptr},
    {6, "mouse-1193", "BRENX Harnok M7"},     {7, "mouse-1215", "BRENX Lurrow M3"},
    {9, "keyboard-1205", "BRENX Thalric K5"}, {12, "mouse-1253", "BRENX Veyra M5 Air"},
    {23, "webcam-1299", "BRENX Sivrel C2"},
};
constexpr int kRowHostKeyboard = 1;
constexpr int kRowMouse1193 = 6;
constexpr int kRowKeyboard1268 = 16;
constexpr int kRowMouse1215 = 7;
constexpr int kRowMouse1253 = 12;

// The report rates the pages offer, by the rate's number in the device's settings.
const char* const kRates[] = {"125", "250", "500", "1000", "2000"};

// Without onboard profiles (the default set) a device keeps the settings in use at offset 0.
constexpr std::size_t kMouseReportRate = 11, kMouseStages = 14, kMouseStageBytes = 9;
constexpr std::size_t kKeyboardReportRate = 22;

CContainerUI* List() {
    CPaintManagerUI* pm = walk::WindowNamed("MainWnd");
    return pm ? static_cast<CContainerUI*>(pm->FindControl("device_select_layout")) : nullptr;
}

CDeviceOptionUI* OptionRow(int option) {
    CContainerUI* list = List();
    return list && option < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(option)) : nullptr;
}

// The row's select option, which covers the whole row.
walk::Control RowControl(int option) {
    return walk::Control("the device list's row " + std::to_string(option), [option]() -> CControlUI* {
        CDeviceOptionUI* row = OptionRow(option);
        return row && row->GetManager() ? row->GetManager()->FindSubControlByName(row, "device_select") : nullptr;
    });
}

// The page of a row: the item of the page switch that its option names.
CControlUI* PageOf(int option) {
    CDeviceOptionUI* row = OptionRow(option);
    CPaintManagerUI* pm = walk::WindowNamed("MainWnd");
    auto* pages = pm ? static_cast<CTabLayoutUI*>(pm->FindControl("brenx_device_switch")) : nullptr;
    if (!row || !pages || row->GetBindTabIndex() < 0) return nullptr;
    return pages->GetItemAt(row->GetBindTabIndex());
}

walk::Control PageControl(int option, const std::string& name) {
    return walk::Control("\"" + name + "\" on the page of row " + std::to_string(option), [option, name]() -> CControlUI* {
        CControlUI* page = PageOf(option);
        return page && page->GetManager() ? page->GetManager()->FindSubControlByName(page, name.c_str()) : nullptr;
    });
}

std::string TextOf(walk::Story& s, const walk::Control& c) {
    return s.Ui([&] {
        CControlUI* control = c.Find();
        return control ? std::string(control->GetText().GetData()) : std::string("(no control)");
    });
}

// The name a row shows.
std::string RowName(walk::Story& s, int option) {
    return TextOf(s, walk::Control("the name of row " + std::to_string(option), [option]() -> CControlUI* {
        CDeviceOptionUI* row = OptionRow(option);
        return row && row->GetManager() ? row->GetManager()->FindSubControlByName(row, "device_select_name") : nullptr;
    }));
}

bool Listed(walk::Story& s, int option) {
    return s.Ui([option] { return walk::Shown(OptionRow(option)); });
}

// Selects a row with a click and awaits its page on view.
bool OpenPage(walk::Story& s, int option) {
    if (!s.AwaitShown(RowControl(option)) || !s.ScrollIntoView(RowControl(option), walk::Control("device_select_layout")) ||
        !s.Click(RowControl(option)))
        return false;
    return s.Await("the page of row " + std::to_string(option) + " on view", [option] {
        CDeviceOptionUI* row = OptionRow(option);
        return row && row->IsSelected() && walk::Shown(PageOf(option));
    });
}

std::vector<std::uint8_t> Settings(walk::Rig& rig, const std::string& product, std::size_t length) {
    auto bytes = rig.Devices().Dump(rig.IdOf(product), "settings");
    if (!bytes || bytes->size() < length) return {};
    return std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(length));
}

// The selected report rate option of a page, by its text.
std::string ShownRate(walk::Story& s, int option) {
    std::string shown;
    for (int k = 0; k < 5; ++k)
        if (s.Ui([&] {
                auto* o = static_cast<COptionUI*>(PageControl(option, "polling_rate_option_" + std::to_string(k)).Find());
                return o && o->IsSelected() && walk::Shown(o);
            }))
            shown += (shown.empty() ? "" : ",") + TextOf(s, PageControl(option, "polling_rate_option_" + std::to_string(k)));
    return shown;
}

void ExpectRateAsHeld(walk::Story& s, int option, const std::string& product) {
    const std::vector<std::uint8_t> settings = Settings(s.rig, product, 64);
    ASSERT_FALSE(settings.empty());
    ASSERT_LT(settings[kMouseReportRate], 5);
    EXPECT_EQ(ShownRate(s, option), kRates[settings[kMouseReportRate]]) << product;
}

// The Lurrow M3 keeps each stage's DPI as it is (the Veyra M5 Air keeps a sensor code in its place).
void ExpectStagesAsHeld(walk::Story& s, int option, const std::string& product) {
    const std::vector<std::uint8_t> settings = Settings(s.rig, product, 64);
    ASSERT_FALSE(settings.empty());
    for (int k = 0; k < 5; ++k) {
        const std::uint8_t* stage = settings.data() + kMouseStages + kMouseStageBytes * k;
        const int dpi = stage[2] | stage[3] << 8;
        EXPECT_EQ(TextOf(s, PageControl(option, "DPI_edit_" + std::to_string(k))), std::to_string(dpi))
            << product << ", DPI stage " << k + 1;
    }
}

TEST(DeviceListWalk, EachRowOfTheDefaultSetOpensItsPageShowingWhatTheDeviceHolds) {
    walk::Rig rig;
    rig.Run([&](walk::Story& s) {
        for (const ListedRow& row : kDefaultRows) {
            SCOPED_TRACE(row.product);
            EXPECT_TRUE(s.Await(std::string("the row of ") + row.product, [&] { return Listed(s, row.option); }));
        }
        {
            walk::KnownFault fault("not filed yet", "the host keyboard of the default set gets no row in the list");
            EXPECT_TRUE(s.Await("the host keyboard's row", [&] { return Listed(s, kRowHostKeyboard); }, 5000));
        }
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

        ASSERT_TRUE(OpenPage(s, 9));
        const std::vector<std::uint8_t> keyboard = Settings(rig, "keyboard-1205", 26);
        ASSERT_FALSE(keyboard.empty());
        ASSERT_LT(keyboard[kKeyboardReportRate], 4);
        EXPECT_EQ(ShownRate(s, 9), kRates[keyboard[kKeyboardReportRate]]);
        s.Shot("keyboard-1205");

        ASSERT_TRUE(OpenPage(s, kRowMouse1253));
        ExpectRateAsHeld(s, kRowMouse1253, "mouse-1253");
        ASSERT_TRUE(OpenPage(s, kRowMouse1215));
        ExpectRateAsHeld(s, kRowMouse1215, "mouse-1215");
        s.Shot("mouse-1215");
        walk::KnownFault fault("issue 57", "the Lurrow M3's page reads the stored DPI of each stage as a slider "
                                           "index and shows 80200, 16020, ... where the device holds 400, 800, ...");
        ExpectStagesAsHeld(s, kRowMouse1215, "mouse-1215");
    });
}

TEST(DeviceListWalk, APluggedDeviceIsListedAndGoesWhenUnplugged) {
    walk::Rig rig;
    rig.Run([&](walk::Story& s) {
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
                if (OptionRow(row.option)->IsSelected() && walk::Shown(PageOf(row.option))) return true;
            return false;
        }));
        for (const ListedRow& row : kDefaultRows) EXPECT_TRUE(Listed(s, row.option)) << row.product;

        rig.Devhost("replug " + std::to_string(id));
        ASSERT_TRUE(s.Await("the keyboard's row back", [&] { return Listed(s, kRowKeyboard1268); }));
        EXPECT_TRUE(OpenPage(s, kRowKeyboard1268));
    });
}

TEST(DeviceListWalk, TheWirelessMouseStaysListedBetweenItsCableAndItsReceiver) {
    walk::Rig rig;
    rig.Run([&](walk::Story& s) {
        const int cable = rig.IdOf("mouse-1253"), receiver = rig.IdOf("receiver-1254");
        ASSERT_NE(cable, 0);
        ASSERT_NE(receiver, 0);
        ASSERT_TRUE(OpenPage(s, kRowMouse1253));
        const std::string rate = ShownRate(s, kRowMouse1253);
        EXPECT_FALSE(rate.empty()) << "no report rate shown";

        // On its receiver alone: still listed, its page still opens and shows the same device.
        rig.Devhost("unplug " + std::to_string(cable));
        ASSERT_TRUE(OpenPage(s, 9));
        EXPECT_TRUE(s.Await("the mouse listed on its receiver", [&] { return Listed(s, kRowMouse1253); }));
        ASSERT_TRUE(OpenPage(s, kRowMouse1253));
        EXPECT_EQ(ShownRate(s, kRowMouse1253), rate);

        rig.Devhost("replug " + std::to_string(cable));
        rig.Devhost("unplug " + std::to_string(receiver));
        ASSERT_TRUE(OpenPage(s, 9));
        EXPECT_TRUE(Listed(s, kRowMouse1253)) << "on its cable";
        ASSERT_TRUE(OpenPage(s, kRowMouse1253));

        rig.Devhost("unplug " + std::to_string(cable));
        EXPECT_TRUE(s.Await("the mouse's row gone with both halves", [&] { return !Listed(s, kRowMouse1253); }));
    });
}

}  // namespace
