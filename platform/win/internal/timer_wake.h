// When a thread's timer descriptor goes off, given its timers' due times and how late each may be.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace pyr_win {

struct TimerDue {
    std::int64_t due;     // when it is due
    std::int64_t latest;  // the latest it may fire to share a wake
};

// How much later (ns) a timer may fire to share a wake with timers due just after it (never early):
// toleranceNs when one was given (>= 0), else a tenth of its period, at most 10 ms. Windows' own
// timers are later than that, on their 15.6 ms tick.
inline std::int64_t TimerSlack(std::int64_t periodNs, std::int64_t toleranceNs = -1) {
    return toleranceNs >= 0 ? toleranceNs : std::min<std::int64_t>(periodNs / 10, 10'000'000);
}

// The first timer is due at its time, or as late as the timers due soon after it can wait within every
// one's slack, so that timers due close together take one wake while a timer due alone keeps its time.
// 0 without timers.
inline std::int64_t SharedWakeTime(std::vector<TimerDue> timers) {
    if (timers.empty()) return 0;
    std::sort(timers.begin(), timers.end(), [](const TimerDue& a, const TimerDue& b) { return a.due < b.due; });
    std::int64_t at = timers.front().due, latest = timers.front().latest;
    for (const TimerDue& t : timers) {
        if (t.due > latest) break;
        at = t.due;
        latest = std::min(latest, t.latest);
    }
    return at;
}

}  // namespace pyr_win
