// The filter-driver mouse's game mode: key lists driving the emulated filter drivers, the injected input
// the event threads and the macro player make of it (recorded with the time of each call on a test
// clock), the sensor options of keys 13 to 15, and stopping the threads.
// The driver emulation first: Qt's keywords are not defined yet.
#include "emulator/drivers/filter_drivers.h"
#include "emulator/drivers/input_recorder.h"
#include "platform/drivers/testing/inprocess_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <type_traits>

#include "devices/tests/mouse_test_support.h"
#include "platform/win/time.h"

namespace {

using emulator::RecordedCall;
using Calls = std::vector<RecordedCall>;

// The injection libraries as entry points of this process, each call going to a recorder.
emulator::InputRecorder* gRecorder = nullptr;

// Stands in for one library function: the fold in the call operator stores the arguments from left
// to right, integers in args and a string in text, then hands the finished record to the recorder.
struct Call {
    const char* name;
    template <class... A>
    int operator()(A... a) const {
        RecordedCall c;
        c.entry = name;
        (Put(c, a), ...);
        // With no recorder set the call is dropped and still answers 1, the same as a success, so
        // code running outside the fixture's lifetime does not fail here.
        return gRecorder ? gRecorder->Record(std::move(c)) : 1;
    }
    static void Put(RecordedCall& c, int v) { c.args.push_back(v); }
    // A null string is stored as empty text, since assigning a null pointer to a std::string is
    // undefined.
    static void Put(RecordedCall& c, const char* t) { c.text = t ? t : ""; }
};

// The args of a list entry bring their own parentheses, so the body expands to a temporary Call
// that is invoked at once with the parameters.
#define PYR_FAKE(name, params, args) \
    int Fake##name params { return Call{#name} args; }
PYR_INPULSAR_ENTRY_POINTS(PYR_FAKE)
PYR_WEXORBIT_ENTRY_POINTS(PYR_FAKE)
#undef PYR_FAKE

class FakeLibraries : public IInjectorLibraryLoader {
public:
    // Whatever library is asked for, the handle is this object; Find ignores the handle, so both
    // libraries share one table of entry points.
    void* Load(const char*) override { return this; }
    void* Find(void*, const char* name) override {
        // Built from the same two lists as the fake functions, so a new list entry gets its
        // function and its table row together.
        static const std::map<std::string, void*> entries = {
#define PYR_ENTRY(name, params, args) {#name, reinterpret_cast<void*>(&Fake##name)},
            PYR_INPULSAR_ENTRY_POINTS(PYR_ENTRY) PYR_WEXORBIT_ENTRY_POINTS(PYR_ENTRY)
#undef PYR_ENTRY
        };
        auto it = entries.find(name);
        // A name in neither list gives null, as a failed symbol lookup would.
        return it == entries.end() ? nullptr : it->second;
    }
};

// Time moves only by the program's own sleeps; each also takes a real millisecond, so that a repeating
// macro gives the test time to act between its passes.
class StepClock : public ManualClock {
public:
    // A sleep of 0 ms leaves the test clock where it is but still costs a real millisecond.
    void Sleep(DWORD ms) override {
        Advance(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Builds an expected call without text. Its time is not given, because the tests compare times
// separately through Times.
RecordedCall C(const char* entry, std::vector<std::int32_t> args) { return {entry, std::move(args), ""}; }

// Button flags of the five buttons, press and release.
constexpr std::uint16_t kDown[5] = {0x0001, 0x0004, 0x0010, 0x0040, 0x0100};
// Each release flag is the press flag shifted left by one: index 3 goes from 0x0040 to 0x0080.
constexpr std::uint16_t kUp[5] = {0x0002, 0x0008, 0x0020, 0x0080, 0x0200};

// Connects a mouse device to emulated filter drivers and recording libraries. A test opens the
// device, writes a key list, feeds button, key or HID input to emuDrivers, and reads from the
// recorder what the device's threads injected.
class FilterGameMode : public ::testing::Test {
protected:
    // The hooks are installed before Open starts the device, so its threads find the fake clock,
    // libraries and drivers from their first call.
    FilterGameMode() {
        gRecorder = &recorder;
        // The tick count is read anew at each recorded call, so it does not matter that the test
        // clock is installed only on the next line.
        recorder.SetClock([] { return static_cast<std::uint32_t>(GetTickCount()); });
        SetClockForTesting(&clock);
        CInputInjector::SetLibraryLoaderForTesting(&libraries);
        emuDrivers.SetPresent(true);
        drivers::SetBackendForTesting(&backend);
    }
    // The order matters: threads stop first, then the device goes, and only then are the hooks
    // cleared. A thread still running after that would reach for a clock, backend or recorder that
    // is no longer there.
    ~FilterGameMode() override {
        if (f->mouse) {
            f->mouse->StopMouseFilterThread();
            f->mouse->StopKeyboardFilterThread();
            f->mouse->StopHidFilterThread();
            f->mouse->StopMacroPlayThread();
        }
        f.reset();
        drivers::SetBackendForTesting(nullptr);
        CInputInjector::SetLibraryLoaderForTesting(nullptr);
        SetClockForTesting(nullptr);
        gRecorder = nullptr;
    }
    // The interface is opened and marked open before OnDeviceOpened runs. The checks after it make
    // sure that the injector and the macro player are ready, so that later failures concern the
    // behaviour under test.
    void Open(USHORT pid = 0x1193) {
        f->SetUp(pid, 6, 1, 0, 19);
        CDeviceCommandChannel& c = f->mouse->CommandChannel();
        ASSERT_TRUE(c.wiredInterface.OpenHidDevice(f->PathOf(f->Cable(), "&col01"), 1, 1, 1, 0));
        c.open = 1;
        f->mouse->OnDeviceOpened();
        ASSERT_TRUE(mousetest::Settled(*f->mouse));
        ASSERT_TRUE(f->mouse->Injector().IsReady());
        ASSERT_TRUE(f->mouse->IsMacroPlayerRunning());
    }
    // A key list of 16 entries that pass every input, with entry i carrying the code.
    static std::vector<KeyListEntry> Keys(int i, std::uint8_t type, std::uint8_t d1, std::uint8_t d2) {
        // Entry i must lie within 0 to 15, as the index is not checked.
        std::vector<KeyListEntry> keys(16);
        for (auto& k : keys) k.type = 0x11;
        keys[static_cast<std::size_t>(i)].type = type;
        keys[static_cast<std::size_t>(i)].data1 = d1;
        keys[static_cast<std::size_t>(i)].data2 = d2;
        return keys;
    }
    // The group must be set before the write, because it decides which entries take effect: 0
    // covers the mouse buttons, 1 the entries 10 and 11, 2 the HID side key, and 3 sends nothing.
    int Write(int group, const std::vector<KeyListEntry>& keys) {
        f->mouse->SetClickedKeyGroup(group);
        return f->mouse->WriteKeyTable(0, keys);
    }
    // Waits until the recorder holds at least n calls and nothing more arrives for a moment.
    Calls Settle(std::size_t n) {
        // The result of the wait is ignored on purpose: after a time-out the caller's comparison
        // fails and shows the calls that did arrive. With n = 0 this returns at once and only the
        // pause below remains, which is how tests check that nothing was injected.
        devtest::WaitFor([&] { return recorder.Calls().size() >= n; }, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return recorder.Calls();
    }
    // Times are relative to the first call. An empty list gives an empty result, since front() is
    // used only inside the loop.
    static std::vector<std::uint32_t> Times(const Calls& calls) {
        std::vector<std::uint32_t> t;
        for (const auto& c : calls) t.push_back(c.atMs - calls.front().atMs);
        return t;
    }
    void WriteMacros() {
        // Macro 2 and 5: A down (20 ms), A up (40 ms), left down (10 ms), left up (0 ms).
        const std::string events =
            R"({"Events":[{"Action":"down","Delay":"20","Type":10,"Button":4},)"
            R"({"Action":"up","Delay":"40","Type":10,"Button":4},)"
            R"({"Action":"down","Delay":"10","Type":1,"Button":1},)"
            R"({"Action":"up","Delay":"0","Type":1,"Button":1}]})";
        std::ofstream(f->userFolder + "m2.mac") << events;
        std::ofstream(f->userFolder + "m5.mac") << events;
        // A key entry names its macro by position in this index, so 2 leads to m2.mac and 5 to
        // m5.mac; the other ids have no file.
        std::ofstream(f->userFolder + "brenx_macro.config")
            << R"({"MacroInfo":[{"Guid":"m0"},{"Guid":"m1"},{"Guid":"m2"},{"Guid":"m3"},{"Guid":"m4"},{"Guid":"m5"}]})";
    }
    std::uint8_t Reg(std::uint8_t r) { return emuDrivers.Sensor().Register(r); }

    // Members are destroyed in reverse order, so backend, which refers to emuDrivers, must be
    // declared after it.
    emulator::InputRecorder recorder;
    StepClock clock;
    FakeLibraries libraries;
    emulator::FilterDrivers emuDrivers;
    drivers::InProcessBackend backend{emuDrivers};
    std::unique_ptr<mousetest::MouseFixture> f = std::make_unique<mousetest::MouseFixture>("mouse-1193");
};

// The second argument of a key call is 0 for a press and 1 for a release.
const Calls kOnePass = {C("KbdWinMakeCodeSingle", {0x1E, 0}), C("KbdWinMakeCodeSingle", {0x1E, 1}),
                        C("LeftDown", {1}), C("LeftUp", {1})};
// 20 ms is two 15 ms units, 40 ms three, 10 ms one.
const std::vector<std::uint32_t> kOnePassTimes = {0, 30, 75, 90};

// ---------------------------------------------------------------------------------------------
struct EntryCase {
    // One assignment with the calls expected after the press and after the release. An empty
    // release means that the press already injected everything.
    const char* what;
    int group;
    int entry;
    std::uint8_t type, d1, d2;
    Calls press;
    Calls release;
};

TEST_F(FilterGameMode, EachAssignmentTypeInjectsWhatItNames) {
    Open();
    // The modifier goes down first and comes up last. Shortcuts are injected whole at the press,
    // unlike a plain key, which is held until the button's release.
    const Calls ctrlC = {C("KeyDown", {0xA2, 1}), C("KeyDown", {0x43, 1}), C("KeyUp", {0x43, 1}), C("KeyUp", {0xA2, 1})};
    const Calls winD = {C("KeyDown", {0x5B, 1}), C("KeyDown", {0x44, 1}), C("KeyUp", {0x44, 1}), C("KeyUp", {0x5B, 1})};
    // For type 0x20 the first data byte selects modifiers and the second the key: 0x01, 0x04
    // presses 0x1D then 0x1E, and the release lifts them in the opposite order.
    const std::vector<EntryCase> cases = {
        {"Ctrl + A on the left button", 0, 0, 0x20, 0x01, 0x04,
         {C("KbdWinMakeCodeSingle", {0x1D, 0}), C("KbdWinMakeCodeSingle", {0x1E, 0})},
         {C("KbdWinMakeCodeSingle", {0x1E, 1}), C("KbdWinMakeCodeSingle", {0x1D, 1})}},
        {"plain key Page Up", 0, 1, 0x20, 0x00, 0x4B,
         {C("KbdWinMakeCodeSingle", {0x149, 0})}, {C("KbdWinMakeCodeSingle", {0x149, 1})}},
        {"play/pause", 0, 2, 0x30, 0xCD, 0x00,
         {C("KbdWinMakeCodeSingle", {0x122, 0})}, {C("KbdWinMakeCodeSingle", {0x122, 1})}},
        {"copy shortcut on entry 3, which is button 5", 0, 3, 0x22, 0x00, 0x01, ctrlC, {}},
        {"show desktop on entry 4, which is button 4", 0, 4, 0x23, 0x00, 0x00, winD, {}},
        {"fire key: double left click", 0, 0, 0x14, 0x50, 0x02,
         {C("LeftDown", {1}), C("LeftUp", {1}), C("LeftDown", {1}), C("LeftUp", {1})}, {}},
        {"left Ctrl key as the middle button", 1, 10, 0x10, 0x04, 0x00, {C("MiddleDown", {1})}, {C("MiddleUp", {1})}},
        {"left Windows key as Ctrl + A", 1, 11, 0x20, 0x01, 0x04,
         {C("KbdWinMakeCodeSingle", {0x1D, 0}), C("KbdWinMakeCodeSingle", {0x1E, 0})},
         {C("KbdWinMakeCodeSingle", {0x1E, 1}), C("KbdWinMakeCodeSingle", {0x1D, 1})}},
        {"left Ctrl key as mail", 1, 10, 0x30, 0x8A, 0x01,
         {C("KbdWinMakeCodeSingle", {0x16C, 0})}, {C("KbdWinMakeCodeSingle", {0x16C, 1})}},
        // The HID filter signals press and release of its side key together.
        {"HID side key as the forward button", 2, 12, 0x10, 0x10, 0x00, {C("Button5Down", {1}), C("Button5Up", {1})}, {}},
        {"HID side key as A", 2, 12, 0x20, 0x00, 0x04,
         {C("KbdWinMakeCodeSingle", {0x1E, 0}), C("KbdWinMakeCodeSingle", {0x1E, 1})}, {}},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Write(c.group, Keys(c.entry, c.type, c.d1, c.d2)), 1);
        // Cleared after the write, so that only calls caused by the input below are compared.
        recorder.Clear();
        // Entries 3 and 4 are crossed against the buttons: entry 3 uses index 4 (0x0100) and entry
        // 4 uses index 3 (0x0040).
        const int u = c.entry == 3 ? 4 : c.entry == 4 ? 3 : c.entry;
        if (c.group == 0) {
            EXPECT_FALSE(emuDrivers.MouseButton(kDown[u])) << "a remapped button is swallowed";
            EXPECT_EQ(Settle(c.press.size()), c.press);
            recorder.Clear();
            EXPECT_FALSE(emuDrivers.MouseButton(kUp[u]));
        } else if (c.group == 2) {
            // One report stands for press and release together, so both calls are expected in
            // press, and the final check then shows that nothing follows.
            emuDrivers.HidReport(2, {0x23, 0x02});
            EXPECT_EQ(Settle(c.press.size()), c.press);
            recorder.Clear();
        } else {
            // Entry 10 listens to make code 0x1D without flags, entry 11 to 0x5B with flag 2. The
            // release adds bit 0, giving flags 1 and 3.
            const std::uint16_t make = u == 10 ? 0x1D : 0x5B, flags = u == 10 ? 0 : 2;
            EXPECT_FALSE(emuDrivers.Key(make, flags));
            EXPECT_EQ(Settle(c.press.size()), c.press);
            recorder.Clear();
            EXPECT_FALSE(emuDrivers.Key(make, static_cast<std::uint16_t>(flags | 1)));
        }
        EXPECT_EQ(Settle(c.release.size()), c.release);
    }
    // The double click waits 100 ms between its clicks.
    ASSERT_EQ(Write(0, Keys(0, 0x14, 0x50, 0x02)), 1);
    recorder.Clear();
    emuDrivers.MouseButton(kDown[0]);
    // Down and up of one click share a time; only the second click is 100 ms later.
    EXPECT_EQ(Times(Settle(4)), (std::vector<std::uint32_t>{0, 0, 100, 100}));
}

TEST_F(FilterGameMode, ButtonsAreReplacedOrDisabledByTheDriverAndOnlyKnownBitsMap) {
    Open();
    ASSERT_EQ(Write(0, Keys(4, 0x10, 0x02, 0x00)), 1);  // entry 4 (button 4) becomes the right button
    recorder.Clear();
    // The driver itself rewrites the flags: 0x0040 goes in and 0x0004, the press of index 1, comes
    // out. Disabled or injected buttons return no value instead.
    EXPECT_EQ(emuDrivers.MouseButton(kDown[3]), std::optional<std::uint16_t>(0x0004));
    EXPECT_EQ(emuDrivers.MouseButton(kUp[3]), std::optional<std::uint16_t>(0x0008));
    EXPECT_EQ(f->mouse->Injector().GetButtonSlot(3).kind, 9);
    EXPECT_EQ(f->mouse->Injector().GetButtonSlot(3).value, 1u);
    // The bit in the key entry becomes a zero-based button number in the slot, for example 0x08
    // gives 3.
    for (auto [bit, button] : {std::pair{0x01, 0}, {0x02, 1}, {0x04, 2}, {0x08, 3}, {0x10, 4}}) {
        Write(0, Keys(0, 0x10, static_cast<std::uint8_t>(bit), 0));
        EXPECT_EQ(f->mouse->Injector().GetButtonSlot(0).value, static_cast<DWORD>(button)) << bit;
    }
    // This relies on the loop's last pass, which wrote bit 0x10 and so left value 4 in the slot.
    Write(0, Keys(0, 0x10, 0x20, 0));  // no such button: the slot keeps button 5
    EXPECT_EQ(f->mouse->Injector().GetButtonSlot(0).kind, 9);
    EXPECT_EQ(f->mouse->Injector().GetButtonSlot(0).value, 4u);
    // Disabled: swallowed, nothing injected.
    Write(0, Keys(0, 0xA0, 0x00, 0x00));
    EXPECT_FALSE(emuDrivers.MouseButton(kDown[0]));
    EXPECT_EQ(Settle(0), Calls{});
    // Group 1 compiles only entries 10 and 11; group 3 sends nothing.
    Write(1, Keys(0, 0x20, 0x00, 0x04));
    // Kind 1 is what the disabling write above left behind; entry 0 of this list is not compiled
    // for group 1.
    EXPECT_EQ(f->mouse->Injector().GetButtonSlot(0).kind, 1);
    // The request count is taken before the write, so a zero result and an unchanged count
    // together show that the driver was not contacted.
    const int before = emuDrivers.RequestCount(IOCTL_MOUSE_FILTER_SET_REMAP);
    EXPECT_EQ(Write(3, Keys(0, 0x20, 0x00, 0x04)), 0);
    EXPECT_EQ(emuDrivers.RequestCount(IOCTL_MOUSE_FILTER_SET_REMAP), before);
}

// For type 0x70 the data bytes are the macro's index and its stop type: 0 plays once, 1 while
// held, 2 toggles, 3 aborts at the release. For type 0x71 the second byte is the number of passes.
TEST_F(FilterGameMode, MacrosPlayOnceThreeTimesWhileHeldAndAsToggleWithTheirDelays) {
    Open();
    WriteMacros();
    CInputInjector& inj = f->mouse->Injector();
    // Both conditions are needed: a request that the player has not yet taken is pending while the
    // injector is not yet busy.
    auto idle = [&] { return devtest::WaitFor([&] { return !inj.IsBusy() && !inj.IsRequestPending(); }, 3000); };

    // Once.
    ASSERT_EQ(Write(0, Keys(0, 0x70, 2, 0)), 1);
    recorder.Clear();
    emuDrivers.MouseButton(kDown[0]);
    // The release comes at once, before the macro can have finished, and must not cut a single
    // pass short.
    emuDrivers.MouseButton(kUp[0]);
    Calls calls = Settle(4);
    EXPECT_EQ(calls, kOnePass);
    // Each delay follows its event and is rounded up to whole units: A up comes at 30, left down
    // at 30 + 45 = 75, left up at 75 + 15 = 90.
    EXPECT_EQ(Times(calls), kOnePassTimes);

    // Three passes.
    ASSERT_TRUE(idle());
    ASSERT_EQ(Write(0, Keys(1, 0x71, 5, 3)), 1);
    recorder.Clear();
    emuDrivers.MouseButton(kDown[1]);
    calls = Settle(12);
    ASSERT_EQ(calls.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(calls[i], kOnePass[i % 4]) << i;
    // The last event has a delay of 0, so the second pass starts at 90, the same time as the first
    // pass's final call.
    EXPECT_EQ(Times(calls)[4], 90u) << "the next pass follows the last event's delay";

    // While held: repeats, ends at the end of the pass after the release.
    ASSERT_TRUE(idle());
    ASSERT_EQ(Write(0, Keys(2, 0x70, 2, 1)), 1);
    recorder.Clear();
    emuDrivers.MouseButton(kDown[2]);
    // Nine calls are two full passes and the start of a third, so the release arrives while the
    // macro is repeating.
    ASSERT_TRUE(devtest::WaitFor([&] { return recorder.Calls().size() >= 9; }));
    emuDrivers.MouseButton(kUp[2]);
    ASSERT_TRUE(idle());
    calls = recorder.Calls();
    // A multiple of four means that the pass under way at the release was played to its end.
    ASSERT_EQ(calls.size() % 4, 0u);
    EXPECT_EQ(calls.back(), C("LeftUp", {1}));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(recorder.Calls().size(), calls.size()) << "nothing after the last pass";

    // Toggle: a second press of the button ends it after its pass; a third starts it again.
    ASSERT_EQ(Write(0, Keys(0, 0x70, 2, 2)), 1);
    recorder.Clear();
    emuDrivers.MouseButton(kDown[0]);
    emuDrivers.MouseButton(kUp[0]);
    ASSERT_TRUE(devtest::WaitFor([&] { return recorder.Calls().size() >= 9; }));
    EXPECT_TRUE(inj.IsBusy()) << "the release does not end a toggled macro";
    emuDrivers.MouseButton(kDown[0]);
    emuDrivers.MouseButton(kUp[0]);
    ASSERT_TRUE(idle());
    calls = recorder.Calls();
    EXPECT_EQ(calls.size() % 4, 0u);
    EXPECT_EQ(calls.back(), C("LeftUp", {1}));
    recorder.Clear();
    emuDrivers.MouseButton(kDown[0]);
    ASSERT_TRUE(devtest::WaitFor([&] { return recorder.Calls().size() >= 4; }));
    EXPECT_TRUE(inj.IsBusy());

    // Ends the restarted toggle macro, so that the next assignment begins with an idle player.
    emuDrivers.MouseButton(kDown[0]);
    ASSERT_TRUE(idle());

    // Stop type 3: aborted at the release, with everything released.
    ASSERT_EQ(Write(0, Keys(1, 0x70, 2, 3)), 1);
    recorder.Clear();
    emuDrivers.MouseButton(kDown[1]);
    // Six calls are one pass plus A down and A up of the next, so the abort falls in the middle of
    // a pass.
    ASSERT_TRUE(devtest::WaitFor([&] { return recorder.Calls().size() >= 6; }));
    emuDrivers.MouseButton(kUp[1]);
    ASSERT_TRUE(idle());
    calls = recorder.Calls();
    // The abort resets the keyboard state and then lifts all five buttons, including those the
    // macro never pressed.
    const Calls released = {C("BackInKbClearStatus", {}), C("LeftUp", {1}), C("RightUp", {1}),
                            C("MiddleUp", {1}), C("Button4Up", {1}), C("Button5Up", {1})};
    // Guards the iterator arithmetic below, which needs at least six calls.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(Calls(calls.end() - 6, calls.end()), released);
}

TEST_F(FilterGameMode, StoppingThePlayerEndsAMacroInTimeAndLosesNoLaterRequest) {
    Open();
    WriteMacros();
    CInputInjector& inj = f->mouse->Injector();
    ASSERT_EQ(Write(0, Keys(0, 0x70, 2, 4)), 1);  // repeats until stopped
    emuDrivers.MouseButton(kDown[0]);
    ASSERT_TRUE(devtest::WaitFor([&] { return recorder.Calls().size() >= 6; }));
    // Real time is measured here, not the test clock: finishing below the stop's own limit shows
    // that the thread ended by itself and was not merely waited for until the time-out.
    const auto t0 = std::chrono::steady_clock::now();
    f->mouse->StopMacroPlayThread();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(CKorvaneMouseDevice::kFilterThreadStopMs));
    EXPECT_FALSE(f->mouse->IsMacroPlayerRunning());
    EXPECT_EQ(inj.IsBusy(), 0);
    // Button5Up is the final call of the release sequence, so finding it last means the sequence
    // ran through.
    EXPECT_EQ(recorder.Calls().back(), C("Button5Up", {1})) << "what the macro held is released";

    // A request made while no player runs is played by the next one, once.
    ASSERT_EQ(Write(0, Keys(1, 0x70, 2, 0)), 1);
    recorder.Clear();
    emuDrivers.MouseButton(kDown[1]);
    // The mouse event thread is still running and posts the request. Waiting for it to be pending
    // ensures that it was made before the new player starts.
    ASSERT_TRUE(devtest::WaitFor([&] { return inj.IsRequestPending(); }));
    f->mouse->StartMacroPlayThread();
    // Settle also waits for surplus calls, so equality with one pass rules out a second playing.
    EXPECT_EQ(Settle(4), kOnePass);
    // An idle player sleeps until a request comes, without a time-out; its stop still ends it within the
    // stop's wait (a stop it did not hear would never end).
    const auto idleStop = std::chrono::steady_clock::now();
    f->mouse->StopMacroPlayThread();
    EXPECT_LT(std::chrono::steady_clock::now() - idleStop, std::chrono::milliseconds(CKorvaneMouseDevice::kFilterThreadStopMs));
    EXPECT_FALSE(f->mouse->IsMacroPlayerRunning());

    // The event threads end at their stop, also while idle in their wait.
    f->mouse->StopMouseFilterThread();
    f->mouse->StopKeyboardFilterThread();
    f->mouse->StopHidFilterThread();
    for (int g = 0; g < 3; ++g) EXPECT_FALSE(f->mouse->IsEventThreadRunning(g));
}

// Two threads post requests while one takes them, without the fixture or any injection, so only
// the hand-over between them is exercised.
TEST(MacroHandOver, EveryRequestIsTakenExactlyOnce) {
    CInputInjector inj;
    std::atomic<bool> done{false};
    std::atomic<int> taken{0};
    std::thread player([&] {
        CInputInjector::MacroRequest r;
        while (!done) {
            // The 5 ms limit lets the loop look at done again when no request comes.
            if (!inj.TakeMacroRequest(&r, 5)) continue;
            ++taken;
            // The count is raised before FinishMacro ends the busy state, so once the injector is
            // seen idle, the count is complete.
            inj.FinishMacro();
        }
    });
    constexpr int kRequests = 200;
    std::thread a([&] { for (int i = 0; i < kRequests; ++i) EXPECT_TRUE(inj.PlayMacro(4, 1, 0)); });
    std::thread b([&] { for (int i = 0; i < kRequests; ++i) EXPECT_TRUE(inj.PlayMacro(4, 2, 0)); });
    a.join();
    b.join();
    // The player may be told to end only after the last request has been taken and finished;
    // setting done earlier could leave one behind and make the count fall short of 400.
    ASSERT_TRUE(devtest::WaitFor([&] { return !inj.IsRequestPending() && !inj.IsBusy(); }));
    done = true;
    player.join();
    EXPECT_EQ(taken.load(), 2 * kRequests);
}

// ---------------------------------------------------------------------------------------------
TEST_F(FilterGameMode, SensorOptionsComeFromASafelyNamedGameModeAndStayInRange) {
    Open();
    // The three options sit in the low five bits of their registers; the mask drops the upper
    // bits, which are not part of the option.
    auto options = [&] { return std::array<int, 3>{Reg(0x0B) & 0x1F, Reg(0x0C) & 0x1F, Reg(0x11) & 0x1F}; };
    // Entry 0 gets the same pass-through type as the rest, so differences between the writes below
    // come from the configuration files alone.
    const std::vector<KeyListEntry> keys = Keys(0, 0x11, 0, 0);
    // No game-mode list: the PID's defaults, not zeros.
    Write(0, keys);
    EXPECT_EQ(options(), (std::array<int, 3>{10, 9, 7}));

    // The list has two games, so index 1 selects the given id and index 0 would select "Other".
    // The files are saved anew and read at the next Write.
    auto config = [&](const Json::Value& index, const Json::Value& uuid) {
        Json::Value c;
        c["GmHardwareSelectIndex"] = index;
        c["gamemodeinfo"][0]["game_uuid"] = "Other";
        c["gamemodeinfo"][1]["game_uuid"] = uuid;
        CJsonFile::Save(f->userFolder + "brenx_gm_7604.config", c);
    };
    Json::Value game;
    // One value within range, then one below and one above it, to show that each option is judged
    // by itself: 3 is taken while the other two stay at 9 and 7.
    for (int v : {3, 0, 40}) {
        Json::Value e;
        e["value"] = v;
        game["KeyValueList"].append(e);
    }
    CJsonFile::Save(f->userFolder + "Game_2.json", game);
    config(1, "Game_2");
    Write(0, keys);
    EXPECT_EQ(options(), (std::array<int, 3>{3, 9, 7})) << "0 and 40 keep the defaults";

    // The game file is also reachable as "../PYR./Game_2", which is not a token.
    config(1, "../PYR./Game_2");
    Write(0, keys);
    EXPECT_EQ(options(), (std::array<int, 3>{10, 9, 7}));
    // The list ends at index 1. Falling back to 10 rather than 3 also shows that the value from
    // the earlier valid game is not kept.
    config(5, "Game_2");
    Write(0, keys);
    EXPECT_EQ(options(), (std::array<int, 3>{10, 9, 7})) << "an index outside the list";
    config(-1, "Game_2");
    Write(0, keys);
    EXPECT_EQ(options(), (std::array<int, 3>{10, 9, 7}));
    config(1, "Missing_Game");
    Write(0, keys);
    EXPECT_EQ(options(), (std::array<int, 3>{10, 9, 7})) << "a missing game file";

    // The bounds are tested from both sides: 29 and -1 leave option 2 at its default 7, while 28,
    // the highest value accepted, reaches the register of option 0.
    f->mouse->SetSensorOption(2, 29);
    f->mouse->SetSensorOption(2, -1);
    f->mouse->SetSensorOption(0, 28);
    ASSERT_TRUE(mousetest::Settled(*f->mouse));
    EXPECT_EQ(Reg(0x11) & 0x1F, 7) << "29 and -1 are out of range";
    EXPECT_EQ(Reg(0x0B) & 0x1F, 28);
}

TEST_F(FilterGameMode, ResetTakesTheFactoryDefaultGameAndClearsEverySlot) {
    Open();
    // A button slot and a key slot are filled first, so that finding them empty after the reset
    // means something.
    Write(0, Keys(0, 0x20, 0x00, 0x04));
    Write(1, Keys(10, 0x20, 0x00, 0x04));
    // Only the program's factory file counts; a user file of that name is ignored.
    Json::Value factory = mousetest::FactoryFile();
    // Of these three values only the last shows in the registers: the first two options stay at 10
    // and 9, and the third becomes 4.
    for (int v : {1, 2, 4}) {
        Json::Value e;
        e["value"] = v;
        factory["KeyValueList"].append(e);
    }
    CJsonFile::Save(f->program.path + "/DefaultData/DefaultGame.json", factory);
    Json::Value user;
    // Had the user's file been used, the third option would read 12 instead of 4.
    for (int v : {5, 6, 12}) {
        Json::Value e;
        e["value"] = v;
        user["KeyValueList"].append(e);
    }
    CJsonFile::Save(f->userFolder + "DefaultGame.json", user);
    f->mouse->ResetGameModeToDefault();
    ASSERT_TRUE(mousetest::Settled(*f->mouse));
    EXPECT_EQ(Reg(0x0B) & 0x1F, 10);
    EXPECT_EQ(Reg(0x0C) & 0x1F, 9);
    EXPECT_EQ(Reg(0x11) & 0x1F, 4);
    EXPECT_EQ(Reg(0x0A) >> 5, 1);
    EXPECT_EQ(Reg(0x09) >> 5, 1);
    for (int b = 0; b < 5; ++b) EXPECT_EQ(f->mouse->Injector().GetButtonSlot(b).kind, 0);
    EXPECT_EQ(f->mouse->Injector().GetKeySlot(0).kind, 0);
    // With the slots cleared, the driver passes the button and the key through again, while the
    // event threads keep running.
    EXPECT_TRUE(emuDrivers.MouseButton(kDown[0]).has_value());
    EXPECT_TRUE(emuDrivers.Key(0x1D, 0));
    for (int g = 0; g < 3; ++g) EXPECT_TRUE(f->mouse->IsEventThreadRunning(g));

    // Without the factory file: 0, as the factory would give nothing.
    std::remove((f->program.path + "/DefaultData/DefaultGame.json").c_str());
    f->mouse->ResetGameModeToDefault();
    ASSERT_TRUE(mousetest::Settled(*f->mouse));
    // This differs from a key list write with a missing game file, where the same option falls
    // back to 7.
    EXPECT_EQ(Reg(0x11) & 0x1F, 0);
}

}  // namespace
