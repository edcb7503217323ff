#pragma once
// Popup menus from menu XML. A click on an item closes the menus and sends WM_MENUCLICK to the
// window of the main paint manager; wParam points to a TMenuCmd copy that lives while that
// message is handled (DeletePtr on it does nothing).
//
// Menu XML: <Window><Menu width="140" itemheight="28"> <MenuElement name="exit" text="Exit"
// userdata="..." checkitem="true"/> ... </Menu></Window> (the Window element is optional).
//
// Sub-menus: MenuElement elements inside a MenuElement (or CMenuElementUI::AddSubItem at run time)
// are its sub-menu, which opens beside it when the pointer enters the element or it is clicked, with
// the look of the menu it belongs to. A click on a sub-menu item reports that item as above.
#include "platform/duilib/UIList.h"
#include "platform/duilib/UIMenuCmd.h"
#include "platform/duilib/UIWindow.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace DuiLib {

enum MenuAlignment {
    eMenuAlignment_Left = 1 << 1,    // the menu's left edge at the point
    eMenuAlignment_Top = 1 << 2,     // the menu's top edge at the point
    eMenuAlignment_Right = 1 << 3,   // the menu's right edge at the point
    eMenuAlignment_Bottom = 1 << 4,  // the menu's bottom edge at the point
};

#define DUI_CTR_MENU _T("Menu")
#define DUI_CTR_MENUELEMENT _T("MenuElement")

class CMenuElementUI;

class CMenuUI : public CListUI {
public:
    CMenuUI();
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    int GetItemHeight() const { return m_nItemHeight; }
    // The attributes the menu was given, so that its sub-menus look the same.
    const std::vector<std::pair<CDuiString, CDuiString>>& GetAttributes() const { return m_attributes; }

protected:
    int m_nItemHeight = 26;
    std::vector<std::pair<CDuiString, CDuiString>> m_attributes;
};

class CMenuWnd;

class CMenuElementUI : public CListContainerElementUI {
public:
    CMenuElementUI();
    ~CMenuElementUI() override;
    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void DoEvent(TEventUI& event) override;
    bool Activate() override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl) override;
    SIZE EstimateSize(SIZE szAvailable) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    bool IsCheckItem() const { return m_bCheckItem; }
    bool GetChecked() const { return m_bChecked; }
    void SetChecked(bool b) { m_bChecked = b; Invalidate(); }
    void SetMenuWnd(CMenuWnd* w) { m_pMenuWnd = w; }
    void SetCheckItem(bool b) { m_bCheckItem = b; }

    // A MenuElement added to an element joins its sub-menu (the element owns it); other controls are
    // the element's content as before.
    bool Add(CControlUI* pControl) override;
    // Adds an item to the sub-menu and returns it (the element owns it).
    CMenuElementUI* AddSubItem(LPCTSTR name, LPCTSTR text, LPCTSTR userData = nullptr);
    int GetSubItemCount() const { return static_cast<int>(m_subItems.size()); }
    CMenuElementUI* GetSubItemAt(int i) const;
    bool HasSubMenu() const { return !m_subItems.empty(); }
    // A new element with this one's name, text, data, check state, icon and sub-menu.
    CMenuElementUI* Clone() const;

protected:
    std::vector<CMenuElementUI*> m_subItems;
    bool m_bCheckItem = false;
    bool m_bChecked = false;
    CDuiString m_sIcon;
    CMenuWnd* m_pMenuWnd = nullptr;
};

class CMenuWnd : public CWindowWnd, public INotifyUI, public IDialogBuilderCallback {
public:
    CMenuWnd();
    ~CMenuWnd() override;

    // Builds the menu and shows it at point (screen coordinates) with the alignment flags.
    void Init(CMenuElementUI* pOwner, STRINGorID xml, POINT point, CPaintManagerUI* pMainPaintManager,
              std::map<CDuiString, bool>* pMenuCheckInfo = nullptr,
              DWORD dwAlignment = eMenuAlignment_Left | eMenuAlignment_Top);
    static CMenuWnd* CreateMenu(CMenuElementUI* pOwner, STRINGorID xml, POINT point, CPaintManagerUI* pMainPaintManager,
                                std::map<CDuiString, bool>* pMenuCheckInfo = nullptr,
                                DWORD dwAlignment = eMenuAlignment_Left | eMenuAlignment_Top);
    // Closes every open menu (the objects stay with whoever holds them).
    static void DestroyMenu();

    CPaintManagerUI* GetMenuPaintManager() { return &m_pm; }
    CMenuUI* GetMenuUI() const { return m_pLayout; }
    CMenuElementUI* FindMenuElement(LPCTSTR name);
    bool IsOpen() const { return m_hWnd != nullptr; }

    // Reports the element's command and closes the menus; an element with a sub-menu opens it instead.
    void OnElementClick(CMenuElementUI* pElement);
    // The pointer entered an element: its sub-menu opens, another one that is open closes.
    void OnElementHover(CMenuElementUI* pElement);
    // The open sub-menu of this menu, or null.
    CMenuWnd* GetSubMenu() const { return m_pSubMenu && m_pSubMenu->IsOpen() ? m_pSubMenu.get() : nullptr; }
    void OpenSubMenu(CMenuElementUI* pElement);
    void CloseSubMenu();

    LPCTSTR GetWindowClassName() const override { return _T("DuiMenuWnd"); }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(LPCTSTR pstrClassName) override;

protected:
    // Size and place by the items, aligned at the point and kept on the screen.
    void PlaceAt(POINT point, DWORD dwAlignment);
    void BindElements();

    CPaintManagerUI m_pm;
    std::unique_ptr<CMenuWnd> m_pSubMenu;
    CMenuElementUI* m_pSubOwner = nullptr;
    CMenuUI* m_pLayout = nullptr;
    CPaintManagerUI* m_pMainManager = nullptr;
    std::map<CDuiString, bool>* m_pCheckInfo = nullptr;
    bool m_bWasActive = false;
    // Where PlaceAt put the window, in screen coordinates: the window system may not have reported the
    // place yet when a sub-menu opens beside it.
    RECT m_rcPlaced{0, 0, 0, 0};
};

}  // namespace DuiLib
