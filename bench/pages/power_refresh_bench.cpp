// The host mouse's and pad's power refresh on the device host (1 ms per report each way, as a full-speed USB
// endpoint). Goals: one refresh, from its timer to both displays changed, at most 1.1 x the two status reads
// it is made of, measured bare beside it in the same run; and the window's idle CPU with the refresh
// running at its 5 s at most 1.02 x the same window with it off, in alternating windows of the same run.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "bench/window_bench_support.h"
#include "emulator/drivers/driver_host.h"
#include "platform/hid/host/host_backend.h"

namespace {

using Clock = std::chrono::steady_clock;

bool PumpUntil(const std::function<bool()>& done, int ms = 3000) { return benchwnd::PumpUntil(done, ms); }

// The window's loop left to itself for ms, as an idle program's is.
void Idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrpowerbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        // With the keyboard there the host products, which share their numbers, each take their own rows.
        host.Devices().Plug("host-keyboard");
        if (host.Devices().Plug("host-mouse").empty() || host.Devices().Plug("host-pad").empty()) return;
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        if (!PumpUntil([&] { return wnd->IsBootstrapped() && wnd->MouseChannel().IsOpen() && wnd->MousePadChannel().IsOpen(); },
                       5000))
            return;
        PumpUntil([] { return false; }, 800);  // the channels' open timers run, and start the refresh
        host.Devices().SetDelayAll(1);
        ok = true;
    }
    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmark
    return *rig;
}

void BM_PowerRefresh(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window, the host mouse or the host pad did not start");
    double subject = 0, baseline = 0;
    int n = 0;
    for (auto _ : state) {
        // Baseline: the two status reads alone.
        BYTE mouse[5] = {}, pad[6] = {};
        auto t0 = Clock::now();
        rig.wnd->MouseChannel().ReadStatus(mouse, sizeof mouse, 0);
        rig.wnd->MousePadChannel().ReadStatus(pad, sizeof pad, 0);
        baseline += std::chrono::duration<double>(Clock::now() - t0).count();

        // The refresh: from the timer's pass to both displays changed, the reads on the devices' queues.
        t0 = Clock::now();
        rig.wnd->OnPowerRefreshTimer();
        while (!rig.wnd->MouseQueue().Idle() || !rig.wnd->MousePadQueue().Idle())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        subject += took;
        ++n;
        state.SetIterationTime(took);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (n == 0) return;
    state.counters["refresh_ms"] = subject / n * 1e3;
    state.counters["baseline_ms"] = baseline / n * 1e3;
    state.counters["ratio"] = subject / baseline;
    state.counters["goal_ratio"] = 1.1;
}
BENCHMARK(BM_PowerRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// Alternating windows of 5.2 s (a refresh pass and a little more) with the refresh off and on.
void BM_IdleCpuWithPowerRefresh(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window, the host mouse or the host pad did not start");
    constexpr int kWindowMs = 5200, kPairs = 2;
    double on = 0, off = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            ::KillTimer(rig.wnd->GetHWND(), TIMER_POWER_REFRESH);
            double c0 = ProcessCpuSeconds();
            Idle(kWindowMs);
            off += ProcessCpuSeconds() - c0;

            c0 = ProcessCpuSeconds();
            rig.wnd->StartPowerRefresh();
            Idle(kWindowMs);
            on += ProcessCpuSeconds() - c0;
        }
    }
    state.counters["cpu_on_ms"] = on * 1e3;
    state.counters["cpu_off_ms"] = off * 1e3;
    state.counters["ratio"] = off > 0 ? on / off : 0;
    state.counters["goal_ratio"] = 1.02;
}
BENCHMARK(BM_IdleCpuWithPowerRefresh)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
