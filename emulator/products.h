// The products the device host can plug: one entry per USB device of the interface table (the host rows
// with VID and PID 0 included; a wireless mouse is two devices, its cable and its receiver).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu {

enum DeviceKind : std::uint16_t {
    kKindKeyboard = 1,
    kKindMouse = 2,
    kKindMousePad = 3,
    kKindHeadset = 4,
    kKindHub = 5,
    kKindReceiver = 6,
};

struct ProductSpec {
    std::string name;  // what the CLI and Plug() take
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::uint16_t kind = 0;
    std::uint16_t commandUsagePage = 0xFF1C;  // 0xFF00 puts the command collection first (usage 1)
    bool answersCommands = true;              // false: the mice that are driven through the filter drivers
    std::string receiver;                     // name of the receiver product of a wireless mouse
    std::uint8_t keyCount = 0;                // device information byte 5
    std::uint8_t wideKeyTable = 0;            // device information byte 8: 1 holds 30 keys whatever byte 5 says
    std::uint8_t macroUnits = 0;              // device information byte 6: macro memory in 128-byte units
    int tableRow = -1;                        // the interface-table command row the product was built from
};

const std::vector<ProductSpec>& Products();
const ProductSpec* FindProduct(const std::string& name);

// What a host starts with: one keyboard, one wired mouse, one wireless mouse (with its receiver), one pad,
// one mouse driven through the filter drivers, and the host keyboard, host mouse (with its receiver), host pad,
// host headset and host hub.
const std::vector<std::string>& DefaultProducts();

}  // namespace emu
