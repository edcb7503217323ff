// Dravik's main window in this process, without devices, building its game-mode bar from the lists.
//
// BM_BuildGameModeBar: `BuildGameModeBar` with 5 bar games, 120 library games and 12 hardware games (the
// lists read, the bar, 11 library pages and 2 hardware pages of tiles built, the active game selected),
// measured in turn with the baseline, the same build with the 5 bar games alone and no library or hardware
// games. Goal: at most 16 ms (one frame); the ratio to the baseline says what the pages cost.
// BM_RebuildGameModeBar100: 100 builds of the same lists in a row. Goal: the window's control count and
// the process's resident set unchanged after them (the set measured after 10 warm-up builds; a growth
// within 1 MB is allocator noise).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "bench/window_bench_support.h"
#include "device_io/json_file.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchwnd::PumpUntil;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

int CountControls(CControlUI* c) {
    if (!c) return 0;
    int n = 1;
    if (auto* box = dynamic_cast<CContainerUI*>(c))
        for (int i = 0; i < box->GetCount(); ++i) n += CountControls(box->GetItemAt(i));
    return n;
}

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrgmbarbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, "");
        unsetenv("PYR_DEVICE_HOST");
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        ok = PumpUntil([&] { return wnd->IsBootstrapped(); });
        PumpUntil([] { return false; }, 500);
    }
    std::string Folder() { return CMainWnd::GetUserDataFolder().str(); }
    // The lists: bar games Bench0.. with their profiles, library games and hardware games without.
    void WriteLists(int bar, int library, int hardware) {
        const Json::Value factory = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
        Json::Value list;
        for (int g = 0; g < bar + library; ++g) {
            Json::Value entry;
            entry["game_uuid"] = "Bench" + std::to_string(g);
            entry["game_mode"] = "Bench game " + std::to_string(g);
            entry["GamePosition"] = g < bar ? 1 : 0;
            entry["GameImagePath"] = "gamemode/no_image.png";
            entry["AppPath"] = "C:\\Games\\bench" + std::to_string(g) + ".exe";
            list["gamemodeinfo"].append(entry);
            if (g < bar) CJsonFile::Save(Folder() + "Bench" + std::to_string(g) + ".json", factory);
        }
        list["GmHardwareSelectIndex"] = 1;
        CJsonFile::Save(Folder() + "brenx_gm.config", list);
        Json::Value hard;
        for (int g = 0; g < hardware; ++g) {
            Json::Value entry;
            entry["game_uuid"] = "Hard" + std::to_string(g);
            entry["game_mode"] = "Hardware game " + std::to_string(g);
            hard["gamemodeinfo"].append(entry);
        }
        hard["GmHardwareSelectIndex"] = 0;
        CJsonFile::Save(Folder() + "brenx_gm_7604.config", hard);
    }
    int Controls() { return CountControls(wnd->GetPaintManager()->GetRoot()); }
    double Build() {
        const auto t0 = Clock::now();
        wnd->BuildGameModeBar();
        return Ms(Clock::now() - t0);
    }
    CMainWnd* wnd = nullptr;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig();
    return *rig;
}

void BM_BuildGameModeBar(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    std::vector<double> full, baseline, ratio;
    for (auto _ : state) {
        rig.WriteLists(5, 0, 0);
        const double b = rig.Build();
        rig.WriteLists(5, 120, 12);
        const double f = rig.Build();
        baseline.push_back(b);
        full.push_back(f);
        ratio.push_back(b > 0 ? f / b : 0);
        state.SetIterationTime(f / 1000);
    }
    state.counters["build_ms"] = Median(full);
    state.counters["baseline_ms"] = Median(baseline);
    state.counters["ratio"] = Median(ratio);
    state.counters["goal_ms"] = 16;
}
BENCHMARK(BM_BuildGameModeBar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_RebuildGameModeBar100(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    rig.WriteLists(5, 120, 12);
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) rig.Build();
        PumpUntil([] { return false; }, 50);  // controls removed with a delay are reaped
        const int controls0 = rig.Controls();
        const long rss0 = RssKb();
        const auto t0 = Clock::now();
        for (int i = 0; i < 100; ++i) rig.Build();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        PumpUntil([] { return false; }, 50);
        state.counters["controls_before"] = controls0;
        state.counters["controls_after"] = rig.Controls();
        state.counters["rss_growth_kb"] = static_cast<double>(RssKb() - rss0);
        state.counters["rss_kb"] = static_cast<double>(rss0);
    }
}
BENCHMARK(BM_RebuildGameModeBar100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
