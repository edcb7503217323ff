/*
 * Turns mouse button and wheel events into registered messages for one target window. InstallHook
 * and UnInstallHook only edit a status record under a mutex; FeedMouseEvent copies that record,
 * picks the message name by mode, packs the event into the two message parameters and sends it
 * through SendHookMessage.
 */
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

// A second install replaces the window and mode of the first; nothing is stacked.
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

void PackHookMouseData(const HookMouseData& data, WPARAM& wParam, LPARAM& lParam) {
    wParam = static_cast<WPARAM>(data.message) | static_cast<WPARAM>(static_cast<std::uint64_t>(data.mouseData) << 32);
    // Cutting each coordinate to 16 bits keeps a negative one from setting the bits of its
    // neighbours: x = -1200 is stored as 0xFB50, and the signed cast in UnpackHookMouseData makes
    // it -1200 again. Coordinates outside -32768..32767 do not survive the trip.
    const std::uint64_t x = static_cast<std::uint16_t>(data.point.x), y = static_cast<std::uint16_t>(data.point.y);
    lParam = static_cast<LPARAM>(x | y << 16 | static_cast<std::uint64_t>(data.time) << 32);
}

HookMouseData UnpackHookMouseData(WPARAM wParam, LPARAM lParam) {
    const auto w = static_cast<std::uint64_t>(wParam);
    const auto l = static_cast<std::uint64_t>(lParam);
    HookMouseData d;
    d.message = static_cast<UINT>(w & 0xFFFFFFFFu);
    d.mouseData = static_cast<DWORD>(w >> 32);
    d.point.x = static_cast<std::int16_t>(l & 0xFFFF);
    d.point.y = static_cast<std::int16_t>((l >> 16) & 0xFFFF);
    d.time = static_cast<DWORD>(l >> 32);
    return d;
}

void FeedMouseEvent(UINT message, DWORD mouseData, POINT screenPoint, DWORD time) {
    if (!IsMouseAction(message)) return;
    SnarlibStatus s;
    {
        // The lock covers just the copy. Held across the send, it would deadlock when the window's
        // handler calls InstallHook or UnInstallHook on this thread.
        std::lock_guard lock(g_mutex);
        s = g_status;
    }
    const char* name = s.installed ? MessageNameForMode(s.mode) : nullptr;
    if (!name || !s.target) return;
    const bool carriesData = message == WM_MOUSEWHEEL || message == WM_XBUTTONDOWN || message == WM_XBUTTONUP;
    HookMouseData data;
    data.message = message;
    // Plain buttons get 0 here, which leaves wParam equal to the mouse message itself.
    data.mouseData = carriesData ? (mouseData & 0xFFFF0000u) : 0;
    data.point = screenPoint;
    data.time = time ? time : GetTickCount();
    WPARAM w = 0;
    LPARAM l = 0;
    PackHookMouseData(data, w, l);
    SendHookMessage(s.target, RegisterWindowMessage(name), w, l);
}

SnarlibStatus GetSnarlibStatus() {
    std::lock_guard lock(g_mutex);
    return g_status;
}

}  // namespace hook
