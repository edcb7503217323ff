// The host devices' queues and what the pages say about a write their device did not take.
#include "app/main_wnd.h"
#include "devices/device_option.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_usb_device.h"
#include "devices/write_status.h"
#include "pages/page_controls.h"
#include "platform/log/log.h"

// Gives each host device's queue the callback that cuts off its work in progress, and names the
// queue threads.
void CMainWnd::InitDeviceQueues() {
    // The window's end stops the queues: the unit on the wire then finds its channel closed at once.
    auto interrupt = [](std::initializer_list<CDeviceCommandChannel*> channels) {
        // Copied because the array behind an initializer_list ends with the SetInterrupt call,
        // while the callback lives on. It holds plain pointers, so the channels must outlive it.
        std::vector<CDeviceCommandChannel*> list(channels);
        return [list] {
            for (CDeviceCommandChannel* c : list) {
                // Cleared before the event is set: a unit woken by the event must already see the
                // channel closed.
                c->open = 0;
                SetEvent(c->wiredInterface.GetAbortEvent());
            }
        };
    };
    keyboardQueue.SetInterrupt(interrupt({&keyboardChannel}));
    // One queue serves both mouse channels, so its interrupt has to close both.
    mouseQueue.SetInterrupt(interrupt({&mouseChannel, &secondMouseChannel}));
    mousePadQueue.SetInterrupt(interrupt({&mousePadChannel}));
    hubQueue.SetInterrupt(interrupt({&hubChannel}));
    headsetQueue.SetInterrupt(interrupt({&headsetChannel}));
    keyboardQueue.SetThreadName("queue host-kb");
    mouseQueue.SetThreadName("queue host-ms");
    mousePadQueue.SetThreadName("queue host-pad");
    hubQueue.SetThreadName("queue hub");
    headsetQueue.SetThreadName("queue headset");
    smartEyesLearnQueue.SetThreadName("learning");
}

void CMainWnd::StopDeviceQueues() {
    for (CDeviceQueue* q : {&keyboardQueue, &mouseQueue, &mousePadQueue, &hubQueue, &headsetQueue}) q->Stop();
}

// Covers the host queues and those of the listed devices. The answer holds only for the moment, as
// work may be queued right after.
bool CMainWnd::DeviceQueuesIdle() {
    for (CDeviceQueue* q : {&keyboardQueue, &mouseQueue, &mousePadQueue, &hubQueue, &headsetQueue})
        if (!q->Idle()) return false;
    for (auto* list : {&mouseList, &mousePadList, &keyboardList, &webcamList})
        for (CKorvaneUSBDevice* c : *list)
            if (c && !c->Queue().Idle()) return false;
    return true;
}

// True once the start-up flags are settled, no listed device is still opening, each open
// filter-driver mouse has settled its sensor stage, and the queues are idle.
bool CMainWnd::StartComplete() {
    if (!bootstrapped || !firstScanDone || !startFitDone || hostOpensPending) return false;
    for (auto* list : {&mouseList, &mousePadList, &keyboardList, &webcamList})
        for (CKorvaneUSBDevice* c : *list) {
            if (!c) continue;
            if (const CDeviceOptionUI* row = c->GetOwnerOption(); row && row->OpenPending()) return false;
            if (!c->IsFilterDriverMode() || !c->CommandChannel().IsOpen()) continue;
            const auto* mouse = dynamic_cast<const CKorvaneMouseDevice*>(c);
            if (mouse && !mouse->SensorStageSettled()) return false;
        }
    return DeviceQueuesIdle();
}

void CMainWnd::ReportDeviceWrite(const char* what, const CDeviceQueue& queue, const DeviceWorkResult& result) {
    if (!result.Reached())
        PYR_LOG_ERROR("%s: the device did not take the %s: %s", queue.Name().c_str(), what, DeviceFailureText(result));
    // Called after a successful write too, then with false, so the page hears of both outcomes
    // while only failures are logged.
    ShowWriteNotTaken(m_pm, !result.Reached());
}
