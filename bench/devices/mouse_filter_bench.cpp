// A filter-driver mouse on the device host: from the host's driver seeing a remapped button press to the
// first injected call reaching the host's recorder (driver signal over the socket, event thread, slot
// action, injection library, back over the socket). Goal: under 1 ms at the 99th percentile. Beside it,
// one injection call made directly from the program to the recorder: the socket round trip the trigger
// path cannot go below; "ratio_p99" is the trigger path's p99 over that floor's.
#include "emulator/drivers/driver_host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "devices/korvane_mouse_device.h"
#include "platform/drivers/filter_device.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Rig {
    emu::DriverHost host;
    CKorvaneMouseDevice* mouse = nullptr;
    std::atomic<int> calls{0};
    std::atomic<Clock::rep> lastCall{0};

    Rig() {
        setenv("PYR_DEVICE_HOST", host.SocketPath().c_str(), 1);
        host.Recorder().SetClock([this] {
            lastCall = Clock::now().time_since_epoch().count();
            ++calls;
            return 0u;
        });
        mouse = new CKorvaneMouseDevice;
        HidInterfaceInfo row{};
        row.vid = 0x3938;
        row.pid = 0x1193;
        mouse->SetHidInterface(row);
        mouse->SetFilterDriverMode(1);
        mouse->BindKeyControls();
        mouse->Injector().SetMouseFilterHandle(OpenFilterDevice(drivers::kMouseFilterName));
        std::vector<KeyListEntry> keys(16);
        for (auto& k : keys) k.type = 0x11;
        keys[0] = {0, 0x20, 0x00, 0x04};  // left button: A
        mouse->SetClickedKeyGroup(0);
        mouse->WriteKeyTable(0, keys);
    }
    bool Ready() const { return mouse->Injector().IsReady(); }
    // Waits for the recorder's next call after `before`; its time.
    Clock::rep WaitForCall(int before) {
        const auto limit = Clock::now() + std::chrono::seconds(2);
        while (calls.load() == before && Clock::now() < limit) {
        }
        return lastCall.load();
    }
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives until the process ends, like the program's own
    return *rig;
}

double P99(std::vector<double>& samples) {
    if (samples.empty()) return 0;
    const auto p = samples.begin() + static_cast<long>(samples.size() * 99 / 100);
    std::nth_element(samples.begin(), p, samples.end());
    return *p;
}

double DirectCallP99(Rig& rig, int n) {
    std::vector<double> samples;
    for (int i = 0; i < n; ++i) {
        const int before = rig.calls.load();
        const auto t0 = Clock::now();
        rig.mouse->Injector().KbdWinMakeCodeSingle(0x1E, 0);
        const auto t1 = Clock::time_point(Clock::duration(rig.WaitForCall(before)));
        samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    return P99(samples);
}

void BM_TriggerToFirstInjection(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.Ready()) {
        state.SkipWithError("the injection libraries are not in the program folder");
        return;
    }
    std::vector<double> samples;
    for (auto _ : state) {
        int before = rig.calls.load();
        const auto t0 = Clock::now();
        rig.host.Drivers().MouseButton(0x0001);
        const auto t1 = Clock::time_point(Clock::duration(rig.WaitForCall(before)));
        samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        state.PauseTiming();
        before = rig.calls.load();
        rig.host.Drivers().MouseButton(0x0002);
        rig.WaitForCall(before);
        if (rig.calls.load() % 2048 == 0) rig.host.Recorder().Clear();
        state.ResumeTiming();
    }
    const double p99 = P99(samples);
    const double floor = DirectCallP99(rig, 2000);
    state.counters["p99_us"] = p99;
    state.counters["goal_p99_us"] = 1000;
    state.counters["direct_call_p99_us"] = floor;
    state.counters["ratio_p99"] = floor > 0 ? p99 / floor : 0;
}
BENCHMARK(BM_TriggerToFirstInjection)->Iterations(5000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
