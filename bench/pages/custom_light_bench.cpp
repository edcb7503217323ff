// One tick of a host device's custom light against a built-in step of the same device, and against a
// player that compares the whole light document with its copy and reads the step's eleven values from the
// JSON on every tick. Goals: a custom-light tick at most 1.2x the built-in step, and at most 0.2x the
// literal compare-and-read tick. Both baselines run in the same process, side by side.
#include <benchmark/benchmark.h>

#include <json/value.h>

#include "device_io/json_access.h"
#include "pages/tests/light_effects_rig.h"

namespace {

// A three-step light whose steps paint on every tick where the device has such a mode.
Json::Value Light(int mode) {
    Json::Value l;
    l["Guid"] = "2024_01_01_00_00_00_000";
    l["LightName"] = "bench";
    for (int i = 0; i < 3; ++i) {
        Json::Value s;
        s["LEDREGMode"] = mode, s["LEDSpeed"] = 2, s["LEDBrightness"] = 3, s["LEDDirection"] = false;
        s["LEDMultiColor"] = true, s["red"] = 10 * i, s["green"] = 20, s["blue"] = 30;
        s["Time"] = 100000, s["Cyle"] = 0, s["CyleTime"] = 1, s["ActualCyle"] = 0;
        l["LEDEffectList"].append(s);
    }
    return l;
}

struct DeviceCase {
    LightThreadKind kind;
    int customMode;   // a step mode that paints on every tick (the hub's pace is 7 ticks at its fastest)
    int builtInMode;  // the built-in effect of the same kind
};
constexpr DeviceCase kCases[] = {
    {LightThreadKind::Keyboard, 3, 4},  // sweep
    {LightThreadKind::Mouse, 2, 1},     // flash
    {LightThreadKind::MousePad, 4, 4},  // spectrum
    {LightThreadKind::Hub, 0, 0},       // breathing
    {LightThreadKind::Headset, 2, 2},   // flash
};

DeviceLightState& RecordOf(fxtest::Rig& rig, LightThreadKind kind) {
    switch (kind) {
    case LightThreadKind::Keyboard: return rig.settings.keyboardLight.light;
    case LightThreadKind::Mouse: return rig.settings.mouseLight.light;
    case LightThreadKind::MousePad: return rig.settings.mousePadLight.light;
    case LightThreadKind::Hub: return rig.settings.hubLight.light;
    default: return rig.settings.headsetLight;
    }
}

void BM_CustomLightTick(benchmark::State& state) {
    const DeviceCase& c = kCases[state.range(0)];
    fxtest::Rig rig;
    rig.effects.SetCustomLight(c.kind, Light(c.customMode));
    for (auto _ : state) {
        rig.clock.now += 1;
        rig.effects.PlayCustomLight(c.kind, 99);
    }
}

void BM_BuiltInStep(benchmark::State& state) {
    const DeviceCase& c = kCases[state.range(0)];
    fxtest::Rig rig;
    DeviceLightState r;
    r.mode = static_cast<std::uint8_t>(c.builtInMode), r.brightness = 3, r.speed = 2, r.multiColor = 1;
    StoreLightRecord(RecordOf(rig, c.kind), r);
    for (auto _ : state) {
        rig.clock.now += 1;
        rig.effects.Step(c.kind, r.mode);
    }
}

// The literal tick: the document compared with the playing copy, and the step's values read from the JSON.
void BM_LiteralCompareTick(benchmark::State& state) {
    const DeviceCase& c = kCases[state.range(0)];
    fxtest::Rig rig;
    const Json::Value document = Light(c.customMode);
    Json::Value copy = document;
    rig.effects.SetCustomLight(c.kind, document);
    int sink = 0;
    for (auto _ : state) {
        if (!(document == copy)) copy = document;
        const Json::Value& step = JsonAt(JsonArray(copy, "LEDEffectList"), 0);
        for (const char* key : {"LEDREGMode", "LEDBrightness", "LEDSpeed", "LEDDirection", "LEDMultiColor", "red", "green",
                                "blue", "Time", "Cyle", "CyleTime"})
            sink += JsonInt(step, key);
        rig.clock.now += 1;
        rig.effects.PlayCustomLight(c.kind, 99);  // the painting the literal player does as well
    }
    benchmark::DoNotOptimize(sink);
}

void Devices(benchmark::internal::Benchmark* b) {
    b->ArgName("device");
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) b->Arg(i);
}

}  // namespace

BENCHMARK(BM_CustomLightTick)->Apply(Devices);
BENCHMARK(BM_BuiltInStep)->Apply(Devices);
BENCHMARK(BM_LiteralCompareTick)->Apply(Devices);
BENCHMARK_MAIN();
