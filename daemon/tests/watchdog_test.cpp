#include "daemon/watchdog.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Script {
    std::vector<DravikLock> checks;
    int stopAfterWaits = -1;  // -1: never
    std::size_t next = 0;
    int waits = 0;
    int restores = 0;
    std::vector<DWORD> waitedMs;

    WatchdogHooks Hooks() {
        WatchdogHooks h;
        h.check = [this] { return next < checks.size() ? checks[next++] : DravikLock::Held; };
        h.restore = [this] { ++restores; };
        h.waitForStop = [this](DWORD ms) {
            waitedMs.push_back(ms);
            return stopAfterWaits >= 0 && ++waits > stopAfterWaits;
        };
        return h;
    }
};

TEST(WatchdogTest, RestoresOnceWhenTheLockIsFreeAndNotOnErrors) {
    Script s;
    s.checks = {DravikLock::Held, DravikLock::Error, DravikLock::Error, DravikLock::Held, DravikLock::Free,
                DravikLock::Free};
    EXPECT_TRUE(RunWatchdog(s.Hooks()));
    EXPECT_EQ(s.restores, 1);
    EXPECT_EQ(s.next, 5u);  // stops checking after the restore
    EXPECT_EQ(s.waitedMs, std::vector<DWORD>(5, 1000));  // the first check a period after the start
}

TEST(WatchdogTest, StopEndsTheWatchWithoutRestore) {
    Script s;
    s.checks = {DravikLock::Held, DravikLock::Held};
    s.stopAfterWaits = 2;
    EXPECT_FALSE(RunWatchdog(s.Hooks()));
    EXPECT_EQ(s.restores, 0);
    EXPECT_EQ(s.next, 2u);

    Script early;
    early.checks = {DravikLock::Free};
    early.stopAfterWaits = 0;
    EXPECT_FALSE(RunWatchdog(early.Hooks()));
    EXPECT_EQ(early.restores, 0);
    EXPECT_EQ(early.next, 0u);
}

}  // namespace
