// One tick of the mouse's light loop: the paced pass that runs an effect step over the LEDs of the largest
// mouse (19). The light thread runs one about every millisecond, so a tick must stay far below that.
// Goal: at most 5 us at the 99th percentile. The shared static step is measured beside it as the floor.
#include "devices/korvane_mouse_device.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr int kLeds = 19;

CKorvaneMouseDevice& Mouse(std::uint8_t mode) {
    static CKorvaneMouseDevice* device = [] {
        auto* d = new CKorvaneMouseDevice;
        d->SetLedCount(kLeds);
        // Every row due on every pass: each tick runs its step.
        d->SetSpeedTable(std::vector<std::vector<std::int32_t>>(9, std::vector<std::int32_t>(15, 0)));
        DeviceLightState s;
        s.brightness = 3;
        s.direction = 1;
        s.multiColor = 1;
        s.red = 200;
        s.green = 100;
        s.blue = 50;
        d->SetLightState(s);
        d->SetLedQueueEntry(0, 1);
        return d;
    }();
    device->SetLightRecordMode(mode, 0);
    return *device;
}

// Times every iteration and reports the 99th percentile beside the mean.
template <class F>
void TimedTicks(benchmark::State& state, F tick) {
    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        tick();
        const auto t1 = std::chrono::steady_clock::now();
        if (samples.size() < samples.capacity()) samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    if (!samples.empty()) {
        const auto p = samples.begin() + static_cast<long>(samples.size() * 99 / 100);
        std::nth_element(samples.begin(), p, samples.end());
        state.counters["p99_us"] = *p;
    }
    state.counters["goal_p99_us"] = 5;
}

void BM_MouseLightTick(benchmark::State& state) {
    CKorvaneMouseDevice& d = Mouse(static_cast<std::uint8_t>(state.range(0)));
    TimedTicks(state, [&] {
        d.LightPassForTesting();
        benchmark::DoNotOptimize(d.GetLedColor(kLeds - 1));
    });
}
// 0 wave, 4 marquee, 2 breathing, 5 spectrum.
BENCHMARK(BM_MouseLightTick)->Arg(0)->Arg(4)->Arg(2)->Arg(5)->Name("MouseLightTick/19");

void BM_StaticStepFloor(benchmark::State& state) {
    CKorvaneMouseDevice& d = Mouse(3);
    TimedTicks(state, [&] {
        d.EffectStatic();
        benchmark::DoNotOptimize(d.GetLedColor(kLeds - 1));
    });
}
BENCHMARK(BM_StaticStepFloor)->Name("StaticStepFloor/19");

}  // namespace

BENCHMARK_MAIN();
