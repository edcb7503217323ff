/*
 * Declares list owners and their rows as two sides that talk through interfaces, so a row need not
 * know whether it sits in a list or a combo. A row stores its index and a pointer to its owner;
 * through that pointer it can read the shared look, ask for a selection change or pass on an
 * event. The owner stores the current selection as an index too, so indexes on both sides have to
 * follow every insert, removal or move. The combo adds a pointer to its popup window, which also
 * serves as its open or closed state.
 */
#pragma once
// Lists and combo boxes: CListUI with CListLabelElementUI and CListContainerElementUI rows,
// and CComboUI, whose items drop down in a popup window.
#include "platform/duilib/UIContainer.h"
#include "platform/duilib/UIControls.h"

namespace DuiLib {

#define DUI_CTR_LIST _T("List")
#define DUI_CTR_LISTITEM _T("ListItem")
#define DUI_CTR_LISTELEMENT _T("ListElement")
#define DUI_CTR_LISTLABELELEMENT _T("ListLabelElement")
#define DUI_CTR_LISTCONTAINERELEMENT _T("ListContainerElement")
#define DUI_CTR_COMBO _T("Combo")

// The look shared by the rows of one list or combo.
struct TListInfoUI {
    int nFont = -1;
    // DrawText honours DT_VCENTER only together with DT_SINGLELINE, so dropping the second flag
    // also loses the vertical centring.
    UINT uTextStyle = DT_VCENTER | DT_SINGLELINE;
    RECT rcTextPadding = {0, 0, 0, 0};
    DWORD dwTextColor = 0xFF000000;
    DWORD dwBkColor = 0;
    CDuiString sBkImage;
    DWORD dwSelectedTextColor = 0xFF000000;
    DWORD dwSelectedBkColor = 0xFFC1E3FF;
    CDuiString sSelectedImage;
    DWORD dwHotTextColor = 0xFF000000;
    DWORD dwHotBkColor = 0xFFE9F5FF;
    CDuiString sHotImage;
    DWORD dwDisabledTextColor = 0xFFCCCCCC;
    DWORD dwDisabledBkColor = 0xFFFFFFFF;
    CDuiString sDisabledImage;
    DWORD dwLineColor = 0;
    bool bShowHtml = false;
    bool bMultiExpandable = false;
};

// What a row may ask of its owner. It offers no way to add or remove rows, which keeps row code
// independent of the concrete container.
class IListOwnerUI {
public:
    virtual ~IListOwnerUI() = default;
    // Both owners return the address of their own member, not a copy. The pointer is good only
    // while the owner lives, and writing through it skips the repaint or layout request that the
    // list's setters make.
    virtual TListInfoUI* GetListInfo() = 0;
    virtual int GetCurSel() const = 0;
    // Default arguments are taken from the static type of the call, not from the override that
    // runs. Keep these defaults equal to those in the list and the combo, or the same call would
    // behave differently through the interface.
    virtual bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) = 0;
    virtual bool SelectMultiItem(int iIndex, bool bTakeFocus = false) = 0;
    virtual bool UnSelectItem(int iIndex, bool bOthers = false) = 0;
    // Both owners also get a DoEvent from their control base. The signatures match, so one
    // override serves both, and a call through this interface reaches the same handler.
    virtual void DoEvent(TEventUI& event) = 0;
};

class IListItemUI {
public:
    virtual ~IListItemUI() = default;
    virtual int GetIndex() const = 0;
    virtual void SetIndex(int iIndex) = 0;
    virtual IListOwnerUI* GetOwner() = 0;
    // Takes a control while GetOwner returns the interface. An owner inherits both as separate
    // bases, whose addresses can differ, so the pointer must be properly converted and never just
    // reinterpreted.
    virtual void SetOwner(CControlUI* pOwner) = 0;
    virtual bool IsSelected() const = 0;
    virtual bool Select(bool bSelect = true, bool bTriggerEvent = true) = 0;
    virtual bool SelectMulti(bool bSelect = true) = 0;
    virtual bool IsExpanded() const = 0;
    virtual bool Expand(bool bExpand = true) = 0;
    virtual void DrawItemText(HDC hDC, const RECT& rcItem) = 0;
};

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
public:
    CListUI();
    LPCTSTR GetClass() const override;
    UINT GetControlFlags() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // The calls that change the child order are overridden because rows keep their own index and
    // the list keeps its selection as one; both go stale when children move.
    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    bool SetItemIndex(CControlUI* pControl, int iNewIndex) override;

    // Selection. Single-selection lists keep one selected row; multi-select lists add rows with
    // Ctrl held. "itemselect" carries the new and the old current row.
    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
    bool SelectMultiItem(int iIndex, bool bTakeFocus = false) override;
    bool UnSelectItem(int iIndex, bool bOthers = false) override;
    void SetMultiSelect(bool bMultiSel);
    bool IsMultiSelect() const { return m_bMultiSel; }
    void SelectAllItems();
    void UnSelectAllItems();
    int GetSelectItemCount() const;
    int GetNextSelItem(int nItem) const;

    TListInfoUI* GetListInfo() override { return &m_ListInfo; }
    // A new font can change the height of rows, so this asks for a new layout; the colour setters
    // below need only a repaint.
    void SetItemFont(int index) { m_ListInfo.nFont = index; NeedUpdate(); }
    void SetItemTextColor(DWORD c) { m_ListInfo.dwTextColor = c; Invalidate(); }
    void SetItemBkColor(DWORD c) { m_ListInfo.dwBkColor = c; Invalidate(); }
    void SetSelectedItemTextColor(DWORD c) { m_ListInfo.dwSelectedTextColor = c; Invalidate(); }
    void SetSelectedItemBkColor(DWORD c) { m_ListInfo.dwSelectedBkColor = c; Invalidate(); }
    void SetHotItemTextColor(DWORD c) { m_ListInfo.dwHotTextColor = c; Invalidate(); }
    void SetHotItemBkColor(DWORD c) { m_ListInfo.dwHotBkColor = c; Invalidate(); }
    void SetDisabledItemTextColor(DWORD c) { m_ListInfo.dwDisabledTextColor = c; Invalidate(); }
    void SetDisabledItemBkColor(DWORD c) { m_ListInfo.dwDisabledBkColor = c; Invalidate(); }

    // Scrolls so that row iIndex is wholly visible.
    void EnsureVisible(int iIndex);
    void Scroll(int dx, int dy);

    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    // An insert or removal at a position leaves the rows before it in place. Inserting at 2, for
    // example, turns old row 2 into 3 while rows 0 and 1 keep their indexes.
    void ReindexFrom(int iIndex);

    bool m_bMultiSel = false;
    // -1 until a row is selected. Being an index, it names a different row once something ahead of
    // it changes: with 3 stored, removing row 1 puts that same row at 2.
    int m_iCurSel = -1;
    TListInfoUI m_ListInfo;
};

// Row behaviour shared by the label and container rows.
class CListElementUI : public CControlUI, public IListItemUI {
public:
    CListElementUI() = default;
    LPCTSTR GetClass() const override;
    UINT GetControlFlags() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // Returns the stored number without searching the parent, so it is only as current as the last
    // SetIndex call.
    int GetIndex() const override { return m_iIndex; }
    void SetIndex(int iIndex) override { m_iIndex = iIndex; }
    IListOwnerUI* GetOwner() override { return m_pOwner; }
    void SetOwner(CControlUI* pOwner) override;
    void SetVisible(bool bVisible = true) override;
    bool IsSelected() const override { return m_bSelected; }
    bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
    bool SelectMulti(bool bSelect = true) override;
    bool IsExpanded() const override { return false; }
    // Ignores its argument and reports false, in step with IsExpanded: this row has no expanded
    // state.
    bool Expand(bool = true) override { return false; }
    bool Activate() override;
    // Empty body that satisfies the interface for rows without text of their own; the label row
    // overrides it.
    void DrawItemText(HDC, const RECT&) override {}
    // Not virtual here, unlike in the container row, so a derived class that redeclares it does
    // not change what calls from this class draw.
    void DrawItemBk(HDC hDC, const RECT& rcItem);
    void DoEvent(TEventUI& event) override;

protected:
    int m_iIndex = -1;
    bool m_bSelected = false;
    UINT m_uButtonState = 0;
    // Null until SetOwner stores an owner, so GetOwner can return null for a row that has not been
    // added yet.
    IListOwnerUI* m_pOwner = nullptr;
};

class CListLabelElementUI : public CListElementUI {
public:
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(TEventUI& event) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;
};

// Holds child controls, so it derives from a layout and repeats the index, selection and owner
// members of CListElementUI instead of inheriting them. A change to row behaviour in one class has
// to be considered in the other.
class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
public:
    CListContainerElementUI() = default;
    LPCTSTR GetClass() const override;
    UINT GetControlFlags() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    int GetIndex() const override { return m_iIndex; }
    void SetIndex(int iIndex) override { m_iIndex = iIndex; }
    IListOwnerUI* GetOwner() override { return m_pOwner; }
    void SetOwner(CControlUI* pOwner) override;
    void SetVisible(bool bVisible = true) override;
    void SetEnabled(bool bEnable = true) override;
    bool IsSelected() const override { return m_bSelected; }
    bool Select(bool bSelect = true, bool bTriggerEvent = true) override;
    bool SelectMulti(bool bSelect = true) override;
    bool IsExpanded() const override { return false; }
    bool Expand(bool = true) override { return false; }
    bool Activate() override;
    void DrawItemText(HDC hDC, const RECT& rcItem) override;
    virtual void DrawItemBk(HDC hDC, const RECT& rcItem);

    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;

protected:
    int m_iIndex = -1;
    bool m_bSelected = false;
    UINT m_uButtonState = 0;
    IListOwnerUI* m_pOwner = nullptr;
};

// A forward declaration is enough here, as the combo holds only a pointer to the window and names
// it as a friend.
class CComboWnd;

// A combo box: shows the selected item; activating it sends "dropdown" and opens the item list
// in a popup window when the combo sits in a window.
class CComboUI : public CContainerUI, public IListOwnerUI {
    // Lets the popup reach protected state such as m_pWindow, which has no public accessor.
    friend class CComboWnd;

public:
    CComboUI();
    ~CComboUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;

    CDuiString GetText() const override;
    void SetEnabled(bool bEnable = true) override;

    bool Add(CControlUI* pControl) override;
    bool AddAt(CControlUI* pControl, int iIndex) override;
    bool Remove(CControlUI* pControl, bool bDoNotDestroy = false) override;
    bool RemoveAt(int iIndex, bool bDoNotDestroy = false) override;
    void RemoveAll() override;
    bool SetItemIndex(CControlUI* pControl, int iNewIndex) override;

    bool Activate() override;
    // Closes an open drop-down.
    void CloseDropDown();
    // The window pointer is the only open flag, so it must be null again once the popup is gone,
    // or the combo keeps reporting itself open.
    bool IsDropDownOpen() const { return m_pWindow != nullptr; }

    int GetCurSel() const override { return m_iCurSel; }
    bool SelectItem(int iIndex, bool bTakeFocus = false, bool bTriggerEvent = true) override;
    // A combo has one selected item, so a multi-select request becomes a plain selection. The
    // event argument is left at its default of true.
    bool SelectMultiItem(int iIndex, bool bTakeFocus = false) override { return SelectItem(iIndex, bTakeFocus); }
    bool UnSelectItem(int iIndex, bool bOthers = false) override;
    TListInfoUI* GetListInfo() override { return &m_ListInfo; }

    SIZE GetDropBoxSize() const { return m_szDropBox; }
    // Only stores the size, without a repaint, because it concerns the popup and not the face of
    // the combo.
    void SetDropBoxSize(SIZE szDropBox) { m_szDropBox = szDropBox; }
    // The pointer refers to the text held by the member string, so do not keep it across a later
    // SetDropBoxAttributeList.
    LPCTSTR GetDropBoxAttributeList() const { return m_sDropBoxAttributes; }
    void SetDropBoxAttributeList(LPCTSTR pstrList) { m_sDropBoxAttributes = pstrList; }
    RECT GetTextPadding() const;
    void SetTextPadding(RECT rc) { m_rcTextPadding = rc; Invalidate(); }
    void SetNormalImage(LPCTSTR p) { m_sNormalImage = p; Invalidate(); }
    void SetHotImage(LPCTSTR p) { m_sHotImage = p; Invalidate(); }
    void SetPushedImage(LPCTSTR p) { m_sPushedImage = p; Invalidate(); }
    void SetDisabledImage(LPCTSTR p) { m_sDisabledImage = p; Invalidate(); }

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintText(HDC hDC) override;
    CControlUI* FindControl(FINDCONTROLPROC Proc, LPVOID pData, UINT uFlags) override;

    // Called by an edit inside an item when Enter is pressed there.
    void OnItemEditReturn(CControlUI* pEdit);

protected:
    void ReindexFrom(int iIndex);

    CComboWnd* m_pWindow = nullptr;
    int m_iCurSel = -1;
    RECT m_rcTextPadding = {2, 0, 2, 0};
    SIZE m_szDropBox = {0, 150};
    UINT m_uButtonState = 0;
    CDuiString m_sDropBoxAttributes;
    CDuiString m_sNormalImage;
    CDuiString m_sHotImage;
    CDuiString m_sPushedImage;
    CDuiString m_sDisabledImage;
    DWORD m_dwTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    int m_iFont = -1;
    // The combo's own copy of the look, handed to its rows through GetListInfo just as the list
    // does.
    TListInfoUI m_ListInfo;
};

// Applies a list-info attribute ("itemfont", "itemtextcolor", ...); false when it is none.
bool SetListInfoAttribute(TListInfoUI& info, LPCTSTR pstrName, LPCTSTR pstrValue);

}  // namespace DuiLib
