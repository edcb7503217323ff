#include "platform/win/window.h"
#include "platform/win/internal/timer_wake.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/sync.h"
#include "qt_env.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr UINT kGuardTimer = 0xBEEF;  // ends a loop that would otherwise hang the test
constexpr int kGuardCode = -99;

// A window whose procedure is a lambda, with the messages it saw.
class TestWindow : public IWindowProc {
public:
    using Handler = std::function<LRESULT(UINT, WPARAM, LPARAM)>;
    explicit TestWindow(Handler h = {}) : m_handler(std::move(h)) { hwnd = CreateWindowHandle(this); }
    ~TestWindow() override { DestroyWindowHandle(hwnd); }

    LRESULT WindowProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) override {
        EXPECT_EQ(h, hwnd);
        if (msg == WM_TIMER && wp == kGuardTimer) {
            ADD_FAILURE() << "guard timer fired";
            PostQuitMessage(kGuardCode);
            return 0;
        }
        {
            std::lock_guard lock(mutex);
            seen.push_back({msg, wp, lp, std::this_thread::get_id()});
        }
        return m_handler ? m_handler(msg, wp, lp) : 0;
    }

    void Guard(UINT ms = 20000) { SetTimer(hwnd, kGuardTimer, ms); }

    struct Seen {
        UINT msg;
        WPARAM wp;
        LPARAM lp;
        std::thread::id thread;
    };
    std::vector<Seen> Messages(UINT msg) {
        std::lock_guard lock(mutex);
        std::vector<Seen> out;
        for (auto& s : seen)
            if (s.msg == msg) out.push_back(s);
        return out;
    }

    HWND hwnd;
    std::mutex mutex;
    std::vector<Seen> seen;

private:
    Handler m_handler;
};

TEST(WindowMessages, PostedMessagesArriveInOrderOnTheWindowThreadBeforeTheQuit) {
    constexpr int kCount = 2000;
    TestWindow w([](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_APP + 1) PostQuitMessage(7);
        return 0;
    });
    w.Guard();
    std::thread poster([&] {
        for (int i = 0; i < kCount; ++i) EXPECT_TRUE(PostMessage(w.hwnd, WM_USER, i, -i));
        PostMessage(w.hwnd, WM_APP + 1, 0, 0);
        for (int i = kCount; i < kCount + 10; ++i) PostMessage(w.hwnd, WM_USER, i, -i);  // behind the quit
    });
    poster.join();
    EXPECT_EQ(RunMessageLoop(), 7);
    auto got = w.Messages(WM_USER);
    ASSERT_EQ(got.size(), static_cast<size_t>(kCount + 10));  // posted before the quit was handled
    for (int i = 0; i < kCount + 10; ++i) {
        EXPECT_EQ(got[i].wp, static_cast<WPARAM>(i));
        EXPECT_EQ(got[i].lp, -i);
        EXPECT_EQ(got[i].thread, std::this_thread::get_id());
    }
}

TEST(WindowMessages, DestroyDropsQueuedMessagesAndFailsLaterCalls) {
    auto* w = new TestWindow;
    HWND h = w->hwnd;
    for (int i = 0; i < 5; ++i) PostMessage(h, WM_USER, i, 0);
    DestroyWindowHandle(h);
    EXPECT_FALSE(IsWindow(h));
    QCoreApplication::processEvents();
    EXPECT_TRUE(w->Messages(WM_USER).empty());

    SetLastError(0);
    EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
    EXPECT_EQ(SetTimer(h, 1, 5), 0u);
    EXPECT_FALSE(KillTimer(h, 1));
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(PostMessage(nullptr, WM_USER, 0, 0));
    delete w;  // destroying an already destroyed handle is harmless
}

TEST(WindowMessages, SendOnTheSameThreadCallsTheProcedureDirectly) {
    int depth = 0;
    TestWindow w([&](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg != WM_USER) return 0;
        ++depth;
        LRESULT r = wp == 0 ? lp : SendMessage(w.hwnd, WM_USER, wp - 1, lp * 2);
        --depth;
        return r;
    });
    EXPECT_EQ(SendMessage(w.hwnd, WM_USER, 3, 5), 40);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(w.Messages(WM_USER).size(), 4u);
}

// Starts a thread once the calling thread's message loop runs: a send that arrives after an earlier
// loop of the thread has ended and before the next one starts is refused.
constexpr UINT kStartThread = WM_USER + 50;

TEST(WindowMessages, CrossThreadSendBlocksUntilHandledAndReturnsTheResult) {
    std::thread::id handledOn;
    std::function<void()> startSender;
    TestWindow w([&](UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_USER) {
            handledOn = std::this_thread::get_id();
            return static_cast<LRESULT>(wp) * 1000 + lp;
        }
        if (msg == WM_APP) PostQuitMessage(0);
        if (msg == kStartThread) startSender();
        return 0;
    });
    w.Guard();
    std::vector<LRESULT> results;
    std::thread sender;
    startSender = [&] {
        sender = std::thread([&] {
            for (int i = 0; i < 100; ++i) results.push_back(SendMessage(w.hwnd, WM_USER, i, 7));
            PostMessage(w.hwnd, WM_APP, 0, 0);
        });
    };
    PostMessage(w.hwnd, kStartThread, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
    sender.join();
    ASSERT_EQ(results.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(results[i], i * 1000 + 7);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST(WindowMessages, WaitingSenderHandlesMessagesSentToItsOwnWindows) {
    // Worker sends to the main window, whose handler sends back to the worker's window: both
    // must complete without either thread running a loop for the other.
    std::atomic<HWND> workerWindow{nullptr};
    std::function<void()> startWorker;
    TestWindow main([&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == WM_USER) return SendMessage(workerWindow.load(), WM_USER + 1, wp, 0) + 1;
        if (msg == WM_APP) PostQuitMessage(0);
        if (msg == kStartThread) startWorker();
        return 0;
    });
    main.Guard();
    LRESULT result = 0;
    std::thread::id handledOn;
    std::thread worker;
    startWorker = [&] {
        worker = std::thread([&] {
            TestWindow mine([&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
                handledOn = std::this_thread::get_id();
                return msg == WM_USER + 1 ? static_cast<LRESULT>(wp) * 10 : 0;
            });
            workerWindow = mine.hwnd;
            result = SendMessage(main.hwnd, WM_USER, 4, 0);
            PostMessage(main.hwnd, WM_APP, 0, 0);
            EXPECT_EQ(handledOn, std::this_thread::get_id());
        });
    };
    PostMessage(main.hwnd, kStartThread, 0, 0);
    RunMessageLoop();
    worker.join();
    EXPECT_EQ(result, 41);
}

// A thread of its own for a window, so that no earlier loop of the test thread affects it.
class OwnerThread {
public:
    explicit OwnerThread(std::function<void(TestWindow&)> body) {
        m_thread = std::thread([this, body] {
            TestWindow w([this](UINT msg, WPARAM, LPARAM) -> LRESULT {
                if (msg == WM_APP) PostQuitMessage(3);
                return 9;
            });
            hwnd = w.hwnd;
            body(w);
            m_release.wait(false);
        });
        while (!hwnd.load()) std::this_thread::sleep_for(1ms);
    }
    ~OwnerThread() {
        m_release = true;
        m_release.notify_all();
        m_thread.join();
    }
    std::atomic<HWND> hwnd{nullptr};

private:
    std::atomic<bool> m_release{false};
    std::thread m_thread;
};

TEST(WindowMessages, PendingSenderIsReleasedWithZeroWhenTheWindowGoes) {
    OwnerThread owner([](TestWindow&) {});  // serves no messages: the send waits
    std::atomic<LRESULT> result{-1};
    std::thread sender([&] { result = SendMessage(owner.hwnd, WM_USER, 0, 0); });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(result.load(), -1);
    DestroyWindowHandle(owner.hwnd);  // from another thread than the owner
    sender.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(IsWindow(owner.hwnd));
}

TEST(WindowMessages, SendsToAThreadWhoseLoopHasEndedReturnZero) {
    std::atomic<int> code{0};
    std::atomic<bool> loopEnded{false};
    OwnerThread owner([&](TestWindow& w) {
        w.Guard();
        code = RunMessageLoop();
        loopEnded = true;
    });
    EXPECT_EQ(SendMessage(owner.hwnd, WM_USER, 0, 0), 9);
    PostMessage(owner.hwnd, WM_APP, 0, 0);
    while (!loopEnded) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(code.load(), 3);
    EXPECT_TRUE(IsWindow(owner.hwnd));
    // Would hang if it waited for a loop that no longer runs.
    EXPECT_EQ(SendMessage(owner.hwnd, WM_USER, 0, 0), 0);
}

// Window tests end each window's loop and make the next window on the same thread, which they pump
// themselves: a worker's send to it must still arrive.
TEST(WindowMessages, AWindowMadeAfterItsThreadsLoopEndedIsServedAgain) {
    {
        TestWindow first;
        first.Guard();
        PostQuitMessage(4);
        EXPECT_EQ(RunMessageLoop(), 4);
    }
    std::atomic<LRESULT> result{-1};
    {
        TestWindow second([](UINT msg, WPARAM wp, LPARAM) -> LRESULT { return msg == WM_USER ? static_cast<LRESULT>(wp) + 1 : 0; });
        std::thread sender([&] { result = SendMessage(second.hwnd, WM_USER, 6, 0); });
        const auto end = Clock::now() + 5s;
        while (result.load() == -1 && Clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        DestroyWindowHandle(second.hwnd);  // releases a sender still waiting, so that a failure cannot hang
        sender.join();
    }
    EXPECT_EQ(result.load(), 7);
}

TEST(WindowMessages, WindowOnAWorkerThreadIsServedByThatThreadsLoop) {
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<int> code{0};
    std::thread::id handledOn;
    std::thread worker([&] {
        TestWindow w([&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
            handledOn = std::this_thread::get_id();
            if (msg == WM_CLOSE) PostQuitMessage(static_cast<int>(wp));
            return msg == WM_USER ? 77 : 0;
        });
        w.Guard();
        hwnd = w.hwnd;
        code = RunMessageLoop();
    });
    while (!hwnd.load()) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 77);
    EXPECT_EQ(handledOn, worker.get_id());
    PostMessage(hwnd, WM_CLOSE, 12, 0);
    worker.join();
    EXPECT_EQ(code.load(), 12);
    EXPECT_FALSE(IsWindow(hwnd));  // its thread ended
}

TEST(WindowMessages, RegisteredMessagesHaveOneIdPerName) {
    UINT a = RegisterWindowMessage("PYR_Test_Message_A");
    UINT b = RegisterWindowMessage("PYR_Test_Message_B");
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_GE(b, 0xC000u);
    EXPECT_NE(a, b);
    EXPECT_EQ(RegisterWindowMessage("PYR_Test_Message_A"), a);
    EXPECT_EQ(RegisterWindowMessage("pyr_test_message_a"), a);
    UINT fromThread = 0;
    std::thread([&] { fromThread = RegisterWindowMessage("PYR_Test_Message_B"); }).join();
    EXPECT_EQ(fromThread, b);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);
    EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST(WindowTimers, PeriodicTimerKeepsItsPeriodAndTimersFireInOrder) {
    std::vector<std::pair<UINT_PTR, Clock::time_point>> ticks;
    int fast = 0;
    TestWindow w([&](UINT msg, WPARAM id, LPARAM) -> LRESULT {
        if (msg != WM_TIMER) return 0;
        ticks.emplace_back(id, Clock::now());
        if (id == 10 && ++fast == 30) {
            KillTimer(w.hwnd, 10);
            KillTimer(w.hwnd, 45);
            PostQuitMessage(0);
        }
        return 0;
    });
    w.Guard();
    auto start = Clock::now();
    EXPECT_EQ(SetTimer(w.hwnd, 10, 10), 10u);
    EXPECT_EQ(SetTimer(w.hwnd, 45, 45), 45u);
    EXPECT_EQ(RunMessageLoop(), 0);
    auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, 300ms);  // 30 periods of 10 ms, never early
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front().first, 10u);  // the shorter period fires first
    int slow = 0;
    for (auto& [id, at] : ticks) slow += id == 45;
    // The slow timer ran in between; on a loaded machine it may tick less, never more.
    EXPECT_LE(slow, 300 / 45 + 1);
    EXPECT_GE(slow, 1);
    // Killed timers stay quiet.
    size_t before = ticks.size();
    SetTimer(w.hwnd, 99, 60);
    int extra = 0;
    TestWindow stopper([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_TIMER) {
            ++extra;
            PostQuitMessage(0);
        }
        return 0;
    });
    SetTimer(stopper.hwnd, 1, 100);
    RunMessageLoop();
    KillTimer(stopper.hwnd, 1);
    KillTimer(w.hwnd, 99);
    size_t ninetyNine = 0;
    for (size_t i = before; i < ticks.size(); ++i) {
        EXPECT_EQ(ticks[i].first, 99u);
        ++ninetyNine;
    }
    EXPECT_GE(ninetyNine, 1u);
}

TEST(WindowTimers, RearmingReplacesAndTimersCanBeSetFromAnotherThread) {
    std::thread::id firedOn;
    std::vector<UINT_PTR> fired;
    TestWindow w([&](UINT msg, WPARAM id, LPARAM lp) -> LRESULT {
        if (msg != WM_TIMER) return 0;
        firedOn = std::this_thread::get_id();
        fired.push_back(id);
        EXPECT_EQ(lp, 0x1234);
        KillTimer(w.hwnd, id);  // one-shot use
        PostQuitMessage(0);
        return 0;
    });
    w.Guard();
    auto start = Clock::now();
    std::thread([&] {
        EXPECT_EQ(SetTimer(w.hwnd, 5, 60000, reinterpret_cast<void*>(0x1234)), 5u);
        EXPECT_EQ(SetTimer(w.hwnd, 5, 20, reinterpret_cast<void*>(0x1234)), 5u);  // replaces the minute
    }).join();
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_GE(Clock::now() - start, 20ms);
    EXPECT_LT(Clock::now() - start, 30s);
    ASSERT_EQ(fired, std::vector<UINT_PTR>{5});
    EXPECT_EQ(firedOn, std::this_thread::get_id());
    EXPECT_FALSE(KillTimer(w.hwnd, 5));  // already killed
    EXPECT_FALSE(KillTimer(w.hwnd, 777));

    // Killed from another thread before it could fire: it never fires.
    fired.clear();
    SetTimer(w.hwnd, 6, 10);
    std::thread([&] { EXPECT_TRUE(KillTimer(w.hwnd, 6)); }).join();
    TestWindow stopper([](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_TIMER) PostQuitMessage(0);
        return 0;
    });
    SetTimer(stopper.hwnd, 1, 80);
    RunMessageLoop();
    EXPECT_TRUE(fired.empty());
}

// The descriptor goes off when the first timer is due, or later only as far as the timers due just after
// it can all still be within their slack: a timer alone is never held back, none fires early, and none
// later than its latest.
TEST(WindowTimers, ATimerAloneKeepsItsTimeAndTimersDueTogetherShareAWake) {
    using pyr_win::TimerDue;
    struct Case {
        std::vector<TimerDue> timers;
        std::int64_t wake;
    };
    const Case cases[] = {
        {{}, 0},
        {{{1000, 1500}}, 1000},                              // alone: on time
        {{{1000, 1500}, {1200, 6200}}, 1200},                // the second is due within the first's slack
        {{{1200, 6200}, {1000, 1500}}, 1200},                // in any order
        {{{1000, 1500}, {1600, 2100}}, 1000},                // the second is due after the first's latest
        {{{1000, 1500}, {1400, 1450}, {1490, 2000}}, 1400},  // the third would keep the second past its latest
        {{{1000, 1500}, {1000, 1010}}, 1000},
        {{{1000, 1000}, {1005, 1500}}, 1000},                // one that may not wait fires at its time
        {{{995, 1495}, {1000, 1000}, {1005, 1500}}, 1000},   // others may still wait for it
    };
    for (const Case& c : cases) {
        const std::int64_t wake = pyr_win::SharedWakeTime(c.timers);
        EXPECT_EQ(wake, c.wake) << c.timers.size();
        for (const TimerDue& t : c.timers) {
            if (t.due <= wake) {
                EXPECT_LE(wake, t.latest) << "a timer delivered past its latest";
            }
        }
    }
}

// A timer's slack: a tenth of its period up to 10 ms, or the tolerance it was set with (none at all).
TEST(WindowTimers, ATimersSlackIsATenthOfItsPeriodAtMostTenMsOrItsOwnTolerance) {
    struct Case {
        std::int64_t period, tolerance, slack;
    };
    const Case cases[] = {
        {50'000'000, -1, 5'000'000},
        {150'000'000, -1, 10'000'000},  // the double-click timer: 10 ms, not 15
        {150'000'000, 0, 0},
        {150'000'000, 2'000'000, 2'000'000},
        {1'000'000, -1, 100'000},
    };
    for (const Case& c : cases) EXPECT_EQ(pyr_win::TimerSlack(c.period, c.tolerance), c.slack) << c.period << " " << c.tolerance;
}

// Timers due close together (within a tenth of their period) are delivered in one wake, never early.
// Which wake delivered each is asked of the thread itself: a busy machine may wake late, never the
// other way round.
TEST(WindowTimers, TimersDueCloseTogetherFireInOneWake) {
    std::map<UINT_PTR, Clock::time_point> fired;
    std::map<UINT_PTR, TimerWakeForTesting> wakes;
    TestWindow w([&](UINT msg, WPARAM id, LPARAM) -> LRESULT {
        if (msg != WM_TIMER) return 0;
        KillTimer(w.hwnd, id);
        fired[id] = Clock::now();
        wakes[id] = CurrentTimerWakeForTesting();
        if (fired.size() == 2) PostQuitMessage(0);
        return 0;
    });
    w.Guard();
    // B is due 3 ms after A, within A's 5 ms of slack.
    const auto setA = Clock::now();
    SetTimer(w.hwnd, 1, 50);
    const auto setB = Clock::now();
    SetTimer(w.hwnd, 2, 53);
    const auto setBDone = Clock::now();
    EXPECT_EQ(RunMessageLoop(), 0);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_GE(fired[1] - setA, 50ms);
    EXPECT_GE(fired[2] - setB, 53ms);
    EXPECT_NE(wakes[1].wake, 0u);
    // Unless the machine took 2 ms between the two calls: then B may be due past A's slack.
    if (setBDone - setA < 2ms) {
        EXPECT_EQ(wakes[2].wake, wakes[1].wake) << "one wake delivers both";
        EXPECT_GE(Clock::time_point(std::chrono::nanoseconds(wakes[1].armedFor)), setB + 53ms)
            << "the wake waits for the second";
    }
}

// A timer set without coalescing is delivered when it is due, not with a timer due within its slack:
// the wake that delivers it was set for its own due time, before the second's.
TEST(WindowTimers, ATimerSetWithoutCoalescingDoesNotWaitForOneDueSoonAfter) {
    std::map<UINT_PTR, Clock::time_point> fired;
    std::map<UINT_PTR, TimerWakeForTesting> wakes;
    TestWindow w([&](UINT msg, WPARAM id, LPARAM) -> LRESULT {
        if (msg != WM_TIMER) return 0;
        KillTimer(w.hwnd, id);
        fired[id] = Clock::now();
        wakes[id] = CurrentTimerWakeForTesting();
        if (fired.size() == 2) PostQuitMessage(0);
        return 0;
    });
    w.Guard();
    const auto setA = Clock::now();
    SetCoalescableTimer(w.hwnd, 1, 100, nullptr, TIMERV_NO_COALESCING);
    std::this_thread::sleep_for(8ms);
    const auto setB = Clock::now();
    SetTimer(w.hwnd, 2, 100);  // due within the 10 ms the first would wait by default
    EXPECT_EQ(RunMessageLoop(), 0);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_GE(fired[1] - setA, 100ms);
    ASSERT_NE(wakes[1].wake, 0u);
    EXPECT_LT(Clock::time_point(std::chrono::nanoseconds(wakes[1].armedFor)), setB + 100ms)
        << "it waited for the second";
    EXPECT_GE(fired[2] - setB, 100ms);
}

// A handler that kills and sets its own timer again (one-shot use) keeps its period, and a timer set
// inside a handler that runs an event loop of its own (a menu, a dialog) fires within that loop.
TEST(WindowTimers, TimersSetAgainInsideHandlersKeepFiring) {
    int oneShots = 0;
    bool innerFired = false, innerTimedOut = false;
    QEventLoop* inner = nullptr;
    TestWindow w([&](UINT msg, WPARAM id, LPARAM) -> LRESULT {
        if (msg != WM_TIMER) return 0;
        KillTimer(w.hwnd, id);
        if (id == 7) {
            if (++oneShots < 20) SetTimer(w.hwnd, 7, 5);
            else SetTimer(w.hwnd, 8, 5);
        } else if (id == 8) {
            SetTimer(w.hwnd, 9, 10);
            QEventLoop loop;
            inner = &loop;
            // Qt's own timer ends the loop should ours never fire in it.
            QTimer::singleShot(5000, &loop, [&] {
                innerTimedOut = true;
                loop.quit();
            });
            loop.exec();
            inner = nullptr;
            PostQuitMessage(0);
        } else if (id == 9) {
            innerFired = true;
            if (inner) inner->quit();
        }
        return 0;
    });
    w.Guard();
    const auto start = Clock::now();
    SetTimer(w.hwnd, 7, 5);
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(oneShots, 20);
    EXPECT_GE(Clock::now() - start, 100ms);  // 20 periods of 5 ms, never early
    EXPECT_TRUE(innerFired);
    EXPECT_FALSE(innerTimedOut);
}

TEST(ModalLoops, NestedLoopServesMessagesUntilDoneAndQuitPassesThrough) {
    bool done = false;
    int modalResult = 99;
    std::vector<int> order;
    TestWindow w([&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == WM_USER) {
            order.push_back(1);
            PostMessage(w.hwnd, WM_USER + 1, 0, 0);
            SetTimer(w.hwnd, 3, 10);
            modalResult = RunModalLoop(w.hwnd, [&] { return done; });
            order.push_back(4);
            PostQuitMessage(21);
        } else if (msg == WM_USER + 1) {
            order.push_back(2);
        } else if (msg == WM_TIMER && wp == 3) {
            order.push_back(3);
            KillTimer(w.hwnd, 3);
            done = true;
        }
        return 0;
    });
    w.Guard();
    PostMessage(w.hwnd, WM_USER, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 21);
    EXPECT_EQ(modalResult, 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));

    // A quit inside the modal loop ends it with -1 and then ends the outer loop with its code.
    modalResult = 99;
    TestWindow q([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER) {
            PostMessage(q.hwnd, WM_USER + 1, 0, 0);
            modalResult = RunModalLoop(nullptr, [] { return false; });
        } else if (msg == WM_USER + 1) {
            PostQuitMessage(5);
        }
        return 0;
    });
    q.Guard();
    PostMessage(q.hwnd, WM_USER, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 5);
    EXPECT_EQ(modalResult, -1);
}

TEST(ModalLoops, ModalLoopEndsWithItsCodeOrWhenTheOwnerGoes) {
    CModalLoop early;
    early.End(4);
    EXPECT_EQ(early.Run(), 4);  // ended before it ran

    CModalLoop fromThread;
    std::thread ender([&] {
        std::this_thread::sleep_for(20ms);
        fromThread.End(8);
    });
    EXPECT_EQ(fromThread.Run(), 8);
    ender.join();

    auto* owner = new TestWindow;
    owner->Guard();
    TestWindow killer([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_USER) DestroyWindowHandle(owner->hwnd);
        return 0;
    });
    PostMessage(killer.hwnd, WM_USER, 0, 0);
    CModalLoop owned(owner->hwnd);
    EXPECT_EQ(owned.Run(), -1);
    delete owner;
}

}  // namespace

namespace {

TEST(ModalLoops, AQuitTakenWithNoLoopRunningLeavesLaterLoopsWorking) {
    PostQuitMessage(2);
    QCoreApplication::processEvents();  // the quit arrives while no loop of ours runs
    EXPECT_EQ(RunMessageLoop(), 2);     // the quit is still seen by the next loop, once

    bool done = false;
    TestWindow w([&](UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == WM_TIMER && wp == 3) {
            KillTimer(w.hwnd, 3);
            done = true;
        }
        return 0;
    });
    w.Guard();
    SetTimer(w.hwnd, 3, 10);
    EXPECT_EQ(RunModalLoop(nullptr, [&] { return done; }), 0);
    EXPECT_TRUE(done);
}

}  // namespace
