#include "devices/light_frame_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "devices/tests/host_rig.h"
#include "platform/win/time.h"

namespace {

using Clock = std::chrono::steady_clock;
using devtest::WaitFor;

std::vector<BYTE> Frame(BYTE seed, std::size_t n = 12) {
    std::vector<BYTE> f(n);
    for (std::size_t i = 0; i < n; ++i) f[i] = static_cast<BYTE>(seed + i);
    return f;
}

TEST(LightFrameSender, FramesReachTheDeviceAsTheyWereGiven) {
    devtest::HostRig rig("keyboard-1205");
    CDeviceCommandChannel channel;
    ASSERT_TRUE(rig.OpenWired(channel));
    CLightFrameSender sender(channel);
    const auto frame = Frame(0x40, 120);  // three chunks of a wired stream
    sender.Submit(frame.data(), static_cast<DWORD>(frame.size()));
    ASSERT_TRUE(WaitFor([&] { return sender.SentCount() == 1; }));
    EXPECT_EQ(rig.Light(frame.size()), frame);
    int streamed = 0;
    for (const auto& r : rig.Host().OutputLog(rig.id)) streamed += r[3] == 0x12;
    EXPECT_EQ(streamed, 3);
    sender.Stop();
    EXPECT_FALSE(sender.IsRunning());
}

TEST(LightFrameSender, OnlyTheLatestFrameWaitsAndTheCallerIsNeverHeld) {
    devtest::HostRig rig("keyboard-1205");
    CDeviceCommandChannel channel;
    ASSERT_TRUE(rig.OpenWired(channel));
    rig.Host().SetDelay(rig.id, 60);  // a slow device: well over 100 ms per frame
    CLightFrameSender sender(channel);
    const auto begin = Clock::now();
    for (BYTE i = 1; i <= 10; ++i) {
        const auto f = Frame(i);
        sender.Submit(f.data(), static_cast<DWORD>(f.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(100)) << "handing a frame over does not wait for the device";
    ASSERT_TRUE(WaitFor([&] { return rig.Light(12) == Frame(10); }));
    EXPECT_GE(sender.DroppedCount(), 5u);
    EXPECT_LT(sender.SentCount(), 5u);
}

// With a resend pause, a frame that repeats the last one is taken again only once the pause has gone by.
TEST(LightFrameSender, ARepeatedFrameWaitsForTheResendPause) {
    devtest::HostRig rig("keyboard-1205");
    CDeviceCommandChannel channel;
    ASSERT_TRUE(rig.OpenWired(channel));
    ManualClock clock{1000};
    SetClockForTesting(&clock);
    CLightFrameSender sender(channel);
    sender.SetResendPause(100);
    const auto a = Frame(1), b = Frame(2);
    struct Step {
        ULONGLONG advance;
        const std::vector<BYTE>* frame;
        std::uint32_t sent;  // frames streamed after the step
    };
    for (const Step& s : {Step{0, &a, 1}, Step{50, &a, 1}, Step{10, &b, 2}, Step{99, &b, 2}, Step{1, &b, 3}}) {
        clock.Advance(static_cast<DWORD>(s.advance));
        sender.Submit(s.frame->data(), static_cast<DWORD>(s.frame->size()));
        ASSERT_TRUE(WaitFor([&] { return sender.SentCount() == s.sent; })) << s.sent;
    }
    EXPECT_EQ(rig.Light(12), b);
    sender.Stop();
    SetClockForTesting(nullptr);
}

TEST(LightFrameSender, AFailedStreamBacksOffOnTheWorker) {
    CDeviceCommandChannel channel;
    channel.open = 1;  // open flag without an interface: every write fails
    CLightFrameSender sender(channel);
    const auto f = Frame(1);
    sender.Submit(f.data(), static_cast<DWORD>(f.size()));
    ASSERT_TRUE(WaitFor([&] { return sender.FailedCount() == 1; }));
    const auto begin = Clock::now();
    for (int i = 0; i < 5; ++i) sender.Submit(f.data(), static_cast<DWORD>(f.size()));
    EXPECT_LT(Clock::now() - begin, std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(sender.FailedCount(), 1u) << "still backing off";
    ASSERT_TRUE(WaitFor([&] { return sender.FailedCount() == 2; }));
    EXPECT_EQ(sender.FailedCount(), 2u) << "the five frames became one";
    // A stop during the back-off ends it at once.
    sender.Submit(f.data(), static_cast<DWORD>(f.size()));
    ASSERT_TRUE(WaitFor([&] { return sender.FailedCount() == 3; }));
    const auto stopAt = Clock::now();
    sender.Stop();
    EXPECT_LT(Clock::now() - stopAt, std::chrono::milliseconds(150));
    channel.open = 0;
}

TEST(LightFrameSender, AClosedChannelGetsNothing) {
    devtest::HostRig rig("keyboard-1205");
    CDeviceCommandChannel channel;
    CLightFrameSender sender(channel);
    const auto f = Frame(3);
    sender.Submit(f.data(), static_cast<DWORD>(f.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(sender.SentCount(), 0u);
    EXPECT_EQ(sender.FailedCount(), 0u);
    EXPECT_EQ(rig.LightReports(), 0);
}

}  // namespace
