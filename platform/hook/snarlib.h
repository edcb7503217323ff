// The hook library's two calls: while installed for a window and a recording mode, mouse button
// and wheel events of our windows go to that window as the mouse-macro hook messages.
#pragma once

#include <cstdint>

#include "platform/win/types.h"
#include "platform/win/window.h"

// Both return 1; the callers do not look.
int InstallHook(HWND target, int mode);
// Removes the hook whatever window it was installed for.
int UnInstallHook(HWND target);

namespace hook {

// A mouse event of one of our windows: WM_LBUTTONDOWN .. WM_XBUTTONUP or WM_MOUSEWHEEL, with the
// message's mouseData (wheel delta or X button number in its high word), the cursor's point on the screen
// and the time the event happened (milliseconds, as the window system stamped it; 0 for an event without
// a stamp, which then takes the tick count of its arrival here).
void FeedMouseEvent(UINT message, DWORD mouseData, POINT screenPoint = {}, DWORD time = 0);

// What a mouse hook message carries, by value: wParam holds the mouse message (bits 0-31) and the
// mouseData (bits 32-63); lParam the screen point (x bits 0-15, y bits 16-31, signed) and the time
// (bits 32-63).
struct HookMouseData {
    UINT message = 0;
    DWORD mouseData = 0;
    POINT point{};
    DWORD time = 0;
    // The wheel delta or X button number: the high word of mouseData.
    int Value() const { return static_cast<std::int16_t>(mouseData >> 16); }
};
void PackHookMouseData(const HookMouseData& data, WPARAM& wParam, LPARAM& lParam);
HookMouseData UnpackHookMouseData(WPARAM wParam, LPARAM lParam);

struct SnarlibStatus {
    bool installed = false;
    HWND target = nullptr;
    int mode = 0;
    int uninstallCalls = 0;
};
SnarlibStatus GetSnarlibStatus();

}  // namespace hook
