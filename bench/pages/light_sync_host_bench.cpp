// The light synchronisation on the device host (1 ms per report each way, as a full-speed USB endpoint),
// the main window running with the default devices, the wireless mouse on its receiver.
//
// BM_SyncStepReachesDevices: the host keyboard, the host mouse and the listed keyboard synced on a static
// colour; each turn a new colour. From the sync step that writes it (the host frames, the listed control's
// LEDs) to the colour in each device's light memory. Goal: each device within its output period (5 ms
// host, the row's 50 ms poll listed) plus its frame's report times. That baseline is measured side by side
// in the same turn: the period waited out, then a frame of another colour streamed bare on the device's
// channel, to the same memory.
//
// BM_ConfirmWithSyncedWirelessMouse: "okbtn" of the sync window with the host mouse and the wireless mouse
// ticked, to the window's device queues idle (both applies' writes done). Goal: at most 1.1x its
// transactions, two applies of a link query and seven one-byte settings writes (32 report times), sent
// bare on the mouse's channel in the same turn.
// Ratios are of medians over the turns: the machine is shared and single turns are noisy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_wnd.h"
#include "bench/window_bench_support.h"
#include "device_io/json_file.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "devices/light_tables.h"
#include "devset/synchro_light_wnd.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "pages/light_engine.h"
#include "pages/light_output.h"
#include "platform/hid/host/host_backend.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
void Pump(int ms) { benchwnd::PumpUntil([] { return false; }, ms); }

constexpr int kRowHostMouse = 0, kRowHostKeyboard = 1, kRowListedKeyboard = 9, kRowWirelessMouse = 12;
constexpr std::uint8_t kWriteSettings = 0x06;
constexpr std::uint8_t kTopBrightness = 4;

struct Rig {
    Rig() {
        static char home[] = "/tmp/pyrsyncbench.XXXXXX";
        benchwnd::PrepareWindowProcess(home, host.SocketPath());
        backend = hid::MakeHostBackend(host.SocketPath());
        hid::SetBackendForTesting(backend.get());
        for (int id : host.Devices().PlugDefaults()) {
            const auto d = host.Devices().Describe(id);
            if (ids.count(d->product) == 0) ids[d->product] = id;
        }
        wnd = new CMainWnd();
        wnd->Create(nullptr, "PYR.", WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0, 0, CMainWnd::kWidth, CMainWnd::kHeight);
        if (!benchwnd::PumpUntil([&] { return wnd->IsBootstrapped() && wnd->firstScanDone.load() != 0; }, 10000)) return;
        const std::string folder = CMainWnd::GetUserDataFolder().str();
        const std::string factory = CJsonFile::ReadText(CMainWnd::GetDefaultDataFolder().str() + "DefaultGame.json");
        for (const char* name : {"GameA", "GameB"}) std::ofstream(folder + name + ".json", std::ios::binary) << factory;
        if (!benchwnd::PumpUntil([&] {
                return wnd->KeyboardChannel().IsOpen() && wnd->MouseChannel().IsOpen() && Open(kRowListedKeyboard) &&
                       Open(kRowWirelessMouse);
            }, 10000))
            return;
        Pump(800);  // the channels' open timers run
        wnd->firstBarProfileName = "GameA";
        wnd->currentProfileName = "GameB";
        GameModeState& g = wnd->GameModes();
        g.gameModeKnown = 1;
        g.barGameCount = 2;
        g.shownIndex = 1;
        g.activeIndex = 1;
        if (!Pm()->FindControl("tongbu_btn")) {  // the main skin has no sync button of its own yet
            auto* button = new CButtonUI();
            button->SetName("tongbu_btn");
            static_cast<CContainerUI*>(Pm()->GetRoot())->Add(button);
        }
        host.Devices().SetDelayAll(1);
        // The wireless mouse on its receiver's link: the sync writes go to a wireless channel.
        host.Devices().Unplug(ids["mouse-1253"]);
        if (!benchwnd::PumpUntil([&] {
                return Open(kRowWirelessMouse) && Device(kRowWirelessMouse)->CommandChannel().wireless.load() &&
                       Device(kRowWirelessMouse)->CommandChannel().KnownLink() == 1 && wnd->DeviceQueuesIdle();
            }, 10000))
            return;
        Pump(1000);
        ok = Settle();
    }

    CPaintManagerUI* Pm() { return wnd->GetPaintManager(); }
    CDeviceOptionUI* Row(int i) {
        auto* list = static_cast<CContainerUI*>(Pm()->FindControl("device_select_layout"));
        return list && i < list->GetCount() ? static_cast<CDeviceOptionUI*>(list->GetItemAt(i)) : nullptr;
    }
    CKorvaneUSBDevice* Device(int row) { return Row(row) ? Row(row)->GetDevice() : nullptr; }
    bool Open(int row) { return Row(row) && Row(row)->IsShown() && Device(row) && Device(row)->CommandChannel().IsOpen(); }
    bool Settle() { return benchwnd::PumpUntil([&] { return wnd->DeviceQueuesIdle(); }, 5000); }
    std::vector<std::uint8_t> Light(const char* product) {
        const auto m = host.Devices().Dump(ids[product], "light");
        return m ? *m : std::vector<std::uint8_t>{};
    }
    void Click(CPaintManagerUI& pm, const char* name) {
        if (CControlUI* c = pm.FindControl(name)) {
            TNotifyUI msg;
            msg.sType = "click";
            msg.pSender = c;
            pm.SendNotify(msg);
        }
    }

    emu::DriverHost host;
    std::unique_ptr<hid::Backend> backend;
    std::map<std::string, int> ids;
    CMainWnd* wnd = nullptr;
    bool ok = false;
};

Rig& TheRig() {
    static Rig* rig = new Rig;  // lives to the end: the window's threads and the host outlast the benchmark
    return *rig;
}

// One synced device: where its colour shows (a device memory), what its frame is for a colour, the
// channel that streams it and its output period.
struct Target {
    const char* name;
    const char* product;
    CDeviceCommandChannel* channel;
    std::vector<std::uint8_t> (*frame)(LedRgba c, int leds);
    int leds;
    int periodMs;
};

std::vector<std::uint8_t> KeyboardFrame(LedRgba c, int) {
    std::array<LedRgba, 126> leds;
    leds.fill(c);
    const auto f = BuildKeyboardFrame(leds);
    return {f.begin(), f.end()};
}
std::vector<std::uint8_t> MouseFrame(LedRgba c, int) {
    std::array<LedRgba, 26> leds;
    leds.fill(c);
    const auto f = BuildMouseFrame(leds);
    return {f.begin(), f.end()};
}
// A device control's frame: three bytes per LED, each scaled by the alpha.
std::vector<std::uint8_t> ControlFrame(LedRgba c, int leds) {
    std::vector<std::uint8_t> f(static_cast<std::size_t>(3 * leds));
    for (int i = 0; i < leds; ++i) {
        f[3 * i] = static_cast<std::uint8_t>(c.r * c.a >> 8);
        f[3 * i + 1] = static_cast<std::uint8_t>(c.g * c.a >> 8);
        f[3 * i + 2] = static_cast<std::uint8_t>(c.b * c.a >> 8);
    }
    return f;
}

// Every lit position of the device's memory holds what `want` has there, and one at least is lit: a
// device leaves some positions dark (keys it has not), and the mouse's game-mode LED (position 19) keeps
// the game's colour.
bool Shows(const std::vector<std::uint8_t>& memory, const std::vector<std::uint8_t>& want, bool mouse) {
    if (memory.size() < want.size()) return false;
    bool any = false;
    for (std::size_t at = 0; at + 3 <= want.size(); at += 3) {
        if (mouse && at == 19 * 3) continue;
        if (!memory[at] && !memory[at + 1] && !memory[at + 2]) continue;
        if (!std::equal(want.begin() + at, want.begin() + at + 3, memory.begin() + at)) return false;
        any = true;
    }
    return any;
}

void BM_SyncStepReachesDevices(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window or the devices did not start");
    CMainWnd& wnd = *rig.wnd;
    CKorvaneUSBDevice* listed = rig.Device(kRowListedKeyboard);
    if (!listed) return state.SkipWithError("no listed keyboard");
    for (int row : {kRowHostMouse, kRowHostKeyboard, kRowListedKeyboard}) rig.Row(row)->SetSynchroSelected(true);
    SyncLightSettings s = LoadSyncRecord(HostSettings().syncLight);
    s.mode = 1, s.brightness = kTopBrightness, s.red = 1, s.green = 2, s.blue = 3;
    StoreSyncRecord(HostSettings().syncLight, s);
    wnd.ApplyLightSync();
    if (!rig.Settle()) return state.SkipWithError("the sync apply did not settle");
    Pump(500);

    const Target targets[] = {
        {"host_keyboard", "host-keyboard", &wnd.KeyboardChannel(), KeyboardFrame, 126, 5},
        {"host_mouse", "host-mouse", &wnd.MouseChannel(), MouseFrame, 26, 5},
        {"listed_keyboard", "keyboard-1205", &listed->CommandChannel(), ControlFrame, listed->GetLedCount(), 50},
    };
    constexpr std::size_t kTargets = std::size(targets);
    std::array<std::vector<double>, kTargets> subject, baseline;
    const std::uint8_t alpha = light::BrightnessAlphaAt(kTopBrightness);
    int turn = 0;
    for (auto _ : state) {
        ++turn;
        // The step's colour: new each turn.
        const LedRgba colour{static_cast<std::uint8_t>(40 + turn % 200), static_cast<std::uint8_t>(200 - turn % 150), 90, alpha};
        std::array<std::vector<std::uint8_t>, kTargets> want;
        for (std::size_t t = 0; t < kTargets; ++t) want[t] = targets[t].frame(colour, targets[t].leds);
        std::array<double, kTargets> took{};
        std::atomic<bool> done{false};
        std::string missing;
        std::thread watch([&] {
            const auto giveUp = Clock::now() + std::chrono::seconds(3);
            // The step: the host frame and the listed control take the colour in one pass.
            while (wnd.LightEngine().KeyboardLeds.Get(0) != colour && Clock::now() < giveUp)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            const auto step = Clock::now();
            std::array<bool, kTargets> seen{};
            while (Clock::now() < giveUp && !std::all_of(seen.begin(), seen.end(), [](bool b) { return b; })) {
                for (std::size_t t = 0; t < kTargets; ++t) {
                    if (seen[t] || !Shows(rig.Light(targets[t].product), want[t], t == 1)) continue;
                    seen[t] = true;
                    took[t] = Ms(Clock::now() - step);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            for (std::size_t t = 0; t < kTargets; ++t)
                if (!seen[t]) missing += std::string(targets[t].name) + " ";
            if (step >= giveUp) missing += "(no step) ";
            done = std::all_of(seen.begin(), seen.end(), [](bool b) { return b; });
        });
        s.red = colour.r, s.green = colour.g, s.blue = colour.b;
        StoreSyncRecord(HostSettings().syncLight, s);
        wnd.LightEngine().NotifyChanged();
        // The watch ends by itself within its 3 s; the window runs its outputs meanwhile.
        benchwnd::PumpUntil([&] { return done.load(); }, 3500);
        watch.join();
        if (!done) return state.SkipWithError(("a step's colour did not reach: " + missing).c_str());
        for (std::size_t t = 0; t < kTargets; ++t) subject[t].push_back(took[t]);
        Pump(150);

        // Baseline: each device's period waited out, then a frame of another colour streamed bare.
        const LedRgba other{static_cast<std::uint8_t>(colour.r + 3), 17, static_cast<std::uint8_t>(250 - turn % 100), alpha};
        for (std::size_t t = 0; t < kTargets; ++t) {
            const std::vector<std::uint8_t> frame = targets[t].frame(other, targets[t].leds);
            std::atomic<bool> landed{false};
            double bare = 0;
            std::thread writer([&] {
                const auto t0 = Clock::now();
                std::this_thread::sleep_until(t0 + std::chrono::milliseconds(targets[t].periodMs));
                targets[t].channel->StreamLightData(frame.data(), static_cast<DWORD>(frame.size()));
                const auto giveUp = Clock::now() + std::chrono::seconds(2);
                while (!Shows(rig.Light(targets[t].product), frame, t == 1) && Clock::now() < giveUp)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                bare = Ms(Clock::now() - t0);
                landed = Clock::now() < giveUp;
            });
            benchwnd::PumpUntil([&] { return false; }, targets[t].periodMs + 5);
            writer.join();
            if (!landed) return state.SkipWithError("a bare frame did not reach its device");
            baseline[t].push_back(bare);
            Pump(100);
        }
        state.SetIterationTime(*std::max_element(took.begin(), took.end()) / 1e3);
    }
    for (std::size_t t = 0; t < kTargets; ++t) {
        const std::string n = targets[t].name;
        state.counters[n + "_ms"] = Median(subject[t]);
        state.counters[n + "_baseline_ms"] = Median(baseline[t]);
        state.counters[n + "_ratio"] = Median(baseline[t]) > 0 ? Median(subject[t]) / Median(baseline[t]) : 0;
    }
    state.counters["goal_ratio"] = 1.0;
}
BENCHMARK(BM_SyncStepReachesDevices)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ConfirmWithSyncedWirelessMouse(benchmark::State& state) {
    Rig& rig = TheRig();
    if (!rig.ok) return state.SkipWithError("the window or the devices did not start");
    CMainWnd& wnd = *rig.wnd;
    CKorvaneUSBDevice* mouse = rig.Device(kRowWirelessMouse);
    if (!mouse) return state.SkipWithError("no wireless mouse");
    CDeviceCommandChannel& channel = mouse->CommandChannel();
    const int receiver = rig.host.Devices().Describe(rig.ids["mouse-1253"])->partner;
    auto writes = [&] { return rig.host.Devices().Snapshot(receiver)->commandCounts[kWriteSettings]; };
    std::vector<double> subject, baseline;
    std::vector<double> transactions;
    for (auto _ : state) {
        // Baseline: two applies' transactions sent bare on the mouse's channel, from the window's thread
        // while its queues are idle.
        if (!rig.Settle()) return state.SkipWithError("the queues did not settle");
        const DWORD base = static_cast<DWORD>(wnd.GameModes().activeIndex) * 128;
        constexpr DWORD kOffsets[7] = {1, 2, 3, 5, 6, 7, 8};
        const BYTE values[7] = {1, 3, 2, 0, 11, 22, 33};
        auto t0 = Clock::now();
        for (int apply = 0; apply < 2; ++apply) {
            if (channel.QueryWirelessLink() != 1) return state.SkipWithError("the mouse is not on its link");
            for (int i = 0; i < 7; ++i) channel.WriteSettings(&values[i], 1, base + kOffsets[i]);
        }
        baseline.push_back(Ms(Clock::now() - t0));
        Pump(150);

        // The confirm: the window open, both mice ticked, "okbtn".
        rig.Click(*rig.Pm(), "tongbu_btn");
        if (!benchwnd::PumpUntil([&] { return wnd.lightSyncWindow && !wnd.lightSyncWindow->GetPaintManager()->IsFirstLayoutPending(); }))
            return state.SkipWithError("the sync window did not open");
        if (!rig.Settle()) return state.SkipWithError("the queues did not settle");
        Pump(100);
        rig.Row(kRowHostMouse)->SetSynchroSelected(true);
        rig.Row(kRowWirelessMouse)->SetSynchroSelected(true);
        const std::uint32_t before = writes();
        t0 = Clock::now();
        rig.Click(*wnd.lightSyncWindow->GetPaintManager(), "okbtn");
        if (!rig.Settle()) return state.SkipWithError("the confirm's writes did not finish");
        const double took = Ms(Clock::now() - t0);
        if (wnd.lightSyncWindow) return state.SkipWithError("the sync window stayed open");
        subject.push_back(took);
        transactions.push_back((writes() - before) / 7.0 * 8);
        state.SetIterationTime(took / 1e3);
        Pump(200);
    }
    // For scale: one read and one write of the shown game's profile, which the confirm reads and writes
    // on the window's thread around its two applies.
    const std::string path = CMainWnd::GetUserDataFolder().str() + wnd.currentProfileName.str() + ".json";
    std::vector<double> load, save;
    for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        const Json::Value doc = CJsonFile::Load(path);
        load.push_back(Ms(Clock::now() - t0));
        t0 = Clock::now();
        CJsonFile::Save(path, doc);
        save.push_back(Ms(Clock::now() - t0));
    }
    state.counters["profile_load_ms"] = Median(load);
    state.counters["profile_save_ms"] = Median(save);
    state.counters["confirm_ms"] = Median(subject);
    state.counters["bare_transactions_ms"] = Median(baseline);
    state.counters["ratio"] = Median(baseline) > 0 ? Median(subject) / Median(baseline) : 0;
    state.counters["transactions"] = Median(transactions);
    state.counters["goal_ratio"] = 1.1;
}
BENCHMARK(BM_ConfirmWithSyncedWirelessMouse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) { benchwnd::RunBenchmarksAndExit(argc, argv); }
