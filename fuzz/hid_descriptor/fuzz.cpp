// HID report descriptors and the reports read through them. Input: u16 descriptor length (little
// endian), the descriptor, then a report (byte 0 the report id) that every field of every collection
// is read from.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/hid/report_descriptor.h"

// Lists the collections of an arbitrary descriptor, parses each of the first eight, and reads
// button usages and raw and scaled values from the report through the result. The values are
// discarded, so only a crash or a hang counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    std::size_t length = data[0] | (data[1] << 8);
    data += 2, size -= 2;
    // With 10 bytes left and a length of 300, the descriptor takes all 10 and the report is empty.
    if (length > size) length = size;
    const std::vector<std::uint8_t> descriptor(data, data + length);
    const std::vector<std::uint8_t> report(data + length, data + size);

    const auto collections = hid::ListCollections(descriptor);
    for (int index = 0; index < static_cast<int>(collections.size()) && index < 8; ++index) {
        const auto parsed = hid::PreparsedData::Parse(descriptor, index);
        if (!parsed) continue;
        (void)parsed->GetCaps();
        for (auto type : {hid::ReportType::Input, hid::ReportType::Output, hid::ReportType::Feature}) {
            for (const auto& b : parsed->GetButtonCaps(type)) {
                std::uint32_t count = parsed->MaxUsageListLength(type, b.usagePage);
                std::vector<std::uint16_t> usages(count > 4096 ? 4096 : count);
                // The count goes in as the buffer's capacity, so it must be lowered along with the
                // 4096 cap.
                count = static_cast<std::uint32_t>(usages.size());
                parsed->GetUsages(type, b.usagePage, usages.data(), &count, report.data(), report.size());
            }
            for (const auto& v : parsed->GetValueCaps(type)) {
                // At most 16 usages per range are read: 1 to 100 stops after 16. The 32-bit u can
                // step past 0xFFFF, where a 16-bit one would wrap to 0.
                for (std::uint32_t u = v.usageMin; u <= v.usageMax && u < v.usageMin + 16u; ++u) {
                    std::uint32_t raw = 0;
                    std::int32_t scaled = 0;
                    parsed->GetUsageValue(type, v.usagePage, static_cast<std::uint16_t>(u), &raw, report.data(),
                                          report.size());
                    parsed->GetScaledUsageValue(type, v.usagePage, static_cast<std::uint16_t>(u), &scaled,
                                                report.data(), report.size());
                }
            }
        }
    }
    return 0;
}
