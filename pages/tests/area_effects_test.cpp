#include "pages/area_effects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/light_tables.h"
#include "pages/tests/light_effects_rig.h"

namespace {

using fxtest::Area;
using fxtest::Rig;

std::string Show(LedRgba c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}

std::vector<AreaLightRecord> Records(std::size_t n, std::initializer_list<std::pair<int, AreaLightRecord>> set) {
    std::vector<AreaLightRecord> v(n);
    for (const auto& [i, r] : set) v[static_cast<std::size_t>(i)] = r;
    return v;
}

// A keyboard LED without an entry keeps the device effect's colour; one with an entry takes its own.
TEST(AreaEffects, OnlyLedsWithAnEntryArePaintedOver) {
    Rig rig;
    rig.Keyboard(1);
    AreaLightRecord unlisted = Area(0);
    unlisted.enabled = 0;  // type 0 without an entry is no breathing
    rig.effects.ReplaceAreaRecords(AreaDevice::Keyboard,
                                   Records(126, {{5, Area(KeyboardAreaType::kStatic)}, {6, Area(KeyboardAreaType::kOff)}, {7, unlisted}}));
    rig.Tick();
    EXPECT_EQ(Show(rig.Led(5)), Show({10, 20, 30, 255}));
    EXPECT_EQ(Show(rig.Led(6)), Show({0, 0, 0, 0}));
    EXPECT_EQ(Show(rig.Led(7)), Show({200, 100, 50, 175}));
    EXPECT_EQ(Show(rig.Led(8)), Show({200, 100, 50, 175}));
}

// Breathing and spectrum of each device at fixed passes after the loader's reset, which runs one pass of
// its own; the table's counts include it. That pass paints only the timed effects.
TEST(AreaEffects, TimedEffectsGiveTheirFramesAtFixedPasses) {
    struct Case {
        const char* what;
        AreaDevice device;
        AreaLightRecord record;
        int passes;
        LedRgba expected;
    };
    const Case cases[] = {
        // Keyboard breathing, speed 2: count + 2 each pass, the phase moves when it reaches 5.
        {"keyboard breathing up", AreaDevice::Keyboard, Area(0, 2), 3 * 40, {10, 20, 30, 113}},
        {"keyboard breathing down", AreaDevice::Keyboard, Area(0, 2, 0, 0), 3 * 30, {10, 20, 30, 64}},
        {"keyboard breathing slow", AreaDevice::Keyboard, Area(0, 0), 10 * 40, {10, 20, 30, 113}},
        {"keyboard breathing wheel, hue 15", AreaDevice::Keyboard, Area(0, 2, 1), 3 * (128 + 40), {255, 73, 0, 113}},
        {"keyboard breathing down, hue back to 191", AreaDevice::Keyboard, Area(0, 2, 1, 0), 3 * 30, {255, 0, 0, 64}},
        {"keyboard spectrum", AreaDevice::Keyboard, Area(KeyboardAreaType::kSpectrum, 1), 6 * 12, {255, 50, 0, 255}},
        {"keyboard type 3 without keys", AreaDevice::Keyboard, Area(KeyboardAreaType::kKeyGlow), 5, {10, 20, 30, 0}},
        // Mouse breathing: count + 1, the phase + 4 at 9, 6, 3 passes.
        {"mouse breathing", AreaDevice::Mouse, Area(0, 2), 3 * 10, {10, 20, 30, 113}},
        {"mouse breathing, hue 16", AreaDevice::Mouse, Area(0, 1, 1), 6 * 42, {255, 81, 0, 113}},
        {"mouse spectrum", AreaDevice::Mouse, Area(AreaType::kSpectrum, 0), 9 * 12, {255, 50, 0, 255}},
        {"mouse static", AreaDevice::Mouse, Area(AreaType::kStatic), 2, {10, 20, 30, 255}},
        {"mouse off", AreaDevice::Mouse, Area(AreaType::kOff), 2, {0, 0, 0, 0}},
        // Hub breathing: the phase moves by speed + 4 on every pass.
        {"hub breathing", AreaDevice::Hub, Area(0, 2), 6, {10, 20, 30, 93}},
        {"hub spectrum", AreaDevice::Hub, Area(AreaType::kSpectrum, 2), 7 * 12, {255, 50, 0, 255}},
        {"hub off", AreaDevice::Hub, Area(AreaType::kOff), 2, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Rig rig;
        // What the device effect left, for the area effect to paint over.
        rig.engine.KeyboardLeds.Fill({9, 9, 9, 9});
        rig.engine.MouseLeds.Fill({9, 9, 9, 9});
        rig.engine.HubLeds.Fill({9, 9, 9, 9});
        const std::size_t n = c.device == AreaDevice::Keyboard ? 126 : c.device == AreaDevice::Mouse ? 26 : 12;
        rig.effects.ReplaceAreaRecords(c.device, Records(n, {{3, c.record}}));
        CAreaEffects& areas = rig.effects.Areas();
        for (int i = 1; i < c.passes; ++i) areas.Apply(c.device);
        const LedRgba got = c.device == AreaDevice::Keyboard ? rig.engine.KeyboardLeds.Get(3)
                            : c.device == AreaDevice::Mouse  ? rig.engine.MouseLeds.Get(3)
                                                             : rig.engine.HubLeds.Get(3);
        EXPECT_EQ(Show(got), Show(c.expected)) << c.what;
    }
}

// With the keyboard's own effect off, an area breathing key still breathes.
TEST(AreaEffects, AreaBreathingRunsOverTheKeyboardsOffEffect) {
    Rig rig;
    rig.Keyboard(13);
    rig.effects.ReplaceAreaRecords(AreaDevice::Keyboard, Records(126, {{40, Area(0, 2)}}));
    std::vector<int> alphas;
    for (int i = 0; i < 3 * 64; ++i) {
        rig.Tick();
        alphas.push_back(rig.Led(40).a);
    }
    EXPECT_EQ(alphas[3 * 40 - 2], 113);
    EXPECT_EQ(alphas.back(), 254);  // the top of the curve: 255 x 255 >> 8
    EXPECT_EQ(rig.Led(41).a, 0);
}

// Hub breathing at speed 2 moves its phase by 6 a pass, 22 passes a breath; the hue moves by one each
// breath and comes back to 0 after 191.
TEST(AreaEffects, HubBreathingHueGoesRoundTheWheel) {
    Rig rig;
    rig.effects.ReplaceAreaRecords(AreaDevice::Hub, Records(12, {{0, Area(0, 2, 1)}}));
    auto pass = [&] {
        rig.effects.ApplyAreaEffects(LightThreadKind::Hub);
        return rig.engine.HubLeds.Get(0);
    };
    EXPECT_EQ(Show(rig.engine.HubLeds.Get(0)), Show({255, 1, 0, 5}));  // the reset's pass: phase 6
    EXPECT_EQ(pass().a, 13);                                            // phase 12
    for (int i = 2; i < 21; ++i) pass();
    EXPECT_EQ(Show(pass()), Show({255, 1, 0, 0}));  // phase 132 -> 0; the colour was taken before
    EXPECT_EQ(Show(pass()), Show({255, 3, 0, 5}));  // hue 1
    for (int i = 0; i < 22 * 190 - 1; ++i) pass();
    EXPECT_EQ(Show(pass()), Show({255, 0, 0, 5}));  // hue 191
    for (int i = 0; i < 21; ++i) pass();
    EXPECT_EQ(Show(pass()), Show({255, 1, 0, 5}));  // hue 0 again
}

// A keyboard area flash at speed 2 toggles every 1000 ms (5 x 200), whatever the tick rate; the hub's
// reset runs a pass too.
TEST(AreaEffects, FlashTogglesByTimeNotByTicks) {
    for (ULONGLONG tick : {1ull, 5ull, 7ull}) {
        Rig rig;
        rig.effects.ReplaceAreaRecords(AreaDevice::Keyboard, Records(126, {{2, Area(KeyboardAreaType::kFlash, 2, 1)}}));
        std::vector<ULONGLONG> toggles;
        std::uint8_t last = 0;
        for (rig.clock.now = tick; rig.clock.now <= 4200; rig.clock.now += tick) {
            rig.effects.ApplyAreaEffects(LightThreadKind::Keyboard);
            const std::uint8_t a = rig.Led(2).a;
            if (a != last) toggles.push_back(rig.clock.now / 1000);
            last = a;
        }
        EXPECT_EQ(toggles, (std::vector<ULONGLONG>{1, 2, 3, 4})) << tick;
    }
    Rig rig;
    rig.clock.now = 5000;
    rig.effects.ReplaceAreaRecords(AreaDevice::Hub, Records(12, {{1, Area(AreaType::kFlash, 0, 1)}}));
    EXPECT_EQ(Show(rig.engine.HubLeds.Get(1)), Show({255, 65, 0, 255}));  // on at once, hue 14
}

// A key held on a type-3 LED stays full; released, it takes 45 passes to go dark, and the next press
// shows the hue 5 further on. Key events reach it whatever the keyboard's mode.
TEST(AreaEffects, AreaKeyGlowFollowsPressAndRelease) {
    Rig rig;
    rig.Keyboard(1);
    rig.effects.ReplaceAreaRecords(AreaDevice::Keyboard, Records(126, {{72, Area(KeyboardAreaType::kKeyGlow, 0, 1)}}));
    rig.effects.QueueKeyEvent(72, kKeyPress);
    rig.Tick();
    EXPECT_EQ(Show(rig.Led(72)), Show({255, 1, 0, 254}));
    rig.Tick(10);
    EXPECT_EQ(rig.Led(72).a, 254);
    rig.effects.QueueKeyEvent(72, kKeyRelease);
    rig.Tick(44);
    EXPECT_EQ(rig.effects.Areas().KeyboardKeyGlow().KeyAreaLevels[72], 5);
    rig.Tick();
    EXPECT_EQ(rig.Led(72).a, 0);
    rig.effects.QueueKeyEvent(72, kKeyPress);
    rig.Tick();
    EXPECT_EQ(Show(rig.Led(72)), Show({255, 14, 0, 254}));
    // An LED of another type keeps no key state.
    rig.effects.QueueKeyEvent(71, kKeyPress);
    rig.Tick();
    EXPECT_EQ(rig.effects.Areas().KeyboardKeyGlow().KeyAreaStates[71], 0);
}

// Only a moving area effect keeps the device's thread waking every tick.
TEST(AreaEffects, DevicesReportWhetherTheirAreaEffectsMove) {
    AreaLightRecord unlisted = Area(0);
    unlisted.enabled = 0;
    struct Case {
        AreaDevice device;
        AreaLightRecord record;
        bool moving;
    };
    const Case cases[] = {
        {AreaDevice::Keyboard, Area(KeyboardAreaType::kStatic), false}, {AreaDevice::Keyboard, Area(KeyboardAreaType::kOff), false},
        {AreaDevice::Keyboard, unlisted, false},                         {AreaDevice::Keyboard, Area(0), true},
        {AreaDevice::Keyboard, Area(KeyboardAreaType::kFlash), true},   {AreaDevice::Keyboard, Area(KeyboardAreaType::kKeyGlow), true},
        {AreaDevice::Keyboard, Area(KeyboardAreaType::kSpectrum), true}, {AreaDevice::Mouse, Area(AreaType::kSpectrum), true},
        {AreaDevice::Mouse, Area(AreaType::kOff), false},               {AreaDevice::Hub, Area(3), true},
        {AreaDevice::Hub, Area(9), false},
    };
    const LightThreadKind kinds[] = {LightThreadKind::Keyboard, LightThreadKind::Mouse, LightThreadKind::Hub};
    for (const Case& c : cases) {
        Rig rig;
        const LightThreadKind kind = kinds[static_cast<int>(c.device)];
        EXPECT_FALSE(rig.effects.HasAreaEffects(kind));
        rig.effects.ReplaceAreaRecords(c.device, Records(12, {{11, c.record}}));
        EXPECT_EQ(rig.effects.HasAreaEffects(kind), c.moving) << int(c.device) << " type " << int(c.record.mode);
        rig.effects.ReplaceAreaRecords(c.device, {});
        EXPECT_FALSE(rig.effects.HasAreaEffects(kind));
    }
    Rig rig;
    EXPECT_FALSE(rig.effects.HasAreaEffects(LightThreadKind::MousePad));
}

TEST(AreaEffects, RecordsBeyondTheDevicesLedsAreDropped) {
    Rig rig;
    rig.effects.ReplaceAreaRecords(AreaDevice::Hub, std::vector<AreaLightRecord>(40, Area(AreaType::kStatic)));
    rig.effects.ApplyAreaEffects(LightThreadKind::Hub);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(rig.engine.HubLeds.Get(i).a, 255) << i;
}

// The oldest key events give way when the queue overflows before the thread drains it.
TEST(AreaEffects, AFullKeyQueueKeepsTheLatestEvents) {
    Rig rig;
    rig.effects.ReplaceAreaRecords(AreaDevice::Keyboard,
                                   Records(126, {{5, Area(KeyboardAreaType::kKeyGlow)}, {6, Area(KeyboardAreaType::kKeyGlow)}}));
    rig.effects.QueueKeyEvent(5, kKeyPress);
    for (std::size_t i = 0; i < CHostLightEffects::kQueueCapacity; ++i) rig.effects.QueueKeyEvent(6, kKeyPress);
    rig.effects.DrainKeyboardQueue();
    EXPECT_EQ(rig.effects.Areas().KeyboardKeyGlow().KeyAreaStates[5], 0);
    EXPECT_EQ(rig.effects.Areas().KeyboardKeyGlow().KeyAreaStates[6], 1);
}

}  // namespace
