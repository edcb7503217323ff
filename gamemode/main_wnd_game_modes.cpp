// The main window's game-mode state: the bar build reads the game-mode lists into it, the selection
// names the profiles the pages and the device controls use, and the device list and the messages call
// the switching operations here. The tiles, the editor, the watcher and the special modes are the
// game-mode bar's own work; their places below do nothing yet.
#include <algorithm>
#include <vector>

#include "app/main_wnd.h"
#include "app/program_values.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_usb_device.h"
#include "gamemode/game_mode_info.h"
#include "platform/log/log.h"

namespace {

CDuiString ProfileNameOf(const Json::Value& game) { return CDuiString(ReadGameModeInfo(game).uuid.c_str()); }

// "GmHardwareSelectIndex" of a list, 0 when it names no entry below count.
int SelectIndexOf(const Json::Value& list, int count) {
    const int index = JsonInt(list, "GmHardwareSelectIndex");
    return index >= 0 && index < count ? index : 0;
}

// Stores the selection in a list file that was read; a missing or unreadable list is never replaced by
// one holding only the index.
void SaveSelectIndex(Json::Value& list, const std::string& path, int index) {
    if (!list.isObject()) return;
    const char* key = "GmHardwareSelectIndex";
    if (const Json::Value& stored = JsonMember(list, key); stored.isInt() && JsonAsInt(stored) == index) return;  // unchanged
    list[key] = index;
    if (!CJsonFile::Save(path, list)) PYR_LOG_WARNING("game modes: %s could not be saved", path.c_str());
}

}  // namespace

CDuiString CMainWnd::DeviceProfileName(const CKorvaneUSBDevice& control) const {
    if (control.IsFilterDriverMode()) return hardwareProfileName;
    if (gameModeState.UsesFirstBarProfile(control.IsOnboardProfileMode() != 0)) return firstBarProfileName;
    return currentProfileName;
}

// A control whose channel is closed only takes the name: its open loads the profile anyway, and a load
// of every listed control's file on each change would cost tens of milliseconds for nothing shown.
void CMainWnd::ReloadDeviceControls(bool refreshFilterMice) {
    for (auto* list : {&keyboardList, &mouseList, &mousePadList, &webcamList})
        for (CKorvaneUSBDevice* c : *list) {
            if (!c) continue;
            c->SetProfileName(DeviceProfileName(*c));
            c->SetDefaultColor(activeLedColor);
            if (!c->CommandChannel().IsOpen()) continue;
            c->LoadUserConfig();
            if (refreshFilterMice || !c->IsFilterDriverMode()) c->RefreshSettingsPage();
        }
}

void CMainWnd::BroadcastGameProfile() { ReloadDeviceControls(true); }

void CMainWnd::BuildGameModeBar() {
    GameModeState& g = gameModeState;
    gameModeListPath = GetUserDataFolder().str() + "brenx_gm.config";
    gameModeList = CJsonFile::Load(gameModeListPath);
    // A bar game's index is its place in the list, and the bar holds five: a list that breaks either
    // rule is put in order and kept so.
    if (PutGameModeListInOrder(gameModeList) && !CJsonFile::Save(gameModeListPath, gameModeList))
        PYR_LOG_WARNING("game modes: %s could not be saved", gameModeListPath.c_str());
    g.barGameCount = CountBarGames(gameModeList);
    g.activeIndex = SelectIndexOf(gameModeList, g.barGameCount);
    BuildGameModeTiles();
    BuildHardwareGameModeBar();
    SelectGameModeButton(g.activeIndex);
    ReloadGameModePages();
    // No game's profile is written to the host keyboard and mouse here: their record writes carry only the
    // shown game's settings, which with another game active would land in slot 0.
    if (g.specialActive) {
        const Json::Value special = CJsonFile::Load(GetUserDataFolder().str() + "brenx_special_gm.config");
        int index = bootstrapped ? JsonInt(special, "SpecialGmSelectIndex") : 0;
        const int entries = static_cast<int>(JsonArray(special, "gamemodeinfo").size());
        if (index < 0 || index > 3 || index >= std::max(entries, 1)) index = 0;
        g.specialKind = index;
        SelectSpecialGameMode(2, index);
    }
    m_pm.NeedUpdate();
    if (m_hWnd) ::InvalidateRect(m_hWnd, nullptr, TRUE);
    RecheckForegroundProgram();  // the linked programs may have changed under the program in front
}

void CMainWnd::BuildHardwareGameModeBar() {
    GameModeState& g = gameModeState;
    hardwareGameModeListPath = GetUserDataFolder().str() + "brenx_gm_7604.config";
    hardwareGameModeList = CJsonFile::Load(hardwareGameModeListPath);
    const int count = static_cast<int>(JsonArray(hardwareGameModeList, "gamemodeinfo").size());
    g.hardwareSelectedIndex = SelectIndexOf(hardwareGameModeList, count);
    hardwareShownIndex = g.hardwareSelectedIndex;
    BuildHardwareGameModeTiles();
    SelectHardwareGameModeButton(g.hardwareSelectedIndex);
}

// Which bar game is active, by activeIndex (the argument only travels to the device controls): its
// profile name, colour and name, and the index stored back into the list.
void CMainWnd::SelectGameModeButton(int index) {
    GameModeState& g = gameModeState;
    const Json::Value& games = JsonArray(gameModeList, "gamemodeinfo");
    CDuiString gameName;
    for (int i = 0; i < g.barGameCount; ++i) {
        const Json::Value& game = JsonAt(games, static_cast<Json::ArrayIndex>(i));
        if (i == 0) {
            firstBarProfileName = ProfileNameOf(game);
            currentProfileName = firstBarProfileName;
        }
        if (i != g.activeIndex) continue;
        const GameModeInfo info = ReadGameModeInfo(game);
        gameName = Utf8ToDuiString(info.name).c_str();
        currentProfileName = info.uuid.c_str();
        activeLedColor = info.LedColor();
        LightEngine().FrameMoved(LightThreadKind::Mouse);  // the mouse's game LED shows the colour now
        g.shownIndex = i;
        g.specialShown = 0;
        SaveSelectIndex(gameModeList, gameModeListPath, g.activeIndex);
    }
    if (g.activeIndex >= g.barGameCount && g.activeIndex >= 5 && g.activeIndex <= 9) {
        // The special tile's profile; while there is no tile the pages load and save no file rather than
        // another game's.
        currentProfileName = SpecialTileProfileName();
        g.shownIndex = -1;
        g.specialShown = 1;
    }
    if (CControlUI* label = m_pm.FindControl("gm_name_label"); label && !gameName.IsEmpty()) label->SetText(gameName);
    ShowGameModeTileSelection();
    for (auto* list : {&keyboardList, &mouseList, &mousePadList, &webcamList})
        for (CKorvaneUSBDevice* c : *list) {
            if (!c) continue;
            c->SetGameModeSlot(c->IsOnboardProfileMode() ? index : 0);
            if (auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(c); mouse && list == &mouseList)
                mouse->SetGameModeName(gameName);
        }
}

void CMainWnd::SelectHardwareGameModeButton(int) {
    GameModeState& g = gameModeState;
    const Json::Value& games = JsonArray(hardwareGameModeList, "gamemodeinfo");
    if (g.hardwareSelectedIndex < 0 || g.hardwareSelectedIndex >= static_cast<int>(games.size())) return;
    const Json::Value& game = games[static_cast<Json::ArrayIndex>(g.hardwareSelectedIndex)];
    hardwareProfileName = ProfileNameOf(game);
    if (CControlUI* label = m_pm.FindControl("gm_name_label"))
        label->SetText(Utf8ToDuiString(JsonString(game, "game_mode")).c_str());
    SaveSelectIndex(hardwareGameModeList, hardwareGameModeListPath, g.hardwareSelectedIndex);
}

// Places of the game-mode bar's own work: the tiles and library pages with their hardware tab, the tile
// highlight, and the special tile whose user data names the special game's profile.
void CMainWnd::BuildGameModeTiles() {}
void CMainWnd::BuildHardwareGameModeTiles() {}
void CMainWnd::ShowGameModeTileSelection() {}
CDuiString CMainWnd::SpecialTileProfileName() { return CDuiString(); }

// One byte, the game-mode index, at offset 0 of the settings memory of every open host channel and of
// every device control that keeps its game modes on board.
void CMainWnd::SendGameModeIndexToDevices(int index) {
    if (index < 0 || index > 255) return;
    const BYTE b = static_cast<BYTE>(index);
    // One keyed unit per device queue: a later index replaces one not yet sent. A closed channel is skipped
    // on the worker, so a device that opens meanwhile still takes it.
    auto write = [b](std::vector<CDeviceCommandChannel*> channels) {
        return [b, channels] {
            int r = kResultNotSent;
            for (CDeviceCommandChannel* ch : channels)
                if (ch->IsOpen()) r = ch->WriteSettings(&b, 1, 0);
            return r;
        };
    };
    auto report = [](const CDeviceQueue& queue) {
        return [&queue](const DeviceWorkResult& r) {
            if (r.commands > 0 && !r.Reached())
                PYR_LOG_ERROR("%s: the device did not take the game mode: %s", queue.Name().c_str(), DeviceFailureText(r));
        };
    };
    keyboardQueue.Enqueue(DeviceWork{"game mode", write({&keyboardChannel}), report(keyboardQueue)});
    mouseQueue.Enqueue(DeviceWork{"game mode", write({&mouseChannel, &secondMouseChannel}), report(mouseQueue)});
    mousePadQueue.Enqueue(DeviceWork{"game mode", write({&mousePadChannel}), report(mousePadQueue)});
    // The hub and the headset have no queue of their own.
    for (CDeviceCommandChannel* ch : {&hubChannel, &headsetChannel})
        if (ch->IsOpen()) ch->WriteSettings(&b, 1, 0);
    for (auto* list : {&mouseList, &mousePadList, &keyboardList, &webcamList})
        for (CKorvaneUSBDevice* c : *list)
            if (c && c->IsOnboardProfileMode() && c->CommandChannel().IsOpen())
                c->QueueStep("game mode", DeviceStep{write({&c->CommandChannel()}), {}}, report(c->Queue()));
}

// The smart-eyes caption button's window comes with the smart recommendations.
void CMainWnd::OnSmartEyesButton() {}
void CMainWnd::OnDisplayChange(WPARAM, LPARAM) { FitWindowToMonitor(); }
void CMainWnd::SelectSpecialGameMode(int, int) {}
void CMainWnd::SmartEyesScenario(int, LPARAM) {}
void CMainWnd::OnGameModeRemove(CControlUI*) {}
void CMainWnd::OnGameModeAdd(CControlUI*) {}
void CMainWnd::OnGameModeEdit(CControlUI*) {}
void CMainWnd::OnGameModeSelect(CControlUI*) {}
