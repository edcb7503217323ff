/*
 * Sends tick count, local time and Sleep through one process-wide clock pointer, with the system
 * clock standing in while it is null. GetTickCount64 bypasses the pointer and reads the kernel
 * clock directly. ManualClock holds a tick and a calendar time, and does its calendar arithmetic
 * by converting SYSTEMTIME to a chrono time point and back.
 */
#include "platform/win/time.h"

#include <sched.h>
#include <time.h>

#include <chrono>
#include <thread>

namespace {

std::uint64_t MonotonicMs() {
    timespec ts{};
    // Boot time keeps counting across suspend, as the Windows tick does.
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // 5 s and 250,000,000 ns give 5250; fractions of a millisecond are dropped.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

class RealClock : public IClock {
public:
    // The cast keeps the low 32 bits, so after 4294967295 comes 0. Unsigned subtraction of two
    // ticks stays right across one wrap.
    DWORD TickCount() override { return static_cast<DWORD>(MonotonicMs()); }

    void LocalTime(SYSTEMTIME* out) override {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        tm parts{};
        ::localtime_r(&ts.tv_sec, &parts);
        // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
        out->wYear = static_cast<WORD>(parts.tm_year + 1900);
        out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
        out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
        out->wDay = static_cast<WORD>(parts.tm_mday);
        out->wHour = static_cast<WORD>(parts.tm_hour);
        out->wMinute = static_cast<WORD>(parts.tm_min);
        // A leap second reads as :59, which SYSTEMTIME can hold.
        out->wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
        out->wMilliseconds = static_cast<WORD>(ts.tv_nsec / 1000000);
    }

    void Sleep(DWORD ms) override {
        if (ms == 0) {
            ::sched_yield();
            return;
        }
        // INFINITE must not be taken as a number of milliseconds, which would return after about
        // 49.7 days.
        if (ms == INFINITE) {
            for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

std::atomic<IClock*> g_clock{nullptr};

IClock& Current() {
    IClock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : SystemClock();
}

using namespace std::chrono;

// The month must be 1 to 12, but other fields may overflow: 31 April becomes 1 May, and hour 25
// becomes 01:00 the next day. wDayOfWeek is ignored.
sys_time<milliseconds> ToTimePoint(const SYSTEMTIME& t) {
    sys_days day = year_month_day{year{t.wYear}, month{t.wMonth}, std::chrono::day{t.wDay}};
    return sys_time<milliseconds>{day} + hours{t.wHour} + minutes{t.wMinute} + seconds{t.wSecond} +
           milliseconds{t.wMilliseconds};
}

SYSTEMTIME FromTimePoint(sys_time<milliseconds> tp) {
    // floor rounds towards the earlier day, so the time of day is not negative even before 1970.
    sys_days day = floor<days>(tp);
    year_month_day ymd{day};
    hh_mm_ss<milliseconds> hms{tp - day};
    SYSTEMTIME t;
    t.wYear = static_cast<WORD>(static_cast<int>(ymd.year()));
    t.wMonth = static_cast<WORD>(static_cast<unsigned>(ymd.month()));
    t.wDay = static_cast<WORD>(static_cast<unsigned>(ymd.day()));
    t.wDayOfWeek = static_cast<WORD>(weekday{day}.c_encoding());
    t.wHour = static_cast<WORD>(hms.hours().count());
    t.wMinute = static_cast<WORD>(hms.minutes().count());
    t.wSecond = static_cast<WORD>(hms.seconds().count());
    t.wMilliseconds = static_cast<WORD>(hms.subseconds().count());
    return t;
}

}  // namespace

IClock& SystemClock() {
    static RealClock clock;
    return clock;
}

void SetClockForTesting(IClock* clock) { g_clock.store(clock, std::memory_order_release); }

DWORD GetTickCount() { return Current().TickCount(); }
ULONGLONG GetTickCount64() { return MonotonicMs(); }

void GetLocalTime(SYSTEMTIME* out) {
    if (out) Current().LocalTime(out);
}

void Sleep(DWORD ms) { Current().Sleep(ms); }

ManualClock::ManualClock(DWORD startTick) : m_tick(startTick) {
    // Starts at midnight on Monday, 1 January 2024, so tests do not depend on the real date.
    m_local = FromTimePoint(sys_time<milliseconds>{sys_days{year{2024} / January / 1}});
}

void ManualClock::LocalTime(SYSTEMTIME* out) {
    std::lock_guard lock(m_mutex);
    *out = m_local;
}

void ManualClock::Advance(DWORD ms) {
    // The tick changes outside the lock, so another thread may briefly see the new tick with the
    // old local time. The tick wraps at 32 bits; the calendar does not.
    m_tick.fetch_add(ms);
    std::lock_guard lock(m_mutex);
    m_local = FromTimePoint(ToTimePoint(m_local) + milliseconds{ms});
}

void ManualClock::SetLocalTime(const SYSTEMTIME& time) {
    std::lock_guard lock(m_mutex);
    m_local = FromTimePoint(ToTimePoint(time));  // normalises and fills the day of the week
}
