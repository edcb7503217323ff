/*
 * Checks filter devices through the Windows-style calls: opening by name, requests with their
 * results and error codes, and events set by the driver. The fixture installs a backend over an
 * emulation in this process and removes it again after each test, so a test can change the
 * emulated device directly and watch the effect through a handle. The first test runs without that
 * backend, and the last one works on SharedEvents alone.
 */
#include "platform/drivers/filter_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/drivers/testing/inprocess_backend.h"
#include "platform/win/sync.h"

namespace {

class FilterDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { drivers::SetBackendForTesting(&backend); }
    void TearDown() override { drivers::SetBackendForTesting(nullptr); }

    // Builds a table with one filled entry: the source in bytes 4 and 5, low byte first, and the
    // event's value in the 8 bytes from 16. Source 0x0001 gives t[4] = 1 and t[5] = 0. The size
    // must be at least 24 for the copy to fit.
    static std::vector<std::uint8_t> TableSignalling(std::size_t size, std::uint16_t source, HANDLE event) {
        std::vector<std::uint8_t> t(size);
        t[0] = 1;
        t[1] = 2;
        t[4] = source & 0xFF;
        t[5] = source >> 8;
        const std::int64_t v = drivers::EventValue(event);
        std::memcpy(t.data() + 16, &v, 8);
        return t;
    }

    // Declared before the backend, which takes a reference to it and still calls it in its
    // destructor; members are destroyed in reverse order.
    emulator::FilterDrivers emu;
    drivers::InProcessBackend backend{emu};
};

TEST(FilterDeviceNoBackendTest, DevicesDoNotOpenWithoutTheHost) {
    unsetenv("PYR_DEVICE_HOST");
    for (const char* name : {drivers::kHidFilterName, drivers::kMouseFilterName, drivers::kKeyboardFilterName}) {
        // Cleared on each round, so an error left by the previous name cannot satisfy the check
        // below.
        SetLastError(0);
        EXPECT_EQ(OpenFilterDevice(name), INVALID_HANDLE_VALUE) << name;
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << name;
    }
}

TEST_F(FilterDeviceTest, OpensTheThreeNamesOnly) {
    for (const char* name : {drivers::kHidFilterName, drivers::kMouseFilterName, drivers::kKeyboardFilterName}) {
        HANDLE h = OpenFilterDevice(name);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
        EXPECT_TRUE(CloseHandle(h));
    }
    EXPECT_EQ(OpenFilterDevice("\\\\.\\Other"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // With the device absent even a known name does not open.
    emu.SetPresent(false);
    EXPECT_EQ(OpenFilterDevice(drivers::kMouseFilterName), INVALID_HANDLE_VALUE);
}

TEST_F(FilterDeviceTest, RequestsReportResultsAndErrors) {
    HANDLE hid = OpenFilterDevice(drivers::kHidFilterName);
    ASSERT_NE(hid, INVALID_HANDLE_VALUE);
    emu.Sensor().SetRegister(0x10, 0x3C);
    emu.Sensor().SetRegister(0x7F, 1);
    // Byte 4 picks register 0x10, so the single byte that comes back is the 0x3C set above.
    const std::uint8_t read[8] = {0xC0, 1, 0, 1, 0x10, 0, 1, 0};
    std::uint8_t out[256] = {};
    // Starts at a value no answer here would give, which shows that the call itself writes the
    // count.
    DWORD got = 77;
    ASSERT_TRUE(DeviceIoControl(hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, read, 8, out, sizeof out, &got, nullptr));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(out[0], 0x3C);

    // One byte short of the 8 the request needs. The count still holds 1 from the read before, so
    // the 0 below proves that a failure resets it.
    EXPECT_FALSE(DeviceIoControl(hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, read, 7, out, sizeof out, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
    EXPECT_EQ(got, 0u);
    // A mouse request on the HID device is refused by its code, whatever the data.
    EXPECT_FALSE(DeviceIoControl(hid, IOCTL_MOUSE_FILTER_SET_SCALE, read, 8, nullptr, 0, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // Makes the very next transfer fail, to see that the emulation's own error reaches
    // GetLastError unchanged.
    emu.Sensor().FailTransferAfter(0, ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_FALSE(DeviceIoControl(hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, read, 8, out, sizeof out, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);

    ASSERT_TRUE(CloseHandle(hid));
    EXPECT_FALSE(DeviceIoControl(hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, read, 8, out, sizeof out, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(DeviceIoControl(INVALID_HANDLE_VALUE, IOCTL_MOUSE_FILTER_SET_SCALE, nullptr, 0, nullptr, 0, &got,
                                 nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FilterDeviceTest, DriverSetsOnlyTheEventsOfTheCurrentTable) {
    HANDLE mouse = OpenFilterDevice(drivers::kMouseFilterName);
    ASSERT_NE(mouse, INVALID_HANDLE_VALUE);
    // Both events reset themselves when a wait succeeds, so each later wait tells about a new
    // signal and not about an old one.
    HANDLE a = CreateEvent(nullptr, FALSE, FALSE, "FilterDeviceTest_A");
    HANDLE b = CreateEvent(nullptr, FALSE, FALSE, "FilterDeviceTest_B");
    auto table = TableSignalling(240, 0x0001, a);
    ASSERT_TRUE(DeviceIoControl(mouse, IOCTL_MOUSE_FILTER_SET_REMAP, table.data(), 240, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(emu.MouseButton(0x0001), std::nullopt);
    // A zero wait is enough, so the signal must have been given before MouseButton returned.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);

    // The second table replaces the first: the same button now sets b and leaves a alone.
    table = TableSignalling(240, 0x0001, b);
    ASSERT_TRUE(DeviceIoControl(mouse, IOCTL_MOUSE_FILTER_SET_REMAP, table.data(), 240, nullptr, 0, nullptr, nullptr));
    emu.MouseButton(0x0001);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);

    // A closed device's table sets nothing any more.
    ASSERT_TRUE(CloseHandle(mouse));
    emu.MouseButton(0x0001);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(SharedEventsTest, SignalsOnlyValuesHandedOver) {
    HANDLE a = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    drivers::SharedEvents shared;
    shared.Replace({drivers::EventValue(a)});
    // b is a real, open event, yet it is refused because its value was not in the list given to
    // Replace.
    EXPECT_FALSE(shared.Signal(drivers::EventValue(b)));
    EXPECT_FALSE(shared.Signal(0x7FFF0000));
    EXPECT_TRUE(shared.Signal(drivers::EventValue(a)));
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
    CloseHandle(a);
    CloseHandle(b);
}

}  // namespace
