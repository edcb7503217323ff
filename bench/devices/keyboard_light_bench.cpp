// One light tick of the keyboard: the queued key events, the mode's pattern step and the area pass over
// the 126 LEDs, one 1 ms pass of the light thread. Goal: p99 at most 10 us. The shared effect step of the
// base over the same LEDs is measured beside it as the reference.
#include "devices/korvane_keyboard_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "device_io/device_tables.h"

namespace {

constexpr int kLeds = 126;

// A keyboard of the batch PID (speed table A) whose every step is due on every pass (speed 3).
CKorvaneKeyboardDevice& Keyboard(std::uint8_t mode, std::uint8_t multi) {
    static CKorvaneKeyboardDevice* kb = [] {
        auto* d = new CKorvaneKeyboardDevice;
        HidInterfaceInfo row{};
        row.pid = 0x1269;
        row.kind = kKindKeyboard;
        d->SetHidInterface(row);
        d->SetLedCount(kLeds);
        std::vector<std::vector<std::int32_t>> table;
        for (const auto& r : KeyboardSpeedTableA) table.emplace_back(r.begin(), r.end());
        d->SetSpeedTable(table);
        return d;
    }();
    DeviceLightState s;
    s.mode = mode, s.brightness = 3, s.speed = 3, s.direction = 1, s.multiColor = multi;
    s.red = 200, s.green = 100, s.blue = 50;
    kb->Profile().SetLightInfo(s);
    kb->LoadFromProfile();
    // Every LED has an area effect of its own, the costliest area pass.
    std::vector<DeviceLightState> areas(kLeds);
    for (int i = 0; i < kLeds; ++i) {
        areas[i].mode = static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i % 3 == 1 ? 2 : 4);
        areas[i].brightness = 4;
        areas[i].multiColor = 1;
        areas[i].enabled = 1;
    }
    kb->SetAreaRecords(areas);
    return *kb;
}

void Report(benchmark::State& state, std::vector<double>& ns) {
    std::sort(ns.begin(), ns.end());
    if (ns.empty()) return;
    state.counters["p50_us"] = ns[ns.size() / 2] / 1000.0;
    state.counters["p99_us"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
    state.counters["goal_p99_us"] = 10;
}

void BM_KeyboardLightTick(benchmark::State& state) {
    const auto mode = static_cast<std::uint8_t>(state.range(0));
    CKorvaneKeyboardDevice& kb = Keyboard(mode, 1);
    std::vector<double> ns;
    ns.reserve(1 << 20);
    int n = 0;
    for (auto _ : state) {
        // The reactive modes get a key press now and then, as typing gives them.
        if ((++n & 63) == 0) kb.QueueKeyEvent(kb.KeyPosition(n % kLeds), 1);
        const auto t0 = std::chrono::steady_clock::now();
        kb.LightPass();
        const auto t1 = std::chrono::steady_clock::now();
        const double d = std::chrono::duration<double, std::nano>(t1 - t0).count();
        state.SetIterationTime(d / 1e9);
        if (ns.size() < ns.capacity()) ns.push_back(d);
    }
    benchmark::DoNotOptimize(kb.GetLedColor(kLeds - 1));
    Report(state, ns);
}

// The base's spectrum step over the same LEDs, without patterns or areas: the reference.
void BM_BaseEffectStep(benchmark::State& state) {
    static CKorvaneUSBDevice* d = [] {
        auto* b = new CKorvaneUSBDevice;
        b->SetLedCount(kLeds);
        DeviceLightState s;
        s.brightness = 3;
        s.direction = 1;
        b->SetLightState(s);
        return b;
    }();
    std::vector<double> ns;
    ns.reserve(1 << 20);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        d->EffectSpectrum();
        const auto t1 = std::chrono::steady_clock::now();
        const double x = std::chrono::duration<double, std::nano>(t1 - t0).count();
        state.SetIterationTime(x / 1e9);
        if (ns.size() < ns.capacity()) ns.push_back(x);
    }
    Report(state, ns);
}

BENCHMARK(BM_BaseEffectStep)->Name("BaseEffectSpectrum/126")->UseManualTime();
// Modes: 5 column wave, 15 row wave, 3 ripple, 6 glow, 9 automatic ripple, 10 scripted show, 4 sweep.
BENCHMARK(BM_KeyboardLightTick)->Name("KeyboardLightTick/mode")->ArgName("mode")
    ->Arg(5)->Arg(15)->Arg(3)->Arg(6)->Arg(9)->Arg(10)->Arg(4)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
