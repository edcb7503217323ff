/*
 * Keeps a process-wide list of keyboard hook procedures and runs key events through it.
 * FeedKeyEvent calls the newest procedure; an older one gets its turn when a running procedure
 * hands its own handle to CallNextHookEx. One mutex guards the list during lookups and edits and
 * is released before a procedure runs, so a procedure may itself install or remove hooks.
 */
#include "platform/hook/hook.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct PyrHook {
    HOOKPROC proc;
};

namespace {

struct Chain {
    std::mutex mutex;
    std::vector<std::shared_ptr<PyrHook>> hooks;  // most recent last
};

Chain& Hooks() {
    // Not deleted at exit, so static destructors that still remove a hook find the list intact.
    static Chain* chain = new Chain;
    return *chain;
}

std::atomic<bool> g_failNextInstall{false};
std::atomic<int> g_delivering{0};  // a sender blocks until handled, so this spans threads

// The hook that comes after `after` in calling order (most recent first); nullptr: the first.
std::shared_ptr<PyrHook> NextHook(HHOOK after) {
    Chain& c = Hooks();
    std::lock_guard lock(c.mutex);
    if (c.hooks.empty()) return nullptr;
    if (!after) return c.hooks.back();
    // With hooks A then B installed, nullptr yields B, B yields A and A yields nullptr. A handle
    // no longer listed also ends the walk.
    auto it = std::find_if(c.hooks.begin(), c.hooks.end(), [&](auto& h) { return h.get() == after; });
    if (it == c.hooks.end() || it == c.hooks.begin()) return nullptr;
    return *std::prev(it);
}

}  // namespace

HHOOK SetWindowsHookEx(int idHook, HOOKPROC proc, const void*, DWORD threadId) {
    if (idHook != WH_KEYBOARD_LL || !proc || threadId != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The exchange reads and clears the flag in one step, so one request fails one install; bad
    // arguments return earlier and leave it set.
    if (g_failNextInstall.exchange(false)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto h = std::make_shared<PyrHook>(PyrHook{proc});
    Chain& c = Hooks();
    std::lock_guard lock(c.mutex);
    c.hooks.push_back(h);
    return h.get();
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
    Chain& c = Hooks();
    std::lock_guard lock(c.mutex);
    auto it = std::find_if(c.hooks.begin(), c.hooks.end(), [&](auto& h) { return h.get() == hook; });
    if (it == c.hooks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    c.hooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
    // The shared_ptr keeps the record alive through the call even if the hook is removed
    // meanwhile.
    auto next = NextHook(hook);
    return next ? next->proc(code, wParam, lParam) : 0;
}

namespace hook {

bool FeedKeyEvent(UINT message, const KBDLLHOOKSTRUCT& key) {
    auto first = NextHook(nullptr);
    if (!first) return false;
    KBDLLHOOKSTRUCT copy = key;  // valid for the duration of the call only, as on Windows
    return first->proc(HC_ACTION, message, reinterpret_cast<LPARAM>(&copy)) != 0;
}

LRESULT SendHookMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ++g_delivering;
    const LRESULT r = SendMessage(window, message, wParam, lParam);
    --g_delivering;
    return r;
}

bool IsDeliveringHookMessage() { return g_delivering > 0; }

void FailNextInstallForTesting() { g_failNextInstall = true; }

}  // namespace hook
