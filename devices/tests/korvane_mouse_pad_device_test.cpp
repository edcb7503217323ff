// The mouse pad control against the device host's pad: its light record in the pad's settings memory,
// its effects, its custom light, its input reports and its open through the list row.
#include "devices/korvane_mouse_pad_device.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <fstream>

#include "device_io/main_messages.h"
#include "devices/tests/device_test_support.h"
#include "devices/tests/host_rig.h"
#include "platform/duilib/UIWindow.h"
#include "platform/win/time.h"

namespace {

using devtest::WaitFor;

// The pad's place in the "Device" array of a profile, and in the per-device lists of the light
// files written below, so each of those arrays has five nulls in front of the pad's entry.
constexpr int kPadElement = 5;

// A user data folder of the test's own, with the pad's element in "Pad.json".
class PadTest : public ::testing::Test {
protected:
    // The user data folder is redirected before the pad gets its profile and config names, so the
    // loads in the tests read and write the temporary folder and not the real user's files.
    PadTest() {
        devtest::EnsureApp();
        // A std::string cannot be built from a null pointer, so an unset variable is saved as an
        // empty string.
        oldDataHome = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
        setenv("XDG_DATA_HOME", data.path.c_str(), 1);
        pad.SetLedCount(15);
        pad.SetProfileName("Pad");
        pad.SetConfigName("brenx_light");
        pad.Profile().SetDeviceIndex(kPadElement);
    }
    ~PadTest() override {
        // Empty stands for "was not set", so the variable is removed again rather than left behind
        // with an empty value.
        if (oldDataHome.empty()) unsetenv("XDG_DATA_HOME");
        else setenv("XDG_DATA_HOME", oldDataHome.c_str(), 1);
    }
    // Writes the pad's "LightInfo" into the user's Pad.json.
    void WriteProfile(int selectItem, int light, int speed, int direction, int multi, int r, int g, int b) {
        std::string nulls;
        // Five "null," entries put the pad's object at index 5, where kPadElement looks for it.
        for (int i = 0; i < kPadElement; ++i) nulls += "null,";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and a load right after it sees the whole text. Direction and MultiColor arrive
        // as ints but are written as JSON booleans.
        std::ofstream(UserFile("Pad.json")) << "{\"Device\":[" << nulls << "{\"LightInfo\":{\"SelectItem\":" << selectItem
                                            << ",\"Light\":" << light << ",\"Speed\":" << speed
                                            << ",\"Direction\":" << (direction ? "true" : "false")
                                            << ",\"MultiColor\":" << (multi ? "true" : "false") << ",\"Red\":" << r
                                            << ",\"Green\":" << g << ",\"Blue\":" << b << "},\"LightList\":[]}]}";
    }
    // Folder and name are joined without a separator, so the folder string has to end in one.
    std::string UserFile(const std::string& name) { return std::string(CKorvaneUSBDevice::GetUserDataFolder().GetData()) + name; }
    // Copies n bytes of the host's settings memory as it is now. The range offset to offset + n
    // must lie inside the dump, as nothing here checks it.
    std::vector<std::uint8_t> Settings(devtest::HostRig& rig, std::size_t offset, std::size_t n) {
        const auto mem = *rig.Host().Dump(rig.id, "settings");
        return std::vector<std::uint8_t>(mem.begin() + static_cast<long>(offset), mem.begin() + static_cast<long>(offset + n));
    }
    // The brightest LED pair the marquee lights: the segment it has just reached.
    static int LitSegment(CKorvaneMousePadDevice& pad) {
        // Stays -1 while LEDs 1 to 7 are dark. The comparison is strict, so on equal alpha the
        // lowest LED wins. LED 3 as the brightest gives segment 2.
        int best = -1, alpha = 0;
        for (int led = 1; led <= 7; ++led)
            if (pad.GetLedColor(led).a > alpha) {
                alpha = pad.GetLedColor(led).a;
                best = led - 1;
            }
        return best;
    }

    // Declared before the pad, so it is destroyed after it and the folder outlives the pad that
    // uses it.
    devtest::TempFolder data;
    std::string oldDataHome;
    CKorvaneMousePadDevice pad;
};

TEST_F(PadTest, ConstructionAndClass) {
    EXPECT_STREQ(pad.GetClass(), "KorvaneUSBDevice");
    EXPECT_EQ(pad.GetDeviceKind(), 3);
    // The first queue entry is set from the start, which gives the marquee a segment to begin
    // from.
    EXPECT_EQ(pad.GetLedQueueEntry(0), 1);
    CControlUI* made = CKorvaneMousePadDevice::CreateControl();
    ASSERT_NE(made, nullptr);
    // The control was made by its factory function and is released through its own Delete.
    made->Delete();
}

// The speed is stored as 2 minus the profile's value, so profile speed 0 becomes byte 2 and is
// turned back into 0 by the load.
TEST_F(PadTest, ACustomLightIsWrittenAsMode0AndTheSpeedGoesInvertedBothWays) {
    devtest::HostRig rig("host-pad-hard");
    ASSERT_TRUE(rig.OpenWired(pad.CommandChannel()));
    WriteProfile(12, 3, 0, 1, 0, 1, 2, 3);
    ASSERT_EQ(pad.LoadUserConfig(), 1);
    EXPECT_EQ(pad.GetLightRecord()[1], 12) << "the software runs the custom light meanwhile";

    // The profile argument is wider than a byte: 0x107 leaves 0x07 in byte 0, while the record
    // itself still lands at offset 0.
    EXPECT_EQ(pad.WriteLightSettings(0, 0x107, 0, 0, 0), 1);
    // Byte order is profile, mode, brightness, speed, direction, multicolour, red, green, blue,
    // then zeros. Mode 12 has become 0 and speed 0 has become 2; brightness 3 and direction 1 go
    // through unchanged.
    const std::vector<std::uint8_t> expected = {0x07, 0, 3, 2, 1, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Settings(rig, 0, 21), expected);
    const auto snap = *rig.Host().Snapshot(rig.id);
    // Each write session that was begun must also have been ended, or the device would be left in
    // the middle of one.
    EXPECT_EQ(snap.sessionsBegun, snap.sessionsEnded);
    EXPECT_FALSE(snap.sessionOpen);

    // Starts at a value the load cannot leave by accident, so the 0 checked below must have been
    // stored by the call.
    int index = -1;
    ASSERT_EQ(pad.LoadOnboardLightSettings(&index), 1);
    // Byte 0 of the memory holds 7 here, yet the index is 0, because that byte counts only in
    // onboard profile mode.
    EXPECT_EQ(index, 0);
    const DeviceLightState s = pad.GetLightState();
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.speed, 0) << "read back as written";
    EXPECT_EQ(s.brightness, 3);
    EXPECT_EQ(s.red, 1);
    EXPECT_EQ(s.blue, 3);
    EXPECT_EQ(pad.IsLightSettingsRead(), 1);
}

// Records lie 64 bytes apart and the valid indexes are 0 to 9. Active byte 9 gives offset 9 * 64 =
// 576; 10 and 0xC8 fall back to record 0, as does any byte when onboard mode is off.
TEST_F(PadTest, TheRecordLiesAtTheActiveProfileOnlyWhenThatIsAValidIndex) {
    struct Case {
        int onboard;
        std::uint8_t activeByte;
        std::size_t offset;
        int index;
    };
    const Case cases[] = {{1, 3, 192, 3}, {0, 3, 0, 0}, {1, 0, 0, 0}, {1, 9, 576, 9}, {1, 10, 0, 0}, {1, 0xC8, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "onboard " << c.onboard << " byte " << int(c.activeByte));
        devtest::HostRig rig("host-pad-hard");
        ASSERT_TRUE(rig.OpenWired(pad.CommandChannel()));
        pad.SetOnboardProfileMode(c.onboard);
        // Each of the ten records gets its own mode value, 20 to 29, so the mode that is read back
        // tells which record was used. Active byte 3 must show 192 / 64 + 20 = 23.
        for (std::size_t p = 0; p < 10; ++p) rig.Host().Poke(rig.id, "settings", p * 64 + 1, {static_cast<std::uint8_t>(p + 20)});
        // Byte 0 of the memory names the active profile. It is also byte 0 of record 0, which is
        // why the marks above go to byte 1 of each record.
        rig.Host().Poke(rig.id, "settings", 0, {c.activeByte});
        int index = -1;
        ASSERT_EQ(pad.LoadOnboardLightSettings(&index), 1);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(pad.GetLightState().mode, c.offset / 64 + 20);

        PadLightRecord r{};
        r[0] = static_cast<std::uint8_t>(index);
        r[1] = 4;
        ASSERT_EQ(pad.WriteLightRecord(index, r), 1);
        // The write must hit the same record the load has just read, so its mode byte changes from
        // the mark to 4.
        EXPECT_EQ(Settings(rig, c.offset + 1, 1)[0], 4);
    }
}

// Covers a pad that was never opened, one closed after use, and one reopened with a fault on the
// host. The results tell the cases apart: 0 for a closed channel, an error code for a failed or
// refused write, 1 for success.
TEST_F(PadTest, NothingIsSentOnAClosedChannelAndAFailedTransferIsReported) {
    PadLightRecord r{};
    r[1] = 1;
    EXPECT_EQ(pad.WriteLightRecord(0, r), 0);
    EXPECT_EQ(pad.WriteLightSettings(0, 0, 0, 0, 0), 0);

    // A closed channel reads as an all-zero record and keeps the profile byte it had.
    devtest::HostRig rig("host-pad-hard");
    ASSERT_TRUE(rig.OpenWired(pad.CommandChannel()));
    pad.SetOnboardProfileMode(1);
    rig.Host().Poke(rig.id, "settings", 0, {2});
    // Offset 128 is record 2 (2 * 64), the one that the active byte above selects.
    rig.Host().Poke(rig.id, "settings", 128, {0, 1, 4, 1, 0, 0, 200, 100, 50});
    int index = -1;
    ASSERT_EQ(pad.LoadOnboardLightSettings(&index), 1);
    EXPECT_EQ(pad.GetLightState().red, 200);
    pad.CommandChannel().wiredInterface.CloseHidDevice();
    pad.CommandChannel().open = 0;
    index = -1;
    EXPECT_EQ(pad.LoadOnboardLightSettings(&index), 1);
    EXPECT_EQ(index, 2);
    const DeviceLightState s = pad.GetLightState();
    EXPECT_EQ(s.mode, 0);
    EXPECT_EQ(s.brightness, 0);
    // The zero speed byte goes through the same inversion as a real one: 2 - 0 = 2.
    EXPECT_EQ(s.speed, 2);
    EXPECT_EQ(s.red + s.green + s.blue, 0);
    // The log has to hold earlier traffic before it is cleared; otherwise an empty log after the
    // write would prove nothing.
    EXPECT_TRUE(rig.Host().OutputLog(rig.id).size() > 0);
    rig.Host().ClearOutputLog(rig.id);
    EXPECT_EQ(pad.WriteLightRecord(2, r), 0);
    EXPECT_TRUE(rig.Host().OutputLog(rig.id).empty());

    ASSERT_TRUE(rig.OpenWired(pad.CommandChannel()));
    // The fault is used up by the next write, so the last write of this test gets through again.
    rig.Host().AddFault(rig.id, {emu::FaultKind::StatusFF, 0x06, 1});
    EXPECT_EQ(pad.WriteLightRecord(2, r), kResultStatusFF);
    EXPECT_EQ(pad.WriteLightRecord(12, r), kResultBadProfile) << "no profile 12 in onboard mode";
    EXPECT_EQ(pad.WriteLightRecord(2, r), 1);
}

TEST_F(PadTest, TheMarqueeWalksTheSegmentsEverySecondStepAndNeverLightsLed0) {
    pad.SetPageXmlName("pad.xml");
    pad.BuildKeyControls();  // no picture: no speed table, but the effect steps can be called
    DeviceLightState s;
    s.mode = 7;
    s.brightness = 4;
    s.red = 255;
    pad.SetLightState(s);
    // The segments in the order they became the brightest, with repeats in a row dropped, since a
    // segment stays the brightest for more than one step.
    std::vector<int> reached;
    for (int step = 0; step < 15; ++step) {
        pad.EffectMarquee();
        EXPECT_EQ(pad.GetLedColor(0).a, 0);
        const int seg = LitSegment(pad);
        if (seg >= 0 && (reached.empty() || reached.back() != seg)) reached.push_back(seg);
        if (seg >= 0) {
            // Segment s is made of LEDs s + 1 and 14 - s: segment 0 is LEDs 1 and 14, segment 6 is
            // LEDs 7 and 8. LED 0 has no partner among the 15.
            EXPECT_EQ(pad.GetLedColor(14 - seg).a, pad.GetLedColor(seg + 1).a) << "both LEDs of a segment";
        }
    }
    const std::vector<int> order = {0, 1, 2, 3, 4, 5, 6};
    ASSERT_GE(reached.size(), 5u);
    // Compares just the segments that were reached, so the test asks for the right order and at
    // least five segments, not for an exact distance after 15 steps.
    EXPECT_TRUE(std::equal(reached.begin(), reached.end(), order.begin()));
    EXPECT_EQ(pad.GetLedColor(1).r, 255);
}

TEST_F(PadTest, ChangingTheModeRestartsTheMarqueeAndReloadingTheSameModeKeepsIt) {
    WriteProfile(7, 4, 1, 0, 0, 255, 0, 0);
    pad.LoadUserConfig();
    // Enough steps to move the set queue entry away from 0; at the start position a restart could
    // not be told from a marquee that goes on.
    for (int i = 0; i < 7; ++i) pad.EffectMarquee();
    // Finds the first set entry among the first eight, or -1 if there is none, which the next
    // check then rejects.
    const int at = [&] { for (int i = 0; i < 8; ++i) if (pad.GetLedQueueEntry(i)) return i; return -1; }();
    EXPECT_GT(at, 0);
    pad.LoadFromProfile();
    EXPECT_EQ(pad.GetLedQueueEntry(at), 1) << "same mode: the marquee goes on";
    // Mode 6 instead of 7: the change must put the queue back to entry 0 and clear the levels, or
    // the new effect would start from the marquee's leftovers.
    WriteProfile(6, 4, 1, 0, 0, 255, 0, 0);
    pad.LoadUserConfig();
    EXPECT_EQ(pad.GetLedQueueEntry(0), 1);
    EXPECT_EQ(pad.GetLedQueueEntry(at), 0);
    for (int i = 0; i < 15; ++i) EXPECT_EQ(pad.GetLedLevel(i), 0);
}

TEST_F(PadTest, TheWaveWalksTheWheelAcrossTheRing) {
    DeviceLightState s;
    s.mode = 3;
    s.brightness = 4;
    s.multiColor = 1;
    s.direction = 1;
    pad.SetLightState(s);
    pad.EffectWave();
    // Step 1, so LED i shows wheel entry 2 + 7i.
    for (int i : {0, 1, 14}) {
        // LED 0 shows entry 2, LED 1 entry 9 and LED 14 entry 2 + 98 = 100, so the ring covers
        // about half of the 192 entries.
        const light::Rgb w = ColorWheel[(2 + 7 * i) % 192];
        EXPECT_EQ(pad.GetLedColor(i).r, w.r) << i;
        EXPECT_EQ(pad.GetLedColor(i).b, w.b) << i;
        EXPECT_EQ(pad.GetLedColor(i).a, 255);
    }
}

TEST_F(PadTest, AnEmptyCustomLightTurnsEveryLedOff) {
    WriteProfile(12, 4, 1, 0, 0, 255, 0, 0);  // no light configuration: the custom light has no steps
    pad.LoadUserConfig();
    // The LEDs start with a visible colour, so the zeros checked below must come from the sequence
    // itself.
    for (int i = 0; i < 15; ++i) pad.SetLedColor(i, {9, 9, 9, 255});
    pad.RunLightSequence();
    for (int i = 0; i < 15; ++i) EXPECT_EQ(pad.GetLedColor(i), (LedColor{0, 0, 0, 0})) << i;
}

TEST_F(PadTest, ACustomLightPlaysItsStepsInTurn) {
    // The profile's own colour is black, so the colours seen later can come only from the steps of
    // the custom light.
    WriteProfile(10, 4, 1, 0, 0, 0, 0, 0);
    // The pad's list of custom lights is again element 5. The Guid "padlight" is the name of the
    // file with the steps, "LightName" the text that is shown.
    std::ofstream(UserFile("brenx_light.config"))
        << R"({"LightInfo":[null,null,null,null,null,[{"Guid":"padlight","LightName":"Mine"}]]})";
    // Two steps that differ only in colour. With a Time of 0, the 5 ms the clock is moved on below
    // are enough to end the first one.
    std::ofstream(UserFile("padlight.light")) << R"({"LEDEffectList":[
        {"LEDREGMode":1,"LEDBrightness":4,"LEDSpeed":0,"LEDDirection":0,"LEDMultiColor":0,"red":10,"green":20,"blue":30,"Time":0,"Cyle":0},
        {"LEDREGMode":1,"LEDBrightness":4,"LEDSpeed":0,"LEDDirection":0,"LEDMultiColor":0,"red":40,"green":50,"blue":60,"Time":0,"Cyle":0}]})";
    pad.LoadUserConfig();
    pad.RefreshSettingsPage();
    ASSERT_EQ(pad.GetCustomLightNames().size(), 1u);
    EXPECT_STREQ(pad.GetCustomLightNames()[0].GetData(), "Mine");
    ManualClock clock(1000);
    SetClockForTesting(&clock);
    pad.RunLightSequence();
    EXPECT_EQ(pad.GetLedColor(3), (LedColor{10, 20, 30, 255}));
    clock.Advance(5);
    pad.RunLightSequence();  // the first step's time has passed: the next pass plays the second
    pad.RunLightSequence();
    EXPECT_EQ(pad.GetLedColor(3), (LedColor{40, 50, 60, 255}));
    // The clock is a local variable, so it has to be taken out before it goes out of scope; later
    // tests would otherwise read a destroyed object.
    SetClockForTesting(nullptr);
}

TEST_F(PadTest, ResetTakesTheFactoryElementAndTheNamesComeFromTheDefaultLights) {
    const CDuiString oldInstance = CPaintManagerUI::GetInstancePath();
    devtest::TempFolder program;
    CPaintManagerUI::SetInstancePathForTesting((program.path + "/").c_str());
    // An output stream does not create folders, so this one must exist before the two files below
    // are written.
    mkdir(program.File("DefaultData").c_str(), 0700);
    const std::string factoryPath = program.File("DefaultData/DefaultGame.json");
    const std::string factory =
        R"({"Device":[null,null,null,null,null,{"LightInfo":{"SelectItem":4,"Light":2,"Speed":1,"Red":9}}]})";
    std::ofstream(factoryPath) << factory;
    std::ofstream(program.File("DefaultData/brenx_default_light.json"))
        << R"({"DefaultLightName":[null,null,null,null,null,[{"LightName":"Breath"},{"LightName":"Glow"}]],)"
           R"("AreaLightName":[null,null,null,null,null,[{"LightName":"Zone"}]]})";
    {
        // A pad of its own, made once the program folder points at the test's files. The inner
        // scope destroys it before that path is put back.
        CKorvaneMousePadDevice fresh;
        fresh.SetProfileName("Pad");
        fresh.SetConfigName("brenx_light");
        fresh.Profile().SetDeviceIndex(kPadElement);
        // The user's mode 1 and red 1 differ from the factory's 4 and 9, so the checks after the
        // reset show which file the values came from.
        WriteProfile(1, 4, 1, 0, 0, 1, 1, 1);
        fresh.LoadUserConfig();
        fresh.ResetToDefault();
        EXPECT_EQ(fresh.GetLightState().mode, 4);
        EXPECT_EQ(fresh.GetLightState().red, 9);
        ASSERT_EQ(fresh.GetBuiltInLightNames().size(), 2u);
        EXPECT_STREQ(fresh.GetBuiltInLightNames()[1].GetData(), "Glow");
        ASSERT_EQ(fresh.GetAreaLightNames().size(), 1u);
        // The user's file now holds the factory element.
        const Json::Value user = CJsonFile::Load(UserFile("Pad.json"));
        EXPECT_EQ(user["Device"][kPadElement]["LightInfo"]["SelectItem"].asInt(), 4);

        // A factory file without the pad's element leaves the pad as it is and is never written.
        fresh.Profile().SetDeviceIndex(7);
        // The factory array has six entries, so index 7 finds nothing and mode 4 from the first
        // reset must remain.
        fresh.ResetToDefault();
        EXPECT_EQ(fresh.GetLightState().mode, 4);
    }
    std::ifstream in(factoryPath);
    // The factory text is compared whole, so even a rewrite with the same values but other
    // formatting would fail.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), factory);
    CPaintManagerUI::SetInstancePathForTesting(oldInstance.GetData());
}

// Input reports are read on a thread of the pad's own, and a report with usage 0x401 makes the
// owner row start its light read timer. Two other usages go first to show that they do not.
TEST_F(PadTest, OnlyTheLightsChangedReportAsksTheRowToReadTheLights) {
    devtest::TempFolder skin;
    devtest::Page page(skin.path, R"(<Window size="100,40"><DeviceOption name="row"/></Window>)", 100, 40);
    auto* row = page.Find<CDeviceOptionUI>("row");
    ASSERT_NE(row, nullptr);
    pad.SetOwnerOption(row);
    devtest::HostRig rig("host-pad-hard");
    const auto summary = *rig.Host().Describe(rig.id);
    std::string input;
    // If several paths contain "&col03" the last one is taken; if none does, input stays empty.
    for (const auto& p : summary.paths)
        if (p.find("&col03") != std::string::npos) input = p;
    pad.OpenInputReports(input);
    ASSERT_TRUE(pad.InputChannel().IsOpen());
    ASSERT_TRUE(pad.IsInputThreadRunning());
    // Runs the event loop for 120 ms. The absence of a timer gives no event to wait for, so the
    // test allows the reports time to arrive before it looks.
    auto settle = [] {
        QEventLoop loop;
        QTimer::singleShot(120, &loop, &QEventLoop::quit);
        loop.exec();
    };
    for (std::uint16_t usage : {0x403, 0x404}) rig.Host().SendInput(rig.id, usage);
    settle();
    EXPECT_FALSE(page.HasTimer(row, CDeviceOptionUI::kTimerLightRead));
    rig.Host().SendInput(rig.id, 0x401);
    // Events are pumped inside the wait, because the timer is started in answer to a report that
    // another thread reads.
    EXPECT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        return page.HasTimer(row, CDeviceOptionUI::kTimerLightRead);
    }));
    EXPECT_EQ(page.Elapse(row, CDeviceOptionUI::kTimerLightRead), 500u);
    pad.CloseInputReports();
    EXPECT_FALSE(pad.IsInputThreadRunning()) << "the blocking read ends with the interface";
    EXPECT_FALSE(pad.InputChannel().IsOpen());
    // The row belongs to the local page, which is destroyed before the fixture's pad, so the pad
    // must not keep the pointer.
    pad.SetOwnerOption(nullptr);
}

// ---------------------------------------------------------------------------------------------
const char* kPadPageXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,120"><VerticalLayout bkcolor="#FF202020">
  <DeviceOption name="row" height="30"><Option name="device_select" width="30" selected="true"/></DeviceOption>
  <KorvaneMousePadDevice name="pad">
    <SelectPanel name="device_key_light">
      <DeviceKeyButton name="light_0" float="true" pos="0,0,30,30" lightimage="file='light.png'"/>
      <DeviceKeyButton name="mark_1" userdata="light_1" float="true" pos="30,0,60,30" lightimage="file='light.png'"/>
      <DeviceKeyButton name="light_2" float="true" pos="60,0,90,30" lightimage="file='light.png'"/>
      <DeviceKeyButton name="light_20" float="true" pos="90,0,120,30" lightimage="file='light.png'"/>
    </SelectPanel>
  </KorvaneMousePadDevice>
</VerticalLayout></Window>)";

// Plays the main window for the pad page: it builds the controls from the skin file, and for each
// apply message it records the parameter and writes the pad's light at once.
class PadWindow : public WindowImplBase {
public:
    std::vector<WPARAM> applied;
    // One result for each apply message that came while pad was set; 1 means the write succeeded.
    std::vector<int> written;
    // Not owned: the control belongs to the window's page. It is null until the test has found the
    // control, and until then messages are recorded without a write.
    CKorvaneMousePadDevice* pad = nullptr;
    LPCTSTR GetWindowClassName() const override { return "PadPageTest"; }
    CDuiString GetSkinFile() override { return "pad_page.xml"; }
    CControlUI* CreateControl(LPCTSTR name) override {
        // The pad's element is made here; the page's other device elements are left to the shared
        // factory.
        if (StrEqNoCase(name, "KorvaneMousePadDevice")) return new CKorvaneMousePadDevice;
        return elements.CreateControl(name);
    }
    // The game mode's light goes to the pad as the main window applies it.
    LRESULT HandleCustomMessage(UINT msg, WPARAM w, LPARAM, BOOL& handled) override {
        if (msg == UWM_APPLY_GAMEMODE_MSG) {
            applied.push_back(w);
            if (pad) written.push_back(pad->WriteLightSettings(0, 0, 0, 0, 0));
            // Marks just this message as handled; for others the flag stays as the caller set it.
            handled = TRUE;
        }
        return 0;
    }
    CPaintManagerUI& pm() { return m_pm; }
    devtest::DeviceElements elements;
};

// Follows the whole path: the row's open timer starts the open, the window gets the apply message
// and writes the light record, and the light thread's frames reach the host.
TEST_F(PadTest, OpensThroughItsRowWritesItsLightAndRunsItsEffectOnTheHost) {
    devtest::TempFolder skin;
    devtest::WriteSkinImages(skin.path);
    std::ofstream(skin.File("pad_page.xml")) << kPadPageXml;
    // Has to come before Create, which loads pad_page.xml and its pictures from this folder.
    CPaintManagerUI::SetResourcePath((skin.path + "/").c_str());
    WriteProfile(1, 4, 1, 0, 0, 0x20, 0xC0, 0x40);  // static green
    devtest::HostRig rig("host-pad-hard");
    const auto info = *rig.Host().Dump(rig.id, "info");

    PadWindow window;
    ASSERT_NE(window.Create(nullptr, "pad", WS_POPUP | WS_VISIBLE, 0, 0, 0, 300, 120), nullptr);
    auto* row = static_cast<CDeviceOptionUI*>(window.pm().FindControl("row"));
    auto* device = static_cast<CKorvaneMousePadDevice*>(window.pm().FindControl("pad"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(device, nullptr);
    // Set before the row opens the pad, so that the apply message finds a pad to write to.
    window.pad = device;
    device->SetPageXmlName("pad.xml");
    device->SetMainWindow(window.GetHWND());
    device->SetLedCount(15);
    device->SetDeviceIndex(5);
    device->SetProfileName("Pad");
    device->SetConfigName("brenx_light");
    device->Profile().SetDeviceIndex(kPadElement);
    device->SetHidInterface(kHidInterfaceTable[9]);
    // Comes after the page name and the LED count, which the binding needs. The page also holds
    // "light_20", an index beyond the 15 LEDs.
    ASSERT_EQ(device->BindKeyControls(), 1);
    EXPECT_NE(device->GetLedControl(0), nullptr);
    EXPECT_NE(device->GetLedControl(1), nullptr) << "bound by its user data";
    // This page has pictures for its keys, so unlike the pad in the marquee test this one has a
    // speed table.
    EXPECT_EQ(device->SpeedTicks(3, 0), 84u);
    EXPECT_EQ(device->SpeedTicks(1, 2), 7u);
    EXPECT_NE(device->GetSelectPanel(), nullptr);
    row->SetDevice(device);
    ASSERT_TRUE(rig.OpenWired(device->CommandChannel()));
    row->StartOpenTimer();

    ASSERT_TRUE(WaitFor([&] {
        QCoreApplication::processEvents();
        // 45 bytes are 15 LEDs of three colour bytes each; index 1 * 3 + 1 is the green of LED 1.
        // The wait ends only when both the message and a lit frame have arrived.
        const auto light = rig.Light(45);
        return !window.applied.empty() && light[1 * 3 + 1] > 0x80;
    }, 4000));
    EXPECT_EQ(window.applied, (std::vector<WPARAM>{5}));
    EXPECT_EQ(window.written, (std::vector<int>{1}));
    const DeviceInfoBlock read = device->GetDeviceInfo();
    // Compares as many bytes as the pad's block holds; the host's dump must be at least that long.
    EXPECT_TRUE(std::equal(read.begin(), read.end(), info.begin()));
    EXPECT_TRUE(device->IsLightThreadRunning());
    const auto record = Settings(rig, 0, 9);
    // Static mode 1, brightness 4, speed 2 - 1 = 1, no direction, one colour, then the profile's
    // green.
    EXPECT_EQ(record, (std::vector<std::uint8_t>{0, 1, 4, 1, 0, 0, 0x20, 0xC0, 0x40}));
    // The frame that reached the pad: every LED the profile's green.
    const auto light = rig.Light(45);
    // Colours are scaled by alpha on the way out, so full brightness loses a little: 0xC0 * 255 >>
    // 8 is 191, not 192, and 0x20 becomes 31.
    EXPECT_EQ(light[14 * 3 + 1], 0xC0 * 255 >> 8);
    EXPECT_EQ(light[14 * 3], 0x20 * 255 >> 8);
    // The row lets go of the device while both controls still exist; the window destroys them when
    // it goes out of scope.
    row->SetDevice(nullptr);
    window.pad = nullptr;
}

}  // namespace
