/*
 * Hands input settings to the desktop layer: some functions forward their argument, while the two
 * thread functions read HostSettings().windowsInput when they run.
 */
#include "pages/windows_input.h"

#include <algorithm>

#include "pages/host_device_settings.h"
#include "platform/win/desktop_input.h"

void ApplyKeyboardRepeatSpeed(int value) { desktop::SetKeyboardRepeatRate(value); }

void ApplyKeyboardRepeatDelay(int value) { desktop::SetKeyboardRepeatDelay(value); }

void ApplyDoubleClickTime(int milliseconds) { desktop::SetDoubleClickTime(milliseconds); }

void ApplyPointerPrecision(int flag) {
    if (flag != 0 && flag != 1) return;
    int values[3];
    // All three values are written together, so the current ones are read first to keep the other
    // two.
    if (!desktop::GetMouseParameters(values)) return;
    values[2] = flag;
    desktop::SetMouseParameters(values);
}

DWORD ApplyMouseSpeedThread(LPVOID) {
    std::uint8_t& speed = HostSettings().windowsInput.mouseSpeed;
    // A stored 0 becomes 1, and 25 becomes 20.
    speed = std::clamp<std::uint8_t>(speed, 1, 20);
    desktop::SetPointerSpeed(speed);
    return 0;
}

DWORD ApplyWheelLinesThread(LPVOID) {
    desktop::SetWheelLines(HostSettings().windowsInput.wheelLines);
    return 0;
}
