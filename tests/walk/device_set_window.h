// The device settings window as the key and macro walks reach it: opened from a key of a device's picture,
// its controls by name, and the device's key table and macro memory beside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/walk/walk.h"

namespace walk {

using KeyCode = std::array<std::uint8_t, 3>;  // type, data1, data2

// A control of the device settings window.
Control InDeviceSet(const std::string& name);
// The key button of that number on the picture of a row's page; the one shown where the picture holds
// several layouts of the same keys.
Control KeyOnPage(int option, int key);

// Story's thread. Clicks the key on the page (already on view) and awaits the window with its OK button.
bool OpenKeyWindow(Story& s, int option, int key);
// Clicks one of the window's buttons ("Okbtn", "closebtn") and awaits the window gone.
bool CloseKeyWindow(Story& s, const std::string& button);
// Whether an option of the window is selected (and shown, when shown is asked).
bool Selected(Story& s, const std::string& option);

// The device position of a logical key: the first of the device's keys whose code in its key table is the
// key's factory code; -1 when none is.
int DevicePosition(Rig& rig, const std::string& product, const KeyCode& factory);
// The code the device's key table holds at that position (slot 0: the default set keeps no onboard
// profiles).
KeyCode DeviceCode(Rig& rig, const std::string& product, int position);
std::string Hex(const KeyCode& code);

// The device's macro memory, as many bytes as its image says it holds (its header at least).
std::vector<std::uint8_t> MacroImage(Rig& rig, const std::string& product);

}  // namespace walk
