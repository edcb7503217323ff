/*
 * Pins down the tables of assignment codes and the lookups over them, so that a moved, missing or
 * renamed row fails a test. A code is a type byte and two data bytes; the tests look rows up by
 * code, virtual key, scan code or mouse button and compare the name or row index they get. Several
 * tables are also checked at fixed row numbers, because one table's rows line up with another's or
 * callers index by position. The last test covers the separate naming rules for host pictures,
 * where the result also depends on whether a mouse or a keyboard owns the key.
 */
#include "devices/assignment_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using assign::AssignmentName;

// Row positions are part of what is checked here, not only contents: inserting a row before row
// 102 shifts the usages below it and fails the loop.
TEST(AssignmentCodes, KeyTableRowsAndTheirFirstFields) {
    // Row counts and the rows the recorder knows.
    EXPECT_EQ(KeyAssignTable.size(), 142u);
    // The same number as the rows of the scan code table, checked further down; the two have to
    // change together.
    EXPECT_EQ(kRecordableKeyCount, 113);
    // Usages 0x04 to 0x63 run in increasing order in rows 8 to 102, without 0x32.
    int usage = 0x04;
    for (int row = 8; row <= 102; ++row, ++usage) {
        // Row 54 would come to 0x32, so the extra step makes it 0x33. The shift of one then lasts
        // to the end: row 102 holds 0x04 + 94 + 1 = 0x63.
        if (usage == 0x32) ++usage;
        EXPECT_EQ(KeyAssignTable[row].b1, 0x20);
        EXPECT_EQ(KeyAssignTable[row].b2, 0);
        EXPECT_EQ(KeyAssignTable[row].b3, usage) << row;
    }
    // Keypad Enter has a code of its own, Enter the usual one.
    const int numEnter = assign::FindKeyRow({0x20, 0, 0x58});
    const int enter = assign::FindKeyRow({0x20, 0, 0x28});
    // A failed search gives a negative row. Both results are used as subscripts below, so the test
    // has to stop here rather than read before the table.
    ASSERT_GE(numEnter, 0);
    ASSERT_GE(enter, 0);
    EXPECT_EQ(KeyAssignTable[numEnter].first, 0x0101);
    EXPECT_STREQ(KeyAssignTable[numEnter].name, "keyboard_key_Num Enter");
    EXPECT_EQ(KeyAssignTable[enter].first, 0x0D);
    // Windows reports 0x0D for both Enter keys. The table tells them apart by giving the keypad
    // one 0x0101, which is above the one-byte range of real virtual keys and so can't clash with
    // one.
    EXPECT_EQ(assign::FindKeyRowByVirtualKey(0x0D), enter);
    EXPECT_EQ(assign::FindKeyRowByVirtualKey(0x0101), numEnter);
    EXPECT_EQ(assign::FindKeyRowByVirtualKey(0x41), 8);
    EXPECT_EQ(assign::FindKeyRowByVirtualKey(0x70), assign::FindKeyRow({0x20, 0, 0x3A}));
    // Every named row has a name, and names are unique within the key table.
    std::set<std::string> names;
    for (const CodeRow& row : KeyAssignTable) {
        // Must stay fatal: the next line builds a std::string from the name, which is undefined
        // for a null pointer.
        ASSERT_NE(row.name, nullptr);
        // The second member of insert's result is false when the name was already in the set,
        // which is how a duplicate shows.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
    }
}

// Type 0x00 is read like the key type 0x20, so {0x00, 0x00, 0x04} and {0x20, 0x00, 0x04} both give
// A. A key code with no modifier and no usage still has a name here, "com_key_nothing", unlike in
// the host picture rules of the last test.
TEST(AssignmentCodes, CodesAndTheirNames) {
    struct Case { AssignmentCode code; const char* name; };
    const Case cases[] = {
        {{0x20, 0x01, 0x00}, "keyboard_key_LCtrl"},   {{0x20, 0x80, 0x00}, "keyboard_key_RWin"},
        {{0x20, 0x00, 0x04}, "keyboard_key_A"},       {{0x00, 0x00, 0x04}, "keyboard_key_A"},
        {{0x20, 0x00, 0x27}, "keyboard_key_0"},       {{0x20, 0x00, 0x31}, "keyboard_key_xiegang"},
        {{0x20, 0x00, 0x36}, "keyboard_key_<"},       {{0x20, 0x00, 0x45}, "keyboard_key_F12"},
        {{0x20, 0x00, 0x63}, "keyboard_key_Decimal"}, {{0x20, 0x00, 0x65}, "keyboard_key_App"},
        {{0x20, 0x00, 0x32}, "keyboard_key_K42"},     {{0x20, 0x00, 0x90}, "keyboard_key_K151"},
        {{0x00, 0x00, 0x00}, "com_key_nothing"},      {{0x20, 0x00, 0x00}, "com_key_nothing"},
        {{0x10, 0x01, 0x00}, "mouse_key_left"},       {{0x10, 0x02, 0x00}, "mouse_key_right"},
        {{0x10, 0x04, 0x00}, "mouse_key_middle"},     {{0x10, 0x08, 0x00}, "mouse_key_back"},
        {{0x10, 0x10, 0x00}, "mouse_key_forward"},    {{0x11, 0x00, 0x80}, "mouse_key_right_Swing"},
        {{0x11, 0x00, 0x01}, "mouse_key_left_Swing"}, {{0x12, 0x00, 0x81}, "mouse_key_down_Swing"},
        {{0x12, 0x00, 0x01}, "mouse_key_up_Swing"},   {{0x13, 0x01, 0x00}, "mouse_key_DPI_add"},
        {{0x13, 0x02, 0x00}, "mouse_key_DPI_sub"},    {{0x13, 0x03, 0x00}, "mouse_key_DPI_loop"},
        {{0x14, 0x50, 0x02}, "mouse_key_fire_key"},   {{0x16, 0x00, 0x00}, "mouse_key_DPI_shift"},
        {{0x22, 0x00, 0x00}, "custem_cut"},           {{0x22, 0x00, 0x08}, "custem_open"},
        {{0x23, 0x00, 0x00}, "show_window"},          {{0x30, 0xCD, 0x00}, "media_play"},
        {{0x30, 0x92, 0x01}, "media_calc"},           {{0x30, 0x26, 0x02}, "wed_stop"},
        {{0x40, 0x01, 0x00}, "system_power"},         {{0x40, 0x04, 0x00}, "system_wake_up"},
        {{0xA0, 0x00, 0x00}, "close_text"},           {{0xA0, 0x01, 0x00}, "keyboard_key_FN"},
        {{0xA0, 0x02, 0x00}, "mouse_key_smart_key"},  {{0xA0, 0x03, 0x00}, "Lightning_Manager"},
        {{0xD0, 0xA2, 0x01}, "keyboard_key_M1"},      {{0xD0, 0xA2, 0x05}, "keyboard_key_M5"},
        // The DPI shift by its type, the factory code's data bytes included; the special functions
        // of the mouse table by data1 alone.
        {{0x16, 0x90, 0x01}, "mouse_key_DPI_shift"},  {{0x16, 0x00, 0x07}, "mouse_key_DPI_shift"},
        {{0xA0, 0x02, 0x07}, "mouse_key_smart_key"},  {{0xA0, 0x00, 0x01}, "close_text"},
    };
    for (const Case& c : cases) {
        const char* name = AssignmentName(c.code);
        // A null name ends the whole test, so the cases after it don't run. The message shows the
        // packed code in hex: {0x16, 0x90, 0x01} prints as 169001.
        ASSERT_NE(name, nullptr) << std::hex << c.code.Packed();
        EXPECT_STREQ(name, c.name) << std::hex << c.code.Packed();
    }
    // Macros are named by their macro; the known codes without a name and unknown types have none.
    for (std::uint8_t type : {0x70, 0x71, 0x15, 0x21, 0x50, 0x60, 0xB0, 0xC0, 0x99})
        EXPECT_EQ(AssignmentName({type, 0, 0}), nullptr) << int(type);
    // Fn and the lighting manager are named only by their whole key rows.
    for (AssignmentCode code : {AssignmentCode{0xA0, 0x01, 0x05}, AssignmentCode{0xA0, 0x03, 0x01}, AssignmentCode{0xA0, 0x24, 0x00}})
        EXPECT_EQ(AssignmentName(code), nullptr) << std::hex << code.Packed();
}

// Modifiers are bits of data1 and come out from the lowest bit up, with the key of data2 last. For
// {0x20, 0x84, 0x29}, 0x84 is 0x04 + 0x80, so LAlt precedes RWin and Esc ends the list. With both
// data bytes zero the list is empty, not a single "nothing" entry.
TEST(AssignmentCodes, ACombinationNamesEachModifierItCarriesThenItsKey) {
    struct Case {
        AssignmentCode code;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {{0x20, 0x03, 0x04}, {"keyboard_key_LCtrl", "keyboard_key_LShift", "keyboard_key_A"}},
        {{0x20, 0x11, 0x00}, {"keyboard_key_LCtrl", "keyboard_key_RCtrl"}},
        {{0x20, 0x84, 0x29}, {"keyboard_key_LAlt", "keyboard_key_RWin", "keyboard_key_Esc"}},
        {{0x20, 0x00, 0x00}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        // Copying into std::string makes the comparison go by text; comparing the returned
        // pointers would depend on where the literals are stored.
        for (const char* n : assign::KeyCombinationNames(c.code)) got.emplace_back(n);
        EXPECT_EQ(got, c.names) << std::hex << c.code.Packed();
    }
}

TEST(AssignmentCodes, EveryOfferedCodeHasAName) {
    // Key rows and mouse function rows need only have some name. The tables after them are held to
    // more: the lookup must give back the name in the row itself.
    for (const CodeRow& row : KeyAssignTable) EXPECT_NE(AssignmentName({row.b1, row.b2, row.b3}), nullptr) << row.name;
    for (const CodeRow& row : MouseFunctionTable) EXPECT_NE(AssignmentName({row.b1, row.b2, row.b3}), nullptr) << row.first;
    for (const auto* table : {&ConsumerKeyTable})
        for (const CodeRow& row : *table) EXPECT_STREQ(AssignmentName({row.b1, row.b2, row.b3}), row.name);
    for (const CodeRow& row : SystemKeyTable) EXPECT_STREQ(AssignmentName({row.b1, row.b2, row.b3}), row.name);
    for (const CodeRow& row : DpiFunctionTable) EXPECT_STREQ(AssignmentName({row.b1, row.b2, row.b3}), row.name);
    // Stops before row 9, whose name is null, as the checks after the loop confirm. A shortcut
    // added with a name needs this bound raised to be covered.
    for (int i = 0; i < 9; ++i)
        EXPECT_STREQ(AssignmentName({ShortcutTable[i].b1, ShortcutTable[i].b2, ShortcutTable[i].b3}), ShortcutTable[i].name);
    EXPECT_EQ(ShortcutTable[9].first, 42);
    EXPECT_EQ(ShortcutTable[9].name, nullptr);
}

// The type is the highest of the three packed bytes: {0x20, 0x01, 0x04} is 0x200104, and unpacking
// that number must give the same code back.
TEST(AssignmentCodes, PackingAndTheMouseTablesAgree) {
    const AssignmentCode ctrlA{0x20, 0x01, 0x04};
    EXPECT_EQ(ctrlA.Packed(), 0x20u * 65536 + 0x01 * 256 + 0x04);
    EXPECT_EQ(AssignmentCode::FromPacked(0x200104), ctrlA);
    // Button bit 0x02 is the right button and 0x04 the middle one in both tables.
    for (std::uint8_t bit : {0x01, 0x02, 0x04, 0x08, 0x10}) {
        const int action = assign::FindMouseActionByButton(bit);
        // The action is a subscript in the lines below, so a button without a row has to end the
        // test here.
        ASSERT_GE(action, 0) << int(bit);
        EXPECT_EQ(MouseActionTable[action].b3, 0x81) << "the press row comes first";
        // Without this flag a button absent from the button table would pass unnoticed, since the
        // loop would compare nothing.
        bool found = false;
        for (const CodeRow& b : MouseButtonTable)
            if (b.b2 == bit) {
                EXPECT_STREQ(b.name, MouseActionTable[action].name);
                found = true;
            }
        EXPECT_TRUE(found);
    }
    // These two values tie each bit to its own action row, so swapping the right and middle rows
    // in both tables at once would still fail, though the names would agree with each other.
    EXPECT_EQ(MouseActionTable[assign::FindMouseActionByButton(0x02)].first, 0x0204);
    EXPECT_EQ(MouseActionTable[assign::FindMouseActionByButton(0x04)].first, 0x0207);
    EXPECT_EQ(MouseActionTable[14].first, 0x020A);
    // Row 1 is the middle button although its bit, 0x04, is the third one. Row order isn't bit
    // order, so a button must be searched by its bit and not by an index worked out from it.
    EXPECT_STREQ(MouseButtonTable[1].name, "mouse_key_middle");
}

// A scan code alone doesn't identify a key: 0x1C is Enter without the extended flag and the
// keypad's Enter with it. Searches therefore take both values.
TEST(AssignmentCodes, ScanCodesNameTheKeysAHookReports) {
    struct Row { int row; std::uint16_t vk; std::uint8_t scan; std::uint8_t extended; };
    const Row rows[] = {
        {0, 0xA2, 0x1D, 0},   {3, 0x5B, 0x5B, 1},  {5, 0xA1, 0x36, 1},  {7, 0x5C, 0x5C, 1},   {8, 0x41, 0x1E, 0},
        {33, 0x5A, 0x2C, 0},  {34, 0x31, 0x02, 0}, {43, 0x30, 0x0B, 0}, {44, 0x0D, 0x1C, 0},  {60, 0x14, 0x3A, 0},
        {61, 0x70, 0x3B, 0},  {70, 0x79, 0x44, 0}, {71, 0x7A, 0x57, 0}, {73, 0x2C, 0x37, 1},  {75, 0x13, 0x45, 0},
        {86, 0x90, 0x45, 1},  {88, 0x6A, 0x37, 0}, {91, 0x0101, 0x1C, 1}, {92, 0x61, 0x4F, 0}, {101, 0x60, 0x52, 0},
        {102, 0x6E, 0x53, 0}, {103, 0x5D, 0x5D, 1}, {107, 0xC2, 0x7E, 0}, {108, 0xEB, 0x7B, 0}, {109, 0xFF, 0x79, 0},
        {111, 0xE9, 0x71, 0}, {112, 0xFF, 0x72, 0},
    };
    // Fatal because the samples index up to row 112, the last one.
    ASSERT_EQ(ScanCodeTable.size(), 113u);
    for (const Row& r : rows) {
        EXPECT_EQ(ScanCodeTable[r.row].virtualKey, r.vk) << r.row;
        EXPECT_EQ(ScanCodeTable[r.row].scanCode, r.scan) << r.row;
        EXPECT_EQ(ScanCodeTable[r.row].extended, r.extended) << r.row;
    }
    // Each (scan code, extended) pair names one key.
    std::set<int> pairs;
    // Doubling the scan code leaves the lowest bit for the flag, so 0x45 gives 138 plain and 139
    // extended, and the two keys don't collide in the set.
    for (const ScanCodeRow& r : ScanCodeTable) EXPECT_TRUE(pairs.insert(r.scanCode * 2 + r.extended).second) << int(r.scanCode);
    // 0x7B without the extended flag is key 131, one row further down in the key table.
    const int row = assign::FindScanCodeRow(0x7B, false);
    EXPECT_EQ(row, 108);
    // Scan rows and key rows aren't the same index this far down. Using 108 directly in the key
    // table would name a neighbouring key, so the row goes through KeyRowOfScanRow first.
    const CodeRow& key = KeyAssignTable[assign::KeyRowOfScanRow(row)];
    EXPECT_STREQ(key.name, "keyboard_key_K131");
    EXPECT_EQ(key.b3, 0x8B);
    // Searches from row 8 on skip the modifiers; Num Lock and Pause differ only in the flag.
    EXPECT_EQ(assign::FindScanCodeRow(0x1D, false, 8), -1);
    EXPECT_EQ(assign::FindScanCodeRow(0x45, true), 86);
    EXPECT_EQ(assign::FindScanCodeRow(0x45, false), 75);
    // A scan code that no row holds gives -1, so a caller has to test the result before using it
    // as a row.
    EXPECT_EQ(assign::FindScanCodeRow(0x60, false), -1);
}

// The index is what identifies an entry, since ids repeat: "mouse_key_left" is at 0 and 159,
// "mouse_key_fire_key" at 164 and 177. Inserting an id in the middle renumbers everything after
// it.
TEST(AssignmentCodes, KeyTextIdsRunInTheirFixedOrder) {
    struct Entry { int index; const char* id; };
    const Entry entries[] = {
        {0, "mouse_key_left"},         {9, "mouse_key_back"},          {10, "mouse_move_to_left_text"},
        {14, "mouse_cursor_text"},     {15, "mouse_text"},             {16, "keyboard_key_LCtrl"},
        {23, "keyboard_key_RWin"},     {24, "keyboard_key_A"},         {61, "keyboard_key_Esc"},
        {123, "keyboard_key_K107"},    {124, "keyboard_key_K42"},      {129, "keyboard_key_K151"},
        {130, "keyboard_key_Launch App2"}, {147, "keyboard_key_Launch Media Select"}, {148, "keyboard_key_Power"},
        {151, "keyboard_key_M1"},      {156, "keyboard_key_FN"},       {157, "Lightning_Manager"},
        {158, "keyboard_key_COLOR"},   {159, "mouse_key_left"},        {160, "mouse_key_middle"},
        {163, "mouse_key_back"},       {164, "mouse_key_fire_key"},    {165, "mouse_key_shortcut_key"},
        {168, "close_text"},           {173, "show_window"},           {174, "system_power"},
        {176, "system_wake_up"},       {177, "mouse_key_fire_key"},    {178, "media_text"},
        {188, "wed_stop"},             {195, "media_mail"},            {196, "mouse_key_DPI_add"},
        {198, "mouse_key_DPI_loop"},   {199, "mouse_key_up_Swing"},    {202, "mouse_key_right_Swing"},
    };
    // Fatal because the samples below reach index 202, the last one.
    ASSERT_EQ(KeyTextIdTable.size(), 203u);
    for (const Entry& e : entries) EXPECT_STREQ(KeyTextIdTable[e.index], e.id) << e.index;
    // The samples cover only some positions; this pass makes sure that no entry in between was
    // left null.
    for (const char* id : KeyTextIdTable) EXPECT_NE(id, nullptr);
}

}  // namespace

namespace {

// What the host pictures call each assignment: the function-name rules, for a mouse key and a keyboard key.
TEST(AssignmentCodes, EachAssignmentIsNamedForTheHostPictures) {
    using Kind = assign::FunctionName::Kind;
    // One code, its owner and the expected result. The kind decides which of the result's fields
    // is compared.
    struct Case {
        AssignmentCode code;
        // The same code can be named differently by owner: {0x16, 0x90, 0x01} is the DPI shift
        // label on a mouse but a literal text on a keyboard.
        assign::KeyOwner owner;
        Kind kind;
        std::vector<std::string> names;  // the label or literal, or the combination's parts
        // Set only by the macro cases, where it equals data1: {0x71, 0x05, 0x01} expects 5, and
        // data2 plays no part. For other kinds it isn't compared.
        int macro = -1;
    };
    const auto M = assign::KeyOwner::Mouse;
    const auto K = assign::KeyOwner::Keyboard;
    // A row matching both data bytes wins over splitting data1 into modifiers. {0x20, 0xA2, 0x01}
    // is the label M1, though 0xA2 could be read as the bits 0x80, 0x20 and 0x02; {0x20, 0x03,
    // 0x04} matches no row and becomes a combination. A lone modifier such as {0x20, 0x01, 0x00}
    // is a plain label for the same reason.
    const Case cases[] = {
        {{0x20, 0x00, 0x04}, M, Kind::Label, {"keyboard_key_A"}},
        {{0x00, 0x00, 0x29}, K, Kind::Label, {"keyboard_key_Esc"}},
        {{0x20, 0x01, 0x00}, M, Kind::Label, {"keyboard_key_LCtrl"}},
        // Combinations: every modifier of data1, then data2's key.
        {{0x20, 0x01, 0x04}, M, Kind::Combination, {"keyboard_key_LCtrl", "keyboard_key_A"}},
        {{0x20, 0x03, 0x04}, K, Kind::Combination, {"keyboard_key_LCtrl", "keyboard_key_LShift", "keyboard_key_A"}},
        {{0x20, 0x05, 0x00}, M, Kind::Combination, {"keyboard_key_LCtrl", "keyboard_key_LAlt"}},
        // A usage no key has, without modifiers, names nothing.
        {{0x20, 0x00, 0xFE}, M, Kind::None, {}},
        {{0x20, 0x00, 0x00}, K, Kind::None, {}},
        {{0x10, 0x02, 0x00}, M, Kind::Label, {"mouse_key_right"}},
        {{0x10, 0x40, 0x00}, M, Kind::None, {}},
        {{0x11, 0x00, 0x80}, M, Kind::Label, {"mouse_key_right_Swing"}},
        {{0x11, 0x00, 0x01}, M, Kind::Label, {"mouse_key_left_Swing"}},
        {{0x12, 0x00, 0x81}, K, Kind::Label, {"mouse_key_down_Swing"}},
        {{0x12, 0x00, 0x01}, M, Kind::Label, {"mouse_key_up_Swing"}},
        {{0x13, 0x03, 0x00}, M, Kind::Label, {"mouse_key_DPI_loop"}},
        {{0x14, 0x50, 0x02}, M, Kind::Label, {"mouse_key_fire_key"}},
        {{0x16, 0x90, 0x01}, M, Kind::Label, {"mouse_key_DPI_shift"}},
        {{0x16, 0x90, 0x01}, K, Kind::Literal, {"关闭"}},
        {{0x22, 0x00, 0x04}, M, Kind::Label, {"custem_select_all"}},
        {{0x23, 0x00, 0x00}, M, Kind::Label, {"show_window"}},
        {{0x30, 0xCD, 0x00}, K, Kind::Label, {"media_play"}},
        {{0x40, 0x02, 0x00}, M, Kind::Label, {"system_sleep"}},
        {{0x70, 0x02, 0x00}, M, Kind::Macro, {}, 2},
        {{0x71, 0x05, 0x01}, K, Kind::Macro, {}, 5},
        {{0xA0, 0x02, 0x07}, M, Kind::Label, {"mouse_key_smart_key"}},
        {{0xA0, 0x00, 0x00}, M, Kind::Label, {"close_text"}},
        {{0xA0, 0x01, 0x00}, K, Kind::Label, {"keyboard_key_FN"}},
        {{0xA0, 0x03, 0x00}, K, Kind::Label, {"Lightning_Manager"}},
        {{0xD0, 0xA2, 0x01}, M, Kind::Label, {"keyset_close_text"}},
        {{0xD0, 0xA2, 0x01}, K, Kind::Label, {"keyboard_key_M1"}},
        // A key code's data bytes name the first row that holds them, of any type.
        {{0x20, 0xA2, 0x01}, K, Kind::Label, {"keyboard_key_M1"}},
        {{0x20, 0xA2, 0x05}, M, Kind::Label, {"keyboard_key_M5"}},
        {{0x00, 0x03, 0x00}, K, Kind::Label, {"Lightning_Manager"}},
        {{0x15, 0x00, 0x84}, M, Kind::None, {}},
        {{0xC0, 0x01, 0x00}, K, Kind::None, {}},
        {{0x99, 0x01, 0x02}, M, Kind::Label, {"keyset_close_text"}},
        {{0x99, 0x01, 0x02}, K, Kind::Literal, {"关闭"}},
    };
    for (const Case& c : cases) {
        // Adds the code and owner to every failure in this pass of the loop. The casts to int
        // matter: a std::uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << std::hex << int(c.code.type) << " " << int(c.code.data1) << " "
                                        << int(c.code.data2) << (c.owner == M ? " mouse" : " keyboard"));
        const assign::FunctionName n = assign::KeyFunctionName(c.code, c.owner);
        // Fatal because the kind selects which fields are read next; a wrong one would only give
        // misleading failures below.
        ASSERT_EQ(n.kind, c.kind);
        // Gathers the parts of a combination or the single text into one list, so that one
        // comparison serves all kinds. The None and Macro cases expect an empty list, which also
        // requires their text to be null.
        std::vector<std::string> names;
        if (n.kind == Kind::Combination)
            for (const char* p : n.parts) names.push_back(p);
        else if (n.text)
            names.push_back(n.text);
        EXPECT_EQ(names, c.names);
        if (n.kind == Kind::Macro) {
            EXPECT_EQ(n.macro, c.macro);
        }
    }
}

}  // namespace
