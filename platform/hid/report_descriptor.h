// Parsed HID report descriptors: what the Windows HID parser gives a program about one top-level collection
// (capabilities, button and value fields) and the unpacking of reports into usages and values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace hid {

enum class ReportType { Input, Output, Feature };

// Status codes of the unpacking calls.
enum HidStatus : std::uint32_t {
    HIDP_STATUS_SUCCESS = 0x00110000u,
    HIDP_STATUS_NULL = 0x80110001u,
    HIDP_STATUS_INVALID_PREPARSED_DATA = 0xC0110001u,
    HIDP_STATUS_INVALID_REPORT_TYPE = 0xC0110002u,
    HIDP_STATUS_INVALID_REPORT_LENGTH = 0xC0110003u,
    HIDP_STATUS_USAGE_NOT_FOUND = 0xC0110004u,
    HIDP_STATUS_VALUE_OUT_OF_RANGE = 0xC0110005u,
    HIDP_STATUS_BAD_LOG_PHY_VALUES = 0xC0110006u,
    HIDP_STATUS_BUFFER_TOO_SMALL = 0xC0110007u,
    HIDP_STATUS_INCOMPATIBLE_REPORT_ID = 0xC011000Au,
};

struct Caps {
    std::uint16_t usage = 0;
    std::uint16_t usagePage = 0;
    // Byte lengths include the report id byte, as on Windows.
    std::uint16_t inputReportByteLength = 0;
    std::uint16_t outputReportByteLength = 0;
    std::uint16_t featureReportByteLength = 0;
    std::uint16_t numberInputButtonCaps = 0;
    std::uint16_t numberInputValueCaps = 0;
    std::uint16_t numberOutputButtonCaps = 0;
    std::uint16_t numberOutputValueCaps = 0;
    std::uint16_t numberFeatureButtonCaps = 0;
    std::uint16_t numberFeatureValueCaps = 0;
};

struct ButtonCaps {
    std::uint16_t usagePage = 0;
    std::uint8_t reportId = 0;
    bool isRange = false;
    std::uint16_t usageMin = 0;  // equal to usageMax for a single usage
    std::uint16_t usageMax = 0;
};

struct ValueCaps {
    std::uint16_t usagePage = 0;
    std::uint8_t reportId = 0;
    bool isRange = false;
    std::uint16_t usageMin = 0;
    std::uint16_t usageMax = 0;
    std::int32_t logicalMin = 0;
    std::int32_t logicalMax = 0;
    std::int32_t physicalMin = 0;
    std::int32_t physicalMax = 0;
    std::uint16_t bitSize = 0;
    std::uint16_t reportCount = 0;
};

struct CollectionInfo {
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::vector<std::uint8_t> reportIds;  // ids used inside this collection (empty: the device uses none)
};

// The top-level collections of a descriptor, in order; empty when it does not parse.
std::vector<CollectionInfo> ListCollections(const std::vector<std::uint8_t>& descriptor);

// One top-level collection's fields. Immutable once built; shared between threads.
class PreparsedData {
public:
    virtual ~PreparsedData() = default;

    // nullptr when the descriptor is malformed or has no such collection.
    static std::shared_ptr<const PreparsedData> Parse(const std::vector<std::uint8_t>& descriptor,
                                                      int collectionIndex);

    virtual Caps GetCaps() const = 0;
    virtual std::vector<ButtonCaps> GetButtonCaps(ReportType type) const = 0;
    virtual std::vector<ValueCaps> GetValueCaps(ReportType type) const = 0;
    virtual std::uint32_t MaxUsageListLength(ReportType type, std::uint16_t usagePage) const = 0;

    // report[0] is the report id. GetUsages fills at most *count usages and sets *count to the number found
    // (HIDP_STATUS_BUFFER_TOO_SMALL when more were pressed).
    virtual HidStatus GetUsages(ReportType type, std::uint16_t usagePage, std::uint16_t* usages,
                                std::uint32_t* count, const std::uint8_t* report, std::size_t length) const = 0;
    virtual HidStatus GetUsageValue(ReportType type, std::uint16_t usagePage, std::uint16_t usage,
                                    std::uint32_t* value, const std::uint8_t* report, std::size_t length) const = 0;
    virtual HidStatus GetScaledUsageValue(ReportType type, std::uint16_t usagePage, std::uint16_t usage,
                                          std::int32_t* value, const std::uint8_t* report,
                                          std::size_t length) const = 0;
};

}  // namespace hid
