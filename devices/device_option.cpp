#include "devices/device_option.h"

#include <cstring>

#include "device_io/main_messages.h"
#include "devices/korvane_usb_device.h"
#include "devices/picture_controls.h"

namespace {

struct KindIcons {
    const char* stem;
    const char* tip;
};

KindIcons IconsOf(int kind, int flag) {
    switch (kind) {
    case 1: return {"kb_device", "kb_device_name_text"};
    case 2: return {"ms_device", "ms_device_name_text"};
    case 3: return flag ? KindIcons{"soft_mp_device", "soft_mp_device_name_text"}
                        : KindIcons{"hard_mp_device", "hard_mp_device_name_text"};
    case 4: return {"webcam_device", "webcam_device_name_text"};
    case 5: return {"hub_device", "hub_device_name_text"};
    default: return {"unknow_device", "unknow_device_name_text"};
    }
}

CDuiString IconPath(const char* stem, const char* suffix) {
    return CDuiString("common/device_ico/") + stem + suffix;
}

}  // namespace

DUI_IMPLEMENT_DYNCREATE(CDeviceOptionUI)

CDeviceOptionUI::CDeviceOptionUI() = default;

CDeviceOptionUI::~CDeviceOptionUI() {
    if (m_pDevice && m_pDevice->GetOwnerOption() == this) m_pDevice->SetOwnerOption(nullptr);
    m_pDevice = nullptr;
}

LPCTSTR CDeviceOptionUI::GetClass() const { return "DeviceOption"; }

bool CDeviceOptionUI::Activate() {
    const bool ok = CHorizontalLayoutUI::Activate();
    if (ok && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
    return ok;
}

void CDeviceOptionUI::SetVisible(bool bVisible) {
    m_bShown = bVisible;
    CHorizontalLayoutUI::SetVisible(bVisible);
}

void CDeviceOptionUI::SetContainerVisible(bool on) { CHorizontalLayoutUI::SetVisible(on); }

void CDeviceOptionUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_TIMER) OnTimer(static_cast<UINT>(event.wParam));
    CHorizontalLayoutUI::DoEvent(event);
}

// ---------------------------------------------------------------------------------------------
COptionUI* CDeviceOptionUI::SelectOption() {
    if (!m_pSelectOption && m_pManager)
        m_pSelectOption = static_cast<COptionUI*>(m_pManager->FindSubControlByName(this, "device_select"));
    return m_pSelectOption;
}

COptionUI* CDeviceOptionUI::SyncOption() {
    if (!m_pSyncOption && m_pManager)
        m_pSyncOption = static_cast<COptionUI*>(m_pManager->FindSubControlByName(this, "synchro_device_select"));
    return m_pSyncOption;
}

CControlUI* CDeviceOptionUI::NameLabel() {
    if (!m_pNameLabel && m_pManager) m_pNameLabel = m_pManager->FindSubControlByName(this, "device_select_name");
    return m_pNameLabel;
}

void CDeviceOptionUI::SetDevice(CKorvaneUSBDevice* device) {
    if (m_pDevice && m_pDevice != device && m_pDevice->GetOwnerOption() == this) m_pDevice->SetOwnerOption(nullptr);
    if (m_pDevice != device) m_nOpenPending = 0;
    m_pDevice = device;
    if (device) device->SetOwnerOption(this);
}

void CDeviceOptionUI::UnbindDevice(CKorvaneUSBDevice* device) {
    if (m_pDevice != device) return;
    m_pDevice = nullptr;
    m_nOpenPending = 0;
    if (m_pManager) m_pManager->KillTimer(this);
}

void CDeviceOptionUI::SetDeviceKind(int kind, int flag) {
    m_nKind = kind;
    m_nFlag = flag;
    if (kind == 3 && flag != 0 && flag != 1) return;
    const KindIcons icons = IconsOf(kind, flag);
    SetIconStem(icons.stem);
    if (COptionUI* option = SelectOption()) option->SetToolTip(icons.tip);
}

void CDeviceOptionUI::SetIconStem(const char* stem) {
    m_sNormalImage = IconPath(stem, "_normal.png");
    m_sSelectedImage = IconPath(stem, "_selected.png");
    m_sSyncNormalImage = IconPath(stem, "_synchro_normal.png");
    m_sSyncSelectedImage = IconPath(stem, "_synchro_selected.png");
    if (COptionUI* option = SelectOption()) {
        option->SetNormalImage(m_sNormalImage);
        option->SetSelectedImage(m_sSelectedImage);
        option->SetDisabledImage(m_sNormalImage);
    }
}

void CDeviceOptionUI::ApplyImagePair() {
    COptionUI* option = SelectOption();
    if (!option) return;
    const bool sync = IsSynchroSelected();
    const CDuiString& normal = sync ? m_sSyncNormalImage : m_sNormalImage;
    option->SetNormalImage(normal);
    option->SetDisabledImage(normal);
    option->SetSelectedImage(sync ? m_sSyncSelectedImage : m_sSelectedImage);
}

void CDeviceOptionUI::SetSynchroVisible(bool on) {
    if (COptionUI* sync = SyncOption()) sync->SetVisible(on);
    ApplyImagePair();
}

void CDeviceOptionUI::SetSynchroSelected(bool on) {
    if (COptionUI* sync = SyncOption()) sync->Selected(on, true);
    ApplyImagePair();
}

bool CDeviceOptionUI::IsSynchroSelected() {
    COptionUI* sync = SyncOption();
    return sync && sync->IsSelected();
}

void CDeviceOptionUI::SetSelected(bool on) {
    if (COptionUI* option = SelectOption()) option->Selected(on, true);
}

bool CDeviceOptionUI::IsSelected() {
    COptionUI* option = SelectOption();
    return option && option->IsSelected();
}

void CDeviceOptionUI::SetSelectEnabled(bool on) {
    if (COptionUI* option = SelectOption()) option->SetEnabled(on);
}

void CDeviceOptionUI::BindTab(LPCTSTR name, int index) {
    if (COptionUI* option = SelectOption()) {
        option->BindTabLayoutName(name);
        option->BindTabIndex(index);
    }
}

int CDeviceOptionUI::GetBindTabIndex() {
    COptionUI* option = SelectOption();
    return option ? option->GetBindTabLayoutIndex() : -1;
}

LPCTSTR CDeviceOptionUI::GetBindTabName() {
    COptionUI* option = SelectOption();
    return option ? option->GetBindTabLayoutName() : nullptr;
}

void CDeviceOptionUI::SetGroup(LPCTSTR name) {
    if (COptionUI* option = SelectOption()) option->SetGroup(name);
}

void CDeviceOptionUI::SetDisplayName(LPCTSTR text) {
    if (CControlUI* label = NameLabel()) label->SetText(text);
}

void CDeviceOptionUI::SetRowInfo(LPCTSTR text, int index) {
    if (!text) return;
    m_sRowText = text;
    if (index >= 0) m_nRowIndex = index;
}

// ---------------------------------------------------------------------------------------------
void CDeviceOptionUI::Arm(UINT id, UINT ms) {
    if (!m_pManager) return;
    if (id == kTimerLightRead) m_nOpenPending |= kPendingLight;
    if (id != kTimerPoll || ms == 0) {
        m_pManager->SetTimer(this, id, ms);
        return;
    }
    // The polls keep to multiples of their period: a late one does not push the next ones back, the
    // device's light thread knows when the frame is read (it catches up just before), and the rows
    // with one period share the window's wake.
    const DWORD now = GetTickCount();
    const DWORD at = (now / ms + 1) * ms;
    m_pManager->SetTimer(this, id, at - now);
    if (m_pDevice) m_pDevice->SetNextRender(at, ms);
}

void CDeviceOptionUI::StartOpenTimer() {
    m_nOpenPending = kPendingOpen;
    Arm(kTimerOpen, 100);
}

void CDeviceOptionUI::StartLinkTimer(UINT ms) {
    if (m_pDevice && m_pDevice->CommandChannel().IsOpen()) Arm(kTimerLinkWatch, ms);
}

void CDeviceOptionUI::ShowEntry(int show) {
    if (!m_pDevice) return;
    if (HWND main = m_pDevice->GetMainWindow())
        SendMessage(main, UWM_DEVICE_ENTRY_SHOW_MSG, static_cast<WPARAM>(m_pDevice->GetDeviceIndex()), show);
}

void CDeviceOptionUI::OnTimer(UINT id) {
    switch (id) {
    case kTimerPoll:
    case kTimerOpen:
    case kTimerLightRead:
    case kTimerStatus:
    case kTimerFilterRead:
    case kTimerLinkWatch: break;
    default: return;
    }
    if (m_pManager) m_pManager->KillTimer(this, id);
    if (id == kTimerLightRead) m_nOpenPending &= ~kPendingLight;
    if (id == kTimerStatus) m_nOpenPending &= ~kPendingStatus;
    if (id == kTimerFilterRead) m_nOpenPending &= ~kPendingStage;
    CKorvaneUSBDevice* device = m_pDevice;
    if (!device) return;
    CDeviceCommandChannel& channel = device->CommandChannel();
    switch (id) {
    case kTimerPoll: {
        COptionUI* option = SelectOption();
        const bool seen = option && option->IsSelected() && device->IsWindowHover();
        // A held frame that nobody sees gives what the last render gave: it is rendered again only when its
        // keep-alive is due (the sender takes a repeated frame once a second) or the sender lost it.
        if (seen || !device->FrameHeld() || device->FrameSender().KeepAliveDueIn(GetTickCount()) == 0)
            device->RenderLightFrame();
        // Of the picture, only the LED buttons whose drawn preview changed are painted again.
        if (m_nRepaintOnPoll && seen)
            for (int i = 0; i < device->GetLedCount(); ++i)
                if (CDeviceKeyButtonUI* led = device->GetLedControl(i)) led->RepaintPreview();
        if (channel.IsOpen())
            Arm(kTimerPoll, channel.wireless.load() ? 500 : device->GetDeviceKind() == 4 ? 300 : 50);
        break;
    }
    case kTimerOpen: OpenSequence(); break;
    case kTimerLightRead: device->QueueLightRead(); break;
    case kTimerStatus:
        device->QueueStatusRead();
        // A closed channel has no status to read: the timer ends with it.
        if (m_pDevice == device && device->HasPowerIndicator() && channel.IsOpen()) Arm(kTimerStatus, 1000);
        break;
    case kTimerFilterRead:
        // On the device's worker: a driver that stops answering never holds up the window. A device whose
        // worker repeats the read by itself needs no timer of the window's for it.
        if (device->IsFilterDriverMode()) device->QueueLightRead();
        if (channel.IsOpen() && !device->Queue().Repeating()) Arm(kTimerFilterRead, 180);
        break;
    case kTimerLinkWatch: LinkWatch(); break;
    default: break;
    }
}

// A wireless device's link is tested on its queue first; the open goes on when the answer is back.
void CDeviceOptionUI::OpenSequence() {
    CKorvaneUSBDevice* device = m_pDevice;
    CDeviceCommandChannel& channel = device->CommandChannel();
    if (channel.wireless.load() && channel.IsOpen()) {
        device->QueueLinkTest([device](bool ready) {
            if (CDeviceOptionUI* row = device->GetOwnerOption()) row->ContinueOpen(device, ready);
        });
        return;
    }
    FinishOpen(device, false);
}

void CDeviceOptionUI::ContinueOpen(CKorvaneUSBDevice* device, bool linkReady) {
    if (m_pDevice != device) return;  // the main window let the device go meanwhile
    // The mouse moved to its cable while its receiver's link was tested: that answer is stale, and the
    // cable's switch has shown the row and started an open of its own.
    if (!device->CommandChannel().wireless.load()) return;
    if (!linkReady) {
        if (m_bShown) {
            SetVisible(false);
            ShowEntry(0);
        }
        m_nOpenPending &= ~kPendingOpen;  // no link yet: the row opens when one comes
        Arm(kTimerOpen, 2000);
        return;
    }
    ShowEntry(1);
    FinishOpen(device, true);
}

void CDeviceOptionUI::FinishOpen(CKorvaneUSBDevice* device, bool wireless) {
    if (m_pDevice != device) return;  // the main window let the device go meanwhile
    CDeviceCommandChannel& channel = device->CommandChannel();
    // The first battery reading after an open is shown as it is, not weighed against an old one.
    if (CMpDevicePowerUI* power = device->GetPowerControl()) power->ResetReadings();
    // The open's reads go through the device's queue; the row's own timers start at once.
    device->QueueOpen();
    // A device opened again shows nothing: its first frame goes out even when it repeats the last one,
    // and a light thread that ended on its held frame writes it again.
    device->FrameSender().Forget();
    device->WakeLightThread();
    Arm(kTimerPoll, 5);
    m_nOpenPending &= ~kPendingOpen;
    if (device->HasPowerIndicator() && channel.IsOpen()) {
        m_nOpenPending |= kPendingStatus;
        Arm(kTimerStatus, 500);
    }
    if (device->IsFilterDriverMode()) {
        m_nOpenPending |= kPendingStage;
        Arm(kTimerFilterRead, 500);
    }
    if (wireless) StartLinkTimer(1000);
}

// The link is tested on the device's queue; the row follows the answer, and watches again a second later.
void CDeviceOptionUI::LinkWatch() {
    CKorvaneUSBDevice* device = m_pDevice;
    if (!device->CommandChannel().wireless.load()) return;
    device->QueueLinkTest([device](bool ready) {
        if (CDeviceOptionUI* row = device->GetOwnerOption()) row->LinkWatched(device, ready);
    });
}

void CDeviceOptionUI::LinkWatched(CKorvaneUSBDevice* device, bool ready) {
    if (m_pDevice != device || !device->CommandChannel().wireless.load()) return;
    if (!ready) {
        if (m_bShown) ShowEntry(0);
    } else if (!m_bShown) {
        ShowEntry(1);
        if (m_pDevice == device && device->HasPowerIndicator()) device->QueueStatusRead();
    }
    if (m_pDevice == device) StartLinkTimer(1000);
}
