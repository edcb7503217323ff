/*
 * Tests the queue that runs a device's commands on a worker thread and hands the results back to
 * the thread that owns the queue. A gate holds a unit in the middle of its run, so a test can
 * fill, replace or drop the waiting units at a known moment. Waiting with WaitFor leaves
 * completions undelivered, while PumpUntil runs this thread's events and lets them through;
 * several checks rest on that difference. Further tests cover the split of a step into transfer
 * and apply, the tally of a unit's commands against an emulated keyboard, and checks the worker
 * repeats by itself.
 */
#include "devices/device_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/tests/device_test_support.h"
#include "devices/tests/host_rig.h"
#include "platform/log/log.h"

namespace {

using devtest::PumpUntil;
using devtest::WaitFor;

// A gate a unit waits at until the test opens it.
struct Gate {
    // Atomic, like the flag below, because the test thread and the worker share it without a lock.
    std::atomic<bool> open{false};
    std::atomic<bool> reached{false};
    void Wait() {
        // Set before the wait begins, so a test that sees it knows the unit has started and can no
        // longer be replaced or dropped.
        reached = true;
        while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// What ran on the worker and what completed on the queue's thread, in order.
struct Trace {
    // Guards the list the worker fills. The fields about completions are touched on the queue's
    // thread alone, which here is the test's own.
    std::mutex mutex;
    std::vector<std::string> ran;
    std::vector<std::string> done;
    std::vector<bool> dropped;
    std::thread::id doneThread;
    // Returns a copy made under the lock, so the caller can compare it while the worker goes on
    // adding.
    std::vector<std::string> Ran() {
        std::lock_guard<std::mutex> lock(mutex);
        return ran;
    }
    // The unit keeps pointers to this trace and to the gate, so both must live until it has
    // completed.
    DeviceWork Unit(const std::string& key, const std::string& name, Gate* gate = nullptr) {
        return DeviceWork{key,
                          [this, name, gate] {
                              if (gate) gate->Wait();
                              std::lock_guard<std::mutex> lock(mutex);
                              ran.push_back(name);
                              return 1;
                          },
                          [this, name](const DeviceWorkResult& r) {
                              done.push_back(name);
                              // Tells a completion that follows a real run from one delivered for
                              // a unit that was thrown away.
                              dropped.push_back(r.dropped);
                              doneThread = std::this_thread::get_id();
                          }};
    }
};

class DeviceQueueTest : public ::testing::Test {
protected:
    // Completions arrive through this thread's event loop, so the application has to exist before
    // a queue is used.
    void SetUp() override { devtest::EnsureApp(); }
};

TEST_F(DeviceQueueTest, UnitsRunInTheirOrderOffTheCallerAndCompleteOnTheQueuesThread) {
    CDeviceQueue queue("test");
    Trace trace;
    Gate gate;
    // The gate keeps the first unit running, so the other two can be seen waiting behind it.
    queue.Enqueue(trace.Unit("", "a", &gate));
    queue.Enqueue(trace.Unit("", "b"));
    queue.Enqueue(trace.Unit("", "c"));
    // Handing the units over did not wait for the first one, which still waits at its gate.
    ASSERT_TRUE(WaitFor([&] { return gate.reached.load(); }));
    EXPECT_TRUE(trace.Ran().empty());
    EXPECT_FALSE(queue.Idle());
    gate.open = true;
    // No events are run during this wait: all three units finish on the worker while their
    // completions stay undelivered.
    ASSERT_TRUE(WaitFor([&] { return trace.Ran().size() == 3; }));
    EXPECT_TRUE(trace.done.empty()) << "completions wait for the queue's own thread";
    ASSERT_TRUE(PumpUntil([&] { return queue.Idle(); }));
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(trace.done, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(trace.doneThread, std::this_thread::get_id());
}

TEST_F(DeviceQueueTest, ALaterUnitOfOneKeyReplacesTheOneNotStartedButNeverTheOneOnTheWire) {
    CDeviceQueue queue("test");
    Trace trace;
    Gate gate;
    queue.Enqueue(trace.Unit("settings", "first", &gate));
    // Without this wait "second" could arrive before "first" had started and replace it.
    ASSERT_TRUE(WaitFor([&] { return gate.reached.load(); }));
    queue.Enqueue(trace.Unit("settings", "second"));
    queue.Enqueue(trace.Unit("keys", "keys"));
    // Replaces "second", which neither runs nor completes. It joins at the end instead of taking
    // the old place, so "keys" comes before it.
    queue.Enqueue(trace.Unit("settings", "third"));
    queue.Enqueue(trace.Unit("", "plain"));
    // An empty key matches nothing, not even another empty key, so both plain units run.
    queue.Enqueue(trace.Unit("", "plain again"));
    gate.open = true;
    ASSERT_TRUE(PumpUntil([&] { return queue.Idle(); }));
    const std::vector<std::string> expected{"first", "keys", "third", "plain", "plain again"};
    EXPECT_EQ(trace.Ran(), expected);
    EXPECT_EQ(trace.done, expected);
    EXPECT_EQ(queue.ReplacedCount(), 1u);
}

TEST_F(DeviceQueueTest, DropFailsTheWaitingUnitsInOrderWhileTheOneOnTheWireEndsByItself) {
    CDeviceQueue queue("test");
    Trace trace;
    Gate gate;
    queue.Enqueue(trace.Unit("", "on the wire", &gate));
    ASSERT_TRUE(WaitFor([&] { return gate.reached.load(); }));
    queue.Enqueue(trace.Unit("", "waiting 1"));
    queue.Enqueue(trace.Unit("k", "waiting 2"));
    std::vector<std::string> errors;
    // Collects the error lines in a local list, so the sink is reset right after the drop, before
    // an assertion can leave the test.
    pyr::SetLogSinkForTesting([&](pyr::LogLevel level, const std::string& line) {
        if (level == pyr::LogLevel::Error) errors.push_back(line);
    });
    // Counts and fails the two waiting units; the one at the gate is not among them, as it has
    // already started.
    queue.Drop();
    pyr::SetLogSinkForTesting({});
    ASSERT_EQ(errors.size(), 1u) << "the drop is logged at the default level";
    EXPECT_NE(errors[0].find("2 waiting"), std::string::npos) << errors[0];
    // The failed units complete while the worker is still held at the gate, so their completions
    // do not depend on it.
    ASSERT_TRUE(PumpUntil([&] { return trace.done.size() == 2; }));
    EXPECT_EQ(trace.done, (std::vector<std::string>{"waiting 1", "waiting 2"}));
    EXPECT_EQ(trace.dropped, (std::vector<bool>{true, true}));
    gate.open = true;
    ASSERT_TRUE(PumpUntil([&] { return queue.Idle(); }));
    // A unit given after the drop runs as any other.
    queue.Enqueue(trace.Unit("", "after"));
    ASSERT_TRUE(PumpUntil([&] { return queue.Idle(); }));
    EXPECT_EQ(trace.Ran(), (std::vector<std::string>{"on the wire", "after"}));
    // Completion order differs from the order of handing over: the dropped units report before the
    // older one that was still running.
    EXPECT_EQ(trace.done, (std::vector<std::string>{"waiting 1", "waiting 2", "on the wire", "after"}));
    EXPECT_EQ(trace.dropped, (std::vector<bool>{true, true, false, false}));
}

TEST_F(DeviceQueueTest, AStepAppliesWhatItReadOnlyBackOnTheQueuesThread) {
    CDeviceQueue queue("test");
    int value = 0;  // state of the UI thread
    // Carries the value from the worker to the apply. Both halves share ownership, so it lives as
    // long as either of them.
    auto read = std::make_shared<int>(0);
    std::thread::id applied;
    DeviceStep step{[read] {
                        *read = 42;
                        return 1;
                    },
                    [&, read] {
                        value = *read;
                        applied = std::this_thread::get_id();
                    }};
    bool finished = false;
    // Wraps the step as a unit: the transfer runs on the worker, then the apply and this
    // completion run here in that order.
    queue.Enqueue(Work("", step, [&](const DeviceWorkResult& r) {
        EXPECT_EQ(value, 42) << "the apply runs before the completion";
        EXPECT_EQ(r.value, 1);
        finished = true;
    }));
    ASSERT_TRUE(PumpUntil([&] { return finished; }));
    EXPECT_EQ(applied, std::this_thread::get_id());
    // Sequence: transfers in order, then the applies in order; the last transfer's result.
    std::vector<int> order;
    const DeviceStep both = Sequence({{[&] { order.push_back(1); return 5; }, [&] { order.push_back(3); }},
                                      {[&] { order.push_back(2); return 7; }, [&] { order.push_back(4); }}});
    // Runs the step at once on the calling thread. Both transfers go first (1, 2), then both
    // applies (3, 4), and 7 is the second transfer's result; the 5 is not returned.
    EXPECT_EQ(RunHere(both), 7);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

// Whatever the operation returns, the tally of the unit's commands says whether the device took it.
TEST_F(DeviceQueueTest, EveryCommandOfAUnitIsTalliedSoAFailureIsNeverTakenForSuccess) {
    struct Case {
        const char* name;
        // When false the fault kind beside it is just a filler, as no fault is added.
        bool fault;
        emu::FaultKind kind;
        // What the tally should report, which differs from the value the operation returns in all
        // the faulty cases.
        int failure;
    };
    const Case cases[] = {
        {"healthy", false, emu::FaultKind::NoAnswer, kResultAnswered},
        {"status FF", true, emu::FaultKind::StatusFF, kResultStatusFF},
        {"status FE", true, emu::FaultKind::StatusFE, kResultStatusFE},
        {"no answer", true, emu::FaultKind::NoAnswer, kResultNotSent},
        {"wrong echo", true, emu::FaultKind::WrongEcho, kResultNotSent},
        {"write time-out", true, emu::FaultKind::WriteTimeout, kResultNotWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devtest::HostRig rig("keyboard-1205");
        CDeviceCommandChannel channel;
        // Short time-outs keep the cases in which the device does not answer from slowing the
        // test.
        channel.SetTimeouts(60, 60);
        ASSERT_TRUE(rig.OpenWired(channel));
        // Added after the channel is open, so opening cannot be what meets the fault.
        if (c.fault) rig.Host().AddFault(rig.id, emu::Fault{c.kind, 0x06, 1});
        CDeviceQueue queue("keyboard");
        DeviceWorkResult result;
        bool finished = false;
        // The operation holds a reference to these bytes; waiting for the completion below keeps
        // them alive long enough.
        const BYTE bytes[4] = {1, 2, 3, 4};
        // Begin, write and end: the write's result alone would hide nothing here, the end's would.
        queue.Enqueue(DeviceWork{"",
                                 [&channel, &bytes] {
                                     channel.BeginSession();
                                     channel.WriteSettings(bytes, 4, 0);
                                     // Passes on the result of the last command alone, so a failed
                                     // write is invisible in the returned value and has to be
                                     // found in the tally.
                                     return channel.EndSession(1);
                                 },
                                 [&](const DeviceWorkResult& r) {
                                     result = r;
                                     finished = true;
                                 }});
        ASSERT_TRUE(PumpUntil([&] { return finished; }));
        EXPECT_EQ(result.value, kResultAnswered) << "the last command succeeds in every case";
        EXPECT_EQ(result.commands, 3);
        EXPECT_EQ(result.failure, c.failure);
        // In the "status FF" case the value says answered, yet the failure is kResultStatusFF and
        // the unit counts as not having reached the device.
        EXPECT_EQ(result.Reached(), !c.fault);
    }
    // A closed channel sends nothing: nothing reached the device.
    CDeviceCommandChannel closed;
    CDeviceQueue queue("closed");
    DeviceWorkResult result;
    bool finished = false;
    const BYTE bytes[4] = {1, 2, 3, 4};
    queue.Enqueue(DeviceWork{"", [&closed, &bytes] { return closed.WriteSettings(bytes, 4, 0); },
                             [&](const DeviceWorkResult& r) {
                                 result = r;
                                 finished = true;
                             }});
    ASSERT_TRUE(PumpUntil([&] { return finished; }));
    // With a single command there is no later success to cover the failure, so here the value
    // shows it as well.
    EXPECT_EQ(result.value, kResultNotSent);
    EXPECT_FALSE(result.Reached());
}

}  // namespace

namespace {

// A poll whose unit has no completion (it posts to the window itself only when it finds something new)
// must not wake the queue's thread each time it runs.
TEST_F(DeviceQueueTest, AUnitWithoutACompletionNeverWakesTheQueuesThread) {
    CDeviceQueue queue("test");
    std::atomic<int> ran{0};
    // The empty completion is what is tested. The empty key keeps the five units from replacing
    // one another, so all five run.
    for (int i = 0; i < 5; ++i) queue.Enqueue(DeviceWork{"", [&ran] { return ++ran; }, {}});
    // The queue becomes idle although this thread runs no events, so finishing such a unit needs
    // nothing from it.
    ASSERT_TRUE(WaitFor([&] { return ran.load() == 5 && queue.Idle(); }));
    EXPECT_EQ(queue.PostedCount(), 0u);
    Trace trace;
    queue.Enqueue(trace.Unit("", "with a completion"));
    ASSERT_TRUE(PumpUntil([&] { return trace.done.size() == 1; }));
    // The count was 0 before, so this one post belongs to the unit that has a completion.
    EXPECT_EQ(queue.PostedCount(), 1u);
}

// A check the worker repeats by itself runs at its period between the units, wakes the queue's thread
// never, and ends when it says so or the device goes; the worker then retires as usual.
TEST_F(DeviceQueueTest, ARepeatedCheckRunsOnTheWorkerUntilItEndsOrTheDeviceGoes) {
    CDeviceQueue queue("test");
    std::atomic<int> checks{0};
    // Returning true asks for another round: the counts 1 to 4 go on, and the fifth finds 5 < 5
    // false and ends the repetition.
    queue.Repeat(20, [&checks] { return ++checks < 5; });
    ASSERT_TRUE(WaitFor([&] { return !queue.Repeating(); }));
    EXPECT_EQ(checks.load(), 5) << "the check that said no was the last";
    Trace trace;
    std::atomic<int> more{0};
    // This check does not end by itself, which leaves the drop as the way to stop it.
    queue.Repeat(20, [&more] { ++more; return true; });
    queue.Enqueue(trace.Unit("", "between"));
    // The unit completes while the check keeps counting, so a repetition does not block the units
    // handed over meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return more.load() >= 3 && trace.done.size() == 1; }));
    EXPECT_EQ(queue.PostedCount(), 1u) << "only the unit's completion";
    queue.Drop();
    EXPECT_FALSE(queue.Repeating());
    const int stopped = more.load();
    // The condition cannot come true, so this pumps for its whole limit and gives a check that was
    // not stopped time to run again.
    PumpUntil([] { return false; }, 200);
    // The count may have been read while a check was still running on the worker, so one more is
    // allowed.
    EXPECT_LE(more.load(), stopped + 1) << "at most the check that was running";
}

}  // namespace
