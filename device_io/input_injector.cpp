/*
 * Injects mouse and keyboard input and prepares the tables that tell the filter drivers what to
 * pass, swallow, replace or signal. LoadInjector comes first: it binds the entry points the
 * generated wrappers call and creates the events whose handles the table builders copy. Mapping
 * slots go in through setters, a Build call turns them into a table, and a getter returns a copy,
 * with buttons, keys and the HID block each under their own lock. Macros go from PlayMacro through
 * TakeMacroRequest to FinishMacro, coordinated by one mutex and one condition variable.
 */
#include "device_io/input_injector.h"

#include <chrono>
#include <cstdio>

#include "platform/drivers/filter_device.h"
#include "platform/win/library.h"
#include "platform/win/time.h"

namespace {

constexpr const char* kEventPrefix = "Clavtuner_Event_";

// Keys: kind 1 and their set-1 scan byte (bit 7 for E0 keys). Mouse buttons: kind 0x0F.
constexpr std::array<VkScanEntry, 256> MakeVkScanTable() {
    std::array<VkScanEntry, 256> t{};
    auto key = [&](int vk, int scan) { t[static_cast<std::size_t>(vk)] = VkScanEntry{1, 0, 0, static_cast<BYTE>(scan)}; };
    auto other = [&](int vk, int scan) {
        t[static_cast<std::size_t>(vk)] = VkScanEntry{0x0F, 0, 0, static_cast<BYTE>(scan)};
    };
    other(0x01, 0xF1);
    other(0x02, 0xF2);
    other(0x03, 0xC6);
    other(0x04, 0xF3);
    other(0x05, 0xD4);
    other(0x06, 0xD5);
    key(0x08, 0x0E);
    key(0x09, 0x0F);
    key(0x0C, 0x4C);
    key(0x0D, 0x1C);
    key(0x10, 0x2A);
    key(0x11, 0x1D);
    key(0x12, 0x38);
    key(0x13, 0x45);
    key(0x14, 0x3A);
    key(0x1B, 0x01);
    key(0x20, 0x39);
    // Bit 7 marks an E0 key: Page Up is E0 49 on the wire and so 0xC9 here.
    const int nav[] = {0xC9, 0xD1, 0xCF, 0xC7, 0xCB, 0xC8, 0xCD, 0xD0};  // PgUp PgDn End Home arrows
    for (int i = 0; i < 8; ++i) key(0x21 + i, nav[i]);
    key(0x2C, 0xB7);
    key(0x2D, 0xD2);
    key(0x2E, 0xD3);
    // Virtual keys run from 0 to 9, but on the keyboard 0 follows 9, so the list starts with 0x0B.
    const int digits[] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
    for (int i = 0; i < 10; ++i) key(0x30 + i, digits[i]);
    const int letters[] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                           0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    for (int i = 0; i < 26; ++i) key(0x41 + i, letters[i]);
    key(0x5B, 0xDB);
    key(0x5C, 0xDC);
    key(0x5D, 0xDD);
    key(0x5F, 0xDF);
    // The zero stands at virtual key 0x6C, which gets no scan byte; the loop skips it and its
    // entry stays unused (kind 0).
    const int pad[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x37, 0x4E, 0x00, 0x4A, 0x53, 0xB5};
    for (int i = 0; i < 16; ++i)
        if (pad[i]) key(0x60 + i, pad[i]);
    const int fkeys[] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58,
                         0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x76};
    for (int i = 0; i < 24; ++i) key(0x70 + i, fkeys[i]);
    // Num Lock is stored with bit 7 set so that its key code, 0x145, stays apart from Pause at
    // 0x45. KeyCodeToMakeCode and KeyCodeToKeyFlags treat both codes as special cases.
    key(0x90, 0xC5);
    key(0x91, 0x46);
    const int mods[] = {0x2A, 0x36, 0x1D, 0x9D, 0x38, 0xB8};
    for (int i = 0; i < 6; ++i) key(0xA0 + i, mods[i]);
    const int media[] = {0xEA, 0xE9, 0xE7, 0xE8, 0xE5, 0xE6, 0xB2, 0xA0, 0xAE,
                         0xB0, 0x99, 0x90, 0xA4, 0xA2, 0xEC, 0xED, 0xEB, 0xA1};
    for (int i = 0; i < 18; ++i) key(0xA6 + i, media[i]);
    const int oem1[] = {0x27, 0x0D, 0x33, 0x0C, 0x34, 0x35, 0x29};
    for (int i = 0; i < 7; ++i) key(0xBA + i, oem1[i]);
    const int oem2[] = {0x1A, 0x2B, 0x1B, 0x28};
    for (int i = 0; i < 4; ++i) key(0xDB + i, oem2[i]);
    key(0xE2, 0x56);
    return t;
}

constexpr std::array<VkScanEntry, 256> kTable = MakeVkScanTable();

class ProgramFolderLoader : public IInjectorLibraryLoader {
public:
    // A plain file name: the runtime looks in the program folder only, never on a search path.
    void* Load(const char* fileName) override { return LoadLibrary(fileName); }
    void* Find(void* module, const char* name) override {
        return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
    }
};

std::mutex g_loaderMutex;
IInjectorLibraryLoader* g_testLoader = nullptr;

// The lock covers only the choice of loader. The reference is used after it is released, so a test
// loader has to outlive every LoadInjector call that picked it up.
IInjectorLibraryLoader& Loader() {
    static ProgramFolderLoader folderLoader;
    std::lock_guard lock(g_loaderMutex);
    return g_testLoader ? *g_testLoader : folderLoader;
}

template <class T>
T Lookup(IInjectorLibraryLoader& loader, void* module, const char* name) {
    return reinterpret_cast<T>(loader.Find(module, name));
}

// Holds a critical section for the length of a scope, so that early returns and breaks in the
// table code still release it.
class Guard {
public:
    explicit Guard(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~Guard() { LeaveCriticalSection(&m_cs); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};

// The fixed pattern records, 32 bytes each, by record number.
constexpr BYTE kPatternRecords[4][32] = {
    {0x07, 0, 0, 0, 0x02},
    {0x07, 0, 0, 0, 0x02, 0x01, 0xFF},
    {0x07, 0, 0, 0, 0x02},
    {0x07, 0, 0, 0, 0x02, 0x23, 0x02},
};

// Going through intptr_t sign-extends the handle when pointers are 32 bits wide, so the drivers
// read the same 8-byte field in either build.
std::int64_t HandleValue(HANDLE h) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(h)); }

}  // namespace

const std::array<VkScanEntry, 256> kVkScanTable = kTable;

// Moves the E0 mark from bit 7 to bit 8: 0xC9 becomes 0x149, while 0x1E stays 0x1E.
int ScanByteToKeyCode(BYTE scan) { return scan < 0x80 ? scan : scan + 0x80; }

// Gives 0 both for a virtual key outside 0 to 255 and for one whose table entry is empty.
int VirtualKeyToKeyCode(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 255) return 0;
    return ScanByteToKeyCode(kTable[static_cast<std::size_t>(virtualKey)].scan);
}

// Pause (0x45) is sent by the keyboard as an E1 sequence starting with 1D, hence make code 0x1D
// here and flag 4 in KeyCodeToKeyFlags. Num Lock (0x145) gives plain 0x45. For other codes the
// mask drops the E0 mark, so 0x15B gives 0x5B.
int KeyCodeToMakeCode(int keyCode) {
    if (keyCode == 0x145) return 0x45;
    if (keyCode == 0x45) return 0x1D;
    return keyCode & 0xFF;
}

int KeyCodeToKeyFlags(int keyCode, int flags) {
    // This test has to precede the 0x100 test, which would otherwise mark Num Lock as an E0 key.
    if (keyCode == 0x145) return flags;
    if (keyCode == 0x45) return flags | 4;
    if (keyCode & 0x100) return flags | 2;
    return flags;
}

CInputInjector::CInputInjector() {
    InitializeCriticalSection(&m_buttonLock);
    InitializeCriticalSection(&m_hidLock);
    InitializeCriticalSection(&m_keyLock);
}

void CInputInjector::SetLibraryLoaderForTesting(IInjectorLibraryLoader* loader) {
    std::lock_guard lock(g_loaderMutex);
    g_testLoader = loader;
}

// Binds the first library, initialises it, then binds the second and creates the events. Each
// failed step returns at once, before m_ready is set at the end, so a first call that fails leaves
// IsReady false.
bool CInputInjector::LoadInjector() {
    IInjectorLibraryLoader& loader = Loader();
    void* inpulsar = loader.Load(PYR_INPULSAR_LIBRARY);
    if (!inpulsar) return false;
    m_inpulsar = inpulsar;
    // Pointers are collected in a copy, so one missing export leaves m_bound untouched instead of
    // half filled.
    Bound bound = m_bound;
    bool all = true;
#define PYR_BIND(name, params, args)                                                    \
    bound.name = Lookup<int(*) params>(loader, inpulsar, #name);                        \
    all = all && bound.name != nullptr;
    PYR_INPULSAR_ENTRY_POINTS(PYR_BIND)
#undef PYR_BIND
    if (!all) return false;
    m_bound = bound;
    if (m_bound.Init() <= 0) return false;

    void* wexorbit = loader.Load(PYR_WEXORBIT_LIBRARY);
    if (!wexorbit) return false;
    m_wexorbit = wexorbit;
    auto uniFunc = Lookup<int (*)(int)>(loader, wexorbit, "UniFunc");
    auto uniFunc2 = Lookup<int (*)(int, int, int)>(loader, wexorbit, "UniFunc2");
    if (!uniFunc || !uniFunc2) return false;
    m_bound.UniFunc = uniFunc;
    m_bound.UniFunc2 = uniFunc2;

    char name[64];
    for (int i = 0; i < kTertiaryCount; ++i) {
        std::snprintf(name, sizeof name, "%sTertiary_%02d", kEventPrefix, i + 1);
        // Auto-reset and initially clear: a signal releases one waiting thread and then clears
        // itself. The names count from 01 while the array counts from 0.
        m_tertiary[static_cast<std::size_t>(i)] = CreateEvent(nullptr, FALSE, FALSE, name);
    }
    for (int i = 0; i < kMainCount; ++i) {
        std::snprintf(name, sizeof name, "%sMain_%02d", kEventPrefix, i + 1);
        m_main[static_cast<std::size_t>(i)] = CreateEvent(nullptr, FALSE, FALSE, name);
    }
    for (int i = 0; i < kSecondCount; ++i) {
        std::snprintf(name, sizeof name, "%sSecond_%02d", kEventPrefix, i + 1);
        m_second[static_cast<std::size_t>(i)] = CreateEvent(nullptr, FALSE, FALSE, name);
    }
    m_ready = true;
    return true;
}

void CInputInjector::SetButtonSlot(int button, const RemapSlot& slot) {
    if (button < 0 || button >= 5) return;
    Guard g(m_buttonLock);
    m_buttonSlots[static_cast<std::size_t>(button)] = slot;
}

RemapSlot CInputInjector::GetButtonSlot(int button) {
    // An unknown button reads as a default slot, whose kind 0 means pass through.
    if (button < 0 || button >= 5) return {};
    Guard g(m_buttonLock);
    return m_buttonSlots[static_cast<std::size_t>(button)];
}

void CInputInjector::SetKeySlot(int key, const RemapSlot& slot) {
    if (key < 0 || key >= 2) return;
    Guard g(m_keyLock);
    m_keySlots[static_cast<std::size_t>(key)] = slot;
}

RemapSlot CInputInjector::GetKeySlot(int key) {
    if (key < 0 || key >= 2) return {};
    Guard g(m_keyLock);
    return m_keySlots[static_cast<std::size_t>(key)];
}

void CInputInjector::SetHidSlot(const RemapSlot& slot) {
    Guard g(m_hidLock);
    m_hidSlot = slot;
}

RemapSlot CInputInjector::GetHidSlot() {
    Guard g(m_hidLock);
    return m_hidSlot;
}

std::array<RemapEntry, 10> CInputInjector::GetButtonRemapTable() {
    Guard g(m_buttonLock);
    return m_buttonTable;
}

std::array<RemapEntry, 4> CInputInjector::GetKeyRemapTable() {
    Guard g(m_keyLock);
    return m_keyTable;
}

std::array<BYTE, CInputInjector::kHidBlockSize> CInputInjector::GetSecondRemapBlock() {
    Guard g(m_hidLock);
    return m_hidBlock;
}

void CInputInjector::BuildButtonRemapTable() {
    Guard g(m_buttonLock);
    // Entries 0 to 4 are the presses and 5 to 9 the releases of the same five buttons. Entry 7 is
    // the release of button 2, with source flag 0x0020.
    for (std::size_t i = 0; i < m_buttonTable.size(); ++i) {
        const std::size_t b = i % 5;
        const bool press = i < 5;
        RemapEntry& e = m_buttonTable[i];
        e.sourceCode = press ? kButtonDownFlags[b] : kButtonUpFlags[b];
        e.sourceFlags = 0;
        const RemapSlot& slot = m_buttonSlots[b];
        switch (slot.kind) {
        case 0:
            e.signal = 0;
            e.action = 0;
            break;
        case 1:
            e.signal = 0;
            e.action = 2;
            break;
        // The driver swallows the input and sets this entry's own event, so press and release can
        // be told apart: button 0 uses m_tertiary[0] for the press and m_tertiary[5] for the
        // release.
        case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 10:
            e.signal = 1;
            e.action = 2;
            e.eventHandle = HandleValue(m_tertiary[i]);
            break;
        case 9:
            // A target outside the five buttons would name no button flag: the entry stays as it was.
            if (slot.value < 5) {
                // The release is replaced along with the press, or the target button would stay
                // down. Target 3 gives 0x0040 in the press entry and 0x0080 in the release entry.
                e.signal = 0;
                e.action = 1;
                e.targetCode = press ? kButtonDownFlags[slot.value] : kButtonUpFlags[slot.value];
                e.targetFlags = 0;
            }
            break;
        default:
            break;
        }
    }
}

void CInputInjector::BuildKeyRemapTable() {
    Guard g(m_keyLock);
    for (std::size_t k = 0; k < m_keyTable.size(); ++k) {
        // Even entries are left Ctrl, odd ones the left Windows key; the first two are presses and
        // the last two releases. Entry 3 thus has make code 0x5B and flags 3, which is break plus
        // E0.
        const int code = (k % 2 == 0) ? 0x1D : 0x15B;
        RemapEntry& e = m_keyTable[k];
        e.sourceCode = static_cast<WORD>(KeyCodeToMakeCode(code));
        e.sourceFlags = static_cast<WORD>(KeyCodeToKeyFlags(code, k < 2 ? 0 : 1));
        const WORD kind = m_keySlots[k % 2].kind;
        if (kind == 0) {
            e.signal = 0;
            e.action = 0;
        } else if (kind == 1) {
            e.signal = 0;
            e.action = 2;
        } else if (kind >= 2 && kind <= 9) {
            e.signal = 1;
            e.action = 2;
            e.eventHandle = HandleValue(m_main[k]);
        }
    }
}

void CInputInjector::BuildSecondRemapBlock() {
    Guard g(m_hidLock);
    // Bytes 3 to 31 are cleared on each build, so event handles from an earlier kind do not
    // linger. Bytes 0 to 2 are set by the kind below, and keep their values for a kind above 9.
    std::fill(m_hidBlock.begin() + 3, m_hidBlock.begin() + 32, BYTE{0});
    // The records are stored in reverse: record 3 starts at byte 32 and record 0 at byte 128,
    // ending exactly at the block's 160 bytes.
    for (int r = 0; r < 4; ++r)
        std::copy(kPatternRecords[r], kPatternRecords[r] + 32, m_hidBlock.begin() + 32 + 32 * (3 - r));
    const WORD kind = m_hidSlot.kind;
    auto flags = [&](BYTE a, BYTE b, BYTE c) {
        m_hidBlock[0] = a;
        m_hidBlock[1] = b;
        m_hidBlock[2] = c;
    };
    if (kind == 0) {
        flags(0, 0, 0);
    } else if (kind == 1) {
        flags(0, 2, 0);
    } else if (kind >= 2 && kind <= 9) {
        flags(1, 1, 1);
        for (int i = 0; i < kSecondCount; ++i) {
            const std::int64_t v = HandleValue(m_second[static_cast<std::size_t>(i)]);
            // Writes each handle low byte first, the first at bytes 16 to 23 and the second at 24
            // to 31, just below the pattern records.
            for (int byte = 0; byte < 8; ++byte)
                m_hidBlock[static_cast<std::size_t>(16 + 8 * i + byte)] = static_cast<BYTE>(v >> (8 * byte));
        }
    }
}

int CInputInjector::WriteScale(double factor) {
    DWORD got = 0;
    DeviceIoControl(m_mouseFilter, IOCTL_MOUSE_FILTER_SET_SCALE, &factor, sizeof factor, nullptr, 0, &got, nullptr);
    return 0;
}

// The driver receives the factor rather than the index: preset 2 sends 0.25. An index outside 0 to
// 3 returns -1 and sends nothing.
int CInputInjector::WriteScalePreset(int index) {
    static constexpr double kPresets[4] = {1.0, 0.5, 0.25, 0.125};
    if (index < 0 || index > 3) return -1;
    double factor = kPresets[index];
    DWORD got = 0;
    DeviceIoControl(m_mouseFilter, IOCTL_MOUSE_FILTER_SET_SCALE_PRESET, &factor, sizeof factor, nullptr, 0, &got,
                    nullptr);
    return 0;
}

// The modifier goes down first and comes up last, so the key is pressed and released while it is
// held. It need not be Ctrl: function 13 passes the left Windows key.
void CInputInjector::CtrlCombination(int modifier, int key) {
    KeyDown(modifier, 1);
    KeyDown(key, 1);
    KeyUp(key, 1);
    KeyUp(modifier, 1);
}

void CInputInjector::RunShortcutFunction(int function) {
    constexpr int kLeftCtrl = 0xA2;
    // Virtual keys by function number, letters being their ASCII capitals: function 0 is Ctrl+X, 1
    // is Ctrl+C, 3 is Ctrl+Z.
    static constexpr int kCtrlKeys[9] = {0x58, 0x43, 0x56, 0x5A, 0x41, 0x46, 0x4E, 0x53, 0x4F};
    if (function >= 0 && function <= 8) {
        CtrlCombination(kLeftCtrl, kCtrlKeys[function]);
        return;
    }
    switch (function) {
    case 9:
    case 10:
        // Ctrl is held around a single wheel step, which many programs take as zoom; function 9
        // turns the wheel by -1 and 10 by 1.
        KeyDown(kLeftCtrl, 1);
        MouseWheel(function == 9 ? -1 : 1);
        KeyUp(kLeftCtrl, 1);
        break;
    case 11:
        UniFunc(0x202);
        break;
    case 12:
        UniFunc(0x201);
        break;
    case 13:
        CtrlCombination(0x5B, 0x44);
        break;
    case 14:
        LeftDown(1);
        LeftUp(1);
        // Keeps the two clicks apart yet well within the default Windows double-click time of 500
        // ms.
        Sleep(100);
        LeftDown(1);
        LeftUp(1);
        break;
    default:
        break;
    }
}

void CInputInjector::ReleaseAllInputs() {
    BackInKbClearStatus();
    LeftUp(1);
    RightUp(1);
    MiddleUp(1);
    Button4Up(1);
    Button5Up(1);
}

// Takes no lock itself. PlayMacro calls it with m_busyMutex held, so that the player copies three
// values belonging to one request.
void CInputInjector::SetMacroRequest(int type, int index, int stopType) {
    m_macroType = type;
    m_macroIndex = index;
    m_stopType = stopType;
}

// A nonzero flag also drops a request that is still waiting. A zero flag lets TakeMacroRequest go
// ahead with whatever request is stored.
void CInputInjector::SetStopRequest(int flag) {
    {
        std::lock_guard lock(m_busyMutex);
        m_stopRequest = flag;
        if (flag) {
            m_triggerHeld = 0;
            m_pending = false;  // a request not yet taken is cancelled with the macro
        }
    }
    m_busyChanged.notify_all();
}

void CInputInjector::SetBusy(int flag) {
    {
        std::lock_guard lock(m_busyMutex);
        m_busy = flag;
    }
    m_busyChanged.notify_all();
}

bool CInputInjector::PlayMacro(int type, int index, int stopType) {
    std::unique_lock lock(m_busyMutex);
    // One deadline is shared by the waits of all rounds, so going round the loop again does not
    // extend the time-out.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_handOverMs);
    for (;;) {
        // A request that the player has not taken yet goes first, so that none is overwritten.
        if (!m_busyChanged.wait_until(lock, deadline, [&] { return !m_pending; })) m_pending = false;
        if (!m_busy) break;
        // Asks the running macro to stop, then sleeps until FinishMacro or SetBusy clears busy.
        // Giving up at the deadline leaves the stop request set.
        m_stopRequest = 1;
        m_triggerHeld = 0;
        SetMacroRequest(type, index, stopType);
        m_busyChanged.notify_all();
        if (!m_busyChanged.wait_until(lock, deadline, [&] { return m_busy == 0 || m_pending; })) return false;
        // Pending here means another caller handed over its request while this one slept, so go
        // round again and let the player take that one first.
        if (!m_pending) break;
    }
    // Stored again because another PlayMacro call may have overwritten the three fields during the
    // wait.
    SetMacroRequest(type, index, stopType);
    m_triggerHeld = 0;
    m_pending = true;
    // Clearing the stop request is what ends the wait in TakeMacroRequest, so it happens under the
    // same lock that stored the request.
    m_stopRequest = 0;
    lock.unlock();
    m_busyChanged.notify_all();
    return true;
}

bool CInputInjector::TakeMacroRequest(MacroRequest* out, DWORD ms) {
    std::unique_lock lock(m_busyMutex);
    // An interruption wins over a waiting request, which stays stored for the next call. The flag
    // lasts until it is consumed here, so an interruption arriving before the wait begins is not
    // lost.
    if (!m_busyChanged.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_stopRequest == 0 || m_takeInterrupted; }) ||
        m_takeInterrupted) {
        m_takeInterrupted = false;
        return false;
    }
    // Pending turns into busy under one lock; otherwise PlayMacro could find neither set and
    // overwrite the request.
    m_pending = false;
    m_busy = 1;
    out->type = m_macroType;
    out->index = m_macroIndex;
    out->stopType = m_stopType;
    lock.unlock();
    m_busyChanged.notify_all();
    return true;
}

void CInputInjector::InterruptMacroWait() {
    {
        std::lock_guard lock(m_busyMutex);
        m_takeInterrupted = true;
    }
    m_busyChanged.notify_all();
}

void CInputInjector::FinishMacro() {
    {
        std::lock_guard lock(m_busyMutex);
        // With the stop request left clear, the next TakeMacroRequest would return at once and
        // play the same macro again.
        m_stopRequest = 1;
        m_triggerHeld = 0;
        m_busy = 0;
    }
    m_busyChanged.notify_all();
}

bool CInputInjector::IsRequestPending() {
    std::lock_guard lock(m_busyMutex);
    return m_pending;
}

void CInputInjector::Delay(DWORD ms) {
    // Rounds up to whole units: 0 ms gives none, 1 ms one and 16 ms two. The sum is done in 64
    // bits so that adding 14 cannot wrap for a very large ms.
    const DWORD units = static_cast<DWORD>((static_cast<unsigned long long>(ms) + 14) / 15);
    for (DWORD i = 0; i < units; ++i) Sleep(15);
}

// Generates one member function per listed entry point, returning 0 while its pointer is null.
// Entries of the first list are also bound by macro in LoadInjector, but those of the second are
// looked up there by hand, so a new one needs its own lookup.
#define PYR_DEFINE_WRAPPER(name, params, args) \
    int CInputInjector::name params { return m_bound.name ? m_bound.name args : 0; }
PYR_INPULSAR_ENTRY_POINTS(PYR_DEFINE_WRAPPER)
PYR_WEXORBIT_ENTRY_POINTS(PYR_DEFINE_WRAPPER)
#undef PYR_DEFINE_WRAPPER
