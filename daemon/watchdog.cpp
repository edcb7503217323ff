#include "daemon/watchdog.h"

bool RunWatchdog(const WatchdogHooks& hooks) {
    for (;;) {
        if (hooks.waitForStop(kWatchdogPeriodMs)) return false;
        if (hooks.check() != DravikLock::Free) continue;
        hooks.restore();
        return true;
    }
}
