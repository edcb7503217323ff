// Dravik's main window on an in-process device host with the host keyboard and mouse and a listed keyboard
// and mouse, five bar games and one library game.
//
// BM_EditorOkToRebuiltBar: the editor opened from a bar game's edit button, from its OK to the list saved,
// the bar and its pages rebuilt and every open device's queue done with the game modes written again;
// measured in turn with the baseline, those device writes alone (each open listed row's game modes and
// all bar games into the host keyboard and mouse). Goal: at most 33 ms (two frames) beyond the baseline.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "bench/window_bench_support.h"
#include "device_io/device_tables.h"
#include "device_io/json_file.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "emulator/drivers/driver_host.h"
#include "platform/hid/host/host_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchwnd::PumpUntil;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrgmeditbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        for (const char* p : {"host-keyboard", "host-mouse", "host-pad", "host-headset", "host-hub", "keyboard-1205", "mouse-1215"})
            host.Devices().Plug(p);
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        ok = PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load(); }) &&
             PumpUntil([&] { return Open(9) && Open(7) && wnd->KeyboardChannel().IsOpen() && wnd->MouseChannel().IsOpen(); });
        PumpUntil([] { return false; }, 1500);  // the devices open and settle
        host.Devices().SetDelayAll(1);
        if (ok) WriteGames();
    }
    CDeviceOptionUI* Row(int i) {
        auto* list = static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("device_select_layout"));
        return list && i < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(i)) : nullptr;
    }
    bool Open(int i) {
        CDeviceOptionUI* row = Row(i);
        return row && row->IsShown() && row->GetDevice() && row->GetDevice()->CommandChannel().IsOpen();
    }
    std::string Folder() { return CMainWnd::GetUserDataFolder().str(); }
    void WriteGames() {
        const Json::Value factory = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
        Json::Value list;
        for (int g = 0; g < 6; ++g) {
            Json::Value entry;
            entry["game_uuid"] = "Bench" + std::to_string(g);
            entry["game_mode"] = "Bench " + std::to_string(g);
            entry["GamePosition"] = g < 5 ? 1 : 0;
            entry["GameImagePath"] = "gamemode/no_image.png";
            list["gamemodeinfo"].append(entry);
            CJsonFile::Save(Folder() + "Bench" + std::to_string(g) + ".json", factory);
        }
        list["GmHardwareSelectIndex"] = 1;
        CJsonFile::Save(Folder() + "brenx_gm.config", list);
        wnd->BuildGameModeBar();
        PumpUntil([&] { return wnd->DeviceQueuesIdle(); });
    }
    double Reapply() {
        const auto t0 = Clock::now();
        for (int row = kFirstDeviceControlEntry; row < kDeviceOptionCount; ++row)
            if (Open(row)) wnd->ApplyGameModeToDevice(row);
        wnd->ApplyKeyboardProfile(0, true);
        wnd->ApplyMouseProfile(0, true);
        PumpUntil([&] { return wnd->DeviceQueuesIdle(); }, 20000);
        return Ms(Clock::now() - t0);
    }
    // -1 when the editor did not open or the handler did not save.
    double EditorOk() {
        QObject scope;
        Clock::time_point t0{};
        QTimer::singleShot(0, &scope, [&] {
            CPaintManagerUI* pm = nullptr;
            PumpUntil([&] {
                pm = CPaintManagerUI::GetPaintManager("GMEditWnd");
                return pm && !pm->IsFirstLayoutPending();
            });
            CControlUI* okButton = pm ? pm->FindControl("ok_btn1") : nullptr;
            if (!okButton) return;
            t0 = Clock::now();
            okButton->Activate();
        });
        TNotifyUI msg;
        msg.sType = "click_wpedit";
        msg.pSender = wnd->GetPaintManager()->FindControl("brenx_gm_button_2");
        if (!msg.pSender) return -1;
        wnd->Notify(msg);
        PumpUntil([&] { return wnd->DeviceQueuesIdle(); }, 20000);
        return t0 == Clock::time_point{} ? -1 : Ms(Clock::now() - t0);
    }
    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmarks
    return *rig;
}

void BM_EditorOkToRebuiltBar(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not open its devices");
    std::vector<double> full, baseline, beyond;
    for (auto _ : state) {
        const double b = rig.Reapply();
        const double f = rig.EditorOk();
        if (f < 0) return state.SkipWithError("the editor did not save");
        baseline.push_back(b);
        full.push_back(f);
        beyond.push_back(f - b);
        state.SetIterationTime(f / 1000);
    }
    state.counters["editor_ok_ms"] = Median(full);
    state.counters["baseline_ms"] = Median(baseline);
    state.counters["beyond_ms"] = Median(beyond);
    state.counters["ratio"] = Median(baseline) > 0 ? Median(full) / Median(baseline) : 0;
    state.counters["goal_beyond_ms"] = 33;
}
BENCHMARK(BM_EditorOkToRebuiltBar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
