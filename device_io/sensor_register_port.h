// Registers of the filter-driver mice's optical sensor, reached by USB vendor control transfers that
// the HID filter driver performs. Each field setter is a read-modify-write between writes of 1 and 0
// to register 0x7F. Results: 1 on success, the system error code when the driver call fails, 24 for a
// malformed transfer, -101 when a register read does not answer exactly one byte, 87 for a stage
// outside 0 to 4.
#pragma once

#include "platform/win/types.h"

// The sixteen stage colours a stage's colour index stands for (0xRRGGBB).
inline constexpr DWORD kSensorStagePalette[16] = {
    0xFF0000, 0xFF8000, 0xFFFF00, 0x80FF00, 0x00FF00, 0x00FF80, 0x00FFFF, 0x0080FF,
    0x0000FF, 0x8000FF, 0xFF00FF, 0xFF0080, 0xFF8080, 0x80FF80, 0x8080FF, 0xFFFFFF,
};

class CSensorRegisterPort {
public:
    static constexpr int kBadLength = 24;
    static constexpr int kNoAnswer = -101;
    static constexpr int kStageCount = 5;

    CSensorRegisterPort() = default;
    ~CSensorRegisterPort() = default;
    CSensorRegisterPort(const CSensorRegisterPort&) = delete;
    CSensorRegisterPort& operator=(const CSensorRegisterPort&) = delete;

    // The opened HID filter device; the port neither opens nor closes it.
    void SetHandle(HANDLE hidFilter) { m_handle = hidFilter; }
    HANDLE GetHandle() const { return m_handle; }

    // buffer: the 8-byte SETUP packet, then the OUT data of a host-to-device request (length must
    // cover 8 + wLength). A device-to-host request sends only its 8 SETUP bytes. Up to capacity bytes
    // of IN data land in out; *returned gets their count.
    int ControlTransfer(const BYTE* buffer, DWORD length, BYTE* out, DWORD capacity, DWORD* returned);

    int InitSensor();
    int OpenRegisterGate();
    int CloseRegisterGate();

    int SetLevelValue(int stage, int dpiCode);
    int SetLevelHighNibble(int stage, int colourIndex);
    int SetReg8Top2(int value);
    int SetReg9Top3(int value);
    int SetLightMode(int value);
    int SetReg11Low5(int value);
    int SetReg12Low5(int value);
    int SetReg17Low5(int value);
    int ReadReg2Low3(BYTE* out);
    int SetUnusedParameter(BYTE) { return 0; }

    // Used by the daemon's restore.
    int SetReg9Low5(int value);
    int SetReg10Low5(int value);
    int ApplySensorSettings();

private:
    int WriteRegister(BYTE reg, BYTE value);
    int ReadRegister(BYTE reg, BYTE* value);
    // Gate open, read, (old & ~mask) | ((value << shift) & mask), write, gate closed.
    int UpdateField(BYTE reg, BYTE mask, int shift, int value);
    // The sensor wants 1 ms after a gate write (and after each start transfer) before it takes the next
    // transfer. The pause is kept before that next transfer, not after the one that asks for it: a read
    // that ends an operation (the stage check every 180 ms) then costs no sleep of its own.
    void Pause();
    void AwaitPause();

    HANDLE m_handle = nullptr;
    bool m_pausing = false;
    DWORD m_pauseFrom = 0;
};
