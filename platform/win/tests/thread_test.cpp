/*
 * Checks the thread calls and the worker slots: first exit codes and waits on thread handles, then
 * the life cycle of a slot. A slot is prepared with an owner pointer, started with a body that
 * receives the slot's record, stopped through its event and closed, which joins the thread. Bodies
 * run on other threads and refer to locals of the test, so each test waits for its threads before
 * those locals go.
 */
#include "platform/win/thread.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/win/sync.h"
#include "platform/win/window.h"
#include "qt_env.h"

namespace {

using namespace std::chrono_literals;

// Written on the worker before its handle is signalled and read by the test after the wait, so a
// plain int is enough.
int unwound = 0;

// The pass counter travels as the record's owner, so the slot must have been prepared with a
// pointer to std::atomic<int>, or the cast is invalid.
DWORD CountingWorker(WorkerThreadRecord* r) {
    auto* passes = static_cast<std::atomic<int>*>(r->owner);
    return RunWorkerLoop(*r, [&] { ++*passes; });
}

TEST(Threads, HandleIsSignalledWithTheExitCodeWhenTheThreadEnds) {
    struct Case {
        std::function<DWORD()> body;
        DWORD code;
    } cases[] = {
        {[] { return DWORD{5}; }, 5},
        {[]() -> DWORD {
             // ExitThread has to unwind the stack of the thread: the destructor of this local
             // raises unwound, which must be 1 after both cases.
             struct Local {
                 ~Local() { ++unwound; }
             } local;
             ExitThread(9);
         },
         9},
    };
    for (auto& c : cases) {
        DWORD id = 0;
        // Holds the body back, so that the STILL_ACTIVE and WAIT_TIMEOUT checks see a running
        // thread however short the body is.
        std::atomic<bool> go{false};
        HANDLE t = StartThread(
            [&] {
                while (!go) std::this_thread::sleep_for(1ms);
                return c.body();
            },
            &id);
        ASSERT_NE(t, nullptr);
        EXPECT_NE(id, 0u);
        EXPECT_NE(id, GetCurrentThreadId());
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(t, &code));
        EXPECT_EQ(code, STILL_ACTIVE);
        EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
        go = true;
        // The thread's lambda refers to go and c, so the pass must not end before the thread does.
        EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
        EXPECT_TRUE(GetExitCodeThread(t, &code));
        EXPECT_EQ(code, c.code);
        EXPECT_TRUE(CloseHandle(t));
    }
    EXPECT_EQ(unwound, 1);
}

TEST(Threads, CreateThreadPassesItsParameterAndWaitsWorkOnThreadHandles) {
    std::atomic<int> value{0};
    auto proc = [](LPVOID p) -> DWORD {
        static_cast<std::atomic<int>*>(p)->fetch_add(1);
        return 0;
    };
    HANDLE t[2] = {CreateThread(nullptr, 0, proc, &value, 0, nullptr),
                   CreateThread(nullptr, 0, proc, &value, 0, nullptr)};
    // TRUE waits for both handles; a wait for either one could return while value is still 1.
    EXPECT_EQ(WaitForMultipleObjects(2, t, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(value.load(), 2);
    for (HANDLE h : t) CloseHandle(h);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(CreateThread(nullptr, 0, proc, &value, 4 /* suspended */, nullptr), nullptr);
}

TEST(WorkerSlots, WorkerPollsItsStopEventAndStopsPromptly) {
    std::atomic<int> passes{0};
    WorkerThreadSlot slot;
    ASSERT_TRUE(slot.Prepare(&passes));
    ASSERT_NE(slot.StopEvent(), nullptr);
    EXPECT_EQ(slot.Record()->owner, &passes);
    EXPECT_EQ(slot.Record()->stopEvent, slot.StopEvent());
    SetEvent(slot.StopEvent());  // a stale signal is cleared when the worker starts
    ASSERT_TRUE(slot.Start(&CountingWorker));
    while (passes.load() < 5) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(slot.Stop(10000));
    // Stop returned true, so the thread has ended and the count must not move during the next 10
    // ms.
    int after = passes.load();
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(passes.load(), after);
    // Starts at 1, so the 0 expected below can only come from GetExitCodeThread.
    DWORD code = 1;
    EXPECT_TRUE(GetExitCodeThread(slot.ThreadHandle(), &code));
    EXPECT_EQ(code, 0u);
    slot.Close();
    EXPECT_FALSE(slot.HasThread());
    EXPECT_EQ(slot.Record(), nullptr);
}

TEST(WorkerSlots, LateThreadIsReportedAndJoinedWithItsRecordStillValid) {
    std::atomic<bool> release{false};
    std::atomic<void*> ownerSeenLate{nullptr};
    int owner = 0;
    WorkerThreadSlot slot;
    slot.Prepare(&owner);
    slot.Start([&](WorkerThreadRecord* r) -> DWORD {
        while (!release) std::this_thread::sleep_for(1ms);  // ignores its stop event
        ownerSeenLate = r->owner;
        return 0;
    });
    // The worker does not look at its event, so the 20 ms run out; the slot must keep both thread
    // and record, which the worker still reads.
    EXPECT_FALSE(slot.Stop(20));
    EXPECT_TRUE(slot.HasThread());
    // Close blocks this thread until the worker returns, so release has to be set from another
    // one.
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        release = true;
    });
    slot.Close();  // waits for the thread instead of cutting it off
    releaser.join();
    EXPECT_EQ(ownerSeenLate.load(), &owner);
    EXPECT_FALSE(slot.HasThread());
}

TEST(WorkerSlots, StopEventEndsBlockingCallsOfTheWorker) {
    // Blocked in a wait, a sleep and a send to a window whose thread is not serving messages.
    struct Proc : IWindowProc {
        LRESULT WindowProc(HWND, UINT, WPARAM, LPARAM) override { return 1; }
    } proc;
    HWND hwnd = CreateWindowHandle(&proc);
    HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::array<WorkerThreadSlot, 3> workers;
    std::array<std::atomic<DWORD>, 3> results{};
    // Differs from the expected results 1, 1 and 0, so a worker that stored nothing is noticed.
    for (auto& r : results) r = 0xDEAD;
    for (auto& s : workers) s.Prepare(nullptr);
    workers[0].Start([&](WorkerThreadRecord*) -> DWORD {
        results[0] = WaitOrStop(never, INFINITE);
        return 0;
    });
    workers[1].Start([&](WorkerThreadRecord*) -> DWORD {
        results[1] = SleepOrStop(60000);
        return 0;
    });
    workers[2].Start([&](WorkerThreadRecord*) -> DWORD {
        results[2] = static_cast<DWORD>(SendMessage(hwnd, WM_USER, 0, 0));
        return 0;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(StopWorkerSlots(workers.data(), workers.size(), 10000), 0u);
    // One handle was passed: index 0 would be never itself, index 1 is the thread's stop event.
    EXPECT_EQ(results[0].load(), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(results[1].load(), static_cast<DWORD>(TRUE));
    // WindowProc returns 1, so a 0 shows that the send was given up and not delivered.
    EXPECT_EQ(results[2].load(), 0u);
    for (auto& s : workers) EXPECT_FALSE(s.HasThread());
    EXPECT_EQ(GetCurrentThreadStopEvent(), nullptr);  // the test thread has none
    EXPECT_EQ(WaitOrStop(never, 0), WAIT_TIMEOUT);
    CloseHandle(never);
    DestroyWindowHandle(hwnd);
}

TEST(WorkerSlots, AStopAskedForBeforeTheThreadRunsIsKept) {
    WorkerThreadSlot slot;
    std::atomic<int> passes{0};
    ASSERT_TRUE(slot.Prepare(&passes));
    ASSERT_TRUE(slot.Start(std::function<DWORD(WorkerThreadRecord*)>([](WorkerThreadRecord* r) -> DWORD {
        std::this_thread::sleep_for(30ms);  // the stop arrives while the thread is still starting
        return CountingWorker(r);
    })));
    slot.SignalStop();
    EXPECT_TRUE(slot.Wait(10000));
    // Zero passes means that the loop looks at the stop before its first pass, and that the
    // clearing done at the start did not wipe a stop signalled after Start returned.
    EXPECT_EQ(passes.load(), 0);
    slot.Close();
}

TEST(WorkerSlots, SlotsThatNeverStartedCloseCleanly) {
    std::array<WorkerThreadSlot, kWorkerSlotCount> workers;
    int owner = 0;
    for (auto& s : workers) ASSERT_TRUE(s.Prepare(&owner));
    std::atomic<int> passes{0};
    // Prepared a second time to replace the owner: CountingWorker needs the atomic counter, not
    // the plain int.
    workers[0].Prepare(&passes);
    workers[0].Start(&CountingWorker);
    // An empty function is refused, so this slot stays prepared without a thread, like those after
    // it.
    EXPECT_FALSE(workers[1].Start(std::function<DWORD(WorkerThreadRecord*)>{}));
    EXPECT_EQ(StopWorkerSlots(workers.data(), workers.size(), 10000), 0u);
    for (auto& s : workers) EXPECT_EQ(s.StopEvent(), nullptr);
    WorkerThreadSlot unprepared;
    EXPECT_FALSE(unprepared.Start(&CountingWorker));
}

}  // namespace
