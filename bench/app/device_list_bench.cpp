// Dravik's main window in this process on a device host with its filter drivers and the default set.
//
// BM_PlugToRowShown: from a plug of a keyboard to its row shown in the device list (one monitor pass and
// the open). Goal: at most 50 ms.
// BM_PlugToPageFilled: from the plug to the keyboard's open sequence having run (its page read from the
// device; the row's 100 ms open timer included). Goal: at most 250 ms.
// BM_IdleCpuAndRss: Dravik's CPU time over 5 s of idling with the default devices open, as a share of
// one core, and the process's resident set. Goals: at most 1 % of a core, at most 100 MB. The device host
// runs in the same process: its threads are left out of the share (by their name) and given apart, so
// that its link model is not what is measured.
// Beside the share, the wake floor: on a virtual machine one thread wake costs tens of
// microseconds of CPU however little the thread does, and the wakes Dravik's pacing needs take about as
// much as the goal allows. So the wakes of Dravik's own threads over the idle time are counted, one bare
// wake is measured in the same run, and the share is given against what those wakes alone cost.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "bench/thread_cpu.h"
#include "bench/wake_floor.h"
#include "device_io/main_messages.h"
#include "bench/window_bench_support.h"
#include "app/main_wnd.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "emulator/drivers/driver_host.h"
#include "platform/hid/host/host_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRowKeyboard1268 = 16;

using benchwnd::PumpUntil;

// The device host's threads in this process (they carry its name).
std::vector<std::string> HostThreads() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "devhost") out.push_back(e.path().filename());
    }
    return out;
}

using benchcpu::ThreadsCpuSeconds;

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrdevbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        host.Devices().PlugDefaults();
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, 800, 572);
        ok = PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load(); });
        PumpUntil([] { return false; }, 1000);  // the default devices open and settle
    }
    CDeviceOptionUI* Row(int i) {
        auto* list = static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("device_select_layout"));
        return list && i < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(i)) : nullptr;
    }
    bool Shown(int i) { return Row(i) && Row(i)->IsShown(); }
    // The keyboard both plug benchmarks take off the bus and back; a second one would find no free row.
    int Keyboard() {
        if (!keyboard) {
            auto ids = host.Devices().Plug("keyboard-1268");
            keyboard = ids.empty() ? 0 : ids[0];
            PumpUntil([&] { return Shown(kRowKeyboard1268); });
        }
        return keyboard;
    }
    int keyboard = 0;

    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmarks
    return *rig;
}

void BM_PlugToRowShown(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    const std::vector<int> ids{rig.Keyboard()};
    for (auto _ : state) {
        rig.host.Devices().Unplug(ids[0]);
        if (!PumpUntil([&] { return !rig.Shown(kRowKeyboard1268); })) return state.SkipWithError("not hidden");
        PumpUntil([] { return false; }, 20);
        const auto t0 = Clock::now();
        rig.host.Devices().Replug(ids[0]);
        if (!PumpUntil([&] { return rig.Shown(kRowKeyboard1268); })) return state.SkipWithError("not shown");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_PlugToRowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PlugToPageFilled(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    const std::vector<int> ids{rig.Keyboard()};
    for (auto _ : state) {
        rig.host.Devices().Unplug(ids[0]);
        if (!PumpUntil([&] { return !rig.Shown(kRowKeyboard1268); })) return state.SkipWithError("not hidden");
        PumpUntil([] { return false; }, 20);
        const auto before = rig.host.Devices().Snapshot(ids[0])->commandCounts[0x03];
        const auto t0 = Clock::now();
        rig.host.Devices().Replug(ids[0]);
        // Checked on the UI thread between events: once the information was read, the open has run.
        if (!PumpUntil([&] { return rig.host.Devices().Snapshot(ids[0])->commandCounts[0x03] > before; }))
            return state.SkipWithError("the page was not read");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["goal_ms"] = 250;
}
BENCHMARK(BM_PlugToPageFilled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void BM_IdleCpuAndRss(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    double share = 0, hostShare = 0, wakesPerSecond = 0;
    // The light threads start 3 s after the window: the idle time is measured once they run.
    PumpUntil([] { return false; }, 3000);
    for (auto _ : state) {
        const std::vector<std::string> hostThreads = HostThreads();
        const benchwake::WakeCounter wakes(hostThreads);
        const double cpu0 = ProcessCpuSeconds(), host0 = ThreadsCpuSeconds(hostThreads);
        const auto t0 = Clock::now();
        // The event loop as Dravik runs it: asleep until a timer or message wakes it.
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const double host = ThreadsCpuSeconds(hostThreads) - host0;
        share = (ProcessCpuSeconds() - cpu0 - host) / wall;
        hostShare = host / wall;
        wakesPerSecond = static_cast<double>(wakes.Wakes()) / wall;
        state.SetIterationTime(wall);
    }
    const double bareWakeUs = benchwake::BareWakeCostUs();
    const double floor = benchwake::WakeFloorPercent(wakesPerSecond, bareWakeUs);
    state.counters["cpu_percent_of_core"] = share * 100;
    state.counters["device_host_percent"] = hostShare * 100;
    state.counters["wakes_per_second"] = wakesPerSecond;
    state.counters["bare_wake_us"] = bareWakeUs;
    state.counters["wake_floor_percent"] = floor;
    state.counters["ratio_to_wake_floor"] = floor > 0 ? share * 100 / floor : 0;
    state.counters["goal_cpu_percent"] = 1;
    state.counters["rss_mb"] = static_cast<double>(RssKb()) / 1024.0;
    state.counters["goal_rss_mb"] = 100;
}
BENCHMARK(BM_IdleCpuAndRss)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
