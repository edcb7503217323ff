/*
 * Drives a CDeviceCommandChannel against an emulated mouse and its receiver and checks both the
 * result codes and the reports that reached the device. ChannelTest opens the channel on the wired
 * or the wireless path; a test then calls the channel and compares the host's output log and the
 * mouse's memory with what the command should have produced. Faults, delays, stray reports and
 * lost reach are set on the host beforehand. The logs grow through a test, so counts are either
 * totals or differences from an earlier count.
 */
#include "device_io/command_channel.h"

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <numeric>
#include <thread>

#include "device_io/tests/channel_rig.h"

namespace {

using Clock = std::chrono::steady_clock;
using emu::FaultKind;

// The offset lies low byte first in bytes 5 and 6: 1080 is 0x0438 and travels as 38 04.
std::uint16_t Offset(const emu::Report& r) { return static_cast<std::uint16_t>(r[5] | (r[6] << 8)); }
bool CheckValueOk(const emu::Report& r) {
    return emu::VirtualDevice::CheckValue(r) == static_cast<std::uint16_t>(r[1] | (r[2] << 8));
}

// Holds one host and one channel per test. The rig is declared before the channel because the
// channel is built with the rig's backend pointer; the backend is thereby created first and
// destroyed last.
class ChannelTest : public ::testing::Test {
protected:
    ChannelTest() : ch(rig.backend.get()) {}
    void OpenWired() {
        // A failed ASSERT returns from this helper only. The test itself goes on, with the channel
        // not marked open.
        ASSERT_TRUE(ch.wiredInterface.OpenHidDevice(rig.CommandPath(rig.mouse), 1, 1, 1, 0));
        ch.open = 1;
    }
    void OpenWireless() {
        ASSERT_TRUE(ch.wirelessInterface.OpenHidDevice(rig.CommandPath(rig.receiver), 1, 1, 1, 0));
        // Type 2 selects the receiver; types 0, 1 and 3 leave the channel wired with chunks of 56.
        ch.SetConnectionType(2);
        ch.open = 1;
    }
    // Follows the channel's present connection, so after a change from wired to wireless it shows
    // the receiver's log instead of the mouse's.
    std::vector<emu::Report> Sent() { return rig.Log(ch.wireless ? rig.receiver : rig.mouse); }
    std::vector<std::uint8_t> Mem(const char* name) { return *rig.Host().Dump(rig.mouse, name); }

    HostRig rig;
    CDeviceCommandChannel ch;
};

TEST(CommandReportTest, CheckValueIsTheLow16BitsOfTheSumLowByteFirst) {
    BYTE r[64] = {};
    // The report id is not part of the sum: with this 4 added the result would be 0x1238.
    r[0] = 4;
    r[3] = 0x46;
    std::fill(r + 8, r + 8 + 18, 0xFF);  // 0x46 + 18 x 0xFF = 0x1234
    CommandReport::SetCheckValue(r);
    EXPECT_EQ(r[1], 0x34);
    EXPECT_EQ(r[2], 0x12);
}

TEST_F(ChannelTest, RequestsArePaddedOrCutTo64Bytes) {
    OpenWired();
    BYTE reply[64];
    std::vector<BYTE> shortReq = {4, 0, 0, 0x1C, 0, 0, 0, 0, 9, 9};
    // Filled with 0x5A so that byte 63 of the cut report can be told from zero padding.
    std::vector<BYTE> longReq(80, 0x5A);
    longReq[0] = 4;
    longReq[3] = 0x1C;
    EXPECT_EQ(ch.Transact(shortReq.data(), 10, reply, 64, nullptr), 1);
    EXPECT_EQ(ch.Transact(longReq.data(), 80, reply, 64, nullptr), 1);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0][9], 9);
    EXPECT_TRUE(std::all_of(sent[0].begin() + 10, sent[0].end(), [](BYTE b) { return b == 0; }));
    EXPECT_EQ(sent[1][63], 0x5A) << "the 64th byte is the last one sent";
}

TEST_F(ChannelTest, DeviceInformationInChunksOf56Or24) {
    std::array<BYTE, 45> info{};
    struct Case { bool wireless; std::vector<std::pair<int, int>> chunks; };
    // 45 bytes fit into one wired report of up to 56; over the receiver they need 24 at offset 0
    // and the remaining 21 at offset 24.
    const Case cases[] = {{false, {{45, 0}}}, {true, {{24, 0}, {21, 24}}}};
    for (const auto& c : cases) {
        if (c.wireless) OpenWireless(); else OpenWired();
        // Both passes use the same array. Refilling it keeps the second comparison from passing on
        // bytes left by the first.
        info.fill(0xEE);
        ASSERT_EQ(ch.ReadDeviceInfo(info.data()), 1);
        auto sent = Sent();
        ASSERT_EQ(sent.size(), c.chunks.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i][3], 0x03);
            EXPECT_EQ(sent[i][4], c.chunks[i].first);
            EXPECT_EQ(Offset(sent[i]), c.chunks[i].second);
            EXPECT_TRUE(CheckValueOk(sent[i]));
        }
        EXPECT_EQ(std::vector<BYTE>(info.begin(), info.end()), Mem("info"));
    }
}

TEST_F(ChannelTest, ProfileTableChunksCarryThePreviousTailAndLandAtTheSlot) {
    OpenWired();
    ASSERT_EQ(ch.SetDataSize(312), 1);
    std::vector<BYTE> table(512);
    std::iota(table.begin(), table.end(), 1);
    ASSERT_EQ(ch.WriteProfileTable(table.data(), 2, 512), 1);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 6u);
    // Slot 2 begins at 2 x 512 = 1024, and each chunk moves on by 56. The data size of 312 makes
    // five full chunks and one of 32, although the caller passes 512.
    const int offsets[] = {1024, 1080, 1136, 1192, 1248, 1304};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Offset(sent[i]), offsets[i]);
        EXPECT_EQ(sent[i][4], i < 5 ? 56 : 32);
        EXPECT_TRUE(CheckValueOk(sent[i]));
    }
    // Behind the 32 bytes of the last chunk the fifth chunk's bytes are still in the report.
    EXPECT_TRUE(std::equal(sent[5].begin() + 8 + 32, sent[5].end(), sent[4].begin() + 8 + 32));
    auto keys = Mem("keytable");
    EXPECT_TRUE(std::equal(table.begin(), table.begin() + 312, keys.begin() + 1024));
    // The byte just behind the 312 written ones is table[312] in the source, which is not zero, so
    // a write that ran too far would show here.
    EXPECT_EQ(keys[1024 + 312], 0) << "nothing past the data size";
    EXPECT_EQ(rig.Host().BadChecksums(rig.mouse), 0u);

    EXPECT_EQ(ch.WriteProfileTable(table.data(), 10, 512), kResultBadProfile);
    // As an unsigned index -1 becomes the largest value, so the check at the upper end has to
    // refuse it too.
    EXPECT_EQ(ch.WriteProfileTable(table.data(), static_cast<unsigned>(-1), 512), kResultBadProfile);
    EXPECT_EQ(Sent().size(), 6u) << "a bad profile index sends nothing";
}

TEST_F(ChannelTest, ReadsComeBackAtTheirPositions) {
    OpenWired();
    ch.SetDataSize(312);
    std::vector<BYTE> bytes(512, 0xEE);
    ASSERT_EQ(ch.ReadKeyByteTable(bytes.data()), 1);
    // 312 / 3 = 104 bytes are read, indexes 0 to 103; the 0xEE fill shows that the next byte was
    // left alone.
    EXPECT_EQ(bytes[103], 103);
    EXPECT_EQ(bytes[104], 0xEE) << "a third of the data size";
    std::vector<BYTE> settings(100);
    std::iota(settings.begin(), settings.end(), 0);
    // 74 bytes take two chunks, 56 and 18, so the round trip also checks that the second part
    // lands behind the first.
    ASSERT_EQ(ch.WriteSettings(settings.data(), 74, 256), 1);
    std::vector<BYTE> back(74);
    ASSERT_EQ(ch.ReadSettings(back.data(), 74, 256), 1);
    EXPECT_TRUE(std::equal(back.begin(), back.end(), settings.begin()));
    std::vector<BYTE> keys(312);
    ASSERT_EQ(ch.ReadKeyTable(keys.data()), 1);
    EXPECT_EQ(keys[0], 0x10);
}

TEST_F(ChannelTest, ResultCodes) {
    struct Case { const char* what; FaultKind kind; int expected; };
    const Case faults[] = {
        {"status 0xFF", FaultKind::StatusFF, kResultStatusFF},
        {"status 0xFE", FaultKind::StatusFE, kResultStatusFE},
        {"no answer", FaultKind::NoAnswer, kResultNotSent},
        {"write time-out", FaultKind::WriteTimeout, kResultNotWritten},
    };
    OpenWired();
    // Short time-outs keep the faults that end in waiting from holding up the test.
    ch.SetTimeouts(50, 50);
    std::vector<BYTE> data(74, 1);
    for (const auto& f : faults) {
        rig.Host().AddFault(rig.mouse, {f.kind, 0x06, 1});
        // The fault is spent on this write. The same write straight afterwards must succeed, which
        // shows that an error leaves no state behind in the channel.
        EXPECT_EQ(ch.WriteSettings(data.data(), 74, 0), f.expected) << f.what;
        EXPECT_EQ(ch.WriteSettings(data.data(), 74, 0), 1) << "nothing stays broken after " << f.what;
    }
    rig.Host().AddFault(rig.mouse, {FaultKind::StatusFF, 0x06, 1});
    auto before = Sent().size();
    EXPECT_EQ(ch.WriteSettings(data.data(), 74, 0), kResultStatusFF);
    // The 74 bytes would need two reports; one more in the log means that the second was held back
    // after the first was refused.
    EXPECT_EQ(Sent().size(), before + 1) << "the first failing chunk ends the command";

    BYTE status[6];
    rig.Host().AddFault(rig.mouse, {FaultKind::StatusFE, 0x1A, 1});
    EXPECT_EQ(ch.ReadStatus(status, 6, 0), kResultStatusFE);

    ch.calibrating = 1;
    // The count is taken before both calls and grows by one, so the refused BeginSession sent
    // nothing and the single report is the calibration's.
    before = Sent().size();
    EXPECT_EQ(ch.BeginSession(), kResultNotSent);
    EXPECT_EQ(ch.StartCalibration(), 1) << "calibration goes out while calibrating";
    EXPECT_EQ(Sent().size(), before + 1);
    EXPECT_EQ(rig.Host().Snapshot(rig.mouse)->calibrations, 1u);
    ch.calibrating = 0;
    ch.open = 0;
    EXPECT_EQ(ch.BeginSession(), kResultNotSent);
    EXPECT_EQ(ch.ReadSettings(status, 6, 0), kResultNotSent);
}

// Takes the mouse out of reach and back again on one open channel, which must recover without
// being reopened.
TEST_F(ChannelTest, ReceiverOutOfReach) {
    OpenWireless();
    EXPECT_EQ(ch.QueryWirelessLink(), 1);
    rig.Host().SetInReach(rig.receiver, false);
    EXPECT_EQ(ch.BeginSession(), kResultOutOfReach);
    EXPECT_EQ(ch.QueryWirelessLink(), 0);
    rig.Host().SetInReach(rig.receiver, true);
    EXPECT_EQ(ch.BeginSession(), 1);

    CDeviceCommandChannel wired(rig.backend.get());
    EXPECT_EQ(wired.QueryWirelessLink(), 1) << "a wired channel needs no link test, even closed";
}

TEST_F(ChannelTest, StrayRepliesAreSkippedOnce) {
    OpenWired();
    // Byte 3 is the command, and an answer is accepted by finding the same byte in it. The strays
    // below differ from 0x1C there.
    BYTE req[64] = {4, 0, 0, 0x1C};
    CommandReport::SetCheckValue(req);
    BYTE reply[64];
    std::vector<std::uint8_t> stray(64, 0);
    stray[0] = 4;
    stray[3] = 0xAA;  // on a wired link 0xAA is just another stray report
    // Queued before the request goes out, so the channel meets the stray before its own answer.
    rig.Host().SendReport(rig.mouse, 3, stray);
    EXPECT_EQ(ch.Transact(req, 64, reply, 64, nullptr), 1);
    EXPECT_EQ(reply[3], 0x1C);

    stray[3] = 0x12;
    rig.Host().SendReport(rig.mouse, 3, stray);
    rig.Host().SendReport(rig.mouse, 3, stray);
    EXPECT_EQ(ch.Transact(req, 64, reply, 64, nullptr), 1) << "late answers of other requests are read through";
    EXPECT_EQ(reply[3], 0x1C) << "the answer is this request's, not a stray's";
    EXPECT_EQ(ch.BeginSession(), 1) << "nothing of the last request is left for the next";

    // A device whose replies never echo: no answer, not a foreign reply taken as one.
    rig.Host().AddFault(rig.mouse, {emu::FaultKind::WrongEcho, -1, -1});
    // The result is the one for a missing answer, since no reply with the right command byte ever
    // comes.
    EXPECT_EQ(ch.Transact(req, 64, reply, 64, nullptr), kResultNotSent);
}

// A link test that timed out leaves its answer (0xAA with the link's mark) for a later request: that
// request skips it and takes its own answer, where a receiver that lost its mouse answers 0xAA without it.
TEST_F(ChannelTest, ALateLinkAnswerIsNoLossOfTheMouse) {
    OpenWireless();
    std::vector<std::uint8_t> late(64, 0);
    late[0] = 4;
    late[3] = 0xAA;
    // This byte is the mark. The second report below differs from this one in nothing else, so it
    // alone decides between a late answer and a lost mouse.
    late[8] = 0xFF;
    rig.Host().SendReport(rig.receiver, 3, late);
    EXPECT_EQ(ch.BeginSession(), 1) << "the late link answer is read through";
    late[8] = 0x00;
    rig.Host().SendReport(rig.receiver, 3, late);
    EXPECT_EQ(ch.BeginSession(), kResultOutOfReach) << "0xAA without the mark: the receiver cannot reach its mouse";
}

TEST_F(ChannelTest, TimeOutsAre1000WiredAnd5000Wireless) {
    // The host holds each report 1100 ms: longer than the wired time-out, shorter than the wireless one.
    OpenWired();
    rig.Host().SetDelay(rig.mouse, 1100);
    auto t0 = Clock::now();
    EXPECT_EQ(ch.BeginSession(), kResultNotWritten);
    // Only a lower bound is checked, so a slow machine cannot fail the test.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(1000));

    OpenWireless();
    // Delays are set per device: the one given to the mouse above does not slow the receiver.
    rig.Host().SetDelay(rig.receiver, 1100);
    EXPECT_EQ(ch.BeginSession(), 1);
}

TEST_F(ChannelTest, LightStreamGivesWayAndSkipsTheReceiver) {
    OpenWired();
    std::vector<BYTE> frame(396, 7);
    ASSERT_EQ(ch.StreamLightData(frame.data(), 396), 1);
    auto sent = Sent();
    // 396 = 7 x 56 + 4, hence eight reports, the last with 4 bytes at offset 392.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[7][4], 4);
    EXPECT_EQ(Offset(sent[7]), 392);
    EXPECT_EQ(rig.Host().Snapshot(rig.mouse)->lightReports, 8u);

    // A busy channel reports success but sends nothing; the log length checked at the end is still
    // 8. The flag is cleared before going wireless so that the receiver case is shown on its own.
    ch.busy = 1;
    EXPECT_EQ(ch.StreamLightData(frame.data(), 396), 1);
    ch.busy = 0;
    OpenWireless();
    EXPECT_EQ(ch.StreamLightData(frame.data(), 396), 1);
    EXPECT_EQ(rig.Log(rig.mouse).size(), 8u);
    EXPECT_TRUE(rig.Log(rig.receiver).empty());
}

// A stream on another thread (the light output's worker) and the commands of this one share the link:
// no request's answer is ever taken by the other.
TEST_F(ChannelTest, AStreamOnAnotherThreadNeverTakesACommandsAnswer) {
    OpenWired();
    rig.Host().SetDelay(rig.mouse, 1);  // answers a report time later, as on the bus
    std::vector<BYTE> frame(396, 7);
    // Both are atomic because the streaming thread and this one use them at the same time.
    std::atomic<bool> done{false};
    std::atomic<int> streamFailures{0};
    std::thread stream([&] {
        while (!done) streamFailures += ch.StreamLightData(frame.data(), 396) != 1;
    });
    int failures = 0;
    for (int i = 0; i < 100; ++i) {
        BYTE b[8] = {};
        // Failures are counted and checked once after the loop, so a broken link gives one message
        // instead of a hundred.
        failures += ch.ReadSettings(b, sizeof b, 0) != 1;
    }
    done = true;
    // The thread uses the channel, the frame and the counters by reference, so it must have ended
    // before the counts are judged and the test leaves.
    stream.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(streamFailures.load(), 0);
}

TEST_F(ChannelTest, SmallSettersAndStatus) {
    // A refused size leaves the old value in place: 513 is one more than the 512 that stays.
    EXPECT_EQ(ch.SetDataSize(513), 0);
    EXPECT_EQ(ch.dataSize, 512);
    EXPECT_EQ(ch.SetDataSize(90), 1);
    for (int type : {0, 1, 3}) {
        ch.SetConnectionType(type);
        EXPECT_EQ(ch.wireless, 0);
        EXPECT_EQ(ch.chunkSize, 56);
    }
    ch.open = 1;
    // Giving the channel an identity takes back the open mark set one line above, so it has to be
    // opened afterwards.
    ch.SetIdentity(0, 0, 0x92, 0xFF1C);
    EXPECT_EQ(ch.IsOpen(), 0);

    OpenWired();
    std::vector<BYTE> out(64, 0xEE);
    // 60 bytes are asked for, but a status read is a single report and is cut to 56.
    ASSERT_EQ(ch.ReadStatus(out.data(), 60, 0), 1);
    EXPECT_EQ(out[0], 80);
    EXPECT_EQ(out[56], 0xEE) << "never more than 56 bytes";
    EXPECT_EQ(Sent().back()[4], 56);

    auto t0 = Clock::now();
    ch.open = 0;
    // Even on a closed channel ending a session takes its pause of at least 10 ms.
    ch.EndSession(1);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(10));
}

TEST_F(ChannelTest, CommandsOfTwoThreadsDoNotInterleave) {
    OpenWired();
    // 560 bytes are ten chunks of 56, so the two writes make twenty reports. The fill value marks
    // the writer, and the second write starts at 1024 to keep the two areas apart.
    std::vector<BYTE> a(560, 0xA1), b(560, 0xB2);
    std::thread t1([&] { EXPECT_EQ(ch.WriteSettings(a.data(), 560, 0), 1); });
    std::thread t2([&] { EXPECT_EQ(ch.WriteSettings(b.data(), 560, 1024), 1); });
    t1.join();
    t2.join();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 20u);
    // Either thread may win the lock, so each run of ten is compared with its own first report and
    // not with a fixed value.
    for (int i = 1; i < 10; ++i) EXPECT_EQ(sent[i][8], sent[0][8]) << "chunk " << i;
    for (int i = 11; i < 20; ++i) EXPECT_EQ(sent[i][8], sent[10][8]) << "chunk " << i;
}

TEST_F(ChannelTest, AnotherThreadsEndSessionDoesNotCloseTheSequence) {
    OpenWired();
    ASSERT_EQ(ch.BeginSession(), 1);
    // 99 stands for no call yet, so the checks below cannot pass unless the thread has stored a
    // result.
    int other = 99;
    std::thread([&] { other = ch.EndSession(1); }).join();
    EXPECT_EQ(other, kResultNotSent);
    // Asked of the device itself, which shows that the refused call did not reach it as an end of
    // session.
    EXPECT_TRUE(rig.Host().Snapshot(rig.mouse)->sessionOpen);
    EXPECT_EQ(ch.EndSession(1), 1);
    EXPECT_FALSE(rig.Host().Snapshot(rig.mouse)->sessionOpen);
    std::thread([&] { other = ch.EndSession(1); }).join();
    EXPECT_EQ(other, 1) << "with no sequence open any thread may end";
}

TEST_F(ChannelTest, CloseOrUnplugEndsAWaitingTransaction) {
    OpenWired();
    ch.SetTimeouts(30000, 30000);  // a transaction that waited out its time-out takes six times the bound
    struct Case { const char* what; std::function<void()> act; };
    const Case cases[] = {
        {"close from another thread", [&] { CSingleLock l(&ch.inputLock, TRUE); ch.wiredInterface.CloseHidDevice(); }},
        {"unplug", [&] { rig.Host().Unplug(rig.mouse); }},
    };
    for (const auto& c : cases) {
        // The first case closes the interface, so each pass has to open it again.
        OpenWired();
        rig.Host().AddFault(rig.mouse, {FaultKind::NoAnswer, -1, 1});
        std::thread actor([&] {
            // Gives the main thread time to send its request and begin waiting before the link
            // goes away.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            c.act();
        });
        auto t0 = Clock::now();
        EXPECT_EQ(ch.BeginSession(), kResultNotSent) << c.what;
        // Well below the 30000 ms time-out, so the return must come from the close or unplug and
        // not from the wait running out.
        EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(5000)) << c.what;
        actor.join();
    }
}

}  // namespace
