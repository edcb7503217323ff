#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "device_io/json_file.h"
#include <json/reader.h>
#include "devices/device_option.h"
#include "devices/korvane_mouse_device.h"
#include "devices/picture_controls.h"
#include "emulator/drivers/filter_drivers.h"
#include "emulator/local_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/hid_backend.h"
#include "platform/hid/host/host_backend.h"
#include "platform/drivers/filter_device.h"
#include "platform/drivers/testing/inprocess_backend.h"
#include "platform/win/desktop_input.h"

namespace {

using apptest::PumpUntil;

// The main window with the device host's host keyboard and host mouse on its own channels, and two bar
// games: "GameA" is the bar's first game, "GameB" the one shown and active (index 1).
class HostPagesTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath(), kOptions));
        keyboard = local.Host().Plug("host-keyboard").at(0);
        mouse = local.Host().Plug("host-mouse").at(0);
        ASSERT_TRUE(CreateMainWindow());
        ASSERT_TRUE(PumpUntil([&] { return wnd->IsBootstrapped(); }));
        ASSERT_FALSE(WriteFactoryProfiles({"GameA", "GameB"}).empty());
        // The bar as the window builds it from the game-mode list.
        home.WriteFile(CMainWnd::GetUserDataFolder().str() + "brenx_gm.config",
                       R"({"GmHardwareSelectIndex": 1, "gamemodeinfo": [)"
                       R"({"game_uuid": "GameA", "game_mode": "A", "GamePosition": 1},)"
                       R"({"game_uuid": "GameB", "game_mode": "B", "GamePosition": 1,)"
                       R"( "GameLEDColourRed": 32, "GameLEDColourGreen": 64, "GameLEDColourBlue": 128}]})");
        wnd->BuildGameModeBar();
        Settle();  // the build's host profile writes have met the closed channels
        GameModeState& g = wnd->GameModes();
        g.gameModeKnown = 1;
        ASSERT_EQ(wnd->currentProfileName.str(), "GameB");
        ASSERT_EQ(wnd->firstBarProfileName.str(), "GameA");
        ASSERT_EQ(g.barGameCount, 2);
        ASSERT_EQ(g.shownIndex, 1);
        ASSERT_EQ(g.activeIndex, 1);
        ASSERT_TRUE(Open(wnd->KeyboardChannel(), keyboard));
        ASSERT_TRUE(Open(wnd->MouseChannel(), mouse));
    }
    void TearDown() override { EndHost(); }
    // The pages' own controls, the device host reached through the test's backend alone.
    static constexpr apptest::HostWindowOptions kOptions{.controlFactories = false, .hostEnvironment = false, .webcamIdle = false};

    bool Open(CDeviceCommandChannel& channel, int device) { return OpenHostChannel(channel, local.Host(), device); }
    void WriteProfile(const char* name, const std::string& text) { std::ofstream(ProfilePath(name), std::ios::binary) << text; }
    Json::Value Profile(const char* name) { return CJsonFile::Load(ProfilePath(name)); }
    Json::Value Stages(const char* name, int device, const char* section) { return Profile(name)["Device"][device][section]; }
    std::vector<std::uint8_t> Settings(int device) { return *local.Host().Dump(device, "settings"); }
    void Poke(int device, std::size_t offset, const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(local.Host().Poke(device, "settings", offset, bytes));
    }
    COptionUI* Option(const std::string& name) { return static_cast<COptionUI*>(Find(name)->GetInterface(DUI_CTR_OPTION)); }
    CSliderUI* Slider(const std::string& name) { return static_cast<CSliderUI*>(Find(name)->GetInterface(DUI_CTR_SLIDER)); }
    // What a user's click on an option does: it changes, then the handler runs.
    void Choose(const std::string& name, bool selected = true) {
        Option(name)->Selected(selected, false);
        ASSERT_TRUE(wnd->OnHostPageSelectChanged(Find(name)));
        Settle();
    }
    void Slide(const std::string& name, int value) {
        Slider(name)->SetValue(value);
        ASSERT_TRUE(wnd->OnHostPageValueChanged(Find(name)));
        Settle();
    }
    // What the window asked of the devices has come back from their queues.
    void Settle() { ASSERT_TRUE(PumpUntil([&] { return wnd->DeviceQueuesIdle(); })); }
    // The window's own opens of the devices it found, their open timers (500 ms) and what those ask of
    // the devices are over, so that they cannot land in a test's checks while it settles.
    void SettleStartUp() {
        ASSERT_TRUE(AwaitStart());
    }
    desktop::InputState Desktop() {
        desktop::WaitUntilIdle();
        return desktop::State();
    }

    emu::LocalHost local;
    int keyboard = 0;
    int mouse = 0;
};

// The bar build reads the game-mode lists into the state: which bar game is active and shown, the
// profile names and the colour the pages and the device controls use, and the hardware selection.
TEST_F(HostPagesTest, TheBarBuildSetsTheGameModeStateFromTheLists) {
    struct Case {
        const char* what;
        const char* list;  // brenx_gm.config; nullptr: no file
        int bar, active;
        const char *current, *first;
        std::uint32_t color;
    };
    const Case cases[] = {
        {"the selected bar game", R"({"GmHardwareSelectIndex": 1, "gamemodeinfo": [{"game_uuid": "G0", "GamePosition": 1},)"
                                  R"({"game_uuid": "G1", "GamePosition": true, "GameLEDColourRed": 1, "GameLEDColourGreen": 2,)"
                                  R"( "GameLEDColourBlue": 300}, {"game_uuid": "L0", "GamePosition": 0}]})",
         2, 1, "G1", "G0", 0xFF0102FF},
        {"an index not below the bar games", R"({"GmHardwareSelectIndex": 3, "gamemodeinfo": [{"game_uuid": "G0", "GamePosition": 1},)"
                                             R"({"game_uuid": "G1", "GamePosition": 1}]})",
         2, 0, "G0", "G0", 0xFF000000},
        {"a negative index", R"({"GmHardwareSelectIndex": -2, "gamemodeinfo": [{"game_uuid": "G0", "GamePosition": 1}]})", 1, 0,
         "G0", "G0", 0xFF000000},
        {"a game_uuid that is no file name", R"({"gamemodeinfo": [{"game_uuid": "../x", "GamePosition": 1}]})", 1, 0, "", "",
         0xFF000000},
        {"no list", nullptr, 0, 0, "", "", 0},
    };
    const std::string folder = CMainWnd::GetUserDataFolder().str();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove((folder + "brenx_gm.config").c_str());
        if (c.list) home.WriteFile(folder + "brenx_gm.config", c.list);
        wnd->currentProfileName = wnd->firstBarProfileName = "";
        wnd->activeLedColor = 0;
        GameModeState& g = wnd->GameModes();
        g.activeIndex = 4;
        g.shownIndex = 3;
        wnd->BuildGameModeBar();
        EXPECT_EQ(g.barGameCount, c.bar);
        EXPECT_EQ(g.activeIndex, c.active);
        EXPECT_EQ(g.shownIndex, c.bar ? c.active : 3);
        EXPECT_EQ(wnd->currentProfileName.str(), c.current);
        EXPECT_EQ(wnd->firstBarProfileName.str(), c.first);
        EXPECT_EQ(wnd->activeLedColor, c.color);
        // The active index is stored back into a list that was read, and no list is made up.
        const Json::Value stored = CJsonFile::Load(folder + "brenx_gm.config");
        if (c.list) EXPECT_EQ(stored["GmHardwareSelectIndex"].asInt(), c.active);
        else EXPECT_TRUE(stored.isNull());
    }

    home.WriteFile(folder + "brenx_gm_7604.config",
                   R"({"GmHardwareSelectIndex": 1, "gamemodeinfo": [{"game_uuid": "H0"}, {"game_uuid": "H1"}]})");
    wnd->BuildGameModeBar();
    EXPECT_EQ(wnd->GameModes().hardwareSelectedIndex, 1);
    EXPECT_EQ(wnd->hardwareShownIndex, 1);
    EXPECT_EQ(wnd->hardwareProfileName.str(), "H1");
    home.WriteFile(folder + "brenx_gm_7604.config", R"({"GmHardwareSelectIndex": 2, "gamemodeinfo": [{"game_uuid": "H0"}]})");
    wnd->BuildGameModeBar();
    EXPECT_EQ(wnd->GameModes().hardwareSelectedIndex, 0);
    EXPECT_EQ(wnd->hardwareProfileName.str(), "H0");
}

// A device control without game modes on board keeps bar game 0's profile while another game is shown; a
// filter-driver mouse takes the hardware game's.
TEST_F(HostPagesTest, EachDeviceControlGetsTheProfileNameOfItsKind) {
    wnd->hardwareProfileName = "H0";
    CKorvaneMouseDevice onboard, plain, filter;
    onboard.SetOnboardProfileMode(1);
    filter.SetFilterDriverMode(1);
    EXPECT_EQ(wnd->DeviceProfileName(onboard).str(), "GameB");
    EXPECT_EQ(wnd->DeviceProfileName(plain).str(), "GameA");
    EXPECT_EQ(wnd->DeviceProfileName(filter).str(), "H0");
    wnd->GameModes().shownIndex = 0;
    EXPECT_EQ(wnd->DeviceProfileName(plain).str(), "GameB");
}

TEST_F(HostPagesTest, PagesShowTheShownGameModesProfileAndItsDesktopValues) {
    Json::Value b = Profile("GameB");
    b["Device"][0]["SystemStages"]["RepeatDelay"] = 2;
    b["Device"][0]["SystemStages"]["Repeat"] = 12;
    b["Device"][0]["SystemStages"]["WinFlag"] = 1;
    b["Device"][1]["DPIStages"]["StageActive"] = 2;
    b["Device"][1]["DPIStages"]["StageDPIs"][3]["StageDPIX"] = 4000;
    b["Device"][1]["SystemStages"]["MouseSpeed"] = 9;
    b["Device"][1]["SystemStages"]["ScorllPage"] = 1;
    ASSERT_TRUE(CJsonFile::Save(ProfilePath("GameB"), b));
    wnd->LoadDevicePages();

    EXPECT_TRUE(Find("kb_tab")->IsEnabled());
    EXPECT_TRUE(Find("ms_tab")->IsEnabled());
    EXPECT_FALSE(Find("mp_tab")->IsEnabled());
    EXPECT_EQ(Slider("brenx_kb_repeat_slider")->GetValue(), 12);
    EXPECT_TRUE(Option("brenx_kb_repeat_delay_option_2")->IsSelected());
    const std::string delay = Find("repeat_delay_time_label")->GetText().str();
    EXPECT_EQ(delay.substr(delay.size() - 5), "750ms");
    EXPECT_TRUE(Option("brenx_winflag_option")->IsSelected());
    EXPECT_FALSE(Option("brenx_wflag_option")->IsSelected());
    EXPECT_EQ(Slider("brenx_DPI_slider_3")->GetValue(), 4000);
    EXPECT_EQ(Find("brenx_DPI_edit_3")->GetText().str(), "4000");
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(Find("brenxms_DPIlank_" + std::to_string(k))->GetChangerColor(), k <= 2 ? 0x99FF00u : 0xFFFFFFu) << k;
        EXPECT_EQ(std::string(Slider("brenx_DPI_slider_" + std::to_string(k))->GetForeImage()),
                  k == 2 ? "common/SliderBar_BK3.png" : "common/SliderBar_BK1.png");
    }
    const desktop::InputState d = Desktop();
    EXPECT_EQ(d.repeatRate, 12);
    EXPECT_EQ(d.repeatDelay, 2);
    EXPECT_EQ(d.pointerSpeed, 20);
    EXPECT_EQ(d.acceleration, 1);
    EXPECT_EQ(d.wheelLines, -1);
    EXPECT_EQ(d.doubleClickMs, 550);  // the factory file's 500 is no slider value: its default 5
}

TEST_F(HostPagesTest, BrowsingAGameModeThatIsNotActiveLeavesTheDesktopAlone) {
    wnd->GameModes().activeIndex = 0;
    // What the channels' open timers gave the desktop while game B was still the active one is not this
    // test's business.
    desktop::WaitUntilIdle();
    desktop::ResetForTesting();
    wnd->LoadDevicePages();
    Slide("brenx_kb_repeat_slider", 3);
    Slide("brenx_pointer_speed_slider", 2);
    const desktop::InputState d = Desktop();
    EXPECT_EQ(d.repeatRate, -1);
    EXPECT_EQ(d.pointerSpeed, -1);
    EXPECT_EQ(Stages("GameB", 0, "SystemStages")["Repeat"].asInt(), 3);  // the profile is saved all the same
}

TEST_F(HostPagesTest, KeyboardControlsChangeTheShownProfileTheRecordAndNeitherNeighbour) {
    wnd->LoadDevicePages();
    Poke(keyboard, 0, {1});       // active-profile byte
    Poke(keyboard, 25, {0x5A});   // byte 25 of record 0 is byte 0 of record 1
    Poke(keyboard, 50, {0x6B});   // byte 25 of record 1 is byte 0 of record 2
    const std::string before = CJsonFile::ReadText(ProfilePath("GameA"));

    Choose("brenx_key6flag_option");
    Choose("brenx_kb_polling_rate_option_3");
    Choose("brenx_kb_repeat_delay_option_0");
    Slide("brenx_kb_repeat_slider", 7);

    const Json::Value ss = Stages("GameB", 0, "SystemStages");
    EXPECT_EQ(ss["Key6Flag"].asInt(), 1);
    EXPECT_EQ(ss["PollingRate"].asInt(), 3);
    EXPECT_EQ(ss["RepeatDelay"].asInt(), 0);
    EXPECT_EQ(ss["Repeat"].asInt(), 7);
    EXPECT_TRUE(CJsonFile::ReadText(ProfilePath("GameA")) == before) << "GameA changed";

    const auto mem = Settings(keyboard);
    EXPECT_EQ(mem[0], 1);
    EXPECT_EQ(mem[25], 0x5A);  // shared with record 0
    EXPECT_EQ(mem[50], 0x6B);  // shared with record 2
    EXPECT_EQ(mem[25 + KeyboardByte::kKey6Flag], 1);
    EXPECT_EQ(mem[25 + KeyboardByte::kPollingRate], 3);
    // The repeat values are the desktop's, not the keyboard's: they reach it with the next record written.
    EXPECT_EQ(mem[25 + KeyboardByte::kRepeat], 31);
    const auto& b = HostSettings().keyboard;
    EXPECT_EQ(mem[25 + KeyboardByte::kSpeed], 2 - b[KeyboardByte::kSpeed]);
    const desktop::InputState d = Desktop();
    EXPECT_EQ(d.repeatDelay, 0);
    EXPECT_EQ(d.repeatRate, 7);
}

TEST_F(HostPagesTest, MouseControlsReachTheProfileTheMouseAndTheDesktop) {
    SettleStartUp();  // the bar's build and the window's own opens name the active game in byte 0 first
    const std::uint8_t activeByte = Settings(mouse)[0];
    wnd->LoadDevicePages();
    // The surface calibration and the bytes the mouse owns in record 1.
    Poke(mouse, 128 + 10, {0x11});
    Poke(mouse, 128 + 13, {0x13});
    Poke(mouse, 128 + 59, {1, 2, 3, 4, 5, 6, 7, 0x42, 0x24, 0x68, 0x70, 0x71, 0x72, 0x73, 0x74});
    const std::string before = CJsonFile::ReadText(ProfilePath("GameA"));

    Slide("brenx_DPI_slider_1", 2400);
    Choose("brenx_polling_rate_option_3");
    Choose("brenx_DPI_enable_check_4", false);
    wnd->WriteMouseSettingsBlock();  // timer 1021
    Settle();
    Slide("brenx_pointer_speed_slider", 6);
    Choose("brenx_pointer_precision_check", false);
    Slide("brenx_double_click_slider", 10);
    Slide("brenx_scroll_speed_slider", 4);

    const Json::Value m = Profile("GameB")["Device"][1];
    EXPECT_EQ(m["DPIStages"]["StageDPIs"][1]["StageDPIX"].asInt(), 2400);
    EXPECT_EQ(m["DPIStages"]["StageDPIs"][4]["StageActive"].asInt(), 0);
    EXPECT_EQ(m["ReportStages"]["StageActive"].asInt(), 3);
    EXPECT_EQ(m["SystemStages"]["MouseSpeed"].asInt(), 6);
    EXPECT_EQ(m["SystemStages"]["PointerPrecision"].asInt(), 0);
    EXPECT_EQ(m["SystemStages"]["DoubleClickTime"].asInt(), 10);
    EXPECT_EQ(m["SystemStages"]["WheelScorlllinse"].asInt(), 4);
    EXPECT_EQ(m["CorrectInfo"], Profile("GameA")["Device"][1]["CorrectInfo"]);
    EXPECT_TRUE(CJsonFile::ReadText(ProfilePath("GameA")) == before) << "GameA changed";

    const auto mem = Settings(mouse);
    const std::size_t r = 128;
    EXPECT_EQ(mem[r + 0], 0);
    EXPECT_EQ(mem[r + MouseByte::kReportRate], 3);
    EXPECT_EQ(mem[r + 14 + 9 * 1 + 2], 2400 & 0xFF);
    EXPECT_EQ(mem[r + 14 + 9 * 1 + 3], 2400 >> 8);
    EXPECT_EQ(mem[r + 14 + 9 * 4], 0);
    EXPECT_EQ(mem[r + 10], 0x11);
    EXPECT_EQ(mem[r + 13], 0x13);
    EXPECT_EQ(mem[r + 66], 0x42);  // calibration kept
    EXPECT_EQ(mem[r + 67], 0x24);
    EXPECT_EQ(mem[r + 68], 0x68);
    EXPECT_EQ(mem[r + 69], 0x70);  // beyond the write
    EXPECT_EQ(mem[r + 73], 0x74);
    EXPECT_EQ(mem[0], activeByte) << "the record's write leaves the active byte alone";

    const desktop::InputState d = Desktop();
    EXPECT_EQ(d.pointerSpeed, 14);
    EXPECT_EQ(d.acceleration, 0);
    EXPECT_EQ(d.doubleClickMs, 200);
    EXPECT_EQ(d.wheelLines, 5);
}

// Record 0 begins at the mouse's active-profile byte: a write of the first game's record leaves it as the
// mouse holds it.
TEST_F(HostPagesTest, TheFirstGamesMouseWriteKeepsTheMousesActiveProfile) {
    SettleStartUp();  // no start-up write names the active game after the test has set it
    wnd->LoadDevicePages();
    wnd->GameModes().shownIndex = 0;
    Poke(mouse, 0, {3});
    Choose("brenx_polling_rate_option_2");
    wnd->WriteMouseSettingsBlock();  // timer 1021
    Settle();
    const auto mem = Settings(mouse);
    EXPECT_EQ(mem[MouseByte::kReportRate], 2) << "the record went out";
    EXPECT_EQ(mem[0], 3);
}

TEST_F(HostPagesTest, TheLastEnabledDpiStageCannotBeSwitchedOff) {
    wnd->LoadDevicePages();
    for (int k = 0; k < 4; ++k) Choose("brenx_DPI_enable_check_" + std::to_string(k), false);
    EXPECT_FALSE(Option("brenx_DPI_enable_check_4")->IsEnabled());
    EXPECT_FALSE(Find("brenx_DPI_layout_0")->IsEnabled());
    EXPECT_TRUE(Option("brenx_DPI_enable_check_0")->IsEnabled());  // outside its layout: it can come back
    Choose("brenx_DPI_enable_check_0", true);
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(Option("brenx_DPI_enable_check_" + std::to_string(k))->IsEnabled());
}

TEST_F(HostPagesTest, AMouseRecordThatCannotBeReadIsNotWrittenOver) {
    wnd->LoadDevicePages();
    Poke(mouse, 128 + 66, {0x42, 0x24});
    local.Host().AddFault(mouse, {emu::FaultKind::StatusFF, 0x05, -1});
    Slide("brenx_DPI_slider_0", 3000);
    wnd->WriteMouseSettingsBlock();
    Settle();
    local.Host().ClearFaults(mouse);
    const auto mem = Settings(mouse);
    EXPECT_EQ(mem[128 + 66], 0x42);
    EXPECT_EQ(mem[128 + 14 + 2], 0);  // nothing was written
}

TEST_F(HostPagesTest, AKeyboardChangeReportedByTheDeviceComesBackOntoThePage) {
    wnd->LoadDevicePages();
    ASSERT_FALSE(Option("brenx_wflag_option")->IsSelected());
    Poke(keyboard, 0, {1});
    Poke(keyboard, 25 + KeyboardByte::kWFlag, {1});
    Poke(keyboard, 25 + KeyboardByte::kSpeed, {0});
    wnd->OnKeyboardProfileChanged();
    Settle();
    EXPECT_TRUE(Option("brenx_wflag_option")->IsSelected());
    EXPECT_EQ(Stages("GameB", 0, "SystemStages")["WFlag"].asInt(), 1);
    EXPECT_EQ(Stages("GameB", 0, "LightInfo")["Speed"].asInt(), 2);
    EXPECT_EQ(wnd->GameModes().activeIndex, 1);
}

TEST_F(HostPagesTest, TheProfileADeviceReportsSetsTheGameModeState) {
    SettleStartUp();
    struct Case {
        int profile;
        int shown, active;  // afterwards
    };
    // 7 is a special game mode: no bar game is shown. 3 is beyond the two bar games: nothing changes.
    const Case cases[] = {{7, -1, 7}, {3, 1, 1}, {0, 0, 0}, {12, 1, 1}};
    for (bool mouseReports : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.profile) + (mouseReports ? " mouse" : " keyboard"));
            GameModeState& g = wnd->GameModes();
            g.shownIndex = 1;
            g.activeIndex = 1;
            Poke(mouseReports ? mouse : keyboard, 0, {static_cast<std::uint8_t>(c.profile)});
            if (mouseReports) wnd->OnMouseProfileChanged();
            else wnd->OnKeyboardProfileChanged();
            Settle();
            EXPECT_EQ(g.shownIndex, c.shown);
            EXPECT_EQ(g.activeIndex, c.active);
        }
    }
}

// A device that reports another game's profile makes that game the shown one: what it reports lands in
// that game's file, never in the file shown before.
TEST_F(HostPagesTest, AReadBackOfAnotherGamesProfileLandsInThatGamesFileOnly) {
    SettleStartUp();
    wnd->LoadDevicePages();
    const std::string b = CJsonFile::ReadText(ProfilePath("GameB"));
    Poke(keyboard, 0, {0});
    Poke(keyboard, KeyboardByte::kWFlag, {1});
    wnd->OnKeyboardProfileChanged();
    Settle();
    Poke(mouse, 0, {0});
    Poke(mouse, 14 + 2, {0x10, 0x27});
    wnd->OnMouseProfileChanged();
    Settle();
    EXPECT_EQ(wnd->GameModes().activeIndex, 0);
    EXPECT_EQ(wnd->currentProfileName.str(), "GameA");
    EXPECT_EQ(Stages("GameA", 0, "SystemStages")["WFlag"].asInt(), 1);
    EXPECT_EQ(Stages("GameA", 1, "DPIStages")["StageDPIs"][0]["StageDPIX"].asInt(), 10000);
    EXPECT_TRUE(CJsonFile::ReadText(ProfilePath("GameB")) == b) << "GameB changed";
    EXPECT_TRUE(Option("brenx_wflag_option")->IsSelected());
}

// A special game mode has no bar game's file: what a device reports for it is saved into none.
TEST_F(HostPagesTest, AReadBackOfASpecialGameModeLandsInNoBarGamesFile) {
    SettleStartUp();
    wnd->LoadDevicePages();
    const std::string a = CJsonFile::ReadText(ProfilePath("GameA"));
    const std::string b = CJsonFile::ReadText(ProfilePath("GameB"));
    wnd->GameModes().specialKind = 2;
    Poke(keyboard, 0, {7});
    Poke(keyboard, 7 * 25 + KeyboardByte::kWFlag, {1});
    wnd->OnKeyboardProfileChanged();
    Settle();
    Poke(mouse, 0, {7});
    Poke(mouse, 7 * 128 + 14 + 2, {0x10, 0x27});
    wnd->OnMouseProfileChanged();
    Settle();
    EXPECT_EQ(wnd->GameModes().activeIndex, 7);
    EXPECT_EQ(wnd->GameModes().shownIndex, -1);
    EXPECT_TRUE(CJsonFile::ReadText(ProfilePath("GameA")) == a) << "GameA changed";
    EXPECT_TRUE(CJsonFile::ReadText(ProfilePath("GameB")) == b) << "GameB changed";
}

TEST_F(HostPagesTest, AMouseChangeReportedByTheDeviceComesBackOntoThePage) {
    SettleStartUp();  // no start-up write lands on the record the test sets
    wnd->LoadDevicePages();
    Poke(mouse, 0, {1});
    Poke(mouse, 128 + MouseByte::kActiveStage, {3});
    Poke(mouse, 128 + 14 + 9 * 2, {1, 0, 0x70, 0x17, 0x70, 0x17});  // stage 2: 6000
    Poke(mouse, 128 + MouseByte::kSpeed, {0});
    wnd->OnMouseProfileChanged();
    Settle();
    EXPECT_EQ(Slider("brenx_DPI_slider_2")->GetValue(), 6000);
    EXPECT_EQ(std::string(Slider("brenx_DPI_slider_3")->GetForeImage()), "common/SliderBar_BK3.png");
    const Json::Value dpi = Stages("GameB", 1, "DPIStages");
    EXPECT_EQ(dpi["StageActive"].asInt(), 3);
    EXPECT_EQ(dpi["StageDPIs"][2]["StageDPIX"].asInt(), 6000);
    EXPECT_EQ(Stages("GameB", 1, "LightInfo")["Speed"].asInt(), 2);
    EXPECT_EQ(HostSettings().mouseLight.light.speed, 2);
    EXPECT_EQ(wnd->MouseReadBackPending, 0);
}

TEST_F(HostPagesTest, RestoringDefaultsReplacesOnlyThatDeviceOfTheShownProfile) {
    Json::Value b = Profile("GameB");
    b["Device"][0]["SystemStages"]["Repeat"] = 3;
    b["Device"][1]["SystemStages"]["MouseSpeed"] = 1;
    b["Device"][2] = "pad";
    ASSERT_TRUE(CJsonFile::Save(ProfilePath("GameB"), b));
    const std::string a = CJsonFile::ReadText(ProfilePath("GameA"));
    const auto answer = apptest::AnswerMessageBox;
    answer("cancel_btn");
    wnd->RestoreKeyboardDefaults();
    Settle();
    EXPECT_EQ(Stages("GameB", 0, "SystemStages")["Repeat"].asInt(), 3);
    answer("confirm_btn");
    wnd->RestoreKeyboardDefaults();
    Settle();
    const Json::Value after = Profile("GameB");
    EXPECT_EQ(after["Device"][0]["SystemStages"]["Repeat"].asInt(), 31);
    EXPECT_EQ(after["Device"][1]["SystemStages"]["MouseSpeed"].asInt(), 1);
    EXPECT_EQ(after["Device"][2].asString(), "pad");
    EXPECT_EQ(Slider("brenx_kb_repeat_slider")->GetValue(), 31);
    EXPECT_EQ(Settings(keyboard)[25 + KeyboardByte::kRepeat], 31);
    answer("confirm_btn");
    wnd->RestoreMouseDefaults();
    Settle();
    EXPECT_EQ(Stages("GameB", 1, "SystemStages")["MouseSpeed"].asInt(), 10);
    EXPECT_TRUE(CJsonFile::ReadText(ProfilePath("GameA")) == a) << "GameA changed";
}

TEST_F(HostPagesTest, PageLoadingFollowsTheChannelsAndKeepsEverythingWhenTheProfileCannotBeRead) {
    SettleStartUp();  // a queued start-up open would open again a channel the test closes
    wnd->LoadDevicePages();
    wnd->KeyboardChannel().open = 0;
    WriteProfile("GameB", "{ not json");
    wnd->LoadDevicePages();
    EXPECT_TRUE(Find("kb_tab")->IsEnabled());  // unreadable: nothing changes
    WriteProfile("GameB", CJsonFile::ReadText(ProfilePath("GameA")));
    wnd->LoadDevicePages();
    EXPECT_FALSE(Find("kb_tab")->IsEnabled());
    EXPECT_EQ(wnd->SaveKeyboardSettings(), 0);
    wnd->MouseChannel().open = 0;
    wnd->SecondMouseChannel().open = 0;  // the page follows the receiver's link too
    EXPECT_EQ(wnd->SaveMouseSettings(), 0);
    wnd->LoadDevicePages();
    EXPECT_FALSE(Find("ms_tab")->IsEnabled());
}

TEST_F(HostPagesTest, TheReceiverAloneFillsTheMousePageAndTakesItsWrites) {
    SettleStartUp();
    wnd->MouseChannel().open = 0;
    CDeviceCommandChannel& receiver = wnd->SecondMouseChannel();
    receiver.SetConnectionType(2);
    const auto summary = local.Host().Describe(mouse);
    ASSERT_TRUE(summary && summary->partner);
    const auto rx = local.Host().Describe(summary->partner);
    std::string path;
    for (const std::string& p : rx->paths)
        if (p.find("&col04") != std::string::npos) path = p;
    ASSERT_TRUE(receiver.wirelessInterface.OpenHidDevice(path, 1, 1, 1, 0));
    receiver.open = 1;
    Json::Value b = Profile("GameB");
    b["Device"][1]["DPIStages"]["StageDPIs"][0]["StageDPIX"] = 1234;
    ASSERT_TRUE(CJsonFile::Save(ProfilePath("GameB"), b));
    wnd->LoadDevicePages();
    EXPECT_TRUE(Find("ms_tab")->IsEnabled());
    EXPECT_EQ(Slider("brenx_DPI_slider_0")->GetValue(), 1234);
    wnd->WriteMouseSettingsBlock();
    Settle();
    const auto mem = Settings(mouse);  // the mouse behind the receiver
    EXPECT_EQ(mem[128 + 14 + 2] | mem[128 + 14 + 3] << 8, 1234);
    // Out of reach: nothing is written.
    local.Host().SetInReach(summary->partner, false);
    Slide("brenx_DPI_slider_0", 2000);
    wnd->WriteMouseSettingsBlock();
    Settle();
    EXPECT_EQ(Settings(mouse)[128 + 14 + 2] | Settings(mouse)[128 + 14 + 3] << 8, 1234);
}

TEST_F(HostPagesTest, AStageChangeArmsTheMouseWriteThatTheTimerCarriesOut) {
    wnd->LoadDevicePages();
    Slide("brenx_DPI_slider_2", 5000);
    ASSERT_TRUE(PumpUntil([&] {
        const auto mem = Settings(mouse);
        return (mem[128 + 14 + 18 + 2] | mem[128 + 14 + 18 + 3] << 8) == 5000;
    }));
}

TEST_F(HostPagesTest, OpeningTheChannelsReadsTheKeyTablesAndFillsThePages) {
    SettleStartUp();  // what the window writes once it has found the devices lands before the read
    wnd->OnKeyboardChannelOpened();
    Settle();
    wnd->OnMouseChannelOpened();
    Settle();
    const HostDeviceSettings& s = HostSettings();
    const std::size_t keyboardBytes = s.keyboardDeviceInfo[5] * 3u;
    const std::size_t mouseBytes = s.mouseDeviceInfo[5] * 3u;
    ASSERT_GT(keyboardBytes, 0u);
    ASSERT_GT(mouseBytes, 0u);
    const auto keyboardTable = *local.Host().Dump(keyboard, "keytable");
    const auto mouseTable = *local.Host().Dump(mouse, "keytable");
    EXPECT_TRUE(std::equal(keyboardTable.begin(), keyboardTable.begin() + keyboardBytes, s.keyboardDeviceKeyTable.begin()));
    EXPECT_TRUE(std::equal(mouseTable.begin(), mouseTable.begin() + mouseBytes, s.mouseDeviceKeyTable.begin()));
    EXPECT_EQ(Slider("brenx_kb_repeat_slider")->GetValue(), 31);
    // The shown game mode's records were written to both devices.
    EXPECT_EQ(Settings(keyboard)[25 + KeyboardByte::kRepeat], 31);
    EXPECT_EQ(Settings(mouse)[128 + 14 + 2] | Settings(mouse)[128 + 14 + 3] << 8, 400);
}

TEST_F(HostPagesTest, AKeyTableTooLargeForTheHostIsRefusedWithAMessage) {
    // The window's own read-backs after its scan would meet the poked size too and show boxes of their own.
    SettleStartUp();
    ASSERT_TRUE(local.Host().Poke(keyboard, "info", 5, {200}));
    HostSettings().keyboardDeviceKeyTable[0] = 0x77;
    // The box comes when the read-back is back from the keyboard's queue; every box is answered, so that
    // one too many fails the count instead of holding the test.
    apptest::BoxAnswerer answer("confirm_btn");
    wnd->ReadBackKeyboardKeys();
    Settle();
    answer.timer.stop();
    EXPECT_EQ(answer.answered, 1);
    EXPECT_EQ(HostSettings().keyboardDeviceKeyTable[0], 0x77);
    const auto memories = local.Host().Snapshot(keyboard);
    EXPECT_EQ(memories->sessionsBegun, memories->sessionsEnded);
}

TEST_F(HostPagesTest, ABadProfileGivesDefaultsAndNoWildByteReachesTheMouse) {
    Json::Value b = Profile("GameB");
    b["Device"][1]["DPIStages"]["StageActive"] = 77;
    b["Device"][1]["ReportStages"]["StageActive"] = -4;
    b["Device"][1]["DPIStages"]["StageDPIs"][0]["StageDPIX"] = "big";
    b["Device"][1]["DPIStages"]["StageDPIs"][0]["StageColorR"] = 999;
    b["Device"][0]["SystemStages"] = "oops";
    ASSERT_TRUE(CJsonFile::Save(ProfilePath("GameB"), b));
    wnd->LoadDevicePages();
    wnd->WriteMouseSettingsBlock();
    Settle();
    const auto mem = Settings(mouse);
    EXPECT_EQ(mem[128 + MouseByte::kActiveStage], 0);
    EXPECT_EQ(mem[128 + MouseByte::kReportRate], 0);
    EXPECT_EQ(mem[128 + 14 + 2] | mem[128 + 14 + 3] << 8, 400);
    EXPECT_EQ(mem[128 + 14 + 6], 0);
    EXPECT_EQ(Slider("brenx_kb_repeat_slider")->GetValue(), 0);
}

// The output timers show the frame arrays on the pictures and stream them, premultiplied and in each
// device's LED order; the mouse's LED 19 shows the game mode's colour.
TEST_F(HostPagesTest, LightOutputStreamsPremultipliedFramesInEachDevicesOrder) {
    CLightEngine& engine = wnd->LightEngine();
    engine.KeyboardLeds.Set(3, {255, 128, 0, 128});  // position 4
    engine.KeyboardLeds.Set(16, {200, 200, 200, 255});  // no position
    engine.MouseLeds.Set(12, {90, 90, 90, 255});     // never reaches the mouse
    engine.MouseLeds.Set(13, {0, 0, 200, 255});
    ASSERT_EQ(wnd->activeLedColor, 0xFF204080u);  // the colour of the game shown
    HostSettings().mouseLight.light.brightness = 4;
    ASSERT_TRUE(wnd->OnLightOutputTimer(1016));
    ASSERT_TRUE(wnd->OnLightOutputTimer(1017));
    ASSERT_TRUE(PumpUntil([&] {
        return wnd->LightOutputWorkers().keyboard.SentCount() >= 1 && wnd->LightOutputWorkers().mouse.SentCount() >= 1;
    }));
    const auto kb = *local.Host().Dump(keyboard, "light");
    EXPECT_EQ((std::vector<int>(kb.begin(), kb.begin() + 15)),
              (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 64, 0}));
    EXPECT_EQ(std::count(kb.begin(), kb.begin() + 396, 199), 0);
    const auto ms = *local.Host().Dump(mouse, "light");
    EXPECT_EQ((std::vector<int>(ms.begin() + 36, ms.begin() + 42)), (std::vector<int>{0, 0, 0, 0, 0, 199}));
    EXPECT_EQ((std::vector<int>(ms.begin() + 57, ms.begin() + 60)), (std::vector<int>{0x1F, 0x3F, 0x7F}));
    if (CControlUI* key = Find("brenxkb_key_3"); key && key->IsVisible()) {
        auto* button = static_cast<CDeviceKeyButtonUI*>(key->GetInterface("DeviceKeyButton"));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetPreviewColor(), 0x800000FFu);
        EXPECT_EQ(button->GetPreviewAlpha(), 128);
    }

    // With the host light control off nothing more is streamed. A frame the window's own timer handed on
    // meanwhile may still be on its way: the worker ends that stream first.
    wnd->SetHostLightControl(0);
    wnd->LightOutputWorkers().keyboard.Stop();
    const auto before = local.Host().Snapshot(keyboard)->lightReports;
    ASSERT_TRUE(wnd->OnLightOutputTimer(1016));
    QTest::qWait(50);
    EXPECT_EQ(local.Host().Snapshot(keyboard)->lightReports, before);
}

// The shown keyboard page is repainted at most every 33 ms (about 30 times a second) however often the
// output passes; a change meanwhile waits for the next due pass.
TEST_F(HostPagesTest, TheShownKeyboardPageRepaintsAtMostThirtyTimesASecond) {
    ManualClock clock(1000);
    SetClockForTesting(&clock);
    struct Restore {
        ~Restore() { SetClockForTesting(nullptr); }
    } restore;
    // The keyboard's page shown (its picture and the containers above it), the window active.
    wnd->SelectedDeviceRow = 1;
    wnd->WindowActive = 1;
    CControlUI* control = Find("brenxkb_key_3");
    ASSERT_NE(control, nullptr);
    for (CControlUI* c = control; c; c = c->GetParent())
        if (!c->IsVisible()) c->SetVisible(true);
    auto* key = static_cast<CDeviceKeyButtonUI*>(control->GetInterface("DeviceKeyButton"));
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->IsVisible());
    CLightEngine& engine = wnd->LightEngine();
    // Passes 5 ms apart, each with a new colour: whether the pass repainted the key (its change taken).
    struct Pass {
        DWORD advance;
        bool repainted;
    };
    const Pass passes[] = {{0, true}, {10, false}, {10, false}, {10, false}, {3, true}, {30, false}, {3, true}};
    std::uint8_t red = 10;
    for (const Pass& p : passes) {
        clock.Advance(p.advance);
        engine.KeyboardLeds.Set(3, {red, 0, 0, 255});
        red = static_cast<std::uint8_t>(red + 10);
        ASSERT_TRUE(wnd->OnLightOutputTimer(1016));
        // A change the pass left is still to paint.
        EXPECT_EQ(key->RepaintPreview(), !p.repainted) << "after " << p.advance << " ms";
    }
}

// The shown keyboard page, repainted key by key as its colours change, draws the same pixels as the
// whole window painted with every control saving and restoring the painter (a painter the manager's
// walk does not know).
TEST_F(HostPagesTest, TheKeyboardPagePaintedKeyByKeyDrawsWhatAWholePaintDraws) {
    CControlUI* first = Find("brenxkb_key_3");
    ASSERT_NE(first, nullptr);
    for (CControlUI* c = first; c; c = c->GetParent())
        if (!c->IsVisible()) c->SetVisible(true);
    CPaintManagerUI& pm = *wnd->GetPaintManager();
    pm.Invalidate();
    pm.Render();
    auto reference = [&] {
        const QImage& buf = pm.GetBackBuffer();
        QImage img(buf.size(), buf.format());
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.setClipRect(img.rect());
        pm.GetRoot()->Paint(&p, RECT{0, 0, img.width(), img.height()}, nullptr);
        return img;
    };
    ASSERT_EQ(pm.GetBackBuffer(), reference());
    // Three rounds of new colours on scattered keys, some half transparent, some turned off.
    int painted = 0;
    for (int round = 0; round < 3; ++round) {
        for (int n = round; n < 126; n += 7) {
            CControlUI* control = Find("brenxkb_key_" + std::to_string(n));
            auto* key = control ? static_cast<CDeviceKeyButtonUI*>(control->GetInterface("DeviceKeyButton")) : nullptr;
            if (!key || !key->IsVisible()) continue;
            const std::uint32_t colour = 0x00FFFFFFu & (0x3D17A5u * static_cast<std::uint32_t>(n + 31 * round + 1));
            key->SetLedPreview(colour, n % 3 == 0 ? 128 : 255, n % 5 != 4);
            painted += key->RepaintPreview();
        }
        pm.Render();
        EXPECT_EQ(pm.GetBackBuffer(), reference()) << "round " << round;
    }
    EXPECT_GT(painted, 20);
}

// An output whose frame stands still sleeps between resends of it; a frame that moves meanwhile wakes it
// and reaches the device.
TEST_F(HostPagesTest, ASleepingOutputResendsItsFrameAndWakesWhenTheFrameMoves) {
    CLightEngine& engine = wnd->LightEngine();
    engine.KeyboardLeds.Fill({0, 0, 255, 255});
    wnd->StartLightOutput(1016);
    ASSERT_TRUE(PumpUntil([&] { return local.Host().Dump(keyboard, "light")->at(3 * 1 + 2) == 254; }));
    const auto before = local.Host().Snapshot(keyboard)->lightReports;
    ASSERT_TRUE(PumpUntil([&] { return local.Host().Snapshot(keyboard)->lightReports > before; }));  // resent
    engine.KeyboardLeds.Fill({255, 0, 0, 255});
    engine.FrameMoved(LightThreadKind::Keyboard);
    ASSERT_TRUE(PumpUntil([&] { return local.Host().Dump(keyboard, "light")->at(3 * 1) == 254; }));
    EXPECT_EQ(local.Host().Dump(keyboard, "light")->at(3 * 1 + 2), 0);
}

// A keyboard that does not answer holds up its stream worker, never the window: while it times out, the
// window's thread makes no call that waits for a device.
TEST_F(HostPagesTest, TheWindowStaysResponsiveWhileTheKeyboardTimesOut) {
    wnd->KeyboardChannel().SetTimeouts(1500, 1500);
    ASSERT_TRUE(local.Host().AddFault(keyboard, emu::Fault{emu::FaultKind::NoAnswer, 0x12, -1}));
    apptest::DeviceCallWatch::Get().Watch();
    wnd->StartLightOutput(1016);
    EXPECT_TRUE(PumpUntil([&] { return wnd->LightOutputWorkers().keyboard.FailedCount() >= 1; }))
        << "the frames time out on the stream worker";
    const std::vector<std::string> calls = apptest::DeviceCallWatch::Get().Calls();
    apptest::DeviceCallWatch::Get().Stop();
    EXPECT_TRUE(calls.empty()) << "the window waited for the keyboard: " << ::testing::PrintToString(calls);
    local.Host().ClearFaults(keyboard);
}

}  // namespace

// The sensor writes of the mouse page act on the filter-driver mouse selected in the device list.
TEST_F(HostPagesTest, SensorWritesReachOnlyTheSelectedFilterDriverMouse) {
    emulator::FilterDrivers emuDrivers;
    emuDrivers.SetPresent(true);
    drivers::InProcessBackend driverBackend{emuDrivers};
    drivers::SetBackendForTesting(&driverBackend);
    auto reg = [&](std::uint8_t r) { return emuDrivers.Sensor().Register(r); };

    // Nothing selected: nothing reaches the sensor.
    const std::uint8_t reg2 = reg(0x02), reg8 = reg(0x08);
    wnd->SetSensorStageDpi(0, 25);
    wnd->SetSensorStageCount(2);
    wnd->OpenDpiColorDialog(0);
    EXPECT_EQ(reg(0x02), reg2);
    EXPECT_EQ(reg(0x08), reg8);
    EXPECT_NEAR(emuDrivers.Scale(), 1.0, 1e-9);

    auto* mouseDevice = new CKorvaneMouseDevice();
    mouseDevice->SetFilterDriverMode(1);
    mouseDevice->SensorPort().SetHandle(OpenFilterDevice(drivers::kHidFilterName));
    mouseDevice->Injector().SetMouseFilterHandle(OpenFilterDevice(drivers::kMouseFilterName));
    auto* row = new CDeviceOptionUI();
    row->SetDevice(mouseDevice);
    auto* select = new COptionUI();
    select->SetName("device_select");
    row->Add(select);
    static_cast<CContainerUI*>(Find("device_select_layout"))->Add(row);
    row->SetSelected(true);
    ASSERT_EQ(wnd->GetSelectedDevice(), mouseDevice);

    // The mouse's worker makes the driver calls.
    auto settle = [&] { ASSERT_TRUE(PumpUntil([&] { return mouseDevice->Queue().Idle(); })); };
    const int active = mouseDevice->Profile().GetActiveStage();
    const int other = (active + 1) % 5;
    // Above the sensor's 20 steps the active stage is written as 20. This mouse never gave its DPI step,
    // so no scale can make up the rest: the pointer keeps moving instead of being scaled to nothing.
    wnd->SetSensorStageDpi(active, 25);
    settle();
    EXPECT_EQ(reg(static_cast<std::uint8_t>(0x02 + active)) & 0x0F, 20 & 0x0F);
    EXPECT_NEAR(emuDrivers.Scale(), 1.0, 1e-9);
    wnd->SetPointerScalePreset(1);
    settle();
    EXPECT_NEAR(emuDrivers.Scale(), 0.5, 1e-9);
    wnd->SetSensorStageDpi(active, 7);
    settle();
    EXPECT_EQ(reg(static_cast<std::uint8_t>(0x02 + active)) & 0x0F, 7);
    EXPECT_NEAR(emuDrivers.Scale(), 1.0, 1e-9) << "a code the sensor holds resets the scale";
    // Another stage leaves the scale alone; a stage outside the table changes nothing.
    wnd->SetPointerScalePreset(2);
    settle();
    EXPECT_NEAR(emuDrivers.Scale(), 0.25, 1e-9);
    wnd->SetSensorStageDpi(other, 25);
    settle();
    EXPECT_EQ(reg(static_cast<std::uint8_t>(0x02 + other)) & 0x0F, 25 & 0x0F) << "another stage takes its code unchanged";
    EXPECT_NE(reg(0x08) & (1 << (5 - other)), 0) << "with its fifth bit";
    EXPECT_NEAR(emuDrivers.Scale(), 0.25, 1e-9);
    const std::uint8_t before = reg(0x06);
    wnd->SetSensorStageDpi(5, 3);
    settle();
    wnd->SetSensorStageDpi(-1, 3);
    settle();
    EXPECT_EQ(reg(0x06), before);
    wnd->SetSensorStageCount(2);
    settle();
    EXPECT_EQ(reg(0x08) >> 6, 2);

    // A mouse that is not driven through the filter driver gets none of it.
    mouseDevice->SetFilterDriverMode(0);
    wnd->SetPointerScalePreset(0);
    settle();
    EXPECT_NEAR(emuDrivers.Scale(), 0.25, 1e-9);
    static_cast<CContainerUI*>(Find("device_select_layout"))->Remove(row);
    delete mouseDevice;
    drivers::SetBackendForTesting(nullptr);
}

// The light loaders on the shown game's profile ("GameB"): the light index and light files in the user
// folder, the record, block and custom light they give.
class LightLoaderTest : public HostPagesTest {
protected:
    std::string Folder() { return CMainWnd::GetUserDataFolder().str(); }
    void SetLightInfo(int element, const std::string& info) {
        Json::Value doc = Profile("GameB");
        Json::Value parsed;
        ASSERT_TRUE(Json::Reader().parse(info, parsed));
        doc["Device"][element]["LightInfo"] = parsed;
        ASSERT_TRUE(CJsonFile::Save(ProfilePath("GameB"), doc));
    }
    // The light index with `lists` as its "LightInfo", and a light file of one step of that red per entry.
    void WriteLights(const std::vector<std::vector<std::string>>& lists) {
        Json::Value index;
        for (std::size_t d = 0; d < lists.size(); ++d) {
            index["LightInfo"][static_cast<Json::ArrayIndex>(d)] = Json::Value(Json::arrayValue);
            for (std::size_t k = 0; k < lists[d].size(); ++k) {
                Json::Value entry;
                entry["Guid"] = lists[d][k];
                entry["LightName"] = "light " + lists[d][k];
                index["LightInfo"][static_cast<Json::ArrayIndex>(d)].append(entry);
                home.WriteFile(Folder() + lists[d][k] + ".light", LightText(lists[d][k]));
            }
        }
        ASSERT_TRUE(CJsonFile::Save(Folder() + "brenx_light.config", index));
    }
    static std::string LightText(const std::string& guid) {
        return R"({"Guid": ")" + guid + R"(", "LEDEffectList": [{"LEDREGMode": 1, "red": )" +
               std::to_string(guid.size()) + "}]}";
    }
    // Whether the device holds this light file as its custom light (handing it the same one changes nothing).
    bool Holds(LightThreadKind kind, const std::string& guid) {
        const Json::Value doc = guid.empty() ? Json::Value() : CJsonFile::Load(Folder() + guid + ".light");
        return !wnd->LightEffects().SetCustomLight(kind, doc);
    }
};

TEST_F(LightLoaderTest, KeyboardAndMouseTakeRecordBlockAndCustomLight) {
    WriteLights({{"kA", "kBB"}, {"m1", "m22", "m333"}});
    SetLightInfo(0, R"({"SelectItem": 17, "Light": 3, "Speed": 2, "Direction": true, "MultiColor": true,
                        "Red": 10, "Green": 20, "Blue": 300})");
    EXPECT_EQ(wnd->LoadKeyboardLight(), 1);
    const HostDeviceSettings& s = HostSettings();
    const DeviceLightState k = s.keyboardLight.light;
    EXPECT_EQ((std::vector<int>{k.mode, k.brightness, k.speed, k.direction, k.multiColor, k.red, k.green, k.blue}),
              (std::vector<int>{17, 3, 2, 1, 1, 10, 20, 300 & 0xFF}));
    EXPECT_EQ((std::vector<int>(s.keyboard.begin() + 1, s.keyboard.begin() + 10)),
              (std::vector<int>{0, 3, 2, 1, 1, 10, 20, 300 & 0xFF, 0}));
    EXPECT_TRUE(Holds(LightThreadKind::Keyboard, "kBB"));

    SetLightInfo(1, R"({"SelectItem": 9, "Light": 1})");
    EXPECT_EQ(wnd->LoadMouseLight(), 1);
    EXPECT_EQ(s.mouseLight.light.mode, 9);
    EXPECT_EQ(s.mouse[MouseByte::kLightMode], 0);
    EXPECT_TRUE(Holds(LightThreadKind::Mouse, "m1"));
    ASSERT_EQ(wnd->MouseLightNames().size(), 3u);
    EXPECT_EQ(wnd->MouseLightNames()[2].str(), "light m333");

    // A built-in mouse light: the custom light goes, the names stay.
    SetLightInfo(1, R"({"SelectItem": 8})");
    wnd->LoadMouseLight();
    EXPECT_EQ(s.mouse[MouseByte::kLightMode], 8);
    EXPECT_TRUE(Holds(LightThreadKind::Mouse, ""));
    EXPECT_EQ(wnd->MouseLightNames().size(), 3u);
}

TEST_F(LightLoaderTest, OneByteModesAndTheDevicesWithoutDirection) {
    WriteLights({});
    SetLightInfo(0, R"({"SelectItem": 256, "Direction": true})");
    wnd->LoadKeyboardLight();
    EXPECT_EQ(HostSettings().keyboardLight.light.mode, 0);
    for (auto [kind, element] : {std::pair{LightThreadKind::MousePad, 2}, std::pair{LightThreadKind::Hub, 4},
                                 std::pair{LightThreadKind::Headset, 3}}) {
        SetLightInfo(element, R"({"SelectItem": 2, "Direction": true, "Speed": 2, "Red": 7})");
        EXPECT_EQ(wnd->LoadHostLight(kind, CMainWnd::LightLoad::Full, true), 1);
    }
    for (const DeviceLightState* r : {&HostSettings().mousePadLight.light, &HostSettings().hubLight.light,
                                      &HostSettings().headsetLight}) {
        EXPECT_EQ(r->direction, 0);
        EXPECT_EQ(r->speed, 2);
        EXPECT_EQ(r->mode, 2);
        EXPECT_EQ(r->red, 7);
    }
    // The headset's colour load takes only the colour.
    SetLightInfo(3, R"({"SelectItem": 4, "Red": 9, "Green": 8, "Blue": 7})");
    wnd->LoadHeadsetColor();
    EXPECT_EQ(HostSettings().headsetLight.mode, 2);
    EXPECT_EQ(HostSettings().headsetLight.red, 9);
}

TEST_F(LightLoaderTest, MissingFilesAndUnsafeIdsKeepOrClearWhatTheySay) {
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> lights;
        const char* info;
        bool removeIndex;
        const char* held;  // the hub's custom light afterwards
    };
    const Case cases[] = {
        {"custom light 1 of the hub", {{}, {}, {}, {}, {"h0", "h1"}}, R"({"SelectItem": 7})", false, "h1"},
        {"beyond the hub's list", {{}, {}, {}, {}, {"h0"}}, R"({"SelectItem": 9})", false, ""},
        {"an id that names no plain file", {{}, {}, {}, {}, {"h0", "../h1"}}, R"({"SelectItem": 7})", false, ""},
        {"no light index: the light chosen before stays", {{}, {}, {}, {}, {"h0", "h1"}}, R"({"SelectItem": 2})", true,
         "h1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteLights({{}, {}, {}, {}, {"h0", "h1"}});
        SetLightInfo(4, R"({"SelectItem": 7})");
        wnd->LoadHubLight();
        ASSERT_TRUE(Holds(LightThreadKind::Hub, "h1"));
        if (std::string(c.what).find("../") == std::string::npos) WriteLights(c.lights);
        else {
            // The unsafe id's file would lie outside the user folder.
            Json::Value index = CJsonFile::Load(Folder() + "brenx_light.config");
            index["LightInfo"][4][1]["Guid"] = "../h1";
            ASSERT_TRUE(CJsonFile::Save(Folder() + "brenx_light.config", index));
        }
        if (c.removeIndex) std::remove((Folder() + "brenx_light.config").c_str());
        SetLightInfo(4, c.info);
        EXPECT_EQ(wnd->LoadHubLight(), 1);
        EXPECT_TRUE(Holds(LightThreadKind::Hub, c.held));
    }
}

TEST_F(LightLoaderTest, AMissingProfileChangesNothing) {
    SetLightInfo(0, R"({"SelectItem": 5, "Red": 77})");
    wnd->LoadKeyboardLight();
    std::remove(ProfilePath("GameB").c_str());
    EXPECT_EQ(wnd->LoadKeyboardLight(), 0);
    EXPECT_EQ(wnd->LoadHostLight(LightThreadKind::Mouse, CMainWnd::LightLoad::Full, true), 0);
    EXPECT_EQ(HostSettings().keyboardLight.light.mode, 5);
    EXPECT_EQ(HostSettings().keyboardLight.light.red, 77);
}

TEST_F(LightLoaderTest, OnlyANewKeyboardModeClearsTheRippleBuffers) {
    SetLightInfo(0, R"({"SelectItem": 3})");
    wnd->LoadKeyboardLight();
    CHostLightEffects& fx = wnd->LightEffects();
    fx.DrainKeyboardQueue();
    auto rippling = [&] {
        for (const auto& plane : fx.Keyboard().Buffers().RipplePlanes)
            for (auto bits : plane)
                if (bits) return true;
        return false;
    };
    fx.Keyboard().StartKeyboardRipple(72);
    wnd->LoadKeyboardLight();  // the same mode
    fx.DrainKeyboardQueue();
    EXPECT_TRUE(rippling());
    SetLightInfo(0, R"({"SelectItem": 4})");
    wnd->LoadKeyboardLight();
    fx.DrainKeyboardQueue();
    EXPECT_FALSE(rippling());
}

// The host pages carry the pictures the light output colours.
TEST_F(HostPagesTest, TheHostPagesHoldTheirDevicesPictures) {
    for (const char* panel : {"brenxkb_key", "ms_seting_layout_1", "brenxmousepad_dkey", "brenxhub_dkey", "brenxheadset_dkey"})
        EXPECT_NE(Find(panel), nullptr) << panel;
    for (int i = 0; i < 126; ++i) {
        CControlUI* key = Find("brenxkb_key_" + std::to_string(i));
        ASSERT_NE(key, nullptr) << i;
        ASSERT_NE(key->GetInterface("DeviceKeyButton"), nullptr) << i;
    }
    for (int i = 0; i < 26; ++i) EXPECT_NE(Find("brenxms_dkey_" + std::to_string(i)), nullptr) << i;
    for (int i = 0; i < 8; ++i) EXPECT_NE(Find("brenxms_dkey_0_" + std::to_string(i)), nullptr) << i;
    for (int r = 0; r < 4; ++r)
        for (int z = 0; z < 8; ++z) EXPECT_NE(Find("Brenxmp_dkey_" + std::to_string(r) + "_" + std::to_string(z)), nullptr);
    for (int i = 0; i < 12; ++i) EXPECT_NE(Find("brenxhub_key_" + std::to_string(i))->GetInterface("DeviceKeyButton"), nullptr);
    EXPECT_NE(Find("brenxheadset_dkey_0"), nullptr);
}
