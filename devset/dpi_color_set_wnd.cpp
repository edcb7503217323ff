#include "devset/dpi_color_set_wnd.h"

#include <string>

#include "device_io/text_utils.h"
#include "devset/dialog_dpi.h"

DUI_BEGIN_MESSAGE_MAP(CDpiColorSetWnd, WindowImplBase)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, OnSelectChanged)
DUI_END_MESSAGE_MAP()

void CDpiColorSetWnd::InitWindow() {
    closeButton = m_pm.FindControl("closebtn");
    maxButton = m_pm.FindControl("maxbtn");
    restoreButton = m_pm.FindControl("restorebtn");
    minButton = m_pm.FindControl("minbtn");
    laterButton = m_pm.FindControl("laterbtn");
}

void CDpiColorSetWnd::SetDPI(int requested) { dialogs::SetDpi(*this, m_pm, dpi, requested); }

void CDpiColorSetWnd::OnClick(TNotifyUI& msg) {
    CControlUI* sender = msg.pSender;
    if (!sender) return;
    if (sender == closeButton || sender == laterButton) {
        Close(0);
    } else if (sender == minButton) {
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    } else if (sender == maxButton) {
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    } else if (sender == restoreButton) {
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    } else if (StrEqNoCase(sender->GetName(), "confirm_btn")) {
        Close(1);
    } else if (StrEqNoCase(sender->GetName(), "cancel_btn")) {
        Close(0);
    }
}

// A group reports the option it clears before the one it selects, so the one selected is taken last.
void CDpiColorSetWnd::OnSelectChanged(TNotifyUI& msg) {
    if (!msg.pSender) return;
    std::string prefix;
    int number = 0;
    if (!SplitIndexedName(msg.pSender->GetName().str(), prefix, number) || !StrEqNoCase(prefix.c_str(), "DPI_color_check_"))
        return;
    selectedIndex = number;
    selectedColor = msg.pSender->GetBkColor();
}

LRESULT CDpiColorSetWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_DPICHANGED) dialogs::FollowDpiChange(m_pm, m_hWnd, wParam, lParam);
    bHandled = FALSE;
    return 0;
}

// The system close (Alt+F4, the window manager's close) is the close button: ending the thread's message
// loop here would end the program from inside this modal dialog.
LRESULT CDpiColorSetWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (wParam == SC_CLOSE) {
        Close(0);
        bHandled = TRUE;
        return 0;
    }
    return WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
}
