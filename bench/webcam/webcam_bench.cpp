// Dravik's main window in this process with a webcam on the device host's camera service.
//
// BM_CameraPollWakes: the camera poll's function on a thread of the benchmark's own (so that its wakes can
// be counted) over a 10 s window, the webcam selected and read at every pass, beside a bare thread that
// only waits 2 s at a time on its stop event. Goal: the poll wakes at most once a second. Its voluntary
// switches count every block: the waits and the socket round trips of each read.
// BM_PlugToRowShown: from the camera's plug to its row shown (the 1,200 ms settle included). Goal: at
// most 1,250 ms. Meanwhile the longest time the UI thread spent in one turn of its event loop; beside it
// the same over an idle window of the same length with no plug. Goal: below 16 ms.
#include <benchmark/benchmark.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/main_wnd.h"
#include "bench/wake_floor.h"
#include "bench/window_bench_support.h"
#include "devices/device_option.h"
#include "emulator/camera/camera_host.h"
#include "emulator/host_server.h"
#include "platform/camera/camera_backend.h"
#include "platform/camera/host_backend.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"
#include "webcam/korvane_webcam_device.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRowWebcam1299 = 23;

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrcambench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, "");
        const std::string socket = std::string(home) + "/host.sock";  // the home exists from here on
        setenv("PYR_DEVICE_HOST", socket.c_str(), 1);
        server = std::make_unique<emu::HostServer>(devices, socket);
        emu::AttachCameraService(*server, cameras);
        std::string error;
        if (!server->Start(&error)) return;
        hid = hid::MakeHostBackend(server->SocketPath());
        hid::SetBackendForTesting(hid.get());
        cam = camera::MakeHostBackend(server->SocketPath());
        camera::SetBackendForTesting(cam.get());
        id = cameras.Plug("webcam-1299");
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        ok = benchwnd::PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load() && Shown(); }, 10000);
        benchwnd::PumpUntil([] { return false; }, 1000);
    }
    bool Shown() {
        auto* list = static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("device_select_layout"));
        auto* row = list && kRowWebcam1299 < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(kRowWebcam1299)) : nullptr;
        return row && row->IsShown();
    }
    // Pumps the UI thread until done or ms; the longest single turn of its loop, in ms.
    double PumpMeasuringStall(const std::function<bool()>& done, int ms, bool* reached = nullptr) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        double longest = 0;
        bool ok = false;
        while (Clock::now() < end) {
            if (done && done()) {
                ok = true;
                break;
            }
            const auto t0 = Clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        if (reached) *reached = ok;
        return longest;
    }

    emu::DeviceHost devices;
    emu::CameraHost cameras;
    std::unique_ptr<emu::HostServer> server;
    std::unique_ptr<hid::Backend> hid;
    std::unique_ptr<camera::Backend> cam;
    std::string id;
    CMainWnd* wnd = nullptr;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmarks
    return *rig;
}

// Runs body on a thread whose id is known and gives that thread's voluntary switches over `seconds`,
// the window's loop pumped meanwhile so that the posted records are taken.
long SwitchesOfThread(double seconds, const std::function<void(HANDLE stop)>& body) {
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<long> tid{0};
    std::thread t([&] {
        tid = static_cast<long>(syscall(SYS_gettid));
        body(stop);
    });
    while (!tid.load()) std::this_thread::yield();
    const std::string id = std::to_string(tid.load());
    const long before = benchwake::VoluntarySwitchesOf(id);
    benchwnd::PumpUntil([] { return false; }, static_cast<int>(seconds * 1000));
    const long after = benchwake::VoluntarySwitchesOf(id);
    SetEvent(stop);
    t.join();
    CloseHandle(stop);
    return after - before;
}

void BM_CameraPollWakes(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window or its webcam row did not come up");
    constexpr double kWindowS = 10;
    long poll = 0, bare = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        poll = SwitchesOfThread(kWindowS, [&](HANDLE stop) {
            WorkerThreadRecord record{rig.wnd, stop};
            CMainWnd::CameraStatePollThread(&record);
        });
        bare = SwitchesOfThread(kWindowS, [](HANDLE stop) {
            while (WaitForSingleObject(stop, 2000) == WAIT_TIMEOUT) {
            }
        });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["poll_wakes_per_s"] = static_cast<double>(poll) / kWindowS;
    state.counters["bare_2s_wait_wakes_per_s"] = static_cast<double>(bare) / kWindowS;
    state.counters["goal_wakes_per_s"] = 1;
}
BENCHMARK(BM_CameraPollWakes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PlugToRowShown(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window or its webcam row did not come up");
    double plugStall = 0, idleStall = 0, slowest = 0;
    for (auto _ : state) {
        if (!rig.cameras.Unplug(rig.id)) return state.SkipWithError("no unplug");
        if (!benchwnd::PumpUntil([&] { return !rig.Shown(); }, 5000)) return state.SkipWithError("not hidden");
        benchwnd::PumpUntil([] { return false; }, 300);
        const auto t0 = Clock::now();
        rig.cameras.Replug(rig.id);
        bool shown = false;
        plugStall = std::max(plugStall, rig.PumpMeasuringStall([&] { return rig.Shown(); }, 5000, &shown));
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!shown) return state.SkipWithError("not shown");
        state.SetIterationTime(s);
        slowest = std::max(slowest, s * 1000);
        state.PauseTiming();
        // The window alone, as long as a plug takes.
        idleStall = std::max(idleStall, rig.PumpMeasuringStall(nullptr, static_cast<int>(s * 1000)));
        state.ResumeTiming();
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["goal_ms"] = 1250;
    state.counters["plug_longest_stall_ms"] = plugStall;
    state.counters["idle_longest_stall_ms"] = idleStall;
    state.counters["goal_stall_ms"] = 16;
}
BENCHMARK(BM_PlugToRowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
