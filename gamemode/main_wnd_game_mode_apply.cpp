// Writing the game modes into a device of the device list: every bar game into a keyboard, mouse or mouse
// pad that keeps them on board, the first bar game into one that does not. The records and key tables are
// computed here from the game profiles, the device's write sequence runs in WriteGameModesToDevice, and
// the messages follow it.
#include <algorithm>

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
            MouseRecordContext context{active, g.barGameCount, screenWidth, screenHeight, game.LedColor() & 0xFFFFFF};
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
    const ListedGameModeOutcome out = WriteGameModesToDevice(*control, std::move(write));
    if (!complete) {
        ShowMessageBox(m_hWnd, nullptr, "message_text_9", dpi, true, 1);
        return;
    }
    if (out.macroResult == -1) ShowMessageBox(m_hWnd, nullptr, "message_text_7", dpi, true, 0);
    else if (out.macroResult > 0) ShowMacroMessage(listIndex, "message_text_16", out.macroResult, 1);
}

void CMainWnd::ApplyGameModeToMouse(int listIndex, CKorvaneUSBDevice* control) {
    if (!control) return;
    ListedGameModeWrite write;
    const bool complete = PlanGameModesForDevice(*control, write);
    const ListedGameModeOutcome out = WriteGameModesToDevice(*control, std::move(write));
    if (!complete) {
        ShowMessageBox(m_hWnd, nullptr, "message_text_9", dpi, true, 1);
        return;
    }
    if (out.macroResult > 0) {
        ShowMacroMessage(listIndex, "message_text_16", out.macroResult, 1);
        return;
    }
    if (out.macroResult == -1) ShowMessageBox(m_hWnd, nullptr, "message_text_7", dpi, true, 0);
    const int pid = control->GetHidInterface().pid;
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
    WriteGameModesToDevice(*control, std::move(write));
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

// Place of the hardware game mode of the filter-driver mouse (the camera's write is the webcam's).
void CMainWnd::ApplyHardwareGameMode(int) {}
