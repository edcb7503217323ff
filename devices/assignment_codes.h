// The functions a key or button can carry, as three-byte assignment codes, and the constant tables that
// list the offered codes with their virtual keys, window messages and language text ids. Rows keep their
// order; loops run from row 0 to the table's size.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct AssignmentCode {
    std::uint8_t type = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;

    // As the profile stores it: type x 65536 + data1 x 256 + data2.
    constexpr std::uint32_t Packed() const { return std::uint32_t(type) << 16 | std::uint32_t(data1) << 8 | data2; }
    static constexpr AssignmentCode FromPacked(std::uint32_t v) {
        return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
    }
    bool operator==(const AssignmentCode&) const = default;
};

namespace assign {

inline constexpr std::uint8_t kTypeKeyPlain = 0x00;
inline constexpr std::uint8_t kTypeMouseButton = 0x10;
inline constexpr std::uint8_t kTypeWheelTilt = 0x11;
inline constexpr std::uint8_t kTypeWheel = 0x12;
inline constexpr std::uint8_t kTypeDpi = 0x13;
inline constexpr std::uint8_t kTypeFireKey = 0x14;
inline constexpr std::uint8_t kTypeDpiShift = 0x16;
inline constexpr std::uint8_t kTypeKey = 0x20;
inline constexpr std::uint8_t kTypeShortcut = 0x22;
inline constexpr std::uint8_t kTypeShowWindow = 0x23;
inline constexpr std::uint8_t kTypeConsumer = 0x30;
inline constexpr std::uint8_t kTypeSystem = 0x40;
inline constexpr std::uint8_t kTypeMacro = 0x70;
inline constexpr std::uint8_t kTypeMacro2 = 0x71;
inline constexpr std::uint8_t kTypeSpecial = 0xA0;
inline constexpr std::uint8_t kTypeMacroKey = 0xD0;

// A virtual key of 0xFF: the key has none.
inline constexpr std::uint16_t kNoVirtualKey = 0xFF;

}  // namespace assign

// A row: a 16-bit first field (virtual key, window message or row number, per table), three bytes and the
// language text id of its name (nullptr where the row has none).
struct CodeRow {
    std::uint16_t first;
    std::uint8_t b1, b2, b3;
    const char* name;
};

inline constexpr int kKeyAssignCount = 142;
// Rows 0 to 112 are the keys the macro recorder has scan codes for.
inline constexpr int kRecordableKeyCount = 113;
// (virtual key, type, data1, data2).
extern const std::array<CodeRow, kKeyAssignCount> KeyAssignTable;

inline constexpr int kMouseActionCount = 15;
// (window message or axis, group, button, flags: 0x80 press or direction, low seven bits the macro event type).
extern const std::array<CodeRow, kMouseActionCount> MouseActionTable;
// The id that follows the mouse action names in the key name list.
inline constexpr const char* kMouseTextId = "mouse_text";

// (row number, type, data1, data2); rows 0 to 4 are the buttons, labelled from MouseButtonTable.
extern const std::array<CodeRow, 15> MouseFunctionTable;
extern const std::array<CodeRow, 5> MouseButtonTable;
extern const std::array<CodeRow, 3> DpiFunctionTable;
extern const std::array<CodeRow, 18> ConsumerKeyTable;
extern const std::array<CodeRow, 3> SystemKeyTable;
// (function id 33 to 42, type, data1, data2).
extern const std::array<CodeRow, 10> ShortcutTable;

// A key as a low-level keyboard hook reports it: its virtual key, set-1 scan code and extended flag.
struct ScanCodeRow {
    std::uint16_t virtualKey;
    std::uint8_t scanCode;
    std::uint8_t extended;
};
inline constexpr int kScanCodeCount = 113;
// Row i is the key of KeyAssignTable row assign::KeyRowOfScanRow(i); key 42 (row 108) has no row.
extern const std::array<ScanCodeRow, kScanCodeCount> ScanCodeTable;

// The labels that pages and lists show: the mouse actions (0 to 15), KeyAssignTable row r at
// kKeyTextBase + r, then the functions of the key page (158 to 202).
inline constexpr int kKeyTextIdCount = 203;
inline constexpr int kKeyTextBase = 16;
extern const std::array<const char*, kKeyTextIdCount> KeyTextIdTable;

namespace assign {
inline constexpr const char* kWheelUpName = "mouse_key_up_Swing";
inline constexpr const char* kWheelDownName = "mouse_key_down_Swing";
inline constexpr const char* kTiltLeftName = "mouse_key_left_Swing";
inline constexpr const char* kTiltRightName = "mouse_key_right_Swing";
inline constexpr const char* kFireKeyName = "mouse_key_fire_key";
inline constexpr const char* kNothingName = "com_key_nothing";

// The first KeyAssignTable row with that virtual key, or with those code bytes (type 0x00 reads as a key,
// 0x20); -1 when none.
int FindKeyRowByVirtualKey(std::uint16_t virtualKey);
int FindKeyRow(const AssignmentCode& code);
constexpr int KeyRowOfScanRow(int scanRow) { return scanRow < 108 ? scanRow : scanRow + 1; }
// The first ScanCodeTable row from `from` on with that scan code and extended flag; -1 when none.
int FindScanCodeRow(unsigned scanCode, bool extended, int from = 0);
// The first MouseActionTable row of a button bit; -1 when none.
int FindMouseActionByButton(std::uint8_t button);

// The language text id that names a code, looked up in the table of its type; nullptr for a macro (named
// by its macro), the known codes without a name and types that are not offered.
const char* AssignmentName(const AssignmentCode& code);

// The names of a key combination, in table order: each modifier bit the code carries, then its key (rows
// of the code's own type only). "LCtrl", "LShift", "A" for 20 03 04.
std::vector<const char*> KeyCombinationNames(const AssignmentCode& code);

// The name of the function a key of the host keyboard or host mouse carries, as their pictures' tooltips
// and the mouse's key list show it: a text id, a combination of text ids (shown translated, joined with
// "+"), a macro of the macro library by its number, or a text shown as it stands. None: the key is not
// named, and what it showed before stays.
struct FunctionName {
    enum class Kind { None, Label, Combination, Macro, Literal };
    Kind kind = Kind::None;
    const char* text = nullptr;  // Label: the text id; Literal: the text
    std::vector<const char*> parts;
    int macro = -1;
};
enum class KeyOwner { Mouse, Keyboard };
FunctionName KeyFunctionName(const AssignmentCode& code, KeyOwner owner);

// The closing function as a mouse key's function name; a keyboard key shows kCloseLiteral instead.
inline constexpr const char* kKeysetCloseName = "keyset_close_text";
inline constexpr const char* kCloseLiteral = "关闭";

}  // namespace assign

// The titles of the host mouse's keys 0 to 9; keys 10 and up have none.
extern const std::array<const char*, 10> MouseKeyTitleIds;
// The labels of ShortcutTable rows 0 to 9, in row order.
extern const std::array<const char*, 10> ShortcutTextIds;
