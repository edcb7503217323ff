#include "devices/korvane_usb_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devices/light_tables.h"
#include "devices/tests/device_test_support.h"
#include "devices/tests/host_rig.h"
#include "platform/win/time.h"

namespace {

using devtest::Page;

// A device control with a mode table, as the subclasses give it: mode 0 static, 1 breathing, 2 flash.
class PacedDevice : public CKorvaneUSBDevice {
public:
    std::atomic<int> customPasses{0};
    std::atomic<int> statics{0};
    using CKorvaneUSBDevice::LightEffectPass;
    using CKorvaneUSBDevice::LightPass;
    using CKorvaneUSBDevice::LightWaitMs;
    using CKorvaneUSBDevice::LightWakeEvent;
    void EffectStatic() override {
        ++statics;
        CKorvaneUSBDevice::EffectStatic();
    }

protected:
    std::span<const LightModeEntry> LightModeTable() const override {
        static const LightModeEntry table[] = {
            {0, 0, &CKorvaneUSBDevice::EffectStatic},
            {1, 1, &CKorvaneUSBDevice::EffectBreathing},
            {2, 0, &CKorvaneUSBDevice::EffectFlash},
        };
        return table;
    }
    void RunCustomLightSequence() override { ++customPasses; }
};

DeviceLightState State(std::uint8_t mode, std::uint8_t brightness, std::uint8_t speed, std::uint8_t r = 10,
                       std::uint8_t g = 20, std::uint8_t b = 30) {
    DeviceLightState s;
    s.mode = mode;
    s.brightness = brightness;
    s.speed = speed;
    s.red = r;
    s.green = g;
    s.blue = b;
    return s;
}

struct ClockGuard {
    ManualClock clock{1000};
    ClockGuard() { SetClockForTesting(&clock); }
    ~ClockGuard() { SetClockForTesting(nullptr); }
};

class DeviceTest : public ::testing::Test {
protected:
    DeviceTest() { devtest::WriteSkinImages(skin.path); }
    devtest::TempFolder skin;
};

const char* kDeviceXml = R"(<Window size="200,100"><KorvaneUSBDevice name="device">
  <SelectPanel name="panel">
    <DeviceKeyButton name="key_3" userdata="light_7" float="true" pos="0,0,20,20" lightimage="file='light.png'"/>
    <DeviceKeyButton name="KEY_1" userdata="LIGHT_2" float="true" pos="20,0,40,20" lightimage="file='light.png'"/>
    <DeviceKeyButton name="key_9" userdata="light_9" float="true" pos="40,0,60,20"/>
    <DeviceKeyButton name="key_-1" userdata="light_-1" float="true" pos="60,0,80,20"/>
    <Button name="key_0" userdata="light_0" float="true" pos="80,0,100,20"/>
  </SelectPanel>
</KorvaneUSBDevice></Window>)";

TEST_F(DeviceTest, ConstructionValues) {
    CKorvaneUSBDevice d;
    EXPECT_STREQ(d.GetClass(), "KorvaneUSBDevice");
    EXPECT_EQ(d.GetDeviceIndex(), -1);
    EXPECT_EQ(d.IsLightControl(), 1);
    EXPECT_EQ(d.IsWindowHover(), 1);
    EXPECT_EQ(d.IsStatusPollPaused(), 1);
    EXPECT_EQ(d.GetDefaultColor(), 0xFF0099FFu);
    EXPECT_EQ(d.IsLinkReady(), 1);
    EXPECT_EQ(d.LoadFromProfile(), 0);
    EXPECT_EQ(d.CommandChannel().IsOpen(), 0);
    // Without a power indicator the pause flag is not changed; with one it is.
    d.SetStatusPollPaused(0);
    EXPECT_EQ(d.IsStatusPollPaused(), 1);
    d.SetPowerIndicator(1);
    d.SetStatusPollPaused(0);
    EXPECT_EQ(d.IsStatusPollPaused(), 0);
    // The write bracket sends nothing on a closed channel or another product.
    EXPECT_EQ(d.BeginDeviceWrite(), 0);
    EXPECT_EQ(d.EndDeviceWrite(), 0);
    // LED indexes outside the list.
    d.SetLedCount(3);
    d.SetLedColor(3, {1, 2, 3, 4});
    d.SetLedColor(-1, {1, 2, 3, 4});
    EXPECT_EQ(d.GetLedColor(3), LedColor{});
    d.SetLedColor(2, LedColor::FromRgba(0x04030201));
    EXPECT_EQ(d.GetLedColor(2), (LedColor{1, 2, 3, 4}));
    EXPECT_EQ(d.GetLedColor(2).ToRgba(), 0x04030201u);
    d.SetLedCount(3);  // the same count clears the colours again
    EXPECT_EQ(d.GetLedColor(2), LedColor{});
}

TEST_F(DeviceTest, BindsKeysAndLedsByNameAndUserData) {
    Page page(skin.path, kDeviceXml, 200, 100);
    auto* d = page.Find<CKorvaneUSBDevice>("device");
    ASSERT_NE(d, nullptr);
    d->SetKeyCount(5);
    d->SetLedCount(8);
    EXPECT_EQ(d->BindKeyControls(), 0) << "no page XML: nothing is bound";
    EXPECT_EQ(d->GetKeyCount(), 0);
    EXPECT_EQ(d->GetLedCount(), 0);

    d->SetPageXmlName("device.xml");
    d->SetKeyCount(5);
    d->SetLedCount(8);
    d->BindKeyControls();
    EXPECT_EQ(static_cast<CControlUI*>(d->GetSelectPanel()), page.Find("panel"));
    auto* k3 = page.Find<CDeviceKeyButtonUI>("key_3");
    EXPECT_EQ(d->GetKeyControl(3), k3);
    EXPECT_EQ(d->GetLedControl(7), k3);
    EXPECT_EQ(k3->GetPreviewColor(), 0xFFFFFFu);
    EXPECT_EQ(k3->GetPreviewAlpha(), 255);
    EXPECT_EQ(k3->IsPreviewEnabled(), 1);
    EXPECT_EQ(d->GetKeyControl(1), page.Find<CDeviceKeyButtonUI>("KEY_1")) << "the prefix is compared without case";
    EXPECT_EQ(d->GetLedControl(2), page.Find<CDeviceKeyButtonUI>("KEY_1"));
    EXPECT_EQ(d->GetKeyControl(0), nullptr) << "a plain button is not a key";
    EXPECT_EQ(d->GetLedControl(0), nullptr);
    for (int i : {2, 4}) EXPECT_EQ(d->GetKeyControl(i), nullptr);
}

TEST_F(DeviceTest, BreathingWalksTheWheelAndScalesByBrightness) {
    CKorvaneUSBDevice d;
    d.SetLedCount(2);
    DeviceLightState s = State(1, 3, 0);
    s.direction = 1;
    s.multiColor = 1;
    d.SetLightState(s);
    std::vector<int> indexes;
    for (int wrap = 0; wrap < 10; ++wrap) {
        for (int i = 0; i < 64; ++i) d.EffectBreathing();
        indexes.push_back(d.GetLightState().colorIndex);
    }
    EXPECT_EQ(indexes, (std::vector<int>{16, 32, 48, 64, 80, 96, 112, 128, 0, 16}));
    d.EffectBreathing();  // step 2 of the curve
    const LedColor c = d.GetLedColor(1);
    EXPECT_EQ(c.a, BreathingCurve[2] * 175 >> 8);
    EXPECT_EQ((light::Rgb{c.r, c.g, c.b}), ColourWheel[16]);

    // Four colours walk 0..3 and back to 0.
    s.colorIndex = 3;
    d.SetLightState(s);
    for (int i = 0; i < 128; ++i) d.EffectBreathingFourColors();
    EXPECT_EQ(d.GetLightState().colorIndex, 0);
}

TEST_F(DeviceTest, IndexesFromDeviceBytesAreChecked) {
    CKorvaneUSBDevice d;
    d.SetLedCount(1);
    d.SetDeviceKind(2, 0);
    // A brightness level beyond the table shows the top level.
    d.SetLightState(State(0, 9, 0));
    d.EffectStatic();
    EXPECT_EQ(d.GetLedColor(0), (LedColor{10, 20, 30, 255}));
    // A speed the table does not have never toggles the flash; entry 0 toggles on every call.
    d.SetSpeedTable({{5}, {0, 0, 0}});
    d.SetLightState(State(2, 4, 7));
    for (int i = 0; i < 5; ++i) d.EffectFlash();
    EXPECT_EQ(d.GetFlashPhase(), 0);
    EXPECT_EQ(d.GetLedColor(0).a, 0);
    d.SetLightState(State(2, 4, 2));
    std::vector<int> phases;
    for (int i = 0; i < 4; ++i) {
        d.EffectFlash();
        phases.push_back(d.GetFlashPhase());
    }
    EXPECT_EQ(phases, (std::vector<int>{1, 0, 1, 0}));
    // A multicolour state with a wheel index from a profile beyond the 192 steps still reads a colour.
    DeviceLightState wild = State(1, 4, 0);
    wild.multiColor = 1;
    wild.colorIndex = 250;
    d.SetLightState(wild);
    d.EffectBreathing();
    EXPECT_EQ(d.GetLightState().colorIndex, 250);
}

TEST_F(DeviceTest, SpectrumStepsAndOff) {
    CKorvaneUSBDevice d;
    d.SetLedCount(3);
    DeviceLightState s = State(0, 2, 0);
    s.direction = 0;
    d.SetLightState(s);
    d.EffectSpectrum();
    EXPECT_EQ(d.GetEffectStep(), 189);
    const LedColor c = d.GetLedColor(2);
    EXPECT_EQ((light::Rgb{c.r, c.g, c.b}), ColourWheel[189]);
    EXPECT_EQ(c.a, 100);
    d.EffectOff();
    EXPECT_EQ(d.GetLedColor(0), LedColor{});
    EXPECT_EQ(CKorvaneUSBDevice::NextEffectStep(1, 192, 189, 3), 0);
    EXPECT_EQ(CKorvaneUSBDevice::NextEffectStep(0, 192, 1, 3), 189);
}

TEST_F(DeviceTest, ReactiveLevelsAndQueue) {
    CKorvaneUSBDevice d;
    for (std::uint8_t mode : {0, 5}) {
        d.SetLedLevel(4, 255);
        std::vector<int> seen;
        for (int i = 0; i < 14; ++i) {
            d.DecayLedLevel(4, mode);
            seen.push_back(d.GetLedLevel(4));
        }
        if (mode == 0)
            EXPECT_EQ(seen, (std::vector<int>{215, 175, 135, 95, 65, 35, 25, 17, 9, 8, 7, 6, 5, 4}));
        else
            EXPECT_EQ(seen, (std::vector<int>{215, 175, 135, 95, 65, 35, 25, 17, 9, 5, 1, 0, 0, 0}));
    }
    d.DecayLedLevel(200, 0);  // outside the levels: nothing

    for (int i = 0; i < kLedQueueLength; ++i) d.SetLedQueueEntry(i, static_cast<std::uint8_t>(i + 1));
    d.RotateLedQueue(1, 1);  // clamped to the first two
    EXPECT_EQ(d.GetLedQueueEntry(0), 2);
    EXPECT_EQ(d.GetLedQueueEntry(1), 1);
    EXPECT_EQ(d.GetLedQueueEntry(2), 3);
    d.RotateLedQueue(0, 40);  // all 23, backward
    EXPECT_EQ(d.GetLedQueueEntry(0), 1);
    EXPECT_EQ(d.GetLedQueueEntry(22), 2);
    d.ResetLedLevels();
    d.SetLedQueueEntry(0, 1);
    d.SetLedQueueEntry(8, 1);
    d.SetLedQueueEntry(9, 1);
    d.TriggerQueuedLeds();
    EXPECT_EQ(d.GetLedLevel(0), 255);
    EXPECT_EQ(d.GetLedLevel(8), 255);
    EXPECT_EQ(d.GetLedLevel(9), 0) << "only LEDs 0 to 8";
}

TEST_F(DeviceTest, FramePreviewsAreasAndWhatIsSent) {
    Page page(skin.path, kDeviceXml, 200, 100);
    auto* d = page.Find<CKorvaneUSBDevice>("device");
    d->SetPageXmlName("device.xml");
    d->SetKeyCount(5);
    d->SetLedCount(8);
    d->BindKeyControls();
    auto* k3 = page.Find<CDeviceKeyButtonUI>("key_3");
    d->SetLedColor(7, {0x11, 0x22, 0x33, 0x80});

    d->SetLightControl(0);
    d->RenderLightFrame();
    EXPECT_EQ(k3->GetPreviewColor(), 0xFFFFFFu) << "no frame while the program does not drive the LEDs";
    d->SetLightControl(1);

    // A camera gets its previews but no stream.
    HidInterfaceInfo cam;
    cam.kind = kKindWebcam;
    d->SetHidInterface(cam);
    d->RenderLightFrame();
    EXPECT_EQ(k3->GetPreviewColor(), 0x223311u) << "red low, blue middle, green high";
    EXPECT_EQ(k3->GetPreviewAlpha(), 0x80);
    EXPECT_FALSE(d->FrameSender().IsRunning());

    // An enabled area record shows the area colour.
    std::vector<DeviceLightState> areas(8);
    areas[7].enabled = 1;
    d->SetAreaRecords(areas);
    d->SetCustomLedColor(7, {0xFF, 0, 0, 0xFF});
    d->RenderLightFrame();
    EXPECT_EQ(k3->GetPreviewColor(), 0x0000FFu);
    EXPECT_EQ(d->GetLedColor(7), (LedColor{0xFF, 0, 0, 0xFF}));
}

TEST_F(DeviceTest, LightLoopPacesByTicksAndChecksTheSpeed) {
    ClockGuard clock;
    PacedDevice d;
    d.SetLedCount(1);
    d.SetSpeedTable({{3, 2, 1}, {1, 1, 1}});
    d.SetLightState(State(0, 4, 0));
    // The count rises when the tick count moved on by more than 1 ms; the step runs once it reaches 3.
    for (int pass = 0; pass < 12; ++pass) {
        clock.clock.Advance(2);
        d.LightEffectPass();
    }
    EXPECT_EQ(d.statics, 4);
    // Passes within the same millisecond do not count.
    for (int pass = 0; pass < 10; ++pass) d.LightEffectPass();
    EXPECT_EQ(d.statics, 4);
    // A speed the table does not have: the step is never due.
    d.SetLightState(State(0, 4, 9));
    for (int pass = 0; pass < 20; ++pass) {
        clock.clock.Advance(2);
        d.LightEffectPass();
    }
    EXPECT_EQ(d.statics, 4);
    // A mode the table does not list runs the custom sequence on every pass.
    d.SetLightState(State(7, 4, 0));
    for (int pass = 0; pass < 5; ++pass) d.LightEffectPass();
    EXPECT_EQ(d.customPasses, 5);
}

// The thread wakes every kLightWaitMs and makes up the 1 ms passes it slept through: its steps land on
// the same ticks as a pass every millisecond would.
TEST_F(DeviceTest, AWakeMakesUpThePassesItSleptThrough) {
    ClockGuard clock;
    PacedDevice everyMs, everyWake;
    for (PacedDevice* d : {&everyMs, &everyWake}) {
        d->SetLedCount(1);
        d->SetSpeedTable({{3, 2, 1}, {5, 3, 2}});
        d->SetLightState(State(1, 4, 1));  // breathing: its step moves on when due
    }
    const DWORD wait = CKorvaneUSBDevice::kLightWaitMs;
    everyMs.LightEffectPass();  // both start at the same tick, as the thread's first pass does
    everyWake.LightPass();
    for (int wake = 1; wake <= 20; ++wake) {
        for (DWORD ms = 0; ms < wait; ++ms) {
            clock.clock.Advance(1);
            everyMs.LightEffectPass();
        }
        everyWake.LightPass();
        ASSERT_EQ(everyWake.GetEffectStep(), everyMs.GetEffectStep()) << "wake " << wake;
        if (wake == 10) {  // a static mode, and its steps counted the same way
            everyMs.SetLightState(State(0, 4, 0));
            everyWake.SetLightState(State(0, 4, 0));
        }
    }
    EXPECT_GT(everyMs.statics.load(), 0);
    EXPECT_EQ(everyWake.statics.load(), everyMs.statics.load());
    // A long stall is made up only in part: a wake never runs more than kMaxCatchUpPasses passes.
    everyWake.SetLightState(State(7, 4, 0));
    clock.clock.Advance(5000);
    const int before = everyWake.customPasses.load();
    everyWake.LightPass();
    EXPECT_EQ(everyWake.customPasses.load() - before, static_cast<int>(CKorvaneUSBDevice::kMaxCatchUpPasses));
}

// A fixed-colour mode lets the light thread sleep as long as one wake makes up until its step has run, and
// then until something changes (a new light state, a wake, the stop); a moving mode, a custom light or an
// area effect keeps the short wait (or waits for the row's next render). A closed channel sleeps too.
TEST_F(DeviceTest, AFixedColourModeSleepsOnceItsFrameIsThereAndANewStateWakesTheThread) {
    ClockGuard clock;
    PacedDevice d;
    d.SetLedCount(2);
    d.SetSpeedTable({{3, 2, 1}, {1, 1, 1}});
    EXPECT_EQ(d.LightWaitMs(), INFINITE) << "closed";
    d.CommandChannel().open = 1;  // the loop only looks at the flag
    struct Case {
        std::uint8_t mode;
        DWORD wait;
    };
    for (const Case& c : {Case{0, CKorvaneUSBDevice::kMaxCatchUpPasses}, Case{1, CKorvaneUSBDevice::kLightWaitMs},
                          Case{2, CKorvaneUSBDevice::kLightWaitMs}, Case{7, CKorvaneUSBDevice::kLightWaitMs}}) {
        d.SetLightState(State(c.mode, 4, 0));
        EXPECT_EQ(d.LightWaitMs(), c.wait) << int(c.mode);
        EXPECT_EQ(WaitForSingleObject(d.LightWakeEvent(), 0), WAIT_OBJECT_0) << int(c.mode);
    }
    // Static at speed 0: its step is due after 3 counted ticks; then the frame holds it.
    d.SetLightState(State(0, 4, 0));
    for (int pass = 0; pass < 3; ++pass) {
        EXPECT_EQ(d.LightWaitMs(), CKorvaneUSBDevice::kMaxCatchUpPasses) << pass;
        clock.clock.Advance(2);
        d.LightEffectPass();
    }
    ASSERT_EQ(d.statics, 1);
    EXPECT_EQ(d.LightWaitMs(), INFINITE);
    d.WakeLightThread();  // a record of the subclass's own changed
    EXPECT_EQ(d.LightWaitMs(), CKorvaneUSBDevice::kMaxCatchUpPasses);
    EXPECT_EQ(WaitForSingleObject(d.LightWakeEvent(), 0), WAIT_OBJECT_0);
    DeviceLightState area = State(1, 4, 0);
    area.enabled = 1;
    d.SetAreaRecords({DeviceLightState{}, area});
    EXPECT_EQ(d.LightWaitMs(), CKorvaneUSBDevice::kLightWaitMs);
    d.SetAreaRecords({});
    d.CommandChannel().lightSync = 1;  // the synchronisation drives the device
    EXPECT_EQ(d.LightWaitMs(), CKorvaneUSBDevice::kLightWaitMs);
    d.CommandChannel().lightSync = 0;

    // With the row's renders known, a moving mode wakes a millisecond before the next one.
    d.SetLightState(State(1, 4, 0));
    struct Render {
        DWORD in, period, wait;
    };
    for (const Render& r : {Render{30, 50, 29}, Render{1, 50, 50}, Render{0, 50, 49}, Render{400, 500, 64}}) {
        d.SetNextRender(GetTickCount() + r.in, r.period);
        EXPECT_EQ(d.LightWaitMs(), r.wait) << r.in;
    }
    d.CommandChannel().open = 0;
}

TEST_F(DeviceTest, LightThreadRunsWhileOpenAndStopsCooperatively) {
    PacedDevice d;
    d.SetLedCount(4);
    d.SetSpeedTable({{0}});
    d.SetLightState(State(0, 4, 0, 1, 2, 3));
    d.CommandChannel().open = 1;  // the loop only looks at the flag
    ASSERT_TRUE(d.StartLightThread());
    EXPECT_TRUE(d.StartLightThread()) << "a second start keeps the running thread";
    for (int i = 0; i < 400 && d.GetLedColor(3) != LedColor{1, 2, 3, 255}; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(d.GetLedColor(3), (LedColor{1, 2, 3, 255}));
    // Light sync hands the device over: no more steps.
    // A pass that had begun may still end; none begins after it.
    d.CommandChannel().lightSync = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int statics = d.statics;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LE(d.statics, statics + 1);
    d.CommandChannel().lightSync = 0;
    d.CommandChannel().open = 0;  // sleeps until the stop, with no time-out: a stop it missed never ends
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto begin = std::chrono::steady_clock::now();
    d.StopLightThread();
    EXPECT_FALSE(d.IsLightThreadRunning());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2000));
    // It starts again after a stop, here on a closed channel: the open wakes it, and it writes the frame.
    d.SetLightState(State(0, 4, 0, 4, 5, 6));
    ASSERT_TRUE(d.StartLightThread());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(d.GetLedColor(3), (LedColor{1, 2, 3, 255})) << "nothing runs while closed";
    d.CommandChannel().open = 1;
    for (int i = 0; i < 400 && d.GetLedColor(3) != LedColor{4, 5, 6, 255}; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(d.GetLedColor(3), (LedColor{4, 5, 6, 255}));
    d.StopLightThread();
    d.CommandChannel().open = 0;
}

}  // namespace

namespace {

// A pass that outlives the stop's wait: the thread is waited for, never cut off.
class SlowDevice : public CKorvaneUSBDevice {
public:
    std::atomic<bool> inPass{false};
    std::atomic<bool> passFinished{false};
    ~SlowDevice() override { StopLightThread(); }

protected:
    void RunCustomLightSequence() override {
        if (passFinished) return;
        inPass = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        passFinished = true;
    }
};

TEST(DeviceThreads, ALateLightThreadIsJoinedNotTerminated) {
    SlowDevice d;
    d.CommandChannel().open = 1;
    ASSERT_TRUE(d.StartLightThread());
    ASSERT_TRUE(devtest::WaitFor([&] { return d.inPass.load(); }));
    d.StopLightThread(20);
    EXPECT_TRUE(d.passFinished) << "the pass ran to its end";
    EXPECT_FALSE(d.IsLightThreadRunning());
    d.CommandChannel().open = 0;
}

TEST(DeviceOnHostCommands, FramesArePremultipliedAndBracketsOnlyOnTwoKeyboards) {
    devtest::EnsureApp();
    for (const char* product : {"keyboard-1205", "keyboard-1269"}) {
        SCOPED_TRACE(product);
        devtest::HostRig rig(product);
        CKorvaneUSBDevice d;
        HidInterfaceInfo row = kHidInterfaceTable[std::string(product) == "keyboard-1205" ? 17 : 29];
        d.SetHidInterface(row);
        d.SetLedCount(3);
        ASSERT_TRUE(rig.OpenWired(d.CommandChannel()));
        d.SetLedColor(0, {200, 100, 50, 128});
        d.SetLedColor(1, {255, 255, 255, 255});
        d.SetLedColor(2, {255, 0, 9, 0});
        d.RenderLightFrame();
        ASSERT_TRUE(devtest::WaitFor([&] { return d.FrameSender().SentCount() == 1; }));
        EXPECT_EQ(rig.Light(9), (std::vector<std::uint8_t>{100, 50, 25, 254, 254, 254, 0, 0, 0}));

        rig.Host().ClearOutputLog(rig.id);
        const int begun = d.BeginDeviceWrite();
        const int ended = d.EndDeviceWrite();
        d.SetLightControl(1);  // a keyboard is told that the program drives its LEDs, from its queue
        ASSERT_TRUE(devtest::PumpUntil([&] { return d.Queue().Idle(); }));
        std::vector<int> commands;
        for (const auto& r : rig.Host().OutputLog(rig.id)) commands.push_back(r[3]);
        if (row.pid == 0x1269) {
            EXPECT_EQ(begun, 1);
            EXPECT_EQ(ended, 1);
            EXPECT_EQ(commands, (std::vector<int>{0x01, 0x02, 0x1C}));
        } else {
            EXPECT_EQ(begun, 0);
            EXPECT_EQ(ended, 0);
            EXPECT_EQ(commands, (std::vector<int>{0x1C}));
        }
        d.FrameSender().Stop();
    }
}

TEST_F(DeviceTest, CustomLightStepsStartWhereTheyShouldAndStayInTheirTables) {
    ClockGuard clock;
    CKorvaneUSBDevice d;
    d.SetLedCount(3);
    DeviceLightState s = State(4, 4, 0, 100, 50, 10);
    s.multiColor = 1;
    d.SequenceStepWave(s, 191);  // direction 0: q + 1 wraps to 0
    EXPECT_EQ(d.GetLedColor(0), (LedColor{ColorWheel[0].r, ColorWheel[0].g, ColorWheel[0].b, 255}));
    EXPECT_EQ(d.GetLedColor(1).r, ColorWheel[12].r);
    s.direction = 1;
    d.SequenceStepWave(s, 0);  // 192 - 0 starts at 191
    EXPECT_EQ(d.GetLedColor(0), (LedColor{ColorWheel[191].r, ColorWheel[191].g, ColorWheel[191].b, 255}));
    EXPECT_EQ(d.GetLedColor(1).g, ColorWheel[11].g);
    s.multiColor = 0;
    s.direction = 0;
    d.SequenceStepWave(s, 10);  // single colour: the first LED uses (11 + 12) mod 96
    EXPECT_EQ(d.GetLedColor(0), (LedColor{100, 50, 10, static_cast<std::uint8_t>(255 * WaveCurve[23] >> 8)}));
    d.SequenceStepWave(s, 250);  // a phase beyond the wheel reads inside it
    s.brightness = 9;            // a level beyond the table counts as the top one
    d.SequenceStepStatic(s, 0);
    EXPECT_EQ(d.GetLedColor(2), (LedColor{100, 50, 10, 255}));
    d.SequenceStepBreathing(s, 200);
    EXPECT_EQ(d.GetLedColor(1).a, BreathingCurve[200 % 128] * 255 >> 8);
    d.SequenceStepSpectrum(s, 7);
    EXPECT_EQ(d.GetLedColor(0).b, ColorWheel[7].b);

    // The flash toggles by the light state's speed (row 0), whatever the step says.
    d.SetSpeedTable({{5, 3, 1}});
    d.SetLightState(State(0, 4, 2));
    s.speed = 0;
    d.SequenceStepFlash(s, 180);  // 200 ms since tick 0 have passed at 1000: on, wheel 194 -> 0
    EXPECT_EQ(d.GetLedColor(0), (LedColor{100, 50, 10, 255}));
    clock.clock.Advance(150);
    d.SequenceStepFlash(s, 0);
    EXPECT_EQ(d.GetLedColor(0).a, 255);
    clock.clock.Advance(50);
    d.SequenceStepFlash(s, 0);
    EXPECT_EQ(d.GetLedColor(0), (LedColor{}));
    // A speed the table does not have never toggles.
    d.SetLightState(State(0, 4, 20));
    clock.clock.Advance(100000);
    d.SequenceStepFlash(s, 0);
    EXPECT_EQ(d.GetLedColor(0), (LedColor{}));
}

}  // namespace
