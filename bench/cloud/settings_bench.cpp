// The settings window's update work, each beside its baseline in the same run:
// - checking a 50 MiB package (sealed copy, BLAKE2b-512, Ed25519) against reading the same file and taking
//   its BLAKE2b-512 alone; goal: ratio at most 1.1;
// - a 10 MiB download into a row (state 4 to 5) against the download's own pacing alone (2,048 waits of
//   1 ms, timed bare), with the window's longest stall meanwhile; goals: ratio at most 1.15, stall under
//   16 ms;
// - the check of the default devices' rows (the worker's start to the verdict shown) against as many
//   bare update-check round trips on this warm thread; goal: ratio at most 1.2. The same round trips on a
//   thread started afresh, as the window's worker is, are given beside it ("ratio_fresh_thread");
// - the check of the default devices' rows against a server that takes the requests and never answers
//   (cloudhost --withhold) against one bare update-check request to such a server, which ends at the
//   request's time-out; goal: ratio at most 1.2 (the pass waits for one time-out, not one per row).
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "cloud/package_signature.h"
#include "cloud/set_wnd.h"
#include "cloudhost/cloudhost_process.h"
#include "cloudhost/package_signing.h"
#include "platform/win/settings.h"
#include "platform/win/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string g_home;

void Prepare() {
    if (QCoreApplication::instance()) return;
    char tmpl[] = "/tmp/pyr-settings-bench-XXXXXX";
    g_home = mkdtemp(tmpl) ? tmpl : "/tmp";
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) setenv(var, g_home.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char arg0[] = "bench";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);
    CPaintManagerUI::SetResourcePath((CPaintManagerUI::GetInstancePath() + "skin/").GetData());
    CResourceManager::GetInstance()->LoadResource("res.xml");
    RegisterShowMessage();
    RegisterOutsideMessages();
    RegisterControlFactories();
}

bool PumpUntil(const std::function<bool()>& done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// The same as the program's own loop does it: asleep until the window has an event.
bool WaitUntil(const std::function<bool()>& done, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (Clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

DeviceModelInfo Row(int index, int version, int variant = 1) {
    DeviceModelInfo row = kDeviceModelTable[static_cast<std::size_t>(index)];
    row.currentVersion = version;
    if (variant != 1) row.variant = variant;
    return row;
}

// A served folder with one package of `size` bytes for the K5 keyboard, signed with a trusted key.
struct Served {
    explicit Served(std::size_t size) {
        folder = g_home + "/cloud" + std::to_string(++count);
        std::filesystem::create_directories(folder + "/files");
        const auto key = cloudhost::MakeSigningKey();
        WriteSettingString(kUpdateKeySettingsKey, kUpdatePublicKeyValue, cloudhost::PublicKeyLine(key));
        std::ofstream(folder + "/files/K5_0102.bin", std::ios::binary) << std::string(size, 'p');
        cloudhost::SignFile(folder + "/files/K5_0102.bin", "BRENX_2_BX5160_THK05_1", "0102", key);
        std::ofstream(folder + "/updates.json")
            << R"({"BRENX_2_BX5160_THK05_1": {"device_id": 2, "name": "K5", "path": "/files/K5_0102.bin",
                   "version": "0102", "version_name": "1.02"},
                   "BRENX_1_BX3210_LRM03_1": {"device_id": 2, "name": "M3", "path": "/files/M3.bin",
                   "version": "0100", "version_name": "1.00"}})";
        host = std::make_unique<cloudhost::CloudHostProcess>(PYR_CLOUDHOST, folder);
        setenv("PYR_CLOUD_SERVER", host->Server().c_str(), 1);
    }
    static inline int count = 0;
    std::string folder;
    std::unique_ptr<cloudhost::CloudHostProcess> host;
};

void BM_PackageCheckVsBlake2b(benchmark::State& state) {
    Prepare();
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium");
        return;
    }
    const std::string file = g_home + "/package.bin";
    std::string bytes(50u << 20, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    std::ofstream(file, std::ios::binary) << bytes;
    const auto key = cloudhost::MakeSigningKey();
    const std::string sig = cloudhost::SignBytes(bytes, {"package.bin", "BRENX_2_BX5160_THK05_1", "0102"}, key);
    const auto keys = ParseTrustedKeys(cloudhost::PublicKeyLine(key));
    std::vector<char> buffer(1u << 20);
    Clock::duration checkTime{}, hashTime{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        CVerifiedPackage package;
        const bool valid = CVerifiedPackage::Open(file, sig, {"package.bin", "BRENX_2_BX5160_THK05_1", 0x102, 0x100, true}, keys,
                                                  package) == SignatureVerdict::Valid;
        auto t1 = Clock::now();
        // The baseline reads the same file and hashes it, as the check must at the least.
        crypto_generichash_state h;
        crypto_generichash_init(&h, nullptr, 0, 64);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n;
        while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
            crypto_generichash_update(&h, reinterpret_cast<const unsigned char*>(buffer.data()), static_cast<std::size_t>(n));
        ::close(fd);
        unsigned char digest[64];
        crypto_generichash_final(&h, digest, sizeof digest);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(digest);
        if (!valid) {
            state.SkipWithError("the package did not verify");
            return;
        }
        checkTime += t1 - t0;
        hashTime += t2 - t1;
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["check_ms"] = Ms(checkTime) / n;
    state.counters["blake2b_ms"] = Ms(hashTime) / n;
    state.counters["ratio"] = static_cast<double>(checkTime.count()) / static_cast<double>(hashTime.count());
    state.counters["goal_ratio"] = 1.1;
    std::filesystem::remove(file);
}

void BM_DownloadVsPacing(benchmark::State& state) {
    Prepare();
    Served served(10u << 20);
    if (served.host->Port() == 0) {
        state.SkipWithError("cloudhost did not start");
        return;
    }
    Clock::duration downloadTime{}, pacingTime{};
    double longestStallMs = 0;
    for (auto _ : state) {
        auto wnd = std::make_unique<CSetWnd>();
        wnd->Create(nullptr, "SetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 900, 500);
        wnd->SetDeviceList({Row(9, 0x0100)}, 1);
        wnd->ShowWindow(true, false);
        if (!PumpUntil([&] { return wnd->UpdateChecksDone() > 0; }, 10000) || !wnd->Row(0) || wnd->Row(0)->GetState() != 1) {
            state.SkipWithError("no offer");
            return;
        }
        wnd->GetPaintManager()->SendNotify(wnd->GetPaintManager()->FindControl("update_OK_btn"), DUI_MSGTYPE_CLICK);
        if (!PumpUntil([&] { return wnd->Row(0)->GetState() == 4; }, 5000)) {
            state.SkipWithError("no download");
            return;
        }
        // The window's thread: how long it went without handling its events.
        QElapsedTimer gap;
        gap.start();
        double stall = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            stall = std::max(stall, static_cast<double>(gap.nsecsElapsed()) / 1e6);
            gap.restart();
        });
        probe.start();
        auto t0 = Clock::now();
        const bool done = PumpUntil([&] { return wnd->Row(0)->GetState() != 4; }, 60000);
        auto t1 = Clock::now();
        probe.stop();
        const bool ok = done && wnd->Row(0)->GetState() == 5;
        wnd->StopWorkerThreads();
        ::DestroyWindow(wnd->GetHWND());
        QCoreApplication::processEvents();
        wnd.reset();
        // The pacing alone: 10 MiB in 1024-byte blocks, 1 ms after every fifth.
        auto t2 = Clock::now();
        for (int i = 0; i < 2048; ++i) SleepOrStop(1);
        auto t3 = Clock::now();
        if (!ok) {
            state.SkipWithError("the download failed");
            return;
        }
        downloadTime += t1 - t0;
        pacingTime += t3 - t2;
        longestStallMs = std::max(longestStallMs, stall);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["download_ms"] = Ms(downloadTime) / n;
    state.counters["pacing_ms"] = Ms(pacingTime) / n;
    state.counters["ratio"] = static_cast<double>(downloadTime.count()) / static_cast<double>(pacingTime.count());
    state.counters["goal_ratio"] = 1.15;
    state.counters["longest_stall_ms"] = longestStallMs;
    state.counters["goal_stall_ms"] = 16;
}

// The default device set's products: the application, keyboard K5, mice M3 and M5 Air (through its
// receiver), and the host mouse and mouse pad rows.
std::vector<DeviceModelInfo> DefaultRows() {
    return {Row(25, 100), Row(9, 0x0100), Row(7, 0x0100), Row(12, 0x0100, -1), Row(0, 0x0100), Row(2, 0x0100)};
}

void BM_CheckOfDefaultRowsVsBareChecks(benchmark::State& state) {
    Prepare();
    Served served(1024);
    if (served.host->Port() == 0) {
        state.SkipWithError("cloudhost did not start");
        return;
    }
    const auto rows = DefaultRows();
    CRestClient rest;
    Clock::duration windowTime{}, bareTime{}, freshTime{};
    for (auto _ : state) {
        auto wnd = std::make_unique<CSetWnd>();
        wnd->Create(nullptr, "SetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 900, 500);
        wnd->SetDeviceList(rows, 1);
        wnd->ShowWindow(true, false);
        if (!PumpUntil([&] { return wnd->RowCount() > 0; }, 10000)) {
            state.SkipWithError("no rows");
            return;
        }
        const bool done = WaitUntil([&] { return wnd->UpdateChecksDone() > 0; }, 10000);
        // From the rows being there to the verdict shown, as the window's thread saw them.
        const Clock::duration checkTime = wnd->LastCheckDuration();
        wnd->StopWorkerThreads();
        ::DestroyWindow(wnd->GetHWND());
        QCoreApplication::processEvents();
        wnd.reset();
        int offers = 0;
        auto bare = [&] {
            for (const DeviceModelInfo& row : rows)
                offers += rest.CheckUpdate(CRestClient::BuildAppKey(row), row.currentVersion, row.deviceClass).IsUpdateAvailable();
        };
        auto t2 = Clock::now();
        bare();
        auto t3 = Clock::now();
        // The same on a thread of its own, started afresh as the window's worker is (its start not timed).
        Clock::time_point f0, f1;
        std::thread fresh([&] {
            f0 = Clock::now();
            bare();
            f1 = Clock::now();
        });
        fresh.join();
        freshTime += f1 - f0;
        if (!done || offers != 2) {
            state.SkipWithError("the check did not finish");
            return;
        }
        windowTime += checkTime;
        bareTime += t3 - t2;
        state.SetIterationTime(std::chrono::duration<double>(checkTime).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["window_check_ms"] = Ms(windowTime) / n;
    state.counters["bare_checks_ms"] = Ms(bareTime) / n;
    state.counters["rows"] = static_cast<double>(rows.size());
    state.counters["ratio"] = static_cast<double>(windowTime.count()) / static_cast<double>(bareTime.count());
    state.counters["goal_ratio"] = 1.2;
    state.counters["bare_fresh_thread_ms"] = Ms(freshTime) / n;
    state.counters["ratio_fresh_thread"] = static_cast<double>(windowTime.count()) / static_cast<double>(freshTime.count());
}

void BM_CheckAgainstAHungServerVsOneTimeout(benchmark::State& state) {
    Prepare();
    const std::string folder = g_home + "/hung";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/updates.json") << "{}";
    const auto rows = DefaultRows();
    CRestClient rest;
    Clock::duration windowTime{}, bareTime{};
    for (auto _ : state) {
        // A server of its own for each: a withheld request holds one of its threads until it ends.
        Clock::duration bare{};
        {
            cloudhost::CloudHostProcess hung(PYR_CLOUDHOST, folder, {"--withhold", "/api/updates"});
            setenv("PYR_CLOUD_SERVER", hung.Server().c_str(), 1);
            auto t0 = Clock::now();
            rest.CheckUpdate(CRestClient::BuildAppKey(rows[1]), rows[1].currentVersion, rows[1].deviceClass);
            bare = Clock::now() - t0;
        }
        cloudhost::CloudHostProcess hung(PYR_CLOUDHOST, folder, {"--withhold", "/api/updates"});
        setenv("PYR_CLOUD_SERVER", hung.Server().c_str(), 1);
        auto wnd = std::make_unique<CSetWnd>();
        wnd->Create(nullptr, "SetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 900, 500);
        wnd->SetDeviceList(rows, 1);
        wnd->ShowWindow(true, false);
        const bool done = WaitUntil([&] { return wnd->UpdateChecksDone() > 0; }, 10 * 60 * 1000);
        const Clock::duration checkTime = wnd->LastCheckDuration();
        const int status = wnd->UpdateStatus();
        wnd->StopWorkerThreads();
        ::DestroyWindow(wnd->GetHWND());
        QCoreApplication::processEvents();
        wnd.reset();
        if (!done || status != 2) {
            state.SkipWithError("the check did not end without answers");
            return;
        }
        windowTime += checkTime;
        bareTime += bare;
        state.SetIterationTime(std::chrono::duration<double>(checkTime).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["window_check_ms"] = Ms(windowTime) / n;
    state.counters["one_timeout_ms"] = Ms(bareTime) / n;
    state.counters["rows"] = static_cast<double>(rows.size());
    state.counters["ratio"] = static_cast<double>(windowTime.count()) / static_cast<double>(bareTime.count());
    state.counters["goal_ratio"] = 1.2;
}

}  // namespace

BENCHMARK(BM_PackageCheckVsBlake2b)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
BENCHMARK(BM_DownloadVsPacing)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CheckOfDefaultRowsVsBareChecks)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_CheckAgainstAHungServerVsOneTimeout)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(nullptr);
    std::_Exit(0);
}
