// Writing the game modes into a device of the device list: every bar game into a keyboard, mouse or mouse
// pad that keeps them on board, the first bar game into one that does not. The records and key tables are
// computed here from the game profiles, the device's write sequence runs as one unit of its queue
// (GameModesStep), and the messages that follow its outcome come with the unit's completion.
#include <algorithm>
#include <memory>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "app/program_values.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/profile_data.h"
#include "devices/device_option.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_mouse_pad_device.h"
#include "gamemode/game_mode_apply.h"
#include "gamemode/game_mode_info.h"
#include "gamemode/game_mode_records.h"
#include "platform/log/log.h"

namespace {

// The element of the profile files the control reads and writes; -1 for a control without a profile.
int ProfileElementOf(CKorvaneUSBDevice& c) {
    if (auto* k = dynamic_cast<CKorvaneKeyboardDevice*>(&c)) return k->Profile().GetDeviceIndex();
    if (auto* m = dynamic_cast<CKorvaneMouseDevice*>(&c)) return m->Profile().GetDeviceIndex();
    if (auto* p = dynamic_cast<CKorvaneMousePadDevice*>(&c)) return p->Profile().GetDeviceIndex();
    return -1;
}

const Json::Value& ElementOf(const Json::Value& profile, int element) {
    return JsonAt(JsonArray(profile, "Device"), static_cast<Json::ArrayIndex>(element));
}

bool HasKeyList(const Json::Value& element) { return JsonArray(element, "KeyList").isArray(); }

// The profile file of a game, "" when its game_uuid names none.
std::string ProfilePathOf(const GameModeInfo& game, const std::string& folder) {
    return game.uuid.empty() ? std::string() : folder + game.uuid + ".json";
}

// A game profile as the apply reads it: null when it is missing or holds no profile object. One that
// exists but cannot be read, or is no object, is reported in unusable.
Json::Value LoadProfile(const std::string& path, bool& unusable) {
    unusable = false;
    if (path.empty()) return Json::Value();
    JsonFileState state;
    Json::Value doc = CJsonFile::Load(path, state);
    if (IsUnusable(state) || (!doc.isNull() && !doc.isObject())) {
        unusable = true;
        return Json::Value();
    }
    return doc;
}

// "Default_Game1.json" of the default folder, loaded on first use.
class FirstDefaultGame {
public:
    const Json::Value& Get() {
        if (!loaded_) {
            value_ = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + "Default_Game1.json");
            if (!value_.isObject()) value_ = Json::Value();
            loaded_ = true;
        }
        return value_;
    }

private:
    bool loaded_ = false;
    Json::Value value_;
};

// Saves a repaired profile; a file that could not be set aside is not written over.
void SaveRepaired(const std::string& path, const Json::Value& doc, bool unusable) {
    if (path.empty()) return;
    if (unusable && !CJsonFile::SetAside(path, "cannot be read as a game profile")) return;
    if (!CJsonFile::Save(path, doc)) PYR_LOG_WARNING("game modes: %s could not be saved", path.c_str());
}

// The queue's key of a game-mode write: a newer plan replaces one still waiting, as it holds the newer files.
constexpr const char* kGameModesWork = "game modes";

const char* DisplayNameOf(int listIndex) {
    if (listIndex < 0 || listIndex >= static_cast<int>(kDeviceOptionTable.size())) return "";
    return kDeviceOptionTable[static_cast<std::size_t>(listIndex)].displayName;
}

}  // namespace

void CMainWnd::ApplyGameModeToDevice(int listIndex) {
    CDeviceOptionUI* row = ListRow(listIndex);
    CKorvaneUSBDevice* control = row ? row->GetDevice() : nullptr;
    if (!control) return;
    switch (control->GetDeviceKind()) {
    case 1: ApplyGameModeToKeyboard(listIndex, control); return;
    case 2:
        if (!control->IsFilterDriverMode()) {
            ApplyGameModeToMouse(listIndex, control);
        } else if (HasHardwareGmDevice()) {
            const Json::Value list = CJsonFile::Load(GetUserDataFolder().str() + "brenx_gm_7604.config");
            if (!list.isNull()) ApplyHardwareGameMode(JsonInt(list, "GmHardwareSelectIndex"));
        }
        return;
    case 3: ApplyGameModeToMousePad(listIndex, control); return;
    case 4:
        if (cameraPresent) WriteCameraGameMode(control);
        return;
    default: return;  // a receiver
    }
}

// Pass 1 fills the records and the used-macro list; a game without a profile becomes a copy of the first
// factory game, a missing element its element. Pass 2 names the key tables.
bool CMainWnd::PlanGameModesForDevice(CKorvaneUSBDevice& control, ListedGameModeWrite& write) {
    const GameModeState& g = gameModeState;
    const bool onboard = control.IsOnboardProfileMode() != 0;
    const int d = ProfileElementOf(control);
    write.kind = control.GetDeviceKind();
    if (d < 0) return true;
    const std::string folder = GetUserDataFolder().str();
    write.macroCount = MacroCountOf(folder);
    // A device without game modes on board runs only the first bar game and is always told index 0.
    const int active = onboard ? g.activeIndex : 0;
    FirstDefaultGame defaults;
    std::vector<Json::Value> profiles(static_cast<std::size_t>(std::max(g.barGameCount, 0)));
    for (int k = 0; k < g.barGameCount; ++k) {
        const GameModeInfo game = ReadGameModeInfo(GameModeEntry(gameModeList, k));
        const std::string path = ProfilePathOf(game, folder);
        bool unusable = false;
        Json::Value& doc = profiles[static_cast<std::size_t>(k)];
        doc = LoadProfile(path, unusable);
        if (doc.isNull()) {
            if (defaults.Get().isNull()) {
                write.keysAndMacros = false;
                return false;
            }
            doc = defaults.Get();
            SaveRepaired(path, doc, unusable);
        }
        if (ElementOf(doc, d).isNull()) {
            const Json::Value& factory = ElementOf(defaults.Get(), d);
            if (factory.isNull()) continue;
            JsonWriteAt(JsonWriteArray(doc, "Device"), static_cast<Json::ArrayIndex>(d)) = factory;
            SaveRepaired(path, doc, false);
        }
        const Json::Value& element = ElementOf(doc, d);
        if (!HasKeyList(element)) continue;
        for (KeyListEntry& e : ParseKeyList(JsonArray(element, "KeyList")))
            ResolveMacroEntry(e, write.macroCount, true, write.usedMacros);
        switch (write.kind) {
        case 1: write.keyboardRecords.emplace_back(k, BuildKeyboardSettingsBlock(element, active, true)); break;
        case 2: {
            MouseRecordContext context{active, g.barGameCount, screenWidth, screenHeight, game.LedColor() & 0xFFFFFF, true};
            write.mouseRecords.emplace_back(k, BuildMouseSettingsBlock(element, context));
            break;
        }
        default: break;
        }
        if (!onboard) break;
    }
    for (int k = 0; k < g.barGameCount; ++k) {
        const Json::Value& element = ElementOf(profiles[static_cast<std::size_t>(k)], d);
        if (element.isNull()) {
            write.keyTables.push_back({k, {}});  // the table the device gave when its channel opened
        } else if (HasKeyList(element)) {
            write.keyTables.push_back({k, ParseKeyList(JsonArray(element, "KeyList"))});
        } else {
            continue;
        }
        if (!onboard) break;
    }
    return true;
}

void CMainWnd::ApplyGameModeToKeyboard(int listIndex, CKorvaneUSBDevice* control) {
    if (!control) return;
    ListedGameModeWrite write;
    const bool complete = PlanGameModesForDevice(*control, write);
    auto out = std::make_shared<ListedGameModeOutcome>();
    control->QueueStep(kGameModesWork, GameModesStep(*control, std::move(write), out), [this, listIndex, out, complete](const DeviceWorkResult&) {
        if (!complete) return;
        if (out->macroResult == -1) ShowMessageBox(m_hWnd, nullptr, "message_text_7", dpi, true, 0);
        else if (out->macroResult > 0) ShowMacroMessage(listIndex, "message_text_16", out->macroResult, 1);
    });
    if (!complete) ShowMessageBox(m_hWnd, nullptr, "message_text_9", dpi, true, 1);
}

void CMainWnd::ApplyGameModeToMouse(int listIndex, CKorvaneUSBDevice* control) {
    if (!control) return;
    ListedGameModeWrite write;
    const bool complete = PlanGameModesForDevice(*control, write);
    auto out = std::make_shared<ListedGameModeOutcome>();
    control->QueueStep(kGameModesWork, GameModesStep(*control, std::move(write), out),
                       [this, listIndex, out, complete, control](const DeviceWorkResult&) {
                           if (complete) ShowMouseMacroMessages(listIndex, *control, *out);
                       });
    if (!complete) ShowMessageBox(m_hWnd, nullptr, "message_text_9", dpi, true, 1);
}

void CMainWnd::ShowMouseMacroMessages(int listIndex, CKorvaneUSBDevice& control, const ListedGameModeOutcome& out) {
    if (out.macroResult > 0) {
        ShowMacroMessage(listIndex, "message_text_16", out.macroResult, 1);
        return;
    }
    if (out.macroResult == -1) ShowMessageBox(m_hWnd, nullptr, "message_text_7", dpi, true, 0);
    const int pid = control.GetHidInterface().pid;
    if (pid != 0x1253 && pid != 0x1254 && pid != 0x1288 && pid != 0x1289) return;
    for (std::int32_t count : out.macroActionCounts)
        if (count > 125) {
            ShowMacroMessage(listIndex, "message_text_29", 2 * count - 250, 0);
            return;
        }
}

void CMainWnd::ApplyGameModeToMousePad(int, CKorvaneUSBDevice* control) {
    if (!control) return;
    const GameModeState& g = gameModeState;
    const bool onboard = control->IsOnboardProfileMode() != 0;
    const int d = ProfileElementOf(*control);
    ListedGameModeWrite write;
    write.kind = 3;
    bool complete = true;
    const std::string folder = GetUserDataFolder().str();
    for (int k = 0; d >= 0 && k < g.barGameCount; ++k) {
        bool unusable = false;
        const Json::Value doc = LoadProfile(ProfilePathOf(ReadGameModeInfo(GameModeEntry(gameModeList, k)), folder), unusable);
        if (doc.isNull()) {
            complete = false;
            break;
        }
        const Json::Value& element = ElementOf(doc, d);
        if (element.isNull()) continue;
        write.padRecords.emplace_back(k, BuildMousePadSettingsBlock(element, onboard ? g.activeIndex : 0));
        if (!onboard) break;
    }
    control->QueueStep(kGameModesWork, GameModesStep(*control, std::move(write), std::make_shared<ListedGameModeOutcome>()));
    if (!complete) ShowMessageBox(m_hWnd, nullptr, "message_text_9", dpi, true, 1);
}

// The device's display name, then the language text with its one number.
void CMainWnd::ShowMacroMessage(int listIndex, const char* textId, int number, int buttons) {
    const std::string text = std::string(DisplayNameOf(listIndex)) + FormatOneNumber(LanguageText(textId), number);
    ShowMessageBox(m_hWnd, nullptr, text.c_str(), dpi, false, buttons);
}

std::string CMainWnd::LanguageText(const char* id) {
    CControlUI* translator = m_pm.FindControl("str_test");
    if (!translator) return id;
    translator->SetText(id);
    return translator->GetText().str();
}

namespace {

// The hardware game the list selects; "" when its index names no entry.
std::string HardwareProfilePath(const Json::Value& list, int& index) {
    const Json::Value& games = JsonArray(list, "gamemodeinfo");
    // One the list does not have stands for its first game, as on the bar.
    index = JsonInt(list, "GmHardwareSelectIndex");
    if (index < 0 || index >= static_cast<int>(games.size())) index = 0;
    if (games.empty()) return {};
    return ProfilePathOf(ReadGameModeInfo(JsonAt(games, static_cast<Json::ArrayIndex>(index))),
                         CMainWnd::GetUserDataFolder().str());
}

const Json::Value& FactoryElement(const char* file, int element, Json::Value& holder) {
    holder = CJsonFile::Load(CMainWnd::GetDefaultDataFolder().str() + file);
    return ElementOf(holder, element);
}

}  // namespace

// The first connected hardware game-mode row whose control is a filter-driver mouse: the host rows carry
// the flag too, and their controls take no remap tables.
CKorvaneMouseDevice* CMainWnd::HardwareGmMouse(int& element) {
    element = -1;
    for (const ConnectedDeviceRow& d : ConnectedDeviceRows(false)) {
        if (!kDeviceXmlTable[static_cast<std::size_t>(d.optionRow)].hardwareGameMode) continue;
        CDeviceOptionUI* row = ListRow(d.optionRow);
        auto* mouse = row ? dynamic_cast<CKorvaneMouseDevice*>(row->GetDevice()) : nullptr;
        if (!mouse || !mouse->IsFilterDriverMode()) continue;
        element = mouse->Profile().GetDeviceIndex();
        if (element >= 0) return mouse;
    }
    return nullptr;
}

// The filter-driver mouse keeps no onboard profiles: the selected hardware game's keys become the filter
// drivers' remap tables and its stages the sensor's levels.
void CMainWnd::ApplyHardwareGameMode(int index) {
    if (index != gameModeState.hardwareSelectedIndex) return;
    int d = -1;
    CKorvaneMouseDevice* mouse = HardwareGmMouse(d);
    if (!mouse) return;
    const int macroCount = MacroCountOf(GetUserDataFolder().str());
    const Json::Value list = CJsonFile::Load(GetUserDataFolder().str() + "brenx_gm_7604.config");
    const std::string path = HardwareProfilePath(list, index);
    if (path.empty()) return;
    bool unusable = false;
    Json::Value doc = LoadProfile(path, unusable);
    if (doc.isNull()) {
        doc = CJsonFile::Load(GetDefaultDataFolder().str() + "Default7604Game.json");
        if (!doc.isObject()) {
            ShowMessageBox(m_hWnd, nullptr, "message_text_9", dpi, true, 1);
            return;
        }
        SaveRepaired(path, doc, unusable);
    }
    if (ElementOf(doc, d).isNull()) {
        Json::Value factory;
        if (const Json::Value& e = FactoryElement("Default_Game1.json", d, factory); !e.isNull()) {
            JsonWriteAt(JsonWriteArray(doc, "Device"), static_cast<Json::ArrayIndex>(d)) = e;
            SaveRepaired(path, doc, false);
        }
    }
    const Json::Value& element = ElementOf(doc, d);
    if (!element.isNull() && !HasKeyList(element)) return;
    std::vector<KeyListEntry> keys = ParseKeyList(JsonArray(element, "KeyList"));
    // The filter-driver mouse plays its macros by number: a known macro keeps it, an unknown one goes.
    for (KeyListEntry& e : keys)
        if (IsMacroType(e.type) && e.data1 >= macroCount) {
            e.type = e.defaultType;
            e.data1 = e.defaultData1;
            e.data2 = e.defaultData2;
        }
    mouse->QueueStep("hardware game mode", mouse->DeviceWriteStep(mouse->KeyTableStep(index, keys)));
    ApplyHardwareGameModeDpi(index);
}

void CMainWnd::ApplyHardwareGameModeDpi(int index) {
    const Json::Value list = CJsonFile::Load(GetUserDataFolder().str() + "brenx_gm_7604.config");
    if (list.isNull()) return;
    int d = -1;
    CKorvaneMouseDevice* mouse = HardwareGmMouse(d);
    if (!mouse) return;
    const Json::Value& games = JsonArray(list, "gamemodeinfo");
    if (index < 0 || index >= static_cast<int>(games.size())) return;
    const std::string path =
        ProfilePathOf(ReadGameModeInfo(JsonAt(games, static_cast<Json::ArrayIndex>(index))), GetUserDataFolder().str());
    bool unusable = false;
    Json::Value doc = LoadProfile(path, unusable);
    if (ElementOf(doc, d).isNull()) {
        Json::Value factory;
        const Json::Value& e = FactoryElement("Default7604Game.json", d, factory);
        if (e.isNull()) return;
        if (!doc.isObject()) doc = Json::Value(Json::objectValue);
        JsonWriteAt(JsonWriteArray(doc, "Device"), static_cast<Json::ArrayIndex>(d)) = e;
        SaveRepaired(path, doc, unusable);
    }
    if (!mouse->GetSensorSync()) return;
    const Json::Value& stages = JsonMember(ElementOf(doc, d), "DPIStages");
    const Json::Value& table = JsonArray(stages, "StageDPIs");
    // The sensor holds codes 0 to 20 per level and 3 bits of active stage, of which 0 to 4 name one.
    std::array<int, CSensorRegisterPort::kStageCount> codes{};
    for (int k = 0; k < CSensorRegisterPort::kStageCount; ++k) {
        const int code = StageDpiCode(JsonInt(JsonAt(table, static_cast<Json::ArrayIndex>(k)), "StageDPIX"));
        codes[static_cast<std::size_t>(k)] = std::clamp(code, 0, 20);
    }
    const int active = std::clamp(JsonInt(stages, "StageActive"), 0, CSensorRegisterPort::kStageCount - 1);
    mouse->QueueDriverCalls("", [codes, active](CSensorRegisterPort& sensor, CInputInjector&) {
        for (int k = 0; k < CSensorRegisterPort::kStageCount; ++k) sensor.SetLevelValue(k, codes[static_cast<std::size_t>(k)]);
        sensor.SetReg9Top3(1);
        return sensor.SetReg9Top3(active);
    });
}
