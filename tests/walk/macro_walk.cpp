// Walk 3: a macro recorded from real key presses with pauses between them, one of its delays edited with
// the keyboard, assigned to a key of the Thalric K5: the macro file holds the keys and the measured delays,
// and the device holds the macro in its macro memory and the assignment in its key table.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "device_io/json_file.h"
#include "emulator/device_host.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/device_pages.h"
#include "tests/walk/device_set_window.h"
#include "tests/walk/walk.h"

namespace {

using namespace walk;

constexpr const char* kName = "Walk AB";
constexpr int kKeyF6 = 6;
constexpr KeyCode kFactoryF6 = {0x20, 0x00, 0x3F};
// A held for 400 ms, 1200 ms until B, B held for 300 ms.
constexpr int kHoldA = 400, kUntilB = 1200, kHoldB = 300;
// The keys' HID usages, as the events name them (type 10, a key).
constexpr int kUsageA = 0x04, kUsageB = 0x05;

// The macro file named kName in the user's folder (null while there is none).
Json::Value MacroFile(Rig& rig) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(rig.DataFolder(), error)) {
        if (entry.path().extension() != ".mac") continue;
        Json::Value macro = CJsonFile::Load(entry.path().string());
        if (macro["MacroName"].asString() == kName) return macro;
    }
    return Json::Value();
}

int DelayOf(const Json::Value& event) {
    const std::string delay = event["Delay"].asString();
    return delay.empty() ? 0 : std::stoi(delay);
}

// The delay edit of an event row of the window's list.
Control DelayEdit(int row) {
    return Control("the delay of event row " + std::to_string(row), [row]() -> CControlUI* {
        CPaintManagerUI* pm = WindowNamed("DeviceSetWnd");
        auto* list = pm ? static_cast<CListUI*>(pm->FindControl("kb_Macro_list")) : nullptr;
        if (!list || row >= list->GetCount()) return nullptr;
        auto* item = static_cast<CContainerUI*>(list->GetItemAt(row)->GetInterface(DUI_CTR_CONTAINER));
        return item && item->GetCount() > 2 ? item->GetItemAt(2) : nullptr;
    });
}

// Types a delay into a row's edit after clearing it as a person expects to: Ctrl+A, then the new text.
void TypeDelay(Story& s, int row, const std::string& delay, bool selectAll) {
    ASSERT_TRUE(s.Click(DelayEdit(row)));
    if (selectAll) {
        s.Press("ctrl+a");
    } else {
        // The way that works without a selection: to the end, and every character rubbed out.
        s.Press("End");
        for (int i = 0; i < 6; ++i) s.Press("BackSpace");
    }
    s.Type(delay);
}

// The image the device's macro memory holds for one macro: AA 55, its length, one macro, ten zero bytes,
// the macro's offset, its event count, two zero bytes, then each event as delay (low byte first), type with
// bit 7 set for a press, key.
std::vector<std::uint8_t> ImageOf(const Json::Value& events) {
    const unsigned count = events.size(), total = 16 + 6 + 4 * count;
    std::vector<std::uint8_t> image = {0xAA, 0x55, static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8),
                                       0x01, 0x00};
    image.resize(16, 0);
    image.insert(image.end(), {0x12, 0x00, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8), 0, 0});
    for (const Json::Value& e : events) {
        const int delay = DelayOf(e);
        image.push_back(static_cast<std::uint8_t>(delay));
        image.push_back(static_cast<std::uint8_t>(delay >> 8));
        image.push_back(static_cast<std::uint8_t>(e["Type"].asInt() | (e["Action"].asString() == "down" ? 0x80 : 0)));
        image.push_back(static_cast<std::uint8_t>(e["Button"].asInt()));
    }
    return image;
}

TEST(MacroWalk, AMacroRecordedFromKeyPressesWithPausesReachesTheDeviceWithItsDelays) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
        const int position = DevicePosition(rig, "keyboard-1205", kFactoryF6);
        ASSERT_GE(position, 0) << "no device key holds F6's factory code";
        ASSERT_TRUE(OpenKeyWindow(s, kRowKeyboard1205, kKeyF6));
        ASSERT_TRUE(s.Click(InDeviceSet("macro_select_option")));
        ASSERT_TRUE(s.Click(InDeviceSet("add_macro_name")));
        ASSERT_TRUE(s.Click(InDeviceSet("macro_name_edit")));
        s.Type(kName);

        // Recorded as the keys went down and up, with the person's pauses between them.
        ASSERT_TRUE(s.Click(InDeviceSet("Star_redio_macro_btn")));
        ASSERT_TRUE(s.AwaitShown(InDeviceSet("Stop_redio_macro_btn")));
        s.KeyDown("a");
        s.Pause(kHoldA);
        s.KeyUp("a");
        s.Pause(kUntilB);
        s.KeyDown("b");
        s.Pause(kHoldB);
        s.KeyUp("b");
        s.Settle();
        ASSERT_TRUE(s.Click(InDeviceSet("Stop_redio_macro_btn")));
        s.Shot("recorded");
        Json::Value macro;
        ASSERT_TRUE(s.AwaitHere("the macro file with four events", [&] {
            macro = MacroFile(rig);
            return macro["Events"].size() == 4;
        })) << macro.toStyledString();
        struct Event {
            const char* action;
            int key, least;  // the delay is at least the pause after the event (and far below a minute)
        };
        const Event recorded[] = {{"down", kUsageA, kHoldA}, {"up", kUsageA, kUntilB}, {"down", kUsageB, kHoldB},
                                  {"up", kUsageB, 0}};
        for (Json::ArrayIndex i = 0; i < 4; ++i) {
            const Json::Value& e = macro["Events"][i];
            SCOPED_TRACE("event " + std::to_string(i));
            EXPECT_EQ(e["Type"].asInt(), 10);
            EXPECT_EQ(e["Button"].asInt(), recorded[i].key);
            EXPECT_EQ(e["Action"].asString(), recorded[i].action);
            // Pauses are measured between the events as the window received them: allow for a loaded machine.
            EXPECT_GE(DelayOf(e), recorded[i].least * 3 / 4);
            EXPECT_LT(DelayOf(e), recorded[i].least + 10000);
        }
        EXPECT_EQ(DelayOf(macro["Events"][3]), 0) << "the last event waits for nothing";

        // The first delay edited with the keyboard: all of it selected and typed over, then taken back key by key.
        TypeDelay(s, 0, "500", true);
        EXPECT_EQ(TextOf(s, DelayEdit(0)), "500");
        EXPECT_TRUE(s.AwaitHere("the first delay 500 in the macro file",
                                [&] { return MacroFile(rig)["Events"][0]["Delay"].asString() == "500"; }, 3000));
        TypeDelay(s, 0, "500", false);
        EXPECT_EQ(TextOf(s, DelayEdit(0)), "500");
        ASSERT_TRUE(s.AwaitHere("the first delay 500 in the macro file",
                                [&] { return MacroFile(rig)["Events"][0]["Delay"].asString() == "500"; }));
        macro = MacroFile(rig);
        s.Shot("delay-edited");

        // Assigned: the new macro is the selected one, and OK gives it to the key.
        ASSERT_TRUE(Selected(s, "macro_name_check_1"));
        ASSERT_TRUE(CloseKeyWindow(s, "Okbtn"));
        const Json::Value library = CJsonFile::Load(rig.DataFolder() + "brenx_macro.config");
        ASSERT_EQ(library["MacroInfo"].size(), 1u);
        EXPECT_EQ(library["MacroInfo"][0]["MacroName"].asString(), kName);
        // The only macro the device is given is the first of its macro memory.
        EXPECT_TRUE(s.AwaitHere("F6 holding the device's macro 0",
                                [&] { return DeviceCode(rig, "keyboard-1205", position) == KeyCode{0x70, 0x00, 0x00}; }))
            << Hex(DeviceCode(rig, "keyboard-1205", position));
        EXPECT_TRUE(s.AwaitHere("the macro in the device's macro memory",
                                [&] { return MacroImage(rig, "keyboard-1205") == ImageOf(macro["Events"]); }));
        EXPECT_EQ(DelayOf(macro["Events"][0]), 500);
    });
}

}  // namespace
