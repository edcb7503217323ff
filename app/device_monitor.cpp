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
#include "devices/korvane_usb_device.h"
#include "platform/hid/hid_backend.h"
#include "platform/log/log.h"
#include "platform/win/thread.h"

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

// Waits up to ms for the stop event or, with changeFd, for news of a changed HID list; true when stopped.
bool WaitForStopOrChange(HANDLE stop, int changeFd, DWORD ms) {
    const int stopFd = GetEventFd(stop);
    if (stopFd < 0) return WaitForSingleObject(stop, ms) != WAIT_TIMEOUT;
    pollfd fds[2] = {{stopFd, POLLIN, 0}, {changeFd, POLLIN, 0}};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        const int n = ::poll(fds, changeFd >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(left, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return WaitForSingleObject(stop, ms) != WAIT_TIMEOUT;
        return (fds[0].revents & POLLIN) != 0;
    }
}

}  // namespace

DWORD CMainWnd::DeviceMonitorThread(WorkerThreadRecord* record) {
    auto* self = static_cast<CMainWnd*>(record->owner);
    CHidDevice probe;
    MonitorMemory memory;
    bool first = true;
    while (WaitForSingleObject(record->stopEvent, 0) == WAIT_TIMEOUT) {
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
        if (quiet && WaitForStopOrChange(record->stopEvent, changeFd, kQuietPassMs)) break;
        if (WaitForStopOrChange(record->stopEvent, -1, kPassPeriodMs)) break;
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
            if (opened && h->timer) ::SetTimer(m_hWnd, h->timer, 500);
        }
    }
    if (!startHidden) ShowMainWindow(false, true);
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
    if (h->listRow < 0) return;
    // The host mouse's row stays while either of its two channels is open.
    if (h->channel == 2 && secondMouseChannel.IsOpen()) return;
    if (h->channel == 4 && mouseChannel.IsOpen()) return;
    HideDeviceEntry(h->listRow);
}

// ---------------------------------------------------------------------------------------------
void CMainWnd::ShowDeviceEntry(int row, int show, int select) {
    if (CDeviceOptionUI* item = ListRow(row)) {
        item->SetVisible(show != 0);
        if (select) {
            CDuiString tabName = item->GetBindTabName();
            const int tab = item->GetBindTabIndex();
            if (tabName.IsEmpty() || tab < 0) return;
            auto* tabs = static_cast<CTabLayoutUI*>(m_pm.FindControl(tabName));
            if (!tabs) return;
            tabs->SelectItem(tab);
            CDuiString powerName = item->GetRowText();
            if (powerName.IsEmpty()) return;
            auto* power = static_cast<CTabLayoutUI*>(m_pm.FindControl(powerName));
            if (!power) return;
            if (item->GetRowIndex() < 0) power->SetVisible(false);
            else {
                power->SetVisible(true);
                power->SelectItem(item->GetRowIndex());
            }
        }
        item->SetSelected(select != 0);
    }

    int first = 0, count = 0;
    const bool anyShown = FindFirstShownDevice(&first, &count);
    CControlUI* none = m_pm.FindControl("No_device_Link");
    if (!anyShown) {
        if (none) none->SetVisible(true);
        if (auto* p = static_cast<CTabLayoutUI*>(m_pm.FindControl("brenx_device_power_switch"))) p->SelectItem(0);
        if (auto* d = static_cast<CTabLayoutUI*>(m_pm.FindControl("brenx_device_switch"))) d->SelectItem(0);
        return;
    }
    if (none) none->SetVisible(false);
    if (!HasSoftwareGmDevice()) {
        gameModeState.activeIndex = gameModeState.previousIndex = gameModeState.shownIndex = 0;
        SelectGameModeButton(gameModeState.activeIndex);
        ReloadGameModePages();
        SendGameModeIndexToDevices(gameModeState.activeIndex);
    }
}

void CMainWnd::HideDeviceEntry(int row) {
    const bool software = HasSoftwareGmDevice();
    CDeviceOptionUI* item = ListRow(row);
    if (!item) return;
    const bool wasSelected = item->IsShown() && item->IsSelected();
    int candidate = -1;
    if (wasSelected) {
        CloseCameraAndPopups();
        CContainerUI* list = Container(m_pm, "device_select_layout");
        for (int i = 0; list && i < list->GetCount(); ++i) {
            auto* other = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
            if (i == row || !other || !other->IsShown()) continue;
            if (software && !kDeviceXmlTable[static_cast<std::size_t>(std::min(i, kDeviceXmlCount - 1))].softwareGameMode) continue;
            candidate = i;
            break;
        }
    }
    ShowDeviceEntry(row, 0, 0);
    if (wasSelected && candidate >= 0) ShowDeviceEntry(candidate, 1, 1);
}

bool CMainWnd::FindFirstShownDevice(int* first, int* count) {
    CContainerUI* list = Container(m_pm, "device_select_layout");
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
    CContainerUI* list = Container(m_pm, "device_select_layout");
    for (int i = 0; list && i < list->GetCount(); ++i) {
        auto* row = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
        if (row && row->IsShown() && row->IsSelected()) return row->GetDevice();
    }
    return nullptr;
}

// The selected row's power layout; the settings the pages pass to the desktop come with the pages.
void CMainWnd::OnDeviceSelected() {
    CContainerUI* list = Container(m_pm, "device_select_layout");
    for (int i = 0; list && i < list->GetCount(); ++i) {
        auto* row = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
        if (!row || !row->IsSelected()) continue;
        selectedRow = i;
        SelectedDeviceRow = i;  // the light output repaints the host page on view
        selectedKind = row->GetDeviceKind();
        selectedFlag = row->GetDeviceFlag();
        CDuiString powerName = row->GetRowText();
        if (powerName.IsEmpty()) return;
        auto* power = static_cast<CTabLayoutUI*>(m_pm.FindControl(powerName));
        if (!power) return;
        if (row->GetRowIndex() < 0) power->SetVisible(false);
        else {
            power->SetVisible(true);
            power->SelectItem(row->GetRowIndex());
        }
        if (CKorvaneUSBDevice* device = row->GetDevice()) {
            auto* pages = static_cast<CTabLayoutUI*>(m_pm.FindControl("brenx_device_switch"));
            if (pages && row->GetBindTabIndex() >= 0) pages->SelectItem(row->GetBindTabIndex());
            (void)device;
        }
        return;
    }
}

// Connected device rows: a receiver counts as its wired twin's product.
bool CMainWnd::HasSoftwareGmDevice() {
    for (int a = 0; a < kHidInterfaceCount; ++a) {
        HidInterfaceInfo row = LiveRow(a);
        if (!row.connected || row.path.empty()) continue;
        int e = FindOptionRowForInterface(row);
        if (e < 0) continue;
        if (row.kind == kKindReceiver) {
            CDeviceOptionUI* item = ListRow(e);
            if (item && !(item->IsShown() && item->GetDevice() && item->GetDevice()->CommandChannel().IsOpen())) continue;
        }
        if (kDeviceXmlTable[static_cast<std::size_t>(e)].softwareGameMode) return true;
    }
    return false;
}

bool CMainWnd::HasHardwareGmDevice() { return FindHardwareGmDevice() >= 0; }

bool CMainWnd::IsSoleHardwareGmDevice() {
    int devices = 0, hardware = 0;
    for (int a = 0; a < kHidInterfaceCount; ++a) {
        HidInterfaceInfo row = LiveRow(a);
        if (!row.connected || row.path.empty()) continue;
        int e = FindOptionRowForInterface(row);
        if (e < 0) continue;
        ++devices;
        if (kDeviceXmlTable[static_cast<std::size_t>(e)].hardwareGameMode) ++hardware;
    }
    return devices == 1 && hardware == 1;
}
