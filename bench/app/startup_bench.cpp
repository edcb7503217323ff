// Time from starting Dravik to its main window shown (its "ShowMainWindow: shown" line), on the
// offscreen platform with the fonts, the skin and the daemon start of a real run.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

extern char** environ;

namespace {

std::string MakeHome() {
    char tmpl[] = "/tmp/pyrbench.XXXXXX";
    std::string home = mkdtemp(tmpl) ? tmpl : "/tmp";
    for (const char* sub : {"/config", "/data", "/runtime"}) mkdir((home + sub).c_str(), 0700);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    unsetenv("DISPLAY");
    unsetenv("PYR_DEVICE_HOST");
    return home;
}

// Starts Dravik and returns the seconds until it reports its window shown (negative on failure).
double StartToShown() {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char* argv[] = {const_cast<char*>(PYR_DRAVIK), nullptr};
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    int rc = posix_spawn(&pid, PYR_DRAVIK, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return -1;
    }
    std::string seen;
    double elapsed = -1;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0) break;
        char buf[256];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, (std::size_t)n);
        if (seen.find("ShowMainWindow: shown") != std::string::npos) {
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    close(fds[0]);
    return elapsed;
}

void BM_StartToShownWindow(benchmark::State& state) {
    std::string home = MakeHome();
    StartToShown();  // the first start warms the page cache with the fonts
    for (auto _ : state) {
        double s = StartToShown();
        if (s < 0) {
            state.SkipWithError("Dravik did not show its window");
            break;
        }
        state.SetIterationTime(s);
    }
    std::system(("rm -rf '" + home + "'").c_str());
}
BENCHMARK(BM_StartToShownWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
