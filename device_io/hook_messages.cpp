/*
 * Maps message entries, counted from 1, to the ids Windows gives their registered names, and packs
 * a low-level keyboard event into one 64-bit lParam and back. The ids sit in a shared atomic
 * array, filled up front or on first lookup, where 0 means not registered yet. A capture mode is
 * turned into an entry first, and the entry into an id.
 */
#include "device_io/hook_messages.h"

#include <atomic>

#include "platform/win/window.h"

namespace {
std::atomic<UINT> g_ids[kHookMessageCount];
}

void RegisterHookMessages() {
    for (int i = 0; i < kHookMessageCount; ++i) g_ids[i] = RegisterWindowMessage(kHookMessageNames[i]);
}

UINT HookMessageId(int entry) {
    if (entry < 1 || entry > kHookMessageCount) return 0;
    // A name always gives the same id, so registering late changes nothing.
    if (g_ids[entry - 1] == 0) g_ids[entry - 1] = RegisterWindowMessage(kHookMessageNames[entry - 1]);
    return g_ids[entry - 1];
}

int HookMessageEntryForMode(int mode) {
    switch (mode) {
    case kHookSingleKey: return 1;
    case kHookHitKey: return 2;
    case kHookKeyboardMacro: return 3;
    case kHookMacroBefore: return 6;
    case kHookMacroAfter: return 7;
    case kHookMacroReplace: return 5;
    case kHookMouseSingleKey: return 8;
    case kHookMouseHitKey: return 9;
    case kHookMouseKeyboardMacro: return 10;
    default: return 0;
    }
}

LPARAM PackHookKeyData(const KBDLLHOOKSTRUCT& key) {
    // The casts to 64 bits come before the shifts, since shifting a 32-bit value by 32 is
    // undefined. vkCode 0x41, flags 0x80 and scanCode 0x1E fill the low half with 0x001E8041.
    const std::uint64_t v = (key.vkCode & 0xFFu) | ((key.flags & 0xFFu) << 8) |
                            (static_cast<std::uint64_t>(key.scanCode & 0xFFFFu) << 16) |
                            (static_cast<std::uint64_t>(key.time) << 32);
    return static_cast<LPARAM>(v);
}

KBDLLHOOKSTRUCT UnpackHookKeyData(LPARAM lParam) {
    const auto v = static_cast<std::uint64_t>(lParam);
    KBDLLHOOKSTRUCT k;
    k.vkCode = static_cast<DWORD>(v & 0xFF);
    k.flags = static_cast<DWORD>((v >> 8) & 0xFF);
    k.scanCode = static_cast<DWORD>((v >> 16) & 0xFFFF);
    k.time = static_cast<DWORD>(v >> 32);
    return k;
}
