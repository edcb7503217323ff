// CDeviceOptionUI: one row of the device list, and the clock of its device control. Its control timers
// open the device (1001), render and send its light frame (1000), read its light settings (1002, 1006),
// its power status (1005) and watch a wireless link (1007). The timers run on the UI thread; what they ask
// of the device goes through the device's queue, and the row follows the answer when it is back.
#pragma once

#include "platform/duilib/UIlib.h"

class CKorvaneUSBDevice;

class CDeviceOptionUI : public CHorizontalLayoutUI {
public:
    DUI_DECLARE_DYNCREATE(CDeviceOptionUI);

    enum : UINT {
        kTimerPoll = 1000,
        kTimerOpen = 1001,
        kTimerLightRead = 1002,
        kTimerStatus = 1005,
        kTimerFilterRead = 1006,
        kTimerLinkWatch = 1007,
    };

    CDeviceOptionUI();
    ~CDeviceOptionUI() override;

    LPCTSTR GetClass() const override;
    bool Activate() override;
    void SetVisible(bool bVisible = true) override;
    void DoEvent(TEventUI& event) override;

    void SetDevice(CKorvaneUSBDevice* device);
    CKorvaneUSBDevice* GetDevice() const { return m_pDevice; }
    // Called by a device control that goes away: the row forgets it and stops its timers.
    void UnbindDevice(CKorvaneUSBDevice* device);

    void SetDeviceKind(int kind, int flag);
    // The row's pictures (common/device_ico/<stem>_normal.png and the others); SetDeviceKind chooses them by kind.
    void SetIconStem(const char* stem);
    int GetDeviceKind() const { return m_nKind; }
    int GetDeviceFlag() const { return m_nFlag; }
    void SetSynchroVisible(bool on);
    void SetSynchroSelected(bool on);
    bool IsSynchroSelected();
    void SetSelected(bool on);
    bool IsSelected();
    void SetSelectEnabled(bool on);
    void BindTab(LPCTSTR name, int index);
    int GetBindTabIndex();
    LPCTSTR GetBindTabName();
    void SetGroup(LPCTSTR name);
    void SetDisplayName(LPCTSTR text);
    void SetRowInfo(LPCTSTR text, int index);
    LPCTSTR GetRowText() const { return m_sRowText; }
    int GetRowIndex() const { return m_nRowIndex; }
    void SetRepaintOnPoll(int value) { m_nRepaintOnPoll = value; }
    int GetRepaintOnPoll() const { return m_nRepaintOnPoll; }
    bool IsShown() const { return m_bShown; }
    void SetContainerVisible(bool on);
    void StartOpenTimer();
    void StartLinkTimer(UINT ms);
    // Arms one of the row's own timers (UI thread); a device control asks for a light read this way.
    void RequestTimer(UINT id, UINT ms) { Arm(id, ms); }
    // The row's open has still to queue its device's open or its first light, status or stage read.
    bool OpenPending() const { return m_pDevice && m_nOpenPending != 0; }

    LPCTSTR GetNormalImage() const { return m_sNormalImage; }
    LPCTSTR GetSelectedImage() const { return m_sSelectedImage; }
    LPCTSTR GetSynchroNormalImage() const { return m_sSyncNormalImage; }
    LPCTSTR GetSynchroSelectedImage() const { return m_sSyncSelectedImage; }

private:
    void OnTimer(UINT id);
    void OpenSequence();
    void ContinueOpen(CKorvaneUSBDevice* device, bool linkReady);
    void FinishOpen(CKorvaneUSBDevice* device, bool wireless);
    void LinkWatch();
    void LinkWatched(CKorvaneUSBDevice* device, bool ready);
    void ShowEntry(int show);
    void ApplyImagePair();
    void Arm(UINT id, UINT ms);
    COptionUI* SelectOption();
    COptionUI* SyncOption();
    CControlUI* NameLabel();

    int m_nRepaintOnPoll = 0;
    // What of the open is still to come: kPendingOpen until the device's open is queued, then one bit for
    // each first read the open armed.
    enum : unsigned { kPendingOpen = 1, kPendingLight = 2, kPendingStatus = 4, kPendingStage = 8 };
    unsigned m_nOpenPending = 0;
    CKorvaneUSBDevice* m_pDevice = nullptr;
    COptionUI* m_pSyncOption = nullptr;
    COptionUI* m_pSelectOption = nullptr;
    CControlUI* m_pNameLabel = nullptr;
    int m_nKind = 0;
    int m_nFlag = 0;
    CDuiString m_sSyncSelectedImage = "common/device_ico/unknow_device_synchro_selected.png";
    CDuiString m_sSyncNormalImage = "common/device_ico/unknow_device_synchro_normal.png";
    CDuiString m_sSelectedImage = "common/device_ico/unknow_device_selected.png";
    CDuiString m_sNormalImage = "common/device_ico/unknow_device_normal.png";
    CDuiString m_sRowText;
    bool m_bShown = true;
    int m_nRowIndex = -1;
};
