// The key names of the host pictures and the light write after a listed device's lighting page, on the
// device host (1 ms per report each way, as a full-speed USB endpoint).
//
// BM_KeyListsRebuild: the host mouse's key list and tooltips and all 126 keyboard marks rebuilt, every
// key on a macro of a library of 100. Goal: at most 0.5 x one layout and paint of the main window,
// measured side by side in the same run.
//
// BM_LightWriteAfterOk: from OK in the lighting page the logo opens to the last report of the light write
// on the keyboard. Goal: at most 1.1 x the bare light write (its reports and the 10 ms wait at its end),
// measured side by side.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "app/main_wnd.h"
#include "bench/window_bench_support.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRowKeyboard1205 = 9;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrkeynamesbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        auto ids = host.Devices().Plug("keyboard-1205");
        if (ids.empty()) return;
        keyboard = ids[0];
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        if (!benchwnd::PumpUntil([&] {
                return wnd->IsBootstrapped() && wnd->firstScanDone.load() && Device() && Device()->CommandChannel().IsOpen();
            }, 10000))
            return;
        benchwnd::PumpUntil([] { return false; }, 600);  // the open timers run, the game modes are reported
        if (!wnd->HasGameMode() || wnd->GetShownGameModeIndex() < 0) return;
        Row()->SetSelected(true);
        TNotifyUI msg;
        msg.sType = "selectchanged";
        msg.pSender = wnd->GetPaintManager()->FindSubControlByName(Row(), "device_select");
        wnd->Notify(msg);
        if (wnd->GetSelectedDevice() != Device()) return;
        // A library of 100 macros, and every host key on one of them.
        std::string macros = R"({"MacroInfo": [)";
        for (int i = 0; i < 100; ++i) macros += (i ? "," : "") + std::string(R"({"MacroName": "Macro )") + std::to_string(i) + "\"}";
        std::ofstream(CMainWnd::GetUserDataFolder().str() + "brenx_macro.config") << macros << "]}";
        for (auto* table : {&HostSettings().mouseKeyTables[0], &HostSettings().keyboardKeyTables[0]})
            for (std::size_t k = 0; k < 126; ++k) {
                (*table)[k * 3] = 0x70;
                (*table)[k * 3 + 1] = static_cast<std::uint8_t>(k % 100);
                (*table)[k * 3 + 2] = 0;
            }
        wnd->LoadMacroNames();
        host.Devices().SetDelayAll(1);
        ok = wnd->MacroNameList.size() == 100;
    }
    CDeviceOptionUI* Row() {
        auto* list = static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("device_select_layout"));
        return list && kRowKeyboard1205 < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(kRowKeyboard1205)) : nullptr;
    }
    CKorvaneUSBDevice* Device() { return Row() ? Row()->GetDevice() : nullptr; }
    std::uint32_t Writes() { return host.Devices().Snapshot(keyboard)->commandCounts[0x06]; }

    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
    int keyboard = 0;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmark
    return *rig;
}

void BM_KeyListsRebuild(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window or the keyboard did not start");
    CPaintManagerUI* pm = rig.wnd->GetPaintManager();
    double subject = 0, baseline = 0;
    int n = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        pm->GetRoot()->NeedUpdate();
        pm->Invalidate();
        pm->Render();
        baseline += Seconds(Clock::now() - t0);

        t0 = Clock::now();
        rig.wnd->BuildMouseKeyInfoList(0);
        rig.wnd->UpdateKeyboardKeyMarks(0);
        const double took = Seconds(Clock::now() - t0);
        subject += took;
        ++n;
        state.SetIterationTime(took);
    }
    state.counters["rebuild_ms"] = subject / n * 1e3;
    state.counters["layout_paint_ms"] = baseline / n * 1e3;
    state.counters["ratio"] = subject / baseline;
    state.counters["goal_ratio"] = 0.5;
}
BENCHMARK(BM_KeyListsRebuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_LightWriteAfterOk(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window or the keyboard did not start");
    CKorvaneUSBDevice* d = rig.Device();
    GameModeState& g = rig.wnd->GameModes();
    double subject = 0, baseline = 0;
    int n = 0;
    std::uint32_t colour = 0xFF00FF00;
    for (auto _ : state) {
        // Baseline: the bare light write.
        const std::uint32_t before = rig.Writes();
        auto t0 = Clock::now();
        d->BeginDeviceWrite();
        d->WriteLightSettings(rig.wnd->GetShownGameModeIndex(), g.activeIndex, g.barGameCount, 1920, 1080);
        d->EndDeviceWrite();
        const std::uint32_t reports = rig.Writes() - before;
        baseline += Seconds(Clock::now() - t0);

        // OK in the lighting page, to the last of the same reports on the keyboard: a watcher off the UI
        // thread notes when it arrives, since the window's follow-up goes on after the write.
        colour ^= 0x00FFFF00;
        Clock::time_point ok{}, landed{};
        // The watcher alone says it landed: stopping it on the window's own sight of the writes could
        // end it before it noted the time.
        std::atomic<bool> armed{false}, stop{false}, seen{false};
        std::atomic<std::uint32_t> target{0};
        std::thread watcher([&] {
            while (!stop.load()) {
                if (armed.load() && rig.Writes() >= target.load()) {
                    landed = Clock::now();
                    seen = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        QObject scope;
        auto* poll = new QTimer(&scope);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            HWND hwnd = rig.wnd->OpenEditorHandle();
            auto* w = hwnd ? dynamic_cast<WindowImplBase*>(CWindowWnd::FromHandle(hwnd)) : nullptr;
            if (!w || w->GetPaintManager()->IsFirstLayoutPending()) return;
            poll->stop();
            CPaintManagerUI* pm = w->GetPaintManager();
            auto* palette = static_cast<CColorPaletteUI*>(pm->FindControl("area_light_Color_Pallet")->GetInterface(DUI_CTR_COLORPALETTE));
            palette->SetSelectColor(colour);
            pm->SendNotify(palette, DUI_MSGTYPE_COLORCHANGED);
            target = rig.Writes() + reports;
            ok = Clock::now();
            armed = true;
            pm->FindControl("Okbtn")->Activate();
        });
        poll->start(2);
        rig.wnd->OpenDeviceSetForKey(0);
        const bool done = benchwnd::PumpUntil([&] { return seen.load(); }, 3000);
        stop = true;
        watcher.join();
        if (!done) return state.SkipWithError("the write after OK did not land");
        const double took = Seconds(landed - ok);
        subject += took;
        ++n;
        state.SetIterationTime(took);
        benchwnd::PumpUntil([] { return false; }, 50);
    }
    state.counters["after_ok_ms"] = subject / n * 1e3;
    state.counters["bare_write_ms"] = baseline / n * 1e3;
    state.counters["ratio"] = subject / baseline;
    state.counters["goal_ratio"] = 1.1;
}
BENCHMARK(BM_LightWriteAfterOk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
