// The drop-down of a combo: a popup window that borrows the combo's items while it is open.
#include "platform/duilib/UIList.h"
#include "platform/duilib/UIWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace DuiLib {

// The object owns itself once its window exists: OnFinalMessage queues its deletion, so holders of
// the pointer must not delete it.
class CComboWnd : public CWindowWnd, public INotifyUI {
public:
    explicit CComboWnd(CComboUI* owner) : m_pOwner(owner) {}

    // Creates the window at 1 by 1 pixel under the combo's lower left corner, since its size is
    // known only after the items are measured. On false the caller has to clean up.
    bool Open() {
        CPaintManagerUI* ownerPm = m_pOwner->GetManager();
        HWND ownerWnd = ownerPm ? ownerPm->GetPaintWindow() : nullptr;
        if (!ownerWnd) return false;
        RECT rc = m_pOwner->GetPos();
        POINT pt{rc.left, rc.bottom};
        ::ClientToScreen(ownerWnd, &pt);
        if (!Create(ownerWnd, "combo", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, pt.x, pt.y, 1, 1)) return false;
        m_pm.SetDPI(ownerPm->GetDPI());
        m_pLayout = new CVerticalLayoutUI;
        // The items still belong to the combo, so the layout must not destroy them along with
        // itself.
        m_pLayout->SetAutoDestroy(false);
        m_pLayout->EnableScrollBar(true, false);
        m_pLayout->SetBkColor(0xFFFFFFFF);
        m_pLayout->SetBorderColor(0xFF808080);
        m_pLayout->SetBorderSize(1);
        m_pLayout->SetInset(RECT{1, 1, 1, 1});
        // Applied after the built-in colours, border and inset so that the combo's own settings
        // win.
        if (m_pOwner->GetDropBoxAttributeList()[0] != '\0') m_pLayout->ApplyAttributeList(m_pOwner->GetDropBoxAttributeList());
        m_pm.AttachDialog(m_pLayout);
        m_pm.AddNotifier(this);
        // Starts with the inset of 1 above and below. Five visible items of 24 give 122, and a
        // drop height of 100 cuts that to 100; a drop height of 0 sets no limit.
        int height = 2;
        int width = rc.right - rc.left;
        SIZE drop = ownerPm->GetDPIObj()->Scale(m_pOwner->GetDropBoxSize());
        if (drop.cx > 0) width = drop.cx;
        for (int i = 0; i < m_pOwner->GetCount(); ++i) {
            CControlUI* item = m_pOwner->GetItemAt(i);
            m_pLayout->Add(item);
            if (item->IsVisible()) height += item->EstimateSize(SIZE{width, 9999}).cy;
        }
        if (drop.cy > 0) height = std::min(height, (int)drop.cy);
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, pt.x, pt.y, width, std::max(height, 4), SWP_SHOWWINDOW);
        if (m_pOwner->GetCurSel() >= 0) {
            // Rendering first gives the items their positions, which the scroll distance is worked
            // out from. A selected item ending at 260 in an area ending at 101 scrolls by 159.
            m_pm.Render();
            CControlUI* sel = m_pOwner->GetItemAt(m_pOwner->GetCurSel());
            RECT r = sel->GetPos(), inner = m_pLayout->GetClientPos();
            if (r.bottom > inner.bottom) m_pLayout->SetScrollPos(SIZE{0, r.bottom - inner.bottom}, false);
        }
        return true;
    }

    // Gives the items back to the combo.
    void Return() {
        if (!m_pLayout || !m_pOwner) return;
        CPaintManagerUI* ownerPm = m_pOwner->GetManager();
        // Taking an item out isn't enough: its manager and parent must point to the combo again. A
        // second call finds the layout empty and does nothing.
        while (m_pLayout->GetCount() > 0) {
            CControlUI* item = m_pLayout->GetItemAt(0);
            m_pLayout->RemoveAt(0, true);
            item->SetManager(ownerPm, m_pOwner, false);
        }
    }

    LPCTSTR GetWindowClassName() const override { return _T("ComboWnd"); }

    void Notify(TNotifyUI& msg) override {
        if (!m_pOwner) return;
        CPaintManagerUI* ownerPm = m_pOwner->GetManager();
        // What the items report goes to the combo's window; the drop-down's own start and size are its own.
        if (ownerPm && msg.sType != DUI_MSGTYPE_WINDOWINIT && msg.sType != DUI_MSGTYPE_WINDOWSIZE) {
            TNotifyUI copy = msg;
            ownerPm->SendNotify(copy);
        }
        // Posted, not sent, so the item's click handling returns before the window closes.
        if (msg.sType == DUI_MSGTYPE_ITEMCLICK) ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
    }

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        LRESULT lRes = 0;
        switch (uMsg) {
        case WM_CREATE:
            m_pm.Init(m_hWnd, "combo");
            return 0;
        case WM_ACTIVATE:
            // Losing activation closes the drop-down only after it has been active once, so an
            // inactive message during opening doesn't close it.
            if (LOWORD(wParam) != WA_INACTIVE) m_bWasActive = true;
            else if (m_bWasActive) ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE || wParam == VK_RETURN) {
                ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
                return 0;
            }
            if ((wParam == VK_UP || wParam == VK_DOWN) && m_pOwner) {
                // With item 2 selected, Down searches forwards from 3 and Up backwards from 1. The
                // drop-down stays open.
                int next = m_pOwner->FindSelectable(m_pOwner->GetCurSel() + (wParam == VK_DOWN ? 1 : -1), wParam == VK_DOWN);
                m_pOwner->SelectItem(next);
                return 0;
            }
            break;
        case WM_CLOSE:
            // The combo lets go of the window; the window goes away.
            if (m_pOwner && m_pOwner->m_pWindow == this) m_pOwner->m_pWindow = nullptr;
            // Done before the window is destroyed, so the items are back with the combo when the
            // teardown starts.
            Return();
            ::DestroyWindow(m_hWnd);
            return 0;
        default:
            break;
        }
        if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }

    // Also covers a window destroyed without WM_CLOSE. The items go back before the owner is
    // cleared, because Return needs it.
    void OnFinalMessage(HWND) override {
        Return();
        if (m_pOwner && m_pOwner->m_pWindow == this) m_pOwner->m_pWindow = nullptr;
        m_pOwner = nullptr;
        // The click of an item may still be on the stack (the combo's window may empty the combo
        // while handling it): the object goes once that has returned.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [this]() { delete this; }, Qt::QueuedConnection);
    }

    // Afterwards notifications, arrow keys and Return no longer touch the combo, which may be gone
    // before this object is.
    void Detach() { m_pOwner = nullptr; }

private:
    CComboUI* m_pOwner;
    CPaintManagerUI m_pm;
    CVerticalLayoutUI* m_pLayout = nullptr;
    bool m_bWasActive = false;
};

CComboWnd* OpenComboDropDown(CComboUI* pOwner) {
    auto* w = new CComboWnd(pOwner);
    if (!w->Open()) {
        // With a window, destroying it leads to OnFinalMessage, which deletes the object; a direct
        // delete is right only if there is no window.
        if (w->GetHWND()) ::DestroyWindow(w->GetHWND());
        else delete w;
        return nullptr;
    }
    return w;
}

void CloseComboDropDown(CComboWnd* pWnd) {
    if (!pWnd) return;
    // Must come before Detach, since without an owner Return gives nothing back.
    pWnd->Return();
    pWnd->Detach();
    if (pWnd->GetHWND()) ::DestroyWindow(pWnd->GetHWND());
}

}  // namespace DuiLib
