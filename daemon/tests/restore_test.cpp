/*
 * Runs the restore against an emulated device host and reads the result back from the host's
 * registers, tables, request counts and recorded injector calls. Each test starts from sensor
 * registers full of ones; two of them also send the tables and scale a running Dravik would leave.
 * One test follows the whole restore, the other two take away the mouse or the HID filter to see
 * which writes still happen.
 */
#include "daemon/restore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "emulator/drivers/driver_host.h"
#include "platform/drivers/filter_device.h"
#include "platform/win/sync.h"

namespace {

using emulator::FilterDevice;
using emulator::RecordedCall;

// This binary runs from the program folder, beside the injection libraries, under a device host.
class RestoreTest : public ::testing::Test {
protected:
    // The socket path has to be set before a test opens its first device. With 0xFF in registers
    // 0x02 to 0x11, a bit the restore clears can be told from one it keeps.
    void SetUp() override {
        setenv("PYR_DEVICE_HOST", host.SocketPath().c_str(), 1);
        auto& sensor = host.Drivers().Sensor();
        for (int r = 0x02; r <= 0x11; ++r) sensor.SetRegister(static_cast<std::uint8_t>(r), 0xFF);
    }

    // What Dravik left behind: tables that swallow and signal, a halved scale.
    void LeaveDravikState() {
        // The sizes are those of the real tables, 240 bytes being ten mouse entries of 24 and 96
        // four key entries. No fill byte is zero, so a table left unreplaced shows up in the
        // comparisons.
        std::vector<std::uint8_t> mouse(240, 0x11), keys(96, 0x22), block(160, 0x01);
        Send(drivers::kMouseFilterName, IOCTL_MOUSE_FILTER_SET_REMAP, mouse);
        Send(drivers::kKeyboardFilterName, IOCTL_KEYBOARD_FILTER_SET_REMAP, keys);
        Send(drivers::kHidFilterName, IOCTL_HID_FILTER_SET_PATTERNS, block);
        double half = 0.5;
        Send(drivers::kMouseFilterName, IOCTL_MOUSE_FILTER_SET_SCALE,
             std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&half),
                                       reinterpret_cast<std::uint8_t*>(&half) + 8));
    }
    // A failed ASSERT leaves only this helper: the test is marked as failed but its body runs on.
    void Send(const char* name, DWORD code, const std::vector<std::uint8_t>& in) {
        HANDLE h = OpenFilterDevice(name);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        ASSERT_TRUE(DeviceIoControl(h, code, in.data(), static_cast<DWORD>(in.size()), nullptr, 0, nullptr, nullptr));
        CloseHandle(h);
    }
    int Requests(DWORD code) { return host.Drivers().RequestCount(code); }

    // GoogleTest builds a new fixture for each test, so logs and counts do not carry over from one
    // to the next.
    emu::DriverHost host;
};

TEST_F(RestoreTest, SensorTablesScaleAndInputsEndNeutral) {
    LeaveDravikState();
    RestoreDeviceDefaults();
    auto& sensor = host.Drivers().Sensor();
    // Colour in the high nibble, low four bits of the code in the low one: stage 0 is 8 and 4, so
    // 0x84. Code 20 of stage 4 is 0x14 and needs a fifth bit, so only its 4 appears here.
    const std::uint8_t stages[5] = {0x84, 0x47, 0xEB, 0xBF, 0x04};
    for (int s = 0; s < 5; ++s) EXPECT_EQ(sensor.Register(static_cast<std::uint8_t>(2 + s)), stages[s]) << s;
    EXPECT_EQ(sensor.Register(0x08), 0xC3);  // bits 5-2 clear, bit 1 set, bits 7, 6 and 0 kept
    EXPECT_EQ(sensor.Register(0x09), 0x00);
    EXPECT_EQ(sensor.Register(0x0A), 0x21);
    // The low five bits take the 10 and the top three keep their ones: 0xE0 + 0x0A = 0xEA.
    EXPECT_EQ(sensor.Register(0x0B), 0xEA);
    EXPECT_EQ(sensor.Register(0x0C), 0xE9);
    EXPECT_EQ(sensor.Register(0x7F), 0x00);
    EXPECT_EQ(sensor.ApplyCount(), 1);

    // A neutral entry is zero except for its source, low byte first at offset 4. Entry 4, source
    // 0x0100, therefore has 0x00 at byte 100 and 0x01 at byte 101.
    const WORD sources[10] = {0x0001, 0x0004, 0x0010, 0x0040, 0x0100, 0x0002, 0x0008, 0x0020, 0x0080, 0x0200};
    std::array<std::uint8_t, 240> mouse{};
    for (int i = 0; i < 10; ++i) {
        mouse[static_cast<std::size_t>(24 * i + 4)] = sources[i] & 0xFF;
        mouse[static_cast<std::size_t>(24 * i + 5)] = sources[i] >> 8;
    }
    EXPECT_EQ(host.Drivers().MouseRemapTable(), mouse);
    std::array<std::uint8_t, 96> keys{};
    // Codes alternate between 0x1D and 0x5B, and the flags tell entries with the same code apart:
    // entry 3 has 0x5B at byte 76 and 3 at byte 78.
    const std::uint8_t keyFlags[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; ++k) {
        keys[static_cast<std::size_t>(24 * k + 4)] = k % 2 ? 0x5B : 0x1D;
        keys[static_cast<std::size_t>(24 * k + 6)] = keyFlags[k];
    }
    EXPECT_EQ(host.Drivers().KeyRemapTable(), keys);
    const auto block = host.Drivers().HidBlock();
    for (int i = 0; i < 32; ++i) EXPECT_EQ(block[static_cast<std::size_t>(i)], 0) << i;
    EXPECT_EQ(host.Drivers().Scale(), 1.0);
    EXPECT_EQ(Requests(IOCTL_MOUSE_FILTER_SET_REMAP), 2);  // Dravik's and the restore's
    EXPECT_EQ(Requests(IOCTL_MOUSE_FILTER_SET_SCALE), 2);

    // Presses pass again and set nothing.
    EXPECT_EQ(host.Drivers().MouseButton(0x0004), std::optional<std::uint16_t>(0x0004));
    EXPECT_TRUE(host.Drivers().Key(0x5B, 2));

    const auto calls = host.Recorder().Calls();
    // Init and the six releases make seven; the check also keeps end() - 6 below from reaching
    // before the first call.
    ASSERT_GE(calls.size(), 7u);
    EXPECT_EQ(calls.front().entry, "Init");
    const std::vector<RecordedCall> release = {{"BackInKbClearStatus", {}, ""}, {"LeftUp", {1}, ""},
                                               {"RightUp", {1}, ""},           {"MiddleUp", {1}, ""},
                                               {"Button4Up", {1}, ""},         {"Button5Up", {1}, ""}};
    EXPECT_EQ(std::vector<RecordedCall>(calls.end() - 6, calls.end()), release);
}

TEST_F(RestoreTest, WithoutTheMouseFilterNothingIsWritten) {
    host.Drivers().SetInstalled(FilterDevice::Mouse, false);
    RestoreDeviceDefaults();
    EXPECT_TRUE(host.Drivers().Sensor().Log().empty());
    EXPECT_EQ(Requests(IOCTL_KEYBOARD_FILTER_SET_REMAP), 0);
    EXPECT_EQ(Requests(IOCTL_HID_FILTER_SET_PATTERNS), 0);
    // Init is still recorded because the injector is loaded before the mouse filter is looked at.
    EXPECT_EQ(host.Recorder().Calls(), (std::vector<RecordedCall>{{"Init", {}, ""}}));
}

TEST_F(RestoreTest, WithoutTheHidFilterTablesScaleAndReleaseStillGoOut) {
    LeaveDravikState();
    // Removed only now, since LeaveDravikState has to open the HID filter itself.
    host.Drivers().SetInstalled(FilterDevice::Hid, false);
    RestoreDeviceDefaults();
    // The sensor is reached through the HID filter, so its registers keep the 0xFF from SetUp.
    EXPECT_EQ(host.Drivers().Sensor().Register(0x02), 0xFF);
    EXPECT_EQ(host.Drivers().Scale(), 1.0);
    EXPECT_EQ(host.Drivers().MouseButton(0x0001), std::optional<std::uint16_t>(0x0001));
    EXPECT_TRUE(host.Drivers().Key(0x1D, 0));
    const auto calls = host.Recorder().Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().entry, "Button5Up");
}

}  // namespace
