// What follows OK in the key page a host keyboard key opens, on the device host (1 ms per report each way,
// as a full-speed USB endpoint).
//
// BM_KeyboardKeyFollowUpAfterOk: the follow-up of a confirmed key window (the profile read again, the
// light loaded, the record, the page and the 126 key marks, the record written to the shown game's slot
// on the keyboard's queue: the follow-up with its writes is timed to the queue's end).
// Goals, measured side by side in the same run:
//   - without its device writes (the channel shut for that turn) within one 60 Hz frame, 16.7 ms; a
//     layout and paint of the main window is shown beside it for scale;
//   - its device writes (the follow-up with the channel minus without) within 1.1 x their report times:
//     the number of command reports they sent times one bare report's round trip on the same channel
//     (a one-chunk settings write), measured in the same turn, and the 10 ms the channel waits before each
//     session's end. The light stream's own reports do not count.
// Ratios are of medians over the iterations: the machine is shared and single turns are noisy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/default_files.h"
#include "app/main_wnd.h"
#include "bench/window_bench_support.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrclickbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        CUsageStatistics statistics;
        GameModeState provisioned;
        ProvisionDefaultFiles(CMainWnd::GetUserDataFolder().str(), CMainWnd::GetDefaultDataFolder().str(), statistics, provisioned);
        for (int id : host.Devices().PlugDefaults())
            if (host.Devices().Describe(id)->product == "host-keyboard") keyboard = id;
        if (!keyboard) return;
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        if (!benchwnd::PumpUntil([&] { return wnd->IsBootstrapped() && wnd->KeyboardChannel().IsOpen(); }, 10000)) return;
        benchwnd::PumpUntil([] { return false; }, 600);  // the open timers load the pages
        if (!wnd->HasGameMode() || wnd->GetShownGameModeIndex() < 0) return;
        path = CMainWnd::GetUserDataFolder().str() + wnd->currentProfileName.str() + ".json";
        host.Devices().SetDelayAll(1);
        ok = true;
    }
    // Command reports the keyboard answered, the light stream's (0x12) left out.
    std::uint64_t Ends() { return host.Devices().Snapshot(keyboard)->commandCounts[0x02]; }
    std::uint64_t Reports() {
        const auto snapshot = host.Devices().Snapshot(keyboard);
        std::uint64_t n = 0;
        for (std::size_t c = 0; c < snapshot->commandCounts.size(); ++c)
            if (c != 0x12) n += snapshot->commandCounts[c];
        return n;
    }

    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
    int keyboard = 0;
    std::string path;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmark
    return *rig;
}

void BM_KeyboardKeyFollowUpAfterOk(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window or the keyboard did not start");
    CMainWnd& w = *rig.wnd;
    CDeviceCommandChannel& channel = w.KeyboardChannel();
    CDeviceQueue& queue = w.KeyboardQueue();
    CPaintManagerUI* pm = w.GetPaintManager();
    const CMainWnd::DeviceSetOutcome confirmed{1, 0, 0};
    std::vector<double> followUp, withWrites, writes, bare, paint;
    double reportCount = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        pm->GetRoot()->NeedUpdate();
        pm->Invalidate();
        pm->Render();
        paint.push_back(Ms(Clock::now() - t0));

        // Baseline: one bare report's round trip, a one-chunk write of the shown game's record.
        const auto record = KeyboardRecordForDevice(HostSettings().keyboard);
        constexpr int kBareTurns = 4;
        t0 = Clock::now();
        for (int i = 0; i < kBareTurns; ++i)
            channel.WriteSettings(record.data() + 1, kKeyboardWriteLength, static_cast<DWORD>(KeyboardWriteOffset(w.GetShownGameModeIndex())));
        const double perReport = Ms(Clock::now() - t0) / kBareTurns;

        // The follow-up with its channel shut: nothing reaches the device. Its writes go to the keyboard's
        // queue, so the channel stays shut until the queue has run them.
        channel.open = 0;
        t0 = Clock::now();
        w.FinishHostKeyboardKeyEdit(confirmed, rig.path);
        const double alone = Ms(Clock::now() - t0);
        const bool drained = benchwnd::PumpUntil([&] { return queue.Idle(); }, 10000);
        channel.open = 1;
        if (!drained) return state.SkipWithError("the keyboard's queue did not drain");
        followUp.push_back(alone);

        // With the channel: to the queue's last write, the window's thread running its completions.
        const std::uint64_t before = rig.Reports(), endsBefore = rig.Ends();
        t0 = Clock::now();
        w.FinishHostKeyboardKeyEdit(confirmed, rig.path);
        if (!benchwnd::PumpUntil([&] { return queue.Idle(); }, 10000))
            return state.SkipWithError("the follow-up's writes did not end");
        const double all = Ms(Clock::now() - t0);
        const std::uint64_t reports = rig.Reports() - before;
        if (reports == 0) return state.SkipWithError("the follow-up wrote nothing");
        const double ends = static_cast<double>(rig.Ends() - endsBefore);
        bare.push_back(perReport * static_cast<double>(reports) + 10.0 * ends);
        reportCount = static_cast<double>(reports);
        withWrites.push_back(all);
        writes.push_back(std::max(0.0, all - alone));
        state.SetIterationTime(alone / 1e3);
        benchwnd::PumpUntil([] { return false; }, 5);
    }
    const double f = Median(followUp), wr = Median(writes), b = Median(bare);
    state.counters["followup_ms"] = f;
    state.counters["frame_ms"] = 1000.0 / 60;
    state.counters["frame_ratio"] = f / (1000.0 / 60);
    state.counters["layout_paint_ms"] = Median(paint);
    state.counters["with_writes_ms"] = Median(withWrites);
    state.counters["writes_ms"] = wr;
    state.counters["reports"] = reportCount;
    state.counters["report_times_ms"] = b;
    state.counters["write_ratio"] = b > 0 ? wr / b : 0;
    state.counters["goal_write_ratio"] = 1.1;
}
BENCHMARK(BM_KeyboardKeyFollowUpAfterOk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
