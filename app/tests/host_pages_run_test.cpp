// Dravik's main window from its window init on, on a device host with the host keyboard and host mouse:
// the pages follow the profile of the game the bar selects, and every control reaches that game's file,
// the device memory of its slot and the desktop input settings, while the other games' files stay as
// they are.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/default_files.h"
#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "device_io/json_file.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/desktop_input.h"

namespace {

using apptest::PumpUntil;

// The bar's third factory game is the one selected: neither the first bar game nor profile slot 0.
constexpr int kShown = 2;
// The profile file's name without its extension. ProfilePath adds the user folder in front and
// ".json" behind, so index 2 in the bar and "Default_Game3" on disk have to stay in step.
constexpr const char* kShownGame = "Default_Game3";
constexpr const char* kOtherGames[] = {"Default_Game1", "Default_Game2", "Default_Game4", "Default_Game5"};
// Where the shown game's record starts in the keyboard's settings: 25 bytes per game, so slot 2
// starts at byte 50. The KeyboardByte offsets are added to this.
constexpr std::size_t kKeyboardRecord = kShown * 25;
// The same for the mouse with 128 bytes per game, so slot 2 starts at byte 256.
constexpr std::size_t kMouseRecord = kShown * 128;

// Starts each test with a prepared user folder, two plugged devices and a running main window
// whose pages already show Default_Game3. The helpers read the three places a setting can end up,
// which are the profile file, the device's settings memory and the desktop, so that a test can
// change one control and look for the result in each.
class HostPagesRunTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    // The order matters: the folder is filled, edited and saved first, then the devices are
    // plugged, and the window starts last, so that what it loads is the edited profile. A failed
    // ASSERT leaves SetUp at once, and gtest then skips the test body but still runs TearDown.
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath(), {.webcamIdle = false}));

        // A user folder as an earlier run left it, with the third bar game selected and a profile whose
        // values differ from the factory ones.
        folder = ProvisionDefaultData();
        Json::Value list = CJsonFile::Load(folder + "brenx_gm.config");
        // Index 2 has to exist in the list before it is selected, so at least three games are
        // required here.
        ASSERT_GT(list["gamemodeinfo"].size(), static_cast<Json::ArrayIndex>(kShown));
        list["GmHardwareSelectIndex"] = kShown;
        ASSERT_TRUE(CJsonFile::Save(folder + "brenx_gm.config", list));
        Json::Value p = Profile(kShownGame);
        ASSERT_TRUE(p.isObject());
        // A reference into p, as are ms and light below: the assignments change p itself, and the
        // single Save further down writes them all.
        Json::Value& kb = p["Device"][0]["SystemStages"];
        kb["Repeat"] = 12;
        kb["RepeatDelay"] = 2;
        kb["WinFlag"] = 1;
        kb["WFlag"] = 0;
        kb["Key6Flag"] = 0;
        kb["PollingRate"] = 1;
        Json::Value& ms = p["Device"][1];
        // Stage 2 is the active one while the distinctive 4000 goes into stage 3, so a mix-up of
        // the active stage with the edited one would show.
        ms["DPIStages"]["StageActive"] = 2;
        ms["DPIStages"]["StageDPIs"][3]["StageDPIX"] = 4000;
        ms["SystemStages"]["MouseSpeed"] = 9;
        ms["SystemStages"]["PointerPrecision"] = 1;
        ms["SystemStages"]["ScorllPage"] = 0;
        ms["SystemStages"]["WheelScorlllinse"] = 2;
        ms["SystemStages"]["DoubleClickTime"] = 5;
        // The game's own light colour, which nothing on these pages loads or changes.
        for (Json::ArrayIndex element : {0u, 1u}) {
            Json::Value& light = p["Device"][element]["LightInfo"];
            light["Red"] = 229;
            light["Green"] = 56;
            light["Blue"] = 59;
        }
        ASSERT_TRUE(CJsonFile::Save(ProfilePath(kShownGame), p));
        // Taken before the window starts, so that anything start-up itself writes into another
        // game's file also counts as a change.
        for (const char* game : kOtherGames) others[game] = CJsonFile::ReadText(ProfilePath(game));

        // Plug hands back a list of device ids; at(0) throws if it is empty instead of letting the
        // test run on with a bad id.
        keyboard = local.Devices().Plug("host-keyboard").at(0);
        mouse = local.Devices().Plug("host-mouse").at(0);
        // The monitor opens both channels; their opened timers fill the pages from the profile.
        ASSERT_TRUE(StartMainWindow([&] {
            // Open channels alone are not enough, as the pages and the device are filled later.
            // The last condition looks at the mouse's memory: byte 256 + 14 + 27 + 2 = 299 must
            // hold the low byte of 4000 (0x0FA0), which is 0xA0. After that the profile has
            // reached the device too.
            return wnd->KeyboardChannel().IsOpen() && wnd->MouseChannel().IsOpen() &&
                   Slider("brenx_kb_repeat_slider")->GetValue() == 12 && Slider("brenx_DPI_slider_3")->GetValue() == 4000 &&
                   Settings(mouse)[kMouseRecord + 14 + 9 * 3 + 2] == (4000 & 0xFF);
        }));
    }
    // The window is ended here and not left to destructors: local is a member of this class and is
    // destroyed before the HostWindowFixture base, so the device host still exists while EndHost
    // runs.
    void TearDown() override { EndHost(); }

    std::string ProfilePath(const char* game) { return folder + game + ".json"; }
    // Reads the file afresh on each call, so a PumpUntil condition built on it sees a save as soon
    // as it is on disk.
    Json::Value Profile(const char* game) { return CJsonFile::Load(ProfilePath(game)); }
    // If the dump fails, 1024 zero bytes stand in for it. The highest offset used here is 309, so
    // indexing stays in range and a comparison with a nonzero value fails normally instead of
    // crashing.
    std::vector<std::uint8_t> Settings(int device) { return local.Devices().Dump(device, "settings").value_or(std::vector<std::uint8_t>(1024)); }
    COptionUI* Option(const std::string& name) { return static_cast<COptionUI*>(Find(name)->GetInterface(DUI_CTR_OPTION)); }
    CSliderUI* Slider(const std::string& name) { return static_cast<CSliderUI*>(Find(name)->GetInterface(DUI_CTR_SLIDER)); }
    // What the user's change does: the control changes and its notification reaches the window.
    void Change(const std::string& name, int value) {
        // GetInterface gives null for a control that is not a slider, which is how the two kinds
        // are told apart. A slider gets its value and then a hand-built value-changed message; for
        // an option the value only means selected or not.
        if (CSliderUI* slider = static_cast<CSliderUI*>(Find(name)->GetInterface(DUI_CTR_SLIDER))) {
            slider->SetValue(value);
            // A slider that limits the value to its range would otherwise make the later file and
            // device checks fail for a misleading reason. The ASSERT leaves Change only; the
            // calling test goes on.
            ASSERT_EQ(slider->GetValue(), value) << name << ": outside the slider's range";
            TNotifyUI msg;
            msg.sType = DUI_MSGTYPE_VALUECHANGED;
            msg.pSender = slider;
            wnd->Notify(msg);
        } else {
            Option(name)->Selected(value != 0, true);
        }
    }
    // Waits for the desktop to become idle first, so that a setting still being applied is not
    // read at its old value.
    desktop::InputState Desktop() {
        desktop::WaitUntilIdle();
        return desktop::State();
    }
    void ExpectOtherGamesUnchanged() {
        // Compares the whole text, so even a rewrite with equal values but different formatting
        // counts. EXPECT_TRUE on the comparison keeps two complete files out of the failure
        // output.
        for (const auto& [game, text] : others) EXPECT_TRUE(CJsonFile::ReadText(ProfilePath(game.c_str())) == text) << game << " changed";
    }

    emu::DriverHost local;
    std::string folder;
    std::map<std::string, std::string> others;
    int keyboard = 0;
    int mouse = 0;
};

TEST_F(HostPagesRunTest, ThePagesShowTheSelectedGamesProfileOnItsSlotAndOnTheDesktop) {
    const GameModeState& g = wnd->GameModes();
    EXPECT_TRUE(wnd->HasGameMode());
    EXPECT_EQ(g.activeIndex, kShown);
    EXPECT_EQ(g.shownIndex, kShown);
    EXPECT_EQ(g.barGameCount, 5);
    EXPECT_EQ(wnd->currentProfileName.str(), kShownGame);
    EXPECT_EQ(wnd->firstBarProfileName.str(), "Default_Game1");
    const Json::Value list = CJsonFile::Load(folder + "brenx_gm.config");
    const Json::Value& game = list["gamemodeinfo"][kShown];
    // The colour comes from the game list, not from the profile's LightInfo. It is packed as
    // 0xFFRRGGBB, opaque alpha first; the shifts bind tighter than the ors, so no brackets are
    // needed.
    EXPECT_EQ(wnd->activeLedColor, 0xFF000000u | game["GameLEDColourRed"].asUInt() << 16 |
                                       game["GameLEDColourGreen"].asUInt() << 8 | game["GameLEDColourBlue"].asUInt());

    EXPECT_TRUE(Find("kb_tab")->IsEnabled());
    EXPECT_TRUE(Find("ms_tab")->IsEnabled());
    EXPECT_TRUE(Option("brenx_kb_repeat_delay_option_2")->IsSelected());
    EXPECT_TRUE(Option("brenx_kb_polling_rate_option_1")->IsSelected());
    EXPECT_TRUE(Option("brenx_winflag_option")->IsSelected());
    EXPECT_FALSE(Option("brenx_wflag_option")->IsSelected());
    EXPECT_EQ(Slider("brenx_pointer_speed_slider")->GetValue(), 9);
    EXPECT_EQ(Slider("brenx_scroll_speed_slider")->GetValue(), 2);
    EXPECT_EQ(std::string(Slider("brenx_DPI_slider_2")->GetForeImage()), "common/SliderBar_BK3.png");

    // The channels' opening wrote the profile into the selected game's slot, and nowhere else.
    const auto kb = Settings(keyboard);
    EXPECT_EQ(kb[kKeyboardRecord + KeyboardByte::kRepeat], 12);
    EXPECT_EQ(kb[kKeyboardRecord + KeyboardByte::kWinFlag], 1);
    EXPECT_EQ(kb[kKeyboardRecord + KeyboardByte::kPollingRate], 1);
    // Slot 0 starts at byte 0, so this is the first game's repeat byte. A write that left out the
    // record offset of 50 would land here.
    EXPECT_NE(kb[KeyboardByte::kRepeat], 12);
    const auto ms = Settings(mouse);
    EXPECT_EQ(ms[kMouseRecord + MouseByte::kActiveStage], 2);
    // A stage takes 9 bytes from offset 14 on, and its X value is at +2 and +3, low byte first.
    // Stage 3 of slot 2 is at 299 and 300: 0xA0 | 0x0F << 8 = 4000.
    EXPECT_EQ(ms[kMouseRecord + 14 + 9 * 3 + 2] | ms[kMouseRecord + 14 + 9 * 3 + 3] << 8, 4000);
    EXPECT_NE(ms[14 + 9 * 3 + 2] | ms[14 + 9 * 3 + 3] << 8, 4000);

    const desktop::InputState d = Desktop();
    EXPECT_EQ(d.repeatRate, 12);
    EXPECT_EQ(d.repeatDelay, 2);
    // The desktop uses other scales than the profile. Profile speed 9 becomes 20 here and 4
    // becomes 10 in the next test, which both fit 2 * (value + 1); wheel value 2 becomes 3 lines
    // and 6 becomes 7.
    EXPECT_EQ(d.pointerSpeed, 20);
    EXPECT_EQ(d.acceleration, 1);
    EXPECT_EQ(d.wheelLines, 3);
    // Agrees with the formula in the next test, (maximum - value) * 70 + 200, when the slider's
    // maximum is 10: (10 - 5) * 70 + 200 = 550. A higher slider value means a shorter time.
    EXPECT_EQ(d.doubleClickMs, 550);
}

// Runs a table of changes through one window, one after the other. Since the steps share the
// profile and the device record, their order counts: the two repeat settings come first, and the
// later keyboard steps write the record that carries them to the device.
TEST_F(HostPagesRunTest, EachControlReachesTheSelectedGamesFileItsSlotAndTheDesktop) {
    enum Device { kKeyboard, kMouse };
    // One change and where it must arrive. The value given to the control can differ from the
    // recorded one: for an option such as brenx_kb_polling_rate_option_3 it is 1 for selected,
    // while the profile gets the option's number, 3.
    struct Step {
        const char* control;
        int value;
        Device device;
        const char* section;
        const char* key;
        int stage;     // a DPI stage's record, else -1
        int recorded;  // the value in the profile
        int byte;      // offset in the device's record, -1: none
        int deviceValue;
        // A pointer to member lets each row name the desktop field it affects, and null skips the
        // desktop check.
        int desktop::InputState::*desktopField;  // nullptr: none
        int desktopValue;
    };
    using IS = desktop::InputState;
    // Asked from the running window, as the expected double-click time counts down from this
    // maximum.
    const int doubleClickMax = Slider("brenx_double_click_slider")->GetMaxValue();
    // Each DPI row checks one byte of its two-byte value: 2400 is 0x0960, so its low byte 0x60 is
    // expected at +2, while 4800 is 0x12C0, so its high byte 0x12 is expected at +3.
    const Step steps[] = {
        {"brenx_kb_repeat_slider", 20, kKeyboard, "SystemStages", "Repeat", -1, 20, -1, 0, &IS::repeatRate, 20},
        {"brenx_kb_repeat_delay_option_0", 1, kKeyboard, "SystemStages", "RepeatDelay", -1, 0, -1, 0, &IS::repeatDelay, 0},
        {"brenx_kb_polling_rate_option_3", 1, kKeyboard, "SystemStages", "PollingRate", -1, 3, KeyboardByte::kPollingRate, 3, nullptr, 0},
        {"brenx_key6flag_option", 1, kKeyboard, "SystemStages", "Key6Flag", -1, 1, KeyboardByte::kKey6Flag, 1, nullptr, 0},
        {"brenx_wflag_option", 1, kKeyboard, "SystemStages", "WFlag", -1, 1, KeyboardByte::kWFlag, 1, nullptr, 0},
        {"brenx_winflag_option", 0, kKeyboard, "SystemStages", "WinFlag", -1, 0, KeyboardByte::kWinFlag, 0, nullptr, 0},
        {"brenx_DPI_slider_0", 800, kMouse, "DPIStages", "StageDPIX", 0, 800, 14 + 2, 800 & 0xFF, nullptr, 0},
        {"brenx_DPI_slider_1", 1600, kMouse, "DPIStages", "StageDPIX", 1, 1600, 14 + 9 + 2, 1600 & 0xFF, nullptr, 0},
        {"brenx_DPI_slider_2", 2400, kMouse, "DPIStages", "StageDPIX", 2, 2400, 14 + 18 + 2, 2400 & 0xFF, nullptr, 0},
        {"brenx_DPI_slider_3", 3200, kMouse, "DPIStages", "StageDPIX", 3, 3200, 14 + 27 + 3, 3200 >> 8, nullptr, 0},
        {"brenx_DPI_slider_4", 4800, kMouse, "DPIStages", "StageDPIX", 4, 4800, 14 + 36 + 3, 4800 >> 8, nullptr, 0},
        {"brenx_polling_rate_option_2", 1, kMouse, "ReportStages", "StageActive", -1, 2, MouseByte::kReportRate, 2, nullptr, 0},
        {"brenx_pointer_speed_slider", 4, kMouse, "SystemStages", "MouseSpeed", -1, 4, -1, 0, &IS::pointerSpeed, 10},
        {"brenx_pointer_precision_check", 0, kMouse, "SystemStages", "PointerPrecision", -1, 0, -1, 0, &IS::acceleration, 0},
        {"brenx_scroll_speed_slider", 6, kMouse, "SystemStages", "WheelScorlllinse", -1, 6, -1, 0, &IS::wheelLines, 7},
        {"brenx_double_click_slider", 3, kMouse, "SystemStages", "DoubleClickTime", -1, 3, -1, 0, &IS::doubleClickMs,
         (doubleClickMax - 3) * 70 + 200},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.control);
        Change(s.control, s.value);
        // Read straight after Change with no pumping between, so the save has to be finished when
        // the notification returns. The named copy also keeps the element reference below valid.
        const Json::Value profile = Profile(kShownGame);
        const Json::Value& element = profile["Device"][s.device == kKeyboard ? 0 : 1][s.section];
        EXPECT_EQ((s.stage < 0 ? element[s.key] : element["StageDPIs"][s.stage][s.key]).asInt(), s.recorded);
        if (s.byte >= 0) {
            const int id = s.device == kKeyboard ? keyboard : mouse;
            // For stage 4 of the mouse this gives 256 + 14 + 36 + 3 = 309.
            const std::size_t at = (s.device == kKeyboard ? kKeyboardRecord : kMouseRecord) + static_cast<std::size_t>(s.byte);
            // The keyboard's record goes out at once, the mouse's with timer 1021.
            EXPECT_TRUE(PumpUntil([&] { return Settings(id)[at] == s.deviceValue; }, 2000)) << "device byte " << at;
        }
        if (s.desktopField) {
            EXPECT_EQ(Desktop().*s.desktopField, s.desktopValue);
        }
    }
    // The repeat values are the desktop's: the keyboard takes them with the record written after them.
    const auto kb = Settings(keyboard);
    // The repeat rows have byte -1 and were not checked against the device in the loop; their
    // values are looked for here, once the other keyboard steps have sent the record.
    EXPECT_EQ(kb[kKeyboardRecord + KeyboardByte::kRepeat], 20);
    EXPECT_EQ(kb[kKeyboardRecord + KeyboardByte::kRepeatDelay], 0);
    // Nothing reached the slots of the other games or the bytes the devices own.
    EXPECT_NE(kb[KeyboardByte::kPollingRate], 3);
    const auto ms = Settings(mouse);
    EXPECT_NE(ms[14 + 36 + 3], 4800 >> 8);
    ExpectOtherGamesUnchanged();
    // None of the saves stored a light the pages never loaded over the game's own.
    const Json::Value saved = Profile(kShownGame);
    // The colours SetUp put into the profile, checked after all the saves the steps caused, for
    // keyboard (0) and mouse (1).
    for (int element : {0, 1}) {
        const Json::Value& light = saved["Device"][element]["LightInfo"];
        EXPECT_EQ(light["Red"].asInt(), 229) << element;
        EXPECT_EQ(light["Green"].asInt(), 56) << element;
        EXPECT_EQ(light["Blue"].asInt(), 59) << element;
    }
}

// Bytes a device reports beyond their field's range are never stored in the game's file; the bytes of the
// same record that are within range are.
TEST_F(HostPagesRunTest, WildBytesTheDevicesReportStayOutOfTheSelectedGamesFile) {
    // Byte 0 gets the shown game's index, so that it agrees with the record changed next.
    ASSERT_TRUE(local.Devices().Poke(keyboard, "settings", 0, {kShown}));
    ASSERT_TRUE(local.Devices().Poke(keyboard, "settings", kKeyboardRecord + KeyboardByte::kLightMode, {200, 200, 200, 0, 200, 17}));
    // The out-of-range 200s surround a valid 1, which is the Key6Flag awaited below. SetUp stored
    // 0 there, so the good byte can be told from the old profile.
    ASSERT_TRUE(local.Devices().Poke(keyboard, "settings", kKeyboardRecord + KeyboardByte::kWFlag, {200, 1, 200}));
    // Counted before the input is sent, so that a read-back from start-up cannot satisfy the wait.
    const int keyboardReads = wnd->KeyboardProfileReadBacks();
    ASSERT_TRUE(local.Devices().SendInput(keyboard, 0x401));
    ASSERT_TRUE(PumpUntil([&] { return wnd->KeyboardProfileReadBacks() > keyboardReads; }, 3000));
    // The checks for "not 200" would also pass on the old file. Waiting for Key6Flag to turn from
    // 0 to 1 proves that the reported record has been saved before they run.
    ASSERT_TRUE(PumpUntil([&] { return Profile(kShownGame)["Device"][0]["SystemStages"]["Key6Flag"].asInt() == 1; }, 2000));
    const Json::Value kb = Profile(kShownGame)["Device"][0];
    EXPECT_EQ(kb["LightInfo"]["Red"].asInt(), 17) << "in range: taken";
    for (const char* key : {"SelectItem", "Light", "Speed", "MultiColor"}) EXPECT_NE(kb["LightInfo"][key].asInt(), 200) << key;
    EXPECT_LE(kb["LightInfo"]["Light"].asInt(), 4);
    EXPECT_EQ(kb["SystemStages"]["WFlag"].asInt(), 0) << "the profile's own";
    EXPECT_EQ(kb["SystemStages"]["WinFlag"].asInt(), 1) << "the profile's own";

    ASSERT_TRUE(local.Devices().Poke(mouse, "settings", 0, {kShown}));
    ASSERT_TRUE(local.Devices().Poke(mouse, "settings", kMouseRecord + MouseByte::kLightMode, {200, 200, 200, 200, 200, 17}));
    ASSERT_TRUE(local.Devices().Poke(mouse, "settings", kMouseRecord + MouseByte::kReportRate, {200, 200}));
    // Aims at the record of stage 1: two bytes out of range, then 0xB8 and 0x0B, which read low
    // byte first are 0x0BB8 = 3000. That valid value marks the save, as Key6Flag does for the
    // keyboard.
    ASSERT_TRUE(local.Devices().Poke(mouse, "settings", kMouseRecord + MouseByte::kFirstStage + MouseByte::kStageSize, {200, 200, 0xB8, 0x0B}));
    const int mouseReads = wnd->MouseProfileReadBacks();
    ASSERT_TRUE(local.Devices().SendInput(mouse, 0x401));
    ASSERT_TRUE(PumpUntil([&] { return wnd->MouseProfileReadBacks() > mouseReads; }, 3000));
    ASSERT_TRUE(PumpUntil([&] { return Profile(kShownGame)["Device"][1]["DPIStages"]["StageDPIs"][1]["StageDPIX"].asInt() == 3000; }, 2000));
    const Json::Value ms = Profile(kShownGame)["Device"][1];
    EXPECT_EQ(ms["LightInfo"]["Red"].asInt(), 17);
    for (const char* key : {"SelectItem", "Light", "Speed", "Direction", "MultiColor"}) EXPECT_NE(ms["LightInfo"][key].asInt(), 200) << key;
    EXPECT_EQ(ms["DPIStages"]["StageActive"].asInt(), 2) << "the profile's own";
    EXPECT_NE(ms["ReportStages"]["StageActive"].asInt(), 200);
    EXPECT_NE(ms["DPIStages"]["StageDPIs"][1]["StageActive"].asInt(), 200);
    EXPECT_NE(ms["DPIStages"]["StageDPIs"][1]["StageXY"].asInt(), 200);
}

// The opposite direction to the control steps: the device's memory is changed first, an input
// makes the window read it back, and the change must show on the page and in the file.
TEST_F(HostPagesRunTest, AChangeTheDevicesReportComesBackOntoThePageAndIntoTheSelectedGamesFile) {
    // SetUp stored WFlag as 0. Without this starting point, a selected option later on would not
    // prove that the device's byte got through.
    ASSERT_FALSE(Option("brenx_wflag_option")->IsSelected());
    ASSERT_TRUE(local.Devices().Poke(keyboard, "settings", 0, {kShown}));
    ASSERT_TRUE(local.Devices().Poke(keyboard, "settings", kKeyboardRecord + KeyboardByte::kWFlag, {1}));
    const int keyboardReads = wnd->KeyboardProfileReadBacks();
    ASSERT_TRUE(local.Devices().SendInput(keyboard, 0x401));
    ASSERT_TRUE(PumpUntil([&] { return wnd->KeyboardProfileReadBacks() > keyboardReads; }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return Option("brenx_wflag_option")->IsSelected(); }, 2000));
    EXPECT_EQ(Profile(kShownGame)["Device"][0]["SystemStages"]["WFlag"].asInt(), 1);

    ASSERT_TRUE(local.Devices().Poke(mouse, "settings", 0, {kShown}));
    ASSERT_TRUE(local.Devices().Poke(mouse, "settings", kMouseRecord + 14 + 9 + 2, {0xB8, 0x0B}));  // stage 1: 3000
    const int mouseReads = wnd->MouseProfileReadBacks();
    ASSERT_TRUE(local.Devices().SendInput(mouse, 0x401));
    ASSERT_TRUE(PumpUntil([&] { return wnd->MouseProfileReadBacks() > mouseReads; }, 3000));
    EXPECT_TRUE(PumpUntil([&] { return Slider("brenx_DPI_slider_1")->GetValue() == 3000; }, 2000));
    EXPECT_EQ(Profile(kShownGame)["Device"][1]["DPIStages"]["StageDPIs"][1]["StageDPIX"].asInt(), 3000);
    // The index in byte 0 was the game already shown, so the read-back must not move the
    // selection.
    EXPECT_EQ(wnd->GameModes().activeIndex, kShown);
    ExpectOtherGamesUnchanged();
}

}  // namespace
