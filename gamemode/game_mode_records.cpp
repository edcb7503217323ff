/*
 * Builds the byte records and key tables of a game mode from its profile's JSON. The three record
 * builders start from zeroed bytes, so a position they do not fill is sent as 0, and they share
 * PutLight for bytes 1 to 8. Key entries pass through ResolveMacroEntry, which collects the macros
 * in one UsedMacroList. That list must be shared by the whole write and filled in the order of its
 * games, because a macro's position in it becomes its device number.
 */
#include "gamemode/game_mode_records.h"

#include <algorithm>

#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/profile_data.h"
#include "devices/macro_image.h"

namespace {

// One byte of a record; a value outside 0 to 255 is held at its end.
std::uint8_t Byte(const Json::Value& object, const char* key) {
    return static_cast<std::uint8_t>(std::clamp(JsonInt(object, key), 0, 255));
}

std::uint8_t Flag(const Json::Value& object, const char* key) { return JsonBool(object, key) ? 1 : 0; }

// Bytes 1 to 8 of every record: mode (0 at or above modes), brightness, speed, direction, multicolour,
// red, green, blue.
void PutLight(const Json::Value& element, int modes, std::uint8_t* b) {
    const Json::Value& light = JsonObject(element, "LightInfo");
    const int mode = JsonInt(light, "SelectItem");
    // A mode out of range falls back to 0 instead of being clamped: a mouse, with 9 modes, stores
    // 8 as 8 but 9 as 0.
    b[1] = mode >= 0 && mode < modes ? static_cast<std::uint8_t>(mode) : 0;
    b[2] = Byte(light, "Light");
    b[3] = Byte(light, "Speed");
    b[4] = Flag(light, "Direction");
    b[5] = Flag(light, "MultiColor");
    b[6] = Byte(light, "Red");
    b[7] = Byte(light, "Green");
    b[8] = Byte(light, "Blue");
}

// Stores the low byte first: 1920 is 0x0780 and becomes 0x80, 0x07. Clamping comes before the
// narrowing cast, so an oversized value is held at 65535 and does not wrap.
void Put16(std::uint8_t* at, int value) {
    const auto v = static_cast<std::uint16_t>(std::clamp(value, 0, 0xFFFF));
    at[0] = static_cast<std::uint8_t>(v & 0xFF);
    at[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

KeyboardSettingsBlock BuildKeyboardSettingsBlock(const Json::Value& element, int activeIndex, bool multiColourRule) {
    KeyboardSettingsBlock b{};
    b[0] = static_cast<std::uint8_t>(activeIndex);
    PutLight(element, kKeyboardRecordModes, b.data());
    // Must follow PutLight, which fills both bytes; the test sees the stored mode, after its
    // fallback to 0.
    if (multiColourRule && b[1] == 1) b[5] = 0;
    const Json::Value& ss = JsonObject(element, "SystemStages");
    b[19] = Flag(ss, "WFlag");
    b[20] = Flag(ss, "Key6Flag");
    b[21] = Flag(ss, "WinFlag");
    b[22] = Byte(ss, "PollingRate");
    b[23] = Byte(ss, "Repeat");
    b[24] = static_cast<std::uint8_t>(JsonInt(ss, "RepeatDelay") & 0xFF);
    return b;
}

MouseSettingsBlock BuildMouseSettingsBlock(const Json::Value& element, const MouseRecordContext& context) {
    MouseSettingsBlock b{};
    b[0] = static_cast<std::uint8_t>(context.activeIndex);
    PutLight(element, kMouseRecordModes, b.data());
    b[11] = Byte(JsonObject(element, "ReportStages"), "StageActive");
    const Json::Value& dpi = JsonObject(element, "DPIStages");
    b[12] = Byte(dpi, "StageActive");
    const Json::Value& stages = JsonArray(dpi, "StageDPIs");
    for (int k = 0; k < 5; ++k) {
        const Json::Value& s = JsonAt(stages, static_cast<Json::ArrayIndex>(k));
        // A stage takes nine bytes: stage 0 starts at byte 14, stage 4 at byte 50 and ends at 58,
        // right before the bar count in byte 59.
        std::uint8_t* at = b.data() + 14 + 9 * k;
        at[0] = Flag(s, "StageActive");
        at[1] = Flag(s, "StageXY");
        const int x = JsonInt(s, "StageDPIX"), y = JsonInt(s, "StageDPIY");
        Put16(at + 2, context.stageCodes ? StageDpiCode(x) : x);
        Put16(at + 4, context.stageCodes ? StageDpiCode(y) : y);
        at[6] = Byte(s, "StageColorR");
        at[7] = Byte(s, "StageColorG");
        at[8] = Byte(s, "StageColorB");
    }
    b[59] = static_cast<std::uint8_t>(context.barGameCount);
    Put16(b.data() + 60, context.screenWidth);
    Put16(b.data() + 62, context.screenHeight);
    // The first selected entry wins; with none selected, bytes 64 and 65 stay 0.
    for (const Json::Value& c : JsonArray(element, "CorrectInfo"))
        if (JsonBool(c, "CorrectSelect")) {
            b[64] = Byte(c, "MinSq");
            b[65] = Byte(c, "PixThresh");
            break;
        }
    // The casts keep the low eight bits, so an alpha in bits 24 to 31, as LedColor() sets it, has
    // no effect.
    b[71] = static_cast<std::uint8_t>(context.ledColor >> 16);
    b[72] = static_cast<std::uint8_t>(context.ledColor >> 8);
    b[73] = static_cast<std::uint8_t>(context.ledColor);
    return b;
}

MousePadSettingsBlock BuildMousePadSettingsBlock(const Json::Value& element, int activeIndex) {
    MousePadSettingsBlock b{};
    b[0] = static_cast<std::uint8_t>(activeIndex);
    PutLight(element, kMousePadRecordModes, b.data());
    return b;
}

// Asking for 7, 3 and 7 again on an empty list gives 0, 1 and 0.
int UsedMacroList::PositionOf(int number) {
    const auto it = std::find(numbers_.begin(), numbers_.end(), number);
    if (it != numbers_.end()) return static_cast<int>(it - numbers_.begin());
    numbers_.push_back(number);
    return static_cast<int>(numbers_.size()) - 1;
}

void ResolveMacroEntry(KeyListEntry& entry, int macroCount, bool macrosFit, UsedMacroList& used) {
    if (!IsMacroType(entry.type)) return;
    // The position fits the byte: the numbers passed on here come from a byte themselves, so this
    // function adds at most 256 different ones.
    if (entry.data1 < macroCount && macrosFit) {
        entry.data1 = static_cast<std::uint8_t>(used.PositionOf(entry.data1));
        return;
    }
    entry.type = entry.defaultType;
    entry.data1 = entry.defaultData1;
    entry.data2 = entry.defaultData2;
}

int MacroCountOf(const std::string& folder) {
    const Json::Value index = CJsonFile::Load(folder + macro_image::kMacroIndexFile);
    return static_cast<int>(JsonArray(index, "MacroInfo").size());
}

void FillHostKeyTable(const Json::Value& element, const int* keySlots, int keyCount, int noSlot, int macroCount,
                      UsedMacroList& used, std::uint8_t* table) {
    std::vector<KeyListEntry> keys = ParseKeyList(JsonArray(element, "KeyList"));
    for (int k = 0; k < keyCount; ++k) {
        const int slot = keySlots[k];
        // The highest slot, 169, covers bytes 507 to 509, so the writes below stay inside the
        // 512-byte table.
        if (slot < 0 || slot >= noSlot || slot >= kKeyTableSlots) continue;
        // When the profile lists fewer keys than the device has, the rest get a default entry, so
        // their slots do not keep old bytes.
        KeyListEntry entry = k < static_cast<int>(keys.size()) ? keys[static_cast<std::size_t>(k)] : KeyListEntry{};
        // Whether the macros fit is not known yet at this point; WriteHostProfiles compares the
        // finished image with the limit before it writes.
        ResolveMacroEntry(entry, macroCount, true, used);
        table[3 * slot] = entry.type;
        table[3 * slot + 1] = entry.data1;
        table[3 * slot + 2] = entry.data2;
    }
}
