// What the benchmarks that run Dravik's main window in their own process share: a private home, a
// headless Qt application with the program folder's skin, and a pump of the Qt loop.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"

namespace benchwnd {

// How much longer every wait may last (PYR_BENCH_WAIT_SCALE, default 1): under valgrind the window
// starts many times slower than the waits allow.
inline int WaitScale() {
    static const int scale = [] {
        const char* v = std::getenv("PYR_BENCH_WAIT_SCALE");
        const int n = v ? std::atoi(v) : 1;
        return n > 1 ? n : 1;
    }();
    return scale;
}

// False when ms (times WaitScale()) passed first.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms) * WaitScale();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Once per process: a fresh home folder (homeTemplate ends in XXXXXX and lives as long as the process),
// the device host's socket, the application and the skin with its messages and controls: the program
// folder's, or the one in skinFolder.
inline void PrepareWindowProcess(char* homeTemplate, const std::string& deviceHostSocket,
                                 const std::string& skinFolder = {}) {
    if (!QCoreApplication::instance()) {
        if (mkdtemp(homeTemplate)) {
            for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) setenv(var, homeTemplate, 1);
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char arg0[] = "bench";
        static char* argv[] = {arg0, nullptr};
        new QApplication(argc, argv);
    }
    setenv("PYR_DEVICE_HOST", deviceHostSocket.c_str(), 1);
    if (skinFolder.empty()) CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + "skin/").GetData());
    else CPaintManagerUI::SetResourcePath(skinFolder.c_str());
    CResourceManager::GetInstance()->LoadResource("res.xml");
    RegisterShowMessage();
    RegisterOutsideMessages();
    RegisterControlFactories();
}

// Runs the benchmarks and ends the process: the window, its threads and the device host stay up to the
// end, so the process ends without tearing them down under the running threads.
[[noreturn]] inline void RunBenchmarksAndExit(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace benchwnd
