// Start-up of Dravik on the offscreen platform with the skin and the daemon start of a real run.
//
// BM_StartToShownWindow: time from starting the process to its main window shown (its
// "ShowMainWindow: shown" line), each start with the private fonts paired with one start of the
// same program from a folder without "Font". Goal: the ratio (with / without, median of the pairs)
// at most 1.3.
//
// BM_StartToShownWindowVsBaseline: the same time beside a baseline program (PYR_DRAVIK_BASELINE, the
// Dravik of an earlier build in its own program folder, e.g. one whose main window was smaller), starts
// taking turns. Goal: the ratio (this one / the baseline, median of the pairs) at most 1.3. Without the
// variable the baseline is not measured.
//
// BM_IdlePeakRss: the program's peak resident set (VmHWM of /proc/<pid>/status) once its window has
// been shown and it has idled for a second; the daemon is a process of its own and not counted.
// Goal: at most 60 MB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string MakeHome() {
    char tmpl[] = "/tmp/pyrbench.XXXXXX";
    std::string home = mkdtemp(tmpl) ? tmpl : "/tmp";
    for (const char* sub : {"/config", "/data", "/runtime"}) mkdir((home + sub).c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("PYR_LOG", "debug", 1);  // the shown line is a debug line
    unsetenv("DISPLAY");
    unsetenv("PYR_DEVICE_HOST");
    return home;
}

// A program folder like the built one but without "Font": the programs are copied (the program
// folder is where the executable itself lies), the skin and the default data are linked.
std::string MakeFolderWithoutFonts(const std::string& home) {
    const fs::path built = fs::path(PYR_DRAVIK).parent_path();
    const fs::path folder = fs::path(home) / "bare";
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const char* program : {"Dravik", "Hollifer"})
        fs::copy_file(built / program, folder / program, fs::copy_options::overwrite_existing, ec);
    for (const char* data : {"skin", "DefaultData"})
        fs::create_directory_symlink(fs::canonical(built / data, ec), folder / data, ec);
    return (folder / "Dravik").string();
}

long PeakRssKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct Start {
    double seconds = -1;  // negative when the window was not shown
    long peakRssKb = -1;
};

// Starts the program, waits for its window and, when idleMs is positive, lets it idle that long
// before reading its peak resident set.
Start StartToShown(const std::string& program, int idleMs = 0) {
    Start result;
    int fds[2];
    if (pipe(fds) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return result;
    }
    std::string seen;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char buf[256];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, (std::size_t)n);
        if (seen.find("ShowMainWindow: shown") != std::string::npos) {
            result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    if (result.seconds >= 0 && idleMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
        result.peakRssKb = PeakRssKb(pid);
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    return result;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_StartToShownWindow(benchmark::State& state) {
    std::string home = MakeHome();
    const std::string bare = MakeFolderWithoutFonts(home);
    StartToShown(PYR_DRAVIK);  // the first starts warm the page cache
    StartToShown(bare);
    std::vector<double> withFonts, withoutFonts, ratios;
    for (auto _ : state) {
        Start a = StartToShown(PYR_DRAVIK);
        Start b = StartToShown(bare);
        if (a.seconds < 0 || b.seconds < 0) {
            state.SkipWithError("Dravik did not show its window");
            break;
        }
        state.SetIterationTime(a.seconds);
        withFonts.push_back(a.seconds * 1000);
        withoutFonts.push_back(b.seconds * 1000);
        ratios.push_back(a.seconds / b.seconds);
    }
    state.counters["fonts_ms"] = Median(withFonts);
    state.counters["no_fonts_ms"] = Median(withoutFonts);
    state.counters["ratio"] = Median(ratios);
    state.counters["goal_ratio"] = 1.3;
    std::system(("rm -rf '" + home + "'").c_str());
}
BENCHMARK(BM_StartToShownWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StartToShownWindowVsBaseline(benchmark::State& state) {
    const char* baseline = std::getenv("PYR_DRAVIK_BASELINE");
    if (!baseline || !*baseline) {
        state.SkipWithError("no baseline: PYR_DRAVIK_BASELINE names none");
        return;
    }
    const std::string home = MakeHome();
    StartToShown(PYR_DRAVIK);  // the first starts warm the page cache
    StartToShown(baseline);
    std::vector<double> now, before, ratios;
    for (auto _ : state) {
        const Start a = StartToShown(PYR_DRAVIK);
        const Start b = StartToShown(baseline);
        if (a.seconds < 0 || b.seconds < 0) {
            state.SkipWithError("a Dravik did not show its window");
            break;
        }
        state.SetIterationTime(a.seconds);
        now.push_back(a.seconds * 1000);
        before.push_back(b.seconds * 1000);
        ratios.push_back(a.seconds / b.seconds);
    }
    state.counters["shown_ms"] = Median(now);
    state.counters["baseline_ms"] = Median(before);
    state.counters["ratio"] = Median(ratios);
    state.counters["goal_ratio"] = 1.3;
    std::system(("rm -rf '" + home + "'").c_str());
}
BENCHMARK(BM_StartToShownWindowVsBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_IdlePeakRss(benchmark::State& state) {
    std::string home = MakeHome();
    const std::string bare = MakeFolderWithoutFonts(home);
    long peak = 0, barePeak = 0;
    for (auto _ : state) {
        Start a = StartToShown(PYR_DRAVIK, 1000);
        Start b = StartToShown(bare, 1000);
        if (a.peakRssKb < 0 || b.peakRssKb < 0) {
            state.SkipWithError("Dravik did not show its window");
            break;
        }
        state.SetIterationTime(a.seconds);
        peak = std::max(peak, a.peakRssKb);
        barePeak = std::max(barePeak, b.peakRssKb);
    }
    state.counters["peak_rss_mb"] = peak / 1024.0;
    state.counters["no_fonts_peak_rss_mb"] = barePeak / 1024.0;
    state.counters["goal_mb"] = 60;
    std::system(("rm -rf '" + home + "'").c_str());
}
BENCHMARK(BM_IdlePeakRss)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
