// What the main window does with its window messages and its timers.
#include "device_io/main_messages.h"
#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "device_io/json_access.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_usb_device.h"
#include "pages/host_transfers.h"
#include "platform/log/log.h"

#include <malloc.h>

namespace {


inline constexpr UINT kMenuClickMessage = 0x0479;
inline constexpr UINT kTrayCallbackMessage = 0x0401;
inline constexpr UINT WM_DISPLAYCHANGE_MSG = 0x007E;

}  // namespace

int ChooseWindowDpi(int w, int h) {
    if (w <= 1450 || h <= 900) return 72;
    if (w <= 2175 || h <= 1350) return 96;
    if (w <= 2900 || h <= 1800) return 144;
    return 192;
}

void CMainWnd::FitWindowToMonitor() {
    const bool visible = ::IsWindowVisible(m_hWnd) && !::IsIconic(m_hWnd);
    if (!visible) SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    // Only an open preview is stopped: a stop without one would mark the selected webcam's preview
    // confirmed and skip the preset at its next start.
    if (previewWindow) StopCameraPreview(true, true);
    int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
    if (HMONITOR mon = MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST)) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (GetMonitorInfo(mon, &info)) {
            w = info.rcMonitor.right - info.rcMonitor.left;
            h = info.rcMonitor.bottom - info.rcMonitor.top;
        }
    }
    if (monitorForTesting.cx > 0 && monitorForTesting.cy > 0) {
        w = monitorForTesting.cx;
        h = monitorForTesting.cy;
    }
    FitWindowToDpi(ChooseWindowDpi(w, h));
    ::ShowWindow(m_hWnd, visible ? SW_SHOW : SW_HIDE);
    ++fitCount;
}

void CMainWnd::FitWindowToDpi(int windowDpi) {
    dpi = CDPI::NormalizeDPI(windowDpi);
    // The window is laid out at 96 at its size there, then every window takes the chosen DPI.
    CPaintManagerUI::SetAllDPI(96);
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, kWidth, kHeight, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    CPaintManagerUI::SetAllDPI(dpi);
    // The window follows its controls to the new DPI.
    ::SetWindowPos(m_hWnd, nullptr, 0, 0, kWidth * dpi / 96, kHeight * dpi / 96, SWP_NOZORDER | SWP_NOACTIVATE);
    BuildGameModeBar();
    CenterWindow();
}

// Device add and remove messages wait while suspended and are replayed, in order, on resume, so a
// device unplugged during sleep does not stay listed.
void CMainWnd::ReplaySuspendedDeviceMessages() {
    while (awake && !suspendedDeviceMessages.empty()) {
        auto [msg, row] = suspendedDeviceMessages.front();
        suspendedDeviceMessages.pop_front();
        if (msg == UWM_DEVICE_ADD_MSG) AddDevice(row, 0);
        else RemoveDevice(row, 0);
    }
}

LRESULT CMainWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_DEVICECHANGE) OnCaptureDeviceChange(wParam, lParam);
    if (uMsg == WM_ACTIVATE) {
        windowActive = devicesActive = (wParam & 0xFFFF) == WA_INACTIVE ? 0 : 1;
        SetDevicesWindowActive(devicesActive);
    }
    if (uMsg == WM_MOUSELEAVE && !windowActive) {
        devicesActive = 0;
        SetDevicesWindowActive(0);
    }
    if (uMsg == WM_MOUSEHOVER && !windowActive) {
        devicesActive = 1;
        SetDevicesWindowActive(1);
    }
    if (showMessage && uMsg == showMessage) ShowMainWindow();
    // The updater's report goes on with its sender, which the settings window checks.
    if (updateToolMessage && uMsg == updateToolMessage && settingsWindowHandle)
        ::PostMessageFromProcess(settingsWindowHandle, uMsg, wParam, lParam, GetMessageSenderProcessId());
    if (lightControlRequestMessage && uMsg == lightControlRequestMessage && wParam == 1) {
        auto* option = static_cast<COptionUI*>(m_pm.FindControl("control_light_status"));
        if (lParam == 0) {
            hostLightControl = 0;
            if (option) {
                option->SetToolTip("no_control_light_text");
                option->Selected(true, false);
            }
        } else if (lParam == 1) {
            hostLightControl = 1;
            if (option) {
                option->SetToolTip("control_light_text");
                option->Selected(false, false);
            }
        }
        SetDevicesLightControl(hostLightControl);
    }
    if (uMsg == WM_DESTROY) {
        // The skin popup may broadcast while this object outlives its window: leave the subject now.
        RemoveObserver();
        StopWorkerThreads();
        PostQuitMessage(0);
        bHandled = TRUE;
        return 0;
    }
    // Device messages are queued while suspended (below), so they are taken before the gate.
    if ((uMsg == UWM_DEVICE_ADD_MSG || uMsg == UWM_DEVICE_REMOVE_MSG) && !awake) {
        suspendedDeviceMessages.emplace_back(uMsg, static_cast<int>(wParam));
        bHandled = TRUE;
        return 0;
    }
    if (uMsg == WM_POWERBROADCAST) {
        if (wParam == PBT_APMRESUMEAUTOMATIC) {
            awake = 1;
            SetDevicesLightControl(hostLightControl);
            ReplaySuspendedDeviceMessages();
        } else if (wParam == PBT_APMSUSPEND) {
            awake = 0;
            SetDevicesLightControl(0);
        }
    }
    if (!awake) return 0;

    bHandled = FALSE;
    if (uMsg == WM_DPICHANGED) {
        m_pm.SetDPI(static_cast<int>(wParam & 0xFFFF));
        m_pm.ResetDPIAssets();
        if (auto* r = reinterpret_cast<const RECT*>(lParam))
            ::SetWindowPos(m_hWnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        CenterWindow();
        if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
    }
    if (uMsg == WM_DISPLAYCHANGE_MSG) {
        displayChanged = 1;
        OnDisplayChange(wParam, lParam);
    }
    if (uMsg == WM_TIMER) {
        OnTimer(uMsg, wParam, lParam, bHandled);
        bHandled = FALSE;
    }
    if (uMsg == kMenuClickMessage) {
        if (auto* cmd = reinterpret_cast<TMenuCmd*>(wParam)) {
            CDuiString name = cmd->szName;
            CDuiString userData = cmd->szUserData;
            m_pm.DeletePtr(cmd);
            if (name == "exit") ExitProgram();
            else if (name == kLanguageMenuItemName) OnLanguageMenuItem(userData);
        }
        bHandled = TRUE;
        return 0;
    }
    if (uMsg == kTrayCallbackMessage) {
        if (lParam == WM_LBUTTONUP) {
            UpdateNoDeviceState();
            const bool visible = ::IsWindowVisible(m_hWnd) && !::IsIconic(m_hWnd);
            CloseCameraAndPopups();
            if (visible) {
                ShowWindow(false);
                SetMiceStatusPollPaused(1);
            } else {
                FitWindowToMonitor();
                RestoreAndRaise();
                ::InvalidateRect(m_hWnd, nullptr, TRUE);
                SetMiceStatusPollPaused(0);
                if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
                m_pm.NeedUpdate();
            }
        } else if (lParam == WM_RBUTTONUP) {
            ::SetTimer(m_hWnd, TIMER_TRAY_MENU, 10);
        }
    }
    if (uMsg >= kMainWindowMessageFirst && uMsg <= kInternalMessageLast) DispatchPrivateMessage(uMsg, wParam, lParam);
    bHandled = FALSE;
    return 0;
}

bool CMainWnd::DispatchPrivateMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    const int w = static_cast<int>(wParam);
    const int l = static_cast<int>(lParam);
    switch (uMsg) {
    case UWM_SHOW_SETTING_PROGRESS_MSG:
        if (CControlUI* c = m_pm.FindControl("setting_progress")) c->SetVisible(true);
        return true;
    case UWM_START_PROGRESS_TIMER_MSG: ::SetTimer(m_hWnd, TIMER_PROGRESS_TICK, 1000); return true;
    case UWM_MOUSE_PROFILE_CHANGED_MSG:
        ++mouseProfileReadBacks;
        OnMouseProfileChanged();
        return true;
    case UWM_KEYBOARD_PROFILE_CHANGED_MSG:
        ++keyboardProfileReadBacks;
        OnKeyboardProfileChanged();
        return true;
    case UWM_MOUSE_KEYS_CHANGED_MSG: ReadBackMouseKeys(); return true;
    case UWM_KEYBOARD_KEYS_CHANGED_MSG: ReadBackKeyboardKeys(); return true;
    case UWM_KEYBOARD_KEY_EVENT_MSG: OnKeyboardKeyEvent(wParam, lParam); return true;
    case UWM_MOUSEPAD_PROFILES_CHANGED_MSG: ReadBackMousePadProfiles(); return true;
    case UWM_MOUSEPAD_ACTIVE_PROFILE_MSG: ReadBackMousePadProfile(); return true;
    case UWM_MOUSEPAD_LED_COLOR_MSG:
    case UWM_MOUSEPAD_LED_ALPHA_MSG: {
        // wParam indexes the mouse pad's LEDs: anything outside them is ignored.
        if (wParam >= hostMousePadLeds.size() || !hostMousePadLeds[wParam]) return true;
        CControlUI* led = hostMousePadLeds[wParam];
        if (uMsg == UWM_MOUSEPAD_LED_COLOR_MSG) led->SetChangerColor(static_cast<DWORD>(lParam));
        else led->SetChangerAlpha(static_cast<int>(lParam & 0xFF));
        return true;
    }
    // The calibration's transfers go through the mouse's queue; the window learns the bytes once read.
    case UWM_CORRECT_START_MSG: {
        calibrating = 1;
        mouseChannel.calibrating = 1;
        secondMouseChannel.calibrating = 1;
        CDeviceCommandChannel& cable = mouseChannel;
        CDeviceCommandChannel& receiver = secondMouseChannel;
        mouseQueue.Enqueue(DeviceWork{"", [&cable, &receiver] {
            CDeviceCommandChannel* ch = UsableMouseChannel(cable, receiver);
            return ch ? ch->StartCalibration() : kResultNotSent;
        }, [this](const DeviceWorkResult& r) { ReportDeviceWrite("calibration start", mouseQueue, r); }});
        return true;
    }
    case UWM_CORRECT_DONE_MSG: {
        calibrating = mouseChannel.calibrating = secondMouseChannel.calibrating = 0;
        if (!popupWindows[2]) return true;
        auto bytes = std::make_shared<std::array<BYTE, 2>>();
        // The mouse calibrates at the slot it runs (the active game's, which it was told), where the apply
        // message writes too: a game shown for editing is not where the result is.
        const int active = gameModeState.activeIndex;
        CDeviceCommandChannel& cable = mouseChannel;
        CDeviceCommandChannel& receiver = secondMouseChannel;
        mouseQueue.Enqueue(DeviceWork{"", [&cable, &receiver, bytes, active] {
            if (active < 0 || active > 9) return kResultAnswered;
            CDeviceCommandChannel* ch = UsableMouseChannel(cable, receiver);
            return ch ? ch->ReadSettings(bytes->data(), 2, static_cast<DWORD>(active) * 128 + 66) : kResultNotSent;
        }, [this, bytes](const DeviceWorkResult&) {
            if (HWND correction = popupWindows[2]) ::SendMessage(correction, UWM_CORRECT_DONE_MSG, (*bytes)[0], (*bytes)[1]);
        }});
        return true;
    }
    case UWM_CORRECT_FAILED_MSG:
        calibrating = mouseChannel.calibrating = secondMouseChannel.calibrating = 0;
        if (popupWindows[2]) ::SendMessage(popupWindows[2], UWM_CORRECT_FAILED_MSG, 0, 0);
        return true;
    case UWM_CORRECT_APPLY_MSG: {
        const BYTE bytes[2] = {static_cast<BYTE>(wParam & 0xFF), static_cast<BYTE>(lParam & 0xFF)};
        const DWORD offset = static_cast<DWORD>(gameModeState.activeIndex) * 128 + 66;
        if (gameModeState.activeIndex < 0) return true;
        CDeviceCommandChannel& cable = mouseChannel;
        CDeviceCommandChannel& receiver = secondMouseChannel;
        const std::array<BYTE, 2> pair{bytes[0], bytes[1]};
        mouseQueue.Enqueue(DeviceWork{"", [&cable, &receiver, pair, offset] {
            CDeviceCommandChannel* ch = UsableMouseChannel(cable, receiver);
            return ch ? ch->WriteSettings(pair.data(), 2, offset) : kResultNotSent;
        }, [this](const DeviceWorkResult& r) { ReportDeviceWrite("calibration", mouseQueue, r); }});
        return true;
    }
    case UWM_POWER_STATUS_MSG: ShowWirelessPower(); return true;
    case UWM_SYNCHRO_LIGHT_CLOSE_MSG: OnLightSyncClosed(wParam, lParam); return true;
    case UWM_RESTORE_DEVICE_DEFAULT_MSG: RestoreDeviceDefaults(); return true;
    case UWM_SPECIAL_GAMEMODE_MSG: {
        const bool locked = IsSpecialGameModeLocked();
        SelectSpecialGameMode(w, l);
        if (locked && !IsSpecialGameModeLocked()) RecheckForegroundProgram();  // a game in front now counts
        return true;
    }
    case UWM_SMARTEYES_SCENARIO_MSG: SmartEyesScenario(w, lParam); return true;
    case UWM_DEVICE_ENTRY_SHOW_MSG: OnDeviceEntryShow(w, l); return true;
    case UWM_PREVIEW_CLOSE_MSG: StopCameraPreview(wParam != 0, false); return true;
    case UWM_DEVICE_ADD_MSG: AddDevice(w, l); return true;
    case UWM_DEVICE_REMOVE_MSG: RemoveDevice(w, l); return true;
    case UWM_UPDATE_AVAILABLE_MSG: OnUpdateAvailable(); return true;
    case UWM_CLEAR_UPDATE_BADGE_MSG:
        if (auto* b = static_cast<CButtonUI*>(m_pm.FindControl("setbtn"))) b->SetForeImage("");
        return true;
    case UWM_LANGUAGE_CHANGED_MSG:
        if (!ApplyLanguage(w)) return true;
        LoadDevicePages();
        BuildMouseKeyInfoList(0);
        UpdateKeyboardKeyMarks(0);
        // The key names the controls wrote themselves follow the new language.
        for (CKorvaneUSBDevice* c : mouseList)
            if (auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(c)) mouse->RefreshKeyAssignmentList();
        for (CKorvaneUSBDevice* c : keyboardList)
            if (auto* keyboard = dynamic_cast<CKorvaneKeyboardDevice*>(c)) keyboard->RefreshKeyCaptions();
        return true;
    case UWM_DEVICE_GAMEMODE_CHANGED_MSG:
        if (!hardwareEditing) OnDeviceGameModeChanged(w, l);
        else RefreshHardwareMice();
        return true;
    case UWM_APPLY_GAMEMODE_TO_MICE_MSG: ApplyGameModeToMice(); return true;
    case UWM_24G_LIGHT_MODE_MSG:
        light24G = w;
        ShowDeviceEntry(0, 0, 0);
        return true;
    case UWM_APPLY_GAMEMODE_MSG: {
        // The sender's list index: a value beyond the list names no device.
        if (wParam < static_cast<WPARAM>(kDeviceOptionCount)) ApplyGameModeToDevice(w);
        Json::Value v = configFile.Load(std::string(GetUserDataFolder()) + "Default_Game1.json");
        // A device byte: a value outside it (or of another type) leaves the value as it was.
        light24G = JsonIntIn(v, "24GLight", 0, 255, light24G);
        ShowDeviceEntry(0, 0, 0);
        return true;
    }
    case UWM_MOUSE_LINK_ANSWERED_MSG: OnLinkAnswered(w); return true;
    case UWM_BUILD_FIRMWARE_LIST_MSG: BuildFirmwareList(); return true;
    case UWM_FOREGROUND_PROGRAM_MSG: OnForegroundProgram(wParam); return true;
    case UWM_CAMERA_RECORD_MSG: OnCameraRecordRead(wParam); return true;
    default: return false;
    }
}

// The hardware game-mode view: every filter-driver mouse whose light settings were read takes the selected
// hardware game mode's profile and shows it.
void CMainWnd::RefreshHardwareMice() {
    for (CKorvaneUSBDevice* c : mouseList)
        if (c && c->IsFilterDriverMode() && c->IsLightSettingsRead()) RefreshHardwareMouse(c);
}

void CMainWnd::RefreshHardwareMouse(CKorvaneUSBDevice* control) {
    auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(control);
    if (!mouse) return;
    SelectHardwareGameModeButton(gameModeState.hardwareSelectedIndex);
    mouse->SetProfileName(hardwareProfileName);
    mouse->SetProfilePaths();
    mouse->Profile().LoadDevice(mouse->Profile().GetProfilePath());
    mouse->Profile().SetActiveStage(mouse->GetReportedStage());
    mouse->SetSensorSync(1);
    mouse->SaveProfile();
    mouse->SetLightSettingsRead(0);
    mouse->SetGameModeName(GameModeNameText());
    mouse->LoadUserConfig();
    mouse->RefreshSettingsPage();
}

CDuiString CMainWnd::GameModeNameText() {
    CControlUI* label = m_pm.FindControl("gm_name_label");
    return label ? label->GetText() : CDuiString();
}

// The current game mode to every listed mouse: in the hardware view the hardware refresh, else each
// mouse's profile of the shown game (the first bar game's for a mouse without onboard slots) reloaded with
// what the mouse last reported, for a mouse whose light settings were read.
void CMainWnd::ApplyGameModeToMice() {
    if (hardwareEditing) return RefreshHardwareMice();
    const CDuiString name = GameModeNameText();
    for (CKorvaneUSBDevice* c : mouseList) {
        auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(c);
        if (!mouse) continue;
        const bool firstBar = gameModeState.UsesFirstBarProfile(mouse->IsOnboardProfileMode() != 0);
        mouse->SetProfileName(firstBar ? firstBarProfileName : currentProfileName);
        if (mouse->IsLightSettingsRead()) {
            mouse->SetProfilePaths();
            mouse->Profile().LoadDevice(mouse->Profile().GetProfilePath());
            mouse->Profile().SetActiveStage(mouse->GetReportedStage());
            mouse->Profile().SetLightInfo(mouse->GetLightState());
            mouse->SaveProfile();
            mouse->SetLightSettingsRead(0);
            mouse->LoadUserConfig();
            mouse->RefreshSettingsPage();
        }
        mouse->SetGameModeName(name);
    }
}

// Timers of the main window. Control timers (ids from the paint manager's base) belong to the
// controls and are never touched here; any other id this table does not know is killed, but 1 and 3.
LRESULT CMainWnd::OnTimer(UINT, WPARAM wParam, LPARAM, BOOL& bHandled) {
    bHandled = TRUE;
    const UINT_PTR id = wParam;
    if (id >= CPaintManagerUI::kControlTimerIdBase) return 0;
    auto once = [&] { ::KillTimer(m_hWnd, id); };
    if (id >= TIMER_KEYBOARD_OPENED && id <= TIMER_HUB_OPENED) hostOpensPending &= ~(1u << (id - TIMER_KEYBOARD_OPENED));
    switch (id) {
    case TIMER_PROGRESS_TICK:
    case 3: break;
    case TIMER_KEYBOARD_OPENED:
        once();
        OnKeyboardChannelOpened();
        StartLightOutput(TIMER_KEYBOARD_PREVIEW);
        if (NewDeviceEvent) SetEvent(NewDeviceEvent);
        break;
    case TIMER_MOUSE_OPENED:
        once();
        OnMouseChannelOpened();
        StartLightOutput(TIMER_MOUSE_PREVIEW);
        StartPowerRefresh();
        if (NewDeviceEvent) SetEvent(NewDeviceEvent);
        break;
    case TIMER_MOUSEPAD_OPENED:
    case TIMER_HEADSET_OPENED:
    case TIMER_HUB_OPENED:
        once();
        // A device plugged after the start shows its stored light at once, not only after a game switch.
        if (id == TIMER_MOUSEPAD_OPENED) LoadHostLight(LightThreadKind::MousePad, LightLoad::Full, true);
        else if (id == TIMER_HUB_OPENED) LoadHostLight(LightThreadKind::Hub, LightLoad::Full, true);
        else LoadHostLight(LightThreadKind::Headset, LightLoad::ColourOnly, true);
        StartPowerRefresh();  // the pad's, the headset's and the hub's batteries
        StartLightOutput(id + 10);
        if (NewDeviceEvent) SetEvent(NewDeviceEvent);
        break;
    case TIMER_FIT_WINDOW:
        once();
        FitWindowToMonitor();
        startFitDone = true;
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        break;
    case TIMER_MOUSE_PROFILE_READ:
        once();
        SendMessage(UWM_MOUSE_PROFILE_CHANGED_MSG, 0, 0);
        break;
    case TIMER_KEYBOARD_PROFILE_READ:
        once();
        SendMessage(UWM_KEYBOARD_PROFILE_CHANGED_MSG, 0, 0);
        break;
    case TIMER_KEYBOARD_PREVIEW:
    case TIMER_MOUSE_PREVIEW:
    case TIMER_MOUSEPAD_PREVIEW:
    case TIMER_HEADSET_PREVIEW:
    case TIMER_HUB_PREVIEW: OnLightOutputTimer(id); break;
    case TIMER_MOUSE_SETTINGS_WRITE:
        once();
        WriteMouseSettingsBlock();
        break;
    case TIMER_DPI_STAGE_CLICK: OnDpiStageClickTimer(); break;
    case TIMER_POWER_REFRESH: OnPowerRefreshTimer(); break;
    case TIMER_SMART_EYES_CLOCK: OnSmartEyesClock(); break;
    case TIMER_PHOTO_OVERLAY: OnPhotoOverlayTimer(); break;
    case TIMER_PICTURE_FOLDER_OPEN: OnPictureFolderOpenTimer(); break;
    case TIMER_SPECIAL_MODE_SWITCH: {
        once();
        if (CControlUI* top = m_pm.FindControl("special_gm_top")) {
            top->SetFloat(true);
            top->SetFixedXY({701, 0});
            top->SetBkImage("");
            top->SetVisible(false);
        }
        WPARAM w = 2;
        LPARAM l = 3;
        switch (gameModeState.specialKind) {
        case 1: l = 1; break;
        case 2: l = 2; break;
        case 4: w = 0; break;
        default: break;
        }
        ::SendMessage(mainWindowHandle, UWM_SPECIAL_GAMEMODE_MSG, w, l);
        break;
    }
    case TIMER_TRAY_MENU:
        once();
        ShowTrayMenu();
        break;
    case TIMER_RECORD_CLOCK: OnRecordClockTimer(); break;
    case TIMER_FOREGROUND_PASS:
        once();
        RunForegroundPass();
        break;
    case TIMER_CAMERA_SETTLE: OnCameraSettled(); break;
    case TIMER_CAMERA_PROPERTY_SETTLE: OnCameraPropertiesSettled(); break;
    case TIMER_START_SETTLED:
        once();
        // The start reads pages, profiles and pictures it then frees (images at full size, documents
        // parsed once); glibc keeps such memory resident in its arenas until asked.
        malloc_trim(0);
        break;
    default: once(); break;
    }
    return 0;
}
