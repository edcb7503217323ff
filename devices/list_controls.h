// Three further controls of the windows: the list row that builds its content from its own skin file
// (CComboEditContainerElementUI), the host of a window of our own UI layer (CWndUI) and the pie or bar
// chart of named values (CChartViewUI).
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

#include "platform/duilib/UIlib.h"


class CComboEditContainerElementUI : public CListContainerElementUI, public INotifyUI {
public:
    DUI_DECLARE_DYNCREATE(CComboEditContainerElementUI);

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override;
    void DoInit() override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintStatusImage(HDC) override {}
    void Notify(TNotifyUI&) override {}

    CControlUI* GetText1() const { return m_pText1; }
    CControlUI* GetText2() const { return m_pText2; }
    CControlUI* GetDelayEdit() const { return m_pDelayEdit; }
    UINT GetButtonState() const { return m_uButtonState; }

    // Free texts for the list's owner.
    CDuiString m_sText1;
    CDuiString m_sText2;
    CDuiString m_sText3;

private:
    void PassOn(TEventUI& event);

    CControlUI* m_pText1 = nullptr;
    CControlUI* m_pText2 = nullptr;
    CControlUI* m_pDelayEdit = nullptr;
};

// Keeps a window in the place and visibility of the control. The window stays the caller's: the control
// never destroys it, and does nothing while the window is not alive.
class CWndUI : public CControlUI {
public:
    DUI_DECLARE_DYNCREATE(CWndUI);

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;
    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetVisible(bool bVisible = true) override;
    void SetInternVisible(bool bVisible = true) override;

    // One of our windows, or a Qt widget; attaching one lets go of the other.
    void Attach(HWND hwnd);
    void Attach(QWidget* widget);
    HWND GetHostedWindow() const { return m_hWnd; }
    QWidget* GetHostedWidget() const { return m_widget.data(); }

private:
    void SyncWindow();

    HWND m_hWnd = nullptr;
    QPointer<QWidget> m_widget;
};

class CChartViewUI : public CControlUI {
public:
    DUI_DECLARE_DYNCREATE(CChartViewUI);

    struct Item {
        CDuiString name;
        double value = 0;
    };

    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    bool DoPaint(HDC hDC, const RECT& rcPaint, CControlUI* pStopControl = nullptr) override;
    virtual void PaintPie(HDC hDC);
    virtual void PaintHistogram(HDC hDC);

    void AddItem(LPCTSTR name, double value);
    void ClearItems();
    const std::vector<Item>& GetItems() const { return m_items; }
    int GetView() const { return m_nView; }
    bool IsShowText() const { return m_bShowText; }
    bool IsShowHtml() const { return m_bShowHtml; }
    LPCTSTR GetShadowImage() const { return m_sShadowImage; }
    LPCTSTR GetPillarImage() const { return m_sPillarImage; }
    int GetPillarWidth() const { return m_nPillarWidth; }
    static DWORD PieColor(std::size_t i);

private:
    void DrawLabel(HDC hDC, RECT rc, LPCTSTR text, UINT style);

    std::vector<Item> m_items;
    int m_nView = 0;
    CDuiString m_sShadowImage;
    int m_nShadowImageHeight = 0;
    CDuiString m_sPillarImage;
    int m_nPillarWidth = 0;
    DWORD m_dwTextColor = 0;
    DWORD m_dwDisabledTextColor = 0;
    bool m_bShowHtml = false;
    bool m_bShowText = true;
    int m_iFont = -1;
};

// A new row of a key information list, hidden and disabled: the key's name (200 wide, white) and its
// function (180 wide, blue, cut with an ellipsis).
CListContainerElementUI* NewKeyInfoRow();
