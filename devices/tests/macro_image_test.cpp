#include "devices/macro_image.h"
#include "devices/key_table.h"

#include <gtest/gtest.h>

#include <fstream>

#include "device_test_support.h"

namespace {

using devtest::TempFolder;

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string Events(int n) {
    std::string s = "{\"Events\":[";
    for (int i = 0; i < n; ++i)
        s += std::string(i ? "," : "") + "{\"Action\":\"" + (i % 2 ? "up" : "down") + "\",\"Delay\":\"" +
             std::to_string(300 + i) + "\",\"Type\":9,\"Button\":4}";
    return s + "]}";
}

// An index with the given guids, and one ".mac" file per safe guid with the given event count.
struct MacroFolder {
    TempFolder dir;
    std::string folder = dir.path + "/m/";
    MacroFolder(const std::vector<std::pair<std::string, int>>& macros) {
        mkdir(folder.c_str(), 0700);
        std::string index = "{\"MacroInfo\":[";
        for (std::size_t i = 0; i < macros.size(); ++i) {
            index += std::string(i ? "," : "") + "{\"MacroName\":\"m" + std::to_string(i) + "\",\"Guid\":\"" +
                     macros[i].first + "\"}";
            if (macros[i].second >= 0) WriteText(folder + macros[i].first + ".mac", Events(macros[i].second));
        }
        WriteText(folder + macro_image::kMacroIndexFile, index + "]}");
    }
};

TEST(MacroImage, TwoMacrosGiveTheDocumentedImage) {
    MacroFolder f({{"a_1", 10}, {"b-2", 20}});
    const auto set = macro_image::LoadMacroSet({0, 1}, f.folder);
    ASSERT_TRUE(set.indexLoaded);
    EXPECT_EQ(macro_image::ImageLength(set), 148u);
    EXPECT_EQ(macro_image::OverflowUnits(148, macro_image::MemoryCapacity(1)), 6);
    EXPECT_EQ(macro_image::OverflowUnits(148, macro_image::MemoryCapacity(2)), 0);
    const auto image = macro_image::BuildImage(set);
    ASSERT_EQ(image.size(), 148u);
    const std::vector<std::uint8_t> head = {0xAA, 0x55, 0x94, 0x00, 0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0x14, 0x00, 0x40, 0x00, 0x0A, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 24), head);
    // First event: delay 300 (2C 01), a press of type 9, code 4; the second block starts at 0x40.
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin() + 24, image.begin() + 28),
              (std::vector<std::uint8_t>{0x2C, 0x01, 0x89, 0x04}));
    EXPECT_EQ(image[0x40], 20);
    EXPECT_EQ(image[0x41], 0);
}

TEST(MacroImage, FitsDeviceMemoryAtTheBoundary) {
    // 16 + 12 + 4 x (100 + 149) = 1024: exactly 8 units; one more event does not fit.
    MacroFolder f({{"x", 100}, {"y", 149}, {"z", 150}});
    EXPECT_EQ(macro_image::FitsDeviceMemory({0, 1}, f.folder, 8), 1);
    EXPECT_EQ(macro_image::FitsDeviceMemory({0, 2}, f.folder, 8), 0);
    EXPECT_EQ(macro_image::FitsDeviceMemory({}, f.folder, 8), 0);
    TempFolder empty;
    EXPECT_EQ(macro_image::FitsDeviceMemory({0}, empty.path + "/", 8), 0);
}

TEST(MacroImage, OnlySafeGuidsNameFiles) {
    // A file outside the folder that an unsafe id would reach.
    MacroFolder f({{"ok", 3}, {"../x", -1}, {"", -1}, {std::string(65, 'a'), 2}, {"a.b", -1}, {"missing", -1}});
    WriteText(f.folder + "../x.mac", Events(5));
    WriteText(f.folder + "a.b.mac", Events(5));
    const auto set = macro_image::LoadMacroSet({0, 1, 2, 3, 4, 5, 9, -1}, f.folder);
    ASSERT_EQ(set.macros.size(), 8u);
    EXPECT_EQ(set.EventCount(0), 3u);
    for (std::size_t i = 1; i < 8; ++i) EXPECT_EQ(set.EventCount(i), 0u) << i;
    EXPECT_EQ(macro_image::MacroFilePath(Json::Value(), 0, f.folder), "");
}

TEST(KeyTable, MatchingAndComposingStayInsideTheTable) {
    key_table::Table device{};
    // Position 5 holds Esc; every other position a code of its own.
    for (int p = 0; p < key_table::kMaxPositions; ++p) {
        device[3 * p] = 0x20;
        device[3 * p + 1] = 0x00;
        device[3 * p + 2] = static_cast<std::uint8_t>(0x80 + p);
    }
    device[15] = 0x20, device[16] = 0x00, device[17] = 0x29;
    device[507] = 0x21, device[508] = 0x22, device[509] = 0x23;
    device[510] = 0xEE, device[511] = 0xEE;
    const key_table::Code codes[] = {{0x20, 0, 0x29}, {0x20, 0, 0x80}, {0x20, 0, 0x7F}};
    EXPECT_EQ(key_table::MatchPositions(device, 104, codes, 255), (std::vector<int>{5, 0, 255}));
    // A key count beyond the table is bounded by it.
    EXPECT_EQ(key_table::FindPosition(device, 255, {0x21, 0x22, 0x23}), 169);
    EXPECT_EQ(key_table::FindPosition(device, 255, {0xEE, 0xEE, 0}), -1);
    EXPECT_EQ(key_table::BoundedKeyCount(-3), 0);

    std::vector<KeyListEntry> keys(3);
    keys[0].type = 0x70, keys[0].data1 = 1, keys[0].data2 = 0;
    keys[2].type = 0x30, keys[2].data1 = 0xE9, keys[2].data2 = 0;
    const std::map<int, int> positions = {{0, 5}, {1, 255}, {2, 200}, {7, 3}};
    const auto out = key_table::Compose(device, 300, positions, keys, 255);
    EXPECT_EQ(out[15], 0x70);
    EXPECT_EQ(out[16], 1);
    EXPECT_EQ(out[17], 0);
    // Unclaimed positions keep the device's codes; nothing past position 169 is copied or written.
    EXPECT_EQ(out[0], 0x20);
    EXPECT_EQ(out[2], 0x80);
    EXPECT_EQ(out[9], device[9]);
    EXPECT_EQ(out[510], 0);
    EXPECT_EQ(out[511], 0);
    // With a small key count only its positions are copied.
    const auto small = key_table::Compose(device, 2, {}, keys, 255);
    EXPECT_EQ(small[5], device[5]);
    EXPECT_EQ(small[6], 0);
}

}  // namespace
