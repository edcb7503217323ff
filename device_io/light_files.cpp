/*
 * Turns light documents into effect steps and per-device lists, and writes one device's list back.
 * Reads go through the JSON accessors, so malformed content becomes zeros, null or an empty vector
 * instead of an exception. Saving reloads the index from disk, changes one entry and rewrites the
 * whole document; no state is kept between calls.
 */
#include "device_io/light_files.h"

#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"

namespace {

// Keeps the low eight bits rather than clamping: 300 reads as 44, and -1 as 255.
std::uint8_t Byte(const Json::Value& object, const char* key) { return static_cast<std::uint8_t>(JsonInt(object, key) & 0xFF); }

}  // namespace

std::string LightFilePath(const std::string& folder, const std::string& guid) {
    return IsSafeFileToken(guid) ? folder + guid + kLightFileExtension : std::string();
}

const Json::Value& LightIndexList(const Json::Value& index, int device) {
    if (device < 0) return JsonNull();
    return JsonAt(JsonArray(index, "LightInfo"), static_cast<Json::ArrayIndex>(device));
}

LightEffectStep ReadLightEffectStep(const Json::Value& entry) {
    LightEffectStep step;
    step.state.mode = Byte(entry, "LEDREGMode");
    step.state.brightness = Byte(entry, "LEDBrightness");
    step.state.speed = Byte(entry, "LEDSpeed");
    step.state.direction = Byte(entry, "LEDDirection");
    step.state.multiColor = Byte(entry, "LEDMultiColor");
    step.state.red = Byte(entry, "red");
    step.state.green = Byte(entry, "green");
    step.state.blue = Byte(entry, "blue");
    step.time = JsonInt(entry, "Time");
    step.cycle = JsonInt(entry, "Cyle");
    step.cycleTimes = JsonInt(entry, "CyleTime");
    return step;
}

std::vector<LightEffectStep> ReadLightEffectSteps(const Json::Value& lightFile) {
    const Json::Value& entries = JsonArray(lightFile, "LEDEffectList");
    std::vector<LightEffectStep> steps;
    steps.reserve(entries.size());
    for (const Json::Value& entry : entries) steps.push_back(ReadLightEffectStep(entry));
    return steps;
}

bool SaveLightIndexList(const std::string& path, int device, const Json::Value& list) {
    // Must come before the cast below: -1 would become a huge unsigned index, and the array would
    // be padded with nulls up to it.
    if (device < 0) return false;
    JsonFileState state = JsonFileState::Missing;
    Json::Value document = CJsonFile::Load(path, state);
    if (state == JsonFileState::Missing || state == JsonFileState::Empty) document = Json::Value(Json::objectValue);
    else if (state != JsonFileState::Parsed || !document.isObject()) return false;
    // A "LightInfo" of another type is replaced by an array; saving device 2 into a one-entry
    // array gives [old, null, list].
    JsonWriteAt(JsonWriteArray(document, "LightInfo"), static_cast<Json::ArrayIndex>(device)) = list;
    return CJsonFile::Save(path, document);
}
