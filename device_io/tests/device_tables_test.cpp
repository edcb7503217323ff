/*
 * Checks that the static device tables are well formed and agree with one another, and that the
 * lookups built on them give the right rows. Option, page and model rows belong together by equal
 * row index, while option and interface rows are joined by two search functions, tested in both
 * directions. A paired receiver reaches its option row through its wired twin, so the join tests
 * rest on the pairing rules checked first. The remaining tests cover reading numbers out of device
 * paths and comparing and copying interface records. Rows are altered in local copies, so the
 * tests can run in any order.
 */
#include "device_io/device_tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The count constants are checked apart from the container sizes because the loops below run to
// the constants while indexing the tables. If a row is added, both numbers have to change
// together, or a loop skips a row or runs past the end.
TEST(DeviceTables, RowCountsAreTheTablesSizes) {
    EXPECT_EQ(kHidInterfaceTable.size(), 51u);
    EXPECT_EQ(kDeviceOptionTable.size(), 25u);
    EXPECT_EQ(kDeviceXmlTable.size(), 25u);
    EXPECT_EQ(kDeviceModelTable.size(), 26u);
    EXPECT_EQ(kHidInterfaceCount, 51);
    EXPECT_EQ(kDeviceOptionCount, 25);
    EXPECT_EQ(kDeviceXmlCount, 25);
    EXPECT_EQ(kDeviceModelCount, 26);
}

// The structural rules of the interface table: checked over all rows, they catch a mistyped row.
TEST(DeviceTables, InterfaceRowsFollowTheTableStructure) {
    for (int r = 0; r < kHidInterfaceCount; ++r) {
        SCOPED_TRACE(r);
        const HidInterfaceInfo& row = kHidInterfaceTable[r];
        EXPECT_EQ(row.connected, 0);
        EXPECT_TRUE(row.path.empty());
        // Zero works as a pair here: a row without a VID must have no PID either, and a row with a
        // VID must carry kProductVid.
        EXPECT_TRUE(row.vid == 0 ? row.pid == 0 : row.vid == kProductVid);
        // A webcam row with a VID has no HID collection to describe, so its four HID fields stay
        // 0. A webcam row with VID 0 falls through to the checks below like other rows.
        if (row.kind == kKindWebcam && row.vid != 0) {
            EXPECT_EQ(row.interfaceNumber, 0);
            EXPECT_EQ(row.collection, 0);
            EXPECT_EQ(row.usagePage, 0);
            EXPECT_EQ(row.usage, 0);
        } else if (row.role == kRoleInput) {
            // Input rows sit on the HID Consumer page (0x0C) with the Consumer Control usage
            // (0x01).
            EXPECT_EQ(row.collection, 3);
            EXPECT_EQ(row.usagePage, 0x000C);
            EXPECT_EQ(row.usage, 0x01);
        } else {
            // Page, usage and collection are tested as one triple, so a row that mixes the two
            // vendor layouts, such as page 0xFF1C with collection 1, fails.
            EXPECT_TRUE((row.usagePage == 0xFF1C && row.usage == 0x92 && row.collection == 4) ||
                        (row.usagePage == 0xFF00 && row.usage == 0x01 && row.collection == 1));
        }
        if (row.paired == 1) {
            // This has to be an ASSERT, because the next line uses the value as an index.
            ASSERT_LT(row.pairedRow, kHidInterfaceCount);
            const HidInterfaceInfo& twin = kHidInterfaceTable[row.pairedRow];
            EXPECT_EQ(twin.paired, 1);
            // Pairing must be mutual: if row 23 names row 25, row 25 has to name row 23. A link in
            // one direction would let a receiver find its wired row but not the reverse.
            EXPECT_EQ(twin.pairedRow, r);
            EXPECT_EQ(twin.role, row.role);
            // Comparing the two booleans for inequality is an exclusive or: exactly one row of a
            // pair is the receiver.
            EXPECT_NE(twin.kind == kKindReceiver, row.kind == kKindReceiver);
        }
    }
    // Every product command row is followed by its input row.
    for (int r = 11; r < 45; r += 2) {
        // r takes the odd values 11 to 43, so rows 11 to 44 are read as 17 pairs of a command row
        // and its input row. Inserting a single row in this range shifts the later pairs out of
        // step.
        SCOPED_TRACE(r);
        EXPECT_NE(kHidInterfaceTable[r].role, kRoleInput);
        EXPECT_EQ(kHidInterfaceTable[r + 1].role, kRoleInput);
        EXPECT_EQ(kHidInterfaceTable[r + 1].pid, kHidInterfaceTable[r].pid);
        EXPECT_EQ(kHidInterfaceTable[r + 1].kind, kHidInterfaceTable[r].kind);
    }
}

// The loop visits the 25 rows that the three tables have in common. The model table has one row
// more, for the application itself, and that row is checked after the loop because it breaks the
// rules held here, such as the empty firmware text.
TEST(DeviceTables, EntryTablesAgreeRowByRow) {
    for (int r = 0; r < kDeviceOptionCount; ++r) {
        SCOPED_TRACE(r);
        const DeviceOptionInfo& option = kDeviceOptionTable[r];
        const DeviceXmlInfo& page = kDeviceXmlTable[r];
        const DeviceModelInfo& model = kDeviceModelTable[r];
        EXPECT_STREQ(option.entryXml, "XML/CustomControlXML/DeviceOption.xml");
        EXPECT_STREQ(option.optionGroup, "tab_header_device");
        EXPECT_STREQ(option.powerLayout, "brenx_device_power_switch");
        EXPECT_EQ(option.pageIndex, r);
        EXPECT_NE(std::string(option.displayName), " ");  // the host rows too are listed by their names
        EXPECT_STREQ(page.lightSection, "brenx_light");
        // A logoLed of -1 stands for no logo LED; otherwise it is an index below ledCount. With a
        // ledCount of 0 just -1 passes.
        EXPECT_TRUE(page.logoLed == -1 || (page.logoLed >= 0 && page.logoLed < page.ledCount));
        // rfind with position 0 can match at the very start alone, which makes this a prefix test.
        EXPECT_EQ(std::string(page.pageXml).rfind("XML/DeviceXml/", 0), 0u);
        // Both sides are booleans, so this holds in both directions: a webcam entry from
        // kFirstDeviceControlEntry on must use a webcamdevice page, and no other entry may.
        EXPECT_EQ(std::string(page.pageXml).find("webcamdevice") != std::string::npos,
                  option.kind == kKindWebcam && r >= kFirstDeviceControlEntry);
        EXPECT_EQ(model.brand, "BRENX");
        EXPECT_EQ(model.variant, 1);
        EXPECT_EQ(model.currentVersion, 0);
        EXPECT_EQ(model.firmwareVersionText, "");
        // Model classes number keyboards and mice the other way round from kinds; row 13 is the one
        // mouse listed under the keyboard class.
        const int expectedClass = option.kind == kKindKeyboard ? 2
                                  : option.kind == kKindMouse  ? (r == 13 ? 2 : 1)
                                                               : option.kind;
        EXPECT_EQ(model.deviceClass, expectedClass);
        if (r <= 5) {
            EXPECT_EQ(model.chip, "test");
            EXPECT_EQ(model.productCode, "test");
            // The update list names the host product as the device list does ("BRENX Veyra M1": M1).
            const std::string shown = option.displayName;
            // Takes the text behind the last space. For a name without a space rfind gives npos,
            // and npos + 1 wraps to 0, so the whole name would be compared.
            EXPECT_EQ(model.productNumber, shown.substr(shown.rfind(' ') + 1));
        }
    }
    const DeviceModelInfo& app = kDeviceModelTable[kApplicationModelRow];
    EXPECT_EQ(app.deviceClass, 0);
    EXPECT_EQ(app.chip, "ALL");
    EXPECT_EQ(app.productNumber, "AP");
    EXPECT_EQ(app.firmwareVersionText, "V1008.08");
    EXPECT_FALSE(app.productCode.empty());
}

// Several interface rows can fit one option row, and the join must settle on a fixed one: the
// wired command row, not the receiver or the input row. The last two cases lie just outside the
// table on either side and must give -1.
TEST(DeviceTables, OptionRowsJoinTheirInterfaceRow) {
    struct Case {
        int optionRow;
        int interfaceRow;
    };
    const Case cases[] = {
        {0, 1},    // host mouse: its wired row, not the receiver's
        {1, 0},    // host keyboard
        {2, 3},    // soft mouse pad, role 1
        {3, 4},    // host headset
        {4, 5},    // host hub
        {5, 9},    // hard mouse pad
        {6, 11},   // mouse on the older vendor collection
        {8, 0},    // keyboards with VID and PID 0 reach the first such keyboard row
        {11, 0},
        {12, 23},  // wireless mouse: its wired command row
        {22, 45},
        {23, 46},
        {24, 47},
        {-1, -1},
        {kDeviceOptionCount, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindInterfaceRowForOption(c.optionRow), c.interfaceRow) << "option row " << c.optionRow;
    }
}

// The lookup takes a row record, not an index, so it can also serve a record filled at run time.
// Wired row 23 and receiver row 25 both end at option row 12, while their input rows 24 and 26 end
// at -1.
TEST(DeviceTables, InterfaceRowsJoinTheirOptionRow) {
    struct Case {
        int interfaceRow;
        int optionRow;
    };
    const Case cases[] = {
        {0, 1},    // host keyboard
        {1, 0},    // host mouse
        {2, 0},    // host receiver reaches the host mouse through its twin
        {3, 2},
        {4, 3},    // host headset
        {5, 4},    // host hub
        {9, 5},
        {11, 6},
        {23, 12},  // wired
        {25, 12},  // receiver, through its wired twin
        {47, 24},
        {49, 24},
        {45, 22},
        {8, -1},   // input rows have no option row
        {24, -1},
        {26, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindOptionRowForInterface(kHidInterfaceTable[c.interfaceRow]), c.optionRow)
            << "interface row " << c.interfaceRow;
    }
}

TEST(DeviceTables, EveryDeviceControlEntryJoinsBackToItself) {
    for (int r = kFirstDeviceControlEntry; r < kDeviceOptionCount; ++r) {
        // Option row 8 joins interface row 0, which joins back to option row 1, so the round trip
        // cannot return to 8; the same goes for 11.
        if (r == 8 || r == 11) continue;  // they share the host keyboard's row
        SCOPED_TRACE(r);
        const int interfaceRow = FindInterfaceRowForOption(r);
        ASSERT_GE(interfaceRow, 0);
        EXPECT_EQ(FindOptionRowForInterface(kHidInterfaceTable[interfaceRow]), r);
    }
}

// Works on a local copy of row 25 and changes one field at a time to show which path the lookup
// takes: by the twin when paired is 1, by the record's own PID when it is 0.
TEST(DeviceTables, ReceiverJoinsByTwinWhenPairedElseByItself) {
    HidInterfaceInfo receiver = kHidInterfaceTable[25];  // receiver of the mouse of option row 12
    receiver.paired = 0;
    EXPECT_EQ(FindOptionRowForInterface(receiver), -1) << "its own PID names no entry";

    receiver.pid = 0x1253;  // its own values, looked up as a mouse
    EXPECT_EQ(FindOptionRowForInterface(receiver), 12);

    receiver = kHidInterfaceTable[25];
    // kHidInterfaceCount is the first index past the table. The lookup must answer -1 for it and
    // not read a row there.
    receiver.pairedRow = kHidInterfaceCount;
    EXPECT_EQ(FindOptionRowForInterface(receiver), -1);

    // The kind takes part in the match: with the same VID, PID and role, a receiver finds row 24
    // and a keyboard finds nothing.
    EXPECT_EQ(FindDeviceOptionRow(kProductVid, 0x1288, kKindReceiver, kRoleMouseCommand), 24);
    EXPECT_EQ(FindDeviceOptionRow(kProductVid, 0x1288, kKindKeyboard, kRoleMouseCommand), -1);
}

// One path and the four numbers expected from it; a key that is absent or has no digits is
// expected as 0.
struct PathCase {
    const char* path;
    std::uint16_t vid, pid, interfaceNumber, collection;
};

// Digits are read as hexadecimal, so col0C gives 12, and the result is cut to 16 bits: col10004
// gives 4, and col-1 gives 0xFFFF. When a key occurs twice, the first one counts.
const PathCase kPathCases[] = {
    {R"(\\?\hid#vid_3938&pid_1253&mi_01&col04#7&2a1c5e3f&0&0003#{4d1e55b2-f16f-11cf-88cb-001111000030})",
     0x3938, 0x1253, 1, 4},
    {R"(\\?\HID#VID_3938&PID_1253&MI_01&COL04#7&2A1C5E3F&0&0003#{4D1E55B2-F16F-11CF-88CB-001111000030})",
     0x3938, 0x1253, 1, 4},
    {R"(\\?\Hid#Vid_3938&pId_125a&Mi_01&cOl0C#x)", 0x3938, 0x125A, 1, 0xC},
    {R"(\\?\hid#vid_3938&pid_1193&mi_01#7&1&0&0000#{x})", 0x3938, 0x1193, 1, 0},     // no collection
    {R"(\\?\hid#vid_0000&pid_0000&col02#1&0#{x})", 0, 0, 0, 2},                       // no interface
    {R"(\\?\usb#vid_3938&pid_1300&mi_00#6&1b&0&0000#{x})", 0x3938, 0x1300, 0, 0},     // webcam
    {R"(\\?\hid#vid_&pid_zz&mi_#&col#)", 0, 0, 0, 0},                                 // keys, no digits
    {R"(\\?\hid#vid_3938&pid_1253&mi_01&col10004#)", 0x3938, 0x1253, 1, 0x0004},      // low 16 bits
    {R"(vid_123456789abcdef&pid_1#)", 0xCDEF, 1, 0, 0},                                // beyond 32 bits
    {R"(vid_0x3938&pid_ 1253&mi_+1&col-1)", 0x3938, 0x1253, 1, 0xFFFF},               // read as %x reads
    {R"(vid_0001#vid_0002&pid_0003#pid_0004)", 1, 3, 0, 0},                           // first occurrence
    {R"(vid3938#mi_01&col)", 0, 0, 0, 0},                                             // incomplete keys
    {"", 0, 0, 0, 0},
};

// Runs each path through the narrow and the wide overload, which must agree. Case folding is
// limited to ASCII: U+0130 lies close to the letter i, yet must not complete the key pid_.
TEST(DeviceTables, PathNumbersParseInAnyLetterCase) {
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.path);
        const std::string narrow = c.path;
        // Widening character by character is enough because the paths in the table are plain
        // ASCII.
        const std::wstring wide(narrow.begin(), narrow.end());
        EXPECT_EQ(ParseVidFromPath(narrow), c.vid);
        EXPECT_EQ(ParsePidFromPath(narrow), c.pid);
        EXPECT_EQ(ParseInterfaceFromPath(narrow), c.interfaceNumber);
        EXPECT_EQ(ParseCollectionFromPath(narrow), c.collection);
        EXPECT_EQ(ParseVidFromPath(wide), c.vid);
        EXPECT_EQ(ParsePidFromPath(wide), c.pid);
        EXPECT_EQ(ParseInterfaceFromPath(wide), c.interfaceNumber);
        EXPECT_EQ(ParseCollectionFromPath(wide), c.collection);
    }
    // Characters beyond ASCII neither match a key nor stop the search.
    EXPECT_EQ(ParsePidFromPath(std::wstring(L"p\u0130d_12\u212A&pid_12ab")), 0x12AB);
    // The two leading bytes have their top bit set and are negative where char is signed, so they
    // must pass through the case folding without harm.
    EXPECT_EQ(ParsePidFromPath(std::string("\xC3\xA9pid_7f")), 0x7F);
}

// Equality covers the eight fields that say which interface a record describes and leaves out
// connected, path, paired and pairedRow, which may differ between a table row and a live record.
// Flipping the lowest bit is sure to change a field whatever its value.
TEST(DeviceTables, InterfaceRecordsCompareByIdentityFieldsOnly) {
    const HidInterfaceInfo base = kHidInterfaceTable[23];
    const std::vector<std::function<void(HidInterfaceInfo&)>> identityChanges = {
        [](HidInterfaceInfo& r) { r.vid ^= 1; },
        [](HidInterfaceInfo& r) { r.pid ^= 1; },
        [](HidInterfaceInfo& r) { r.interfaceNumber ^= 1; },
        [](HidInterfaceInfo& r) { r.collection ^= 1; },
        [](HidInterfaceInfo& r) { r.kind ^= 1; },
        [](HidInterfaceInfo& r) { r.role ^= 1; },
        [](HidInterfaceInfo& r) { r.usagePage ^= 1; },
        [](HidInterfaceInfo& r) { r.usage ^= 1; },
    };
    for (std::size_t i = 0; i < identityChanges.size(); ++i) {
        // A fresh copy per step keeps the difference to a single field, so a failure points at the
        // field that the comparison misses.
        HidInterfaceInfo changed = base;
        identityChanges[i](changed);
        EXPECT_FALSE(changed == base) << "identity field " << i;
        EXPECT_TRUE(changed != base) << "identity field " << i;
    }

    HidInterfaceInfo live = base;
    live.connected = 1;
    live.path = R"(\\?\hid#vid_3938&pid_1253&mi_01&col04#x)";
    live.paired = 0;
    live.pairedRow = 7;
    EXPECT_TRUE(live == base);

    // A receiver row and its wired twin are different interfaces.
    EXPECT_FALSE(kHidInterfaceTable[23] == kHidInterfaceTable[25]);
}

// Equality ignores the path, the connected flag and the pairing, so a copy that lost them would
// still compare equal. They are therefore checked one by one, for copy construction and for
// assignment.
TEST(DeviceTables, InterfaceRecordsCopyEveryField) {
    const HidInterfaceInfo empty;
    EXPECT_TRUE(empty.path.empty());
    EXPECT_EQ(empty.vid, 0);
    EXPECT_EQ(empty.pairedRow, 0);

    HidInterfaceInfo live = kHidInterfaceTable[24];
    live.connected = 1;
    live.path = "\\\\?\\hid#vid_3938&pid_1253&mi_01&col03#a-path-long-enough-to-leave-the-small-buffer";
    HidInterfaceInfo copy(live);
    HidInterfaceInfo assigned;
    assigned = live;
    for (const HidInterfaceInfo* r : {&copy, &assigned}) {
        EXPECT_EQ(r->connected, 1);
        EXPECT_EQ(r->paired, 1);
        EXPECT_EQ(r->pairedRow, 26);
        EXPECT_EQ(r->path, live.path);
        EXPECT_TRUE(*r == live);
    }
}

}  // namespace
