// The mouse pads of the host: every command their device control sends is answered, and a pad starts with
// a light record in each of its profiles.
#include <gtest/gtest.h>

#include "emulator/virtual_device.h"

namespace emu {
namespace {

Report Request(std::uint8_t command, std::uint8_t length, std::uint16_t offset, std::vector<std::uint8_t> payload = {}) {
    Report r{};
    r[0] = kCommandReportId;
    r[3] = command;
    r[4] = length;
    r[5] = static_cast<std::uint8_t>(offset & 0xFF);
    r[6] = static_cast<std::uint8_t>(offset >> 8);
    std::copy(payload.begin(), payload.end(), r.begin() + 8);
    VirtualDevice::SetCheckValue(r);
    return r;
}

TEST(PadProduct, AnswersEveryCommandOfThePadControl) {
    for (const char* name : {"host-pad", "host-pad-hard"}) {
        SCOPED_TRACE(name);
        const ProductSpec* spec = FindProduct(name);
        ASSERT_NE(spec, nullptr);
        EXPECT_EQ(spec->kind, kKindMousePad);
        VirtualDevice dev(1, *spec, Memories::Factory(*spec));
        EXPECT_GE(dev.InputCollection(), 0);
        auto answer = [&](const Report& r) {
            auto out = dev.HandleOutput(dev.CommandCollection(), r.data(), r.size());
            EXPECT_EQ(out.replies.size(), 1u);
            return out.replies.empty() ? Report{} : out.replies[0];
        };
        // Begin, device information, the active profile byte, a record at profile 9, a record write, a light
        // frame of the ring, the link test and end.
        const Report requests[] = {Request(0x01, 0, 0), Request(0x03, 45, 0), Request(0x05, 1, 0),
                                   Request(0x05, 21, 576), Request(0x06, 21, 192, {3, 2, 4, 1}),
                                   Request(0x12, 45, 0, {1, 2, 3}), Request(0xAA, 0, 0), Request(0x02, 0, 0)};
        for (const Report& r : requests) {
            const Report reply = answer(r);
            EXPECT_EQ(reply[3], r[3]) << int(r[3]);
            EXPECT_EQ(reply[7], 0) << int(r[3]);
        }
        const Report record = answer(Request(0x05, 21, 9 * 64));
        EXPECT_EQ(record[8 + 1], 1) << "static";
        EXPECT_EQ(record[8 + 2], 4) << "full brightness";
        EXPECT_EQ(record[8 + 8], 0xFF);
        EXPECT_EQ(dev.Mem()->settings[192 + 1], 2);
        EXPECT_EQ(dev.Mem()->light[2], 3);
        EXPECT_EQ(dev.Mem()->settings[0], 0) << "profile 0 active";
    }
}

}  // namespace
}  // namespace emu
