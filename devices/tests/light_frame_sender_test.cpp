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
    rig.Host().SetDelay(rig.id, 200);  // a slow device: 400 ms a frame
    CLightFrameSender sender(channel);
    const std::size_t before = rig.recorder.TransfersOnThisThread();
    for (BYTE i = 1; i <= 10; ++i) {
        const auto f = Frame(i);
        sender.Submit(f.data(), static_cast<DWORD>(f.size()));
    }
    EXPECT_EQ(rig.recorder.TransfersOnThisThread(), before) << "handing a frame over does not wait for the device";
    ASSERT_TRUE(WaitFor([&] { return rig.Light(12) == Frame(10); }, 20000));
    EXPECT_EQ(rig.recorder.TransfersOnThisThread(), before);
    // The ten were handed over within microseconds; a device busy for 400 ms a frame took the first
    // and the last, and the ones between gave way.
    EXPECT_GE(sender.DroppedCount(), 5u);
    EXPECT_LT(sender.SentCount(), 5u);
}

// With a keep-alive, a frame that repeats the last one is taken again only once the keep-alive has gone
// by, unless the last one did not reach the device whole: its stream failed, or a command had the channel
// and its chunks gave way. Every changed frame is taken at once.
TEST(LightFrameSender, AnUnchangedFrameWaitsForTheKeepAliveUnlessItWentAstray) {
    devtest::HostRig rig("keyboard-1205");
    CDeviceCommandChannel channel;
    ASSERT_TRUE(rig.OpenWired(channel));
    channel.SetTimeouts(50, 50);
    ManualClock clock{1000};
    SetClockForTesting(&clock);
    CLightFrameSender sender(channel, 20);
    sender.SetKeepAlive(1000);
    const auto a = Frame(1), b = Frame(2), c = Frame(3), d = Frame(4);
    enum Trouble { None, Busy, NoAnswer };
    struct Step {
        DWORD advance;
        const std::vector<BYTE>* frame;
        Trouble trouble;
        bool taken;
        const std::vector<BYTE>* shown;  // what the device shows once the worker is done
    };
    const Step steps[] = {
        {0, &a, None, true, &a},       {50, &a, None, false, &a},  {50, &b, None, true, &b},
        {999, &b, None, false, &b},    {1, &b, None, true, &b},    // the keep-alive
        {50, &c, Busy, true, &b},      {50, &c, None, true, &c},   // the busy one went astray
        {50, &d, NoAnswer, true, &c},  {50, &d, None, true, &d},   // so did the failed one
        {50, &d, None, false, &d},     {50, &a, None, true, &a},
    };
    std::uint32_t streams = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "frame " << int((*s.frame)[0]) << " after " << s.advance << " ms");
        clock.Advance(s.advance);
        if (s.trouble == Busy) channel.busy = 1;
        if (s.trouble == NoAnswer) rig.Host().AddFault(rig.id, emu::Fault{emu::FaultKind::NoAnswer, 0x12, 1});
        EXPECT_EQ(sender.Submit(s.frame->data(), static_cast<DWORD>(s.frame->size())), s.taken);
        if (s.taken) ++streams;
        ASSERT_TRUE(WaitFor([&] { return sender.SentCount() + sender.FailedCount() == streams; }));
        channel.busy = 0;
        EXPECT_EQ(rig.Light(12), *s.shown);
    }
    sender.Stop();
    SetClockForTesting(nullptr);
}

// A device opened again shows nothing: the frame it showed before is taken again at once.
TEST(LightFrameSender, AForgottenFrameIsTakenAgain) {
    devtest::HostRig rig("keyboard-1205");
    CDeviceCommandChannel channel;
    ASSERT_TRUE(rig.OpenWired(channel));
    CLightFrameSender sender(channel);
    sender.SetKeepAlive(1000);
    const auto a = Frame(1);
    EXPECT_TRUE(sender.Submit(a.data(), static_cast<DWORD>(a.size()), 5000));
    ASSERT_TRUE(WaitFor([&] { return sender.SentCount() == 1; }));
    EXPECT_EQ(sender.KeepAliveDueIn(5400), 600u);
    sender.Forget();
    EXPECT_EQ(sender.KeepAliveDueIn(5400), 0u);
    EXPECT_TRUE(sender.Submit(a.data(), static_cast<DWORD>(a.size()), 5400));
    sender.Stop();
}

// The back-off is long (2 s) against what is measured (0.5 s): a caller held by it, or a stop that
// waits it out, takes longer than that whatever the machine's load.
TEST(LightFrameSender, AFailedStreamBacksOffOnTheWorker) {
    constexpr DWORD kBackoffMs = 2000;
    CDeviceCommandChannel channel;
    channel.open = 1;  // open flag without an interface: every write fails
    CLightFrameSender sender(channel, kBackoffMs);
    const auto f = Frame(1);
    const auto firstAt = Clock::now();
    sender.Submit(f.data(), static_cast<DWORD>(f.size()));
    ASSERT_TRUE(WaitFor([&] { return sender.FailedCount() == 1; }));
    const auto failedAt = Clock::now();
    for (int i = 0; i < 5; ++i) sender.Submit(f.data(), static_cast<DWORD>(f.size()));
    EXPECT_LT(Clock::now() - failedAt, std::chrono::milliseconds(500)) << "the caller waited out the back-off";
    EXPECT_EQ(sender.FailedCount(), 1u) << "still backing off";
    ASSERT_TRUE(WaitFor([&] { return sender.FailedCount() == 2; }, 20000));
    EXPECT_GE(Clock::now() - firstAt, std::chrono::milliseconds(kBackoffMs)) << "the back-off was cut short";
    EXPECT_EQ(sender.FailedCount(), 2u) << "the five frames became one";
    // A stop during the back-off ends it at once.
    sender.Submit(f.data(), static_cast<DWORD>(f.size()));
    ASSERT_TRUE(WaitFor([&] { return sender.FailedCount() == 3; }, 20000));
    const auto stopAt = Clock::now();
    sender.Stop();
    EXPECT_LT(Clock::now() - stopAt, std::chrono::milliseconds(500)) << "the stop waited out the back-off";
    channel.open = 0;
}

// The senders share their streaming threads: a device that does not answer holds up its own frames only.
TEST(LightFrameSender, ADeviceThatDoesNotAnswerHoldsUpNoOtherSender) {
    devtest::HostRig rig("keyboard-1205");
    const int silent = rig.id;
    const int other = rig.Host().Plug("keyboard-1269").at(0);
    CDeviceCommandChannel silentChannel, otherChannel;
    ASSERT_TRUE(rig.OpenWired(silentChannel));
    rig.id = other;
    ASSERT_TRUE(rig.OpenWired(otherChannel));
    silentChannel.SetTimeouts(5000, 5000);
    rig.Host().AddFault(silent, emu::Fault{emu::FaultKind::NoAnswer, 0x12, 1});
    CLightFrameSender stuck(silentChannel), free(otherChannel);
    const auto a = Frame(1), b = Frame(2);
    stuck.Submit(a.data(), static_cast<DWORD>(a.size()));
    ASSERT_TRUE(WaitFor([&] { return !rig.Host().OutputLog(silent).empty(); }));
    free.Submit(b.data(), static_cast<DWORD>(b.size()));
    ASSERT_TRUE(WaitFor([&] { return rig.Light(12) == b; }));
    EXPECT_EQ(stuck.SentCount() + stuck.FailedCount(), 0u) << "the other frame waited for the silent device";
    silentChannel.CloseInterfaces();  // the stream in progress is cut short
    stuck.Stop();
    free.Stop();
}

TEST(LightFrameSender, AClosedChannelGetsNothing) {
    devtest::HostRig rig("keyboard-1205");
    CDeviceCommandChannel channel;
    CLightFrameSender sender(channel);
    const auto f = Frame(3);
    EXPECT_FALSE(sender.Submit(f.data(), static_cast<DWORD>(f.size())));
    EXPECT_FALSE(sender.IsRunning()) << "a worker waits for a channel that is closed";
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(sender.SentCount(), 0u);
    EXPECT_EQ(sender.FailedCount(), 0u);
    EXPECT_EQ(rig.LightReports(), 0);
}

}  // namespace
