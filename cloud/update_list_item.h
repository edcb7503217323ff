// CUpdateInfoListItemUI: one row of the settings window's update list: a product's check box with
// its name, the installed and offered versions, a status text, a progress figure and a done mark.
// The row's state (0 to 8) decides what it shows; the settings window moves it along.
#pragma once

#include "platform/duilib/UIlib.h"

class CUpdateInfoListItemUI : public CListContainerElementUI {
public:
    // Row states; the update check's verdicts 1 and 7 are the first two a row takes.
    enum State {
        kNoInformation = 0,
        kNeedsUpdate = 1,
        kNeedsUpdateToo = 2,
        kWaitingForDownload = 3,
        kDownloading = 4,
        kDownloaded = 5,
        kUpdating = 6,
        kUpToDate = 7,
        kFailed = 8,
    };

    static constexpr const char* kSkinClass = "UpdateInfoListItemUI";
    static constexpr const char* kSkinFile = "XML\\CustomControlXML\\device_Update_list_item.xml";

    ~CUpdateInfoListItemUI() override = default;
    static CControlUI* Create();

    LPCTSTR GetClass() const override { return kSkinClass; }
    LPVOID GetInterface(LPCTSTR pstrName) override { return CListContainerElementUI::GetInterface(pstrName); }
    bool Activate() override;
    void DoEvent(TEventUI& event) override;
    void DrawItemBk(HDC hDC, const RECT& rcItem) override;

    // The same state again changes nothing; a number above 8 is only kept.
    void SetState(int state);
    int GetState() const { return state; }

    void SetName(LPCTSTR text);
    void SetOldVersionText(LPCTSTR text);
    // An empty text hides the offered version.
    void SetNewVersionText(LPCTSTR text);
    // Null when the row's skin has no "updateRev".
    LPCTSTR GetNewVersionText();
    void SetStatusText(LPCTSTR textId);
    void ShowProgress(bool show);
    void ShowDone(bool show);
    void SetProgress(int percent);
    int GetProgress() const { return progress; }
    bool IsChecked();
    void SetChecked(bool checked);
    void SetCheckEnabled(bool enabled);
    void SetNameColor(DWORD argb);
    void SetNameDisabledColor(DWORD argb);
    void SetNameSelectedColor(DWORD argb);

private:
    CControlUI* Sub(CControlUI*& cache, const char* name);
    COptionUI* Check();

    CControlUI* checkName = nullptr;
    CControlUI* newVersion = nullptr;
    CControlUI* oldVersion = nullptr;
    CControlUI* statusText = nullptr;
    CControlUI* doneMark = nullptr;
    CControlUI* progressMark = nullptr;
    CControlUI* progressValue = nullptr;
    // The skin shows state 0 as it is built.
    int state = 0;
    int progress = 0;
    CDuiString newVersionCopy;
};
