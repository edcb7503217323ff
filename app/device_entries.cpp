// The device-list entries of the products driven by device controls, and what happens to a control when
// one of its interfaces arrives or goes.
#include <algorithm>

#include "device_io/main_messages.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "devices/device_option.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_mouse_pad_device.h"
#include "devices/korvane_usb_device.h"
#include "devices/picture_controls.h"
#include "platform/log/log.h"
#include "platform/win/time.h"

namespace {

// The three containers that the code below looks up by name at each use: one holds the power
// controls, one the device pages, one the list rows. An entry has a part in each of them, tied
// together by the indices stored in its row.
constexpr const char* kPowerSwitch = "brenx_device_power_switch";
constexpr const char* kPageSwitch = "brenx_device_switch";
constexpr const char* kDeviceList = "device_select_layout";
constexpr const char* kPowerXml = "XML/CustomControlXML/MpDevicePower.xml";

// The list an entry's control goes to: the option row's kind, a receiver counted as a mouse.
int ListKindOf(int kind) { return kind == kKindReceiver ? kKindMouse : kind; }

// Compares vendor, product and kind but not the role, so the record of an input interface matches
// a control that is recorded under its command interface. FindControl compares whole records
// instead.
bool SameDevice(const HidInterfaceInfo& a, const HidInterfaceInfo& b) {
    return a.pid == b.pid && a.vid == b.vid && a.kind == b.kind;
}

// Asks the control for its container interface before the static cast, so a name that is absent
// from the skin, or that belongs to something other than a container, gives null. Callers have to
// test for that.
CContainerUI* Container(CPaintManagerUI& pm, const char* name) {
    CControlUI* c = pm.FindControl(name);
    return c && c->GetInterface("IContainer") ? static_cast<CContainerUI*>(c) : nullptr;
}

// Input reports of the device controls, which open and close them themselves.
void OpenInputReports(CKorvaneUSBDevice* c, const HidInterfaceInfo& row, int kind) {
    // The device classes share no virtual call for this, so the concrete type is tried in turn. A
    // control of another type, such as the webcam's, falls through and nothing is opened.
    if (auto* k = dynamic_cast<CKorvaneKeyboardDevice*>(c)) return k->OpenInputReports(row.path);
    if (auto* p = dynamic_cast<CKorvaneMousePadDevice*>(c)) return p->OpenInputReports(row.path);
    if (auto* m = dynamic_cast<CKorvaneMouseDevice*>(c)) {
        // The mouse gets the whole record rather than just the path, with the kind replaced by the
        // caller's: 2 for the cable and 6 for the receiver. The copy keeps the caller's row
        // unchanged.
        HidInterfaceInfo r = row;
        r.kind = static_cast<std::uint16_t>(kind);
        m->OpenInputReports(r);
    }
}
// The counterpart of OpenInputReports. Only the mouse needs the kind, because its cable and its
// receiver are closed separately.
void CloseInputReports(CKorvaneUSBDevice* c, int kind) {
    if (auto* k = dynamic_cast<CKorvaneKeyboardDevice*>(c)) return k->CloseInputReports();
    if (auto* p = dynamic_cast<CKorvaneMousePadDevice*>(c)) return p->CloseInputReports();
    if (auto* m = dynamic_cast<CKorvaneMouseDevice*>(c)) m->CloseInputReports(kind);
}
void RefreshPowerStatus(CKorvaneUSBDevice* c) {
    // The cast serves only as a type test: the status read is queued for mice, and other controls
    // are left alone.
    if (dynamic_cast<CKorvaneMouseDevice*>(c)) c->QueueStatusRead();
}
void StopMouseThreads(CKorvaneUSBDevice* c) {
    if (auto* m = dynamic_cast<CKorvaneMouseDevice*>(c)) {
        m->StopMacroPlayThread();
        // The event threads belong to the mouse's driver calls: the stop goes after those queued.
        m->QueueDriverCalls("", [m](CSensorRegisterPort&, CInputInjector&) {
            m->StopMouseFilterThread();
            return 1;
        });
    }
}
void SetLogoLedIndex(CKorvaneUSBDevice* c, int index) {
    if (auto* m = dynamic_cast<CKorvaneMouseDevice*>(c)) m->SetLogoLedIndex(index);
}
// The element of the profile files the control reads and writes: its option row's own, so no two listed
// devices share one. The webcam's stand-in control keeps no profile yet.
void SetProfileElement(CKorvaneUSBDevice* c, int element) {
    if (auto* k = dynamic_cast<CKorvaneKeyboardDevice*>(c)) k->Profile().SetDeviceIndex(element);
    else if (auto* m = dynamic_cast<CKorvaneMouseDevice*>(c)) m->Profile().SetDeviceIndex(element);
    else if (auto* p = dynamic_cast<CKorvaneMousePadDevice*>(c)) p->Profile().SetDeviceIndex(element);
}

}  // namespace

// Returns a copy taken under the lock, so a caller can go on using the record after the list has
// changed. A row outside the list gives a default record instead of an error. Because the copy
// does not follow later changes, each handler fetches its own.
HidInterfaceInfo CMainWnd::LiveRow(int row) const {
    std::lock_guard<std::mutex> lock(interfaceLock);
    if (row < 0 || row >= static_cast<int>(interfaceList.size())) return {};
    return interfaceList[static_cast<std::size_t>(row)];
}

// Any kind without a list of its own, the receiver included, ends in the mouse list, so a wireless
// mouse and its cable share one control.
std::vector<CKorvaneUSBDevice*>& CMainWnd::ListOfKind(int listKind) {
    switch (listKind) {
    case kKindKeyboard: return keyboardList;
    case kKindMousePad: return mousePadList;
    case kKindWebcam: return webcamList;
    default: return mouseList;
    }
}

// Finds the control by the record last given to SetHidInterface. A caller that handles a receiver
// must therefore pass the paired cable row, under which the mouse handlers store the control.
CKorvaneUSBDevice* CMainWnd::FindControl(std::vector<CKorvaneUSBDevice*>& list, const HidInterfaceInfo& record) {
    for (CKorvaneUSBDevice* c : list)
        if (c && c->GetHidInterface() == record) return c;
    return nullptr;
}

CDeviceOptionUI* CMainWnd::ListRow(int index) {
    CContainerUI* list = Container(m_pm, kDeviceList);
    if (!list || index < 0 || index >= list->GetCount()) return nullptr;
    // The unchecked cast relies on the device list holding nothing but option rows.
    // BuildHostEntries and AddDeviceEntry keep to this: both test the type before they add a row.
    return static_cast<CDeviceOptionUI*>(list->GetItemAt(index));
}

// Answers two questions in one pass: which row belongs to the control, and whether any row is
// shown at all. The second needs the whole list, so the loop does not stop at a match. Arrival
// handlers must call this before they show the entry, or their own row would count as shown.
CDeviceOptionUI* CMainWnd::RowOfDevice(CKorvaneUSBDevice* control, bool* anyShown) {
    CContainerUI* list = Container(m_pm, kDeviceList);
    CDeviceOptionUI* found = nullptr;
    if (anyShown) *anyShown = false;
    if (!list) return nullptr;
    for (int i = 0; i < list->GetCount(); ++i) {
        auto* row = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
        if (!row) continue;
        if (row->IsShown() && anyShown) *anyShown = true;
        if (row->GetDevice() == control) found = row;
    }
    return found;
}

// Turns a row pointer into its present list position, or -1 when the list is missing or does not
// hold the row.
static int IndexInList(CContainerUI* list, CControlUI* item) {
    if (!list) return -1;
    for (int i = 0; i < list->GetCount(); ++i)
        if (list->GetItemAt(i) == item) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
void CMainWnd::AddAllDeviceEntries() {
    // Walks the option table in order, and AddDeviceEntry appends, so the list rows follow the
    // table. OnDeviceEntryShow takes a device index as a list position, so this order must be
    // kept, and the host rows have to be in the list before.
    for (int r = kFirstDeviceControlEntry; r < kDeviceOptionCount; ++r) {
        const DeviceOptionInfo& o = kDeviceOptionTable[static_cast<std::size_t>(r)];
        int a = FindInterfaceRow(o.vid, o.pid, o.kind, o.role);
        // An option row without a matching interface row gets no entry.
        if (a < 0) continue;
        switch (o.kind) {
        case kKindKeyboard:
        case kKindMouse:
        case kKindReceiver:
        case kKindMousePad:
        case kKindWebcam: AddDeviceEntry(a, o.role, ListKindOf(o.kind)); break;
        default: break;
        }
    }
}

// Builds the three parts of an entry, power control, page and list row, and links them. Returns 1
// on success and 0 when the row, the model or a skin file fails; in those cases nothing has been
// added to the window or to the control lists.
int CMainWnd::AddDeviceEntry(int a, int role, int listKind) {
    if (a < 0 || a >= kHidInterfaceCount) return 0;
    const HidInterfaceInfo& rowA = kHidInterfaceTable[static_cast<std::size_t>(a)];
    int kind = rowA.kind;
    const HidInterfaceInfo* target = &rowA;
    // The model tables are searched by the mouse itself, not by its receiver. A paired receiver is
    // therefore looked up with the vendor and product of its cable row and with the mouse kind.
    if (listKind == kKindMouse && kind == kKindReceiver) {
        kind = kKindMouse;
        if (rowA.paired && rowA.pairedRow < kHidInterfaceCount) target = &kHidInterfaceTable[rowA.pairedRow];
    }
    const int e = FindDeviceModelRow(target->vid, target->pid, kind, role);
    if (e < 0) return 0;
    const DeviceOptionInfo& option = kDeviceOptionTable[static_cast<std::size_t>(e)];
    const DeviceXmlInfo& page = kDeviceXmlTable[static_cast<std::size_t>(e)];

    // The plain pointers are kept beside the cast ones, because a control of the wrong type casts
    // to null and could then no longer be deleted.
    CControlUI* powerCtl;
    CControlUI* rowCtl;
    CControlUI* deviceCtl;
    {
        CDialogBuilder b1, b2, b3;
        powerCtl = b1.Create(kPowerXml, nullptr, this, &m_pm, nullptr);
        rowCtl = b2.Create(option.entryXml, nullptr, this, &m_pm, nullptr);
        deviceCtl = b3.Create(page.pageXml, nullptr, this, &m_pm, nullptr);
    }
    auto* power = dynamic_cast<CMpDevicePowerUI*>(powerCtl);
    auto* row = dynamic_cast<CDeviceOptionUI*>(rowCtl);
    auto* device = dynamic_cast<CKorvaneUSBDevice*>(deviceCtl);
    CContainerUI* powerSwitch = Container(m_pm, kPowerSwitch);
    CContainerUI* pageSwitch = Container(m_pm, kPageSwitch);
    CContainerUI* list = Container(m_pm, kDeviceList);
    // Everything is checked before the first Add, so a failure can delete all three controls
    // without taking anything out of a container again. Deleting a null pointer does nothing, so
    // it does not matter which of them failed.
    if (!power || !row || !device || !powerSwitch || !pageSwitch || !list) {
        PYR_LOG_WARNING("device entry of option row %d: a skin file yields no control", e);
        delete powerCtl;
        delete rowCtl;
        delete deviceCtl;
        return 0;
    }

    powerSwitch->Add(power);
    power->SetIds(kind, role);
    powerControls.push_back(power);

    if (listKind == kKindKeyboard) device->SetManager(&m_pm, nullptr, false);
    device->SetPageXmlName(page.pageXml);
    device->SetMainWindow(m_hWnd);
    device->SetKeyCount(page.keyCount);
    device->SetLedCount(page.ledCount);
    // The index is the option row. The link query and the show message carry it in place of a
    // pointer, and OnLinkAnswered finds the control by it.
    device->SetDeviceIndex(e);
    device->SetPowerIndicator(page.powerIndicator);
    if (listKind == kKindMouse) SetLogoLedIndex(device, page.logoLed);
    device->SetOnboardProfileMode(page.softwareGameMode);
    if (listKind == kKindMouse) device->SetFilterDriverMode(page.hardwareGameMode);
    device->SetProfileName(DeviceProfileName(*device));
    device->SetPowerControl(power);
    // This record is how FindControl, SameDevice and RemoveDeviceEntry recognise the control
    // later. Until it is set, an arriving interface cannot find the control.
    device->SetHidInterface(rowA);
    SetProfileElement(device, option.profileIndex);
    device->SetConfigName(page.lightSection);
    device->BindKeyControls();

    pageSwitch->Add(device);
    ListOfKind(listKind).push_back(device);

    list->Add(row);
    row->SetSynchroVisible(false);
    row->SetGroup(option.optionGroup);
    // The page was added last, so count minus one is its index: with eight pages after the Add,
    // the row is bound to tab 7. The power index two lines below works the same way. Both hold
    // only until an earlier entry goes, when RemoveListEntry shifts them.
    row->BindTab(kPageSwitch, pageSwitch->GetCount() - 1);
    row->SetRowInfo(option.powerLayout, powerSwitch->GetCount() - 1);
    row->SetDeviceKind(option.kind, option.role);
    // The entry is built for a known product, not for a connected one. It stays hidden until an
    // arrival or a show message brings it up.
    row->SetVisible(false);
    row->SetDisplayName(option.displayName);
    row->SetDevice(device);
    row->SetRepaintOnPoll(device->GetSelectPanel() != nullptr);
    return 1;
}

// Every entry from option row 5 on: the building loop's first row included, so none is left behind.
void CMainWnd::RemoveAllDeviceEntries() {
    // Going forward works although the list shrinks, because RemoveDeviceEntry finds the control
    // by its interface record and reads its current indices from the row each time.
    for (int r = kFirstDeviceControlEntry; r < kDeviceOptionCount; ++r) {
        const DeviceOptionInfo& o = kDeviceOptionTable[static_cast<std::size_t>(r)];
        int a = FindInterfaceRow(o.vid, o.pid, o.kind, o.role);
        if (a < 0) continue;
        switch (o.kind) {
        case kKindKeyboard:
        case kKindMouse:
        case kKindReceiver:
        case kKindMousePad:
        case kKindWebcam: RemoveDeviceEntry(a, o.role, ListKindOf(o.kind)); break;
        default: break;
        }
    }
}

// Undoes AddDeviceEntry for one interface row. The role is not needed, since the table record
// identifies the control. An unknown row or one without a control is ignored, so a second removal
// does nothing.
void CMainWnd::RemoveDeviceEntry(int a, int, int listKind) {
    if (a < 0 || a >= kHidInterfaceCount) return;
    auto& list = ListOfKind(listKind);
    auto it = std::find_if(list.begin(), list.end(), [&](CKorvaneUSBDevice* c) {
        return c && c->GetHidInterface() == kHidInterfaceTable[static_cast<std::size_t>(a)];
    });
    if (it == list.end()) return;
    CKorvaneUSBDevice* control = *it;
    CDeviceOptionUI* owner = control->GetOwnerOption();
    // Both indices are read before anything is taken out, since they come from the row that
    // RemoveListEntry removes. Without an owner row they are -1.
    const int powerIndex = owner ? owner->GetRowIndex() : -1;
    const int tabIndex = owner ? owner->GetBindTabIndex() : -1;
    // What waits for the device fails now, and a transfer on the wire is cut short.
    control->CommandChannel().CloseInterfaces();
    control->Queue().Drop();
    control->OnDeviceGone();
    if (CMpDevicePowerUI* p = control->GetPowerControl())
        powerControls.erase(std::remove(powerControls.begin(), powerControls.end(), p), powerControls.end());
    // The control lists hold plain pointers, so the power control and the device leave them before
    // RemoveListEntry takes the controls out of their containers.
    list.erase(it);
    RemoveListEntry(powerIndex, tabIndex);
}

// Takes out the power control at index p, and the page and the list row at index t. The page index
// doubles as the list position, so the two must stay in step.
void CMainWnd::RemoveListEntry(int p, int t) {
    CContainerUI* powerSwitch = Container(m_pm, kPowerSwitch);
    CContainerUI* pageSwitch = Container(m_pm, kPageSwitch);
    CContainerUI* list = Container(m_pm, kDeviceList);
    if (!powerSwitch || !pageSwitch || !list) return;
    const int P = powerSwitch->GetCount();
    const int R = list->GetCount();
    // The rows behind the removed entry are renumbered first, while the old counts still hold. Say
    // p is 6 and t is 8 with twelve of each: a row with power index 7 and tab 9 gets 6 and 8,
    // while one with 3 and 5 keeps its values. Without this, later rows would open a neighbour's
    // page.
    if (t != -1 && t < R) {
        for (int i = 0; i < R; ++i) {
            auto* row = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
            if (!row) continue;
            const int q = row->GetRowIndex();
            const int u = row->GetBindTabIndex();
            if (q != -1 && q > p && q < P) row->SetRowInfo(row->GetRowText(), q - 1);
            if (u != -1 && u > t && u < R) row->BindTab(row->GetBindTabName(), u - 1);
        }
    }
    if (p != -1 && p >= 0 && p < P) powerSwitch->RemoveAt(p);
    if (t != -1 && t >= 0 && t < R) {
        // Checked again against the page count, because t was tested only against the number of
        // list rows.
        if (t < pageSwitch->GetCount()) pageSwitch->RemoveAt(t);
        list->RemoveAt(t);
    }
}

// ---------------------------------------------------------------------------------------------
// Keyboard, mouse pad and webcam: the command row opens the control's channel and shows its entry.
static void OpenWired(CDeviceCommandChannel& ch, const HidInterfaceInfo& row, CKorvaneUSBDevice* control, bool openInterface,
                      bool markOpen) {
    // The transport lock is held while the interface is opened and the flag is set, so code that
    // takes the same lock never meets a half-opened channel.
    CSingleLock lock(&ch.transportLock, TRUE);
    // With openInterface false no interface is opened at all, and markOpen alone decides whether
    // the channel counts as open. The webcam uses this.
    bool ok = openInterface ? ch.wiredInterface.OpenHidDevice(row.path, 1, 1, 1, 0) : markOpen;
    if (ok) {
        ch.open = 1;
        // The live row replaces the table row only after success, so a failed attempt leaves the
        // control's record as it was.
        control->SetHidInterface(row);
    }
}

void CMainWnd::OnKeyboardArrived(int a) {
    HidInterfaceInfo row = LiveRow(a);
    // A device arrives as several interfaces, each with its own call. The input interface only
    // opens the reports; the command interface alone opens the channel and shows the entry.
    if (row.role == kRoleInput) return OpenInputChannel(a, row.kind);
    if (row.role != kRoleCommand) return;
    CKorvaneUSBDevice* control = FindControl(keyboardList, row);
    // A repeated arrival of an open device ends here, so its interface is not opened twice.
    if (!control || control->CommandChannel().IsOpen()) return;
    OpenWired(control->CommandChannel(), row, control, true, false);
    bool anyShown = false;
    CDeviceOptionUI* entry = RowOfDevice(control, &anyShown);
    CContainerUI* list = Container(m_pm, kDeviceList);
    if (!entry) return;
    // The last argument is 1 only when no row was shown before this one. The value was collected
    // by RowOfDevice above, before the list changes.
    ShowDeviceEntry(IndexInList(list, entry), 1, anyShown ? 0 : 1);
    entry->StartOpenTimer();
}

void CMainWnd::OnMousePadArrived(int a) {
    HidInterfaceInfo row = LiveRow(a);
    if (row.role == kRoleInput) return OpenInputChannel(a, row.kind);
    if (row.role != kRoleCommand) return;
    // Only the mouse pad list is searched; the steps are otherwise those of OnKeyboardArrived.
    CKorvaneUSBDevice* control = FindControl(mousePadList, row);
    if (!control || control->CommandChannel().IsOpen()) return;
    OpenWired(control->CommandChannel(), row, control, true, false);
    bool anyShown = false;
    CDeviceOptionUI* entry = RowOfDevice(control, &anyShown);
    if (!entry) return;
    ShowDeviceEntry(IndexInList(Container(m_pm, kDeviceList), entry), 1, anyShown ? 0 : 1);
    entry->StartOpenTimer();
}

void CMainWnd::OnWebCamArrived(int a) {
    HidInterfaceInfo row = LiveRow(a);
    if (row.role != kRoleCommand) return;
    CKorvaneUSBDevice* control = FindControl(webcamList, row);
    if (!control || control->CommandChannel().IsOpen()) return;
    MatchWebcamCameras();
    ForgetWebCamGone();
    // cameraCount is read after MatchWebcamCameras has run, so keep that order. The channel counts
    // as open when at least one camera is there; the HID interface itself is not opened.
    OpenWired(control->CommandChannel(), row, control, false, cameraCount > 0);
    bool anyShown = false;
    CDeviceOptionUI* entry = RowOfDevice(control, &anyShown);
    if (!entry) return;
    ShowDeviceEntry(IndexInList(Container(m_pm, kDeviceList), entry), 1, anyShown ? 0 : 1);
    entry->StartOpenTimer();
}

// One mouse can arrive by cable, by receiver or by both. The first link opens the channel here,
// and a second one is left to SwitchMouseLink.
void CMainWnd::OnMouseArrived(int a) {
    HidInterfaceInfo row = LiveRow(a);
    if (row.role == kRoleInput) return OpenInputChannel(a, row.kind);
    if (row.role != kRoleMouseCommand) return;
    // The other link is already connected. A cable that is plugged in takes over from the
    // receiver, while a receiver that is plugged in next to a cable changes nothing.
    if (IsPairedRowConnected(a)) {
        if (row.kind == kKindMouse) SwitchMouseLink(a);
        return;
    }
    const bool receiver = row.kind == kKindReceiver;
    // The control is looked up under the cable row, whichever link arrives. If receiver row 12 has
    // 10 as its paired row, the record of row 10 is used both for the search and for
    // SetHidInterface, while the path that is opened remains that of row 12.
    HidInterfaceInfo identity = receiver && row.paired ? LiveRow(row.pairedRow) : row;
    CKorvaneUSBDevice* control = FindControl(mouseList, identity);
    if (!control) return;
    CDeviceCommandChannel& ch = control->CommandChannel();
    if (ch.IsOpen()) return;
    {
        CSingleLock lock(&ch.transportLock, TRUE);
        CHidDevice& dev = receiver ? ch.wirelessInterface : ch.wiredInterface;
        if (dev.OpenHidDevice(row.path, 1, 1, 1, 0)) {
            ch.open = 1;
            ch.SetConnectionType(receiver ? 2 : 1);
            control->SetHidInterface(identity);
        }
    }
    control->SetProfileName(DeviceProfileName(*control));
    bool anyShown = false;
    CDeviceOptionUI* entry = RowOfDevice(control, &anyShown);
    if (!entry) return;
    // Only the cable shows the entry at once. For a receiver just the open timer starts, since a
    // connected receiver does not prove that the mouse answers.
    if (!receiver) ShowDeviceEntry(IndexInList(Container(m_pm, kDeviceList), entry), 1, anyShown ? 0 : 1);
    entry->StartOpenTimer();
}

int CMainWnd::IsPairedRowConnected(int a) {
    HidInterfaceInfo row = LiveRow(a);
    if (!row.paired) return 0;
    HidInterfaceInfo twin = LiveRow(row.pairedRow);
    // The pairing must hold in both directions: the twin has to name this row as its partner, be
    // connected and have a path to open.
    return twin.pairedRow == a && twin.connected && !twin.path.empty() ? 1 : 0;
}

// Relies on the order of the interface table, where the input row directly follows its command
// row. For command row 10, row 11 is returned if it has the input role and the same vendor and
// product, otherwise -1. A command row of -1 or the last row of the table also gives -1.
int CMainWnd::WiredInputRowOf(int wiredCommandRow) const {
    const int next = wiredCommandRow + 1;
    if (next <= 0 || next >= kHidInterfaceCount) return -1;
    const HidInterfaceInfo& cmd = kHidInterfaceTable[static_cast<std::size_t>(wiredCommandRow)];
    const HidInterfaceInfo& in = kHidInterfaceTable[static_cast<std::size_t>(next)];
    return in.role == kRoleInput && in.vid == cmd.vid && in.pid == cmd.pid ? next : -1;
}

// Moves an open mouse to its other link, where a is the cable's command row. The direction is not
// passed in but read from the wireless flag: when the cable arrives the mouse is wireless and goes
// to the cable, and when the cable is removed it goes to the receiver.
void CMainWnd::SwitchMouseLink(int a) {
    HidInterfaceInfo row = LiveRow(a);
    if (!row.paired) return;
    HidInterfaceInfo twin = LiveRow(row.pairedRow);
    // The control may be recorded under either row of the pair, so both are tried.
    CKorvaneUSBDevice* control = FindControl(mouseList, row);
    if (!control) control = FindControl(mouseList, twin);
    if (!control) return;
    CDeviceCommandChannel& ch = control->CommandChannel();
    const bool wirelessNow = ch.wireless.load() != 0;
    // The path belongs to the link being opened, not to the one in use: row is the cable and twin
    // the receiver.
    const std::string path = wirelessNow ? row.path : twin.path;
    bool ok;
    {
        // The link that went ends a transfer of it at once; the lock is taken for the new one only.
        ch.open = 0;
        (wirelessNow ? ch.wirelessInterface : ch.wiredInterface).CloseHidDevice();
        CHidDevice& dev = wirelessNow ? ch.wiredInterface : ch.wirelessInterface;
        dev.CloseHidDevice();
        CSingleLock lock(&ch.transportLock, TRUE);
        ok = dev.OpenHidDevice(path, 1, 1, 1, 0);
    }
    // On failure the channel stays marked closed, because the flag was cleared before the old link
    // went, and the connection type keeps its old value.
    if (!ok) return;
    ch.open = 1;
    // SetConnectionType sets the wireless flag: 2 the receiver, 1 the cable.
    if (!wirelessNow) {
        ch.SetConnectionType(2);
        // The link answers in its own time; the power status follows when it has (or gave up).
        if (control->HasPowerIndicator()) StartLinkQuery(control);
        if (CDeviceOptionUI* owner = control->GetOwnerOption()) owner->StartLinkTimer(2000);
    } else {
        ch.SetConnectionType(1);
        if (CDeviceOptionUI* owner = control->GetOwnerOption()) {
            owner->StartOpenTimer();
            // SendMessage returns only when the message has been handled, so the entry has been
            // dealt with before the status read and the input channel follow. The index is the
            // option row, and 1 asks for showing.
            SendMessage(UWM_DEVICE_ENTRY_SHOW_MSG, static_cast<WPARAM>(control->GetDeviceIndex()), 1);
        }
        if (control->HasPowerIndicator()) RefreshPowerStatus(control);
        const int input = WiredInputRowOf(a);
        if (input >= 0) OpenInputChannel(input, row.kind);
    }
}

// Asks for the wireless link on a thread of its own, so the window does not wait. The thread uses
// the control's channel directly, so the control must outlive it; JoinLinkQueries is the way to
// wait for its end.
void CMainWnd::StartLinkQuery(CKorvaneUSBDevice* control) {
    std::lock_guard<std::mutex> lock(linkQueryLock);
    const int index = control->GetDeviceIndex();
    HWND hwnd = m_hWnd;
    CDeviceCommandChannel* ch = &control->CommandChannel();
    linkQueries.emplace_back([this, ch, index, hwnd] {
        // Up to 26 queries with five sleeps of 10 ms after each that fails, which makes about 1.3
        // seconds of pauses plus the time of the queries. The short sleeps let a stop request take
        // effect within about 10 ms while the thread is pausing.
        for (int i = 0; i < 26 && !stopLinkQueries; ++i) {
            if (ch->QueryWirelessLink() > 0) break;
            for (int t = 0; t < 5 && !stopLinkQueries; ++t) ::Sleep(10);
        }
        // The thread posts the device index rather than touching a control, so the status is
        // refreshed on the window's thread. The message also goes out after 26 failures, but not
        // after a stop.
        if (!stopLinkQueries) ::PostMessage(hwnd, UWM_MOUSE_LINK_ANSWERED_MSG, static_cast<WPARAM>(index), 0);
    });
}

// Searches by index, so a control that was removed while the message was waiting is simply not
// found.
void CMainWnd::OnLinkAnswered(int deviceIndex) {
    for (CKorvaneUSBDevice* c : mouseList) {
        if (c && c->GetDeviceIndex() == deviceIndex) {
            RefreshPowerStatus(c);
            break;
        }
    }
}

void CMainWnd::JoinLinkQueries() {
    // The flag goes up before the joins so that running loops end early, and comes down after
    // them, since otherwise later queries would stop at once.
    stopLinkQueries = true;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(linkQueryLock);
        // The threads are moved out under the lock and joined outside it, so the lock is not held
        // during the wait.
        threads.swap(linkQueries);
    }
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
    stopLinkQueries = false;
}

void CMainWnd::OnMouseRemoved(int a) {
    HidInterfaceInfo row = LiveRow(a);
    const int kind = row.kind;
    if (row.role == kRoleInput) return CloseInputChannel(a, kind);
    if (row.role != kRoleMouseCommand) return;
    // The mouse is still reachable over its other link, so the entry stays. If the cable went, its
    // input channel closes first and the commands then move to the receiver; if the receiver went,
    // the cable simply carries on.
    if (IsPairedRowConnected(a)) {
        if (kind == kKindMouse) {
            const int input = WiredInputRowOf(a);
            if (input >= 0) CloseInputChannel(input, kKindMouse);
            SwitchMouseLink(a);
        }
        return;
    }
    if (mouseList.empty()) return;
    // The same identity rule as on arrival: a receiver is looked up through its paired cable row.
    HidInterfaceInfo identity = kind == kKindReceiver && row.paired ? LiveRow(row.pairedRow) : row;
    CKorvaneUSBDevice* control = FindControl(mouseList, identity);
    if (!control) return;
    CDeviceOptionUI* owner = control->GetOwnerOption();
    const int tab = owner ? owner->GetBindTabIndex() : -1;
    // What waits for the device fails now, and a transfer on the wire is cut short.
    control->CommandChannel().CloseInterfaces();
    control->Queue().Drop();
    control->OnDeviceGone();
    // The tab index also serves as the row of the page table, hence the range check. Whether the
    // entry is selected has to be read here, before HideDeviceEntry changes the list.
    if (tab >= 0 && tab < kDeviceXmlCount && kDeviceXmlTable[static_cast<std::size_t>(tab)].hardwareGameMode && owner &&
        owner->IsSelected()) {
        ShowActiveGameMode();
        StopMouseThreads(control);
    }
    if (!IsHardwareGmTabSelected() && IsSoleHardwareGmDevice()) ShowActiveGameMode();
    // Hiding comes last, after the tests above have looked at the selection and at the connected
    // devices.
    HideDeviceEntry(tab);
}

void CMainWnd::OnKeyboardRemoved(int a) {
    HidInterfaceInfo row = LiveRow(a);
    // Losing the input interface closes only the reports. The entry goes when the command
    // interface does.
    if (row.role == kRoleInput) return CloseInputChannel(a, row.kind);
    if (row.role != kRoleCommand) return;
    CKorvaneUSBDevice* control = FindControl(keyboardList, row);
    if (!control) return;
    // What waits for the device fails now, and a transfer on the wire is cut short.
    control->CommandChannel().CloseInterfaces();
    control->Queue().Drop();
    control->OnDeviceGone();
    if (!IsHardwareGmTabSelected() && IsSoleHardwareGmDevice()) ShowActiveGameMode();
    CDeviceOptionUI* owner = control->GetOwnerOption();
    // Without an owner row, -1 is passed on in place of a list position.
    HideDeviceEntry(owner ? owner->GetBindTabIndex() : -1);
}

void CMainWnd::OnMousePadRemoved(int a) {
    HidInterfaceInfo row = LiveRow(a);
    if (row.role == kRoleInput) return CloseInputChannel(a, row.kind);
    if (row.role != kRoleCommand) return;
    CKorvaneUSBDevice* control = FindControl(mousePadList, row);
    if (!control) return;
    // What waits for the device fails now, and a transfer on the wire is cut short.
    control->CommandChannel().CloseInterfaces();
    control->Queue().Drop();
    control->OnDeviceGone();
    // Unlike the keyboard and the mouse, a removed mouse pad does not touch the game mode display.
    CDeviceOptionUI* owner = control->GetOwnerOption();
    HideDeviceEntry(owner ? owner->GetBindTabIndex() : -1);
}

void CMainWnd::OnWebCamRemoved(int a) {
    HidInterfaceInfo row = LiveRow(a);
    if (row.role != kRoleCommand) return;
    CKorvaneUSBDevice* control = FindControl(webcamList, row);
    if (!control) return;
    // What waits for the device fails now, and a transfer on the wire is cut short.
    control->CommandChannel().CloseInterfaces();
    control->Queue().Drop();
    control->OnDeviceGone();
    CDeviceOptionUI* owner = control->GetOwnerOption();
    // Its page goes from under the person's eyes: the page shown instead says why.
    const bool onItsPage = owner && owner->IsShown() && owner->IsSelected();
    HideDeviceEntry(owner ? owner->GetBindTabIndex() : -1);
    if (onItsPage) SayWebCamGone(*control);
}

// ---------------------------------------------------------------------------------------------
void CMainWnd::OpenInputChannel(int a, int kind) {
    HidInterfaceInfo row = LiveRow(a);
    switch (kind) {
    case kKindKeyboard:
    case kKindMousePad:
        for (CKorvaneUSBDevice* c : ListOfKind(kind)) {
            if (c && !c->InputChannel().IsOpen() && SameDevice(c->GetHidInterface(), row)) {
                OpenInputReports(c, row, kind);
                // Keyboards and mouse pads stop at the first match; the mouse branches below go
                // through the whole list.
                break;
            }
        }
        break;
    case kKindMouse:
        for (CKorvaneUSBDevice* c : mouseList)
            if (c && !c->InputChannel().IsOpen() && SameDevice(c->GetHidInterface(), row)) OpenInputReports(c, row, 2);
        break;
    case kKindReceiver: {
        // An input row of a receiver also names its cable row, under which the control is
        // recorded. The wireless flag is tested instead of IsOpen, so an input channel already
        // open over the cable does not keep the receiver's from opening.
        HidInterfaceInfo identity = row.paired ? LiveRow(row.pairedRow) : row;
        for (CKorvaneUSBDevice* c : mouseList)
            if (c && !c->InputChannel().wireless && SameDevice(c->GetHidInterface(), identity)) OpenInputReports(c, row, 6);
        break;
    }
    default: break;
    }
}

// Mirrors OpenInputChannel with the tests reversed: only a control whose channel is open, or for
// the receiver one with the wireless flag set, is closed.
void CMainWnd::CloseInputChannel(int a, int kind) {
    HidInterfaceInfo row = LiveRow(a);
    switch (kind) {
    case kKindKeyboard:
    case kKindMousePad:
        for (CKorvaneUSBDevice* c : ListOfKind(kind)) {
            if (c && c->InputChannel().IsOpen() && SameDevice(c->GetHidInterface(), row)) {
                CloseInputReports(c, kind);
                break;
            }
        }
        break;
    case kKindMouse:
        for (CKorvaneUSBDevice* c : mouseList)
            if (c && c->InputChannel().IsOpen() && SameDevice(c->GetHidInterface(), row)) CloseInputReports(c, 2);
        break;
    case kKindReceiver: {
        HidInterfaceInfo identity = row.paired ? LiveRow(row.pairedRow) : row;
        for (CKorvaneUSBDevice* c : mouseList)
            if (c && c->InputChannel().wireless && SameDevice(c->GetHidInterface(), identity)) CloseInputReports(c, 6);
        break;
    }
    default: break;
    }
}

// Senders give device indices, which are list positions; anything outside the list is ignored.
void CMainWnd::OnDeviceEntryShow(int i, int mode) {
    if (i < 0 || i >= kDeviceOptionCount || !ListRow(i)) return;
    if (mode == 0) return HideDeviceEntry(i);
    // Mode 0 hides and 1 shows; other values are ignored. A row that is already shown is not shown
    // again.
    if (mode != 1) return;
    int first = 0, count = 0;
    // Only the return value matters here; the position and the count are not used.
    const bool anyShown = FindFirstShownDevice(&first, &count);
    if (!ListRow(i)->IsShown()) ShowDeviceEntry(i, 1, anyShown ? 0 : 1);
}

// Gives the option row of the first connected device that UsesHardwareGameModes accepts, or -1 if
// there is none.
int CMainWnd::FindHardwareGmDevice() {
    for (const ConnectedDeviceRow& d : ConnectedDeviceRows(false))
        if (UsesHardwareGameModes(d.optionRow)) return d.optionRow;
    return -1;
}

// Differs from FindHardwareGmDevice in the test: it reads the flag of the page table directly, so
// the two need not return the same row.
int CMainWnd::FindHardwareFlagRow() {
    for (const ConnectedDeviceRow& d : ConnectedDeviceRows(false))
        if (kDeviceXmlTable[static_cast<std::size_t>(d.optionRow)].hardwareGameMode) return d.optionRow;
    return -1;
}

int CMainWnd::CountHardwareGmDevices() {
    int n = 0;
    for (const ConnectedDeviceRow& d : ConnectedDeviceRows(false))
        n += UsesHardwareGameModes(d.optionRow) ? 1 : 0;
    return n;
}

void CMainWnd::SetDevicesLightControl(int on) {
    // Covers the device controls in all four lists. The host devices have no control in them and
    // are not reached.
    for (auto* list : {&mouseList, &mousePadList, &keyboardList, &webcamList})
        for (CKorvaneUSBDevice* c : *list)
            if (c) c->SetLightControl(on);
}

void CMainWnd::SetDevicesWindowActive(int on) {
    // The flag is reduced to 0 or 1, while the controls below get the value as it was passed.
    WindowActive = on ? 1 : 0;  // the host pages' light output repaints only while the window is active
    for (auto* list : {&mouseList, &mousePadList, &keyboardList, &webcamList})
        for (CKorvaneUSBDevice* c : *list)
            if (c) c->SetWindowHover(on);
}

// The five host rows of the device list, hidden until their devices are found.
void CMainWnd::BuildHostEntries() {
    CContainerUI* list = Container(m_pm, kDeviceList);
    if (!list) return;
    // These rows take list positions 0 up to the first device control entry, so they have to be
    // built before AddAllDeviceEntries appends its own.
    for (int r = 0; r < kFirstDeviceControlEntry; ++r) {
        const DeviceOptionInfo& o = kDeviceOptionTable[static_cast<std::size_t>(r)];
        CDialogBuilder builder;
        CControlUI* built = builder.Create(o.entryXml, nullptr, this, &m_pm, nullptr);
        auto* row = dynamic_cast<CDeviceOptionUI*>(built);
        if (!row) {
            // An empty row keeps the place, so every later list row stays its option row.
            delete built;
            PYR_LOG_WARNING("host entry %d: the skin file yields no list row", r);
            row = new CDeviceOptionUI();
        }
        list->Add(row);
        row->SetSynchroVisible(false);
        row->SetGroup(o.optionGroup);
        // Host pages have fixed tab and power indices from the option table, whereas
        // AddDeviceEntry derives its indices from the container counts.
        row->BindTab(kPageSwitch, o.pageIndex);
        row->SetRowInfo(o.powerLayout, o.powerRowIndex);
        row->SetDeviceKind(o.kind, o.role);
        // The host entry of kind 4 is the headset; the webcams, the other devices of that kind, are device controls.
        if (o.kind == kKindWebcam) row->SetIconStem("headset_device");
        row->SetVisible(false);
        row->SetDisplayName(o.displayName);
    }
}
