#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "devices/korvane_keyboard_device.h"
#include "devices/light_tables.h"
#include "devices/tests/keyboard_test_support.h"

namespace {

using devtest::KeyboardRig;

// A keyboard without a device: the patterns alone, with its effect step settable.
class Patterns : public CKorvaneKeyboardDevice {
public:
    Patterns() { SetLedCount(126); }
    void SetStep(std::uint8_t v) { effectStep = v; }
    void State(std::uint8_t mode, std::uint8_t multi, std::uint8_t direction, std::uint8_t brightness = 4) {
        DeviceLightState s;
        s.mode = mode, s.multiColor = multi, s.direction = direction, s.brightness = brightness;
        s.red = 200, s.green = 100, s.blue = 50;
        SetLightState(s);
    }
    std::uint8_t Combined(int column) const {
        return static_cast<std::uint8_t>(GetPlane(0, column) | GetPlane(1, column) | GetPlane(2, column) | GetPlane(3, column));
    }
};

LedColor WheelAt(unsigned x, std::uint8_t a) { return {ColourWheel[x].r, ColourWheel[x].g, ColourWheel[x].b, a}; }

TEST(KeyboardPatterns, WavesAndRainbowsTakeTheirWheelEntries) {
    Patterns p;
    p.State(5, 1, 1);
    p.SetStep(188);
    p.EffectColumnWave();
    EXPECT_EQ(p.GetEffectStep(), 190);
    EXPECT_EQ(p.GetLedColor(KeyGrid[0][1]), WheelAt(191, 255));
    EXPECT_EQ(p.GetLedColor(KeyGrid[1][1]), WheelAt(6, 255));
    // Single colour walks the 96-entry curve.
    p.State(5, 0, 0, 2);
    p.SetStep(0);
    p.EffectColumnWave();  // backward from 0 wraps to 94: x = 95, then 95 + 7 - 96 = 6
    EXPECT_EQ(p.GetLedColor(KeyGrid[0][1]), (LedColor{200, 100, 50, static_cast<std::uint8_t>(100 * WaveCurve[95] >> 8)}));
    EXPECT_EQ(p.GetLedColor(KeyGrid[1][1]), (LedColor{200, 100, 50, static_cast<std::uint8_t>(100 * WaveCurve[6] >> 8)}));
    // Rows: every key of a row has one colour; LEDs without a cell are never written.
    p.SetLedColor(16, {1, 2, 3, 4});
    p.State(15, 1, 1);
    p.SetStep(0);
    p.EffectRowWave();
    EXPECT_EQ(p.GetLedColor(KeyGrid[2][0]), p.GetLedColor(KeyGrid[15][0]));
    EXPECT_EQ(p.GetLedColor(KeyGrid[2][1]), WheelAt(2 + 24, 255));
    EXPECT_EQ(p.GetLedColor(16), (LedColor{1, 2, 3, 4}));

    // The fixed rainbow keeps each LED's alpha; columns 20 to 22 start again at 40.
    p.SetLedColor(KeyGrid[19][1], {0, 0, 0, 77});
    p.EffectStaticRainbow();
    EXPECT_EQ(p.GetLedColor(KeyGrid[19][1]), WheelAt(190, 77));
    EXPECT_EQ(p.GetLedColor(KeyGrid[20][1]).r, ColourWheel[40].r);
    EXPECT_EQ(p.GetLedColor(KeyGrid[20][1]).g, ColourWheel[40].g);

    p.InitRainbowHues();
    for (const auto& [led, hue] : {std::pair{0, 33}, {1, 66}, {5, 6}, {63, 0}, {64, 33}}) EXPECT_EQ(p.GetLedHue(led), hue);
    for (int i = 0; i < 191; ++i) p.EffectRainbowCycle();
    EXPECT_EQ(p.GetLedHue(63), 191);
    p.EffectRainbowCycle();
    EXPECT_EQ(p.GetLedHue(63), 0);
    EXPECT_EQ(p.GetLedColor(63), WheelAt(0, 255));
}

TEST(KeyboardPatterns, RipplesSpreadCellByCellAndLeaveThePlanes) {
    Patterns p;
    p.State(3, 0, 0);
    // A release starts nothing; a press sets bit 3 of byte 5 in all four planes.
    p.StartRipple(KeyGrid[5][3], 2);
    EXPECT_EQ(p.Combined(5), 0);
    p.StartRipple(KeyGrid[5][3], 1);
    for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(p.GetPlane(plane, 5), 0x08);
    p.EffectRipple();
    EXPECT_GT(p.GetLedLevel(KeyGrid[5][3]), 0);
    EXPECT_EQ(p.GetLedLevel(KeyGrid[5][2]), 0);
    p.EffectRipple();
    for (const auto& [c, r] : {std::pair{5, 2}, {4, 3}, {6, 3}, {5, 4}}) EXPECT_EQ(p.GetLedLevel(KeyGrid[c][r]), 255 - 40);
    EXPECT_EQ(p.GetLedLevel(KeyGrid[5][1]), 0);
    int passes = 0;
    while (p.Combined(0) | p.Combined(5) | p.Combined(22) || passes < 2) {
        bool any = false;
        p.SpreadRipple();
        for (int c = 0; c < 23; ++c) any |= p.Combined(c) != 0;
        ++passes;
        if (!any) break;
    }
    EXPECT_LE(passes, 30);
    // One bit at the top of the first column leaves plane A at once.
    Patterns q;
    q.SetPlane(0, 0, 0x01);
    q.SpreadRipple();
    EXPECT_EQ(q.GetPlane(0, 0), 0);

    // The automatic ripple rises through column 9 and comes back down, again and again.
    Patterns a;
    a.State(9, 0, 0);
    a.SeedAutoRipple();
    const std::uint8_t cycle[] = {0x40, 0xA0, 0x10, 0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
    std::vector<std::uint8_t> seen = {a.Combined(9)};
    for (int step = 0; step < 200 && seen.size() < 30; ++step) {
        a.EffectAutoRipple();
        if (a.Combined(9) != seen.back()) seen.push_back(a.Combined(9));
    }
    ASSERT_GE(seen.size(), 30u);
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_EQ(seen[i], cycle[i % 12]) << i;
}

TEST(KeyboardPatterns, GlowHoldAndFade) {
    Patterns p;
    p.State(6, 0, 0);
    const std::uint8_t x = KeyGrid[10][3], y = KeyGrid[12][3];
    p.OnKeyGlowEvent(x, 1);
    EXPECT_EQ(p.GetLedLevel(x), 255);
    EXPECT_EQ(p.GetLedLevel(KeyGrid[10][2]), 150);  // near
    EXPECT_EQ(p.GetLedLevel(KeyGrid[10][1]), 90);   // far
    EXPECT_EQ(p.GetLedLevel(KeyGrid[9][2]), 90);    // diagonal
    EXPECT_EQ(p.GetLedLevel(KeyGrid[8][3]), 60);    // farthest
    p.OnKeyGlowEvent(y, 1);
    EXPECT_EQ(p.GetLedLevel(KeyGrid[11][3]), 255);  // 150 + 150, capped
    // Releasing x lowers the neighbours that no other held key is near.
    p.OnKeyGlowEvent(x, 2);
    EXPECT_EQ(p.GetLedLevel(KeyGrid[10][2]), 135);
    EXPECT_EQ(p.GetLedLevel(KeyGrid[10][1]), 0);
    EXPECT_EQ(p.GetLedLevel(KeyGrid[11][3]), 255);  // next to y, still held
    EXPECT_EQ(p.GetHoldState(KeyGrid[11][3]), 1);
    EXPECT_EQ(p.GetHoldState(x), 1);  // y is near x: x stays lit
    EXPECT_EQ(p.GetPressedFlag(x), 0);
    p.OnKeyGlowEvent(126, 1);  // no key: nothing
    p.OnKeyGlowEvent(16, 1);   // a key without a cell: nothing
    EXPECT_EQ(p.GetPressedFlag(16), 0);

    // Hold: press and release both light the key; after the release it fades by 15 a step.
    Patterns h;
    h.State(14, 0, 0);
    h.OnKeyHoldEvent(64, 1);
    h.EffectKeyFade();
    EXPECT_EQ(h.GetLedLevel(64), 255);
    h.OnKeyHoldEvent(64, 2);
    EXPECT_EQ(h.GetLedLevel(64), 255);
    for (int i = 0; i < 16; ++i) h.EffectKeyFade();
    EXPECT_EQ(h.GetLedLevel(64), 15);
    EXPECT_EQ(h.GetLedColor(64), (LedColor{200, 100, 50, static_cast<std::uint8_t>(255 * 15 >> 8)}));
    h.EffectKeyFade();
    h.EffectKeyFade();
    EXPECT_EQ(h.GetLedLevel(64), 0);
}

TEST(KeyboardPatterns, SweepAndScriptedShowFollowTheirTables) {
    Patterns s;
    s.State(4, 0, 1);
    s.EffectPatternSweep();  // frame 1: 25, 26, 49, 50
    EXPECT_EQ(s.GetEffectStep(), 1);
    EXPECT_EQ(s.GetLedLevel(25), 250);
    EXPECT_EQ(s.GetLedColor(25), (LedColor{200, 100, 50, static_cast<std::uint8_t>(255 * 250 >> 8)}));
    EXPECT_EQ(s.GetLedLevel(24), 0);
    for (int i = 0; i < 200; ++i) s.EffectPatternSweep();  // hues stop at 255, levels at 0
    s.State(4, 1, 1);
    s.EffectPatternSweep();
    EXPECT_EQ(s.GetLedHue(16), 255);  // no frame reaches it
    EXPECT_EQ(s.GetLedColor(16), WheelAt(255, 255));

    // The show: 20 intro rows, 31 pairs, a wait for LED 72, a ripple from 52 that reaches 124, and again.
    Patterns q;
    q.State(10, 1, 0);
    std::vector<int> phases;
    int steps[5] = {};
    for (int i = 0; i < 3000 && phases.size() < 7; ++i) {
        q.EffectScriptedSequence();
        ++steps[q.GetRipplePhase() % 5];
        if (phases.empty() || phases.back() != q.GetRipplePhase()) phases.push_back(q.GetRipplePhase());
    }
    EXPECT_EQ(phases, (std::vector<int>{0, 1, 2, 3, 4, 0, 1}));
    EXPECT_EQ(q.GetLedLevel(16), 0);  // no table reaches the LEDs without a cell
}

// ---------------------------------------------------------------------------------------------
// Pacing by the keyboard's speed table, through the light pass.
TEST(KeyboardPatterns, TheModeTablePacesByTheSpeedTable) {
    KeyboardRig rig;  // PID 0x1269: table A
    ASSERT_TRUE(rig.Open());
    rig.kb->LoadUserConfig();
    auto stepsIn = [&](int passes, bool tick) {
        int changes = 0;
        for (int i = 0; i < passes; ++i) {
            const std::uint8_t before = rig.kb->GetEffectStep();
            if (tick) rig.clock.Advance(2);
            rig.kb->LightPass();
            changes += rig.kb->GetEffectStep() != before;
        }
        return changes;
    };
    struct Case { int speed; bool tick; int passes; int steps; };
    // Breathing: row 0 of table A is 5, 3, 1; speeds 3 to 14 have 0 and step on every pass, and a speed
    // beyond the table counts as its last column.
    for (const Case& c : {Case{0, true, 20, 4}, Case{2, true, 20, 20}, Case{3, false, 20, 20}, Case{20, false, 20, 20}}) {
        SCOPED_TRACE(c.speed);
        rig.DeviceRecord(0, 4, c.speed, 0, 1);
        if (c.speed == 20) {
            // The device's byte for speed 20 is 2 - 20: the speed read back counts as the last column.
            ASSERT_EQ(rig.kb->GetLightState().speed, 14);
        }
        rig.kb->LightPass();  // settle the count after the change
        EXPECT_EQ(stepsIn(c.passes, c.tick), c.steps);
    }
    // Modes 11 (from a profile; the device's 11 reads as 13) and 12 write nothing.
    DeviceLightState still;
    still.mode = 11;
    rig.kb->Profile().SetLightInfo(still);
    rig.kb->LoadFromProfile();
    for (int i = 0; i < 126; ++i) rig.kb->SetLedColor(i, {9, 9, 9, 9});
    rig.Passes(10);
    EXPECT_EQ(rig.kb->GetLedColor(40), (LedColor{9, 9, 9, 9}));
    rig.DeviceRecord(12, 4, 2, 0, 0);
    rig.Passes(10);
    EXPECT_EQ(rig.kb->GetLedColor(40), (LedColor{9, 9, 9, 9}));
    rig.DeviceRecord(11, 4, 2, 0, 0);
    EXPECT_EQ(rig.kb->GetLightState().mode, 13);
    rig.Passes(10);
    EXPECT_EQ(rig.kb->GetLedColor(40), (LedColor{}));
    // The flash at a speed beyond the table toggles as fast as its last column says: on every pass.
    rig.DeviceRecord(2, 4, 20, 0, 0);
    std::vector<int> alphas;
    for (int i = 0; i < 4; ++i) {
        rig.clock.Advance(1);
        rig.kb->LightPass();
        alphas.push_back(rig.kb->GetLedColor(40).a);
    }
    EXPECT_NE(alphas[0], alphas[1]);
    EXPECT_EQ(alphas[0], alphas[2]);
    // A brightness above the table shows as the top level.
    rig.DeviceRecord(1, 9, 2, 0, 0);
    rig.Passes(6);  // row 1, speed 2: every fourth counted tick
    EXPECT_EQ(rig.kb->GetLedColor(40), (LedColor{200, 100, 50, 255}));
}

TEST(KeyboardPatterns, AreaRecordsBeyondTheLedsAreIgnoredAndSyncShowsTheModeColours) {
    KeyboardRig rig(0x1269, "keyboard-1269", devtest::FactoryProfile(1, 2, 2, 0, 0, 130, 1));
    ASSERT_TRUE(rig.Open());
    rig.kb->ReadKeyTables();
    rig.kb->LoadUserConfig();
    EXPECT_EQ(rig.kb->GetAreaRecords().size(), 130u);
    rig.Passes(5);
    EXPECT_EQ(rig.kb->GetCustomLedColor(125), (LedColor{1, 2, 3, 255}));
    rig.kb->RenderLightFrame();
    EXPECT_EQ(rig.kb->GetDisplayColor(3), (LedColor{1, 2, 3, 255}));
    // While light-synchronised the frame shows the mode's own colours.
    rig.kb->CommandChannel().lightSync = 1;
    rig.kb->RenderLightFrame();
    EXPECT_EQ(rig.kb->GetDisplayColor(3), (LedColor{200, 100, 50, 100}));
    rig.kb->CommandChannel().lightSync = 0;
}

TEST(KeyboardPatterns, ACustomLightPlaysEachStepForItsTime) {
    KeyboardRig rig(0x1269, "keyboard-1269", devtest::FactoryProfile(16, 4, 0, 0, 0));
    devtest::WriteFile(rig.userFolder + "brenx_light.config", R"({"LightInfo":[[{"LightName":"two","Guid":"two_steps"}]]})");
    devtest::WriteFile(rig.userFolder + "two_steps.light",
                       R"({"LEDEffectList":[{"LEDREGMode":1,"LEDBrightness":4,"LEDSpeed":5,"red":255,"green":0,"blue":0,"Time":500},)"
                       R"({"LEDREGMode":1,"LEDBrightness":4,"LEDSpeed":5,"red":0,"green":255,"blue":0,"Time":1000}]})");
    ASSERT_TRUE(rig.Open());
    rig.kb->LoadUserConfig();
    const LedColor red{255, 0, 0, 255}, green{0, 255, 0, 255};
    rig.Passes(1);
    const DWORD start = rig.clock.TickCount();
    auto at = [&](DWORD ms) {
        while (rig.clock.TickCount() - start < ms) rig.Passes(1);
        return rig.kb->GetLedColor(7);
    };
    EXPECT_EQ(at(500), red);    // not more than 500 ms yet
    EXPECT_EQ(at(506), green);
    EXPECT_EQ(at(1500), green);
    EXPECT_EQ(at(1512), red);
    // Without steps every LED goes dark on every pass.
    devtest::WriteFile(rig.userFolder + "two_steps.light", R"({"LEDEffectList":[]})");
    rig.kb->LoadFromProfile();
    rig.kb->SetLedColor(7, red);
    rig.Passes(1);
    EXPECT_EQ(rig.kb->GetLedColor(7), (LedColor{}));
}

TEST(KeyboardPatterns, AControlWithoutAPictureGetsItsLedsAndKeepsItsAreaRecords) {
    devtest::TempFolder data, instance;
    devtest::DataHome home(data.path);
    std::system(("mkdir -p '" + instance.path + "/DefaultData'").c_str());
    CPaintManagerUI::SetInstancePathForTesting((instance.path + "/").c_str());
    devtest::WriteFile(instance.path + "/DefaultData/DefaultGame.json", devtest::FactoryProfile(1, 4, 2, 0, 0, 3, 1));
    {
        CKorvaneKeyboardDevice kb;
        kb.BindKeyControls();  // no page: no LEDs
        EXPECT_EQ(kb.GetLedCount(), 0);
        kb.LoadUserConfig();
        EXPECT_EQ(kb.GetLedCount(), 126);
        EXPECT_EQ(kb.GetAreaRecords().size(), 3u);
        kb.LightPass();
        EXPECT_EQ(kb.GetCustomLedColor(2), (LedColor{1, 2, 3, 255}));
    }
    CPaintManagerUI::SetInstancePathForTesting(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Golden frames: each mode from a fresh control, rendered after 80 ms and 600 ms of light-thread wakes 2 ms apart.
std::uint32_t Fnv(const std::array<std::uint8_t, CKorvaneKeyboardDevice::kFrameBytes>& frame) {
    std::uint32_t h = 2166136261u;
    for (int i = 0; i < CKorvaneKeyboardDevice::kStreamBytes; ++i) h = (h ^ frame[i]) * 16777619u;
    return h;
}

struct GoldenCase {
    const char* name;
    int mode, speed, multi, direction;
    std::uint32_t at40, at300;
};

const GoldenCase kGolden[] = {
    {"breathing", 0, 1, 0, 1, 0x701E5F8Fu, 0xB1C7EC7Bu},
    {"static", 1, 1, 0, 0, 0xF796E5D4u, 0x0E00931Cu},
    {"flash multi", 2, 0, 1, 0, 0x74B34099u, 0x9FEC2D07u},
    {"ripple", 3, 2, 1, 0, 0xC194DC0Fu, 0x361DA161u},
    {"sweep", 4, 1, 0, 1, 0x29193FADu, 0xF9A67EE7u},
    {"column wave", 5, 1, 1, 1, 0x82B83226u, 0x98B7A643u},
    {"column wave single", 5, 0, 0, 0, 0x0D7C3541u, 0x84F2FA3Bu},
    {"glow", 6, 2, 0, 0, 0x653DC228u, 0x5EF5E36Fu},
    {"spectrum", 7, 1, 0, 1, 0x49DCF2A8u, 0x2F28BDF7u},
    {"rainbow cycle", 8, 2, 0, 0, 0x8346F5BFu, 0xBDF9BC2Eu},
    {"auto ripple", 9, 2, 1, 0, 0xB923C04Fu, 0x67B342DBu},
    {"scripted", 10, 2, 0, 0, 0x2C2187C5u, 0xF736EE16u},
    {"off", 13, 1, 0, 0, 0x74B34099u, 0x361DA161u},
    {"hold", 14, 2, 1, 0, 0x32D8AC36u, 0x44B23C20u},
    {"row wave", 15, 1, 1, 0, 0x28475A4Eu, 0xAB0E29BAu},
    {"custom light", 16, 0, 0, 0, 0x072783EBu, 0x7B730C13u},
};

TEST(KeyboardPatterns, GoldenFramesOfEveryMode) {
    const bool print = std::getenv("PYR_PRINT_GOLDEN") != nullptr;
    for (const GoldenCase& c : kGolden) {
        SCOPED_TRACE(c.name);
        KeyboardRig rig(0x1269, "keyboard-1269", devtest::FactoryProfile(c.mode, 4, c.speed, c.multi, c.direction, 8, 4));
        // A custom light of two steps: a wave for 60 ms, then a spectrum.
        devtest::WriteFile(rig.userFolder + "brenx_light.config", R"({"LightInfo":[[{"LightName":"mine","Guid":"light_1"}]]})");
        devtest::WriteFile(rig.userFolder + "light_1.light",
                           R"({"LEDEffectList":[{"LEDREGMode":4,"LEDBrightness":4,"LEDSpeed":2,"LEDDirection":0,"LEDMultiColor":1,"red":0,"green":0,"blue":0,"Time":60,"Cyle":1},)"
                           R"({"LEDREGMode":5,"LEDBrightness":3,"LEDSpeed":1,"LEDDirection":0,"LEDMultiColor":0,"red":0,"green":0,"blue":0,"Time":60,"Cyle":1}]})");
        ASSERT_TRUE(rig.Open());
        rig.kb->ReadKeyTables();
        rig.kb->LoadUserConfig();
        rig.kb->FrameSender().Stop();
        // Two keys go down and one comes up again for the reactive modes.
        rig.Passes(30);
        for (int led : {64, 75}) rig.kb->QueueKeyEvent(rig.kb->KeyPosition(led), 1);
        rig.Passes(5);
        rig.kb->QueueKeyEvent(rig.kb->KeyPosition(64), 2);
        rig.Passes(5);
        rig.kb->RenderLightFrame();
        const std::uint32_t at40 = Fnv(rig.kb->LastFrame());
        rig.Passes(260);
        rig.kb->RenderLightFrame();
        const std::uint32_t at300 = Fnv(rig.kb->LastFrame());
        if (print) std::printf("    {\"%s\", %d, %d, %d, %d, 0x%08Xu, 0x%08Xu},\n", c.name, c.mode, c.speed, c.multi,
                               c.direction, at40, at300);
        EXPECT_EQ(at40, c.at40);
        EXPECT_EQ(at300, c.at300);
        rig.kb->CommandChannel().open = 0;
    }
}

}  // namespace
