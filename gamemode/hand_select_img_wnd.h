// CHandSelectImgWnd: the small modal window that shows a picture chosen for a game tile in one selectable
// image tile. A picture that fits is shown whole; of a larger one the tile shows a tile-sized part that
// the user drags. OK hands back the plain path of a fitting picture, or the image description of the part
// shown (the path with a source rectangle).
#pragma once

#include "platform/duilib/UIlib.h"

class CHandImgSelectButtonUI;

class CHandSelectImgWnd : public WindowImplBase {
public:
    CHandSelectImgWnd() = default;
    ~CHandSelectImgWnd() override = default;
    CHandSelectImgWnd(const CHandSelectImgWnd&) = delete;
    CHandSelectImgWnd& operator=(const CHandSelectImgWnd&) = delete;

    LPCTSTR GetWindowClassName() const override { return _T("HandSelectImgWnd"); }
    void OnFinalMessage(HWND) override {}  // the editor owns the object
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    CDuiString GetSkinFile() override { return _T("HandSelectImgWnd.xml"); }
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void Notify(TNotifyUI& msg) override { WindowImplBase::Notify(msg); }
    CControlUI* CreateControl(LPCTSTR className) override;
    DUI_DECLARE_MESSAGE_MAP()

    virtual void OnItemSelect(TNotifyUI&) {}
    virtual void OnSelectChanged(TNotifyUI&) {}
    virtual void OnColorChanged(TNotifyUI&) {}
    virtual void OnValueChanged(TNotifyUI&) {}
    virtual void OnWindowInit(TNotifyUI& msg);

    void SetImage(const CDuiString& path, int dpi, HWND editor);
    CDuiString GetImagePath() const { return imagePath; }
    CHandImgSelectButtonUI* Tile() const { return tile; }
    CPaintManagerUI& PaintManager() { return m_pm; }

private:
    CControlUI* closeButton = nullptr;
    CControlUI* maxButton = nullptr;
    CControlUI* restoreButton = nullptr;
    CControlUI* minButton = nullptr;
    CControlUI* menuButton = nullptr;
    CHandImgSelectButtonUI* tile = nullptr;
    CDuiString imagePath;
    int dpi = 96;
};
