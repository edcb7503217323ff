// CPU time of some of this process's threads, for benchmarks that give a share of a core to part of
// the process only.
#pragma once

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace benchcpu {

// CPU seconds of the given threads of this process, from /proc (clock-tick resolution).
inline double ThreadsCpuSeconds(const std::vector<std::string>& tids) {
    double total = 0;
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const std::string& tid : tids) {
        std::ifstream in("/proc/self/task/" + tid + "/stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // Fields after the name in parentheses; utime and stime are fields 14 and 15.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int f = 3; f <= 15 && rest >> field; ++f) {
            if (f == 14) utime = std::stod(field);
            if (f == 15) stime = std::stod(field);
        }
        total += (utime + stime) / tick;
    }
    return total;
}

}  // namespace benchcpu
