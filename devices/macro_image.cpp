/*
 * Turns the macros a device should hold into one byte image and tells whether it fits the device's
 * memory. Macro numbers lead through the index file to one event file each; the resulting MacroSet
 * feeds both the length calculation and BuildImage. Those two must agree on the layout, because
 * the buffer is allocated from the calculated length and then filled by offset.
 */
#include "devices/macro_image.h"

#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"

namespace macro_image {

namespace {

// Low byte first; bits above the lowest 16 are lost.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::size_t value) {
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

std::string MacroFilePath(const Json::Value& index, int number, const std::string& folder) {
    // A negative number would become a huge index in the unsigned cast below.
    if (number < 0) return {};
    const Json::Value& entry = JsonAt(JsonArray(index, "MacroInfo"), static_cast<Json::ArrayIndex>(number));
    const std::string guid = Utf8ToDuiString(JsonStringOnly(entry, "Guid"));
    // The id comes from a file the user may have edited or downloaded: it must not lead out of the folder.
    if (!IsSafeFileToken(guid)) return {};
    return folder + guid + ".mac";
}

std::vector<MacroEvent> LoadMacroEvents(const Json::Value& index, int number, const std::string& folder) {
    std::vector<MacroEvent> events;
    const std::string path = MacroFilePath(index, number, folder);
    if (path.empty()) return events;
    const Json::Value file = CJsonFile::Load(path);
    const Json::Value& list = JsonArray(file, "Events");
    events.reserve(list.size());
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        MacroEvent e;
        ParseMacroEvent(list[i], e);
        events.push_back(e);
    }
    return events;
}

MacroSet LoadMacroSet(const std::vector<int>& numbers, const std::string& folder) {
    MacroSet set;
    const Json::Value index = CJsonFile::Load(folder + kMacroIndexFile);
    if (index.isNull()) return set;
    set.indexLoaded = true;
    set.macros.reserve(numbers.size());
    // A macro without a usable path still adds an empty entry, so positions match the numbers.
    for (int n : numbers) set.macros.push_back(LoadMacroEvents(index, n, folder));
    return set;
}

std::size_t ImageLength(const MacroSet& set) {
    // Each macro costs 2 bytes in the offset table and 4 at the head of its block.
    std::size_t total = kHeaderBytes + 6 * set.macros.size();
    for (const auto& m : set.macros) total += 4 * m.size();
    return total;
}

int OverflowUnits(std::size_t total, std::size_t capacity) {
    if (total <= capacity) return 0;
    // One byte too many gives 1, four give 2.
    return static_cast<int>((total - capacity) / 4 + 1);
}

int FitsDeviceMemory(const std::vector<int>& numbers, const std::string& folder, std::uint8_t unitsByte) {
    if (numbers.empty()) return 0;
    const MacroSet set = LoadMacroSet(numbers, folder);
    // 0 stands for an empty selection and a missing index as well as for too little room.
    if (!set.indexLoaded) return 0;
    return ImageLength(set) <= MemoryCapacity(unitsByte) ? 1 : 0;
}

std::vector<std::uint8_t> BuildImage(const MacroSet& set) {
    const std::size_t total = ImageLength(set);
    if (total > kMaxImageBytes) return {};
    std::vector<std::uint8_t> image(total, 0);
    image[0] = 0xAA;
    image[1] = 0x55;
    Put16(image, 2, total);
    Put16(image, 4, set.macros.size());
    // Blocks follow the offset table. Macros of 1 and 2 events start at kHeaderBytes + 4 and + 12,
    // and end at + 24, the calculated total.
    std::size_t block = kHeaderBytes + 2 * set.macros.size();
    for (std::size_t i = 0; i < set.macros.size(); ++i) {
        const auto& events = set.macros[i];
        Put16(image, kHeaderBytes + 2 * i, block);
        Put16(image, block, events.size());
        // Bytes 2 and 3 of the block head stay 0.
        std::size_t at = block + 4;
        for (const MacroEvent& e : events) {
            image[at] = e.delayLow;
            image[at + 1] = e.delayHigh;
            image[at + 2] = e.type;
            image[at + 3] = e.code;
            at += 4;
        }
        block = at;
    }
    return image;
}

}  // namespace macro_image
