// CBrenxMoueseCorrectWnd: the modal window in which the user calibrates the host mouse's sensor to its
// surface, names and keeps calibrations in "CorrectInfo" of the mouse's element of the shown game mode's
// profile, and picks the one the mouse uses. It never talks to the mouse: the main window starts a
// calibration on UWM_CORRECT_START_MSG, writes a stored result on UWM_CORRECT_APPLY_MSG and passes the
// results (UWM_CORRECT_DONE_MSG, UWM_CORRECT_FAILED_MSG) on to it.
#pragma once

#include <json/json.h>

#include <string>

#include "platform/duilib/UIlib.h"

class CBrenxMoueseCorrectWnd : public WindowImplBase {
public:
    static constexpr UINT_PTR kDoneTimer = 1;
    static constexpr UINT_PTR kFailedTimer = 2;
    static constexpr UINT kResultDelayMs = 100;

    CBrenxMoueseCorrectWnd() = default;
    ~CBrenxMoueseCorrectWnd() override = default;
    CBrenxMoueseCorrectWnd(const CBrenxMoueseCorrectWnd&) = delete;
    CBrenxMoueseCorrectWnd& operator=(const CBrenxMoueseCorrectWnd&) = delete;

    LPCTSTR GetWindowClassName() const override { return _T("BrenxMoueseCorrectWnd"); }
    void OnFinalMessage(HWND) override {}
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    CDuiString GetSkinFile() override { return _T("brenxmousecorrect.xml"); }
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    void Notify(TNotifyUI& msg) override;
    virtual void OnSelectChanged(TNotifyUI& msg);
    virtual void OnItemSelect(TNotifyUI&) {}
    virtual void OnTimer(UINT_PTR id);
    void OnTextChanged(TNotifyUI& msg);
    DUI_DECLARE_MESSAGE_MAP()

    // The profile document and its file; dpi 48, 72, 96, 120, 144, 168 or 192 (any other counts as 96).
    void SetProfile(const Json::Value& profile, CDuiString profilePath, int dpi);

    int GetCorrectMinSq() const { return correctMinSq; }
    int GetCorrectPixThresh() const { return correctPixThresh; }

private:
    void FillCalibrationList();
    CListContainerElementUI* AppendRow(const std::string& name);
    int NextRowNumber() const;
    void AddCalibration();
    void DeleteSelectedCalibration();
    void SaveCalibrations(bool selectionOnly);
    void CloseWindow();
    void StartCalibration();
    void StopAnimation();
    void ShowStatusPage(int page, bool enable);
    CControlUI* Find(LPCTSTR name) const;

    CControlUI* closeButton = nullptr;
    CControlUI* maxButton = nullptr;
    CControlUI* restoreButton = nullptr;
    CControlUI* minButton = nullptr;
    CControlUI* menuButton = nullptr;
    Json::Value profile;
    std::string profilePath;
    int correctMinSq = 0;
    int correctPixThresh = 0;
    // A calibration finished in this window: only then does a save carry a result.
    bool haveResult = false;
    // The mouse holds a result no saved entry does.
    bool resultUnsaved = false;
    int dpi = 96;
};
