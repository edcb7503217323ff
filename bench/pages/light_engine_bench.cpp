// The CPU the whole light engine takes: its six threads with the keyboard, mouse, mouse pad, hub and
// headset open and a moving effect on each, as a percentage of one core (process CPU time over wall time).
// Goals: at most 1 % computing only; at most 2 % with the frames streamed every 5 ms to the device host's
// host devices over its 1 ms link, the output loop that stands in for the UI timers included (the device
// host runs in this process: its threads' share is left out and given apart). Beside each, the same engine
// with every thread waking on each tick (as plain tick counting does) is the baseline.
//
// The floor: on a virtual machine one thread wake costs tens of microseconds of CPU however
// little the thread does, and the wakes that the pacing itself requires take about as much as the goals
// allow. So each run gives what the wakes alone cost, measured in the same run: computing, five threads
// that do nothing but sleep until each step the engine takes for the same records (the pacing floor);
// streaming, the wakes our threads took over the run times the cost of one bare wake measured here (the
// wake floor). The ratio to the floor is what the engine adds to what its pacing cannot avoid.
//
// All five host devices on custom lights, with an area breathing on every key of the keyboard, mouse and
// hub: the host light effects themselves (players, area passes, the keyboard's queue). Each thread then
// works on every tick, so the pacing floor is five threads that sleep until each tick of their device.
// Goal: at most 1.3x that floor. The same effects on built-in lights, the same areas, are given beside it.
//
// The window's longest stall while the keyboard does not answer: the output step (build the frames, hand
// them on) runs every 5 ms on a loop standing in for the UI thread. Goal: under 16 ms. The baseline streams
// on that loop itself, as a timer calling the stream directly would.
//
// A page write to a device that does not answer: a click every 5 ms on the same loop hands a settings
// write to the device's queue and takes the answers back. Goal: the longest stall at most 50 ms; the
// baseline writes on the loop itself, as the pages did. A page write to a healthy device: writes one after
// another through the queue, each waited for, beside the same writes made directly over the device's 1 ms
// link (the report times). Goal: at most 1.1 times the direct writes' time.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "bench/thread_cpu.h"
#include "bench/pages/custom_light_cases.h"
#include "bench/wake_floor.h"
#include "devices/device_queue.h"
#include "devices/light_tables.h"
#include "devices/tests/device_test_support.h"
#include "devices/tests/host_rig.h"
#include "emulator/local_host.h"
#include "pages/host_light_effects.h"
#include "pages/light_engine.h"
#include "pages/light_output.h"
#include "platform/hid/host/host_backend.h"
#include "pages/tests/light_effects_rig.h"
#include "platform/win/time.h"

namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

using benchcpu::ThreadsCpuSeconds;

// The threads this process has now, but the calling one.
std::vector<std::string> OtherThreads() {
    std::vector<std::string> out;
    const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        if (e.path().filename() != self) out.push_back(e.path().filename());
    return out;
}

// A breathing pass over every LED of the device: the fixed work of an effect step.
class BreathingEverywhere final : public LightEffectSteps {
public:
    BreathingEverywhere(CLightEngine& e, bool everyTick) : e_(e), everyTick_(everyTick) {}
    void Step(LightThreadKind kind, unsigned) override {
        std::uint8_t& p = phase_[static_cast<int>(kind)];
        p = StepCyclic(1, 128, p, 1);
        const light::Rgb c = ColourWheel[p];
        const LedRgba led{c.r, c.g, c.b, static_cast<std::uint8_t>(BrightnessAlpha[4] * BreathingCurve128[p] >> 8)};
        switch (kind) {
        case LightThreadKind::Keyboard: e_.KeyboardLeds.Fill(led); break;
        case LightThreadKind::Mouse: e_.MouseLeds.Fill(led); break;
        case LightThreadKind::MousePad: e_.MousePadLeds.Fill(led); break;
        case LightThreadKind::Hub: e_.HubLeds.Fill(led); break;
        case LightThreadKind::Headset: e_.HeadsetLeds.Fill(led); break;
        case LightThreadKind::Sync: break;
        }
    }
    void PlayCustomLight(LightThreadKind, unsigned) override {}
    bool HasAreaEffects(LightThreadKind) const override { return everyTick_; }

private:
    CLightEngine& e_;
    bool everyTick_;
    std::uint8_t phase_[kLightThreadCount] = {};
};

// The effects a run's engine steps, made once the records hold their run's values (they may set them again).
using MakeEffects = std::function<std::unique_ptr<LightEffectSteps>(CLightEngine&, HostDeviceSettings&, LightClock&)>;

LightRecords RecordsOf(HostDeviceSettings& s) {
    return LightRecords{&s.keyboardLight.light, &s.mouseLight.light, &s.mousePadLight.light, &s.hubLight.light,
                        &s.headsetLight, &s.syncLight};
}

DeviceLightState* RecordOf(const LightRecords& r, LightThreadKind kind) {
    switch (kind) {
    case LightThreadKind::Keyboard: return r.keyboard;
    case LightThreadKind::Mouse: return r.mouse;
    case LightThreadKind::MousePad: return r.mousePad;
    case LightThreadKind::Hub: return r.hub;
    default: return r.headset;
    }
}

// The host light effects with every device on a custom light (custom) or on the built-in effect of the
// same kind, and an area breathing on every LED of the keyboard, mouse and hub.
MakeEffects HostLights(bool custom) {
    return [custom](CLightEngine& engine, HostDeviceSettings& s, LightClock& clock) {
        const LightRecords records = RecordsOf(s);
        auto fx = std::make_unique<CHostLightEffects>(engine, records, clock);
        for (const benchlight::DeviceCase& c : benchlight::kCases) {
            DeviceLightState r;
            r.mode = static_cast<std::uint8_t>(custom ? c.builtInCount : static_cast<unsigned>(c.builtInMode));
            r.brightness = 3, r.speed = 2, r.multiColor = 1;
            StoreLightRecord(*RecordOf(records, c.kind), r);
            fx->SetCustomLight(c.kind, benchlight::Light(c.customMode));
        }
        const AreaLightRecord breathing = fxtest::Area(AreaType::kBreathing, 1, 1);
        fx->ReplaceAreaRecords(AreaDevice::Keyboard, std::vector<AreaLightRecord>(126, breathing));
        fx->ReplaceAreaRecords(AreaDevice::Mouse, std::vector<AreaLightRecord>(26, breathing));
        fx->ReplaceAreaRecords(AreaDevice::Hub, std::vector<AreaLightRecord>(12, breathing));
        return std::unique_ptr<LightEffectSteps>(std::move(fx));
    };
}

struct Channels {
    CDeviceCommandChannel keyboard, mouse, secondMouse, pad, hub, headset;
};

struct EngineRun {
    double percent = 0;         // our share of one core
    double hostPercent = 0;     // the device host's
    double wakesPerSecond = 0;  // of every thread but the device host's
};

// Runs the engine for `seconds`; with `workers`, a loop plays the output timers every 5 ms.
// hostThreads: the device host's threads, whose share is left out of the result (and given apart).
// staticLights: every record in its device's static mode instead of breathing.
// make: the effects instead of a breathing pass on every device.
EngineRun RunEngine(double seconds, bool everyTick, Channels& ch, CLightOutputWorkers* workers,
                    const std::vector<std::string>& hostThreads = {}, bool staticLights = false,
                    const MakeEffects& make = {}) {
    HostDeviceSettings s;
    const std::pair<DeviceLightState*, std::uint8_t> records[] = {
        {&s.keyboardLight.light, 1}, {&s.mouseLight.light, 3}, {&s.mousePadLight.light, 1}, {&s.hubLight.light, 1},
        {&s.headsetLight, 1}};
    for (const auto& [r, staticMode] : records) {
        r->mode = staticLights ? staticMode : 0;  // breathing on every device, or static
        r->brightness = 4;
        r->speed = 1;
    }
    CLightEngine engine(LightChannels{&ch.keyboard, &ch.mouse, &ch.secondMouse, &ch.pad, &ch.hub, &ch.headset},
                        RecordsOf(s));
    struct NoStartDelay final : LightClock {
        DWORD Wait(HANDLE stop, HANDLE wake, DWORD ms) override {
            return SystemLightClock().Wait(stop, wake, ms == 3000 ? 0 : ms);
        }
        ULONGLONG NowMs() override { return SystemLightClock().NowMs(); }
    } clock;
    engine.SetClock(&clock);
    const std::unique_ptr<LightEffectSteps> effects =
        make ? make(engine, s, clock) : std::make_unique<BreathingEverywhere>(engine, everyTick);
    engine.SetEffects(effects.get());
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> threads;
    for (int k = 0; k < kLightThreadCount; ++k)
        threads.emplace_back([&, k] { engine.Run(static_cast<LightThreadKind>(k), stop); });
    // A static light's first step falls due once the start is past: the window begins after it.
    if (staticLights) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const benchwake::WakeCounter wakes(hostThreads);
    const double cpu0 = CpuSeconds();
    const double host0 = ThreadsCpuSeconds(hostThreads);
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + std::chrono::duration<double>(seconds);
    if (workers) {
        auto next = t0;
        while (std::chrono::steady_clock::now() < end) {
            const ULONGLONG now = GetTickCount64();
            const auto kf = BuildKeyboardFrame(engine.KeyboardLeds.Snapshot());
            workers->Offer(CLightOutputWorkers::Keyboard, kf.data(), kf.size(), now);
            const auto mf = BuildMouseFrame(engine.MouseLeds.Snapshot());
            workers->Offer(CLightOutputWorkers::Mouse, mf.data(), mf.size(), now);
            const auto pf = BuildMousePadFrame(engine.MousePadLeds.Snapshot());
            workers->Offer(CLightOutputWorkers::MousePad, pf.data(), pf.size(), now);
            next += std::chrono::milliseconds(5);
            std::this_thread::sleep_until(next);
        }
    } else {
        std::this_thread::sleep_until(end);
    }
    const double host = ThreadsCpuSeconds(hostThreads) - host0;
    const double cpu = CpuSeconds() - cpu0 - host;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const EngineRun run{100.0 * cpu / wall, 100.0 * host / wall, static_cast<double>(wakes.Wakes()) / wall};
    SetEvent(stop);
    for (auto& t : threads) t.join();
    CloseHandle(stop);
    return run;
}

// The pacing floor: one thread per device that does no work and only sleeps until each step the engine
// takes for breathing at speed 1 (the records RunEngine sets), or until each tick (everyTick), on absolute
// deadlines. The same share of one core as RunEngine gives.
double RunPacingFloor(double seconds, bool everyTick = false) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    const double cpu0 = CpuSeconds();
    std::vector<std::thread> threads;
    for (LightThreadKind kind : {LightThreadKind::Keyboard, LightThreadKind::Mouse, LightThreadKind::MousePad,
                                 LightThreadKind::Hub, LightThreadKind::Headset}) {
        const unsigned ticks = everyTick ? 1 : LightPace(kind, PlanLightMode(kind, 0).row, 1);
        const std::chrono::milliseconds step(ticks * (1 + LightThreadParamsOf(kind).tickSleep));
        threads.emplace_back([t0, end, step] {
            for (auto next = t0 + step; next < end; next += step) std::this_thread::sleep_until(next);
        });
    }
    std::this_thread::sleep_until(end);
    for (auto& t : threads) t.join();
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return 100.0 * cpu / wall;
}

void OpenAll(Channels& ch) {
    for (CDeviceCommandChannel* c : {&ch.keyboard, &ch.mouse, &ch.pad, &ch.hub, &ch.headset}) c->open = 1;
}

void BM_LightEngineCpu(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        Channels ch;
        OpenAll(ch);
        const auto t0 = std::chrono::steady_clock::now();
        const double ours = RunEngine(seconds, false, ch, nullptr).percent;
        const double everyTick = RunEngine(seconds, true, ch, nullptr).percent;
        const double floor = RunPacingFloor(seconds);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.counters["cpu_percent_of_core"] = ours;
        state.counters["every_tick_percent"] = everyTick;
        state.counters["ratio_to_every_tick"] = everyTick > 0 ? ours / everyTick : 0;
        state.counters["pacing_floor_percent"] = floor;
        state.counters["ratio_to_pacing_floor"] = floor > 0 ? ours / floor : 0;
    }
    state.counters["goal_percent"] = 1.0;
}

// Every device open with a static light: once each frame is there, nothing moves. Goal: the engine's
// threads take no wake (wakes_per_second 0), beside the breathing run of the same engine.
void BM_LightEngineStaticCpu(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        Channels ch;
        OpenAll(ch);
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<std::string> before = OtherThreads();
        const EngineRun still = RunEngine(seconds, false, ch, nullptr, before, true);
        const EngineRun breathing = RunEngine(seconds, false, ch, nullptr, before);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.counters["cpu_percent_of_core"] = still.percent;
        state.counters["wakes_per_second"] = still.wakesPerSecond;
        state.counters["breathing_percent"] = breathing.percent;
        state.counters["breathing_wakes_per_second"] = breathing.wakesPerSecond;
    }
    state.counters["goal_wakes_per_second"] = 0;
}

void BM_HostCustomLightsCpu(benchmark::State& state) {
    const double half = static_cast<double>(state.range(0)) / 2;
    for (auto _ : state) {
        Channels ch;
        OpenAll(ch);
        const auto t0 = std::chrono::steady_clock::now();
        const std::vector<std::string> before = OtherThreads();
        auto custom = [&] { return RunEngine(half, false, ch, nullptr, before, false, HostLights(true)); };
        auto builtIn = [&] { return RunEngine(half, false, ch, nullptr, before, false, HostLights(false)); };
        // In halves taken custom, floor, built-in, built-in, floor, custom: a load that changes over the
        // run weighs on all three alike.
        const EngineRun c1 = custom();
        const double f1 = RunPacingFloor(half, true);
        const EngineRun b1 = builtIn(), b2 = builtIn();
        const double f2 = RunPacingFloor(half, true);
        const EngineRun c2 = custom();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        const double ours = (c1.percent + c2.percent) / 2, floor = (f1 + f2) / 2;
        state.counters["cpu_percent_of_core"] = ours;
        state.counters["wakes_per_second"] = (c1.wakesPerSecond + c2.wakesPerSecond) / 2;
        state.counters["pacing_floor_percent"] = floor;
        state.counters["ratio_to_pacing_floor"] = floor > 0 ? ours / floor : 0;
        state.counters["built_in_percent"] = (b1.percent + b2.percent) / 2;
        state.counters["built_in_wakes_per_second"] = (b1.wakesPerSecond + b2.wakesPerSecond) / 2;
    }
    state.counters["goal_ratio_to_pacing_floor"] = 1.3;
}

// The device host's host keyboard, mouse and mouse pad take the streams (it has no hub of its own); the
// process's CPU includes the device host's side of the link.
void BM_LightEngineStreamingCpu(benchmark::State& state) {
    const double seconds = static_cast<double>(state.range(0));
    for (auto _ : state) {
        emu::LocalHost local;
        auto backend = hid::MakeHostBackend(local.SocketPath());
        hid::SetBackendForTesting(backend.get());
        Channels ch;
        auto open = [&](CDeviceCommandChannel& c, const char* product) {
            const int id = local.Host().Plug(product).at(0);
            const auto summary = local.Host().Describe(id);
            for (const std::string& p : summary->paths)
                if (p.find("&col04") != std::string::npos && c.wiredInterface.OpenHidDevice(p, 1, 1, 1, 0)) c.open = 1;
        };
        open(ch.keyboard, "host-keyboard");
        open(ch.mouse, "host-mouse");
        open(ch.pad, "host-pad");
        ch.hub.open = 1;
        ch.headset.open = 1;
        // Everything running now but this thread is the device host's.
        const std::vector<std::string> hostThreads = OtherThreads();
        const auto t0 = std::chrono::steady_clock::now();
        EngineRun ours;
        double everyTick = 0;
        {
            CLightOutputWorkers workers(ch.keyboard, ch.mouse, ch.pad, ch.hub);
            ours = RunEngine(seconds, false, ch, &workers, hostThreads);
            everyTick = RunEngine(seconds, true, ch, &workers, hostThreads).percent;
            state.counters["keyboard_frames_sent"] = workers.keyboard.SentCount();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        const double bareWakeUs = benchwake::BareWakeCostUs();
        const double floor = benchwake::WakeFloorPercent(ours.wakesPerSecond, bareWakeUs);
        state.counters["cpu_percent_of_core"] = ours.percent;
        state.counters["device_host_percent"] = ours.hostPercent;
        state.counters["every_tick_percent"] = everyTick;
        state.counters["ratio_to_every_tick"] = everyTick > 0 ? ours.percent / everyTick : 0;
        state.counters["wakes_per_second"] = ours.wakesPerSecond;
        state.counters["bare_wake_us"] = bareWakeUs;
        state.counters["wake_floor_percent"] = floor;
        state.counters["ratio_to_wake_floor"] = floor > 0 ? ours.percent / floor : 0;
        hid::SetBackendForTesting(nullptr);
    }
    state.counters["goal_percent"] = 2.0;
}

// The longest gap between two passes of a 5 ms output loop while the keyboard does not answer.
double LongestStallMs(CDeviceCommandChannel& keyboard, bool onWorker, double seconds) {
    std::array<LedRgba, 126> leds{};
    leds.fill({255, 0, 0, 255});
    auto longest = std::chrono::steady_clock::duration::zero();
    std::unique_ptr<CLightFrameSender> worker;
    if (onWorker) worker = std::make_unique<CLightFrameSender>(keyboard);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto last = std::chrono::steady_clock::now();
    while (last < end) {
        const auto frame = BuildKeyboardFrame(leds);
        if (worker) {
            worker->Submit(frame.data(), static_cast<DWORD>(frame.size()));
        } else if (keyboard.StreamLightData(frame.data(), static_cast<DWORD>(frame.size())) != kResultAnswered) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pause a failed stream takes
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last - std::chrono::milliseconds(5));
        last = now;
    }
    return std::chrono::duration<double, std::milli>(longest).count();
}

void BM_UiStallWhileKeyboardTimesOut(benchmark::State& state) {
    for (auto _ : state) {
        devtest::HostRig rig("host-keyboard");
        CDeviceCommandChannel keyboard;
        keyboard.SetTimeouts(250, 250);
        if (!rig.OpenWired(keyboard)) {
            state.SkipWithError("no host keyboard");
            return;
        }
        rig.Host().AddFault(rig.id, emu::Fault{emu::FaultKind::NoAnswer, 0x12, -1});
        const auto t0 = std::chrono::steady_clock::now();
        const double ours = LongestStallMs(keyboard, true, 2.0);
        const double onUi = LongestStallMs(keyboard, false, 2.0);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.counters["longest_stall_ms"] = ours;
        state.counters["streaming_on_ui_ms"] = onUi;
        state.counters["ratio_to_streaming_on_ui"] = onUi > 0 ? ours / onUi : 0;
    }
    state.counters["goal_ms"] = 16.0;
}

// A settings write of the host keyboard's record, as its page makes one.
int WriteKeyboardRecord(CDeviceCommandChannel& keyboard, BYTE value) {
    BYTE record[25] = {};
    record[22] = value;
    return keyboard.WriteSettings(record, sizeof record, 25);
}

// The longest gap between two passes of a 5 ms loop that clicks a page write each pass.
double LongestPageWriteStallMs(CDeviceCommandChannel& keyboard, CDeviceQueue* queue, double seconds) {
    auto longest = std::chrono::steady_clock::duration::zero();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto last = std::chrono::steady_clock::now();
    BYTE value = 0;
    while (last < end) {
        ++value;
        if (queue) {
            queue->Enqueue(DeviceWork{"settings", [&keyboard, value] { return WriteKeyboardRecord(keyboard, value); }, {}});
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        } else {
            WriteKeyboardRecord(keyboard, value);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto now = std::chrono::steady_clock::now();
        longest = std::max(longest, now - last - std::chrono::milliseconds(5));
        last = now;
    }
    return std::chrono::duration<double, std::milli>(longest).count();
}

void BM_UiStallWhilePageWriteToSilentDevice(benchmark::State& state) {
    devtest::EnsureApp();
    for (auto _ : state) {
        devtest::HostRig rig("host-keyboard");
        CDeviceCommandChannel keyboard;
        keyboard.SetTimeouts(250, 250);
        if (!rig.OpenWired(keyboard)) {
            state.SkipWithError("no host keyboard");
            return;
        }
        rig.Host().AddFault(rig.id, emu::Fault{emu::FaultKind::NoAnswer, -1, -1});
        const auto t0 = std::chrono::steady_clock::now();
        double ours = 0;
        {
            CDeviceQueue queue("host keyboard");
            queue.SetInterrupt([&keyboard] {
                keyboard.open = 0;
                SetEvent(keyboard.wiredInterface.GetAbortEvent());
            });
            ours = LongestPageWriteStallMs(keyboard, &queue, 2.0);
        }
        keyboard.open = 1;
        const double onUi = LongestPageWriteStallMs(keyboard, nullptr, 1.0);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        state.counters["longest_stall_ms"] = ours;
        state.counters["writing_on_ui_ms"] = onUi;
        state.counters["ratio_to_writing_on_ui"] = onUi > 0 ? ours / onUi : 0;
    }
    state.counters["goal_ms"] = 50.0;
}

void BM_PageWriteToHealthyDevice(benchmark::State& state) {
    devtest::EnsureApp();
    constexpr int kWrites = 200;
    for (auto _ : state) {
        devtest::HostRig rig("host-keyboard");
        CDeviceCommandChannel keyboard;
        if (!rig.OpenWired(keyboard)) {
            state.SkipWithError("no host keyboard");
            return;
        }
        rig.Host().SetDelay(rig.id, 1);  // a report's time on the device's 1 ms link
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kWrites; ++i) WriteKeyboardRecord(keyboard, static_cast<BYTE>(i));
        const auto direct = std::chrono::steady_clock::now() - t0;
        double queued = 0;
        {
            CDeviceQueue queue("host keyboard");
            const auto t1 = std::chrono::steady_clock::now();
            for (int i = 0; i < kWrites; ++i) {
                bool done = false;
                queue.Enqueue(DeviceWork{"", [&keyboard, i] { return WriteKeyboardRecord(keyboard, static_cast<BYTE>(i)); },
                                         [&done](const DeviceWorkResult&) { done = true; }});
                while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
            queued = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        }
        const double directS = std::chrono::duration<double>(direct).count();
        state.SetIterationTime(queued);
        state.counters["queued_ms_per_write"] = 1000.0 * queued / kWrites;
        state.counters["direct_ms_per_write"] = 1000.0 * directS / kWrites;
        state.counters["ratio_to_direct"] = directS > 0 ? queued / directS : 0;
    }
    state.counters["goal_ratio"] = 1.1;
}

BENCHMARK(BM_LightEngineCpu)->Name("LightEngineCpu/seconds")->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_LightEngineStaticCpu)->Name("LightEngineStaticCpu/seconds")->Arg(5)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_HostCustomLightsCpu)->Name("HostCustomLightsCpu/seconds")->Arg(6)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_LightEngineStreamingCpu)->Name("LightEngineStreamingCpu/seconds")->Arg(5)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_UiStallWhileKeyboardTimesOut)->Name("UiStallWhileKeyboardTimesOut")->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_UiStallWhilePageWriteToSilentDevice)->Name("UiStallWhilePageWriteToSilentDevice")->Iterations(1)
    ->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_PageWriteToHealthyDevice)->Name("PageWriteToHealthyDevice")->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
