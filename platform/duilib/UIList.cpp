/*
 * Implements a scrolling list, a combo box and the rows that both can hold. Rows know their owner
 * through the IListOwner interface and the owner reaches rows through the list item interface, so
 * either side works without the other's concrete class. The selection is kept twice, as a mark in
 * each row and as the current index in the owner, and most selection code exists to keep the two
 * in step while row and owner call each other. Rows also store their own index, which has to be
 * rewritten whenever positions change. Colours, images, font and text style for the rows come from
 * one TListInfoUI in the owner, and events a row does not use are handed on to the owner.
 */
#include "platform/duilib/UIList.h"

#include "platform/duilib/UIManager.h"
#include "platform/duilib/UIResource.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace DuiLib {

// Implemented by the window layer: the drop-down popup of a combo.
CComboWnd* OpenComboDropDown(CComboUI* pOwner);
void CloseComboDropDown(CComboWnd* pWnd);

static bool InRect(const RECT& r, POINT pt) { return ::DuiLib::PtInRect(&r, pt); }

// GetInterface returns a void pointer, so it must have been cast to IListItemUI* before it was
// returned; with several base classes the address can differ from that of the control. A null
// control gives null.
static IListItemUI* AsListItem(CControlUI* p) { return p ? static_cast<IListItemUI*>(p->GetInterface(DUI_CTR_LISTITEM)) : nullptr; }

// Shared by the list and the combo. False means that the name is not a row attribute, which lets
// the caller pass it on to its base class.
bool SetListInfoAttribute(TListInfoUI& info, LPCTSTR n, LPCTSTR v) {
    if (!v) v = "";
    auto is = [&](const char* k) { return StrEqNoCase(n, k); };
    if (is("itemfont")) info.nFont = atoi(v);
    else if (is("itemalign")) {
        // The old alignment bits go first, or "center" followed by "right" would leave both set. A
        // value with neither word sets no bit and so means left.
        info.uTextStyle &= ~(DT_LEFT | DT_CENTER | DT_RIGHT);
        if (strstr(v, "center")) info.uTextStyle |= DT_CENTER;
        else if (strstr(v, "right")) info.uTextStyle |= DT_RIGHT;
    } else if (is("itemendellipsis")) {
        // Switches this one bit and keeps the alignment and the other style bits.
        if (ParseBoolValue(v)) info.uTextStyle |= DT_END_ELLIPSIS;
        else info.uTextStyle &= ~DT_END_ELLIPSIS;
    } else if (is("itemtextpadding")) info.rcTextPadding = ParseRectValue(v);
    else if (is("itemtextcolor")) info.dwTextColor = ParseColorValue(v);
    else if (is("itembkcolor")) info.dwBkColor = ParseColorValue(v);
    else if (is("itembkimage")) info.sBkImage = v;
    else if (is("itemselectedtextcolor")) info.dwSelectedTextColor = ParseColorValue(v);
    else if (is("itemselectedbkcolor")) info.dwSelectedBkColor = ParseColorValue(v);
    else if (is("itemselectedimage")) info.sSelectedImage = v;
    else if (is("itemhottextcolor")) info.dwHotTextColor = ParseColorValue(v);
    else if (is("itemhotbkcolor")) info.dwHotBkColor = ParseColorValue(v);
    else if (is("itemhotimage")) info.sHotImage = v;
    else if (is("itemdisabledtextcolor")) info.dwDisabledTextColor = ParseColorValue(v);
    else if (is("itemdisabledbkcolor")) info.dwDisabledBkColor = ParseColorValue(v);
    else if (is("itemdisabledimage")) info.sDisabledImage = v;
    else if (is("itemlinecolor")) info.dwLineColor = ParseColorValue(v);
    else if (is("itemshowhtml")) info.bShowHtml = ParseBoolValue(v);
    else return false;
    return true;
}

// Paints a row's background for its state (disabled, selected, hot, plain) from the list info.
static void PaintRowBk(HDC hDC, CControlUI* row, TListInfoUI* info, bool selected, UINT state, const RECT& rcItem,
                       const RECT& rcPaint) {
    // A row that has no owner yet has no list info and paints no background.
    if (!info) return;
    CPaintManagerUI* pm = row->GetManager();
    DWORD color = info->dwBkColor;
    const CDuiString* image = &info->sBkImage;
    // One state wins, in the order disabled, selected, hot. The winning state brings its own
    // colour and image, and where these are unset the plain ones are not used instead.
    if (!row->IsEnabled()) { color = info->dwDisabledBkColor; image = &info->sDisabledImage; }
    else if (selected) { color = info->dwSelectedBkColor; image = &info->sSelectedImage; }
    else if (state & UISTATE_HOT) { color = info->dwHotBkColor; image = &info->sHotImage; }
    // Colour 0 stands for "not set". The image is drawn after the colour and so lies over it.
    if (color != 0) {
        RECT rc;
        if (IntersectRect(&rc, &rcItem, &rcPaint)) CRenderEngine::DrawColor(hDC, rc, row->GetAdjustColor(color));
    }
    if (!image->IsEmpty()) CRenderEngine::DrawImageString(hDC, pm, rcItem, rcPaint, *image);
    if (info->dwLineColor != 0) {
        // The line takes the last pixel row inside the item: an item from 0 to 30 gets it from 29
        // to 30.
        RECT line{rcItem.left, rcItem.bottom - 1, rcItem.right, rcItem.bottom};
        CRenderEngine::DrawColor(hDC, line, row->GetAdjustColor(info->dwLineColor));
    }
}

// ---------------------------------------------------------------------------------------------
CListUI::CListUI() { m_bVScroll = true; }

LPCTSTR CListUI::GetClass() const { return _T("ListUI"); }
UINT CListUI::GetControlFlags() const { return UIFLAG_TABSTOP; }

// The owner interface is cast to IListOwnerUI* before it becomes a void pointer, because SetOwner
// of the rows casts it back to exactly that type.
LPVOID CListUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_LIST)) return static_cast<CListUI*>(this);
    if (StrEqNoCase(pstrName, "IList") || StrEqNoCase(pstrName, "IListOwner")) return static_cast<IListOwnerUI*>(this);
    return CVerticalLayoutUI::GetInterface(pstrName);
}

// A row hands its stored index to SelectItem when it is clicked, so a stale index would select the
// wrong row. Children that are not list items get no index but still take up a position.
void CListUI::ReindexFrom(int iIndex) {
    for (int i = std::max(0, iIndex); i < GetCount(); ++i)
        if (IListItemUI* item = AsListItem(GetItemAt(i))) item->SetIndex(i);
}

// Goes through AddAt so that appended rows also get their owner and index.
bool CListUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CListUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CVerticalLayoutUI::AddAt(pControl, iIndex)) return false;
    if (IListItemUI* item = AsListItem(pControl)) item->SetOwner(this);
    ReindexFrom(iIndex);
    // The selected row moves down when something is inserted at or before it: with row 2 selected,
    // an insert at 1 makes the current index 3. No notification is sent, as the choice is the
    // same.
    if (m_iCurSel >= iIndex && m_iCurSel != -1) ++m_iCurSel;
    return true;
}

// Goes through RemoveAt, which keeps the indexes and the selection right; a control that is not in
// the list gives false.
bool CListUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    int i = GetItemIndex(pControl);
    return i >= 0 && RemoveAt(i, bDoNotDestroy);
}

bool CListUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    if (!CVerticalLayoutUI::RemoveAt(iIndex, bDoNotDestroy)) return false;
    ReindexFrom(iIndex);
    // Removing the selected row leaves no current row and picks no neighbour. Removing row 1 while
    // row 3 is selected makes the current index 2.
    if (iIndex == m_iCurSel) m_iCurSel = -1;
    else if (iIndex < m_iCurSel) --m_iCurSel;
    return true;
}

void CListUI::RemoveAll() {
    // The whole content goes at once, so the selection is reset here instead of row by row in
    // RemoveAt.
    m_iCurSel = -1;
    CVerticalLayoutUI::RemoveAll();
}

bool CListUI::SetItemIndex(CControlUI* pControl, int iNewIndex) {
    int old = GetItemIndex(pControl);
    if (!CVerticalLayoutUI::SetItemIndex(pControl, iNewIndex)) return false;
    // All rows between the two places shift. Moving row 5 to place 2 also renumbers rows 2 to 4,
    // so the work starts at the smaller index, 2.
    ReindexFrom(std::min(old, iNewIndex));
    if (m_iCurSel == old) m_iCurSel = iNewIndex;
    return true;
}

// Makes one row the only selected one. A false result means that nothing is selected afterwards,
// which is also the outcome of asking for -1 while a row is current. A row's Select calls back
// into this method, so the order of the steps below matters.
bool CListUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
    // This test also ends the call that item->Select makes further down: by then the index is
    // current and the row is marked. The mark is checked as well as the index because
    // Select(false) on a row clears the mark without telling the list.
    if (iIndex == m_iCurSel && (iIndex < 0 || (AsListItem(GetItemAt(iIndex)) && AsListItem(GetItemAt(iIndex))->IsSelected()))) {
        // Only the other selected rows of a multi-selection go.
        if (m_bMultiSel) UnSelectItem(iIndex, true);
        return true;
    }
    int iOldSel = m_iCurSel;
    // Single selection: the old rows go first.
    for (int i = 0; i < GetCount(); ++i) {
        IListItemUI* item = AsListItem(GetItemAt(i));
        if (item && i != iIndex && item->IsSelected()) item->Select(false, false);
    }
    if (iIndex < 0) {
        m_iCurSel = -1;
        return false;
    }
    CControlUI* pControl = GetItemAt(iIndex);
    IListItemUI* item = AsListItem(pControl);
    // A missing, hidden or disabled row cannot be selected. The former selection is already gone
    // at this point, so the index must become -1 to match.
    if (!item || !pControl->IsVisible() || !pControl->IsEnabled()) {
        m_iCurSel = -1;
        return false;
    }
    // Has to be set before Select, which calls SelectItem again with this index. That inner call
    // then returns at the first test instead of starting over.
    m_iCurSel = iIndex;
    item->Select(true, false);
    EnsureVisible(iIndex);
    if (bTakeFocus) pControl->SetFocus();
    // Sent last, so a handler finds the marks, the index and the scroll position settled. wParam
    // is the new index and lParam the former one, -1 for none.
    if (m_pManager && bTriggerEvent) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, (WPARAM)m_iCurSel, (LPARAM)iOldSel);
    return true;
}

// Without multi-selection this is a plain SelectItem, which drops the other rows. Otherwise a row
// not yet marked is added, the marks of the others stay and the added row becomes the current one.
// Unlike in SelectItem, a refused row leaves the selection as it was.
bool CListUI::SelectMultiItem(int iIndex, bool bTakeFocus) {
    if (!m_bMultiSel) return SelectItem(iIndex, bTakeFocus);
    CControlUI* pControl = GetItemAt(iIndex);
    IListItemUI* item = AsListItem(pControl);
    if (!item || !pControl->IsVisible() || !pControl->IsEnabled()) return false;
    if (item->IsSelected()) return true;
    int iOldSel = m_iCurSel;
    m_iCurSel = iIndex;
    item->Select(true, false);
    EnsureVisible(iIndex);
    if (bTakeFocus) pControl->SetFocus();
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, (WPARAM)m_iCurSel, (LPARAM)iOldSel);
    return true;
}

// With bOthers set, iIndex is the row to keep and the current index is left alone; -1 keeps none.
// Without it, iIndex is the row to drop. Neither way sends a notification.
bool CListUI::UnSelectItem(int iIndex, bool bOthers) {
    if (bOthers) {
        for (int i = 0; i < GetCount(); ++i) {
            IListItemUI* item = AsListItem(GetItemAt(i));
            if (item && i != iIndex && item->IsSelected()) item->Select(false, false);
        }
        return true;
    }
    IListItemUI* item = AsListItem(GetItemAt(iIndex));
    if (!item) return false;
    item->Select(false, false);
    // The first row still selected takes over, or -1 when none is left. With rows 2 and 5 selected
    // and 2 current, dropping 2 makes 5 current. The mark must be cleared before this search, or
    // it could find the same row again.
    if (m_iCurSel == iIndex) m_iCurSel = GetNextSelItem(-1);
    return true;
}

void CListUI::SetMultiSelect(bool b) {
    m_bMultiSel = b;
    if (!b) SelectItem(m_iCurSel, false, false);
}

void CListUI::SelectAllItems() {
    for (int i = 0; i < GetCount(); ++i)
        if (IListItemUI* item = AsListItem(GetItemAt(i)))
            if (GetItemAt(i)->IsVisible() && GetItemAt(i)->IsEnabled()) item->Select(true, false);
}

void CListUI::UnSelectAllItems() {
    for (int i = 0; i < GetCount(); ++i)
        if (IListItemUI* item = AsListItem(GetItemAt(i))) item->Select(false, false);
    // A row's Select(false) does not call the list back, so the index is reset by hand.
    m_iCurSel = -1;
}

// Asks the rows each time instead of keeping a counter that would have to follow every change of a
// mark.
int CListUI::GetSelectItemCount() const {
    int n = 0;
    for (int i = 0; i < GetCount(); ++i)
        if (IListItemUI* item = AsListItem(GetItemAt(i)))
            if (item->IsSelected()) ++n;
    return n;
}

// The search starts after nItem, so -1 begins at the first row and each result can be passed in
// again. With rows 1 and 4 selected, the calls give 1, then 4, then -1.
int CListUI::GetNextSelItem(int nItem) const {
    for (int i = nItem + 1; i < GetCount(); ++i)
        if (IListItemUI* item = AsListItem(GetItemAt(i)))
            if (item->IsSelected()) return i;
    return -1;
}

// Scrolls by the smallest distance that brings the row in. With a view from 100 to 400, a row from
// 380 to 420 gives dy = 20, and a row that starts at 80 gives dy = -20. A row fully in view causes
// no scrolling.
void CListUI::EnsureVisible(int iIndex) {
    CControlUI* p = GetItemAt(iIndex);
    if (!p) return;
    // Row positions are out of date while a layout is pending, for instance just after rows were
    // added, so the layout is done first.
    if (m_pManager && m_bUpdateNeeded) SetPos(m_rcItem, false);
    RECT inner = GetClientPos();
    const RECT& rc = p->GetPos();
    int dy = 0;
    if (rc.top < inner.top) dy = rc.top - inner.top;
    else if (rc.bottom > inner.bottom) dy = rc.bottom - inner.bottom;
    if (dy != 0) Scroll(0, dy);
}

// Takes distances, while SetScrollPos takes a position, so the current offset is added.
void CListUI::Scroll(int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    SIZE pos = GetScrollPos();
    SetScrollPos(SIZE{pos.cx + dx, pos.cy + dy});
}

// Arrow keys pressed in a focused row arrive here too, because the row forwards what it does not
// use. The focus moves along with the selection. A disabled list leaves these keys to the base
// class.
void CListUI::DoEvent(TEventUI& event) {
    if (event.Type == UIEVENT_KEYDOWN && IsEnabled()) {
        switch (event.chKey) {
        case VK_UP: SelectItem(FindSelectable(m_iCurSel - 1, false), true); return;
        case VK_DOWN: SelectItem(FindSelectable(m_iCurSel + 1, true), true); return;
        case VK_HOME: SelectItem(FindSelectable(0, true), true); return;
        case VK_END: SelectItem(FindSelectable(GetCount() - 1, false), true); return;
        case VK_RETURN:
            if (m_iCurSel >= 0 && GetItemAt(m_iCurSel)) GetItemAt(m_iCurSel)->Activate();
            return;
        default: break;
        }
    }
    CVerticalLayoutUI::DoEvent(event);
}

// "header" is accepted without effect. Row attributes are tried before those of the layout, and a
// change to them repaints the list because all rows draw from the same info.
void CListUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    if (StrEqNoCase(pstrName, "multiselect")) SetMultiSelect(ParseBoolValue(pstrValue));
    else if (StrEqNoCase(pstrName, "header")) {}
    else if (SetListInfoAttribute(m_ListInfo, pstrName, pstrValue)) Invalidate();
    else CVerticalLayoutUI::SetAttribute(pstrName, pstrValue);
}

// ---------------------------------------------------------------------------------------------
// Row events shared by both row kinds.
template <class Row>
static bool RowEvent(Row* row, CPaintManagerUI* pm, TEventUI& event, UINT& state, bool mouseEnabled) {
    // A true result means that the event is used up, false that the caller should hand it to the
    // owner. With the mouse disabled, mouse events therefore go on to the list as if the row were
    // not there.
    if (!mouseEnabled && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) return false;
    switch (event.Type) {
    case UIEVENT_DBLCLICK:
        if (row->IsEnabled()) { row->Activate(); row->Invalidate(); }
        return true;
    case UIEVENT_KEYDOWN:
        // Return activates the row; any other key goes on to the owner, which moves the selection.
        if (event.chKey == VK_RETURN && row->IsEnabled()) {
            row->Activate();
            row->Invalidate();
            return true;
        }
        return false;
    case UIEVENT_BUTTONDOWN:
    case UIEVENT_RBUTTONDOWN:
        if (row->IsEnabled()) {
            // Ctrl with a click toggles this row, while a plain click selects it through the
            // owner's SelectItem. The right button does the same, so a context menu finds the row
            // under the pointer selected.
            bool ctrl = (event.wKeyState & MK_CONTROL) != 0;
            if (ctrl) row->SelectMulti(!row->IsSelected());
            else row->Select(true);
            row->Invalidate();
        }
        // A disabled row uses up the click as well, so the list does not receive it.
        return true;
    case UIEVENT_BUTTONUP:
        if (row->IsEnabled() && pm) pm->SendNotify(row, DUI_MSGTYPE_ITEMCLICK);
        return true;
    case UIEVENT_MOUSEMOVE:
        return true;
    case UIEVENT_MOUSEENTER:
        if (row->IsEnabled()) { state |= UISTATE_HOT; row->Invalidate(); }
        return true;
    case UIEVENT_MOUSELEAVE:
        // Does not ask whether the row is enabled: one disabled under the pointer must still lose
        // its hot state.
        if (state & UISTATE_HOT) { state &= ~UISTATE_HOT; row->Invalidate(); }
        return true;
    default:
        return false;
    }
}

LPCTSTR CListElementUI::GetClass() const { return _T("ListElementUI"); }
UINT CListElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }

// The cast to IListItemUI* matches the one in AsListItem. Names not known here go to the base
// class.
LPVOID CListElementUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_LISTITEM)) return static_cast<IListItemUI*>(this);
    if (StrEqNoCase(pstrName, DUI_CTR_LISTELEMENT)) return static_cast<CListElementUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

// Asks for the interface instead of a class, so a list and a combo can both own the row. Null
// detaches it.
void CListElementUI::SetOwner(CControlUI* pOwner) {
    m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface("IListOwner")) : nullptr;
}

void CListElementUI::SetVisible(bool bVisible) {
    CControlUI::SetVisible(bVisible);
    // A hidden row cannot stay selected. SelectItem(-1) clears the owner's whole selection,
    // including other enabled rows of a multi-selection. The test uses IsVisible and not the
    // argument, so it follows the state that really results.
    if (!IsVisible() && m_bSelected) {
        m_bSelected = false;
        if (m_pOwner) m_pOwner->SelectItem(-1);
    }
}

// Can be started from the row or from its owner. Clicking row 3 while row 1 is selected marks row
// 3 and calls SelectItem(3); the list clears row 1, makes 3 current and calls Select(true) here
// again, which ends at the equality test; then the list notifies. A disabled row refuses any
// change of its mark.
bool CListElementUI::Select(bool bSelect, bool bTriggerEvent) {
    if (!IsEnabled()) return false;
    if (bSelect == m_bSelected) return true;
    // Must come before the call to the owner, or the owner's call back into Select would not end
    // at the test above.
    m_bSelected = bSelect;
    // Only selecting is reported. When a row is deselected this way, adjusting the index is left
    // to the caller, as in the owner's UnSelectItem.
    if (bSelect && m_pOwner) m_pOwner->SelectItem(m_iIndex, false, bTriggerEvent);
    Invalidate();
    return true;
}

// Unlike Select, this also reports a deselected row, so that the owner can choose another current
// row if this was the one.
bool CListElementUI::SelectMulti(bool bSelect) {
    if (!IsEnabled()) return false;
    if (bSelect == m_bSelected) return true;
    m_bSelected = bSelect;
    if (m_pOwner) {
        if (bSelect) m_pOwner->SelectMultiItem(m_iIndex);
        else m_pOwner->UnSelectItem(m_iIndex);
    }
    Invalidate();
    return true;
}

// The notification goes out only if the base class accepts the activation.
bool CListElementUI::Activate() {
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

void CListElementUI::DrawItemBk(HDC hDC, const RECT& rcItem) {
    PaintRowBk(hDC, this, m_pOwner ? m_pOwner->GetListInfo() : nullptr, m_bSelected, m_uButtonState, rcItem, m_rcPaint);
}

void CListElementUI::DoEvent(TEventUI& event) {
    // Whatever RowEvent leaves over, such as arrow keys, goes to the owner; this is how a focused
    // row still lets the list be moved through.
    if (RowEvent(this, m_pManager, event, m_uButtonState, IsMouseEnabled())) return;
    if (m_pOwner) m_pOwner->DoEvent(event);
    else CControlUI::DoEvent(event);
}

LPCTSTR CListLabelElementUI::GetClass() const { return _T("ListLabelElementUI"); }

LPVOID CListLabelElementUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_LISTLABELELEMENT)) return static_cast<CListLabelElementUI*>(this);
    return CListElementUI::GetInterface(pstrName);
}

void CListLabelElementUI::DoEvent(TEventUI& event) { CListElementUI::DoEvent(event); }

// A fixed height wins. Otherwise it comes from the list's font and padding: a font height of 16
// with a padding of 2 above and 2 below gives 16 + 8 + 4 = 28. Without an owner there is no info
// to measure by, so the base class decides.
SIZE CListLabelElementUI::EstimateSize(SIZE szAvailable) {
    if (!m_pOwner || !m_pManager) return CControlUI::EstimateSize(szAvailable);
    SIZE sz{GetFixedWidth(), GetFixedHeight()};
    if (sz.cy == 0) {
        TListInfoUI* info = m_pOwner->GetListInfo();
        sz.cy = m_pManager->GetFontInfo(info->nFont)->tmHeight + 8 + info->rcTextPadding.top + info->rcTextPadding.bottom;
    }
    return sz;
}

// Paints in layers from back to front: state background, the row's own image, text, border.
bool CListLabelElementUI::DoPaint(HDC hDC, const RECT&, CControlUI*) {
    DrawItemBk(hDC, m_rcItem);
    PaintBkImage(hDC);
    DrawItemText(hDC, m_rcItem);
    PaintBorder(hDC);
    return true;
}

// Chooses the text colour in the same order as the background: disabled, selected, hot, plain. The
// padding is scaled to the display before it is taken off.
void CListLabelElementUI::DrawItemText(HDC hDC, const RECT& rcItem) {
    CDuiString text = GetText();
    if (text.IsEmpty() || !m_pOwner) return;
    TListInfoUI* info = m_pOwner->GetListInfo();
    DWORD color = info->dwTextColor;
    if (!IsEnabled()) color = info->dwDisabledTextColor;
    else if (m_bSelected) color = info->dwSelectedTextColor;
    else if (m_uButtonState & UISTATE_HOT) color = info->dwHotTextColor;
    RECT pad = m_pManager ? m_pManager->GetDPIObj()->Scale(info->rcTextPadding) : info->rcTextPadding;
    RECT rc{rcItem.left + pad.left, rcItem.top + pad.top, rcItem.right - pad.right, rcItem.bottom - pad.bottom};
    if (info->bShowHtml) {
        // The row keeps no link areas, so no arrays for links are passed and the count starts at
        // 0.
        int n = 0;
        CRenderEngine::DrawHtmlText(hDC, m_pManager, rc, text, color, nullptr, nullptr, n, info->nFont, info->uTextStyle);
    } else {
        CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, info->nFont, info->uTextStyle);
    }
}

// ---------------------------------------------------------------------------------------------
LPCTSTR CListContainerElementUI::GetClass() const { return _T("ListContainerElementUI"); }
UINT CListContainerElementUI::GetControlFlags() const { return UIFLAG_WANTRETURN; }

// This row derives from a horizontal layout and not from CListElementUI, so it has to answer for
// the list item interface itself; lists and combos then treat both kinds alike.
LPVOID CListContainerElementUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_LISTITEM)) return static_cast<IListItemUI*>(this);
    if (StrEqNoCase(pstrName, DUI_CTR_LISTCONTAINERELEMENT)) return static_cast<CListContainerElementUI*>(this);
    return CHorizontalLayoutUI::GetInterface(pstrName);
}

void CListContainerElementUI::SetOwner(CControlUI* pOwner) {
    m_pOwner = pOwner ? static_cast<IListOwnerUI*>(pOwner->GetInterface("IListOwner")) : nullptr;
}

void CListContainerElementUI::SetVisible(bool bVisible) {
    CContainerUI::SetVisible(bVisible);
    // As in the plain row, the mark is cleared first and the owner then drops its selection.
    if (!IsVisible() && m_bSelected) {
        m_bSelected = false;
        if (m_pOwner) m_pOwner->SelectItem(-1);
    }
}

void CListContainerElementUI::SetEnabled(bool bEnable) {
    CContainerUI::SetEnabled(bEnable);
    // Forgets the hot state, so that the row does not look hot when it is enabled again with the
    // pointer elsewhere.
    if (!IsEnabled()) m_uButtonState = 0;
}

bool CListContainerElementUI::Select(bool bSelect, bool bTriggerEvent) {
    if (!IsEnabled()) return false;
    if (bSelect == m_bSelected) return true;
    // The mark is set before the owner is called, as in CListElementUI::Select, so that the
    // owner's call back ends at the test above.
    m_bSelected = bSelect;
    if (bSelect && m_pOwner) m_pOwner->SelectItem(m_iIndex, false, bTriggerEvent);
    Invalidate();
    return true;
}

// Reports both directions to the owner, so that dropping the current row lets the owner adjust its
// index.
bool CListContainerElementUI::SelectMulti(bool bSelect) {
    if (!IsEnabled()) return false;
    if (bSelect == m_bSelected) return true;
    m_bSelected = bSelect;
    if (m_pOwner) {
        if (bSelect) m_pOwner->SelectMultiItem(m_iIndex);
        else m_pOwner->UnSelectItem(m_iIndex);
    }
    Invalidate();
    return true;
}

bool CListContainerElementUI::Activate() {
    if (!CContainerUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMACTIVATE);
    return true;
}

// Empty because the child controls draw the content of the row.
void CListContainerElementUI::DrawItemText(HDC, const RECT&) {}

void CListContainerElementUI::DrawItemBk(HDC hDC, const RECT& rcItem) {
    PaintRowBk(hDC, this, m_pOwner ? m_pOwner->GetListInfo() : nullptr, m_bSelected, m_uButtonState, rcItem, m_rcPaint);
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
    // The same handling as in the plain row: unused events go to the owner, or to the base class
    // while there is none.
    if (RowEvent(this, m_pManager, event, m_uButtonState, IsMouseEnabled())) return;
    if (m_pOwner) m_pOwner->DoEvent(event);
    else CContainerUI::DoEvent(event);
}

void CListContainerElementUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    // Only a true value acts; false does not deselect. No itemselect is sent, and the owner is
    // told only if the row already has one.
    if (StrEqNoCase(pstrName, "selected")) { if (ParseBoolValue(pstrValue)) Select(true, false); }
    else CHorizontalLayoutUI::SetAttribute(pstrName, pstrValue);
}

bool CListContainerElementUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) {
    // Comes before the layout paints, so the children lie over the state background.
    DrawItemBk(hDC, m_rcItem);
    return CHorizontalLayoutUI::DoPaint(hDC, rcPaint, pStopControl);
}

// ---------------------------------------------------------------------------------------------
CComboUI::CComboUI() {
    m_ListInfo.rcTextPadding = RECT{4, 0, 4, 0};
}

CComboUI::~CComboUI() {
    // The drop-down was opened with this combo as its owner and must not outlive it. It is closed
    // directly, without the repaint that CloseDropDown asks for.
    if (m_pWindow) CloseComboDropDown(m_pWindow);
    m_pWindow = nullptr;
}

LPCTSTR CComboUI::GetClass() const { return _T("ComboUI"); }

LPVOID CComboUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_COMBO)) return static_cast<CComboUI*>(this);
    if (StrEqNoCase(pstrName, "IListOwner")) return static_cast<IListOwnerUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

UINT CComboUI::GetControlFlags() const { return UIFLAG_TABSTOP; }

// The text of the selected item stands in for the combo's own, which is returned only while no
// item is selected.
CDuiString CComboUI::GetText() const {
    CControlUI* p = GetItemAt(m_iCurSel);
    return p ? p->GetText() : CControlUI::GetText();
}

void CComboUI::SetEnabled(bool bEnable) {
    CContainerUI::SetEnabled(bEnable);
    // Forgets a press in progress too. Otherwise a button release after the combo is enabled again
    // could still open the drop-down.
    if (!IsEnabled()) m_uButtonState = 0;
}

void CComboUI::ReindexFrom(int iIndex) {
    for (int i = std::max(0, iIndex); i < GetCount(); ++i)
        if (IListItemUI* item = AsListItem(GetItemAt(i))) item->SetIndex(i);
}

bool CComboUI::Add(CControlUI* pControl) { return AddAt(pControl, GetCount()); }

bool CComboUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!CContainerUI::AddAt(pControl, iIndex)) return false;
    if (IListItemUI* item = AsListItem(pControl)) item->SetOwner(this);
    ReindexFrom(iIndex);
    // Keeps the same item selected when one is inserted at or before it, as in the list.
    if (m_iCurSel >= iIndex && m_iCurSel != -1) ++m_iCurSel;
    return true;
}

bool CComboUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    int i = GetItemIndex(pControl);
    return i >= 0 && RemoveAt(i, bDoNotDestroy);
}

bool CComboUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    // The open drop-down shows these items, so it is closed before one of them can be destroyed.
    // RemoveAll keeps the same order.
    if (m_pWindow) CloseDropDown();
    if (!CContainerUI::RemoveAt(iIndex, bDoNotDestroy)) return false;
    ReindexFrom(iIndex);
    if (iIndex == m_iCurSel) m_iCurSel = -1;
    else if (iIndex < m_iCurSel) --m_iCurSel;
    Invalidate();
    return true;
}

void CComboUI::RemoveAll() {
    if (m_pWindow) CloseDropDown();
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
}

bool CComboUI::SetItemIndex(CControlUI* pControl, int iNewIndex) {
    int old = GetItemIndex(pControl);
    if (!CContainerUI::SetItemIndex(pControl, iNewIndex)) return false;
    // Every item between the old and the new place has shifted, so renumbering starts at the
    // smaller of the two.
    ReindexFrom(std::min(old, iNewIndex));
    if (m_iCurSel == old) m_iCurSel = iNewIndex;
    return true;
}

// The dropdown notification goes out before the popup is opened, so items a handler adds during
// that call are there when it opens. A popup that is already open is not opened again. The result
// is true even when the combo has no window to open one from.
bool CComboUI::Activate() {
    if (!CControlUI::Activate()) return false;
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_DROPDOWN);
    if (!m_pWindow && m_pManager && m_pManager->GetPaintWindow()) m_pWindow = OpenComboDropDown(this);
    return true;
}

void CComboUI::CloseDropDown() {
    if (!m_pWindow) return;
    CComboWnd* w = m_pWindow;
    // Cleared before closing, so that a further call made while the window closes returns at the
    // first test.
    m_pWindow = nullptr;
    CloseComboDropDown(w);
    Invalidate();
}

bool CComboUI::SelectItem(int iIndex, bool bTakeFocus, bool bTriggerEvent) {
    // Also ends the call that item->Select makes below, since m_iCurSel already holds the new
    // index by then.
    if (iIndex == m_iCurSel) return true;
    int iOldSel = m_iCurSel;
    // The old item is dropped before the new one is checked, so a failed choice leaves the combo
    // with none.
    if (m_iCurSel >= 0) {
        if (IListItemUI* old = AsListItem(GetItemAt(m_iCurSel))) old->Select(false, false);
        m_iCurSel = -1;
    }
    if (iIndex < 0) {
        Invalidate();
        return false;
    }
    CControlUI* pControl = GetItemAt(iIndex);
    IListItemUI* item = AsListItem(pControl);
    // Only a missing or disabled item is refused; unlike in the list, visibility is not asked.
    if (!item || !pControl->IsEnabled()) {
        Invalidate();
        return false;
    }
    m_iCurSel = iIndex;
    item->Select(true, false);
    // The focus goes to the combo, not to the item as in the list.
    if (bTakeFocus) SetFocus();
    Invalidate();
    if (m_pManager && bTriggerEvent) m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, (WPARAM)m_iCurSel, (LPARAM)iOldSel);
    return true;
}

// The second argument is ignored because a combo holds one selection at most. No notification is
// sent.
bool CComboUI::UnSelectItem(int iIndex, bool) {
    IListItemUI* item = AsListItem(GetItemAt(iIndex));
    if (!item) return false;
    item->Select(false, false);
    if (m_iCurSel == iIndex) m_iCurSel = -1;
    Invalidate();
    return true;
}

RECT CComboUI::GetTextPadding() const { return ScaleRect(m_rcTextPadding); }

void CComboUI::SetPos(RECT rc, bool bNeedInvalidate) {
    // Items are laid out in the drop-down, not inside the combo.
    CControlUI::SetPos(rc, bNeedInvalidate);
}

void CComboUI::OnItemEditReturn(CControlUI* pEdit) {
    if (!m_pManager) return;
    // Stays -1, and is sent as such, when the edit does not lie inside a row of this combo.
    int index = -1;
    // Climbs from the edit to the nearest list item, as the edit may be nested several containers
    // deep in its row.
    for (CControlUI* p = pEdit; p && p != this; p = p->GetParent())
        if (AsListItem(p)) { index = GetItemIndex(p); break; }
    m_pManager->SendNotify(this, DUI_MSGTYPE_ITEMEDITRETURN, (WPARAM)index, 0);
}

void CComboUI::DoEvent(TEventUI& event) {
    // With the mouse disabled, mouse events are given to the parent as if the combo were not
    // there.
    if (!IsMouseEnabled() && event.Type > UIEVENT__MOUSEBEGIN && event.Type < UIEVENT__MOUSEEND) {
        if (m_pParent) m_pParent->DoEvent(event);
        else CContainerUI::DoEvent(event);
        return;
    }
    // Events that bubble up from the items belong to the items' own window.
    if (event.pSender && event.pSender != this && event.pSender->GetParent() != m_pParent && event.pSender != m_pParent) {
        // Rows forward their unused events to their owner. If the combo is found among the
        // sender's parents, the event came from such a row and is dropped, so that a key pressed
        // in an item does not also act on the closed box.
        for (CControlUI* p = event.pSender; p; p = p->GetParent())
            if (p == this && event.pSender != this) return;
    }
    switch (event.Type) {
    case UIEVENT_SETFOCUS:
    case UIEVENT_KILLFOCUS:
        Invalidate();
        return;
    case UIEVENT_BUTTONDOWN:
        if (IsEnabled() && InRect(m_rcItem, event.ptMouse)) {
            // Both bits are set: pushed chooses the image, captured remembers that the press began
            // here.
            m_uButtonState |= UISTATE_PUSHED | UISTATE_CAPTURED;
            Invalidate();
        }
        return;
    case UIEVENT_BUTTONUP:
        // A release counts only after a press on the combo, and it opens the drop-down only if the
        // pointer is still inside, so dragging off the box cancels the click.
        if (m_uButtonState & UISTATE_CAPTURED) {
            m_uButtonState &= ~(UISTATE_PUSHED | UISTATE_CAPTURED);
            Invalidate();
            if (InRect(m_rcItem, event.ptMouse)) Activate();
        }
        return;
    case UIEVENT_MOUSEMOVE:
        return;
    case UIEVENT_KEYDOWN:
        switch (event.chKey) {
        case 0x73: Activate(); return;  // F4
        case VK_UP: SelectItem(FindSelectable(m_iCurSel - 1, false)); return;
        case VK_DOWN: SelectItem(FindSelectable(m_iCurSel + 1, true)); return;
        // Page Up and Page Down move by one item, just like the arrows.
        case VK_PRIOR: SelectItem(FindSelectable(m_iCurSel - 1, false)); return;
        case VK_NEXT: SelectItem(FindSelectable(m_iCurSel + 1, true)); return;
        case VK_HOME: SelectItem(FindSelectable(0, false)); return;
        case VK_END: SelectItem(FindSelectable(GetCount() - 1, true)); return;
        default: break;
        }
        break;
    case UIEVENT_SCROLLWHEEL:
        // As with a slider, the wheel scrolls what holds the combo and leaves its choice alone.
        break;
    case UIEVENT_CONTEXTMENU:
        return;
    case UIEVENT_MOUSEENTER:
        if (IsEnabled() && InRect(m_rcItem, event.ptMouse)) { m_uButtonState |= UISTATE_HOT; Invalidate(); }
        return;
    case UIEVENT_MOUSELEAVE:
        if (m_uButtonState & UISTATE_HOT) { m_uButtonState &= ~UISTATE_HOT; Invalidate(); }
        return;
    default:
        break;
    }
    // Calls CControlUI and not the container class, so the container's own event handling is left
    // out.
    CControlUI::DoEvent(event);
}

// The plain names style the closed box, while the "item..." names go to the shared row info.
// "selectedid" selects without a notification, and an index that has no item leaves nothing
// selected.
void CComboUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    auto is = [&](const char* n) { return StrEqNoCase(pstrName, n); };
    if (!pstrValue) pstrValue = "";
    if (is("textpadding")) SetTextPadding(ParseRectValue(pstrValue));
    else if (is("normalimage")) SetNormalImage(pstrValue);
    else if (is("hotimage")) SetHotImage(pstrValue);
    else if (is("pushedimage")) SetPushedImage(pstrValue);
    else if (is("disabledimage")) SetDisabledImage(pstrValue);
    else if (is("dropbox")) SetDropBoxAttributeList(pstrValue);
    else if (is("dropboxsize")) SetDropBoxSize(ParseSizeValue(pstrValue));
    else if (is("textcolor")) { m_dwTextColor = ParseColorValue(pstrValue); Invalidate(); }
    else if (is("disabledtextcolor")) { m_dwDisabledTextColor = ParseColorValue(pstrValue); Invalidate(); }
    else if (is("font")) { m_iFont = atoi(pstrValue); Invalidate(); }
    else if (is("selectedid")) SelectItem(atoi(pstrValue), false, false);
    else if (SetListInfoAttribute(m_ListInfo, pstrName, pstrValue)) Invalidate();
    else CContainerUI::SetAttribute(pstrName, pstrValue);
}

// Skips the container's painting, because the items are drawn in the drop-down and not inside the
// box.
bool CComboUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) {
    return CControlUI::DoPaint(hDC, rcPaint, pStopControl);
}

// The first image that is set and can be drawn wins, in the order disabled, pushed, hot, normal. A
// state without an image falls through: a pushed box with no pushed image shows the hot one if it
// is hot too.
void CComboUI::PaintStatusImage(HDC hDC) {
    if (!IsEnabled() && !m_sDisabledImage.IsEmpty() && DrawImage(hDC, m_sDisabledImage)) return;
    if ((m_uButtonState & UISTATE_PUSHED) && !m_sPushedImage.IsEmpty() && DrawImage(hDC, m_sPushedImage)) return;
    if ((m_uButtonState & UISTATE_HOT) && !m_sHotImage.IsEmpty() && DrawImage(hDC, m_sHotImage)) return;
    if (!m_sNormalImage.IsEmpty()) DrawImage(hDC, m_sNormalImage);
}

void CComboUI::PaintText(HDC hDC) {
    RECT pad = GetTextPadding();
    RECT rc{m_rcItem.left + pad.left, m_rcItem.top + pad.top, m_rcItem.right - pad.right, m_rcItem.bottom - pad.bottom};
    // Draws only the text of the selected item; with no selection the text area stays empty.
    CControlUI* p = GetItemAt(m_iCurSel);
    if (!p) return;
    CDuiString text = p->GetText();
    if (text.IsEmpty()) return;
    // Colour 0 and a negative font mean "not set" and fall back to the row info, so a combo styled
    // only through its "item..." attributes looks the same closed and open.
    DWORD color = m_dwTextColor ? m_dwTextColor : m_ListInfo.dwTextColor;
    if (!IsEnabled()) color = m_dwDisabledTextColor ? m_dwDisabledTextColor : m_ListInfo.dwDisabledTextColor;
    int font = m_iFont >= 0 ? m_iFont : m_ListInfo.nFont;
    // Only alignment and ellipsis are taken from the row style; the closed box is always one
    // vertically centred line, whatever other bits the rows use.
    CRenderEngine::DrawText(hDC, m_pManager, rc, text, color, font, DT_SINGLELINE | DT_VCENTER | (m_ListInfo.uTextStyle & (DT_CENTER | DT_RIGHT | DT_END_ELLIPSIS)));
}

CControlUI* CComboUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    // Hit tests and paint updates stop at the combo; name lookups reach the items.
    if (uFlags & (UIFIND_HITTEST | UIFIND_UPDATETEST)) return CControlUI::FindControl(Proc, pData, uFlags);
    return CContainerUI::FindControl(Proc, pData, uFlags);
}

}  // namespace DuiLib
