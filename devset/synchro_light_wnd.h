// CSynchroLightWnd: the small modeless window in which the user composes the one effect every synchronised
// device shows, while ticking the devices in the main window's device list beside it. It edits only the
// "SynchroLight"."LightInfo" of the shown game's profile (when its owner asks) and its own swatch row of
// the colour option file; "okbtn" and "closebtn" only report to the owner, which decides, closes the
// window and deletes it.
#pragma once

#include <json/value.h>

#include <string>

#include "platform/duilib/UIlib.h"

class CSynchroLightWnd : public WindowImplBase {
public:
    static constexpr int kEffectRows = 5;
    static constexpr int kFirstSwatch = 4;

    CSynchroLightWnd() = default;
    ~CSynchroLightWnd() override = default;
    CSynchroLightWnd(const CSynchroLightWnd&) = delete;
    CSynchroLightWnd& operator=(const CSynchroLightWnd&) = delete;

    LPCTSTR GetWindowClassName() const override { return _T("SynchroLightWnd"); }
    // The owner deletes the object: nothing is released here.
    void OnFinalMessage(HWND) override {}
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    CDuiString GetSkinFile() override { return _T("SynchroLightWnd.xml"); }
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    virtual void OnSelectChanged(TNotifyUI& msg);
    virtual void OnItemSelect(TNotifyUI&) {}
    virtual void OnColorChanged(TNotifyUI& msg);
    virtual void OnValueChanged(TNotifyUI& msg);
    virtual void OnWindowInit(TNotifyUI& msg);
    DUI_DECLARE_MESSAGE_MAP()

    // The profile document and its file, the opener's DPI and the window the buttons report to.
    void SetData(Json::Value document, std::string path, int dpi, HWND owner);
    // A non-zero restriction takes the third effect (flash) off the list when the window initialises.
    void SetEffectRestriction(int flag) { effectRestriction = flag; }
    int GetEffectRestriction() const { return effectRestriction; }
    void EnableThirdEffect(bool enable);
    bool IsThirdEffectEnabled() const { return thirdEffectEnabled; }
    void ShowEffectControls(int row);
    void Repaint();
    // Writes "LightInfo" from the controls into the profile file (re-read first).
    void SaveLightInfo();

    int GetDPI() const { return dpi; }
    int SelectedSwatch() const { return selectedSwatch; }
    // The colour option file (tests): the user data folder's one unless set.
    void SetColorOptionPath(std::string path) { colorOptionPath = std::move(path); }

private:
    void LoadColorOptions();
    void SaveColorOptions();
    void LoadLightInfo();
    COptionUI* EffectOption(int row) const;
    CControlUI* Swatch(int n) const;

    std::string filePath;
    Json::Value document;
    int selectedSwatch = kFirstSwatch;
    HWND owner = nullptr;
    int dpi = 96;
    int effectRestriction = 0;
    bool thirdEffectEnabled = true;
    bool loadingSwatches = false;
    std::string colorOptionPath;
    CControlUI* closeButton = nullptr;
    CControlUI* maxButton = nullptr;
    CControlUI* restoreButton = nullptr;
    CControlUI* minButton = nullptr;
    CControlUI* menuButton = nullptr;
};
