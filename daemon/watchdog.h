// Hollifer's watch on Dravik's lock: once a second, until the lock is definitely free.
#pragma once

#include <functional>

#include "platform/win/types.h"

inline constexpr const char* kDravikMutexName = "Clavtuner_Mutex_pyr";
inline constexpr DWORD kWatchdogPeriodMs = 1000;

enum class DravikLock { Held, Free, Error };

// What ended a wait of the watchdog.
enum class WatchWake {
    Period,         // the period is over
    Stop,           // the daemon is told to stop
    InstanceEnded,  // the Dravik that started this daemon has ended (reported once)
};

enum class WatchResult {
    Restored,    // the lock was free: the restore ran, once
    Stopped,     // told to stop first
    Superseded,  // the watched Dravik ended and a newer one already holds the lock
};

struct WatchdogHooks {
    std::function<DravikLock()> check;
    // Prepares the restore, asks mayWrite right before the first write and writes only when it
    // allows; returns whether it wrote.
    std::function<bool(const std::function<bool()>& mayWrite)> restore;
    // Waits up to ms, or until the daemon is told to stop or the watched Dravik ends.
    std::function<WatchWake(DWORD ms)> wait;
};

// Checks the lock a period after the start and after every wake. A free lock means Dravik has
// ended: the restore runs, checking the lock again right before it writes. A check that fails is
// retried a period later.
// Once the Dravik that started this daemon has ended, a held lock belongs to a newer Dravik, which
// started a daemon of its own: this one then ends without restoring, so each Dravik gets one
// restore and none runs under a later one.
WatchResult RunWatchdog(const WatchdogHooks& hooks);

// The runtime's check of Dravik's lock.
DravikLock CheckDravikLock();

// The Dravik this daemon watches: its parent, when the parent holds Dravik's lock file open (Dravik
// creates its lock before it starts the daemon). Watched() is false for a daemon started some other
// way, which then knows Dravik only through the lock.
class WatchedInstance {
public:
    WatchedInstance();
    ~WatchedInstance();
    WatchedInstance(const WatchedInstance&) = delete;
    WatchedInstance& operator=(const WatchedInstance&) = delete;

    bool Watched() const { return m_pid > 0; }
    // Readable once the watched process has ended; -1 when there is none to poll.
    int Descriptor() const { return m_fd; }
    // Whether the watched process has ended (for when there is no descriptor to poll).
    bool Ended() const;

private:
    int m_pid = -1;
    int m_fd = -1;
};
