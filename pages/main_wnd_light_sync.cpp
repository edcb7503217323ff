// Light synchronisation of the devices in the device list. The window, the game's "SynchroLight" section
// and the writes into devices that cannot stream come with the light-synchronisation window; here the
// channels take the flags of the rows' selectors.
#include "app/main_wnd.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"

void CMainWnd::ApplyLightSync() {
    auto* list = static_cast<CContainerUI*>(m_pm.FindControl("device_select_layout"));
    if (!list || !list->GetInterface(DUI_CTR_CONTAINER)) return;
    CDeviceCommandChannel* hostChannels[5][2] = {{&mouseChannel, &secondMouseChannel}, {&keyboardChannel, nullptr},
                                                 {&mousePadChannel, nullptr}, {&headsetChannel, nullptr},
                                                 {&hubChannel, nullptr}};
    for (int i = 0; i < list->GetCount(); ++i) {
        auto* row = static_cast<CDeviceOptionUI*>(list->GetItemAt(i));
        if (!row) continue;
        const int flag = row->IsSynchroSelected() ? 1 : 0;
        if (i < 5) {
            for (CDeviceCommandChannel* ch : hostChannels[i])
                if (ch) ch->lightSync = flag;
        } else if (CKorvaneUSBDevice* device = row->GetDevice()) {
            device->CommandChannel().lightSync = flag;
        }
    }
}

// The window closes (its own close releases it): every selector is hidden again, and a confirmed choice
// is applied. A close that comes while one is handled is ignored.
void CMainWnd::OnLightSyncClosed(WPARAM choice, LPARAM) {
    if (lightSyncClosing) return;
    lightSyncClosing = true;
    lightSyncState = kLightSyncClosed;
    if (auto* list = static_cast<CContainerUI*>(m_pm.FindControl("device_select_layout")); list && list->GetInterface(DUI_CTR_CONTAINER))
        for (int i = 0; i < list->GetCount(); ++i)
            if (auto* row = static_cast<CDeviceOptionUI*>(list->GetItemAt(i))) row->SetSynchroVisible(false);
    if (lightSyncWindow) {
        if (choice == 1) ApplyLightSync();
        lightSyncWindow = nullptr;
    }
    lightSyncClosing = false;
}

// "tongbu_btn": the light synchronisation window, from the state the window is in; its opening comes
// with the light synchronisation window's own work.
int CMainWnd::OpenLightSyncWnd(int) { return 0; }
