/*
 * Shows a message box built from a skin, either modal with an answer of 1 or 0, or modeless. Both
 * entry functions create the box on the heap, fill in its texts and DPI, centre it and show it;
 * the box deletes itself in OnFinalMessage, so callers do not free it. The number OnClick hands to
 * Close comes back from ShowModal as the answer. The setters look their controls up in the built
 * skin, so they have to follow Create.
 */
#include "app/msg_wnd.h"

#include <new>

DUI_BEGIN_MESSAGE_MAP(CMsgWnd, WindowImplBase)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
DUI_END_MESSAGE_MAP()

void CMsgWnd::OnFinalMessage(HWND hWnd) {
    // The base class goes first, because no member may be touched once the object is deleted.
    WindowImplBase::OnFinalMessage(hWnd);
    delete this;
}

void CMsgWnd::InitWindow() { closeButton = m_pm.FindControl("closebtn"); }

void CMsgWnd::OnClick(TNotifyUI& msg) {
    if (!msg.pSender) return;
    // The close box is recognised by the pointer InitWindow found, the other two buttons by name,
    // lowered first so that case does not matter.
    if (msg.pSender == closeButton) {
        Close(0);
        return;
    }
    CDuiString name = msg.pSender->GetName();
    name.MakeLower();
    if (name == "confirm_btn") Close(1);
    else if (name == "cancel_btn") Close(0);
}

LRESULT CMsgWnd::OnSysCommand(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    // System commands are reported as not handled and so go on to further processing.
    bHandled = FALSE;
    return 0;
}

LRESULT CMsgWnd::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) {
    if (uMsg == WM_DPICHANGED) {
        // The low word of wParam is the new DPI, and lParam points to the window rectangle
        // suggested for it.
        m_pm.SetDPI(LOWORD(wParam));
        m_pm.ResetDPIAssets();
        if (const RECT* r = reinterpret_cast<const RECT*>(lParam))
            ::SetWindowPos(m_hWnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                           SWP_NOZORDER | SWP_NOACTIVATE);
        if (CControlUI* root = m_pm.GetRoot()) root->NeedUpdate();
    }
    // Left unhandled even after a DPI change, so later handlers see the message too.
    bHandled = FALSE;
    return 0;
}

void CMsgWnd::SetTitle(LPCTSTR text) {
    if (!text || !*text) return;
    if (CControlUI* title = m_pm.FindControl("MessageTitle")) {
        // Switched off before the text is set, so that the title is not taken for a text id.
        title->SetResourceText(false);
        title->SetText(text);
    }
}

void CMsgWnd::SetText(LPCTSTR text, bool isTextId) {
    if (!text || !*text) return;
    CControlUI* body = m_pm.FindControl("MessageText");
    if (!body) return;
    // Only ever switched on: with isTextId false the control keeps the setting the skin gave it.
    if (isTextId) body->SetResourceText(true);
    body->SetText(text);
}

void CMsgWnd::SetDPI(int newDpi) {
    // A new box starts at 96, so asking for 96 returns here without touching the paint manager.
    if (newDpi == dpi) return;
    dpi = CDPI::NormalizeDPI(newDpi);
    m_pm.SetDPI(dpi);
}

void CMsgWnd::SetButtons(int mode) {
    CControlUI* confirm = m_pm.FindControl("confirm_btn");
    CControlUI* cancel = m_pm.FindControl("cancel_btn");
    if (mode == 0) {
        if (confirm) confirm->SetVisible(true);
        if (cancel) cancel->SetVisible(false);
    } else if (mode == 1) {
        if (confirm) confirm->SetVisible(true);
        if (cancel) cancel->SetVisible(true);
    }
}

UINT ShowMessageBox(HWND parent, LPCTSTR title, LPCTSTR text, int dpi, bool textIsId, int buttonMode) {
    auto* box = new (std::nothrow) CMsgWnd();
    if (!box) return 0;
    if (!box->Create(parent, _T("msgwnd"), WS_POPUP | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                     CW_USEDEFAULT, CW_USEDEFAULT))
        return 0;  // a window that failed to build has deleted its object already
    box->SetTitle(title);
    box->SetText(text, textIsId);
    box->SetDPI(dpi);
    box->SetButtons(buttonMode);
    box->CenterWindow();
    UINT result = box->ShowModal();
    // A box ended by anything but its own buttons (its owner going, the program quitting) answers 0.
    return result == 1 ? 1u : 0u;
}

void ShowMessageBoxModeless(HWND parent, LPCTSTR title, LPCTSTR text, int dpi) {
    auto* box = new (std::nothrow) CMsgWnd();
    if (!box) return;
    if (!box->Create(parent, _T("msgwnd"), WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, CW_USEDEFAULT, CW_USEDEFAULT,
                     CW_USEDEFAULT, CW_USEDEFAULT))
        return;
    box->SetTitle(title);
    box->SetText(text, false);
    box->SetDPI(dpi);
    box->CenterWindow();
    box->ShowWindow(true, true);
}
