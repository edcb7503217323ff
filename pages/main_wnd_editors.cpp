// What the device pages do to the device control selected in the device list on the user's request: its
// factory settings back, written to the device and handed to the desktop.
#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "app/program_values.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "pages/host_device_settings.h"
#include "pages/windows_input.h"

// The desktop values go to HostSettings().windowsInput only: the host mouse's own record keeps its values.
void CMainWnd::RestoreDeviceDefaults() {
    if (ShowMessageBox(m_hWnd, nullptr, "message_text_22", dpi, true, 1) != 1) return;
    RestoreSelectedDeviceDefaults();
}

void CMainWnd::RestoreSelectedDeviceDefaults() {
    CKorvaneUSBDevice* device = GetSelectedDevice();
    if (!device) return;
    device->ResetToDefault();
    const GameModeState& g = gameModeState;
    // A filter-driver mouse is written only while the pages show the hardware game it runs.
    const bool hardware = !device->IsFilterDriverMode() || hardwareShownIndex == g.hardwareSelectedIndex;
    const int shown = GetShownGameModeIndex();
    // The key table and the settings as one unit of the device's queue, between the begin and end of a
    // device write. A filter-driver mouse that does not run the shown game has nothing to write (the
    // begin and end are a keyboard's).
    if (HasGameMode() && shown != -1 && hardware) {
        DeviceStep step = Sequence({device->ProfileKeyTableStep(shown),
                                    device->LightSettingsStep(shown, g.activeIndex, g.barGameCount, screenWidth, screenHeight)});
        device->QueueStep("", device->DeviceWriteStep(std::move(step)), [this, device](const DeviceWorkResult& r) {
            ReportDeviceWrite("factory settings", device->Queue(), r);
        });
    }
    if (!IsShownGameModeActive()) return;
    WindowsInputValues& w = HostSettings().windowsInput;
    if (auto* keyboard = dynamic_cast<CKorvaneKeyboardDevice*>(device)) {
        w.repeatRate = keyboard->GetRepeatRate();
        ApplyKeyboardRepeatSpeed(w.repeatRate);
        w.repeatDelay = keyboard->GetRepeatDelayOption();
        ApplyKeyboardRepeatDelay(w.repeatDelay);
    } else if (auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(device)) {
        // Only a filter-driver mouse has a driver game mode to reset; no other mouse starts its threads.
        if (hardware && mouse->IsFilterDriverMode()) mouse->ResetGameModeToDefault();
        mouse->RefreshSettingsPage();
        if (!hardware) return;
        w.mouseSpeed = static_cast<std::uint8_t>(MouseSpeedToDesktop(mouse->GetPointerSpeed() & 0xFF));
        ApplyMouseSpeedThread(nullptr);
        ApplyPointerPrecision(mouse->IsPointerPrecisionChecked());
        w.wheelLines = WheelLinesToDesktop(mouse->GetScrollSpeed() & 0xFF, mouse->IsScrollPageChecked() ? 1 : 0);
        ApplyWheelLinesThread(nullptr);
        w.doubleClickTime = DoubleClickToDesktop(mouse->GetDoubleClickMax(), mouse->GetDoubleClickSpeed() & 0xFF);
        ApplyDoubleClickTime(w.doubleClickTime);
    }
}
