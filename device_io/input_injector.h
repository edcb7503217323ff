// The software side of the filter-driver mice: binds the two injection libraries, creates the
// sixteen named trigger events, builds the three driver tables from the mapping slots, sets the
// movement scale, runs the fixed shortcut functions and hands macros to the macro player.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/injector/injector_api.h"
#include "platform/win/sync.h"
#include "platform/win/types.h"

static_assert(std::endian::native == std::endian::little, "driver tables are sent as laid out in memory");

// One driver remap entry, 24 bytes as the drivers read them.
struct RemapEntry {
    BYTE signal = 0;  // 1: the driver sets the event when the input occurs
    BYTE action = 0;  // 0 pass, 1 replace by the target, 2 swallow
    BYTE reserved1[2] = {};
    WORD sourceCode = 0;   // button flag, or keyboard make code
    WORD sourceFlags = 0;  // key flags: 1 break, 2 E0, 4 E1
    WORD targetCode = 0;
    WORD targetFlags = 0;
    BYTE reserved2[4] = {};
    std::int64_t eventHandle = 0;  // the event handle's value, sign-extended
};
static_assert(sizeof(RemapEntry) == 24);

// A mapping slot as the mouse device compiles it; value is the slot's code (kind 9: the target button
// 0-4), extra what the kind adds to it (a modifier key, a macro's stop type or repeat count).
struct RemapSlot {
    WORD kind = 0;
    DWORD value = 0;
    DWORD extra = 0;
};

struct VkScanEntry {
    BYTE kind;  // 1 keys, 0x0F mouse buttons, 0 unused
    BYTE zero;
    BYTE keyId;
    BYTE scan;  // set-1 scan code, bit 7 for E0-prefixed keys
};
extern const std::array<VkScanEntry, 256> kVkScanTable;

// Key codes: set-1 make code, plus 0x100 for E0-prefixed keys.
int ScanByteToKeyCode(BYTE scan);
int VirtualKeyToKeyCode(int virtualKey);
int KeyCodeToMakeCode(int keyCode);
int KeyCodeToKeyFlags(int keyCode, int flags);

// Button flags of the mouse input data.
inline constexpr WORD kButtonDownFlags[5] = {0x0001, 0x0004, 0x0010, 0x0040, 0x0100};
inline constexpr WORD kButtonUpFlags[5] = {0x0002, 0x0008, 0x0020, 0x0080, 0x0200};

// Where the libraries come from. The default opens them from the program folder.
class IInjectorLibraryLoader {
public:
    virtual ~IInjectorLibraryLoader() = default;
    virtual void* Load(const char* fileName) = 0;  // nullptr when missing
    virtual void* Find(void* module, const char* name) = 0;
};

class CInputInjector {
public:
    static constexpr int kTertiaryCount = 10;
    static constexpr int kMainCount = 4;
    static constexpr int kSecondCount = 2;
    static constexpr int kHidBlockSize = 160;

    CInputInjector();
    ~CInputInjector() = default;
    CInputInjector(const CInputInjector&) = delete;
    CInputInjector& operator=(const CInputInjector&) = delete;

    // Tests replace the loader; nullptr restores the program folder.
    static void SetLibraryLoaderForTesting(IInjectorLibraryLoader* loader);

    // True when both libraries are bound, initialised, and the events exist.
    bool LoadInjector();
    bool IsReady() const { return m_ready; }

    void SetMouseFilterHandle(HANDLE h) { m_mouseFilter = h; }
    HANDLE GetMouseFilterHandle() const { return m_mouseFilter; }
    void SetKeyboardFilterHandle(HANDLE h) { m_keyboardFilter = h; }
    HANDLE GetKeyboardFilterHandle() const { return m_keyboardFilter; }

    HANDLE TertiaryEvent(int i) const { return m_tertiary[static_cast<std::size_t>(i)]; }
    HANDLE MainEvent(int i) const { return m_main[static_cast<std::size_t>(i)]; }
    HANDLE SecondEvent(int i) const { return m_second[static_cast<std::size_t>(i)]; }

    // Slots and tables, each under its lock. The event threads take the same locks.
    void SetButtonSlot(int button, const RemapSlot& slot);
    RemapSlot GetButtonSlot(int button);
    void SetKeySlot(int key, const RemapSlot& slot);
    RemapSlot GetKeySlot(int key);
    void SetHidSlot(const RemapSlot& slot);
    RemapSlot GetHidSlot();
    std::array<RemapEntry, 10> GetButtonRemapTable();
    std::array<RemapEntry, 4> GetKeyRemapTable();
    std::array<BYTE, kHidBlockSize> GetSecondRemapBlock();
    CRITICAL_SECTION& ButtonLock() { return m_buttonLock; }
    CRITICAL_SECTION& HidLock() { return m_hidLock; }
    CRITICAL_SECTION& KeyLock() { return m_keyLock; }

    void BuildButtonRemapTable();
    void BuildKeyRemapTable();
    void BuildSecondRemapBlock();

    int WriteScale(double factor);
    int WriteScalePreset(int index);

    void RunShortcutFunction(int function);
    void ReleaseAllInputs();

    void SetMacroRequest(int type, int index, int stopType);
    int GetMacroIndex() const { return m_macroIndex; }
    int GetMacroType() const { return m_macroType; }
    int GetMacroStopType() const { return m_stopType; }
    void SetStopRequest(int flag);
    int GetStopRequest() const { return m_stopRequest; }
    void SetTriggerHeld(int flag) { m_triggerHeld = flag; }
    int IsTriggerHeld() const { return m_triggerHeld; }
    void SetBusy(int flag);
    int IsBusy() const { return m_busy; }

    // Hands a macro to the player: waits until the player has taken any request still pending, stops
    // the one playing and waits until the player has let go (each wait at most the hand-over
    // time-out). False when the player did not let go in time; the new request then stays stored with
    // the stop request set. The request and its flags change under one lock, so that every request
    // handed over is taken by the player exactly once, or cancelled by a stop request before it is.
    bool PlayMacro(int type, int index, int stopType);

    // The player's side. Takes the pending request when the stop request is clear: busy set, the
    // request copied out. A stop request cancels a request not yet taken. Waits up to ms for one.
    struct MacroRequest {
        int type = 0;
        int index = -1;
        int stopType = 0;
    };
    bool TakeMacroRequest(MacroRequest* out, DWORD ms);
    // Ends the player's current TakeMacroRequest wait at once (it returns false), so that a player being
    // stopped need not wait out its time-out.
    void InterruptMacroWait();
    // The player has ended its macro: busy cleared and the stop request set in one step, so that a
    // request handed over meanwhile is not cancelled by the player idling.
    void FinishMacro();
    // True while a request waits to be taken.
    bool IsRequestPending();
    void SetHandOverTimeoutForTesting(DWORD ms) { m_handOverMs = ms; }

    // Waits (ms + 14) / 15 units of 15 ms.
    static void Delay(DWORD ms);

    // Calls through the bound entry points; nothing happens when they are not bound.
#define PYR_DECLARE_WRAPPER(name, params, args) int name params;
    PYR_INPULSAR_ENTRY_POINTS(PYR_DECLARE_WRAPPER)
    PYR_WEXORBIT_ENTRY_POINTS(PYR_DECLARE_WRAPPER)
#undef PYR_DECLARE_WRAPPER

private:
    void CtrlCombination(int vk, int key);

    HANDLE m_mouseFilter = nullptr;
    HANDLE m_keyboardFilter = nullptr;

    struct Bound {
#define PYR_DECLARE_POINTER(name, params, args) int(*name) params = nullptr;
        PYR_INPULSAR_ENTRY_POINTS(PYR_DECLARE_POINTER)
        PYR_WEXORBIT_ENTRY_POINTS(PYR_DECLARE_POINTER)
#undef PYR_DECLARE_POINTER
    };
    void* m_inpulsar = nullptr;
    void* m_wexorbit = nullptr;
    Bound m_bound;
    std::atomic<bool> m_ready{false};

    std::array<HANDLE, kTertiaryCount> m_tertiary{};
    std::array<RemapEntry, 10> m_buttonTable{};
    std::array<RemapSlot, 5> m_buttonSlots{};
    CRITICAL_SECTION m_buttonLock;
    std::array<HANDLE, kSecondCount> m_second{};
    std::array<BYTE, kHidBlockSize> m_hidBlock{};
    RemapSlot m_hidSlot{};
    CRITICAL_SECTION m_hidLock;
    std::array<HANDLE, kMainCount> m_main{};
    std::array<RemapEntry, 4> m_keyTable{};
    std::array<RemapSlot, 2> m_keySlots{};
    CRITICAL_SECTION m_keyLock;

    std::atomic<int> m_stopRequest{1};
    bool m_takeInterrupted = false;  // under m_busyMutex
    std::atomic<int> m_triggerHeld{0};
    std::atomic<int> m_busy{0};
    std::atomic<int> m_macroIndex{-1};
    std::atomic<int> m_macroType{0};
    std::atomic<int> m_stopType{0};
    bool m_pending = false;  // under m_busyMutex
    std::mutex m_busyMutex;
    std::condition_variable m_busyChanged;
    DWORD m_handOverMs = 2000;
};
