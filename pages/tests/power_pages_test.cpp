#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include <json/reader.h>
#include "emulator/local_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/hid_backend.h"
#include "platform/hid/host/host_backend.h"

namespace {

using apptest::PumpUntil;

// The main window with the device host's host mouse and host pad on its own channels and one game, "G".
class PowerPagesTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath(), kOptions));
        // The host products share their numbers: with the keyboard there, each takes its own rows and
        // channels, as they do when they come together.
        local.Host().Plug("host-keyboard");
        mouse = local.Host().Plug("host-mouse").at(0);
        pad = local.Host().Plug("host-pad").at(0);
        ASSERT_TRUE(CreateMainWindow());
        ASSERT_TRUE(PumpUntil([&] { return wnd->IsBootstrapped(); }));
        factory = WriteFactoryProfiles({"G"});
        ASSERT_FALSE(factory.empty());
        home.WriteFile(CMainWnd::GetUserDataFolder().str() + "brenx_gm.config",
                       R"({"GmHardwareSelectIndex": 0, "gamemodeinfo": [{"game_uuid": "G", "game_mode": "G", "GamePosition": 1}]})");
        wnd->BuildGameModeBar();
        wnd->GameModes().gameModeKnown = 1;
        ASSERT_EQ(wnd->currentProfileName.str(), "G");
        ASSERT_TRUE(Open(wnd->MouseChannel(), mouse));
        ASSERT_TRUE(Open(wnd->MousePadChannel(), pad));
        // Past the window's own channel-open timers (the pad's light load, the refresh's start), so that
        // none of them runs in the middle of a test.
        ASSERT_TRUE(AwaitStart());
        // The window's own refresh reads the mouse's status every 5 s: on a busy machine one came between a
        // test's read and its check and showed the status battery. The refresh's test arms it itself.
        ::KillTimer(wnd->GetHWND(), TIMER_POWER_REFRESH);
    }
    void TearDown() override { EndHost(); }
    // The pages' own controls on the real desktop layer, the device host reached through the test's
    // backend alone.
    static constexpr apptest::HostWindowOptions kOptions{
        .nullDesktop = false, .controlFactories = false, .hostEnvironment = false, .webcamIdle = false};
    bool Open(CDeviceCommandChannel& channel, int device) { return OpenHostChannel(channel, local.Host(), device); }
    std::string ProfilePath() { return CMainWnd::GetUserDataFolder().str() + "G.json"; }
    void Poke(int device, const char* memory, std::size_t offset, const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(local.Host().Poke(device, memory, offset, bytes));
    }
    // The reads run on the devices' queues: their answers are on the page once both queues are idle.
    void Settle() { ASSERT_TRUE(PumpUntil([&] { return wnd->MouseQueue().Idle() && wnd->MousePadQueue().Idle(); })); }
    std::string Text(const std::string& name) { return Find(name)->GetText().str(); }
    int Bar(const std::string& name) { return static_cast<CProgressUI*>(Find(name)->GetInterface(DUI_CTR_PROGRESS))->GetValue(); }
    std::string Image(const std::string& name) { const char* i = Find(name)->GetBkImage(); return i ? i : ""; }

    emu::LocalHost local;
    std::string factory;
    int mouse = 0, pad = 0;
};

// Battery, charge state, wireless flag and phone type as the pad reports them.
TEST_F(PowerPagesTest, ThePadPageShowsThePokedBatteryChargeAndPhone) {
    struct Case {
        const char* what;
        std::uint8_t battery, charge, wireless, phone;
        const char *text, *picture, *phoneImage;
        int bar;
        bool barShown;
    };
    const Case cases[] = {
        {"discharging", 57, 0, 0, 1, "57%", "power/powered.png", "power/Phone_type_iphone.png", 43, true},
        {"charging by wire", 20, 1, 0, 2, "20%", "power/powering.png", "power/Phone_type_samsung.png", 80, true},
        {"charging wirelessly", 20, 1, 1, 3, "20%", "power/wuxian_powering.png", "power/Phone_type_other.png", 80, false},
        {"full", 100, 2, 0, 0, "100%", "power/power.png", "power/Phone_type_no_device.png", 0, true},
        {"a battery byte above 100", 180, 0, 1, 9, "100%", "power/powered.png", "power/Phone_type_no_device.png", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Poke(pad, "status", 0, {c.battery, c.charge, 0, c.wireless, 0, c.phone});
        wnd->ShowMousePadPower();
        Settle();
        EXPECT_EQ(Text("mp_power_value"), c.text);
        EXPECT_EQ(Bar("mp_Power_progress"), c.bar);
        EXPECT_EQ(Find("mp_Power_progress")->IsSelfVisible(), c.barShown);
        EXPECT_NE(Image("mp_power_status").find(c.picture), std::string::npos) << Image("mp_power_status");
        EXPECT_EQ(Find("mp_wuxian_logo")->IsSelfVisible(), c.wireless != 0);
        EXPECT_NE(Image("mp_phone_type").find(c.phoneImage), std::string::npos);
    }
    EXPECT_FALSE(Find("mp_phone_type")->GetToolTip().IsEmpty());

    // A charge state the display does not know leaves bar and picture; a failed read leaves all.
    Poke(pad, "status", 0, {40, 7, 0, 0, 0, 0});
    wnd->ShowMousePadPower();
    Settle();
    EXPECT_EQ(Text("mp_power_value"), "40%");
    EXPECT_NE(Image("mp_power_status").find("power/powered.png"), std::string::npos);
    local.Host().AddFault(pad, {emu::FaultKind::StatusFF, 0x1A, -1});
    Poke(pad, "status", 0, {10, 2, 0, 0, 0, 1});
    wnd->ShowMousePadPower();
    Settle();
    EXPECT_EQ(Text("mp_power_value"), "40%");
    EXPECT_NE(Image("mp_phone_type").find("power/Phone_type_no_device.png"), std::string::npos);
}

// The refresh runs from its start on, each pass re-arming the next, and stops once both channels closed.
TEST_F(PowerPagesTest, TheRefreshFollowsThePokesUntilBothChannelsClose) {
    EXPECT_EQ(wnd->powerRefreshMs, 5000u);
    wnd->powerRefreshMs = 40;
    wnd->WorkerSlot(0).Stop(1000);  // no device monitor opens the channels again behind the test
    Poke(pad, "status", 0, {61});
    wnd->StartPowerRefresh();
    Settle();
    EXPECT_EQ(Text("mp_power_value"), "61%");  // at once, not only after the first period
    for (std::uint8_t b : {33, 34}) {
        Poke(pad, "status", 0, {b});
        Poke(mouse, "status", 0, {static_cast<std::uint8_t>(b + 10)});
        const std::string want = std::to_string(b) + "%";
        EXPECT_TRUE(PumpUntil([&] { return Text("mp_power_value") == want; }, 2000)) << want;
        EXPECT_TRUE(PumpUntil([&] { return Text("power_value") == std::to_string(b + 10) + "%"; }, 2000));
    }
    wnd->MouseChannel().open = 0;
    wnd->SecondMouseChannel().open = 0;
    wnd->MousePadChannel().open = 0;
    // The pass that finds both closed ends the refresh; reads asked before it still land. The refresh is over
    // once the queues are idle and neither device has been asked anything for ten periods.
    const auto asked = [&] { return local.Host().Snapshot(pad)->commandCounts; };
    const auto askedMouse = [&] { return local.Host().Snapshot(mouse)->commandCounts; };
    auto last = std::make_pair(asked(), askedMouse());
    auto quietSince = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] {
        const auto now = std::chrono::steady_clock::now();
        auto seen = std::make_pair(asked(), askedMouse());
        if (seen != last || !wnd->MouseQueue().Idle() || !wnd->MousePadQueue().Idle()) {
            last = std::move(seen);
            quietSince = now;
            return false;
        }
        return now - quietSince >= std::chrono::milliseconds(10 * wnd->powerRefreshMs);
    }, 5000)) << "the refresh ran on while both channels were closed";
    Poke(pad, "status", 0, {77});
    wnd->MousePadChannel().open = 1;
    QTest::qWait(200);
    Settle();
    EXPECT_EQ(asked(), last.first) << "the refresh ran on once a channel opened without its start";
    EXPECT_EQ(Text("mp_power_value"), "34%");
}

// The mouse's status on the wired channel: no wireless logo; its special kind arms the special mode's timer.
TEST_F(PowerPagesTest, TheMouseStatusShowsItsBatteryAndTakesItsSpecialKind) {
    GameModeState& g = wnd->GameModes();
    g.specialKind = 4;
    Poke(mouse, "status", 0, {57, 1, 0, 0, 4});
    wnd->ShowMousePower();
    Settle();
    EXPECT_EQ(Text("power_value"), "57%");
    EXPECT_EQ(Bar("Power_progress"), 43);
    EXPECT_FALSE(Find("wuxian_logo")->IsSelfVisible());
    EXPECT_NE(Image("power_status").find("power/powering.png"), std::string::npos);
    EXPECT_EQ(g.specialKind, 4);
    struct Case {
        int stateKind;
        std::uint8_t reported;
        int after;
    };
    // Outside 1 to 4 counts as 3; a reported 4 while the state's kind is 0 changes nothing.
    for (const Case c : {Case{4, 0, 3}, Case{4, 7, 3}, Case{3, 1, 1}, Case{0, 4, 0}, Case{0, 2, 2}}) {
        // The switch an earlier case's kind armed would otherwise enter its mode over this case's state.
        ::KillTimer(wnd->GetHWND(), TIMER_SPECIAL_MODE_SWITCH);
        g.specialKind = c.stateKind;
        Poke(mouse, "status", 4, {c.reported});
        wnd->ShowMousePower();
        Settle();
        EXPECT_EQ(g.specialKind, c.after) << c.stateKind << " " << int{c.reported};
    }
    // While the mouse calibrates nothing is read.
    wnd->GameModes().specialKind = 4;
    Poke(mouse, "status", 0, {12, 0, 0, 0, 4});
    ::SendMessage(wnd->GetHWND(), UWM_CORRECT_START_MSG, 0, 0);
    wnd->ShowMousePower();
    Settle();
    EXPECT_EQ(Text("power_value"), "57%");
}

// The mouse's power report reads its wireless record at 68.
TEST_F(PowerPagesTest, ThePowerReportShowsTheWirelessRecord) {
    Poke(mouse, "settings", 68, {250, 1, 0, 1});
    // A status read of the window's own (a channel's late open handling) that lands with the answer shows the
    // status battery: the report is asked again until its answer is the last one shown.
    for (int tries = 0; tries < 5; ++tries) {
        ::SendMessage(wnd->GetHWND(), UWM_POWER_STATUS_MSG, 0, 0);
        Settle();
        if (Text("power_value") == "100%") break;
    }
    EXPECT_EQ(Text("power_value"), "100%");
    EXPECT_EQ(Bar("Power_progress"), 0);
    EXPECT_TRUE(Find("wuxian_logo")->IsSelfVisible());
    EXPECT_FALSE(Find("Power_progress")->IsSelfVisible());
    EXPECT_NE(Image("power_status").find("power/wuxian_powering.png"), std::string::npos);
}

// The pad's read-backs: the record follows the active profile; a byte above 9 or a failed read changes
// nothing, and the session begun is ended.
TEST_F(PowerPagesTest, PadReadBacksTakeOnlyWhatThePadGave) {
    HostDeviceSettings& s = HostSettings();
    // Profile 3: mode 5, speed 2 on the device (host speed 0).
    Poke(pad, "settings", 3 * 64, {3, 5, 2, 2});
    Poke(pad, "settings", 0, {3});
    ::SendMessage(wnd->GetHWND(), UWM_MOUSEPAD_PROFILES_CHANGED_MSG, 0, 0);
    Settle();
    EXPECT_EQ(s.mousePadLight.profileIndex, 3);
    EXPECT_EQ(s.mousePadLight.light.mode, 5);
    EXPECT_EQ(s.mousePadLight.light.speed, 0);
    EXPECT_EQ(s.mousePadProfileImage[3 * 64 + 1], 5);
    auto snap = local.Host().Snapshot(pad);
    EXPECT_EQ(snap->sessionsBegun, snap->sessionsEnded);

    const auto record = s.mousePadLight;
    const auto image = s.mousePadProfileImage;
    Poke(pad, "settings", 0, {12});
    Poke(pad, "settings", 4 * 64, {4, 8, 1});
    ::SendMessage(wnd->GetHWND(), UWM_MOUSEPAD_PROFILES_CHANGED_MSG, 0, 0);
    Settle();
    EXPECT_EQ(s.mousePadLight.profileIndex, 3);
    EXPECT_EQ(s.mousePadLight.light.mode, 5);
    ::SendMessage(wnd->GetHWND(), UWM_MOUSEPAD_ACTIVE_PROFILE_MSG, 0, 0);
    Settle();
    EXPECT_EQ(s.mousePadLight.profileIndex, 3);
    EXPECT_EQ(s.mousePadLight.light.mode, 5);

    // Every read refused: neither the record nor the image moves, and the session still ends.
    Poke(pad, "settings", 0, {4});
    s.mousePadProfileImage = image;
    local.Host().AddFault(pad, {emu::FaultKind::StatusFF, 0x05, -1});
    for (UINT msg : {UWM_MOUSEPAD_PROFILES_CHANGED_MSG, UWM_MOUSEPAD_ACTIVE_PROFILE_MSG}) {
        ::SendMessage(wnd->GetHWND(), msg, 0, 0);
        Settle();
        EXPECT_EQ(s.mousePadLight.profileIndex, record.profileIndex);
        EXPECT_EQ(s.mousePadLight.light.mode, record.light.mode);
        EXPECT_TRUE(s.mousePadProfileImage == image);
    }
    snap = local.Host().Snapshot(pad);
    EXPECT_EQ(snap->sessionsBegun, snap->sessionsEnded);
    EXPECT_FALSE(snap->sessionOpen);

    local.Host().ClearFaults(pad);
    ::SendMessage(wnd->GetHWND(), UWM_MOUSEPAD_ACTIVE_PROFILE_MSG, 0, 0);
    Settle();
    EXPECT_EQ(s.mousePadLight.profileIndex, 4);
    EXPECT_EQ(s.mousePadLight.light.mode, 8);
    EXPECT_EQ(s.mousePadLight.light.speed, 1);
}

// The headset's factory settings replace its element of the shown game's profile only after OK.
TEST_F(PowerPagesTest, HeadsetDefaultsChangeOnlyAfterOk) {
    Json::Value g = CJsonFile::Load(ProfilePath());
    g["Device"][3]["LightInfo"]["Red"] = 7;
    g["Device"][1]["SystemStages"]["MouseSpeed"] = 2;
    ASSERT_TRUE(CJsonFile::Save(ProfilePath(), g));
    ASSERT_NE(Find("webcam_all_default_btn"), nullptr);

    apptest::AnswerMessageBox("cancel_btn");
    wnd->RestoreHeadsetDefaults();
    EXPECT_EQ(CJsonFile::Load(ProfilePath())["Device"][3]["LightInfo"]["Red"].asInt(), 7);

    apptest::AnswerMessageBox("confirm_btn");
    wnd->RestoreHeadsetDefaults();
    Json::Value defaults;
    Json::Reader().parse(factory, defaults);
    const Json::Value after = CJsonFile::Load(ProfilePath());
    EXPECT_EQ(after["Device"][3], defaults["Device"][3]);
    EXPECT_EQ(after["Device"][1]["SystemStages"]["MouseSpeed"].asInt(), 2);
    EXPECT_EQ(HostSettings().headsetLight.red, defaults["Device"][3]["LightInfo"]["Red"].asInt());  // its light reloaded
}

}  // namespace
