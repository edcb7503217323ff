// Dravik's main window in this process on a device host with the host keyboard, mouse, pad, headset and
// hub and three listed devices, every device on a 1 ms link (one report each way takes 1 ms).
//
// BM_ApplyFiveGamesToListedKeyboard: the five bar games, ten macro keys each, applied to the listed
// keyboard (UWM_APPLY_GAMEMODE_MSG's work), against the device transactions alone: the same records, key
// tables and macros written through the same write sequence from a plan made beforehand, measured in
// turn with the apply in the same run (the ratio is the median of each turn's). Goal: the apply at most
// 1.15 x the transactions.
// BM_TileClickToFilledPages: a plain click on a game tile (alternately a bar game and a library game) to
// the pages filled with that game and painted, against the time of the device reports the click sent,
// counted on the devices and timed as that many reports of the same link in the same run. Goal: at most
// 2 frames (33 ms) beyond them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "bench/window_bench_support.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/profile_data.h"
#include "devices/device_option.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/picture_buttons.h"
#include "emulator/drivers/driver_host.h"
#include "gamemode/game_mode_apply.h"
#include "platform/hid/host/host_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchwnd::PumpUntil;

constexpr int kRowKeyboard = 9;  // keyboard-1205
constexpr int kGames = 5;
constexpr int kMacroKeys = 10;
constexpr int kMacros = 10;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrgmbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        for (const char* p : {"host-keyboard", "host-mouse", "host-pad", "host-headset", "host-hub", "keyboard-1205",
                              "mouse-1215", "keyboard-1268"})
            ids[p] = host.Devices().Plug(p).at(0);
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        ok = PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load(); }) &&
             PumpUntil([&] { return Open(kRowKeyboard) && Open(7) && Open(16); });
        PumpUntil([] { return false; }, 1500);  // the devices open and settle
        host.Devices().SetDelayAll(1);
        if (ok) WriteGames();
    }
    CDeviceOptionUI* Row(int i) {
        auto* list = static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("device_select_layout"));
        return list && i < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(i)) : nullptr;
    }
    CKorvaneUSBDevice* Device(int i) { return Row(i) ? Row(i)->GetDevice() : nullptr; }
    bool Open(int i) { return Row(i) && Row(i)->IsShown() && Device(i) && Device(i)->CommandChannel().IsOpen(); }
    std::string Folder() { return CMainWnd::GetUserDataFolder().str(); }

    // Ten macros of twelve events; five bar games and a library game whose listed keyboard has ten macro
    // keys each.
    void WriteGames() {
        Json::Value index;
        for (int m = 0; m < kMacros; ++m) {
            Json::Value file, entry;
            entry["MacroName"] = file["MacroName"] = "macro " + std::to_string(m);
            entry["Guid"] = file["Guid"] = "bench" + std::to_string(m);
            for (int e = 0; e < 12; ++e) {
                Json::Value ev;
                ev["Action"] = e % 2 ? "up" : "down";
                ev["Button"] = 4 + m;
                ev["Type"] = 1;
                ev["Delay"] = "20";
                file["Events"].append(ev);
            }
            index["MacroInfo"].append(entry);
            CJsonFile::Save(Folder() + "bench" + std::to_string(m) + ".mac", file);
        }
        CJsonFile::Save(Folder() + "brenx_macro.config", index);
        const Json::Value factory = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
        const int element = kDeviceOptionTable[kRowKeyboard].profileIndex;
        Json::Value list;
        for (int g = 0; g <= kGames; ++g) {
            Json::Value entry;
            entry["game_uuid"] = "Bench" + std::to_string(g);
            entry["game_mode"] = "Bench " + std::to_string(g);
            entry["GamePosition"] = g < kGames ? 1 : 0;
            list["gamemodeinfo"].append(entry);
            Json::Value doc = factory;
            doc["Device"][element]["LightInfo"]["Red"] = 10 * g;
            for (int k = 0; k < kMacroKeys; ++k)
                doc["Device"][element]["KeyList"][k]["Assignment"] = 0x700000 | ((g + k) % kMacros) << 8;
            CJsonFile::Save(Folder() + "Bench" + std::to_string(g) + ".json", doc);
        }
        list["GmHardwareSelectIndex"] = 0;
        CJsonFile::Save(Folder() + "brenx_gm.config", list);
        // The bar holds the five games' tiles and the library page the sixth's, named by their index.
        wnd->BuildGameModeBar();
        for (int g : {1, kGames})
            if (!wnd->GetPaintManager()->FindControl(("brenx_gm_button_" + std::to_string(g)).c_str())) ok = false;
    }

    // What the apply writes into the listed keyboard, made from the same profiles beforehand.
    ListedGameModeWrite Plan() {
        ListedGameModeWrite w;
        w.kind = 1;
        w.macroCount = kMacros;
        const int element = kDeviceOptionTable[kRowKeyboard].profileIndex;
        for (int g = 0; g < kGames; ++g) {
            const Json::Value doc = CJsonFile::Load(Folder() + "Bench" + std::to_string(g) + ".json");
            const Json::Value& d = doc["Device"][element];
            std::vector<KeyListEntry> keys = ParseKeyList(JsonArray(d, "KeyList"));
            for (KeyListEntry e : keys) ResolveMacroEntry(e, kMacros, true, w.usedMacros);
            w.keyboardRecords.emplace_back(g, BuildKeyboardSettingsBlock(d, 0, true));
            w.keyTables.push_back({g, keys});
        }
        return w;
    }

    std::uint32_t Reports() {
        std::uint32_t n = 0;
        for (const auto& [name, id] : ids) {
            const auto m = host.Devices().Snapshot(id);
            for (std::uint32_t c : m->commandCounts) n += c;
        }
        return n;
    }

    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    std::map<std::string, int> ids;
    CMainWnd* wnd = nullptr;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmarks
    return *rig;
}

void BM_ApplyFiveGamesToListedKeyboard(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    CKorvaneUSBDevice* keyboard = rig.Device(kRowKeyboard);
    std::vector<double> apply, transactions, ratios;
    bool applyFirst = true;
    for (auto _ : state) {
        // In turn which goes first, so that a load that changes over the run weighs on both alike.
        double a = 0, t = 0;
        for (int half = 0; half < 2; ++half) {
            if ((half == 0) == applyFirst) {
                const auto t0 = Clock::now();
                rig.wnd->ApplyGameModeToDevice(kRowKeyboard);
                // The apply hands its writes to the keyboard's worker: it is done when they are.
                if (!PumpUntil([&] { return keyboard->Queue().Idle(); }, 20000))
                    return state.SkipWithError("the apply did not end");
                a = Ms(Clock::now() - t0);
            } else {
                ListedGameModeWrite plan = rig.Plan();
                const auto t1 = Clock::now();
                WriteGameModesToDevice(*keyboard, std::move(plan));
                t = Ms(Clock::now() - t1);
            }
        }
        applyFirst = !applyFirst;
        apply.push_back(a);
        transactions.push_back(t);
        ratios.push_back(t > 0 ? a / t : 0);
        state.SetIterationTime(a / 1000);
    }
    state.counters["apply_ms"] = Median(apply);
    state.counters["transactions_ms"] = Median(transactions);
    state.counters["ratio"] = Median(ratios);
    state.counters["goal_ratio"] = 1.15;
}
BENCHMARK(BM_ApplyFiveGamesToListedKeyboard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_TileClickToFilledPages(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    CPaintManagerUI* pm = rig.wnd->GetPaintManager();
    // One report's time on this link, in this run: 0x1C, answered, on the listed keyboard's channel.
    auto& channel = rig.Device(kRowKeyboard)->CommandChannel();
    const auto r0 = Clock::now();
    for (int i = 0; i < 20; ++i) channel.SendCommand1C();
    const double reportMs = Ms(Clock::now() - r0) / 20;
    std::vector<double> click, beyond;
    int n = 0;
    for (auto _ : state) {
        const std::string tile = "brenx_gm_button_" + std::to_string(n++ % 2 ? kGames : 1);
        TNotifyUI msg;
        msg.sType = "click";
        msg.pSender = pm->FindControl(tile.c_str());
        const std::uint32_t before = rig.Reports();
        const auto t0 = Clock::now();
        rig.wnd->Notify(msg);
        pm->Render();
        const double c = Ms(Clock::now() - t0);
        const std::uint32_t reports = rig.Reports() - before;
        click.push_back(c);
        beyond.push_back(c - reports * reportMs);
        state.SetIterationTime(c / 1000);
    }
    state.counters["click_ms"] = Median(click);
    state.counters["report_ms"] = reportMs;
    state.counters["beyond_reports_ms"] = Median(beyond);
    state.counters["goal_beyond_ms"] = 33;
}
BENCHMARK(BM_TileClickToFilledPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
