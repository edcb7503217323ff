/*
 * Runs device calls against a host reached over a Unix socket, so that requests, answers and
 * driver signals cross a connection. Each test starts its host, puts the socket path in
 * PYR_DEVICE_HOST and then opens devices, in that order because the variable tells the opening
 * call where the host is. The tests set registers, press keys or remove the mouse on the host's
 * side and check what arrives through the handle. A signal takes its own time over the socket, so
 * the waits that expect one have generous limits.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "emulator/drivers/driver_host.h"
#include "emulator/local_host.h"
#include "platform/drivers/driver_backend.h"
#include "platform/drivers/filter_device.h"
#include "platform/win/sync.h"

namespace {

TEST(DriverHostBackendTest, RequestsAndSignalsTravelOverTheSocket) {
    emu::DriverHost host;
    setenv("PYR_DEVICE_HOST", host.SocketPath().c_str(), 1);

    HANDLE hid = OpenFilterDevice(drivers::kHidFilterName);
    ASSERT_NE(hid, INVALID_HANDLE_VALUE);
    host.Drivers().Sensor().SetRegister(0x7F, 1);
    host.Drivers().Sensor().SetRegister(0x05, 0x5C);
    // Byte 4 picks register 5, whose value 0x5C must come back as the one byte of the answer.
    const std::uint8_t read[8] = {0xC0, 1, 0, 1, 5, 0, 1, 0};
    std::uint8_t out[256];
    DWORD got = 0;
    ASSERT_TRUE(DeviceIoControl(hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, read, 8, out, sizeof out, &got, nullptr));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(out[0], 0x5C);
    EXPECT_FALSE(DeviceIoControl(hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, read, 7, out, sizeof out, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);

    HANDLE keys = OpenFilterDevice(drivers::kKeyboardFilterName);
    ASSERT_NE(keys, INVALID_HANDLE_VALUE);
    // Resets itself after a successful wait, which the loop at the end relies on: each wait there
    // needs a fresh signal.
    HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, "DriverHostBackendTest_Main");
    std::vector<std::uint8_t> table(96);
    table[0] = 1;
    table[1] = 2;
    // The entry is for key 0x1D, and the event's value goes in the 8 bytes from 16. The rest of
    // the table stays zero.
    table[4] = 0x1D;
    const std::int64_t v = drivers::EventValue(ev);
    std::memcpy(table.data() + 16, &v, 8);
    ASSERT_TRUE(DeviceIoControl(keys, IOCTL_KEYBOARD_FILTER_SET_REMAP, table.data(), 96, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(host.Drivers().KeyRemapTable()[4], 0x1D);
    // The remapped press is not passed on; it sets the event instead.
    EXPECT_FALSE(host.Drivers().Key(0x1D, 0));
    // Ten seconds is a limit, not a delay: the wait ends as soon as the signal has crossed the
    // socket.
    EXPECT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0);

    // Once the device is closed the host forgets whom its table signalled.
    ASSERT_TRUE(CloseHandle(keys));
    // The host notices the closed connection on its own thread: press until a press sets nothing.
    DWORD last = WAIT_OBJECT_0;
    // The first press without a signal ends the loop. With at most 100 rounds of up to 50 ms, a
    // host that did not forget the client would fail the check below after some five seconds or
    // less, not hang.
    for (int i = 0; i < 100 && last == WAIT_OBJECT_0; ++i) {
        host.Drivers().Key(0x1D, 0);
        last = WaitForSingleObject(ev, 50);
    }
    EXPECT_EQ(last, WAIT_TIMEOUT);
    CloseHandle(ev);
    CloseHandle(hid);
}

// Requests handed over together are answered each in its turn, as one by one: a malformed one in the
// middle fails alone, and the socket serves single requests right after.
TEST(DriverHostBackendTest, RequestsHandedOverTogetherAreAnsweredInTurn) {
    emu::DriverHost host;
    setenv("PYR_DEVICE_HOST", host.SocketPath().c_str(), 1);
    HANDLE hid = OpenFilterDevice(drivers::kHidFilterName);
    ASSERT_NE(hid, INVALID_HANDLE_VALUE);
    host.Drivers().Sensor().SetRegister(0x7F, 1);
    host.Drivers().Sensor().SetRegister(0x05, 0x5C);
    host.Drivers().Sensor().SetRegister(0x06, 0x11);
    const std::uint8_t read5[8] = {0xC0, 1, 0, 1, 5, 0, 1, 0};
    const std::uint8_t read6[8] = {0xC0, 1, 0, 1, 6, 0, 1, 0};
    const std::uint8_t write6[8] = {0x40, 1, 0, 1, 6, 0x22, 0, 0};
    std::uint8_t a = 0, b = 0, c = 0;
    // The order carries the test. Register 6 is read as 0x11, then set to 0x22, then read again,
    // so answers given out of turn would put the wrong value in b or c. The short request comes
    // early, so that three more must still be answered after a failure.
    DeviceIoRequest requests[5] = {
        {IOCTL_HID_FILTER_CONTROL_TRANSFER, read5, 8, &a, 1},
        {IOCTL_HID_FILTER_CONTROL_TRANSFER, read5, 7, &c, 1},  // too short: ERROR_BAD_LENGTH
        {IOCTL_HID_FILTER_CONTROL_TRANSFER, read6, 8, &b, 1},
        {IOCTL_HID_FILTER_CONTROL_TRANSFER, write6, 8, nullptr, 0},
        {IOCTL_HID_FILTER_CONTROL_TRANSFER, read6, 8, &c, 1},
    };
    // The call as a whole succeeds although one request fails; each request reports its own
    // outcome in its error field.
    ASSERT_TRUE(DeviceIoControls(hid, requests, 5));
    EXPECT_EQ(requests[0].error, 0u);
    EXPECT_EQ(requests[0].returned, 1u);
    EXPECT_EQ(a, 0x5C);
    EXPECT_EQ(requests[1].error, static_cast<DWORD>(ERROR_BAD_LENGTH));
    EXPECT_EQ(requests[2].error, 0u);
    EXPECT_EQ(b, 0x11);
    EXPECT_EQ(requests[3].error, 0u);
    EXPECT_EQ(requests[4].error, 0u);
    EXPECT_EQ(c, 0x22) << "the read after the write sees it";
    std::uint8_t out[8];
    DWORD got = 0;
    // An answer left unread from the batch would be taken for this one and show up as a wrong
    // value or count.
    ASSERT_TRUE(DeviceIoControl(hid, IOCTL_HID_FILTER_CONTROL_TRANSFER, read5, 8, out, sizeof out, &got, nullptr));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(out[0], 0x5C);
    // Without a valid handle the call itself fails, and the reason is in GetLastError.
    EXPECT_FALSE(DeviceIoControls(nullptr, requests, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(hid);
}

TEST(DriverHostBackendTest, HostWithoutTheDriversHasNoSuchDevices) {
    emu::LocalHost host;  // serves HID only
    setenv("PYR_DEVICE_HOST", host.SocketPath().c_str(), 1);
    // The host is running and its socket exists, yet the result is the same as for an unknown
    // name.
    EXPECT_EQ(OpenFilterDevice(drivers::kMouseFilterName), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(DriverHostBackendTest, UnknownNamesAndAbsentMiceDoNotOpen) {
    emu::DriverHost host;
    setenv("PYR_DEVICE_HOST", host.SocketPath().c_str(), 1);
    EXPECT_EQ(OpenFilterDevice("\\\\.\\Nothing"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    host.Drivers().SetPresent(false);
    EXPECT_EQ(OpenFilterDevice(drivers::kMouseFilterName), INVALID_HANDLE_VALUE);
    // Presence counts at the time of each open, so the name that has just failed works again.
    host.Drivers().SetPresent(true);
    HANDLE mouse = OpenFilterDevice(drivers::kMouseFilterName);
    ASSERT_NE(mouse, INVALID_HANDLE_VALUE);
    double one = 1.0;
    EXPECT_TRUE(DeviceIoControl(mouse, IOCTL_MOUSE_FILTER_SET_SCALE, &one, 8, nullptr, 0, nullptr, nullptr));
    host.Drivers().SetPresent(false);  // the mouse is pulled
    // The handle was opened while the mouse was there and stays open, but its requests now fail.
    // Opening again is not needed to notice the loss.
    EXPECT_FALSE(DeviceIoControl(mouse, IOCTL_MOUSE_FILTER_SET_SCALE, &one, 8, nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    CloseHandle(mouse);
}

// A device reads its answers on the calling thread until a table gives its driver events of ours; their
// signals then arrive on their own, and a table without events leaves the socket to the callers again.
// Every call is answered in each of these.
TEST(DriverHostBackendTest, AnswersAndSignalsWithAndWithoutEvents) {
    emu::DriverHost host;
    setenv("PYR_DEVICE_HOST", host.SocketPath().c_str(), 1);
    HANDLE keys = OpenFilterDevice(drivers::kKeyboardFilterName);
    ASSERT_NE(keys, INVALID_HANDLE_VALUE);
    HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::vector<std::uint8_t> table(96);
    table[0] = 1;
    table[1] = 2;
    table[4] = 0x1D;
    // Sends the same table each time except for bytes 16 to 23, which hold the event's value, or 0
    // for no event.
    auto send = [&](bool withEvent) {
        const std::int64_t v = withEvent ? drivers::EventValue(ev) : 0;
        std::memcpy(table.data() + 16, &v, 8);
        return DeviceIoControl(keys, IOCTL_KEYBOARD_FILTER_SET_REMAP, table.data(), 96, nullptr, 0, nullptr, nullptr);
    };
    // This order passes through the change in both directions, and twice from without to with
    // events. Three calls in each state cover the one that makes the change and those that follow
    // it.
    for (bool withEvent : {false, true, false, true}) {
        SCOPED_TRACE(withEvent);
        for (int call = 0; call < 3; ++call) ASSERT_TRUE(send(withEvent));
        EXPECT_EQ(host.Drivers().KeyRemapTable()[4], 0x1D);
        host.Drivers().Key(0x1D, 0);
        // The wait without an event runs its full time when all is well, so it is kept to 100 ms;
        // the other ends early and can afford a high limit.
        EXPECT_EQ(WaitForSingleObject(ev, withEvent ? 10000 : 100), withEvent ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    }
    CloseHandle(keys);
    CloseHandle(ev);
}

}  // namespace
