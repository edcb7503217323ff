// The macro page of the device settings window, headless in this process.
//
// BM_RecordedDelays: 1,000 keys fed as timestamped Qt events 1 to 500 ms apart, queued as the window system
// queues them, with every tenth one held up 20 ms before the window takes it. Goal: each recorded delay
// within 1 ms (the tick) of the interval between its input and the next. The same-run baseline stamps the
// inputs when the hook layer hands them over instead, as a recorder that takes the time itself would.
// BM_EventHandlerAt1999Rows: one recorded key's handler with 1,999 rows in the list. Goal: p99 at most 1 ms
// (the report interval of a full-speed USB keyboard); the baseline is the same handler on an empty list.
// BM_DelayKeystroke: one keystroke in a delay edit of a 2,000-event macro, which writes the macro's file.
// Goal: at most 1.3 x one CJsonFile::Save of the same document, measured beside it.
// BM_LoadMacro: selecting a 2,000-event macro, which builds its rows. Goal: at most 20 x selecting a
// 100-event one (no worse than in proportion), measured beside it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/main_wnd.h"
#include "device_io/hook_messages.h"
#include "device_io/json_file.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/macro_event_rows.h"
#include "platform/hook/hook.h"
#include "platform/win/folders.h"
#include "platform/win/time.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

bool PumpUntil(const std::function<bool()>& done, int ms = 10000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The letters' evdev numbers: a run of distinct keys, so that no press repeats the one before it.
constexpr int kLetters[] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

struct Process {
    Process() {
        static char home[] = "/tmp/pyrmacrobench.XXXXXX";
        if (mkdtemp(home))
            for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) setenv(var, home, 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
        CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + "skin/").GetData());
        CResourceManager::GetInstance()->LoadResource("res.xml");
        CResourceManager::GetInstance()->LoadLanguage("lan_en.xml");
        RegisterHookMessages();
        RegisterControlFactories();
        folder = ::GetUserDataFolder();
        profilePath = folder + "Game.json";
        CJsonFile::Save(profilePath, CJsonFile::Load(CPaintManagerUI::GetInstancePath().str() + "DefaultData/DefaultGame.json"));
    }
    // A library of three macros: "m0" with `first` events, "m1" with `second`, "m2" empty.
    void WriteLibrary(int first, int second) const {
        Json::Value index;
        for (int i = 0; i < 3; ++i) {
            Json::Value e;
            e["Guid"] = std::string("m").append(std::to_string(i));
            e["MacroName"] = "Macro " + std::to_string(i);
            index["MacroInfo"].append(e);
        }
        CJsonFile::Save(folder + "brenx_macro.config", index);
        for (auto [guid, n] : {std::pair{"m0", first}, {"m1", second}, {"m2", 0}}) {
            Json::Value mac;
            for (int i = 0; i < n; ++i) {
                Json::Value e;
                e["Action"] = i % 2 ? "up" : "down";
                e["Button"] = 4 + (i / 2) % 26;
                e["Delay"] = std::to_string(1 + i % 500);
                e["Type"] = 10;
                mac["Events"].append(e);
            }
            mac["Guid"] = guid;
            mac["MacroName"] = "Macro";
            mac["Version"] = 64;
            CJsonFile::Save(folder + guid + ".mac", mac);
        }
    }
    std::string folder;
    std::string profilePath;
};

Process& TheProcess() {
    static Process* p = new Process;
    return *p;
}

// Runs act inside the modal window once its window init is done, on the macro page.
void InWindow(const std::function<void(CBrenxDeviceSetWnd&)>& act) {
    Process& p = TheProcess();
    CBrenxDeviceSetWnd w(0);
    w.Create(nullptr, _T("DeviceSetWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572);
    w.SetDeviceDataByIndex({}, kDeviceSetKeys, CJsonFile::Load(p.profilePath), CDuiString(p.profilePath), 3, 2, 1, 96);
    QTimer::singleShot(0, [&] {
        PumpUntil([&] { return !w.GetPaintManager()->IsFirstLayoutPending(); });
        w.GetPaintManager()->FindControl("macro_select_option")->Activate();
        act(w);
        w.Close(0);
    });
    w.ShowModal();
}

CListUI* EventList(CBrenxDeviceSetWnd& w) {
    return static_cast<CListUI*>(w.GetPaintManager()->FindControl("kb_Macro_list")->GetInterface(DUI_CTR_LIST));
}
void SelectMacro(CBrenxDeviceSetWnd& w, int n) {
    w.GetPaintManager()->FindControl(("macro_name_check_" + std::to_string(n + 1)).c_str())->Activate();
}

// The arrival of each key at the hook layer, by the tick count: the baseline's stamps.
std::vector<DWORD> g_arrivals;
HHOOK g_arrivalHook = nullptr;
LRESULT ArrivalProc(int code, WPARAM w, LPARAM l) {
    g_arrivals.push_back(GetTickCount());
    return CallNextHookEx(g_arrivalHook, code, w, l);
}

// Holds up every tenth key event 20 ms before the window takes it.
class HoldUp : public QObject {
public:
    bool eventFilter(QObject*, QEvent* e) override {
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && ++count % 10 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return false;
    }
    int count = 0;
};

void BM_RecordedDelays(benchmark::State& state) {
    TheProcess().WriteLibrary(0, 0);
    constexpr int kEvents = 1000;
    double worst = 0, baselineWorst = 0;
    for (auto _ : state) {
        std::mt19937 random(7);
        std::uniform_int_distribution<int> gap(1, 500);
        std::vector<unsigned long> times(kEvents);
        unsigned long t = 1000000;
        for (int i = 0; i < kEvents; ++i) times[static_cast<std::size_t>(i)] = t += static_cast<unsigned long>(gap(random));
        InWindow([&](CBrenxDeviceSetWnd& w) {
            SelectMacro(w, 2);
            w.GetPaintManager()->FindControl("Star_redio_macro_btn")->Activate();
            g_arrivals.clear();
            g_arrivalHook = SetWindowsHookEx(WH_KEYBOARD_LL, &ArrivalProc, nullptr, 0);
            HoldUp hold;
            w.GetWidget()->installEventFilter(&hold);
            const auto t0 = Clock::now();
            // Press and release each letter in turn, all queued at once.
            for (int i = 0; i < kEvents; ++i) {
                const int evdev = kLetters[(i / 2) % 26];
                auto* e = new QKeyEvent(i % 2 ? QEvent::KeyRelease : QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                                        static_cast<quint32>(evdev + 8), 0, 0);
                e->setTimestamp(times[static_cast<std::size_t>(i)]);
                QCoreApplication::postEvent(w.GetWidget(), e);
            }
            PumpUntil([&] { return EventList(w)->GetCount() >= kEvents; }, 60000);
            state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
            w.GetWidget()->removeEventFilter(&hold);
            UnhookWindowsHookEx(g_arrivalHook);
            w.GetPaintManager()->FindControl("Stop_redio_macro_btn")->Activate();
            CListUI* list = EventList(w);
            for (int i = 0; i + 1 < list->GetCount() && i + 1 < kEvents; ++i) {
                const double interval = static_cast<double>(times[static_cast<std::size_t>(i + 1)] - times[static_cast<std::size_t>(i)]);
                const double recorded = std::atof(MacroEventRow::Of(list->GetItemAt(i))->DelayEdit()->GetText().GetData());
                worst = std::max(worst, std::abs(recorded - interval));
                if (static_cast<std::size_t>(i + 1) < g_arrivals.size())
                    baselineWorst = std::max(baselineWorst, std::abs(double(g_arrivals[static_cast<std::size_t>(i + 1)] - g_arrivals[static_cast<std::size_t>(i)]) - interval));
            }
            if (list->GetCount() != kEvents) state.SkipWithError("not every event was recorded");
        });
    }
    state.counters["max_error_ms"] = worst;
    state.counters["arrival_stamped_max_error_ms"] = baselineWorst;
    state.counters["goal_max_error_ms"] = 1;
}
BENCHMARK(BM_RecordedDelays)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_EventHandlerAt1999Rows(benchmark::State& state) {
    TheProcess().WriteLibrary(1999, 0);
    std::vector<double> full, empty;
    InWindow([&](CBrenxDeviceSetWnd& w) {
        SelectMacro(w, 0);  // the 1,999 rows
        w.GetPaintManager()->FindControl("Star_redio_macro_btn")->Activate();
        const UINT message = HookMessageId(3);  // the recording's keys, appended
        int i = 0;
        const auto feed = [&](std::vector<double>& into) {
            KBDLLHOOKSTRUCT key;
            key.scanCode = 0x1E;  // A, pressed and released in turn
            key.time = static_cast<DWORD>(1000 + 10 * i);
            const WPARAM down = (i++ % 2) ? WM_KEYUP : WM_KEYDOWN;
            const auto t0 = Clock::now();
            ::SendMessage(w.GetHWND(), message, down, PackHookKeyData(key));
            into.push_back(Ms(Clock::now() - t0));
        };
        CListUI* list = EventList(w);
        for (auto _ : state) {
            feed(full);
            state.SetIterationTime(full.back() / 1000.0);
            state.PauseTiming();
            list->RemoveAt(list->GetCount() - 1);
            state.ResumeTiming();
        }
        // The baseline: the same handler on an empty list.
        list->RemoveAll();
        for (std::size_t n = 0; n < full.size(); ++n) {
            feed(empty);
            list->RemoveAll();
        }
        if (full.empty() || list->GetCount() != 0) state.SkipWithError("the rows did not come and go");
    });
    state.counters["p99_ms"] = Percentile(full, 0.99);
    state.counters["empty_list_p99_ms"] = Percentile(empty, 0.99);
    state.counters["goal_p99_ms"] = 1;
}
BENCHMARK(BM_EventHandlerAt1999Rows)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

void BM_DelayKeystroke(benchmark::State& state) {
    Process& p = TheProcess();
    p.WriteLibrary(2000, 0);
    std::vector<double> keystroke, save;
    InWindow([&](CBrenxDeviceSetWnd& w) {
        SelectMacro(w, 0);
        CEditUI* edit = MacroEventRow::Of(EventList(w)->GetItemAt(1000))->DelayEdit();
        const std::string path = p.folder + "m0.mac", copy = p.folder + "save_baseline.mac";
        int i = 0;
        for (auto _ : state) {
            edit->SetText(std::to_string(10 + i++ % 90).c_str());
            const auto t0 = Clock::now();
            w.GetPaintManager()->SendNotify(edit, DUI_MSGTYPE_TEXTCHANGED);
            keystroke.push_back(Ms(Clock::now() - t0));
            state.SetIterationTime(keystroke.back() / 1000.0);
            state.PauseTiming();
            const Json::Value document = CJsonFile::Load(path);
            state.ResumeTiming();
            const auto t1 = Clock::now();
            CJsonFile::Save(copy, document);
            save.push_back(Ms(Clock::now() - t1));
        }
    });
    const double a = Percentile(keystroke, 0.5), b = Percentile(save, 0.5);
    state.counters["median_ms"] = a;
    state.counters["save_median_ms"] = b;
    state.counters["ratio_to_save"] = b > 0 ? a / b : 0;
    state.counters["goal_ratio"] = 1.3;
}
BENCHMARK(BM_DelayKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_LoadMacro(benchmark::State& state) {
    TheProcess().WriteLibrary(2000, 100);
    std::vector<double> large, small;
    InWindow([&](CBrenxDeviceSetWnd& w) {
        const auto load = [&](int macro, std::vector<double>& into) {
            SelectMacro(w, 2);  // the empty macro: the rows of the last one go first, unmeasured
            QCoreApplication::processEvents();  // as after any click, the removed rows are deleted
            const auto t0 = Clock::now();
            SelectMacro(w, macro);
            into.push_back(Ms(Clock::now() - t0));
        };
        for (auto _ : state) {
            load(0, large);
            state.SetIterationTime(large.back() / 1000.0);
            load(1, small);
        }
        if (EventList(w)->GetCount() != 100) state.SkipWithError("the macro did not load");
    });
    const double a = Percentile(large, 0.5), b = Percentile(small, 0.5);
    state.counters["median_ms"] = a;
    state.counters["hundred_events_median_ms"] = b;
    state.counters["ratio_to_hundred"] = b > 0 ? a / b : 0;
    state.counters["goal_ratio"] = 20;
}
BENCHMARK(BM_LoadMacro)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}
