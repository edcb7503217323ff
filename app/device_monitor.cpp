// The device monitor (worker slot 0) and the device list: which interfaces are present, which rows of the
// live list they claim, and which entries of "device_select_layout" are shown and selected.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <unordered_set>

#include "device_io/main_messages.h"
#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "devices/device_option.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_usb_device.h"
#include "devices/picture_buttons.h"
#include "devset/synchro_light_wnd.h"
#include "pages/host_device_settings.h"
#include "pages/light_output.h"
#include "pages/page_controls.h"
#include "pages/windows_input.h"
#include "platform/camera/camera_notify.h"
#include "platform/hid/hid_backend.h"
#include "platform/log/log.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"
#include "webcam/korvane_webcam_device.h"

namespace {


bool IsFree(const HidInterfaceInfo& r) { return !r.connected && r.path.empty(); }

bool SameNumbers(const HidInterfaceInfo& a, const HidInterfaceInfo& b) {
    return a.vid == b.vid && a.pid == b.pid && a.collection == b.collection && a.interfaceNumber == b.interfaceNumber;
}

CContainerUI* Container(CPaintManagerUI& pm, const char* name) {
    CControlUI* c = pm.FindControl(name);
    return c && c->GetInterface("IContainer") ? static_cast<CContainerUI*>(c) : nullptr;
}

struct HostRow {
    int kind, role;
    int channel;  // index into the window's host channels, in the order of HostChannels()
    int listRow;  // -1 none
    UINT_PTR timer;
};
constexpr HostRow kHostRows[] = {
    {kKindKeyboard, kRoleCommand, 0, 1, TIMER_KEYBOARD_OPENED},
    {kKindKeyboard, kRoleInput, 1, -1, 0},
    {kKindMouse, kRoleCommand, 2, 0, TIMER_MOUSE_OPENED},
    {kKindMouse, kRoleInput, 3, -1, 0},
    {kKindReceiver, kRoleCommand, 4, 0, TIMER_MOUSE_OPENED},
    {kKindReceiver, kRoleInput, 5, -1, 0},
    {kKindMousePad, kRoleSoftPadCommand, 6, 2, TIMER_MOUSEPAD_OPENED},
    {kKindWebcam, kRoleCommand, 8, 3, TIMER_HEADSET_OPENED},
    {kKindHub, kRoleCommand, 7, 4, TIMER_HUB_OPENED},
};

const HostRow* FindHostRow(int kind, int role) {
    for (const HostRow& h : kHostRows)
        if (h.kind == kind && h.role == role) return &h;
    return nullptr;
}

// Live rows 0 to 8 feed the window's own channels, the rows after them device controls.
constexpr int kLastHostRow = 8;

// What only the monitor thread keeps between passes.
struct MonitorMemory {
    std::vector<std::string> lastPaths;
    // Paths that matched but could not be claimed, or not opened: not probed again until the list
    // changes (claims) or for a while (opens), so a pass without change costs the devices nothing.
    std::unordered_set<std::string> unclaimable;
    std::unordered_set<std::string> unopenable;
    int passesSinceOpenRetry = 0;
    bool settled = false;  // one whole pass has run over lastPaths
    bool failing = false;
};

}  // namespace

int CMainWnd::FindDeviceModelRow(int vid, int pid, int kind, int role) {
    for (int i = 0; i < kDeviceOptionCount; ++i) {
        const DeviceOptionInfo& o = kDeviceOptionTable[static_cast<std::size_t>(i)];
        if (o.vid == vid && o.pid == pid && o.kind == kind && o.role == role) return i;
    }
    return -1;
}

int CMainWnd::FindInterfaceRow(int vid, int pid, int kind, int role) {
    for (int i = 0; i < kHidInterfaceCount; ++i) {
        const HidInterfaceInfo& r = kHidInterfaceTable[static_cast<std::size_t>(i)];
        if (r.kind == kind && r.role == role && r.vid == vid && r.pid == pid) return i;
    }
    return -1;
}

bool CMainWnd::MatchInterface(const HidInterfaceInfo& record) {
    bool inTable = std::any_of(kHidInterfaceTable.begin(), kHidInterfaceTable.end(),
                               [&](const HidInterfaceInfo& r) { return SameNumbers(r, record); });
    if (!inTable) return false;
    std::lock_guard<std::mutex> lock(interfaceLock);
    return std::any_of(interfaceList.begin(), interfaceList.end(),
                       [&](const HidInterfaceInfo& r) { return IsFree(r) && SameNumbers(r, record); });
}

bool CMainWnd::ClaimInterface(HidInterfaceInfo& record, int* row) {
    auto same = [&](const HidInterfaceInfo& r) {
        return SameNumbers(r, record) && r.usagePage == record.usagePage && r.usage == record.usage;
    };
    if (std::none_of(kHidInterfaceTable.begin(), kHidInterfaceTable.end(), same)) return false;
    std::lock_guard<std::mutex> lock(interfaceLock);
    // The host rows share their numbers, and each feeds one of the window's channels. A free row whose
    // channel a claimed row already feeds could never be used: the device goes on to the next free row of
    // its numbers (a hard mouse pad plugged beside the host keyboard passes the spare keyboard rows and
    // reaches its own). Only when every free row is such a row is the first taken.
    auto fedAlready = [&](std::size_t i) {
        if (i > static_cast<std::size_t>(kLastHostRow)) return false;
        const HostRow* h = FindHostRow(interfaceList[i].kind, interfaceList[i].role);
        if (!h) return false;
        for (std::size_t j = 0; j <= static_cast<std::size_t>(kLastHostRow) && j < interfaceList.size(); ++j) {
            const HostRow* other = j == i ? nullptr : FindHostRow(interfaceList[j].kind, interfaceList[j].role);
            if (other && other->channel == h->channel && interfaceList[j].connected) return true;
        }
        return false;
    };
    std::size_t chosen = interfaceList.size();
    for (std::size_t i = 0; i < interfaceList.size(); ++i) {
        if (!IsFree(interfaceList[i]) || !same(interfaceList[i])) continue;
        if (chosen == interfaceList.size()) chosen = i;
        if (!fedAlready(i)) {
            chosen = i;
            break;
        }
    }
    if (chosen == interfaceList.size()) return false;
    HidInterfaceInfo& r = interfaceList[chosen];
    r.connected = 1;
    r.path = record.path;
    record.kind = r.kind;
    record.role = r.role;
    *row = static_cast<int>(chosen);
    return true;
}

bool CMainWnd::AllInterfacesClaimed() {
    std::lock_guard<std::mutex> lock(interfaceLock);
    return std::none_of(interfaceList.begin(), interfaceList.end(), IsFree);
}

namespace {

// The pace of the passes: the 1 ms wait on the stop event and the 10 ms sleep.
constexpr DWORD kPassPeriodMs = 11;
// A monitor whose backend tells of changes still looks this often unasked.
constexpr DWORD kQuietPassMs = 1000;

// Waits up to ms for the stop event or news on one of the descriptors (-1: none); true when stopped.
bool WaitForStopOrChange(HANDLE stop, std::initializer_list<int> changeFds, DWORD ms) {
    const int stopFd = GetEventFd(stop);
    if (stopFd < 0) return WaitForSingleObject(stop, ms) != WAIT_TIMEOUT;
    pollfd fds[4] = {{stopFd, POLLIN, 0}};
    nfds_t n = 1;
    for (int fd : changeFds)
        if (fd >= 0 && n < std::size(fds)) fds[n++] = {fd, POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        const int r = ::poll(fds, n, static_cast<int>(std::max<long long>(left, 0)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return WaitForSingleObject(stop, ms) != WAIT_TIMEOUT;
        return (fds[0].revents & POLLIN) != 0;
    }
}

}  // namespace

DWORD CMainWnd::DeviceMonitorThread(WorkerThreadRecord* record) {
    auto* self = static_cast<CMainWnd*>(record->owner);
    CHidDevice probe;
    MonitorMemory memory;
    CameraChangeWatch cameraWatch;
    DWORD lastCameraLook = GetTickCount();
    bool first = true;
    while (WaitForSingleObject(record->stopEvent, 0) == WAIT_TIMEOUT) {
        // Plug news of cameras goes to the window as the system's device notifications would; a backend
        // that cannot tell of changes is looked at once a second.
        const bool lookAnyway = cameraWatch.Fd() < 0 && GetTickCount() - lastCameraLook >= kQuietPassMs;
        if (lookAnyway) lastCameraLook = GetTickCount();
        for (const CameraChange& c : cameraWatch.Poll(lookAnyway))
            if (self->cameraNotifications)
                ::PostMessage(mainWindowHandle, WM_DEVICECHANGE, c.arrived ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                              kCaptureInterfaceClass);
        if (self->cameraListChanged) ResetEvent(self->cameraListChanged);
        bool ok = self->DeviceMonitorPass(probe, &memory);
        self->monitorPasses.fetch_add(1, std::memory_order_relaxed);
        // A failed enumeration is tried again on the next pass; it is logged once per run of failures.
        if (!ok && !memory.failing) PYR_LOG_WARNING("device monitor: the HID enumeration failed; trying again");
        if (ok && memory.failing) PYR_LOG_INFO("device monitor: the HID enumeration works again");
        memory.failing = !ok;
        if (first) {
            first = false;
            self->firstScanDone = 1;
            if (!self->startHidden) ::PostMessage(mainWindowHandle, showMessage, 0, 0);
        }
        // With news of changes from the backend and nothing to retry, the monitor sleeps until the list
        // changes, then takes the pass that polling would have taken next: one pace after the news, so
        // that a device in the middle of coming or going is seen as polling saw it.
        const int changeFd = hid::DefaultBackend().ChangeFd();
        const bool quiet = ok && changeFd >= 0 && memory.unopenable.empty();
        const int cameraFds[2] = {cameraWatch.Fd(), self->cameraListChanged ? GetEventFd(self->cameraListChanged) : -1};
        if (quiet && WaitForStopOrChange(record->stopEvent, {changeFd, cameraFds[0], cameraFds[1]}, kQuietPassMs)) break;
        if (WaitForStopOrChange(record->stopEvent, {}, kPassPeriodMs)) break;
    }
    return 0;
}

// The enumeration reads the HID backend's list, which device events keep current, so a pass in which
// nothing changed neither opens nor asks any device.
bool CMainWnd::DeviceMonitorPass(CHidDevice& probe, void* memoryPtr) {
    auto& memory = *static_cast<MonitorMemory*>(memoryPtr);
    if (!probe.BeginPathEnumeration()) return false;
    std::vector<std::string> paths;
    while (const char* p = probe.NextPath()) paths.emplace_back(p);
    probe.FreePathList();
    // The cameras the camera SDK enumerated are matched as interfaces too; they are not opened here.
    const std::vector<std::string> cameras = CameraPathsForMonitor();
    const std::unordered_set<std::string> cameraSet(cameras.begin(), cameras.end());
    paths.insert(paths.end(), cameras.begin(), cameras.end());

    // Rows change only here: with the same list and nothing waiting for a retry, nothing can have changed.
    if (paths == memory.lastPaths && memory.unopenable.empty() && memory.settled) return true;
    if (paths != memory.lastPaths) {
        memory.lastPaths = paths;
        memory.unclaimable.clear();
        memory.unopenable.clear();
    }
    memory.settled = true;
    if (++memory.passesSinceOpenRetry >= 100) {
        memory.passesSinceOpenRetry = 0;
        memory.unopenable.clear();
    }

    if (!AllInterfacesClaimed()) {
        // A path a row holds already is not claimed again by another row with the same numbers.
        std::unordered_set<std::string> claimed;
        {
            std::lock_guard<std::mutex> lock(interfaceLock);
            for (const HidInterfaceInfo& r : interfaceList)
                if (r.connected) claimed.insert(r.path);
        }
        for (const std::string& path : paths) {
            if (claimed.count(path) || memory.unclaimable.count(path) || memory.unopenable.count(path)) continue;
            HidInterfaceInfo rec;
            rec.vid = ParseVidFromPath(std::string_view(path));
            rec.pid = ParsePidFromPath(std::string_view(path));
            rec.collection = ParseCollectionFromPath(std::string_view(path));
            rec.interfaceNumber = ParseInterfaceFromPath(std::string_view(path));
            rec.path = path;
            if (!MatchInterface(rec)) continue;
            if (cameraSet.count(path)) {
                int row = -1;
                if (ClaimInterface(rec, &row)) {
                    PYR_LOG_DEBUG("  Webcam Connect!");
                    ::SendMessage(mainWindowHandle, UWM_DEVICE_ADD_MSG, static_cast<WPARAM>(row), 0);
                } else memory.unclaimable.insert(path);
                continue;
            }
            if (!probe.OpenHidDevice(path, 1, 0, 1, 0)) {
                memory.unopenable.insert(path);
                continue;
            }
            rec.vid = probe.GetAttributes().vendorId;
            rec.pid = probe.GetAttributes().productId;
            rec.usagePage = probe.GetCaps().usagePage;
            rec.usage = probe.GetCaps().usage;
            probe.CloseHidDevice();
            int row = -1;
            if (ClaimInterface(rec, &row)) ::SendMessage(mainWindowHandle, UWM_DEVICE_ADD_MSG, static_cast<WPARAM>(row), 0);
            else memory.unclaimable.insert(path);
        }
    }

    // Presence: a claimed row whose path the list no longer holds has gone.
    std::unordered_set<std::string> present(paths.begin(), paths.end());
    for (int i = 0; i < kHidInterfaceCount; ++i) {
        bool gone = false;
        {
            std::lock_guard<std::mutex> lock(interfaceLock);
            HidInterfaceInfo& r = interfaceList[static_cast<std::size_t>(i)];
            if (r.connected && !present.count(r.path)) {
                r.connected = 0;
                r.path.clear();
                gone = true;
            }
        }
        if (gone) ::SendMessage(mainWindowHandle, UWM_DEVICE_REMOVE_MSG, static_cast<WPARAM>(i), 0);
    }
    return true;
}

void CMainWnd::AddDevice(int row, int) {
    if (row < 0 || row >= kHidInterfaceCount) return;
    HidInterfaceInfo r = LiveRow(row);
    if (row > 8) {
        switch (r.kind) {
        case kKindKeyboard: PYR_LOG_DEBUG("add: keyboard row %d", row); OnKeyboardArrived(row); break;
        case kKindMousePad: PYR_LOG_DEBUG("add: mouse pad row %d", row); OnMousePadArrived(row); break;
        case kKindWebcam: PYR_LOG_DEBUG("add: webcam row %d", row); OnWebCamArrived(row); break;
        case kKindMouse:
        case kKindReceiver: PYR_LOG_DEBUG("add: mouse row %d", row); OnMouseArrived(row); break;
        default: break;
        }
        if (NewDeviceEvent) SetEvent(NewDeviceEvent);
    } else if (const HostRow* h = FindHostRow(r.kind, r.role)) {
        CDeviceCommandChannel* channels[9] = {&keyboardChannel, &keyboardInputChannel, &mouseChannel,
                                              &mouseInputChannel, &secondMouseChannel, &secondMouseInputChannel,
                                              &mousePadChannel, &hubChannel, &headsetChannel};
        CDeviceCommandChannel& ch = *channels[h->channel];
        if (!ch.IsOpen()) {
            bool opened = false;
            {
                CSingleLock lock(&ch.transportLock, TRUE);
                if (ch.wiredInterface.OpenHidDevice(r.path, 1, 1, 1, 0)) {
                    ch.open = 1;
                    opened = true;
                }
            }
            if (opened && h->listRow >= 0) {
                int first = 0, count = 0;
                ShowDeviceEntry(h->listRow, 1, FindFirstShownDevice(&first, &count) ? 0 : 1);
            }
            if (opened && h->timer) {
                hostOpensPending |= 1u << (h->timer - TIMER_KEYBOARD_OPENED);
                ::SetTimer(m_hWnd, h->timer, 500);
            }
        }
    }
    if (!startHidden) ShowMainWindow(true);
}

void CMainWnd::RemoveDevice(int row, int) {
    if (row < 0 || row >= kHidInterfaceCount) return;
    HidInterfaceInfo r = LiveRow(row);
    if (row > 8) {
        switch (r.kind) {
        case kKindKeyboard: PYR_LOG_DEBUG("remove: keyboard row %d", row); OnKeyboardRemoved(row); break;
        case kKindMouse:
        case kKindReceiver: PYR_LOG_DEBUG("remove: mouse row %d", row); OnMouseRemoved(row); break;
        case kKindMousePad: PYR_LOG_DEBUG("remove: mouse pad row %d", row); OnMousePadRemoved(row); break;
        case kKindWebcam: PYR_LOG_DEBUG("remove: webcam row %d", row); OnWebCamRemoved(row); break;
        default: break;
        }
        return;
    }
    const HostRow* h = FindHostRow(r.kind, r.role);
    if (!h) return;
    CDeviceCommandChannel* channels[9] = {&keyboardChannel, &keyboardInputChannel, &mouseChannel,
                                          &mouseInputChannel, &secondMouseChannel, &secondMouseInputChannel,
                                          &mousePadChannel, &hubChannel, &headsetChannel};
    CDeviceCommandChannel& ch = *channels[h->channel];
    ch.open = 0;
    ch.wiredInterface.CloseHidDevice();
    // Its frame sender's worker goes with it; a frame after the next plug starts one again.
    if (lightOutputWorkers) {
        CLightOutputWorkers& out = *lightOutputWorkers;
        CLightFrameSender* senders[9] = {&out.keyboard, nullptr, &out.mouse, nullptr,  nullptr,
                                         nullptr,       &out.mousePad, &out.hub, nullptr};
        if (CLightFrameSender* s = senders[h->channel]) s->Stop();
    }
    // What waits for the device fails now; the mouse's queue waits while its other channel stays.
    CDeviceQueue* queues[9] = {&keyboardQueue, nullptr, &mouseQueue, nullptr, &mouseQueue, nullptr, &mousePadQueue,
                               nullptr, nullptr};
    if (CDeviceQueue* q = queues[h->channel]; q && !(q == &mouseQueue && (mouseChannel.IsOpen() || secondMouseChannel.IsOpen())))
        q->Drop();
    if (h->listRow < 0) return;
    // The host mouse's row stays while either of its two channels is open.
    if (h->channel == 2 && secondMouseChannel.IsOpen()) return;
    if (h->channel == 4 && mouseChannel.IsOpen()) return;
    HideDeviceEntry(h->listRow);
}

// ---------------------------------------------------------------------------------------------
namespace {

constexpr const char* kGmTabOption = "7604_gm_tab_option";
constexpr const char* kSoftwareTabOption = "Software_gm_tab_option";
constexpr const char* kHardwareTabOption = "Hardware_gm_tab_option";
constexpr const char* kGmPageBarTab = "brenx_gm_page_bar_tab";
constexpr const char* kSyncButton = "tongbu_btn";
constexpr const char* kDeviceListName = "device_select_layout";
constexpr int kDefaultHardwareRow = 6;

template <class T>
T* FindAs(CPaintManagerUI& pm, const char* name, const char* iface) {
    CControlUI* c = pm.FindControl(name);
    return c ? static_cast<T*>(c->GetInterface(iface)) : nullptr;
}
COptionUI* FindOption(CPaintManagerUI& pm, const char* name) { return FindAs<COptionUI>(pm, name, DUI_CTR_OPTION); }
bool IsOptionSelected(CPaintManagerUI& pm, const char* name) {
    COptionUI* o = FindOption(pm, name);
    return o && o->IsSelected();
}
void SelectTab(CPaintManagerUI& pm, const char* layout, int index) {
    if (auto* tabs = FindAs<CTabLayoutUI>(pm, layout, DUI_CTR_TABLAYOUT)) tabs->SelectItem(index);
}
bool IsTabCurrent(CPaintManagerUI& pm, const char* layout, int index) {
    auto* tabs = FindAs<CTabLayoutUI>(pm, layout, DUI_CTR_TABLAYOUT);
    return tabs && tabs->GetCurSel() == index;
}
void EnableControl(CPaintManagerUI& pm, const char* name, bool on) {
    if (CControlUI* c = pm.FindControl(name)) c->SetEnabled(on);
}
void ShowControl(CPaintManagerUI& pm, const char* name, bool on) {
    if (CControlUI* c = pm.FindControl(name)) c->SetVisible(on);
}
const DeviceXmlInfo* PageEntry(int row) {
    return row >= 0 && row < kDeviceXmlCount ? &kDeviceXmlTable[static_cast<std::size_t>(row)] : nullptr;
}
bool SoftwareGmEntry(int row) { return PageEntry(row) && PageEntry(row)->softwareGameMode; }
bool HardwareGmEntry(int row) { return UsesHardwareGameModes(row); }
bool Is24GPid(int pid) { return pid == 0x1253 || pid == 0x3938; }
bool IsFilterSyncPid(int pid) { return pid == 0x1193 || pid == 0x1204; }

// What the scans of the shown rows find for light synchronisation.
struct SyncCount {
    bool g24 = false;         // a 2.4 GHz mouse is shown
    bool cameraLike = false;  // a webcam (or the camera keyboard) is shown
    int shown = 0, excluded = 0, synchronised = 0;
};

// A shown row whose synchronisation option is selected keeps it by the flags found so far.
void KeepSyncOption(CDeviceOptionUI* row, SyncCount& n, int light24G, bool select24G) {
    if (n.cameraLike) row->SetSynchroSelected(false);
    if (light24G == 0 && n.g24) row->SetSynchroSelected(false);
    if (light24G == 1 && n.g24) {
        if (select24G) row->SetSynchroSelected(true);
        ++n.synchronised;
    }
    if (!n.g24 && !n.cameraLike) ++n.synchronised;
}

// Whether "tongbu_btn" is offered: at least two of the shown rows can take one light together.
bool SyncButtonWanted(const SyncCount& n, int light24G) {
    if (n.shown <= 1) return false;
    if (n.shown == 2) return !((light24G == 0 && n.g24) || n.cameraLike);
    return n.shown - n.excluded >= 2;
}

}  // namespace

// A connected device row: a live row with a path whose option row is known (input rows have none); a
// receiver stands for its wired twin's product.
std::vector<CMainWnd::ConnectedDeviceRow> CMainWnd::ConnectedDeviceRows(bool skipTwinnedReceivers) const {
    std::vector<ConnectedDeviceRow> out;
    for (int a = 0; a < kHidInterfaceCount; ++a) {
        const HidInterfaceInfo row = LiveRow(a);
        if (!row.connected || row.path.empty() || row.role == kRoleInput) continue;
        ConnectedDeviceRow d{a, row, row, -1};
        if (row.kind == kKindReceiver && row.paired && row.pairedRow < kHidInterfaceCount) {
            d.source = LiveRow(row.pairedRow);
            if (skipTwinnedReceivers && row.pairedRow < a && !d.source.path.empty()) continue;
        }
        d.optionRow = FindOptionRowForInterface(row);
        if (d.optionRow >= 0) out.push_back(d);
    }
    return out;
}

// A host row (0 to 4) whose device is there: its list row stays listed whatever a refresh of the list says.
bool CMainWnd::IsHostRowConnected(int row) {
    switch (row) {
    case 0: return mouseChannel.IsOpen() || secondMouseChannel.IsOpen();
    case 1: return keyboardChannel.IsOpen();
    case 2: return mousePadChannel.IsOpen();
    case 3: return headsetChannel.IsOpen();
    case 4: return hubChannel.IsOpen();
    default: return false;
    }
}

bool CMainWnd::IsHardwareGmTabSelected() { return IsOptionSelected(m_pm, kGmTabOption); }

void CMainWnd::ShowSyncButton(bool shown) {
    ShowControl(m_pm, kSyncButton, shown);
    if (!shown && lightSyncWindow) SendMessage(UWM_SYNCHRO_LIGHT_CLOSE_MSG, 0, 0);
}

// Fewer than two rows can synchronise: every selector is cleared and the channels follow. The scans call
// this on every list change; with nothing synchronised there is nothing to undo, so no device write and no
// profile save.
void CMainWnd::DropLightSync() {
    bool synchronised = mouseChannel.lightSync || secondMouseChannel.lightSync || keyboardChannel.lightSync ||
                        mousePadChannel.lightSync || headsetChannel.lightSync || hubChannel.lightSync;
    CContainerUI* list = Container(m_pm, kDeviceListName);
    for (int i = 0; list && i < list->GetCount(); ++i) {
        auto* row = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
        if (!row) continue;
        if (row->IsSynchroSelected()) synchronised = true;
        if (CKorvaneUSBDevice* device = row->GetDevice(); device && device->CommandChannel().lightSync) synchronised = true;
        row->SetSynchroSelected(false);
    }
    if (auto* button = FindAs<CButtonUI>(m_pm, kSyncButton, DUI_CTR_BUTTON)) button->SetNormalImage(button->GetDisabledImage());
    if (synchronised) ApplyLightSync();
}

// ---------------------------------------------------------------------------------------------
// The row's own part of a show or hide; false when a selection asked for a tab the row does not bind, which
// ends the whole operation.
bool CMainWnd::ApplyEntryShown(int row, int show, int select) {
    CDeviceOptionUI* item = ListRow(row);
    if (!item) return true;
    item->SetVisible(show != 0);
    if (show && !HardwareGmEntry(row) && IsOptionSelected(m_pm, kGmTabOption)) item->SetContainerVisible(false);
    if (select) {
        CDuiString tabName = item->GetBindTabName();
        const int tab = item->GetBindTabIndex();
        if (tabName.IsEmpty() || tab < 0) return false;
        auto* tabs = FindAs<CTabLayoutUI>(m_pm, tabName, DUI_CTR_TABLAYOUT);
        if (!tabs) return false;
        tabs->SelectItem(tab);
        CDuiString powerName = item->GetRowText();
        if (powerName.IsEmpty()) return false;
        auto* power = static_cast<CTabLayoutUI*>(m_pm.FindControl(powerName));
        if (!power) return false;
        if (item->GetRowIndex() < 0) power->SetVisible(false);
        else {
            power->SetVisible(true);
            power->SelectItem(item->GetRowIndex());
        }
    }
    item->SetSelected(select != 0);
    return true;
}

void CMainWnd::ShowDeviceEntry(int row, int show, int select) {
    // The refreshes after a game-mode apply and a 24GLight change name row 0 with show 0: a host row whose
    // device is there stays as it is.
    if (!(show == 0 && IsHostRowConnected(row)) && !ApplyEntryShown(row, show, select)) return;
    RefreshDeviceList();
}

// The game-mode tabs, the light-synchronisation button and the game-mode views that follow the rows.
void CMainWnd::RefreshDeviceList() {
    // The game-mode tabs: the hardware bar's tab while a hardware game-mode device is connected.
    int hardwareRow = kDefaultHardwareRow;
    COptionUI* gmTab = FindOption(m_pm, kGmTabOption);
    if (HasHardwareGmDevice()) {
        if (gmTab) {
            gmTab->SetEnabled(true);
            gmTab->SetVisible(true);
        }
        hardwareRow = FindHardwareGmDevice();
        if (gmTab && hardwareRow == kDefaultHardwareRow) gmTab->SetText("gm_7604library_text");
        else if (gmTab && hardwareRow == 13) gmTab->SetText("gm_1210library_text");
        else if (gmTab && hardwareRow == 19) gmTab->SetText("gm_1204library_text");
        if (IsSoleHardwareGmDevice()) {
            if (gmTab) {
                gmTab->Selected(true, true);
                gmTab->Activate();
            }
            SelectTab(m_pm, kGmPageBarTab, 2);
            EnableControl(m_pm, kSoftwareTabOption, false);
            EnableControl(m_pm, kHardwareTabOption, false);
        } else {
            EnableControl(m_pm, kSoftwareTabOption, true);
            EnableControl(m_pm, kHardwareTabOption, true);
            const int restrictionRow = FindHardwareFlagRow();
            if (lightSyncWindow && (restrictionRow == kDefaultHardwareRow || restrictionRow == 19)) {
                lightSyncWindow->SetEffectRestriction(1);
                lightSyncWindow->EnableThirdEffect(false);
            }
            if (CountHardwareGmDevices() > 1 && !HasSoftwareGmDevice()) {
                EnableControl(m_pm, kSoftwareTabOption, false);
                EnableControl(m_pm, kHardwareTabOption, false);
            }
        }
    } else {
        const bool wasSelected = gmTab && gmTab->IsSelected();
        if (gmTab) {
            gmTab->SetEnabled(false);
            gmTab->SetVisible(false);
        }
        EnableControl(m_pm, kSoftwareTabOption, true);
        EnableControl(m_pm, kHardwareTabOption, true);
        if (wasSelected) {
            if (COptionUI* hardwareTab = FindOption(m_pm, kHardwareTabOption)) {
                hardwareTab->Selected(true, true);
                hardwareTab->Activate();
            }
            SelectTab(m_pm, kGmPageBarTab, 0);
        }
        if (lightSyncWindow) {
            lightSyncWindow->SetEffectRestriction(0);
            lightSyncWindow->EnableThirdEffect(true);
        }
    }

    // Which shown rows can take one light together.
    SyncCount n;
    CContainerUI* list = Container(m_pm, kDeviceListName);
    for (int i = 0; list && i < list->GetCount(); ++i) {
        auto* item = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
        if (!item || !item->IsShown()) continue;
        ++n.shown;
        if (CKorvaneUSBDevice* device = item->GetDevice()) {
            if (device->CommandChannel().wireless.load()) ++n.excluded;
            const int pid = device->GetHidInterface().pid;
            if (Is24GPid(pid)) n.g24 = true;
            if (device->GetDeviceKind() == kKindWebcam || pid == 0x1296) {
                n.cameraLike = true;
                ++n.excluded;
            }
        }
        if (item->IsSynchroSelected()) KeepSyncOption(item, n, light24G, true);
    }
    ShowSyncButton(SyncButtonWanted(n, light24G));
    if (n.synchronised <= 1) DropLightSync();

    int first = 0, count = 0;
    if (!FindFirstShownDevice(&first, &count)) {
        if (IsTabCurrent(m_pm, "brenx_bar", 1)) ShowActiveGameMode();
        ShowControl(m_pm, "No_device_Link", true);
        SelectTab(m_pm, "brenx_device_power_switch", 0);
        SelectTab(m_pm, "brenx_device_switch", 0);
        return;
    }
    ShowControl(m_pm, "No_device_Link", false);
    // The views that move the devices of each game-mode kind apart need the bar's tabs: a skin without
    // them keeps every connected device in one list.
    const bool views = gmTab != nullptr;
    const int bar = gameModeState.barGameCount;
    if (HasSoftwareGmDevice()) {
        for (int m = 0; m < bar; ++m) {
            auto* tile = dynamic_cast<CWPButton*>(m_pm.FindControl(pages::Indexed("brenx_gm_button_", m).c_str()));
            if (!tile) continue;
            tile->SetHighlight(1);
            if (m >= 1) tile->SetVisible(true);
        }
        if (bar < 5) ShowControl(m_pm, "brenx_gm_hard_add", true);
        const int shownIndex = gameModeState.shownIndex;
        if (views && !gmTab->IsSelected() && shownIndex >= 0 && shownIndex < bar) ShowSoftwareGmDeviceEntries(0);
        if (HasHardwareGmDevice() && hardwareRow == kDefaultHardwareRow && shownIndex == 0) ShowControl(m_pm, kSyncButton, true);
        RecheckForegroundProgram();  // a game already in front switches once a device can follow it
    } else {
        for (int m = 0; m < bar; ++m) {
            auto* tile = dynamic_cast<CWPButton*>(m_pm.FindControl(pages::Indexed("brenx_gm_button_", m).c_str()));
            if (!tile) continue;
            tile->SetHighlight(0);
            if (m >= 1) tile->SetVisible(false);
        }
        ShowControl(m_pm, "brenx_gm_hard_add", false);
        gameModeState.activeIndex = gameModeState.previousIndex = gameModeState.shownIndex = 0;
        SelectGameModeButton(gameModeState.activeIndex);
        ReloadGameModePages();
        SendGameModeIndexToDevices(gameModeState.activeIndex);
        if (views) ShowSoftwareGmDeviceEntries(1);
        if (IsSoleHardwareGmDevice() && IsTabCurrent(m_pm, "brenx_bar", 1)) {
            const int index = gameModeState.hardwareSelectedIndex;
            ShowHardwareGameModeForEdit(pages::Indexed("brenx_gm_7604_button_", index).c_str(), index);
        }
    }
    if (views) ShowHardwareGmDeviceEntries(gmTab->IsSelected() ? 1 : 0);
    ScrollSelectedRowIntoView();
}

void CMainWnd::ScrollSelectedRowIntoView() {
    CContainerUI* list = Container(m_pm, kDeviceListName);
    if (!list) return;
    CControlUI* selected = nullptr;
    for (int i = 0; i < list->GetCount() && !selected; ++i) {
        auto* row = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
        if (row && row->IsShown() && row->IsVisible() && row->IsSelected()) selected = row;
    }
    const RECT area = list->GetPos();
    if (!selected || area.bottom <= area.top) return;
    list->SetPos(area, false);  // the rows laid out as they are now shown
    const RECT inset = list->GetInset();
    const RECT at = selected->GetPos();
    SIZE scroll = list->GetScrollPos();
    if (at.top < area.top + inset.top) scroll.cy -= area.top + inset.top - at.top;
    else if (at.bottom > area.bottom - inset.bottom) scroll.cy += at.bottom - (area.bottom - inset.bottom);
    else return;
    list->SetScrollPos(scroll, false);
}

void CMainWnd::HideDeviceEntry(int row) {
    const bool software = HasSoftwareGmDevice();
    CDeviceOptionUI* item = ListRow(row);
    if (!item) return;
    const bool wasSelected = item->IsShown() && item->IsSelected();
    int candidate = -1;
    if (wasSelected) {
        CloseCameraAndPopups();
        CContainerUI* list = Container(m_pm, kDeviceListName);
        for (int i = 0; list && i < list->GetCount(); ++i) {
            auto* other = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
            if (i == row || !other || !other->IsShown()) continue;
            if (software && !SoftwareGmEntry(i)) continue;
            candidate = i;
            break;
        }
    }
    // A hide takes the row away whatever it is: a host row's hide comes when its device has gone.
    ApplyEntryShown(row, 0, 0);
    RefreshDeviceList();
    if (wasSelected && candidate >= 0) ShowDeviceEntry(candidate, 1, 1);
}

bool CMainWnd::FindFirstShownDevice(int* first, int* count) {
    CContainerUI* list = Container(m_pm, kDeviceListName);
    int n = 0;
    for (int i = 0; list && i < list->GetCount(); ++i) {
        auto* row = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
        if (!row || !row->IsShown()) continue;
        if (n == 0) *first = i;
        ++n;
    }
    *count = n;
    return n > 0;
}

CKorvaneUSBDevice* CMainWnd::GetSelectedDevice() {
    CContainerUI* list = Container(m_pm, kDeviceListName);
    for (int i = 0; list && i < list->GetCount(); ++i) {
        auto* row = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
        if (row && row->IsShown() && row->IsSelected()) return row->GetDevice();
    }
    return nullptr;
}

void CMainWnd::OnDeviceSelected() {
    CContainerUI* list = Container(m_pm, kDeviceListName);
    CDeviceOptionUI* row = nullptr;
    for (int i = 0; list && i < list->GetCount() && !row; ++i) {
        auto* item = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
        if (!item || !item->IsSelected()) continue;
        row = item;
        selectedRow = i;
        SelectedDeviceRow = i;  // the light output repaints the host page on view
        selectedKind = item->GetDeviceKind();
        selectedFlag = item->GetDeviceFlag();
    }
    if (!row) return;
    CDuiString powerName = row->GetRowText();
    if (powerName.IsEmpty()) return;
    auto* power = static_cast<CTabLayoutUI*>(m_pm.FindControl(powerName));
    if (!power) return;
    if (row->GetRowIndex() < 0) power->SetVisible(false);
    else {
        power->SetVisible(true);
        power->SelectItem(row->GetRowIndex());
    }
    CKorvaneUSBDevice* device = row->GetDevice();
    if (!device) return;
    if (auto* pages = static_cast<CTabLayoutUI*>(m_pm.FindControl("brenx_device_switch")); pages && row->GetBindTabIndex() >= 0)
        pages->SelectItem(row->GetBindTabIndex());
    ApplySelectedDeviceToDesktop(device, selectedKind);
}

// The selected device's keyboard and pointer settings go to the desktop, from its page. The values handed
// over are kept with the host pages' (HostSettings().windowsInput); the host mouse's own record keeps its
// values, so a host page save never takes a listed mouse's.
void CMainWnd::ApplySelectedDeviceToDesktop(CKorvaneUSBDevice* device, int kind) {
    if (kind != kKindWebcam) selectedWebcamPid = 0;
    if (kind == kKindKeyboard || kind == kKindMouse) {
        ApplyDeviceInputToDesktop(device, kind);
    } else if (kind == kKindWebcam) {
        PYR_LOG_DEBUG("Choose Webcam Device!");
        MatchSelectedCamera(device);
        selectedWebcamPid = device->GetHidInterface().pid;
        if (cameraSdkReady) {
            auto lock = CameraLayerLock();
            SonixCam_SelectDevice(selectedCamera);
            WriteCameraGameMode(device);
        }
        // Back on a webcam whose preview a row change closed: it opens again.
        if (auto* webcam = dynamic_cast<CKorvaneWebCamDevice*>(device); webcam && webcam->IsCameraRead())
            StartCameraPreview();
    }
}

// After a switch of game the selected listed keyboards and mice hand the new game's values to the
// desktop, the last row first (rows below 5 are the window's own devices).
void CMainWnd::ApplySelectedRowsInputToDesktop() {
    CContainerUI* list = Container(m_pm, kDeviceListName);
    for (int i = list ? list->GetCount() - 1 : -1; i >= 5; --i) {
        auto* row = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
        CKorvaneUSBDevice* device = row ? row->GetDevice() : nullptr;
        if (!device || !device->CommandChannel().IsOpen() || !row->IsSelected()) continue;
        ApplyDeviceInputToDesktop(device, row->GetDeviceKind());
    }
}

// A keyboard's repeat rate and delay, a mouse's pointer speed, precision, wheel lines and double-click time
// (a filter-driver mouse keeps the desktop's), taken from its page and kept with the host pages'.
void CMainWnd::ApplyDeviceInputToDesktop(CKorvaneUSBDevice* device, int kind) {
    WindowsInputValues& w = HostSettings().windowsInput;
    if (kind == kKindKeyboard) {
        auto* keyboard = dynamic_cast<CKorvaneKeyboardDevice*>(device);
        if (!keyboard) return;
        w.repeatRate = keyboard->GetRepeatRate();
        ApplyKeyboardRepeatSpeed(w.repeatRate);
        w.repeatDelay = keyboard->GetRepeatDelayOption();
        ApplyKeyboardRepeatDelay(w.repeatDelay);
    } else if (kind == kKindMouse) {
        auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(device);
        if (!mouse || mouse->IsFilterDriverMode()) return;
        w.mouseSpeed = static_cast<std::uint8_t>(std::clamp(MouseSpeedToDesktop(mouse->GetPointerSpeed()), 0, 0xFF));
        ApplyMouseSpeedThread(nullptr);
        ApplyPointerPrecision(mouse->IsPointerPrecisionChecked());
        w.wheelLines = WheelLinesToDesktop(mouse->GetScrollSpeed(), mouse->IsScrollPageChecked());
        ApplyWheelLinesThread(nullptr);
        w.doubleClickTime = DoubleClickToDesktop(mouse->GetDoubleClickMax(), mouse->GetDoubleClickSpeed());
        ApplyDoubleClickTime(w.doubleClickTime);
    }
}

// ---------------------------------------------------------------------------------------------
// The game-mode predicates over the connected device rows.
bool CMainWnd::ReceiverCounts(const ConnectedDeviceRow& d) {
    if (d.row.kind != kKindReceiver) return true;
    CDeviceOptionUI* item = ListRow(d.optionRow);
    if (!item) return true;
    CKorvaneUSBDevice* device = item->GetDevice();
    // The link as the device's last link test found it: the window never waits for a device here.
    return item->IsShown() && device && device->CommandChannel().KnownLink() == 1;
}

bool CMainWnd::HasSoftwareGmDevice() {
    for (const ConnectedDeviceRow& d : ConnectedDeviceRows(false))
        if (SoftwareGmEntry(d.optionRow) && ReceiverCounts(d)) return true;
    return false;
}

bool CMainWnd::HasNonSoftwareGmDevice() {
    for (const ConnectedDeviceRow& d : ConnectedDeviceRows(false))
        if (!SoftwareGmEntry(d.optionRow) && ReceiverCounts(d)) return true;
    return false;
}

bool CMainWnd::HasHardwareGmDevice() { return FindHardwareGmDevice() >= 0; }

bool CMainWnd::IsSoleHardwareGmDevice() {
    const std::vector<ConnectedDeviceRow> rows = ConnectedDeviceRows(false);
    return rows.size() == 1 && HardwareGmEntry(rows.front().optionRow);
}

// The software game-mode view: the devices without game-mode slots step back (hidden, or shown without
// their container), and the light-synchronisation button follows the rows that stay.
void CMainWnd::ShowSoftwareGmDeviceEntries(int hardwareMode) {
    SyncCount n;
    int shownMice = 0;
    bool seen = false;
    for (const ConnectedDeviceRow& d : ConnectedDeviceRows(true)) {
        seen = true;
        CDeviceOptionUI* item = ListRow(d.optionRow);
        if (!item) continue;
        const int pid = d.source.pid;
        if (item->IsShown() && d.row.kind == kKindMouse) ++shownMice;
        if (!SoftwareGmEntry(d.optionRow)) {
            if (!hardwareMode && item->IsSelected()) HideDeviceEntry(d.optionRow);
            item->SetVisible(true);
            const bool keep = gameModeState.activeIndex == 0 && IsFilterSyncPid(pid);
            item->SetContainerVisible(keep);
            if (keep && item->IsSynchroSelected()) ++n.synchronised;
            continue;
        }
        if (item->IsShown()) {
            ++n.shown;  // its excluded rows are the camera-like ones
            if (Is24GPid(pid)) n.g24 = true;
            // The host headset's live row has the webcams' kind too, but its light takes part: only a camera
            // (a row beyond the host rows) or the camera keyboard is camera-like.
            if ((d.row.kind == kKindWebcam && d.liveRow > kLastHostRow) || pid == 0x1296) {
                n.cameraLike = true;
                ++n.excluded;
            }
            if (item->IsSynchroSelected()) KeepSyncOption(item, n, light24G, false);
        }
    }
    if (hardwareMode) {
        ShowSyncButton(shownMice > 1);
        ScrollSelectedRowIntoView();
        return;
    }
    ShowSyncButton(SyncButtonWanted(n, light24G));
    if (n.shown == 0 && seen) {
        gameModeState.activeIndex = gameModeState.previousIndex = gameModeState.shownIndex = 0;
        SelectGameModeButton(gameModeState.activeIndex);
        ReloadGameModePages();
        SendGameModeIndexToDevices(gameModeState.activeIndex);
    }
    if (n.synchronised <= 1) DropLightSync();
    ScrollSelectedRowIntoView();
}

bool CMainWnd::AnyHardwareRowSelected(const std::vector<ConnectedDeviceRow>& rows) {
    for (const ConnectedDeviceRow& d : rows)
        if (CDeviceOptionUI* item = ListRow(d.optionRow); item && HardwareGmEntry(d.optionRow) && item->IsShown() && item->IsSelected())
            return true;
    return false;
}

// The hardware game-mode view: its devices, the first selected unless another is; outside it such a device
// cannot be selected.
void CMainWnd::ShowHardwareGmDeviceEntries(int hardwareMode) {
    int hardwareRows = 0;
    const int bar = gameModeState.barGameCount;
    const std::vector<ConnectedDeviceRow> rows = ConnectedDeviceRows(false);
    for (const ConnectedDeviceRow& d : rows) {
        CDeviceOptionUI* item = ListRow(d.optionRow);
        if (!item) continue;
        if (!HardwareGmEntry(d.optionRow)) {
            CKorvaneUSBDevice* device = item->GetDevice();
            item->SetContainerVisible(!hardwareMode && !(device && device->CommandChannel().KnownLink() != 1));
            continue;
        }
        const bool firstRow = ++hardwareRows == 1;
        if (hardwareMode) {
            // The first is selected unless another of them is; every one is listed and can be picked, so a
            // second filter-driver mouse plugged beside the first is seen.
            if (firstRow && !AnyHardwareRowSelected(rows)) ShowDeviceEntry(d.optionRow, 1, 1);
            ShowSyncButton(false);
            item->SetVisible(true);
            item->SetSelectEnabled(true);
            item->SetContainerVisible(true);
            item->SetSynchroSelected(false);
            continue;
        }
        if (item->IsSelected()) HideDeviceEntry(d.optionRow);
        item->SetSelectEnabled(false);
        const int shownIndex = gameModeState.shownIndex;
        if (shownIndex >= 0 && shownIndex < bar) {
            const bool keep = gameModeState.activeIndex == 0 && IsFilterSyncPid(d.source.pid);
            item->SetContainerVisible(keep);
            if (keep) ShowControl(m_pm, kSyncButton, true);
        } else {
            item->SetContainerVisible(true);
        }
    }
}
