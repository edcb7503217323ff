/*
 * Feeds made-up key events into the hook layer and checks what CDeviceHook does with them: which
 * window gets which registered message, and whether the key is swallowed or passed on. Recorder
 * windows collect the messages, and FeedKeyEvent returns true for a swallowed key. The installed
 * hook, its mode and its target window belong to the process and not to one object, so each test
 * of the fixture ends with an uninstall. The last two tests cover the message ids and the packing
 * of key data.
 */
#include "device_io/device_hook.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <set>
#include <vector>

#include "platform/hook/snarlib.h"

namespace {

struct Received {
    UINT msg;
    WPARAM wParam;
    KBDLLHOOKSTRUCT key;
    bool fromHookLayer;
};

class Recorder : public IWindowProc {
public:
    LRESULT WindowProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) override {
        // The key data is unpacked and the delivery flag read while the message is being handled;
        // asked later, the flag would no longer describe this message.
        got.push_back({msg, wParam, UnpackHookKeyData(lParam), hook::IsDeliveringHookMessage()});
        return 0;
    }
    std::vector<Received> got;
};

KBDLLHOOKSTRUCT Key(DWORD vk, DWORD scan, DWORD flags = 0, DWORD time = 1234) {
    KBDLLHOOKSTRUCT k;
    k.vkCode = vk;
    k.scanCode = scan;
    k.flags = flags;
    k.time = time;
    return k;
}

class DeviceHookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Qt allows one application object per process, so one is made only when none exists yet.
        if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
        RegisterHookMessages();
        a = CreateWindowHandle(&recA);
        b = CreateWindowHandle(&recB);
    }
    void TearDown() override {
        // The hook goes first, while the windows it may be sending to still exist.
        hook.Uninstall();
        DestroyWindowHandle(a);
        DestroyWindowHandle(b);
    }

    // QCoreApplication keeps using argc and argv, so they are declared before app and outlive it.
    int argc = 1;
    char name[8] = "hook";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QCoreApplication> app;
    Recorder recA, recB;
    HWND a = nullptr, b = nullptr;
    CDeviceHook hook;
};

TEST_F(DeviceHookTest, MacroModeSendsBothEdgesByValueAndSwallowsTheKey) {
    ASSERT_EQ(hook.Install(kHookKeyboardMacro, a, true, false), 1);
    EXPECT_TRUE(hook::FeedKeyEvent(WM_KEYDOWN, Key(0x41, 0x1E)));
    EXPECT_TRUE(hook::FeedKeyEvent(WM_KEYUP, Key(0x41, 0x1E, LLKHF_UP, 1300)));
    ASSERT_EQ(recA.got.size(), 2u);
    for (auto& r : recA.got) {
        EXPECT_EQ(r.msg, HookMessageId(3));
        EXPECT_EQ(r.key.vkCode, 0x41u);
        EXPECT_EQ(r.key.scanCode, 0x1Eu);
        EXPECT_TRUE(r.fromHookLayer);
    }
    EXPECT_EQ(recA.got[0].wParam, WM_KEYDOWN);
    EXPECT_EQ(recA.got[1].wParam, WM_KEYUP);
    EXPECT_EQ(recA.got[1].key.flags, LLKHF_UP);
    EXPECT_EQ(recA.got[1].key.time, 1300u);
    EXPECT_TRUE(recB.got.empty());
}

TEST_F(DeviceHookTest, LockKeysAreSentAndPassOn) {
    ASSERT_EQ(hook.Install(kHookSingleKey, a, true, false), 1);
    // Caps Lock, Num Lock and Scroll Lock. Their message is sent as for other keys, but the false
    // result lets the system still switch the lock state.
    for (DWORD vk : {0x14u, 0x90u, 0x91u}) {
        recA.got.clear();
        EXPECT_FALSE(hook::FeedKeyEvent(WM_KEYDOWN, Key(vk, 0x3A))) << vk;
        ASSERT_EQ(recA.got.size(), 1u) << vk;
        EXPECT_EQ(recA.got[0].msg, HookMessageId(1));
    }
}

TEST_F(DeviceHookTest, ModesWithoutAMessageSendNothingAndPassKeys) {
    // 3 is 1 | 2, two modes that each send a message, yet it sends none: the mode is matched as a
    // whole value and not bit by bit.
    for (int mode : {0, 3, 64, 128, 2048}) {
        ASSERT_EQ(hook.Install(mode, a, true, false), 1);
        EXPECT_FALSE(hook::FeedKeyEvent(WM_KEYDOWN, Key(0x41, 0x1E))) << mode;
        EXPECT_TRUE(recA.got.empty()) << mode;
    }
}

TEST_F(DeviceHookTest, EachModeSendsItsEntry) {
    const struct {
        int mode, entry;
    } modes[] = {{1, 1}, {2, 2}, {4, 3}, {8, 6}, {16, 7}, {32, 5}, {256, 8}, {512, 9}, {1024, 10}};
    // The entry cannot be worked out from the mode: 8 gives entry 6, while 32 gives entry 5. That
    // is why the pairs are written out.
    for (auto& m : modes) {
        recA.got.clear();
        ASSERT_EQ(hook.Install(m.mode, a, true, false), 1);
        hook::FeedKeyEvent(WM_SYSKEYDOWN, Key(0x12, 0x38));
        ASSERT_EQ(recA.got.size(), 1u) << m.mode;
        EXPECT_EQ(recA.got[0].msg, HookMessageId(m.entry)) << m.mode;
        EXPECT_EQ(recA.got[0].wParam, WM_SYSKEYDOWN);
    }
}

TEST_F(DeviceHookTest, FailedInstallKeepsModeAndWindowAndReturns0) {
    ASSERT_EQ(hook.Install(kHookSingleKey, a, true, false), 1);
    hook::FailNextInstallForTesting();
    // Differs from the first install in mode, window and library, so each kept value below can
    // only come from the first. The old hook itself is gone after the failure, and keys pass
    // freely.
    EXPECT_EQ(hook.Install(kHookKeyboardMacro, b, true, true), 0);
    EXPECT_EQ(CDeviceHook::CaptureMode(), kHookSingleKey);
    EXPECT_EQ(CDeviceHook::TargetWindow(), a);
    EXPECT_FALSE(CDeviceHook::IsKeyboardHookInstalled());
    EXPECT_FALSE(hook::GetSnarlibStatus().installed);
    EXPECT_FALSE(hook::FeedKeyEvent(WM_KEYDOWN, Key(0x41, 0x1E)));
}

TEST_F(DeviceHookTest, ReinstallingWithoutTheLibraryRemovesItFirst) {
    ASSERT_EQ(hook.Install(kHookKeyboardMacro, a, true, true), 1);
    auto s = hook::GetSnarlibStatus();
    EXPECT_TRUE(s.installed);
    EXPECT_EQ(s.target, a);
    EXPECT_EQ(s.mode, kHookKeyboardMacro);
    // The counter runs on through the whole process, so only its growth can be checked.
    const int before = s.uninstallCalls;
    ASSERT_EQ(hook.Install(kHookSingleKey, b, true, false), 1);
    s = hook::GetSnarlibStatus();
    EXPECT_FALSE(s.installed);
    EXPECT_EQ(s.uninstallCalls, before + 1);
    // Only one keyboard hook is ever installed: one message per key.
    hook::FeedKeyEvent(WM_KEYDOWN, Key(0x42, 0x30));
    EXPECT_EQ(recB.got.size(), 1u);
    EXPECT_TRUE(recA.got.empty());
}

TEST_F(DeviceHookTest, UninstallReportsTheKeyboardHookAndAlwaysReleasesTheLibrary) {
    const int before = hook::GetSnarlibStatus().uninstallCalls;
    // Nothing is installed yet, hence 0, but the library is released all the same. Together with
    // the second Uninstall this makes the growth of 2 checked below.
    EXPECT_EQ(hook.Uninstall(), 0);
    ASSERT_EQ(hook.Install(kHookKeyboardMacro, a, true, false), 1);
    EXPECT_EQ(hook.Uninstall(), 1);
    EXPECT_FALSE(CDeviceHook::IsKeyboardHookInstalled());
    EXPECT_EQ(hook::GetSnarlibStatus().uninstallCalls, before + 2);
    EXPECT_FALSE(hook::FeedKeyEvent(WM_KEYDOWN, Key(0x41, 0x1E)));

    // Any object's destruction removes the process-wide hook.
    ASSERT_EQ(hook.Install(kHookKeyboardMacro, a, true, false), 1);
    { CDeviceHook other; }
    EXPECT_FALSE(CDeviceHook::IsKeyboardHookInstalled());
}

TEST(HookMessagesTest, TwentyRegistrationsGiveNineteenIds) {
    RegisterHookMessages();
    std::set<UINT> ids;
    for (int e = 1; e <= 20; ++e) {
        // Registered window messages get ids from 0xC000 upwards.
        EXPECT_GE(HookMessageId(e), 0xC000u) << e;
        ids.insert(HookMessageId(e));
    }
    EXPECT_EQ(ids.size(), 19u);
    // Entries 15 and 19 share one id, which is how twenty entries come to nineteen. Code that
    // tells messages apart by id cannot separate these two.
    EXPECT_EQ(HookMessageId(19), HookMessageId(15));
    EXPECT_EQ(HookMessageId(3), RegisterWindowMessage("WM_HOOK_KEY_KBMACRO_MSG"));
    // Entries count from 1 to 20; on either side of that range the result is 0.
    EXPECT_EQ(HookMessageId(0), 0u);
    EXPECT_EQ(HookMessageId(21), 0u);
}

TEST(HookMessagesTest, KeyDataRoundTripsThroughLParam) {
    // The values are chosen to show losses: the scan code needs more than 8 bits, and the time has
    // its top bit set, so a narrowed or sign-changed field would not come back equal.
    const KBDLLHOOKSTRUCT k = Key(0xA3, 0x11D, LLKHF_EXTENDED | LLKHF_UP, 0xFEDCBA98);
    const KBDLLHOOKSTRUCT back = UnpackHookKeyData(PackHookKeyData(k));
    EXPECT_EQ(back.vkCode, k.vkCode);
    EXPECT_EQ(back.scanCode, k.scanCode);
    EXPECT_EQ(back.flags, k.flags);
    EXPECT_EQ(back.time, k.time);
}

}  // namespace
