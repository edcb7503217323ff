/*
 * Answers USB vendor control transfers from an in-memory array of byte registers and keeps a
 * bounded log of them. ControlTransfer decodes the 8 setup bytes, lets an armed fault take
 * precedence, then reads, writes or counts the request and logs it whatever the outcome. The other
 * methods preset registers, arm faults and read back the log and counters. They share one mutex
 * with the transfers, so inspection may come from another thread.
 */
#include "emulator/drivers/sensor_registers.h"

#include <algorithm>

#include "platform/win/types.h"

namespace emulator {

namespace {
constexpr std::uint8_t kVendorIn = 0xC0;
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kRequestRegister = 0x01;
constexpr std::uint8_t kRequestApply = 0x06;
constexpr std::uint16_t kRegisterValue = 0x0100;
}  // namespace

SensorRegisters::SensorRegisters() = default;

std::uint32_t SensorRegisters::ControlTransfer(const std::uint8_t setup[8], const std::uint8_t* outData,
                                               std::size_t outLength, std::vector<std::uint8_t>& in) {
    std::lock_guard lock(m_mutex);
    in.clear();
    Transfer t;
    std::copy(setup, setup + 8, t.setup.begin());
    if (outData && outLength) t.data.assign(outData, outData + outLength);

    const std::uint8_t type = setup[0];
    const std::uint8_t request = setup[1];
    // wValue and wLength are little-endian: setup bytes 00 01 give 0x0100, the value a register
    // access must carry.
    const std::uint16_t value = static_cast<std::uint16_t>(setup[2] | (setup[3] << 8));
    const std::uint8_t reg = setup[4];
    const std::uint8_t high = setup[5];
    const std::uint16_t length = static_cast<std::uint16_t>(setup[6] | (setup[7] << 8));

    std::uint32_t error = 0;
    // The counter runs down once per transfer: armed with 2, two transfers pass and the third
    // fails, after which -1 disarms it.
    if (m_failIn == 0) {
        error = m_failError;
        m_failIn = -1;
    } else if (m_failIn > 0) {
        --m_failIn;
    }

    if (error == 0) {
        if (type == kVendorIn && request == kRequestRegister && value == kRegisterValue && reg < kRegisterCount) {
            if (length >= 1 && !m_readsEmpty) {
                // The gate changes only what a read of 0x02 shows; a write to 0x02 goes to m_regs
                // whatever the gate holds.
                const bool statusPage = m_regs[kGateRegister] == 0 && reg == 0x02;
                in.push_back(statusPage ? m_status : m_regs[reg]);
            }
        } else if (type == kVendorOut && request == kRequestRegister && value == kRegisterValue &&
                   reg < kRegisterCount) {
            // The byte to store travels in the setup packet, not in the OUT data: 40 01 00 01 7F
            // 01 00 00 puts 1 in register 0x7F.
            m_regs[reg] = high;
        } else if (type == kVendorOut && request == kRequestRegister && value == 0) {
            ++m_starts;
        } else if (type == kVendorOut && request == kRequestApply && value == 0) {
            ++m_applies;
        } else {
            error = ERROR_GEN_FAILURE;  // the sensor stalls requests it does not know
        }
    }
    t.error = error;
    if (m_log.size() >= kMaxLog) m_log.pop_front();
    m_log.push_back(std::move(t));
    return error;
}

std::uint8_t SensorRegisters::Register(std::uint8_t reg) const {
    std::lock_guard lock(m_mutex);
    // The modulo keeps the index inside the array, so 0x82 reads register 0x02.
    return m_regs[reg % kRegisterCount];
}

void SensorRegisters::SetRegister(std::uint8_t reg, std::uint8_t value) {
    std::lock_guard lock(m_mutex);
    m_regs[reg % kRegisterCount] = value;
}

std::uint8_t SensorRegisters::StatusRegister() const {
    std::lock_guard lock(m_mutex);
    return m_status;
}

void SensorRegisters::SetStatusRegister(std::uint8_t value) {
    std::lock_guard lock(m_mutex);
    m_status = value;
}

void SensorRegisters::FailTransferAfter(int count, std::uint32_t error) {
    std::lock_guard lock(m_mutex);
    m_failIn = count;
    // An error of 0 would make the armed failure look like success, and 1 is never returned, so
    // both become ERROR_GEN_FAILURE.
    m_failError = (error == 0 || error == 1) ? ERROR_GEN_FAILURE : error;
}

void SensorRegisters::SetReadsAnswerNothing(bool on) {
    std::lock_guard lock(m_mutex);
    m_readsEmpty = on;
}

std::vector<SensorRegisters::Transfer> SensorRegisters::Log() const {
    std::lock_guard lock(m_mutex);
    return {m_log.begin(), m_log.end()};
}

void SensorRegisters::ClearLog() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

int SensorRegisters::StartCount() const {
    std::lock_guard lock(m_mutex);
    return m_starts;
}

int SensorRegisters::ApplyCount() const {
    std::lock_guard lock(m_mutex);
    return m_applies;
}

}  // namespace emulator
