// The known-fault mark: it holds a walk's failures back while the fault is there, and fails the walk once
// the fault has gone.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/walk/walk.h"

namespace {

TEST(KnownFaultMark, HoldsBackTheFailuresOfEveryThreadWhileTheFaultIsMet) {
    walk::KnownFault fault("issue 0", "a fault met on two threads");
    ADD_FAILURE() << "met on the test's thread";
    std::thread([] { ADD_FAILURE() << "met on the story's thread"; }).join();
}

TEST(KnownFaultMark, FailsTheCaseOnceTheFaultIsNoLongerMet) {
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS({ walk::KnownFault fault("issue 0", "a mended fault"); },
                            "passes now: remove the known-fault mark (issue 0: a mended fault)");
}

TEST(KnownFaultMark, HoldsBackOnlyWhileItLives) {
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
            { walk::KnownFault fault("issue 0", "met inside"); ADD_FAILURE() << "inside"; }
            ADD_FAILURE() << "after the mark";
        },
        "after the mark");
}

}  // namespace
