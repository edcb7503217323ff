// The CPU the light-sync thread takes driving every host device (keyboard, mouse, second mouse, pad, hub,
// headset, all open and synced) and four synced device controls (mouse, pad, keyboard, webcam) with the
// spectrum, which moves on every step, at each speed. Goal: at most 1.2x its pacing floor (its 3 ms tick),
// measured in the same run: one thread that does nothing but keep that tick, one wake a tick period (the
// 1 ms stop wait and the 3 ms sleep: 4 ms). The sync thread sleeps through the ticks that only count and
// wakes once per step.
// Beside it, a stricter floor: a thread that wakes only at each of those steps and does nothing else
// (ratio_to_step_floor). On a virtual machine a wake costs tens of microseconds whatever the thread does,
// so that ratio is ruled by what the step's memory costs after the sleep.
// All as shares of one core: the measured thread's own CPU clock over wall time, and beside it the whole
// process's (the main thread's one wake per half included).
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sys/resource.h>

#include <ctime>

#include <algorithm>

#include <chrono>
#include <thread>
#include <vector>

#include "devices/korvane_usb_device.h"
#include "pages/host_light_effects.h"
#include "pages/light_engine.h"

namespace {

constexpr std::uint8_t kSpectrum = 3;

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds(std::thread& t) {
    clockid_t id;
    timespec ts{};
    if (pthread_getcpuclockid(t.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Shares of one core over one measured window, in percent.
struct Share {
    double thread = 0, process = 0;
};

// Measures `thread` and the process from now until `end`.
Share MeasureUntil(std::thread& thread, std::chrono::steady_clock::time_point end) {
    const double cpu0 = CpuSeconds(), own0 = ThreadCpuSeconds(thread);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(end);
    const double cpu = CpuSeconds() - cpu0, own = ThreadCpuSeconds(thread) - own0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {100.0 * own / wall, 100.0 * cpu / wall};
}

struct NoStartDelay final : LightClock {
    DWORD Wait(HANDLE stop, HANDLE wake, DWORD ms) override {
        return SystemLightClock().Wait(stop, wake, ms == LightThreadParamsOf(LightThreadKind::Sync).startDelay ? 0 : ms);
    }
    ULONGLONG NowMs() override { return SystemLightClock().NowMs(); }
};

Share RunSync(double seconds, std::uint8_t speed) {
    CDeviceCommandChannel keyboard, mouse, secondMouse, pad, hub, headset;
    for (CDeviceCommandChannel* c : {&keyboard, &mouse, &secondMouse, &pad, &hub, &headset}) {
        c->open = 1;
        c->lightSync = 1;
    }
    HostDeviceSettings s;
    SyncLightSettings sync;
    sync.mode = kSpectrum, sync.brightness = 3, sync.speed = speed;
    StoreSyncRecord(s.syncLight, sync);
    const LightRecords records{&s.keyboardLight.light, &s.mouseLight.light, &s.mousePadLight.light,
                               &s.hubLight.light,      &s.headsetLight,     &s.syncLight};
    NoStartDelay clock;
    CLightEngine engine(LightChannels{&keyboard, &mouse, &secondMouse, &pad, &hub, &headset}, records);
    CHostLightEffects effects(engine, records, clock);
    engine.SetClock(&clock);
    engine.SetEffects(&effects);
    CKorvaneUSBDevice listedMouse, listedPad, listedKeyboard, webcam;
    const std::pair<CKorvaneUSBDevice*, int> controls[] = {{&listedMouse, 26}, {&listedPad, 15}, {&listedKeyboard, 126}, {&webcam, 4}};
    for (const auto& [d, leds] : controls) {
        d->SetLedCount(leds);
        d->CommandChannel().open = 1;
        d->CommandChannel().lightSync = 1;
    }
    effects.Sync().SetTargets({&listedMouse, &listedPad, &listedKeyboard, &webcam});
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::thread thread([&] { engine.Run(LightThreadKind::Sync, stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    const Share share = MeasureUntil(thread, end);
    SetEvent(stop);
    thread.join();
    CloseHandle(stop);
    return share;
}

// One thread that sleeps on absolute deadlines `period` apart. Like the sync thread's, its start and its
// end fall outside the measured time.
Share RunFloor(double seconds, std::chrono::milliseconds period) {
    const auto begin = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    const auto end = begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    std::thread thread([begin, end, period] {
        for (auto next = begin; next < end + period; next += period) std::this_thread::sleep_until(next);
    });
    std::this_thread::sleep_until(begin);
    const Share share = MeasureUntil(thread, end);
    thread.join();
    return share;
}

// The sync thread's tick: its stop wait and its tick sleep.
std::chrono::milliseconds TickPeriod() {
    return std::chrono::milliseconds(1 + LightThreadParamsOf(LightThreadKind::Sync).tickSleep);
}

// The time between two steps the sync thread takes for the spectrum at `speed`.
std::chrono::milliseconds StepPeriod(std::uint8_t speed) {
    const unsigned ticks = LightPace(LightThreadKind::Sync, PlanLightMode(LightThreadKind::Sync, kSpectrum).row, speed);
    return std::max(1u, ticks) * TickPeriod();
}

void BM_LightSyncThreadCpu(benchmark::State& state) {
    const auto speed = static_cast<std::uint8_t>(state.range(0));
    constexpr double kHalf = 2.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // In halves taken ours, tick floor, step floor, step floor, tick floor, ours: a load that drifts
        // over the run weighs on all three alike.
        const Share a = RunSync(kHalf, speed), t1 = RunFloor(kHalf, TickPeriod());
        const Share s1 = RunFloor(kHalf, StepPeriod(speed)), s2 = RunFloor(kHalf, StepPeriod(speed));
        const Share t2 = RunFloor(kHalf, TickPeriod()), b = RunSync(kHalf, speed);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        const double ours = (a.thread + b.thread) / 2, tick = (t1.thread + t2.thread) / 2, step = (s1.thread + s2.thread) / 2;
        const double oursProcess = (a.process + b.process) / 2, tickProcess = (t1.process + t2.process) / 2;
        state.counters["cpu_percent_of_core"] = ours;
        state.counters["pacing_floor_percent"] = tick;
        state.counters["ratio_to_pacing_floor"] = tick > 0 ? ours / tick : 0;
        state.counters["process_ratio_to_pacing_floor"] = tickProcess > 0 ? oursProcess / tickProcess : 0;
        state.counters["step_floor_percent"] = step;
        state.counters["ratio_to_step_floor"] = step > 0 ? ours / step : 0;
    }
    state.counters["goal_ratio_to_pacing_floor"] = 1.2;
}

}  // namespace

BENCHMARK(BM_LightSyncThreadCpu)->Name("LightSyncThreadCpu/speed")->DenseRange(0, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
