// The light loaders of the main window's own devices: the shown game's profile element of a device gives
// its light record (and, for the keyboard and mouse, the light bytes of the settings block), its area
// records, and the custom light the record's mode chooses from the light index. They only read files.
#include <algorithm>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"

namespace {

// What sets one device's load apart from another's. The element numbers follow the order in the
// files, not the order of the cases below: the headset is 3 and the hub is 4.
struct LoaderOf {
    Json::ArrayIndex element;  // in the profile's "Device" and the light index's "LightInfo"
    // Modes below this number are the device's own lights. From it upwards, mode minus builtIn is
    // the position in the light index.
    unsigned builtIn;
    bool direction;  // reads "Direction"
    int areaLeds;    // 0: no area records
    // Read only when areaLeds is not 0, so the Mouse value given for the mouse pad and the headset
    // has no effect.
    AreaDevice area;
};

LoaderOf LoaderFor(LightThreadKind kind) {
    switch (kind) {
    case LightThreadKind::Keyboard: return {0, kKeyboardBuiltInLights, true, kKeyboardLeds, AreaDevice::Keyboard};
    case LightThreadKind::Mouse: return {1, kMouseBuiltInLights, true, kMouseLeds, AreaDevice::Mouse};
    case LightThreadKind::MousePad: return {2, kMousePadBuiltInLights, false, 0, AreaDevice::Mouse};
    case LightThreadKind::Hub: return {4, kHubBuiltInLights, false, kHubLeds, AreaDevice::Hub};
    default: return {3, kHeadsetBuiltInLights, false, 0, AreaDevice::Mouse};
    }
}

// The light engine holds pointers to these same records, so the loader copies one out and stores
// it back whole instead of writing single fields through the pointer.
DeviceLightState* RecordOf(HostDeviceSettings& s, LightThreadKind kind) {
    switch (kind) {
    case LightThreadKind::Keyboard: return &s.keyboardLight.light;
    case LightThreadKind::Mouse: return &s.mouseLight.light;
    case LightThreadKind::MousePad: return &s.mousePadLight.light;
    case LightThreadKind::Hub: return &s.hubLight.light;
    default: return &s.headsetLight;
    }
}

// Keeps the low eight bits and does not clamp: 256 becomes 0 and -1 becomes 255.
std::uint8_t Byte(const Json::Value& info, const char* key) { return static_cast<std::uint8_t>(JsonInt(info, key) & 0xFF); }
std::uint8_t Flag(const Json::Value& info, const char* key) { return JsonBool(info, key) ? 1 : 0; }

}  // namespace

int CMainWnd::LoadKeyboardLight() { return LoadHostLight(LightThreadKind::Keyboard, LightLoad::Full, false); }
int CMainWnd::LoadMouseLight() { return LoadHostLight(LightThreadKind::Mouse, LightLoad::Full, false); }
int CMainWnd::LoadMousePadLight() { return LoadHostLight(LightThreadKind::MousePad, LightLoad::Full, false); }
int CMainWnd::LoadHubLight() { return LoadHostLight(LightThreadKind::Hub, LightLoad::Full, false); }
int CMainWnd::LoadHeadsetLight() { return LoadHostLight(LightThreadKind::Headset, LightLoad::Full, false); }
int CMainWnd::LoadHeadsetColor() { return LoadHostLight(LightThreadKind::Headset, LightLoad::ColourOnly, false); }

// Returns 0 only when the profile does not load, before any record, block or custom light has been
// touched. A missing light index still gives 1, because the record is already in place by then.
int CMainWnd::LoadHostLight(LightThreadKind kind, LightLoad what, bool quiet) {
    const LoaderOf loader = LoaderFor(kind);
    const std::string path = PageProfilePath();
    const Json::Value profile = path.empty() ? Json::Value() : CJsonFile::Load(path);
    if (profile.isNull()) {
        // The keyboard's load fails without a message box even when quiet is false.
        if (!quiet && kind != LightThreadKind::Keyboard)
            ShowMessageBox(m_hWnd, nullptr, "message_text_9", dpi, true, 1);
        return 0;
    }
    const Json::Value& device = JsonAt(JsonArray(profile, "Device"), loader.element);
    const Json::Value& info = JsonObject(device, "LightInfo");

    HostDeviceSettings& s = HostSettings();
    DeviceLightState* record = RecordOf(s, kind);
    // Starting from the current record keeps whatever is not read below: the direction of a device
    // without one, and everything but the colour in a ColourOnly load.
    DeviceLightState light = LoadLightRecord(*record);
    const std::uint8_t previousMode = light.mode;
    if (what == LightLoad::Full) {
        light.mode = Byte(info, "SelectItem");
        light.brightness = Byte(info, "Light");
        light.speed = Byte(info, "Speed");
        if (loader.direction) light.direction = Flag(info, "Direction");
        light.multiColor = Flag(info, "MultiColor");
    }
    light.red = Byte(info, "Red");
    light.green = Byte(info, "Green");
    light.blue = Byte(info, "Blue");
    StoreLightRecord(*record, light);

    // The device itself is given built-in light 0 while the software engine plays a custom light.
    auto block = [&](std::uint8_t* b) {
        // With builtIn at 10, mode 3 is passed on as 3, while mode 12 becomes 0 here and selects
        // entry 2 of the light index further down. Byte 0 is not part of the light and stays as it
        // was.
        b[1] = light.mode >= loader.builtIn ? 0 : light.mode;
        b[2] = light.brightness, b[3] = light.speed, b[4] = light.direction, b[5] = light.multiColor;
        b[6] = light.red, b[7] = light.green, b[8] = light.blue;
        b[9] = 0;
    };
    CHostLightEffects& effects = LightEffects();
    if (kind == LightThreadKind::Keyboard) {
        block(s.keyboard.data());
        // The change is judged by the profile's mode, not by the block's byte: going from one
        // custom light to another counts, though byte 1 is 0 both times.
        effects.QueueKeyboardLightLoaded(light.mode != previousMode, s.keyboard[KeyboardByte::kLightMode]);
    } else if (kind == LightThreadKind::Mouse) {
        block(s.mouse.data());
    }
    if (loader.areaLeds) {
        // A new list for each load, so no area of the game shown before is carried over.
        std::vector<AreaLightRecord> areas(static_cast<std::size_t>(loader.areaLeds));
        ParseLedEffectList(JsonArray(device, "LightList"), areas, areas.size());
        effects.ReplaceAreaRecords(loader.area, areas);
    }
    // Comes before the light index is read, so the early return below cannot leave the new record
    // unannounced.
    LightEngine().NotifyChanged();

    const std::string folder = GetUserDataFolder().str();
    const Json::Value index = CJsonFile::Load(folder + "brenx_light.config");
    if (index.isNull()) return 1;  // the custom light chosen before stays
    const Json::Value& lights = JsonAt(JsonArray(index, "LightInfo"), loader.element);
    // Stays null for a built-in mode or an id that is refused, and is handed over even then, so
    // the previous custom light does not outlive the choice.
    Json::Value document;
    if (light.mode >= loader.builtIn) {
        const std::string guid = JsonString(JsonAt(lights, light.mode - loader.builtIn), "Guid");
        // The id names a file of the user folder only as a plain token.
        if (IsSafeFileToken(guid)) document = CJsonFile::Load(folder + guid + ".light");
        if (kind == LightThreadKind::Mouse) {
            // Names are kept in index order: name k belongs to mode builtIn + k.
            hostMouseLightNames.clear();
            if (lights.isArray())
                for (const Json::Value& entry : lights)
                    hostMouseLightNames.emplace_back(Utf8ToDuiString(JsonString(entry, "LightName")));
        }
    }
    effects.SetCustomLight(kind, document);
    return 1;
}

void CMainWnd::BuildMouseKeyIndexMap() {
    const HostDeviceSettings& s = HostSettings();
    MouseKeyIndexByKey = MapMouseKeys(s.mouseDeviceInfo[5], s.mouseDeviceKeyTable);
    // If no key found a place, the map is left entirely at kNoMouseKey and the placing by code is
    // skipped. Otherwise that second step works on the map in place, so it has to follow the
    // assignment above.
    if (std::any_of(MouseKeyIndexByKey.begin(), MouseKeyIndexByKey.end(), [](int p) { return p != kNoMouseKey; }))
        PlaceHostKeysByCode(MouseKeyIndexByKey.data(), MouseKeyIndexByKey.size(), kNoMouseKey, 1, s.mouseDeviceInfo[5],
                            s.mouseDeviceKeyTable);
}
