// The game mode that follows the program in front, on a private Xvfb with this process as window manager.
//
// BM_ForegroundChangeToDevices: Dravik's main window on a device host with the default device set (every
// device on a 1 ms link), two bar games linked to two stub programs brought to the front in turn: from
// the change of _NET_ACTIVE_WINDOW to the new index on every device, against the same index writes sent
// bare (SendGameModeIndexToDevices) in the same run. The pacing is set to 0 here: it bounds how often a
// change may switch, not how long one takes. Goal: at most the bare writes + 50 ms.
// BM_WatcherIdleWakes: the watcher on its own thread over 10 s with the focus staying, its voluntary
// context switches counted from /proc, beside a thread that sleeps 100 ms at a time (about 10 wakes a
// second, showing the counter counts). Goal: 0 wakes a second.
#include <benchmark/benchmark.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_wnd.h"
#include "bench/wake_floor.h"
#include "bench/window_bench_support.h"
#include "device_io/json_file.h"
#include "emulator/drivers/driver_host.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/foreground_program.h"
#include "platform/win/tests/foreground_rig.h"
#include "platform/win/tests/xvfb_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchwnd::PumpUntil;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

pyrtest::Xvfb& Server() {
    static auto* server = new pyrtest::Xvfb();  // ends with the process
    return *server;
}

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrfgbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        if (Server().Display().empty()) return;
        setenv("DISPLAY", Server().Display().c_str(), 1);  // the window's watcher takes it
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        host.Devices().PlugDefaults();
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        if (!PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load(); })) return;
        PumpUntil([] { return false; }, 2000);  // the devices open and settle
        host.Devices().SetDelayAll(1);
        const std::string dir = home;
        for (int i = 0; i < 3; ++i) {
            programs[i] = dir + "/bin/game" + std::to_string(i);
            if (!pyrtest::InstallStub(PYR_FOREGROUND_STUB, programs[i])) return;
        }
        WriteGames();
        for (int i = 0; i < 3; ++i) stubs[i] = std::make_unique<pyrtest::StubProgram>(programs[i], Server().Display());
        wm = std::make_unique<pyrtest::WindowManager>(Server().Display());
        wnd->ForegroundPacing().afterMatchMs = wnd->ForegroundPacing().afterMissMs = 0;
        ok = wm->Ok() && stubs[0]->Window() && stubs[1]->Window() && stubs[2]->Window();
    }

    // Five bar games on the factory profile; games 2 and 3 linked to programs 0 and 1.
    void WriteGames() {
        const std::string folder = CMainWnd::GetUserDataFolder().str();
        const Json::Value factory = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
        Json::Value list;
        for (int g = 0; g < 5; ++g) {
            Json::Value entry;
            entry["game_uuid"] = "Fg" + std::to_string(g);
            entry["game_mode"] = "Fg " + std::to_string(g);
            entry["GamePosition"] = 1;
            if (g == 2 || g == 3) {
                entry["AppLink"] = 1;
                entry["AppPath"] = programs[g - 2];
            }
            list["gamemodeinfo"].append(entry);
            CJsonFile::Save(folder + "Fg" + std::to_string(g) + ".json", factory);
        }
        list["GmHardwareSelectIndex"] = 0;
        CJsonFile::Save(folder + "brenx_gm.config", list);
        wnd->BuildGameModeBar();
    }

    // Whether every device that holds the index in its settings holds index.
    bool DevicesAt(int index) {
        int holders = 0;
        for (int id = 1; id < 64; ++id) {
            const auto snapshot = host.Devices().Snapshot(id);
            if (!snapshot) continue;
            const auto settings = host.Devices().Dump(id, "settings");
            if (!settings || settings->empty()) continue;
            ++holders;
            if ((*settings)[0] != index && (*settings)[0] != 0) return false;
        }
        return holders > 0;
    }

    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
    std::string programs[3];
    std::unique_ptr<pyrtest::StubProgram> stubs[3];
    std::unique_ptr<pyrtest::WindowManager> wm;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmarks
    return *rig;
}

void BM_ForegroundChangeToDevices(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("no Xvfb, stub or window");
    std::vector<double> change, bare, beyond;
    int n = 0;
    bool misses = false;
    for (auto _ : state) {
        // Program 0 (game 2) and program 1 (game 3) in turn, program 2 (unlinked) between them: each
        // change switches, to a linked game or back to the previous one.
        const int which = n++ % 2;
        const int target = 2 + which;
        rig.wm->Activate(rig.stubs[2]->Window());
        PumpUntil([&] { return rig.wnd->GameModes().activeIndex == 0; }, 2000);
        PumpUntil([] { return false; }, 20);
        const auto t0 = Clock::now();
        rig.wm->Activate(rig.stubs[which]->Window());
        const bool switched = PumpUntil([&] { return rig.wnd->GameModes().activeIndex == target; }, 2000);
        const double c = Ms(Clock::now() - t0);
        misses |= !switched || !rig.DevicesAt(target);
        const auto t1 = Clock::now();
        rig.wnd->SendGameModeIndexToDevices(target);
        const double b = Ms(Clock::now() - t1);
        change.push_back(c);
        bare.push_back(b);
        beyond.push_back(c - b);
        state.SetIterationTime(c / 1000);
    }
    if (misses) state.SkipWithError("a change did not reach every device");
    state.counters["change_ms"] = Median(change);
    state.counters["bare_writes_ms"] = Median(bare);
    state.counters["beyond_writes_ms"] = Median(beyond);
    state.counters["worst_beyond_ms"] = *std::max_element(beyond.begin(), beyond.end());
    state.counters["goal_beyond_ms"] = 50;
}
BENCHMARK(BM_ForegroundChangeToDevices)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WatcherIdleWakes(benchmark::State& state) {
    if (Server().Display().empty()) return state.SkipWithError("no Xvfb");
    for (auto _ : state) {
        const int stop = eventfd(0, EFD_CLOEXEC);
        std::atomic<long> watcherTid{0}, pollerTid{0};
        std::atomic<int> reports{0};
        std::atomic<bool> quit{false};
        std::thread watcher([&] {
            watcherTid = syscall(SYS_gettid);
            foreground::WatchForegroundProgram(stop, Server().Display().c_str(), [&](const std::string&) { ++reports; });
        });
        std::thread poller([&] {
            pollerTid = syscall(SYS_gettid);
            while (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // connected, the window in front reported
        const std::string w = std::to_string(watcherTid.load()), p = std::to_string(pollerTid.load());
        const long w0 = benchwake::VoluntarySwitchesOf(w), p0 = benchwake::VoluntarySwitchesOf(p);
        const int r0 = reports;
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        const long w1 = benchwake::VoluntarySwitchesOf(w), p1 = benchwake::VoluntarySwitchesOf(p);
        const int r1 = reports;
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(stop, &one, sizeof one);
        quit = true;
        watcher.join();
        poller.join();
        close(stop);
        state.counters["watcher_wakes_per_s"] = static_cast<double>(w1 - w0) / s;
        state.counters["baseline_wakes_per_s"] = static_cast<double>(p1 - p0) / s;
        state.counters["reports_while_idle"] = r1 - r0;
        state.counters["goal_watcher_wakes_per_s"] = 0;
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_WatcherIdleWakes)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // The private X server is ended here: the benchmarks' end leaves the process without destructors.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Server().Stop();
    std::fflush(nullptr);
    std::_Exit(0);
}
