/*
 * Runs the built-in light effects step by step on a test rig and compares single LEDs with values
 * from the colour wheel and the curves. A test stores a light record in the rig's settings, Steps
 * moves the clock and steps the effect, and LedOf reads the colour back from the engine. The
 * record has to be stored first, because Steps takes the mode from it. Effects keep phases and
 * colour steps between calls, so a new Rig gives a known start, and some tests set a phase by
 * hand. The last test checks the mapping of mouse keys and needs no rig.
 */
#include "pages/host_device_effects.h"

#include <gtest/gtest.h>

#include <string>

#include "devices/light_tables.h"
#include "pages/tests/light_effects_rig.h"

namespace {

using fxtest::Rig;

// std::to_string takes each byte as an int, so the text holds decimal numbers and a failed
// comparison prints both colours readably.
std::string Show(LedRgba c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}
// The index is used as it stands, with no wrap: where an effect passes 191, the test has to give
// the wrapped index, as with 186 + 14 = 200, which is wheel colour 8.
LedRgba W(unsigned i, std::uint8_t a) {
    const light::Rgb c = ColourWheel[i];
    return {c.r, c.g, c.b, a};
}
// A curve value at brightness 3.
std::uint8_t A(unsigned curve) { return static_cast<std::uint8_t>(175 * curve >> 8); }
// Brightness is fixed at 3 because A and the 175 in the tables belong to that level; a test that
// needs another level changes the record afterwards.
DeviceLightState Record(std::uint8_t mode, std::uint8_t direction = 1, std::uint8_t multi = 0, std::uint8_t speed = 0) {
    DeviceLightState r;
    r.mode = mode, r.brightness = 3, r.speed = speed, r.direction = direction, r.multiColor = multi;
    r.red = 200, r.green = 100, r.blue = 50;
    return r;
}
// Returns a reference into the rig's settings, so a test can store what the effect will read and
// also see what the effect wrote back, such as colorIndex. The keyboard has no case and would get
// the headset's record, so Steps suits the other four kinds.
DeviceLightState& RecordOf(Rig& rig, LightThreadKind kind) {
    switch (kind) {
    case LightThreadKind::Mouse: return rig.settings.mouseLight.light;
    case LightThreadKind::MousePad: return rig.settings.mousePadLight.light;
    case LightThreadKind::Hub: return rig.settings.hubLight.light;
    default: return rig.settings.headsetLight;
    }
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
// One clock tick a step is enough for effects that count steps. Tests of timed behaviour move the
// clock themselves and call Step directly.
void Steps(Rig& rig, LightThreadKind kind, int n) {
    for (int i = 0; i < n; ++i) {
        rig.clock.now += 1;
        rig.effects.Step(kind, RecordOf(rig, kind).mode);
    }
}

// Built-in effects of the mouse, mouse pad, hub and headset after a number of steps, for colour 200, 100,
// 50 at brightness 3 (alpha 175), worked out from the effects' rules and tables.
TEST(HostDeviceEffects, EachBuiltInEffectGivesItsFrame) {
    constexpr auto M = LightThreadKind::Mouse, P = LightThreadKind::MousePad, H = LightThreadKind::Hub,
                   S = LightThreadKind::Headset;
    struct Case {
        const char* what;
        LightThreadKind kind;
        DeviceLightState record;
        int steps, led;
        LedRgba expected;
    };
    // Some indices traced: the hub wave starts a step at 2 and adds 7 for each LED, so LED 0 has 2
    // + 7 = 9 and LED 11 has 2 + 84 = 86. Headset breathing moves 4 a step, hence entry 8 after
    // two. Direction 0 runs the mouse's breathing from 0 through 127 to 126. The alpha 175 * 1 >>
    // 8 is 0, so the pad's breathing wheel case checks that the colour moves even while the LED is
    // dark.
    const Case cases[] = {
        // Mouse wave: single colour from w = 2, +10 a group; multicolour from the phase 2, +14 a group.
        {"mouse wave", M, Record(0), 1, 0, {200, 100, 50, A(WaveCurve96[12])}},
        {"mouse wave, group 1", M, Record(0), 1, 1, {200, 100, 50, A(WaveCurve96[22])}},
        {"mouse wave wheel", M, Record(0, 1, 1), 1, 1, W(16, 175)},
        {"mouse static", M, Record(3), 1, 20, {200, 100, 50, 175}},
        {"mouse spectrum", M, Record(5), 2, 7, W(2, 175)},
        {"mouse breathing", M, Record(2), 10, 5, {200, 100, 50, 175 * 10 >> 8}},
        {"mouse breathing down", M, Record(2, 0), 2, 5, {200, 100, 50, A(BreathingCurve128[126])}},
        {"mouse four-colour breathing", M, Record(6), 10, 8, {0, 255, 180, 175 * 10 >> 8}},
        {"mouse off", M, Record(8), 1, 3, {0, 0, 0, 0}},
        // The flash toggles at once (the clock starts beyond a half period), its index moving 14.
        {"mouse flash", M, Record(1), 1, 0, {200, 100, 50, 175}},
        {"mouse flash wheel", M, Record(1, 1, 1), 1, 0, W(14, 175)},
        {"mouse four-colour flash", M, Record(7), 1, 0, {0, 255, 180, 175}},
        // Pad, hub and headset family.
        {"pad static", P, Record(1), 1, 7, {200, 100, 50, 175}},
        {"pad off keeps the alpha", P, Record(5), 1, 7, {0, 0, 0, 175}},
        {"pad hidden mode shows off", P, Record(8), 1, 7, {0, 0, 0, 175}},
        {"pad wave", P, Record(3), 1, 1, {200, 100, 50, A(WaveCurve96[12])}},
        {"pad wave wheel", P, Record(3, 1, 1), 1, 2, W(24, 175)},
        {"pad spectrum", P, Record(4), 3, 0, W(3, 175)},
        {"pad breathing wheel", P, Record(0, 1, 1), 1, 0, W(15, 175 * 1 >> 8)},
        {"hub static", H, Record(1), 1, 11, {200, 100, 50, 175}},
        {"hub off", H, Record(5), 1, 11, {0, 0, 0, 0}},
        {"hub wave, LED 0", H, Record(3), 1, 0, {200, 100, 50, A(WaveCurve96[9])}},
        {"hub wave, LED 11", H, Record(3), 1, 11, {200, 100, 50, A(WaveCurve96[86])}},
        {"hub wave wheel", H, Record(3, 1, 1), 1, 2, W(33, 175)},
        {"hub breathing wheel", H, Record(0, 1, 1), 3, 0, W(3, 175 * 3 >> 8)},
        {"hub spectrum backwards", H, Record(4, 0), 1, 0, W(191, 175)},
        {"headset static", S, Record(1), 1, 0, {200, 100, 50, 175}},
        {"headset breathing", S, Record(0), 2, 0, {200, 100, 50, A(BreathingCurve128[8])}},
        {"headset spectrum", S, Record(3), 1, 0, W(1, 175)},
        {"headset off", S, Record(4), 1, 0, {0, 0, 0, 0}},
        {"headset flash", S, Record(2), 1, 0, {200, 100, 50, 175}},
    };
    for (const Case& c : cases) {
        // A rig for each case keeps the phases and flash times of one case from shifting the next.
        Rig rig;
        rig.clock.now = 100000;
        StoreLightRecord(RecordOf(rig, c.kind), c.record);
        Steps(rig, c.kind, c.steps);
        EXPECT_EQ(Show(LedOf(rig, c.kind, c.led)), Show(c.expected)) << c.what;
    }
}

// At brightness 0 every built-in light of the mouse pad, hub and headset shows nothing at any step (each
// LED dark once its alpha is applied), which lets their threads sleep on one computed frame; lit, they
// animate.
TEST(HostDeviceEffects, FamilyLightsAtBrightnessZeroAreDarkAtEveryStep) {
    // The mode count includes the off modes and the pad's hidden ones, since a stored record may
    // name them too.
    const struct {
        LightThreadKind kind;
        int modes, leds;
    } devices[] = {{LightThreadKind::MousePad, 10, 15}, {LightThreadKind::Hub, 6, 12}, {LightThreadKind::Headset, 5, 1}};
    for (const auto& d : devices) {
        for (std::uint8_t mode = 0; mode < d.modes; ++mode) {
            for (std::uint8_t multi : {0, 1}) {
                Rig rig;
                rig.clock.now = 100000;
                DeviceLightState r = Record(mode, 1, multi);
                r.brightness = 0;
                StoreLightRecord(RecordOf(rig, d.kind), r);
                EXPECT_TRUE(rig.effects.StepsDark(d.kind, r));
                // 300 steps of 50 ms cover 15 seconds, so effects that go by the clock are tried
                // as well as those that count steps.
                for (int step = 0; step < 300; ++step) {
                    rig.clock.now += 50;
                    rig.effects.Step(d.kind, mode);
                    for (int led = 0; led < d.leds; ++led) {
                        const LedRgba c = LedOf(rig, d.kind, led);
                        // Either half is enough: alpha 0 hides a colour, and black stays dark
                        // under any alpha, as in the pad's off mode, which keeps its alpha.
                        ASSERT_TRUE(c.a == 0 || (c.r | c.g | c.b) == 0)
                            << static_cast<int>(d.kind) << " mode " << int{mode} << " step " << step << ": " << Show(c);
                    }
                }
                // Brightness is the one field changed, and the answer must turn for each mode.
                // That includes the hub's mode 5, which is off: at brightness 3 it still does not
                // count as dark.
                r.brightness = 3;
                EXPECT_FALSE(rig.effects.StepsDark(d.kind, r));
            }
        }
    }
    // The mouse and the keyboard are outside this rule and answer false even for a default record,
    // so a caller cannot skip their steps.
    EXPECT_FALSE(Rig().effects.StepsDark(LightThreadKind::Mouse, DeviceLightState{}));
    EXPECT_FALSE(Rig().effects.StepsDark(LightThreadKind::Keyboard, DeviceLightState{}));
}

TEST(HostDeviceEffects, MouseWavesFollowTheirIndices) {
    Rig rig;
    CMouseEffects& m = rig.effects.Mouse();
    // Multicolour: the phase step gives 186; groups 0, 1, 2 show 186, 8, 22.
    m.MousePhase = 184;
    // Called directly with a record, so neither the clock nor the stored settings take part. The
    // wheel index wraps at 192: group 1 gets 186 + 14 - 192 = 8.
    m.MouseEffectWave(Record(0, 1, 1));
    EXPECT_EQ(Show(rig.engine.MouseLeds.Get(0)), Show(W(186, 175)));
    EXPECT_EQ(Show(rig.engine.MouseLeds.Get(1)), Show(W(8, 175)));
    EXPECT_EQ(Show(rig.engine.MouseLeds.Get(2)), Show(W(22, 175)));
    // Single colour from w = 90: the step makes it 92; group 0 uses 6, group 1 16, and w ends at 86.
    m.waveIndex = 90;
    m.MouseEffectWave(Record(0, 1, 0));
    EXPECT_EQ(rig.engine.MouseLeds.Get(0).a, A(WaveCurve96[6]));
    EXPECT_EQ(rig.engine.MouseLeds.Get(1).a, A(WaveCurve96[16]));
    // The index keeps what the groups added: 92 plus nine times 10 is 182, less 96 is 86, and the
    // next step goes on from there.
    EXPECT_EQ(m.waveIndex, 86);
}

TEST(HostDeviceEffects, BreathingColourStepsWrapAfter192) {
    // Mouse and headset: at colour step 192 the colour is wheel 0's, and the next phase 0 makes it 0.
    for (LightThreadKind kind : {LightThreadKind::Mouse, LightThreadKind::Headset}) {
        Rig rig;
        DeviceLightState r = Record(kind == LightThreadKind::Mouse ? 2 : 0, 1, 1);
        r.colorIndex = 192;
        StoreLightRecord(RecordOf(rig, kind), r);
        Steps(rig, kind, 1);
        const LedRgba led = LedOf(rig, kind, 0);
        // The alpha is set to 0 on both sides, because it follows the breathing phase and this
        // check is about the colour.
        EXPECT_EQ(Show({led.r, led.g, led.b, 0}), Show(W(0, 0)));
        // A breath has 128 phases. The mouse moves 1 a step, so 1 + 127 steps complete it; the
        // headset moves 4, so 1 + 31 do.
        Steps(rig, kind, kind == LightThreadKind::Mouse ? 127 : 31);
        EXPECT_EQ(RecordOf(rig, kind).colorIndex, 0);
    }
}

TEST(HostDeviceEffects, PadBreathingMovesItsColourWhileThePhaseIsLow) {
    Rig rig;
    auto& pad = rig.effects.MousePad();
    // From 127 the first step wraps the phase to 0, so the test meets the low phases from their
    // start.
    pad.phase = 127;
    StoreLightRecord(rig.settings.mousePadLight.light, Record(0, 1, 1));
    Steps(rig, LightThreadKind::MousePad, 11);  // phases 0 to 10
    // Eleven steps of 15 wheel places give 165; the next step has phase 11 and must leave the
    // colour alone.
    EXPECT_EQ(pad.colour, 165);
    Steps(rig, LightThreadKind::MousePad, 1);
    EXPECT_EQ(pad.colour, 165);
}

TEST(HostDeviceEffects, HubWaveCarriesItsIndexToTheNextStep) {
    Rig rig;
    auto& hub = rig.effects.Hub();
    StoreLightRecord(rig.settings.hubLight.light, Record(3, 0));  // the single-colour wave ignores the direction
    Steps(rig, LightThreadKind::Hub, 1);
    // 2 + 12 * 7 = 86: the index after the last of the 12 LEDs is what the next step starts from.
    EXPECT_EQ(hub.waveV, 86);
    Steps(rig, LightThreadKind::Hub, 1);
    EXPECT_EQ(rig.engine.HubLeds.Get(0).a, A(WaveCurve96[95]));  // 88, then + 7
}

TEST(HostDeviceEffects, FlashAtSpeedTwoTogglesEvery1400Ms) {
    Rig rig;
    rig.clock.now = 100000;
    StoreLightRecord(rig.settings.hubLight.light, Record(2, 1, 0, 2));
    std::vector<ULONGLONG> toggles;
    // The alpha here is 0 or 175, so 255 makes the first step count as a toggle, at time 0.
    std::uint8_t last = 255;
    // 1400 is 200 steps of 7, so the gaps can be exact. Toggles at 0, 1400, 2800 and 4200 fit into
    // the 5000 ms.
    for (int t = 0; t < 5000; t += 7) {
        rig.clock.now = 100000 + t;
        rig.effects.Step(LightThreadKind::Hub, 2);
        const std::uint8_t a = rig.engine.HubLeds.Get(0).a;
        if (a != last) toggles.push_back(rig.clock.now - 100000), last = a;
    }
    // Each toggle comes at the first step at least 1400 ms after the last (steps every 7 ms).
    ASSERT_GE(toggles.size(), 4u);
    for (std::size_t i = 1; i < toggles.size(); ++i) EXPECT_EQ(toggles[i] - toggles[i - 1], 1400u) << i;
}

TEST(HostDeviceEffects, MarqueeMovesItsLitGroupInTheDirectionsSense) {
    // Judges a group by its first LED. Equal alphas keep the lower group, so a dark mouse also
    // gives 0; the unseeded case therefore reads an alpha instead.
    auto brightest = [](Rig& rig) {
        int best = 0;
        for (int g = 1; g < kMouseGroups; ++g)
            if (rig.engine.MouseLeds.Get(MouseZoneGroups[g][0]).a > rig.engine.MouseLeds.Get(MouseZoneGroups[best][0]).a)
                best = g;
        return best;
    };
    Rig up;
    up.effects.SeedMouseMarquee();
    StoreLightRecord(up.settings.mouseLight.light, Record(4, 0));
    for (int step = 1; step <= 5; ++step) {
        Steps(up, LightThreadKind::Mouse, 1);
        EXPECT_EQ(brightest(up), step - 1) << step;
    }
    // Backwards the mark leaves slot 0 for slot 22 and comes to group 8 fifteen steps later.
    Rig down;
    down.effects.SeedMouseMarquee();
    StoreLightRecord(down.settings.mouseLight.light, Record(4, 1));
    // Step 1 shows slot 0, step 2 slot 22, and fourteen more steps lead down to slot 8.
    Steps(down, LightThreadKind::Mouse, 16);
    EXPECT_EQ(brightest(down), 8);
    Steps(down, LightThreadKind::Mouse, 1);
    EXPECT_EQ(brightest(down), 7);
    // Without the page's seed nothing is lit.
    Rig unseeded;
    StoreLightRecord(unseeded.settings.mouseLight.light, Record(4, 0));
    Steps(unseeded, LightThreadKind::Mouse, 3);
    EXPECT_EQ(unseeded.engine.MouseLeds.Get(0).a, 0);
}

TEST(HostDeviceEffects, MouseKeysMapToTheFirstMatchingDeviceKey) {
    std::array<std::uint8_t, 512> table{};
    // 0xEE matches none of the wanted keys, so entry 3, which is never put, cannot be chosen.
    table.fill(0xEE);
    auto put = [&](int j, std::uint8_t t, std::uint8_t d1, std::uint8_t d2) {
        table[3 * j] = t, table[3 * j + 1] = d1, table[3 * j + 2] = d2;
    };
    put(0, 0x10, 2, 0);  // right button
    put(1, 0x10, 1, 0);  // left button
    put(2, 0, 0, 0);
    put(4, 0x10, 1, 0);  // a second left button is never chosen
    const auto map = MapMouseKeys(5, table);
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[1], 0);
    EXPECT_EQ(map[2], kNoMouseKey);
    // Mouse keys 10 to 21 look for an all-zero entry, which is device key 2 here.
    for (int k = 10; k < 22; ++k) EXPECT_EQ(map[k], 2) << k;
    // A key count beyond what the table holds reads no further than its 170 keys.
    std::array<std::uint8_t, 512> zeros{};
    // Key 169 takes bytes 507 to 509, the last whole entry in 512 bytes; 255 keys would need 765.
    zeros[3 * 169] = 0x16, zeros[3 * 169 + 1] = 144, zeros[3 * 169 + 2] = 1;
    const auto wide = MapMouseKeys(255, zeros);
    EXPECT_EQ(wide[9], 169);
    EXPECT_EQ(wide[10], 0);
}

}  // namespace
