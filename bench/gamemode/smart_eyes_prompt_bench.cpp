// Dravik's main window in this process on a device host with the host keyboard and mouse, Razov Iriz
// activated and its prompts on.
//
// BM_MouseEventToPrompt: the host mouse's input event 0x0404 sent on the device host, to the scenario prompt
// it opens laid out and shown (the listener's post, the gates and the prompt's build included), against the
// same prompt window created, filled and shown directly, in turn in the same run (the ratio is the median of
// each turn's). Goal: the event to the shown prompt within two frames (33 ms).
#include <benchmark/benchmark.h>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/default_files.h"
#include "app/main_wnd.h"
#include "bench/window_bench_support.h"
#include "device_io/json_file.h"
#include "emulator/drivers/driver_host.h"
#include "gamemode/game_mode_state.h"
#include "gamemode/smart_eyes_wnd.h"
#include "gamemode/usage_statistics.h"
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

bool Shown(CSmartEyesWnd* w) { return w && ::IsWindowVisible(w->GetHWND()) && !w->GetPaintManager()->IsFirstLayoutPending(); }

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrsmarteyesbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        const std::string folder = CMainWnd::GetUserDataFolder().str();
        CUsageStatistics statistics;
        GameModeState provisioned;
        ProvisionDefaultFiles(folder, CMainWnd::GetDefaultDataFolder().str(), statistics, provisioned);
        Json::Value special = CJsonFile::Load(folder + "brenx_special_gm.config");
        special["SmartEyesInfo"]["ActivateSmartEyes"] = true;
        special["SmartEyesInfo"]["StarteSmartEyes"] = true;
        CJsonFile::Save(folder + "brenx_special_gm.config", special);
        host.Devices().Plug("host-keyboard");
        mouse = host.Devices().Plug("host-mouse").at(0);
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        ok = PumpUntil([&] { return wnd->IsBootstrapped() && wnd->MouseChannel().IsOpen(); });
        PumpUntil([] { return false; }, 1500);  // the devices open and settle
        PumpUntil([&] { return wnd->DeviceQueuesIdle(); });
        ok = ok && wnd->UsageStatistics().GetStartSmartEyes();
    }

    // The event sent, to the prompt shown; the prompt is then cancelled. Negative when none showed.
    double EventToPrompt() {
        Clock::time_point shownAt{};
        QTimer poll;  // runs inside the prompt's modal loop
        poll.setInterval(0);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            CSmartEyesWnd* p = wnd->SmartEyesPrompt();
            if (shownAt != Clock::time_point{} || !Shown(p)) return;
            shownAt = Clock::now();
            if (CControlUI* cancel = p->GetPaintManager()->FindControl("canlce_function_btn")) cancel->Activate();
        });
        poll.start();
        const auto t0 = Clock::now();
        if (!host.Devices().SendInput(mouse, 0x404)) return -1;
        PumpUntil([&] { return shownAt != Clock::time_point{} && !wnd->SmartEyesPrompt(); }, 3000);
        poll.stop();
        return shownAt == Clock::time_point{} ? -1 : Ms(shownAt - t0);
    }

    // The same prompt window created, filled and shown with no event, gate or modal loop before it.
    double BareShow() {
        const auto t0 = Clock::now();
        CSmartEyesWnd window;
        window.Create(wnd->GetHWND(), _T("SmartEyesWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572);
        window.SetMode(CSmartEyesWnd::kFunctionMode, 96, 0x0A);
        window.SetQuestionText("检测到您已启动游戏客户端,是否需要设置？");
        window.SetRowText4("鼠标DPI值修改为1000,报告率修改为500Hz");
        window.SetRowText2("设备灯光同步为光谱，同时调高亮度");
        window.CenterWindow();
        window.ShowWindow(true);
        PumpUntil([&] { return Shown(&window); }, 3000);
        const double ms = Shown(&window) ? Ms(Clock::now() - t0) : -1;
        ::DestroyWindow(window.GetHWND());
        PumpUntil([] { return false; }, 5);
        return ms;
    }

    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    int mouse = 0;
    CMainWnd* wnd = nullptr;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmarks
    return *rig;
}

void BM_MouseEventToPrompt(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start with prompts on");
    std::vector<double> event, bare, ratios;
    for (auto _ : state) {
        const double e = rig.EventToPrompt();
        const double b = rig.BareShow();
        if (e < 0 || b < 0) return state.SkipWithError("no prompt showed");
        event.push_back(e);
        bare.push_back(b);
        ratios.push_back(b > 0 ? e / b : 0);
        state.SetIterationTime(e / 1000);
    }
    state.counters["event_to_prompt_ms"] = Median(event);
    state.counters["event_to_prompt_max_ms"] = *std::max_element(event.begin(), event.end());
    state.counters["bare_show_ms"] = Median(bare);
    state.counters["ratio"] = Median(ratios);
    state.counters["goal_ms"] = 33;
}
BENCHMARK(BM_MouseEventToPrompt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
