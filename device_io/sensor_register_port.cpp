/*
 * Turns operations on the sensor's registers into 8-byte USB SETUP packets and hands them to the
 * filter driver. The field setters run through UpdateField, which opens the gate, reads, merges,
 * writes and closes; the register helpers below it go through ControlTransfer, while ReadReg2Low3
 * sends its three packets to the driver in one batch. Pause and AwaitPause share a flag and a
 * start tick: a gate or start transfer only notes that a wait is due, and the next transfer serves
 * it. Sequences stop at the first failure and return that code.
 */
#include "device_io/sensor_register_port.h"

#include <cstring>

#include "platform/drivers/filter_device.h"
#include "platform/win/time.h"

namespace {

constexpr BYTE kGateRegister = 0x7F;
constexpr DWORD kSetupSize = 8;
// Together with the 8 SETUP bytes this makes 256. It is also the size of the buffer that receives
// IN data, so wLength is checked against it before the driver is called.
constexpr DWORD kMaxData = 248;

// A failed driver call's error, never one that reads as success.
int LastDriverError() {
    const DWORD e = GetLastError();
    // Error 1 would be taken for this port's success result, and 0 would name no error at all.
    // Both become ERROR_GEN_FAILURE, 31.
    return (e == ERROR_SUCCESS || e == 1) ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(e);
}

bool ValidStage(int stage) { return stage >= 0 && stage < CSensorRegisterPort::kStageCount; }

}  // namespace

int CSensorRegisterPort::ControlTransfer(const BYTE* buffer, DWORD length, BYTE* out, DWORD capacity,
                                         DWORD* returned) {
    if (returned) *returned = 0;
    if (!buffer || length < kSetupSize) return kBadLength;
    AwaitPause();
    // wLength lies low byte first in bytes 6 and 7: 01 00 announces one byte.
    const DWORD wLength = static_cast<DWORD>(buffer[6] | (buffer[7] << 8));
    if (wLength > kMaxData) return kBadLength;
    // Bit 7 of the first byte gives the direction: 0xC0 reads from the device, 0x40 writes to it.
    const bool deviceToHost = (buffer[0] & 0x80) != 0;
    // OUT data the packet announces must be there; IN requests carry none.
    if (!deviceToHost && length < kSetupSize + wLength) return kBadLength;
    const DWORD sendLength = deviceToHost ? kSetupSize : kSetupSize + wLength;

    // IN data lands here first, so a caller's small buffer shortens the copy and not the transfer
    // itself.
    BYTE area[kMaxData];
    DWORD got = 0;
    if (!DeviceIoControl(m_handle, IOCTL_HID_FILTER_CONTROL_TRANSFER, buffer, sendLength, deviceToHost ? area : nullptr,
                         deviceToHost ? wLength : 0, &got, nullptr))
        return LastDriverError();
    if (got > wLength) got = wLength;
    // A null out still lets the transfer run; nothing is copied and the reported count is 0.
    if (!out) capacity = 0;
    const DWORD n = got < capacity ? got : capacity;
    if (n) std::memcpy(out, area, n);
    if (returned) *returned = n;
    return 1;
}

void CSensorRegisterPort::Pause() {
    m_pausing = true;
    m_pauseFrom = GetTickCount();
}

// A tick count that moved by 2 or more lies at least 1 ms after the pause began; one that moved by less may
// lie closer, and a whole millisecond is waited.
void CSensorRegisterPort::AwaitPause() {
    if (!m_pausing) return;
    m_pausing = false;
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFFF to 1 it gives
    // 2.
    if (GetTickCount() - m_pauseFrom < 2) Sleep(1);
}

int CSensorRegisterPort::WriteRegister(BYTE reg, BYTE value) {
    // The register goes in byte 4 and the value in byte 5, with no data stage. Opening the gate is
    // therefore 40 01 00 01 7F 01 00 00.
    const BYTE setup[8] = {0x40, 0x01, 0x00, 0x01, reg, value, 0x00, 0x00};
    BYTE out[256];
    DWORD got = 0;
    return ControlTransfer(setup, sizeof setup, out, sizeof out, &got);
}

int CSensorRegisterPort::ReadRegister(BYTE reg, BYTE* value) {
    const BYTE setup[8] = {0xC0, 0x01, 0x00, 0x01, reg, 0x00, 0x01, 0x00};
    BYTE out[256];
    DWORD got = 0;
    const int r = ControlTransfer(setup, sizeof setup, out, sizeof out, &got);
    if (r != 1) return r;
    // The value is stored only after exactly one byte came back, so on a failure the caller's
    // variable keeps what it had.
    if (got != 1) return kNoAnswer;
    *value = out[0];
    return 1;
}

int CSensorRegisterPort::OpenRegisterGate() {
    const int r = WriteRegister(kGateRegister, 1);
    if (r == 1) Pause();
    return r;
}

int CSensorRegisterPort::CloseRegisterGate() {
    const int r = WriteRegister(kGateRegister, 0);
    if (r == 1) Pause();
    return r;
}

// With an old value of 0x12, SetLightMode(3) gives (0x12 & 0x1F) | 0x60 = 0x72. The gate is closed
// even when opening or reading failed, and the result of closing is dropped so that r still tells
// how the update itself went.
int CSensorRegisterPort::UpdateField(BYTE reg, BYTE mask, int shift, int value) {
    int r = OpenRegisterGate();
    if (r == 1) {
        BYTE old = 0;
        r = ReadRegister(reg, &old);
        if (r == 1) {
            // The mask also cuts a value too wide for its field: 9 shifted by 5 is 0x120, of which
            // 0x20 remains, so neighbouring bits are not touched.
            const BYTE bits = static_cast<BYTE>((static_cast<unsigned>(value) << shift) & mask);
            r = WriteRegister(reg, static_cast<BYTE>((old & ~mask) | bits));
        }
    }
    CloseRegisterGate();
    return r;
}

// The code is split: bits 0 to 3 go to the low nibble of register 2 + stage, bit 4 to one bit of
// register 8, which is bit 5 for stage 0 down to bit 1 for stage 4. Stage 1 with code 0x13 puts 3
// in register 3 and sets 0x10 in register 8. Both registers are read before either is written, so
// a failed read changes neither.
int CSensorRegisterPort::SetLevelValue(int stage, int dpiCode) {
    if (!ValidStage(stage)) return static_cast<int>(ERROR_INVALID_PARAMETER);
    const BYTE levelReg = static_cast<BYTE>(0x02 + stage);
    const BYTE highBit = static_cast<BYTE>(1u << (5 - stage));
    int r = OpenRegisterGate();
    BYTE a = 0, b = 0;
    if (r == 1) r = ReadRegister(levelReg, &a);
    if (r == 1) r = ReadRegister(0x08, &b);
    if (r == 1) r = WriteRegister(levelReg, static_cast<BYTE>((a & 0xF0) | (dpiCode & 0x0F)));
    if (r == 1) r = WriteRegister(0x08, static_cast<BYTE>((b & ~highBit) | (((dpiCode >> 4) & 1) ? highBit : 0)));
    CloseRegisterGate();
    return r;
}

int CSensorRegisterPort::SetLevelHighNibble(int stage, int colourIndex) {
    if (!ValidStage(stage)) return static_cast<int>(ERROR_INVALID_PARAMETER);
    // The low nibble of the same register belongs to SetLevelValue and is kept. Stage 2 with index
    // 5 puts 0x50 into the upper half of register 4.
    return UpdateField(static_cast<BYTE>(0x02 + stage), 0xF0, 4, colourIndex);
}

// Some registers hold two fields: 9 and 10 are split into the top three and the low five bits, and
// register 8 also holds the stage bits of SetLevelValue. The masks must stay disjoint, or one
// setter would overwrite the other's field.
int CSensorRegisterPort::SetReg8Top2(int value) { return UpdateField(0x08, 0xC0, 6, value); }
int CSensorRegisterPort::SetReg9Top3(int value) { return UpdateField(0x09, 0xE0, 5, value); }
int CSensorRegisterPort::SetLightMode(int value) { return UpdateField(0x0A, 0xE0, 5, value); }
int CSensorRegisterPort::SetReg11Low5(int value) { return UpdateField(0x0B, 0x1F, 0, value); }
int CSensorRegisterPort::SetReg12Low5(int value) { return UpdateField(0x0C, 0x1F, 0, value); }
int CSensorRegisterPort::SetReg17Low5(int value) { return UpdateField(0x11, 0x1F, 0, value); }
int CSensorRegisterPort::SetReg9Low5(int value) { return UpdateField(0x09, 0x1F, 0, value); }
int CSensorRegisterPort::SetReg10Low5(int value) { return UpdateField(0x0A, 0x1F, 0, value); }

// The three transfers (gate write, register read, gate closed) go to the driver together: a check made
// every few hundred milliseconds then waits once for its answers. The read is made even when the gate
// write failed (a read changes nothing); its value is then not taken.
int CSensorRegisterPort::ReadReg2Low3(BYTE* out) {
    AwaitPause();
    const BYTE gate[8] = {0x40, 0x01, 0x00, 0x01, kGateRegister, 0x00, 0x00, 0x00};
    const BYTE read[8] = {0xC0, 0x01, 0x00, 0x01, 0x02, 0x00, 0x01, 0x00};
    BYTE value = 0;
    DeviceIoRequest requests[3] = {
        {IOCTL_HID_FILTER_CONTROL_TRANSFER, gate, sizeof gate, nullptr, 0},
        {IOCTL_HID_FILTER_CONTROL_TRANSFER, read, sizeof read, &value, 1},
        {IOCTL_HID_FILTER_CONTROL_TRANSFER, gate, sizeof gate, nullptr, 0},
    };
    if (!DeviceIoControls(m_handle, requests, 3)) return LastDriverError();
    auto result = [](const DeviceIoRequest& q) {
        // Error 1 is replaced for the same reason as in LastDriverError.
        return q.error == 0 ? 1 : (q.error == 1 ? static_cast<int>(ERROR_GEN_FAILURE) : static_cast<int>(q.error));
    };
    int r = result(requests[0]);
    if (r == 1) {
        r = result(requests[1]);
        if (r == 1 && requests[1].returned != 1) r = kNoAnswer;
        if (r == 1 && out) *out = static_cast<BYTE>(value & 0x07);
    }
    // Only the closing gate write matters for the next transfer, so the pause is counted from it,
    // whatever became of the read.
    if (requests[2].error == 0) Pause();
    return r;
}

// Sends the start request, writes 0x5A to register 9 and reads registers 0x10 and 0x11, with a
// pause noted after each step. The values read are dropped, but both reads must succeed.
int CSensorRegisterPort::InitSensor() {
    const BYTE start[8] = {0x40, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    BYTE out[256];
    DWORD got = 0;
    int r = ControlTransfer(start, sizeof start, out, sizeof out, &got);
    if (r != 1) return r;
    Pause();
    if ((r = WriteRegister(0x09, 0x5A)) != 1) return r;
    Pause();
    BYTE ignored = 0;
    if ((r = ReadRegister(0x10, &ignored)) != 1) return r;
    Pause();
    if ((r = ReadRegister(0x11, &ignored)) != 1) return r;
    Pause();
    return 1;
}

int CSensorRegisterPort::ApplySensorSettings() {
    // Register 9 is written whole, without a read first, so whatever its two fields held becomes 0
    // before the apply request goes out.
    int r = WriteRegister(0x09, 0x00);
    if (r != 1) return r;
    Pause();
    const BYTE apply[8] = {0x40, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    BYTE out[256];
    DWORD got = 0;
    if ((r = ControlTransfer(apply, sizeof apply, out, sizeof out, &got)) != 1) return r;
    Pause();
    return 1;
}
