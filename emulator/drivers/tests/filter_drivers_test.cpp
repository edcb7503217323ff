/*
 * Checks the filter drivers in process, without a socket: which requests they accept, which error
 * each refusal gives, and what an installed table does to buttons, keys and HID reports. PutEntry
 * lays out a table entry, Send issues a request as client 7, and a signal sink collects what the
 * tables signal. A table has to be set before input is fed in, and its signals then carry the id
 * of the client that set it. The last test checks that the call recorder and the sensor log stay
 * bounded.
 */
#include "emulator/drivers/filter_drivers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "emulator/drivers/input_recorder.h"
#include "platform/win/types.h"

namespace {

using emulator::FilterDevice;
using emulator::FilterDrivers;

// One call of the signal sink: the client whose table matched and the event value from that table.
// The defaulted equality lets a whole sequence be compared at once, so order and number of signals
// are checked together.
struct Signalled {
    std::uint64_t client;
    std::int64_t value;
    bool operator==(const Signalled&) const = default;
};

// Writes one 24-byte entry: signal at byte 0, action at 1, then source at 4, flags at 6 and target
// at 8, each low byte first, and the 8-byte event at 16. Entry 2 thus starts at byte 48. In these
// tests action 0 passes the input, 1 replaces it with target and 2 swallows it. Nothing checks i
// against the table's size: the mouse table's 240 bytes hold 10 entries, the key table's 96 bytes
// hold 4.
void PutEntry(std::uint8_t* table, int i, std::uint8_t signal, std::uint8_t action, std::uint16_t source,
              std::uint16_t flags, std::uint16_t target, std::int64_t event) {
    std::uint8_t* p = table + i * 24;
    p[0] = signal;
    p[1] = action;
    p[4] = source & 0xFF;
    p[5] = source >> 8;
    p[6] = flags & 0xFF;
    p[7] = flags >> 8;
    p[8] = target & 0xFF;
    p[9] = target >> 8;
    std::memcpy(p + 16, &event, 8);
}

// Issues the request as client 7, which is why the expected signals below carry a 7.
std::uint32_t Send(FilterDrivers& d, FilterDevice dev, std::uint32_t code, const std::vector<std::uint8_t>& in,
                   std::size_t outCap = 0, std::vector<std::uint8_t>* outData = nullptr) {
    std::vector<std::uint8_t> out(outCap);
    // Starts at a non-zero value, so that an IoControl which left it unset would show as 99 bytes
    // of output instead of passing for none.
    std::size_t returned = 99;
    std::uint32_t e = d.IoControl(7, dev, code, in.data(), in.size(), out.data(), out.size(), &returned);
    if (outData) outData->assign(out.begin(), out.begin() + static_cast<long>(returned));
    return e;
}

// The braces reach the vector's iterator-pair constructor, which converts each int to a byte, so
// callers can write plain literals.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

TEST(FilterDriversTest, NamesDenoteTheThreeDevices) {
    EXPECT_EQ(emulator::FilterDeviceByName("\\\\.\\HidFiltr_Kvr"), FilterDevice::Hid);
    EXPECT_EQ(emulator::FilterDeviceByName("\\\\.\\MouFiltr_Kvr"), FilterDevice::Mouse);
    EXPECT_EQ(emulator::FilterDeviceByName("\\\\.\\KbFiltr_Kvr"), FilterDevice::Keyboard);
    // Names are matched with their case: the lower-case spelling denotes no device.
    EXPECT_FALSE(emulator::FilterDeviceByName("\\\\.\\kbfiltr_kvr").has_value());
    EXPECT_FALSE(emulator::FilterDeviceByName("").has_value());
}

TEST(FilterDriversTest, MalformedRequestsAreRefusedWithDistinctErrors) {
    // A valid one-byte read of register 2. It turns into a bad case through an extra byte, no room
    // for the answer, or the wrong device.
    const std::vector<std::uint8_t> read = Bytes({0xC0, 1, 0, 1, 2, 0, 1, 0});
    std::vector<std::uint8_t> readWithData = read;
    readWithData.push_back(0);
    // 0xF9 is 249, and the data really is that long, so it is the length itself that gets refused.
    std::vector<std::uint8_t> write249 = Bytes({0x40, 1, 0, 1, 2, 0, 0xF9, 0});
    write249.resize(8 + 249);
    // wLength says 4, but only two data bytes follow the setup.
    std::vector<std::uint8_t> writeShort = Bytes({0x40, 1, 0, 1, 2, 0, 4, 0, 1, 2});
    struct Case {
        const char* what;
        FilterDevice device;
        std::uint32_t code;
        std::vector<std::uint8_t> in;
        std::size_t outCap;
        std::uint32_t error;
    } cases[] = {
        {"setup shorter than 8", FilterDevice::Hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, Bytes({0xC0, 1, 0}), 256,
         ERROR_BAD_LENGTH},
        {"wLength 249", FilterDevice::Hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, write249, 256, ERROR_BAD_LENGTH},
        {"OUT data shorter than wLength", FilterDevice::Hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, writeShort, 0,
         ERROR_BAD_LENGTH},
        {"IN request carrying data", FilterDevice::Hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, readWithData, 256,
         ERROR_BAD_LENGTH},
        {"IN without room", FilterDevice::Hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, read, 0,
         ERROR_INSUFFICIENT_BUFFER},
        {"transfer on the mouse filter", FilterDevice::Mouse, IOCTL_HID_FILTER_CONTROL_TRANSFER, read, 256,
         ERROR_NOT_SUPPORTED},
        {"remap table of 239 bytes", FilterDevice::Mouse, IOCTL_MOUSE_FILTER_SET_REMAP,
         std::vector<std::uint8_t>(239), 0, ERROR_INVALID_PARAMETER},
        {"key table on the mouse filter", FilterDevice::Mouse, IOCTL_KEYBOARD_FILTER_SET_REMAP,
         std::vector<std::uint8_t>(96), 0, ERROR_NOT_SUPPORTED},
        {"HID block of 159 bytes", FilterDevice::Hid, IOCTL_HID_FILTER_SET_PATTERNS,
         std::vector<std::uint8_t>(159), 0, ERROR_INVALID_PARAMETER},
        {"scale of 4 bytes", FilterDevice::Mouse, IOCTL_MOUSE_FILTER_SET_SCALE, std::vector<std::uint8_t>(4), 0,
         ERROR_INVALID_PARAMETER},
        {"unknown code", FilterDevice::Keyboard, 0x222000, {}, 0, ERROR_NOT_SUPPORTED},
    };
    // A new object for each case keeps one case from leaning on another's state. The empty log
    // shows that the refusal came before the sensor, which logs even the transfers it fails.
    for (auto& c : cases) {
        FilterDrivers d;
        EXPECT_EQ(Send(d, c.device, c.code, c.in, c.outCap), c.error) << c.what;
        EXPECT_TRUE(d.Sensor().Log().empty()) << c.what;
    }
}

TEST(FilterDriversTest, ScaleAndPresetAcceptOnlyTheirValues) {
    // Gives the raw eight bytes of a double, the form in which both scale requests take their
    // value.
    auto dbl = [](double v) {
        std::vector<std::uint8_t> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    FilterDrivers d;
    EXPECT_EQ(Send(d, FilterDevice::Mouse, IOCTL_MOUSE_FILTER_SET_SCALE, dbl(0.75)), 0u);
    EXPECT_EQ(d.Scale(), 0.75);
    // 4 and -8 times 0.75 are 3 and -6, exact in binary, so plain equality holds.
    EXPECT_EQ(d.Move(4, -8), std::make_pair(3.0, -6.0));
    EXPECT_EQ(Send(d, FilterDevice::Mouse, IOCTL_MOUSE_FILTER_SET_SCALE, dbl(std::numeric_limits<double>::quiet_NaN())), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Send(d, FilterDevice::Mouse, IOCTL_MOUSE_FILTER_SET_SCALE_PRESET, dbl(0.3)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Send(d, FilterDevice::Mouse, IOCTL_MOUSE_FILTER_SET_SCALE_PRESET, dbl(0.125)), 0u);
    // An accepted preset also becomes the current scale, replacing 0.75.
    EXPECT_EQ(d.Scale(), 0.125);
    EXPECT_EQ(d.ScalePreset(), 0.125);
    // One request of each kind was accepted and one refused; a count of 1 shows that refused ones
    // are not counted.
    EXPECT_EQ(d.RequestCount(IOCTL_MOUSE_FILTER_SET_SCALE), 1);
    EXPECT_EQ(d.RequestCount(IOCTL_MOUSE_FILTER_SET_SCALE_PRESET), 1);
}

TEST(FilterDriversTest, ControlTransfersReachTheSensorRegisters) {
    FilterDrivers d;
    d.Sensor().SetRegister(0x04, 0x93);
    d.Sensor().SetStatusRegister(0x05);
    std::vector<std::uint8_t> in;
    // Gate at 0: register 0x02 shows the status value.
    EXPECT_EQ(Send(d, FilterDevice::Hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, Bytes({0xC0, 1, 0, 1, 2, 0, 1, 0}), 256,
                   &in),
              0u);
    EXPECT_EQ(in, Bytes({0x05}));
    // Opens the gate by writing 1 to register 0x7F, then writes 0x84 to register 0x02. The value
    // is setup byte 5, so wLength is 0 and no data follows.
    EXPECT_EQ(Send(d, FilterDevice::Hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, Bytes({0x40, 1, 0, 1, 0x7F, 1, 0, 0})),
              0u);
    EXPECT_EQ(Send(d, FilterDevice::Hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, Bytes({0x40, 1, 0, 1, 2, 0x84, 0, 0})),
              0u);
    EXPECT_EQ(Send(d, FilterDevice::Hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, Bytes({0xC0, 1, 0, 1, 4, 0, 1, 0}), 256,
                   &in),
              0u);
    EXPECT_EQ(in, Bytes({0x93}));
    // Register returns the stored byte, so this sees the 0x84 written above and not the status
    // value 0x05.
    EXPECT_EQ(d.Sensor().Register(0x02), 0x84);
    EXPECT_EQ(d.Sensor().Register(0x7F), 1);
    // An unknown request stalls; the sensor's errors are never 1, which callers read as success.
    EXPECT_EQ(Send(d, FilterDevice::Hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, Bytes({0x40, 9, 0, 0, 0, 0, 0, 0})),
              ERROR_GEN_FAILURE);
    // A count of 0 fails the very next transfer. That transfer is a valid start request, so the
    // error can only come from the armed fault, with the 1 asked for turned into
    // ERROR_GEN_FAILURE.
    d.Sensor().FailTransferAfter(0, 1);
    EXPECT_EQ(Send(d, FilterDevice::Hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, Bytes({0x40, 1, 0, 0, 0, 0, 0, 0})),
              ERROR_GEN_FAILURE);
}

TEST(FilterDriversTest, AbsentMouseKeepsTheDriversClosed) {
    FilterDrivers d;
    // Absence shows in two ways: opening reports a missing file, while a request sent without a
    // successful open reports a disconnected device.
    d.SetPresent(false);
    EXPECT_EQ(d.Open(FilterDevice::Mouse), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Send(d, FilterDevice::Mouse, IOCTL_MOUSE_FILTER_SET_REMAP, std::vector<std::uint8_t>(240)),
              ERROR_DEVICE_NOT_CONNECTED);
    d.SetPresent(true);
    EXPECT_EQ(d.Open(FilterDevice::Hid), 0u);
}

TEST(FilterDriversTest, MouseButtonsFollowTheirEntries) {
    FilterDrivers d;
    std::vector<Signalled> seen;
    d.SetSignalSink([&](std::uint64_t c, std::int64_t v) { seen.push_back({c, v}); });
    std::vector<std::uint8_t> table(240);
    PutEntry(table.data(), 0, 0, 1, 0x0001, 0, 0x0004, 0);       // left down -> right down
    PutEntry(table.data(), 1, 0, 2, 0x0004, 0, 0, 0);            // right down swallowed
    PutEntry(table.data(), 2, 1, 2, 0x0010, 0, 0, -0x1234);      // middle down signals
    PutEntry(table.data(), 3, 0, 0, 0x0040, 0, 0, 0x55);         // button 4 down passes, no signal
    ASSERT_EQ(Send(d, FilterDevice::Mouse, IOCTL_MOUSE_FILTER_SET_REMAP, table), 0u);
    // The result of one entry is not looked up again: left down becomes 0x0004, and although entry
    // 1 swallows a real 0x0004, this one comes out.
    EXPECT_EQ(d.MouseButton(0x0001), std::optional<std::uint16_t>(0x0004));
    EXPECT_EQ(d.MouseButton(0x0004), std::nullopt);
    EXPECT_EQ(d.MouseButton(0x0010), std::nullopt);
    EXPECT_EQ(d.MouseButton(0x0040), std::optional<std::uint16_t>(0x0040));
    EXPECT_EQ(d.MouseButton(0x0100), std::optional<std::uint16_t>(0x0100));  // no entry
    // Only the middle button's entry has its signal byte set, so the 0x55 of entry 3 must not show
    // up. The negative value checks that the event keeps its sign through the table.
    EXPECT_EQ(seen, (std::vector<Signalled>{{7, -0x1234}}));
    // Once the client is gone its table signals nobody.
    d.ForgetClient(7);
    d.MouseButton(0x0010);
    EXPECT_EQ(seen.size(), 1u);
}

TEST(FilterDriversTest, KeysMatchMakeCodeAndFlags) {
    FilterDrivers d;
    std::vector<Signalled> seen;
    d.SetSignalSink([&](std::uint64_t c, std::int64_t v) { seen.push_back({c, v}); });
    // Flag bit 0 marks a release and bit 1 an extended key, so the left Windows key has 2 when
    // pressed and 3 when released. Right Ctrl shares make code 0x1D with left Ctrl and differs
    // only by the extended bit; matching the make code alone would swallow it too.
    std::vector<std::uint8_t> table(96);
    PutEntry(table.data(), 0, 1, 2, 0x1D, 0, 0, 11);  // left Ctrl press
    PutEntry(table.data(), 1, 1, 2, 0x5B, 2, 0, 12);  // left Windows press
    PutEntry(table.data(), 2, 0, 0, 0x1D, 1, 0, 0);   // left Ctrl release passes
    PutEntry(table.data(), 3, 0, 2, 0x5B, 3, 0, 0);   // left Windows release swallowed
    ASSERT_EQ(Send(d, FilterDevice::Keyboard, IOCTL_KEYBOARD_FILTER_SET_REMAP, table), 0u);
    EXPECT_FALSE(d.Key(0x1D, 0));
    EXPECT_TRUE(d.Key(0x1D, 1));
    EXPECT_TRUE(d.Key(0x1D, 2));  // right Ctrl is not watched
    EXPECT_FALSE(d.Key(0x5B, 2));
    EXPECT_FALSE(d.Key(0x5B, 3));
    EXPECT_EQ(seen, (std::vector<Signalled>{{7, 11}, {7, 12}}));
}

TEST(FilterDriversTest, HidBlockSignalsBothEventsForMatchingReports) {
    FilterDrivers d;
    std::vector<Signalled> seen;
    d.SetSignalSink([&](std::uint64_t c, std::int64_t v) { seen.push_back({c, v}); });
    // Byte 0 of the block switches signalling and byte 1 is the action: with 1 and 1 a matching
    // report signals and still passes, with 0 and 2 further down it is swallowed silently. The two
    // events stand at 16 and 24, and the records start at 32.
    std::vector<std::uint8_t> block(160);
    block[0] = 1;
    block[1] = 1;
    std::int64_t a = 21, b = 22;
    std::memcpy(block.data() + 16, &a, 8);
    std::memcpy(block.data() + 24, &b, 8);
    std::uint8_t rec[] = {7, 0, 0, 0, 2, 0x23, 2};
    std::memcpy(block.data() + 32, rec, sizeof rec);
    ASSERT_EQ(Send(d, FilterDevice::Hid, IOCTL_HID_FILTER_SET_PATTERNS, block), 0u);
    // Only this report matches the record; its trailing 0 does not matter. The next differs in its
    // second byte and the third in its first argument, so both pass without a signal.
    EXPECT_TRUE(d.HidReport(2, {0x23, 0x02, 0}));
    EXPECT_TRUE(d.HidReport(2, {0x23, 0x03}));
    EXPECT_TRUE(d.HidReport(1, {0x23, 0x02}));
    EXPECT_EQ(seen, (std::vector<Signalled>{{7, 21}, {7, 22}}));
    block[0] = 0;
    block[1] = 2;
    // The new block takes the place of the first: the same report is now held back, and the number
    // of signals stays at 2.
    ASSERT_EQ(Send(d, FilterDevice::Hid, IOCTL_HID_FILTER_SET_PATTERNS, block), 0u);
    EXPECT_FALSE(d.HidReport(2, {0x23, 0x02}));
    EXPECT_EQ(seen.size(), 2u);
}

// A host left running records every injected call and sensor transfer; only the latest stay.
TEST(FilterDriversTest, RecordsKeepTheLatestAndStayBounded) {
    // Far more than the 4096 entries either record keeps, so both have to drop their oldest.
    constexpr int kMany = 100000;
    emulator::InputRecorder recorder;
    FilterDrivers d;
    for (int i = 0; i < kMany; ++i) {
        recorder.Record({"MoveR", {i, 0}, ""});
        const std::uint8_t write[8] = {0x40, 0x01, 0x00, 0x01, 0x10, static_cast<std::uint8_t>(i), 0x00, 0x00};
        std::vector<std::uint8_t> in;
        ASSERT_EQ(d.Sensor().ControlTransfer(write, nullptr, 0, in), 0u);
    }
    const auto calls = recorder.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_LT(calls.size(), 10000u);
    EXPECT_EQ(calls.back().args[0], kMany - 1);
    // With 4096 calls kept, the oldest must be number 100000 - 4096 = 95904.
    EXPECT_EQ(calls.front().args[0], kMany - static_cast<int>(calls.size())) << "in order, none skipped";
    const auto log = d.Sensor().Log();
    ASSERT_FALSE(log.empty());
    EXPECT_LT(log.size(), 10000u);
    // Setup byte 5 holds only the low byte of the counter: 99999 is 0x1869F, so 0x9F is expected.
    EXPECT_EQ(log.back().setup[5], static_cast<std::uint8_t>(kMany - 1));
}

}  // namespace
