// One shared effect step over the 126 LEDs of the largest device: the light-effect thread runs one every
// paced tick (1 ms), so a step must stay far below that. Goal: under 5 us per step (well under 1% of a core).
#include "devices/korvane_usb_device.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kLeds = 126;

CKorvaneUSBDevice& Device() {
    static CKorvaneUSBDevice* device = [] {
        auto* d = new CKorvaneUSBDevice;
        d->SetLedCount(kLeds);
        d->SetDeviceKind(1, 0);
        d->SetSpeedTable({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
        DeviceLightState s;
        s.brightness = 3;
        s.direction = 1;
        s.multiColor = 1;
        s.red = 200;
        s.green = 100;
        s.blue = 50;
        d->SetLightState(s);
        return d;
    }();
    return *device;
}

template <void (CKorvaneUSBDevice::*Step)()>
void BM_Effect(benchmark::State& state) {
    CKorvaneUSBDevice& d = Device();
    for (auto _ : state) {
        (d.*Step)();
        benchmark::DoNotOptimize(d.GetLedColor(kLeds - 1));
    }
    state.counters["goal_us"] = 5;
}

BENCHMARK_TEMPLATE(BM_Effect, &CKorvaneUSBDevice::EffectBreathing)->Name("EffectBreathing/126");
BENCHMARK_TEMPLATE(BM_Effect, &CKorvaneUSBDevice::EffectSpectrum)->Name("EffectSpectrum/126");
BENCHMARK_TEMPLATE(BM_Effect, &CKorvaneUSBDevice::EffectFlash)->Name("EffectFlash/126");
BENCHMARK_TEMPLATE(BM_Effect, &CKorvaneUSBDevice::EffectStatic)->Name("EffectStatic/126");

}  // namespace

BENCHMARK_MAIN();
