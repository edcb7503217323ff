/*
 * Checks the conversions between three forms of the keyboard and mouse settings: a device's JSON
 * element, the byte block in memory and the record exchanged with the device. Bad JSON values
 * become defaults, device bytes out of range leave the block as it was, and writes to JSON merge
 * into what is already there. Speed has the host's sense in the block and in JSON and is reversed
 * in the device's record. The later tests cover desktop values, DPI codes and stage colours, which
 * work on plain numbers and need no settings block.
 */
#include <gtest/gtest.h>

#include <json/reader.h>

#include <algorithm>
#include <string>

#include "pages/host_device_settings.h"

namespace {

// The result of the parse is not reported, so the texts given here have to be valid JSON.
Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}

TEST(HostDeviceSettings, StartStateIsZeroButTheDeviceKeyTables) {
    HostDeviceSettings s;
    s.Reset();
    // Six keys of three bytes each; from byte 18 to 509 the table holds 5, as the keyboard's does
    // from its start.
    const std::uint8_t mouseStart[18] = {0x10, 1, 0, 0x10, 4, 0, 0x10, 2, 0, 0x10, 0x10, 0, 0x10, 8, 0, 0x13, 3, 0};
    EXPECT_TRUE(std::equal(std::begin(mouseStart), std::end(mouseStart), s.mouseDeviceKeyTable.begin()));
    EXPECT_TRUE(std::all_of(s.mouseDeviceKeyTable.begin() + 18, s.mouseDeviceKeyTable.begin() + 510, [](auto b) { return b == 5; }));
    EXPECT_TRUE(std::all_of(s.keyboardDeviceKeyTable.begin(), s.keyboardDeviceKeyTable.begin() + 510, [](auto b) { return b == 5; }));
    // Joining the bytes with | lets one comparison with 0 cover all three: any set bit would show.
    EXPECT_EQ(s.keyboardDeviceKeyTable[510] | s.keyboardDeviceKeyTable[511] | s.mouseDeviceKeyTable[511], 0);
    EXPECT_TRUE(std::all_of(s.mouse.begin(), s.mouse.end(), [](auto b) { return b == 0; }));
    // Ten profile slots of 25 bytes plus one closing byte make 251.
    EXPECT_EQ(s.keyboardProfileImage.size(), 251u);
}

TEST(HostDeviceSettings, SpeedIsTwoMinusTheHostValueBothWaysAndNeverWraps) {
    // 2 - v is its own inverse from 0 to 2, so both directions share one table. Above 2 the result
    // stays 0, where byte arithmetic would turn 2 - 3 into 255.
    const int cases[][2] = {{0, 2}, {1, 1}, {2, 0}, {3, 0}, {255, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(LightSpeedToDevice(static_cast<std::uint8_t>(c[0])), c[1]) << c[0];
        EXPECT_EQ(LightSpeedFromDevice(static_cast<std::uint8_t>(c[0])), c[1]) << c[0];
    }
}

TEST(HostDeviceSettings, KeyboardElementIsRangeCheckedFieldByField) {
    struct Case {
        const char* stages;
        int polling, repeat, delay, key6, w, win;
    };
    // A missing key and a bad value differ: a missing Repeat reads as 0, while 300 or an array
    // gives the default 31. Likewise a bad RepeatDelay gives 1 and a bad Key6Flag 1. 4294967296 is
    // 2 to the 32nd, which would become a valid 0 if it were cut to 32 bits before the range
    // check.
    const Case cases[] = {
        {R"({"PollingRate":2,"Repeat":20,"RepeatDelay":2,"Key6Flag":1,"WFlag":0,"WinFlag":true})", 2, 20, 2, 1, 0, 1},
        {R"({})", 0, 0, 0, 0, 0, 0},  // missing keys read as 0
        {R"({"PollingRate":9,"Repeat":300,"RepeatDelay":-1,"Key6Flag":7})", 0, 31, 1, 1, 0, 0},
        {R"({"PollingRate":"x","Repeat":[1],"RepeatDelay":1.5e9,"WFlag":"yes"})", 0, 31, 1, 0, 0, 0},
        {R"({"Repeat":4294967296,"RepeatDelay":3})", 0, 31, 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stages);
        KeyboardSettingsBlock block{};
        // The filler shows which bytes the read touches: the colour step has to become 0, while
        // the light mode has to keep 0xEE.
        block.fill(0xEE);
        std::array<std::uint8_t, kKeyTableSize> keys{};
        ReadKeyboardElement(Parse(std::string(R"({"SystemStages":)") + c.stages + "}"), block, keys.data());
        using namespace KeyboardByte;
        EXPECT_EQ(block[kPollingRate], c.polling);
        EXPECT_EQ(block[kRepeat], c.repeat);
        EXPECT_EQ(block[kRepeatDelay], c.delay);
        EXPECT_EQ(block[kKey6Flag], c.key6);
        EXPECT_EQ(block[kWFlag], c.w);
        EXPECT_EQ(block[kWinFlag], c.win);
        EXPECT_EQ(block[kColorStep], 0);
        EXPECT_EQ(block[kLightMode], 0xEE);  // the light loader's, not read here
    }
    // A whole element that is not an object gives the missing values, and nothing throws.
    KeyboardSettingsBlock block{};
    ReadKeyboardElement(Parse("[1,2]"), block, nullptr);
    EXPECT_EQ(block[KeyboardByte::kRepeat], 0);
}

TEST(HostDeviceSettings, KeyListFillsTheKeyTableAndABadAssignmentFallsBackToTheDefault) {
    std::array<std::uint8_t, kKeyTableSize> keys{};
    KeyboardSettingsBlock block{};
    // An assignment is split into three bytes, highest first: 1193046 is 0x123456, and the default
    // 2097193 is 0x200029. The third entry has a bad value and no default, and the fourth is null;
    // both give zeros.
    ReadKeyboardElement(Parse(R"({"KeyList":[{"Assignment":1193046},{"Assignment":-5,"DefaultAssignment":2097193},
                                  {"Assignment":"x"},null]})"),
                        block, keys.data());
    EXPECT_EQ(keys[0], 0x12);
    EXPECT_EQ(keys[1], 0x34);
    EXPECT_EQ(keys[2], 0x56);
    EXPECT_EQ(keys[3], 0x20);
    EXPECT_EQ(keys[5], 0x29);
    EXPECT_EQ(keys[6] | keys[7] | keys[8] | keys[9], 0);
}

TEST(HostDeviceSettings, KeyboardElementWriteKeepsTheOtherKeys) {
    Json::Value device = Parse(R"({"KeyList":[{"Assignment":5}],"SystemStages":{"Other":3},"LightInfo":{"Keep":1}})");
    KeyboardSettingsBlock block{};
    using namespace KeyboardByte;
    block[kLightMode] = 4;
    block[kSpeed] = 2;
    block[kRepeat] = 17;
    block[kRepeatDelay] = 3;
    block[kWinFlag] = 1;
    // The mask has one bit for each light byte, numbered by its offset in the block; 0x1FE sets
    // bits 1 to 8, so the fields checked below are written.
    WriteKeyboardElement(block, 0x1FE, device);
    EXPECT_EQ(device["KeyList"][0]["Assignment"].asInt(), 5);
    EXPECT_EQ(device["SystemStages"]["Other"].asInt(), 3);
    EXPECT_EQ(device["SystemStages"]["Repeat"].asInt(), 17);
    EXPECT_EQ(device["SystemStages"]["RepeatDelay"].asInt(), 3);
    EXPECT_EQ(device["SystemStages"]["WinFlag"].asInt(), 1);
    EXPECT_EQ(device["LightInfo"]["Keep"].asInt(), 1);
    EXPECT_EQ(device["LightInfo"]["SelectItem"].asInt(), 4);
    EXPECT_EQ(device["LightInfo"]["Speed"].asInt(), 2);  // the host value
}

// Light bytes that were never loaded are not stored: the game keeps its own colour.
TEST(HostDeviceSettings, ElementWritesStoreOnlyTheLightBytesThatHoldTheGamesValues) {
    const char* game = R"({"LightInfo":{"SelectItem":3,"Light":4,"Speed":1,"Direction":1,"MultiColor":0,"Red":229,"Green":56,"Blue":59}})";
    // The blocks are zero apart from red and brightness, so a field written without its mask bit
    // would show as a 0 in place of the game's value, such as Green 56.
    KeyboardSettingsBlock keyboard{};
    MouseSettingsBlock mouse{};
    keyboard[KeyboardByte::kRed] = mouse[MouseByte::kRed] = 7;
    keyboard[KeyboardByte::kBrightness] = mouse[MouseByte::kBrightness] = 2;
    for (int device = 0; device < 2; ++device) {
        SCOPED_TRACE(device);
        Json::Value none = Parse(game), some = Parse(game);
        // One mask serves both devices, because red is byte 6 and brightness byte 2 in either
        // block.
        const std::uint16_t redAndBrightness = 1u << 6 | 1u << 2;
        if (device == 0) {
            WriteKeyboardElement(keyboard, 0, none);
            WriteKeyboardElement(keyboard, redAndBrightness, some);
        } else {
            WriteMouseElement(mouse, 0, HostMouseSystemSettings{}, none);
            WriteMouseElement(mouse, redAndBrightness, HostMouseSystemSettings{}, some);
        }
        // The whole LightInfo objects are compared, so an added key fails the test as much as a
        // changed one.
        EXPECT_EQ(none["LightInfo"], Parse(game)["LightInfo"]);
        Json::Value expected = Parse(game)["LightInfo"];
        expected["Red"] = 7;
        expected["Light"] = 2;
        EXPECT_EQ(some["LightInfo"], expected);
    }
}

// What a device reports is taken only within each field's range; the rest keeps the block's value.
TEST(HostDeviceSettings, ReadBacksTakeDeviceBytesOnlyWithinTheirRanges) {
    using K = std::pair<int, int>;  // offset, device byte
    struct Case {
        const char* name;
        std::vector<K> record;
        std::vector<K> expected;  // bytes of the block afterwards
        // Bits, numbered by block offset, of the light bytes accepted from the device. They have
        // the form of the mask that the element writes take.
        std::uint16_t lightTaken;
    };
    // A colour may have any byte value, so these three bits are set even for the wild records.
    const std::uint16_t colours = 1u << 6 | 1u << 7 | 1u << 8;
    {
        using namespace KeyboardByte;
        // A device speed of 0 becomes 2 in the block. The direction byte is 0 in both records and
        // its bit stays clear: the keyboard does not accept 0 there, while the mouse does. The W,
        // Key6 and Win flags are range-checked too but have no bit in the result.
        const Case cases[] = {
            {"in range", {{kLightMode, 15}, {kBrightness, 4}, {kSpeed, 0}, {kMultiColor, 1}, {kRed, 229}, {kWFlag, 1}, {kKey6Flag, 1}, {kWinFlag, 1}},
             {{kLightMode, 15}, {kBrightness, 4}, {kSpeed, 2}, {kMultiColor, 1}, {kRed, 229}, {kWFlag, 1}, {kKey6Flag, 1}, {kWinFlag, 1}},
             static_cast<std::uint16_t>(colours | 1u << kLightMode | 1u << kBrightness | 1u << kSpeed | 1u << kMultiColor)},
            {"wild", {{kLightMode, 200}, {kBrightness, 200}, {kSpeed, 200}, {kMultiColor, 2}, {kRed, 200}, {kWFlag, 200}, {kKey6Flag, 2}, {kWinFlag, 255}},
             {{kLightMode, 3}, {kBrightness, 1}, {kSpeed, 1}, {kMultiColor, 0}, {kRed, 200}, {kWFlag, 0}, {kKey6Flag, 1}, {kWinFlag, 0}},
             colours},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("keyboard ") + c.name);
            KeyboardSettingsBlock block{};
            // Start values that differ from the wild bytes, so a kept byte can be told from a
            // taken one.
            block[kLightMode] = 3, block[kBrightness] = 1, block[kSpeed] = 1, block[kKey6Flag] = 1;
            std::uint8_t record[kKeyboardRecordSize] = {};
            for (auto [at, v] : c.record) record[at] = static_cast<std::uint8_t>(v);
            EXPECT_EQ(TakeKeyboardRecordFromDevice(record, block), c.lightTaken);
            for (auto [at, v] : c.expected) EXPECT_EQ(block[at], v) << at;
        }
    }
    {
        using namespace MouseByte;
        const int stage2 = kFirstStage + 2 * kStageSize;
        // Byte 0 of the block comes from the call's second argument, here 2, and not from the
        // record. In a stage the enabled and separate-XY flags are range-checked, while a DPI byte
        // such as 0xB8 is taken as it is.
        const Case cases[] = {
            {"in range", {{kLightMode, 8}, {kBrightness, 3}, {kReportRate, 4}, {kActiveStage, 4}, {stage2, 1}, {stage2 + 1, 1}, {stage2 + 2, 0xB8}, {70, 99}},
             {{0, 2}, {kLightMode, 8}, {kBrightness, 3}, {kReportRate, 4}, {kActiveStage, 4}, {stage2, 1}, {stage2 + 1, 1}, {stage2 + 2, 0xB8}, {70, 99}},
             static_cast<std::uint16_t>(colours | 1u << kLightMode | 1u << kBrightness | 1u << kSpeed | 1u << kDirection | 1u << kMultiColor)},
            {"wild", {{kLightMode, 200}, {kBrightness, 200}, {kSpeed, 3}, {kReportRate, 200}, {kActiveStage, 200}, {stage2, 200}, {stage2 + 1, 2}, {stage2 + 2, 0xB8}},
             {{0, 2}, {kLightMode, 5}, {kBrightness, 2}, {kSpeed, 1}, {kReportRate, 3}, {kActiveStage, 1}, {stage2, 1}, {stage2 + 1, 0}, {stage2 + 2, 0xB8}},
             static_cast<std::uint16_t>(colours | 1u << kDirection | 1u << kMultiColor)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string("mouse ") + c.name);
            MouseSettingsBlock block{};
            block[kLightMode] = 5, block[kBrightness] = 2, block[kSpeed] = 1, block[kReportRate] = 3, block[kActiveStage] = 1;
            // Stage 2 starts enabled, so the wild 200 must leave the 1 in place.
            block[stage2] = 1;
            std::uint8_t record[kMouseRecordSize] = {};
            for (auto [at, v] : c.record) record[at] = static_cast<std::uint8_t>(v);
            EXPECT_EQ(TakeMouseRecordFromDevice(record, 2, block), c.lightTaken);
            for (auto [at, v] : c.expected) EXPECT_EQ(block[at], v) << at;
        }
    }
}

TEST(HostDeviceSettings, MouseElementRoundTripsAndBadValuesGiveDefaults) {
    // Holds one good stage, one with bad values and one nearly empty, and leaves out the last two.
    // A bad value takes a default, whereas a missing one reads as 0.
    const Json::Value device = Parse(R"({
      "DPIStages":{"StageActive":2,"StageDPIs":[
        {"StageActive":1,"StageXY":0,"StageDPIX":1600,"StageDPIY":800,"StageColorR":255,"StageColorG":1,"StageColorB":2},
        {"StageActive":true,"StageXY":1,"StageDPIX":70000,"StageDPIY":-3,"StageColorR":300},
        {"StageActive":0}]},
      "ReportStages":{"StageActive":9},
      "SystemStages":{"MouseSpeed":10,"PointerPrecision":1,"WheelScorlllinse":99,"ScorllPage":3,"DoubleClickTime":500}})");
    MouseSettingsBlock block{};
    HostMouseSystemSettings system;
    ReadMouseElement(device, block, system, nullptr);
    using namespace MouseByte;
    EXPECT_EQ(block[kActiveStage], 2);
    EXPECT_EQ(block[kReportRate], 0);
    // 1600 is 0x0640, so the low byte 0x40 comes first and 0x06 after it.
    EXPECT_EQ(block[kFirstStage + 2], 0x40);  // 1600 low byte first
    EXPECT_EQ(block[kFirstStage + 3], 0x06);
    const DpiStageRecord second = GetDpiStage(block, 1);
    EXPECT_EQ(second.enabled, 1);
    EXPECT_EQ(second.xy, 1);
    // 70000 does not fit in 16 bits and -3 is negative, so both axes fall back to 800.
    EXPECT_EQ(second.dpiX, 800);  // the stage's factory DPI
    EXPECT_EQ(second.dpiY, 800);
    EXPECT_EQ(second.red, 0);
    EXPECT_EQ(GetDpiStage(block, 4).dpiX, 0);  // missing
    EXPECT_EQ(system.MouseSpeed, 10);
    EXPECT_EQ(system.PointerPrecision, 1);
    // 99, 3 and 500 are out of range and give the defaults 2, 1 and 5.
    EXPECT_EQ(system.WheelScorlllinse, 2);
    EXPECT_EQ(system.ScorllPage, 1);
    EXPECT_EQ(system.DoubleClickTime, 5);

    Json::Value out = Parse(R"({"CorrectInfo":[1]})");
    // Mask 0 keeps the light bytes out of the element; the DPI and system values do not depend on
    // the mask.
    WriteMouseElement(block, 0, system, out);
    EXPECT_EQ(out["CorrectInfo"][0].asInt(), 1);
    EXPECT_EQ(out["DPIStages"]["StageDPIs"][0]["StageDPIX"].asInt(), 1600);
    EXPECT_EQ(out["DPIStages"]["StageDPIs"][0]["StageDPIY"].asInt(), 800);
    // Five stages are written although the source listed three, so the missing ones are now
    // explicit.
    EXPECT_EQ(out["DPIStages"]["StageDPIs"].size(), 5u);
    EXPECT_EQ(out["SystemStages"]["DoubleClickTime"].asInt(), 5);
    MouseSettingsBlock again{};
    HostMouseSystemSettings againSystem;
    ReadMouseElement(out, again, againSystem, nullptr);
    // Defaults put in by the first read have to be valid values themselves, or a second read would
    // change them again.
    EXPECT_EQ(again, block);
}

TEST(HostDeviceSettings, KeyboardWritesStartAtByteOneAndImageSlotsKeepTheSharedByte) {
    EXPECT_EQ(KeyboardWriteOffset(0), 1u);
    EXPECT_EQ(KeyboardWriteOffset(3), 76u);
    // Profile p starts at 25 * p + 1, so profile 9 starts at 226; its 24 bytes end before byte
    // 250.
    EXPECT_EQ(KeyboardWriteOffset(9) + kKeyboardWriteLength, 250u);
    KeyboardSettingsBlock block{};
    block.fill(9);
    block[KeyboardByte::kSpeed] = 0;
    const auto record = KeyboardRecordForDevice(block);
    // Byte 0 of the record is 0 although the block holds 9 there, and the host speed 0 goes out as
    // 2.
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[KeyboardByte::kSpeed], 2);

    HostDeviceSettings s;
    for (int p = 0; p < kHostProfileCount; ++p) {
        s.keyboardProfileImage.fill(0xAB);
        StoreKeyboardImageSlot(s, p, record.data(), record.size());
        // Slot p fills bytes 25 * p + 1 to 25 * p + 25. Its first byte is the last one of the slot
        // before, so writing 0 there from the record would damage that profile.
        EXPECT_EQ(s.keyboardProfileImage[p * 25], 0xAB) << p;
        EXPECT_EQ(s.keyboardProfileImage[p * 25 + 25], 9) << p;
    }
    StoreKeyboardImageSlot(s, 10, record.data(), record.size());  // no such slot: nothing happens
    StoreKeyboardImageSlot(s, -1, record.data(), record.size());
}

TEST(HostDeviceSettings, MouseWriteImageKeepsTheBytesTheDeviceOwns) {
    MouseSettingsBlock block{};
    // Each block byte holds its own offset, and 0xC0 is 192, above any offset compared here, so
    // the source of each image byte is plain.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i);
    block[MouseByte::kSpeed] = 0;
    std::uint8_t device[kMouseRecordSize];
    std::fill(std::begin(device), std::end(device), 0xC0);
    const auto image = MouseWriteImage(block, device);
    // The image ends before byte 70, which the block does take when it reads a device record.
    ASSERT_EQ(image.size(), 69u);
    EXPECT_EQ(image[0], 0xC0) << "the device's own byte 0: at record 0 its active profile";
    // With no device record to copy from, byte 0 is 0.
    EXPECT_EQ(MouseWriteImage(block, nullptr)[0], 0);
    EXPECT_EQ(image[MouseByte::kColorStep], 0);
    EXPECT_EQ(image[MouseByte::kSpeed], 2);
    for (int i = 0; i < 69; ++i) {
        // These offsets do not follow the plain rule: byte 0 is the device's, the speed is
        // reversed and the colour step is zeroed, as checked above.
        if (i == 0 || i == 3 || i == 9) continue;
        EXPECT_EQ(image[i], IsMouseDeviceOwnedByte(i) ? 0xC0 : i) << i;
    }
    EXPECT_TRUE(IsMouseDeviceOwnedByte(MouseByte::kCalibration));
    EXPECT_TRUE(IsMouseDeviceOwnedByte(MouseByte::kCalibration + 1));
}

TEST(HostDeviceSettings, PageValuesToDesktopValues) {
    EXPECT_EQ(MouseSpeedToDesktop(9), 20);
    // Page speeds 0 to 9 spread over the desktop scale, which on Windows ends at 20.
    EXPECT_EQ(MouseSpeedToDesktop(0), 2);
    EXPECT_EQ(WheelLinesToDesktop(2, 0), 3);
    // With the page flag set the line count 7 is ignored; -1 is the value by which Windows scrolls
    // a whole page.
    EXPECT_EQ(WheelLinesToDesktop(7, 1), -1);
    EXPECT_EQ(DoubleClickToDesktop(10, 10), 200);
    // The slider runs against the time: position 0 is the slowest at 900 ms, and its end, 10, the
    // fastest at 200 ms.
    EXPECT_EQ(DoubleClickToDesktop(10, 0), 900);
    EXPECT_EQ(DoubleClickToDesktop(10, 40), 200);  // beyond the slider counts as its end
}

TEST(HostDeviceSettings, SensorDpiCodesBeyondTwentyAreWrittenAsTwentyAndTheActiveStageScales) {
    std::uint8_t info[45] = {};
    // Byte 11 is the DPI step, and bytes 14 and 15 hold the smallest DPI, low byte first: 0x0190
    // is 400.
    info[11] = 100;
    info[14] = 0x90;  // smallest DPI 400
    info[15] = 0x01;
    const SensorStageDpi active = PlanSensorStageDpi(2, 2, 25, info);
    EXPECT_EQ(active.code, 20);
    EXPECT_TRUE(active.setScale);
    // Code 25 stands for 100 * 25 + 400 = 2900 DPI. As the sensor gets code 20, the scale 2900 /
    // 4200, about 0.69, makes up the rest.
    EXPECT_DOUBLE_EQ(active.scale, (100 * 25 + 400) / 4200.0);
    const SensorStageDpi low = PlanSensorStageDpi(2, 2, 12, info);
    EXPECT_EQ(low.code, 12);
    EXPECT_DOUBLE_EQ(low.scale, 1.0);
    const SensorStageDpi other = PlanSensorStageDpi(1, 2, 25, info);
    EXPECT_EQ(other.code, 25) << "another stage's code goes to the sensor unchanged";
    EXPECT_FALSE(other.setScale);
    // A negative code is raised to 0, also for a stage that is not active.
    EXPECT_EQ(PlanSensorStageDpi(0, 1, -3, info).code, 0);
}

TEST(HostDeviceSettings, AStageColourLeavesTheSeparateXYFlagAlone) {
    std::vector<DpiStageRecord> stages(2);
    stages[1].xy = 1;
    stages[1].dpiX = 800;
    // The colour has red in the high byte, 0x00RRGGBB, the reverse of a Windows COLORREF; reading
    // it as one would swap red and blue.
    SetDpiStageColour(stages, 1, 0x00A0B0C0);
    EXPECT_EQ(stages[1].xy, 1);
    EXPECT_EQ(stages[1].dpiX, 800);
    EXPECT_EQ(stages[1].red, 0xA0);
    EXPECT_EQ(stages[1].green, 0xB0);
    EXPECT_EQ(stages[1].blue, 0xC0);
    // A stage index beyond the list makes it grow to index + 1, and the stages in between are
    // default ones.
    SetDpiStageColour(stages, 4, 0x00FF0000);
    ASSERT_EQ(stages.size(), 5u);
    EXPECT_EQ(stages[4].red, 0xFF);
    EXPECT_EQ(stages[3], DpiStageRecord{});
}

}  // namespace

TEST(HostDeviceSettings, TypedDpiBecomesACodeWithinTheMousesRange) {
    struct HostCase {
        const char* text;
        int dpi;
    };
    // The result lies between 200 and 6500. Digits before other characters count, so 800x is 800;
    // text without a number gives the lower end, and a number too large for an integer the upper
    // one.
    for (const HostCase& c : {HostCase{"100", 200}, {"9000", 6500}, {"1234", 1234}, {"abc", 200}, {"", 200},
                              {"-40", 200}, {"99999999999999999999", 6500}, {"800x", 800}}) {
        EXPECT_EQ(HostDpiFromEdit(c.text), c.dpi) << c.text;
    }
    EXPECT_EQ(HostDpiFromEdit(nullptr), 200);

    struct Case {
        int dpi;
        int code;
    };
    // The codes rise by one for every 200 DPI, starting with 0 at 200: 1000 / 200 - 1 = 4. The
    // division rounds down, so 7299 gives 36 - 1 = 35.
    for (const Case& c : {Case{1000, 4}, {7299, 35}, {50, 0}, {200, 0}, {7200, kListedTopDpiCode}, {-1, 0}})
        EXPECT_EQ(ListedDpiCode(c.dpi), c.code) << c.dpi;

    std::uint8_t info[45] = {};  // the device information block
    info[11] = 50;
    info[12] = 80;
    info[14] = 100;
    const FilterDpiRange range = FilterDpiRangeOf(info);
    EXPECT_EQ(range.step, 50);
    EXPECT_EQ(range.highestCode, 80);
    EXPECT_EQ(range.smallest, 100);
    // The code is (dpi - smallest) / step, rounded down and held within the highest code: (4000 -
    // 100) / 50 = 78, 4099 gives 79, and 9000 would give 178 but stops at 80.
    for (const Case& c : {Case{4000, 78}, {9000, 80}, {60, 0}, {4100, 80}, {4099, 79}})
        EXPECT_EQ(FilterDpiCode(c.dpi, range), c.code) << c.dpi;
    // A mouse that gives no step, or no codes above 0, never divides by its step and gets code 0.
    for (const FilterDpiRange& empty : {FilterDpiRange{0, 100, 80}, FilterDpiRange{50, 100, 0}, FilterDpiRange{}})
        for (int dpi : {0, 150, 4000, 100000}) EXPECT_EQ(FilterDpiCode(dpi, empty), 0) << dpi;
}
