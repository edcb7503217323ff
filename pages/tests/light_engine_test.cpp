#include "pages/light_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "devices/light_tables.h"
#include "platform/win/thread.h"

namespace {

// Virtual time: every wait passes at once, and the run ends (as a stop) at `limit`. Actions scheduled at
// a time run when a wait passes it; a wait that may be woken returns early when an action woke it.
class VirtualClock final : public LightClock {
public:
    explicit VirtualClock(ULONGLONG limit) : limit_(limit) {}
    DWORD Wait(HANDLE, HANDLE wake, DWORD ms) override {
        ++waits;
        const ULONGLONG end = now_ + ms;
        while (!actions_.empty() && actions_.begin()->first <= end) {
            auto it = actions_.begin();
            if (it->first > limit_) break;
            now_ = std::max(now_, it->first);
            auto fn = std::move(it->second);
            actions_.erase(it);
            fn();
            if (wake && WaitForSingleObject(wake, 0) == WAIT_OBJECT_0) return WAIT_OBJECT_0 + 1;
        }
        if (end > limit_) {
            now_ = limit_;
            return WAIT_OBJECT_0;
        }
        now_ = end;
        return WAIT_TIMEOUT;
    }
    ULONGLONG NowMs() override { return now_; }
    void At(ULONGLONG t, std::function<void()> fn) { actions_.emplace(t, std::move(fn)); }
    int waits = 0;

private:
    ULONGLONG now_ = 0;
    ULONGLONG limit_;
    std::multimap<ULONGLONG, std::function<void()>> actions_;
};

struct Call {
    ULONGLONG at;
    unsigned mode;
    bool operator==(const Call&) const = default;
};

// Effects that note when they ran and write a phase the way the shared steps move it.
class RecordingEffects final : public LightEffectSteps {
public:
    RecordingEffects(CLightEngine& engine, LightClock& clock, bool area) : engine_(engine), clock_(clock), area_(area) {}
    void Step(LightThreadKind kind, unsigned mode) override {
        steps[kind].push_back({clock_.NowMs(), mode});
        if (!still) phase = StepCyclic(1, 128, phase, 1);
        const LedRgba c{phase, BreathingCurve128[phase], 0, BrightnessAlpha[4]};
        if (kind == LightThreadKind::Keyboard) engine_.KeyboardLeds.Fill(c);
        if (kind == LightThreadKind::Mouse) engine_.MouseLeds.Fill(c);
    }
    void PlayCustomLight(LightThreadKind kind, unsigned index) override { custom[kind].push_back({clock_.NowMs(), index}); }
    void ApplyAreaEffects(LightThreadKind kind) override { ++areaPasses[kind]; }
    bool HasAreaEffects(LightThreadKind) const override { return area_; }
    bool Animates(LightThreadKind) const override { return animates; }
    bool StepsDark(LightThreadKind, const DeviceLightState& r) const override { return dark && r.brightness == 0; }
    bool DeviceListSynced() override { return listSynced; }

    std::map<LightThreadKind, std::vector<Call>> steps, custom;
    std::map<LightThreadKind, int> areaPasses;
    std::uint8_t phase = 0;
    bool listSynced = false;
    bool still = false;  // every step writes the colours already there
    bool animates = true;
    bool dark = false;  // a record at brightness 0 is dark at every step

private:
    CLightEngine& engine_;
    LightClock& clock_;
    bool area_;
};

struct Rig {
    Rig(ULONGLONG limit, bool area = true)
        : engine(LightChannels{&keyboard, &mouse, &secondMouse, &pad, &hub, &headset},
                 LightRecords{&settings.keyboardLight.light, &settings.mouseLight.light, &settings.mousePadLight.light,
                              &settings.hubLight.light, &settings.headsetLight, &settings.syncLight}),
          clock(limit),
          effects(engine, clock, area) {
        engine.SetClock(&clock);
        engine.SetEffects(&effects);
        stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    }
    ~Rig() { CloseHandle(stop); }
    void Run(LightThreadKind kind) { EXPECT_EQ(engine.Run(kind, stop), 0u); }
    DeviceLightState& Record(LightThreadKind kind) {
        switch (kind) {
        case LightThreadKind::Keyboard: return settings.keyboardLight.light;
        case LightThreadKind::Mouse: return settings.mouseLight.light;
        case LightThreadKind::MousePad: return settings.mousePadLight.light;
        case LightThreadKind::Hub: return settings.hubLight.light;
        default: return settings.headsetLight;
        }
    }
    CDeviceCommandChannel& Channel(LightThreadKind kind) {
        switch (kind) {
        case LightThreadKind::Keyboard: return keyboard;
        case LightThreadKind::Mouse: return mouse;
        case LightThreadKind::MousePad: return pad;
        case LightThreadKind::Hub: return hub;
        default: return headset;
        }
    }

    CDeviceCommandChannel keyboard, mouse, secondMouse, pad, hub, headset;
    HostDeviceSettings settings;
    CLightEngine engine;
    VirtualClock clock;
    RecordingEffects effects;
    HANDLE stop;
};

std::vector<ULONGLONG> Times(const std::vector<Call>& calls) {
    std::vector<ULONGLONG> t;
    for (const auto& c : calls) t.push_back(c.at);
    return t;
}

TEST(LightTables, StepCyclicWrapsBothWays) {
    struct Case { std::uint8_t up, limit, value, step, expected; };
    for (const Case& c : {Case{0, 128, 0, 1, 127}, Case{1, 192, 191, 1, 0}, Case{0, 96, 1, 2, 94}, Case{1, 128, 124, 4, 0},
                          Case{1, 128, 5, 1, 6}})
        EXPECT_EQ(StepCyclic(c.up, c.limit, c.value, c.step), c.expected) << int(c.up) << " " << int(c.value);
    EXPECT_EQ(SevenColourTable[1], (light::Rgb{255, 60, 0}));
    EXPECT_EQ(LightPalette16[9], (light::Rgb{128, 0, 255}));
    EXPECT_EQ(LightPalette16[15], (light::Rgb{255, 255, 255}));
}

// Each thread steps when its count reaches the speed table's entry: tick n's work comes at the start delay
// plus n periods (the 1 ms wait and the tick sleep). Sleeping through ticks with nothing to do must give
// the same ticks as waking on each. A fixed-colour mode (static, off) computes its frame on its first due
// tick and then nothing while the frame holds it; area effects, which write over the frame, keep it
// stepping on every due tick.
TEST(LightEngine, ThreadsPaceEachModeByItsSpeedTable) {
    struct Case {
        LightThreadKind kind;
        unsigned mode, speed;
        ULONGLONG first, interval;  // ms
        bool fixed;
    };
    const Case cases[] = {
        {LightThreadKind::Keyboard, 0, 0, 3000 + 20 * 5, 20 * 5, false},
        {LightThreadKind::Keyboard, 11, 2, 3000 + 5 * 5, 5 * 5, false},    // row 0
        {LightThreadKind::Keyboard, 4, 2, 3000 + 5, 5, false},            // entry 0: every tick
        {LightThreadKind::Keyboard, 13, 1, 3000 + 14 * 5, 14 * 5, true},
        {LightThreadKind::Keyboard, 1, 0, 3000 + 12 * 5, 12 * 5, true},
        {LightThreadKind::Mouse, 3, 0, 3000 + 9 * 2, 9 * 2, true},        // row 2
        {LightThreadKind::Mouse, 2, 0, 3000 + 9 * 2, 9 * 2, false},
        {LightThreadKind::Mouse, 8, 2, 3000 + 7 * 2, 7 * 2, true},
        {LightThreadKind::MousePad, 3, 0, 3000 + 84 * 2, 84 * 2, false},
        {LightThreadKind::MousePad, 5, 0, 3000 + 21 * 2, 21 * 2, true},  // row 0, not row 5
        {LightThreadKind::Hub, 3, 1, 3000 + 21 * 2, 21 * 2, false},
        {LightThreadKind::Hub, 5, 1, 3000 + 14 * 2, 14 * 2, true},
        {LightThreadKind::Headset, 2, 2, 3000 + 7 * 2, 7 * 2, false},
        {LightThreadKind::Headset, 4, 0, 3000 + 2, 2, true},             // cleared every tick
        {LightThreadKind::Mouse, 1, 7, 3000 + 3 * 2, 3 * 2, false},        // a speed beyond 2 counts as 2
    };
    for (const Case& c : cases) {
        for (bool area : {true, false}) {
            Rig rig(3600, area);
            rig.Channel(c.kind).open = 1;
            rig.Record(c.kind).mode = static_cast<std::uint8_t>(c.mode);
            rig.Record(c.kind).speed = static_cast<std::uint8_t>(c.speed);
            rig.Run(c.kind);
            std::vector<ULONGLONG> expected;
            for (ULONGLONG t = c.first; t <= 3600; t += c.interval) expected.push_back(t);
            const bool areaPass = LightThreadParamsOf(c.kind).areaPass && area;
            if (c.fixed && !areaPass) expected.resize(1);
            EXPECT_EQ(Times(rig.effects.steps[c.kind]), expected)
                << "thread " << static_cast<int>(c.kind) << " mode " << c.mode << " area " << area;
        }
    }
}

// A fixed-colour frame is computed again once its record changes, on the tick the count gives; a thread
// that takes its device back from the light synchronisation computes it too.
TEST(LightEngine, FixedColourFrameIsComputedAgainWhenItsRecordChanges) {
    Rig rig(3200, false);
    rig.pad.open = 1;
    rig.settings.mousePadLight.light.mode = 1;  // static, row 1 speed 0: 21 ticks of 2 ms
    rig.clock.At(3100, [&] {
        StoreLightRecord(rig.settings.mousePadLight.light, {.mode = 1, .red = 200});
        rig.engine.NotifyChanged();
    });
    rig.Run(LightThreadKind::MousePad);
    EXPECT_EQ(Times(rig.effects.steps[LightThreadKind::MousePad]), (std::vector<ULONGLONG>{3042, 3126}));

    Rig handed(3300, false);
    handed.hub.open = 1;
    handed.settings.hubLight.light.mode = 1;  // static, row 1 speed 0: 21 ticks of 2 ms
    handed.clock.At(3050, [&] { handed.hub.lightSync = 1; });
    handed.clock.At(3200, [&] {
        handed.hub.lightSync = 0;
        handed.engine.NotifyChanged();
    });
    handed.Run(LightThreadKind::Hub);
    const auto steps = Times(handed.effects.steps[LightThreadKind::Hub]);
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], 3042u);
    EXPECT_GT(steps[1], 3200u);
}

// A built-in light whose every step is dark is computed once and its thread sleeps until a change; a
// brightness that lights it brings back its pace.
TEST(LightEngine, ADarkBuiltInLightIsComputedOnceAndSleepsUntilItsRecordChanges) {
    for (LightThreadKind kind : {LightThreadKind::MousePad, LightThreadKind::Hub, LightThreadKind::Headset}) {
        Rig rig(6000, false);
        rig.effects.dark = true;
        rig.Channel(kind).open = 1;
        StoreLightRecord(rig.Record(kind), {.mode = 0, .brightness = 0});  // breathing, dark
        rig.clock.At(5000, [&] {
            StoreLightRecord(rig.Record(kind), {.mode = 0, .brightness = 4});
            rig.engine.NotifyChanged();
        });
        rig.Run(kind);
        const auto steps = Times(rig.effects.steps[kind]);
        const auto lit = std::count_if(steps.begin(), steps.end(), [](ULONGLONG t) { return t > 5000; });
        EXPECT_EQ(steps.size() - static_cast<std::size_t>(lit), 1u) << static_cast<int>(kind);
        EXPECT_GE(lit, 2) << static_cast<int>(kind);  // breathing paces on: more than one step in a second
        EXPECT_LE(rig.clock.waits, 4 + static_cast<int>(lit) * 3) << static_cast<int>(kind);
    }
}

// With no effects to run a thread only counts, in few waits, and its count is what counting each tick
// gives.
TEST(LightEngine, WithoutEffectsTheTicksOnlyCount) {
    Rig rig(3000 + 5 * 102 + 1);
    rig.engine.SetEffects(nullptr);
    rig.keyboard.open = 1;  // breathing at speed 0: a step every 20 ticks
    rig.Run(LightThreadKind::Keyboard);
    EXPECT_EQ(rig.engine.Count(LightThreadKind::Keyboard), 102u % 20u);
    EXPECT_LE(rig.clock.waits, 1 + 3);
}

// A device whose steps write nothing sleeps until a change is announced, however long that takes: its
// ticks are then counted as if each had run, and the tick of the change works at its own time.
TEST(LightEngine, ADeviceWithNothingToAnimateSleepsUntilAChangeAndCountsItsTicks) {
    constexpr unsigned kTicks = 100000;  // 200 s of 2 ms ticks
    Rig rig(3000 + 2 * kTicks + 10, false);
    rig.effects.animates = false;
    rig.mouse.open = 1;  // breathing at speed 0: a step every 9 ticks of 2 ms
    rig.clock.At(3000 + 2 * kTicks, [&] { rig.engine.NotifyChanged(); });
    rig.Run(LightThreadKind::Mouse);
    EXPECT_EQ(rig.engine.Count(LightThreadKind::Mouse), kTicks % 9u);
    EXPECT_LE(rig.clock.waits, 1 + 4);
}

// The output of a device sleeps only while its frame has not moved since it read it, and the next pass
// that moves the frame wakes it once.
TEST(LightEngine, SleepingOutputIsWokenOnceByTheNextMove) {
    Rig rig(3000 + 20 * 5 * 2 + 2);
    rig.keyboard.open = 1;
    std::vector<LightThreadKind> woken;
    rig.engine.SetOutputWake([&](LightThreadKind kind) { woken.push_back(kind); });
    const unsigned seen = rig.engine.FrameGeneration(LightThreadKind::Keyboard);
    EXPECT_TRUE(rig.engine.SleepOutput(LightThreadKind::Keyboard, seen));
    rig.Run(LightThreadKind::Keyboard);  // two steps and an area pass on every tick
    EXPECT_EQ(woken, std::vector<LightThreadKind>{LightThreadKind::Keyboard});
    EXPECT_FALSE(rig.engine.SleepOutput(LightThreadKind::Keyboard, seen));  // it moved since
}

// A pass that leaves the frame as it was has moved nothing: a sleeping output stays asleep.
TEST(LightEngine, APassThatWritesTheSameColoursMovesNothing) {
    Rig rig(3000 + 20 * 5 * 4 + 2, false);
    rig.keyboard.open = 1;
    rig.effects.still = true;
    std::vector<LightThreadKind> woken;
    rig.engine.SetOutputWake([&](LightThreadKind kind) { woken.push_back(kind); });
    rig.clock.At(3000 + 20 * 5 + 1, [&] {
        EXPECT_TRUE(rig.engine.SleepOutput(LightThreadKind::Keyboard, rig.engine.FrameGeneration(LightThreadKind::Keyboard)));
    });
    rig.Run(LightThreadKind::Keyboard);
    EXPECT_EQ(rig.effects.steps[LightThreadKind::Keyboard].size(), 4u);
    EXPECT_EQ(rig.engine.FrameGeneration(LightThreadKind::Keyboard), 1u) << "only the first step changed the frame";
    EXPECT_TRUE(woken.empty());
}

TEST(LightEngine, GoldenFramesAtFixedTicks) {
    Rig rig(3000 + 20 * 5 * 3 + 2);
    rig.keyboard.open = 1;
    rig.Run(LightThreadKind::Keyboard);
    // Three steps at ticks 20, 40 and 60: the phase is 3.
    ASSERT_EQ(rig.effects.steps[LightThreadKind::Keyboard].size(), 3u);
    const LedRgba golden{3, BreathingCurve128[3], 0, 255};
    for (std::size_t i = 0; i < 126; ++i) ASSERT_EQ(rig.engine.KeyboardLeds.Get(i), golden) << i;
    EXPECT_EQ(rig.engine.MouseLeds.Get(0), LedRgba{});
    EXPECT_EQ(rig.effects.areaPasses[LightThreadKind::Keyboard], 60);
}

TEST(LightEngine, CustomLightRunsEveryTickAndLeavesTheCountRising) {
    Rig rig(3000 + 5 * 30 + 5);
    rig.keyboard.open = 1;
    rig.settings.keyboardLight.light.mode = 17;  // custom light 1
    rig.clock.At(3000 + 5 * 30, [&] { rig.settings.keyboardLight.light.mode = 0; });
    rig.Run(LightThreadKind::Keyboard);
    const auto& custom = rig.effects.custom[LightThreadKind::Keyboard];
    ASSERT_EQ(custom.size(), 29u);  // ticks 1 to 29; tick 30 sees the change
    EXPECT_EQ(custom.front(), (Call{3005, 17}));
    // Breathing's first step comes at once: the count is far beyond 20.
    EXPECT_EQ(Times(rig.effects.steps[LightThreadKind::Keyboard]), (std::vector<ULONGLONG>{3000 + 5 * 30}));
}

TEST(LightEngine, MouseCountWrapsAt255) {
    for (auto [ticks, count] : {std::pair{254u, 254u}, std::pair{255u, 0u}, std::pair{256u, 1u}}) {
        Rig rig(3000 + 2 * ticks + 1);
        rig.mouse.open = 1;
        rig.settings.mouseLight.light.mode = 9;  // custom: the count only rises
        rig.Run(LightThreadKind::Mouse);
        EXPECT_EQ(rig.engine.Count(LightThreadKind::Mouse), count) << ticks;
    }
}

TEST(LightEngine, AnnouncedChangeEndsTheIdleWaitOnTheSameTick) {
    // Hub row 3 at speed 0 waits 28 ticks of 2 ms; the mode changes to row 0 (21 ticks) during the wait.
    // Sleeping through the idle ticks must step on the ticks that waking on each gives.
    for (ULONGLONG change : {3031ull, 3049ull, 3050ull}) {
        std::vector<ULONGLONG> seen[2];
        for (bool area : {true, false}) {
            Rig rig(3300, area);
            rig.hub.open = 1;
            rig.settings.hubLight.light.mode = 3;
            rig.clock.At(change, [&] {
                rig.settings.hubLight.light.mode = 0;
                rig.engine.NotifyChanged();
            });
            rig.Run(LightThreadKind::Hub);
            seen[area] = Times(rig.effects.steps[LightThreadKind::Hub]);
        }
        EXPECT_EQ(seen[0], seen[1]) << change;
        ASSERT_FALSE(seen[1].empty());
    }
    // The pad: row 3 (84 ticks) to row 0 (21 ticks) after 25 ticks: the next tick steps.
    Rig rig(3100);
    rig.pad.open = 1;
    rig.settings.mousePadLight.light.mode = 3;
    rig.clock.At(3049, [&] {
        rig.settings.mousePadLight.light.mode = 0;
        rig.engine.NotifyChanged();
    });
    rig.Run(LightThreadKind::MousePad);
    EXPECT_EQ(Times(rig.effects.steps[LightThreadKind::MousePad]), (std::vector<ULONGLONG>{3050, 3092}));
}

TEST(LightEngine, MouseRunsWhileEitherOpenChannelIsItsOwn) {
    {
        Rig rig(3100);
        rig.mouse.open = 1;
        rig.mouse.lightSync = 1;
        rig.secondMouse.open = 1;
        rig.Run(LightThreadKind::Mouse);
        EXPECT_FALSE(rig.effects.steps[LightThreadKind::Mouse].empty());
    }
    {
        Rig rig(3100);
        rig.mouse.open = 1;
        rig.mouse.lightSync = 1;  // the only open channel belongs to the sync thread
        rig.Run(LightThreadKind::Mouse);
        EXPECT_TRUE(rig.effects.steps[LightThreadKind::Mouse].empty());
        EXPECT_EQ(rig.engine.Count(LightThreadKind::Mouse), 0u);
    }
    {
        // Handed over, the thread waits without polling; the announced clearing of the flag gives the
        // device back at once.
        Rig rig(3140);
        rig.mouse.open = 1;
        rig.mouse.lightSync = 1;
        rig.clock.At(3100, [&] {
            rig.mouse.lightSync = 0;
            rig.engine.NotifyChanged();
        });
        rig.Run(LightThreadKind::Mouse);
        EXPECT_EQ(Times(rig.effects.steps[LightThreadKind::Mouse]), (std::vector<ULONGLONG>{3118, 3136}));
        EXPECT_LE(rig.clock.waits, 1 + 2 + 70);  // start delay, handed waits, then one a tick
    }
}

// A closed device sleeps until its stop, or until its channel opens: then it runs from the next tick.
TEST(LightEngine, ClosedDeviceSleepsUntilItsChannelOpens) {
    Rig rig(3000 + 10000);
    rig.Run(LightThreadKind::MousePad);
    EXPECT_TRUE(rig.effects.steps[LightThreadKind::MousePad].empty());
    EXPECT_LE(rig.clock.waits, 1 + 1);

    Rig opened(5100);
    opened.settings.mousePadLight.light.mode = 0;  // breathing, row 0 speed 0: 21 ticks of 2 ms
    opened.clock.At(5000, [&] { opened.pad.open = 1; });
    opened.Run(LightThreadKind::MousePad);
    EXPECT_EQ(Times(opened.effects.steps[LightThreadKind::MousePad]), (std::vector<ULONGLONG>{5042, 5084}));
    EXPECT_LE(opened.clock.waits, 1 + 1 + 50);  // start delay, the closed sleep, then one a tick
}

TEST(LightEngine, SyncThreadRunsWhenAnOpenChannelIsSynced) {
    {
        Rig rig(5000);
        rig.Run(LightThreadKind::Sync);
        EXPECT_TRUE(rig.effects.steps[LightThreadKind::Sync].empty());
        EXPECT_LE(rig.clock.waits, 2 * 5 + 2);  // 1 ms + 1000 ms an iteration
    }
    {
        Rig rig(200);
        rig.keyboard.open = 1;
        rig.hub.lightSync = 1;
        rig.settings.syncLight.mode = 0;  // row 0 speed 0: 11 ticks of 4 ms
        rig.Run(LightThreadKind::Sync);
        std::vector<ULONGLONG> expected;
        for (ULONGLONG t = 44; t <= 200; t += 44) expected.push_back(t);
        EXPECT_EQ(Times(rig.effects.steps[LightThreadKind::Sync]), expected);
    }
    {
        Rig rig(200);
        rig.effects.listSynced = true;
        rig.settings.syncLight.mode = 9;  // no effect, the count still rises
        rig.Run(LightThreadKind::Sync);
        EXPECT_TRUE(rig.effects.steps[LightThreadKind::Sync].empty());
        EXPECT_EQ(rig.engine.Count(LightThreadKind::Sync), 50u);
    }
}

// Real threads on the real clock: a stop ends a thread in its start delay and a running one at its next
// wait; readers on another thread never see an LED that no step wrote.
TEST(LightEngine, ThreadsStopCooperativelyAndFramesAreNeverTorn) {
    CDeviceCommandChannel keyboard, mouse;
    HostDeviceSettings settings;
    CLightEngine engine(LightChannels{&keyboard, &mouse}, LightRecords{&settings.keyboardLight.light, &settings.mouseLight.light});
    struct Writer final : LightEffectSteps {
        CLightEngine* e;
        std::uint8_t p = 0;
        void Step(LightThreadKind, unsigned) override {
            ++p;
            e->MouseLeds.Fill({p, p, p, p});
        }
        void PlayCustomLight(LightThreadKind, unsigned) override {}
    } writer;
    writer.e = &engine;
    engine.SetEffects(&writer);
    struct NoDelay final : LightClock {  // the real waits, without the start delay
        DWORD Wait(HANDLE stop, HANDLE wake, DWORD ms) override {
            return SystemLightClock().Wait(stop, wake, ms == 3000 ? 0 : ms);
        }
        ULONGLONG NowMs() override { return SystemLightClock().NowMs(); }
    } clock;

    {  // stop during the start delay: the delay's wait is the one the stop ends, not its time-out
        struct Recording final : LightClock {  // the real waits, each with what ended it
            std::vector<std::pair<DWORD, DWORD>> waits;  // ms asked, result
            DWORD Wait(HANDLE stop, HANDLE wake, DWORD ms) override {
                const DWORD r = SystemLightClock().Wait(stop, wake, ms);
                waits.emplace_back(ms, r);
                return r;
            }
            ULONGLONG NowMs() override { return SystemLightClock().NowMs(); }
        } recording;
        engine.SetClock(&recording);
        HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        std::thread t([&] { engine.Run(LightThreadKind::Keyboard, stop); });
        SetEvent(stop);
        t.join();
        ASSERT_EQ(recording.waits.size(), 1u) << "it went on past the delay";
        EXPECT_EQ(recording.waits[0], (std::pair<DWORD, DWORD>{3000, WAIT_OBJECT_0}));
        CloseHandle(stop);
    }
    engine.SetClock(&clock);
    mouse.open = 1;
    settings.mouseLight.light.speed = 2;
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread t([&] { engine.Run(LightThreadKind::Mouse, stop); });
    int changes = 0;
    std::uint8_t last = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) {
        for (std::size_t i = 0; i < 26; ++i) {
            const LedRgba c = engine.MouseLeds.Get(i);
            ASSERT_TRUE(c.r == c.g && c.g == c.b && c.b == c.a) << i;
            if (c.r != last) ++changes, last = c.r;
        }
        settings.mouseLight.light.mode == 0 ? StoreLightRecord(settings.mouseLight.light, {.mode = 2, .speed = 2})
                                            : StoreLightRecord(settings.mouseLight.light, {.mode = 0, .speed = 2});
    }
    SetEvent(stop);
    t.join();
    EXPECT_GT(changes, 3);
    CloseHandle(stop);
}

}  // namespace
