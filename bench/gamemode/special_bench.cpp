// Dravik's main window in this process on a device host with the host devices, a listed keyboard and mouse,
// and the filter-driver mouse on the emulated drivers.
//
// BM_HardwareGameModeApply: the selected hardware game applied to the filter-driver mouse (its keys into the
// drivers' remap tables, its five stages and the active stage into the sensor), against the same driver
// calls made bare on the mouse control from keys and stages read beforehand, in turn in the same run (the
// ratio is the median of each turn's). Goal: the apply at most 1.2 x the bare calls.
// BM_MinuteAfterAMouseSpecialMode: mouse special mode 2 entered and left as the mouse reports it (byte 4 of
// its status, so the window's own status reads agree with the mode); then a minute of the window's fit
// period (the 5 s fit wait shortened to 50 ms, so twelve periods run in 0.6 s). Counted: fits of the window
// from the entry on, and the settings writes and sessions the devices received once the entry and its fit
// had settled, against the same span with no special mode in the same run; `left_in_span` counts spans the
// mode did not last through. Goal: one fit (the one the entry asks for), 0 refits, and 0 device writes.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "bench/window_bench_support.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "devices/device_option.h"
#include "devices/korvane_mouse_device.h"
#include "emulator/drivers/driver_host.h"
#include "gamemode/game_mode_records.h"
#include "platform/duilib/UIDialogs.h"
#include "platform/hid/host/host_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchwnd::PumpUntil;

constexpr int kRowFilterMouse = 6;  // mouse-1193

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrspecialbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        SetMessageBoxHandlerForTesting([](const char*, const char*, UINT) { return IDOK; });
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        for (const char* p : {"host-keyboard", "host-mouse", "host-pad", "host-headset", "host-hub", "keyboard-1205",
                              "mouse-1215", "mouse-1193"})
            ids[p] = host.Devices().Plug(p).at(0);
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        ok = PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load(); }) &&
             PumpUntil([&] { return Mouse() && Mouse()->GetSensorSync(); });
        PumpUntil([] { return false; }, 1500);  // the devices open and settle
        wnd->specialFitDelayMs = 50;
    }
    CDeviceOptionUI* Row(int i) {
        auto* list = static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("device_select_layout"));
        return list && i < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(i)) : nullptr;
    }
    CKorvaneMouseDevice* Mouse() {
        return Row(kRowFilterMouse) ? dynamic_cast<CKorvaneMouseDevice*>(Row(kRowFilterMouse)->GetDevice()) : nullptr;
    }
    void Settle() { PumpUntil([&] { return wnd->DeviceQueuesIdle(); }); }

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

void BM_HardwareGameModeApply(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    CKorvaneMouseDevice* mouse = rig.Mouse();
    const int selected = rig.wnd->GameModes().hardwareSelectedIndex;
    // What the apply reads, read once for the bare calls.
    const std::string folder = CMainWnd::GetUserDataFolder().str();
    const Json::Value list = CJsonFile::Load(folder + "brenx_gm_7604.config");
    const std::string uuid = JsonStringOnly(JsonAt(JsonArray(list, "gamemodeinfo"), static_cast<Json::ArrayIndex>(selected)), "game_uuid");
    const Json::Value profile = CJsonFile::Load(folder + uuid + ".json");
    const Json::Value& element = JsonAt(JsonArray(profile, "Device"), static_cast<Json::ArrayIndex>(mouse->Profile().GetDeviceIndex()));
    const std::vector<KeyListEntry> keys = ParseKeyList(JsonArray(element, "KeyList"));
    std::vector<int> codes;
    for (int k = 0; k < 5; ++k)
        codes.push_back(std::clamp(JsonInt(JsonAt(JsonArray(JsonMember(element, "DPIStages"), "StageDPIs"), static_cast<Json::ArrayIndex>(k)), "StageDPIX"), 0, 20));
    const int active = std::clamp(JsonInt(JsonMember(element, "DPIStages"), "StageActive"), 0, 4);
    if (keys.empty()) return state.SkipWithError("the hardware game has no keys");
    std::vector<double> apply, bare, ratios;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        rig.wnd->ApplyHardwareGameMode(selected);
        rig.Settle();
        const auto t1 = Clock::now();
        mouse->BeginDeviceWrite();
        mouse->WriteKeyTable(selected, keys);
        mouse->EndDeviceWrite();
        for (int k = 0; k < 5; ++k) mouse->SensorPort().SetLevelValue(k, codes[static_cast<std::size_t>(k)]);
        mouse->SensorPort().SetReg9Top3(1);
        mouse->SensorPort().SetReg9Top3(active);
        const auto t2 = Clock::now();
        const double a = Ms(t1 - t0), b = Ms(t2 - t1);
        apply.push_back(a);
        bare.push_back(b);
        ratios.push_back(b > 0 ? a / b : 0);
        state.SetIterationTime(a / 1000);
    }
    state.counters["apply_ms"] = Median(apply);
    state.counters["bare_ms"] = Median(bare);
    state.counters["ratio"] = Median(ratios);
    state.counters["goal_ratio"] = 1.2;
}
BENCHMARK(BM_HardwareGameModeApply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_MinuteAfterAMouseSpecialMode(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    constexpr int kMinute = 12 * 50 + 100;  // twelve fit periods and a margin
    // Settings writes (command 0x06) and configuration sessions the devices received: what a game-mode
    // write sends.
    auto writes = [&] {
        double n = 0;
        for (const char* p : {"host-keyboard", "host-mouse", "host-pad", "keyboard-1205", "mouse-1215"}) {
            const auto snapshot = rig.host.Devices().Snapshot(rig.ids[p]);
            n += snapshot->commandCounts[0x06] + snapshot->sessionsBegun;
        }
        return n;
    };
    // The mouse tells its mode in byte 4 of its status (4: none). Entering by a message alone would be
    // undone by the window's next periodic status read, whose return to the bar game writes every device.
    auto report = [&](std::uint8_t kind, int activeIndex) {
        rig.host.Devices().Poke(rig.ids["host-mouse"], "status", 4, {kind});
        rig.wnd->ShowMousePower();
        PumpUntil([&] { return rig.wnd->GameModes().activeIndex == activeIndex && rig.wnd->DeviceQueuesIdle(); });
        rig.Settle();
    };
    const int barGame = rig.wnd->GameModes().activeIndex;
    std::vector<double> idleFits, idleWrites, modeFits, modeWrites;
    int entered = -1, leftInSpan = 0;
    for (auto _ : state) {
        int f0 = rig.wnd->FitCount();
        double w0 = writes();
        PumpUntil([] { return false; }, kMinute);
        rig.Settle();
        idleFits.push_back(rig.wnd->FitCount() - f0);
        idleWrites.push_back(writes() - w0);

        f0 = rig.wnd->FitCount();
        report(2, 7);
        // The entry's own fit rebuilds the bar, which rewrites the host keyboard's and mouse's profile 0:
        // part of the entry, so the span starts after it.
        PumpUntil([&] { return rig.wnd->FitCount() > f0; });
        rig.Settle();
        entered = rig.wnd->GameModes().activeIndex;
        w0 = writes();
        PumpUntil([] { return false; }, kMinute);
        rig.Settle();
        modeFits.push_back(rig.wnd->FitCount() - f0);
        modeWrites.push_back(writes() - w0);
        if (!rig.wnd->GameModes().specialActive) ++leftInSpan;
        report(4, barGame);
        state.SetIterationTime(kMinute / 1000.0);
    }
    state.counters["entered_index"] = entered;
    state.counters["left_in_span"] = leftInSpan;
    state.counters["idle_fits"] = *std::max_element(idleFits.begin(), idleFits.end());
    state.counters["idle_device_writes"] = *std::max_element(idleWrites.begin(), idleWrites.end());
    state.counters["fits"] = *std::max_element(modeFits.begin(), modeFits.end());
    state.counters["refits"] = std::max(0.0, *std::max_element(modeFits.begin(), modeFits.end()) - 1);
    state.counters["device_writes"] = *std::max_element(modeWrites.begin(), modeWrites.end());
    state.counters["goal_refits"] = 0;
    state.counters["goal_device_writes"] = 0;
}
BENCHMARK(BM_MinuteAfterAMouseSpecialMode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
