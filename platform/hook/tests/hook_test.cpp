/*
 * Exercises the keyboard hook chain, the mouse-macro messages and the key table. The keyboard test
 * feeds events through two procedures that log to a shared list, so the order of calls can be
 * compared afterwards. The mouse test creates a real window handle whose procedure records what
 * arrives, then switches through the recording modes. The table test looks up each entry both
 * ways.
 */
#include "platform/hook/hook.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include "platform/hook/set1_keys.h"
#include "platform/hook/snarlib.h"

namespace {

// Shared by both procedures and not cleared between events, so the expected list covers the events
// fed up to the comparison.
std::vector<std::string> g_order;
// The procedures are plain functions without a context argument, so they find their own handles
// for CallNextHookEx here.
HHOOK g_first = nullptr, g_second = nullptr;

LRESULT FirstProc(int code, WPARAM w, LPARAM l) {
    g_order.push_back("first:" + std::to_string(reinterpret_cast<const KBDLLHOOKSTRUCT*>(l)->vkCode));
    return CallNextHookEx(g_first, code, w, l);
}
LRESULT SecondProc(int code, WPARAM w, LPARAM l) {
    g_order.push_back("second");
    const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(l);
    // Returning 1 without calling CallNextHookEx swallows the key and keeps FirstProc from seeing
    // it; other keys take their result from the older hook.
    return k->vkCode == 0x41 ? 1 : CallNextHookEx(g_second, code, w, l);
}

TEST(KeyboardHookTest, NewestHookRunsFirstAndDecidesWhetherTheKeyPasses) {
    KBDLLHOOKSTRUCT a;
    a.vkCode = 0x41;
    EXPECT_FALSE(hook::FeedKeyEvent(WM_KEYDOWN, a));  // no hook: passes
    g_first = SetWindowsHookEx(WH_KEYBOARD_LL, FirstProc, nullptr, 0);
    g_second = SetWindowsHookEx(WH_KEYBOARD_LL, SecondProc, nullptr, 0);
    ASSERT_NE(g_first, nullptr);
    ASSERT_NE(g_second, nullptr);
    EXPECT_TRUE(hook::FeedKeyEvent(WM_KEYDOWN, a));
    KBDLLHOOKSTRUCT b;
    b.vkCode = 0x42;
    EXPECT_FALSE(hook::FeedKeyEvent(WM_KEYDOWN, b));
    // 0x41 stops at SecondProc and leaves one entry; 0x42 passes through both and leaves two, the
    // last with the key code in decimal, 66.
    EXPECT_EQ(g_order, (std::vector<std::string>{"second", "second", "first:66"}));
    EXPECT_TRUE(UnhookWindowsHookEx(g_second));
    EXPECT_FALSE(UnhookWindowsHookEx(g_second));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // With SecondProc gone, the same key that was swallowed before reaches FirstProc, whose
    // CallNextHookEx finds no older hook and returns 0.
    EXPECT_FALSE(hook::FeedKeyEvent(WM_KEYDOWN, a));
    EXPECT_TRUE(UnhookWindowsHookEx(g_first));
}

// Each call breaks one condition: the hook type, the thread, then the procedure. The error code is
// read after the last of them.
TEST(KeyboardHookTest, OnlyTheGlobalLowLevelKeyboardHookIsOffered) {
    EXPECT_EQ(SetWindowsHookEx(2, FirstProc, nullptr, 0), nullptr);
    EXPECT_EQ(SetWindowsHookEx(WH_KEYBOARD_LL, FirstProc, nullptr, 77), nullptr);
    EXPECT_EQ(SetWindowsHookEx(WH_KEYBOARD_LL, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

struct Got {
    UINT msg;
    WPARAM wParam;
    hook::HookMouseData data;
};

// Unpacks on arrival and keeps the raw wParam too, so the test can check both the packed and the
// unpacked form.
class Recorder : public IWindowProc {
public:
    LRESULT WindowProc(HWND, UINT msg, WPARAM w, LPARAM l) override {
        got.push_back({msg, w, hook::UnpackHookMouseData(w, l)});
        return 0;
    }
    std::vector<Got> got;
};

TEST(SnarlibTest, RecordingModesGetMouseButtonsAndWheel) {
    int argc = 1;
    char name[] = "hook";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    // Qt allows one application object per process, so one is made only if none exists. It keeps
    // references to argc and argv, which are declared before it and so outlive it.
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    Recorder rec;
    HWND w = CreateWindowHandle(&rec);

    const struct {
        int mode;
        const char* message;
    } modes[] = {{4, "WM_HOOK_KEY_MSMACRO_MSG"},
                 {8, "WM_HOOK_KEY_MSMACROPREVIOUS_MSG"},
                 {16, "WM_HOOK_KEY_MSMACROLATER_MSG"},
                 {32, "WM_HOOK_KEY_MSMACROSINGLE_MSG"}};
    for (auto& m : modes) {
        rec.got.clear();
        InstallHook(w, m.mode);
        // The negative x beside a positive y shows that the sign does not spill over, and the time
        // with its top bit set shows that the upper half of lParam comes back whole.
        hook::FeedMouseEvent(WM_LBUTTONDOWN, 0, POINT{-1200, 30000}, 0xFFFFFFF0u);
        hook::FeedMouseEvent(WM_MOUSEMOVE, 0);
        // -120 as a 16-bit word is 0xFF88, so mouseData is 0xFF880000; Value() must read that high
        // word as signed.
        hook::FeedMouseEvent(WM_MOUSEWHEEL, static_cast<DWORD>(static_cast<WORD>(-120)) << 16);
        hook::FeedMouseEvent(WM_XBUTTONUP, 2u << 16, POINT{5, 6}, 77);
        // Four events are fed and three arrive, because the mouse move is filtered out.
        ASSERT_EQ(rec.got.size(), 3u) << m.mode;
        for (auto& g : rec.got) EXPECT_EQ(g.msg, RegisterWindowMessage(m.message)) << m.mode;
        EXPECT_EQ(rec.got[0].wParam, WM_LBUTTONDOWN) << "a button's message is wParam itself";
        EXPECT_EQ(rec.got[0].data.message, WM_LBUTTONDOWN);
        EXPECT_EQ(rec.got[0].data.point.x, -1200);
        EXPECT_EQ(rec.got[0].data.point.y, 30000);
        EXPECT_EQ(rec.got[0].data.time, 0xFFFFFFF0u);
        EXPECT_EQ(rec.got[1].data.message, WM_MOUSEWHEEL);
        EXPECT_EQ(rec.got[1].data.Value(), -120);
        EXPECT_EQ(rec.got[2].data.Value(), 2);
        EXPECT_EQ(rec.got[2].data.point.x, 5);
        EXPECT_EQ(rec.got[2].data.point.y, 6);
        EXPECT_EQ(rec.got[2].data.time, 77u);
    }
    rec.got.clear();
    InstallHook(w, 1);  // picking a key: no mouse messages
    hook::FeedMouseEvent(WM_RBUTTONDOWN, 0);
    UnInstallHook(nullptr);  // removes it whatever window it was for
    EXPECT_FALSE(hook::GetSnarlibStatus().installed);
    // This mode does send messages, so the silence that follows is due to the removal and not to
    // the mode.
    InstallHook(w, 4);
    UnInstallHook(nullptr);
    hook::FeedMouseEvent(WM_RBUTTONDOWN, 0);
    EXPECT_TRUE(rec.got.empty());
    DestroyWindowHandle(w);
}

}  // namespace

namespace {

// One key per evdev number and per make code: the injector's and the key feed's lookups are inverses.
TEST(Set1Keys, EvdevAndMakeCodesNameOneKeyEach) {
    // Both lookups return the first match, so comparing addresses fails for a later entry that
    // repeats a number or a make code. The loop variable must stay a reference for that to work.
    for (const set1::Key& k : set1::kKeys) {
        EXPECT_EQ(set1::ByEvdev(k.evdev), &k) << k.evdev;
        EXPECT_EQ(set1::ByMake(k.make, k.prefix), &k) << k.evdev;
    }
    struct Case { unsigned make; set1::Prefix prefix; unsigned evdev; };
    const Case cases[] = {{0x1E, set1::kNone, 30}, {0x1D, set1::kE0, 97}, {0x5B, set1::kE0, 125},
                          {0x1D, set1::kE1, 119}, {0x45, set1::kNone, 69}, {0x7B, set1::kNone, 94}};
    for (const Case& c : cases) {
        ASSERT_NE(set1::ByMake(c.make, c.prefix), nullptr) << c.make;
        EXPECT_EQ(set1::ByMake(c.make, c.prefix)->evdev, c.evdev) << c.make;
    }
    // Num Lock is listed without a prefix, although HookCodeOf reports it with the extended flag;
    // the flag must not be taken for the prefix in a lookup.
    EXPECT_EQ(set1::ByMake(0x45, set1::kE0), nullptr);
    EXPECT_EQ(set1::ByEvdev(0), nullptr);
}

}  // namespace
