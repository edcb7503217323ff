#pragma once
// Windows of the UI library: CWindowWnd (a QWidget behind an HWND of the platform runtime),
// notify maps (CNotifyPump) and WindowImplBase, the base of every skin window.
#include "platform/duilib/UIBase.h"
#include "platform/duilib/UIBuilder.h"
#include "platform/duilib/UIManager.h"
#include "platform/duilib/UIWin32.h"

#include <memory>

class QWidget;

namespace DuiLib {

class CWindowWnd : public IWindowProc {
public:
    CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;
    ~CWindowWnd() override;

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    // The widget of the window (nullptr before Create and after destruction).
    QWidget* GetWidget() const;

    // dwStyle: WS_POPUP, WS_CHILD (inside the parent window), WS_VISIBLE, ...; dwExStyle:
    // WS_EX_TOOLWINDOW, WS_EX_TOPMOST, WS_EX_NOACTIVATE. For a popup the parent is its owner.
    // CW_USEDEFAULT sizes take the skin's window size.
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT rc, HMENU hMenu = nullptr);
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle, int x = CW_USEDEFAULT,
                int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT, int cy = CW_USEDEFAULT, HMENU hMenu = nullptr);
    HWND CreateDuiWindow(HWND hwndParent, LPCTSTR pstrWindowName, DWORD dwStyle = 0, DWORD dwExStyle = 0);

    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // Shows the window modally (its owner disabled) and returns the value given to Close.
    UINT ShowModal();
    // Closes the window; ShowModal returns nRet.
    void Close(UINT nRet = IDOK);
    void CenterWindow();
    void SetIcon(UINT nRes);
    void ResizeClient(int cx = -1, int cy = -1);

    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    LRESULT PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

    // IWindowProc: every message of the handle reaches HandleMessage.
    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;

    virtual LPCTSTR GetWindowClassName() const = 0;
    virtual LPCTSTR GetSuperClassName() const { return nullptr; }
    virtual UINT GetClassStyle() const { return 0; }
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual void OnFinalMessage(HWND hWnd);

    // The CWindowWnd behind a handle of this library, or nullptr.
    static CWindowWnd* FromHandle(HWND hWnd);

protected:
    struct ModalState {
        bool done = false;
        UINT result = IDCANCEL;
    };

    HWND m_hWnd = nullptr;
    std::shared_ptr<ModalState> m_pModal;
};

// Paints the window's client area afresh and writes it as PNG (for tests and for looking at it).
bool SaveWindowSnapshot(HWND hWnd, LPCTSTR pstrPngPath);
// The paint manager drawing a window, or nullptr.
CPaintManagerUI* GetWindowPaintManager(HWND hWnd);

// ---------------------------------------------------------------------------------------------
// Notify maps: a table from notification type (and optional control name) to a member function.
//
//   class CMyWnd : public WindowImplBase { DUI_DECLARE_MESSAGE_MAP() void OnMine(TNotifyUI&); };
//   DUI_BEGIN_MESSAGE_MAP(CMyWnd, WindowImplBase)
//     DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
//     DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, _T("opt"), OnMine)
//   DUI_END_MESSAGE_MAP()
//
// The first matching entry of the most derived map handles a notification; a type without an
// entry goes on to the base class's map. Types compare exactly, control names without case.
class CNotifyPump;
typedef void (*DUI_PMSG)(CNotifyPump*, TNotifyUI&);

struct DUI_MSGMAP_ENTRY {
    LPCTSTR sMsgType;
    LPCTSTR sCtrlName;
    DUI_PMSG pfn;
};

struct DUI_MSGMAP {
    const DUI_MSGMAP* (*pfnGetBaseMap)();
    const DUI_MSGMAP_ENTRY* lpEntries;
};

#define DUI_DECLARE_MESSAGE_MAP()                            \
public:                                                      \
    const ::DuiLib::DUI_MSGMAP* GetMessageMap() const;       \
    static const ::DuiLib::DUI_MSGMAP* GetThisMessageMap();

#define DUI_BEGIN_MESSAGE_MAP(theClass, baseClass)                                               \
    const ::DuiLib::DUI_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const ::DuiLib::DUI_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass = theClass;                                                              \
        static const ::DuiLib::DUI_MSGMAP* (*const pfnBase)() = &baseClass::GetThisMessageMap;  \
        static const ::DuiLib::DUI_MSGMAP_ENTRY entries[] = {

#define DUI_ON_MSGTYPE(msgtype, memberFxn) \
    {msgtype, nullptr, [](::DuiLib::CNotifyPump* p, ::DuiLib::TNotifyUI& m) { static_cast<ThisClass*>(p)->memberFxn(m); }},
#define DUI_ON_MSGTYPE_CTRNAME(msgtype, ctrname, memberFxn) \
    {msgtype, ctrname, [](::DuiLib::CNotifyPump* p, ::DuiLib::TNotifyUI& m) { static_cast<ThisClass*>(p)->memberFxn(m); }},
#define DUI_ON_CLICK_CTRNAME(ctrname, memberFxn) DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_CLICK, ctrname, memberFxn)
#define DUI_ON_SELECTCHANGED_CTRNAME(ctrname, memberFxn) DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_SELECTCHANGED, ctrname, memberFxn)
#define DUI_ON_KILLFOCUS_CTRNAME(ctrname, memberFxn) DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_KILLFOCUS, ctrname, memberFxn)
#define DUI_ON_MENU_CTRNAME(ctrname, memberFxn) DUI_ON_MSGTYPE_CTRNAME(DUI_MSGTYPE_MENU, ctrname, memberFxn)
#define DUI_ON_TIMER() DUI_ON_MSGTYPE(DUI_MSGTYPE_TIMER, OnTimer)

#define DUI_END_MESSAGE_MAP()                             \
    {nullptr, nullptr, nullptr}                           \
    };                                                    \
    static const ::DuiLib::DUI_MSGMAP map = {pfnBase, entries}; \
    return &map;                                          \
    }

class CNotifyPump {
public:
    virtual ~CNotifyPump() = default;
    // Another pump handles the notifications of controls inside a "virtualwnd" of that name.
    bool AddVirtualWnd(CDuiString strName, CNotifyPump* pObject);
    bool RemoveVirtualWnd(CDuiString strName);
    void NotifyPump(TNotifyUI& msg);
    bool LoopDispatch(TNotifyUI& msg);
    virtual const DUI_MSGMAP* GetMessageMap() const;
    static const DUI_MSGMAP* GetThisMessageMap();

private:
    std::map<std::string, CNotifyPump*> m_VirtualWndMap;
};

// Tooltip text of a control under the mouse; WindowImplBase answers with the control's own.
class IToolTipCallBack {
public:
    virtual ~IToolTipCallBack() = default;
    virtual CDuiString GetToolTip(CControlUI* pControl);
};

// Host callbacks of an embedded web browser. No browser control exists in this library; the
// interface is here for windows that declare they handle it.
struct DOCHOSTUIINFO {
    DWORD cbSize = sizeof(DOCHOSTUIINFO);
    DWORD dwFlags = 0;
    DWORD dwDoubleClick = 0;
};
inline constexpr DWORD DOCHOSTUIFLAG_NO3DBORDER = 0x00000004;
inline constexpr DWORD DOCHOSTUIFLAG_SCROLL_NO = 0x00000008;
inline constexpr DWORD DOCHOSTUIFLAG_NO3DOUTERBORDER = 0x00200000;

class CWebBrowserEventHandler {
public:
    virtual ~CWebBrowserEventHandler() = default;
    virtual HRESULT ShowContextMenu(DWORD /*dwID*/, POINT* /*pptPosition*/, void* /*pCommandTarget*/, void* /*pdispReserved*/) { return S_FALSE; }
    virtual HRESULT GetHostInfo(DOCHOSTUIINFO* /*pInfo*/) { return E_NOTIMPL; }
};

// ---------------------------------------------------------------------------------------------
// The base of every skin window: builds GetSkinFile() on WM_CREATE into its paint manager, runs
// InitWindow, routes notifications through the notify map ("click" to OnClick), answers caption
// and size-box hit tests and handles the system commands.
class WindowImplBase : public CWindowWnd,
                       public CNotifyPump,
                       public INotifyUI,
                       public IMessageFilterUI,
                       public IDialogBuilderCallback,
                       public IQueryControlText,
                       public IToolTipCallBack {
public:
    WindowImplBase();
    ~WindowImplBase() override;

    virtual void InitWindow() {}
    void OnFinalMessage(HWND hWnd) override;
    void Notify(TNotifyUI& msg) override;
    DUI_DECLARE_MESSAGE_MAP()
    // "minbtn", "maxbtn" and "restorebtn" send their system commands; "closebtn" does nothing
    // here (each window decides what its close button does).
    virtual void OnClick(TNotifyUI& msg);
    virtual BOOL IsInStaticControl(CControlUI* pControl);

    CPaintManagerUI* GetPaintManager() { return &m_pm; }

protected:
    virtual CDuiString GetSkinType() { return CDuiString(); }
    virtual CDuiString GetSkinFile() = 0;
    virtual CDuiString GetSkinFolder() { return CDuiString(); }
    LPCTSTR GetWindowClassName() const override = 0;
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    // Enter and Escape reach this first; TRUE keeps them from the controls.
    virtual LRESULT ResponseDefaultKeyEvent(WPARAM wParam);
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) override;
    LRESULT MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, bool& bHandled) override;

    virtual LRESULT OnClose(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcActivate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcCalcSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcPaint(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnNcHitTest(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseWheel(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseHover(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSize(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnChar(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnCreate(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnKillFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnSetFocus(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    virtual LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual LONG GetStyle();

    CPaintManagerUI m_pm;
    CPaintManagerUI& m_PaintManager = m_pm;
};

}  // namespace DuiLib
