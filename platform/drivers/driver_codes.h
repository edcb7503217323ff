// Device names, control codes and buffer sizes of the three filter drivers. Constants only, so that
// the emulation of the drivers can share them without linking anything.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drivers {

inline constexpr const char* kHidFilterName = "\\\\.\\HidFiltr_Kvr";
inline constexpr const char* kMouseFilterName = "\\\\.\\MouFiltr_Kvr";
inline constexpr const char* kKeyboardFilterName = "\\\\.\\KbFiltr_Kvr";

// Device type 0x22, buffered, any access.
constexpr std::uint32_t FilterControlCode(std::uint32_t function) { return (0x22u << 16) | (function << 2); }

}  // namespace drivers

inline constexpr std::uint32_t IOCTL_HID_FILTER_CONTROL_TRANSFER = drivers::FilterControlCode(0x8A2);
inline constexpr std::uint32_t IOCTL_HID_FILTER_SET_PATTERNS = drivers::FilterControlCode(0x846);
inline constexpr std::uint32_t IOCTL_MOUSE_FILTER_SET_REMAP = drivers::FilterControlCode(0x845);
inline constexpr std::uint32_t IOCTL_KEYBOARD_FILTER_SET_REMAP = drivers::FilterControlCode(0x843);
inline constexpr std::uint32_t IOCTL_MOUSE_FILTER_SET_SCALE = drivers::FilterControlCode(0x8A3);
inline constexpr std::uint32_t IOCTL_MOUSE_FILTER_SET_SCALE_PRESET = drivers::FilterControlCode(0x8A5);

static_assert(IOCTL_HID_FILTER_CONTROL_TRANSFER == 0x222288);
static_assert(IOCTL_HID_FILTER_SET_PATTERNS == 0x222118);
static_assert(IOCTL_MOUSE_FILTER_SET_REMAP == 0x222114);
static_assert(IOCTL_KEYBOARD_FILTER_SET_REMAP == 0x22210C);
static_assert(IOCTL_MOUSE_FILTER_SET_SCALE == 0x22228C);
static_assert(IOCTL_MOUSE_FILTER_SET_SCALE_PRESET == 0x222294);

namespace drivers {

inline constexpr std::size_t kSetupPacketSize = 8;
inline constexpr std::size_t kMaxTransferData = 248;  // wLength above this is refused
inline constexpr std::size_t kRemapEntrySize = 24;
inline constexpr std::size_t kMouseRemapEntries = 10;
inline constexpr std::size_t kKeyRemapEntries = 4;
inline constexpr std::size_t kMouseRemapTableSize = kRemapEntrySize * kMouseRemapEntries;  // 240
inline constexpr std::size_t kKeyRemapTableSize = kRemapEntrySize * kKeyRemapEntries;      // 96
inline constexpr std::size_t kHidBlockSize = 160;
inline constexpr std::size_t kRemapEventOffset = 16;  // of the 64-bit event value in an entry
inline constexpr std::size_t kHidBlockEventOffsets[2] = {16, 24};

}  // namespace drivers
