// CMsgWnd: the program's message box, with a title, a text (usually a language text id) and up to two
// buttons besides the close box.
#pragma once

#include "platform/duilib/UIlib.h"

class CMsgWnd : public WindowImplBase {
public:
    CMsgWnd() = default;
    ~CMsgWnd() override = default;

    LPCTSTR GetWindowClassName() const override { return _T("MsgWnd"); }
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    CDuiString GetSkinFile() override { return _T("XML_MSG"); }
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    DUI_DECLARE_MESSAGE_MAP()

    void SetTitle(LPCTSTR text);
    void SetText(LPCTSTR text, bool isTextId);
    void SetDPI(int newDpi);
    // 0: OK only; 1: OK and Cancel; anything else leaves both as the skin has them.
    void SetButtons(int mode);
    int GetDPI() const { return dpi; }

private:
    CControlUI* closeButton = nullptr;
    CControlUI* unused[4] = {nullptr, nullptr, nullptr, nullptr};
    int dpi = 96;
};

// Modal: 1 when "confirm_btn" was pressed, 0 for "cancel_btn", the close box or any other close.
UINT ShowMessageBox(HWND parent, LPCTSTR title, LPCTSTR text, int dpi, bool textIsId, int buttonMode);
// Modeless, with the text shown as it is; returns at once.
void ShowMessageBoxModeless(HWND parent, LPCTSTR title, LPCTSTR text, int dpi);
