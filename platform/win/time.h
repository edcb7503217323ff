// Tick count, local time and Sleep, through a clock that tests can replace.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/win/types.h"

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start, 32 bits: wraps after about 49.7 days.
    virtual DWORD TickCount() = 0;
    virtual void LocalTime(SYSTEMTIME* out) = 0;
    virtual void Sleep(DWORD ms) = 0;
};

// The real clock: monotonic ticks since boot, local time from the system time zone.
IClock& SystemClock();
// Replaces the clock behind GetTickCount, GetLocalTime and Sleep; nullptr restores SystemClock().
// The clock must outlive its use.
void SetClockForTesting(IClock* clock);

DWORD GetTickCount();
ULONGLONG GetTickCount64();  // always the real monotonic clock, never wraps
void GetLocalTime(SYSTEMTIME* out);
void Sleep(DWORD ms);  // Sleep(0) yields

// A clock for tests: time moves only when told to, and Sleep advances it instead of blocking.
class ManualClock : public IClock {
public:
    explicit ManualClock(DWORD startTick = 0);
    DWORD TickCount() override { return m_tick.load(); }
    void LocalTime(SYSTEMTIME* out) override;
    void Sleep(DWORD ms) override { Advance(ms); }

    void Advance(DWORD ms);  // moves the tick and the local time together
    void SetTick(DWORD tick) { m_tick.store(tick); }
    void SetLocalTime(const SYSTEMTIME& time);

private:
    std::atomic<DWORD> m_tick;
    std::mutex m_mutex;
    SYSTEMTIME m_local;
};
