/*
 * Runs a CSensorRegisterPort against an emulated sensor and checks results from two sides: the
 * value each call returns and the exact SETUP packets that reached the emulator. The fixture
 * routes a filter device handle through an in-process backend, so a port call ends in the
 * emulator's registers and transfer log. Field setters are expected to write 1 to register 0x7F,
 * read, modify, write back, then write 0 to 0x7F. A return of 1 means success; failures come back
 * as a Windows error code or -101.
 */
#include "device_io/sensor_register_port.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/drivers/filter_device.h"
#include "platform/drivers/testing/inprocess_backend.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"

namespace {

using Packet = std::array<std::uint8_t, 8>;

// USB SETUP layout: request type 0x40 is vendor OUT, then request 1, a two-byte value, a two-byte
// index and a two-byte length. Register and value both travel in the index field, so the length is
// 0 and a write has no data stage.
Packet Write(std::uint8_t reg, std::uint8_t v) { return {0x40, 1, 0, 1, reg, v, 0, 0}; }
// 0xC0 is vendor IN, and the length field asks for one byte, the register's content.
Packet Read(std::uint8_t reg) { return {0xC0, 1, 0, 1, reg, 0, 1, 0}; }

class SensorRegisterPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend has to be installed before the open, since the handle must come from it;
        // TearDown closes the handle before removing the backend for the same reason.
        drivers::SetBackendForTesting(&backend);
        handle = OpenFilterDevice(drivers::kHidFilterName);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        port.SetHandle(handle);
    }
    void TearDown() override {
        CloseHandle(handle);
        drivers::SetBackendForTesting(nullptr);
    }
    // Failed transfers are logged too, so the list shows what was attempted, not what succeeded.
    std::vector<Packet> Sent() const {
        std::vector<Packet> v;
        for (auto& t : emu.Sensor().Log()) v.push_back(t.setup);
        return v;
    }
    std::uint8_t Reg(std::uint8_t r) const { return emu.Sensor().Register(r); }

    // Must stay declared before backend, which is constructed from it and destroyed first.
    emulator::FilterDrivers emu;
    drivers::InProcessBackend backend{emu};
    HANDLE handle = nullptr;
    CSensorRegisterPort port;
};

TEST_F(SensorRegisterPortTest, SetLevelValueSplitsTheCodeOverTwoRegisters) {
    emu.Sensor().SetRegister(0x04, 0x93);
    // 21 is 0b10101: the low four bits (5) replace the low nibble of 0x93, giving 0x95, and the
    // fifth bit lands in bit 3 of register 8.
    EXPECT_EQ(port.SetLevelValue(2, 21), 1);
    EXPECT_EQ(Reg(0x04), 0x95);
    EXPECT_EQ(Reg(0x08), 0x08);
    // Both reads come before either write, so a failed read cannot leave the code half updated.
    EXPECT_EQ(Sent(), (std::vector<Packet>{Write(0x7F, 1), Read(0x04), Read(0x08), Write(0x04, 0x95),
                                          Write(0x08, 0x08), Write(0x7F, 0)}));
    EXPECT_EQ(Reg(0x7F), 0);

    // With the fifth bit of 5 clear, bit 3 must be cleared and its neighbours kept: 0xFF becomes
    // 0xF7.
    emu.Sensor().SetRegister(0x08, 0xFF);
    EXPECT_EQ(port.SetLevelValue(2, 5), 1);
    EXPECT_EQ(Reg(0x04), 0x95);
    EXPECT_EQ(Reg(0x08), 0xF7);
}

TEST_F(SensorRegisterPortTest, FieldSettersChangeOnlyTheirBits) {
    struct Case {
        const char* what;
        std::function<int(CSensorRegisterPort&)> op;
        // Several inputs are wider than their field to show the masking: light mode 9 keeps 1,
        // shifted to 0x20, and joins the untouched 0x1F as 0x3F.
        std::uint8_t reg, before, after;
    } cases[] = {
        {"colour index of stage 1", [](auto& p) { return p.SetLevelHighNibble(1, 0x1C); }, 0x03, 0x47, 0xC7},
        {"reg 8 top 2", [](auto& p) { return p.SetReg8Top2(6); }, 0x08, 0x3F, 0xBF},
        {"reg 9 top 3", [](auto& p) { return p.SetReg9Top3(5); }, 0x09, 0x1F, 0xBF},
        {"light mode keeps 3 bits", [](auto& p) { return p.SetLightMode(9); }, 0x0A, 0xFF, 0x3F},
        {"reg 11 low 5", [](auto& p) { return p.SetReg11Low5(0x2A); }, 0x0B, 0xE0, 0xEA},
        {"reg 12 low 5", [](auto& p) { return p.SetReg12Low5(9); }, 0x0C, 0xFF, 0xE9},
        {"reg 17 low 5", [](auto& p) { return p.SetReg17Low5(31); }, 0x11, 0x00, 0x1F},
        {"reg 9 low 5", [](auto& p) { return p.SetReg9Low5(0); }, 0x09, 0xFF, 0xE0},
        {"reg 10 low 5", [](auto& p) { return p.SetReg10Low5(1); }, 0x0A, 0x3F, 0x21},
    };
    for (auto& c : cases) {
        // Each case compares the whole log, so packets of the previous one must go; setting a
        // register directly adds none.
        emu.Sensor().ClearLog();
        emu.Sensor().SetRegister(c.reg, c.before);
        EXPECT_EQ(c.op(port), 1) << c.what;
        EXPECT_EQ(Reg(c.reg), c.after) << c.what;
        EXPECT_EQ(Sent(), (std::vector<Packet>{Write(0x7F, 1), Read(c.reg), Write(c.reg, c.after), Write(0x7F, 0)}))
            << c.what;
    }
}

TEST_F(SensorRegisterPortTest, ReadWithoutAnswerWritesNothingButClosesTheGate) {
    emu.Sensor().SetReadsAnswerNothing(true);
    emu.Sensor().SetRegister(0x0A, 0x11);
    EXPECT_EQ(port.SetLightMode(3), -101);
    EXPECT_EQ(Sent(), (std::vector<Packet>{Write(0x7F, 1), Read(0x0A), Write(0x7F, 0)}));
    EXPECT_EQ(Reg(0x0A), 0x11);
    emu.Sensor().ClearLog();
    // The first read already fails, so register 8 is neither read nor written.
    EXPECT_EQ(port.SetLevelValue(0, 3), -101);
    EXPECT_EQ(Sent(), (std::vector<Packet>{Write(0x7F, 1), Read(0x02), Write(0x7F, 0)}));
}

TEST_F(SensorRegisterPortTest, DriverFailureEndsTheOperationWithItsError) {
    emu.Sensor().FailTransferAfter(2, ERROR_DEVICE_NOT_CONNECTED);  // the write after the read
    emu.Sensor().SetRegister(0x0B, 0x05);
    EXPECT_EQ(port.SetReg11Low5(7), static_cast<int>(ERROR_DEVICE_NOT_CONNECTED));
    EXPECT_EQ(Reg(0x0B), 0x05);
    // The gate is closed even after the failed write, while the caller still gets the write's
    // error.
    EXPECT_EQ(Sent().back(), Write(0x7F, 0));
}

TEST_F(SensorRegisterPortTest, StageOutsideTheFiveIsRefusedWithoutTransfers) {
    // Valid stages are 0 to 4; the check comes before the gate is opened, hence the empty log.
    for (int stage : {-1, 5, 40}) {
        EXPECT_EQ(port.SetLevelValue(stage, 1), static_cast<int>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(port.SetLevelHighNibble(stage, 1), static_cast<int>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_TRUE(Sent().empty());
}

TEST_F(SensorRegisterPortTest, ControlTransferChecksLengthsBeforeTheDriver) {
    std::vector<BYTE> buf(8 + 249, 0);
    buf[0] = 0x40;
    buf[1] = 0x09;
    // Low byte of the SETUP length. The buffer really holds 249 data bytes, so only the 248-byte
    // limit can cause the refusal, with 24 being ERROR_BAD_LENGTH.
    buf[6] = 249;
    BYTE out[256];
    DWORD got = 5;
    EXPECT_EQ(port.ControlTransfer(buf.data(), static_cast<DWORD>(buf.size()), out, sizeof out, &got), 24);
    // A refused call still resets the count, here from 5.
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(Sent().empty());

    buf[6] = 248;  // sent: the sensor stalls this unknown request
    EXPECT_EQ(port.ControlTransfer(buf.data(), 8 + 248, out, sizeof out, &got),
              static_cast<int>(ERROR_GEN_FAILURE));
    ASSERT_EQ(emu.Sensor().Log().size(), 1u);
    EXPECT_EQ(emu.Sensor().Log()[0].data.size(), 248u);

    // An OUT packet whose data is not all there is refused.
    EXPECT_EQ(port.ControlTransfer(buf.data(), 8 + 247, out, sizeof out, &got), 24);
    // Seven bytes cannot hold a SETUP packet.
    EXPECT_EQ(port.ControlTransfer(buf.data(), 7, out, sizeof out, &got), 24);
    EXPECT_EQ(emu.Sensor().Log().size(), 1u);

    // An IN request sends only its SETUP bytes, whatever follows them in the buffer.
    emu.Sensor().SetRegister(0x7F, 1);
    emu.Sensor().SetRegister(0x20, 0xAB);
    BYTE in[16] = {0xC0, 1, 0, 1, 0x20, 0, 1, 0, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(port.ControlTransfer(in, sizeof in, out, sizeof out, &got), 1);
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_TRUE(emu.Sensor().Log().back().data.empty());
    // Never more than the caller's capacity.
    EXPECT_EQ(port.ControlTransfer(in, 8, out, 0, &got), 1);
    // Zero capacity is no error: the transfer succeeds and reports nothing copied.
    EXPECT_EQ(got, 0u);
}

TEST_F(SensorRegisterPortTest, NoHandleFailsWithTheSystemError) {
    CSensorRegisterPort unopened;
    EXPECT_EQ(unopened.OpenRegisterGate(), static_cast<int>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(unopened.SetLightMode(1), static_cast<int>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(unopened.InitSensor(), static_cast<int>(ERROR_INVALID_HANDLE));
    BYTE v = 0xEE;
    EXPECT_EQ(unopened.ReadReg2Low3(&v), static_cast<int>(ERROR_INVALID_HANDLE));
    // On failure the output byte keeps its old value.
    EXPECT_EQ(v, 0xEE);
}

TEST_F(SensorRegisterPortTest, ReadReg2Low3ReadsTheStatusPage) {
    // Starting on the other page proves that the leading write of 0 matters: register 2 there
    // would give 0x84 & 7 = 4, whereas the status 0xFD gives 5.
    emu.Sensor().SetRegister(0x7F, 1);
    emu.Sensor().SetRegister(0x02, 0x84);
    emu.Sensor().SetStatusRegister(0xFD);
    BYTE v = 0;
    EXPECT_EQ(port.ReadReg2Low3(&v), 1);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(Sent(), (std::vector<Packet>{Write(0x7F, 0), Read(0x02), Write(0x7F, 0)}));
}

// The 1 ms the sensor wants after a gate write lies before the next transfer: the stage check, which ends
// on its gate close, sleeps for nothing, and an operation right after it still finds the pause kept.
TEST_F(SensorRegisterPortTest, ThePauseAfterAGateWriteIsKeptBeforeTheNextTransferOnly) {
    ManualClock clock(1000);
    SetClockForTesting(&clock);
    BYTE v = 0;
    EXPECT_EQ(port.ReadReg2Low3(&v), 1);
    EXPECT_EQ(GetTickCount(), 1000u) << "nothing followed the gate close";
    clock.Advance(180);
    EXPECT_EQ(port.ReadReg2Low3(&v), 1);
    EXPECT_EQ(GetTickCount(), 1180u) << "the pause had long gone by";
    // Right after: the close's pause, then the new gate open's before its read.
    EXPECT_EQ(port.SetReg8Top2(2), 1);
    // 1180 plus 1 ms before the gate open and 1 ms before the read; the setter's own closing write
    // adds nothing yet.
    EXPECT_EQ(GetTickCount(), 1182u);
    // The clock lives on this test's stack, so it must be uninstalled before the test returns.
    SetClockForTesting(nullptr);
}

TEST_F(SensorRegisterPortTest, InitSensorRunsTheStartSequenceAndStopsAtAFailure) {
    EXPECT_EQ(port.InitSensor(), 1);
    // The start sequence goes out without touching the gate register.
    EXPECT_EQ(Sent(), (std::vector<Packet>{{0x40, 1, 0, 0, 0, 0, 0, 0}, Write(0x09, 0x5A), Read(0x10), Read(0x11)}));
    EXPECT_EQ(emu.Sensor().StartCount(), 1);

    emu.Sensor().ClearLog();
    emu.Sensor().FailTransferAfter(1, ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(port.InitSensor(), static_cast<int>(ERROR_DEVICE_NOT_CONNECTED));
    // The second transfer fails and is logged, and neither read follows.
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(SensorRegisterPortTest, ApplySensorSettingsWritesRegister9AndRequest6) {
    // A nonzero start value shows that register 9 is overwritten whole, with no read to preserve
    // bits.
    emu.Sensor().SetRegister(0x09, 0xE5);
    EXPECT_EQ(port.ApplySensorSettings(), 1);
    EXPECT_EQ(Sent(), (std::vector<Packet>{Write(0x09, 0), {0x40, 6, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(Reg(0x09), 0);
    EXPECT_EQ(emu.Sensor().ApplyCount(), 1);
}

}  // namespace
