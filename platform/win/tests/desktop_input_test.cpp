/*
 * Checks the layer that validates desktop input settings, records them in a shared state and hands
 * them to a backend on a worker thread. The fixture installs a recording backend, so a test sets
 * values, waits until the worker is idle, then compares the state and the recorded calls. The wait
 * is needed because a setter can return before the backend has run its change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/win/desktop_input.h"

namespace {

// Records the calls in order; each call can be made slow, and overlapping calls are counted.
class Recorder final : public desktop::Backend {
public:
    void SetRepeatRate(int v) override { Note("rate", v); }
    void SetRepeatDelay(int v) override { Note("delay", v); }
    // Packs both arguments into one number: speed 20 with acceleration 1 is recorded as 201.
    void SetPointer(int s, int a) override { Note("pointer", s * 10 + a); }
    void SetWheelLines(int v) override { Note("wheel", v); }
    void SetDoubleClickTime(int v) override { Note("click", v); }

    // Returns a copy made under the lock, so a test can read it while the worker goes on adding
    // calls.
    std::vector<std::pair<std::string, int>> Calls() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::atomic<int> delayMs{0};
    std::atomic<bool> hold{false};  // a call waits inside until it is cleared
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};

private:
    // A call that finds another one inside counts as an overlap. The waits come before the
    // recording, so a held call shows in inside but not yet in calls.
    void Note(const char* what, int v) {
        if (inside++ > 0) ++overlaps;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
        while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            std::lock_guard<std::mutex> lock(mutex);
            calls.emplace_back(what, v);
        }
        --inside;
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, int>> calls;
};

class DesktopInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktop::SetBackendForTesting(&recorder);
        desktop::ResetForTesting();
    }
    void TearDown() override {
        // The recorder dies with the fixture, so the worker must be done with it before the
        // backend is taken away.
        desktop::WaitUntilIdle();
        desktop::SetBackendForTesting(nullptr);
        desktop::ResetForTesting();
    }
    Recorder recorder;
};

TEST_F(DesktopInputTest, ValuesAreRecordedAndReachTheBackendInOrder) {
    EXPECT_TRUE(desktop::SetKeyboardRepeatRate(31));
    EXPECT_TRUE(desktop::SetKeyboardRepeatDelay(2));
    EXPECT_TRUE(desktop::SetPointerSpeed(20));
    EXPECT_TRUE(desktop::SetWheelLines(-1));
    EXPECT_TRUE(desktop::SetDoubleClickTime(200));
    desktop::WaitUntilIdle();
    const desktop::InputState s = desktop::State();
    EXPECT_EQ(s.repeatRate, 31);
    EXPECT_EQ(s.repeatDelay, 2);
    EXPECT_EQ(s.pointerSpeed, 20);
    EXPECT_EQ(s.wheelLines, -1);
    EXPECT_EQ(s.doubleClickMs, 200);
    const auto calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], (std::pair<std::string, int>("rate", 31)));
    EXPECT_EQ(calls[2], (std::pair<std::string, int>("pointer", 201)));  // acceleration on at start
    EXPECT_EQ(calls[4], (std::pair<std::string, int>("click", 200)));
}

TEST_F(DesktopInputTest, ValuesOutsideTheirRangesAreRefusedAndChangeNothing) {
    EXPECT_FALSE(desktop::SetKeyboardRepeatRate(32));
    EXPECT_FALSE(desktop::SetKeyboardRepeatDelay(4));
    EXPECT_FALSE(desktop::SetPointerSpeed(0));
    EXPECT_FALSE(desktop::SetPointerSpeed(21));
    EXPECT_FALSE(desktop::SetWheelLines(0));
    EXPECT_FALSE(desktop::SetDoubleClickTime(0));
    // The third entry is the acceleration; the 1 expected below shows that the refused call left
    // it as it was.
    const int bad[3] = {6, 10, 3};
    EXPECT_FALSE(desktop::SetMouseParameters(bad));
    desktop::WaitUntilIdle();
    EXPECT_TRUE(recorder.Calls().empty());
    // The rate reads -1 after a reset until a value is accepted.
    EXPECT_EQ(desktop::State().repeatRate, -1);
    EXPECT_EQ(desktop::State().acceleration, 1);
}

// A double-click time above the limit is held to it, as the system call does, instead of being lost.
TEST_F(DesktopInputTest, ADoubleClickTimeAboveItsLimitIsAppliedAsTheLimit) {
    for (const auto& [asked, applied] : {std::pair{5000, 5000}, std::pair{5001, 5000}, std::pair{49200, 5000}, std::pair{1, 1}}) {
        EXPECT_TRUE(desktop::SetDoubleClickTime(asked)) << asked;
        desktop::WaitUntilIdle();
        EXPECT_EQ(desktop::State().doubleClickMs, applied) << asked;
        // The queue was drained in this round, so the last record belongs to the value just asked
        // for.
        EXPECT_EQ(recorder.Calls().back(), (std::pair<std::string, int>("click", applied))) << asked;
    }
}

TEST_F(DesktopInputTest, OneWorkerRunsTheChangesOneAtATimeAndTheLastQueuedValueWins) {
    recorder.hold = true;
    desktop::SetPointerSpeed(5);  // taken up at once by the worker, which is held inside it
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (recorder.inside.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Lifts the hold before the assertion can leave the test; otherwise a call starting late would
    // never return and the wait in TearDown would hang.
    if (recorder.inside.load() == 0) recorder.hold = false;
    ASSERT_EQ(recorder.inside.load(), 1);
    // These ten speeds and the two wheel values queue up behind the held call. Only the last of
    // each kind is run, so with the held one the backend sees three calls: 5, 15 and 7 lines.
    for (int speed = 6; speed <= 15; ++speed) desktop::SetPointerSpeed(speed);
    desktop::SetWheelLines(3);
    desktop::SetWheelLines(7);
    recorder.hold = false;
    desktop::WaitUntilIdle();
    const auto calls = recorder.Calls();
    ASSERT_EQ(calls.size(), 3u);
    // Speed 5 with acceleration 1, the call that was held; it had already started, so the later
    // speeds could not replace it.
    EXPECT_EQ(calls[0].second, 51);
    EXPECT_EQ(calls[1], (std::pair<std::string, int>("pointer", 151)));
    EXPECT_EQ(calls[2], (std::pair<std::string, int>("wheel", 7)));
    EXPECT_EQ(recorder.overlaps, 0);
}

TEST_F(DesktopInputTest, MouseParametersCarryTheAccelerationToThePointer) {
    int p[3] = {};
    // Reads the current values first, so that only the acceleration differs in what is written
    // back.
    ASSERT_TRUE(desktop::GetMouseParameters(p));
    p[2] = 0;
    ASSERT_TRUE(desktop::SetMouseParameters(p));
    desktop::SetPointerSpeed(8);
    desktop::WaitUntilIdle();
    EXPECT_EQ(desktop::State().acceleration, 0);
    // 8 * 10 + 0: the pointer call carries the acceleration set through the mouse parameters.
    EXPECT_EQ(recorder.Calls().back(), (std::pair<std::string, int>("pointer", 80)));
}

TEST(DesktopInputConversions, RepeatValuesInMilliseconds) {
    // Rate 0 is 2.5 repeats a second, 1000 / 2.5 = 400 ms; rate 31 is 30 a second, 1000 / 30 = 33
    // ms with the fraction dropped.
    EXPECT_EQ(desktop::RepeatIntervalMs(0), 400);
    EXPECT_EQ(desktop::RepeatIntervalMs(31), 33);
    // Delays go in steps of 250 ms starting at 250, so 3 gives (3 + 1) * 250 = 1000.
    EXPECT_EQ(desktop::RepeatDelayMs(0), 250);
    EXPECT_EQ(desktop::RepeatDelayMs(3), 1000);
}

}  // namespace
