// The DPI stage buttons of a listed mouse and the host mouse's surface calibration, on the device host with
// 1 ms per report each way (a full-speed USB endpoint).
// - A single click on a stage button: from the click to the end of the settings write on the mouse. Goal:
//   within the double-click time plus 1.1 x the write's own report time, measured side by side in the same
//   run as the baseline (a timer of the double-click time that runs the same write, with nothing else).
//   And none of 200 double clicks switches its stage.
// - A calibration started in the calibration window: from "start" to the finished page. Goal: within the
//   host's calibration time (and the window's 100 ms result timer) plus 1.1 x the start and read report
//   times, which are measured on the same channel in the same run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/main_wnd.h"
#include "bench/window_bench_support.h"
#include "device_io/main_messages.h"
#include "devices/device_option.h"
#include "devices/korvane_mouse_device.h"
#include "devset/brenx_mouse_correct_wnd.h"
#include "emulator/drivers/driver_host.h"
#include "platform/hid/host/host_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRowMouse1253 = 12;
constexpr int kDoubleClickMs = 150;
constexpr std::uint32_t kCalibrationMs = 200;

bool PumpUntil(const std::function<bool()>& done, int ms = 5000) { return benchwnd::PumpUntil(done, ms); }
void Pump(int ms) { PumpUntil([] { return false; }, ms); }
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrstagebench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        const auto hostMouse = host.Devices().Plug("host-mouse");
        const auto listed = host.Devices().Plug("mouse-1253");
        if (hostMouse.empty() || listed.empty()) return;
        hostMouseId = hostMouse[0];
        listedId = listed[0];
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        if (!PumpUntil([&] {
                return wnd->IsBootstrapped() && wnd->firstScanDone.load() && wnd->MouseChannel().IsOpen() && Mouse() &&
                       Mouse()->CommandChannel().IsOpen();
            }, 10000))
            return;
        Pump(800);  // the channels' open timers run
        auto* list = static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("device_select_layout"));
        auto* row = static_cast<CDeviceOptionUI*>(list->GetItemAt(kRowMouse1253));
        row->SetSelected(true);
        TNotifyUI msg;
        msg.sType = "selectchanged";
        msg.pSender = wnd->GetPaintManager()->FindSubControlByName(row, "device_select");
        wnd->Notify(msg);
        if (wnd->GetSelectedDevice() != Mouse() || !wnd->HasGameMode() || wnd->GetShownGameModeIndex() < 0) return;
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(kDoubleClickMs);
        host.Devices().SetDelayAll(1);
        host.Devices().SetCalibration(hostMouseId, kCalibrationMs, 0x2A, 0x11);
        ok = true;
    }
    CKorvaneMouseDevice* Mouse() {
        auto* list = static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("device_select_layout"));
        auto* row = list && kRowMouse1253 < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(kRowMouse1253)) : nullptr;
        return row ? dynamic_cast<CKorvaneMouseDevice*>(row->GetDevice()) : nullptr;
    }
    std::uint32_t WritesEnded() { return host.Devices().Snapshot(listedId)->sessionsEnded; }
    int Stage4() { return Mouse()->GetDpiStages().at(4).enabled; }
    void Notify(const char* type, int n) {
        TNotifyUI msg;
        msg.sType = type;
        msg.pSender = wnd->GetPaintManager()->FindSubControlByName(Mouse(), ("dpi_btn_" + std::to_string(n)).c_str());
        if (msg.sType == DUI_MSGTYPE_CLICK) wnd->OnClickNotify(msg);
        else wnd->OnDbClickNotify(msg);
    }

    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
    int hostMouseId = 0, listedId = 0;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmark
    return *rig;
}

void BM_DpiStageSingleClickToMouse(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window or the mice did not start");
    double subject = 0, baseline = 0;
    int n = 0;
    for (auto _ : state) {
        std::uint32_t ended = rig.WritesEnded();
        auto t0 = Clock::now();
        QTimer::singleShot(kDoubleClickMs, Qt::PreciseTimer, [&rig] { rig.wnd->WriteSelectedDeviceSettings(rig.Mouse()); });
        if (!PumpUntil([&] { return rig.WritesEnded() > ended; })) return state.SkipWithError("the baseline write did not end");
        baseline += Ms(Clock::now() - t0);
        Pump(30);

        const int before = rig.Stage4();
        ended = rig.WritesEnded();
        t0 = Clock::now();
        rig.Notify(DUI_MSGTYPE_CLICK, 4);
        if (!PumpUntil([&] { return rig.WritesEnded() > ended; })) return state.SkipWithError("the click's write did not end");
        const double took = Ms(Clock::now() - t0);
        if (rig.Stage4() == before) return state.SkipWithError("the click did not switch stage 4");
        subject += took;
        ++n;
        state.SetIterationTime(took / 1e3);
        Pump(30);
    }
    if (n == 0) return;
    // What the click does besides the write: the stage saved to the profile file.
    const auto t = Clock::now();
    for (int i = 0; i < 10; ++i) rig.Mouse()->SaveProfile();
    state.counters["profile_save_ms"] = Ms(Clock::now() - t) / 10;
    state.counters["click_ms"] = subject / n;
    state.counters["baseline_ms"] = baseline / n;
    // The part of each above the double-click time: what the click adds to the write.
    state.counters["write_ratio"] = (subject / n - kDoubleClickMs) / (baseline / n - kDoubleClickMs);
    state.counters["goal_ratio"] = 1.1;
}
BENCHMARK(BM_DpiStageSingleClickToMouse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DpiStageDoubleClicksSwitchNothing(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window or the mice did not start");
    int switched = 0, dialogs = 0, n = 0;
    for (auto _ : state) {
        const int before = rig.Stage4();
        const std::uint32_t ended = rig.WritesEnded();
        QTimer::singleShot(0, [&] {
            if (CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("DpiColorSetWnd")) {
                ++dialogs;
                pm->FindControl("cancel_btn")->Activate();
            }
        });
        rig.Notify(DUI_MSGTYPE_CLICK, 4);
        rig.Notify(DUI_MSGTYPE_DBCLICK, 4);
        Pump(kDoubleClickMs + 40);
        if (rig.Stage4() != before || rig.WritesEnded() != ended) ++switched;
        ++n;
    }
    state.counters["double_clicks"] = n;
    state.counters["switched"] = switched;
    state.counters["colour_dialogs"] = dialogs;
    state.counters["goal_switched"] = 0;
}
BENCHMARK(BM_DpiStageDoubleClicksSwitchNothing)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_CalibrationStartToFinishedPage(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window or the mice did not start");
    double subject = 0, reports = 0;
    int n = 0;
    bool ran = false;
    QTimer::singleShot(0, [&] {
        PumpUntil([] { return CPaintManagerUI::GetPaintManager("BrenxMoueseCorrectWnd") != nullptr; });
        CPaintManagerUI* pm = CPaintManagerUI::GetPaintManager("BrenxMoueseCorrectWnd");
        auto* w = pm ? dynamic_cast<CBrenxMoueseCorrectWnd*>(CWindowWnd::FromHandle(pm->GetPaintWindow())) : nullptr;
        if (!w) return;
        PumpUntil([&] { return !pm->IsFirstLayoutPending(); });
        auto* status = static_cast<CTabLayoutUI*>(pm->FindControl("correct_status")->GetInterface(DUI_CTR_TABLAYOUT));
        CDeviceCommandChannel& channel = rig.wnd->MouseChannel();
        for (auto _ : state) {
            // The reports alone: the start and the read of the result, on the same channel.
            auto t0 = Clock::now();
            channel.StartCalibration();
            BYTE bytes[2] = {};
            channel.ReadSettings(bytes, 2, 66);
            reports += Ms(Clock::now() - t0);
            Pump(static_cast<int>(kCalibrationMs) + 150);  // that calibration ends before the next starts

            TNotifyUI msg;
            msg.sType = DUI_MSGTYPE_CLICK;
            msg.pSender = pm->FindControl("start_correct_name_btn");
            t0 = Clock::now();
            w->OnClick(msg);
            if (!PumpUntil([&] { return status->GetCurSel() == 2; })) break;
            const double took = Ms(Clock::now() - t0);
            subject += took;
            ++n;
            state.SetIterationTime(took / 1e3);
        }
        ran = true;
        TNotifyUI close;
        close.sType = DUI_MSGTYPE_CLICK;
        close.pSender = pm->FindControl("closebtn");
        w->OnClick(close);
    });
    TNotifyUI open;
    open.sType = DUI_MSGTYPE_CLICK;
    open.pSender = rig.wnd->GetPaintManager()->FindControl("brenx_mouse_correct_btn");
    rig.wnd->OnClickNotify(open);
    if (!ran || n == 0) return state.SkipWithError("the calibration window did not run");
    const double designed = kCalibrationMs + CBrenxMoueseCorrectWnd::kResultDelayMs;
    state.counters["start_to_page2_ms"] = subject / n;
    state.counters["designed_wait_ms"] = designed;
    state.counters["reports_ms"] = reports / n;
    state.counters["report_ratio"] = (subject / n - designed) / (reports / n);
    state.counters["goal_ratio"] = 1.1;
}
BENCHMARK(BM_CalibrationStartToFinishedPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
