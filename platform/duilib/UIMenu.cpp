/*
 * Builds popup menus from XML or from an element's sub-items and reports the chosen item to the
 * window of the main paint manager. Init creates the window, builds the control tree, binds the
 * elements to the window and places it; elements then turn pointer and key events into
 * OnElementHover and OnElementClick, which open a sub-menu or finish the menu with a command.
 * Every placed window stands in one process-wide list, which DestroyMenu walks and which a window
 * leaves on WM_DESTROY or in its destructor. The command is copied first, the windows are
 * destroyed next, and the message goes out from a queued call.
 */
#include "platform/duilib/UIMenu.h"

#include "platform/log/log.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace DuiLib {

namespace {
// The list holds plain pointers and owns nothing. It has no lock, so menus must be opened and
// closed on one thread.
std::vector<CMenuWnd*>& OpenMenus() {
    static std::vector<CMenuWnd*> v;
    return v;
}
}  // namespace

CMenuUI::CMenuUI() {
    m_bVScroll = false;
    m_ListInfo.dwHotBkColor = 0xFFE0E8F0;
    m_ListInfo.dwSelectedBkColor = 0xFFE0E8F0;
    // The 24 units on the left form the column in which DoPaint draws the icon and the check mark.
    m_ListInfo.rcTextPadding = RECT{24, 0, 8, 0};
}

LPCTSTR CMenuUI::GetClass() const { return _T("MenuUI"); }

LPVOID CMenuUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_MENU)) return static_cast<CMenuUI*>(this);
    return CListUI::GetInterface(pstrName);
}

void CMenuUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    // Kept in the order given, because OpenSubMenu replays them into the sub-menu's layout. The
    // name is left out so that two layouts do not share it.
    if (!StrEqNoCase(pstrName, "name")) m_attributes.emplace_back(pstrName ? pstrName : "", pstrValue ? pstrValue : "");
    // Text without a number reads as 0 and becomes 1; a null value gives 26. The value is stored
    // unscaled, since EstimateSize applies the DPI scale.
    if (StrEqNoCase(pstrName, "itemheight")) m_nItemHeight = std::max(1, atoi(pstrValue ? pstrValue : "26"));
    else CListUI::SetAttribute(pstrName, pstrValue);
}

CMenuElementUI::CMenuElementUI() { m_bMouseChildEnabled = false; }

CMenuElementUI::~CMenuElementUI() {
    // Sub-items never enter the base container's child list, so they have to be released here.
    for (CMenuElementUI* item : m_subItems) item->Delete();
}

bool CMenuElementUI::Add(CControlUI* pControl) {
    // The interface decides, not the class name. An item taken here is not passed to the base, so
    // it is neither laid out nor painted inside this element.
    if (auto* item = pControl ? static_cast<CMenuElementUI*>(pControl->GetInterface(DUI_CTR_MENUELEMENT)) : nullptr) {
        m_subItems.push_back(item);
        return true;
    }
    return CListContainerElementUI::Add(pControl);
}

CMenuElementUI* CMenuElementUI::AddSubItem(LPCTSTR name, LPCTSTR text, LPCTSTR userData) {
    auto* item = new CMenuElementUI;
    item->SetName(name ? name : "");
    item->SetText(text ? text : "");
    if (userData) item->SetUserData(userData);
    m_subItems.push_back(item);
    Invalidate();
    return item;
}

CMenuElementUI* CMenuElementUI::GetSubItemAt(int i) const {
    return i >= 0 && i < GetSubItemCount() ? m_subItems[static_cast<std::size_t>(i)] : nullptr;
}

// Copies the sub-items recursively, so the clone shares no element with the original. The menu
// window pointer stays null until BindElements sets it, and controls added as content are not
// copied.
CMenuElementUI* CMenuElementUI::Clone() const {
    auto* c = new CMenuElementUI;
    c->SetName(m_sName);
    c->SetResourceText(IsResourceText());
    c->SetText(m_sText);
    c->SetUserData(m_sUserData);
    c->m_bCheckItem = m_bCheckItem;
    c->m_bChecked = m_bChecked;
    c->m_sIcon = m_sIcon;
    c->SetEnabled(IsEnabled());
    if (GetFixedHeight() > 0) c->SetFixedHeight(GetFixedHeight());
    for (const CMenuElementUI* item : m_subItems) c->m_subItems.push_back(item->Clone());
    return c;
}

LPCTSTR CMenuElementUI::GetClass() const { return _T("MenuElementUI"); }

LPVOID CMenuElementUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_MENUELEMENT)) return static_cast<CMenuElementUI*>(this);
    return CListContainerElementUI::GetInterface(pstrName);
}

void CMenuElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (StrEqNoCase(pstrName, "checkitem")) m_bCheckItem = ParseBoolValue(pstrValue);
    else if (StrEqNoCase(pstrName, "checked")) m_bChecked = ParseBoolValue(pstrValue);
    else if (StrEqNoCase(pstrName, "icon")) m_sIcon = pstrValue;
    else CListContainerElementUI::SetAttribute(pstrName, pstrValue);
}

SIZE CMenuElementUI::EstimateSize(SIZE szAvailable) {
    SIZE sz = CListContainerElementUI::EstimateSize(szAvailable);
    // An element without a height of its own takes the menu's item height, or 26 outside a menu.
    // With itemheight 28 at 150 % scale the row becomes 42 pixels high.
    if (sz.cy == 0) {
        int h = 26;
        if (m_pParent)
            if (auto* menu = static_cast<CMenuUI*>(m_pParent->GetInterface(DUI_CTR_MENU))) h = menu->GetItemHeight();
        sz.cy = Scale(h);
    }
    return sz;
}

bool CMenuElementUI::Activate() {
    if (!CControlUI::Activate()) return false;
    // The click may destroy the menu's windows, so no member is touched after this call.
    if (m_pMenuWnd) m_pMenuWnd->OnElementClick(this);
    return true;
}

// The pointer events handled here return without reaching the base class, so a press or a move
// does not start the list's own handling. Other events, and keys that are not taken, go on to the
// base.
void CMenuElementUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
    case UIEVENT_MOUSEENTER:
        if (IsEnabled()) { m_uButtonState |= UISTATE_HOT; Invalidate(); }
        // Reported for elements without a sub-menu too, because entering one of those closes the
        // sub-menu that is open beside another element.
        if (m_pMenuWnd && IsEnabled()) m_pMenuWnd->OnElementHover(this);
        return;
    case UIEVENT_MOUSELEAVE:
        m_uButtonState &= ~UISTATE_HOT;
        Invalidate();
        return;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_MOUSEMOVE:
        return;
    case UIEVENT_BUTTONUP:
        // The choice is made on release and only inside the element, so pressing and then moving
        // off before letting go chooses nothing.
        if (IsEnabled() && ::DuiLib::PtInRect(&m_rcItem, event.ptMouse)) Activate();
        return;
    case UIEVENT_KEYDOWN:
        if (event.chKey == VK_RETURN && IsEnabled()) { Activate(); return; }
        break;
    default:
        break;
    }
    CListContainerElementUI::DoEvent(event);
}

bool CMenuElementUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) {
    DrawItemBk(hDC, m_rcItem);
    // Calls the layout directly, past CListContainerElementUI, because the line above has already
    // drawn the background.
    CHorizontalLayoutUI::DoPaint(hDC, rcPaint, pStopControl);
    TListInfoUI* info = m_pOwner ? m_pOwner->GetListInfo() : nullptr;
    // Padding, font and colours come from the owning list; without one, the icon, mark, text and
    // arrow are left out.
    if (!info) return true;
    RECT pad = ScaleRect(info->rcTextPadding);
    if (!m_sIcon.IsEmpty()) {
        RECT icon{m_rcItem.left + Scale(4), m_rcItem.top, m_rcItem.left + pad.left, m_rcItem.bottom};
        CRenderEngine::DrawImageString(hDC, m_pManager, icon, m_rcPaint, m_sIcon);
    }
    if (m_bCheckItem && m_bChecked) {
        // A square of 6 by 6 units in the middle of the row: in a row from 0 to 26 at 100 % it
        // covers 10 to 16. It is drawn after the icon and lies over it, as both use the same
        // column.
        RECT mark{m_rcItem.left + Scale(6), (m_rcItem.top + m_rcItem.bottom) / 2 - Scale(3), m_rcItem.left + Scale(12),
                  (m_rcItem.top + m_rcItem.bottom) / 2 + Scale(3)};
        CRenderEngine::DrawColor(hDC, mark, info->dwTextColor);
    }
    CDuiString text = GetText();
    DWORD color = !IsEnabled() ? info->dwDisabledTextColor : ((m_uButtonState & UISTATE_HOT) ? info->dwHotTextColor : info->dwTextColor);
    if (!text.IsEmpty()) {
        RECT rc{m_rcItem.left + pad.left, m_rcItem.top + pad.top, m_rcItem.right - pad.right, m_rcItem.bottom - pad.bottom};
        CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, info->nFont, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_END_ELLIPSIS);
    }
    if (HasSubMenu()) {
        // A small arrow at the right edge: a column of bars that narrows towards its tip.
        const int tipX = m_rcItem.right - Scale(8), midY = (m_rcItem.top + m_rcItem.bottom) / 2, half = Scale(4);
        // With the right edge at 140 and half at 4, the bars stand at x 128 to 131 and are 8, 6, 4
        // and 2 pixels high.
        for (int dx = 0; dx < half; ++dx) {
            RECT col{tipX - half + dx, midY - (half - dx), tipX - half + dx + 1, midY + (half - dx)};
            CRenderEngine::DrawColor(hDC, col, color);
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
CMenuWnd::CMenuWnd() = default;

CMenuWnd::~CMenuWnd() {
    // The sub-menu goes first because its window was created with this one as its owner.
    m_pSubMenu.reset();
    auto& v = OpenMenus();
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

CMenuWnd* CMenuWnd::CreateMenu(CMenuElementUI* pOwner, STRINGorID xml, POINT point, CPaintManagerUI* pMainPaintManager,
                               std::map<CDuiString, bool>* pMenuCheckInfo, DWORD dwAlignment) {
    auto* w = new CMenuWnd;
    // The object is returned even when Init could not build the menu, so the caller should ask
    // IsOpen(). Nothing here deletes it later.
    w->Init(pOwner, xml, point, pMainPaintManager, pMenuCheckInfo, dwAlignment);
    return w;
}

void CMenuWnd::DestroyMenu() {
    // Works on a copy: each destroyed window removes itself from the list through WM_DESTROY,
    // which would upset a loop over the list itself. The handle is tested because a window can
    // already have gone with its owner.
    std::vector<CMenuWnd*> open = OpenMenus();
    for (CMenuWnd* w : open)
        if (w->m_hWnd) ::DestroyWindow(w->m_hWnd);
}

CControlUI* CMenuWnd::CreateControl(LPCTSTR pstrClassName) {
    if (StrEqNoCase(pstrClassName, DUI_CTR_MENU)) return new CMenuUI;
    if (StrEqNoCase(pstrClassName, DUI_CTR_MENUELEMENT)) return new CMenuElementUI;
    return nullptr;
}

CMenuElementUI* CMenuWnd::FindMenuElement(LPCTSTR name) {
    CControlUI* p = m_pm.FindControl(name);
    return p ? static_cast<CMenuElementUI*>(p->GetInterface(DUI_CTR_MENUELEMENT)) : nullptr;
}

void CMenuWnd::Init(CMenuElementUI*, STRINGorID xml, POINT point, CPaintManagerUI* pMainPaintManager,
                    std::map<CDuiString, bool>* pMenuCheckInfo, DWORD dwAlignment) {
    // Init may be called again on the same object; the old sub-menu and window go first, which
    // also takes this menu off the open list before PlaceAt adds it again.
    CloseSubMenu();
    if (m_hWnd) ::DestroyWindow(m_hWnd);
    m_pMainManager = pMainPaintManager;
    m_pCheckInfo = pMenuCheckInfo;
    m_bWasActive = false;
    HWND owner = pMainPaintManager ? pMainPaintManager->GetPaintWindow() : nullptr;
    // Created at one pixel, as the size is known only after the items exist. WM_CREATE initialises
    // m_pm during this call, so the DPI and the builder must come after it.
    if (!Create(owner, "menu", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 1, 1)) return;
    if (pMainPaintManager) m_pm.SetDPI(pMainPaintManager->GetDPI());
    CDialogBuilder builder;
    CControlUI* root = builder.Create(xml, nullptr, this, &m_pm);
    m_pLayout = root ? static_cast<CMenuUI*>(root->GetInterface(DUI_CTR_MENU)) : nullptr;
    if (!m_pLayout) {
        PYR_LOG_ERROR("UI: menu \"%s\" cannot be built: %s", xml.m_lpstr,
                root ? "its root is not a Menu" : builder.GetLastErrorMessage().c_str());
        // The tree was not attached to the paint manager yet, so it must be deleted here.
        if (root) root->Delete();
        ::DestroyWindow(m_hWnd);
        return;
    }
    m_pm.AttachDialog(m_pLayout);
    m_pm.AddNotifier(this);
    BindElements();
    PlaceAt(point, dwAlignment);
}

void CMenuWnd::BindElements() {
    for (int i = 0; i < m_pLayout->GetCount(); ++i) {
        CControlUI* item = m_pLayout->GetItemAt(i);
        auto* e = item ? static_cast<CMenuElementUI*>(item->GetInterface(DUI_CTR_MENUELEMENT)) : nullptr;
        if (!e) continue;
        e->SetMenuWnd(this);
        // An entry in the map overrides the element's own checked state; an element whose name has
        // no entry keeps its state. The map belongs to the caller and must outlive the menu.
        if (m_pCheckInfo && e->IsCheckItem()) {
            auto it = m_pCheckInfo->find(e->GetName());
            if (it != m_pCheckInfo->end()) e->SetChecked(it->second);
        }
    }
}

void CMenuWnd::PlaceAt(POINT point, DWORD dwAlignment) {
    // Size: the menu's width and the items' heights.
    int width = m_pLayout->GetFixedWidth() > 0 ? m_pLayout->GetFixedWidth() : m_pm.GetDPIObj()->Scale(140);
    int height = 0;
    RECT inset = m_pLayout->GetInset();
    for (int i = 0; i < m_pLayout->GetCount(); ++i) {
        CControlUI* item = m_pLayout->GetItemAt(i);
        if (!item->IsVisible()) continue;
        height += item->EstimateSize(SIZE{width, 9999}).cy;
    }
    // Three visible items of 28 with a child padding of 2 and insets of 4 above and below give 84
    // + 8 + 4 = 96.
    height += inset.top + inset.bottom + std::max(0, m_pLayout->GetCount() - 1) * m_pLayout->GetChildPadding();
    height = std::max(height, 1);
    // Without the Right or Bottom flag the point is the left or top edge, so passing 0 works like
    // Left with Top.
    int x = (dwAlignment & eMenuAlignment_Right) ? point.x - width : point.x;
    int y = (dwAlignment & eMenuAlignment_Bottom) ? point.y - height : point.y;
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        QRect a = s->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1: on a screen from 0 to 1919 a
        // menu 140 wide asked for at 1850 moves to 1780. The inner max keeps the upper bound from
        // falling below the lower one, which std::clamp requires, when the menu is wider than the
        // screen.
        x = std::clamp(x, a.left(), std::max(a.left(), a.right() + 1 - width));
        y = std::clamp(y, a.top(), std::max(a.top(), a.bottom() + 1 - height));
    }
    const bool takesFocus = !(::GetWindowLong(m_hWnd, GWL_EXSTYLE) & WS_EX_NOACTIVATE);
    m_rcPlaced = RECT{x, y, x + width, y + height};
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, width, height, SWP_SHOWWINDOW | (takesFocus ? 0 : SWP_NOACTIVATE));
    OpenMenus().push_back(this);
}

void CMenuWnd::OnElementHover(CMenuElementUI* pElement) {
    // Entering the element whose sub-menu is already open changes nothing, so it does not flicker.
    if (!pElement || !pElement->HasSubMenu()) CloseSubMenu();
    else if (pElement != m_pSubOwner || !GetSubMenu()) OpenSubMenu(pElement);
}

void CMenuWnd::CloseSubMenu() {
    // Closes the deepest level first. The CMenuWnd object stays in m_pSubMenu until the next
    // OpenSubMenu or the destructor, and GetSubMenu() treats it as closed because it has no
    // window.
    if (m_pSubMenu) m_pSubMenu->CloseSubMenu();
    if (m_pSubMenu && m_pSubMenu->m_hWnd) ::DestroyWindow(m_pSubMenu->m_hWnd);
    m_pSubOwner = nullptr;
}

void CMenuWnd::OpenSubMenu(CMenuElementUI* pElement) {
    CloseSubMenu();
    if (!pElement || !pElement->HasSubMenu() || !m_hWnd || !m_pLayout) return;
    // Deleting the old object (its window is gone) is safe here: no message of it is on the stack.
    m_pSubMenu = std::make_unique<CMenuWnd>();
    CMenuWnd* menu = m_pSubMenu.get();
    // Every level gets the first menu's manager and check map, so a click at any depth reports to
    // the same window.
    menu->m_pMainManager = m_pMainManager;
    menu->m_pCheckInfo = m_pCheckInfo;
    // It takes no focus, so the menu it belongs to stays the active one and open.
    if (!menu->Create(m_hWnd, "menu", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, 0, 0, 1, 1)) return;
    menu->m_pm.SetDPI(m_pm.GetDPI());
    auto* layout = new CMenuUI;
    // The new layout records these attributes as well, so a third level gets them from the second.
    for (const auto& a : m_pLayout->GetAttributes()) layout->SetAttribute(a.first, a.second);
    // The layout takes over what is added to it, while the originals must stay with pElement for
    // the next opening; hence the clones.
    for (int i = 0; i < pElement->GetSubItemCount(); ++i) layout->Add(pElement->GetSubItemAt(i)->Clone());
    menu->m_pLayout = layout;
    menu->m_pm.AttachDialog(layout);
    menu->m_pm.AddNotifier(menu);
    menu->BindElements();
    // Beside the element, on the right where it fits, else on the left.
    // Taken from where this menu was placed: asked of the window system right after the menu opened, the
    // answer can still be the place the window was created at, and the sub-menu opened far from it.
    RECT item = pElement->GetPos();
    RECT self = m_rcPlaced;
    if (self.right <= self.left) ::GetWindowRect(m_hWnd, &self);
    POINT at{self.right, self.top + item.top};
    DWORD align = eMenuAlignment_Left | eMenuAlignment_Top;
    int width = layout->GetFixedWidth() > 0 ? layout->GetFixedWidth() : m_pm.GetDPIObj()->Scale(140);
    // With this menu's right edge at 1900 on a screen 1920 wide, a sub-menu of 140 does not fit,
    // so its right edge is put at this menu's left edge.
    if (QScreen* s = QGuiApplication::primaryScreen(); s && at.x + width > s->availableGeometry().right() + 1) {
        at.x = self.left;
        align = eMenuAlignment_Right | eMenuAlignment_Top;
    }
    menu->PlaceAt(at, align);
    // Set last, because CloseSubMenu above clears it.
    m_pSubOwner = pElement;
}

void CMenuWnd::OnElementClick(CMenuElementUI* pElement) {
    if (!pElement) return;
    if (pElement->HasSubMenu()) {
        OpenSubMenu(pElement);
        return;
    }
    TMenuCmd cmd;
    // The strings are copied before DestroyMenu, since the element may not outlive its window.
    cmd.szName = pElement->GetName();
    cmd.szUserData = pElement->GetUserData();
    cmd.szText = pElement->GetText();
    if (pElement->IsCheckItem()) {
        // In a sub-menu this toggles a clone, so the map is what carries the new state to the next
        // opening.
        pElement->SetChecked(!pElement->GetChecked());
        if (m_pCheckInfo) (*m_pCheckInfo)[cmd.szName] = pElement->GetChecked();
    }
    cmd.bChecked = pElement->GetChecked() ? TRUE : FALSE;
    HWND target = m_pMainManager ? m_pMainManager->GetPaintWindow() : nullptr;
    // Close first, report afterwards: the owner may delete this menu while handling the click.
    DestroyMenu();
    if (!target) return;
    // The lambda captures copies and never this, since the menu may be deleted before it runs. The
    // target is tested again as it can close in between, and SendMessage waits for the handler, so
    // the local copy lives long enough.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [cmd, target]() {
        TMenuCmd copy = cmd;
        if (::IsWindow(target)) ::SendMessage(target, WM_MENUCLICK, (WPARAM)&copy, 0);
    }, Qt::QueuedConnection);
}

void CMenuWnd::Notify(TNotifyUI&) {}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    LRESULT lRes = 0;
    switch (uMsg) {
    case WM_CREATE:
        m_pm.Init(m_hWnd, "menu");
        return 0;
    case WM_ACTIVATE:
        // The menus close when the user turns to another window; turning to one of their sub-menus
        // (some platforms activate every window they show) keeps them open.
        if (LOWORD(wParam) != WA_INACTIVE) {
            // A window that was never active ignores deactivation, so messages during its creation
            // do not close it.
            m_bWasActive = true;
        } else if (m_bWasActive) {
            // Queued so that the newly active window is known when the check runs; if it is one of
            // the open menus, they all stay.
            QMetaObject::invokeMethod(QCoreApplication::instance(), []() {
                HWND active = GetForegroundWindowOfProcess();
                for (CMenuWnd* w : OpenMenus())
                    if (w->m_hWnd && w->m_hWnd == active) return;
                DestroyMenu();
            }, Qt::QueuedConnection);
        }
        return 0;
    case WM_KEYDOWN:
        // The close is posted so that the window is not destroyed while it still handles this key.
        if (wParam == VK_ESCAPE) {
            ::PostMessage(m_hWnd, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_DESTROY: {
        // Leaves the list first, then goes on to the paint manager and the base class, which see
        // the message too.
        auto& v = OpenMenus();
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
        break;
    }
    default:
        break;
    }
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

}  // namespace DuiLib
