// CDpiColorSetWnd: the small modal dialog in which the user picks the colour of one DPI stage of a mouse.
// Its options' background colours are the sensor's sixteen stage colours in order, so the number of the
// option chosen is the stage's colour index. It reads and writes no file and never talks to the device.
#pragma once

#include "platform/duilib/UIlib.h"

class CDpiColorSetWnd : public WindowImplBase {
public:
    CDpiColorSetWnd() = default;
    ~CDpiColorSetWnd() override = default;
    CDpiColorSetWnd(const CDpiColorSetWnd&) = delete;
    CDpiColorSetWnd& operator=(const CDpiColorSetWnd&) = delete;

    LPCTSTR GetWindowClassName() const override { return _T("DpiColorSetWnd"); }
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    CDuiString GetSkinFile() override { return _T("DpiColorSetWnd.xml"); }
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    virtual void OnSelectChanged(TNotifyUI& msg);
    DUI_DECLARE_MESSAGE_MAP()

    // 48, 72, 96, 120, 144, 168 or 192; any other counts as 96.
    void SetDPI(int dpi);
    int GetDPI() const { return dpi; }
    // The number of the option selected last (0 when none was) and its background colour (opaque red
    // when none was).
    int GetSelectedIndex() const { return selectedIndex; }
    DWORD GetSelectedColor() const { return selectedColor; }

private:
    CControlUI* closeButton = nullptr;
    CControlUI* maxButton = nullptr;
    CControlUI* restoreButton = nullptr;
    CControlUI* minButton = nullptr;
    CControlUI* laterButton = nullptr;
    int dpi = 96;
    int selectedIndex = 0;
    DWORD selectedColor = 0xFFFF0000;
};
