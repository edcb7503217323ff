// Command traffic over the device host's 1 ms link (each report held 1 ms in each direction, as a
// full-speed interrupt endpoint). Goals: one transaction within 1.1 x 2 ms, a 74-byte settings write
// (begin, two chunks, end) within 1.1 x 8 ms, a 396-byte keyboard light frame (8 chunks, each a request
// and its reply) within 1.1 x 16 ms.
// Beside each, the same run measures a bare sleep to a deadline 1 ms ahead, as the device host holds each
// report (bare_report_ms; a 1 ms sleep lasts longer than 1 ms on a loaded or virtual machine), and gives
// the call's time against the protocol's report times built from it (ratio_to_bare_reports).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "device_io/command_channel.h"
#include "emulator/local_host.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/time.h"

namespace {

struct Link {
    explicit Link(const char* product) : backend(hid::MakeHostBackend(local.SocketPath())), channel(backend.get()) {
        int id = local.Host().Plug(product)[0];
        local.Host().SetDelay(id, 1);
        channel.wiredInterface.OpenHidDevice(local.Host().Describe(id)->paths[3], 1, 1, 1, 0);
        channel.open = 1;
    }
    emu::LocalHost local;
    std::unique_ptr<hid::Backend> backend;
    CDeviceCommandChannel channel;
};

// The mean time of a sleep to a deadline 1 ms ahead, in milliseconds.
double BareReportMs(int samples = 300) {
    using Clock = std::chrono::steady_clock;
    const auto t0 = Clock::now();
    for (int i = 0; i < samples; ++i) std::this_thread::sleep_until(Clock::now() + std::chrono::milliseconds(1));
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / samples;
}

// reports: the reports of one call, each held 1 ms; wallMs: the loop's wall time; pauseMs: fixed pauses
// of one call that are not link time.
void Report(benchmark::State& state, double goalMs, int reports, double wallMs, double pauseMs = 0) {
    state.counters["goal_ms"] = goalMs;
    const double bare = BareReportMs();
    const double perCall = state.iterations() ? wallMs / static_cast<double>(state.iterations()) : 0;
    state.counters["bare_report_ms"] = bare;
    state.counters["ratio_to_bare_reports"] = perCall / (reports * bare + pauseMs);
}

// The loop's wall time in milliseconds, from its construction.
struct Wall {
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    double Ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
};

void BM_Transaction(benchmark::State& state) {
    Link link("mouse-1215");
    const Wall wall;
    for (auto _ : state) {
        if (link.channel.SendCommand1C() != 1) state.SkipWithError("transaction failed");
    }
    Report(state, 1.1 * 2, 2, wall.Ms());
}

// End's fixed 10 ms pause before it sends is not link time; a clock whose Sleep returns at once leaves
// only the four transactions. BM_SettingsWriteWithPause shows the whole call.
void SettingsWrite(benchmark::State& state, bool pause) {
    Link link("mouse-1215");
    ManualClock clock;
    if (!pause) SetClockForTesting(&clock);
    std::vector<BYTE> block(128, 0x11);
    const Wall wall;
    for (auto _ : state) {
        int r = link.channel.BeginSession();
        r += link.channel.WriteSettings(block.data(), 74, 0);
        r += link.channel.EndSession(1);
        if (r != 3) state.SkipWithError("settings write failed");
    }
    SetClockForTesting(nullptr);
    Report(state, pause ? 1.1 * 8 + 10 : 1.1 * 8, 8, wall.Ms(), pause ? 10 : 0);
}
void BM_SettingsWrite(benchmark::State& state) { SettingsWrite(state, false); }
void BM_SettingsWriteWithPause(benchmark::State& state) { SettingsWrite(state, true); }

void BM_KeyboardLightFrame(benchmark::State& state) {
    Link link("keyboard-1205");
    constexpr DWORD kFrame = 396;
    std::vector<BYTE> frame(kFrame, 0x40);
    const Wall wall;
    for (auto _ : state) {
        if (link.channel.StreamLightData(frame.data(), kFrame) != 1) state.SkipWithError("light frame failed");
    }
    // Every chunk waits for its reply: two reports of 1 ms per chunk.
    const DWORD chunk = link.channel.chunkSize;
    const DWORD chunks = (kFrame + chunk - 1) / chunk;
    Report(state, 1.1 * 2 * chunks, static_cast<int>(2 * chunks), wall.Ms());
}

}  // namespace

BENCHMARK(BM_Transaction)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SettingsWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_SettingsWriteWithPause)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_KeyboardLightFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK_MAIN();
