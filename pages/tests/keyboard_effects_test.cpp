#include "pages/keyboard_effects.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "devices/keyboard_key_codes.h"
#include "devices/light_tables.h"
#include "pages/tests/light_effects_rig.h"

namespace {

using fxtest::Rig;

std::string Show(LedRgba c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

// Frames of the fourteen effects after a number of steps, for the record's colour 200, 100, 50 at
// brightness 3 (alpha 175), worked out from the effects' rules and tables.
TEST(KeyboardEffects, EachEffectGivesItsFrameAfterFixedSteps) {
    struct Case {
        const char* what;
        std::uint8_t mode, direction, multi, speed;
        int steps;
        int led;
        LedRgba expected;
    };
    const Case cases[] = {
        // Breathing: the phase steps through the curve; with the multicolour flag the colour moves on
        // each time the phase comes back to 0.
        {"breathing up", 0, 1, 0, 0, 40, 7, {200, 100, 50, 77}},
        {"breathing down", 0, 0, 0, 0, 30, 7, {200, 100, 50, 44}},
        {"breathing seven colours", 0, 1, 1, 0, 128 + 40, 7, {255, 60, 0, 77}},
        {"static", 1, 1, 0, 0, 1, 60, {200, 100, 50, 175}},
        // Flash at speed 2 toggles every 250 ms, and each step first holds the thread 100 ms.
        {"flash still off", 2, 1, 0, 2, 2, 0, {0, 0, 0, 0}},
        {"flash on", 2, 1, 0, 2, 3, 0, {200, 100, 50, 175}},
        {"flash on, wheel", 2, 1, 1, 2, 3, 0, {255, 65, 0, 175}},
        {"flash off again", 2, 1, 1, 2, 6, 0, {0, 0, 0, 0}},
        {"flash speed 0 still off", 2, 1, 0, 0, 10, 0, {0, 0, 0, 0}},
        {"flash speed 0 on", 2, 1, 0, 0, 11, 0, {200, 100, 50, 175}},
        {"ripple without keys", 3, 1, 0, 0, 5, 72, {200, 100, 50, 0}},
        // The sweep lights frame 1 first going forwards (LEDs 25, 26, 49, 50), frame 51 going backwards.
        {"sweep forwards lit", 4, 0, 0, 0, 1, 25, {200, 100, 50, 170}},
        {"sweep forwards not yet", 4, 0, 0, 0, 1, 24, {200, 100, 50, 0}},
        {"sweep forwards fading", 4, 0, 0, 0, 2, 25, {200, 100, 50, 167}},
        {"sweep backwards", 4, 1, 0, 0, 1, 21, {200, 100, 50, 170}},
        {"sweep wheel", 4, 0, 1, 0, 1, 99, {255, 7, 0, 175}},
        // Column wave: column c shows wheel[(b + 7c) mod 192], or the wave curve at (p + 7(c + 1)) mod 96.
        {"wave wheel column 2", 5, 1, 1, 0, 1, 0, {255, 73, 0, 175}},
        {"wave wheel column 22", 5, 1, 1, 0, 1, 41, {200, 0, 255, 175}},
        {"wave column 0", 5, 1, 0, 0, 1, 120, {200, 100, 50, 30}},
        {"wave column 2", 5, 1, 0, 0, 1, 0, {200, 100, 50, 71}},
        {"wave column 2 backwards", 5, 0, 0, 0, 1, 0, {200, 100, 50, 64}},
        {"key fade without keys", 6, 1, 0, 0, 3, 72, {200, 100, 50, 0}},
        {"spectrum", 7, 0, 0, 0, 1, 3, {255, 3, 0, 175}},
        {"spectrum round", 7, 1, 0, 0, 192, 3, {255, 1, 0, 175}},
        {"rainbow from hue 0", 8, 1, 0, 0, 12, 9, {255, 50, 0, 175}},
        {"scripted intro row 0", 10, 1, 0, 0, 1, 118, {200, 100, 50, 153}},
        {"scripted intro row 0 fading", 10, 1, 0, 0, 2, 0, {200, 100, 50, 133}},
        {"scripted first pair", 10, 1, 0, 0, 21, 30, {200, 100, 50, 153}},
        {"four-colour breathing", 11, 1, 1, 0, 40, 9, {0, 255, 180, 77}},
        {"four-colour breathing, second colour", 11, 1, 0, 0, 128 + 40, 9, {0, 255, 0, 77}},
        {"four-colour flash on", 12, 1, 0, 2, 3, 0, {0, 255, 180, 175}},
        {"four-colour flash, next colour", 12, 1, 0, 2, 9, 0, {0, 255, 0, 175}},
        {"off", 13, 1, 0, 0, 1, 5, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.Keyboard(c.mode, c.direction, c.multi, c.speed);
        rig.Tick(c.steps);
        EXPECT_EQ(Show(rig.Led(c.led)), Show(c.expected)) << c.what;
    }
}

// On the keyboard's thread the steps come at the speed table's pace: tick n at 3000 + 5n ms, a step of
// the spectrum (row 7: 12, 8, 5 ticks) each time the count reaches the speed's entry. The same with the
// thread sleeping through ticks without work and with an area effect waking it on each.
TEST(KeyboardEffects, TheThreadStepsAtTheSpeedTablesPace) {
    struct Case {
        std::uint8_t speed;
        bool areaMoving;
        std::uint8_t hue;
    };
    for (const Case& c : {Case{0, false, 5}, Case{1, false, 7}, Case{2, false, 12}, Case{2, true, 12}}) {
        Rig rig;
        rig.keyboard.open = 1;
        rig.Keyboard(7, 1, 0, c.speed);
        if (c.areaMoving) {
            std::vector<AreaLightRecord> areas(126);
            areas[120] = fxtest::Area(0);
            rig.effects.ReplaceAreaRecords(AreaDevice::Keyboard, areas);
        }
        rig.clock.limit = 3000 + 5 * 60;
        HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        EXPECT_EQ(rig.engine.Run(LightThreadKind::Keyboard, stop), 0u);
        CloseHandle(stop);
        const light::Rgb w = ColourWheel[c.hue];
        EXPECT_EQ(Show(rig.Led(0)), Show({w.r, w.g, w.b, 175})) << int(c.speed) << " " << c.areaMoving;
    }
}

// Modes 14 and 15 are built-in lights the factory light file hides: they show the off frame.
TEST(KeyboardEffects, HiddenBuiltInModesShowTheOffFrame) {
    for (std::uint8_t mode : {14, 15}) {
        Rig rig;
        rig.Keyboard(1);
        rig.Tick();
        rig.Keyboard(mode);
        rig.Tick(3);
        EXPECT_EQ(Show(rig.Led(0)), Show({0, 0, 0, 0})) << int(mode);
    }
}

TEST(KeyboardEffects, LoadedLightGivesRainbowHuesOrTheAutoRipplesSeed) {
    Rig rig;
    rig.effects.QueueKeyboardLightLoaded(true, 8);
    rig.Keyboard(8);
    rig.Tick();
    const auto& hues = rig.effects.Keyboard().Buffers().KeyHues;
    EXPECT_EQ(hues[0], 34);
    EXPECT_EQ(hues[4], 166);  // 165 from the load, then one step
    EXPECT_EQ(hues[5], 7);
    EXPECT_EQ(Show(rig.Led(5)), Show({255, 22, 0, 175}));

    // The automatic ripple enters the grid from below column 9 on its second step.
    Rig autoRipple;
    autoRipple.effects.QueueKeyboardLightLoaded(true, 9);
    autoRipple.Keyboard(9);
    autoRipple.Tick();
    EXPECT_EQ(autoRipple.Led(109).a, 0);
    autoRipple.Tick();
    EXPECT_EQ(Show(autoRipple.Led(109)), Show({200, 100, 50, 153}));
    // It keeps coming back: the grid is lit again and again.
    int litSteps = 0;
    for (int i = 0; i < 200; ++i) {
        autoRipple.Tick();
        litSteps += autoRipple.Led(50).a > 0;
    }
    EXPECT_GT(litSteps, 20);
    EXPECT_LT(litSteps, 200);
}

TEST(KeyboardEffects, PatternSweepWrapsBothWays) {
    Rig forwards;
    forwards.Keyboard(4, 0);
    forwards.Tick(51);
    EXPECT_EQ(forwards.effects.Keyboard().SweepFrame(), 51);
    forwards.Tick();
    EXPECT_EQ(forwards.effects.Keyboard().SweepFrame(), 0);
    Rig backwards;
    backwards.Keyboard(4, 1);
    backwards.Tick();
    EXPECT_EQ(backwards.effects.Keyboard().SweepFrame(), 51);
}

// A press at grid cell (10, 3), LED 72, lights it on the next step (255, 225 after that step's decay), the
// four cells at distance 1 on the step after, then the eight at distance 2; the ring is partial at an edge.
TEST(KeyboardEffects, RippleGrowsOneCellPerStep) {
    Rig rig;
    rig.Keyboard(3);
    rig.effects.QueueKeyEvent(72, kKeyPress);
    rig.Tick();
    EXPECT_EQ(rig.effects.Keyboard().Buffers().KeyLevels[72], 225);
    EXPECT_EQ(Show(rig.Led(72)), Show({200, 100, 50, 153}));
    for (int led : {71, 51, 93, 73}) EXPECT_EQ(rig.Led(led).a, 0) << led;
    rig.Tick();
    for (int led : {71, 51, 93, 73}) EXPECT_EQ(rig.Led(led).a, 153) << led;
    EXPECT_EQ(rig.Led(72).a, 133);
    rig.Tick();
    for (int led : {70, 74, 30, 50, 92, 52, 94}) EXPECT_EQ(rig.Led(led).a, 153) << led;
    for (int led : {71, 51, 93, 73}) EXPECT_EQ(rig.Led(led).a, 133) << led;
    EXPECT_EQ(rig.Led(72).a, 112);

    // A press in the corner (column 0, row 5) reaches only the cells on the grid.
    Rig corner;
    corner.Keyboard(3);
    corner.effects.QueueKeyEvent(124, kKeyPress);
    corner.Tick(2);
    EXPECT_EQ(corner.Led(123).a, 153);  // (0, 4)
    EXPECT_EQ(corner.Led(105).a, 153);  // (1, 5)
}

TEST(KeyboardEffects, RippleReleaseStartsASecondRingAndMulticolourTakesTheCounter) {
    Rig rig;
    rig.Keyboard(3);
    rig.effects.QueueKeyEvent(72, kKeyPress);
    rig.Tick(4);
    EXPECT_EQ(rig.Led(72).a, 92);  // level 135 after four decays
    rig.effects.QueueKeyEvent(72, kKeyRelease);
    rig.Tick();
    EXPECT_EQ(rig.Led(72).a, 153);

    Rig multi;
    multi.Keyboard(3, 1, 1);
    multi.effects.QueueKeyEvent(72, kKeyPress);
    multi.Tick();
    EXPECT_EQ(Show(multi.Led(72)), Show({255, 44, 0, 153}));  // hue 11
    EXPECT_EQ(multi.effects.EffectHueCounter().load(), 11);
    multi.Tick();
    EXPECT_EQ(multi.effects.EffectHueCounter().load(), 55);  // four more cells
}

// Events outside the map or the grid change nothing; a key whose LED is off the grid does nothing in the
// ripple and the glow.
TEST(KeyboardEffects, KeyEventsOffTheGridOrOutOfRangeDoNothing) {
    for (std::uint8_t mode : {std::uint8_t{3}, std::uint8_t{6}}) {
        Rig rig;
        rig.Keyboard(mode);
        for (int led : {16, 126, 300, -1}) {
            rig.effects.QueueKeyEvent(led, kKeyPress);
            rig.effects.QueueKeyEvent(led, kKeyRelease);
        }
        rig.effects.QueueKeyEvent(72, 3);
        rig.Tick(2);
        for (int i = 0; i < kKeyboardLeds; ++i) ASSERT_EQ(rig.Led(i).a, 0) << int(mode) << " " << i;
    }
}

// The key glow: a press lights the key and, less, its neighbours; a release fades them, except where
// another held key is near.
TEST(KeyboardEffects, KeyGlowKeepsSharedNeighboursLitWhileTheOtherKeyIsHeld) {
    Rig rig;
    rig.Keyboard(6);
    const auto& b = rig.effects.Keyboard().Buffers();
    rig.effects.QueueKeyEvent(72, kKeyPress);  // (10, 3)
    rig.effects.QueueKeyEvent(73, kKeyPress);  // (11, 3)
    rig.Tick();
    EXPECT_EQ(b.KeyLevels[72], 255);
    EXPECT_EQ(b.KeyLevels[51], 255);  // (10, 2): 150 from one press, 90 from the other, then rising
    EXPECT_EQ(b.KeysHeld[72], 1);
    rig.effects.QueueKeyEvent(72, kKeyRelease);
    rig.Tick(30);
    // (10, 2) and 72 itself have the held 73 near: they stay lit; (8, 3) has no held key near and fades.
    EXPECT_EQ(rig.Led(51).a, 174);  // full level: 175 x 255 >> 8
    EXPECT_EQ(rig.Led(72).a, 174);
    EXPECT_EQ(b.KeysHeld[72], 0);
    EXPECT_EQ(b.KeyLevels[70], 0);
    EXPECT_EQ(rig.Led(70).a, 0);
    rig.effects.QueueKeyEvent(73, kKeyRelease);
    rig.Tick(60);
    for (int led : {51, 72, 73, 52}) EXPECT_EQ(rig.Led(led).a, 0) << led;
}

// A press and a release that come between two steps both take effect, in order.
TEST(KeyboardEffects, PressAndReleaseInOneTickBothTakeEffect) {
    Rig rig;
    rig.Keyboard(6);
    rig.effects.QueueKeyEvent(72, kKeyPress);
    rig.effects.QueueKeyEvent(72, kKeyRelease);
    rig.Tick();
    const auto& b = rig.effects.Keyboard().Buffers();
    EXPECT_EQ(b.KeysHeld[72], 0);
    EXPECT_EQ(b.KeyGlowStates[72], 2);
    EXPECT_EQ(b.KeyLevels[72], 250);
    EXPECT_EQ(b.KeyLevels[51], 130);  // 150 on the press, 15 off on the release, 5 off in the step
    EXPECT_EQ(Show(rig.Led(72)), Show({200, 100, 50, 170}));
}

TEST(KeyboardEffects, ScriptedSequenceRunsThroughItsStagesAndStartsAgain) {
    Rig rig;
    rig.Keyboard(10);
    std::vector<int> stages;
    for (int i = 0; i < 400 && stages.size() < 6; ++i) {
        rig.Tick();
        const int s = rig.effects.Keyboard().Buffers().KeyboardSequenceState;
        if (stages.empty() || stages.back() != s) stages.push_back(s);
    }
    EXPECT_EQ(stages, (std::vector<int>{0, 1, 2, 3, 4, 0}));
}

TEST(KeyboardEffects, StepKeyboardPhaseWrapsAtItsLimit) {
    Rig rig;
    CKeyboardEffects& k = rig.effects.Keyboard();
    EXPECT_EQ(k.StepKeyboardPhase(0, 96), 95);
    EXPECT_EQ(k.StepKeyboardPhase(1, 96), 0);
    EXPECT_EQ(k.StepKeyboardPhase(1, 96), 1);
    // A phase another effect left beyond the limit starts again inside it.
    for (int i = 0; i < 150; ++i) k.StepKeyboardPhase(1, 192);
    EXPECT_EQ(k.StepKeyboardPhase(1, 96), 0);
}

// The key count is bounded by the table: at most 170 keys of 3 bytes fit in 512. Each LED takes the first
// position holding its factory code.
TEST(KeyboardKeyMap, MapsEachLedToTheFirstPositionOfItsCodeWithinTheTable) {
    std::array<std::uint8_t, 512> table{};
    auto put = [&](int position, const key_table::Code& c) {
        table[3 * position] = c.type, table[3 * position + 1] = c.data1, table[3 * position + 2] = c.data2;
    };
    const key_table::Code esc = DefaultKeyCodeTable[0], f1 = DefaultKeyCodeTable[1], a = DefaultKeyCodeTable[64];
    table.fill(0xEE);
    put(7, esc);
    put(9, esc);
    put(169, f1);
    put(20, a);
    struct Case {
        std::uint8_t keyCount;
        int escIndex, f1Index, aIndex;
    };
    for (const Case& c : {Case{255, 7, 169, 20}, Case{170, 7, 169, 20}, Case{169, 7, kNoKeyIndex, 20}, Case{8, 7, kNoKeyIndex, kNoKeyIndex},
                          Case{0, kNoKeyIndex, kNoKeyIndex, kNoKeyIndex}}) {
        const KeyboardKeyLedMap m = MapKeyboardKeysToLeds(c.keyCount, table);
        EXPECT_EQ(m[0], c.escIndex) << int(c.keyCount);
        EXPECT_EQ(m[1], c.f1Index) << int(c.keyCount);
        EXPECT_EQ(m[64], c.aIndex) << int(c.keyCount);
        EXPECT_EQ(m[2], kNoKeyIndex);
    }
    const KeyboardKeyLedMap m = MapKeyboardKeysToLeds(255, table);
    EXPECT_EQ(FindKeyboardLed(m, 7), 0);
    EXPECT_EQ(FindKeyboardLed(m, 9), -1);  // Esc took position 7
    EXPECT_EQ(FindKeyboardLed(m, 169), 1);
    EXPECT_EQ(FindKeyboardLed(m, 256), -1);
    EXPECT_EQ(FindKeyboardLed(m, 100000), -1);
    EXPECT_EQ(FindKeyboardLed(EmptyKeyboardKeyLedMap(), 0), -1);
}

// The table of the sweep holds the same LEDs per frame as the keyboard's path, each frame lit together.
TEST(KeyboardEffects, SweepFramesLightTheirLedsTogether) {
    Rig rig;
    rig.Keyboard(4, 0);
    rig.Tick(25);  // frame 25: twelve LEDs
    std::set<int> lit;
    for (int i = 0; i < kKeyboardLeds; ++i)
        if (rig.Led(i).a == 170) lit.insert(i);
    EXPECT_EQ(lit, (std::set<int>{119, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51}));
}

}  // namespace
