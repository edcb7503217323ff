/*
 * Checks the Windows-style paths built for hidraw nodes, from construction to use. BuildEntries
 * turns each node into one entry per top-level collection, and the expected strings are written
 * out in full. The paths then go through the Parse functions, which must recover the numbers put
 * into them. Finally those numbers, together with the usage that ListCollections finds, have to
 * select the right row of kHidInterfaceTable, so the path format, the parsers and the table must
 * be changed together.
 */
#include "platform/hid/hidraw_backend.h"

#include "descriptors.h"
#include "device_io/device_tables.h"
#include "platform/hid/report_descriptor.h"

#include <gtest/gtest.h>

namespace hid {
namespace {

// The interface class GUID of HID devices, which ends each expected path.
const std::string kClass = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

// An mi of -1 stands for a device without an interface number. The fixed version number lets the
// test see that attributes reach the entries unchanged.
HidrawNode Node(const std::string& devnode, std::uint16_t vid, std::uint16_t pid, int mi,
                const fixtures::Bytes& descriptor) {
    HidrawNode n;
    n.devnode = devnode;
    n.attributes.vendorId = vid;
    n.attributes.productId = pid;
    n.attributes.versionNumber = 0x0102;
    n.interfaceNumber = mi;
    n.descriptor = descriptor;
    return n;
}

// The col part counts from 1 while the last number before the GUID counts from 0, so the
// keyboard's second collection has col02 and 0001. The mi part is left out for interface -1 and
// the col part for a node with a single collection. Hex digits are lower case, as in vid_abcd.
TEST(HidPaths, OnePathPerTopLevelCollectionInTheWindowsSyntax) {
    const struct {
        const char* name;
        HidrawNode node;
        std::vector<std::string> paths;
    } cases[] = {
        {"composite keyboard",
         Node("/dev/hidraw3", 0x3938, 0x1205, 1, fixtures::kKeyboard),
         {"\\\\?\\hid#vid_3938&pid_1205&mi_01&col01#hidraw3&0&0000#" + kClass,
          "\\\\?\\hid#vid_3938&pid_1205&mi_01&col02#hidraw3&0&0001#" + kClass,
          "\\\\?\\hid#vid_3938&pid_1205&mi_01&col03#hidraw3&0&0002#" + kClass,
          "\\\\?\\hid#vid_3938&pid_1205&mi_01&col04#hidraw3&0&0003#" + kClass}},
        {"single collection, single interface", Node("/dev/hidraw0", 0x3938, 0x1300, -1, fixtures::kBootKeyboard),
         {"\\\\?\\hid#vid_3938&pid_1300#hidraw0&0&0000#" + kClass}},
        {"single collection of a composite device", Node("/dev/hidraw12", 0xABCD, 0x00EF, 0, fixtures::kBootKeyboard),
         {"\\\\?\\hid#vid_abcd&pid_00ef&mi_00#hidraw12&0&0000#" + kClass}},
        {"descriptor that does not parse", Node("/dev/hidraw5", 0x3938, 0x1205, 1, {0xA1, 0x01}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = BuildEntries({c.node});
        // Must be fatal, because the loop below indexes both lists. For the unparsable descriptor
        // both are empty and the loop does not run.
        ASSERT_EQ(entries.size(), c.paths.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].path, c.paths[i]);
            EXPECT_EQ(entries[i].collectionIndex, static_cast<int>(i));
            EXPECT_EQ(entries[i].devnode, c.node.devnode);
            EXPECT_EQ(entries[i].attributes.versionNumber, 0x0102);
            // The entry holds a pointer to the descriptor, so the bytes are compared and not the
            // addresses.
            EXPECT_EQ(*entries[i].descriptor, c.node.descriptor);
        }
    }
}

TEST(HidPaths, NumbersParseBackAndIdenticalDevicesGetDistinctPaths) {
    const auto entries = BuildEntries({Node("/dev/hidraw3", 0x3938, 0x1253, 1, fixtures::kMouse),
                                       Node("/dev/hidraw9", 0x3938, 0x1253, 1, fixtures::kMouse),
                                       Node("/dev/hidraw10", 0x3938, 0x1254, -1, fixtures::kBootKeyboard)});
    ASSERT_EQ(entries.size(), 7u);
    // The first six entries are the two identical mice with three collections each.
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(entries[i].path);
        EXPECT_EQ(ParseVidFromPath(entries[i].path), 0x3938);
        EXPECT_EQ(ParsePidFromPath(entries[i].path), 0x1253);
        EXPECT_EQ(ParseInterfaceFromPath(entries[i].path), 1);
        // Entry 4 is the second mouse's middle collection: 4 % 3 + 1 = 2.
        EXPECT_EQ(ParseCollectionFromPath(entries[i].path), i % 3 + 1);
        // The two mice differ in nothing but their node, so it is the hidraw3 or hidraw9 part that
        // keeps their paths apart.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(entries[i].path, entries[j].path);
    }
    EXPECT_EQ(ParsePidFromPath(entries[6].path), 0x1254);
    // The path has neither an mi nor a col part, and both parsers report that as 0. Interface 0
    // and no interface thus look the same to a caller.
    EXPECT_EQ(ParseInterfaceFromPath(entries[6].path), 0);
    EXPECT_EQ(ParseCollectionFromPath(entries[6].path), 0);
}

// What the device monitor does with a path: its numbers and its collection's usage pick an interface row.
TEST(HidPaths, CommandAndInputCollectionsMatchTheirInterfaceRows) {
    const struct {
        const char* name;
        HidrawNode node;
        // These are positions in kHidInterfaceTable, so inserting or reordering rows there means
        // updating the numbers here.
        std::vector<int> rows;  // per collection, -1 for none
    } cases[] = {
        {"keyboard", Node("/dev/hidraw1", 0x3938, 0x1205, 1, fixtures::kKeyboard), {-1, -1, 18, 17}},
        {"mouse", Node("/dev/hidraw2", 0x3938, 0x1193, 1, fixtures::kMouse), {11, -1, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entries = BuildEntries({c.node});
        const auto collections = ListCollections(c.node.descriptor);
        ASSERT_EQ(entries.size(), c.rows.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // The path carries no usage, so it is looked up through collectionIndex, which counts
            // from 0 in descriptor order.
            const CollectionInfo& info = collections[entries[i].collectionIndex];
            int row = -1;
            // The search stops at the first row that fits.
            for (std::size_t r = 0; r < kHidInterfaceTable.size() && row < 0; ++r) {
                const HidInterfaceInfo& t = kHidInterfaceTable[r];
                // All six values must agree. Vendor, product, interface and collection come from
                // the path, usage page and usage from the descriptor. The keyboard's first two
                // collections fit no row and stay at -1.
                if (t.vid == ParseVidFromPath(entries[i].path) && t.pid == ParsePidFromPath(entries[i].path) &&
                    t.interfaceNumber == ParseInterfaceFromPath(entries[i].path) &&
                    t.collection == ParseCollectionFromPath(entries[i].path) && t.usagePage == info.usagePage &&
                    t.usage == info.usage)
                    row = static_cast<int>(r);
            }
            EXPECT_EQ(row, c.rows[i]) << entries[i].path;
        }
    }
}

}  // namespace
}  // namespace hid
