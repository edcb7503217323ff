// One emulated USB HID device: its report descriptor and top-level collections, and the memories that the
// vendor command protocol reads and writes. A wireless mouse's cable and receiver share one Memories.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/key_table.h"
#include "emulator/products.h"

namespace emu {

constexpr std::size_t kReportSize = 64;
using Report = std::array<std::uint8_t, kReportSize>;

constexpr std::uint8_t kCommandReportId = 4;
constexpr std::uint8_t kInputReportId = 3;
constexpr std::size_t kDeviceInfoSize = 45;
constexpr std::size_t kMaxChunk = 56;

// The factory code a keyboard holds at a device key position: its logical keys in a shuffled order
// (position p holds the code of logical key (5p + 3) mod 126); its key byte table maps position p to
// frame position p.
key_table::Code KeyboardPositionCode(std::size_t position);

struct Memories {
    std::vector<std::uint8_t> info = std::vector<std::uint8_t>(kDeviceInfoSize);
    std::vector<std::uint8_t> settings = std::vector<std::uint8_t>(4096);
    std::vector<std::uint8_t> keyTable = std::vector<std::uint8_t>(10 * 512);  // ten slots of up to 512 bytes
    std::vector<std::uint8_t> keyBytes = std::vector<std::uint8_t>(512);
    std::vector<std::uint8_t> macro;  // 128 x info[6] bytes
    std::vector<std::uint8_t> status = std::vector<std::uint8_t>(64);
    std::vector<std::uint8_t> light = std::vector<std::uint8_t>(2048);  // the last light frame streamed
    std::uint32_t lightReports = 0;
    std::uint32_t calibrations = 0;
    std::uint32_t sessionsBegun = 0;
    std::uint32_t sessionsEnded = 0;
    // Command reports received, by command byte (refused ones included).
    std::array<std::uint32_t, 256> commandCounts{};
    bool sessionOpen = false;
    bool inReach = true;  // a wireless mouse: whether its receiver can reach it

    // Names for dump and poke: info, settings, keytable, keybytes, macro, status, light.
    std::vector<std::uint8_t>* ByName(const std::string& name);
    static const std::vector<std::string>& Names();

    // The factory state of a product: device information, key tables, macro memory and status.
    static std::shared_ptr<Memories> Factory(const ProductSpec& spec);
};

enum class FaultKind {
    StatusFF,           // the reply carries status 0xFF; the request has no effect
    StatusFE,           // the same with status 0xFE
    NoAnswer,           // the write completes, no reply comes
    WrongEcho,          // the reply does not echo the command byte
    WriteTimeout,       // the write never completes
    UnplugDuringWrite,  // the device leaves the bus while the report is being written
};

struct Fault {
    FaultKind kind = FaultKind::NoAnswer;
    int command = -1;  // the command byte it applies to; -1 any
    int count = 1;     // reports it affects; -1 until cleared
};

struct CollectionDesc {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::uint8_t reportId = 0;
};

// What happens to one output report.
struct WriteOutcome {
    bool completes = true;    // false: the write never completes
    bool unplug = false;      // the device goes away during the write
    std::vector<Report> replies;  // input reports that answer it, in order
};

class VirtualDevice {
public:
    VirtualDevice(int id, const ProductSpec& spec, std::shared_ptr<Memories> memories);

    int Id() const { return id_; }
    const ProductSpec& Spec() const { return spec_; }
    const std::vector<std::uint8_t>& Descriptor() const { return descriptor_; }
    const std::vector<CollectionDesc>& Collections() const { return collections_; }
    int CommandCollection() const { return commandCollection_; }
    int InputCollection() const { return inputCollection_; }
    // Windows-style interface path of collection index i (0-based).
    std::string Path(int collectionIndex) const;

    std::shared_ptr<Memories> Mem() const { return mem_; }
    bool present = true;
    std::uint32_t delayMs = 0;

    void AddFault(const Fault& f) { faults_.push_back(f); }
    void ClearFaults() { faults_.clear(); }

    // Every output report the device received (at most the last 4096), and those with a bad check value.
    const std::deque<Report>& OutputLog() const { return outputLog_; }
    // The host-wide number of each logged report: reports of two devices (a mouse's cable and receiver)
    // merge in the order they arrived.
    const std::deque<std::uint64_t>& OutputOrder() const { return outputOrder_; }
    void ClearOutputLog() {
        outputLog_.clear();
        outputOrder_.clear();
    }
    std::uint32_t BadChecksums() const { return badChecksums_; }

    WriteOutcome HandleOutput(int collectionIndex, const std::uint8_t* report, std::size_t length);

    // The input report that carries one event usage (0x401, 0x500 + key, ...).
    Report InputReport(std::uint16_t usage) const;

    static std::uint16_t CheckValue(const Report& r);
    static void SetCheckValue(Report& r);

private:
    std::optional<Fault> TakeFault(std::uint8_t command);
    Report Answer(const Report& req);

    int id_;
    ProductSpec spec_;
    std::shared_ptr<Memories> mem_;
    std::vector<std::uint8_t> descriptor_;
    std::vector<CollectionDesc> collections_;
    int commandCollection_ = -1;
    int inputCollection_ = -1;
    std::deque<Fault> faults_;
    std::deque<Report> outputLog_;
    std::deque<std::uint64_t> outputOrder_;
    std::uint32_t badChecksums_ = 0;
};

}  // namespace emu
