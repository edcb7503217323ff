// Hollifer's watch on Dravik's lock: once a second, until the lock is definitely free.
#pragma once

#include <functional>

#include "platform/win/types.h"

inline constexpr const char* kDravikMutexName = "Clavtuner_Mutex_pyr";
inline constexpr DWORD kWatchdogPeriodMs = 1000;

enum class DravikLock { Held, Free, Error };

struct WatchdogHooks {
    std::function<DravikLock()> check;
    std::function<void()> restore;
    // Waits ms; true when the daemon is told to stop meanwhile.
    std::function<bool(DWORD ms)> waitForStop;
};

// Returns true when the restore ran (once), false when stopped first. A check that fails is
// retried a period later: only a free lock means that Dravik has ended.
bool RunWatchdog(const WatchdogHooks& hooks);

// The runtime's check of Dravik's lock.
DravikLock CheckDravikLock();
