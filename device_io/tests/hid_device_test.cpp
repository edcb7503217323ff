/*
 * Exercises the HID device object against an emulated host: listing paths, opening, timed reads
 * and writes, and unpacking reports into entries. Most tests open a collection of the rig's mouse
 * by path, then transfer reports through it; the unpacking tests also run on a hand-made or parsed
 * descriptor without a device. An open has to come first, since reads on a closed object fail with
 * a count of 0. Several tests use a second thread to close, unplug or abort while a read waits
 * without a time limit, and they join that thread before the device and the rig go out of scope.
 */
#include "device_io/hid_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device_io/tests/channel_rig.h"
#include "platform/hid/tests/descriptors.h"
#include "platform/win/sync.h"

namespace {

using Clock = std::chrono::steady_clock;

// Builds a 64-byte request with the report id in byte 0 and the command in byte 3. The check value
// is set last, so it is worked out from the finished bytes; changing a byte afterwards would leave
// it out of date.
emu::Report Command(BYTE command) {
    emu::Report r{};
    r[0] = 4;
    r[3] = command;
    emu::VirtualDevice::SetCheckValue(r);
    return r;
}

// BeginPathEnumeration takes a new snapshot and NextPath walks it until it returns null. Calling
// NextPath again after the end must give null again, not start over.
TEST(HidDevice, EnumerationListsEveryPathInOrder) {
    HostRig rig;
    CHidDevice dev(rig.backend.get());
    rig.Host().Plug("keyboard-1205");  // twelve interfaces: past the first growth of the list
    ASSERT_TRUE(dev.BeginPathEnumeration());
    std::vector<std::string> seen;
    while (const char* p = dev.NextPath()) seen.push_back(p);
    EXPECT_EQ(seen, rig.Host().EnumeratePaths());
    EXPECT_EQ(seen.size(), 12u);
    EXPECT_EQ(dev.NextPath(), nullptr);

    for (const auto& d : rig.Host().List()) rig.Host().Unplug(d.id);
    // The second call must drop the earlier list, or the old paths would still be handed out.
    ASSERT_TRUE(dev.BeginPathEnumeration()) << "no interface present is no failure";
    EXPECT_EQ(dev.NextPath(), nullptr);
}

TEST(HidDevice, OpenReadsCapabilitiesAndUsageTables) {
    HostRig rig;
    CHidDevice dev(rig.backend.get());
    ASSERT_TRUE(dev.OpenHidDevice(rig.CommandPath(rig.mouse), 1, 1, 1, 0));
    EXPECT_EQ(dev.GetAttributes().vendorId, 0x3938);
    EXPECT_EQ(dev.GetAttributes().productId, 0x1253);
    EXPECT_EQ(dev.GetCaps().usagePage, 0xFF1C);
    EXPECT_EQ(dev.GetCaps().usage, 0x92);
    EXPECT_EQ(dev.GetCaps().inputReportByteLength, 64);
    EXPECT_EQ(dev.GetInterfaceNumber(), 1u);
    EXPECT_EQ(dev.GetCollectionNumber(), 4u);

    // No close comes in between: opening must release the first handle and rebuild the
    // capabilities and entries, so nothing of the command collection remains.
    ASSERT_TRUE(dev.OpenHidDevice(rig.InputPath(rig.mouse), 1, 1, 1, 0)) << "a new open replaces the old";
    EXPECT_EQ(dev.GetCaps().usagePage, 0x0C);
    // An ASSERT, because the following lines read entry 0.
    ASSERT_EQ(dev.GetInputEntryCount(), 1u);
    EXPECT_EQ(dev.GetInputEntries()[0].isButton, 0);
    EXPECT_EQ(dev.GetInputEntries()[0].reportId, 3u);
    EXPECT_EQ(dev.GetCollectionNumber(), 3u);

    dev.CloseHidDevice();
    dev.CloseHidDevice();  // closing a closed object does nothing
    EXPECT_FALSE(dev.IsOpen());
    EXPECT_EQ(dev.GetInputEntryCount(), 0u);
}

TEST(HidDevice, OpenFailuresLeaveItClosed) {
    HostRig rig;
    CHidDevice dev(rig.backend.get());
    // The suffix alone has 260 characters, so the whole path is longer than MAX_PATH.
    std::string longPath = rig.CommandPath(rig.mouse) + std::string(260, 'x');
    EXPECT_FALSE(dev.OpenHidDevice(longPath, 1, 1, 1, 0));
    EXPECT_FALSE(dev.OpenHidDevice("\\\\?\\hid#vid_3938&pid_9999&mi_01#none", 1, 1, 1, 0));
    EXPECT_FALSE(dev.IsOpen());
    // Starts at 5 so that the 0 expected below has to come from the failing read itself.
    DWORD n = 5;
    BYTE buf[64];
    EXPECT_FALSE(dev.ReadHidReport(buf, sizeof buf, &n, 10));
    EXPECT_EQ(n, 0u);
}

TEST(HidDevice, InputReportUnpacksIntoItsValue) {
    HostRig rig;
    CHidDevice dev(rig.backend.get());
    ASSERT_TRUE(dev.OpenHidDevice(rig.InputPath(rig.mouse), 1, 1, 1, 0));
    rig.Host().SendInput(rig.mouse, 0x605);
    DWORD n = 0;
    ASSERT_TRUE(dev.ReadHidReport(dev.GetInputReportBuffer(), dev.GetCaps().inputReportByteLength, &n, 1000));
    // Three bytes arrive: the report id 3 and two data bytes that hold 0x605.
    EXPECT_EQ(n, 3u);
    HidDataEntry* e = dev.GetInputEntries();
    ASSERT_TRUE(UnpackHidReport(dev.GetInputReportBuffer(), n, hid::ReportType::Input, e, dev.GetInputEntryCount(),
                                dev.GetPreparsedData()));
    EXPECT_EQ(e[0].isSet, 1);
    EXPECT_EQ(e[0].value.value, 0x605u);

    const BYTE other[3] = {7, 1, 4};  // a report id that matches no entry
    // Cleared by hand so that a wrong match would show. A report whose id fits no entry is not an
    // error: the call returns true, and the entry keeps its earlier value 0x605.
    e[0].isSet = 0;
    EXPECT_TRUE(UnpackHidReport(other, 3, hid::ReportType::Input, e, dev.GetInputEntryCount(), dev.GetPreparsedData()));
    EXPECT_EQ(e[0].isSet, 0);
    EXPECT_EQ(e[0].value.value, 0x605u);
}

// Hands out usages outside the entry's range, as a parser may for a shared usage page.
class WideUsages : public hid::PreparsedData {
public:
    hid::Caps GetCaps() const override { return {}; }
    std::vector<hid::ButtonCaps> GetButtonCaps(hid::ReportType) const override { return {}; }
    std::vector<hid::ValueCaps> GetValueCaps(hid::ReportType) const override { return {}; }
    std::uint32_t MaxUsageListLength(hid::ReportType, std::uint16_t) const override { return 8; }
    // Ignores the report and writes four usages without looking at the room given in count, so the
    // caller's list needs at least four places; the test below offers eight.
    hid::HidStatus GetUsages(hid::ReportType, std::uint16_t, std::uint16_t* usages, std::uint32_t* count,
                             const std::uint8_t*, std::size_t) const override {
        const std::uint16_t found[] = {2, 7, 5, 9};
        for (int i = 0; i < 4; ++i) usages[i] = found[i];
        *count = 4;
        return hid::HIDP_STATUS_SUCCESS;
    }
    hid::HidStatus GetUsageValue(hid::ReportType, std::uint16_t, std::uint16_t, std::uint32_t*, const std::uint8_t*,
                                 std::size_t) const override {
        // The value pointer is left untouched, so whatever the entry held before is what remains
        // in it.
        return hid::HIDP_STATUS_USAGE_NOT_FOUND;
    }
    hid::HidStatus GetScaledUsageValue(hid::ReportType, std::uint16_t, std::uint16_t, std::int32_t*,
                                       const std::uint8_t*, std::size_t) const override {
        return hid::HIDP_STATUS_USAGE_NOT_FOUND;
    }
};

// The button entry accepts usages 1 to 5. From 2, 7, 5, 9 it keeps 2 and 5 in their order, then a
// 0 marks the end. The first value entry then fails, which makes the whole call return false, but
// the button entry already done stays set.
TEST(HidDevice, UnpackKeepsButtonsOfTheRangeAndStopsAtAnUnreadableValue) {
    WideUsages pp;
    USHORT store[8] = {};
    HidDataEntry entries[3];
    entries[0].isButton = 1;
    entries[0].reportId = 1;
    entries[0].usagePage = 9;
    entries[0].button = {1, 5, 8, store};
    entries[1].reportId = 1;
    entries[1].value = {0x30, 11, 12};
    entries[2].reportId = 1;
    entries[2].value = {0x31, 21, 22};
    const BYTE report[4] = {1, 0, 0, 0};
    EXPECT_FALSE(UnpackHidReport(report, 4, hid::ReportType::Input, entries, 3, &pp));
    EXPECT_EQ(store[0], 2);
    EXPECT_EQ(store[1], 5);
    EXPECT_EQ(store[2], 0) << "ended by a 0 behind the kept usages";
    EXPECT_EQ(entries[0].isSet, 1);
    EXPECT_EQ(entries[1].status, hid::HIDP_STATUS_USAGE_NOT_FOUND);
    // The third entry is not reached, so it still holds the 21 it was given above.
    EXPECT_EQ(entries[2].value.value, 21u) << "entries after the failure keep their contents";
}

// Entries are filled twice, first from a good report and then from a cut one, to show that a
// failed read empties the usage lists. Without that, a key from the first report would appear held
// down.
TEST(HidDevice, KeysThatCannotBeReadAreNotLeftPressed) {
    const hid::fixtures::Bytes& d = hid::fixtures::kKeyboard;
    auto pp = hid::PreparsedData::Parse(d, 0);
    ASSERT_TRUE(pp);
    std::uint16_t modifiers[8] = {}, keys[8] = {};
    HidDataEntry entries[2];
    entries[0].isButton = entries[1].isButton = 1;
    entries[0].reportId = entries[1].reportId = 1;
    entries[0].usagePage = entries[1].usagePage = 7;
    entries[0].button = {0xE0, 0xE7, 8, modifiers};
    entries[1].button = {0x00, 0xFF, 8, keys};
    // Byte 1 is the modifier bit field: 0x02 is bit 1, which gives usage 0xE0 + 1 = 0xE1, left
    // Shift. Byte 3 holds usage 0x04, the letter A. The second entry spans 0x00 to 0xFF, so it
    // receives both.
    const BYTE shiftA[9] = {1, 0x02, 0, 0x04, 0, 0, 0, 0, 0};
    ASSERT_TRUE(UnpackHidReport(shiftA, 9, hid::ReportType::Input, entries, 2, pp.get()));
    ASSERT_EQ(modifiers[0], 0xE1);
    ASSERT_EQ(keys[1], 0x04) << "behind the modifier, which lies in this range too";

    const BYTE cut[2] = {1, 0};  // a report too short for its fields
    // The return value is not tested; what counts is the entry's status and that both lists now
    // begin with 0.
    UnpackHidReport(cut, 2, hid::ReportType::Input, entries, 2, pp.get());
    EXPECT_NE(entries[0].status, hid::HIDP_STATUS_SUCCESS);
    EXPECT_EQ(modifiers[0], 0) << "no usage came back, so none is kept";
    EXPECT_EQ(keys[0], 0);
}

TEST(HidDevice, CloseFromAnotherThreadEndsAnEndlessRead) {
    HostRig rig;
    CHidDevice dev(rig.backend.get());
    ASSERT_TRUE(dev.OpenHidDevice(rig.CommandPath(rig.mouse), 1, 1, 1, 0));
    // The pause lets the read start waiting first. If the close wins the race, the read fails on a
    // closed object with the same result, so the test does not depend on timing.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        dev.CloseHidDevice();
    });
    BYTE buf[64];
    DWORD n = 9;
    EXPECT_FALSE(dev.ReadHidReport(buf, sizeof buf, &n, INFINITE));
    EXPECT_EQ(n, 0u);
    // Joined before the check, as the read can return while the close is still at work in the
    // other thread.
    closer.join();
    EXPECT_FALSE(dev.IsOpen());
}

TEST(HidDevice, UnplugEndsAWaitingRead) {
    HostRig rig;
    CHidDevice dev(rig.backend.get());
    ASSERT_TRUE(dev.OpenHidDevice(rig.InputPath(rig.mouse), 1, 1, 1, 0));
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        rig.Host().Unplug(rig.mouse);
    });
    BYTE buf[64];
    DWORD n = 0;
    EXPECT_FALSE(dev.ReadHidReport(buf, sizeof buf, &n, INFINITE));
    unplug.join();
}

// The injected fault stops one write; the same request then goes through, which shows that a
// timed-out transfer leaves the handle usable.
TEST(HidDevice, TimedOutWriteFailsWithNoCount) {
    HostRig rig;
    CHidDevice dev(rig.backend.get());
    ASSERT_TRUE(dev.OpenHidDevice(rig.CommandPath(rig.mouse), 1, 1, 1, 0));
    rig.Host().AddFault(rig.mouse, {emu::FaultKind::WriteTimeout, -1, 1});
    auto req = Command(0x01);
    DWORD n = 9;
    auto t0 = Clock::now();
    EXPECT_FALSE(dev.WriteHidReport(req.data(), 64, &n, 40));
    // Returning early would also give false, so the elapsed time proves that the full 40 ms were
    // waited.
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(40));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(dev.WriteHidReport(req.data(), 64, &n, 1000));
    EXPECT_EQ(n, 64u);
}

// The abort event belongs to the device object and outlasts single transfers. It must end one wait
// and then be clear again, or the next read would fail although input is there.
TEST(HidDevice, AnAbortIsTakenByOneWaitAndAStaleOneDoesNotOutliveAnOpen) {
    HostRig rig;
    CHidDevice dev(rig.backend.get());
    ASSERT_TRUE(dev.OpenHidDevice(rig.InputPath(rig.mouse), 1, 1, 1, 0));
    BYTE buf[64];
    DWORD n = 0;
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(dev.GetAbortEvent());
    });
    EXPECT_FALSE(dev.ReadHidReport(buf, sizeof buf, &n, INFINITE));
    aborter.join();
    rig.Host().SendInput(rig.mouse, 0x401);
    EXPECT_TRUE(dev.ReadHidReport(buf, sizeof buf, &n, 1000)) << "the abort was used up by the read it ended";

    SetEvent(dev.GetAbortEvent());  // left over, as from a close racing a finished transfer
    // Opening has to reset the event set just above; otherwise the first read on the new handle
    // would end at once.
    ASSERT_TRUE(dev.OpenHidDevice(rig.InputPath(rig.mouse), 1, 1, 1, 0));
    rig.Host().SendInput(rig.mouse, 0x401);
    EXPECT_TRUE(dev.ReadHidReport(buf, sizeof buf, &n, 1000)) << "an open starts without an abort";
}

}  // namespace
