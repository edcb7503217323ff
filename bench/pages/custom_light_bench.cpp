// One tick of a host device's custom light against a built-in step of the same device, and against a
// player that compares the whole light document with its copy and reads the step's eleven values from the
// JSON on every tick. Goals: a custom-light tick at most 1.2x the built-in step, and at most 0.2x the
// literal compare-and-read tick.
//
// The three families run interleaved in the same process: each turn times a batch of every family, in an
// order that alternates from turn to turn, and a ratio is the median of the turns' ratios, so a change of
// the machine's load falls on all three alike instead of on whichever ran last.
#include <benchmark/benchmark.h>

#include <json/value.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <vector>

#include "bench/pages/custom_light_cases.h"
#include "device_io/json_access.h"
#include "pages/tests/light_effects_rig.h"

namespace {

using benchlight::DeviceCase;

DeviceLightState& RecordOf(fxtest::Rig& rig, LightThreadKind kind) {
    switch (kind) {
    case LightThreadKind::Keyboard: return rig.settings.keyboardLight.light;
    case LightThreadKind::Mouse: return rig.settings.mouseLight.light;
    case LightThreadKind::MousePad: return rig.settings.mousePadLight.light;
    case LightThreadKind::Hub: return rig.settings.hubLight.light;
    default: return rig.settings.headsetLight;
    }
}

// One family: its own rig, and one tick of it.
struct Family {
    virtual ~Family() = default;
    virtual void Tick() = 0;
    fxtest::Rig rig;
};

struct CustomTick final : Family {
    explicit CustomTick(const DeviceCase& c) : kind(c.kind) { rig.effects.SetCustomLight(c.kind, benchlight::Light(c.customMode)); }
    void Tick() override {
        rig.clock.now += 1;
        rig.effects.PlayCustomLight(kind, 99);
    }
    LightThreadKind kind;
};

struct BuiltInStep final : Family {
    explicit BuiltInStep(const DeviceCase& c) : kind(c.kind) {
        DeviceLightState r;
        r.mode = static_cast<std::uint8_t>(c.builtInMode), r.brightness = 3, r.speed = 2, r.multiColor = 1;
        StoreLightRecord(RecordOf(rig, c.kind), r);
        mode = r.mode;
    }
    void Tick() override {
        rig.clock.now += 1;
        rig.effects.Step(kind, mode);
    }
    LightThreadKind kind;
    unsigned mode = 0;
};

// The literal tick: the document compared with the playing copy, and the step's values read from the JSON.
struct LiteralCompareTick final : Family {
    explicit LiteralCompareTick(const DeviceCase& c) : kind(c.kind), document(benchlight::Light(c.customMode)), copy(document) {
        rig.effects.SetCustomLight(c.kind, document);
    }
    void Tick() override {
        if (!(document == copy)) copy = document;
        const Json::Value& step = JsonAt(JsonArray(copy, "LEDEffectList"), 0);
        for (const char* key : {"LEDREGMode", "LEDBrightness", "LEDSpeed", "LEDDirection", "LEDMultiColor", "red", "green",
                                "blue", "Time", "Cyle", "CyleTime"})
            sink += JsonInt(step, key);
        rig.clock.now += 1;
        rig.effects.PlayCustomLight(kind, 99);  // the painting the literal player does as well
        benchmark::DoNotOptimize(sink);
    }
    LightThreadKind kind;
    const Json::Value document;
    Json::Value copy;
    int sink = 0;
};

double BatchNs(Family& f, int ticks) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < ticks; ++i) f.Tick();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / ticks;
}

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void BM_CustomLightInterleaved(benchmark::State& state) {
    const DeviceCase& c = benchlight::kCases[state.range(0)];
    CustomTick custom(c);
    BuiltInStep builtIn(c);
    LiteralCompareTick literal(c);
    std::array<Family*, 3> families{&custom, &builtIn, &literal};
    constexpr int kBatch = 1000;
    std::vector<double> customNs, builtInNs, literalNs, toBuiltIn, toLiteral;
    for (Family* f : families) BatchNs(*f, kBatch);  // warm
    int turn = 0;
    for (auto _ : state) {
        std::array<double, 3> ns{};
        // Turns alternate the order, so that neither end of a turn always falls on the same family.
        for (int k = 0; k < 3; ++k) {
            const int i = turn % 2 ? 2 - k : k;
            ns[i] = BatchNs(*families[i], kBatch);
        }
        ++turn;
        customNs.push_back(ns[0]), builtInNs.push_back(ns[1]), literalNs.push_back(ns[2]);
        toBuiltIn.push_back(ns[0] / ns[1]), toLiteral.push_back(ns[0] / ns[2]);
    }
    state.counters["custom_ns"] = Median(customNs);
    state.counters["built_in_ns"] = Median(builtInNs);
    state.counters["literal_ns"] = Median(literalNs);
    state.counters["ratio_to_built_in"] = Median(toBuiltIn);
    state.counters["ratio_to_literal"] = Median(toLiteral);
    state.counters["goal_ratio_to_built_in"] = 1.2;
    state.counters["goal_ratio_to_literal"] = 0.2;
}

void Devices(benchmark::internal::Benchmark* b) {
    b->ArgName("device");
    for (int i = 0; i < static_cast<int>(std::size(benchlight::kCases)); ++i) b->Arg(i);
}

}  // namespace

BENCHMARK(BM_CustomLightInterleaved)->Apply(Devices)->Iterations(101)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
