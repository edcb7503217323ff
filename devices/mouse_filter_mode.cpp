// The filter-driver mice keep no key assignments: the key list becomes mapping slots and driver remap
// tables, and three event threads perform a remapped input's function when its driver sets the event.
// Keys 13 to 15 are options inside the sensor.
#include <string>

#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "devices/assignment_codes.h"
#include "devices/korvane_mouse_device.h"
#include "platform/drivers/filter_device.h"
#include "platform/log/log.h"

namespace {

// Key code injected for each consumer-key row.
constexpr int kConsumerMakeCodes[18] = {0x16D, 0x122, 0x124, 0x110, 0x119, 0x12E, 0x130, 0x120, 0x132,
                                        0x167, 0x168, 0x16A, 0x169, 0x166, 0x165, 0x16B, 0x121, 0x16C};

// These numbers pick both the slots that CompileKeyAssignments fills and the driver table that
// SendDriverTable sends. IsEventThreadRunning compares with 0 and 1 as literals, so a renumbering
// has to reach it too.
constexpr int kGroupButtons = 0;
constexpr int kGroupKeys = 1;
constexpr int kGroupHid = 2;

// Bounds the values read from the game mode files as well as those given to SetSensorOption; 0 to
// 28 are accepted, both ends included.
constexpr int kMaxSensorOption = 28;

// Has to name the same PIDs as SensorOptionList. A PID listed only here would get the default
// options written to its sensor without its game mode file ever being read.
bool IsFilterPid(USHORT pid) { return pid == 0x1193 || pid == 0x1204 || pid == 0x1210; }

const char* SensorOptionList(USHORT pid) {
    switch (pid) {
    case 0x1193: return "KeyValueList";
    case 0x1210: return "KeyValueList1";
    case 0x1204: return "KeyValueList2";
    default: return nullptr;
    }
}

// The order is that of the registers the values end up in: SetReg11Low5, SetReg12Low5,
// SetReg17Low5. ResetGameModeToDefault repeats the first two as literals, so a change here belongs
// there as well.
std::array<int, 3> DefaultSensorOptions(USHORT pid) {
    if (pid == 0x1193) return {10, 9, 7};
    return {8, 9, 7};
}

// The fallback -1 lies outside the range and so marks a refused value. 0 passes this test, and the
// callers differ on it: GameModeSensorOptions keeps its default for a 0, ResetGameModeToDefault
// takes the 0 as it is.
bool ValidSensorOption(const Json::Value& v) { return v.isInt() && JsonAsIntIn(v, 0, kMaxSensorOption, -1) >= 0; }

// Slot index of key list entry i: entries 3 and 4 (forward and back) change places.
int SlotIndex(int i) { return i == 3 ? 4 : i == 4 ? 3 : i; }

// Explicit button bits; anything else is no button.
int ButtonOfBit(int data1) {
    // The whole byte is compared, so a combination such as 0x03 is -1 and not the lower of its two
    // buttons.
    switch (data1) {
    case 0x01: return 0;
    case 0x02: return 1;
    case 0x04: return 2;
    case 0x08: return 3;
    case 0x10: return 4;
    default: return -1;
    }
}

// What a key assignment makes of a slot. Returns false when the slot stays as it is.
bool CompileSlot(const KeyListEntry& e, int group, bool hidSlot, RemapSlot& slot) {
    // The slot comes in holding its present contents, and a branch writes only the fields its kind
    // needs; the others keep their old values. RunSlotAction reads extra for kinds 2, 4 and 10
    // only, so a leftover extra does not disturb the actions of the other kinds.
    const std::uint8_t type = e.type, d1 = e.data1, d2 = e.data2;
    switch (type) {
    case 0x00:
    case 0x20: {
        // First the plain case: one row that matches both bytes is a single key, and extra is
        // cleared so that a second key from an earlier assignment is not pressed along with it.
        // The row's b1 is not compared in this pass.
        for (const CodeRow& row : KeyAssignTable)
            if (row.b2 == d1 && row.b3 == d2) {
                slot.kind = 2;
                slot.extra = 0;
                slot.value = static_cast<DWORD>(VirtualKeyToKeyCode(row.first & 0xFF));
                return true;
            }
        bool changed = false;
        // No single row matched both bytes, so they are looked up apart: a row with a nonzero b2
        // supplies extra, a row with only b3 supplies value. With d1 = 2 and d2 = 4, a row of b2
        // 2, b3 0 gives extra and a row of b2 0, b3 4 gives value. Without a break the last
        // matching row wins, and a half that no row supplies keeps what the slot held.
        for (const CodeRow& row : KeyAssignTable) {
            if (row.b1 != type || !(row.b2 == d1 || row.b3 == d2)) continue;
            if (row.b2 != 0) {
                slot.kind = 2;
                slot.extra = static_cast<DWORD>(VirtualKeyToKeyCode(row.first & 0xFF));
                changed = true;
            } else if (row.b3 != 0) {
                slot.kind = 2;
                slot.value = static_cast<DWORD>(VirtualKeyToKeyCode(row.first & 0xFF));
                changed = true;
            }
        }
        return changed;
    }
    case 0x10: {
        const int button = ButtonOfBit(d1);
        if (button < 0) return false;
        slot.kind = 9;
        slot.value = static_cast<DWORD>(button);
        return true;
    }
    // Kind 0 has no case in RunSlotAction, so the event thread does nothing for these types.
    // Returning true still matters: it makes the caller store the slot and so replaces the former
    // assignment.
    case 0x11: case 0x12: case 0x13: case 0x15: case 0x16:
    case 0x40: case 0x50: case 0x60: case 0xB0: case 0xC0:
        slot.kind = 0;
        return true;
    case 0x14:
        slot.kind = 8;
        slot.value = 14;
        return true;
    case 0x21:
        return false;
    // The row number itself becomes the slot's value. For kind 7 RunSlotAction uses it as an index
    // into kConsumerMakeCodes, so that array and ConsumerKeyTable must keep the same order; for
    // kind 8 it is the number given to RunShortcutFunction.
    case 0x22:
    case 0x30: {
        int found = -1;
        auto scan = [&](const auto& table) {
            for (int r = 0; r < static_cast<int>(table.size()); ++r)
                if (table[static_cast<std::size_t>(r)].b2 == d1 && table[static_cast<std::size_t>(r)].b3 == d2) {
                    found = r;
                    if (group == kGroupButtons) break;  // buttons take the first match, keys and HID the last
                }
        };
        if (type == 0x22) scan(ShortcutTable);
        else scan(ConsumerKeyTable);
        if (found < 0) return false;
        slot.kind = type == 0x22 ? 8 : 7;
        slot.value = static_cast<DWORD>(found);
        return true;
    }
    // The table only decides whether the assignment is known. Whichever row matches, the slot gets
    // the same function number 13.
    case 0x23:
        for (const CodeRow& row : MouseFunctionTable)
            if (row.b1 == type && row.b2 == d1 && row.b3 == d2) {
                slot.kind = 8;
                slot.value = 13;
                return true;
            }
        return false;
    // Value is the macro's number. Extra means something different for each kind: for kind 4 it is
    // the stop type that RunSlotAction and StartMacro act on, for kind 10 the player takes it as
    // the number of passes.
    case 0x70:
    case 0x71:
        slot.kind = type == 0x70 ? 4 : 10;
        slot.value = d1;
        slot.extra = d2;
        return true;
    case 0xA0:
        if (d1 != 0) return false;
        slot.kind = 1;
        return true;
    default:
        slot.kind = hidSlot ? 0 : 1;
        return true;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
int CKorvaneMouseDevice::CompileKeyAssignments(const std::vector<KeyListEntry>& keys) {
    return CompileKeyAssignments(keys, clickedKeyGroup);
}

// Only entries whose slot belongs to the group are compiled: 0 to 4 are the buttons, 10 and 11
// become key slots 0 and 1, and 12 is the HID slot. Entries 5 to 9 and 13 to 15 reach no slot. For
// example, entry 3 of the button group goes to button slot 4. A short list leaves the remaining
// slots alone, and the result is 1 in every case.
int CKorvaneMouseDevice::CompileKeyAssignments(const std::vector<KeyListEntry>& keys, int group) {
    const int n = static_cast<int>(std::min<std::size_t>(keys.size(), 16));
    for (int i = 0; i < n; ++i) {
        const int u = SlotIndex(i);
        const KeyListEntry& e = keys[static_cast<std::size_t>(i)];
        if (group == kGroupButtons && u < 5) {
            // A copy is changed and stored only when CompileSlot accepts the entry, so an
            // assignment it refuses leaves the former function in force.
            RemapSlot slot = injector.GetButtonSlot(u);
            if (CompileSlot(e, group, false, slot)) injector.SetButtonSlot(u, slot);
        } else if (group == kGroupKeys && (u == 10 || u == 11)) {
            RemapSlot slot = injector.GetKeySlot(u - 10);
            if (CompileSlot(e, group, false, slot)) injector.SetKeySlot(u - 10, slot);
        } else if (group == kGroupHid && u == 12) {
            RemapSlot slot = injector.GetHidSlot();
            if (CompileSlot(e, group, true, slot)) injector.SetHidSlot(slot);
        }
    }
    return 1;
}

// The active game mode's values, read only from files that name it safely; the PID's defaults stand
// for every value that is missing, 0 or outside the option range.
std::array<int, 3> CKorvaneMouseDevice::GameModeSensorOptions() {
    std::array<int, 3> values = DefaultSensorOptions(Pid());
    const char* list = SensorOptionList(Pid());
    if (!list) return values;
    const std::string folder = GetUserDataFolder().GetData();
    const Json::Value config = CJsonFile::Load(folder + "brenx_gm_7604.config");
    if (config.isNull() || !config.isObject()) return values;
    const Json::Value& modes = JsonArray(config, "gamemodeinfo");
    const Json::Value& index = JsonMember(config, "GmHardwareSelectIndex");
    // With an empty mode list the upper bound is -1 and no index can fit, so the defaults are
    // returned just as for an index that is missing or not a number.
    const int selected = index.isInt() ? JsonAsIntIn(index, 0, static_cast<int>(modes.size()) - 1, -1) : -1;
    if (selected < 0) return values;
    const std::string uuid = JsonStringOnly(JsonAt(modes, static_cast<Json::ArrayIndex>(selected)), "game_uuid");
    // The uuid comes out of a file and is about to become part of a path, so it has to pass this
    // test before the next Load.
    if (!IsSafeFileToken(uuid)) {
        PYR_LOG_WARNING("mouse: game mode of the filter-driver mouse has no usable game_uuid");
        return values;
    }
    const Json::Value game = CJsonFile::Load(folder + uuid + ".json");
    if (game.isNull() || !game.isObject() || !game[list].isArray()) return values;
    for (Json::ArrayIndex v = 0; v < 3; ++v) {
        // Reading past the end of a constant JSON array gives null, so a list of fewer than three
        // entries simply leaves the later defaults. The isObject test comes first because looking
        // up a member by name is an error on a number or a string.
        const Json::Value& entry = game[list][v];
        const Json::Value& value = entry.isObject() ? entry["value"] : Json::Value::nullSingleton();
        if (!ValidSensorOption(value)) {
            if (!value.isNull()) PYR_LOG_WARNING("mouse: sensor option out of range refused");
            continue;
        }
        if (JsonAsInt(value) != 0) values[v] = JsonAsInt(value);
    }
    return values;
}

// Key 0, 1 or 2 stands for register 11, 12 or 17. Arguments out of range and PIDs without sensor
// options are dropped silently. A 0 is written as given, unlike a 0 from a game mode file. Key and
// value are captured by copy, so the queued call does not depend on this function's locals.
void CKorvaneMouseDevice::SetSensorOption(int key, int value) {
    if (value < 0 || value > kMaxSensorOption || !IsFilterPid(Pid()) || key < 0 || key > 2) return;
    QueueDriverCalls("", [key, value](CSensorRegisterPort& port, CInputInjector&) {
        switch (key) {
        case 0: return port.SetReg11Low5(value);
        case 1: return port.SetReg12Low5(value);
        default: return port.SetReg17Low5(value);
        }
    });
}

// 1 when the group's table reached its driver.
int CKorvaneMouseDevice::SendDriverTable(int group) {
    DWORD got = 0;
    BOOL ok = FALSE;
    switch (group) {
    case kGroupButtons: {
        // The table must be built anew from the slots before it is fetched, or the driver would be
        // sent the state from before the last slot change. The other two groups follow the same
        // order.
        injector.BuildButtonRemapTable();
        const auto table = injector.GetButtonRemapTable();
        ok = DeviceIoControl(injector.GetMouseFilterHandle(), IOCTL_MOUSE_FILTER_SET_REMAP, table.data(),
                             sizeof table, nullptr, 0, &got, nullptr);
        break;
    }
    case kGroupKeys: {
        injector.BuildKeyRemapTable();
        const auto table = injector.GetKeyRemapTable();
        ok = DeviceIoControl(injector.GetKeyboardFilterHandle(), IOCTL_KEYBOARD_FILTER_SET_REMAP, table.data(),
                             sizeof table, nullptr, 0, &got, nullptr);
        break;
    }
    // This group's block goes through the sensor port's handle, whereas the button and key tables
    // use handles of the injector.
    case kGroupHid: {
        injector.BuildSecondRemapBlock();
        const auto block = injector.GetSecondRemapBlock();
        ok = DeviceIoControl(sensorPort.GetHandle(), IOCTL_HID_FILTER_SET_PATTERNS, block.data(), sizeof block,
                             nullptr, 0, &got, nullptr);
        break;
    }
    default: return 0;
    }
    return ok ? 1 : 0;
}

// On the device's worker (or in a synchronous operation): the slots, the tables and the event threads
// belong to whichever thread runs the device's driver calls.
int CKorvaneMouseDevice::WriteFilterKeyTable(const std::vector<KeyListEntry>& keys, int group) {
    if (IsFilterPid(Pid())) {
        const std::array<int, 3> values = GameModeSensorOptions();
        sensorPort.SetReg11Low5(values[0]);
        sensorPort.SetReg12Low5(values[1]);
        sensorPort.SetReg17Low5(values[2]);
    }
    // All three threads are stopped before a slot changes, so none can perform a half-updated
    // assignment, and they start again even when the driver refused the table. The restart also
    // gives each a fresh EventThreadState, which forgets a toggled macro. The result speaks for
    // the table alone, not for the sensor registers.
    StopMouseFilterThread();
    StopKeyboardFilterThread();
    StopHidFilterThread();
    CompileKeyAssignments(keys, group);
    const int sent = SendDriverTable(group);
    StartMouseFilterThread();
    StartKeyboardFilterThread();
    StartHidFilterThread();
    return sent;
}

void CKorvaneMouseDevice::ResetGameModeToDefault() {
    // The factory file of the program; the user folder has no such file.
    int third = 0;
    // Three outcomes for the third option: a valid value is taken over, 0 included; a present but
    // invalid one, such as 40, becomes the default 7; and with no file, list or value it stays 0.
    if (const char* list = SensorOptionList(Pid())) {
        const Json::Value factory = CJsonFile::Load(std::string(GetDefaultDataFolder().GetData()) + "DefaultGame.json");
        if (!factory.isNull() && factory.isObject() && factory[list].isArray()) {
            const Json::Value& entry = factory[list][2];
            const Json::Value& value = entry.isObject() ? entry["value"] : Json::Value::nullSingleton();
            if (ValidSensorOption(value)) third = JsonAsInt(value);
            else if (!value.isNull()) third = DefaultSensorOptions(Pid())[2];
        }
    }
    const bool sensorKeys = IsFilterPid(Pid());
    const int first = Pid() == 0x1193 ? 10 : 8;
    // Everything that depends on the PID or the file is worked out beforehand and captured by
    // copy; the slots, tables and threads are touched only inside the queued call. Each group is
    // emptied, sent and its thread restarted before the next one begins.
    QueueDriverCalls("", [this, sensorKeys, first, third](CSensorRegisterPort& port, CInputInjector& in) {
        for (int b = 0; b < 5; ++b) in.SetButtonSlot(b, RemapSlot{});
        SendDriverTable(kGroupButtons);
        StopMouseFilterThread();
        StartMouseFilterThread();
        for (int k = 0; k < 2; ++k) in.SetKeySlot(k, RemapSlot{});
        SendDriverTable(kGroupKeys);
        StopKeyboardFilterThread();
        StartKeyboardFilterThread();
        in.SetHidSlot(RemapSlot{});
        SendDriverTable(kGroupHid);
        StopHidFilterThread();
        StartHidFilterThread();
        if (sensorKeys) {
            port.SetReg11Low5(first);
            port.SetReg12Low5(9);
            port.SetReg17Low5(third);
        }
        port.SetLightMode(1);
        port.SetReg9Top3(2);
        // The queued call reports the result of this last write alone; those of the tables and the
        // other registers are not passed on.
        return port.SetReg9Top3(1);
    });
}

// ---------------------------------------------------------------------------------------------
// Event threads. Each waits on its stop event together with its driver's events, so that a stop ends it
// at once and it is joined; nothing is ever killed while it holds its slots' lock.
WorkerThreadSlot& CKorvaneMouseDevice::EventThreadSlot(EventSource source) {
    switch (source) {
    case EventSource::Mouse: return mouseFilterThread;
    case EventSource::Keyboard: return keyboardFilterThread;
    default: return hidFilterThread;
    }
}

bool CKorvaneMouseDevice::IsEventThreadRunning(int group) const {
    const WorkerThreadSlot& s = group == 0 ? mouseFilterThread : group == 1 ? keyboardFilterThread : hidFilterThread;
    return s.HasThread();
}

void CKorvaneMouseDevice::StartEventThread(EventSource source) {
    WorkerThreadSlot& slot = EventThreadSlot(source);
    // The old thread has to be gone before the slot is prepared again, so that two threads never
    // serve the same driver events. If Prepare fails, the source is left without a thread.
    StopEventThread(source);
    if (!slot.Prepare(this)) return;
    slot.SetName("filter " + PidText());
    slot.Start([this, source](WorkerThreadRecord* record) { return GameModeFilterThread(record, source); });
}

void CKorvaneMouseDevice::StopEventThread(EventSource source) {
    WorkerThreadSlot& slot = EventThreadSlot(source);
    if (!slot.HasThread() && !slot.StopEvent()) return;
    if (!slot.Stop(kFilterThreadStopMs)) PYR_LOG_WARNING("mouse: a filter event thread did not end in time");
    slot.Close();
}

void CKorvaneMouseDevice::StartMouseFilterThread() { StartEventThread(EventSource::Mouse); }
void CKorvaneMouseDevice::StopMouseFilterThread() { StopEventThread(EventSource::Mouse); }
void CKorvaneMouseDevice::StartKeyboardFilterThread() { StartEventThread(EventSource::Keyboard); }
void CKorvaneMouseDevice::StopKeyboardFilterThread() { StopEventThread(EventSource::Keyboard); }
void CKorvaneMouseDevice::StartHidFilterThread() { StartEventThread(EventSource::Hid); }
void CKorvaneMouseDevice::StopHidFilterThread() { StopEventThread(EventSource::Hid); }

DWORD CKorvaneMouseDevice::GameModeFilterThread(WorkerThreadRecord* record, EventSource source) {
    const HANDLE stop = record->stopEvent;
    // Handle 0 is the stop event; then the driver's events in their order, n = index - 1.
    std::vector<HANDLE> handles{stop};
    // Together with the stop event the count must not exceed 64, the most handles
    // WaitForMultipleObjects accepts.
    int count = 0;
    switch (source) {
    case EventSource::Mouse: count = CInputInjector::kTertiaryCount; break;
    case EventSource::Keyboard: count = CInputInjector::kMainCount; break;
    case EventSource::Hid: count = CInputInjector::kSecondCount; break;
    }
    for (int n = 0; n < count; ++n) {
        const HANDLE h = source == EventSource::Mouse      ? injector.TertiaryEvent(n)
                         : source == EventSource::Keyboard ? injector.MainEvent(n)
                                                           : injector.SecondEvent(n);
        if (!h) {  // without the libraries no event exists and none is ever set
            handles.resize(1);
            break;
        }
        handles.push_back(h);
    }
    // Lives as long as the thread, so a macro's stop type and toggle are remembered from one event
    // to the next but not across a restart.
    EventThreadState state;
    for (;;) {
        // When several handles are signalled the lowest index is returned, so the stop event at
        // index 0 wins over any driver event that is also pending.
        const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, INFINITE);
        if (r == WAIT_OBJECT_0) return 0;
        // A failing wait returns at once; pausing up to a second on the stop event keeps the loop
        // from spinning and still lets a stop through.
        if (r == WAIT_FAILED) {
            if (WaitForSingleObject(stop, 1000) == WAIT_OBJECT_0) return 0;
            continue;
        }
        if (r <= WAIT_OBJECT_0 || r >= WAIT_OBJECT_0 + handles.size()) continue;
        const int n = static_cast<int>(r - WAIT_OBJECT_0) - 1;
        switch (source) {
        // Events 0 to 4 are presses and the following ones releases of the same five buttons: n =
        // 7 is the release of slot 2. The lock is held for the whole action, including any wait in
        // StartMacro, so whoever needs it waits that long.
        case EventSource::Mouse: {
            EnterCriticalSection(&injector.ButtonLock());
            RunSlotAction(source, injector.GetButtonSlot(n % 5), n < 5, state, stop);
            LeaveCriticalSection(&injector.ButtonLock());
            break;
        }
        case EventSource::Keyboard: {
            EnterCriticalSection(&injector.KeyLock());
            RunSlotAction(source, injector.GetKeySlot(n % 2), n < 2, state, stop);
            LeaveCriticalSection(&injector.KeyLock());
            break;
        }
        case EventSource::Hid: {
            EnterCriticalSection(&injector.HidLock());
            RunSlotAction(source, injector.GetHidSlot(), n == 0, state, stop);
            LeaveCriticalSection(&injector.HidLock());
            break;
        }
        }
    }
}

void CKorvaneMouseDevice::RunSlotAction(EventSource source, const RemapSlot& slot, bool press, EventThreadState& state,
                                        HANDLE stop) {
    switch (slot.kind) {
    case 2: {
        // The two keys are nested: extra goes down first and comes up last, so the main key is
        // pressed and released while extra is held. An extra of 0 means there is none.
        const int code = static_cast<int>(slot.value), extra = static_cast<int>(slot.extra);
        if (press) {
            if (extra) injector.KbdWinMakeCodeSingle(extra, 0);
            injector.KbdWinMakeCodeSingle(code, 0);
        } else {
            injector.KbdWinMakeCodeSingle(code, 1);
            if (extra) injector.KbdWinMakeCodeSingle(extra, 1);
        }
        break;
    }
    case 4:
        // On release the stop type of the macro last started by this thread decides, not the slot.
        // Type 3 sets the stop request, which the player obeys within the pass. Type 1 sets the
        // trigger flag, which ends the macro once its pass is complete: despite its name, a flag
        // of 1 means finish.
        if (press) StartMacro(source, slot, state, stop);
        else if (state.lastStopType == 3) injector.SetStopRequest(1);
        else if (state.lastStopType == 1) injector.SetTriggerHeld(1);
        break;
    case 7:
        if (slot.value < 18) injector.KbdWinMakeCodeSingle(kConsumerMakeCodes[slot.value], press ? 0 : 1);
        break;
    case 8:
        if (press) injector.RunShortcutFunction(static_cast<int>(slot.value));
        break;
    case 9:
        // The mouse filter replaces a button by the other itself.
        if (source == EventSource::Mouse) break;
        switch (slot.value) {
        case 0: press ? injector.LeftDown(1) : injector.LeftUp(1); break;
        case 1: press ? injector.RightDown(1) : injector.RightUp(1); break;
        case 2: press ? injector.MiddleDown(1) : injector.MiddleUp(1); break;
        case 3: press ? injector.Button4Down(1) : injector.Button4Up(1); break;
        case 4: press ? injector.Button5Down(1) : injector.Button5Up(1); break;
        default: break;
        }
        break;
    case 10:
        if (press) StartMacro(source, slot, state, stop);
        break;
    default: break;
    }
}

// A press either starts a macro or ends a toggled one (stop type 2). On the mouse, pressing a
// different macro ends the toggled one and starts the new one in the same press; for keyboard and
// HID the ending press does nothing more, and the new macro needs another.
void CKorvaneMouseDevice::StartMacro(EventSource source, const RemapSlot& slot, EventThreadState& state, HANDLE stop) {
    const int code = static_cast<int>(slot.value);
    const int extra = static_cast<int>(slot.extra);
    const int type = slot.kind;
    // Waits for the player to let go, but never past a stop of this thread.
    auto waitIdle = [&] {
        // The stop event doubles as the 1 ms pause. Without it a stop could not end this thread
        // while the player is busy, and the slot lock would stay held.
        while (injector.IsBusy() && WaitForSingleObject(stop, 1) == WAIT_TIMEOUT) {
        }
    };
    // Clears the flag that an earlier release or toggle left at 1. Otherwise a repeating macro of
    // stop type 1 or 2 would end after its first pass.
    auto play = [&] {
        injector.PlayMacro(type, code, extra);
        injector.SetTriggerHeld(0);
    };
    if (source != EventSource::Mouse) {
        if (type == 10) {
            injector.PlayMacro(10, code, extra);
        } else if (state.lastStopType == 2 && !state.toggleOff) {
            // With stop type 2 the first press plays, the second lands here and lets the running
            // pass finish, and the third plays again because toggleOff is now set.
            state.toggleOff = true;
            injector.SetTriggerHeld(1);
        } else {
            state.lastStopType = static_cast<WORD>(extra);
            play();
            state.toggleOff = false;
        }
        return;
    }
    // For a kind 10 slot the toggle counts only while the player is busy; for kind 4 it counts
    // even if the macro has already ended.
    const bool toggledLast = state.lastStopType == 2 && !state.toggleOff;
    if (type == 4 ? toggledLast : (toggledLast && injector.IsBusy())) {
        state.toggleOff = true;
        injector.SetTriggerHeld(1);  // the toggled macro ends after its pass
        if (code != injector.GetMacroIndex()) {
            waitIdle();
            state.lastStopType = static_cast<WORD>(extra);
            // After a kind 10 macro toggleOff stays set, so the next press takes the plain start
            // below and does not mistake a pass count of 2 for the toggle type.
            if (type == 4) state.toggleOff = false;
            play();
        }
        return;
    }
    state.lastStopType = static_cast<WORD>(extra);
    state.toggleOff = false;
    play();
}
