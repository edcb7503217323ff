#include "daemon/watchdog.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One wake and the check that follows it, in order.
struct Step {
    WatchWake wake;
    DravikLock lock;
    DravikLock recheck = DravikLock::Free;  // right before the restore writes, when it gets there
};

struct Script {
    std::vector<Step> steps;  // after the last one the daemon is told to stop
    std::size_t waits = 0;
    std::size_t checks = 0;  // the re-checks before writing included
    bool recheck = false;
    int restores = 0;
    std::vector<DWORD> waitedMs;

    WatchdogHooks Hooks() {
        WatchdogHooks h;
        h.wait = [this](DWORD ms) {
            waitedMs.push_back(ms);
            return waits < steps.size() ? steps[waits++].wake : WatchWake::Stop;
        };
        h.check = [this] {
            ++checks;
            return recheck ? steps[waits - 1].recheck : steps[waits - 1].lock;
        };
        h.restore = [this](const std::function<bool()>& mayWrite) {
            recheck = true;
            const bool write = mayWrite();
            recheck = false;
            if (write) ++restores;
            return write;
        };
        return h;
    }
};

TEST(WatchdogTest, EachWakeLeadsToOneCheckAndAFreeLockToOneRestore) {
    using W = WatchWake;
    using L = DravikLock;
    const struct {
        const char* name;
        std::vector<Step> steps;
        WatchResult result;
        std::size_t checks;
        int restores;
    } cases[] = {
        {"free after held and failed checks",
         {{W::Period, L::Held}, {W::Period, L::Error}, {W::Period, L::Error}, {W::Period, L::Free}, {W::Period, L::Free}},
         WatchResult::Restored, 5, 1},
        {"stopped while held", {{W::Period, L::Held}, {W::Period, L::Held}}, WatchResult::Stopped, 2, 0},
        {"stopped before the first check", {}, WatchResult::Stopped, 0, 0},
        // A killed Dravik is noticed at once, and restored before a new one starts.
        {"watched Dravik ended, lock free", {{W::InstanceEnded, L::Free}}, WatchResult::Restored, 2, 1},
        // A new Dravik started first: its own daemon restores after it, never this one.
        {"watched Dravik ended, newer one holds the lock",
         {{W::Period, L::Held}, {W::InstanceEnded, L::Held}, {W::Period, L::Free}}, WatchResult::Superseded, 2, 0},
        {"watched Dravik ended, check failed, then held",
         {{W::InstanceEnded, L::Error}, {W::Period, L::Held}}, WatchResult::Superseded, 2, 0},
        {"watched Dravik ended, check failed, then free",
         {{W::InstanceEnded, L::Error}, {W::Period, L::Free}}, WatchResult::Restored, 3, 1},
        // A new Dravik took the lock while the restore was being prepared: nothing is written.
        {"watched Dravik ended, newer one started during the preparation",
         {{W::InstanceEnded, L::Free, L::Held}, {W::Period, L::Free}}, WatchResult::Superseded, 2, 0},
        // A daemon that knows Dravik only by its lock keeps watching the newer one.
        {"newer Dravik started during the preparation, no watched Dravik",
         {{W::Period, L::Free, L::Held}, {W::Period, L::Held}, {W::Period, L::Free}}, WatchResult::Restored, 5, 1},
        {"re-check failed", {{W::Period, L::Free, L::Error}, {W::Period, L::Free}}, WatchResult::Restored, 4, 1},
        // Dravik closes its lock before its process ends: the free lock is enough.
        {"lock freed while the watched Dravik still runs", {{W::Period, L::Held}, {W::Period, L::Free}},
         WatchResult::Restored, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        s.steps = c.steps;
        EXPECT_EQ(RunWatchdog(s.Hooks()), c.result);
        EXPECT_EQ(s.checks, c.checks);
        EXPECT_EQ(s.restores, c.restores);
        // The first check a period after the start, then one per period.
        for (DWORD ms : s.waitedMs) EXPECT_EQ(ms, kWatchdogPeriodMs);
    }
}

}  // namespace
