/*
 * Holds the constant tables that tie key, mouse, DPI, media and shortcut functions to three-byte
 * assignment codes, and the lookups that lead from a code, virtual key or scan code to a row or a
 * label. In a row, b1 is compared with a code's type, b2 with data1 and b3 with data2, while the
 * meaning of first changes from table to table. Lookups scan from the top, so the first of several
 * matching rows wins. Some tables are tied to each other by row position, so their rows must be
 * moved or added together.
 */
#include "devices/assignment_codes.h"

#include <cstddef>

namespace {

constexpr std::uint8_t K = assign::kTypeKey;
constexpr std::uint8_t C = assign::kTypeConsumer;

// An ordinary key leaves b2 at 0 and puts its usage in b3. KeyCombinationNames relies on this to
// tell keys from modifiers.
constexpr CodeRow Key(std::uint16_t vk, std::uint8_t usage, const char* name) { return {vk, K, 0, usage, name}; }
// A modifier is the reverse of a key: one bit in b2 and 0 in b3. Since each modifier has its own
// bit, one data1 byte can carry several; left Ctrl and left Shift together are 0x01 | 0x02 = 0x03.
constexpr CodeRow Modifier(std::uint16_t vk, std::uint8_t bit, const char* name) { return {vk, K, bit, 0, name}; }
// Splits the 16-bit usage with the low byte first: 0x0192 becomes b2 0x92 and b3 0x01, and 0x00CD
// becomes 0xCD and 0x00.
constexpr CodeRow Consumer(std::uint16_t vk, std::uint16_t usage, const char* name) {
    return {vk, C, std::uint8_t(usage & 0xFF), std::uint8_t(usage >> 8), name};
}

}  // namespace

// Row order carries meaning here. kScanCodes lists its entries in the same order,
// BuildKeyTextIdTable copies the names by position, and KeyCombinationNames returns names in table
// order, which puts modifiers before keys. first is not unique: 0xFF stands in three rows, and the
// M keys and the two special rows all have 0. A new row therefore needs a look at kKeyAssignCount,
// at kScanCodes and at the code that stores row numbers.
constexpr std::array<CodeRow, kKeyAssignCount> KeyAssignTable = {{
    // Modifiers.
    Modifier(0xA2, 0x01, "keyboard_key_LCtrl"), Modifier(0xA0, 0x02, "keyboard_key_LShift"),
    Modifier(0xA4, 0x04, "keyboard_key_LAlt"), Modifier(0x5B, 0x08, "keyboard_key_LWin"),
    Modifier(0xA3, 0x10, "keyboard_key_RCtrl"), Modifier(0xA1, 0x20, "keyboard_key_RShift"),
    Modifier(0xA5, 0x40, "keyboard_key_RAlt"), Modifier(0x5C, 0x80, "keyboard_key_RWin"),
    // Usages 0x04 to 0x63 without 0x32.
    Key(0x41, 0x04, "keyboard_key_A"), Key(0x42, 0x05, "keyboard_key_B"), Key(0x43, 0x06, "keyboard_key_C"),
    Key(0x44, 0x07, "keyboard_key_D"), Key(0x45, 0x08, "keyboard_key_E"), Key(0x46, 0x09, "keyboard_key_F"),
    Key(0x47, 0x0A, "keyboard_key_G"), Key(0x48, 0x0B, "keyboard_key_H"), Key(0x49, 0x0C, "keyboard_key_I"),
    Key(0x4A, 0x0D, "keyboard_key_J"), Key(0x4B, 0x0E, "keyboard_key_K"), Key(0x4C, 0x0F, "keyboard_key_L"),
    Key(0x4D, 0x10, "keyboard_key_M"), Key(0x4E, 0x11, "keyboard_key_N"), Key(0x4F, 0x12, "keyboard_key_O"),
    Key(0x50, 0x13, "keyboard_key_P"), Key(0x51, 0x14, "keyboard_key_Q"), Key(0x52, 0x15, "keyboard_key_R"),
    Key(0x53, 0x16, "keyboard_key_S"), Key(0x54, 0x17, "keyboard_key_T"), Key(0x55, 0x18, "keyboard_key_U"),
    Key(0x56, 0x19, "keyboard_key_V"), Key(0x57, 0x1A, "keyboard_key_W"), Key(0x58, 0x1B, "keyboard_key_X"),
    Key(0x59, 0x1C, "keyboard_key_Y"), Key(0x5A, 0x1D, "keyboard_key_Z"),
    Key(0x31, 0x1E, "keyboard_key_1"), Key(0x32, 0x1F, "keyboard_key_2"), Key(0x33, 0x20, "keyboard_key_3"),
    Key(0x34, 0x21, "keyboard_key_4"), Key(0x35, 0x22, "keyboard_key_5"), Key(0x36, 0x23, "keyboard_key_6"),
    Key(0x37, 0x24, "keyboard_key_7"), Key(0x38, 0x25, "keyboard_key_8"), Key(0x39, 0x26, "keyboard_key_9"),
    Key(0x30, 0x27, "keyboard_key_0"),
    Key(0x0D, 0x28, "keyboard_key_Enter"), Key(0x1B, 0x29, "keyboard_key_Esc"),
    Key(0x08, 0x2A, "keyboard_key_BackSpace"), Key(0x09, 0x2B, "keyboard_key_Tab"),
    Key(0x20, 0x2C, "keyboard_key_Space"), Key(0xBD, 0x2D, "keyboard_key_-"), Key(0xBB, 0x2E, "keyboard_key_="),
    Key(0xDB, 0x2F, "keyboard_key_["), Key(0xDD, 0x30, "keyboard_key_]"), Key(0xDC, 0x31, "keyboard_key_xiegang"),
    Key(0xBA, 0x33, "keyboard_key_;"), Key(0xDE, 0x34, "keyboard_key_'"), Key(0xC0, 0x35, "keyboard_key_`"),
    Key(0xBC, 0x36, "keyboard_key_<"), Key(0xBE, 0x37, "keyboard_key_."), Key(0xBF, 0x38, "keyboard_key_/"),
    Key(0x14, 0x39, "keyboard_key_Caplk"),
    Key(0x70, 0x3A, "keyboard_key_F1"), Key(0x71, 0x3B, "keyboard_key_F2"), Key(0x72, 0x3C, "keyboard_key_F3"),
    Key(0x73, 0x3D, "keyboard_key_F4"), Key(0x74, 0x3E, "keyboard_key_F5"), Key(0x75, 0x3F, "keyboard_key_F6"),
    Key(0x76, 0x40, "keyboard_key_F7"), Key(0x77, 0x41, "keyboard_key_F8"), Key(0x78, 0x42, "keyboard_key_F9"),
    Key(0x79, 0x43, "keyboard_key_F10"), Key(0x7A, 0x44, "keyboard_key_F11"), Key(0x7B, 0x45, "keyboard_key_F12"),
    Key(0x2C, 0x46, "keyboard_key_Print Scr"), Key(0x91, 0x47, "keyboard_key_Scroll Lock"),
    Key(0x13, 0x48, "keyboard_key_Pause"), Key(0x2D, 0x49, "keyboard_key_Insert"),
    Key(0x24, 0x4A, "keyboard_key_Home"), Key(0x21, 0x4B, "keyboard_key_Page Up"),
    Key(0x2E, 0x4C, "keyboard_key_Delete"), Key(0x23, 0x4D, "keyboard_key_End"),
    Key(0x22, 0x4E, "keyboard_key_Page Down"), Key(0x27, 0x4F, "keyboard_key_Right"),
    Key(0x25, 0x50, "keyboard_key_Left"), Key(0x28, 0x51, "keyboard_key_Down"), Key(0x26, 0x52, "keyboard_key_Up"),
    Key(0x90, 0x53, "keyboard_key_Num Lock"), Key(0x6F, 0x54, "keyboard_key_Num /"),
    Key(0x6A, 0x55, "keyboard_key_Num *"), Key(0x6D, 0x56, "keyboard_key_Num -"),
    Key(0x6B, 0x57, "keyboard_key_Num +"),
    Key(0x0101, 0x58, "keyboard_key_Num Enter"),  // its own code, so that it differs from Enter
    Key(0x61, 0x59, "keyboard_key_Num 1"), Key(0x62, 0x5A, "keyboard_key_Num 2"),
    Key(0x63, 0x5B, "keyboard_key_Num 3"), Key(0x64, 0x5C, "keyboard_key_Num 4"),
    Key(0x65, 0x5D, "keyboard_key_Num 5"), Key(0x66, 0x5E, "keyboard_key_Num 6"),
    Key(0x67, 0x5F, "keyboard_key_Num 7"), Key(0x68, 0x60, "keyboard_key_Num 8"),
    Key(0x69, 0x61, "keyboard_key_Num 9"), Key(0x60, 0x62, "keyboard_key_Num 0"),
    Key(0x6E, 0x63, "keyboard_key_Decimal"),
    // Further keys.
    Key(0x5D, 0x65, "keyboard_key_App"), Key(0xE2, 0x64, "keyboard_key_K45"), Key(0xC1, 0x87, "keyboard_key_K56"),
    Key(0xFF, 0x89, "keyboard_key_K14"), Key(0xC2, 0x85, "keyboard_key_K107"), Key(0x2B, 0x32, "keyboard_key_K42"),
    Key(0xEB, 0x8B, "keyboard_key_K131"), Key(0xFF, 0x8A, "keyboard_key_K132"),
    Key(0xFF, 0x88, "keyboard_key_K133"), Key(0xE9, 0x91, "keyboard_key_K150"),
    Key(0xFF, 0x90, "keyboard_key_K151"),
    // Consumer controls.
    Consumer(0xB7, 0x0192, "keyboard_key_Launch App2"), Consumer(0xAC, 0x0223, "keyboard_key_Browaer Home"),
    Consumer(0xB3, 0x00CD, "keyboard_key_Media Play Pause"), Consumer(0xAA, 0x0221, "keyboard_key_Browser Search"),
    Consumer(0xB4, 0x018A, "keyboard_key_Launch Mail"), Consumer(0xAF, 0x00E9, "keyboard_key_Volume Up"),
    Consumer(0xAD, 0x00E2, "keyboard_key_Volume Mute"), Consumer(0xB2, 0x00B7, "keyboard_key_Media Stop"),
    Consumer(0xAE, 0x00EA, "keyboard_key_Volume Down"), Consumer(0xAB, 0x022A, "keyboard_key_Browser Favorites"),
    Consumer(0xA7, 0x0225, "keyboard_key_Browser ForWard"), Consumer(0xA6, 0x0224, "keyboard_key_Browser Back"),
    Consumer(0xB1, 0x00B6, "keyboard_key_Media Prev Track"), Consumer(0xB0, 0x00B5, "keyboard_key_Media Next Track"),
    Consumer(0xB6, 0x0194, "keyboard_key_Computer"), Consumer(0xA8, 0x0227, "keyboard_key_Browser Refresh"),
    Consumer(0xA9, 0x0226, "wed_stop"), Consumer(0xB5, 0x0183, "keyboard_key_Launch Media Select"),
    // System controls, with the program's own virtual key codes.
    {0x0103, assign::kTypeSystem, 1, 0, "keyboard_key_Power"},
    {0x0104, assign::kTypeSystem, 2, 0, "keyboard_key_Sleep"},
    {0x0105, assign::kTypeSystem, 4, 0, "keyboard_key_Wakeup"},
    // Macro keys M1 to M5.
    {0, assign::kTypeMacroKey, 0xA2, 1, "keyboard_key_M1"}, {0, assign::kTypeMacroKey, 0xA2, 2, "keyboard_key_M2"},
    {0, assign::kTypeMacroKey, 0xA2, 3, "keyboard_key_M3"}, {0, assign::kTypeMacroKey, 0xA2, 4, "keyboard_key_M4"},
    {0, assign::kTypeMacroKey, 0xA2, 5, "keyboard_key_M5"},
    {0, assign::kTypeSpecial, 1, 0, "keyboard_key_FN"},
    {0, assign::kTypeSpecial, 3, 0, "Lightning_Manager"},
}};

// The button rows come in pairs that share b2 and the label and differ in bit 7 of b3, 0x81 before
// 0x01. FindMouseActionByButton returns the first row of a pair, so the order within it matters.
// first does not identify a button: forward and back both use 0x020B and 0x020C and differ only in
// b2, 0x10 against 0x08.
constexpr std::array<CodeRow, kMouseActionCount> MouseActionTable = {{
    {0x0201, 0x10, 0x01, 0x81, "mouse_key_left"},    {0x0202, 0x10, 0x01, 0x01, "mouse_key_left"},
    {0x0204, 0x10, 0x02, 0x81, "mouse_key_right"},   {0x0205, 0x10, 0x02, 0x01, "mouse_key_right"},
    {0x0207, 0x10, 0x04, 0x81, "mouse_key_middle"},  {0x0208, 0x10, 0x04, 0x01, "mouse_key_middle"},
    {0x020B, 0x10, 0x10, 0x81, "mouse_key_forward"}, {0x020C, 0x10, 0x10, 0x01, "mouse_key_forward"},
    {0x020B, 0x10, 0x08, 0x81, "mouse_key_back"},    {0x020C, 0x10, 0x08, 0x01, "mouse_key_back"},
    {0x0004, 0x15, 0, 0x84, "mouse_move_to_left_text"}, {0x0004, 0x15, 0, 0x04, "mouse_move_to_right_text"},
    {0x0005, 0x15, 0, 0x85, "mouse_move_to_up_text"},   {0x0005, 0x15, 0, 0x05, "mouse_move_to_down_text"},
    {0x020A, 0x12, 0, 0x00, "mouse_cursor_text"},
}};

// Here first equals the row number. The five plain buttons must stay at the top: they have no
// label, and BuildKeyTextIdTable starts at row 5 to leave them out. Their labels come from
// MouseButtonTable instead.
constexpr std::array<CodeRow, 15> MouseFunctionTable = {{
    {0, 0x10, 0x01, 0, nullptr},
    {1, 0x10, 0x02, 0, nullptr},
    {2, 0x10, 0x04, 0, nullptr},
    {3, 0x10, 0x10, 0, nullptr},
    {4, 0x10, 0x08, 0, nullptr},
    {5, 0x14, 0x50, 0x02, "mouse_key_fire_key"},
    {6, 0x20, 0, 0, "mouse_key_shortcut_key"},
    {7, 0x20, 0x80, 0, "win_key_text"},
    {8, 0xA0, 2, 0, "mouse_key_smart_key"},
    {9, 0xA0, 0, 0, "close_text"},
    {10, 0x13, 3, 0, "mouse_key_DPI_loop"},
    {11, 0x13, 1, 0, "mouse_key_DPI_add"},
    {12, 0x13, 2, 0, "mouse_key_DPI_sub"},
    {13, 0x16, 0, 0, "mouse_key_DPI_shift"},
    {14, 0x23, 0, 0, "show_window"},
}};

// The order differs from MouseFunctionTable, with middle before right, so a row number of one
// table cannot be used in the other. Lookups go by b2, where each button has a single bit.
constexpr std::array<CodeRow, 5> MouseButtonTable = {{
    {0, 0x10, 0x01, 0, "mouse_key_left"},
    {1, 0x10, 0x04, 0, "mouse_key_middle"},
    {2, 0x10, 0x02, 0, "mouse_key_right"},
    {3, 0x10, 0x10, 0, "mouse_key_forward"},
    {4, 0x10, 0x08, 0, "mouse_key_back"},
}};

// The same three codes stand in MouseFunctionTable in another order, loop first. Lookups compare
// b2, not the position: a data1 of 3 finds the last row here, the loop.
constexpr std::array<CodeRow, 3> DpiFunctionTable = {{
    {0, 0x13, 1, 0, "mouse_key_DPI_add"},
    {1, 0x13, 2, 0, "mouse_key_DPI_sub"},
    {2, 0x13, 3, 0, "mouse_key_DPI_loop"},
}};

// Consumer is reused with a position from 0 to 17 in place of a virtual key. The 18 usages are the
// same as in the consumer rows of KeyAssignTable but mostly carry other labels: 0x00CD is
// "media_play" here and "keyboard_key_Media Play Pause" there. A name lookup that tries this table
// first therefore shows these labels.
constexpr std::array<CodeRow, 18> ConsumerKeyTable = {{
    Consumer(0, 0x0183, "media_text"),   Consumer(1, 0x00CD, "media_play"),    Consumer(2, 0x00B7, "media_stop"),
    Consumer(3, 0x00B6, "media_prev"),   Consumer(4, 0x00B5, "media_next"),    Consumer(5, 0x00EA, "media_vol_sub"),
    Consumer(6, 0x00E9, "media_vol_add"), Consumer(7, 0x00E2, "media_mute"),   Consumer(8, 0x0223, "web_text"),
    Consumer(9, 0x0227, "web_refresh"),  Consumer(10, 0x0226, "wed_stop"),     Consumer(11, 0x0224, "wed_back"),
    Consumer(12, 0x0225, "wed_forward"), Consumer(13, 0x022A, "wed_favorite"), Consumer(14, 0x0221, "web_search"),
    Consumer(15, 0x0194, "media_mypc"),  Consumer(16, 0x0192, "media_calc"),   Consumer(17, 0x018A, "media_mail"),
}};

// b2 holds one bit for each function, 1, 2 and 4, as in the system rows of KeyAssignTable, but the
// labels differ.
constexpr std::array<CodeRow, 3> SystemKeyTable = {{
    {0, 0x40, 1, 0, "system_power"},
    {1, 0x40, 2, 0, "system_sleep"},
    {2, 0x40, 4, 0, "system_wake_up"},
}};

// Row numbers run in step with ShortcutTextIds, while first starts at 33. The last row has another
// type and no label of its own, so NameByBytes gives null for it, whereas KeyFunctionName takes
// its text from ShortcutTextIds.
constexpr std::array<CodeRow, 10> ShortcutTable = {{
    {33, 0x22, 0, 0, "custem_cut"},   {34, 0x22, 0, 1, "custem_copy"},       {35, 0x22, 0, 2, "custem_paste"},
    {36, 0x22, 0, 3, "custem_undo"},  {37, 0x22, 0, 4, "custem_select_all"}, {38, 0x22, 0, 5, "custem_find"},
    {39, 0x22, 0, 6, "custem_new"},   {40, 0x22, 0, 7, "custem_save"},       {41, 0x22, 0, 8, "custem_open"},
    {42, 0xA0, 3, 0, nullptr},
}};

namespace {

constexpr std::uint8_t E = 1;  // the hook sets LLKHF_EXTENDED

// Scan code and extended flag of each ScanCodeTable row, in row order.
constexpr std::array<std::array<std::uint8_t, 2>, kScanCodeCount> kScanCodes = {{
    // Modifiers.
    {0x1D, 0}, {0x2A, 0}, {0x38, 0}, {0x5B, E}, {0x1D, E}, {0x36, E}, {0x38, E}, {0x5C, E},
    // A to Z.
    {0x1E, 0}, {0x30, 0}, {0x2E, 0}, {0x20, 0}, {0x12, 0}, {0x21, 0}, {0x22, 0}, {0x23, 0}, {0x17, 0},
    {0x24, 0}, {0x25, 0}, {0x26, 0}, {0x32, 0}, {0x31, 0}, {0x18, 0}, {0x19, 0}, {0x10, 0}, {0x13, 0},
    {0x1F, 0}, {0x14, 0}, {0x16, 0}, {0x2F, 0}, {0x11, 0}, {0x2D, 0}, {0x15, 0}, {0x2C, 0},
    // 1 to 9, 0.
    {0x02, 0}, {0x03, 0}, {0x04, 0}, {0x05, 0}, {0x06, 0}, {0x07, 0}, {0x08, 0}, {0x09, 0}, {0x0A, 0}, {0x0B, 0},
    // Enter to Caps Lock.
    {0x1C, 0}, {0x01, 0}, {0x0E, 0}, {0x0F, 0}, {0x39, 0}, {0x0C, 0}, {0x0D, 0}, {0x1A, 0}, {0x1B, 0},
    {0x2B, 0}, {0x27, 0}, {0x28, 0}, {0x29, 0}, {0x33, 0}, {0x34, 0}, {0x35, 0}, {0x3A, 0},
    // F1 to F12.
    {0x3B, 0}, {0x3C, 0}, {0x3D, 0}, {0x3E, 0}, {0x3F, 0}, {0x40, 0}, {0x41, 0}, {0x42, 0}, {0x43, 0}, {0x44, 0},
    {0x57, 0}, {0x58, 0},
    // Print Screen to the keypad's Enter.
    {0x37, E}, {0x46, 0}, {0x45, 0}, {0x52, E}, {0x47, E}, {0x49, E}, {0x53, E}, {0x4F, E}, {0x51, E}, {0x4D, E},
    {0x4B, E}, {0x50, E}, {0x48, E}, {0x45, E}, {0x35, E}, {0x37, 0}, {0x4A, 0}, {0x4E, 0}, {0x1C, E},
    // Keypad 1 to 9, 0 and its decimal key.
    {0x4F, 0}, {0x50, 0}, {0x51, 0}, {0x4B, 0}, {0x4C, 0}, {0x4D, 0}, {0x47, 0}, {0x48, 0}, {0x49, 0}, {0x52, 0},
    {0x53, 0},
    // Application and the further keys, key 42 left out.
    {0x5D, E}, {0x56, 0}, {0x73, 0}, {0x7D, 0}, {0x7E, 0}, {0x7B, 0}, {0x79, 0}, {0x70, 0}, {0x71, 0}, {0x72, 0},
}};

// Joins the virtual keys of KeyAssignTable with the scan codes at compile time. KeyRowOfScanRow is
// needed because the row numbers part company at key 42, which has no scan code entry: it is key
// row 108, counted from 0, so the entry at scan row 108 belongs to key row 109. An index outside
// either array would stop the build, since the function runs in a constant expression.
constexpr std::array<ScanCodeRow, kScanCodeCount> BuildScanCodeTable() {
    std::array<ScanCodeRow, kScanCodeCount> t{};
    for (int i = 0; i < kScanCodeCount; ++i)
        t[i] = {KeyAssignTable[assign::KeyRowOfScanRow(i)].first, kScanCodes[i][0], kScanCodes[i][1]};
    return t;
}

// Strings the labels of all these tables together in one fixed order, so a label's index depends
// on the size of every table before it. The keyboard labels start at kMouseActionCount + 1, after
// the mouse actions and kMouseTextId. A row added to an early table shifts all later indexes, and
// kKeyTextIdCount has to grow with it. Repeated labels are kept, such as the two rows of each
// mouse button.
constexpr std::array<const char*, kKeyTextIdCount> BuildKeyTextIdTable() {
    std::array<const char*, kKeyTextIdCount> t{};
    int n = 0;
    for (const CodeRow& row : MouseActionTable) t[n++] = row.name;
    t[n++] = kMouseTextId;
    for (const CodeRow& row : KeyAssignTable) t[n++] = row.name;
    t[n++] = "keyboard_key_COLOR";
    for (const CodeRow& row : MouseButtonTable) t[n++] = row.name;
    // Rows 0 to 4 have a null name and would leave holes in the list.
    for (std::size_t r = 5; r < MouseFunctionTable.size(); ++r) t[n++] = MouseFunctionTable[r].name;
    for (const CodeRow& row : SystemKeyTable) t[n++] = row.name;
    t[n++] = assign::kFireKeyName;
    for (const CodeRow& row : ConsumerKeyTable) t[n++] = row.name;
    for (const CodeRow& row : DpiFunctionTable) t[n++] = row.name;
    for (const char* name : {assign::kWheelUpName, assign::kWheelDownName, assign::kTiltLeftName, assign::kTiltRightName})
        t[n++] = name;
    return t;
}

}  // namespace

constexpr std::array<const char*, 10> MouseKeyTitleIds = {
    "mouse_key_left",    "mouse_key_right",   "mouse_key_middle",   "mouse_key_forward", "mouse_key_back",
    "mouse_key_DPI_add", "mouse_key_DPI_sub", "mouse_key_DPI_loop", "Lightning_Manager", "mouse_key_M8_key",
};

// Must have as many entries as ShortcutTable, in the same order: KeyFunctionName finds a row there
// and uses its number as the index here.
constexpr std::array<const char*, 10> ShortcutTextIds = {
    "custem_cut", "custem_copy", "custem_paste", "custem_undo", "custem_select_all",
    "custem_find", "custem_new",  "custem_save",  "custem_open", "mouse_key_left",
};

// Both tables are built from the ones above and have to be defined after them and after the build
// functions.
constexpr std::array<ScanCodeRow, kScanCodeCount> ScanCodeTable = BuildScanCodeTable();
constexpr std::array<const char*, kKeyTextIdCount> KeyTextIdTable = BuildKeyTextIdTable();
// Guards the count in one direction: if kKeyTextIdCount is larger than the number of labels, the
// last entry stays null and this fails. If it is too small, the build function writes past the
// array, which is an error in a constant expression.
static_assert(KeyTextIdTable[kKeyTextIdCount - 1] != nullptr, "every label is filled");

namespace assign {

namespace {

// Compares all three bytes, so callers put 0 in data2 when it should not count. Null can mean that
// no row matches or that the matching row has no label.
template <std::size_t N>
const char* NameByBytes(const std::array<CodeRow, N>& table, const AssignmentCode& code) {
    for (const CodeRow& row : table)
        if (row.b1 == code.type && row.b2 == code.data1 && row.b3 == code.data2) return row.name;
    return nullptr;
}

}  // namespace

// Gives the first of several rows that share a code: 0xFF finds "keyboard_key_K14", not the later
// K132 or K133. A virtual key of 0 is not refused and finds "keyboard_key_M1", the first row with
// first at 0, so callers with no key should not ask.
int FindKeyRowByVirtualKey(std::uint16_t virtualKey) {
    for (int i = 0; i < kKeyAssignCount; ++i)
        if (KeyAssignTable[i].first == virtualKey) return i;
    return -1;
}

// A code of type kTypeKeyPlain is looked up as kTypeKey, since the table lists keys under that
// type only. The match is exact: left Ctrl with A has data1 1 and data2 4, which no single row
// holds, so the result is -1.
int FindKeyRow(const AssignmentCode& code) {
    const std::uint8_t type = code.type == kTypeKeyPlain ? kTypeKey : code.type;
    for (int i = 0; i < kKeyAssignCount; ++i) {
        const CodeRow& row = KeyAssignTable[i];
        if (row.b1 == type && row.b2 == code.data1 && row.b3 == code.data2) return i;
    }
    return -1;
}

// The extended flag is part of the key: scan code 0x1C is Enter without it and the keypad's Enter
// with it, and 0x1D is left or right Ctrl. To look for a further match, pass the last result plus
// 1; a negative from starts at the top, and one past the end gives -1.
int FindScanCodeRow(unsigned scanCode, bool extended, int from) {
    for (int i = from < 0 ? 0 : from; i < kScanCodeCount; ++i)
        if (ScanCodeTable[i].scanCode == scanCode && (ScanCodeTable[i].extended != 0) == extended) return i;
    return -1;
}

// The type test keeps out the movement and wheel rows, whose b2 is 0; without it a button of 0
// would find the first movement row instead of giving -1.
int FindMouseActionByButton(std::uint8_t button) {
    for (int i = 0; i < kMouseActionCount; ++i)
        if (MouseActionTable[i].b1 == kTypeMouseButton && MouseActionTable[i].b2 == button)
            return i;
    return -1;
}

// Gives one label or null, and the pointer refers to constant text that the caller must not free.
// A key with modifiers has no single row and gives null here; KeyFunctionName is the one that
// lists the parts.
const char* AssignmentName(const AssignmentCode& code) {
    switch (code.type) {
    case kTypeKeyPlain:
    case kTypeKey: {
        // Has to come before the search, because no row has both data bytes at 0 and the result
        // would be null.
        if (code.data1 == 0 && code.data2 == 0) return kNothingName;
        const int row = FindKeyRow(code);
        return row >= 0 ? KeyAssignTable[row].name : nullptr;
    }
    // data2 is replaced by 0 because the rows hold 0 there, so a button keeps its name whatever
    // its data2 says.
    case kTypeMouseButton: return NameByBytes(MouseButtonTable, {code.type, code.data1, 0});
    // Bit 7 of data2 alone gives the direction: 0x81 is right and 0x01 is left. The wheel case
    // below reads it the same way for down and up.
    case kTypeWheelTilt: return (code.data2 & 0x80) ? kTiltRightName : kTiltLeftName;
    case kTypeWheel: return (code.data2 & 0x80) ? kWheelDownName : kWheelUpName;
    case kTypeDpi: return NameByBytes(DpiFunctionTable, {code.type, code.data1, 0});
    case kTypeFireKey: return kFireKeyName;
    case kTypeDpiShift:
        // Named by its type: the factory code carries data bytes (16 90 01) that the table row does not.
        for (const CodeRow& row : MouseFunctionTable)
            if (row.b1 == kTypeDpiShift) return row.name;
        return nullptr;
    case kTypeShowWindow: return NameByBytes(MouseFunctionTable, code);
    case kTypeShortcut: return NameByBytes(ShortcutTable, code);
    case kTypeConsumer: {
        // The media labels are tried before the keyboard ones, so a usage present in both tables
        // gets its ConsumerKeyTable name: 0x0192 gives "media_calc".
        if (const char* name = NameByBytes(ConsumerKeyTable, code)) return name;
        const int row = FindKeyRow(code);
        return row >= 0 ? KeyAssignTable[row].name : nullptr;
    }
    case kTypeSystem: return NameByBytes(SystemKeyTable, {code.type, code.data1, 0});
    case kTypeSpecial: {
        // With data2 left out, a data1 of 2 gives the smart key and 0 gives "close_text". Values 1
        // and 3 are not in that table and go on to the key rows, where data2 must be 0 to match.
        if (const char* name = NameByBytes(MouseFunctionTable, {code.type, code.data1, 0})) return name;
        // Fn and the lighting manager: their key rows by all three bytes.
        const int row = FindKeyRow(code);
        return row >= 0 ? KeyAssignTable[row].name : nullptr;
    }
    case kTypeMacroKey: {
        const int row = FindKeyRow(code);
        return row >= 0 ? KeyAssignTable[row].name : nullptr;
    }
    default: return nullptr;
    }
}

// Builds a result whose kind tells the caller how to read it: a label id, literal text, a macro
// number or a list of parts. owner matters in three places only: the DPI shift, the macro keys and
// unknown types. Several cases match differently from AssignmentName, so the two can disagree on
// the same code.
FunctionName KeyFunctionName(const AssignmentCode& code, KeyOwner owner) {
    using Kind = FunctionName::Kind;
    const bool mouse = owner == KeyOwner::Mouse;
    // A null id leaves the result as constructed, so a failed search needs no test of its own
    // before it is passed here.
    auto label = [](const char* id) {
        FunctionName n;
        if (id) {
            n.kind = Kind::Label;
            n.text = id;
        }
        return n;
    };
    auto literal = [](const char* text) {
        FunctionName n;
        n.kind = Kind::Literal;
        n.text = text;
        return n;
    };
    // Returns a pointer into the table, not a copy. table is taken by reference and the tables
    // live as long as the program, so the pointer stays valid after the call.
    auto first = [](const auto& table, auto match) -> const CodeRow* {
        for (const CodeRow& row : table)
            if (match(row)) return &row;
        return nullptr;
    };
    // Together with first and label this forms a chain in which a missing row becomes a null name
    // and then an unset result.
    auto name = [](const CodeRow* row) { return row ? row->name : nullptr; };
    auto allThree = [&](const CodeRow& r) { return r.b1 == code.type && r.b2 == code.data1 && r.b3 == code.data2; };
    // Leaves the type out, so a row can match under another type; allThree is the strict form and
    // data1 the loosest.
    auto dataBytes = [&](const CodeRow& r) { return r.b2 == code.data1 && r.b3 == code.data2; };
    auto data1 = [&](const CodeRow& r) { return r.b2 == code.data1; };
    switch (code.type) {
    case kTypeKeyPlain:
    case kTypeKey: {
        // The first row with the code's data bytes, whatever its type (the M keys' bytes name them); else each
        // modifier the code carries, then its key.
        if (const CodeRow* row = first(KeyAssignTable, dataBytes)) return label(row->name);
        // Reached when no single row has both data bytes. With data1 0x03 and data2 0x04 the parts
        // are left Ctrl, left Shift and A. If nothing is found, for instance with both bytes at 0,
        // the kind stays as constructed.
        FunctionName n;
        n.parts = KeyCombinationNames(code);
        if (!n.parts.empty()) n.kind = Kind::Combination;
        return n;
    }
    case kTypeMouseButton: return label(name(first(MouseButtonTable, data1)));
    case kTypeWheelTilt: return label((code.data2 & 0x80) ? kTiltRightName : kTiltLeftName);
    case kTypeWheel: return label((code.data2 & 0x80) ? kWheelDownName : kWheelUpName);
    case kTypeDpi: return label(name(first(DpiFunctionTable, data1)));
    case kTypeFireKey: return label(kFireKeyName);
    case kTypeDpiShift:
        if (!mouse) return literal(kCloseLiteral);
        return label(name(first(MouseFunctionTable, [](const CodeRow& r) { return r.b1 == kTypeDpiShift; })));
    case kTypeShortcut: {
        // Only the data bytes are compared. Bytes 0 and 2 match row 2 and give "custem_paste";
        // bytes 3 and 0 match the last row, whose text comes from ShortcutTextIds because its own
        // name is null.
        for (std::size_t r = 0; r < ShortcutTable.size(); ++r)
            if (dataBytes(ShortcutTable[r])) return label(ShortcutTextIds[r]);
        return {};
    }
    case kTypeShowWindow: return label(name(first(MouseFunctionTable, allThree)));
    case kTypeConsumer: return label(name(first(ConsumerKeyTable, dataBytes)));
    // data2 has to match here, so a system code with a nonzero data2 gets no label, although
    // AssignmentName ignores that byte.
    case kTypeSystem: return label(name(first(SystemKeyTable, dataBytes)));
    // Only the number in data1 is passed on, since the tables hold no macro names; the caller has
    // to find the text for it.
    case kTypeMacro:
    case kTypeMacro2: {
        FunctionName n;
        n.kind = Kind::Macro;
        n.macro = code.data1;
        return n;
    }
    case kTypeSpecial: {
        // The smart key's value in data2 is not compared; Fn and the lighting manager by their key rows.
        if (const CodeRow* row = first(MouseFunctionTable, [&](const CodeRow& r) { return r.b1 == code.type && data1(r); }))
            return label(row->name);
        return label(name(first(KeyAssignTable, allThree)));
    }
    case kTypeMacroKey:
        if (mouse) return label(kKeysetCloseName);
        return label(name(first(KeyAssignTable, allThree)));
    // These types give an unset result on purpose of their own case: without it they would reach
    // the default and be shown as closed.
    case 0x15:
    case 0x21:
    case 0x50:
    case 0x60:
    case 0xB0:
    case 0xC0: return {};
    // An unknown type is shown as closed, as a label id for the mouse and as literal text for
    // other owners.
    default: return mouse ? label(kKeysetCloseName) : literal(kCloseLiteral);
    }
}

// Names come in table order, not in the order of pressing, so modifiers stand before the key:
// data1 0x05 with data2 0x06 gives left Ctrl, left Alt and C. The list is empty when nothing
// matches.
std::vector<const char*> KeyCombinationNames(const AssignmentCode& code) {
    std::vector<const char*> names;
    for (const CodeRow& r : KeyAssignTable) {
        if (r.b1 != code.type || !r.name) continue;
        // r.b2 & (r.b2 - 1) is 0 only for a single bit: 0x04 & 0x03 is 0, while 0xA2 & 0xA1 is
        // 0xA0. The last test asks whether the code carries that bit, so with data1 0x05 the rows
        // 0x01 and 0x04 pass and 0x02 does not.
        const bool modifier = r.b3 == 0 && r.b2 != 0 && (r.b2 & (r.b2 - 1)) == 0 && (r.b2 & code.data1) == r.b2;
        // A key row has no modifier bits, so the two tests cannot both hold for one row. The
        // nonzero b3 means that a code with data2 at 0 adds no key and lists its modifiers alone.
        const bool key = r.b2 == 0 && r.b3 != 0 && r.b3 == code.data2;
        if (modifier || key) names.push_back(r.name);
    }
    return names;
}

}  // namespace assign
