// Adding, editing, removing and moving game modes from the bar's, the library's and the hardware pages'
// tiles: the editor window works on a copy of the list, and a confirmed change is saved, the bars rebuilt
// and the game modes written into every open device again.
#include <unistd.h>

#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "device_io/device_tables.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "gamemode/game_mode_info.h"
#include "gamemode/gm_edit_wnd.h"
#include "platform/log/log.h"

namespace {

constexpr char kBarPrefix[] = "brenx_gm_button_";
constexpr char kHardwarePrefix[] = "brenx_gm_7604_button_";
constexpr char kIndexKey[] = "GmHardwareSelectIndex";

bool NamesGame(const Json::Value& list, const std::string& uuid) {
    for (const Json::Value& g : JsonArray(list, "gamemodeinfo"))
        if (JsonStringOnly(g, "game_uuid") == uuid) return true;
    return false;
}

// The active game keeps being the active one when an entry before it leaves its list.
void ShiftSelection(Json::Value& list, int removed) {
    if (!list.isObject()) return;
    const int active = JsonInt(list, kIndexKey);
    if (removed < active) list[kIndexKey] = active - 1;
}

void SaveList(const std::string& path, const Json::Value& list) {
    if (!CJsonFile::Save(path, list)) PYR_LOG_WARNING("game modes: %s could not be saved", path.c_str());
}

}  // namespace

// The bar's games changed: the bars are rebuilt, and every open device takes the game modes again (each
// listed row, and all bar games into the host keyboard and mouse), so that no slot keeps a stale game.
void CMainWnd::FollowGameListChange() {
    BuildGameModeBar();
    gameModeState.previousIndex = gameModeState.activeIndex;
    for (int row = kFirstDeviceControlEntry; row < kDeviceOptionCount; ++row) {
        CDeviceOptionUI* item = ListRow(row);
        CKorvaneUSBDevice* control = item ? item->GetDevice() : nullptr;
        if (control && control->CommandChannel().IsOpen()) ApplyGameModeToDevice(row);
    }
    ApplyKeyboardProfile(0, true);
    ApplyMouseProfile(0, true);
}

int CMainWnd::RunGameModeEditor(CGMEditWnd& editor, const std::function<void()>& load) {
    if (!editor.Create(m_hWnd, "GmEditWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572)) return 0;
    popupWindows[1] = editor.GetHWND();
    load();
    editor.CenterWindow();
    const UINT result = editor.ShowModal();
    popupWindows[1] = nullptr;
    if (result == 0) {
        m_pm.NeedUpdate();
        if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
    return static_cast<int>(result);
}

void CMainWnd::OnGameModeAdd(CControlUI* tile) {
    if (!tile) return;
    const CDuiString name = tile->GetName();
    const bool hardware = name == "brenx_gm_7604_add";
    const bool library = name != "brenx_gm_hard_add";
    CGMEditWnd editor;
    const int result = RunGameModeEditor(editor, [&] {
        editor.Load(0, 0, hardware ? hardwareGameModeList : gameModeList, dpi, library,
                    hardware ? 0 : (HasSoftwareGmDevice() ? 1 : 0), hardware ? 1 : 0);
    });
    if (!result) return;
    SaveList(hardware ? hardwareGameModeListPath : gameModeListPath, editor.GetGameModeList());
    FollowGameListChange();
}

void CMainWnd::OnGameModeEdit(CControlUI* tile) {
    if (!tile) return;
    std::string prefix;
    int n = 0;
    if (!SplitIndexedName(tile->GetName().str(), prefix, n) || n < 0) return;
    const bool hardware = StrEqNoCase(prefix.c_str(), kHardwarePrefix);
    if (!hardware && !StrEqNoCase(prefix.c_str(), kBarPrefix)) return;
    const int barBefore = gameModeState.barGameCount;
    const bool library = !(n == 0 && barBefore <= 1);
    CGMEditWnd editor;
    const int result = RunGameModeEditor(editor, [&] {
        editor.Load(1, n, hardware ? hardwareGameModeList : gameModeList, dpi, library,
                    hardware ? 0 : (HasSoftwareGmDevice() ? 1 : 0), hardware ? 1 : 0);
    });
    if (!result) return;
    Json::Value list = editor.GetGameModeList();
    // A bar game moved to the library leaves its place: the games after it move up.
    if (!hardware && n < barBefore && CountBarGames(list) < barBefore) ShiftSelection(list, n);
    SaveList(hardware ? hardwareGameModeListPath : gameModeListPath, list);
    FollowGameListChange();
}

void CMainWnd::OnGameModeRemove(CControlUI* tile) {
    if (!tile) return;
    std::string prefix;
    int n = 0;
    if (!SplitIndexedName(tile->GetName().str(), prefix, n) || n < 0) return;
    const bool hardware = StrEqNoCase(prefix.c_str(), kHardwarePrefix);
    const bool software = StrEqNoCase(prefix.c_str(), kBarPrefix);
    if (hardware || software) {
        Json::Value& list = hardware ? hardwareGameModeList : gameModeList;
        const int count = static_cast<int>(JsonArray(list, "gamemodeinfo").size());
        const bool refused = hardware ? count < 2 && n == 0
                                      : n == 0 && (gameModeState.barGameCount <= 1 || HasNonSoftwareGmDevice());
        if (refused) {
            ShowMessageBox(m_hWnd, nullptr, "game_mode_remove_refused_text", dpi, true, 0);
            return;
        }
        if (n >= count) return;
        if (ShowMessageBox(m_hWnd, nullptr, "message_text_18", dpi, true, 1) != 1) return;
        Json::Value removed;
        JsonWriteArray(list, "gamemodeinfo").removeIndex(static_cast<Json::ArrayIndex>(n), &removed);
        ShiftSelection(list, n);
        DeleteGameProfile(JsonStringOnly(removed, "game_uuid"));
        SaveList(hardware ? hardwareGameModeListPath : gameModeListPath, list);
    }
    FollowGameListChange();
}

// Only a profile of the user folder that no list still names: an id that is no plain file name, or that
// another entry (of any list) shares, deletes nothing.
void CMainWnd::DeleteGameProfile(const std::string& uuid) {
    if (!IsSafeFileToken(uuid)) return;
    const std::string folder = GetUserDataFolder().str();
    if (NamesGame(gameModeList, uuid) || NamesGame(hardwareGameModeList, uuid) ||
        NamesGame(CJsonFile::Load(folder + "brenx_special_gm.config"), uuid))
        return;
    ::unlink((folder + uuid + ".json").c_str());  // a missing file is no fault
}

void CMainWnd::MoveLibraryGameToBar(int listIndex) {
    BuildFirmwareList();
    std::vector<DeviceModelInfo> software, plain;
    {
        std::lock_guard<std::mutex> lock(firmwareLock);
        for (int i = 0; i < kDeviceOptionCount && i < static_cast<int>(firmwareList.size()) && i < kDeviceXmlCount; ++i) {
            const DeviceModelInfo& record = firmwareList[static_cast<std::size_t>(i)];
            if (record.currentVersion == 0) continue;
            const DeviceXmlInfo& page = kDeviceXmlTable[static_cast<std::size_t>(i)];
            if (page.softwareGameMode) software.push_back(record);
            else if (!page.hardwareGameMode) plain.push_back(record);
        }
    }
    CGMEditWnd editor;
    const int result = RunGameModeEditor(editor, [&] {
        editor.Load(1, listIndex, gameModeList, dpi, true, HasSoftwareGmDevice() ? 1 : 0, 0);
        editor.SetAssignedDevices(software, plain, !software.empty(), !plain.empty());
        editor.PrepareAssignMode();
    });
    if (!result) return;
    gameModeList = editor.GetGameModeList();
    SaveList(GetUserDataFolder().str() + "brenx_gm.config", gameModeList);
    FollowGameListChange();
    if (!IsShownGameModeActive()) return;
    // The desktop takes the keyboard and pointer settings of the selected devices, as a tile pick does.
    for (int row = kDeviceOptionCount - 1; row >= kFirstDeviceControlEntry; --row) {
        CDeviceOptionUI* item = ListRow(row);
        CKorvaneUSBDevice* control = item ? item->GetDevice() : nullptr;
        if (!control || !control->CommandChannel().IsOpen() || !item->IsSelected()) continue;
        const int kind = item->GetDeviceKind();
        if (kind == kKindKeyboard || kind == kKindMouse) ApplySelectedDeviceToDesktop(control, kind);
    }
}
