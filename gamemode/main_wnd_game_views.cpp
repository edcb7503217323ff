// The two views of the game-mode bar ("brenx_bar"): item 0 shows the game the devices run, item 1 a game
// chosen for editing by a plain click on its tile; the page reloads every game-mode change ends with; and
// the plain clicks on the bar's tiles.
#include <cctype>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "webcam/korvane_webcam_device.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/picture_buttons.h"
#include "gamemode/game_mode_info.h"

namespace {

void SelectBarView(CPaintManagerUI& pm, int item) {
    if (CControlUI* c = pm.FindControl("brenx_bar"))
        if (auto* bar = static_cast<CTabLayoutUI*>(c->GetInterface(DUI_CTR_TABLAYOUT))) bar->SelectItem(item);
}

void ShowNamed(CPaintManagerUI& pm, const char* name, bool shown) {
    if (CControlUI* c = pm.FindControl(name)) c->SetVisible(shown);
}

void EnableNamed(CPaintManagerUI& pm, const char* name, bool enabled) {
    if (CControlUI* c = pm.FindControl(name)) c->SetEnabled(enabled);
}

// The editing view with its way back and the shown game's name.
void ShowEditingView(CPaintManagerUI& pm, const CDuiString& name) {
    SelectBarView(pm, 1);
    ShowNamed(pm, "gamemodebtn", true);
    if (CControlUI* label = pm.FindControl("gm_name_label")) {
        label->SetText(name);
        label->SetVisible(true);
    }
}

// A tile's number: the digits after prefix, or -1 when the name is not prefix followed by a number.
int TileNumber(const CDuiString& name, const char* prefix) {
    const std::string n = name.str();
    const std::string p = prefix;
    if (n.size() <= p.size() || n.size() > p.size() + 3 || n.compare(0, p.size(), p) != 0) return -1;
    int number = 0;
    for (std::size_t i = p.size(); i < n.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(n[i]))) return -1;
        number = number * 10 + (n[i] - '0');
    }
    return number;
}

// What a plain click shows of a game: its tile's, or while the bar has no tiles its list entry's, which
// the tile holds.
struct ShownGame {
    CDuiString profile;
    CDuiString name;
    std::uint32_t ledColor = 0;
};
ShownGame GameOf(CPaintManagerUI& pm, LPCTSTR tileName, const Json::Value& list, int index) {
    ShownGame shown;
    if (auto* tile = dynamic_cast<CWPButton*>(pm.FindControl(tileName))) {
        shown.profile = tile->GetUserData();
        shown.name = tile->GetGameName();
        shown.ledColor = tile->GetLedColor();
        return shown;
    }
    const GameModeInfo game = ReadGameModeInfo(GameModeEntry(list, index));
    shown.profile = game.uuid.c_str();
    shown.name = Utf8ToDuiString(game.name).c_str();
    shown.ledColor = game.LedColor();
    return shown;
}

}  // namespace

void CMainWnd::ShowActiveGameMode() {
    GameModeState& g = gameModeState;
    SelectBarView(m_pm, 0);
    g.specialShown = (g.specialKind >= 1 && g.specialKind <= 3) || (g.specialKind == 0 && g.activeIndex == 5);
    g.shownIndex = g.specialShown ? -1 : g.activeIndex;
    g.gameModeKnown = g.shownIndex == -1 ? 1 : g.shownIndex < g.barGameCount;
    // hardwareEditing stays: only a click on a software tile ends the hardware editing (until then a
    // device's game-mode report refreshes the filter-driver mice alone).
    hardwareShownIndex = g.hardwareSelectedIndex;
    for (CKorvaneUSBDevice* c : mouseList)
        if (auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(c); mouse && mouse->IsFilterDriverMode()) mouse->SetSensorSync(1);
    if (lightSyncWindow) SendMessage(UWM_SYNCHRO_LIGHT_CLOSE_MSG, 0, 0);
    ShowNamed(m_pm, "gamemodebtn", false);
    if (CControlUI* label = m_pm.FindControl("gm_name_label")) {
        label->SetText("");
        label->SetVisible(false);
    }
    SelectGameModeButton(g.activeIndex);
    SelectHardwareGameModeButton(g.hardwareSelectedIndex);
    ReloadGameModePages();
}

// The rows as the software view lists them, once the pages are back on the active game outside the hardware
// bar: a filter-driver mouse's row comes back where that view shows it.
void CMainWnd::ShowSoftwareViewRows() {
    if (!m_pm.FindControl("7604_gm_tab_option") || IsHardwareGmTabSelected()) return;
    ShowSoftwareGmDeviceEntries(HasSoftwareGmDevice() ? 0 : 1);
    ShowHardwareGmDeviceEntries(0);
    ScrollSelectedRowIntoView();
}

// The repeat test input tries the desktop's repeat, which follows the active game only.
void CMainWnd::ShowRepeatInputsForShownGame() {
    const bool active = IsShownGameModeActive();
    if (CControlUI* input = m_pm.FindControl("brenx_kb_Repeat_input")) {
        input->SetText("");
        input->SetEnabled(active);
    }
    EnableNamed(m_pm, "brenx_kb_Reset_Repeat_btn", active);
    for (CKorvaneUSBDevice* c : keyboardList) {
        auto* keyboard = dynamic_cast<CKorvaneKeyboardDevice*>(c);
        if (!keyboard) continue;
        keyboard->ClearRepeatInput();
        keyboard->EnableRepeatInput(active || (!keyboard->IsOnboardProfileMode() && HasGameMode() &&
                                               gameModeState.activeIndex == 0));
    }
}

void CMainWnd::ShowGameModeForEdit(LPCTSTR tileName, int index) {
    GameModeState& g = gameModeState;
    if (index < 0 || index >= static_cast<int>(GameModeEntries(gameModeList).size())) return;
    const ShownGame game = GameOf(m_pm, tileName, gameModeList, index);
    ShowEditingView(m_pm, game.name);
    currentProfileName = game.profile;
    activeLedColor = game.ledColor;
    g.shownIndex = index;
    g.gameModeKnown = index < g.barGameCount;
    g.specialShown = 0;
    for (CKorvaneUSBDevice* c : mouseList)
        if (auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(c)) mouse->SetGameModeName(game.name);
    ReloadGameModePages(true);
    ShowRepeatInputsForShownGame();

    // The device rows' views need the bar's tabs: without them every connected device stays in one list.
    if (!m_pm.FindControl("7604_gm_tab_option")) return;
    if (!HasGameMode()) ShowSoftwareGmDeviceEntries(1);
    else ShowSoftwareGmDeviceEntries(HasSoftwareGmDevice() && g.shownIndex >= 0 ? 0 : 1);
    ShowHardwareGmDeviceEntries(0);
}

bool CMainWnd::IsEditingViewShown() {
    CControlUI* c = m_pm.FindControl("brenx_bar");
    auto* bar = c ? static_cast<CTabLayoutUI*>(c->GetInterface(DUI_CTR_TABLAYOUT)) : nullptr;
    return bar && bar->GetCurSel() == 1;
}

// A device without game-mode slots runs bar game 0 whatever is shown: the editing view turns to that game,
// so that what the device reported is taken and shown as game 0's. The active game stays.
void CMainWnd::ShowFirstBarGameForEdit() {
    GameModeState& g = gameModeState;
    const ShownGame game = GameOf(m_pm, "brenx_gm_button_0", gameModeList, 0);
    currentProfileName = game.profile;
    activeLedColor = game.ledColor;
    g.shownIndex = 0;
    g.gameModeKnown = 0 < g.barGameCount;
    g.specialShown = 0;
    if (CControlUI* label = m_pm.FindControl("gm_name_label")) label->SetText(game.name);
}

void CMainWnd::ShowHardwareGameModeForEdit(LPCTSTR tileName, int index) {
    GameModeState& g = gameModeState;
    if (index < 0 || index >= static_cast<int>(GameModeEntries(hardwareGameModeList).size())) return;
    const ShownGame game = GameOf(m_pm, tileName, hardwareGameModeList, index);
    ShowEditingView(m_pm, game.name);
    hardwareProfileName = game.profile;
    hardwareEditing = 1;
    hardwareShownIndex = index;
    g.specialShown = 0;
    for (CKorvaneUSBDevice* c : mouseList)
        if (auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(c)) {
            mouse->SetGameModeName(game.name);
            // The sensor follows the shown game only while it is the selected one.
            if (mouse->IsFilterDriverMode()) mouse->SetSensorSync(hardwareShownIndex == g.hardwareSelectedIndex ? 1 : 0);
        }
    ReloadGameModePages();
    if (m_pm.FindControl("7604_gm_tab_option")) ShowHardwareGmDeviceEntries(1);
}

// The special tile shows the special game for editing.
void CMainWnd::ShowSpecialGameModeForEdit(CControlUI* tile) {
    GameModeState& g = gameModeState;
    SelectBarView(m_pm, 1);
    currentProfileName = tile->GetUserData();
    if (auto* button = dynamic_cast<CWPButton*>(tile)) activeLedColor = button->GetLedColor();
    g.specialShown = 1;
    g.gameModeKnown = 1;
    g.shownIndex = -1;
    ShowNamed(m_pm, "gamemodebtn", true);
    ReloadGameModePages(true);
}

void CMainWnd::ReloadHostPages(bool tell) {
    LoadDevicePages();
    for (LightThreadKind kind : {LightThreadKind::Mouse, LightThreadKind::Keyboard, LightThreadKind::Hub,
                                 LightThreadKind::MousePad})
        LoadHostLight(kind, LightLoad::Full, true);
    // A profile the pages cannot read, missing or not, is told once, not once per device.
    const std::string path = PageProfilePath();
    if (tell && !path.empty() && CJsonFile::Load(path).isNull()) ShowMessageBox(m_hWnd, nullptr, "message_text_9", dpi, true, 1);
    LoadLightSync(true);
    LoadMacroNames();
    UpdateKeyboardKeyMarks(0);
    BuildMouseKeyInfoList(0);
}

// After a game-mode change. A switch the program made by itself (the program in front, a device's report)
// asks nobody: a game without a profile keeps the lights.
void CMainWnd::ReloadGameModePages(bool tell) {
    ReloadHostPages(tell);
    BroadcastGameProfile();
}

// The foreground watcher's reload: the device controls take their profile names here, filter-driver mice
// without a page refresh.
void CMainWnd::ReloadGameModePagesAll() {
    ReloadHostPages();
    ReloadDeviceControls(false);
    // The camera's options show what the camera runs only once a preview read it again.
    for (CKorvaneUSBDevice* c : webcamList)
        if (auto* webcam = dynamic_cast<CKorvaneWebCamDevice*>(c)) webcam->ClearPropertyControls();
}

// Pass 3 (by prefix) and the special tile of pass 4 of a click; false when the sender is none of them.
bool CMainWnd::OnGameModeClick(CControlUI* sender) {
    const CDuiString name = sender->GetName();
    if (const int n = TileNumber(name, "brenx_gm_button_"); n >= 0) {
        ShowGameModeForEdit(name, n);
        hardwareEditing = 0;
        return true;
    }
    if (const int n = TileNumber(name, "brenx_gm_7604_button_"); n >= 0) {
        ShowHardwareGameModeForEdit(name, n);
        return true;
    }
    if (name == "brenx_gm_special") {
        ShowSpecialGameModeForEdit(sender);
        return true;
    }
    return false;
}

namespace {

void ScrollToTop(CControlUI* control) {
    auto* box = static_cast<CContainerUI*>(control->GetInterface(DUI_CTR_CONTAINER));
    if (!box) return;
    box->SetScrollPos(SIZE{0, 0}, false);
    for (int i = 0; i < box->GetCount(); ++i) ScrollToTop(box->GetItemAt(i));
}

}  // namespace

void CMainWnd::OnTabSelectNotify(CControlUI* sender) {
    if (!sender) return;
    // A device page opens at its top, whatever the page shown before it was scrolled to.
    if (sender->GetName().CompareNoCase("brenx_device_switch") == 0) {
        auto* pages = static_cast<CTabLayoutUI*>(sender->GetInterface(DUI_CTR_TABLAYOUT));
        if (CControlUI* page = pages ? pages->GetItemAt(pages->GetCurSel()) : nullptr) ScrollToTop(page);
        return;
    }
    if (sender->GetName().CompareNoCase("brenx_gm_page_bar_tab") != 0) return;
    auto* tab = static_cast<CTabLayoutUI*>(sender->GetInterface(DUI_CTR_TABLAYOUT));
    CControlUI* view = m_pm.FindControl("gamemode_library_view");
    CControlUI* bar = m_pm.FindControl("brenx_Hardware_gm_bar");
    auto* area = static_cast<CContainerUI*>(m_pm.FindControl("gamemode_scroll"));
    if (!tab || !view || !bar || !area) return;
    const bool library = tab->GetCurSel() != 1;
    view->SetVisible(library);
    m_pm.UpdateLayout();
    area->SetScrollPos(SIZE{0, library ? bar->GetFixedHeight() : 0});
}
