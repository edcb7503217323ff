// Key capture for key pickers and macro recording: while installed, every key event of our windows
// goes to one window as the hook message of the capture mode, and all keys but the three lock keys
// are swallowed. A mode without a message passes keys on. The hook state is process-wide.
#pragma once

#include "device_io/hook_messages.h"
#include "platform/hook/hook.h"
#include "platform/win/window.h"

class CDeviceHook {
public:
    CDeviceHook() = default;
    virtual ~CDeviceHook();  // removes the process-wide hook
    CDeviceHook(const CDeviceHook&) = delete;
    CDeviceHook& operator=(const CDeviceHook&) = delete;

    // 1, or 0 when the keyboard hook could not be installed (mode and window then stay as they were).
    int Install(int mode, HWND window, bool keyboardHook, bool hookLibrary);
    // The result of removing the keyboard hook; 0 when none was installed.
    int Uninstall();

    static LRESULT KeyboardProc(int code, WPARAM wParam, LPARAM lParam);

    // The process-wide state, for the windows that ask.
    static int CaptureMode();
    static HWND TargetWindow();
    static bool IsKeyboardHookInstalled();
};
