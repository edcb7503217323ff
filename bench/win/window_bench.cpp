// Latency of window messages and timers. Each benchmark reports percentiles as counters
// (microseconds): p50_us, p99_us, max_us.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/win/window.h"

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void Report(benchmark::State& state, std::vector<double> us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, static_cast<std::size_t>(q * us.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = us.back();
    state.counters["samples"] = static_cast<double>(us.size());
}

// A window on its own thread running the message loop, as the main window does.
class WindowThread : public IWindowProc {
public:
    WindowThread() {
        m_thread = std::thread([this] {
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

void BM_CrossThreadSendMessage(benchmark::State& state) {
    WindowThread w;
    std::vector<double> us;
    for (auto _ : state) {
        auto t0 = NowNs();
        LRESULT r = SendMessage(w.m_hwnd, WM_USER, 41, 0);
        us.push_back((NowNs() - t0) / 1000.0);
        benchmark::DoNotOptimize(r);
    }
    Report(state, us);
}
BENCHMARK(BM_CrossThreadSendMessage)->Iterations(20000)->UseRealTime();

void BM_PostMessageDelivery(benchmark::State& state) {
    WindowThread w;
    std::vector<double> us;
    int expected = 0;
    for (auto _ : state) {
        PostMessage(w.m_hwnd, WM_USER + 1, 0, static_cast<LPARAM>(NowNs()));
        ++expected;
        while (w.m_handled.load(std::memory_order_acquire) < expected) {
        }
        us.push_back(w.m_latencyNs.load() / 1000.0);
    }
    Report(state, us);
}
BENCHMARK(BM_PostMessageDelivery)->Iterations(20000)->UseRealTime();

void BM_Timer5ms(benchmark::State& state) {
    std::vector<double> errorUs;
    for (auto _ : state) {
        WindowThread w;
        w.m_wantTicks = 401;  // 400 periods, two seconds
        w.m_ticks.reserve(w.m_wantTicks);
        SetTimer(w.m_hwnd, 7, 5);
        while (!w.m_timerDone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (std::size_t i = 1; i < w.m_ticks.size(); ++i)
            errorUs.push_back(std::fabs((w.m_ticks[i] - w.m_ticks[i - 1]) / 1000.0 - 5000.0));
    }
    Report(state, errorUs);  // deviation of each period from 5 ms
}
BENCHMARK(BM_Timer5ms)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
