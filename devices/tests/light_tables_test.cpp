/*
 * Pins the constant tables behind the lighting effects by value and by identity, so a mistyped
 * entry or a second copy of a table shows up as a failed test. Aliases are compared by address,
 * curves by symmetry and slicing, and the larger tables by chosen cells. The cyclic step and the
 * checked brightness lookup are tested next to the tables. The tests share no state and can run in
 * any order.
 */
#include "devices/light_tables.h"

#include <gtest/gtest.h>

namespace {

TEST(LightTables, BothNamesOfATableAreTheSameData) {
    EXPECT_EQ(&BrightnessLevels, &BrightnessAlpha);
    EXPECT_EQ(&BreathingCurve, &BreathingCurve128);
    EXPECT_EQ(&WaveCurve, &WaveCurve96);
    EXPECT_EQ(&FourColorList, &FourColourTable);
    // Equal data pointers with sizes 192 and 256 mean the shorter wheel is a view of the longer
    // one's first 192 entries.
    EXPECT_EQ(ColorWheel.data(), ColourWheel.data());
    EXPECT_EQ(ColorWheel.size(), 192u);
    EXPECT_EQ(ColourWheel.size(), 256u);
}

TEST(LightTables, CurvesAndLevels) {
    EXPECT_EQ(BrightnessLevels, (std::array<std::uint8_t, 5>{0, 30, 100, 175, 255}));
    for (int i = 0; i < 128; ++i) EXPECT_EQ(BreathingCurve[i], BreathingCurve[127 - i]) << i;
    EXPECT_EQ(BreathingCurve[0], 0);
    EXPECT_EQ(BreathingCurve[17], 24);
    EXPECT_EQ(BreathingCurve[63], 255);
    EXPECT_EQ(BreathingCurve[64], 255);
    // The wave is entries 16 to 111 of the breathing curve. Its two ends are both 22 because entry
    // 111 mirrors entry 127 - 111 = 16.
    for (int i = 0; i < 96; ++i) EXPECT_EQ(WaveCurve[i], BreathingCurve[16 + i]) << i;
    EXPECT_EQ(WaveCurve[0], 22);
    EXPECT_EQ(WaveCurve[95], 22);
}

TEST(LightTables, ColourWheelSegmentsAndRepeat) {
    using light::Rgb;
    EXPECT_EQ(ColourWheel[0], (Rgb{255, 1, 0}));
    EXPECT_EQ(ColourWheel[31], (Rgb{255, 255, 0}));
    // Six segments of 32 entries make 192. A rising channel starts at 1 and ends at 255, a falling
    // one starts at 248 and ends at 0.
    EXPECT_EQ(ColourWheel[32], (Rgb{248, 255, 0}));
    EXPECT_EQ(ColourWheel[63], (Rgb{0, 255, 0}));
    EXPECT_EQ(ColourWheel[64], (Rgb{0, 255, 1}));
    EXPECT_EQ(ColourWheel[96], (Rgb{0, 248, 255}));
    EXPECT_EQ(ColourWheel[128], (Rgb{1, 0, 255}));
    EXPECT_EQ(ColourWheel[191], (Rgb{255, 0, 0}));
    for (int i = 192; i < 256; ++i) EXPECT_EQ(ColourWheel[i], ColourWheel[i - 192]) << i;
    EXPECT_EQ(FourColorList[0], (Rgb{0, 255, 180}));
    EXPECT_EQ(FourColorList[3], (Rgb{255, 0, 0}));
}

TEST(LightTables, KeyboardLayoutPathsAndPacing) {
    EXPECT_EQ(KeyGrid[0], (std::array<std::uint8_t, 6>{126, 120, 121, 122, 123, 124}));
    EXPECT_EQ(KeyGrid[22], (std::array<std::uint8_t, 6>{126, 41, 126, 119, 118, 126}));
    EXPECT_EQ(KeyGrid[11][5], 125);
    // Every key number 0 to 125 appears at most once in the grid.
    std::array<int, 127> seen{};
    for (const auto& column : KeyGrid)
        for (std::uint8_t cell : column) ++seen[cell];
    // The loop stops at 125 because 126 may repeat: column 22 alone holds it three times.
    for (int k = 0; k < 126; ++k) EXPECT_LE(seen[k], 1) << k;

    const std::array<std::array<int, 3>, 16> speeds = {{{20, 12, 5}, {12, 8, 4}, {21, 12, 5}, {5, 3, 1},
                                                        {5, 3, 0}, {2, 1, 0}, {2, 1, 0}, {12, 8, 5}, {5, 4, 3},
                                                        {7, 5, 3}, {3, 2, 1}, {21, 14, 7}, {21, 12, 5},
                                                        {21, 14, 7}, {21, 14, 7}, {0, 0, 0}}};
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(KeyboardSpeedTable[r][c], speeds[r][c]) << r << "," << c;
        for (int c = 3; c < 15; ++c) EXPECT_EQ(KeyboardSpeedTable[r][c], 0);
    }

    EXPECT_EQ(ScriptIntroTable[6], (std::array<std::uint8_t, 6>{6, 112, 24, 97, 42, 119}));
    EXPECT_EQ(ScriptIntroTable[19], (std::array<std::uint8_t, 6>{31, 94, 255, 255, 255, 255}));
    EXPECT_EQ(ScriptPairTable[0], (std::array<std::uint8_t, 2>{30, 94}));
    EXPECT_EQ(ScriptPairTable[15], (std::array<std::uint8_t, 2>{72, 53}));
    EXPECT_EQ(SweepPath[25], (std::array<std::uint8_t, 12>{119, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51}));
    EXPECT_EQ(SweepPath[51][0], 50);
    EXPECT_EQ(SweepPath[51][7], 49);
    EXPECT_EQ(SweepPath[51][8], 126);
}

TEST(LightTables, CyclicStepAndCheckedBrightness) {
    struct Case { int forward, count, value, step, expected; };
    const Case cases[] = {
        {1, 128, 126, 2, 0}, {0, 128, 0, 2, 126}, {1, 192, 189, 3, 0}, {0, 192, 1, 3, 189},
        {0, 128, 0, 1, 127}, {1, 192, 191, 1, 0}, {0, 96, 1, 2, 94},   {1, 128, 124, 4, 0},
    };
    // A backward step below zero lands on count - step, which is not the plain modulo: from 1 back
    // by 3 with count 192 gives 189, not 190. Forward, reaching count gives 0, as 126 + 2 does
    // with 128.
    for (const Case& c : cases)
        EXPECT_EQ(StepCyclic(c.forward, c.count, c.value, c.step), c.expected)
            << c.forward << " " << c.count << " " << c.value << " " << c.step;
    for (unsigned level = 0; level < 5; ++level) EXPECT_EQ(light::BrightnessAlphaAt(level), BrightnessLevels[level]);
    EXPECT_EQ(light::BrightnessAlphaAt(5), 255) << "a level beyond the table is the top level";
    EXPECT_EQ(light::BrightnessAlphaAt(200), 255);
}

}  // namespace
