// The keys of a PC keyboard by their evdev number (an X key code is that number plus 8): the set-1 make
// code with its prefix, and the Windows virtual key, left and right kept apart. The input injector turns
// make codes into X key codes with it, and the key feed of our windows turns X key codes into what a
// low-level keyboard hook reports.
#pragma once

#include <cstdint>

namespace set1 {

enum Prefix : std::uint8_t { kNone = 0, kE0 = 1, kE1 = 2 };

struct Key {
    std::uint16_t evdev;
    std::uint8_t make;
    Prefix prefix;
    std::uint8_t virtualKey;  // 0xFF: the key has none of its own
};

inline constexpr Key kKeys[] = {
    {1, 0x01, kNone, 0x1B},   {2, 0x02, kNone, 0x31},   {3, 0x03, kNone, 0x32},   {4, 0x04, kNone, 0x33},
    {5, 0x05, kNone, 0x34},   {6, 0x06, kNone, 0x35},   {7, 0x07, kNone, 0x36},   {8, 0x08, kNone, 0x37},
    {9, 0x09, kNone, 0x38},   {10, 0x0A, kNone, 0x39},  {11, 0x0B, kNone, 0x30},  {12, 0x0C, kNone, 0xBD},
    {13, 0x0D, kNone, 0xBB},  {14, 0x0E, kNone, 0x08},  {15, 0x0F, kNone, 0x09},  {16, 0x10, kNone, 'Q'},
    {17, 0x11, kNone, 'W'},   {18, 0x12, kNone, 'E'},   {19, 0x13, kNone, 'R'},   {20, 0x14, kNone, 'T'},
    {21, 0x15, kNone, 'Y'},   {22, 0x16, kNone, 'U'},   {23, 0x17, kNone, 'I'},   {24, 0x18, kNone, 'O'},
    {25, 0x19, kNone, 'P'},   {26, 0x1A, kNone, 0xDB},  {27, 0x1B, kNone, 0xDD},  {28, 0x1C, kNone, 0x0D},
    {29, 0x1D, kNone, 0xA2},  {30, 0x1E, kNone, 'A'},   {31, 0x1F, kNone, 'S'},   {32, 0x20, kNone, 'D'},
    {33, 0x21, kNone, 'F'},   {34, 0x22, kNone, 'G'},   {35, 0x23, kNone, 'H'},   {36, 0x24, kNone, 'J'},
    {37, 0x25, kNone, 'K'},   {38, 0x26, kNone, 'L'},   {39, 0x27, kNone, 0xBA},  {40, 0x28, kNone, 0xDE},
    {41, 0x29, kNone, 0xC0},  {42, 0x2A, kNone, 0xA0},  {43, 0x2B, kNone, 0xDC},  {44, 0x2C, kNone, 'Z'},
    {45, 0x2D, kNone, 'X'},   {46, 0x2E, kNone, 'C'},   {47, 0x2F, kNone, 'V'},   {48, 0x30, kNone, 'B'},
    {49, 0x31, kNone, 'N'},   {50, 0x32, kNone, 'M'},   {51, 0x33, kNone, 0xBC},  {52, 0x34, kNone, 0xBE},
    {53, 0x35, kNone, 0xBF},  {54, 0x36, kNone, 0xA1},  {55, 0x37, kNone, 0x6A},  {56, 0x38, kNone, 0xA4},
    {57, 0x39, kNone, 0x20},  {58, 0x3A, kNone, 0x14},  {59, 0x3B, kNone, 0x70},  {60, 0x3C, kNone, 0x71},
    {61, 0x3D, kNone, 0x72},  {62, 0x3E, kNone, 0x73},  {63, 0x3F, kNone, 0x74},  {64, 0x40, kNone, 0x75},
    {65, 0x41, kNone, 0x76},  {66, 0x42, kNone, 0x77},  {67, 0x43, kNone, 0x78},  {68, 0x44, kNone, 0x79},
    {69, 0x45, kNone, 0x90},  {70, 0x46, kNone, 0x91},  {71, 0x47, kNone, 0x67},  {72, 0x48, kNone, 0x68},
    {73, 0x49, kNone, 0x69},  {74, 0x4A, kNone, 0x6D},  {75, 0x4B, kNone, 0x64},  {76, 0x4C, kNone, 0x65},
    {77, 0x4D, kNone, 0x66},  {78, 0x4E, kNone, 0x6B},  {79, 0x4F, kNone, 0x61},  {80, 0x50, kNone, 0x62},
    {81, 0x51, kNone, 0x63},  {82, 0x52, kNone, 0x60},  {83, 0x53, kNone, 0x6E},  {86, 0x56, kNone, 0xE2},
    {87, 0x57, kNone, 0x7A},  {88, 0x58, kNone, 0x7B},  {89, 0x73, kNone, 0xC1},  {92, 0x79, kNone, 0xFF},
    {93, 0x70, kNone, 0xFF},  {94, 0x7B, kNone, 0xEB},  {121, 0x7E, kNone, 0xC2}, {122, 0x72, kNone, 0xFF},
    {123, 0x71, kNone, 0xE9}, {124, 0x7D, kNone, 0xFF},
    {96, 0x1C, kE0, 0x0D},    {97, 0x1D, kE0, 0xA3},    {98, 0x35, kE0, 0x6F},    {99, 0x37, kE0, 0x2C},
    {100, 0x38, kE0, 0xA5},   {102, 0x47, kE0, 0x24},   {103, 0x48, kE0, 0x26},   {104, 0x49, kE0, 0x21},
    {105, 0x4B, kE0, 0x25},   {106, 0x4D, kE0, 0x27},   {107, 0x4F, kE0, 0x23},   {108, 0x50, kE0, 0x28},
    {109, 0x51, kE0, 0x22},   {110, 0x52, kE0, 0x2D},   {111, 0x53, kE0, 0x2E},   {125, 0x5B, kE0, 0x5B},
    {126, 0x5C, kE0, 0x5C},   {127, 0x5D, kE0, 0x5D},
    {119, 0x1D, kE1, 0x13},  // Pause: E1 1D 45
};

constexpr const Key* ByEvdev(unsigned evdev) {
    for (const Key& k : kKeys)
        if (k.evdev == evdev) return &k;
    return nullptr;
}

constexpr const Key* ByMake(unsigned make, Prefix prefix) {
    for (const Key& k : kKeys)
        if (k.make == make && k.prefix == prefix) return &k;
    return nullptr;
}

// What a low-level keyboard hook reports for the key: its make code with the extended flag for the E0
// keys, except that Pause comes as 0x45 unflagged while Num Lock and the right Shift come flagged.
struct HookCode {
    std::uint8_t scanCode;
    bool extended;
};
constexpr HookCode HookCodeOf(const Key& k) {
    if (k.prefix == kE1) return {0x45, false};
    if (k.evdev == 69 || k.evdev == 54) return {k.make, true};
    return {k.make, k.prefix == kE0};
}

}  // namespace set1
