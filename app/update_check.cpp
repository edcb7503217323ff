// The firmware list and the update-check worker (slot 2): which products are connected and at which
// version, and whether the cloud server has something newer for one of them.
//
// The list is built on the UI thread, which owns the device list and the channels; the worker asks for
// it with a message and runs the network calls itself, so the window never waits for the server.
#include <mutex>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "cloud/update_time.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "platform/log/log.h"
#include "platform/win/time.h"

namespace {

inline constexpr const char* kUpdateBadgeImage = "file='sysbtn/haveNewInfo.png'";

// The HID version of an interface that is open now; 0 for one that is closed (its attributes are
// left from the last device it had).
int OpenVersion(const CHidDevice& hid) { return hid.IsOpen() ? hid.GetAttributes().versionNumber : 0; }

int HostChannelVersion(const CDeviceCommandChannel& channel) {
    return channel.IsOpen() ? OpenVersion(channel.wiredInterface) : 0;
}

}  // namespace

void CMainWnd::BuildFirmwareList() {
    std::vector<DeviceModelInfo> rows(kDeviceModelTable.begin(), kDeviceModelTable.end());
    for (DeviceModelInfo& row : rows) row.currentVersion = 0;

    const CDeviceCommandChannel* hosts[kFirstDeviceControlEntry] = {&mouseChannel, &keyboardChannel,
                                                                    &mousePadChannel, &headsetChannel, &hubChannel};
    for (int i = 0; i < kFirstDeviceControlEntry; ++i) rows[i].currentVersion = HostChannelVersion(*hosts[i]);

    for (int i = kFirstDeviceControlEntry; i < kDeviceOptionCount; ++i) {
        CDeviceOptionUI* item = ListRow(i);
        CKorvaneUSBDevice* device = item ? item->GetDevice() : nullptr;
        if (!device || !device->CommandChannel().IsOpen()) continue;
        CDeviceCommandChannel& channel = device->CommandChannel();
        if (!channel.wireless) {
            rows[i].currentVersion = OpenVersion(channel.wiredInterface);
            if (device->GetDeviceKind() == kKindWebcam && cameraCount > 0) {
                // The camera's own firmware, from the last camera of the row's numbers; the selection
                // the window uses is restored afterwards.
                const HidInterfaceInfo& id = device->GetHidInterface();
                auto lock = CameraLayerLock();
                for (int j = 0; j < cameraCount && j < kCameraEnumCount; ++j) {
                    const std::string path = CameraDevicePath(cameraList[static_cast<std::size_t>(j)]);
                    if (ParseVidFromPath(std::string_view(path)) != id.vid || ParsePidFromPath(std::string_view(path)) != id.pid)
                        continue;
                    SonixCam_SelectDevice(j);
                    rows[i].currentVersion = ReadCameraFirmwareVersion();
                }
                SonixCam_SelectDevice(selectedCamera);
            }
        } else if (item->IsShown()) {
            // Through its receiver; a receiver that has gone leaves a closed interface and the row out.
            rows[i].currentVersion = OpenVersion(channel.wirelessInterface);
            if (rows[i].currentVersion) rows[i].variant = -1;
        }
    }
    rows[kDeviceModelCount - 1].currentVersion = CRestClient::ReadInstalledVersion();
    {
        std::lock_guard<std::mutex> lock(firmwareLock);
        firmwareList = std::move(rows);
    }
    RefreshOnlineCheckDue();
    ++firmwareListBuilds;
}

std::vector<DeviceModelInfo> CMainWnd::ConnectedFirmwareRows() const {
    std::lock_guard<std::mutex> lock(firmwareLock);
    std::vector<DeviceModelInfo> out;
    for (auto it = firmwareList.rbegin(); it != firmwareList.rend(); ++it)
        if (it->currentVersion != 0) out.push_back(*it);
    return out;
}

void CMainWnd::RefreshOnlineCheckDue() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    onlineCheckDue = RefreshUpdateCheckDue(std::string(GetUserDataFolder()) + kUpdateTimeFileName, now) ? 1 : 0;
}

void CMainWnd::OnUpdateAvailable() {
    if (auto* b = static_cast<CButtonUI*>(m_pm.FindControl("setbtn"))) b->SetForeImage(kUpdateBadgeImage);
    ++updateOffers;
    ShowSettingsWindow(1);
}

DWORD CMainWnd::UpdateCheckThread(WorkerThreadRecord* record) {
    auto* self = static_cast<CMainWnd*>(record->owner);
    HANDLE stop = record->stopEvent;
    bool pending = true;
    for (;;) {
        if (WaitForSingleObject(stop, 1) != WAIT_TIMEOUT) return 0;
        if (pending) {
            // The UI thread builds the list; a send cut short by the stop event (or dropped while the
            // machine sleeps) builds nothing, and the check stays pending.
            const int before = self->firmwareListBuilds;
            ::SendMessage(self->m_hWnd, UWM_BUILD_FIRMWARE_LIST_MSG, 0, 0);
            if (WaitForSingleObject(stop, 0) != WAIT_TIMEOUT) return 0;
            if (self->firmwareListBuilds != before) {
                const std::vector<DeviceModelInfo> rows = self->ConnectedFirmwareRows();
                const bool ask = self->onlineCheckDue == 1;
                bool found = false;
                for (const DeviceModelInfo& row : rows) {
                    CUpdateCheckResult result;
                    if (ask) {
                        result = self->restClient.CheckUpdate(CRestClient::BuildAppKey(row), row.currentVersion,
                                                              row.deviceClass);
                        // A stop during the request ends the thread rather than reading a cut answer.
                        if (WaitForSingleObject(stop, 0) != WAIT_TIMEOUT) return 0;
                        std::lock_guard<std::mutex> lock(self->firmwareLock);
                        self->updateRecord = result;
                    } else {
                        std::lock_guard<std::mutex> lock(self->firmwareLock);
                        result = self->updateRecord;
                    }
                    if (result.name.empty()) continue;
                    if (result.IsServerUnreachable()) break;
                    // Only an explicit offer counts; an answer with no verdict is passed over.
                    if (result.IsUpdateAvailable()) {
                        found = true;
                        break;
                    }
                }
                pending = false;
                ++self->updateCheckPasses;
                if (found) {
                    PYR_LOG_INFO("update check: an update is available");
                    ::PostMessage(self->m_hWnd, UWM_UPDATE_AVAILABLE_MSG, 0, 0);
                    return 0;  // no further check until the next start
                }
                ::PostMessage(self->m_hWnd, UWM_CLEAR_UPDATE_BADGE_MSG, 0, 0);
            }
        }
        if (NewDeviceEvent && WaitForSingleObject(NewDeviceEvent, 1) == WAIT_OBJECT_0) {
            ResetEvent(NewDeviceEvent);
            pending = true;
        }
        if (SleepOrStop(100)) return 0;
        // With nothing pending, the thread sleeps until a device arrives or the window stops it, rather than
        // looking every 100 ms.
        if (!pending && NewDeviceEvent) {
            const HANDLE waits[2] = {stop, NewDeviceEvent};
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
        }
    }
}
