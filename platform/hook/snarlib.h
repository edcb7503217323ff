// The hook library's two calls: while installed for a window and a recording mode, mouse button
// and wheel events of our windows go to that window as the mouse-macro hook messages.
#pragma once

#include "platform/win/types.h"
#include "platform/win/window.h"

// Both return 1; the callers do not look.
int InstallHook(HWND target, int mode);
// Removes the hook whatever window it was installed for.
int UnInstallHook(HWND target);

namespace hook {

// A mouse event of one of our windows: WM_LBUTTONDOWN .. WM_XBUTTONUP or WM_MOUSEWHEEL, with the
// message's mouseData (wheel delta or X button number in its high word).
void FeedMouseEvent(UINT message, DWORD mouseData);

// lParam of the mouse hook messages: low 16 bits the wheel delta (signed) or X button number,
// bits 32-63 the tick count of the event.
struct HookMouseData {
    int value = 0;
    DWORD time = 0;
};
LPARAM PackHookMouseData(const HookMouseData& data);
HookMouseData UnpackHookMouseData(LPARAM lParam);

struct SnarlibStatus {
    bool installed = false;
    HWND target = nullptr;
    int mode = 0;
    int uninstallCalls = 0;
};
SnarlibStatus GetSnarlibStatus();

}  // namespace hook
