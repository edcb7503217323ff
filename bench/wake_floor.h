// What thread wakes alone cost on the machine that runs the benchmark. On a virtual machine one wake
// takes tens of microseconds of CPU however little the woken thread does, so a CPU goal near what the
// required pacing wakes cost cannot be told apart from noise unless that floor is measured beside it, in
// the same run.
#pragma once

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace benchwake {

// This process's threads, but those in `except` (e.g. the device host's, which run in the same process).
inline std::vector<std::string> ThreadsExcept(const std::vector<std::string>& except = {}) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string tid = e.path().filename();
        if (std::find(except.begin(), except.end(), tid) == except.end()) out.push_back(std::move(tid));
    }
    return out;
}

// A thread's voluntary context switches (each one a block and the wake after it); -1 once it has ended.
inline long VoluntarySwitchesOf(const std::string& tid) {
    std::ifstream in("/proc/self/task/" + tid + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

inline long VoluntarySwitches(const std::vector<std::string>& tids) {
    long total = 0;
    for (const std::string& tid : tids) total += std::max(0L, VoluntarySwitchesOf(tid));
    return total;
}

// The wakes of this process's threads but `except` from its construction on. A thread started
// meanwhile counts all its wakes; one that ends meanwhile is left out altogether, so that its missing
// last reading does not count against the others.
class WakeCounter {
public:
    explicit WakeCounter(std::vector<std::string> except = {}) : except_(std::move(except)) {
        for (const std::string& tid : ThreadsExcept(except_)) start_.emplace_back(tid, VoluntarySwitchesOf(tid));
    }
    long Wakes() const {
        long total = 0;
        for (const std::string& tid : ThreadsExcept(except_)) {
            const long now = VoluntarySwitchesOf(tid);
            if (now < 0) continue;
            const auto it = std::find_if(start_.begin(), start_.end(), [&](const auto& s) { return s.first == tid; });
            const long start = it == start_.end() ? 0 : it->second;
            if (start >= 0 && now >= start) total += now - start;
        }
        return total;
    }

private:
    std::vector<std::string> except_;
    std::vector<std::pair<std::string, long>> start_;
};

// The CPU of one bare wake, in microseconds: `threads` threads that only sleep until their next period,
// on absolute deadlines, for `seconds`; their own CPU time over their own voluntary switches.
inline double BareWakeCostUs(int threads = 5, std::chrono::milliseconds period = std::chrono::milliseconds(10),
                             double seconds = 1.5) {
    std::atomic<long> cpuNs{0}, wakes{0};
    const auto t0 = std::chrono::steady_clock::now();
    const auto end = t0 + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    auto threadCpuNs = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<long>(ts.tv_sec) * 1'000'000'000L + ts.tv_nsec;
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&] {
            const std::string tid = std::to_string(static_cast<long>(syscall(SYS_gettid)));
            // The readings of /proc stay outside the CPU measured.
            const long switches0 = VoluntarySwitchesOf(tid);
            const long cpu0 = threadCpuNs();
            for (auto next = t0 + period; next < end; next += period) std::this_thread::sleep_until(next);
            cpuNs += threadCpuNs() - cpu0;
            wakes += VoluntarySwitchesOf(tid) - switches0;
        });
    }
    for (auto& t : pool) t.join();
    return wakes > 0 ? static_cast<double>(cpuNs) / 1e3 / static_cast<double>(wakes) : 0;
}

// The share of one core, in percent, that `wakesPerSecond` wakes at `usPerWake` each cost.
inline double WakeFloorPercent(double wakesPerSecond, double usPerWake) { return wakesPerSecond * usPerWake / 1e4; }

}  // namespace benchwake
