// Walk 2: a key of each kind given through the device settings window, opened from the key on the device's
// picture: the device's key table takes the function's code; closed and reopened, the window shows what was
// given; OK without a change keeps the device's bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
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

// What a person does in the window to give the key its function, and what the window shows of it when
// opened again.
struct Given {
    const char* what;
    int key;           // the key's number on the picture, which is its logical key
    KeyCode factory;   // its factory code, by which the device's key is found
    std::vector<std::string> clicks;  // controls of the window clicked in this order
    std::string keys;  // then typed (into the edit clicked last) or pressed for the key field
    KeyCode code;      // what the device's key table then holds
    std::vector<std::string> shown;   // options selected when the window is opened again
    std::string edit = {}, text = {};  // and an edit showing that text, if any
};

// The Thalric K5's function keys F1 to F5.
const std::vector<Given> kKeyboard = {
    {"show the program window", 1, {0x20, 0x00, 0x3A}, {"key_device_select", "check_function_14"}, "", {0x23, 0x00, 0x00},
     {"key_device_select", "check_function_14"}},
    {"mute", 2, {0x20, 0x00, 0x3B}, {"key_multimedia_select", "check_function_22"}, "", {0x30, 0xE2, 0x00},
     {"key_multimedia_select", "check_function_22"}},
    {"Ctrl+C", 3, {0x20, 0x00, 0x3C}, {"key_device_select", "check_function_6", "check_com_key_1"}, "c", {0x20, 0x01, 0x06},
     {"key_device_select", "check_function_6", "check_com_key_1"}, "com_kbNormalkey_edit", "C"},
    {"copy", 4, {0x20, 0x00, 0x3D}, {"key_office_select", "check_function_34"}, "", {0x22, 0x00, 0x01},
     {"key_office_select", "check_function_34"}},
    {"the first macro", 5, {0x20, 0x00, 0x3E}, {"macro_select_option", "macro_name_check_1"}, "", {0x70, 0x00, 0x00},
     {"macro_select_option", "macro_name_check_1"}},
};

// The Lurrow M3's DPI buttons and its middle button.
const std::vector<Given> kMouse = {
    {"DPI shift to 1600", 5, {0x13, 0x01, 0x00}, {"key_device_select", "check_function_13", "key_DPI_shift_edit"}, "1600",
     {0x16, 0x40, 0x06}, {"key_device_select", "check_function_13"}, "key_DPI_shift_edit", "1600"},
    {"play/pause", 6, {0x13, 0x02, 0x00}, {"key_multimedia_select", "check_function_16"}, "", {0x30, 0xCD, 0x00},
     {"key_multimedia_select", "check_function_16"}},
    {"DPI cycle", 2, {0x10, 0x04, 0x00}, {"key_device_select", "check_function_10"}, "", {0x13, 0x03, 0x00},
     {"key_device_select", "check_function_10"}},
    {"the first macro", 7, {0x13, 0x03, 0x00}, {"macro_select_option", "macro_name_check_1"}, "", {0x70, 0x00, 0x00},
     {"macro_select_option", "macro_name_check_1"}},
};

// The user's macro library: one macro, A pressed for 30 ms.
void WriteMacroLibrary(const std::string& folder) {
    std::ofstream(folder + "brenx_macro.config")
        << R"({"MacroInfo": [{"Guid": "2024_05_01_10_00_00_000", "MacroName": "Walk A"}]})";
    std::ofstream(folder + "2024_05_01_10_00_00_000.mac")
        << R"({"Events": [{"Action": "down", "Button": 4, "Delay": "30", "Type": 10},)"
        << R"( {"Action": "up", "Button": 4, "Delay": "0", "Type": 10}],)"
        << R"( "Guid": "2024_05_01_10_00_00_000", "MacroName": "Walk A", "Version": 64})";
}
// That macro as the device's macro memory holds it: the image's header (AA 55, its length, one macro, ten
// zero bytes), the macro's offset, its event count, and its events (delay, type with the press bit, key).
const std::vector<std::uint8_t> kMacroImage = {0xAA, 0x55, 0x1E, 0x00, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0x12, 0x00, 0x02, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x8A, 0x04,
                                                0x00, 0x00, 0x0A, 0x04};

// Awaits the device's key table written (command 0x09) since counted and its session ended.
bool AwaitKeyTableWritten(Story& s, const std::string& product, std::uint32_t counted) {
    return s.AwaitHere(product + "'s key table written", [&] {
        const auto m = s.rig.Devices().Snapshot(s.rig.IdOf(product));
        return m && m->commandCounts[0x09] > counted && !m->sessionOpen;
    });
}
std::uint32_t KeyTableWrites(Rig& rig, const std::string& product) {
    const auto m = rig.Devices().Snapshot(rig.IdOf(product));
    return m ? m->commandCounts[0x09] : 0;
}

void Give(Story& s, const Given& g) {
    for (const std::string& c : g.clicks) ASSERT_TRUE(s.Click(InDeviceSet(c))) << c;
    if (g.keys.size() == 1) {
        s.Press(g.keys);
    } else if (!g.keys.empty()) {
        s.Type(g.keys);
    }
    s.Settle();
}

void ExpectShown(Story& s, const Given& g) {
    for (const std::string& o : g.shown) EXPECT_TRUE(Selected(s, o)) << g.what << ": " << o << " not selected";
    if (!g.edit.empty()) {
        EXPECT_EQ(TextOf(s, InDeviceSet(g.edit)), g.text) << g.what;
    }
}

// Gives every key its function, then opens each again: shown as given, and OK keeps the device's bytes.
void WalkKeys(Story& s, int option, const std::string& product, const std::vector<Given>& given) {
    ASSERT_TRUE(OpenPage(s, option));
    std::vector<int> positions;
    for (const Given& g : given) {
        positions.push_back(DevicePosition(s.rig, product, g.factory));
        ASSERT_GE(positions.back(), 0) << g.what << ": no device key holds " << Hex(g.factory);
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        const Given& g = given[i];
        SCOPED_TRACE(product + ", key " + std::to_string(g.key) + ": " + g.what);
        ASSERT_TRUE(OpenKeyWindow(s, option, g.key));
        Give(s, g);
        s.Shot(product + "-key" + std::to_string(g.key) + "-given");
        ASSERT_TRUE(CloseKeyWindow(s, "Okbtn"));
        EXPECT_TRUE(s.AwaitHere("the device's key " + std::to_string(positions[i]) + " holding " + Hex(g.code),
                                [&] { return DeviceCode(s.rig, product, positions[i]) == g.code; }))
            << "it holds " << Hex(DeviceCode(s.rig, product, positions[i]));
    }
    for (std::size_t i = 0; i < given.size(); ++i) {
        const Given& g = given[i];
        SCOPED_TRACE(product + ", key " + std::to_string(g.key) + " reopened: " + g.what);
        ASSERT_TRUE(OpenKeyWindow(s, option, g.key));
        s.Shot(product + "-key" + std::to_string(g.key) + "-reopened");
        const std::uint32_t writes = KeyTableWrites(s.rig, product);
        ExpectShown(s, g);
        ASSERT_TRUE(CloseKeyWindow(s, "Okbtn"));
        ASSERT_TRUE(AwaitKeyTableWritten(s, product, writes));
        EXPECT_EQ(Hex(DeviceCode(s.rig, product, positions[i])), Hex(g.code)) << "after OK without a change";
    }
}

// With the user's macro library: the macro given reaches the device's macro memory too.
void WalkDevice(int option, const std::string& product, const std::vector<Given>& given) {
    Rig rig;
    WriteMacroLibrary(rig.DataFolder());
    rig.Run([&](Story& s) {
        WalkKeys(s, option, product, given);
        EXPECT_EQ(MacroImage(rig, product), kMacroImage);
    });
}

TEST(KeyWalk, EachKindOfKeyOnTheThalricK5IsWrittenAndReopensAsGiven) {
    WalkDevice(kRowKeyboard1205, "keyboard-1205", kKeyboard);
}

TEST(KeyWalk, EachKindOfButtonOnTheLurrowM3IsWrittenAndReopensAsGiven) {
    WalkDevice(kRowMouse1215, "mouse-1215", kMouse);
}

}  // namespace
