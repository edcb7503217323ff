/*
 * Declares controls that own an ordered list of child controls and arrange them on screen. The
 * base container supplies ownership, event handling, painting, searching and scrolling, and the
 * layouts derived from it mainly replace SetPos to arrange the same list differently. Layout
 * settings are kept unscaled and scaled when read. Children are reached through IContainerUI,
 * which GetInterface hands out by name, so code holding a plain control can find out whether it
 * has children.
 */
#pragma once
// Containers: CContainerUI (children stacked over the inner rectangle), the vertical and
// horizontal layouts and the tab layout.
#include "platform/duilib/UIControl.h"

namespace DuiLib {

class IContainerUI {
public:
    virtual ~IContainerUI() = default;
    virtual CControlUI* GetItemAt(int iIndex) const = 0;
    virtual int GetItemIndex(CControlUI* pControl) const = 0;
    virtual bool SetItemIndex(CControlUI* pControl, int iNewIndex) = 0;
    virtual int GetCount() const = 0;
    virtual bool Add(CControlUI* pControl) = 0;
    virtual bool AddAt(CControlUI* pControl, int iIndex) = 0;
    virtual bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) = 0;
    // The caller takes over the child when bDoNotDestroy is true. Otherwise the container's
    // destroy settings decide what becomes of it, and the pointer should not be used afterwards.
    virtual bool RemoveAt(int iIndex, bool bDoNotDestroy = false) = 0;
    virtual void RemoveAll() = 0;
};

// Names that GetInterface compares without regard to case. A layout also answers to the container
// name, because it passes unknown names to its base class.
#define DUI_CTR_CONTAINER _T("Container")
#define DUI_CTR_VERTICALLAYOUT _T("VerticalLayout")
#define DUI_CTR_HORIZONTALLAYOUT _T("HorizontalLayout")
#define DUI_CTR_TABLAYOUT _T("TabLayout")

class CContainerUI : public CControlUI, public IContainerUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    CControlUI* GetItemAt(int iIndex) const override;
    int GetItemIndex(CControlUI* pControl) const override;
    bool SetItemIndex(CControlUI* pControl, int iNewIndex) override;
    int GetCount() const override;
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;

    void DoEvent(TEventUI& event) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnabled = true) override;
    void SetMouseEnabled(bool bEnabled = true) override;

    virtual RECT GetInset() const;
    virtual void SetInset(RECT rcInset);
    virtual int GetChildPadding() const;
    virtual void SetChildPadding(int iPadding);
    virtual UINT GetChildAlign() const { return m_iChildAlign; }
    virtual void SetChildAlign(UINT iAlign);
    virtual UINT GetChildVAlign() const { return m_iChildVAlign; }
    virtual void SetChildVAlign(UINT iVAlign);
    virtual bool IsAutoDestroy() const { return m_bAutoDestroy; }
    // When off, removed children are only detached, and their creator must delete them. This also
    // holds when the container itself is destroyed.
    virtual void SetAutoDestroy(bool bAuto) { m_bAutoDestroy = bAuto; }
    // Removed items are deleted after the current message (default) or at once.
    virtual bool IsDelayedDestroy() const { return m_bDelayedDestroy; }
    virtual void SetDelayedDestroy(bool bDelayed) { m_bDelayedDestroy = bDelayed; }
    virtual bool IsMouseChildEnabled() const { return m_bMouseChildEnabled; }
    // When off, hit tests stop at the container and its children get no mouse hits.
    virtual void SetMouseChildEnabled(bool bEnable = true) { m_bMouseChildEnabled = bEnable; }

    // Returns -1 when no child qualifies. A backward search may return an index above iIndex,
    // because it falls back to searching from the start.
    virtual int FindSelectable(int iIndex, bool bForward = true) const;

    RECT GetClientPos() const override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;

    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;

    // Scrolling of the content (no scroll bar is drawn; the wheel scrolls when enabled).
    virtual SIZE GetScrollPos() const { return m_szScrollPos; }
    virtual SIZE GetScrollRange() const;
    // szPos is clamped to the scroll range. bMsg false moves the content without sending the
    // scroll notification.
    virtual void SetScrollPos(SIZE szPos, bool bMsg = true);
    virtual void SetScrollStepSize(int nSize) { m_nScrollStepSize = nSize; }
    virtual int GetScrollStepSize() const;
    virtual void LineUp();
    virtual void LineDown();
    virtual void PageUp();
    virtual void PageDown();
    virtual void HomeUp();
    virtual void EndDown();
    virtual void LineLeft();
    virtual void LineRight();
    virtual void EnableScrollBar(bool bEnableVertical = true, bool bEnableHorizontal = false);
    bool IsVScrollEnabled() const { return m_bVScroll; }
    bool IsHScrollEnabled() const { return m_bHScroll; }

    CControlUI* FindSubControl(LPCTSTR pstrSubControlName);

    // The vertical scroll bar: a thumb in a strip along the right edge, drawn over the content
    // while there is something to scroll. "scrollbarwidth" and "scrollthumbcolor" set its look.
    RECT GetVScrollBarRect() const;
    RECT GetVScrollThumbRect() const;

protected:
    virtual void SetFloatPos(int iIndex);
    // Every SetPos that supports scrolling must call this last, with the full size its children
    // need, or the scroll range stays out of date.
    void ProcessScrollBar(RECT rc, int cxRequired, int cyRequired);
    RECT InnerRect(const RECT& rc) const;
    void DestroyItem(CControlUI* pControl, bool bNow);
    void RemoveAllItems(bool bNow);

    // The order is also the paint order: later children lie on top of earlier ones.
    CStdPtrArray m_items;
    RECT m_rcInset = {0, 0, 0, 0};
    int m_iChildPadding = 0;
    UINT m_iChildAlign = DT_LEFT;
    UINT m_iChildVAlign = DT_TOP;
    bool m_bAutoDestroy = true;
    bool m_bDelayedDestroy = true;
    bool m_bMouseChildEnabled = true;
    bool m_bVScroll = false;
    bool m_bHScroll = false;
    // Distance the content is shifted left and up. Layout and SetScrollPos both keep it between 0
    // and GetScrollRange().
    SIZE m_szScrollPos = {0, 0};
    // Size the children needed at the last layout, from which the scroll range and the thumb
    // height are worked out.
    SIZE m_szContent = {0, 0};
    // Zero or less means the default step.
    int m_nScrollStepSize = 0;
    int m_nScrollBarWidth = 6;
    DWORD m_dwScrollThumbColor = 0x80808080;
    bool m_bThumbDragging = false;
    // Distance from the top of the thumb to the pointer when the drag began; it has meaning only
    // while m_bThumbDragging is set.
    int m_nThumbGrab = 0;
};

// Stacks its children from top to bottom. Those without a height of their own share what is left.
class CVerticalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

// Sets its children side by side. Those without a width of their own share what is left.
class CHorizontalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
};

// Shows one child at a time. Selection works by changing the children's visibility, so their
// visible state belongs to this class and should be changed through SelectItem.
class CTabLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    int GetCurSel() const { return m_iCurSel; }
    // Shows the child at iIndex; "tabselect" (wParam new, lParam old) when bTriggerEvent.
    virtual bool SelectItem(int iIndex, bool bTriggerEvent = true);
    virtual bool SelectItem(CControlUI* pControl, bool bTriggerEvent = true);
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    // Index of the selected child, or -1 for none. Since it is a position and not a pointer,
    // inserting or removing a child before it must shift it as well.
    int m_iCurSel = -1;
};

}  // namespace DuiLib
