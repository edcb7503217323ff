#include "pages/custom_light_player.h"

#include <gtest/gtest.h>

#include <string>

#include "devices/light_tables.h"
#include "pages/tests/light_effects_rig.h"

namespace {

using fxtest::Rig;
constexpr auto K = LightThreadKind::Keyboard, M = LightThreadKind::Mouse, P = LightThreadKind::MousePad,
               H = LightThreadKind::Hub, S = LightThreadKind::Headset;

std::string Show(LedRgba c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}
LedRgba W(unsigned i, std::uint8_t a) {
    const light::Rgb c = ColourWheel[i];
    return {c.r, c.g, c.b, a};
}
// A curve value at brightness 3.
std::uint8_t A(unsigned curve) { return static_cast<std::uint8_t>(175 * curve >> 8); }

// A step as the editor writes it: colour 200, 100, 50 at brightness 3 (alpha 175) unless given.
Json::Value Step(int mode, int speed = 2, bool direction = false, bool multi = false, int time = 5000, int cyle = 0,
                 int cyleTime = 1, int brightness = 3) {
    Json::Value s;
    s["LEDREGMode"] = mode, s["LEDSpeed"] = speed, s["LEDDirection"] = direction, s["LEDMultiColor"] = multi;
    s["LEDBrightness"] = brightness, s["red"] = 200, s["green"] = 100, s["blue"] = 50;
    s["Time"] = time, s["Cyle"] = cyle, s["CyleTime"] = cyleTime, s["ActualCyle"] = 0;
    return s;
}
Json::Value Light(std::initializer_list<Json::Value> steps, const char* guid = "2024_01_01_00_00_00_000") {
    Json::Value l;
    l["Guid"] = guid, l["LightName"] = "mine";
    for (const Json::Value& s : steps) l["LEDEffectList"].append(s);
    return l;
}
LedRgba LedOf(Rig& rig, LightThreadKind kind, int i) {
    const auto n = static_cast<std::size_t>(i);
    switch (kind) {
    case LightThreadKind::Keyboard: return rig.engine.KeyboardLeds.Get(n);
    case LightThreadKind::Mouse: return rig.engine.MouseLeds.Get(n);
    case LightThreadKind::MousePad: return rig.engine.MousePadLeds.Get(n);
    case LightThreadKind::Hub: return rig.engine.HubLeds.Get(n);
    default: return rig.engine.HeadsetLeds.Get(n);
    }
}
// n ticks of the device's thread, 1 ms apart.
void Play(Rig& rig, LightThreadKind kind, int n) {
    for (int i = 0; i < n; ++i) {
        rig.clock.now += 1;
        rig.effects.PlayCustomLight(kind, 99);
    }
}

// Each step effect's frame after a number of ticks, from the players' pacing rows, phase rules and step
// effects. The clock starts far beyond a flash's half period, so a flash lights on its first step.
TEST(CustomLightPlayer, EachStepEffectGivesItsFrame) {
    struct Case {
        const char* what;
        LightThreadKind kind;
        Json::Value step;
        int ticks, led;
        LedRgba expected;
    };
    const Case cases[] = {
        // Keyboard (pacing rows 0, 1, 2, 4, 5, 5, 7 at speed 2: 5, 4, 5, 0, 0, 0, 5 ticks).
        {"keyboard breathing", K, Step(0, 2, false, true), 5, 9, W(5, 175 * 5 >> 8)},
        {"keyboard breathing backwards", K, Step(0, 2, true, false, 5000, 0, 1, 4), 5, 9, {200, 100, 50, 255 * 3 >> 8}},
        {"keyboard static", K, Step(1), 4, 60, {200, 100, 50, 175}},
        {"keyboard static not yet", K, Step(1), 3, 60, {0, 0, 0, 0}},
        {"keyboard flash", K, Step(2), 5, 0, {200, 100, 50, 175}},
        {"keyboard flash wheel", K, Step(2, 2, false, true), 5, 0, W(15, 175)},
        {"keyboard sweep", K, Step(3), 1, 0, {200, 100, 50, 175 * 250 >> 8}},
        {"keyboard sweep, not lit", K, Step(3), 1, 1, {200, 100, 50, 0}},
        {"keyboard wave wheel, column 0", K, Step(4, 2, false, true), 1, 120, W(2, 175)},
        {"keyboard wave wheel, column 2", K, Step(4, 2, false, true), 1, 0, W(16, 175)},
        {"keyboard row rainbow, row 0", K, Step(5), 1, 0, W(1, 175)},
        {"keyboard row rainbow, row 1", K, Step(5), 1, 21, W(15, 175)},
        {"keyboard spectrum", K, Step(6), 10, 3, W(2, 175)},
        {"keyboard mode beyond the table", K, Step(7), 10, 3, {0, 0, 0, 0}},
        // Mouse (rows 2, 3, every call, 10, 0, 5 at speed 2: 3, 7, 0, 30, 3, 6 ticks).
        {"mouse breathing", M, Step(0), 3, 4, {200, 100, 50, 175 * 5 >> 8}},
        {"mouse static", M, Step(1), 7, 20, {200, 100, 50, 175}},
        {"mouse flash", M, Step(2), 1, 20, {200, 100, 50, 175}},
        {"mouse ramp, group 0", M, Step(3), 30, 0, {200, 100, 50, 175 * 227 >> 8}},
        {"mouse ramp, group 2", M, Step(3), 30, 2, {200, 100, 50, 175 * 31 >> 8}},
        {"mouse ramp backwards, group 0", M, Step(3, 2, true), 30, 0, {200, 100, 50, 175 * 199 >> 8}},
        {"mouse ramp wheel, group 0", M, Step(3, 2, false, true), 30, 0, W(15, 175 * 227 >> 8)},
        {"mouse wave wheel, group 1", M, Step(4, 2, false, true), 3, 1, W(16, 175)},
        {"mouse wave, group 0", M, Step(4), 3, 0, {200, 100, 50, A(WaveCurve96[12])}},
        {"mouse spectrum", M, Step(5), 6, 9, W(1, 175)},
        // Mouse pad (rows 0, 1, every call, 0, and 5, 3, 0 by speed: 7, 7, 0, 7, 0 ticks).
        {"pad breathing", P, Step(0), 7, 3, {200, 100, 50, 175 * 5 >> 8}},
        {"pad static", P, Step(1), 7, 3, {200, 100, 50, 175}},
        {"pad wave wheel, entry 1", P, Step(3, 2, false, true), 7, 1, W(14, 175)},
        {"pad wave, entry 0", P, Step(3), 7, 0, {200, 100, 50, A(WaveCurve96[14])}},
        {"pad spectrum at speed 0", P, Step(4, 0), 5, 3, W(1, 175)},
        {"pad spectrum at speed 0, not yet", P, Step(4, 0), 4, 3, {0, 0, 0, 0}},
        // Hub (rows 0, 1, 2, 3, 5 at speed 2: 7, 7, 7, 14, 7 ticks).
        {"hub breathing wheel", H, Step(0, 2, false, true), 7, 0, W(191, 175 * 2 >> 8)},
        {"hub static", H, Step(1), 7, 11, {200, 100, 50, 175}},
        {"hub flash", H, Step(2), 7, 11, {200, 100, 50, 175}},
        {"hub wave, LED 0", H, Step(3), 14, 0, {200, 100, 50, A(WaveCurve96[9])}},
        {"hub wave wheel, LED 1", H, Step(3, 2, false, true), 14, 1, W(18, 175)},
        {"hub spectrum", H, Step(4), 7, 0, W(1, 175)},
        // Headset (rows 2, 3, every call, 5 at speed 2: 7, 7, 0, 7 ticks).
        {"headset breathing", S, Step(0), 7, 0, {200, 100, 50, 175 * 5 >> 8}},
        {"headset static", S, Step(1), 7, 0, {200, 100, 50, 175}},
        {"headset flash", S, Step(2), 1, 0, {200, 100, 50, 175}},
        {"headset spectrum", S, Step(3), 7, 0, W(1, 175)},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.clock.now = 100000;
        rig.effects.SetCustomLight(c.kind, Light({c.step}));
        Play(rig, c.kind, c.ticks);
        EXPECT_EQ(Show(LedOf(rig, c.kind, c.led)), Show(c.expected)) << c.what;
    }
}

// Steps follow each other by their time: the pad, hub and headset after each expired "Time", the keyboard
// and mouse after "CyleTime" + 1 of them, counted afresh for every step.
TEST(CustomLightPlayer, StepsFollowEachOtherByTheirTime) {
    struct Case {
        LightThreadKind kind;
        int time, cyleTime;
        std::vector<std::pair<int, int>> indexAt;  // (ms, step index)
    };
    const Case cases[] = {
        {H, 1000, 1, {{500, 0}, {1000, 0}, {1002, 1}, {1900, 1}, {2003, 0}, {3004, 1}}},
        {S, 1000, 7, {{999, 0}, {1002, 1}, {2003, 0}}},
        {P, 100, 3, {{102, 1}, {203, 0}}},
        // Two periods a step: 101 ms each.
        {K, 100, 1, {{150, 0}, {203, 1}, {350, 1}, {405, 0}}},
        {M, 100, 2, {{250, 0}, {304, 1}, {500, 1}, {607, 0}}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.effects.SetCustomLight(c.kind, Light({Step(1, 2, false, false, c.time, 0, c.cyleTime),
                                                  Step(6, 2, false, false, c.time, 0, c.cyleTime)}));
        int t = 0;
        for (const auto& [at, index] : c.indexAt) {
            Play(rig, c.kind, at - t);
            t = at;
            EXPECT_EQ(rig.effects.CustomLights().StepIndex(c.kind), index) << int(c.kind) << " at " << at;
        }
        EXPECT_EQ(rig.effects.CustomLights().StepCount(c.kind), 2);
    }
}

TEST(CustomLightPlayer, HeldStepsShortTimesAndOutOfRangeValues) {
    // "Cyle" not 0 holds the step for ever.
    Rig held;
    held.effects.SetCustomLight(H, Light({Step(1, 2, false, false, 10, 1), Step(6)}));
    Play(held, H, 500);
    EXPECT_EQ(held.effects.CustomLights().StepIndex(H), 0);
    // A time below 1 ms (a negative one too) counts as 1 ms.
    for (int time : {0, -5}) {
        Rig quick;
        quick.effects.SetCustomLight(H, Light({Step(1, 2, false, false, time), Step(6, 2, false, false, time)}));
        Play(quick, H, 3);  // 1 ms, then the first tick beyond it
        EXPECT_EQ(quick.effects.CustomLights().StepIndex(H), 1) << time;
    }
    // Brightness beyond 4 counts as 4, speed beyond 2 as 2 (the static step at speed 2 comes after 7 ticks).
    Rig bright;
    bright.effects.SetCustomLight(H, Light({Step(1, 9, false, false, 5000, 0, 1, 7)}));
    Play(bright, H, 7);
    EXPECT_EQ(Show(bright.engine.HubLeds.Get(0)), Show({200, 100, 50, 255}));
}

TEST(CustomLightPlayer, ANewDocumentRestartsAtItsFirstStepTheSameOneKeepsPlaying) {
    Rig rig;
    const Json::Value light = Light({Step(1, 2, false, false, 100), Step(6, 2, false, false, 100)});
    EXPECT_TRUE(rig.effects.SetCustomLight(H, light));
    Play(rig, H, 150);
    ASSERT_EQ(rig.effects.CustomLights().StepIndex(H), 1);
    EXPECT_FALSE(rig.effects.SetCustomLight(H, light));  // an unchanged reload
    Play(rig, H, 1);
    EXPECT_EQ(rig.effects.CustomLights().StepIndex(H), 1);
    // Saved again from the editor with another colour: it starts over.
    Json::Value changed = light;
    changed["LEDEffectList"][0]["red"] = 10;
    EXPECT_TRUE(rig.effects.SetCustomLight(H, changed));
    Play(rig, H, 1);
    EXPECT_EQ(rig.effects.CustomLights().StepIndex(H), 0);
}

TEST(CustomLightPlayer, NoDocumentOrNoStepsIsDark) {
    for (const Json::Value& doc : {Json::Value(), Light({})}) {
        Rig rig;
        rig.engine.HubLeds.Fill({1, 2, 3, 4});
        rig.effects.SetCustomLight(H, doc);
        Play(rig, H, 50);
        EXPECT_EQ(Show(rig.engine.HubLeds.Get(0)), Show({0, 0, 0, 0}));
        EXPECT_EQ(rig.effects.CustomLights().StepCount(H), 0);
    }
}

TEST(CustomLightPlayer, KeyboardBreathingBackwardsFoldsThePhase) {
    EXPECT_EQ(FoldDirection(1, 0, 128), 127);
    EXPECT_EQ(FoldDirection(1, 4, 128), 124);
    EXPECT_EQ(FoldDirection(0, 127, 128), 0);
    EXPECT_EQ(FoldDirection(0, 4, 128), 5);
    // Phase 0 of a backwards breathing step shows curve entry 127: dark.
    Rig rig;
    rig.effects.SetCustomLight(K, Light({Step(0, 2, true, false, 100000, 0, 1, 4)}));
    Play(rig, K, 5 * 32);  // 32 paced steps of + 4
    EXPECT_EQ(rig.effects.CustomLights().Phase(K), 0);
    EXPECT_EQ(rig.engine.KeyboardLeds.Get(9).a, 0);
}

TEST(CustomLightPlayer, PadFlashFollowsThePadRecordsSpeed) {
    auto firstToggle = [](std::uint8_t recordSpeed, int stepSpeed) {
        Rig rig;
        rig.clock.now = 100000;
        rig.settings.mousePadLight.light.speed = recordSpeed;
        rig.effects.SetCustomLight(P, Light({Step(2, stepSpeed, false, false, 100000)}));
        Play(rig, P, 1);  // on
        for (int t = 1; t < 10000; ++t) {
            Play(rig, P, 1);
            if (rig.engine.MousePadLeds.Get(0).a == 0) return t;
        }
        return -1;
    };
    EXPECT_EQ(firstToggle(2, 0), 1400);
    EXPECT_EQ(firstToggle(2, 2), 1400);
    EXPECT_EQ(firstToggle(0, 2), 4200);
}

}  // namespace
