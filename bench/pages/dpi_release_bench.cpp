// A DPI slider of the host mouse released to its settings block on the device: from the "valuechanged"
// notification to the new DPI in the mouse's settings memory on the device host (1 ms per report each
// way, as a full-speed USB endpoint). Goal: at most 1.1 x the delays the design itself gives this path,
// the write timer's 10 ms plus the reports of the write. Those are measured side by side in the same run as
// the baseline: the record patched by hand, then a 10 ms timer that writes the block, with nothing else.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "device_io/main_messages.h"
#include "bench/window_bench_support.h"
#include "app/main_wnd.h"
#include "device_io/json_file.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStage = 1;
constexpr std::size_t kStageDpiAt = 128 + 14 + 9 * kStage + 2;  // game mode 1's record

bool PumpUntil(const std::function<bool()>& done, int ms = 3000) { return benchwnd::PumpUntil(done, ms); }

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrdpibench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        auto ids = host.Devices().Plug("host-mouse");
        if (ids.empty()) return;
        mouse = ids[0];
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        if (!PumpUntil([&] { return wnd->IsBootstrapped() && wnd->MouseChannel().IsOpen(); }, 5000)) return;
        PumpUntil([] { return false; }, 800);  // the channel's open timer runs
        const std::string folder = CMainWnd::GetUserDataFolder().str();
        const std::string factory = CJsonFile::ReadText(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
        for (const char* name : {"GameA", "GameB"}) std::ofstream(folder + name + ".json", std::ios::binary) << factory;
        wnd->firstBarProfileName = "GameA";
        wnd->currentProfileName = "GameB";
        GameModeState& g = wnd->GameModes();
        g.gameModeKnown = 1;
        g.barGameCount = 2;
        g.shownIndex = 1;
        g.activeIndex = 1;
        wnd->LoadDevicePages();
        host.Devices().SetDelayAll(1);  // the mouse and its receiver
        slider = wnd->GetPaintManager()->FindControl(("brenx_DPI_slider_" + std::to_string(kStage)).c_str());
        ok = slider && slider->GetInterface(DUI_CTR_SLIDER);
    }
    int DeviceDpi() {
        const auto mem = host.Devices().Dump(mouse, "settings");
        return mem ? ((*mem)[kStageDpiAt] | (*mem)[kStageDpiAt + 1] << 8) : -1;
    }

    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
    CControlUI* slider = nullptr;
    int mouse = 0;
    bool ok = false;
};

// What a write sets off afterwards (the mouse's own report of the change and the window's read-back of
// it) is let pass before the next measurement, so that neither side pays for the other's.
void Settle() {
    const auto end = Clock::now() + std::chrono::milliseconds(150);
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmark
    return *rig;
}

void BM_DpiSliderReleaseToMouse(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window or the host mouse did not start");
    double subject = 0, baseline = 0;
    int n = 0, dpi = 1000;
    for (auto _ : state) {
        // Baseline: what the design waits for, and nothing else.
        dpi = dpi >= 6000 ? 1000 : dpi + 100;
        MouseSettingsBlock& block = HostSettings().mouse;
        DpiStageRecord r = GetDpiStage(block, kStage);
        r.dpiX = static_cast<std::uint16_t>(dpi);
        auto t0 = Clock::now();
        SetDpiStage(block, kStage, r);
        QTimer::singleShot(10, Qt::PreciseTimer, [&rig] { rig.wnd->WriteMouseSettingsBlock(); });
        if (!PumpUntil([&] { return rig.DeviceDpi() == dpi; })) return state.SkipWithError("the baseline write did not land");
        baseline += std::chrono::duration<double>(Clock::now() - t0).count();
        Settle();

        // The release as the slider sends it.
        dpi += 50;
        static_cast<CSliderUI*>(rig.slider)->SetValue(dpi);
        TNotifyUI msg;
        msg.sType = "valuechanged";
        msg.pSender = rig.slider;
        t0 = Clock::now();
        rig.wnd->Notify(msg);
        if (!PumpUntil([&] { return rig.DeviceDpi() == dpi; })) return state.SkipWithError("the release did not land");
        const double took = std::chrono::duration<double>(Clock::now() - t0).count();
        subject += took;
        ++n;
        state.SetIterationTime(took);
        Settle();
    }
    if (n == 0) return;
    state.counters["release_ms"] = subject / n * 1e3;
    state.counters["baseline_ms"] = baseline / n * 1e3;
    state.counters["ratio"] = subject / baseline;
    state.counters["goal_ratio"] = 1.1;
}
BENCHMARK(BM_DpiSliderReleaseToMouse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
