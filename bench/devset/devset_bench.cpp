// The device settings window in this process, beside Dravik's main window on a device host with its
// filter drivers and the default set.
//
// BM_OpenWindow: from loading the profile and constructing the window to its first painted frame, with its
// window init done (profile, macro and light index read, the key shown). Goal: at most 1.2 x the same-run
// baseline, creating and painting the same skin in a bare window that reads no file.
// BM_CapturedKeyRepaint: an X key event fed to the window while it captures a key, to the key field
// repainted. Goal: p99 within one 16 ms frame; the baseline sets the same text on the field and repaints.
// BM_MainWindowStallWhileOpen: the longest gap of a 5 ms timer on the UI thread while the window runs
// modally over the main window (its lights streaming, keys being captured). Goal: under 16 ms; the baseline
// is the same timer over the main window alone.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/window_bench_support.h"
#include "device_io/json_file.h"
#include "devices/list_controls.h"
#include "devset/brenx_device_set_wnd.h"
#include "emulator/drivers/driver_host.h"
#include "platform/hid/host/host_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchwnd::PumpUntil;

constexpr int kKey = 22;  // key "1" of the host keyboard

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrdevsetbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        host.Devices().PlugDefaults();
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        ok = PumpUntil([&] { return wnd->IsBootstrapped() && wnd->KeyboardChannel().IsOpen(); }, 10000);
        PumpUntil([] { return false; }, 1000);  // the default devices open and settle
        profilePath = CMainWnd::GetUserDataFolder().str() + wnd->currentProfileName.str() + ".json";
        // A macro library of some size, as the window reads it at its start.
        Json::Value macros;
        for (int i = 0; i < 40; ++i) {
            Json::Value e;
            e["Guid"] = "bench_" + std::to_string(i);
            e["MacroName"] = "Macro " + std::to_string(i);
            macros["MacroInfo"].append(e);
        }
        CJsonFile::Save(CMainWnd::GetUserDataFolder().str() + "brenx_macro.config", macros);
        // The key holds Ctrl+1, so the window opens capturing it.
        Json::Value profile = CJsonFile::Load(profilePath);
        profile["Device"][0]["KeyList"][kKey]["Assignment"] = 0x20011E;
        CJsonFile::Save(profilePath, profile);
    }
    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
    std::string profilePath;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmarks
    return *rig;
}

// The same skin in a window that does nothing with it.
class CBareSkinWnd : public WindowImplBase {
public:
    LPCTSTR GetWindowClassName() const override { return _T("BareSkinWnd"); }
    CDuiString GetSkinFile() override { return _T("brenxdeviceset.xml"); }
    CControlUI* CreateControl(LPCTSTR pstrClass) override {
        return pstrClass && StrEqNoCase(pstrClass, "ComboEditContainerElement") ? new CComboEditContainerElementUI() : nullptr;
    }
};

template <class W>
double OpenAndPaint(const std::function<void(W&)>& setUp) {
    const auto t0 = Clock::now();
    W w;
    w.Create(TheRig().wnd->GetHWND(), _T("DeviceSetWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572);
    setUp(w);
    PumpUntil([&] { return !w.GetPaintManager()->IsFirstLayoutPending(); });
    w.GetPaintManager()->Render();
    const double ms = Ms(Clock::now() - t0);
    ::DestroyWindow(w.GetHWND());
    QCoreApplication::processEvents();
    return ms;
}

std::unique_ptr<CBrenxDeviceSetWnd> OpenKeyWindow(const Json::Value& profile) {
    auto w = std::make_unique<CBrenxDeviceSetWnd>(0);
    w->Create(TheRig().wnd->GetHWND(), _T("DeviceSetWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572);
    w->SetDeviceDataByIndex(std::vector<int>(126, 1), kDeviceSetKeys, profile, CDuiString(TheRig().profilePath), kKey, 1, 0, 96);
    return w;
}

void FeedKey(QWidget* widget, int evdev) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, static_cast<quint32>(evdev + 8), 0, 0);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, static_cast<quint32>(evdev + 8), 0, 0);
    QCoreApplication::sendEvent(widget, &release);
}

constexpr int kLetters[] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

void BM_OpenWindow(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    std::vector<double> ours, bare;
    for (auto _ : state) {
        // The caller has read the profile before it constructs the window.
        Json::Value profile = CJsonFile::Load(rig.profilePath);
        ours.push_back(OpenAndPaint<CBrenxDeviceSetWnd>([&](CBrenxDeviceSetWnd& w) {
            w.SetDeviceDataByIndex(std::vector<int>(126, 1), kDeviceSetKeys, std::move(profile), CDuiString(rig.profilePath), kKey,
                                   1, 0, 96);
        }));
        bare.push_back(OpenAndPaint<CBareSkinWnd>([](CBareSkinWnd&) {}));
        state.SetIterationTime(ours.back() / 1000.0);
    }
    const double a = Percentile(ours, 0.5), b = Percentile(bare, 0.5);
    state.counters["median_ms"] = a;
    state.counters["bare_skin_median_ms"] = b;
    state.counters["ratio_to_bare_skin"] = b > 0 ? a / b : 0;
    state.counters["goal_ratio"] = 1.2;
}
BENCHMARK(BM_OpenWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_CapturedKeyRepaint(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    auto w = OpenKeyWindow(CJsonFile::Load(rig.profilePath));
    std::vector<double> captured, direct;
    QTimer::singleShot(0, [&] {
        PumpUntil([&] { return !w->GetPaintManager()->IsFirstLayoutPending(); });
        CPaintManagerUI* pm = w->GetPaintManager();
        CControlUI* field = pm->FindControl("com_kbNormalkey_edit");
        pm->Render();
        int i = 0;
        for (auto _ : state) {
            const int evdev = kLetters[i++ % 26];
            const auto t0 = Clock::now();
            FeedKey(w->GetWidget(), evdev);
            pm->Render();  // the frame that shows it
            captured.push_back(Ms(Clock::now() - t0));
            // Baseline: the same change of the field without the key's way through the hook.
            const auto t1 = Clock::now();
            field->SetText(i % 2 ? "keyboard_key_Q" : "keyboard_key_W");
            pm->Render();
            direct.push_back(Ms(Clock::now() - t1));
            state.SetIterationTime(captured.back() / 1000.0);
        }
        w->Close(0);
    });
    w->ShowModal();
    state.counters["p99_ms"] = Percentile(captured, 0.99);
    state.counters["direct_p99_ms"] = Percentile(direct, 0.99);
    state.counters["ratio_p99_to_direct"] = Percentile(direct, 0.99) > 0 ? Percentile(captured, 0.99) / Percentile(direct, 0.99) : 0;
    state.counters["goal_p99_ms"] = 16;
}
BENCHMARK(BM_CapturedKeyRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

// The longest gap, beyond its period, of a 5 ms timer on the UI thread while act runs for seconds.
double LongestStallMs(double seconds, const std::function<void()>& tick) {
    auto longest = Clock::duration::zero();
    auto last = Clock::now();
    const auto end = last + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, now - last - std::chrono::milliseconds(5));
        last = now;
        if (tick) tick();
    });
    probe.start(5);
    PumpUntil([&] { return Clock::now() >= end; }, static_cast<int>(seconds * 1000) + 1000);
    probe.stop();
    return Ms(longest);
}

void BM_MainWindowStallWhileOpen(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    for (auto _ : state) {
        const double alone = LongestStallMs(3.0, {});
        double open = 0;
        auto w = OpenKeyWindow(CJsonFile::Load(rig.profilePath));
        QTimer::singleShot(0, [&] {
            PumpUntil([&] { return !w->GetPaintManager()->IsFirstLayoutPending(); });
            int n = 0;
            open = LongestStallMs(3.0, [&] {
                if (++n % 10 == 0) FeedKey(w->GetWidget(), kLetters[(n / 10) % 26]);  // a key every 50 ms
            });
            w->Close(0);
        });
        w->ShowModal();
        state.SetIterationTime(6.0);
        state.counters["longest_stall_ms"] = open;
        state.counters["main_window_alone_ms"] = alone;
        state.counters["ratio_to_alone"] = alone > 0 ? open / alone : 0;
    }
    state.counters["goal_ms"] = 16;
}
BENCHMARK(BM_MainWindowStallWhileOpen)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
