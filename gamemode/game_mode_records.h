// What a game mode writes into a device, built from the device's element of the game's profile: the
// settings record of one onboard profile (keyboard, mouse, mouse pad), the key assignments with their
// macro numbers renumbered for the device, and the list of macros the device receives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <json/value.h>

#include "device_io/profile_types.h"

using KeyboardSettingsBlock = std::array<std::uint8_t, 26>;
using MouseSettingsBlock = std::array<std::uint8_t, 74>;
using MousePadSettingsBlock = std::array<std::uint8_t, 21>;

// Light modes the devices hold: a value at or above the bound is stored as 0.
inline constexpr int kKeyboardRecordModes = 16;
inline constexpr int kMouseRecordModes = 9;
inline constexpr int kMousePadRecordModes = 10;

// The records keep the host's light speed (0 slow to 2); the device writers send 2 - speed.
// multiColourRule: light mode 1 stores multicolour as 0 (the listed keyboards; the host keyboard has no
// such rule).
KeyboardSettingsBlock BuildKeyboardSettingsBlock(const Json::Value& element, int activeIndex, bool multiColourRule);

struct MouseRecordContext {
    int activeIndex = 0;
    int barGameCount = 0;
    int screenWidth = 0;
    int screenHeight = 0;
    std::uint32_t ledColor = 0;  // RGB (bits 16-23 red) into bytes 71 to 73
    bool stageCodes = false;     // a listed mouse: its stages hold DPI codes (StageDpiCode)
};
MouseSettingsBlock BuildMouseSettingsBlock(const Json::Value& element, const MouseRecordContext& context);
MousePadSettingsBlock BuildMousePadSettingsBlock(const Json::Value& element, int activeIndex);

// Assignment types whose data1 is a macro number (the index of the macro in "MacroInfo").
inline bool IsMacroType(std::uint8_t type) { return type == 0x70 || type == 0x71; }

// Macro numbers in the order of their first use over the games and keys of one write; a macro's position
// is its number on the device.
class UsedMacroList {
public:
    // The position of the number, appended when new.
    int PositionOf(int number);
    const std::vector<int>& Numbers() const { return numbers_; }
    bool Empty() const { return numbers_.empty(); }

private:
    std::vector<int> numbers_;
};

// A macro entry whose number is below macroCount and whose macros fit takes the number's position in
// used (appended when new); any other macro entry takes its default assignment. Other entries stay.
void ResolveMacroEntry(KeyListEntry& entry, int macroCount, bool macrosFit, UsedMacroList& used);
// Whether resolving the entry would renumber a macro (and so depends on whether the macros fit).
inline bool NeedsMacroNumber(const KeyListEntry& entry, int macroCount) {
    return IsMacroType(entry.type) && entry.data1 < macroCount;
}

// The size of "MacroInfo" of the macro index file of a folder: 0 when the file does not load.
int MacroCountOf(const std::string& folder);

// The key table of one profile of a host device: for every key k below keyCount whose map entry is a
// table slot (below noSlot and below the 170 slots a 512-byte table holds), the three bytes of
// KeyList[k] at 3 x slot; a macro entry renumbered as ResolveMacroEntry does with macrosFit true. Bytes of
// other slots keep what the table held.
void FillHostKeyTable(const Json::Value& element, const int* keySlots, int keyCount, int noSlot, int macroCount,
                      UsedMacroList& used, std::uint8_t* table);

// Slots of a 512-byte key table, three bytes each.
inline constexpr int kKeyTableSlots = 170;
