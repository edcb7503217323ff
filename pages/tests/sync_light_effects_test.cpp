#include "pages/sync_light_effects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "devices/korvane_usb_device.h"
#include "devices/light_tables.h"
#include "pages/tests/light_effects_rig.h"

namespace {

using fxtest::Rig;

std::string Show(LedRgba c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a);
}
std::string Show(LedColor c) { return Show(LedRgba{c.r, c.g, c.b, c.a}); }
LedRgba W(unsigned i, std::uint8_t a) { return {ColourWheel[i].r, ColourWheel[i].g, ColourWheel[i].b, a}; }
// Brightness level 2 and colour 200, 100, 50 unless given.
void SetSync(Rig& rig, std::uint8_t mode, std::uint8_t direction = 1, std::uint8_t multi = 0, std::uint8_t speed = 0) {
    SyncLightSettings s;
    s.mode = mode, s.brightness = 2, s.speed = speed, s.direction = direction, s.multiColor = multi;
    s.red = 200, s.green = 100, s.blue = 50;
    StoreSyncRecord(rig.settings.syncLight, s);
}
std::uint8_t A() { return BrightnessAlpha[2]; }
std::uint8_t Curve(unsigned p) { return static_cast<std::uint8_t>(BrightnessAlpha[2] * BreathingCurve128[p] >> 8); }

struct SyncRig : Rig {
    SyncRig() {
        keyboard.lightSync = 1;
        for (auto* d : {&listedMouse, &listedPad, &listedKeyboard}) d->SetLedCount(4);
        sync().SetTargets({&listedMouse, &listedPad, &listedKeyboard});
    }
    CSyncLightEffects& sync() { return effects.Sync(); }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) effects.Step(LightThreadKind::Sync, LoadSyncRecord(settings.syncLight).mode);
    }
    LedRgba Key() const { return engine.KeyboardLeds.Get(0); }
    CKorvaneUSBDevice listedMouse, listedPad, listedKeyboard;
};

// Golden colours after a number of steps from the start, over mode, direction, multicolour and brightness.
TEST(SyncLightEffects, GoldenColoursOverDirectionAndMulticolour) {
    struct Case {
        const char* name;
        std::uint8_t mode, direction, multi;
        int steps;
        LedRgba expected;
    } cases[] = {
        {"breathing up, one step: phase 1", 0, 1, 0, 1, {200, 100, 50, Curve(1)}},
        {"breathing up, 64 steps: the top of the curve", 0, 1, 0, 64, {200, 100, 50, Curve(64)}},
        {"breathing down, one step: phase 127", 0, 0, 0, 1, {200, 100, 50, Curve(127)}},
        {"breathing up, multicolour: the wheel moves by 16 at phase 1", 0, 1, 1, 1, W(16, Curve(1))},
        {"breathing up, multicolour, 2 steps: phase 2 keeps it", 0, 1, 1, 2, W(16, Curve(2))},
        {"breathing up, multicolour, a whole cycle: phases 0 and 1 move it twice more", 0, 1, 1, 129, W(48, Curve(1))},
        {"static", 1, 1, 0, 3, {200, 100, 50, A()}},
        {"static ignores multicolour", 1, 1, 1, 1, {200, 100, 50, A()}},
        {"spectrum, one step", 3, 1, 0, 1, W(1, A())},
        {"spectrum runs upwards whatever the direction", 3, 0, 1, 5, W(5, A())},
        {"spectrum wraps after 192", 3, 1, 0, 193, W(1, A())},
        {"off", 4, 1, 1, 2, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SyncRig rig;
        SetSync(rig, c.mode, c.direction, c.multi);
        rig.Steps(c.steps);
        EXPECT_EQ(Show(rig.Key()), Show(c.expected)) << c.name;
    }
}

// Downward with multicolour: the colour index advances at phase 1, again at phase 0, then not until the
// next cycle reaches phase 1.
TEST(SyncLightEffects, DownwardBreathingMovesTheColourTwicePerCycle) {
    SyncRig rig;
    SetSync(rig, 0, 0, 1);
    std::vector<int> advancedAtPhase;
    std::uint8_t colour = 0;
    for (int i = 0; i < 2 * 128; ++i) {
        rig.Steps(1);
        if (rig.sync().BreathingColour() != colour) advancedAtPhase.push_back(rig.sync().BreathingPhase());
        colour = rig.sync().BreathingColour();
    }
    EXPECT_EQ(advancedAtPhase, (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(colour, 64);
}

// Flash half periods: 2200, 1000 and 400 ms for speeds 0, 1, 2; multicolour walks the wheel by 14.
TEST(SyncLightEffects, FlashTogglesAtItsSpeedsHalfPeriod) {
    for (auto [speed, half] : {std::pair{0, 2200}, {1, 1000}, {2, 400}}) {
        SyncRig rig;
        SetSync(rig, 2, 1, 0, static_cast<std::uint8_t>(speed));
        rig.clock.now = half - 1;
        rig.Steps(1);
        EXPECT_EQ(rig.Key().a, 0) << speed << ": still off before the first half period";
        rig.clock.now = half;
        rig.Steps(1);
        EXPECT_EQ(Show(rig.Key()), Show(LedRgba{200, 100, 50, A()})) << speed;
        rig.clock.now = 2 * half - 1;
        rig.Steps(1);
        EXPECT_EQ(rig.Key().a, A()) << speed;
        rig.clock.now = 2 * half;
        rig.Steps(1);
        EXPECT_EQ(Show(rig.Key()), "0,0,0,0") << speed;
    }
    SyncRig rig;
    SetSync(rig, 2, 1, 1, 2);
    rig.clock.now = 400;
    rig.Steps(1);
    EXPECT_EQ(Show(rig.Key()), Show(W(14, A())));
    rig.clock.now = 1200;  // off at 800, on again at 1200: the index moved twice more
    rig.Steps(1);
    EXPECT_EQ(Show(rig.Key()), "0,0,0,0");
    rig.clock.now = 1600;
    rig.Steps(1);
    EXPECT_EQ(Show(rig.Key()), Show(W(42, A())));
}

// Only the synced frames and controls take the colour, every LED of them; others keep what they had.
TEST(SyncLightEffects, OnlySyncedDevicesTakeTheStep) {
    SyncRig rig;
    rig.keyboard.lightSync = 0;
    rig.secondMouse.lightSync = 1;  // the receiver alone makes the mouse synced
    const LedRgba padBefore{1, 2, 3, 4};
    rig.engine.MousePadLeds.Fill(padBefore);
    rig.engine.KeyboardLeds.Fill(padBefore);
    rig.listedMouse.CommandChannel().lightSync = 1;
    rig.listedKeyboard.CommandChannel().lightSync = 1;
    rig.listedPad.SetLedColor(0, {9, 9, 9, 9});
    SetSync(rig, 1);
    rig.Steps(1);
    const std::string want = Show(LedRgba{200, 100, 50, A()});
    EXPECT_EQ(Show(rig.engine.MouseLeds.Get(25)), want);
    EXPECT_EQ(rig.engine.MousePadLeds.Get(14), padBefore);
    EXPECT_EQ(rig.engine.KeyboardLeds.Get(125), padBefore);
    EXPECT_EQ(rig.engine.HubLeds.Get(0), LedRgba{});
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Show(rig.listedMouse.GetLedColor(i)), want) << i;
        EXPECT_EQ(Show(rig.listedKeyboard.GetLedColor(i)), want) << i;
    }
    EXPECT_EQ(Show(rig.listedPad.GetLedColor(0)), "9,9,9,9");

    // Mode 4 sends 0, 0, 0, 0 to every synced control on each step.
    SetSync(rig, 4);
    rig.Steps(1);
    EXPECT_EQ(Show(rig.listedMouse.GetLedColor(3)), "0,0,0,0");
    EXPECT_EQ(Show(rig.listedKeyboard.GetLedColor(0)), "0,0,0,0");
    EXPECT_EQ(Show(rig.listedPad.GetLedColor(0)), "9,9,9,9");
}

// With only a device control synced (no own channel open) the sync thread runs and the control receives
// the colour; no own frame changes.
TEST(SyncLightEffects, TheThreadRunsForASyncedDeviceControlAlone) {
    SyncRig rig;
    rig.keyboard.lightSync = 0;
    rig.listedPad.CommandChannel().open = 1;
    rig.listedPad.CommandChannel().lightSync = 1;
    SetSync(rig, 3);
    rig.clock.limit = 3000;
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    rig.engine.Run(LightThreadKind::Sync, stop);
    CloseHandle(stop);
    // Spectrum at speed 0 steps every 21 ticks of 4 ms: 3000 ms hold 35 steps.
    EXPECT_EQ(Show(rig.listedPad.GetLedColor(0)), Show(W(35, A())));
    EXPECT_EQ(rig.engine.KeyboardLeds.Get(0), LedRgba{});
    EXPECT_EQ(rig.engine.MouseLeds.Get(0), LedRgba{});
    EXPECT_EQ(Show(rig.listedMouse.GetLedColor(0)), "0,0,0,0");
}

// The sync thread tells the frame outputs of a move only when a frame changed: a static colour moves the
// frames once and then only at an announced change or when another frame joins; the spectrum moves them on
// every step (speed 0: every 21 ticks of 4 ms, 35 steps in 3000 ms).
TEST(SyncLightEffects, TheFramesMoveWhenAStepChangesThem) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        void (*between)(SyncRig&);  // after the first 3000 ms
        unsigned moves;             // frame moves over both runs (0: one per step)
    } cases[] = {
        {"static, nothing changes", 1, [](SyncRig&) {}, 1},
        {"static, the colour changes and is announced", 1,
         [](SyncRig& rig) {
             SyncLightSettings s = LoadSyncRecord(rig.settings.syncLight);
             s.red = 10;
             StoreSyncRecord(rig.settings.syncLight, s);
             rig.engine.NotifyChanged();
         },
         2},
        {"static, the pad joins unannounced", 1, [](SyncRig& rig) { rig.pad.lightSync = 1; }, 2},
        {"static, another writer's announced change", 1,
         [](SyncRig& rig) {
             rig.engine.KeyboardLeds.Set(5, {1, 2, 3, 4});
             rig.engine.NotifyChanged();
         },
         2},
        {"spectrum: every step", 3, [](SyncRig&) {}, 0},
    };
    for (const Case& c : cases) {
        SyncRig rig;
        rig.keyboard.open = 1;
        rig.headset.lightSync = 1;
        rig.listedPad.CommandChannel().lightSync = 1;
        SetSync(rig, c.mode);
        HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        rig.clock.limit = 3000;
        rig.engine.Run(LightThreadKind::Sync, stop);
        EXPECT_EQ(rig.engine.FrameGeneration(LightThreadKind::Keyboard), c.mode == 1 ? 1u : 35u) << c.name;
        c.between(rig);
        rig.clock.limit = 6000;
        rig.engine.Run(LightThreadKind::Sync, stop);
        CloseHandle(stop);
        const unsigned moves = rig.engine.FrameGeneration(LightThreadKind::Keyboard);
        if (c.moves) EXPECT_EQ(moves, c.moves) << c.name;
        else EXPECT_EQ(Show(rig.listedPad.GetLedColor(0)), Show(W(moves, A()))) << c.name << ": the steps taken";
        for (LightThreadKind k : {LightThreadKind::Mouse, LightThreadKind::MousePad, LightThreadKind::Hub,
                                  LightThreadKind::Headset})
            EXPECT_EQ(rig.engine.FrameGeneration(k), moves) << c.name << " " << static_cast<int>(k);
    }
}

// The sync thread writes the controls' LEDs while the UI thread reads them, changes the flags and the
// record (the sanitizer build checks this for races).
TEST(SyncLightEffects, TheSyncThreadAndTheUiThreadShareTheControls) {
    SyncRig rig;
    rig.listedMouse.CommandChannel().lightSync = 1;
    SetSync(rig, 3);
    std::atomic<bool> done{false};
    std::thread syncThread([&] {
        while (!done.load()) rig.Steps(1);
    });
    unsigned seen = 0;
    for (int i = 0; i < 20000; ++i) {
        seen += rig.listedMouse.GetLedColor(i % 4).a;
        rig.listedPad.CommandChannel().lightSync = i & 1;
        if (i % 1000 == 0) SetSync(rig, static_cast<std::uint8_t>(i % 5));
    }
    done = true;
    syncThread.join();
    EXPECT_GT(seen + 1, 0u);
}

}  // namespace
