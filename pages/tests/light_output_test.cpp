/*
 * Checks how LED colours become device light frames and when those frames go out. The builders
 * move LEDs to device positions of three bytes and scale the colours by alpha, as value * alpha /
 * 256 rounded down. One test then sends built frames through CLightOutputWorkers over an open
 * command channel and reads back what the host device holds. The timing tests pass clock values in
 * as arguments, so they need no real waiting.
 */
#include "pages/light_output.h"

#include <gtest/gtest.h>

#include <set>

#include "devices/tests/host_rig.h"

namespace {

TEST(LightOutput, KeyboardFrameTakesPremultipliedColoursInDeviceOrder) {
    std::set<int> positions;
    for (auto p : KeyboardLedOrder) {
        // LEDs without a position share one marker value, so they must be skipped before the check
        // for duplicates.
        if (p != kNoKeyboardPosition) {
            EXPECT_TRUE(positions.insert(p).second) << p;
        }
    }
    EXPECT_EQ(positions.size(), 109u);
    EXPECT_EQ(*positions.begin(), 1);
    EXPECT_EQ(*positions.rbegin(), 130);

    std::array<LedRgba, 126> leds{};
    leds.fill({255, 255, 255, 255});
    leds[16] = {9, 9, 9, 255};  // no position
    leds[3] = {255, 128, 0, 128};
    const auto frame = BuildKeyboardFrame(leds);
    // The lowest position in use is 1, so the three bytes of position 0 stay dark even with white
    // LEDs.
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[2], 0);
    // LED 3 sits at position 4: 255 * 128 / 256 gives 127 and 128 * 128 / 256 gives 64.
    EXPECT_EQ((std::array<int, 3>{frame[4 * 3], frame[4 * 3 + 1], frame[4 * 3 + 2]}), (std::array<int, 3>{127, 64, 0}));
    // LED 16's 9 at alpha 255 would be stored as 8, a value no other LED here produces.
    for (std::uint8_t b : frame) EXPECT_NE(b, 8);  // LED 16's colour went nowhere
    EXPECT_EQ(frame[130 * 3], 254);                // LED 117
}

TEST(LightOutput, MouseFrameDropsLed12AndTheFrameArraysTail) {
    std::array<LedRgba, 26> leds{};
    // Red i + 1 at alpha 255 scales down to i, so a lit position reads back the number of its
    // source LED.
    for (std::size_t i = 0; i < leds.size(); ++i) leds[i] = {static_cast<std::uint8_t>(i + 1), 0, 0, 255};
    const auto frame = BuildMouseFrame(leds);
    EXPECT_EQ(frame[12 * 3], 0);
    EXPECT_EQ(frame[13 * 3], 13);  // LED 13 over LED 12
    EXPECT_EQ(frame[23 * 3], 23);
    EXPECT_EQ(frame[11 * 3], 11);

    const LedRgba game = GameModeLed(0xFF102030, 2);
    // The alpha of 100 comes from the level argument 2, not from the colour's top byte.
    EXPECT_EQ(game, (LedRgba{0x10, 0x20, 0x30, 100}));
    // Red lands in the low byte, blue in the middle and green on top; alpha is dropped.
    EXPECT_EQ(PreviewColour({1, 2, 3, 4}), 0x020301u);

    std::array<LedRgba, 15> pad{};
    pad.fill({200, 100, 50, 255});
    const auto padFrame = BuildMousePadFrame(pad);
    EXPECT_EQ(padFrame.size(), 24u);
    EXPECT_EQ(padFrame[21], 199);
}

// Frames handed to the output workers reach the host devices of the device host as they show them.
TEST(LightOutput, HostDevicesKeepTheLastStreamedFrame) {
    struct DeviceCase {
        const char* product;
        std::vector<std::uint8_t> frame;
    };
    std::array<LedRgba, 126> keys{};
    keys.fill({255, 128, 0, 128});
    std::array<LedRgba, 26> mouse{};
    mouse.fill({0, 0, 255, 255});
    std::array<LedRgba, 12> hub{};
    hub.fill({10, 200, 30, 175});
    std::array<LedRgba, 15> pad{};
    pad.fill({255, 255, 255, 30});
    const auto kf = BuildKeyboardFrame(keys);
    const auto mf = BuildMouseFrame(mouse);
    const auto hf = BuildHubFrame(hub);
    // Byte 34 is LED 11's green: 200 * 175 / 256 gives 136, where dividing by 255 would give 137.
    EXPECT_EQ(hf[3 * 11 + 1], 136);
    const auto pf = BuildMousePadFrame(pad);
    const DeviceCase cases[] = {{"host-keyboard", {kf.begin(), kf.end()}},
                                {"host-mouse", {mf.begin(), mf.end()}},
                                {"host-pad", {pf.begin(), pf.end()}},
                                {"host-hub", {hf.begin(), hf.end()}}};
    for (const DeviceCase& c : cases) {
        devtest::HostRig rig(c.product);
        CDeviceCommandChannel channel, unused;
        ASSERT_TRUE(rig.OpenWired(channel)) << c.product;
        // All four outputs share the one open channel, so the keyboard worker can carry any
        // device's frame.
        CLightOutputWorkers workers(channel, channel, channel, channel);
        workers.keyboard.Submit(c.frame.data(), static_cast<DWORD>(c.frame.size()));
        // The worker sends on its own time, so the device is read only once the send is counted.
        ASSERT_TRUE(devtest::WaitFor([&] { return workers.keyboard.SentCount() == 1; })) << c.product;
        EXPECT_EQ(rig.Light(c.frame.size()), c.frame) << c.product;
        workers.StopAll();
    }
}

// An unchanged frame goes out again once a second, each device on its own.
TEST(LightOutput, AnUnchangedFrameIsResentOnlyAtTheKeepAlive) {
    devtest::HostRig rig("host-hub");
    CDeviceCommandChannel channel;
    ASSERT_TRUE(rig.OpenWired(channel));
    CLightOutputWorkers workers(channel, channel, channel, channel);
    const std::uint8_t a[3] = {1, 2, 3}, b[3] = {1, 2, 4};
    EXPECT_TRUE(workers.Offer(CLightOutputWorkers::Hub, a, 3, 1000));
    EXPECT_FALSE(workers.Offer(CLightOutputWorkers::Hub, a, 3, 1005));
    EXPECT_TRUE(workers.Offer(CLightOutputWorkers::Mouse, a, 3, 1005));
    EXPECT_TRUE(workers.Offer(CLightOutputWorkers::Hub, b, 3, 1010));
    // The changed frame went out at 1010 and is due again at 2010, which leaves 500 ms at 1510.
    EXPECT_EQ(workers.ResendDueIn(CLightOutputWorkers::Hub, 1510), 500u);
    EXPECT_FALSE(workers.Offer(CLightOutputWorkers::Hub, b, 3, 2009));
    EXPECT_TRUE(workers.Offer(CLightOutputWorkers::Hub, b, 3, 2010));
    workers.StopAll();
}

}  // namespace

namespace {

// An output with nothing to do sleeps its idle time or until its frame is due again, then on to the next
// point of the wired rows' 50 ms poll grid, so that one wake of the window serves both.
TEST(LightOutput, AnIdleOutputSleepsToTheRowsPollGrid) {
    struct Case {
        DWORD now;
        ULONGLONG resendDueIn;
        UINT delay;
    };
    // From 1003 the idle 100 ms ends at 1103 and rounds up to 1150, hence 147. A resend due in 20
    // ms gives 1023, then 1050, while one due in 900 ms does not lengthen the sleep. In the last
    // case the clock wraps: the sleep ends at 84 and rounds up to 100.
    for (const Case& c : {Case{1000, 0, 100}, Case{1003, 0, 147}, Case{1049, 0, 101}, Case{1003, 20, 47},
                          Case{1003, 2, 47}, Case{1000, 900, 100}, Case{0xFFFFFFF0u, 0, 116}}) {
        const UINT delay = CLightOutputPace::IdleDelay(c.now, c.resendDueIn);
        EXPECT_EQ(delay, c.delay) << c.now << " " << c.resendDueIn;
        EXPECT_EQ((c.now + delay) % 50, 0u) << c.now;
    }
}

}  // namespace
