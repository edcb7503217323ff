// What the power displays make of a device's status bytes.
#pragma once

#include <algorithm>
#include <cstdint>

// A battery byte above 100 is a full battery: the text never passes 100 % and the bar stays in 0 to 100.
constexpr int PowerPercent(std::uint8_t battery) { return std::min<int>(battery, 100); }
// The bar shows what is used up.
constexpr int PowerBarValue(std::uint8_t battery) { return 100 - PowerPercent(battery); }

struct ChargePicture {
    const char* image;  // nullptr: a charge state the displays leave as it is
    bool barVisible;
};
constexpr ChargePicture ChargePictureOf(std::uint8_t charge, bool wireless) {
    switch (charge) {
    case 0: return {"file='power/powered.png'", true};
    case 1: return wireless ? ChargePicture{"file='power/wuxian_powering.png'", false} : ChargePicture{"file='power/powering.png'", true};
    case 2: return {"file='power/power.png'", true};
    default: return {nullptr, true};
    }
}

struct PhoneType {
    const char* textId;
    const char* image;
};
constexpr PhoneType PhoneTypeOf(std::uint8_t type) {
    switch (type) {
    case 1: return {"Phone_type_iphone", "file='power/Phone_type_iphone.png'"};
    case 2: return {"Phone_type_samsung", "file='power/Phone_type_samsung.png'"};
    case 3: return {"Phone_type_other", "file='power/Phone_type_other.png'"};
    default: return {"Phone_type_no_device", "file='power/Phone_type_no_device.png'"};
    }
}

// The special game-mode kind a mouse reports; anything outside 1 to 4 counts as 3.
constexpr int SpecialKindOf(std::uint8_t kind) { return kind >= 1 && kind <= 4 ? kind : 3; }
