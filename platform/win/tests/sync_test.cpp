/*
 * Checks events, waits, handles and critical sections that follow the Win32 calls, by their
 * results and last errors. Many checks wait with a timeout of 0, which reads the present state,
 * and consumes it for an auto-reset event, without blocking. Where blocking matters, threads wait
 * while the test signals them, with short sleeps that give them time to get there. Handles are
 * also tried after closing, through a pollable descriptor and under a shared name.
 */
#include "platform/win/sync.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A timeout of 0 makes this a look at the present state. The revents test is needed because poll
// also returns 1 for an error, such as POLLNVAL on a closed descriptor.
bool FdReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Waits for a condition another thread makes true, without a tight real-time margin.
template <class F>
bool Eventually(F f, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!f()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What tells the two kinds of event apart. After one signal, a second wait still succeeds on a
// manual-reset event but times out on an auto-reset one, whose signal the first wait used up.
// After a reset both time out.
struct ResetCase {
    BOOL manual;
    DWORD secondWait;
    DWORD afterReset;
};

class EventReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(EventReset, SignalIsKeptOrConsumedByAWait) {
    const ResetCase c = GetParam();
    // Created signalled, so the first wait succeeds without a SetEvent.
    HANDLE e = CreateEvent(nullptr, c.manual, TRUE, nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.secondWait);
    // For the auto-reset kind the event is already unsignalled here; the reset must succeed all
    // the same.
    EXPECT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), c.afterReset);
    EXPECT_TRUE(SetEvent(e));
    EXPECT_TRUE(SetEvent(e));  // setting twice still signals once for an auto-reset event
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(e, 0), c.secondWait);
    EXPECT_TRUE(CloseHandle(e));
}

INSTANTIATE_TEST_SUITE_P(Kinds, EventReset,
                         ::testing::Values(ResetCase{TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
                                           ResetCase{FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT}));

TEST(WaitForMultiple, AnyReturnsLowestSignalledIndexAndConsumesOnlyIt) {
    // Index 0 is auto-reset and unset, 1 is auto-reset and set, 2 is manual-reset and set. The
    // first wait takes 1 and leaves 2 alone, and the next two find 2. Once 0 is set it wins,
    // although 2 is still signalled.
    HANDLE h[3] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, FALSE, TRUE, nullptr),
                   CreateEvent(nullptr, TRUE, TRUE, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 2);  // 1 was consumed
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0 + 2);  // manual stays set
    SetEvent(h[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, h, FALSE, 0), WAIT_OBJECT_0);
    for (HANDLE x : h) CloseHandle(x);
}

TEST(WaitForMultiple, AllWaitsForEveryObjectAndConsumesTheAutoOnes) {
    // Only the auto-reset event is set, so the all-wait has to time out and must leave that signal
    // for the next single wait.
    HANDLE h[2] = {CreateEvent(nullptr, FALSE, TRUE, nullptr), CreateEvent(nullptr, TRUE, FALSE, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(2, h, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_OBJECT_0);  // a failed all-wait consumed nothing
    SetEvent(h[0]);

    // A value the wait does not return here, so reading it back shows that the waiter has not
    // finished.
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForMultipleObjects(2, h, TRUE, INFINITE); });
    // Gives the waiter time to block. If it starts late, the check below still holds and merely
    // proves less.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(result.load(), 0xDEADu);
    SetEvent(h[1]);
    waiter.join();
    EXPECT_EQ(result.load(), WAIT_OBJECT_0);
    // The all-wait succeeded and used up the auto-reset signal; the manual-reset one stays set.
    EXPECT_EQ(WaitForSingleObject(h[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(h[1], 0), WAIT_OBJECT_0);
    for (HANDLE x : h) CloseHandle(x);
}

TEST(WaitForMultiple, TimesOutAfterAtLeastTheGivenTime) {
    HANDLE h[2] = {CreateEvent(nullptr, FALSE, FALSE, nullptr), CreateEvent(nullptr, TRUE, FALSE, nullptr)};
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForMultipleObjects(2, h, FALSE, 30), WAIT_TIMEOUT);
    // The start is taken before the call, so the measured span covers the whole wait. There is no
    // upper bound, since a busy machine may return late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
    for (HANDLE x : h) CloseHandle(x);
}

TEST(WaitForMultiple, BadArgumentsFailWithTheError) {
    HANDLE e = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    HANDLE closed = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(closed);
    // The event e is signalled, so a wait that acted on the first handle before checking the rest
    // would return WAIT_OBJECT_0. The two cases with a bad second handle show that the whole list
    // is checked first, even when any one object would do.
    struct Case {
        std::vector<HANDLE> handles;
        BOOL all;
        DWORD error;
    } cases[] = {
        {{}, FALSE, ERROR_INVALID_PARAMETER},
        {std::vector<HANDLE>(MAXIMUM_WAIT_OBJECTS + 1, e), FALSE, ERROR_INVALID_PARAMETER},
        {{e, nullptr}, FALSE, ERROR_INVALID_HANDLE},
        {{e, closed}, FALSE, ERROR_INVALID_HANDLE},
        {{e, e}, TRUE, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the error of the case before cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(c.handles.size()), c.handles.data(), c.all, 0),
                  WAIT_FAILED);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    EXPECT_FALSE(SetEvent(closed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(closed));
    EXPECT_EQ(GetEventFd(closed), -1);
    CloseHandle(e);
}

// Short waits hold their handles apart from long ones: every count behaves alike on both sides of that.
TEST(WaitForMultiple, EveryCountWaitsAnyAllAndRefusesAlike) {
    // One handle, the greatest number allowed, and counts in between, among them the neighbours 8
    // and 9.
    for (DWORD n : {1u, 2u, 8u, 9u, MAXIMUM_WAIT_OBJECTS}) {
        SCOPED_TRACE(n);
        std::vector<HANDLE> h;
        for (DWORD i = 0; i < n; ++i) h.push_back(CreateEvent(nullptr, TRUE, FALSE, nullptr));
        EXPECT_EQ(WaitForMultipleObjects(n, h.data(), FALSE, 0), WAIT_TIMEOUT);
        // With just the last event set, the wait has to look through the whole list: for 9 handles
        // it returns WAIT_OBJECT_0 + 8.
        SetEvent(h[n - 1]);
        EXPECT_EQ(WaitForMultipleObjects(n, h.data(), FALSE, 0), WAIT_OBJECT_0 + n - 1);
        // With one handle, waiting for all is the same as waiting for any and would succeed.
        if (n > 1) {
            EXPECT_EQ(WaitForMultipleObjects(n, h.data(), TRUE, 0), WAIT_TIMEOUT);
        }
        for (HANDLE x : h) SetEvent(x);
        EXPECT_EQ(WaitForMultipleObjects(n, h.data(), TRUE, 0), WAIT_OBJECT_0);

        if (n > 1) {
            std::vector<HANDLE> twice = h;
            // All events are set here, so without the check for repeated handles this all-wait
            // would succeed.
            twice[n - 1] = h[0];
            SetLastError(0);
            EXPECT_EQ(WaitForMultipleObjects(n, twice.data(), TRUE, 0), WAIT_FAILED);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        }
        // For counts above one the other events are still signalled, yet a closed handle at the
        // very end must make the wait fail.
        CloseHandle(h[n - 1]);
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(n, h.data(), FALSE, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        // Stops short of the last handle, which is closed already.
        for (DWORD i = 0; i + 1 < n; ++i) CloseHandle(h[i]);
    }
}

// Two threads hand a signal back and forth many times, each waiting on two objects: every signal wakes
// its waiter, also while the other side may still be waking the last wait.
TEST(WaitForMultiple, BackAndForthWakesEveryWait) {
    // Both signals are auto-reset, so each one is used up by the wait it wakes. That works because
    // the sides take strict turns: two sets in a row without a wait between them would merge into
    // one signal.
    HANDLE ping = CreateEvent(nullptr, FALSE, FALSE, nullptr), pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    constexpr int kRounds = 2000;
    std::atomic<int> answered{0};
    std::thread other([&] {
        // With stop at index 0 and the signal at index 1, the loop goes on only for WAIT_OBJECT_0
        // + 1. Both stop and a timeout end it.
        const HANDLE both[2] = {stop, ping};
        while (WaitForMultipleObjects(2, both, FALSE, 5000) == WAIT_OBJECT_0 + 1) {
            ++answered;
            SetEvent(pong);
        }
    });
    int rounds = 0;
    const HANDLE both[2] = {stop, pong};
    for (; rounds < kRounds; ++rounds) {
        SetEvent(ping);
        // A lost wake-up shows as a timeout after 5 s and a round count that is too low, instead
        // of a test that hangs.
        if (WaitForMultipleObjects(2, both, FALSE, 5000) != WAIT_OBJECT_0 + 1) break;
    }
    SetEvent(stop);
    other.join();
    EXPECT_EQ(rounds, kRounds);
    EXPECT_EQ(answered.load(), kRounds);
    for (HANDLE x : {ping, pong, stop}) CloseHandle(x);
}

// A closed handle's place is used again by later handles, never its value: the old one stays invalid.
TEST(Handles, AClosedHandleStaysInvalidWhenItsPlaceIsUsedAgain) {
    std::vector<HANDLE> closed;
    for (int round = 0; round < 50; ++round) {
        HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        ASSERT_NE(e, nullptr);
        // Compared with every handle closed so far, not just the last, since a place may be used
        // again after several rounds.
        for (HANDLE old : closed) ASSERT_NE(old, e);
        closed.push_back(e);
        EXPECT_TRUE(SetEvent(e));
        EXPECT_TRUE(CloseHandle(e));
    }
    // Left unset and made after all the others were closed. If SetEvent on a stale handle reached
    // it, the wait at the end would succeed instead of timing out.
    HANDLE live = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    for (HANDLE old : closed) {
        EXPECT_FALSE(SetEvent(old));
        EXPECT_EQ(WaitForSingleObject(old, 0), WAIT_FAILED);
        EXPECT_FALSE(CloseHandle(old));
    }
    EXPECT_EQ(WaitForSingleObject(live, 0), WAIT_TIMEOUT) << "no stale handle reached the live one";
    CloseHandle(live);
}

// Threads that look handles up while others make and close theirs only ever find their own objects.
TEST(Handles, LookupsWhileOtherHandlesComeAndGo) {
    // This handle stays open while the other thread keeps changing the set of handles. A lookup
    // that went astray would show as a failed call, or as a wait that misses the signal just set.
    HANDLE mine = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> done{false};
    std::thread churn([&] {
        while (!done) {
            HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
            SetEvent(e);
            CloseHandle(e);
        }
    });
    for (int i = 0; i < 20000; ++i) {
        ASSERT_TRUE(SetEvent(mine));
        ASSERT_EQ(WaitForSingleObject(mine, 0), WAIT_OBJECT_0);
        ASSERT_TRUE(ResetEvent(mine));
    }
    done = true;
    churn.join();
    CloseHandle(mine);
}

TEST(Event, AutoResetSignalReleasesExactlyOneWaiter) {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) ++woken;
        });
    // Time for the waiters to block. One that is late does no harm, as an unused signal is kept
    // until a wait takes it.
    std::this_thread::sleep_for(20ms);
    SetEvent(e);
    ASSERT_TRUE(Eventually([&] { return woken.load() >= 1; }));
    // Time for a second waiter to show itself if the one signal had wrongly released more than
    // one.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(woken.load(), 1);
    for (int i = 0; i < 3; ++i) {
        SetEvent(e);
        // Each set waits until the previous one has woken a thread: the count must reach 2, then
        // 3, then 4. Sets in quick succession could merge, and a waiter without a timeout would
        // then block the join below.
        ASSERT_TRUE(Eventually([&, i] { return woken.load() >= 2 + i; }));
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 4);
    CloseHandle(e);
}

TEST(Event, ManualResetReleasesAllWaiters) {
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) ++woken;
        });
    // No sleep is needed first: the event stays set, so threads that begin their wait later pass
    // as well.
    SetEvent(e);
    for (auto& t : waiters) t.join();
    EXPECT_EQ(woken.load(), 4);
    CloseHandle(e);
}

TEST(Event, FdIsReadableWhileSignalledAndPollingDoesNotConsume) {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // The descriptor belongs to the event, so the test does not close it itself.
    int fd = GetEventFd(e);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(FdReadable(fd));
    SetEvent(e);
    EXPECT_TRUE(FdReadable(fd));
    // Asked twice on purpose: polling leaves an auto-reset signal in place, and the wait below is
    // what uses it up and makes the descriptor unreadable.
    EXPECT_TRUE(FdReadable(fd));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(FdReadable(fd));
    SetEvent(e);
    ResetEvent(e);
    EXPECT_FALSE(FdReadable(fd));

    // A poll that blocks wakes when another thread sets the event.
    std::thread setter([&] {
        std::this_thread::sleep_for(10ms);
        SetEvent(e);
    });
    pollfd p{fd, POLLIN, 0};
    // The result is 1 whether the event is set before or during the poll. The 10 s limit keeps a
    // missed wake-up from hanging the test.
    EXPECT_EQ(::poll(&p, 1, 10000), 1);
    setter.join();
    CloseHandle(e);
}

// An event that outlives what polled it gives its descriptor back and keeps its state for the next one.
TEST(Event, ReleasedFdIsClosedAndTheNextOneFollowsTheState) {
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    const int fd = GetEventFd(e);
    ASSERT_GE(fd, 0);
    SetEvent(e);
    ReleaseEventFd(e);
    // Checked before the next GetEventFd, which may be given the same number and would make the
    // old descriptor look open.
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor stayed open";
    const int again = GetEventFd(e);
    ASSERT_GE(again, 0);
    // The event was set before the release, so a fresh descriptor must start out readable without
    // another SetEvent.
    EXPECT_TRUE(FdReadable(again));
    ResetEvent(e);
    EXPECT_FALSE(FdReadable(again));
    CloseHandle(e);
}

TEST(Event, NamedEventsOpenTheSameObject) {
    HANDLE a = CreateEvent(nullptr, TRUE, FALSE, "pyr-test-named");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Asks for auto-reset, but the name exists: the kind and state from the first creation stay,
    // as the two waits in a row below show.
    HANDLE b = CreateEvent(nullptr, FALSE, FALSE, "pyr-test-named");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    ASSERT_NE(b, nullptr);
    // Two handle values for one object, each to be closed on its own.
    EXPECT_NE(a, b);
    SetEvent(b);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);  // manual, as first created
    CloseHandle(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // alive while one handle is open
    CloseHandle(b);
    HANDLE c = CreateEvent(nullptr, TRUE, FALSE, "pyr-test-named");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // the last close ended the object
    // The old object was last left signalled, so a timeout here shows that this is a new one in
    // its own initial state.
    EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);
    CloseHandle(c);
}

TEST(Event, ClosingTheHandleDoesNotBreakAWaitInProgress) {
    // Two handles to one named event: a is closed while the thread waits on it, and b keeps the
    // object reachable for the signal.
    HANDLE a = CreateEvent(nullptr, TRUE, FALSE, "pyr-test-close-while-waiting");
    HANDLE b = CreateEvent(nullptr, TRUE, FALSE, "pyr-test-close-while-waiting");
    std::atomic<DWORD> result{0xDEAD};
    std::thread waiter([&] { result = WaitForSingleObject(a, INFINITE); });
    std::this_thread::sleep_for(10ms);
    CloseHandle(a);
    SetEvent(b);
    waiter.join();
    // Either the wait began before the close and saw the signal, or it failed on the closed handle.
    EXPECT_TRUE(result.load() == WAIT_OBJECT_0 || result.load() == WAIT_FAILED);
    CloseHandle(b);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // The owner may enter again, which brings the depth to 2, so two leaves are needed before
    // another thread gets in.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    // Starts as TRUE, so the FALSE checked below must come from the thread. The attempt needs a
    // thread of its own because the owner would simply enter once more.
    std::atomic<BOOL> other{TRUE};
    std::thread([&] { other = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(other.load());
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] {
        other = TryEnterCriticalSection(&cs);
        // The section belongs to the thread that entered it, so that thread must leave it before
        // it ends, or the workers below would block.
        if (other) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(other.load());

    // A plain long with no protection but the section: if two threads were inside at once, updates
    // could be lost and the sum would fall short of 4 x 20000.
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&cs);
                ++counter;
                LeaveCriticalSection(&cs);
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(counter, 80000);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSection, SingleLockGuardsAndReleases) {
    CCriticalSection cs;
    {
        // TRUE takes the lock in the constructor.
        CSingleLock lock(&cs, TRUE);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_TRUE(cs.Lock());  // recursive
        // Undoes the recursive lock. Without it the section would still be owned after
        // lock.Unlock, and also after the guard is gone.
        cs.Unlock();
        std::atomic<BOOL> other{TRUE};
        // Tries for 10 ms from another thread, long enough to show that the section is held.
        std::thread([&] { other = cs.Lock(10); }).join();
        EXPECT_FALSE(other.load());
        EXPECT_TRUE(lock.Unlock());
        EXPECT_FALSE(lock.IsLocked());
        // The guard knows that it holds nothing any more, so a second unlock returns false.
        EXPECT_FALSE(lock.Unlock());
        // Locked again so that the destructor has something to release, which the thread after the
        // block then checks.
        EXPECT_TRUE(lock.Lock());
    }
    std::atomic<BOOL> other{FALSE};
    std::thread([&] {
        other = cs.Lock(1000);
        if (other) cs.Unlock();
    }).join();
    EXPECT_TRUE(other.load());  // the guard released on destruction
}

}  // namespace
