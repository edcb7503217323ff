/*
 * Runs a picture picker from the path it is given to the path it hands back. SetImage stores the
 * path before the window opens, InitWindow looks up the controls, and the window-init notification
 * passes the path to the tile. imagePath is both input and result: OK overwrites it and closes
 * with 1, while closing with 0 leaves the input in place, so the close code tells the two apart.
 */
#include "gamemode/hand_select_img_wnd.h"

#include "devices/picture_buttons.h"

DUI_BEGIN_MESSAGE_MAP(CHandSelectImgWnd, WindowImplBase)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMSELECT, OnItemSelect)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, OnSelectChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_WINDOWINIT, OnWindowInit)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_COLORCHANGED, OnColorChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_VALUECHANGED, OnValueChanged)
DUI_END_MESSAGE_MAP()

void CHandSelectImgWnd::InitWindow() {
    closeButton = m_pm.FindControl("closebtn");
    maxButton = m_pm.FindControl("maxbtn");
    restoreButton = m_pm.FindControl("restorebtn");
    minButton = m_pm.FindControl("minbtn");
    menuButton = m_pm.FindControl("menubtn");
    // Null when the skin has no such control or it is of another class, so later uses of the tile
    // check it first.
    tile = dynamic_cast<CHandImgSelectButtonUI*>(m_pm.FindControl("handimgbtn"));
}

CControlUI* CHandSelectImgWnd::CreateControl(LPCTSTR className) {
    if (className && StrEqNoCase(className, "HandImgSelectButton")) return new CHandImgSelectButtonUI();
    return nullptr;
}

void CHandSelectImgWnd::SetImage(const CDuiString& path, int newDpi, HWND) {
    imagePath = path;
    if (newDpi == dpi) return;
    dpi = CDPI::NormalizeDPI(newDpi);
    // The picker is laid out at 96 DPI whatever its editor's DPI: the tile's part is in picture pixels.
    m_pm.SetDPI(96);
}

void CHandSelectImgWnd::OnWindowInit(TNotifyUI&) {
    if (tile) tile->SetHandImage(imagePath);
}

void CHandSelectImgWnd::OnClick(TNotifyUI& msg) {
    CControlUI* s = msg.pSender;
    if (!s) return;
    if (s == closeButton) {
        Close(0);
        return;
    }
    if (StrEqNoCase(s->GetName(), "okbtn")) {
        // A tile without a picture (the loader refused it) hands back nothing.
        if (!tile || CDuiString(tile->GetHandImage()).IsEmpty()) {
            Close(0);
            return;
        }
        const SIZE picture = tile->GetPictureSize();
        const RECT shown = tile->GetSource();
        // Both sides must fit: with a 200x200 part shown, a 300x100 picture fails on its width and
        // takes the draw string.
        const bool fits = picture.cx <= shown.right - shown.left && picture.cy <= shown.bottom - shown.top;
        imagePath = fits ? CDuiString(tile->GetHandImage()) : CDuiString(tile->GetDrawString());
        Close(1);
        return;
    }
    // Sent as system commands so that they pass through OnSysCommand, which swaps the maximize and
    // restore buttons.
    if (s == minButton) ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (s == maxButton) ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (s == restoreButton) ::SendMessage(m_hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
}

LRESULT CHandSelectImgWnd::OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    // Windows uses the low four bits of wParam itself, so 0xF063 must still match SC_CLOSE
    // (0xF060).
    if ((wParam & 0xFFF0) == SC_CLOSE) {
        Close(0);
        bHandled = TRUE;
        return 0;
    }
    const bool wasZoomed = ::IsZoomed(m_hWnd) != FALSE;
    const LRESULT r = WindowImplBase::OnSysCommand(uMsg, wParam, lParam, bHandled);
    // The base call may change the zoom state, so it is compared before and after; leaving the
    // zoomed state shows maximize and hides restore.
    if (wasZoomed != (::IsZoomed(m_hWnd) != FALSE)) {
        if (maxButton) maxButton->SetVisible(wasZoomed);
        if (restoreButton) restoreButton->SetVisible(!wasZoomed);
    }
    return r;
}

LRESULT CHandSelectImgWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_DPICHANGED) {
        m_pm.SetDPI(LOWORD(wParam));
        m_pm.ResetDPIAssets();
        if (const RECT* r = reinterpret_cast<const RECT*>(lParam))
            ::SetWindowPos(m_hWnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
        if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
    }
    // Left unhandled, even after a DPI change, so that normal processing continues.
    bHandled = FALSE;
    return 0;
}
