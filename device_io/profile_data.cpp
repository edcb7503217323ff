#include "device_io/profile_data.h"

#include "device_io/json_access.h"
#include "device_io/light_files.h"
#include "device_io/text_utils.h"
#include "platform/win/file_io.h"

#include <cstdint>
#include <utility>

namespace {

std::uint8_t Byte(const Json::Value& object, const char* key)
{
    return static_cast<std::uint8_t>(JsonInt(object, key) & 0xFF);
}

std::uint16_t Word(const Json::Value& object, const char* key)
{
    return static_cast<std::uint16_t>(JsonInt(object, key) & 0xFFFF);
}

std::uint8_t Flag(const Json::Value& object, const char* key)
{
    return JsonBool(object, key) ? 1 : 0;
}

// The folder part of a path, with its trailing "/"; empty when the path has no folder.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const Json::Value& ElementAt(const Json::Value& file, int index)
{
    if (index < 0)
        return JsonNull();
    const Json::Value& element = JsonAt(JsonArray(file, "Device"), static_cast<Json::ArrayIndex>(index));
    return element.isObject() ? element : JsonNull();
}

struct KeyboardKey {
    const char* key;
    std::uint16_t KeyboardSystemSettings::*field;
};
constexpr KeyboardKey kKeyboardKeys[] = {
    {"Repeat", &KeyboardSystemSettings::repeat},       {"RepeatDelay", &KeyboardSystemSettings::repeatDelay},
    {"Key6Flag", &KeyboardSystemSettings::key6Flag},   {"PollingRate", &KeyboardSystemSettings::pollingRate},
    {"WFlag", &KeyboardSystemSettings::wFlag},         {"WinFlag", &KeyboardSystemSettings::winFlag},
};

struct MouseKey {
    const char* key;
    std::uint16_t MouseSystemSettings::*field;
};
constexpr MouseKey kMouseKeys[] = {
    {"DoubleClickTime", &MouseSystemSettings::doubleClickTime},
    {"MouseSpeed", &MouseSystemSettings::mouseSpeed},
    {"PointerPrecision", &MouseSystemSettings::pointerPrecision},
    {"ScorllPage", &MouseSystemSettings::scrollPage},
    {"WheelScorlllinse", &MouseSystemSettings::wheelLines},
};

struct WebCamKey {
    const char* key;
    std::int32_t WebCamProperties::*field;
    bool boolean;
};
constexpr WebCamKey kWebCamKeys[] = {
    {"Brightness", &WebCamProperties::brightness, false},
    {"Contrast", &WebCamProperties::contrast, false},
    {"Saturation", &WebCamProperties::saturation, false},
    {"Hue", &WebCamProperties::hue, false},
    {"BacklightCompensation", &WebCamProperties::backlightCompensation, false},
    {"Sharpness", &WebCamProperties::sharpness, false},
    {"Gamma", &WebCamProperties::gamma, false},
    {"ColorEnable", &WebCamProperties::colorEnable, true},
    {"WhiteBalance", &WebCamProperties::whiteBalance, false},
    {"Focus", &WebCamProperties::focus, false},
    {"Gain", &WebCamProperties::gain, false},
    {"AutoWhiteBalance", &WebCamProperties::autoWhiteBalance, true},
    {"AutoFocus", &WebCamProperties::autoFocus, true},
    {"Antiflish0", &WebCamProperties::antiFlicker, false},
    {"MicorScroll", &WebCamProperties::microScroll, false},
    {"DeviceLight", &WebCamProperties::deviceLight, false},
    {"VideoFix", &WebCamProperties::videoFix, false},
    {"CoolWarmTone", &WebCamProperties::coolWarmTone, false},
};

}  // namespace

void CBasicProfiledata::SetProfilePath(const std::string& path)
{
    if (!path.empty())
        profilePath_ = path;
}

void CBasicProfiledata::SetDefaultProfilePath(const std::string& path)
{
    if (!path.empty())
        defaultProfilePath_ = path;
}

Json::Value CBasicProfiledata::LoadDevice(const std::string& path)
{
    const Json::Value file = jsonFile_.Load(path);
    const Json::Value* element = &ElementAt(file, deviceIndex_);
    Json::Value factory;
    if (element->isNull()) {
        factory = jsonFile_.Load(defaultProfilePath_);
        element = &ElementAt(factory, deviceIndex_);
        // Failing keeps a user file that is not a profile file; the element still serves from memory.
        StoreElement(*element, path);
    }
    element_ = *element;
    return element_;
}

bool CBasicProfiledata::Save()
{
    return SaveDevice(element_, profilePath_);
}

bool CBasicProfiledata::SaveDevice(const Json::Value& value, const std::string& path)
{
    return StoreElement(value, path);
}

bool CBasicProfiledata::SaveJson(const Json::Value& value, const std::string& path)
{
    return jsonFile_.Save(path, value);
}

bool CBasicProfiledata::StoreElement(const Json::Value& value, const std::string& path)
{
    if (path.empty() || deviceIndex_ < 0)
        return false;
    JsonFileState state;
    Json::Value file;
    // The file as this object last wrote it is not parsed again: a run of saves (each stage click)
    // reads it only to see that nobody else changed it.
    std::string onDisk;
    if (path == savedPath_ && !savedBytes_.empty() &&
        ReadWholeFile(path, kMaxJsonFileBytes, onDisk) == FileReadResult::Ok && onDisk == savedBytes_) {
        file = std::move(savedFile_);
        state = JsonFileState::Parsed;
    } else {
        file = jsonFile_.Load(path, state);
    }
    savedPath_.clear();
    savedBytes_.clear();
    savedFile_ = Json::Value();
    switch (state) {
    case JsonFileState::Missing:
    case JsonFileState::Empty:
        file = Json::Value(Json::objectValue);
        break;
    case JsonFileState::Parsed:
        if (!file.isObject())
            return false;
        if (const Json::Value& devices = JsonMember(file, "Device"); !devices.isNull() && !devices.isArray())
            return false;
        break;
    case JsonFileState::Invalid:
    case JsonFileState::Unreadable:
    case JsonFileState::TooLarge:
    case JsonFileState::Trailing:
        return false;
    }
    JsonWriteAt(JsonWriteArray(file, "Device"), static_cast<Json::ArrayIndex>(deviceIndex_)) = value;
    std::string bytes = CJsonFile::StyledText(file);
    if (!CJsonFile::SaveText(path, bytes))
        return false;
    if (bytes.size() <= kMaxJsonFileBytes && bytes.find('\0') == std::string::npos) {
        savedPath_ = path;
        savedBytes_ = std::move(bytes);
        savedFile_ = std::move(file);
    }
    return true;
}

DeviceLightState CBasicProfiledata::GetLightInfo()
{
    const Json::Value& info = JsonObject(element_, "LightInfo");
    DeviceLightState state;
    state.mode = Byte(info, "SelectItem");
    state.brightness = Byte(info, "Light");
    state.speed = Byte(info, "Speed");
    state.direction = Flag(info, "Direction");
    state.multiColor = Flag(info, "MultiColor");
    state.red = Byte(info, "Red");
    state.green = Byte(info, "Green");
    state.blue = Byte(info, "Blue");
    lightState_ = state;
    return state;
}

void CBasicProfiledata::SetLightInfo(const DeviceLightState& state)
{
    lightState_ = state;
    Json::Value info(Json::objectValue);
    info["SelectItem"] = state.mode;
    info["Light"] = state.brightness;
    info["Speed"] = state.speed;
    info["Direction"] = state.direction;
    info["MultiColor"] = state.multiColor;
    info["Red"] = state.red;
    info["Green"] = state.green;
    info["Blue"] = state.blue;
    JsonWriteMember(element_, "LightInfo") = std::move(info);
}

std::vector<DeviceLightState> CBasicProfiledata::GetLightList()
{
    std::vector<DeviceLightState> list;
    const Json::Value& entries = JsonArray(element_, "LightList");
    list.resize(entries.size());
    ParseLedEffectList(entries, list, list.size());
    lightList_ = list;
    return list;
}

std::vector<KeyListEntry> ParseKeyList(const Json::Value& keyList)
{
    std::vector<KeyListEntry> list;
    if (!keyList.isArray())
        return list;
    list.reserve(keyList.size());
    for (Json::ArrayIndex k = 0; k < keyList.size(); ++k) {
        const Json::Value& entry = keyList[k];
        const unsigned a = static_cast<unsigned>(JsonInt(entry, "Assignment"));
        const unsigned d = static_cast<unsigned>(JsonInt(entry, "DefaultAssignment"));
        KeyListEntry e;
        e.key = e.defaultKey = static_cast<std::uint16_t>(k);
        e.type = static_cast<std::uint8_t>(a >> 16);
        e.data1 = static_cast<std::uint8_t>(a >> 8);
        e.data2 = static_cast<std::uint8_t>(a);
        e.defaultType = static_cast<std::uint8_t>(d >> 16);
        e.defaultData1 = static_cast<std::uint8_t>(d >> 8);
        e.defaultData2 = static_cast<std::uint8_t>(d);
        list.push_back(e);
    }
    return list;
}

std::vector<KeyListEntry> CBasicProfiledata::GetKeyList()
{
    keyList_ = ParseKeyList(JsonArray(element_, "KeyList"));
    return keyList_;
}

Json::Value CBasicProfiledata::LoadConfig(const std::string& path)
{
    config_ = jsonFile_.Load(path);
    return config_;
}

std::vector<LightEffectStep> CBasicProfiledata::LoadLightEffect()
{
    std::vector<LightEffectStep> steps;
    const int position = lightState_.mode - builtInLightCount_;
    if (!config_.isNull() && position >= 0) {
        const Json::Value& entry = JsonAt(LightIndexList(config_, deviceIndex_), static_cast<Json::ArrayIndex>(position));
        const std::string path = LightFilePath(FolderOf(configPath_), JsonStringOnly(entry, "Guid"));
        if (!path.empty())
            steps = ReadLightEffectSteps(jsonFile_.Load(path));
    }
    customLight_ = steps;
    return steps;
}

KeyboardSystemSettings CKeyboardProfiledata::GetSystemStages()
{
    const Json::Value& stages = JsonObject(Element(), "SystemStages");
    KeyboardSystemSettings settings;
    for (const auto& k : kKeyboardKeys)
        settings.*k.field = Word(stages, k.key);
    systemSettings_ = settings;
    return settings;
}

void CKeyboardProfiledata::SetSystemStages(const KeyboardSystemSettings& settings)
{
    systemSettings_ = settings;
    Json::Value& stages = JsonWriteObject(Element(), "SystemStages");
    for (const auto& k : kKeyboardKeys)
        stages[k.key] = settings.*k.field;
}

std::vector<DpiStageRecord> CMouseProfiledata::GetDpiStages()
{
    const Json::Value& dpi = JsonObject(Element(), "DPIStages");
    if (dpi.isNull())
        return dpiStages_;
    activeStage_ = JsonInt(dpi, "StageActive");
    const Json::Value& stages = JsonArray(dpi, "StageDPIs");
    for (Json::ArrayIndex j = 0; j < stages.size(); ++j) {
        const Json::Value& s = stages[j];
        DpiStageRecord r;
        r.enabled = Byte(s, "StageActive");
        r.xy = Byte(s, "StageXY");
        r.dpiX = Word(s, "StageDPIX");
        r.dpiY = Word(s, "StageDPIY");
        r.red = Byte(s, "StageColorR");
        r.green = Byte(s, "StageColorG");
        r.blue = Byte(s, "StageColorB");
        if (j < dpiStages_.size())
            dpiStages_[j] = r;
        else
            dpiStages_.push_back(r);
    }
    return dpiStages_;
}

void CMouseProfiledata::SetDpiStages(const std::vector<DpiStageRecord>& stages)
{
    dpiStages_ = stages;
    Json::Value& list = JsonWriteArray(JsonWriteObject(Element(), "DPIStages"), "StageDPIs");
    for (std::size_t j = 0; j < stages.size(); ++j) {
        Json::Value& s = JsonWriteAt(list, static_cast<Json::ArrayIndex>(j));
        if (!s.isObject())
            s = Json::Value(Json::objectValue);
        const DpiStageRecord r = stages[j];
        s["StageActive"] = r.enabled;
        s["StageXY"] = r.xy;
        s["StageDPIX"] = r.dpiX;
        s["StageDPIY"] = r.dpiY;
        s["StageColorR"] = r.red;
        s["StageColorG"] = r.green;
        s["StageColorB"] = r.blue;
    }
}

void CMouseProfiledata::SetActiveStage(int index)
{
    activeStage_ = index;
    JsonWriteObject(Element(), "DPIStages")["StageActive"] = index;
}

MouseSystemSettings CMouseProfiledata::GetSystemStages()
{
    MouseSystemSettings settings;
    const Json::Value& stages = JsonObject(Element(), "SystemStages");
    if (!stages.isNull()) {
        for (const auto& k : kMouseKeys)
            settings.*k.field = Word(stages, k.key);
        settings.reportRate = Word(JsonObject(Element(), "ReportStages"), "StageActive");
    }
    systemSettings_ = settings;
    return settings;
}

void CMouseProfiledata::SetSystemStages(const MouseSystemSettings& settings)
{
    systemSettings_ = settings;
    Json::Value& stages = JsonWriteObject(Element(), "SystemStages");
    for (const auto& k : kMouseKeys)
        stages[k.key] = settings.*k.field;
    JsonWriteObject(Element(), "ReportStages")["StageActive"] = settings.reportRate;
}

std::vector<CorrectInfoEntry> CMouseProfiledata::GetCorrectInfo()
{
    std::vector<CorrectInfoEntry> list;
    const Json::Value& entries = JsonArray(Element(), "CorrectInfo");
    for (Json::ArrayIndex i = 0; i < entries.size(); ++i) {
        const Json::Value& e = entries[i];
        CorrectInfoEntry c;
        c.pixThresh = Byte(e, "CorrectPixThresh");
        c.minSq = Byte(e, "CorrectMinSq");
        c.select = Byte(e, "CorrectSelect");
        c.name = Utf8ToCStringW(JsonString(e, "CorrectName"));
        list.push_back(std::move(c));
    }
    correctInfo_ = list;
    return list;
}

WebCamProperties CWebCamProfiledata::GetSystemStages()
{
    const Json::Value& stages = JsonObject(Element(), "SystemStages");
    WebCamProperties p;
    for (const auto& k : kWebCamKeys)
        p.*k.field = k.boolean ? (JsonBool(stages, k.key) ? 1 : 0) : JsonInt(stages, k.key);
    properties_ = p;
    return p;
}

void CWebCamProfiledata::SetSystemStages(const WebCamProperties& properties)
{
    properties_ = properties;
    Json::Value& stages = JsonWriteObject(Element(), "SystemStages");
    for (const auto& k : kWebCamKeys)
        stages[k.key] = properties.*k.field;
}
