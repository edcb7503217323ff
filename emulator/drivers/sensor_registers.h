// The optical sensor of the filter-driver mice: a page of 128 byte registers reached by USB vendor
// control transfers, with register 0x7F selecting what register 0x02 shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace emulator {

class SensorRegisters {
public:
    static constexpr std::size_t kRegisterCount = 0x80;
    static constexpr std::uint8_t kGateRegister = 0x7F;

    struct Transfer {
        std::array<std::uint8_t, 8> setup{};
        std::vector<std::uint8_t> data;  // OUT data as received
        std::uint32_t error = 0;         // 0 when the sensor accepted it
    };

    SensorRegisters();

    // One control transfer. Returns 0 or a Windows error number (never 1); in gets the IN data.
    std::uint32_t ControlTransfer(const std::uint8_t setup[8], const std::uint8_t* outData, std::size_t outLength,
                                  std::vector<std::uint8_t>& in);

    // Registers as seen while the gate register holds a non-zero value. The gate itself is 0x7F.
    std::uint8_t Register(std::uint8_t reg) const;
    void SetRegister(std::uint8_t reg, std::uint8_t value);
    // What register 0x02 reads while the gate is 0 (a status value; bits 2-0 are the sensor's own).
    std::uint8_t StatusRegister() const;
    void SetStatusRegister(std::uint8_t value);

    // Faults: the transfer with the given 0-based number from now fails with error; reads answer
    // no byte while set.
    void FailTransferAfter(int count, std::uint32_t error);
    void SetReadsAnswerNothing(bool on);

    // The latest kMaxLog transfers, oldest first.
    static constexpr std::size_t kMaxLog = 4096;
    std::vector<Transfer> Log() const;
    void ClearLog();
    int StartCount() const;  // the vendor request 1 with wValue 0 (start sequence)
    int ApplyCount() const;  // vendor request 6

private:
    mutable std::mutex m_mutex;
    std::array<std::uint8_t, kRegisterCount> m_regs{};
    std::uint8_t m_status = 0;
    int m_failIn = -1;
    std::uint32_t m_failError = 0;
    bool m_readsEmpty = false;
    int m_starts = 0;
    int m_applies = 0;
    std::deque<Transfer> m_log;
};

}  // namespace emulator
