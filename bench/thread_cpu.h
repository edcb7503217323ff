// CPU time of some of this process's threads, for benchmarks that give a share of a core to part of
// the process only.
#pragma once

#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <vector>

namespace benchcpu {

// CPU seconds of one thread of this process, to the nanosecond as the process's own clock counts them
// (so that the two can be subtracted without going below zero); -1 once it has ended.
inline double ThreadCpuSeconds(const std::string& tid) {
    // The kernel's clock id of a thread of the calling process: the tid, inverted, over the per-thread
    // scheduler clock's bits.
    const clockid_t clock = static_cast<clockid_t>((~static_cast<unsigned>(std::stoi(tid)) << 3) | 6u);
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0) return -1;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of the given threads of this process (those that ended count nothing).
inline double ThreadsCpuSeconds(const std::vector<std::string>& tids) {
    double total = 0;
    for (const std::string& tid : tids) total += std::max(0.0, ThreadCpuSeconds(tid));
    return total;
}

// What the given threads spent from `before` (their readings then) to now, leaving out those that ended
// meanwhile, whose last reading is lost: never below zero.
inline double ThreadsCpuSince(const std::vector<std::string>& tids, const std::vector<double>& before) {
    double total = 0;
    for (std::size_t i = 0; i < tids.size() && i < before.size(); ++i) {
        const double now = ThreadCpuSeconds(tids[i]);
        if (now >= 0 && before[i] >= 0) total += now - before[i];
    }
    return total;
}

inline std::vector<double> ThreadsCpuReadings(const std::vector<std::string>& tids) {
    std::vector<double> out;
    for (const std::string& tid : tids) out.push_back(ThreadCpuSeconds(tid));
    return out;
}

}  // namespace benchcpu
