// The registered hook messages that the hook, the hook library and the receiving windows share, and
// how a captured key travels in them: by value in lParam, never as a pointer.
#pragma once

#include "platform/hook/hook.h"
#include "platform/win/types.h"

inline constexpr int kHookMessageCount = 20;

// Entries 1 to 20 at index 0 to 19; entries 15 and 19 are one name and so one id.
inline constexpr const char* kHookMessageNames[kHookMessageCount] = {
    "WM_HOOK_KEY_SINGLEKEY_MSG",       "WM_HOOK_KEY_HITKEY_MSG",          "WM_HOOK_KEY_KBMACRO_MSG",
    "WM_HOOK_KEY_MSMACRO_MSG",         "WM_HOOK_KEY_KBMACROSINGLE_MSG",   "WM_HOOK_KEY_KBMACROPREVIOUS_MSG",
    "WM_HOOK_KEY_KBMACROLATER_MSG",    "WM_HOOK_MOU_SINGLEKEY_MSG",       "WM_HOOK_MOU_HITKEY_MSG",
    "WM_HOOK_MOU_KBMACRO_MSG",         "WM_HOOK_MOU_MSMACRO_MSG",         "WM_HOOK_KEY_MSMACROSINGLE_MSG",
    "WM_HOOK_KEY_MSMACROPREVIOUS_MSG", "WM_HOOK_KEY_MSMACROLATER_MSG",    "UWM_MOUSERBUTTONDOWN_USER_MSG",
    "UWM_MOUSELBUTTONUP_USER_MSG",     "UWM_MOUSELBUTTONDOWN_USER_MSG",   "UWM_MOUSERBUTTONUP_USER_MSG",
    "UWM_MOUSERBUTTONDOWN_USER_MSG",   "UWM_MOUSEMOVE_USER_MSG",
};

// Capture modes of the keyboard hook.
enum DeviceHookMode : int {
    kHookSingleKey = 1,
    kHookHitKey = 2,
    kHookKeyboardMacro = 4,
    kHookMacroBefore = 8,
    kHookMacroAfter = 16,
    kHookMacroReplace = 32,
    kHookMouseSingleKey = 256,
    kHookMouseHitKey = 512,
    kHookMouseKeyboardMacro = 1024,
};

// Registers the twenty names (at start-up, before any window exists). The ids, by entry 1 to 20.
void RegisterHookMessages();
UINT HookMessageId(int entry);

// The entry (1 to 20) a capture mode sends, or 0 for a mode that sends nothing.
int HookMessageEntryForMode(int mode);

// A captured key as the hook messages carry it: lParam holds vkCode (bits 0-7), flags (8-15),
// scanCode (16-31) and time (32-63); wParam is the keyboard message.
LPARAM PackHookKeyData(const KBDLLHOOKSTRUCT& key);
KBDLLHOOKSTRUCT UnpackHookKeyData(LPARAM lParam);
