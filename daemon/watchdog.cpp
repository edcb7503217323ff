#include "daemon/watchdog.h"

WatchResult RunWatchdog(const WatchdogHooks& hooks) {
    bool instanceEnded = false;
    for (;;) {
        switch (hooks.wait(kWatchdogPeriodMs)) {
        case WatchWake::Stop: return WatchResult::Stopped;
        case WatchWake::InstanceEnded: instanceEnded = true; break;
        case WatchWake::Period: break;
        }
        DravikLock lock = hooks.check();
        // Preparing the restore takes a while: a Dravik started meanwhile must not lose its writes.
        if (lock == DravikLock::Free && hooks.restore([&] { return (lock = hooks.check()) == DravikLock::Free; }))
            return WatchResult::Restored;
        if (lock == DravikLock::Held && instanceEnded) return WatchResult::Superseded;
    }
}
