// The CPU the keyboard's light thread takes while a wave effect runs for 10 s, as a percentage of one
// core (process CPU time over wall time; nothing else runs in the process). Goal: under 0.5 %. The same
// control waking every millisecond, as a plain polling loop would, runs beside it as the baseline.
#include "devices/korvane_keyboard_device.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>
#include <vector>

#include "device_io/device_tables.h"

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The baseline: one pass per 1 ms wake.
class PollingKeyboard : public CKorvaneKeyboardDevice {
protected:
    DWORD LightWaitMs() const override { return 1; }
};

template <class Keyboard>
double RunWave(double seconds) {
    Keyboard kb;
    HidInterfaceInfo row{};
    row.pid = 0x1269;
    row.kind = kKindKeyboard;
    kb.SetHidInterface(row);
    kb.SetLedCount(126);
    std::vector<std::vector<std::int32_t>> table;
    for (const auto& r : KeyboardSpeedTableA) table.emplace_back(r.begin(), r.end());
    kb.SetSpeedTable(table);
    DeviceLightState s;
    s.mode = 5, s.brightness = 4, s.speed = 1, s.direction = 1, s.multiColor = 1;
    kb.Profile().SetLightInfo(s);
    kb.LoadFromProfile();
    // The thread idles while the channel is closed: mark it open (no frames are streamed from here).
    kb.CommandChannel().open = 1;
    kb.StartLightEffectThread();
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    kb.StopLightEffectThread();
    kb.CommandChannel().open = 0;
    return 100.0 * cpu / wall;
}

void BM_KeyboardLightThreadCpu(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const double ours = RunWave<CKorvaneKeyboardDevice>(seconds);
        const double polling = RunWave<PollingKeyboard>(seconds);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.counters["cpu_percent_of_core"] = ours;
        state.counters["polling_1ms_percent"] = polling;
        state.counters["ratio_to_polling"] = polling > 0 ? ours / polling : 0;
    }
    state.counters["goal_percent"] = 0.5;
}

BENCHMARK(BM_KeyboardLightThreadCpu)->Name("KeyboardLightThreadCpu/wave/seconds")->Arg(10)->Iterations(1)
    ->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
