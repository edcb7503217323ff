/*
 * Checks the report descriptor parser and the queries on its result against the behaviour of the
 * Windows HID parser functions. ListCollections gives the top-level collections of a descriptor,
 * and PreparsedData::Parse prepares one of them by index. The tests then ask that object for
 * capabilities, pressed buttons and values, passing raw reports whose first byte is the report id,
 * or 0 where the device has none. Most run on the shared keyboard and mouse fixtures; scaling,
 * rarer items and malformed input use descriptors spelled out in the test.
 */
#include "platform/hid/report_descriptor.h"

#include "descriptors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace hid {
namespace {

using fixtures::Bytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed parse is
// recorded here but null still reaches the caller.
std::shared_ptr<const PreparsedData> MustParse(const Bytes& d, int collection) {
    auto p = PreparsedData::Parse(d, collection);
    EXPECT_NE(p, nullptr);
    return p;
}

TEST(ReportDescriptor, ListsTopLevelCollectionsWithTheirReportIds) {
    // The order is that of the descriptor, and the position in this list is the index that Parse
    // takes.
    const auto kb = ListCollections(fixtures::kKeyboard);
    ASSERT_EQ(kb.size(), 4u);
    EXPECT_EQ(kb[0].usagePage, 0x01);
    EXPECT_EQ(kb[0].usage, 0x06);
    EXPECT_THAT(kb[0].reportIds, ElementsAre(1));
    EXPECT_EQ(kb[1].usage, 0x80);
    EXPECT_THAT(kb[1].reportIds, ElementsAre(2));
    EXPECT_EQ(kb[2].usagePage, 0x0C);
    EXPECT_THAT(kb[2].reportIds, ElementsAre(3));
    // Usage pages from 0xFF00 up are vendor-defined; this collection has the 64-byte reports with
    // id 4.
    EXPECT_EQ(kb[3].usagePage, 0xFF1C);
    EXPECT_EQ(kb[3].usage, 0x92);
    EXPECT_THAT(kb[3].reportIds, ElementsAre(4));

    const auto mouse = ListCollections(fixtures::kMouse);
    ASSERT_EQ(mouse.size(), 3u);  // the nested physical collection is no top-level one
    EXPECT_EQ(mouse[0].usagePage, 0xFF00);
    EXPECT_EQ(mouse[1].usage, 0x02);
    EXPECT_EQ(mouse[2].usagePage, 0x0C);

    const auto boot = ListCollections(fixtures::kBootKeyboard);
    ASSERT_EQ(boot.size(), 1u);
    // The descriptor assigns no report ids, which shows as an empty list and not as an id of 0.
    EXPECT_TRUE(boot[0].reportIds.empty());
}

// One expected capability record. The lengths are in bytes, and the last four numbers count
// capabilities, not single buttons or values.
struct CapsCase {
    const char* name;
    const Bytes* descriptor;
    int collection;
    std::uint16_t usagePage, usage, inLen, outLen, featLen, inButtons, inValues, outButtons, outValues;
};

// The lengths include the id byte. The mouse's 7 is the id, one byte of buttons, two each for X
// and Y and one for the wheel. A capability covers a whole field: the 63 data bytes of a vendor
// report count as one value, and the keyboard's modifiers and key array as two button entries. A
// collection without reports of a type gets length 0, as all the feature columns show.
TEST(ReportDescriptor, CapsAsWindowsGivesThem) {
    const CapsCase cases[] = {
        {"keyboard", &fixtures::kKeyboard, 0, 0x01, 0x06, 9, 2, 0, 2, 0, 1, 0},
        {"system control", &fixtures::kKeyboard, 1, 0x01, 0x80, 2, 0, 0, 1, 0, 0, 0},
        {"keyboard consumer", &fixtures::kKeyboard, 2, 0x0C, 0x01, 3, 0, 0, 1, 0, 0, 0},
        {"keyboard vendor", &fixtures::kKeyboard, 3, 0xFF1C, 0x92, 64, 64, 0, 0, 1, 0, 1},
        {"mouse vendor", &fixtures::kMouse, 0, 0xFF00, 0x01, 64, 64, 0, 0, 1, 0, 1},
        {"mouse", &fixtures::kMouse, 1, 0x01, 0x02, 7, 0, 0, 1, 3, 0, 0},
        {"mouse consumer", &fixtures::kMouse, 2, 0x0C, 0x01, 3, 0, 0, 1, 0, 0, 0},
        // Without report ids the lengths still count a byte for the id.
        {"boot keyboard", &fixtures::kBootKeyboard, 0, 0x01, 0x06, 9, 2, 0, 2, 0, 1, 0},
    };
    for (const CapsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = MustParse(*c.descriptor, c.collection);
        // MustParse does not stop the test, so this does before the pointer is used.
        ASSERT_NE(p, nullptr);
        const Caps caps = p->GetCaps();
        EXPECT_EQ(caps.usagePage, c.usagePage);
        EXPECT_EQ(caps.usage, c.usage);
        EXPECT_EQ(caps.inputReportByteLength, c.inLen);
        EXPECT_EQ(caps.outputReportByteLength, c.outLen);
        EXPECT_EQ(caps.featureReportByteLength, c.featLen);
        EXPECT_EQ(caps.numberInputButtonCaps, c.inButtons);
        EXPECT_EQ(caps.numberInputValueCaps, c.inValues);
        EXPECT_EQ(caps.numberOutputButtonCaps, c.outButtons);
        EXPECT_EQ(caps.numberOutputValueCaps, c.outValues);
    }
}

TEST(ReportDescriptor, ButtonAndValueCapsInDescriptorOrder) {
    const auto mouse = MustParse(fixtures::kMouse, 1);
    const auto buttons = mouse->GetButtonCaps(ReportType::Input);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].usagePage, 0x09);
    EXPECT_EQ(buttons[0].reportId, 1);
    // The five mouse buttons are declared as a usage range and so share one entry, from 1 to 5.
    EXPECT_TRUE(buttons[0].isRange);
    EXPECT_EQ(buttons[0].usageMin, 1);
    EXPECT_EQ(buttons[0].usageMax, 5);

    const auto values = mouse->GetValueCaps(ReportType::Input);
    ASSERT_EQ(values.size(), 3u);
    // X, Y and wheel are listed as separate usages. Each gets an entry of its own, with equal
    // minimum and maximum.
    const std::uint16_t usages[] = {0x30, 0x31, 0x38};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(values[i].usagePage, 0x01);
        EXPECT_FALSE(values[i].isRange);
        EXPECT_EQ(values[i].usageMin, usages[i]);
        EXPECT_EQ(values[i].usageMax, usages[i]);
        EXPECT_EQ(values[i].reportCount, 1);
    }
    // The limits are signed: the 16-bit axes run from -32768 and the 8-bit wheel from -127, so
    // -128 is outside the wheel's range.
    EXPECT_EQ(values[0].logicalMin, -32768);
    EXPECT_EQ(values[0].logicalMax, 32767);
    EXPECT_EQ(values[0].bitSize, 16);
    EXPECT_EQ(values[2].logicalMin, -127);
    EXPECT_EQ(values[2].bitSize, 8);

    const auto vendor = MustParse(fixtures::kKeyboard, 3)->GetValueCaps(ReportType::Output);
    ASSERT_EQ(vendor.size(), 1u);
    EXPECT_EQ(vendor[0].usagePage, 0xFF1C);
    EXPECT_EQ(vendor[0].reportId, 4);
    EXPECT_EQ(vendor[0].bitSize, 8);
    // 63 elements of 8 bits plus the id byte make the report length of 64.
    EXPECT_EQ(vendor[0].reportCount, 63);
    EXPECT_EQ(vendor[0].logicalMax, 255);

    // The keyboard's padding byte yields no capability; the key array is one range.
    const auto keys = MustParse(fixtures::kKeyboard, 0)->GetButtonCaps(ReportType::Input);
    ASSERT_EQ(keys.size(), 2u);
    // The eight modifier keys, one bit each, are usages 0xE0 to 0xE7.
    EXPECT_EQ(keys[0].usageMin, 0xE0);
    EXPECT_EQ(keys[0].usageMax, 0xE7);
    EXPECT_EQ(keys[1].usageMin, 0x00);
    EXPECT_EQ(keys[1].usageMax, 0xFF);
}

TEST(ReportDescriptor, MaxUsageListLength) {
    // The result is the number of usages GetUsages could return at most, for sizing its buffer. A
    // bit field adds one per button, an array one per slot however many usages a slot may hold.
    const auto kb = MustParse(fixtures::kKeyboard, 0);
    EXPECT_EQ(kb->MaxUsageListLength(ReportType::Input, 0x07), 14u);  // 8 modifiers + 6 key slots
    EXPECT_EQ(kb->MaxUsageListLength(ReportType::Input, 0), 14u);     // 0: every page
    EXPECT_EQ(kb->MaxUsageListLength(ReportType::Output, 0x08), 5u);
    // The consumer page exists on this device but in another collection, so it counts as 0 here.
    EXPECT_EQ(kb->MaxUsageListLength(ReportType::Input, 0x0C), 0u);
    // The consumer report is an array with a single slot, so one usage at a time is the limit.
    EXPECT_EQ(MustParse(fixtures::kKeyboard, 2)->MaxUsageListLength(ReportType::Input, 0x0C), 1u);
}

// One report with the status and, on success, the usages expected from it in this order.
struct UsagesCase {
    const char* name;
    const Bytes* descriptor;
    int collection;
    std::uint16_t page;
    Bytes report;
    HidStatus status;
    std::vector<std::uint16_t> usages;
};

// A bit field yields the usage of each set bit: modifiers 0x05 has bits 0 and 2, giving 0xE0 and
// 0xE2. An array yields the values in its slots, so the key bytes 0x04 and 0x29 are the usages
// themselves. The consumer slot is 16 bits wide, low byte first, so 0xE9, 0x00 reads as 0xE9. The
// byte after the modifiers is padding, and its 0xFF must leave no trace.
TEST(ReportDescriptor, GetUsagesOfVariableAndArrayFields) {
    const UsagesCase cases[] = {
        // Modifiers E0 and E2, keys 0x04 and 0x29; empty slots (0) are no usage.
        {"keys", &fixtures::kKeyboard, 0, 0x07, {1, 0x05, 0xFF, 0x04, 0x00, 0x29, 0, 0, 0}, HIDP_STATUS_SUCCESS,
         {0xE0, 0xE2, 0x04, 0x29}},
        {"system control", &fixtures::kKeyboard, 1, 0x01, {2, 0xFD}, HIDP_STATUS_SUCCESS, {0x81, 0x83}},
        {"consumer array", &fixtures::kKeyboard, 2, 0x0C, {3, 0xE9, 0x00}, HIDP_STATUS_SUCCESS, {0xE9}},
        // Bits 5-7 are padding and never count as buttons.
        {"mouse buttons", &fixtures::kMouse, 1, 0x09, {1, 0xE1, 0, 0, 0, 0, 0}, HIDP_STATUS_SUCCESS, {1}},
        {"boot keys", &fixtures::kBootKeyboard, 0, 0x07, {0, 0x80, 0, 0x70, 0x65, 0, 0, 0, 0},
         HIDP_STATUS_SUCCESS, {0xE7, 0x65}},  // 0x70 is outside the logical range
        {"other report id", &fixtures::kKeyboard, 0, 0x07, {2, 0x05, 0, 0x04, 0, 0, 0, 0, 0},
         HIDP_STATUS_INCOMPATIBLE_REPORT_ID, {}},
        {"short report", &fixtures::kKeyboard, 0, 0x07, {1, 0x05, 0, 0x04}, HIDP_STATUS_INVALID_REPORT_LENGTH, {}},
        {"page not in collection", &fixtures::kKeyboard, 0, 0x09, {1, 0, 0, 0, 0, 0, 0, 0, 0},
         HIDP_STATUS_USAGE_NOT_FOUND, {}},
    };
    for (const UsagesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = MustParse(*c.descriptor, c.collection);
        std::uint16_t usages[16] = {};
        // In and out: the room in the buffer before the call, the number of usages found after it.
        std::uint32_t count = 16;
        EXPECT_EQ(p->GetUsages(ReportType::Input, c.page, usages, &count, c.report.data(), c.report.size()),
                  c.status);
        // On an error the status alone is checked; the count and the buffer are left open.
        if (c.status == HIDP_STATUS_SUCCESS) {
            EXPECT_THAT(std::vector<std::uint16_t>(usages, usages + count), ElementsAreArray(c.usages));
        }
    }
}

TEST(ReportDescriptor, GetUsagesReportsTheNeededCountWhenTheBufferIsTooSmall) {
    const auto kb = MustParse(fixtures::kKeyboard, 0);
    // Modifier bits 0 and 1 and three keys make five usages, against room for two.
    const Bytes report = {1, 0x03, 0, 0x04, 0x05, 0x06, 0, 0, 0};
    std::uint16_t usages[2] = {};
    std::uint32_t count = 2;
    EXPECT_EQ(kb->GetUsages(ReportType::Input, 0x07, usages, &count, report.data(), report.size()),
              HIDP_STATUS_BUFFER_TOO_SMALL);
    // The full count comes back even though the buffer could not take it, so a caller can allocate
    // and try again.
    EXPECT_EQ(count, 5u);
    // The buffer still receives the first usages that fit.
    EXPECT_THAT(usages, ElementsAre(0xE0, 0xE1));
}

TEST(ReportDescriptor, UsageValuesRawAndSigned) {
    // Collection 1 has 16-bit axes stored low byte first: 0x2C, 0x01 is 0x012C, or 300.
    const auto mouse = MustParse(fixtures::kMouse, 1);
    // X = -2, Y = 300, wheel = -1.
    const Bytes report = {1, 0x00, 0xFE, 0xFF, 0x2C, 0x01, 0xFF};
    // The raw value is the field's bits without sign extension, so X gives 0xFFFE. Scaling applies
    // the sign because the logical minimum is negative, and gives -2.
    struct {
        std::uint16_t usage;
        std::uint32_t raw;
        std::int32_t scaled;
    } expected[] = {{0x30, 0xFFFE, -2}, {0x31, 300, 300}, {0x38, 0xFF, -1}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.usage);
        std::uint32_t raw = 0;
        std::int32_t scaled = 0;
        EXPECT_EQ(mouse->GetUsageValue(ReportType::Input, 0x01, e.usage, &raw, report.data(), report.size()),
                  HIDP_STATUS_SUCCESS);
        EXPECT_EQ(raw, e.raw);
        EXPECT_EQ(mouse->GetScaledUsageValue(ReportType::Input, 0x01, e.usage, &scaled, report.data(),
                                             report.size()),
                  HIDP_STATUS_SUCCESS);
        EXPECT_EQ(scaled, e.scaled);
    }

    std::uint32_t raw = 0;
    std::int32_t scaled = 0;
    const Bytes wheelMin = {1, 0, 0, 0, 0, 0, 0x80};  // -128 lies outside -127..127
    EXPECT_EQ(mouse->GetScaledUsageValue(ReportType::Input, 0x01, 0x38, &scaled, wheelMin.data(), wheelMin.size()),
              HIDP_STATUS_VALUE_OUT_OF_RANGE);
    // The raw query does not look at the logical range, so the same report succeeds here.
    EXPECT_EQ(mouse->GetUsageValue(ReportType::Input, 0x01, 0x38, &raw, wheelMin.data(), wheelMin.size()),
              HIDP_STATUS_SUCCESS);
    // Usage 0x32 is not declared in this collection, although its page is.
    EXPECT_EQ(mouse->GetUsageValue(ReportType::Input, 0x01, 0x32, &raw, report.data(), report.size()),
              HIDP_STATUS_USAGE_NOT_FOUND);
    const Bytes otherId = {2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(mouse->GetUsageValue(ReportType::Input, 0x01, 0x30, &raw, otherId.data(), otherId.size()),
              HIDP_STATUS_INCOMPATIBLE_REPORT_ID);
    // The same valid report is passed as 6 bytes instead of 7. The whole report must be there even
    // if the wanted field lies elsewhere.
    EXPECT_EQ(mouse->GetUsageValue(ReportType::Input, 0x01, 0x38, &raw, report.data(), 6),
              HIDP_STATUS_INVALID_REPORT_LENGTH);

    // A value field with one usage and 63 elements reads its first element.
    const auto vendor = MustParse(fixtures::kKeyboard, 3);
    // The first two data bytes differ, so the result shows which element was read: 0xAA at offset
    // 1, right behind the id.
    Bytes command(64, 0);
    command[0] = 4;
    command[1] = 0xAA;
    command[2] = 0x55;
    EXPECT_EQ(vendor->GetUsageValue(ReportType::Input, 0xFF1C, 0x01, &raw, command.data(), command.size()),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(raw, 0xAAu);
}

// One 8-bit input value (Generic Desktop X) with the given logical and physical range items.
Bytes OneValue(const Bytes& ranges) {
    // The head sets 8 bits and a count of 1, but the ranges come after it and before the Input
    // item. A case can therefore override the size: 0x75, 0x20 in its ranges turns the field into
    // one of 32 bits.
    const Bytes head = {0x05, 0x01, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x30, 0x75, 0x08, 0x95, 0x01};
    const Bytes tail = {0x81, 0x02, 0xC0};
    Bytes d;
    d.reserve(head.size() + ranges.size() + tail.size());
    // Goes over pointers so that the three parts are not copied into the initializer list.
    for (const Bytes* part : {&head, &ranges, &tail}) d.insert(d.end(), part->begin(), part->end());
    return d;
}

// A value keeps its relative position when moved from the logical to the physical range. Raw 0xF6
// is -10; it lies 117 above -127, and 117 * 2540 / 254 - 1270 = -100. For percent, 128 * 100 / 255
// is 50.2 and comes out as 50. Without a physical range the signed logical value is returned as it
// is. At the maximum of the full 32-bit ranges both factors are 4294967295, and their product no
// longer fits a signed 64-bit integer.
TEST(ReportDescriptor, ScaledValuesFollowThePhysicalRange) {
    struct {
        const char* name;
        Bytes ranges;
        std::uint32_t raw;
        HidStatus status;
        std::int32_t scaled;
        // The default covers the 8-bit cases; those that override the size to 32 bits say 4.
        int bytes = 1;  // of the value in the report
    } cases[] = {
        {"signed, physical x10", {0x15, 0x81, 0x25, 0x7F, 0x36, 0x0A, 0xFB, 0x46, 0xF6, 0x04}, 0xF6,
         HIDP_STATUS_SUCCESS, -100},
        {"unsigned to percent", {0x15, 0x00, 0x26, 0xFF, 0x00, 0x35, 0x00, 0x45, 0x64}, 128, HIDP_STATUS_SUCCESS, 50},
        {"unsigned at maximum", {0x15, 0x00, 0x26, 0xFF, 0x00, 0x35, 0x00, 0x45, 0x64}, 255, HIDP_STATUS_SUCCESS,
         100},
        {"no physical range", {0x15, 0x81, 0x25, 0x7F}, 0x85, HIDP_STATUS_SUCCESS, -123},
        // 0xFF in a one-byte item is -1: a maximum below the minimum.
        {"logical maximum below minimum", {0x15, 0x00, 0x25, 0xFF}, 5, HIDP_STATUS_BAD_LOG_PHY_VALUES, 0},
        {"physical maximum below minimum", {0x15, 0x00, 0x25, 0x64, 0x35, 0x0A, 0x45, 0x05}, 5,
         HIDP_STATUS_BAD_LOG_PHY_VALUES, 0},
        {"above the logical range", {0x15, 0x00, 0x25, 0x64, 0x35, 0x00, 0x45, 0x0A}, 101,
         HIDP_STATUS_VALUE_OUT_OF_RANGE, 0},
        // Full 32-bit logical and physical ranges: the spans multiply past 64 bits.
        {"full 32-bit ranges at maximum",
         {0x75, 0x20, 0x17, 0x00, 0x00, 0x00, 0x80, 0x27, 0xFF, 0xFF, 0xFF, 0x7F, 0x37, 0x00, 0x00, 0x00, 0x80, 0x47,
          0xFF, 0xFF, 0xFF, 0x7F},
         0x7FFFFFFF, HIDP_STATUS_SUCCESS, 2147483647, 4},
        {"full 32-bit ranges below zero",
         {0x75, 0x20, 0x17, 0x00, 0x00, 0x00, 0x80, 0x27, 0xFF, 0xFF, 0xFF, 0x7F, 0x37, 0x00, 0x00, 0x00, 0x80, 0x47,
          0xFF, 0xFF, 0xFF, 0x7F},
         0xFFFFFFFE, HIDP_STATUS_SUCCESS, -2, 4},
        {"32-bit logical range onto a small physical one",
         {0x75, 0x20, 0x17, 0x00, 0x00, 0x00, 0x80, 0x27, 0xFF, 0xFF, 0xFF, 0x7F, 0x35, 0x00, 0x45, 0x64},
         0x7FFFFFFF, HIDP_STATUS_SUCCESS, 100, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = MustParse(OneValue(c.ranges), 0);
        ASSERT_NE(p, nullptr);
        // The descriptor has no report ids, so the report starts with a 0 in the id's place.
        Bytes report = {0};
        // Appends the value low byte first: 0xFFFFFFFE with 4 bytes becomes FE FF FF FF, while
        // 0xF6 with 1 byte stays a single byte.
        for (int i = 0; i < c.bytes; ++i) report.push_back(static_cast<std::uint8_t>(c.raw >> (8 * i)));
        // A start value that no case expects, so a success that stores nothing is noticed.
        std::int32_t scaled = 12345;
        EXPECT_EQ(p->GetScaledUsageValue(ReportType::Input, 0x01, 0x30, &scaled, report.data(), report.size()),
                  c.status);
        if (c.status == HIDP_STATUS_SUCCESS) {
            EXPECT_EQ(scaled, c.scaled);
        }
        std::uint32_t raw = 0;
        // The raw value must be readable in each case, including those whose ranges are
        // contradictory or exceeded: scaling alone depends on the ranges.
        EXPECT_EQ(p->GetUsageValue(ReportType::Input, 0x01, 0x30, &raw, report.data(), report.size()),
                  HIDP_STATUS_SUCCESS);
        EXPECT_EQ(raw, c.raw);
    }
}

TEST(ReportDescriptor, ExtendedUsagesPushPopAndDelimiters) {
    // A usage item with four data bytes carries its page in the upper half: 0x000C0001 is usage 1
    // on page 0x0C. Push saves the global items, such as size and count, and pop brings them back.
    // After the pop the size is set again to 8, but the count of 3 is left as restored, and this
    // is what the checks on X rely on.
    const Bytes d = {
        0x0B, 0x01, 0x00, 0x0C, 0x00,        // Usage 0x000C0001 without a usage page item
        0xA1, 0x01,
        0x05, 0x01,                          // the page in effect is Generic Desktop ...
        0x1B, 0x01, 0x00, 0x09, 0x00,        // ... but these usages carry page 9 (buttons 1..3)
        0x2B, 0x03, 0x00, 0x09, 0x00,
        0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x03,
        0xA4,                                // push: size 1, count 3
        0x81, 0x02,
        0x75, 0x05, 0x95, 0x01, 0x81, 0x01,  // 5 bits padding
        0xB4,                                // pop: size 1, count 3 again
        0xA9, 0x01, 0x09, 0x30, 0xA9, 0x00,  // delimiters are ignored
        0x15, 0x81, 0x25, 0x7F, 0x75, 0x08,
        0x81, 0x02,                          // X with 3 elements of 8 bits
        0xC0,
    };
    const auto collections = ListCollections(d);
    ASSERT_EQ(collections.size(), 1u);
    EXPECT_EQ(collections[0].usagePage, 0x0C);
    EXPECT_EQ(collections[0].usage, 0x01);

    const auto p = MustParse(d, 0);
    const auto buttons = p->GetButtonCaps(ReportType::Input);
    ASSERT_EQ(buttons.size(), 1u);
    // The page inside the usages wins over the Generic Desktop page in effect at that point.
    EXPECT_EQ(buttons[0].usagePage, 0x09);
    EXPECT_EQ(buttons[0].usageMin, 1);
    EXPECT_EQ(buttons[0].usageMax, 3);
    const auto values = p->GetValueCaps(ReportType::Input);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].reportCount, 3);  // restored by the pop
    // The id byte, one byte for three button bits with five of padding, and three bytes for X.
    EXPECT_EQ(p->GetCaps().inputReportByteLength, 1 + 1 + 3);

    // 0x06 has bits 1 and 2 set, which are buttons 2 and 3. 0xF0 is the first of the three X
    // elements and reads as -16.
    const Bytes report = {0, 0x06, 0xF0, 0, 0};
    std::uint16_t usages[4];
    std::uint32_t count = 4;
    ASSERT_EQ(p->GetUsages(ReportType::Input, 0x09, usages, &count, report.data(), report.size()),
              HIDP_STATUS_SUCCESS);
    EXPECT_THAT(std::vector<std::uint16_t>(usages, usages + count), ElementsAre(2, 3));
    std::int32_t x = 0;
    EXPECT_EQ(p->GetScaledUsageValue(ReportType::Input, 0x01, 0x30, &x, report.data(), report.size()),
              HIDP_STATUS_SUCCESS);
    EXPECT_EQ(x, -16);
}

// Each defect must spoil the whole descriptor. In several cases the first collection is already
// closed when the defect appears, and still nothing may be returned for it. The oversized field
// asks for 65535 * 65535 bits, and the report size of 0x10000 is one more than 16 bits can hold.
TEST(ReportDescriptor, MalformedDescriptorsAreRefused) {
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"truncated item", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x26, 0xFF}},
        {"truncated four-byte item", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0, 0x27, 0x01, 0x02}},
        {"truncated long item", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0, 0xFE, 0x08, 0x10, 0x01}},
        {"collection left open", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xA1, 0x00, 0xC0}},
        {"end without collection", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xC0, 0xC0}},
        {"pop without push", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0xB4, 0xC0}},
        {"report id 0", {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x00, 0xC0}},
        {"size times count overflows",
         {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x76, 0xFF, 0xFF, 0x96, 0xFF, 0xFF, 0x81, 0x02, 0xC0}},
        {"report size beyond 16 bits",
         {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x77, 0x00, 0x00, 0x01, 0x00, 0x95, 0x01, 0x81, 0x02, 0xC0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Exact-size heap copies, so that a read past the end is caught by a sanitizer build.
        const Bytes bytes(c.bytes.begin(), c.bytes.end());
        // Both entry points are tried, since either may be the first to see a device's descriptor.
        EXPECT_TRUE(ListCollections(bytes).empty());
        EXPECT_EQ(PreparsedData::Parse(bytes, 0), nullptr);
    }
    // The mouse has collections 0 to 2, so 3 is the first index past the end. An index out of
    // range gives null even though the descriptor itself is valid.
    EXPECT_EQ(PreparsedData::Parse(fixtures::kMouse, 3), nullptr);
    EXPECT_EQ(PreparsedData::Parse(fixtures::kMouse, -1), nullptr);
}

}  // namespace
}  // namespace hid
