/*
 * Tests the injector with fake libraries whose functions write their calls as text into one shared
 * list, so a test can compare exact call sequences. Loading comes first in the fixture's tests,
 * because the remap tables carry handles of events that loading creates. Slots are then set, a
 * build call turns them into driver tables, and the tables are checked field by field or byte by
 * byte. Waits run on a manual clock, and macro hand-over is played out with a second thread. The
 * last test sends a table through an emulated mouse filter and looks for the event it signals.
 */
#include "device_io/input_injector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/drivers/filter_device.h"
#include "platform/drivers/testing/inprocess_backend.h"
#include "platform/win/time.h"

namespace {

// Stand-in libraries: every entry point records its call.
std::vector<std::string> g_calls;
// What the fake Init returns; 0 plays a library that loads but refuses to start. SetUp puts it
// back to 1.
int g_initResult = 1;

// Turns a call into text, with the arguments split by commas: KeyDown with 162 and 1 becomes
// "KeyDown(162,1)", and a call without arguments becomes "Init()".
template <class... A>
void Record(const char* name, const std::tuple<A...>& args) {
    std::ostringstream s;
    s << name << "(";
    std::apply([&](auto&&... a) {
        // The separator is empty for the first argument and a comma from then on. With no
        // arguments the fold expands to nothing and leaves the variable unused, hence the
        // attribute.
        [[maybe_unused]] const char* sep = "";
        ((s << sep << a, sep = ","), ...);
    }, args);
    s << ")";
    g_calls.push_back(s.str());
}

// The entry point lists call this macro once per function, so the fakes keep the signatures the
// lists give them. The args parameter arrives with its own parentheses, which is why make_tuple
// has none after it.
#define FAKE(name, params, args)                      \
    int Fake_##name params {                          \
        Record(#name, std::make_tuple args);          \
        return std::string(#name) == "Init" ? g_initResult : 1; \
    }
PYR_INPULSAR_ENTRY_POINTS(FAKE)
PYR_WEXORBIT_ENTRY_POINTS(FAKE)
#undef FAKE

class FakeLoader : public IInjectorLibraryLoader {
public:
    FakeLoader() {
// Uses the same lists to map each name to its fake, so a newly listed entry point is found without
// an edit here.
#define ADD(name, params, args) symbols[#name] = reinterpret_cast<void*>(&Fake_##name);
        PYR_INPULSAR_ENTRY_POINTS(ADD)
        PYR_WEXORBIT_ENTRY_POINTS(ADD)
#undef ADD
    }
    // The file name itself serves as the library handle: it is not null, and Find ignores it.
    // Names are therefore looked up in one table for both libraries.
    void* Load(const char* fileName) override {
        if (absent.count(fileName)) return nullptr;
        return const_cast<char*>(fileName);
    }
    void* Find(void*, const char* name) override {
        if (missing.count(name)) return nullptr;
        auto it = symbols.find(name);
        return it == symbols.end() ? nullptr : it->second;
    }
    std::map<std::string, void*> symbols;
    std::set<std::string> absent, missing;
};

class InputInjectorTest : public ::testing::Test {
protected:
    // The loader is set on the class, not on one injector, so it must be in place before
    // LoadInjector and also serves injectors a test creates itself.
    void SetUp() override {
        g_calls.clear();
        g_initResult = 1;
        CInputInjector::SetLibraryLoaderForTesting(&loader);
    }
    // The loader dies with the fixture, so the class must not keep its address.
    void TearDown() override { CInputInjector::SetLibraryLoaderForTesting(nullptr); }

    FakeLoader loader;
    CInputInjector injector;
};

TEST_F(InputInjectorTest, LoadBindsBothLibrariesAndCreatesTheNamedEvents) {
    ASSERT_TRUE(injector.LoadInjector());
    EXPECT_TRUE(injector.IsReady());
    EXPECT_EQ(g_calls, std::vector<std::string>{"Init()"});

    struct Named {
        std::string name;
        HANDLE handle;
    };
    std::vector<Named> events;
    char name[64];
    for (int i = 0; i < 10; ++i) {
        // Names count from 01 while indexes count from 0: index 0 is _01 and index 9 is _10.
        std::snprintf(name, sizeof name, "Clavtuner_Event_Tertiary_%02d", i + 1);
        events.push_back({name, injector.TertiaryEvent(i)});
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(name, sizeof name, "Clavtuner_Event_Main_%02d", i + 1);
        events.push_back({name, injector.MainEvent(i)});
    }
    for (int i = 0; i < 2; ++i) {
        std::snprintf(name, sizeof name, "Clavtuner_Event_Second_%02d", i + 1);
        events.push_back({name, injector.SecondEvent(i)});
    }
    for (auto& e : events) {
        ASSERT_NE(e.handle, nullptr) << e.name;
        EXPECT_EQ(WaitForSingleObject(e.handle, 0), WAIT_TIMEOUT) << e.name;
        // Creating an event under a name in use opens the existing one and ignores the
        // manual-reset argument. The auto-reset behaviour seen below is therefore that of the
        // injector's own event.
        HANDLE same = CreateEvent(nullptr, TRUE, FALSE, e.name.c_str());
        // Has to follow the creation directly, since another call could replace the last error.
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << e.name;
        SetEvent(same);
        EXPECT_EQ(WaitForSingleObject(e.handle, 0), WAIT_OBJECT_0) << e.name;
        // The wait before this one already consumed the signal, as an auto-reset event lets a
        // single wait through.
        EXPECT_EQ(WaitForSingleObject(e.handle, 0), WAIT_TIMEOUT) << e.name << " is auto-reset";
        CloseHandle(same);
    }
}

// The recorded calls show how far loading got. A missing Inpulsar entry point stops it before
// Init, while trouble with Wexorbit comes after Init has run. Wherever it stops, the injector must
// not be ready and must offer no events.
TEST_F(InputInjectorTest, AnyMissingLibraryOrEntryPointLeavesTheInjectorUnready) {
    struct Case {
        const char* what;
        std::set<std::string> absent, missing;
        int init;
        std::vector<std::string> calls;
    } cases[] = {
        {"no Inpulsar", {PYR_INPULSAR_LIBRARY}, {}, 1, {}},
        {"an entry point missing", {}, {"BackInKbClearStatus"}, 1, {}},
        {"Init fails", {}, {}, 0, {"Init()"}},
        {"no Wexorbit", {PYR_WEXORBIT_LIBRARY}, {}, 1, {"Init()"}},
        {"UniFunc2 missing", {}, {"UniFunc2"}, 1, {"Init()"}},
    };
    for (auto& c : cases) {
        g_calls.clear();
        loader.absent = c.absent;
        loader.missing = c.missing;
        g_initResult = c.init;
        // A new object per case, so nothing bound or created in an earlier case can carry over.
        CInputInjector fresh;
        EXPECT_FALSE(fresh.LoadInjector()) << c.what;
        EXPECT_FALSE(fresh.IsReady()) << c.what;
        EXPECT_EQ(fresh.TertiaryEvent(0), nullptr) << c.what;
        EXPECT_EQ(fresh.SecondEvent(1), nullptr) << c.what;
        EXPECT_EQ(g_calls, c.calls) << c.what;
    }
    // Unbound wrappers do nothing.
    g_calls.clear();
    CInputInjector unbound;
    unbound.ReleaseAllInputs();
    unbound.RunShortcutFunction(0);
    unbound.RunShortcutFunction(11);
    EXPECT_TRUE(g_calls.empty());
}

// Ten entries serve five buttons: entry s is the press of slot s and entry s + 5 its release. Slot
// 0 with kind 9 and target 1 thus sends press 0x0001 to 0x0004 in entry 0 and release 0x0002 to
// 0x0008 in entry 5.
TEST_F(InputInjectorTest, ButtonTableFollowsTheSlotKinds) {
    ASSERT_TRUE(injector.LoadInjector());
    injector.SetButtonSlot(0, {9, 1});   // left acts as right
    injector.SetButtonSlot(1, {10, 0});  // right signals
    injector.SetButtonSlot(2, {1, 0});   // middle disabled
    injector.SetButtonSlot(3, {0, 0});   // button 4 passes
    injector.SetButtonSlot(4, {9, 7});   // no such target: left as it was
    injector.BuildButtonRemapTable();
    auto t = injector.GetButtonRemapTable();

    const WORD sources[10] = {0x0001, 0x0004, 0x0010, 0x0040, 0x0100, 0x0002, 0x0008, 0x0020, 0x0080, 0x0200};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(t[i].sourceCode, sources[i]) << i;
    EXPECT_EQ(t[0].action, 1);
    EXPECT_EQ(t[0].targetCode, 0x0004);
    EXPECT_EQ(t[5].action, 1);
    EXPECT_EQ(t[5].targetCode, 0x0008);
    EXPECT_EQ(t[0].eventHandle, 0);
    EXPECT_EQ(t[1].signal, 1);
    EXPECT_EQ(t[1].action, 2);
    // An entry signals the event of its own index, not of its slot: slot 1 uses event 1 for the
    // press and event 6 for the release.
    EXPECT_EQ(t[1].eventHandle, drivers::EventValue(injector.TertiaryEvent(1)));
    EXPECT_EQ(t[6].eventHandle, drivers::EventValue(injector.TertiaryEvent(6)));
    EXPECT_EQ(t[2].signal, 0);
    EXPECT_EQ(t[2].action, 2);
    EXPECT_EQ(t[3].action, 0);
    EXPECT_EQ(t[4].action, 0);
    EXPECT_EQ(t[4].targetCode, 0);

    // The layout the drivers read: entry 1 as bytes.
    BYTE raw[24];
    // Signal is byte 0, action byte 1, the source code starts at byte 4, and the event value fills
    // bytes 16 to 23, low byte first. Reordering or resizing the fields breaks this comparison.
    std::memcpy(raw, &t[1], 24);
    const std::int64_t ev = t[1].eventHandle;
    const BYTE expected[24] = {1, 2, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               BYTE(ev), BYTE(ev >> 8), BYTE(ev >> 16), BYTE(ev >> 24),
                               BYTE(ev >> 32), BYTE(ev >> 40), BYTE(ev >> 48), BYTE(ev >> 56)};
    EXPECT_EQ(0, std::memcmp(raw, expected, 24));

    // Kinds that name nothing keep what the entries held; kind 0 then passes again.
    injector.SetButtonSlot(1, {42, 0});
    // Building does not clear the table first, so an unknown kind such as 42 leaves signal at 1
    // from the build before. Going back to passing needs an explicit kind 0.
    injector.BuildButtonRemapTable();
    EXPECT_EQ(injector.GetButtonRemapTable()[1].signal, 1);
    injector.SetButtonSlot(1, {0, 0});
    injector.BuildButtonRemapTable();
    t = injector.GetButtonRemapTable();
    EXPECT_EQ(t[1].signal, 0);
    EXPECT_EQ(t[1].action, 0);
}

// Two slots fill four entries: k is the press and k + 2 the release. In the flags, 1 marks a
// release and 2 an extended key, so left Windows (0x5B) has 2 when pressed and 3 when released,
// and left Ctrl has 0 and 1.
TEST_F(InputInjectorTest, KeyTableWatchesLeftCtrlAndLeftWindows) {
    ASSERT_TRUE(injector.LoadInjector());
    injector.SetKeySlot(0, {3, 0});
    injector.SetKeySlot(1, {1, 0});
    injector.BuildKeyRemapTable();
    auto t = injector.GetKeyRemapTable();
    const WORD codes[4] = {0x1D, 0x5B, 0x1D, 0x5B}, flags[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(t[k].sourceCode, codes[k]) << k;
        EXPECT_EQ(t[k].sourceFlags, flags[k]) << k;
    }
    EXPECT_EQ(t[0].signal, 1);
    EXPECT_EQ(t[0].eventHandle, drivers::EventValue(injector.MainEvent(0)));
    EXPECT_EQ(t[2].eventHandle, drivers::EventValue(injector.MainEvent(2)));
    EXPECT_EQ(t[1].signal, 0);
    EXPECT_EQ(t[1].action, 2);
    // Kind 10 means nothing on a key slot: signal, action and event stay.
    injector.SetKeySlot(0, {10, 0});
    // Kind 10 signals on a button slot but is unknown to key slots, so the earlier entry must come
    // through this build unchanged.
    injector.BuildKeyRemapTable();
    auto again = injector.GetKeyRemapTable();
    EXPECT_EQ(again[0].signal, 1);
    EXPECT_EQ(again[0].action, 2);
    EXPECT_EQ(again[0].eventHandle, t[0].eventHandle);
}

// The block has a 32-byte head and four 32-byte records at offsets 32, 64, 96 and 128. Starting
// from zeros, the test writes in just the bytes that should differ, so a stray byte elsewhere
// fails the comparison.
TEST_F(InputInjectorTest, HidBlockIsByteExact) {
    ASSERT_TRUE(injector.LoadInjector());
    injector.SetHidSlot({2, 0});
    injector.BuildSecondRemapBlock();
    auto b = injector.GetSecondRemapBlock();
    std::array<BYTE, 160> expected{};
    expected[0] = expected[1] = expected[2] = 1;
    for (int i = 0; i < 2; ++i) {
        const std::int64_t v = drivers::EventValue(injector.SecondEvent(i));
        // The two event values lie at offsets 16 and 24 of the head.
        std::memcpy(expected.data() + 16 + 8 * i, &v, 8);
    }
    const BYTE r3[] = {7, 0, 0, 0, 2, 0x23, 2}, r2[] = {7, 0, 0, 0, 2}, r1[] = {7, 0, 0, 0, 2, 1, 0xFF},
               r0[] = {7, 0, 0, 0, 2};
    std::memcpy(expected.data() + 32, r3, sizeof r3);
    std::memcpy(expected.data() + 64, r2, sizeof r2);
    std::memcpy(expected.data() + 96, r1, sizeof r1);
    std::memcpy(expected.data() + 128, r0, sizeof r0);
    EXPECT_EQ(b, expected);

    injector.SetHidSlot({1, 0});
    injector.BuildSecondRemapBlock();
    b = injector.GetSecondRemapBlock();
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 2);
    EXPECT_EQ(b[2], 0);
    // Kind 1 signals nothing, so the event values of the previous build must be gone from the head
    // as well.
    for (int i = 3; i < 32; ++i) EXPECT_EQ(b[i], 0) << i;
    injector.SetHidSlot({12, 0});
    injector.BuildSecondRemapBlock();
    // Kind 12 is unknown to this slot and keeps the 2 that kind 1 put here.
    EXPECT_EQ(injector.GetSecondRemapBlock()[1], 2);
}

// A key code is the scan code plus 0x100 for an extended key, as in Page Up (0x21) giving 0x149.
// Pause and Num Lock share scan code 0x45 and are told apart by that bit: Pause is 0x45, Num Lock
// 0x145. A key without a code gives 0.
TEST(KeyCodeTest, ConversionsFollowTheScanTable) {
    struct Case {
        int vk, keyCode;
    } vks[] = {{0x21, 0x149}, {0x41, 0x1E}, {0x13, 0x45}, {0x90, 0x145}, {0x5B, 0x15B},
               {0x2C, 0x137}, {0x01, 0x171}, {0xA3, 0x11D}, {0x07, 0}};
    for (auto& c : vks) EXPECT_EQ(VirtualKeyToKeyCode(c.vk), c.keyCode) << std::hex << c.vk;
    // -1 and 256 lie just outside the 256 virtual keys and must give 0, not an access beyond the
    // table.
    EXPECT_EQ(VirtualKeyToKeyCode(-1), 0);
    EXPECT_EQ(VirtualKeyToKeyCode(256), 0);

    struct Flags {
        int keyCode, flagsIn, make, flagsOut;
    } codes[] = {{0x15B, 1, 0x5B, 3}, {0x45, 0, 0x1D, 4}, {0x145, 0, 0x45, 0}, {0x1D, 1, 0x1D, 1}, {0x149, 0, 0x49, 2}};
    // The incoming release flag is kept and the key's own flag added: 0x15B with 1 gives 1 + 2 =
    // 3. Pause and Num Lock are exceptions: 0x45 becomes make code 0x1D with flag 4, and 0x145
    // becomes 0x45 without the extended flag.
    for (auto& c : codes) {
        EXPECT_EQ(KeyCodeToMakeCode(c.keyCode), c.make) << std::hex << c.keyCode;
        EXPECT_EQ(KeyCodeToKeyFlags(c.keyCode, c.flagsIn), c.flagsOut) << std::hex << c.keyCode;
    }
    // The two values straddle the boundary: bit 7 of the scan byte moves up to 0x100, and smaller
    // values stay as they are.
    EXPECT_EQ(ScanByteToKeyCode(0x7F), 0x7F);
    EXPECT_EQ(ScanByteToKeyCode(0x80), 0x100);
}

// Keys are released in the reverse order of pressing, so the modifier encloses the whole shortcut:
// function 0 holds left Ctrl (162) around X (88). Numbers outside 0 to 14 do nothing.
TEST_F(InputInjectorTest, ShortcutsInjectTheirSequences) {
    ASSERT_TRUE(injector.LoadInjector());
    ManualClock clock;
    SetClockForTesting(&clock);
    struct Case {
        int function;
        std::vector<std::string> calls;
    } cases[] = {
        {0, {"KeyDown(162,1)", "KeyDown(88,1)", "KeyUp(88,1)", "KeyUp(162,1)"}},
        {8, {"KeyDown(162,1)", "KeyDown(79,1)", "KeyUp(79,1)", "KeyUp(162,1)"}},
        {9, {"KeyDown(162,1)", "MouseWheel(-1)", "KeyUp(162,1)"}},
        {10, {"KeyDown(162,1)", "MouseWheel(1)", "KeyUp(162,1)"}},
        {11, {"UniFunc(514)"}},
        {12, {"UniFunc(513)"}},
        {13, {"KeyDown(91,1)", "KeyDown(68,1)", "KeyUp(68,1)", "KeyUp(91,1)"}},
        {14, {"LeftDown(1)", "LeftUp(1)", "LeftDown(1)", "LeftUp(1)"}},
        {15, {}},
        {-1, {}},
    };
    for (auto& c : cases) {
        g_calls.clear();
        const DWORD before = GetTickCount();
        injector.RunShortcutFunction(c.function);
        EXPECT_EQ(g_calls, c.calls) << c.function;
        // The manual clock makes the wait exact. The double click of function 14 takes 100 ms and
        // not the 105 that Delay(100) would, so its pause does not go through Delay.
        EXPECT_EQ(GetTickCount() - before, c.function == 14 ? 100u : 0u) << c.function;
    }
    g_calls.clear();
    injector.ReleaseAllInputs();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"BackInKbClearStatus()", "LeftUp(1)", "RightUp(1)", "MiddleUp(1)",
                                                 "Button4Up(1)", "Button5Up(1)"}));
    // The clock is a local object, so it has to be taken out of use before the test returns.
    SetClockForTesting(nullptr);
}

// The time is rounded up to whole units of 15 ms: 16 needs two units, 30 ms, and 100 needs seven,
// 105 ms. Zero does not wait.
TEST(InputInjectorDelayTest, WaitsUnitsOf15Milliseconds) {
    ManualClock clock;
    SetClockForTesting(&clock);
    struct Case {
        DWORD ms, waited;
    } cases[] = {{0, 0}, {1, 15}, {15, 15}, {16, 30}, {100, 105}};
    for (auto& c : cases) {
        const DWORD before = GetTickCount();
        CInputInjector::Delay(c.ms);
        EXPECT_EQ(GetTickCount() - before, c.waited) << c.ms;
    }
    SetClockForTesting(nullptr);
}

// The thread acts as a running player: it spins until a stop is requested, then gives up the busy
// flag. PlayMacro raises the request, waits for the flag, stores the new macro and lowers the
// request again. Lowering it before the player has let go could leave the old player running.
TEST(InputInjectorMacroTest, PlayMacroStopsThePlayerAndWaitsUntilItLetsGo) {
    CInputInjector injector;
    EXPECT_EQ(injector.GetStopRequest(), 1);
    EXPECT_EQ(injector.GetMacroIndex(), -1);
    injector.SetStopRequest(0);
    injector.SetBusy(1);
    injector.SetTriggerHeld(1);
    std::thread player([&] {
        while (!injector.GetStopRequest()) std::this_thread::yield();
        injector.SetBusy(0);
    });
    EXPECT_TRUE(injector.PlayMacro(2, 5, 1));
    player.join();
    EXPECT_EQ(injector.GetStopRequest(), 0);
    EXPECT_EQ(injector.IsTriggerHeld(), 0);
    EXPECT_EQ(injector.GetMacroType(), 2);
    EXPECT_EQ(injector.GetMacroIndex(), 5);
    EXPECT_EQ(injector.GetMacroStopType(), 1);
}

// Nobody clears the busy flag here, so the wait ends after the 20 set above. The stop request
// stays raised for the old player, and the new macro index is stored even though the call returns
// false.
TEST(InputInjectorMacroTest, PlayerThatNeverLetsGoEndsTheWaitAtTheTimeOut) {
    CInputInjector injector;
    injector.SetHandOverTimeoutForTesting(20);
    injector.SetStopRequest(0);
    injector.SetBusy(1);
    EXPECT_FALSE(injector.PlayMacro(1, 3, 0));
    EXPECT_EQ(injector.GetStopRequest(), 1);
    EXPECT_EQ(injector.GetMacroIndex(), 3);
}

TEST_F(InputInjectorTest, TablesSentToTheDriversSetTheEventsAndScalesArrive) {
    emulator::FilterDrivers emu;
    drivers::InProcessBackend backend(emu);
    // Installed before OpenFilterDevice, so that the open reaches the emulated drivers.
    drivers::SetBackendForTesting(&backend);
    HANDLE mouse = OpenFilterDevice(drivers::kMouseFilterName);
    ASSERT_NE(mouse, INVALID_HANDLE_VALUE);
    injector.SetMouseFilterHandle(mouse);
    ASSERT_TRUE(injector.LoadInjector());
    injector.SetButtonSlot(2, {4, 0});
    injector.BuildButtonRemapTable();
    auto table = injector.GetButtonRemapTable();
    ASSERT_TRUE(DeviceIoControl(mouse, IOCTL_MOUSE_FILTER_SET_REMAP, table.data(), sizeof table, nullptr, 0, nullptr,
                                nullptr));
    EXPECT_EQ(emu.MouseButton(0x0020), std::nullopt);  // middle up
    // Slot 2 fills entries 2 and 7. The release 0x0020 matches entry 7, so that event is set while
    // the press event of entry 2 stays clear, and the button event itself is not passed on.
    EXPECT_EQ(WaitForSingleObject(injector.TertiaryEvent(7), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(injector.TertiaryEvent(2), 0), WAIT_TIMEOUT);

    EXPECT_EQ(injector.WriteScale(0.6), 0);
    EXPECT_EQ(emu.Scale(), 0.6);
    // Checked before the valid preset below: the request count must still be 0, which shows that
    // an out-of-range preset is turned down without asking the driver.
    EXPECT_EQ(injector.WriteScalePreset(4), -1);
    EXPECT_EQ(emu.RequestCount(IOCTL_MOUSE_FILTER_SET_SCALE_PRESET), 0);
    EXPECT_EQ(injector.WriteScalePreset(3), 0);
    EXPECT_EQ(emu.ScalePreset(), 0.125);
    CloseHandle(mouse);
    // The backend is a local object as well, so the handle is closed while it still exists and the
    // pointer to it is cleared afterwards.
    drivers::SetBackendForTesting(nullptr);
}

}  // namespace
