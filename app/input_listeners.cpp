// The three listeners of the host channels' input interfaces (worker slots 3 to 5): each report's code
// becomes a main-window timer or message.
#include "device_io/main_messages.h"
#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace {

inline constexpr DWORD kClosedPollMs = 50;  // without an event to sleep on
inline constexpr int kFirstListenerSlot = 3, kListenerSlots = 3;

}  // namespace

void CMainWnd::StopAllWorkerSlots() {
    // The stop first, then the abort: a listener that the abort finds between two reads sees the stop.
    for (int i = kFirstListenerSlot; i < kFirstListenerSlot + kListenerSlots; ++i) workerSlots[i].SignalStop();
    CDeviceCommandChannel* listened[kListenerSlots] = {&mouseInputChannel, &secondMouseInputChannel, &keyboardInputChannel};
    for (CDeviceCommandChannel* c : listened) SetEvent(c->wiredInterface.GetAbortEvent());
    StopWorkerSlots(workerSlots, kWorkerSlotCount, 1000);
    // An abort that no read took must not end the next one.
    for (CDeviceCommandChannel* c : listened) WaitForSingleObject(c->wiredInterface.GetAbortEvent(), 0);
}

DWORD CMainWnd::KeyboardEventListener(WorkerThreadRecord* record) {
    auto* self = static_cast<CMainWnd*>(record->owner);
    return RunEventListener(record, self->keyboardInputChannel, kKindKeyboard, 50);
}

DWORD CMainWnd::MouseEventListener(WorkerThreadRecord* record) {
    auto* self = static_cast<CMainWnd*>(record->owner);
    return RunEventListener(record, self->mouseInputChannel, kKindMouse, 50);
}

DWORD CMainWnd::SecondMouseEventListener(WorkerThreadRecord* record) {
    auto* self = static_cast<CMainWnd*>(record->owner);
    return RunEventListener(record, self->secondMouseInputChannel, kKindMouse, 100);
}

DWORD CMainWnd::RunEventListener(WorkerThreadRecord* record, CDeviceCommandChannel& channel, int kind, UINT readBackMs) {
    int scenario = 0;
    // A closed channel is slept through until it opens, which sets this event, or the stop.
    const HANDLE opened = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (opened) channel.open.AddOpenWake(opened);
    const DWORD result = RunWorkerLoop(*record, [&] {
        if (!channel.IsOpen()) {
            const HANDLE waits[2] = {record->stopEvent, opened};
            if (opened) WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            else SleepOrStop(kClosedPollMs);
            return;
        }
        CHidDevice& dev = channel.wiredInterface;
        DWORD got = 0;
        const DWORD length = dev.GetCaps().inputReportByteLength;
        // The read waits for a report: a stop of the listener aborts it, and a close of the channel too.
        if (length == 0 || !dev.ReadHidReport(dev.GetInputReportBuffer(), length, &got, INFINITE)) return;
        UnpackHidReport(dev.GetInputReportBuffer(), got, hid::ReportType::Input, dev.GetInputEntries(),
                        dev.GetInputEntryCount(), dev.GetPreparsedData());
        USHORT code = 0;
        if (dev.GetInputEntryCount() > 0) {
            const HidDataEntry& e = dev.GetInputEntries()[0];
            if (e.isButton) code = e.button.maxUsages > 0 && e.button.usages ? e.button.usages[0] : 0;
            else code = e.value.usage ? static_cast<USHORT>(e.value.value) : 0;
        }
        if (kind == kKindKeyboard) {
            if (code == 0x401) ::SetTimer(mainWindowHandle, TIMER_KEYBOARD_PROFILE_READ, 50);
            else if (code >= 0x500 && code <= 0x5FF) ::SendMessage(mainWindowHandle, UWM_KEYBOARD_KEY_EVENT_MSG, code - 0x500, 1);
            else if (code >= 0x600 && code <= 0x6FF) ::SendMessage(mainWindowHandle, UWM_KEYBOARD_KEY_EVENT_MSG, code - 0x600, 2);
            return;
        }
        switch (code) {
        case 0x401: ::SetTimer(mainWindowHandle, TIMER_MOUSE_PROFILE_READ, readBackMs); break;
        case 0x404:
            ::PostMessage(mainWindowHandle, UWM_SMARTEYES_SCENARIO_MSG, static_cast<WPARAM>(scenario), 0);
            scenario = (scenario + 1) % 4;
            break;
        case 0x408: ::SendMessage(mainWindowHandle, UWM_CORRECT_FAILED_MSG, 0, 0); break;
        case 0x409: ::SendMessage(mainWindowHandle, UWM_CORRECT_DONE_MSG, 0, 0); break;
        default: break;
        }
    });
    if (opened) {
        channel.open.RemoveOpenWake(opened);
        CloseHandle(opened);
    }
    return result;
}
