// The filter-driver mouse's macro player: one thread that plays the macro the event threads hand over
// through the injector, pass after pass as its play type and stop type say. It idles until a request
// comes, checks the stop request after every event (and while it waits), and ends cooperatively when
// its stop event is set, releasing what the macro held.
#include "devices/korvane_mouse_device.h"
#include "platform/log/log.h"
#include "platform/win/time.h"

namespace {

// The player sleeps until a macro is handed over or it is stopped (which interrupts the wait); the
// bound is a safety net only.
constexpr DWORD kIdleWaitMs = 5000;
// One delay unit: the player waits in units of this many milliseconds, (ms + 14) / 15 of them.
constexpr DWORD kDelayUnitMs = 15;

}  // namespace

void CKorvaneMouseDevice::StartMacroPlayThread() {
    StopMacroPlayThread();
    if (!macroPlayThread.Prepare(this)) return;
    macroPlayThread.SetName("macro " + PidText());
    macroPlayThread.Start([this](WorkerThreadRecord* record) { return MacroPlayThread(record); });
}

void CKorvaneMouseDevice::StopMacroPlayThread() {
    if (!macroPlayThread.StopEvent()) return;
    // The stop first, then the interrupt: the player's loop sees the stop once its wait ends.
    SetEvent(macroPlayThread.StopEvent());
    injector.InterruptMacroWait();
    if (!macroPlayThread.Stop(kFilterThreadStopMs)) PYR_LOG_WARNING("mouse: the macro player did not end in time");
    macroPlayThread.Close();
}

// The same units as CInputInjector::Delay, cut short by a stop of the thread or a stop request.
// False when cut short.
bool CKorvaneMouseDevice::MacroDelay(DWORD ms, HANDLE stop) {
    const DWORD units = static_cast<DWORD>((static_cast<unsigned long long>(ms) + kDelayUnitMs - 1) / kDelayUnitMs);
    for (DWORD i = 0; i < units; ++i) {
        if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0 || injector.GetStopRequest()) return false;
        Sleep(kDelayUnitMs);
    }
    return true;
}

// One pass over the events; false when a stop ended it.
bool CKorvaneMouseDevice::PlayMacroPass(const std::vector<MacroEvent>& events, HANDLE stop) {
    for (const MacroEvent& e : events) {
        const int kind = e.type & 0x7F;
        const bool press = (e.type & 0x80) != 0;
        const int c = MacroEventToKeyCode(static_cast<std::uint16_t>(kind), e.code);
        if (kind == 1) {
            switch (c) {
            case 0x201: press ? injector.LeftDown(1) : injector.LeftUp(1); break;
            case 0x204: press ? injector.RightDown(1) : injector.RightUp(1); break;
            case 0x207: press ? injector.MiddleDown(1) : injector.MiddleUp(1); break;
            case 8: press ? injector.Button4Down(1) : injector.Button4Up(1); break;
            case 16: press ? injector.Button5Down(1) : injector.Button5Up(1); break;
            default: break;
            }
        } else if (kind == 9 || kind == 10) {
            injector.KbdWinMakeCodeSingle(c, press ? 0 : 1);
        }
        const bool waited = MacroDelay(static_cast<DWORD>(e.delayLow | e.delayHigh << 8), stop);
        if (!waited || injector.GetStopRequest() || WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
            injector.ReleaseAllInputs();
            return false;
        }
    }
    return true;
}

DWORD CKorvaneMouseDevice::MacroPlayThread(WorkerThreadRecord* record) {
    const HANDLE stop = record->stopEvent;
    int passes = 1;
    while (WaitForSingleObject(stop, 1) == WAIT_TIMEOUT) {
        CInputInjector::MacroRequest request;
        if (!injector.TakeMacroRequest(&request, kIdleWaitMs)) continue;
        const std::vector<MacroEvent> events = LoadMacroEvents(request.index);
        if (request.type == 4) passes = 1;
        else if (request.type == 10) passes = request.stopType;
        for (int p = 0; p < passes;) {
            if (!PlayMacroPass(events, stop) || injector.GetStopRequest()) break;
            if (request.type == 4) {
                if (request.stopType == 0) ++p;
                else if ((request.stopType == 1 || request.stopType == 2) && injector.IsTriggerHeld()) break;
            } else {
                ++p;
            }
            // A repeating macro without events must still notice that it is to stop.
            if (events.empty() && WaitForSingleObject(stop, 1) == WAIT_OBJECT_0) break;
        }
        injector.FinishMacro();
    }
    return 0;
}
