// CSmartEyesWnd: the one window of Razov Iriz. In activation mode it shows the activation page or, once
// activated, the start page, and writes its switches straight into "brenx_special_gm.config". In function
// mode it shows a question with up to six proposed changes and writes nothing: the caller reads the row
// check boxes after the modal run. The modal result is 1 only for activate, start or agree.
#pragma once

#include <json/value.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/duilib/UIlib.h"

class CSmartEyesWnd : public WindowImplBase {
public:
    static constexpr int kActivationMode = 0;
    static constexpr int kFunctionMode = 1;
    static constexpr int kRowCount = 6;
    static constexpr int kSenseCount = 5;

    CSmartEyesWnd() = default;
    ~CSmartEyesWnd() override = default;
    CSmartEyesWnd(const CSmartEyesWnd&) = delete;
    CSmartEyesWnd& operator=(const CSmartEyesWnd&) = delete;

    LPCTSTR GetWindowClassName() const override { return _T("SmartEyesWnd"); }
    // The caller destroys the window and owns the object.
    void OnFinalMessage(HWND) override {}
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    CDuiString GetSkinFile() override { return _T("SmartEyes.xml"); }
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    virtual void OnSelectChanged(TNotifyUI& msg);
    virtual void OnItemSelect(TNotifyUI&) {}
    virtual void OnWindowInit(TNotifyUI& msg);
    DUI_DECLARE_MESSAGE_MAP()

    // Bit n-1 of rowMask shows function row n. A DPI outside 48, 72, ... 192 counts as 96.
    void SetMode(int mode, int dpi, std::uint16_t rowMask);
    void SetQuestionText(const std::string& text) { question = text; }
    void SetRowText1(const std::string& text) { textA = text; }
    void SetRowText2(const std::string& text) { textB = text; }
    void SetRowText4(const std::string& text) { textD = text; }
    // Row n (1 to 6) was shown and its check box is ticked.
    bool IsRowTicked(int row) const;

    // The writers re-read the file and save it whole. A file that is there but cannot be read is left as
    // it is (false): saving over it would drop the special game modes. A missing one starts from the
    // factory copy.
    bool SaveActivateFlag(bool on);
    bool SaveStartSettings(bool on);

    int GetMode() const { return mode; }
    int GetDPI() const { return dpi; }
    std::uint16_t GetRowMask() const { return rowMask; }
    // The settings file (tests): the user data folder's one unless set.
    void SetSettingsPath(std::string path) { settingsPath = std::move(path); }
    void SetFactoryPath(std::string path) { factoryPath = std::move(path); }

private:
    bool LoadSettings();
    bool LoadForWriting();
    void Refuse();
    COptionUI* SenseItem(int i) const;

    std::array<COptionUI*, kRowCount> rowChecks{};
    CControlUI* closeButton = nullptr;
    CControlUI* maxButton = nullptr;
    CControlUI* restoreButton = nullptr;
    CControlUI* minButton = nullptr;
    CControlUI* menuButton = nullptr;
    Json::Value document;
    std::string settingsPath;
    std::string factoryPath;
    int activated = 0;
    int started = 0;
    int mode = kActivationMode;
    std::array<bool, kSenseCount> senseFlags{};
    std::uint16_t rowMask = 0;
    std::string textB;
    std::string textA;
    std::string textC;  // row 3 has no setter
    std::string textD;
    std::string question;
    int dpi = 96;
};
