// One tick of the host keyboard's light thread in its costliest state: the ripple (a due step on every
// tick, multicolour) with a press of every key waiting in the queue, so a ripple starts from each held key,
// and every LED carrying an area effect (breathing, static, flash, key glow, spectrum and off in turn), the
// area pass included. Goal: p99 at most 20 us. Beside it, the same tick with no key events and no area
// records, the effect step alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "pages/host_light_effects.h"
#include "pages/light_engine.h"

namespace {

constexpr int kLeds = 126;

struct Keyboard {
    explicit Keyboard(bool loaded) : engine(LightChannels{&keyboard}, LightRecords{&settings.keyboardLight.light}),
                                     effects(engine, settings.keyboardLight.light, SystemLightClock()) {
        DeviceLightState r;
        r.mode = 3, r.brightness = 4, r.speed = 2, r.direction = 1, r.multiColor = 1;
        StoreLightRecord(settings.keyboardLight.light, r);
        if (!loaded) return;
        std::vector<AreaLightRecord> areas(kLeds);
        for (int i = 0; i < kLeds; ++i) {
            AreaLightRecord& a = areas[static_cast<std::size_t>(i)];
            a.mode = static_cast<std::uint8_t>(i % 6);
            a.brightness = 4, a.speed = static_cast<std::uint8_t>(i % 3), a.multiColor = i & 1, a.enabled = 1;
        }
        effects.ReplaceAreaRecords(AreaDevice::Keyboard, areas);
    }
    CDeviceCommandChannel keyboard;
    HostDeviceSettings settings;
    CLightEngine engine;
    CHostLightEffects effects;
};

void Report(benchmark::State& state, std::vector<double>& ns) {
    std::sort(ns.begin(), ns.end());
    if (ns.empty()) return;
    state.counters["p50_us"] = ns[ns.size() / 2] / 1000.0;
    state.counters["p99_us"] = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
    state.counters["goal_p99_us"] = 20;
}

void Run(benchmark::State& state, bool loaded) {
    static Keyboard* kb[2] = {new Keyboard(false), new Keyboard(true)};
    CHostLightEffects& fx = kb[loaded]->effects;
    std::vector<double> ns;
    ns.reserve(1 << 20);
    for (auto _ : state) {
        // The key events come from the UI thread, outside the tick.
        if (loaded)
            for (int led = 0; led < kLeds; ++led) fx.QueueKeyEvent(led, kKeyPress);
        const auto t0 = std::chrono::steady_clock::now();
        fx.Step(LightThreadKind::Keyboard, 3);
        fx.ApplyAreaEffects(LightThreadKind::Keyboard);
        const auto t1 = std::chrono::steady_clock::now();
        const double d = std::chrono::duration<double, std::nano>(t1 - t0).count();
        state.SetIterationTime(d / 1e9);
        if (ns.size() < ns.capacity()) ns.push_back(d);
    }
    benchmark::DoNotOptimize(kb[loaded]->engine.KeyboardLeds.Get(kLeds - 1));
    Report(state, ns);
}

void BM_KeyboardTickAllKeysAndAreas(benchmark::State& state) { Run(state, true); }
void BM_KeyboardTickStepOnly(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_KeyboardTickStepOnly)->Name("HostKeyboardTick/ripple_step_only")->UseManualTime();
BENCHMARK(BM_KeyboardTickAllKeysAndAreas)->Name("HostKeyboardTick/ripple_every_key_every_area")->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
