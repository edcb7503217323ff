// Clicks on the main window: the routing of pages/click_routes.h run against the window, and the host
// pictures' keys and LEDs, which open the device settings window and bring its result to the pages and
// the devices.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_usb_device.h"
#include "pages/click_routes.h"

namespace {
// Bits of the page mask given to the settings window; the editors for listed devices pass 3 to get
// both pages.
constexpr std::uint16_t kKeysPage = 1, kLightingPage = 2;
constexpr int kKeyboardKind = 1, kMouseKind = 2, kHubKind = 5;
// Lengths of the flag arrays, one flag per LED; they match the LED counts the frame builders take
// for these devices.
constexpr int kKeyboardFlags = 126, kHubFlags = 12, kMouseFlags = 26;
}  // namespace

// The click is first turned into a list of steps, from the control's name, its caption button
// index (kCaptionNone for any other control) and whether the camera preview is open at that
// moment. The steps then run in order. As the plan is made once, a step that closes the preview
// does not change the steps after it.
void CMainWnd::OnClickNotify(TNotifyUI& msg) {
    CControlUI* sender = msg.pSender;
    if (!sender) return;
    int caption = kCaptionNone;
    for (int i = 0; i < kCaptionCount; ++i)
        if (captionButtons[i] && sender == captionButtons[i]) caption = i;
    for (const ClickStep& step : PlanClick(sender->GetName().str(), caption, IsCameraPreviewOpen())) RunClickStep(step, sender);
}

void CMainWnd::RunClickStep(const ClickStep& step, CControlUI* sender) {
    const int n = step.n;
    switch (step.op) {
    case ClickOp::CloseWindow:
        // Done before the tray check, so the camera and the popups close whether the window is
        // then hidden or minimised.
        CloseCameraAndPopups();
        // The close button only hides the window; the tray menu ends the program. Without a tray nothing
        // could bring a hidden window back, so it is minimised instead.
        if (!trayIcon.IsShown()) {
            ::ShowWindow(m_hWnd, SW_MINIMIZE);
            // Leaves before the pause below: a window that is only minimised keeps the mouse
            // status polls running.
            return;
        }
        ShowWindow(false);
        SetMiceStatusPollPaused(1);
        return;
    case ClickOp::HideWindow: ShowWindow(false); return;
    case ClickOp::Minimize: SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); return;
    case ClickOp::Maximize: SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0); return;
    case ClickOp::Restore: SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0); return;
    case ClickOp::SkinPicker: OpenSkinFrame(); return;
    case ClickOp::ShowActiveGameMode:
        ShowActiveGameMode();
        ShowSoftwareViewRows();
        return;
    case ClickOp::CloudWindow: ShowCloudWindow(); return;
    case ClickOp::SmartEyes: OnSmartEyesButton(); return;
    case ClickOp::SettingsWindow: ShowSettingsWindow(0); return;
    case ClickOp::DpiStageButton: OnDpiStageButtonClick(n); return;
    case ClickOp::HostKeyboardKey: OnHostKeyboardKeyClick(n); return;
    case ClickOp::TestDpi:
        // The new value is kept in the member as well, because dialogs and message boxes opened
        // later are given dpi from there.
        dpi = ProgramDpi(n);
        CPaintManagerUI::SetAllDPI(dpi);
        return;
    case ClickOp::HostHubLed: OnHostHubLedClick(n); return;
    case ClickOp::HostMouseLed: OnHostMouseLedClick(n); return;
    case ClickOp::HostMouseKey: OnHostMouseKeyClick(n); return;
    case ClickOp::ListedKeySet: OpenKeySetWnd(n); return;
    case ClickOp::ListedLogo:
        // The click counts only with the host light control on and on a control whose tooltip is
        // "logo". OpenDeviceSetForKey does not read the number it is given; it opens the lighting
        // page with every LED of the selected device flagged.
        if (hostLightControl && sender->GetToolTip() == "logo") OpenDeviceSetForKey(n);
        return;
    case ClickOp::GameModeTile:
    case ClickOp::SpecialGameModeTile: OnGameModeClick(sender); return;
    case ClickOp::LightSync: OpenLightSyncWnd(lightSyncState); return;
    // The main window alone; the DPI later dialogs take stays.
    case ClickOp::WindowDpi: m_pm.SetDPI(ProgramDpi(std::atoi(sender->GetUserData().GetData()))); return;
    case ClickOp::MouseCorrect: OpenMouseCorrectWnd(); return;
    case ClickOp::MouseDefaults: RestoreMouseDefaults(); return;
    case ClickOp::DeviceDefaults: RestoreDeviceDefaults(); return;
    case ClickOp::KeyboardDefaults: RestoreKeyboardDefaults(); return;
    case ClickOp::ClearHostRepeatInput:
        if (CControlUI* input = m_pm.FindControl("brenx_kb_Repeat_input")) input->SetText("");
        return;
    case ClickOp::ClearListedRepeatInput: {
        CKorvaneUSBDevice* selected = GetSelectedDevice();
        // The kind is checked before the cast, so a selection that is no keyboard, or no selection
        // at all, leaves the click without effect.
        if (selected && selected->GetDeviceKind() == 1)
            if (auto* keyboard = dynamic_cast<CKorvaneKeyboardDevice*>(selected)) keyboard->ClearRepeatInput();
        return;
    }
    case ClickOp::HeadsetDefaults: RestoreHeadsetDefaults(); return;
    case ClickOp::WebCamPhoto: TakeWebCamPhoto(); return;
    case ClickOp::WebCamRecordStart: StartWebCamRecording(); return;
    case ClickOp::WebCamRecordStop: StopWebCamRecording(); return;
    case ClickOp::WebCamPictureFolder: OpenWebCamPictureFolder(); return;
    case ClickOp::WebCamStreamOn: OnWebCamStreamCheck(true); return;
    case ClickOp::WebCamStreamOff: OnWebCamStreamCheck(false); return;
    }
}

void CMainWnd::OnHostKeyboardKeyClick(int key) {
    // Taken before the modal window runs, so the follow-up reads the profile that was shown at the
    // click even if the shown game mode changes meanwhile.
    const std::string path = PageProfilePath();
    std::uint8_t flags[kKeyboardFlags];
    std::fill(std::begin(flags), std::end(flags), 1);
    const DeviceSetOutcome outcome = OpenHostDeviceSetWindow(flags, kKeyboardFlags, kKeysPage,
                                                             static_cast<std::uint16_t>(key), kKeyboardKind);
    // Zero passes too: the editor can have rewritten profiles without returning 1, and the page is
    // read again in either case.
    if (outcome.result >= 0) FinishHostKeyboardKeyEdit(outcome, path);
}

// Brings the editor's result to the keyboard and the page. The profile is loaded from disk again
// because the window worked on its own copy of the document. If it cannot be read, nothing is
// applied and the page stays as it was. The light and the key assignments are applied only after a
// change, while the page is refreshed regardless.
void CMainWnd::FinishHostKeyboardKeyEdit(const DeviceSetOutcome& outcome, const std::string& path) {
    const Json::Value doc = CJsonFile::Load(path);
    if (doc.isNull()) return;
    const bool changed = outcome.result == 1 || outcome.profilesChanged;
    if (changed) {
        LoadKeyboardLight();
        // A rewritten library (a macro deleted renumbers the rest) reaches every bar game's profile.
        if (outcome.profilesChanged) ApplyKeyboardProfile(0, true);
        else if (HasGameMode() && GetShownGameModeIndex() != -1) ApplyKeyboardProfile(GetShownGameModeIndex(), false);
    }
    // Element 0 of "Device" is the keyboard's and element 1 the mouse's; LoadDevicePages relies on
    // the same order.
    ReadKeyboardProfile(JsonAt(JsonArray(doc, "Device"), 0));
    ShowKeyboardSettings();
    LoadMacroNames();
    UpdateKeyboardKeyMarks(0);
    // SendMessage returns only once the window has handled the note, so the page must already show
    // the new state here.
    if (changed && m_hWnd) ::SendMessage(m_hWnd, UWM_USAGE_NOTE_MSG, 0x30002, 0);
}

void CMainWnd::OnHostHubLedClick(int led) {
    std::uint8_t flags[kHubFlags] = {};
    // Unlike the keyboard and the mouse, the hub is edited one LED at a time: a click on LED 3
    // sets only flags[3]. An index outside 0 to 11 sets no flag.
    if (led >= 0 && led < kHubFlags) flags[led] = 1;
    if (OpenHostDeviceSetWindow(flags, kHubFlags, kLightingPage, static_cast<std::uint16_t>(led), kHubKind).result == 1)
        LoadHubLight();
}

void CMainWnd::OnHostMouseLedClick(int led) {
    // While the mouse follows the light synchronisation its own lighting is not edited.
    if (mouseChannel.lightSync.load() || secondMouseChannel.lightSync.load()) return;
    std::uint8_t flags[kMouseFlags];
    // All 26 LEDs are flagged whichever was clicked; the clicked one is passed on only as the key
    // index.
    std::fill(std::begin(flags), std::end(flags), 1);
    if (OpenHostDeviceSetWindow(flags, kMouseFlags, kLightingPage, static_cast<std::uint16_t>(led), kMouseKind).result != 1)
        return;
    // The saved light is loaded before the settings write is armed; keep this order so that the
    // write follows the new values.
    LoadMouseLight();
    ArmMouseSettingsWrite();
    BuildMouseKeyInfoList(0);
    if (m_hWnd) ::SendMessage(m_hWnd, UWM_USAGE_NOTE_MSG, 0x50001, 0);
}

void CMainWnd::OnHostMouseKeyClick(int key) {
    const std::string path = PageProfilePath();
    if (path.empty()) return;
    const Json::Value doc = CJsonFile::Load(path);
    if (doc.isNull()) return;
    // Asked before the editor opens, on the profile as it is on disk: a key that may not be
    // changed gets a message instead of the window. This is why the profile is loaded here
    // although OpenHostDeviceSetWindow loads it again for the editor.
    if (!CanChangeKeyAssignment(JsonAt(JsonArray(doc, "Device"), 1), key)) {
        ShowMessageBox(m_hWnd, nullptr, "message_text_6", dpi, true, 0);
        return;
    }
    std::uint8_t flags[kMouseFlags];
    std::fill(std::begin(flags), std::end(flags), 1);
    const DeviceSetOutcome outcome =
        OpenHostDeviceSetWindow(flags, kMouseFlags, kKeysPage, static_cast<std::uint16_t>(key), kMouseKind);
    if (outcome.result >= 0) FinishHostMouseKeyEdit(outcome, path);
}

// The mouse's counterpart of FinishHostKeyboardKeyEdit. It does not reload the light, and it sends
// its usage note before the page is refreshed, and only when a single profile changed.
void CMainWnd::FinishHostMouseKeyEdit(const DeviceSetOutcome& outcome, const std::string& path) {
    const Json::Value doc = CJsonFile::Load(path);
    if (doc.isNull()) return;
    if (outcome.result == 1 || outcome.profilesChanged) {
        // The editor may have rewritten every game's profile, and the shown game may be another than the
        // first: every bar game goes to the mouse, as the keyboard's do.
        if (outcome.profilesChanged) {
            // With true as the second argument every bar game is applied and the index does not
            // pick one; the call below applies just the shown game.
            ApplyMouseProfile(0, true);
        } else if (HasGameMode()) {
            if (GetShownGameModeIndex() != -1) ApplyMouseProfile(GetShownGameModeIndex(), false);
            if (m_hWnd) ::SendMessage(m_hWnd, UWM_USAGE_NOTE_MSG, 0x30001, 0);
        }
    }
    // Reached without a change as well, so the page always ends up showing what the file holds.
    ReadMouseProfile(JsonAt(JsonArray(doc, "Device"), 1));
    ShowMouseSettings();
    LoadMacroNames();
    BuildMouseKeyInfoList(0);
}
