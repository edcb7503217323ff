/*
 * Keeps child controls in order, places them inside an inset rectangle, paints and hit-tests them,
 * and scrolls them. Changes to the children or to layout settings call NeedUpdate, and SetPos does
 * the placing. In the plain container and the two linear layouts, SetPos ends in ProcessScrollBar,
 * which records the content size that limits scrolling. SetScrollPos then shifts the children
 * without a new layout, so m_szScrollPos and the child rectangles must change together. The linear
 * layouts share DistributeAxis, while the tab layout shows one selected child and gives it the
 * whole inner rectangle.
 */
#include "platform/duilib/UIContainer.h"

#include "platform/duilib/UIManager.h"
#include "platform/duilib/UIRender.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace DuiLib {

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
    // Children go first, while the manager still knows them.
    RemoveAllItems(true);
}

// Takes a child that has already left m_items. The manager drops its references first, because the
// child may be deleted or detached right after. With auto-destroy off the child stays alive
// without manager or parent, and whoever created it owns it again.
void CContainerUI::DestroyItem(CControlUI* pControl, bool bNow) {
    if (m_pManager) m_pManager->ReapObjects(pControl);
    if (!m_bAutoDestroy) {
        pControl->SetManager(nullptr, nullptr, false);
        return;
    }
    // bNow overrides the delayed setting, and without a manager there is no cleanup queue, so in
    // both cases the child is deleted on the spot.
    if (!bNow && m_bDelayedDestroy && m_pManager) m_pManager->AddDelayedCleanup(pControl);
    else pControl->Delete();
}

// Empties the list from the end. Each child leaves the array before it is destroyed, so nothing
// that runs during its destruction can find it here. The size is read again on every turn.
void CContainerUI::RemoveAllItems(bool bNow) {
    while (m_items.GetSize() > 0) {
        int last = m_items.GetSize() - 1;
        CControlUI* pControl = GetItemAt(last);
        m_items.Remove(last);
        DestroyItem(pControl, bNow);
    }
    m_szScrollPos = SIZE{0, 0};
}

LPCTSTR CContainerUI::GetClass() const { return _T("ContainerUI"); }

// The casts matter because the result is a void pointer. With two base classes the IContainerUI
// part has its own address, so a caller must cast the result back to exactly the type that belongs
// to the name it asked for.
LPVOID CContainerUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, "IContainer")) return static_cast<IContainerUI*>(this);
    if (StrEqNoCase(pstrName, DUI_CTR_CONTAINER)) return static_cast<CContainerUI*>(this);
    return CControlUI::GetInterface(pstrName);
}

CControlUI* CContainerUI::GetItemAt(int iIndex) const { return static_cast<CControlUI*>(m_items.GetAt(iIndex)); }

int CContainerUI::GetItemIndex(CControlUI* pControl) const { return m_items.Find(pControl); }

// iNewIndex is the final position, counted after the child has been taken out. In A, B, C, moving
// A to 2 first leaves B, C and then inserts at 2, giving B, C, A. That is why the current size
// itself is refused as an index.
bool CContainerUI::SetItemIndex(CControlUI* pControl, int iNewIndex) {
    int i = m_items.Find(pControl);
    if (i < 0 || iNewIndex < 0 || iNewIndex >= m_items.GetSize()) return false;
    m_items.Remove(i);
    m_items.InsertAt(iNewIndex, pControl);
    NeedUpdate();
    return true;
}

int CContainerUI::GetCount() const { return m_items.GetSize(); }

// The child gets its manager and parent before it enters the list. A hidden container needs no
// layout now, but it must pass its hidden state on to the new child.
bool CContainerUI::Add(CControlUI* pControl) {
    if (!pControl) return false;
    if (m_pManager) m_pManager->InitControls(pControl, this);
    else pControl->SetManager(nullptr, this, false);
    if (IsVisible()) NeedUpdate();
    else pControl->SetInternVisible(false);
    return m_items.Add(pControl);
}

bool CContainerUI::AddAt(CControlUI* pControl, int iIndex) {
    if (!pControl) return false;
    // An index equal to the count is allowed and appends.
    if (iIndex < 0 || iIndex > m_items.GetSize()) return false;
    if (m_pManager) m_pManager->InitControls(pControl, this);
    else pControl->SetManager(nullptr, this, false);
    if (IsVisible()) NeedUpdate();
    else pControl->SetInternVisible(false);
    return m_items.InsertAt(iIndex, pControl);
}

bool CContainerUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    int i = m_items.Find(pControl);
    if (i < 0) return false;
    return RemoveAt(i, bDoNotDestroy);
}

bool CContainerUI::RemoveAt(int iIndex, bool bDoNotDestroy) {
    CControlUI* pControl = GetItemAt(iIndex);
    if (!pControl) return false;
    m_items.Remove(iIndex);
    // With bDoNotDestroy the child is detached and survives whatever the auto-destroy setting
    // says, and the caller must then delete it. Otherwise DestroyItem decides, with delayed
    // deletion permitted, so a child can be removed while one of its own events is still being
    // handled.
    if (bDoNotDestroy) {
        if (m_pManager) m_pManager->ReapObjects(pControl);
        pControl->SetManager(nullptr, nullptr, false);
    } else {
        DestroyItem(pControl, false);
    }
    NeedUpdate();
    return true;
}

void CContainerUI::RemoveAll() {
    RemoveAllItems(false);
    NeedUpdate();
}

// An empty rectangle means that there is no bar, either because vertical scrolling is off or
// because the content fits. Painting, dragging and hit testing all rely on that test.
RECT CContainerUI::GetVScrollBarRect() const {
    RECT inner = InnerRect(m_rcItem);
    if (!m_bVScroll || GetScrollRange().cy <= 0) return RECT{0, 0, 0, 0};
    return RECT{inner.right - Scale(m_nScrollBarWidth), inner.top, inner.right, inner.bottom};
}

// The thumb has the same share of the bar as the view has of the content. With a view of 200 and
// content of 800 it is 200 * 200 / 800 = 50 high and can travel 150. The scroll range is 600, so
// position 300 puts it 150 * 300 / 600 = 75 below the top. Content is never taken as less than the
// view, which keeps the divisor above zero.
RECT CContainerUI::GetVScrollThumbRect() const {
    RECT bar = GetVScrollBarRect();
    if (IsRectEmpty(&bar)) return bar;
    int view = bar.bottom - bar.top;
    int content = std::max<int>(view, m_szContent.cy);
    int thumb = std::max(Scale(12), view * view / content);
    int range = GetScrollRange().cy;
    int top = bar.top + (range > 0 ? (int)((long long)(view - thumb) * m_szScrollPos.cy / range) : 0);
    return RECT{bar.left, top, bar.right, top + thumb};
}

void CContainerUI::DoEvent(TEventUI& event) {
    // Dragging the thumb of the scroll bar.
    if (event.Type == UIEVENT_BUTTONDOWN && event.pSender == this) {
        RECT bar = GetVScrollBarRect();
        if (!IsRectEmpty(&bar) && ::DuiLib::PtInRect(&bar, event.ptMouse)) {
            RECT thumb = GetVScrollThumbRect();
            if (::DuiLib::PtInRect(&thumb, event.ptMouse)) {
                m_bThumbDragging = true;
                // Remembers where inside the thumb the press landed, so that the thumb does not
                // jump to the pointer on the first move.
                m_nThumbGrab = event.ptMouse.y - thumb.top;
            } else {
                // A press in the bar outside the thumb scrolls by one view towards the pointer.
                if (event.ptMouse.y < thumb.top) PageUp();
                else PageDown();
            }
            return;
        }
    }
    // While dragging, moves and the release are consumed here wherever the pointer is, even
    // outside the bar.
    if (m_bThumbDragging && (event.Type == UIEVENT_MOUSEMOVE || event.Type == UIEVENT_BUTTONUP)) {
        RECT bar = GetVScrollBarRect(), thumb = GetVScrollThumbRect();
        int travel = (bar.bottom - bar.top) - (thumb.bottom - thumb.top);
        // If the content has shrunk until the bar is gone, both rectangles are empty and travel is
        // 0. This test then avoids the division, and the release below still ends the drag.
        if (travel > 0) {
            // Reverses the thumb calculation: with a travel of 150 and a range of 600, a thumb top
            // 75 below the bar top gives 75 * 600 / 150 = 300. Pointers beyond the ends give
            // values outside the range, which SetScrollPos clamps.
            int pos = (int)((long long)(event.ptMouse.y - m_nThumbGrab - bar.top) * GetScrollRange().cy / travel);
            SetScrollPos(SIZE{m_szScrollPos.cx, pos});
        }
        if (event.Type == UIEVENT_BUTTONUP) m_bThumbDragging = false;
        return;
    }
    if (event.Type == UIEVENT_SCROLLWHEEL && (m_bVScroll || m_bHScroll)) {
        SIZE range = GetScrollRange();
        bool up = LOWORD(event.wParam) == 0;  // SB_LINEUP
        // The vertical axis goes first, and the wheel turns to the horizontal one only when there
        // is nothing to scroll vertically. If neither axis can scroll, the event goes on to the
        // base class.
        if (m_bVScroll && range.cy > 0) {
            if (up) LineUp(); else LineDown();
            return;
        }
        if (m_bHScroll && range.cx > 0) {
            if (up) LineLeft(); else LineRight();
            return;
        }
    }
    CControlUI::DoEvent(event);
}

void CContainerUI::SetVisible(bool bVisible) {
    if (m_bVisible == bVisible) return;
    CControlUI::SetVisible(bVisible);
    // Children receive IsVisible() and not bVisible, because the container's effective state can
    // differ from the flag that was just set.
    for (int i = 0; i < m_items.GetSize(); ++i) GetItemAt(i)->SetInternVisible(IsVisible());
}

// The call is virtual, so a child that is itself a container passes the state on to its own
// children, and the whole subtree follows.
void CContainerUI::SetInternVisible(bool bVisible) {
    CControlUI::SetInternVisible(bVisible);
    if (m_items.IsEmpty()) return;
    for (int i = 0; i < m_items.GetSize(); ++i) GetItemAt(i)->SetInternVisible(IsVisible());
}

void CContainerUI::SetEnabled(bool bEnabled) { CControlUI::SetEnabled(bEnabled); }

void CContainerUI::SetMouseEnabled(bool bEnabled) { CControlUI::SetMouseEnabled(bEnabled); }

RECT CContainerUI::GetInset() const { return ScaleRect(m_rcInset); }
// The inset is stored unscaled and GetInset scales it on every read, so a value from the getter
// must not be passed back in, or it would be scaled twice. Child padding works the same way.
void CContainerUI::SetInset(RECT rc) { m_rcInset = rc; NeedUpdate(); }
int CContainerUI::GetChildPadding() const { return Scale(m_iChildPadding); }
void CContainerUI::SetChildPadding(int i) { m_iChildPadding = i; NeedUpdate(); }
void CContainerUI::SetChildAlign(UINT a) { m_iChildAlign = a; NeedUpdate(); }
void CContainerUI::SetChildVAlign(UINT a) { m_iChildVAlign = a; NeedUpdate(); }

// Looks for a visible, enabled child that offers the "ListItem" interface, starting at the clamped
// index. A forward search stops at the end with -1. A backward search that reaches the start
// without a match tries again forward from 0: if only child 3 qualifies, a backward search from 2
// checks 2, 1, 0 and then returns 3.
int CContainerUI::FindSelectable(int iIndex, bool bForward) const {
    if (GetCount() == 0) return -1;
    iIndex = std::clamp(iIndex, 0, GetCount() - 1);
    if (bForward) {
        for (int i = iIndex; i < GetCount(); ++i)
            if (GetItemAt(i)->GetInterface("ListItem") && GetItemAt(i)->IsVisible() && GetItemAt(i)->IsEnabled()) return i;
        return -1;
    }
    for (int i = iIndex; i >= 0; --i)
        if (GetItemAt(i)->GetInterface("ListItem") && GetItemAt(i)->IsVisible() && GetItemAt(i)->IsEnabled()) return i;
    return FindSelectable(0, true);
}

RECT CContainerUI::InnerRect(const RECT& rc) const {
    RECT inset = GetInset();
    RECT r{rc.left + inset.left, rc.top + inset.top, rc.right - inset.right, rc.bottom - inset.bottom};
    // Insets larger than the rectangle collapse it to zero size at its left or top edge, so layout
    // code never sees a negative inner width or height.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

RECT CContainerUI::GetClientPos() const { return InnerRect(m_rcItem); }

// Lays every visible child over the same inner rectangle, so the content size is the largest child
// plus its padding, not a sum. Floating children are placed apart and do not count towards it.
void CContainerUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    if (m_items.IsEmpty()) return;
    RECT inner = InnerRect(m_rcItem);
    int cxNeeded = 0, cyNeeded = 0;
    for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* p = GetItemAt(i);
        if (!p->IsVisible()) continue;
        if (p->IsFloat()) { SetFloatPos(i); continue; }
        RECT pad = p->GetPadding();
        SIZE avail{inner.right - inner.left - pad.left - pad.right, inner.bottom - inner.top - pad.top - pad.bottom};
        SIZE sz = p->EstimateSize(avail);
        // An estimate of zero or less means that the child has no size of its own and fills the
        // room available.
        if (sz.cx <= 0) sz.cx = avail.cx;
        if (sz.cy <= 0) sz.cy = avail.cy;
        // std::clamp needs an upper limit that is not below the lower one, so the minimum wins
        // when the two conflict: minimum 50 with maximum 30 gives 50.
        sz.cx = std::clamp<LONG>(sz.cx, p->GetMinWidth(), std::max(p->GetMinWidth(), p->GetMaxWidth()));
        sz.cy = std::clamp<LONG>(sz.cy, p->GetMinHeight(), std::max(p->GetMinHeight(), p->GetMaxHeight()));
        RECT rcCtrl{inner.left + pad.left - m_szScrollPos.cx, inner.top + pad.top - m_szScrollPos.cy, 0, 0};
        rcCtrl.right = rcCtrl.left + sz.cx;
        rcCtrl.bottom = rcCtrl.top + sz.cy;
        p->SetPos(rcCtrl, false);
        cxNeeded = std::max<int>(cxNeeded, sz.cx + pad.left + pad.right);
        cyNeeded = std::max<int>(cyNeeded, sz.cy + pad.top + pad.bottom);
    }
    ProcessScrollBar(inner, cxNeeded, cyNeeded);
}

// Measures from the outer rectangle, with neither inset nor scroll offset. Floating children
// therefore stay in place while the rest of the content scrolls, and the scrolling loops skip them
// for the same reason.
void CContainerUI::SetFloatPos(int iIndex) {
    CControlUI* p = GetItemAt(iIndex);
    if (!p) return;
    SIZE xy = p->GetFixedXY();
    RECT rcCtrl{m_rcItem.left + xy.cx, m_rcItem.top + xy.cy, 0, 0};
    rcCtrl.right = rcCtrl.left + p->GetFixedWidth();
    rcCtrl.bottom = rcCtrl.top + p->GetFixedHeight();
    p->SetPos(rcCtrl, false);
}

// Must run after the children have been placed with the current m_szScrollPos. If the new content
// no longer reaches that far, the offset is pulled back and the children are moved by the
// difference: going from 300 to a new limit of 100 moves them down by 200. No scroll notification
// is sent.
void CContainerUI::ProcessScrollBar(RECT rc, int cxRequired, int cyRequired) {
    m_szContent = SIZE{cxRequired, cyRequired};
    SIZE range = GetScrollRange();
    SIZE pos{std::clamp<LONG>(m_szScrollPos.cx, 0, range.cx), std::clamp<LONG>(m_szScrollPos.cy, 0, range.cy)};
    (void)rc;
    if (pos.cx != m_szScrollPos.cx || pos.cy != m_szScrollPos.cy) {
        SIZE d{m_szScrollPos.cx - pos.cx, m_szScrollPos.cy - pos.cy};
        m_szScrollPos = pos;
        for (int i = 0; i < m_items.GetSize(); ++i) {
            CControlUI* p = GetItemAt(i);
            if (p->IsVisible() && !p->IsFloat()) p->Move(d, false);
        }
    }
}

// The range is content size minus inner size, never below 0. An axis whose scrolling is off always
// has range 0, so the next clamp brings its offset back to 0.
SIZE CContainerUI::GetScrollRange() const {
    RECT inner = InnerRect(m_rcItem);
    SIZE r{0, 0};
    if (m_bHScroll) r.cx = std::max<LONG>(0, m_szContent.cx - (inner.right - inner.left));
    if (m_bVScroll) r.cy = std::max<LONG>(0, m_szContent.cy - (inner.bottom - inner.top));
    return r;
}

// Accepts any position and clamps it, which is why the line and page methods can add or subtract
// without checking the ends. A request that changes nothing after clamping neither repaints nor
// notifies.
void CContainerUI::SetScrollPos(SIZE szPos, bool bMsg) {
    SIZE range = GetScrollRange();
    szPos.cx = std::clamp<LONG>(szPos.cx, 0, range.cx);
    szPos.cy = std::clamp<LONG>(szPos.cy, 0, range.cy);
    if (szPos.cx == m_szScrollPos.cx && szPos.cy == m_szScrollPos.cy) return;
    // The shift is old minus new: scrolling from 0 to 40 gives -40 and moves the children up.
    SIZE d{m_szScrollPos.cx - szPos.cx, m_szScrollPos.cy - szPos.cy};
    m_szScrollPos = szPos;
    for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* p = GetItemAt(i);
        if (p->IsVisible() && !p->IsFloat()) p->Move(d, false);
    }
    Invalidate();
    if (bMsg && m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_SCROLL, (WPARAM)szPos.cx, (LPARAM)szPos.cy);
}

// Zero or a negative step size selects the default of 8, and the result is scaled like the other
// lengths.
int CContainerUI::GetScrollStepSize() const { return Scale(m_nScrollStepSize > 0 ? m_nScrollStepSize : 8); }

void CContainerUI::LineUp() { SetScrollPos(SIZE{m_szScrollPos.cx, m_szScrollPos.cy - GetScrollStepSize()}); }
void CContainerUI::LineDown() { SetScrollPos(SIZE{m_szScrollPos.cx, m_szScrollPos.cy + GetScrollStepSize()}); }
void CContainerUI::LineLeft() { SetScrollPos(SIZE{m_szScrollPos.cx - GetScrollStepSize(), m_szScrollPos.cy}); }
void CContainerUI::LineRight() { SetScrollPos(SIZE{m_szScrollPos.cx + GetScrollStepSize(), m_szScrollPos.cy}); }

void CContainerUI::PageUp() {
    RECT inner = InnerRect(m_rcItem);
    SetScrollPos(SIZE{m_szScrollPos.cx, m_szScrollPos.cy - (inner.bottom - inner.top)});
}

void CContainerUI::PageDown() {
    RECT inner = InnerRect(m_rcItem);
    SetScrollPos(SIZE{m_szScrollPos.cx, m_szScrollPos.cy + (inner.bottom - inner.top)});
}

void CContainerUI::HomeUp() { SetScrollPos(SIZE{m_szScrollPos.cx, 0}); }
void CContainerUI::EndDown() { SetScrollPos(SIZE{m_szScrollPos.cx, GetScrollRange().cy}); }

// Sets both axes at once, so a caller that wants to change one must pass the present state of the
// other, as SetAttribute does.
void CContainerUI::EnableScrollBar(bool bEnableVertical, bool bEnableHorizontal) {
    m_bVScroll = bEnableVertical;
    m_bHScroll = bEnableHorizontal;
    NeedUpdate();
}

constexpr qreal kDisabledChildOpacity = 0.4;

// Returns false once pStopControl is reached, and every caller up the tree must then stop painting
// too. The container's own look is painted before the fade is set, so it keeps its full opacity.
bool CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) {
    CControlUI::DoPaint(hDC, rcPaint, pStopControl);
    if (m_items.IsEmpty()) return true;
    // The controls of a disabled container show faded: they take no input.
    struct Fade {
        HDC dc;
        qreal opacity;
        // Restoring in the destructor covers each early return below; otherwise the reduced
        // opacity would leak into whatever is painted next. A null dc means that nothing was
        // changed.
        ~Fade() { if (dc) dc->setOpacity(opacity); }
    } fade{IsEnabled() || !hDC ? nullptr : hDC, hDC ? hDC->opacity() : 1.0};
    // Multiplies the opacity found on entry instead of replacing it: 0.5 becomes 0.2.
    if (fade.dc) hDC->setOpacity(fade.opacity * kDisabledChildOpacity);
    RECT inner = InnerRect(m_rcItem);
    RECT rcClip;
    // An empty intersection must not end the method, because floating children may lie outside the
    // inner rectangle and are checked against rcPaint alone.
    bool innerVisible = IntersectRect(&rcClip, &rcPaint, &inner);
    for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* p = GetItemAt(i);
        // Tested before visibility, so a hidden stop control also ends the painting.
        if (p == pStopControl) return false;
        if (!p->IsVisible()) continue;
        if (p->IsFloat()) {
            RECT tmp;
            if (!IntersectRect(&tmp, &rcPaint, &p->GetPos())) continue;
            if (!p->Paint(hDC, rcPaint, pStopControl)) return false;
            continue;
        }
        if (!innerVisible) continue;
        RECT tmp;
        if (!IntersectRect(&tmp, &rcClip, &p->GetPos())) continue;
        if (!p->Paint(hDC, rcClip, pStopControl)) return false;
    }
    // Drawn after the children so that it lies on top of them, and still under the fade when the
    // container is disabled.
    RECT thumb = GetVScrollThumbRect();
    RECT shown;
    if (!IsRectEmpty(&thumb) && IntersectRect(&shown, &thumb, &rcPaint)) CRenderEngine::DrawColor(hDC, shown, m_dwScrollThumbColor);
    return true;
}

void CContainerUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    auto is = [&](const char* n) { return StrEqNoCase(pstrName, n); };
    // A null value becomes an empty string, because atoi and the string comparisons below need a
    // real one.
    if (!pstrValue) pstrValue = "";
    if (is("inset")) SetInset(ParseRectValue(pstrValue));
    else if (is("mousechild")) SetMouseChildEnabled(ParseBoolValue(pstrValue));
    else if (is("childpadding")) SetChildPadding(atoi(pstrValue));
    else if (is("childalign")) {
        if (StrEqNoCase(pstrValue, "center")) SetChildAlign(DT_CENTER);
        else if (StrEqNoCase(pstrValue, "right")) SetChildAlign(DT_RIGHT);
        else SetChildAlign(DT_LEFT);
    } else if (is("childvalign")) {
        if (StrEqNoCase(pstrValue, "vcenter") || StrEqNoCase(pstrValue, "center")) SetChildVAlign(DT_VCENTER);
        else if (StrEqNoCase(pstrValue, "bottom")) SetChildVAlign(DT_BOTTOM);
        else SetChildVAlign(DT_TOP);
    } else if (is("vscrollbar")) EnableScrollBar(ParseBoolValue(pstrValue), m_bHScroll);
    else if (is("hscrollbar")) EnableScrollBar(m_bVScroll, ParseBoolValue(pstrValue));
    else if (is("scrollstepsize")) SetScrollStepSize(atoi(pstrValue));
    else if (is("scrollbarwidth")) { m_nScrollBarWidth = std::max(0, atoi(pstrValue)); Invalidate(); }
    else if (is("scrollthumbcolor")) { m_dwScrollThumbColor = ParseColorValue(pstrValue); Invalidate(); }
    else if (is("autodestroy")) SetAutoDestroy(ParseBoolValue(pstrValue));
    else if (is("delayeddestroy")) SetDelayedDestroy(ParseBoolValue(pstrValue));
    else CControlUI::SetAttribute(pstrName, pstrValue);
}

// Each child gets this container as its parent, not pParent. Nested containers repeat this for
// their own children, so one call rewires the whole subtree.
void CContainerUI::SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit) {
    for (int i = 0; i < m_items.GetSize(); ++i) GetItemAt(i)->SetManager(pManager, this, bInit);
    CControlUI::SetManager(pManager, pParent, bInit);
}

// Searches this container and its subtree, with uFlags choosing filters and order. A container
// that fails a visibility, enabled or position filter hides all of its children from the search.
// For hit tests pData must point to a POINT.
CControlUI* CContainerUI::FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) {
    if ((uFlags & UIFIND_VISIBLE) && !IsVisible()) return nullptr;
    if ((uFlags & UIFIND_ENABLED) && !IsEnabled()) return nullptr;
    if (uFlags & UIFIND_HITTEST) {
        if (!::DuiLib::PtInRect(&m_rcItem, *static_cast<POINT*>(pData))) return nullptr;
        // When children are closed to the mouse, the container answers for its whole area, or
        // nobody does if it ignores the mouse itself.
        if (!m_bMouseChildEnabled) {
            return m_bMouseEnabled ? Proc(this, pData) : nullptr;
        }
    }
    if (uFlags & UIFIND_ME_FIRST) {
        CControlUI* r = CControlUI::FindControl(Proc, pData, uFlags);
        if (r) return r;
    }
    // The bar lies over the children, so it is tested before them. Without this a press on the
    // thumb would go to the child beneath and never start a drag in DoEvent.
    if (uFlags & UIFIND_HITTEST) {
        RECT bar = GetVScrollBarRect();
        if (!IsRectEmpty(&bar) && ::DuiLib::PtInRect(&bar, *static_cast<POINT*>(pData))) return Proc(this, pData);
    }
    RECT inner = InnerRect(m_rcItem);
    auto visit = [&](CControlUI* p) -> CControlUI* {
        if (uFlags & UIFIND_HITTEST) {
            // Non-float children are cut to the inner rectangle.
            if (!p->IsFloat() && !::DuiLib::PtInRect(&inner, *static_cast<POINT*>(pData))) return nullptr;
        }
        return p->FindControl(Proc, pData, uFlags);
    };
    // Later children are painted over earlier ones, so searching from the end finds the one the
    // user sees.
    if (uFlags & UIFIND_TOP_FIRST) {
        for (int i = m_items.GetSize() - 1; i >= 0; --i)
            if (CControlUI* r = visit(GetItemAt(i))) return r;
    } else {
        for (int i = 0; i < m_items.GetSize(); ++i)
            if (CControlUI* r = visit(GetItemAt(i))) return r;
    }
    if (!(uFlags & UIFIND_ME_FIRST)) {
        // A container that ignores the mouse is not a hit itself, though its children above have
        // already had their chance.
        if ((uFlags & UIFIND_HITTEST) && !m_bMouseEnabled) return nullptr;
        return CControlUI::FindControl(Proc, pData, uFlags);
    }
    return nullptr;
}

CControlUI* CContainerUI::FindSubControl(LPCTSTR pstrSubControlName) {
    return m_pManager ? m_pManager->FindSubControlByName(this, pstrSubControlName) : nullptr;
}

// Splits the room along one axis: fixed children keep their size, the rest share what is left,
// within their minimum and maximum.
namespace {
// The layouts fill in everything but size, which DistributeAxis works out.
struct AxisItem {
    CControlUI* p;
    int fixed;     // 0 = takes a share
    int minv, maxv;
    int size;
    int padBefore, padAfter;
};

// Example: room 300, one child fixed at 100 and two sharing children, one with a maximum of 50.
// The first split gives 200 / 2 = 100 each, so the limited child settles at 50. The second split
// gives the last child all of the remaining 150. Minimum sizes can push the sum beyond the room,
// and that excess is what the layouts report as content to scroll.
void DistributeAxis(std::vector<AxisItem>& items, int room) {
    std::vector<bool> settled(items.size(), false);
    int free = room;
    int shares = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        free -= items[i].padBefore + items[i].padAfter;
        if (items[i].fixed > 0) {
            items[i].size = std::clamp(items[i].fixed, items[i].minv, std::max(items[i].minv, items[i].maxv));
            free -= items[i].size;
            settled[i] = true;
        } else {
            ++shares;
        }
    }
    // Clamp shares to their limits and split again until nothing changes.
    bool changed = true;
    // Each pass that changes something settles at least one child, so the loop must end. The share
    // stays the same within a pass, and the space freed or used up counts only in the next one.
    // Testing shares first also keeps the division away from zero.
    while (changed && shares > 0) {
        changed = false;
        int each = std::max(0, free) / shares;
        for (size_t i = 0; i < items.size(); ++i) {
            if (settled[i]) continue;
            int lo = items[i].minv, hi = std::max(items[i].minv, items[i].maxv);
            if (each < lo || each > hi) {
                items[i].size = std::clamp(each, lo, hi);
                free -= items[i].size;
                settled[i] = true;
                --shares;
                changed = true;
            }
        }
    }
    if (shares > 0) {
        int each = std::max(0, free) / shares;
        // The last sharing child takes the rounding remainder: 100 over three children gives 33,
        // 33 and 34, so no gap is left at the end.
        int rest = std::max(0, free) - each * shares;
        for (size_t i = 0; i < items.size(); ++i) {
            if (settled[i]) continue;
            items[i].size = each + (--shares == 0 ? rest : 0);
        }
    }
}
}  // namespace

LPCTSTR CVerticalLayoutUI::GetClass() const { return _T("VerticalLayoutUI"); }

LPVOID CVerticalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_VERTICALLAYOUT)) return static_cast<CVerticalLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

// Settles the heights of all children first, then places them from top to bottom. An estimated
// height above zero is kept as fixed, while zero or less takes a share.
void CVerticalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    if (m_items.IsEmpty()) return;
    RECT inner = InnerRect(m_rcItem);
    int width = inner.right - inner.left;
    int height = inner.bottom - inner.top;
    std::vector<AxisItem> items;
    int childPadding = GetChildPadding();
    for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* p = GetItemAt(i);
        if (!p->IsVisible()) continue;
        if (p->IsFloat()) { SetFloatPos(i); continue; }
        RECT pad = p->GetPadding();
        SIZE sz = p->EstimateSize(SIZE{width - pad.left - pad.right, height});
        items.push_back(AxisItem{p, (int)sz.cy, p->GetMinHeight(), p->GetMaxHeight(), 0, (int)pad.top, (int)pad.bottom});
    }
    int gaps = items.empty() ? 0 : childPadding * (int)(items.size() - 1);
    // With a vertical scroll bar the shares are not stretched below their estimate.
    DistributeAxis(items, height - gaps);
    int total = gaps;
    for (auto& it : items) total += it.size + it.padBefore + it.padAfter;
    int y = inner.top;
    // Vertical alignment moves the column as a whole and applies only when there is room to spare.
    // Children of 50 and 60 with a gap of 10 need 120, so in a height of 200 centring starts them
    // 40 down. A column that is too tall starts at the top, where scrolling can reach all of it.
    if (total < height) {
        if (m_iChildVAlign == DT_VCENTER) y += (height - total) / 2;
        else if (m_iChildVAlign == DT_BOTTOM) y += height - total;
    }
    y -= m_szScrollPos.cy;
    int cxNeeded = 0;
    for (auto& it : items) {
        RECT pad = it.p->GetPadding();
        // Asks again with the settled height, since the width a child wants may depend on it.
        SIZE est = it.p->EstimateSize(SIZE{width - pad.left - pad.right, it.size});
        int w = est.cx > 0 ? (int)est.cx : width - pad.left - pad.right;
        w = std::clamp(w, it.p->GetMinWidth(), std::max(it.p->GetMinWidth(), it.p->GetMaxWidth()));
        int x = inner.left + pad.left;
        int room = width - pad.left - pad.right;
        if (w < room) {
            if (m_iChildAlign == DT_CENTER) x += (room - w) / 2;
            else if (m_iChildAlign == DT_RIGHT) x += room - w;
        }
        x -= m_szScrollPos.cx;
        y += it.padBefore;
        it.p->SetPos(RECT{x, y, x + w, y + it.size}, false);
        y += it.size + it.padAfter + childPadding;
        cxNeeded = std::max<int>(cxNeeded, w + pad.left + pad.right);
    }
    ProcessScrollBar(inner, cxNeeded, total);
}

LPCTSTR CHorizontalLayoutUI::GetClass() const { return _T("HorizontalLayoutUI"); }

LPVOID CHorizontalLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_HORIZONTALLAYOUT)) return static_cast<CHorizontalLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

// The vertical layout with its axes swapped: widths are shared out first, then each child is
// placed from left to right. Here m_iChildAlign moves the whole row and m_iChildVAlign places each
// child within the height.
void CHorizontalLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    if (m_items.IsEmpty()) return;
    RECT inner = InnerRect(m_rcItem);
    int width = inner.right - inner.left;
    int height = inner.bottom - inner.top;
    std::vector<AxisItem> items;
    int childPadding = GetChildPadding();
    for (int i = 0; i < m_items.GetSize(); ++i) {
        CControlUI* p = GetItemAt(i);
        if (!p->IsVisible()) continue;
        if (p->IsFloat()) { SetFloatPos(i); continue; }
        RECT pad = p->GetPadding();
        SIZE sz = p->EstimateSize(SIZE{width, height - pad.top - pad.bottom});
        items.push_back(AxisItem{p, (int)sz.cx, p->GetMinWidth(), p->GetMaxWidth(), 0, (int)pad.left, (int)pad.right});
    }
    int gaps = items.empty() ? 0 : childPadding * (int)(items.size() - 1);
    DistributeAxis(items, width - gaps);
    int total = gaps;
    for (auto& it : items) total += it.size + it.padBefore + it.padAfter;
    int x = inner.left;
    if (total < width) {
        if (m_iChildAlign == DT_CENTER) x += (width - total) / 2;
        else if (m_iChildAlign == DT_RIGHT) x += width - total;
    }
    x -= m_szScrollPos.cx;
    int cyNeeded = 0;
    for (auto& it : items) {
        RECT pad = it.p->GetPadding();
        // The settled width is passed in, so a child whose height depends on its width reports the
        // height it really needs.
        SIZE est = it.p->EstimateSize(SIZE{it.size, height - pad.top - pad.bottom});
        int h = est.cy > 0 ? (int)est.cy : height - pad.top - pad.bottom;
        h = std::clamp(h, it.p->GetMinHeight(), std::max(it.p->GetMinHeight(), it.p->GetMaxHeight()));
        int y = inner.top + pad.top;
        int room = height - pad.top - pad.bottom;
        if (h < room) {
            if (m_iChildVAlign == DT_VCENTER) y += (room - h) / 2;
            else if (m_iChildVAlign == DT_BOTTOM) y += room - h;
        }
        y -= m_szScrollPos.cy;
        x += it.padBefore;
        it.p->SetPos(RECT{x, y, x + it.size, y + h}, false);
        x += it.size + it.padAfter + childPadding;
        cyNeeded = std::max<int>(cyNeeded, h + pad.top + pad.bottom);
    }
    ProcessScrollBar(inner, total, cyNeeded);
}

LPCTSTR CTabLayoutUI::GetClass() const { return _T("TabLayoutUI"); }

LPVOID CTabLayoutUI::GetInterface(LPCTSTR pstrName) {
    if (StrEqNoCase(pstrName, DUI_CTR_TABLAYOUT)) return static_cast<CTabLayoutUI*>(this);
    return CContainerUI::GetInterface(pstrName);
}

// The first child that is visible when added becomes the selected page, and any other is hidden.
// No "tabselect" is sent for this.
bool CTabLayoutUI::Add(CControlUI* pControl) {
    bool ret = CContainerUI::Add(pControl);
    if (!ret) return ret;
    if (m_iCurSel == -1 && pControl->IsVisible()) {
        m_iCurSel = GetItemIndex(pControl);
    } else {
        pControl->SetVisible(false);
    }
    return ret;
}

bool CTabLayoutUI::AddAt(CControlUI* pControl, int iIndex) {
    bool ret = CContainerUI::AddAt(pControl, iIndex);
    if (!ret) return ret;
    if (m_iCurSel == -1 && pControl->IsVisible()) {
        m_iCurSel = GetItemIndex(pControl);
    } else if (m_iCurSel != -1 && iIndex <= m_iCurSel) {
        // The selected page has moved up one place, so its index follows it: with page 2 selected,
        // an insertion at 1 makes it page 3.
        ++m_iCurSel;
        pControl->SetVisible(false);
    } else {
        pControl->SetVisible(false);
    }
    return ret;
}

// The index is looked up first, because the child can no longer be found once it is removed.
bool CTabLayoutUI::Remove(CControlUI* pControl, bool bDoNotDestroy) {
    int index = GetItemIndex(pControl);
    if (index < 0) return false;
    bool ret = CContainerUI::Remove(pControl, bDoNotDestroy);
    if (!ret) return false;
    if (m_iCurSel == index) {
        // Must be cleared before selecting again. When page 1 of 0 to 2 is removed, its successor
        // takes index 1, and SelectItem would return early for an index that still looks selected.
        // If the last page goes, the new last one is chosen.
        m_iCurSel = -1;
        if (GetCount() > 0) SelectItem(index < GetCount() ? index : GetCount() - 1, false);
    } else if (m_iCurSel > index) {
        --m_iCurSel;
    }
    return ret;
}

void CTabLayoutUI::RemoveAll() {
    m_iCurSel = -1;
    CContainerUI::RemoveAll();
    NeedParentUpdate();
}

// Selecting the current page succeeds without an update or event. Otherwise the index and the
// visibility of the pages are changed before the notification goes out, so a handler already sees
// the new page.
bool CTabLayoutUI::SelectItem(int iIndex, bool bTriggerEvent) {
    if (iIndex < 0 || iIndex >= m_items.GetSize()) return false;
    if (iIndex == m_iCurSel) return true;
    int iOldSel = m_iCurSel;
    m_iCurSel = iIndex;
    for (int it = 0; it < m_items.GetSize(); ++it) GetItemAt(it)->SetVisible(it == iIndex);
    NeedParentUpdate();
    if (m_pManager) {
        m_pManager->SetNextTabControl();
        if (bTriggerEvent) m_pManager->SendNotify(this, _T("tabselect"), (WPARAM)m_iCurSel, (LPARAM)iOldSel);
    }
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* pControl, bool bTriggerEvent) {
    int i = GetItemIndex(pControl);
    return i >= 0 && SelectItem(i, bTriggerEvent);
}

// Each visible page fills the inner rectangle less its own padding, without regard to estimates,
// size limits or scroll offset. No content size is recorded, so pages are not scrolled here.
void CTabLayoutUI::SetPos(RECT rc, bool bNeedInvalidate) {
    CControlUI::SetPos(rc, bNeedInvalidate);
    RECT inner = InnerRect(m_rcItem);
    for (int it = 0; it < m_items.GetSize(); ++it) {
        CControlUI* p = GetItemAt(it);
        if (!p->IsVisible()) continue;
        if (p->IsFloat()) { SetFloatPos(it); continue; }
        RECT pad = p->GetPadding();
        p->SetPos(RECT{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right, inner.bottom - pad.bottom}, false);
    }
}

void CTabLayoutUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) {
    // The value is a zero-based index, and SelectItem refuses one that has no child yet, so this
    // attribute takes effect only after the pages have been added.
    if (StrEqNoCase(pstrName, "selectedid")) SelectItem(atoi(pstrValue ? pstrValue : "0"), false);
    else CContainerUI::SetAttribute(pstrName, pstrValue);
}

}  // namespace DuiLib
