// The macro memory image that keyboards and mice with onboard memory receive, and the reading of the
// macros it is built from ("brenx_macro.config" lists them, one ".mac" file per macro).
//
// Image layout, 16-bit values little-endian: AA 55, total length, macro count, ten zero bytes, one
// offset per macro from the start of the image, then per macro its event count, two zero bytes and its
// events, 4 bytes each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "device_io/profile_types.h"

namespace macro_image {

inline constexpr char kMacroIndexFile[] = "brenx_macro.config";
inline constexpr std::size_t kHeaderBytes = 16;
// The device reports its macro memory in units of this many bytes (byte 6 of its information block).
inline constexpr std::size_t kMemoryUnitBytes = 128;
inline constexpr std::size_t kMaxImageBytes = 0xFFFF;  // the length field is 16 bits

// The ".mac" file of macro `number` of the index, or empty when the index has no such entry or its
// "Guid" is not a safe file token (such a macro counts as one whose file is missing).
std::string MacroFilePath(const Json::Value& index, int number, const std::string& folder);

// The events of one macro, one per entry of the file's "Events" array; empty when the file is missing.
std::vector<MacroEvent> LoadMacroEvents(const Json::Value& index, int number, const std::string& folder);

// What a list of macro numbers amounts to: the index file loaded from `folder` and each macro's events.
struct MacroSet {
    bool indexLoaded = false;  // false: the index file is missing or not JSON
    std::vector<std::vector<MacroEvent>> macros;  // in the order of the numbers
    std::size_t EventCount(std::size_t i) const { return i < macros.size() ? macros[i].size() : 0; }
};
MacroSet LoadMacroSet(const std::vector<int>& numbers, const std::string& folder);

// 16 + 6 x macros + 4 x (sum of the event counts).
std::size_t ImageLength(const MacroSet& set);
// Bytes of macro memory the device reports.
inline std::size_t MemoryCapacity(std::uint8_t unitsByte) { return kMemoryUnitBytes * unitsByte; }
// 0 when the image fits, else the number of 4-byte units it is too long by, plus one.
int OverflowUnits(std::size_t total, std::size_t capacity);

// 1 when the listed macros' image fits a macro memory of unitsByte x 128 bytes; 0 when it does not, when
// the list is empty or the index file cannot be read. Sends and writes nothing.
int FitsDeviceMemory(const std::vector<int>& numbers, const std::string& folder, std::uint8_t unitsByte);

// The image of the set; empty when it would not fit a 16-bit length. Throws std::bad_alloc without memory.
std::vector<std::uint8_t> BuildImage(const MacroSet& set);

}  // namespace macro_image
