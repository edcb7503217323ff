// The window against every fault of the device host, on its default devices: a page click that writes
// each kind of device while the fault holds, a second click while the first waits, then the fault lifted
// and a last click. The window's loop is pumped throughout: it never waits for a device (no call that can
// wait for one is made on the window's thread while the fault holds), the device takes
// the writes in the order they were given (or the window reports them failed), and the profile files end
// as a run without faults leaves them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "device_io/json_file.h"
#include "devices/device_option.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_usb_device.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"
#include "platform/log/log.h"
#include "platform/win/desktop_input.h"
#include "webcam/webcam_services.h"

namespace {

using Clock = std::chrono::steady_clock;
using apptest::DeviceCallWatch;

// The calls the window's thread made that can wait for a device, since the watch began; the watch ends.
std::string WindowThreadCalls() {
    const std::vector<std::string> calls = DeviceCallWatch::Get().Calls();
    DeviceCallWatch::Get().Stop();
    std::string out;
    for (const std::string& c : calls) out += "\n  " + c;
    return out;
}

// The device's time-outs shortened to T (wired) and 5 T (wireless), as 1 s and 5 s stand to each other;
// the "1 s" and "10 s" report delays become T and 10 T. Whether the window waited is told by the thread of
// the calls that wait for the device, not by the window's pace, which a loaded machine sets.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kT = 1000;
#else
constexpr int kT = 500;
#endif

enum class FaultKind { None, StatusError, NoAnswer, WrongEcho, WriteTimeout, OutOfReach, Delay1s, Delay10s, UnplugDuringWrite, UnplugReplug };

struct Fault {
    const char* name;
    FaultKind kind;
    bool fails;  // no write given while it holds can be taken
};

const Fault kFaults[] = {
    {"error status", FaultKind::StatusError, true},
    {"no answer", FaultKind::NoAnswer, true},
    {"wrong echo", FaultKind::WrongEcho, true},
    {"write time-out", FaultKind::WriteTimeout, true},
    {"out of reach", FaultKind::OutOfReach, true},
    {"1 s report delay", FaultKind::Delay1s, false},
    {"10 s report delay", FaultKind::Delay10s, true},
    {"unplug during a write", FaultKind::UnplugDuringWrite, true},
    {"unplug and replug", FaultKind::UnplugReplug, true},
};

// A kind of device and the page click that writes its report rate.
struct DeviceKind {
    const char* name;
    const char* product;
    bool receiver;  // the mouse is reached through its receiver (its cable unplugged)
    int row;        // the listed device's row; -1 a host device on the window's own channels
    const char* option;
    // Where the report rate lands in the settings memory for the shown game-mode index.
    std::size_t (*address)(int shown);
    // The page's own write timer takes two quick clicks as one write of the second (the host mouse's).
    bool coalesces = false;
};

constexpr int kRowListedMouse = 7;      // mouse-1215
constexpr int kRowListedKeyboard = 9;   // keyboard-1205
constexpr int kRowWirelessMouse = 12;   // mouse-1253
constexpr int kRowFilterMouse = 6;      // mouse-1193

// Onboard slots: the record of the game-mode slot, else the one record at 0.
bool Onboard(int row) { return kDeviceXmlTable[static_cast<std::size_t>(row)].softwareGameMode != 0; }
std::size_t MouseRate(int row, int shown) { return (Onboard(row) ? 128u * static_cast<std::size_t>(shown) : 0u) + 11; }

const DeviceKind kKinds[] = {
    {"wired mouse", "mouse-1215", false, kRowListedMouse, "polling_rate_option_",
     [](int shown) { return MouseRate(kRowListedMouse, shown); }},
    {"keyboard", "keyboard-1205", false, kRowListedKeyboard, "polling_rate_option_",
     [](int shown) {
         return (Onboard(kRowListedKeyboard) && shown > 0 ? 25u * static_cast<std::size_t>(shown) : 0u) + 22;
     }},
    {"host keyboard", "host-keyboard", false, -1, "brenx_kb_polling_rate_option_",
     [](int shown) { return kKeyboardRecordStride * static_cast<std::size_t>(shown) + KeyboardByte::kPollingRate; }},
    {"host mouse", "host-mouse", false, -1, "brenx_polling_rate_option_",
     [](int shown) { return kMouseRecordStride * static_cast<std::size_t>(shown) + MouseByte::kReportRate; }, true},
    {"wireless mouse by cable", "mouse-1253", false, kRowWirelessMouse, "polling_rate_option_",
     [](int shown) { return MouseRate(kRowWirelessMouse, shown); }},
    {"wireless mouse through its receiver", "mouse-1253", true, kRowWirelessMouse, "polling_rate_option_",
     [](int shown) { return MouseRate(kRowWirelessMouse, shown); }},
};

// The values the clicks choose: the start, two while the fault holds, one after.
constexpr int kStart = 0, kFirst = 1, kSecond = 2, kLast = 3;

class DeviceFaultTest : public ::testing::TestWithParam<int>, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        for (int id : local.Devices().PlugDefaults()) {
            const auto d = local.Devices().Describe(id);
            if (ids.count(d->product) == 0) ids[d->product] = id;
        }
        ASSERT_TRUE(StartMainWindow([&] {
            return wnd->KeyboardChannel().IsOpen() && wnd->MouseChannel().IsOpen() && Open(kRowListedMouse) &&
                   Open(kRowListedKeyboard) && Open(kRowWirelessMouse) && Open(kRowFilterMouse) &&
                   SensorStageReported(kRowFilterMouse, local.Drivers().Sensor().StatusRegister());
        }));
        ASSERT_FALSE(WriteFactoryProfiles({"GameA", "GameB"}).empty());
        // The bar names both, so a device opened again takes the games the page saved.
        Json::Value list;
        for (const char* game : {"GameA", "GameB"}) {
            Json::Value entry;
            entry["game_uuid"] = game;
            entry["game_mode"] = game;
            entry["GamePosition"] = 1;
            list["gamemodeinfo"].append(entry);
        }
        list["GmHardwareSelectIndex"] = 1;
        // Stored after the start: the devices' opens store the selection they ran.
        ASSERT_TRUE(CJsonFile::Save(CMainWnd::GetUserDataFolder().str() + "brenx_gm.config", list));
        ShowSecondOfTwoGames();
        GameModeState& g = wnd->GameModes();
        wnd->BuildGameModeBar();
        ASSERT_EQ(g.barGameCount, 2);
        ASSERT_EQ(g.activeIndex, 1);
        g.shownIndex = 1;
        wnd->LoadDevicePages();
        for (int row : {kRowListedMouse, kRowListedKeyboard, kRowWirelessMouse}) {
            Device(row)->SetProfileName("GameB");
            Device(row)->LoadUserConfig();
        }
        for (CDeviceCommandChannel* c : {&wnd->KeyboardChannel(), &wnd->MouseChannel(), &wnd->SecondMouseChannel()})
            c->SetTimeouts(kT, 5 * kT);
        for (int row : {kRowListedMouse, kRowListedKeyboard, kRowWirelessMouse})
            Device(row)->CommandChannel().SetTimeouts(kT, 5 * kT);
        ASSERT_TRUE(Pump([&] { return wnd->DeviceQueuesIdle(); }));
    }
    void TearDown() override {
        DeviceCallWatch::Get().Stop();
        pyr::SetLogSinkForTesting(nullptr);
        EndHost();
    }

    // Pumps the window's loop until done() or ms passed, noting the longest the loop was held.
    bool Pump(const std::function<bool()>& done, int ms = apptest::kWaitMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (Clock::now() >= end) return false;
            const auto t = Clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            longest = std::max(longest, Clock::now() - t);
            if (CControlUI* line = Find("device_write_status")) lineShown = lineShown || line->IsVisible();
            QTest::qSleep(1);
        }
        return true;
    }
    void Hold(int ms) { Pump([] { return false; }, ms); }


    // The user's click on the option of value n: the option changes, then its notification goes out.
    void Click(const DeviceKind& k, int n) {
        const std::string name = k.option + std::to_string(n);
        CControlUI* c = k.row < 0 ? Find(name) : Pm()->FindSubControlByName(Device(k.row), name.c_str());
        ASSERT_NE(c, nullptr) << name;
        if (k.row >= 0) {
            ASSERT_EQ(wnd->GetSelectedDevice(), Device(k.row));
        }
        static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION))->Selected(true, false);
        TNotifyUI msg;
        msg.sType = "selectchanged";
        msg.pSender = c;
        const auto t = Clock::now();
        wnd->Notify(msg);
        longest = std::max(longest, Clock::now() - t);
    }
    void Select(const DeviceKind& k) {
        if (k.row < 0) return;
        Row(k.row)->SetSelected(true);
        TNotifyUI msg;
        msg.sType = "selectchanged";
        msg.pSender = Pm()->FindSubControlByName(Row(k.row), "device_select");
        wnd->Notify(msg);
    }

    // The devices a kind's writes reach: the product and, for a wireless mouse, its receiver.
    int Cable(const DeviceKind& k) { return ids[k.product]; }
    int Receiver(const DeviceKind& k) { return local.Devices().Describe(Cable(k))->partner; }
    int Target(const DeviceKind& k) { return k.receiver ? Receiver(k) : Cable(k); }
    int Rate(const DeviceKind& k) {
        const auto mem = local.Devices().Dump(Cable(k), "settings");
        return mem ? (*mem)[k.address(wnd->GetShownGameModeIndex())] : -1;
    }
    // The device is back and the window done with it: open, listed, selected, on the way the kind reaches
    // it (a mouse whose cable came back has left its receiver; a receiver's link to its mouse is known to
    // be up again), its queues idle.
    bool Ready(const DeviceKind& k) {
        const bool open = k.row < 0 ? (k.product == std::string("host-keyboard") ? wnd->KeyboardChannel().IsOpen()
                                                                                  : wnd->MouseChannel().IsOpen())
                                    : Open(k.row);
        if (open && k.row >= 0 && (Device(k.row)->CommandChannel().wireless.load() != 0) != k.receiver) return false;
        if (open && k.receiver && Device(k.row)->CommandChannel().KnownLink() != 1) return false;
        return open && wnd->DeviceQueuesIdle();
    }
    // The report-rate values of the settings writes either device of the kind received, in their order.
    std::vector<int> RatesReceived(const DeviceKind& k) {
        std::vector<std::pair<std::uint64_t, emu::Report>> log = local.Devices().OrderedOutputLog(Cable(k));
        if (const int rx = Receiver(k)) {
            const auto more = local.Devices().OrderedOutputLog(rx);
            log.insert(log.end(), more.begin(), more.end());
        }
        std::sort(log.begin(), log.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const std::size_t at = k.address(wnd->GetShownGameModeIndex());
        std::vector<int> out;
        for (const auto& [seq, r] : log) {
            const std::size_t offset = r[5] | r[6] << 8;
            if (r[3] != 0x06 || at < offset || at >= offset + r[4]) continue;
            const int v = r[8 + (at - offset)];
            if (out.empty() || out.back() != v) out.push_back(v);
        }
        return out;
    }
    std::uint32_t Replaced() {
        std::uint32_t n = wnd->KeyboardQueue().ReplacedCount() + wnd->MouseQueue().ReplacedCount();
        for (int row : {kRowListedMouse, kRowListedKeyboard, kRowWirelessMouse}) n += Device(row)->Queue().ReplacedCount();
        return n;
    }
    std::map<std::string, std::string> ProfileFiles() {
        std::map<std::string, std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(CMainWnd::GetUserDataFolder().str()))
            if (e.path().extension() == ".json") out[e.path().filename()] = CJsonFile::ReadText(e.path());
        return out;
    }

    // Names the first file that differs and where: a whole-map diff of profiles this size takes gigabytes.
    static void ExpectSameFiles(const std::map<std::string, std::string>& got, const std::map<std::string, std::string>& want) {
        std::vector<std::string> names;
        for (const auto& [name, text] : got) names.push_back(name);
        for (const auto& [name, text] : want)
            if (got.count(name) == 0) names.push_back(name);
        for (const std::string& name : names) {
            const auto g = got.find(name), w = want.find(name);
            if (g == got.end() || w == want.end()) {
                ADD_FAILURE() << name << (g == got.end() ? " is missing" : " is new") << " against a run without faults";
                continue;
            }
            if (g->second == w->second) continue;
            const auto at = std::mismatch(g->second.begin(), g->second.end(), w->second.begin(), w->second.end());
            const std::size_t i = static_cast<std::size_t>(at.first - g->second.begin());
            const std::size_t from = i < 120 ? 0 : i - 120;
            ADD_FAILURE() << name << " differs from a run without faults at byte " << i << ":\n  got:  ..."
                          << g->second.substr(from, 240) << "\n  want: ..." << w->second.substr(from, 240);
        }
    }

    void Apply(const DeviceKind& k, FaultKind f) {
        emu::DeviceHost& host = local.Devices();
        const int id = Target(k);
        switch (f) {
        case FaultKind::None: break;
        case FaultKind::StatusError: host.AddFault(id, {emu::FaultKind::StatusFF, -1, -1}); break;
        case FaultKind::NoAnswer: host.AddFault(id, {emu::FaultKind::NoAnswer, -1, -1}); break;
        case FaultKind::WrongEcho: host.AddFault(id, {emu::FaultKind::WrongEcho, -1, -1}); break;
        case FaultKind::WriteTimeout: host.AddFault(id, {emu::FaultKind::WriteTimeout, -1, -1}); break;
        case FaultKind::OutOfReach: host.SetInReach(id, false); break;
        case FaultKind::Delay1s: host.SetDelay(id, kT); break;
        case FaultKind::Delay10s:
        case FaultKind::UnplugReplug: host.SetDelay(id, 10 * kT); break;
        case FaultKind::UnplugDuringWrite: host.AddFault(id, {emu::FaultKind::UnplugDuringWrite, 0x06, 1}); break;
        }
    }
    void Lift(const DeviceKind& k) {
        emu::DeviceHost& host = local.Devices();
        const int id = Target(k);
        host.ClearFaults(id);
        host.SetDelay(id, 0);
        host.SetInReach(id, true);
        if (!host.Describe(id)->present) host.Replug(id);
    }

    // One case: the clicks, the checks. reference: the profile files a run without faults gave.
    void RunCase(const DeviceKind& k, const Fault& f, std::map<std::string, std::string>* reference) {
        SCOPED_TRACE(std::string(k.name) + ", " + f.name);

        // The start: a healthy write of the first value, settled, then a clean log.
        Select(k);
        Click(k, kStart);
        ASSERT_TRUE(Pump([&] { return Rate(k) == kStart && wnd->DeviceQueuesIdle(); }));
        local.Devices().ClearOutputLog(Cable(k));
        if (const int rx = Receiver(k)) local.Devices().ClearOutputLog(rx);
        std::vector<std::string> errors;
        pyr::SetLogSinkForTesting([&](pyr::LogLevel level, const std::string& line) {
            if (level == pyr::LogLevel::Error) errors.push_back(line);
        });
        const std::uint32_t replacedBefore = Replaced();
        longest = Clock::duration::zero();
        lineShown = false;

        DeviceCallWatch::Get().Watch();
        Apply(k, f.kind);
        Click(k, kFirst);
        Click(k, kSecond);  // the page stays usable: this one waits behind the first, or replaces it
        if (f.kind == FaultKind::UnplugReplug) local.Devices().Unplug(Target(k));
        Hold(4 * kT);
        // A failing write is said on the page while the fault holds; on a loaded machine its time-outs run late.
        if (f.fails) Pump([&] { return lineShown; }, 20 * kT);
        Lift(k);
        // Reports a slow device still holds are taken before the last click's.
        if (f.kind == FaultKind::Delay1s || f.kind == FaultKind::Delay10s || f.kind == FaultKind::UnplugReplug) Hold(11 * kT);
        // The window's calls count while the fault holds and for the last write; a replugged device's new
        // row and page are built in between, which is window work and no wait for a device.
        const Clock::duration held = longest;
        ASSERT_TRUE(AwaitStart([&] { return Ready(k); })) << "the device is back, its open through";
        Select(k);
        longest = Clock::duration::zero();
        const std::size_t errorsBeforeLast = errors.size();
        Click(k, kLast);
        ASSERT_TRUE(Pump([&] { return Rate(k) == kLast && wnd->DeviceQueuesIdle(); })) << "the last write is taken";
        pyr::SetLogSinkForTesting(nullptr);

        const std::string onWindow = WindowThreadCalls();
        EXPECT_TRUE(onWindow.empty()) << "the window waited for the device:" << onWindow;
        // Said for the report, not weighed: a loaded machine sets the window's pace.
        const long long stallMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::max(held, longest)).count();
        stalls += std::string(f.name) + ": " + std::to_string(stallMs) + " ms; ";
        // The writes came in the order given; one the device never saw was replaced or reported.
        const std::vector<int> got = RatesReceived(k);
        ASSERT_FALSE(got.empty());
        EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << ::testing::PrintToString(got);
        EXPECT_EQ(got.back(), kLast);
        const bool missing = (!k.coalesces && std::find(got.begin(), got.end(), kFirst) == got.end()) ||
                             std::find(got.begin(), got.end(), kSecond) == got.end();
        if (missing) {
            EXPECT_TRUE(!errors.empty() || Replaced() > replacedBefore) << "a write was lost without a word";
        }
        if (f.fails) {
            EXPECT_FALSE(errors.empty()) << "a failed write is logged at the default level";
            EXPECT_TRUE(lineShown) << "the page says that the device did not take the change";
        }
        EXPECT_FALSE(Find("device_write_status")->IsVisible())
            << "the write it took clears the line; logged since the last click:"
            << ::testing::PrintToString(std::vector<std::string>(errors.begin() + static_cast<std::ptrdiff_t>(errorsBeforeLast), errors.end()));
        if (reference->empty()) *reference = ProfileFiles();
        else ExpectSameFiles(ProfileFiles(), *reference);
    }

    emu::DriverHost local;
    std::map<std::string, int> ids;
    Clock::duration longest{};
    bool lineShown = false;
    std::string stalls;  // the longest stall of each case, for the test report
};

TEST_P(DeviceFaultTest, TheWindowNeverWaitsAndEveryWriteIsTakenInOrderOrReported) {
    const DeviceKind& k = kKinds[GetParam()];
    if (k.receiver) {
        // The mouse through its receiver: its cable goes, the control stays on the receiver's link.
        local.Devices().Unplug(Cable(k));
        ASSERT_TRUE(Pump([&] { return Open(k.row) && Device(k.row)->CommandChannel().wireless.load() != 0; }));
        ASSERT_TRUE(Pump([&] { return Device(k.row)->CommandChannel().KnownLink() == 1 && wnd->DeviceQueuesIdle(); }));
    }
    std::map<std::string, std::string> reference;
    RunCase(k, {"no fault", FaultKind::None, false}, &reference);
    for (const Fault& f : kFaults) {
        if (f.kind == FaultKind::OutOfReach && !k.receiver) continue;  // only a receiver loses its mouse
        RunCase(k, f, &reference);
        if (HasFatalFailure()) break;
    }
    RecordProperty("longest_stalls", stalls);
}

// A game-mode change tells every device its index through the device's queue: while the host keyboard and
// mouse and the listed onboard devices do not answer, the window keeps its loop, and once they answer again
// the last index given is the one they hold.
TEST_F(DeviceFaultTest, AGameModeIndexToDevicesThatDoNotAnswerNeverHoldsTheWindow) {
    std::vector<int> devices = {ids["host-keyboard"], ids["host-mouse"]};
    for (const DeviceKind& k : kKinds)
        if (k.row >= 0 && !k.receiver && Device(k.row)->IsOnboardProfileMode()) devices.push_back(Cable(k));
    // Every device is silent, those in filter-driver mode too: their index still goes over the command channel.
    for (const auto& [product, id] : ids) local.Devices().AddFault(id, {emu::FaultKind::NoAnswer, -1, -1});
    DeviceCallWatch::Get().Watch();
    wnd->SendGameModeIndexToDevices(0);
    wnd->SendGameModeIndexToDevices(3);
    Hold(4 * kT);  // the devices' workers meet the silence meanwhile
    const std::string calls = WindowThreadCalls();
    EXPECT_TRUE(calls.empty()) << "the window waited:" << calls;
    for (const auto& [product, id] : ids) local.Devices().ClearFaults(id);
    ASSERT_TRUE(Pump([&] { return wnd->DeviceQueuesIdle(); }));
    wnd->SendGameModeIndexToDevices(4);
    ASSERT_TRUE(Pump([&] { return wnd->DeviceQueuesIdle(); }));
    for (int id : devices) {
        const auto mem = local.Devices().Dump(id, "settings");
        ASSERT_TRUE(mem) << id;
        EXPECT_EQ((*mem)[0], 4) << local.Devices().Describe(id)->product;
    }
}

// A listed device's game modes go to it as one unit of its queue: while the listed devices do not answer,
// the window keeps its loop through two applies to each, and once they answer again each holds the records
// of the second, whose profiles changed in between.
TEST_F(DeviceFaultTest, GameModesToListedDevicesThatDoNotAnswerNeverHoldTheWindow) {
    struct Listed {
        const DeviceKind* kind;
        int element;
        std::size_t stride;  // of the records of the games kept on board
    };
    std::vector<Listed> listed;
    for (const DeviceKind& k : kKinds) {
        if (k.row < 0 || k.receiver) continue;
        if (auto* keyboard = dynamic_cast<CKorvaneKeyboardDevice*>(Device(k.row)))
            listed.push_back({&k, keyboard->Profile().GetDeviceIndex(), 25});
        else if (auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(Device(k.row)))
            listed.push_back({&k, mouse->Profile().GetDeviceIndex(), 128});
        ASSERT_GE(listed.back().element, 0) << k.name;
    }
    ASSERT_EQ(listed.size(), 3u);
    // Games A and B (bar games 0 and 1) with their own red in every listed device's element.
    auto setRed = [&](int base) {
        for (int g = 0; g < 2; ++g) {
            const std::string path = ProfilePath(g == 0 ? "GameA" : "GameB");
            Json::Value doc = CJsonFile::Load(path);
            for (const Listed& l : listed) {
                Json::Value& light = doc["Device"][l.element]["LightInfo"];
                ASSERT_TRUE(light.isObject()) << path << " " << l.kind->name;
                light["Red"] = base + g;
            }
            ASSERT_TRUE(CJsonFile::Save(path, doc));
        }
    };
    auto applyAll = [&] {
        for (const Listed& l : listed) wnd->ApplyGameModeToDevice(l.kind->row);
    };
    setRed(0x30);
    for (const Listed& l : listed) local.Devices().AddFault(Cable(*l.kind), {emu::FaultKind::NoAnswer, -1, -1});
    DeviceCallWatch::Get().Watch();
    applyAll();
    Hold(kT / 2);  // the first applies meet the silence
    setRed(0x50);
    applyAll();
    Hold(2 * kT);
    const std::string calls = WindowThreadCalls();
    EXPECT_TRUE(calls.empty()) << "the window waited:" << calls;
    for (const Listed& l : listed) local.Devices().ClearFaults(Cable(*l.kind));
    ASSERT_TRUE(Pump([&] { return wnd->DeviceQueuesIdle(); }, 60000));
    for (const Listed& l : listed) {
        SCOPED_TRACE(l.kind->name);
        ASSERT_TRUE(Open(l.kind->row));
        const auto mem = local.Devices().Dump(Cable(*l.kind), "settings");
        ASSERT_TRUE(mem);
        // A device without game modes on board keeps bar game 0 alone, at the start of its settings.
        const int games = Device(l.kind->row)->IsOnboardProfileMode() ? 2 : 1;
        for (int g = 0; g < games; ++g)
            EXPECT_EQ((*mem)[l.stride * static_cast<std::size_t>(g) + 6], 0x50 + g) << "game " << g;
    }
}

// A filter-driver mouse whose drivers stop answering: the row's stage read every 180 ms and the page's
// sensor, scale and game-mode writes go on the mouse's worker, so the window's loop keeps going; once the
// drivers answer again, a write given after lands.
TEST_F(DeviceFaultTest, FilterDriversThatStopAnsweringNeverHoldTheWindow) {
    // A driver call that gets no answer waits 5 s: a window that made one would miss half of that at least.
    constexpr long long kGapMs = 2500;
    auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(Device(kRowFilterMouse));
    ASSERT_TRUE(mouse && mouse->IsFilterDriverMode() && Open(kRowFilterMouse));
    Row(kRowFilterMouse)->SetSelected(true);
    ASSERT_EQ(wnd->GetSelectedDevice(), mouse);
    ASSERT_TRUE(Pump([&] { return wnd->DeviceQueuesIdle(); }));
    local.Drivers().SetAnswering(false);
    DeviceCallWatch::Get().Watch();
    longest = Clock::duration::zero();
    const auto t = Clock::now();
    wnd->SetSensorStageDpi(0, 5);
    wnd->SetSensorStageCount(1);
    wnd->SetPointerScalePreset(1);
    wnd->SelectDpiStage(4);
    wnd->ApplyGameModeToDevice(kRowFilterMouse);
    mouse->SetLightMode(2);
    longest = Clock::now() - t;
    Hold(1500);  // about eight of the row's stage reads
    const std::string calls = WindowThreadCalls();
    EXPECT_TRUE(calls.empty()) << "the window called the drivers:" << calls;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), kGapMs) << "the window waited";
    local.Drivers().SetAnswering(true);
    local.Drivers().Sensor().ClearLog();
    ASSERT_EQ(wnd->GetSelectedDevice(), mouse) << "the mouse's row is no longer selected";
    wnd->SetSensorStageDpi(0, 7);
    ASSERT_TRUE(Pump([&] { return wnd->DeviceQueuesIdle(); }, 60000));
    // What the sensor took: stage 0's register written with the code. A later refresh of the page writes the
    // profile's own codes over it, which this write, given without the page, left as they were.
    const auto log = local.Drivers().Sensor().Log();
    std::string taken;
    for (const auto& x : log) {
        char line[48];
        std::snprintf(line, sizeof line, " %02x:%02x/%02x e%u", x.setup[0], x.setup[4], x.setup[5], x.error);
        taken += line;
    }
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const emulator::SensorRegisters::Transfer& x) {
        const bool registerWrite = x.setup[0] == 0x40 && x.setup[1] == 0x01 && x.setup[2] == 0x00 && x.setup[3] == 0x01;
        return x.error == 0 && registerWrite && x.setup[4] == 0x02 && (x.setup[5] & 0x0F) == 7;
    })) << "the write given once the drivers answered again did not land; the sensor took:" << taken;
}

INSTANTIATE_TEST_SUITE_P(Kinds, DeviceFaultTest, ::testing::Range(0, static_cast<int>(std::size(kKinds))),
                         [](const ::testing::TestParamInfo<int>& param) {
                             std::string n = kKinds[param.param].name;
                             std::replace(n.begin(), n.end(), ' ', '_');
                             return n;
                         });

}  // namespace
