// "selectchanged" of the device pages: the options and checks of the selected device control's page, the
// device list, the tabs of the host devices and the game-mode bar, and the switch of software light
// control. The host pages' own options are taken first (main_wnd_host_page_handlers.cpp).
#include <algorithm>
#include <string>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "device_io/text_utils.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "pages/page_controls.h"
#include "pages/windows_input.h"
#include "platform/win/single_instance.h"

namespace {

bool Named(CControlUI* c, const char* name) { return StrEqNoCase(c->GetName(), name); }

bool IsSelected(CControlUI* c) {
    auto* option = static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION));
    return option && option->IsSelected();
}

CKorvaneMouseDevice* AsMouse(CKorvaneUSBDevice* d) {
    return d && d->GetDeviceKind() == 2 ? dynamic_cast<CKorvaneMouseDevice*>(d) : nullptr;
}

CKorvaneKeyboardDevice* AsKeyboard(CKorvaneUSBDevice* d) {
    return d && d->GetDeviceKind() == 1 ? dynamic_cast<CKorvaneKeyboardDevice*>(d) : nullptr;
}

// Options of the selected control's groups: five report rates of a mouse, four of a keyboard, four
// repeat delays.
constexpr int kMouseReportRateOptions = 5;
constexpr int kKeyboardReportRateOptions = 4;
constexpr int kRepeatDelayOptions = 4;

}  // namespace

void CMainWnd::OnSelectChangedNotify(CControlUI* sender) {
    if (!sender) return;
    if (OnHostPageSelectChanged(sender)) return;
    if (OnDevicePageSelectChanged(sender)) return;
    if (Named(sender, "device_select")) {
        if (IsCameraPreviewOpen()) ShutDownCameraBeforeSelection();
        OnDeviceSelected();
        return;
    }
    OnWindowTabSelectChanged(sender);
}

// The device write of a changed setting of the selected control, when a game mode is known and shown: one
// unit of the device's queue, built now from the control's settings, so a later change replaces it while it
// waits.
void CMainWnd::WriteSelectedDeviceSettings(CKorvaneUSBDevice* device, bool bracket) {
    if (!device || !HasGameMode()) return;
    const int shown = GetShownGameModeIndex();
    if (shown == -1) return;
    DeviceStep step =
        device->LightSettingsStep(shown, gameModeState.activeIndex, gameModeState.barGameCount, screenWidth, screenHeight);
    if (bracket) step = device->DeviceWriteStep(std::move(step));
    device->QueueStep("settings", std::move(step), [this, device](const DeviceWorkResult& r) {
        ReportDeviceWrite("settings", device->Queue(), r);
    });
}

// Whether a Windows input setting of the selected control reaches the desktop: a filter-driver mouse
// follows its sensor sync flag, any other device the shown game mode being the active one.
bool CMainWnd::DesktopFollows(CKorvaneUSBDevice* device) {
    if (device && device->IsFilterDriverMode()) {
        auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(device);
        return mouse && mouse->GetSensorSync();
    }
    return IsShownGameModeActive();
}

// A view the mouse's page does not have is ignored, rather than taken as its first.
void CMainWnd::SelectMouseSettingsPage(int view) {
    CKorvaneMouseDevice* mouse = AsMouse(GetSelectedDevice());
    if (!mouse) return;
    auto* views = static_cast<CTabLayoutUI*>(m_pm.FindSubControlByName(mouse, "mouse_device_seting_layout"));
    if (!views || !views->GetInterface(DUI_CTR_TABLAYOUT) || view < 0 || view >= views->GetCount()) return;
    mouse->SelectSettingsPage(view);
}

bool CMainWnd::OnDevicePageSelectChanged(CControlUI* sender) {
    CKorvaneUSBDevice* selected = GetSelectedDevice();
    std::string prefix;
    int n = 0;
    // An option of a group also reports being cleared when another one is chosen: only the chosen one
    // acts, so the device never gets the old value on the way to the new one.
    const bool chosen = IsSelected(sender);
    if (SplitIndexedName(sender->GetName().str(), prefix, n)) {
        const char* p = prefix.c_str();
        if (StrEqNoCase(p, "DPI_enable_check_") || StrEqNoCase(p, "webcam_device_seting_option_")) return true;
        if (StrEqNoCase(p, "Antiflish_option_") || StrEqNoCase(p, "cool_warm_tone_")) {
            OnWebCamPageNotify(sender, WebCamNotify::SelectChanged);
            return true;
        }
        if (StrEqNoCase(p, "polling_rate_option_")) {
            if (!chosen || n < 0) return true;
            if (CKorvaneMouseDevice* mouse = AsMouse(selected)) {
                if (n >= kMouseReportRateOptions) return true;
                mouse->SetPollingRateOption(n);
                MouseSystemSettings s = mouse->GetSystemSettings();
                s.reportRate = static_cast<std::uint16_t>(n);
                mouse->SetSystemSettings(s);
                mouse->SaveProfile();
                if (!HasGameMode() || GetShownGameModeIndex() == -1) return true;
                if (!mouse->IsFilterDriverMode()) WriteSelectedDeviceSettings(mouse);
                else if (mouse->GetSensorSync()) SetPointerScalePreset(n);
            } else if (CKorvaneKeyboardDevice* keyboard = AsKeyboard(selected)) {
                if (n >= kKeyboardReportRateOptions) return true;
                keyboard->SetPollingRateOption(n);
                KeyboardSystemSettings s = keyboard->GetSystemSettings();
                s.pollingRate = static_cast<std::uint16_t>(n);
                keyboard->SetSystemSettings(s);
                keyboard->SaveProfile();
                WriteSelectedDeviceSettings(keyboard);
            }
            return true;
        }
        if (StrEqNoCase(p, "repeat_delay_check_")) {
            CKorvaneKeyboardDevice* keyboard = AsKeyboard(selected);
            if (!chosen || !keyboard || n < 0 || n >= kRepeatDelayOptions) return true;
            keyboard->SetRepeatDelayOption(n);
            KeyboardSystemSettings s = keyboard->GetSystemSettings();
            s.repeatDelay = static_cast<std::uint16_t>(n);
            keyboard->SetSystemSettings(s);
            keyboard->SaveProfile();
            // A desktop setting: nothing goes to the keyboard.
            if (IsShownGameModeActive()) {
                HostSettings().windowsInput.repeatDelay = n;
                ApplyKeyboardRepeatDelay(n);
            }
            return true;
        }
        if (StrEqNoCase(p, "mouse_device_seting_option_")) {
            if (chosen) SelectMouseSettingsPage(n);
            return true;
        }
    }

    WindowsInputValues& w = HostSettings().windowsInput;
    if (Named(sender, "pointer_precision_check")) {
        CKorvaneMouseDevice* mouse = AsMouse(selected);
        if (!mouse) return true;
        const int v = mouse->IsPointerPrecisionChecked();
        MouseSystemSettings s = mouse->GetSystemSettings();
        s.pointerPrecision = static_cast<std::uint16_t>(v);
        mouse->SetSystemSettings(s);
        mouse->SaveProfile();
        hostMouseSystem.PointerPrecision = v;
        if (DesktopFollows(mouse)) ApplyPointerPrecision(v);
        return true;
    }
    if (Named(sender, "scrolls_page_check")) {
        CKorvaneMouseDevice* mouse = AsMouse(selected);
        if (!mouse) return true;
        const int lines = std::clamp(mouse->GetScrollSpeed(), 0, 0xFF);
        const int page = mouse->IsScrollPageChecked() ? 1 : 0;
        mouse->SetScrollSettings(page, lines);
        MouseSystemSettings s = mouse->GetSystemSettings();
        s.wheelLines = static_cast<std::uint16_t>(lines);
        s.scrollPage = static_cast<std::uint16_t>(page);
        mouse->SetSystemSettings(s);
        mouse->SaveProfile();
        hostMouseSystem.WheelScorlllinse = static_cast<std::uint8_t>(lines);
        hostMouseSystem.ScorllPage = static_cast<std::uint8_t>(page);
        if (DesktopFollows(mouse)) {
            w.wheelLines = WheelLinesToDesktop(lines, page);
            ApplyWheelLinesThread(nullptr);
        }
        return true;
    }
    const struct {
        const char* name;
        std::uint16_t KeyboardSystemSettings::*field;
        bool (CKorvaneKeyboardDevice::*read)();
    } flags[] = {
        {"winlockflag_option", &KeyboardSystemSettings::winFlag, &CKorvaneKeyboardDevice::IsWinLockSelected},
        {"wflag_option", &KeyboardSystemSettings::wFlag, &CKorvaneKeyboardDevice::IsWFlagSelected},
        {"6flag_option", &KeyboardSystemSettings::key6Flag, &CKorvaneKeyboardDevice::IsKey6FlagSelected},
    };
    for (const auto& f : flags) {
        if (!Named(sender, f.name)) continue;
        if (CKorvaneKeyboardDevice* keyboard = AsKeyboard(selected)) {
            KeyboardSystemSettings s = keyboard->GetSystemSettings();
            s.*f.field = (keyboard->*f.read)() ? 1 : 0;
            keyboard->SetSystemSettings(s);
            keyboard->SaveProfile();
            WriteSelectedDeviceSettings(keyboard);
        }
        return true;
    }
    if (Named(sender, "webcam_Auto_check") || Named(sender, "webcam_Focus_check")) {
        OnWebCamPageNotify(sender, WebCamNotify::SelectChanged);
        return true;
    }
    return Named(sender, "synchro_device_select");
}

bool CMainWnd::OnWindowTabSelectChanged(CControlUI* sender) {
    const bool chosen = IsSelected(sender);
    const struct {
        const char* name;
        int gamePage;
    } gameTabs[] = {{"Hardware_gm_tab_option", 0}, {"Software_gm_tab_option", 1}};
    for (const auto& t : gameTabs) {
        if (!Named(sender, t.name)) continue;
        if (chosen)
            if (auto* bar = static_cast<CTabLayoutUI*>(m_pm.FindControl("brenx_gm_page_bar_tab")))
                if (bar->GetInterface(DUI_CTR_TABLAYOUT)) bar->SelectItem(t.gamePage);
        // From the hardware bar to the software games: a hardware game's editing returns to the active game,
        // and the rows leave the hardware view for the software one.
        if (chosen) {
            if (hardwareEditing && IsEditingViewShown()) ShowActiveGameMode();
            ShowSoftwareViewRows();
        }
        return true;
    }
    // The host devices' tabs: the device area's page, and the power display of the mouse (page 0) or
    // the mouse pad (page 1).
    const struct {
        const char* name;
        int powerPage;  // -1: the power display is hidden
        int devicePage;
    } deviceTabs[] = {{"kb_tab", -1, 1}, {"ms_tab", 0, 0}, {"mp_tab", 1, 2}, {"hd_tab", -1, 3}, {"hub_tab", -1, 4}};
    for (const auto& t : deviceTabs) {
        if (!Named(sender, t.name)) continue;
        if (!chosen) return true;
        if (auto* power = static_cast<CTabLayoutUI*>(m_pm.FindControl("brenx_device_power_switch"))) {
            power->SetVisible(t.powerPage >= 0);
            if (t.powerPage >= 0 && power->GetInterface(DUI_CTR_TABLAYOUT)) power->SelectItem(t.powerPage);
        }
        if (auto* pages = static_cast<CTabLayoutUI*>(m_pm.FindControl("brenx_device_switch")))
            if (pages->GetInterface(DUI_CTR_TABLAYOUT)) pages->SelectItem(t.devicePage);
        return true;
    }
    if (Named(sender, "control_light_status")) {
        // The option is selected while software light control is off. Setting it to the state it already
        // has sends no second notification.
        auto* option = static_cast<COptionUI*>(sender->GetInterface(DUI_CTR_OPTION));
        hostLightControl = hostLightControl == 0 ? 1 : 0;
        BroadcastSystemMessage(BSF_POSTMESSAGE, nullptr, lightControlBroadcastMessage, 1, hostLightControl);
        if (option) {
            option->SetToolTip(hostLightControl ? "control_light_text" : "no_control_light_text");
            option->Selected(hostLightControl == 0, true);
        }
        SetDevicesLightControl(hostLightControl);
        return true;
    }
    return false;
}
