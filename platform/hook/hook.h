// The low-level keyboard hook, fed by the key events of our own windows: keys are never seen, and
// never swallowed, outside them. Hooks run on the thread that feeds the event, most recent first.
#pragma once

#include "platform/win/types.h"
#include "platform/win/window.h"

struct PyrHook;
using HHOOK = PyrHook*;
using HOOKPROC = LRESULT (*)(int code, WPARAM wParam, LPARAM lParam);

inline constexpr int WH_KEYBOARD_LL = 13;
inline constexpr int HC_ACTION = 0;

inline constexpr DWORD LLKHF_EXTENDED = 0x01;
inline constexpr DWORD LLKHF_INJECTED = 0x10;
inline constexpr DWORD LLKHF_ALTDOWN = 0x20;
inline constexpr DWORD LLKHF_UP = 0x80;

struct KBDLLHOOKSTRUCT {
    DWORD vkCode = 0;
    DWORD scanCode = 0;
    DWORD flags = 0;
    DWORD time = 0;
    ULONG_PTR dwExtraInfo = 0;
};

// Only WH_KEYBOARD_LL for every thread (threadId 0); module is not used. nullptr with the error
// on failure.
HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, const void* module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
// Passes the event to the hook installed before `hook`; 0 when there is none.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

namespace hook {

// A key event of one of our windows (message WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP).
// True when a hook swallowed it: the window then ignores the key.
bool FeedKeyEvent(UINT message, const KBDLLHOOKSTRUCT& key);

// The hook messages are sent only through here. A window can ask, while it handles one, whether it
// came from this layer.
LRESULT SendHookMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool IsDeliveringHookMessage();

void FailNextInstallForTesting();

}  // namespace hook
