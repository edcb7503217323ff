// Latency of window messages and timers. Each benchmark reports percentiles as counters
// (microseconds): p50_us, p99_us, max_us.
//
// BM_Timer5ms: the deviation of each period of a 5 ms timer from 5 ms, beside a bare loop that sleeps to
// absolute 5 ms deadlines on a thread of its own at the same time (bare_p99_us). Goal: p99 at most 1.2 x
// the bare loop's. BM_TimersDueTogether: timers of 5, 50 and 100 ms on one window, as the light output and
// the row polls run, each tick's lateness after its due time beside the lateness after its deadlines of
// the bare loop running at the same time. Goal: no timer's p99 lateness more than a tenth of its period
// beyond the bare loop's p99 (excess_of_goal_*: that excess over the tenth, at most 1).
//
// The cross-thread ones run with the sender and the receiving thread each pinned to a processor of
// its own, side by side with the same trip made bare: a Qt event posted to a thread running an event
// loop, answered through a condition variable or only delivered (bare_p99_us). Goals: p99 of
// SendMessage at most 1.25 x p99 of the bare round trip, p99 of PostMessage delivery at most
// 1.25 x p99 of the bare posted event (p99_ratio).
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "platform/win/window.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The two processors the cross-thread benchmarks run on: the first two this process may use.
std::pair<int, int> PinnedCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::vector<int> cpus;
    for (int i = 0; i < CPU_SETSIZE && cpus.size() < 2; ++i)
        if (CPU_ISSET(i, &set)) cpus.push_back(i);
    if (cpus.size() < 2) return {-1, -1};
    return {cpus[0], cpus[1]};
}

void PinCallingThread(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Pins the benchmark's thread for one benchmark and gives it back its processors after.
class PinnedSender {
public:
    PinnedSender() {
        pthread_getaffinity_np(pthread_self(), sizeof m_saved, &m_saved);
        PinCallingThread(PinnedCpus().first);
    }
    ~PinnedSender() { pthread_setaffinity_np(pthread_self(), sizeof m_saved, &m_saved); }

private:
    cpu_set_t m_saved;
};

// Returns the p99 (0 without samples). With a baseline p99, also reports the ratio to it and its goal.
double Report(benchmark::State& state, std::vector<double> us, double baselineP99 = 0) {
    if (us.empty()) return 0;
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p90_us"] = at(0.90);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = us.back();
    state.counters["samples"] = static_cast<double>(us.size());
    if (baselineP99 > 0) {
        state.counters["p99_ratio"] = at(0.99) / baselineP99;
        state.counters["goal_ratio"] = 1.25;
    }
    return at(0.99);
}


// A window on its own thread running the message loop, as the main window does.
class WindowThread : public IWindowProc {
public:
    explicit WindowThread(bool pinned = false) {
        m_thread = std::thread([this, pinned] {
            if (pinned) PinCallingThread(PinnedCpus().second);
            m_hwnd = CreateWindowHandle(this);
            m_ready = true;
            RunMessageLoop();
            DestroyWindowHandle(m_hwnd);
        });
        while (!m_ready) std::this_thread::yield();
    }
    ~WindowThread() override {
        PostMessage(m_hwnd, WM_CLOSE, 0, 0);
        m_thread.join();
    }

    LRESULT WindowProc(HWND, UINT msg, WPARAM wp, LPARAM lp) override {
        switch (msg) {
        case WM_CLOSE: PostQuitMessage(0); return 0;
        case WM_USER: return static_cast<LRESULT>(wp) + 1;
        case WM_USER + 1:  // posted with its send time
            m_latencyNs = NowNs() - lp;
            m_handled.fetch_add(1, std::memory_order_release);
            return 0;
        case WM_TIMER:
            if (m_ticks.size() < m_wantTicks) m_ticks.push_back(NowNs());
            if (m_ticks.size() == m_wantTicks) {
                KillTimer(m_hwnd, wp);
                m_timerDone = true;
            }
            return 0;
        default: return 0;
        }
    }

    HWND m_hwnd = nullptr;
    std::atomic<bool> m_ready{false};
    std::atomic<int> m_handled{0};
    std::atomic<std::int64_t> m_latencyNs{0};
    std::vector<std::int64_t> m_ticks;
    std::size_t m_wantTicks = 0;
    std::atomic<bool> m_timerDone{false};

private:
    std::thread m_thread;
};

// A thread running a bare Qt event loop with one receiver; events are answered or counted.
class BareLoopThread {
public:
    static inline const QEvent::Type kAsk = static_cast<QEvent::Type>(QEvent::registerEventType());
    static inline const QEvent::Type kTell = static_cast<QEvent::Type>(QEvent::registerEventType());
    static inline const QEvent::Type kStop = static_cast<QEvent::Type>(QEvent::registerEventType());

    struct Event : QEvent {
        Event(Type t, std::int64_t v) : QEvent(t), value(v) {}
        std::int64_t value;
    };

    class Receiver : public QObject {
    public:
        explicit Receiver(BareLoopThread* owner) : m_owner(owner) {}
        bool event(QEvent* e) override {
            auto* ev = static_cast<Event*>(e);
            if (e->type() == kAsk) {
                {
                    std::lock_guard lock(m_owner->m_mutex);
                    m_owner->m_answer = ev->value + 1;
                    m_owner->m_answered = true;
                }
                m_owner->m_cv.notify_one();
                return true;
            }
            if (e->type() == kTell) {
                m_owner->m_latencyNs = NowNs() - ev->value;
                m_owner->m_handled.fetch_add(1, std::memory_order_release);
                return true;
            }
            if (e->type() == kStop) {
                m_owner->m_loop->exit(0);
                return true;
            }
            return QObject::event(e);
        }

    private:
        BareLoopThread* m_owner;
    };

    BareLoopThread() {
        m_thread = std::thread([this] {
            PinCallingThread(PinnedCpus().second);
            QEventLoop loop;
            Receiver receiver(this);
            m_loop = &loop;
            m_receiver = &receiver;
            m_ready = true;
            loop.exec();
            m_receiver = nullptr;
        });
        while (!m_ready) std::this_thread::yield();
    }
    ~BareLoopThread() {
        QCoreApplication::postEvent(m_receiver, new Event(kStop, 0));
        m_thread.join();
    }

    std::int64_t Ask(std::int64_t value) {
        QCoreApplication::postEvent(m_receiver, new Event(kAsk, value), Qt::HighEventPriority);
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_answered; });
        m_answered = false;
        return m_answer;
    }
    void Tell() { QCoreApplication::postEvent(m_receiver, new Event(kTell, NowNs())); }

    std::atomic<int> m_handled{0};
    std::atomic<std::int64_t> m_latencyNs{0};

private:
    std::thread m_thread;
    std::atomic<bool> m_ready{false};
    QEventLoop* m_loop = nullptr;
    Receiver* m_receiver = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_answered = false;
    std::int64_t m_answer = 0;
};

// The trip under test and its bare counterpart take turns in blocks, so that a change in the
// machine's load between them does not show as a difference.
constexpr int kBlock = 500;
bool BareTurn(int i) { return (i / kBlock) % 2 == 0; }

void ReportPair(benchmark::State& state, std::vector<double> us, std::vector<double> bareUs) {
    std::sort(bareUs.begin(), bareUs.end());
    const double bareP99 = bareUs.empty() ? 0 : bareUs[std::min(bareUs.size() - 1, bareUs.size() * 99 / 100)];
    state.counters["bare_p99_us"] = bareP99;
    Report(state, std::move(us), bareP99);
}

void BM_CrossThreadSendMessage(benchmark::State& state) {
    PinnedSender pin;
    WindowThread w(true);
    BareLoopThread bare;
    std::vector<double> us, bareUs;
    int i = 0;
    for (auto _ : state) {
        const bool bareTurn = BareTurn(i++);
        auto t0 = NowNs();
        LRESULT r = bareTurn ? static_cast<LRESULT>(bare.Ask(41)) : SendMessage(w.m_hwnd, WM_USER, 41, 0);
        (bareTurn ? bareUs : us).push_back((NowNs() - t0) / 1000.0);
        benchmark::DoNotOptimize(r);
    }
    ReportPair(state, us, bareUs);
}
BENCHMARK(BM_CrossThreadSendMessage)->Iterations(40000)->UseRealTime();

void BM_PostMessageDelivery(benchmark::State& state) {
    PinnedSender pin;
    WindowThread w(true);
    BareLoopThread bare;
    std::vector<double> us, bareUs;
    int i = 0, expected = 0, bareExpected = 0;
    for (auto _ : state) {
        if (BareTurn(i++)) {
            bare.Tell();
            ++bareExpected;
            while (bare.m_handled.load(std::memory_order_acquire) < bareExpected) {
            }
            bareUs.push_back(bare.m_latencyNs.load() / 1000.0);
        } else {
            PostMessage(w.m_hwnd, WM_USER + 1, 0, static_cast<LPARAM>(NowNs()));
            ++expected;
            while (w.m_handled.load(std::memory_order_acquire) < expected) {
            }
            us.push_back(w.m_latencyNs.load() / 1000.0);
        }
    }
    ReportPair(state, us, bareUs);
}
BENCHMARK(BM_PostMessageDelivery)->Iterations(40000)->UseRealTime();

// A thread that sleeps to absolute deadlines every `period` for `ms`; the time of each wake, from its start.
std::vector<std::int64_t> BareLoopTicks(std::chrono::microseconds period, int ms, std::int64_t* startNs) {
    std::vector<std::int64_t> ticks;
    std::thread t([&] {
        const auto t0 = Clock::now();
        *startNs = NowNs();
        const auto end = t0 + std::chrono::milliseconds(ms);
        for (auto next = t0 + period; next < end; next += period) {
            std::this_thread::sleep_until(next);
            ticks.push_back(NowNs());
        }
    });
    t.join();
    return ticks;
}

std::vector<double> PeriodErrorsUs(const std::vector<std::int64_t>& ticks, double periodUs) {
    std::vector<double> out;
    for (std::size_t i = 1; i < ticks.size(); ++i)
        out.push_back(std::fabs((ticks[i] - ticks[i - 1]) / 1000.0 - periodUs));
    return out;
}

double P99(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

void BM_Timer5ms(benchmark::State& state) {
    std::vector<double> errorUs, bareUs;
    for (auto _ : state) {
        // The bare loop runs beside the timer, on a thread of its own, so that both see the same load.
        std::int64_t start = 0;
        std::vector<std::int64_t> bare;
        std::thread loop([&] { bare = BareLoopTicks(std::chrono::milliseconds(5), 5000, &start); });
        WindowThread w;
        w.m_wantTicks = 1001;  // 1000 periods, five seconds
        w.m_ticks.reserve(w.m_wantTicks);
        SetTimer(w.m_hwnd, 7, 5);
        while (!w.m_timerDone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        loop.join();
        errorUs = PeriodErrorsUs(w.m_ticks, 5000.0);
        bareUs = PeriodErrorsUs(bare, 5000.0);
    }
    const double bareP99 = P99(bareUs);
    state.counters["bare_p99_us"] = bareP99;
    Report(state, errorUs);  // deviation of each period from 5 ms
    state.counters["p99_ratio"] = bareP99 > 0 ? P99(errorUs) / bareP99 : 0;
    state.counters["goal_ratio"] = 1.2;
}
BENCHMARK(BM_Timer5ms)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// A window whose timers record when each of their ticks came.
class TimersWindow : public IWindowProc {
public:
    LRESULT WindowProc(HWND, UINT msg, WPARAM wp, LPARAM) override {
        if (msg == WM_TIMER && ticks.count(wp)) ticks[wp].push_back(NowNs());
        if (msg == WM_CLOSE) PostQuitMessage(0);
        return 0;
    }
    std::map<UINT_PTR, std::vector<std::int64_t>> ticks;
};

void BM_TimersDueTogether(benchmark::State& state) {
    constexpr UINT kPeriods[] = {5, 50, 100};
    constexpr int kMs = 3000;
    std::map<UINT, std::vector<double>> latenessUs;
    std::vector<double> bareUs;
    for (auto _ : state) {
        TimersWindow proc;
        std::map<UINT_PTR, std::int64_t> armed;
        std::atomic<HWND> window{nullptr};
        // The bare loop runs beside the timers, on a thread of its own, so that both see the same load.
        std::int64_t start = 0;
        std::vector<std::int64_t> bare;
        std::thread loop([&] { bare = BareLoopTicks(std::chrono::milliseconds(5), kMs, &start); });
        std::thread t([&] {
            HWND h = CreateWindowHandle(&proc);
            for (UINT p : kPeriods) {
                proc.ticks[p].reserve(kMs / p + 2);
                armed[p] = NowNs();
                SetTimer(h, p, p);
            }
            window = h;
            RunMessageLoop();
            DestroyWindowHandle(h);
        });
        while (!window) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(kMs));
        PostMessage(window, WM_CLOSE, 0, 0);
        t.join();
        for (UINT p : kPeriods) {
            const std::int64_t periodNs = static_cast<std::int64_t>(p) * 1000000;
            for (std::int64_t at : proc.ticks[p]) {
                const std::int64_t k = (at - armed[p]) / periodNs;  // the due time it was late for
                latenessUs[p].push_back((at - armed[p] - k * periodNs) / 1000.0);
            }
        }
        loop.join();
        for (std::size_t i = 0; i < bare.size(); ++i)
            bareUs.push_back((bare[i] - start - static_cast<std::int64_t>(i + 1) * 5000000) / 1000.0);
    }
    const double bareP99 = P99(bareUs);
    state.counters["bare_p99_late_us"] = bareP99;
    for (UINT p : kPeriods) {
        const double p99 = P99(latenessUs[p]);
        const std::string n = std::to_string(p) + "ms";
        state.counters["p99_late_us_" + n] = p99;
        state.counters["excess_of_goal_" + n] = (p99 - bareP99) / (p * 100.0);  // a tenth of the period, in us
    }
}
BENCHMARK(BM_TimersDueTogether)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
