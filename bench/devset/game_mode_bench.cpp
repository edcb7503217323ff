// The palette dialog and the game-mode page of the device settings window, headless.
//
// BM_OpenPalletDialog: from constructing the dialog to its first painted frame, its swatches read from a
// colour option file that holds every window's sections. Goal: at most 1.2 x the same-run baseline,
// creating and painting the dialog's skin in a bare window with no colour option file.
// BM_SaveGameOf100: saving one game of a list of 100 (the list read again, written, the page rebuilt and
// painted). Goal: at most 2 x the same-run baseline, loading the page for that list and painting it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/window_bench_support.h"
#include "device_io/json_file.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/pallet_dialog.h"
#include "platform/win/folders.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchwnd::PumpUntil;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string Folder() {
    static const std::string folder = [] {
        static char home[] = "/tmp/pyrgmbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, "");
        unsetenv("PYR_DEVICE_HOST");
        const std::string f = std::string(home) + "/PYR./";
        CreateFolders(f);
        return f;
    }();
    return folder;
}

// The dialog's skin in a window that does nothing with it.
class CBareSkinWnd : public WindowImplBase {
public:
    LPCTSTR GetWindowClassName() const override { return _T("BareSkinWnd"); }
    CDuiString GetSkinFile() override { return _T("GmPalletDialog.xml"); }
};

template <class W>
double OpenAndPaint(W& w, CPaintManagerUI& pm, const Clock::time_point t0) {
    w.Create(nullptr, _T(" "), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572);
    PumpUntil([&] { return !pm.IsFirstLayoutPending(); });
    pm.Render();
    const double ms = Ms(Clock::now() - t0);
    ::DestroyWindow(w.GetHWND());
    QCoreApplication::processEvents();
    return ms;
}

void BM_OpenPalletDialog(benchmark::State& state) {
    const std::string file = Folder() + "color_option_info.config";
    Json::Value options;
    for (const char* section : {"coloroption", "defaultcoloroption", "areacoloroption", "palletDialogcoloroption", "devciecoloroption"}) {
        for (int i = 0; i < 14; ++i) options["coloroptioninfo"][section][i]["color"] = "FF0099FF";
        options["coloroptioninfo"][std::string(section) + "_selectitem"] = 3;
    }
    std::vector<double> ours, bare;
    const auto openOurs = [&] {
        CJsonFile::Save(file, options);
        const auto t0 = Clock::now();
        CPalletDialog dialog("GmPalletDialog.xml", 0xFF0099FF);
        ours.push_back(OpenAndPaint(dialog, dialog.DialogPaintManager(), t0));
    };
    const auto openBare = [&] {
        std::remove(file.c_str());
        const auto t0 = Clock::now();
        CBareSkinWnd w;
        bare.push_back(OpenAndPaint(w, *w.GetPaintManager(), t0));
    };
    int i = 0;
    for (auto _ : state) {
        // Each first in turn, so that neither gains from what the other left warm.
        if (i++ % 2) {
            openOurs();
            openBare();
        } else {
            openBare();
            openOurs();
        }
        state.SetIterationTime(ours.back() / 1000.0);
    }
    const double a = Median(ours), b = Median(bare);
    state.counters["median_ms"] = a;
    state.counters["bare_skin_median_ms"] = b;
    state.counters["ratio_to_bare_skin"] = b > 0 ? a / b : 0;
    state.counters["goal_ratio"] = 1.2;
}
BENCHMARK(BM_OpenPalletDialog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_SaveGameOf100(benchmark::State& state) {
    const std::string folder = Folder();
    Json::Value list;
    list["GmHardwareSelectIndex"] = 0;
    for (int i = 0; i < 100; ++i) {
        Json::Value g;
        g["game_uuid"] = "bench_" + std::to_string(i);
        g["game_mode"] = "Game " + std::to_string(i);
        g["GamePosition"] = i < 5 ? 1 : 0;
        g["AppLink"] = 0;
        g["AppPath"] = "";
        g["AppName"] = "";
        g["GameImagePath"] = "gamemode/no_image.png";
        g["GameLEDColourRed"] = i;
        g["GameLEDColourGreen"] = 153;
        g["GameLEDColourBlue"] = 255;
        list["gamemodeinfo"].append(g);
    }
    CJsonFile::Save(folder + "brenx_gm.config", list);
    const std::string profilePath = folder + "Game.json";
    CJsonFile::Save(profilePath, CJsonFile::Load((CPaintManagerUI::GetInstancePath() + "DefaultData/DefaultGame.json").str()));
    CBrenxDeviceSetWnd w(0);
    w.Create(nullptr, _T("DeviceSetWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572);
    w.SetDeviceDataByIndex({}, kDeviceSetGameModes, CJsonFile::Load(profilePath), CDuiString(profilePath), kDeviceSetNoKey, 2, 1, 96);
    std::vector<double> save, load;
    QTimer::singleShot(0, [&] {
        PumpUntil([&] { return !w.GetPaintManager()->IsFirstLayoutPending(); });
        CPaintManagerUI* pm = w.GetPaintManager();
        CControlUI* name = pm->FindControl("game_mode_name_edit");
        int i = 0;
        for (auto _ : state) {
            const int game = 50 + i % 2;
            w.LoadGameModes(game);
            pm->Render();
            name->SetText(("Renamed " + std::to_string(i++)).c_str());
            QCoreApplication::processEvents();  // the tiles this load replaced go before the save is timed
            const auto t0 = Clock::now();
            w.SaveGameMode(game);
            pm->Render();
            QCoreApplication::processEvents();  // the old tiles go
            save.push_back(Ms(Clock::now() - t0));
            const auto t1 = Clock::now();
            w.LoadGameModes(game);
            pm->Render();
            QCoreApplication::processEvents();
            load.push_back(Ms(Clock::now() - t1));
            state.SetIterationTime(save.back() / 1000.0);
        }
        w.Close(0);
    });
    w.ShowModal();
    const double s = Median(save), l = Median(load);
    state.counters["save_median_ms"] = s;
    state.counters["load_median_ms"] = l;
    state.counters["ratio_to_load"] = l > 0 ? s / l : 0;
    state.counters["goal_ratio"] = 2.0;
}
BENCHMARK(BM_SaveGameOf100)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
