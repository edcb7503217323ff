#include "platform/hook/snarlib.h"

#include <mutex>

#include "platform/hook/hook.h"
#include "platform/win/time.h"

namespace {

std::mutex g_mutex;
hook::SnarlibStatus g_status;

// The mouse-macro messages by recording mode; the names give the same ids the program registers.
const char* MessageNameForMode(int mode) {
    switch (mode) {
    case 4: return "WM_HOOK_KEY_MSMACRO_MSG";
    case 8: return "WM_HOOK_KEY_MSMACROPREVIOUS_MSG";
    case 16: return "WM_HOOK_KEY_MSMACROLATER_MSG";
    case 32: return "WM_HOOK_KEY_MSMACROSINGLE_MSG";
    default: return nullptr;
    }
}

bool IsMouseAction(UINT message) {
    switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_XBUTTONDOWN: case WM_XBUTTONUP: case WM_MOUSEWHEEL:
        return true;
    default:
        return false;
    }
}

}  // namespace

int InstallHook(HWND target, int mode) {
    std::lock_guard lock(g_mutex);
    g_status.installed = true;
    g_status.target = target;
    g_status.mode = mode;
    return 1;
}

int UnInstallHook(HWND) {
    std::lock_guard lock(g_mutex);
    g_status.installed = false;
    g_status.target = nullptr;
    g_status.mode = 0;
    ++g_status.uninstallCalls;
    return 1;
}

namespace hook {

LPARAM PackHookMouseData(const HookMouseData& data) {
    const auto low = static_cast<std::uint64_t>(static_cast<std::uint16_t>(data.value));
    return static_cast<LPARAM>(low | (static_cast<std::uint64_t>(data.time) << 32));
}

HookMouseData UnpackHookMouseData(LPARAM lParam) {
    const auto v = static_cast<std::uint64_t>(lParam);
    return HookMouseData{static_cast<std::int16_t>(v & 0xFFFF), static_cast<DWORD>(v >> 32)};
}

void FeedMouseEvent(UINT message, DWORD mouseData) {
    if (!IsMouseAction(message)) return;
    SnarlibStatus s;
    {
        std::lock_guard lock(g_mutex);
        s = g_status;
    }
    const char* name = s.installed ? MessageNameForMode(s.mode) : nullptr;
    if (!name || !s.target) return;
    const int value = (message == WM_MOUSEWHEEL || message == WM_XBUTTONDOWN || message == WM_XBUTTONUP)
                          ? static_cast<std::int16_t>(HIWORD(mouseData))
                          : 0;
    SendHookMessage(s.target, RegisterWindowMessage(name), message, PackHookMouseData({value, GetTickCount()}));
}

SnarlibStatus GetSnarlibStatus() {
    std::lock_guard lock(g_mutex);
    return g_status;
}

}  // namespace hook
