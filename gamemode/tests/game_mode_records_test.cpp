// The game-mode list's entries and order, and the records and key assignments a game mode writes into a
// device, built from a device element of a game profile.
#include "gamemode/game_mode_apply.h"
#include "gamemode/game_mode_info.h"
#include "gamemode/game_mode_records.h"
#include "devices/game_picture.h"

#include <gtest/gtest.h>

#include <json/reader.h>

#include <string>

namespace {

// Turns a case's JSON text into a value, so the tables below can state their input as a literal.
Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

// Flattens the list into one string, each uuid followed by "+ " for a bar game or "- " for
// another, so a single comparison checks order, completeness and bar flags together. The trailing
// space belongs to the expected text, as in "a+ b- ".
std::string Uuids(const Json::Value& list) {
    std::string out;
    for (const Json::Value& g : list["gamemodeinfo"]) out += g["game_uuid"].asString() + (g["GamePosition"].asBool() ? "+ " : "- ");
    return out;
}

// Splits each 24-bit number into type (bits 16 to 23), data1 (bits 8 to 15) and data2 (bits 0 to
// 7); 0x700403 becomes type 0x70, data1 4, data2 3. The defaults are split the same way into the
// default fields.
KeyListEntry Entry(std::uint32_t assignment, std::uint32_t defaults) {
    KeyListEntry e;
    e.type = static_cast<std::uint8_t>(assignment >> 16);
    e.data1 = static_cast<std::uint8_t>(assignment >> 8);
    e.data2 = static_cast<std::uint8_t>(assignment);
    e.defaultType = static_cast<std::uint8_t>(defaults >> 16);
    e.defaultData1 = static_cast<std::uint8_t>(defaults >> 8);
    e.defaultData2 = static_cast<std::uint8_t>(defaults);
    return e;
}

}  // namespace

TEST(GameModeInfo, EveryWriterOfAnEntryReadsTheSame) {
    struct Case {
        const char* entry;
        std::string uuid;
        bool onBar, appLink;
        std::uint32_t color;
    };
    // Flags come as numbers or as booleans and must read alike. Colour parts are held to 0 to 255
    // under a full alpha: 300, -5 and 255 give FF, 00 and FF, hence 0xFFFF00FF, and missing parts
    // count as 0. A uuid that holds a path or is not a string reads as empty, while the entry's
    // other fields are still read.
    const Case cases[] = {
        {R"({"game_uuid":"2024_01_02_03_04_05_006","GamePosition":1,"AppLink":1,
            "GameLEDColourRed":16,"GameLEDColourGreen":32,"GameLEDColourBlue":48})", "2024_01_02_03_04_05_006", true, true,
         0xFF102030},
        {R"({"game_uuid":"Default_Game1","GamePosition":true,"AppLink":false})", "Default_Game1", true, false, 0xFF000000},
        {R"({"game_uuid":"G","GamePosition":0,"GameLEDColourRed":300,"GameLEDColourGreen":-5,"GameLEDColourBlue":255})",
         "G", false, false, 0xFFFF00FF},
        {R"({"game_uuid":"../brenx_gm","GamePosition":1})", "", true, false, 0xFF000000},
        {R"({"game_uuid":17})", "", false, false, 0xFF000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const GameModeInfo g = ReadGameModeInfo(Parse(c.entry));
        EXPECT_EQ(g.uuid, c.uuid);
        EXPECT_EQ(g.onBar, c.onBar);
        EXPECT_EQ(g.appLink, c.appLink);
        EXPECT_EQ(g.LedColor(), c.color);
    }
}

// A game's picture is its file's path, as the game-mode editor stores it; a list of an earlier version whose
// game-mode page kept the image string "file='...'" reads as the same file (the cloud uploads it as the
// cover). Either way the tiles draw it quoted.
TEST(GameModeInfo, AGamesPictureReadsAsItsFileInEitherForm) {
    // The name carries a space, a quote, an equals sign and a backslash, the characters that a
    // quoted image string could split or escape wrongly.
    const std::string file = "/home/a b/it's=\\my cover.png";
    Json::Value plain, earlier;
    plain["GameImagePath"] = file;
    // Within the quotes, the quote and the backslash of the path are each preceded by a backslash;
    // reading must undo both to arrive at the same path as the plain entry.
    earlier["GameImagePath"] = "file='/home/a b/it\\'s=\\\\my cover.png'";
    for (const Json::Value* entry : {&plain, &earlier}) {
        SCOPED_TRACE((*entry)["GameImagePath"].asString());
        EXPECT_EQ(ReadGameModeInfo(*entry).imagePath, file);
        const std::string image = GamePictureImage((*entry)["GameImagePath"].asString());
        EXPECT_EQ(image.rfind("file='", 0), 0u) << image;
        // Quoting and unquoting must be exact inverses, whichever of the two stored forms the
        // string started from.
        EXPECT_EQ(GamePictureFile(image), file);
    }
    // A relative skin path without the file='...' wrapping passes through unchanged.
    Json::Value skin;
    skin["GameImagePath"] = "gamemode/no_image.png";
    EXPECT_EQ(ReadGameModeInfo(skin).imagePath, "gamemode/no_image.png");
    // The part of a larger picture the editor's picker gives keeps its part; its file is the cover.
    const std::string part = "file='/home/u/big.png' source='10,0,212,202'";
    Json::Value cropped;
    cropped["GameImagePath"] = part;
    EXPECT_EQ(ReadGameModeInfo(cropped).imagePath, "/home/u/big.png");
    EXPECT_EQ(GamePictureImage(part), part);
}

TEST(GameModeInfo, AListIsPutInOrderBarGamesFirstAtMostFiveNothingDropped) {
    struct Case {
        const char* what;
        const char* list;
        const char* ordered;
        bool changed;
        int bar;
    };
    // In the seven-game case a to e fill the five bar places. The games f and g lose their bar
    // flag but stay in the list, behind l, because games off the bar keep their relative order.
    // The changed flag is expected only where the order or a flag really differs from the input.
    const Case cases[] = {
        {"in order", R"([{"game_uuid":"a","GamePosition":1},{"game_uuid":"b","GamePosition":0}])", "a+ b- ", false, 1},
        {"a library game first",
         R"([{"game_uuid":"l1","GamePosition":0},{"game_uuid":"a","GamePosition":1},{"game_uuid":"l2","GamePosition":false},
             {"game_uuid":"b","GamePosition":true}])",
         "a+ b+ l1- l2- ", true, 2},
        {"seven bar games",
         R"([{"game_uuid":"a","GamePosition":1},{"game_uuid":"b","GamePosition":1},{"game_uuid":"l","GamePosition":0},
             {"game_uuid":"c","GamePosition":1},{"game_uuid":"d","GamePosition":1},{"game_uuid":"e","GamePosition":1},
             {"game_uuid":"f","GamePosition":1},{"game_uuid":"g","GamePosition":1}])",
         "a+ b+ c+ d+ e+ l- f- g- ", true, 5},
        {"no bar game", R"([{"game_uuid":"l","GamePosition":0}])", "l- ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value list(Json::objectValue);
        list["gamemodeinfo"] = Parse(c.list);
        // A member beside the game array, there to show that reordering leaves the rest of the
        // document as it was.
        list["GmHardwareSelectIndex"] = 2;
        EXPECT_EQ(PutGameModeListInOrder(list), c.changed);
        EXPECT_EQ(Uuids(list), c.ordered);
        EXPECT_EQ(CountBarGames(list), c.bar);
        EXPECT_EQ(list["GmHardwareSelectIndex"].asInt(), 2);
    }
    // A null document must stay null: jsoncpp's non-const operator[] would turn it into an object
    // on mere access, so the function has to check before it looks inside.
    Json::Value none;
    EXPECT_FALSE(PutGameModeListInOrder(none));
    EXPECT_TRUE(none.isNull());
}

TEST(GameModeRecords, LightModesBeyondTheDevicesRangeAreStoredAsZero) {
    struct Case {
        const char* what;
        int mode;
        bool multi;
        int keyboard, keyboardMulti, hostKeyboardMulti, mouse, pad;
    };
    // The modes sit on both sides of each device's limit: the keyboard keeps 15 but not 16, the
    // pad 9 but not 10, the mouse 8 but not 9. Beyond its limit a device gets mode 0, not the
    // nearest allowed mode.
    const Case cases[] = {
        {"mode 16", 16, false, 0, 0, 0, 0, 0},
        {"mode 15", 15, true, 15, 1, 1, 0, 0},
        {"mode 9", 9, false, 9, 0, 0, 0, 9},
        {"mode 10", 10, false, 10, 0, 0, 0, 0},
        {"mode 8", 8, false, 8, 0, 0, 8, 8},
        {"mode 1 multicolour", 1, true, 1, 0, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Json::Value element;
        element["LightInfo"]["SelectItem"] = c.mode;
        element["LightInfo"]["MultiColor"] = c.multi;
        // The last argument affects the multicolour flag in byte 5: with true, mode 1 loses the
        // flag, with false it keeps it, and mode 15 keeps it either way.
        const auto k = BuildKeyboardSettingsBlock(element, 0, true);
        EXPECT_EQ(k[1], c.keyboard);
        EXPECT_EQ(k[5], c.keyboardMulti);
        EXPECT_EQ(BuildKeyboardSettingsBlock(element, 0, false)[5], c.hostKeyboardMulti);
        EXPECT_EQ(BuildMouseSettingsBlock(element, {})[1], c.mouse);
        EXPECT_EQ(BuildMousePadSettingsBlock(element, 0)[1], c.pad);
    }
}

TEST(GameModeRecords, TheRecordsHoldEachFieldAtItsByte) {
    const Json::Value element = Parse(R"({
        "LightInfo": {"SelectItem": 3, "Light": 4, "Speed": 2, "Direction": 1, "MultiColor": 1, "Red": 10, "Green": 20, "Blue": 30},
        "SystemStages": {"WFlag": true, "Key6Flag": 0, "WinFlag": 1, "PollingRate": 3, "Repeat": 25, "RepeatDelay": 258},
        "ReportStages": {"StageActive": 4},
        "DPIStages": {"StageActive": 2, "StageDPIs": [
            {"StageActive": 1, "StageXY": 0, "StageDPIX": 400, "StageDPIY": 500, "StageColorR": 1, "StageColorG": 2, "StageColorB": 3},
            {"StageActive": 0, "StageXY": 1, "StageDPIX": 12000, "StageDPIY": 800, "StageColorR": 4, "StageColorG": 5, "StageColorB": 6}]},
        "CorrectInfo": [{"CorrectSelect": 0, "MinSq": 9, "PixThresh": 9}, {"CorrectSelect": 1, "MinSq": 40, "PixThresh": 41},
                        {"CorrectSelect": 1, "MinSq": 50, "PixThresh": 51}]})");
    const KeyboardSettingsBlock k = BuildKeyboardSettingsBlock(element, 3, true);
    // Byte 0 is the index passed in, followed by the light fields in the order mode, light, speed,
    // direction, multicolour, red, green, blue. The repeat delay 258 is 0x102, of which only the
    // low byte 2 is stored.
    const KeyboardSettingsBlock kExpected = {3, 3, 4, 2, 1, 1, 10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 3, 25, 2, 0};
    EXPECT_EQ(k, kExpected);

    const MouseSettingsBlock m = BuildMouseSettingsBlock(element, {2, 4, 1920, 1080, 0x00A1B2C3});
    MouseSettingsBlock mExpected{};
    // Each DPI stage takes nine bytes from byte 14 on: enabled, XY flag, X and Y as 16-bit values
    // with the low byte first, then the colour. So 400 (0x0190) is 0x90, 0x01 and 12000 (0x2EE0)
    // is 0xE0, 0x2E. Stages absent from the profile stay zero.
    const std::uint8_t head[] = {2, 3, 4, 2, 1, 1, 10, 20, 30, 0, 0, 4, 2, 0,
                                 1, 0, 0x90, 0x01, 0xF4, 0x01, 1, 2, 3,
                                 0, 1, 0xE0, 0x2E, 0x20, 0x03, 4, 5, 6};
    std::copy(std::begin(head), std::end(head), mExpected.begin());
    mExpected[59] = 4;
    // The screen size is also stored low byte first: 1920 is 0x0780 and 1080 is 0x0438.
    mExpected[60] = 0x80, mExpected[61] = 0x07, mExpected[62] = 0x38, mExpected[63] = 0x04;
    // The values come from the first CorrectInfo entry whose CorrectSelect is set, the second of
    // the three; the unselected 9, 9 and the later 50, 51 are passed over.
    mExpected[64] = 40, mExpected[65] = 41;
    // Unlike the 16-bit values, this colour is stored with its highest byte first.
    mExpected[71] = 0xA1, mExpected[72] = 0xB2, mExpected[73] = 0xC3;
    EXPECT_EQ(m, mExpected);

    const MousePadSettingsBlock p = BuildMousePadSettingsBlock(element, 1);
    const MousePadSettingsBlock pExpected = {1, 3, 4, 2, 1, 1, 10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(p, pExpected);
}

TEST(GameModeRecords, MacroKeysTakeTheirDeviceNumbersOrTheirDefaults) {
    // Five macros in "MacroInfo"; the keys use macros 4 and 2, then 4 again, macro 7 (deleted) and a plain key.
    UsedMacroList used;
    struct Case {
        const char* what;
        std::uint32_t assignment;
        bool fits;
        std::uint32_t sent;
    };
    // The cases share one used list, so their order matters. Macro 4 comes first and becomes
    // device number 0, macro 2 becomes 1, and macro 4 again reuses 0. Only data1 is renumbered:
    // 0x700403 is sent as 0x700003, with type and data2 kept. A macro that does not exist or does
    // not fit falls back to the key's default, 0x200004.
    const Case cases[] = {
        {"macro 4", 0x700400, true, 0x700000},        {"macro 2 (0x71)", 0x710201, true, 0x710101},
        {"macro 4 again", 0x700403, true, 0x700003},  {"macro 7, beyond the count", 0x700700, true, 0x200004},
        {"a plain key", 0x200029, true, 0x200029},    {"macro 2, the macros do not fit", 0x710200, false, 0x200004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyListEntry e = Entry(c.assignment, 0x200004);
        ResolveMacroEntry(e, 5, c.fits, used);
        EXPECT_EQ(static_cast<std::uint32_t>(e.type) << 16 | e.data1 << 8 | e.data2, c.sent);
    }
    // Macros are listed once each in order of first use, so a macro's position here is its device
    // number; the rejected ones leave no trace.
    EXPECT_EQ(used.Numbers(), (std::vector<int>{4, 2}));
}

TEST(GameModeRecords, AHostKeyTableTakesTheKeysWithASlotOnly) {
    const Json::Value element = Parse(R"({"KeyList": [
        {"Assignment": 2097193, "DefaultAssignment": 2097193}, {"Assignment": 7340800, "DefaultAssignment": 2097156},
        {"Assignment": 2097210}, {"Assignment": 2097211}, {"Assignment": 7342080, "DefaultAssignment": 2097157}]})");
    // Key 0 to slot 5, key 1 (macro 3) to slot 0, key 2 without a slot, key 3 to slot 170 (beyond a
    // 512-byte table), key 4 (macro 8, beyond the count) to slot 2; key 5 is not in the list.
    const int slots[] = {5, 0, 256, 170, 2, 7};
    // The 0xEE filling makes every byte that the call leaves alone visible in the comparison.
    std::array<std::uint8_t, 512> table;
    table.fill(0xEE);
    UsedMacroList used;
    FillHostKeyTable(element, slots, 6, 256, 4, used, table.data());
    std::array<std::uint8_t, 512> expected;
    expected.fill(0xEE);
    // Slot s begins at byte 3 x s, so slot 5 is written at byte 15, while slot 170 would need
    // bytes 510 to 512, one past the end. Macro 3 is the first used and gets number 0; macro 8
    // exceeds the count of 4 and gives way to its default. Key 5 has a slot but no list entry, so
    // its three bytes are cleared instead of being left at 0xEE.
    const std::uint8_t s5[] = {0x20, 0x00, 0x29}, s0[] = {0x70, 0x00, 0x00}, s2[] = {0x20, 0x00, 0x05}, s7[] = {0, 0, 0};
    std::copy(std::begin(s5), std::end(s5), expected.begin() + 15);
    std::copy(std::begin(s0), std::end(s0), expected.begin());
    std::copy(std::begin(s2), std::end(s2), expected.begin() + 6);
    std::copy(std::begin(s7), std::end(s7), expected.begin() + 21);
    EXPECT_EQ(table, expected);
    EXPECT_EQ(used.Numbers(), (std::vector<int>{3}));
}

// Only the first %d is replaced and everything else is copied literally, so a stray %s or %n in a
// language text is never taken as a format directive, and a text without %d comes back unchanged.
TEST(GameModeRecords, ALanguageTextTakesItsOneNumberOnly) {
    EXPECT_EQ(FormatOneNumber("Remove %d events", 3), "Remove 3 events");
    EXPECT_EQ(FormatOneNumber("%d of %d, %s %n", 3), "3 of %d, %s %n");
    EXPECT_EQ(FormatOneNumber("100% full", 3), "100% full");
}
