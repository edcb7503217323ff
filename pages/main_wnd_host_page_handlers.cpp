// Handlers of the host keyboard and mouse pages' controls. Each change goes to the record first, then to
// the profile and the device as its rule says, and to the desktop while the shown game mode is the active
// one.
#include <algorithm>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "device_io/text_utils.h"
#include "pages/page_controls.h"
#include "pages/windows_input.h"

namespace {
bool Named(CControlUI* c, const char* name) { return StrEqNoCase(c->GetName(), name); }
// A control without the option interface counts as not selected.
bool IsSelected(CControlUI* c) {
    auto* option = static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION));
    return option && option->IsSelected();
}
// A control without the slider interface reads as 0, a value that passes through the callers'
// clamps.
int SliderValue(CControlUI* c) {
    auto* slider = static_cast<CSliderUI*>(c->GetInterface(DUI_CTR_SLIDER));
    return slider ? slider->GetValue() : 0;
}
}  // namespace

// Shared path of the polling rate and the three flag checks, which change the keyboard record
// before calling it. The repeat delay and repeat rate handlers don't come through here: they save
// and, in the active mode, set the desktop.
void CMainWnd::ApplyKeyboardSettingChange() {
    WriteKeyboardSettingsRecord();
    SaveKeyboardSettings();
}

// Reached from the check itself and from the wheel slider's handler, which passes false. The
// slider is read again here so that the line count and the page flag are stored as a pair; without
// a slider the stored count stays.
void CMainWnd::OnHostScrollPageCheck(bool selected) {
    if (CSliderUI* wheel = pages::Slider(m_pm, "brenx_scroll_speed_slider"))
        hostMouseSystem.WheelScorlllinse = static_cast<std::uint8_t>(std::clamp(wheel->GetValue(), 0, HostRange::kWheelMax));
    hostMouseSystem.ScorllPage = selected ? 1 : 0;
    if (IsShownGameModeActive()) {
        // The call below is given null, so the new value has to be in windowsInput before it runs.
        HostSettings().windowsInput.wheelLines = WheelLinesToDesktop(hostMouseSystem.WheelScorlllinse, hostMouseSystem.ScorllPage);
        ApplyWheelLinesThread(nullptr);
    }
    SaveMouseSettings();
}

// The caller has already checked the stage's range. The stage record is a local copy, so a change
// to it counts only once SetDpiStage puts it back into the block.
void CMainWnd::OnHostDpiStageCheck(int stage, bool selected) {
    MouseSettingsBlock& block = HostSettings().mouse;
    DpiStageRecord record = GetDpiStage(block, stage);
    CControlUI* layout = m_pm.FindControl(pages::Indexed("brenx_DPI_layout_", stage).c_str());
    if (selected) {
        // With one more stage selected, the check locked as the last one may be cleared again, so
        // every locked check is released.
        for (int i = 0; i < kDpiStageCount; ++i)
            if (COptionUI* check = pages::Option(m_pm, pages::Indexed("brenx_DPI_enable_check_", i)); check && !check->IsEnabled())
                check->SetEnabled(true);
        if (layout) layout->SetEnabled(true);
        record.enabled = 1;
    } else {
        // The sender is already deselected and drops out of this count. With stages 0 and 2 on,
        // clearing 2 leaves a count of 1 and locks check 0; selecting another stage unlocks it.
        int count = 0;
        COptionUI* last = nullptr;
        for (int i = 0; i < kDpiStageCount; ++i)
            if (COptionUI* check = pages::Option(m_pm, pages::Indexed("brenx_DPI_enable_check_", i)); check && check->IsSelected()) {
                ++count;
                last = check;
            }
        // The last enabled stage cannot be switched off.
        if (count == 1 && last) last->SetEnabled(false);
        if (layout) layout->SetEnabled(false);
        record.enabled = 0;
    }
    // Must come before the two calls below, so that both work with the block's new stage.
    SetDpiStage(block, stage, record);
    ArmMouseSettingsWrite();
    SaveMouseSettings();
}

// Returns true for a control that belongs to these pages, even if its index is out of range or
// nothing is stored, and false for any other control.
bool CMainWnd::OnHostPageSelectChanged(CControlUI* sender) {
    if (!sender) return false;
    using namespace KeyboardByte;
    auto& kb = HostSettings().keyboard;
    std::string prefix;
    int n = 0;
    // A name such as brenx_DPI_enable_check_2 splits into its prefix and the index 2. Indexed
    // names that match none of the prefixes go on to the plain names below.
    if (SplitIndexedName(sender->GetName().str(), prefix, n)) {
        const bool selected = IsSelected(sender);
        if (StrEqNoCase(prefix.c_str(), "brenx_DPI_enable_check_")) {
            if (n >= 0 && n < kDpiStageCount) OnHostDpiStageCheck(n, selected);
            return true;
        }
        if (StrEqNoCase(prefix.c_str(), "brenx_polling_rate_option_")) {
            // An option losing its selection is taken as handled but stores nothing. Going from
            // rate 1 to rate 2 therefore stores 2, whichever of the two options reports first.
            if (selected && n >= 0 && n < HostRange::kMouseReportRates) {
                HostSettings().mouse[MouseByte::kReportRate] = static_cast<std::uint8_t>(n);
                ArmMouseSettingsWrite();
                SaveMouseSettings();
            }
            return true;
        }
        if (StrEqNoCase(prefix.c_str(), "brenx_kb_polling_rate_option_")) {
            if (selected && n >= 0 && n < HostRange::kKeyboardPollingRates) {
                kb[kPollingRate] = static_cast<std::uint8_t>(n);
                ApplyKeyboardSettingChange();
            }
            return true;
        }
        if (StrEqNoCase(prefix.c_str(), "brenx_kb_repeat_delay_option_")) {
            if (selected && n >= 0 && n < HostRange::kRepeatDelays) {
                kb[kRepeatDelay] = static_cast<std::uint8_t>(n);
                // Set before the text update, which takes no argument and gets the delay from the
                // members.
                repeatDelayOption = n;
                UpdateRepeatDelayText();
                HostSettings().windowsInput.repeatDelay = n;
                if (IsShownGameModeActive()) ApplyKeyboardRepeatDelay(n);
                SaveKeyboardSettings();
            }
            return true;
        }
    }
    if (Named(sender, "brenx_scrolls_page_check")) {
        OnHostScrollPageCheck(IsSelected(sender));
        return true;
    }
    if (Named(sender, "brenx_pointer_precision_check")) {
        // Kept with the desktop's mouse values rather than in the mouse settings block, so no
        // device write is armed.
        hostMouseSystem.PointerPrecision = IsSelected(sender) ? 1 : 0;
        if (IsShownGameModeActive()) ApplyPointerPrecision(hostMouseSystem.PointerPrecision);
        SaveMouseSettings();
        return true;
    }
    // Each check owns one byte of the keyboard record, stored as 0 or 1; a further flag of this
    // kind needs only a row here.
    const struct {
        const char* name;
        int byte;
    } flags[] = {{"brenx_winflag_option", kWinFlag}, {"brenx_wflag_option", kWFlag}, {"brenx_key6flag_option", kKey6Flag}};
    for (const auto& f : flags) {
        if (!Named(sender, f.name)) continue;
        kb[static_cast<std::size_t>(f.byte)] = IsSelected(sender) ? 1 : 0;
        ApplyKeyboardSettingChange();
        return true;
    }
    return false;
}

// The DPI sliders change the device's block whether or not the shown game mode is active. The
// other sliders store and save their value every time but touch windowsInput and the desktop only
// in the active mode.
bool CMainWnd::OnHostPageValueChanged(CControlUI* sender) {
    if (!sender) return false;
    std::string prefix;
    int n = 0;
    if (SplitIndexedName(sender->GetName().str(), prefix, n) && StrEqNoCase(prefix.c_str(), "brenx_DPI_slider_")) {
        if (n < 0 || n >= kDpiStageCount) return true;
        // Clamped to what the 16-bit field holds: 70000 becomes 65535 instead of wrapping to 4464.
        const int v = std::clamp(SliderValue(sender), 0, 0xFFFF);
        MouseSettingsBlock& block = HostSettings().mouse;
        DpiStageRecord record = GetDpiStage(block, n);
        record.dpiX = static_cast<std::uint16_t>(v);
        SetDpiStage(block, n, record);
        // Shows the clamped number, so the edit agrees with what was stored.
        if (CEditUI* edit = pages::Edit(m_pm, pages::Indexed("brenx_DPI_edit_", n))) edit->SetText(std::to_string(v).c_str());
        ArmMouseSettingsWrite();
        SaveMouseSettings();
        // SendMessage returns only after the window has handled the message, by which time the new
        // DPI is in the block.
        if (m_hWnd) ::SendMessage(m_hWnd, UWM_USAGE_NOTE_MSG, 0x10001, 0);
        return true;
    }
    WindowsInputValues& w = HostSettings().windowsInput;
    const bool active = IsShownGameModeActive();
    if (Named(sender, "brenx_pointer_speed_slider")) {
        hostMouseSystem.MouseSpeed = static_cast<std::uint8_t>(std::clamp(SliderValue(sender), 0, HostRange::kPointerSpeedMax));
        if (active) {
            w.mouseSpeed = static_cast<std::uint8_t>(MouseSpeedToDesktop(hostMouseSystem.MouseSpeed));
            ApplyMouseSpeedThread(nullptr);
        }
        SaveMouseSettings();
        return true;
    }
    if (Named(sender, "brenx_scroll_speed_slider")) {
        hostMouseSystem.WheelScorlllinse = static_cast<std::uint8_t>(std::clamp(SliderValue(sender), 0, HostRange::kWheelMax));
        // Moving the wheel slider leaves page scrolling; the check's own handling runs as it clears.
        if (COptionUI* page = pages::Option(m_pm, "brenx_scrolls_page_check"); page && page->IsSelected()) {
            // The handler is called directly after the check is cleared. It reads this same slider
            // again, so the count stored above doesn't change.
            page->Selected(false, false);
            OnHostScrollPageCheck(false);
        }
        // Also covers a check that is missing or was already clear, where the block above is
        // skipped.
        hostMouseSystem.ScorllPage = 0;
        if (active) {
            w.wheelLines = WheelLinesToDesktop(hostMouseSystem.WheelScorlllinse, 0);
            ApplyWheelLinesThread(nullptr);
        }
        SaveMouseSettings();
        return true;
    }
    if (Named(sender, "brenx_double_click_slider")) {
        auto* slider = static_cast<CSliderUI*>(sender->GetInterface(DUI_CTR_SLIDER));
        // The conversion to a desktop time needs the position together with the slider's own
        // maximum; the constant stands in if there is no slider.
        const int max = slider ? slider->GetMaxValue() : HostRange::kDoubleClickMax;
        // The position is kept in one byte. With a slider maximum of 400, position 300 is stored
        // as 255, while the conversion still uses 400 as its maximum.
        hostMouseSystem.DoubleClickTime = static_cast<std::uint8_t>(std::clamp(SliderValue(sender), 0, std::min(max, 255)));
        if (active) {
            w.doubleClickTime = DoubleClickToDesktop(max, hostMouseSystem.DoubleClickTime);
            ApplyDoubleClickTime(w.doubleClickTime);
        }
        SaveMouseSettings();
        return true;
    }
    if (Named(sender, "brenx_kb_repeat_slider")) {
        const int v = std::clamp(SliderValue(sender), 0, HostRange::kRepeatRateMax);
        HostSettings().keyboard[KeyboardByte::kRepeat] = static_cast<std::uint8_t>(v);
        if (active) {
            // The repeat rate goes to the desktop as the slider gives it, without the conversion
            // that pointer speed and wheel lines get.
            w.repeatRate = v;
            ApplyKeyboardRepeatSpeed(v);
        }
        SaveKeyboardSettings();
        return true;
    }
    return false;
}

// Follows a DPI slider while it moves and updates only the number beside it. The block, the device
// and the profile are left to OnHostPageValueChanged, so intermediate positions are neither saved
// nor sent.
bool CMainWnd::OnHostPageMoveValueChanged(CControlUI* sender) {
    if (!sender) return false;
    std::string prefix;
    int n = 0;
    if (!SplitIndexedName(sender->GetName().str(), prefix, n) || !StrEqNoCase(prefix.c_str(), "brenx_DPI_slider_"))
        return false;
    // The index isn't range-checked because it only serves to look up the edit; if none is found,
    // nothing changes and the event still counts as handled.
    if (CEditUI* edit = pages::Edit(m_pm, pages::Indexed("brenx_DPI_edit_", n)))
        edit->SetText(std::to_string(SliderValue(sender)).c_str());
    return true;
}
