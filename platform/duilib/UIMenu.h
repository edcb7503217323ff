#pragma once
// Popup menus from menu XML. A click on an item closes the menus and sends WM_MENUCLICK to the
// window of the main paint manager; wParam points to a TMenuCmd copy that lives while that
// message is handled (DeletePtr on it does nothing).
//
// Menu XML: <Window><Menu width="140" itemheight="28"> <MenuElement name="exit" text="Exit"
// userdata="..." checkitem="true"/> ... </Menu></Window> (the Window element is optional).
#include "platform/duilib/UIList.h"
#include "platform/duilib/UIMenuCmd.h"
#include "platform/duilib/UIWindow.h"

#include <map>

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

protected:
    int m_nItemHeight = 26;
};

class CMenuWnd;

class CMenuElementUI : public CListContainerElementUI {
public:
    CMenuElementUI();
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

protected:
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

    // Reports the element's command and closes the menus.
    void OnElementClick(CMenuElementUI* pElement);

    LPCTSTR GetWindowClassName() const override { return _T("DuiMenuWnd"); }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(LPCTSTR pstrClassName) override;

protected:
    CPaintManagerUI m_pm;
    CMenuUI* m_pLayout = nullptr;
    CPaintManagerUI* m_pMainManager = nullptr;
    std::map<CDuiString, bool>* m_pCheckInfo = nullptr;
    bool m_bWasActive = false;
};

}  // namespace DuiLib
