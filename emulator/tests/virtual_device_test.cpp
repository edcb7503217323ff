/*
 * Hands command reports to single virtual devices and checks their replies and memories directly,
 * with no socket in between; only the calibration test goes through a DeviceHost, because its
 * result arrives later. Request builds a report with its check value, and Rig joins a product with
 * a device on factory memories. In a reply, byte 3 echoes the command, byte 7 is the status, with
 * 0xFF for a refusal, and the data starts at byte 8. Tests that expect other than one reply use
 * Send, since Answer reports that as a failure.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "device_io/device_tables.h"
#include "emulator/device_host.h"
#include "emulator/virtual_device.h"
#include "platform/hid/report_descriptor.h"

namespace emu {
namespace {

// The offset is stored low byte first: 1304 is 0x0518 and goes in as 0x18, 0x05. The length is
// given apart from the payload, so a read can ask for bytes without carrying data and a test can
// ask for a length that is refused.
Report Request(std::uint8_t command, std::uint8_t length = 0, std::uint16_t offset = 0,
               std::vector<std::uint8_t> payload = {}) {
    Report r{};
    r[0] = kCommandReportId;
    r[3] = command;
    r[4] = length;
    r[5] = static_cast<std::uint8_t>(offset & 0xFF);
    r[6] = static_cast<std::uint8_t>(offset >> 8);
    std::copy(payload.begin(), payload.end(), r.begin() + 8);
    // Must come last: bytes 1 and 2 hold the check value of the finished report, and a later
    // change makes the device refuse it.
    VirtualDevice::SetCheckValue(r);
    return r;
}

struct Rig {
    // The product name must exist, as the result of FindProduct is dereferenced at once.
    explicit Rig(const char* product) : spec(*FindProduct(product)), dev(1, spec, Memories::Factory(spec)) {}
    WriteOutcome Send(const Report& r) { return dev.HandleOutput(dev.CommandCollection(), r.data(), r.size()); }
    Report Answer(const Report& r) {
        auto out = Send(r);
        EXPECT_EQ(out.replies.size(), 1u);
        // An empty report lets the test go on after the failed check instead of indexing an empty
        // vector.
        return out.replies.empty() ? Report{} : out.replies[0];
    }
    // Must stay above dev: members are initialised in the order of declaration, and dev is built
    // from spec.
    ProductSpec spec;
    VirtualDevice dev;
};

TEST(VirtualDevice, CollectionsAndPathsFollowTheInterfaceTable) {
    // The collection indexes count from 0 while the paths count from 1, so index 3 goes with
    // col04. mouse-1210 has its command collection first, at index 0 and col01.
    struct Case { const char* product; int command; int input; const char* pathPart; std::uint16_t page; };
    const Case cases[] = {
        {"mouse-1253", 3, 2, "vid_3938&pid_1253&mi_01&col04", 0xFF1C},
        {"mouse-1210", 0, 2, "vid_3938&pid_1210&mi_01&col01", 0xFF00},
        {"host-keyboard", 3, 2, "vid_0000&pid_0000&mi_01&col04", 0xFF1C},
    };
    for (const auto& c : cases) {
        Rig rig(c.product);
        EXPECT_EQ(rig.dev.CommandCollection(), c.command) << c.product;
        EXPECT_EQ(rig.dev.InputCollection(), c.input) << c.product;
        EXPECT_NE(rig.dev.Path(c.command).find(c.pathPart), std::string::npos) << rig.dev.Path(c.command);
        EXPECT_EQ(rig.dev.Collections()[c.command].usagePage, c.page);
        EXPECT_EQ(rig.dev.Collections()[c.input].usagePage, 0x0C);
        EXPECT_NE(rig.dev.Path(c.input).find("&col03"), std::string::npos);
    }
}

TEST(VirtualDevice, EveryHidRowOfTheInterfaceTableHasADeviceWithThatCollection) {
    for (const auto& row : kHidInterfaceTable) {
        if (row.kind == kKindWebcam) continue;
        bool found = false;
        for (const auto& p : Products()) {
            // The kind has to be compared too, because all host rows share VID and PID 0. Several
            // products can still match one row, and it is enough that one of them has the
            // collection.
            if (p.vid != row.vid || p.pid != row.pid || p.kind != row.kind) continue;
            VirtualDevice d(1, p, Memories::Factory(p));
            // The table counts collections from 1, the device's vector from 0.
            int index = row.collection - 1;
            ASSERT_LT(index, static_cast<int>(d.Collections().size())) << p.name;
            const auto& c = d.Collections()[static_cast<std::size_t>(index)];
            if (c.usagePage == row.usagePage && c.usage == row.usage) found = true;
        }
        EXPECT_TRUE(found) << "row with pid " << row.pid << " kind " << row.kind << " collection " << row.collection;
    }
}

TEST(VirtualDevice, DescriptorsParseIntoTheirCollections) {
    for (const auto& p : Products()) {
        VirtualDevice d(1, p, Memories::Factory(p));
        // The descriptor bytes go through the platform's own parser, so a descriptor that
        // disagrees with the device's list of collections is found here.
        auto parsed = hid::ListCollections(d.Descriptor());
        ASSERT_EQ(parsed.size(), d.Collections().size()) << p.name;
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            EXPECT_EQ(parsed[i].usagePage, d.Collections()[i].usagePage) << p.name << " " << i;
            EXPECT_EQ(parsed[i].usage, d.Collections()[i].usage) << p.name << " " << i;
        }
        auto command = hid::PreparsedData::Parse(d.Descriptor(), d.CommandCollection());
        ASSERT_NE(command, nullptr) << p.name;
        EXPECT_EQ(command->GetCaps().inputReportByteLength, 64);
        EXPECT_EQ(command->GetCaps().outputReportByteLength, 64);
    }
}

TEST(VirtualDevice, MemoriesAreWrittenAndReadAtTheRequestedOffset) {
    Rig rig("keyboard-1205");
    struct Case { std::uint8_t write; std::uint8_t read; const char* memory; std::uint16_t offset; };
    // Each write command is paired with the command that reads the same memory. Offset 1304 does
    // not fit in one byte, so it also proves that the high offset byte is used.
    const Case cases[] = {{0x06, 0x05, "settings", 75}, {0x09, 0x07, "keytable", 1304}};
    for (const auto& c : cases) {
        Report ack = rig.Answer(Request(c.write, 3, c.offset, {0xA1, 0xB2, 0xC3}));
        EXPECT_EQ(ack[3], c.write);
        EXPECT_NE(ack[7], 0xFF);
        Report back = rig.Answer(Request(c.read, 3, c.offset));
        EXPECT_EQ(back[3], c.read);
        EXPECT_EQ(back[8], 0xA1);
        EXPECT_EQ(back[10], 0xC3);
        EXPECT_EQ(VirtualDevice::CheckValue(back), back[1] | (back[2] << 8)) << "replies carry a check value";
        auto* mem = rig.dev.Mem()->ByName(c.memory);
        // Looks into the memory itself, since a write and a read that were wrong by the same
        // offset would still agree with each other.
        EXPECT_EQ((*mem)[c.offset + 1], 0xB2) << c.memory;
    }
    rig.Answer(Request(0x15, 2, 0, {0xAA, 0x55}));
    EXPECT_EQ(rig.dev.Mem()->macro[0], 0xAA);
    rig.Answer(Request(0x12, 4, 392, {1, 2, 3, 4}));
    // Four bytes from offset 392 end at 395, which holds the last one.
    EXPECT_EQ(rig.dev.Mem()->light[395], 4);
    EXPECT_EQ(rig.dev.Mem()->lightReports, 1u);
}

TEST(VirtualDevice, ReadsTheFactoryInformationStatusAndKeyBytes) {
    Rig rig("mouse-1253");
    Report info = rig.Answer(Request(0x03, 45, 0));
    EXPECT_EQ(info[8 + 5], rig.spec.keyCount);
    EXPECT_EQ(info[8 + 6], rig.spec.macroUnits);
    Report keys = rig.Answer(Request(0x07, 6, 0));
    EXPECT_EQ(std::vector<int>(keys.begin() + 8, keys.begin() + 14), (std::vector<int>{0x10, 0x01, 0, 0x10, 0x02, 0}));
    Report bytes = rig.Answer(Request(0x1B, 4, 100));
    // These bytes hold their own offset, so 100 and 103 prove that the read began at 100 and ran
    // on in order.
    EXPECT_EQ(bytes[8], 100);
    EXPECT_EQ(bytes[11], 103);
    Report status = rig.Answer(Request(0x1A, 6, 0));
    EXPECT_EQ(status[8], 80);
    Report link = rig.Answer(Request(0xAA));
    // This 0xFF is data and means that the device is reachable; only in byte 7 does 0xFF mean a
    // refusal.
    EXPECT_EQ(link[8], 0xFF);
}

TEST(VirtualDevice, RefusesWhatItCannotDo) {
    Rig rig("mouse-1253");
    Report badSum = Request(0x06, 1, 0, {7});
    // Flips one bit of the finished check value and leaves the rest of the report valid.
    badSum[1] ^= 1;
    struct Case { const char* what; Report request; };
    // The limits behind the cases: 56 bytes is what remains of a 64-byte report after its 8 header
    // bytes, and this mouse has 8 macro units of 128 bytes, 1024 in all, so 4 bytes at 1023 would
    // end beyond it.
    const Case cases[] = {
        {"unknown command", Request(0x77)},
        {"chunk over 56 bytes", Request(0x05, 57, 0)},
        {"past the end of the memory", Request(0x05, 8, 4090)},
        {"past the macro memory", Request(0x15, 4, 1023, {1, 2, 3, 4})},
        {"bad check value", badSum},
    };
    for (const auto& c : cases) EXPECT_EQ(rig.Answer(c.request)[7], 0xFF) << c.what;
    // Only the altered report counts as a bad check value; the other refusals have different
    // reasons.
    EXPECT_EQ(rig.dev.BadChecksums(), 1u);
    // The altered report would have written 7 here.
    EXPECT_EQ(rig.dev.Mem()->settings[0], 0) << "a refused write changes nothing";

    Report calibrate{};  // sent without a check value
    calibrate[0] = kCommandReportId;
    calibrate[3] = 0x19;
    // Command 0x19 is accepted without a valid check value, unlike the write refused above.
    EXPECT_NE(rig.Answer(calibrate)[7], 0xFF);
    EXPECT_EQ(rig.dev.Mem()->calibrations, 1u);
}

TEST(VirtualDevice, FaultsShapeTheAnswer) {
    // Where no reply is expected, status and echo are -1 and are not compared. The wrong echo 0x86
    // is command 0x06 with its top bit set.
    struct Case { FaultKind kind; bool completes; bool unplug; int replies; int status; int echo; };
    const Case cases[] = {
        {FaultKind::StatusFF, true, false, 1, 0xFF, 0x06},
        {FaultKind::StatusFE, true, false, 1, 0xFE, 0x06},
        {FaultKind::NoAnswer, true, false, 0, -1, -1},
        {FaultKind::WrongEcho, true, false, 1, 0x00, 0x86},
        {FaultKind::WriteTimeout, false, false, 0, -1, -1},
        {FaultKind::UnplugDuringWrite, false, true, 0, -1, -1},
    };
    for (const auto& c : cases) {
        Rig rig("mouse-1215");
        // The fault is bound to command 0x06 and lasts for one use, which is why the read passes
        // before it and the second write succeeds after it.
        rig.dev.AddFault({c.kind, 0x06, 1});
        rig.Send(Request(0x05, 1, 0));  // another command passes untouched
        auto out = rig.Send(Request(0x06, 1, 0, {9}));
        EXPECT_EQ(out.completes, c.completes);
        EXPECT_EQ(out.unplug, c.unplug);
        ASSERT_EQ(static_cast<int>(out.replies.size()), c.replies);
        if (c.replies) {
            EXPECT_EQ(out.replies[0][7], c.status);
            EXPECT_EQ(out.replies[0][3], c.echo);
        }
        EXPECT_EQ(rig.Answer(Request(0x06, 1, 0, {9}))[7], 0x00) << "the fault was used up";
    }
}

TEST(VirtualDevice, ReceiverAnswersAaWhileItsMouseIsOutOfReach) {
    auto mouse = *FindProduct("mouse-1253");
    // Built from the mouse's product but handed to the receiver, so both names stand for one
    // shared memory and the test can change it from outside.
    auto mem = Memories::Factory(mouse);
    VirtualDevice receiver(2, *FindProduct("receiver-1254"), mem);
    auto send = [&](const Report& r) {
        // at(0) throws when there is no reply, which fails the test at once.
        return receiver.HandleOutput(receiver.CommandCollection(), r.data(), r.size()).replies.at(0);
    };
    send(Request(0x06, 1, 5, {0x42}));
    EXPECT_EQ(mem->settings[5], 0x42) << "the receiver reaches the mouse's memories";
    mem->inReach = false;
    // The read is not echoed as 0x05: with the mouse out of reach, the receiver answers with 0xAA
    // in its place.
    EXPECT_EQ(send(Request(0x05, 1, 5))[3], 0xAA);
    Report link = send(Request(0xAA));
    EXPECT_EQ(link[3], 0xAA);
    EXPECT_NE(link[8], 0xFF);
}

TEST(VirtualDevice, FilterDriverMiceAnswerNoCommands) {
    Rig rig("mouse-1193");
    auto out = rig.Send(Request(0x03, 45, 0));
    // The write itself succeeds and the report is logged; there is just no reply. A caller
    // therefore cannot tell from the write that the command was ignored.
    EXPECT_TRUE(out.completes);
    EXPECT_TRUE(out.replies.empty());
    EXPECT_EQ(rig.dev.OutputLog().size(), 1u);
}

}  // namespace
}  // namespace emu

namespace emu {
namespace {

// Input reports of one opened interface, as the program's listener would see them.
struct Recorder : ReportSink {
    // Reports can arrive while the test thread looks at the list, so both sides take the lock and
    // Usages hands out a copy.
    void Deliver(const std::uint8_t* report, std::size_t length) override {
        std::lock_guard<std::mutex> lock(m);
        // The event number follows the report id, low byte first: 0x409 arrives as 0x09, 0x04.
        // Shorter reports do not hold both bytes and are left out.
        if (length >= 3) usages.push_back(static_cast<std::uint16_t>(report[1] | report[2] << 8));
    }
    void Closed() override {}
    std::vector<std::uint16_t> Usages() {
        std::lock_guard<std::mutex> lock(m);
        return usages;
    }
    std::mutex m;
    std::vector<std::uint16_t> usages;
};

// A calibration started on the host mouse ends after the set time: the two result bytes at the active
// profile's record, then event 0x409 on the input collection; under the fault, 0x408 and nothing written.
TEST(VirtualDevice, TheHostMouseCalibratesAfterItsTimeAndReportsTheResult) {
    for (const bool fails : {false, true}) {
        DeviceHost host;
        const int id = host.Plug("host-mouse").at(0);
        ASSERT_TRUE(host.Poke(id, "settings", 0, {3}));  // the mouse runs profile 3
        // The calibration takes 60 ms and yields the result bytes 0x31 and 0x07, which are looked
        // for at the end.
        ASSERT_TRUE(host.SetCalibration(id, 60, 0x31, 0x07));
        if (fails) {
            ASSERT_TRUE(host.AddFault(id, Fault{FaultKind::CalibrationFails, -1, 1}));
        }
        const auto before = *host.Dump(id, "settings");
        const DeviceSummary d = *host.Describe(id);
        // Never plugged; it only tells which indexes of the path list are the input and the
        // command collection.
        VirtualDevice probe(0, *FindProduct("host-mouse"), Memories::Factory(*FindProduct("host-mouse")));
        auto input = std::make_shared<Recorder>();
        auto command = std::make_shared<Recorder>();
        const OpenResult in = host.Open(d.paths.at(static_cast<std::size_t>(probe.InputCollection())), true, false, false, input);
        const OpenResult out = host.Open(d.paths.at(static_cast<std::size_t>(probe.CommandCollection())), true, true, false, command);
        ASSERT_TRUE(in.ok);
        ASSERT_TRUE(out.ok);
        // Another command first: the fault waits for the calibration.
        Report read = Request(0x05, 1, 0);
        host.Write(out.handle, std::vector<std::uint8_t>(read.begin(), read.end()), [](bool) {});
        Report start{};
        start[0] = kCommandReportId;
        start[3] = 0x19;
        // Taken before the write, so the measured time cannot come out shorter than the real one
        // and the 60 ms check below holds on a slow machine.
        const auto begun = std::chrono::steady_clock::now();
        host.Write(out.handle, std::vector<std::uint8_t>(start.begin(), start.end()), [](bool) {});
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // The list is read before the clock. If the clock then still shows less than 60 ms, the
        // look at the list was early enough for the check to be fair.
        const bool none = input->Usages().empty();
        if (std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(60)) {  // a busy machine may look later
            EXPECT_TRUE(none) << "no result before the calibration time";
        }
        while (input->Usages().empty() && std::chrono::steady_clock::now() - begun < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(60));
        // Compares the whole list, so a second event or one of the other kind fails as well.
        ASSERT_EQ(input->Usages(), std::vector<std::uint16_t>{static_cast<std::uint16_t>(fails ? 0x408 : 0x409)});
        const auto settings = *host.Dump(id, "settings");
        // Profile 3 has its record at 3 * 128 = 384, which puts the two result bytes at 450 and
        // 451. A failed calibration must leave both as they were.
        EXPECT_EQ(settings[3 * 128 + 66], fails ? before[3 * 128 + 66] : 0x31);
        EXPECT_EQ(settings[3 * 128 + 67], fails ? before[3 * 128 + 67] : 0x07);
        // A calibration that fails is counted too.
        EXPECT_EQ(host.Snapshot(id)->calibrations, 1u);
    }
}

}  // namespace
}  // namespace emu
