// "valuechanged", "movevaluechanged" and "killfocus" of the device pages: the sliders and DPI edits of the
// selected device control's page and the DPI edits of the host mouse. The host pages' sliders are taken
// first (main_wnd_host_page_handlers.cpp). A dragged slider only shows its value; its release stores it
// and writes the device once.
#include <algorithm>
#include <string>

#include "app/main_wnd.h"
#include "device_io/text_utils.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "pages/page_controls.h"
#include "pages/windows_input.h"

namespace {

bool Named(CControlUI* c, const char* name) { return StrEqNoCase(c->GetName(), name); }

CKorvaneMouseDevice* AsMouse(CKorvaneUSBDevice* d) {
    return d && d->GetDeviceKind() == 2 ? dynamic_cast<CKorvaneMouseDevice*>(d) : nullptr;
}

CKorvaneKeyboardDevice* AsKeyboard(CKorvaneUSBDevice* d) {
    return d && d->GetDeviceKind() == 1 ? dynamic_cast<CKorvaneKeyboardDevice*>(d) : nullptr;
}

bool IsStage(int n) { return n >= 0 && n < kDpiStageCount; }

// The webcam page's sliders and white-balance number: its handlers take them (or nobody does).
bool IsWebcamControl(CControlUI* c) {
    const std::string name = c->GetName().str();
    return name.size() > 7 && StrEqNoCase(name.substr(0, 7).c_str(), "webcam_");
}

// The highest DPI code a listed mouse takes.
int HighestDpiCode(CKorvaneMouseDevice& mouse) {
    if (!mouse.IsFilterDriverMode()) return kListedTopDpiCode;
    const DeviceInfoBlock info = mouse.GetDeviceInfo();
    return FilterDpiRangeOf(info.data()).highestCode;
}

// Stage n of the mouse's stage list holds the code, the list grown with empty stages up to it. A listed
// mouse's stage whose X and Y are not set apart takes the code on both (the page shows only X); a
// filter-driver mouse keeps its colour index in that flag, and its sensor takes X alone.
void StoreStageCode(CKorvaneMouseDevice& mouse, int n, int code) {
    std::vector<DpiStageRecord> stages = mouse.GetDpiStages();
    if (stages.size() < static_cast<std::size_t>(n) + 1) stages.resize(static_cast<std::size_t>(n) + 1);
    DpiStageRecord& stage = stages[static_cast<std::size_t>(n)];
    stage.dpiX = static_cast<std::uint16_t>(code);
    if (!mouse.IsFilterDriverMode() && stage.xy == 0) stage.dpiY = stage.dpiX;
    mouse.SetDpiStages(stages);
    mouse.SaveProfile();
}

}  // namespace

void CMainWnd::OnValueChangedNotify(CControlUI* sender) {
    if (!sender) return;
    if (!OnHostPageValueChanged(sender)) OnDevicePageValueChanged(sender);
}

void CMainWnd::OnMoveValueChangedNotify(CControlUI* sender) {
    if (!sender) return;
    if (!OnHostPageMoveValueChanged(sender)) OnDevicePageMoveValueChanged(sender);
}

void CMainWnd::OnKillFocusNotify(CControlUI* sender) {
    if (sender) OnDpiEditKillFocus(sender);
}

// Enter in a DPI edit applies it as leaving it does: the edit gives up the focus, and its leave stores.
void CMainWnd::OnEditReturnNotify(CControlUI* sender) {
    std::string prefix;
    int n = 0;
    if (!sender || !SplitIndexedName(sender->GetName().str(), prefix, n)) return;
    if (!StrEqNoCase(prefix.c_str(), "brenx_DPI_edit_") && !StrEqNoCase(prefix.c_str(), "DPI_edit_")) return;
    if (m_pm.GetFocus() == sender) m_pm.SetFocus(nullptr);
    else OnDpiEditKillFocus(sender);
}

bool CMainWnd::OnDevicePageValueChanged(CControlUI* sender) {
    CKorvaneUSBDevice* selected = GetSelectedDevice();
    std::string prefix;
    int n = 0;
    if (SplitIndexedName(sender->GetName().str(), prefix, n) && StrEqNoCase(prefix.c_str(), "DPI_slider_")) {
        CKorvaneMouseDevice* mouse = AsMouse(selected);
        if (!mouse || !IsStage(n)) return true;
        const int code = std::clamp(mouse->GetDpiSliderValue(n), 0, HighestDpiCode(*mouse));
        mouse->SetDpiStageValue(n, code);
        StoreStageCode(*mouse, n, code);
        // The settings record alone: the stage is all that changed. A filter-driver mouse answers no
        // settings write, so its sensor takes the code as from the stage's edit.
        WriteSelectedDeviceSettings(mouse, false);
        if (mouse->IsFilterDriverMode() && HasGameMode() && GetShownGameModeIndex() != -1) SetSensorStageDpi(n, code);
        return true;
    }
    if (IsWebcamControl(sender)) {
        OnWebCamPageNotify(sender, WebCamNotify::ValueChanged);
        return true;
    }

    WindowsInputValues& w = HostSettings().windowsInput;
    if (Named(sender, "pointer_speed_slider")) {
        CKorvaneMouseDevice* mouse = AsMouse(selected);
        if (!mouse) return true;
        const int v = std::clamp(mouse->GetPointerSpeed(), 0, 0xFF);  // the host record holds a byte
        MouseSystemSettings s = mouse->GetSystemSettings();
        s.mouseSpeed = static_cast<std::uint16_t>(v);
        mouse->SetSystemSettings(s);
        mouse->SaveProfile();
        hostMouseSystem.MouseSpeed = static_cast<std::uint8_t>(v);
        if (DesktopFollows(mouse)) {
            w.mouseSpeed = static_cast<std::uint8_t>(v == 0 ? 1 : std::min(MouseSpeedToDesktop(v), 0xFF));
            ApplyMouseSpeedThread(nullptr);
        }
        return true;
    }
    if (Named(sender, "scroll_speed_slider")) {
        CKorvaneMouseDevice* mouse = AsMouse(selected);
        if (!mouse) return true;
        const int lines = std::clamp(mouse->GetScrollSpeed(), 0, 0xFF);
        mouse->SetScrollSettings(0, lines);
        MouseSystemSettings s = mouse->GetSystemSettings();
        s.wheelLines = static_cast<std::uint16_t>(lines);
        s.scrollPage = 0;
        mouse->SetSystemSettings(s);
        mouse->SaveProfile();
        hostMouseSystem.WheelScorlllinse = static_cast<std::uint8_t>(lines);
        if (DesktopFollows(mouse)) {
            w.wheelLines = WheelLinesToDesktop(lines, 0);
            ApplyWheelLinesThread(nullptr);
        }
        return true;
    }
    if (Named(sender, "double_click_slider")) {
        CKorvaneMouseDevice* mouse = AsMouse(selected);
        if (!mouse) return true;
        const int v = std::clamp(mouse->GetDoubleClickSpeed(), 0, 0xFFFF);
        MouseSystemSettings s = mouse->GetSystemSettings();
        s.doubleClickTime = static_cast<std::uint16_t>(v);
        mouse->SetSystemSettings(s);
        mouse->SaveProfile();
        // The host record holds a byte: a longer time is held to its top, never wrapped.
        hostMouseSystem.DoubleClickTime = static_cast<std::uint8_t>(std::min(v, 0xFF));
        if (DesktopFollows(mouse)) {
            w.doubleClickTime = DoubleClickToDesktop(mouse->GetDoubleClickMax(), v);
            ApplyDoubleClickTime(w.doubleClickTime);
        }
        return true;
    }
    if (Named(sender, "repeat_rate_slider")) {
        CKorvaneKeyboardDevice* keyboard = AsKeyboard(selected);
        if (!keyboard) return true;
        const int v = std::clamp(keyboard->GetRepeatRate(), 0, HostRange::kRepeatRateMax);
        KeyboardSystemSettings s = keyboard->GetSystemSettings();
        s.repeat = static_cast<std::uint16_t>(v);
        keyboard->SetSystemSettings(s);
        keyboard->SaveProfile();
        if (IsShownGameModeActive()) {
            w.repeatRate = v;
            ApplyKeyboardRepeatSpeed(v);
        }
        return true;
    }
    return false;
}

bool CMainWnd::OnDevicePageMoveValueChanged(CControlUI* sender) {
    std::string prefix;
    int n = 0;
    if (SplitIndexedName(sender->GetName().str(), prefix, n) && StrEqNoCase(prefix.c_str(), "DPI_slider_")) {
        CKorvaneMouseDevice* mouse = AsMouse(GetSelectedDevice());
        // The slider look and the number follow; the movement scale waits for the release.
        if (mouse && IsStage(n)) mouse->SetDpiStageValue(n, mouse->GetDpiSliderValue(n), false);
        return true;
    }
    if (!IsWebcamControl(sender)) return false;
    OnWebCamPageNotify(sender, WebCamNotify::Moving);
    return true;
}

bool CMainWnd::OnDpiEditKillFocus(CControlUI* sender) {
    std::string prefix;
    int n = 0;
    if (!SplitIndexedName(sender->GetName().str(), prefix, n)) return false;
    if (StrEqNoCase(prefix.c_str(), "brenx_DPI_edit_")) {
        if (!IsStage(n)) return true;
        const int v = HostDpiFromEdit(sender->GetText().GetData());
        MouseSettingsBlock& block = HostSettings().mouse;
        DpiStageRecord record = GetDpiStage(block, n);
        record.dpiX = static_cast<std::uint16_t>(v);
        SetDpiStage(block, n, record);
        sender->SetText(std::to_string(v).c_str());
        pages::SetSliderValue(m_pm, pages::Indexed("brenx_DPI_slider_", n), v);
        ArmMouseSettingsWrite();
        SaveMouseSettings();
        return true;
    }
    if (StrEqNoCase(prefix.c_str(), "DPI_edit_")) {
        CKorvaneMouseDevice* mouse = AsMouse(GetSelectedDevice());
        if (!mouse || !IsStage(n)) return true;
        const int dpi = mouse->GetDpiEditValue(n);
        const DeviceInfoBlock info = mouse->GetDeviceInfo();
        const int code = mouse->IsFilterDriverMode() ? FilterDpiCode(dpi, FilterDpiRangeOf(info.data())) : ListedDpiCode(dpi);
        mouse->SetDpiStageValue(n, code);
        StoreStageCode(*mouse, n, code);
        if (GetShownGameModeIndex() == -1) return true;
        if (mouse->IsFilterDriverMode()) SetSensorStageDpi(n, code);
        else WriteSelectedDeviceSettings(mouse);
        return true;
    }
    if (!IsWebcamControl(sender)) return false;
    OnWebCamPageNotify(sender, WebCamNotify::KillFocus);
    return true;
}
