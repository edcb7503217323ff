// The main window's side of the keyboard's software effects: the key-to-LED map from the keyboard's key
// table and the key events of its input listener, handed to the keyboard's light thread.
#include "app/main_wnd.h"

CHostLightEffects& CMainWnd::LightEffects() {
    if (!lightEffects) {
        HostDeviceSettings& s = HostSettings();
        lightEffects = std::make_unique<CHostLightEffects>(
            LightEngine(),
            LightRecords{&s.keyboardLight.light, &s.mouseLight.light, &s.mousePadLight.light, &s.hubLight.light,
                         &s.headsetLight, &s.syncLight},
            SystemLightClock());
    }
    return *lightEffects;
}

void CMainWnd::BuildKeyboardKeyLedMap() {
    const HostDeviceSettings& s = HostSettings();
    KeyboardKeyIndexByLed = MapKeyboardKeysToLeds(s.keyboardDeviceInfo[5], s.keyboardDeviceKeyTable);
    // Only a keyboard whose keys were read at all: before, every key lacks its place.
    if (KeyboardKeyIndexByLed != EmptyKeyboardKeyLedMap())
        PlaceHostKeysByCode(KeyboardKeyIndexByLed.data(), KeyboardKeyIndexByLed.size(), kNoKeyIndex, 0,
                            s.keyboardDeviceInfo[5], s.keyboardDeviceKeyTable);
}

void CMainWnd::OnKeyboardKeyEvent(WPARAM keyCode, LPARAM action) {
    if (action != kKeyPress && action != kKeyRelease) return;
    const int led = FindKeyboardLed(KeyboardKeyIndexByLed, static_cast<unsigned>(std::min<WPARAM>(keyCode, kNoKeyIndex)));
    if (led >= 0) LightEffects().QueueKeyEvent(led, static_cast<int>(action));
}
