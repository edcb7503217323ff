// The main window on an in-process device host with the host keyboard plugged: key input reports of the
// keyboard reach its light thread's ripple and glow, and the frames the keyboard is streamed show them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "app/tests/host_window_fixture.h"
#include "emulator/local_host.h"
#include "pages/host_device_settings.h"
#include "pages/light_output.h"
#include "platform/hid/hid_backend.h"
#include "platform/hid/host/host_backend.h"

namespace {

using apptest::PumpUntil;

// The real clock without the light threads' start delay.
class NoStartDelay final : public LightClock {
public:
    DWORD Wait(HANDLE stop, HANDLE wake, DWORD ms) override {
        return SystemLightClock().Wait(stop, wake, ms == LightThreadParamsOf(LightThreadKind::Keyboard).startDelay ? 0 : ms);
    }
    ULONGLONG NowMs() override { return SystemLightClock().NowMs(); }
};

class KeyboardEffectsWindowTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath(), kOptions));
        keyboard = local.Host().Plug("host-keyboard").at(0);
        wnd = new CMainWnd();
        wnd->LightEngine().SetClock(&clock);
        ASSERT_TRUE(StartMainWindow());
        // The channel-opened read-back maps the keyboard's keys to its LEDs.
        ASSERT_TRUE(PumpUntil([&] { return wnd->KeyboardChannel().IsOpen() && wnd->KeyboardKeyIndexByLed[72] != kNoKeyIndex; }))
            << "channel open " << wnd->KeyboardChannel().IsOpen() << ", key count " << int(HostSettings().keyboardDeviceInfo[5]);
    }
    void TearDown() override { EndHost(); }
    // The real desktop layer, the device host reached through the test's backend alone.
    static constexpr apptest::HostWindowOptions kOptions{.nullDesktop = false, .hostEnvironment = false, .webcamIdle = false};

    void Light(std::uint8_t mode, std::uint8_t speed) {
        DeviceLightState r;
        r.mode = mode, r.brightness = 4, r.speed = speed, r.direction = 1;
        r.red = 0, r.green = 0, r.blue = 200;
        StoreLightRecord(HostSettings().keyboardLight.light, r);
        wnd->LightEngine().NotifyChanged();
    }
    void Key(int led, bool press) {
        const int position = wnd->KeyboardKeyIndexByLed[static_cast<std::size_t>(led)];
        ASSERT_NE(position, kNoKeyIndex) << led;
        ASSERT_TRUE(local.Host().SendInput(keyboard, static_cast<std::uint16_t>((press ? 0x500 : 0x600) + position)));
    }
    // The blue byte the keyboard last received for an LED.
    int Streamed(int led) {
        const auto frame = *local.Host().Dump(keyboard, "light");
        return frame[KeyboardLedOrder[static_cast<std::size_t>(led)] * 3u + 2];
    }

    emu::LocalHost local;
    NoStartDelay clock;
    int keyboard = 0;
};

}  // namespace

// A press starts a ripple at the key's LED that the streamed frames show there, then on the ring around it.
TEST_F(KeyboardEffectsWindowTest, AKeyPressRipplesThroughTheStreamedFrames) {
    Light(3, 0);
    ASSERT_TRUE(PumpUntil([&] { return wnd->LightOutputWorkers().keyboard.SentCount() > 2; }));
    QTest::qWait(50);
    EXPECT_EQ(Streamed(72), 0);
    Key(72, true);
    bool centre = false, ring = false;
    EXPECT_TRUE(PumpUntil([&] {
        centre = centre || Streamed(72) > 0;
        ring = ring || (centre && Streamed(71) > 0 && Streamed(73) > 0);
        return centre && ring;
    })) << centre << ring;
    Key(72, false);
}

// A held key glows with its neighbours; released, both fade out.
TEST_F(KeyboardEffectsWindowTest, AHeldKeyGlowsUntilItIsReleased) {
    Light(6, 2);
    Key(72, true);
    EXPECT_TRUE(PumpUntil([&] { return Streamed(72) == 200 * 254 >> 8 && Streamed(51) > 0; }));
    QTest::qWait(100);
    EXPECT_EQ(Streamed(72), 200 * 254 >> 8);
    Key(72, false);
    EXPECT_TRUE(PumpUntil([&] { return Streamed(72) == 0 && Streamed(51) == 0; }));
}

// The keyboard leaves and comes back: its listener, asleep while the channel was closed, reads its keys
// again once it opens.
TEST_F(KeyboardEffectsWindowTest, KeysRippleAgainOnceTheKeyboardIsBack) {
    Light(3, 0);
    ASSERT_TRUE(local.Host().Unplug(keyboard));
    ASSERT_TRUE(PumpUntil([&] { return !wnd->KeyboardChannel().IsOpen(); }));
    QTest::qWait(200);  // the listener and the light thread go to sleep on the closed channels
    ASSERT_TRUE(local.Host().Replug(keyboard));
    ASSERT_TRUE(PumpUntil([&] {
        return wnd->KeyboardChannel().IsOpen() && wnd->LightOutputWorkers().keyboard.SentCount() > 2;
    }));
    Key(72, true);
    EXPECT_TRUE(PumpUntil([&] { return Streamed(72) > 0; }));
    Key(72, false);
}
