/*
 * Sends keyboard events to one window while capture is on. Install records the mode and target in
 * process-wide atomics, KeyboardProc reads them for the events it gets, and Uninstall takes the
 * hook out again. The callback has no object to work on, so CDeviceHook objects share this one
 * state, and destroying one ends a capture that another installed.
 */
#include "device_io/device_hook.h"

#include <atomic>

#include "platform/hook/snarlib.h"

namespace {

std::atomic<HHOOK> g_hook{nullptr};
std::atomic<bool> g_libraryInstalled{false};
std::atomic<int> g_mode{0};
std::atomic<HWND> g_target{nullptr};

bool IsLockKey(DWORD vk) { return vk == 0x14 || vk == 0x90 || vk == 0x91; }

}  // namespace

CDeviceHook::~CDeviceHook() { Uninstall(); }

int CDeviceHook::Install(int mode, HWND window, bool keyboardHook, bool hookLibrary) {
    // The old hook goes before the new one is set. If the new one fails, capture is therefore off.
    if (HHOOK old = g_hook.exchange(nullptr)) UnhookWindowsHookEx(old);
    if (g_libraryInstalled.exchange(false)) UnInstallHook(window);
    if (keyboardHook) {
        HHOOK h = SetWindowsHookEx(WH_KEYBOARD_LL, &CDeviceHook::KeyboardProc, nullptr, 0);
        if (!h) return 0;
        g_hook = h;
    }
    if (hookLibrary) {
        InstallHook(window, mode);
        g_libraryInstalled = true;
    }
    g_mode = mode;
    g_target = window;
    return 1;
}

int CDeviceHook::Uninstall() {
    int result = 0;
    if (HHOOK h = g_hook.exchange(nullptr)) result = UnhookWindowsHookEx(h) ? 1 : 0;
    UnInstallHook(g_target.load());
    g_libraryInstalled = false;
    return result;
}

LRESULT CDeviceHook::KeyboardProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code != HC_ACTION || !lParam) return CallNextHookEx(g_hook, code, wParam, lParam);
    const auto& key = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    const int entry = HookMessageEntryForMode(g_mode);
    // A mode that sends nothing captures nothing: keys go on as if no hook were there.
    if (entry == 0) return CallNextHookEx(g_hook, code, wParam, lParam);
    hook::SendHookMessage(g_target, HookMessageId(entry), wParam, PackHookKeyData(key));
    // Lock keys go on to the system after the window has had its message, so their toggle state
    // still changes.
    if (IsLockKey(key.vkCode)) return CallNextHookEx(g_hook, code, wParam, lParam);
    return 1;
}

int CDeviceHook::CaptureMode() { return g_mode; }
HWND CDeviceHook::TargetWindow() { return g_target; }
bool CDeviceHook::IsKeyboardHookInstalled() { return g_hook.load() != nullptr; }
