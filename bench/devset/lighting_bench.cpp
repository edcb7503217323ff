// The lighting page of the device settings window in this process, beside Dravik's main window on a device
// host with its filter drivers and the default set.
//
// BM_IdleLightingPageShare: the UI thread's CPU while the lighting page stands open and untouched, over the
// same thread while the main window runs alone, in the same run (both idle: the devices stream their lights
// from their own threads). Goal: the open page adds at most 0.2 % of one core (editors that animate a
// preview are reported to add 7 to 35 %).
// BM_SwatchClick: a click on a colour swatch (its selection, the option file re-read, its rows replaced and
// written). Goal: at most 1.3 x the baseline, one CJsonFile load and save of the same file.
// BM_ChooseCustomLight/N: choosing a custom light of N steps (its light file read and N step rows built, the
// rows of the light chosen before gone). Goal: 1,000 steps take at most 10 x 100 steps (the ratio is
// reported by the 1,000-step run, with the 100-step median of the same run).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/window_bench_support.h"
#include "device_io/json_file.h"
#include "devset/brenx_device_set_wnd.h"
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

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The custom lights of the benchmarks: "steps_N" of N steps, and one without steps.
constexpr int kStepCounts[] = {100, 1000};

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrlightbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        host.Devices().PlugDefaults();
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        ok = PumpUntil([&] { return wnd->IsBootstrapped() && wnd->KeyboardChannel().IsOpen(); }, 10000);
        PumpUntil([] { return false; }, 1000);  // the default devices open and settle
        folder = CMainWnd::GetUserDataFolder().str();
        profilePath = folder + wnd->currentProfileName.str() + ".json";
        Json::Value index;
        Json::Value step;
        step["LEDREGMode"] = 1, step["red"] = 255, step["green"] = 80, step["blue"] = 0, step["LEDBrightness"] = 3;
        step["LEDSpeed"] = 1, step["LEDMultiColor"] = false, step["LEDDirection"] = false, step["Time"] = 500;
        step["Cyle"] = 0, step["CyleTime"] = 1, step["ActualCyle"] = 0;
        for (int n : kStepCounts) {
            Json::Value light;
            light["Guid"] = "steps_" + std::to_string(n);
            light["LightName"] = std::to_string(n) + " steps";
            for (int i = 0; i < n; ++i) light["LEDEffectList"][i] = step;
            CJsonFile::Save(folder + light["Guid"].asString() + ".light", light);
            light.removeMember("LEDEffectList");
            index["LightInfo"][0].append(light);
        }
        Json::Value none;
        none["Guid"] = "no_steps";
        none["LightName"] = "none";
        index["LightInfo"][0].append(none);
        CJsonFile::Save(folder + "brenx_light.config", index);
    }
    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
    std::string folder;
    std::string profilePath;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmarks
    return *rig;
}

// The keyboard's whole-device lighting page, run modally; act runs inside it once it is laid out.
void RunLightingPage(const std::function<void(CBrenxDeviceSetWnd&)>& act) {
    Rig& rig = TheRig();
    CBrenxDeviceSetWnd w(0);
    w.Create(rig.wnd->GetHWND(), _T("DeviceSetWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572);
    w.SetDeviceDataByIndex(std::vector<int>(126, 1), kDeviceSetLighting, CJsonFile::Load(rig.profilePath),
                           CDuiString(rig.profilePath), 0, 1, 0, 96);
    QTimer::singleShot(0, [&] {
        PumpUntil([&] { return !w.GetPaintManager()->IsFirstLayoutPending(); });
        w.GetPaintManager()->Render();
        act(w);
        w.Close(0);
    });
    w.ShowModal();
    QCoreApplication::processEvents();
}

// The UI thread's share of one core, in percent, over seconds of its loop waiting for work as Dravik's does.
double UiSharePercent(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = Clock::now();
    loop.exec();
    return 100.0 * (ThreadCpuSeconds() - cpu0) / std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_IdleLightingPageShare(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    std::vector<double> alone, open;
    for (auto _ : state) {
        alone.push_back(UiSharePercent(3.0));
        RunLightingPage([&](CBrenxDeviceSetWnd&) {
            UiSharePercent(0.3);  // the first paints settle
            open.push_back(UiSharePercent(3.0));
        });
        state.SetIterationTime(6.3);
    }
    const double a = Median(alone), o = Median(open);
    state.counters["ui_share_alone_pct"] = a;
    state.counters["ui_share_page_open_pct"] = o;
    state.counters["added_pct_of_a_core"] = o - a;
    state.counters["goal_added_pct"] = 0.2;
}
BENCHMARK(BM_IdleLightingPageShare)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

void BM_SwatchClick(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    const std::string file = rig.folder + "color_option_info.config";
    std::vector<double> click, baseline;
    RunLightingPage([&](CBrenxDeviceSetWnd& w) {
        CPaintManagerUI* pm = w.GetPaintManager();
        CControlUI* swatches[] = {pm->FindControl("default_color_option_2"), pm->FindControl("default_color_option_3")};
        swatches[0]->Activate();  // the file exists from here on
        int i = 0;
        for (auto _ : state) {
            const auto t0 = Clock::now();
            swatches[++i % 2]->Activate();
            click.push_back(Ms(Clock::now() - t0));
            const auto t1 = Clock::now();
            CJsonFile::Save(file, CJsonFile::Load(file));
            baseline.push_back(Ms(Clock::now() - t1));
            state.SetIterationTime(click.back() / 1000.0);
        }
    });
    const double c = Median(click), b = Median(baseline);
    state.counters["click_median_ms"] = c;
    state.counters["load_and_save_median_ms"] = b;
    state.counters["ratio_to_load_and_save"] = b > 0 ? c / b : 0;
    state.counters["goal_ratio"] = 1.3;
}
BENCHMARK(BM_SwatchClick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_ChooseCustomLight(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    const int builtIn = 16;
    std::vector<double> times[2];
    RunLightingPage([&](CBrenxDeviceSetWnd& w) {
        CPaintManagerUI* pm = w.GetPaintManager();
        auto* list = static_cast<CListUI*>(pm->FindControl("light_name_list")->GetInterface(DUI_CTR_LIST));
        const auto check = [&](int row) { static_cast<CContainerUI*>(list->GetItemAt(row))->GetItemAt(0)->Activate(); };
        for (auto _ : state) {
            // Both sizes in turn, each chosen after the light without steps.
            for (int k = 0; k < 2; ++k) {
                check(builtIn + 2);
                QCoreApplication::processEvents();
                const auto t0 = Clock::now();
                check(builtIn + k);
                QCoreApplication::processEvents();  // what the choice removed goes too
                times[k].push_back(Ms(Clock::now() - t0));
            }
            state.SetIterationTime(times[1].back() / 1000.0);
        }
    });
    const double small = Median(times[0]), large = Median(times[1]);
    state.counters["steps_100_median_ms"] = small;
    state.counters["steps_1000_median_ms"] = large;
    state.counters["ratio_1000_to_100"] = small > 0 ? large / small : 0;
    state.counters["goal_ratio"] = 10;
}
BENCHMARK(BM_ChooseCustomLight)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
