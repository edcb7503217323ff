// Dravik's main window in this process on a device host with its filter drivers and the default set.
//
// BM_PlugToRowShown: from a plug of a keyboard to its row shown in the device list (one monitor pass and
// the open). Goal: at most 50 ms.
// BM_PlugToPageFilled: from the plug to the keyboard's open sequence having run (its page read from the
// device; the row's 100 ms open timer included). Goal: at most 250 ms.
// The idle benchmarks give Dravik's CPU time over 5 s windows of idling, as a share of one core: the
// default set with static lights, shown and hidden (BM_IdleStatic), no device at all (BM_IdleNoDevice),
// what each further static keyboard adds (BM_IdlePerStaticDevice) and an animating keyboard's page shown
// against hidden (BM_AnimatingKeyboardPage), and the host keyboard's page on a custom light, shown against
// hidden (BM_AnimatingHostKeyboardPage); their goals are given with each. The device host runs in the
// same process: its threads are left out of the share (by their name), so that its link model is not
// what is measured.
// Beside each share, the wake floor: on a virtual machine one thread wake costs tens of microseconds of
// CPU however little the thread does. So the wakes of Dravik's own threads over the idle time are
// counted, one bare wake is measured in the same run, and what those wakes alone cost is given beside.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "bench/pages/custom_light_cases.h"
#include "bench/memory_reading.h"
#include "bench/thread_cpu.h"
#include "bench/wake_floor.h"
#include "device_io/main_messages.h"
#include "bench/window_bench_support.h"
#include "app/main_wnd.h"
#include "devices/device_option.h"
#include "device_io/json_file.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_usb_device.h"
#include "pages/host_device_settings.h"
#include "pages/light_engine.h"
#include "emulator/drivers/driver_host.h"
#include "platform/hid/host/host_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRowKeyboard1268 = 16;

using benchwnd::PumpUntil;

// The device host's threads in this process (they carry its name).
std::vector<std::string> HostThreads() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(e.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "devhost") out.push_back(e.path().filename());
    }
    return out;
}

using benchcpu::ThreadsCpuSeconds;

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrdevbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        host.Devices().PlugDefaults();
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        ok = PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load(); });
        PumpUntil([] { return false; }, 1000);  // the default devices open and settle
    }
    CDeviceOptionUI* Row(int i) {
        auto* list = static_cast<CContainerUI*>(wnd->GetPaintManager()->FindControl("device_select_layout"));
        return list && i < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(i)) : nullptr;
    }
    bool Shown(int i) { return Row(i) && Row(i)->IsShown(); }
    // The keyboard both plug benchmarks take off the bus and back; a second one would find no free row.
    int Keyboard() {
        if (!keyboard) {
            auto ids = host.Devices().Plug("keyboard-1268");
            keyboard = ids.empty() ? 0 : ids[0];
            PumpUntil([&] { return Shown(kRowKeyboard1268); });
        }
        return keyboard;
    }
    int keyboard = 0;

    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    CMainWnd* wnd = nullptr;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmarks
    return *rig;
}

void BM_PlugToRowShown(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    const std::vector<int> ids{rig.Keyboard()};
    for (auto _ : state) {
        rig.host.Devices().Unplug(ids[0]);
        if (!PumpUntil([&] { return !rig.Shown(kRowKeyboard1268); })) return state.SkipWithError("not hidden");
        PumpUntil([] { return false; }, 20);
        const auto t0 = Clock::now();
        rig.host.Devices().Replug(ids[0]);
        if (!PumpUntil([&] { return rig.Shown(kRowKeyboard1268); })) return state.SkipWithError("not shown");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["goal_ms"] = 50;
}
BENCHMARK(BM_PlugToRowShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_PlugToPageFilled(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    const std::vector<int> ids{rig.Keyboard()};
    for (auto _ : state) {
        rig.host.Devices().Unplug(ids[0]);
        if (!PumpUntil([&] { return !rig.Shown(kRowKeyboard1268); })) return state.SkipWithError("not hidden");
        PumpUntil([] { return false; }, 20);
        const auto before = rig.host.Devices().Snapshot(ids[0])->commandCounts[0x03];
        const auto t0 = Clock::now();
        rig.host.Devices().Replug(ids[0]);
        // Checked on the UI thread between events: once the information was read, the open has run.
        if (!PumpUntil([&] { return rig.host.Devices().Snapshot(ids[0])->commandCounts[0x03] > before; }))
            return state.SkipWithError("the page was not read");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["goal_ms"] = 250;
}
BENCHMARK(BM_PlugToPageFilled)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ThisThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// One idle window: Dravik's share of a core (the device host's threads left out), the host's apart, the
// wakes of Dravik's threads and how many threads Dravik has.
struct Idle {
    double percent = 0, hostPercent = 0, wakesPerSecond = 0, paintsPerSecond = 0;
    int threads = 0;
};

// PYR_BENCH_IDLE_MS lengthens each window (5000 ms): for a profile of the idle process, or a finer share.
int IdleWindowMs() {
    const char* v = std::getenv("PYR_BENCH_IDLE_MS");
    const int ms = v ? std::atoi(v) : 0;
    return ms > 0 ? ms : 5000;
}

// PYR_BENCH_THREADS=1 prints each thread's wakes and CPU per idle window to stderr (tid, name, wakes/s,
// % of a core), to see which threads a shown window wakes more.
struct ThreadReading {
    std::string tid, name;
    long switches = 0;
    double cpu = 0;
};

std::vector<ThreadReading> ReadThreads() {
    std::vector<ThreadReading> out;
    for (const std::string& tid : benchwake::ThreadsExcept()) {
        ThreadReading t{tid, "", benchwake::VoluntarySwitchesOf(tid), benchcpu::ThreadsCpuSeconds({tid})};
        std::ifstream comm("/proc/self/task/" + tid + "/comm");
        std::getline(comm, t.name);
        out.push_back(std::move(t));
    }
    return out;
}

void PrintThreads(const char* what, const std::vector<ThreadReading>& before, double wall) {
    std::fprintf(stderr, "threads %s (%.1f s):\n", what, wall);
    for (const ThreadReading& now : ReadThreads()) {
        const auto it = std::find_if(before.begin(), before.end(), [&](const auto& b) { return b.tid == now.tid; });
        const long wakes = now.switches - (it == before.end() ? 0 : it->switches);
        const double cpu = now.cpu - (it == before.end() ? 0 : it->cpu);
        if (wakes > 0 || cpu > 0)
            std::fprintf(stderr, "  %-8s %-16s %8.1f wakes/s %6.2f %%\n", now.tid.c_str(), now.name.c_str(),
                         static_cast<double>(wakes) / wall, 100 * cpu / wall);
    }
}

Idle MeasureIdle(int ms = IdleWindowMs(), const char* what = nullptr) {
    const bool perThread = what && std::getenv("PYR_BENCH_THREADS");
    const std::vector<ThreadReading> threads0 = perThread ? ReadThreads() : std::vector<ThreadReading>{};
    CPaintManagerUI* pm = TheRig().wnd->GetPaintManager();
    const int paints0 = pm->GetPaintCount();
    const std::vector<std::string> hostThreads = HostThreads();
    const benchwake::WakeCounter wakes(hostThreads);
    const double cpu0 = ProcessCpuSeconds();
    // The readings of the host's threads (some fifty /proc files) are the benchmark's work, not Dravik's:
    // what they cost this thread inside the window is left out of the share.
    const double read0 = ThisThreadCpuSeconds();
    const std::vector<double> host0 = benchcpu::ThreadsCpuReadings(hostThreads);
    double reading = ThisThreadCpuSeconds() - read0;
    const auto t0 = Clock::now();
    // The event loop as Dravik runs it: asleep until a timer or message wakes it.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    // Both to the nanosecond from the same clock, the host's read inside the process's readings: the
    // host's part never exceeds the process's, so the share cannot go below zero.
    const double read1 = ThisThreadCpuSeconds();
    const double host = benchcpu::ThreadsCpuSince(hostThreads, host0);
    reading += ThisThreadCpuSeconds() - read1;
    const double cpu1 = ProcessCpuSeconds();
    Idle out;
    out.percent = std::max(0.0, 100 * (cpu1 - cpu0 - host - reading) / wall);
    out.hostPercent = 100 * host / wall;
    out.wakesPerSecond = static_cast<double>(wakes.Wakes()) / wall;
    out.paintsPerSecond = (pm->GetPaintCount() - paints0) / wall;
    out.threads = static_cast<int>(benchwake::ThreadsExcept(HostThreads()).size());
    if (perThread) PrintThreads(what, threads0, wall);
    return out;
}

// The share beside what the wakes of the same window cost alone.
void Give(benchmark::State& state, const std::string& prefix, const Idle& idle, double bareWakeUs) {
    const double floor = benchwake::WakeFloorPercent(idle.wakesPerSecond, bareWakeUs);
    state.counters[prefix + "cpu_percent"] = idle.percent;
    state.counters[prefix + "wakes_per_second"] = idle.wakesPerSecond;
    state.counters[prefix + "wake_floor_percent"] = floor;
    state.counters[prefix + "threads"] = idle.threads;
    state.counters[prefix + "paints_per_second"] = idle.paintsPerSecond;
}

// Every light the window drives shows a fixed colour. The listed controls take their light from element 0
// of the shown game's file, where the keyboard's static mode is 1; the mice take mode 3 as their static
// one, so they are given it directly. The host devices' records are made static.
constexpr std::uint8_t kStaticKeyboardMode = 1, kStaticMouseMode = 3;
constexpr int kListedLightElement = 0;

void SetHostLightsStatic(CMainWnd& wnd) {
    HostDeviceSettings& s = HostSettings();
    const std::pair<DeviceLightState*, std::uint8_t> records[] = {
        {&s.keyboardLight.light, 1}, {&s.mouseLight.light, 3}, {&s.mousePadLight.light, 1}, {&s.hubLight.light, 1},
        {&s.headsetLight, 1}};
    for (const auto& [record, mode] : records) {
        DeviceLightState v = LoadLightRecord(*record);
        v.mode = mode;
        StoreLightRecord(*record, v);
    }
    wnd.LightEngine().NotifyChanged();
}

// The light mode of one device's element (its option row) in every game file of the user folder: the
// listed devices take their light from the shown game's file.
void SetProfileLightMode(int optionRow, int mode) {
    const std::filesystem::path folder = std::string(CKorvaneUSBDevice::GetUserDataFolder());
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() != ".json") continue;
        Json::Value game = CJsonFile::Load(e.path().string());
        Json::Value& devices = game["Device"];
        if (!devices.isArray() || devices.size() <= static_cast<Json::ArrayIndex>(optionRow)) continue;
        Json::Value& light = devices[static_cast<Json::ArrayIndex>(optionRow)]["LightInfo"];
        if (!light.isObject()) continue;
        light["SelectItem"] = mode;
        CJsonFile::Save(e.path().string(), game);
    }
}

void SetListedLightsStatic(CMainWnd& wnd) {
    SetProfileLightMode(kListedLightElement, kStaticKeyboardMode);
    for (CKorvaneUSBDevice* d : wnd.KeyboardList())
        if (d && d->CommandChannel().IsOpen()) d->LoadUserConfig();
    for (CKorvaneUSBDevice* d : wnd.MouseList()) {
        auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(d);
        if (!mouse || !mouse->CommandChannel().IsOpen()) continue;
        mouse->SetLightRecordMode(kStaticMouseMode, 0);
        DeviceLightState s = mouse->GetLightState();
        s.mode = kStaticMouseMode;
        mouse->SetLightState(s);
    }
}

// Shown and active, or hidden in the tray and inactive, as the window system would leave it.
void ShowWindowActive(Rig& rig, bool shown) {
    ::ShowWindow(rig.wnd->GetHWND(), shown ? SW_SHOW : SW_HIDE);
    ::SendMessage(rig.wnd->GetHWND(), WM_ACTIVATE, shown ? WA_ACTIVE : WA_INACTIVE, 0);
    PumpUntil([] { return false; }, 200);
}

Idle Mean(const Idle& a, const Idle& b) {
    return {(a.percent + b.percent) / 2, (a.hostPercent + b.hostPercent) / 2, (a.wakesPerSecond + b.wakesPerSecond) / 2,
            (a.paintsPerSecond + b.paintsPerSecond) / 2, std::max(a.threads, b.threads)};
}

// The window shown and hidden, in halves taken shown, hidden, hidden, shown, so that what settles over
// the time weighs on both alike; their seconds.
double ShownThenHidden(Rig& rig, Idle& shown, Idle& hidden) {
    const auto t0 = Clock::now();
    const int half = IdleWindowMs() / 2;
    const Idle shown1 = MeasureIdle(half, "shown");
    ShowWindowActive(rig, false);
    const Idle hidden1 = MeasureIdle(half, "hidden");
    const Idle hidden2 = MeasureIdle(half, "hidden");
    ShowWindowActive(rig, true);
    shown = Mean(shown1, MeasureIdle(half, "shown"));
    hidden = Mean(hidden1, hidden2);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

int ShownRows(Rig& rig) {
    int n = 0;
    for (int i = 0; rig.Row(i); ++i) n += rig.Shown(i);
    return n;
}

// The default set with static lights, no further device.
bool DefaultSetStatic(Rig& rig) {
    if (rig.keyboard && rig.Shown(kRowKeyboard1268)) {
        rig.host.Devices().Unplug(rig.keyboard);
        if (!PumpUntil([&] { return !rig.Shown(kRowKeyboard1268); })) return false;
    }
    SetListedLightsStatic(*rig.wnd);
    SetHostLightsStatic(*rig.wnd);
    ShowWindowActive(rig, true);
    PumpUntil([] { return false; }, 1500);  // the light reads and the last changed frames go out
    return true;
}

// BM_IdleStatic: the default set, every light static, the window shown and then hidden in the tray, as
// shares of one core. Goals: at most 0.5 % and 50 wakes a second each, RSS at most 60 MB.
// rss_mb is the whole process's, the device host's part included: its tables on the heap (about 0.3 MB),
// its 48 threads' stacks (about 0.6 MB) and at most their malloc arenas' resident pages (under 0.5 MB),
// so about 1.3 MB of the figure is not Dravik's; too little to be worth a figure of its own.
void BM_IdleStatic(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    // The light threads start 3 s after the window: the idle time is measured once they run.
    PumpUntil([] { return false; }, 3000);
    Idle shown, hidden;
    for (auto _ : state) {
        if (!DefaultSetStatic(rig)) return state.SkipWithError("the further keyboard stayed listed");
        state.SetIterationTime(ShownThenHidden(rig, shown, hidden));
    }
    const double bareWakeUs = benchwake::BareWakeCostUs();
    Give(state, "shown_", shown, bareWakeUs);
    Give(state, "hidden_", hidden, bareWakeUs);
    state.counters["bare_wake_us"] = bareWakeUs;
    state.counters["device_host_percent"] = shown.hostPercent;
    state.counters["goal_cpu_percent"] = 0.5;
    state.counters["goal_wakes_per_second"] = 50;
    // PYR_BENCH_MEMORY=1 prints where the resident memory lies at this reading (stderr).
    if (std::getenv("PYR_BENCH_MEMORY")) benchmem::PrintMemory("idle static");
    state.counters["rss_mb"] = static_cast<double>(RssKb()) / 1024.0;
    state.counters["goal_rss_mb"] = 60;
}
BENCHMARK(BM_IdleStatic)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// BM_IdleNoDevice: every device unplugged. Goals: at most 0.02 % of a core and 3 wakes a second.
void BM_IdleNoDevice(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    Idle none;
    for (auto _ : state) {
        std::vector<int> plugged;
        for (const auto& d : rig.host.Devices().List())
            if (d.present) plugged.push_back(d.id);
        for (int id : plugged) rig.host.Devices().Unplug(id);
        if (!PumpUntil([&] { return ShownRows(rig) == 0; })) return state.SkipWithError("rows stayed");
        PumpUntil([] { return false; }, 1000);
        const auto t0 = Clock::now();
        none = MeasureIdle(IdleWindowMs(), "no device");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        for (int id : plugged) rig.host.Devices().Replug(id);
        PumpUntil([&] { return ShownRows(rig) >= 4; });
        PumpUntil([] { return false; }, 4000);  // opened again, light threads past their start delay
    }
    Give(state, "", none, benchwake::BareWakeCostUs());
    state.counters["goal_cpu_percent"] = 0.02;
    state.counters["goal_wakes_per_second"] = 3;
}
BENCHMARK(BM_IdleNoDevice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// BM_IdlePerStaticDevice: what each further keyboard with a static light adds to the default set, against
// the default set measured just before in the same run. Goals: at most 0.05 % of a core and no thread each.
void BM_IdlePerStaticDevice(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    static const char* const kFurther[] = {"keyboard-1268", "keyboard-1269", "keyboard-1278"};
    constexpr int kRows[] = {16, 14, 18};
    constexpr int n = 3;
    Idle before, after;
    for (auto _ : state) {
        if (!DefaultSetStatic(rig)) return state.SkipWithError("the further keyboard stayed listed");
        const auto t0 = Clock::now();
        before = MeasureIdle(IdleWindowMs(), "default set");
        std::vector<int> ids;
        for (const char* product : kFurther) {
            const auto plugged = rig.host.Devices().Plug(product);
            if (plugged.empty()) return state.SkipWithError("no further keyboard");
            ids.push_back(plugged[0]);
        }
        if (!PumpUntil([&] {
                for (int r : kRows)
                    if (!rig.Shown(r)) return false;
                return true;
            }))
            return state.SkipWithError("the further keyboards were not listed");
        PumpUntil([] { return false; }, 4000);  // opened, their light threads past their start
        after = MeasureIdle(IdleWindowMs(), "three more keyboards");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
        for (int id : ids) rig.host.Devices().Unplug(id);
        PumpUntil([&] {
            for (int r : kRows)
                if (rig.Shown(r)) return false;
            return true;
        });
    }
    const double bareWakeUs = benchwake::BareWakeCostUs();
    Give(state, "before_", before, bareWakeUs);
    Give(state, "after_", after, bareWakeUs);
    state.counters["per_device_cpu_percent"] = (after.percent - before.percent) / n;
    state.counters["per_device_wakes_per_second"] = (after.wakesPerSecond - before.wakesPerSecond) / n;
    state.counters["per_device_threads"] = static_cast<double>(after.threads - before.threads) / n;
    state.counters["goal_per_device_cpu_percent"] = 0.05;
}
BENCHMARK(BM_IdlePerStaticDevice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// BM_AnimatingKeyboardPage: the listed keyboard breathing, its page shown against the same window hidden.
// Goal: shown at most 1.2 x hidden.
void BM_AnimatingKeyboardPage(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    constexpr int kRowKeyboard1205 = 9;
    Idle shown, hidden;
    for (auto _ : state) {
        if (!DefaultSetStatic(rig)) return state.SkipWithError("the further keyboard stayed listed");
        CKorvaneUSBDevice* keyboard = rig.Row(kRowKeyboard1205) ? rig.Row(kRowKeyboard1205)->GetDevice() : nullptr;
        if (!keyboard) return state.SkipWithError("no listed keyboard");
        SetProfileLightMode(kListedLightElement, 0);  // breathing
        keyboard->LoadUserConfig();
        rig.Row(kRowKeyboard1205)->Activate();
        PumpUntil([] { return false; }, 1000);
        state.SetIterationTime(ShownThenHidden(rig, shown, hidden));
        SetProfileLightMode(kListedLightElement, kStaticKeyboardMode);
        keyboard->LoadUserConfig();
    }
    const double bareWakeUs = benchwake::BareWakeCostUs();
    Give(state, "shown_", shown, bareWakeUs);
    Give(state, "hidden_", hidden, bareWakeUs);
    state.counters["ratio_shown_to_hidden"] = hidden.percent > 0 ? shown.percent / hidden.percent : 0;
    state.counters["goal_ratio"] = 1.2;
}
BENCHMARK(BM_AnimatingKeyboardPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// BM_AnimatingHostKeyboardPage: the host keyboard on a custom light whose sweep moves the frame on every
// tick of its thread (5 ms), its page shown against the same window hidden. Goals: the shown page painted
// at most 60 times a second, and shown at most 1.5 x hidden.
void BM_AnimatingHostKeyboardPage(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window did not start");
    constexpr int kRowHostKeyboard = 1;
    PumpUntil([] { return false; }, 3000);  // the light threads start 3 s after the window
    Idle shown, hidden;
    for (auto _ : state) {
        if (!DefaultSetStatic(rig)) return state.SkipWithError("the further keyboard stayed listed");
        CMainWnd& wnd = *rig.wnd;
        if (!wnd.KeyboardChannel().IsOpen() || !rig.Shown(kRowHostKeyboard))
            return state.SkipWithError("the host keyboard is not open");
        wnd.LightEffects().SetCustomLight(LightThreadKind::Keyboard, benchlight::Light(benchlight::kCases[0].customMode));
        DeviceLightState v = LoadLightRecord(HostSettings().keyboardLight.light);
        v.mode = kKeyboardBuiltInLights, v.brightness = 3, v.speed = 2;
        StoreLightRecord(HostSettings().keyboardLight.light, v);
        wnd.LightEngine().NotifyChanged();
        rig.Row(kRowHostKeyboard)->SetSelected(true);
        PumpUntil([] { return false; }, 1000);
        if (wnd.SelectedDeviceRow != kRowHostKeyboard) return state.SkipWithError("the host keyboard's page is not shown");
        state.SetIterationTime(ShownThenHidden(rig, shown, hidden));
        SetHostLightsStatic(wnd);
    }
    const double bareWakeUs = benchwake::BareWakeCostUs();
    Give(state, "shown_", shown, bareWakeUs);
    Give(state, "hidden_", hidden, bareWakeUs);
    state.counters["ratio_shown_to_hidden"] = hidden.percent > 0 ? shown.percent / hidden.percent : 0;
    state.counters["goal_ratio"] = 1.5;
    state.counters["goal_shown_paints_per_second"] = 60;
}
BENCHMARK(BM_AnimatingHostKeyboardPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
