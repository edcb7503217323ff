#pragma once
// CPaintManagerUI: owns a window's control tree, resources, input routing, timers, notifications
// and painting. CDPI: the DPI of one paint manager.
#include "platform/duilib/UIBase.h"
#include "platform/duilib/UIControl.h"
#include "platform/duilib/UIRender.h"


#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QImage;

namespace DuiLib {

typedef void* HINSTANCE;

// A window's DPI. Only 48, 72, 96, 120, 144, 168 and 192 are used; anything else counts as 96.
class CDPI {
public:
    CDPI() = default;
    static int NormalizeDPI(int dpi);
    int GetDPI() const { return m_nDPI; }
    // Returns false (and keeps 96) for a value outside the list.
    bool SetDPI(int dpi);
    void SetScale(UINT uDPI) { SetDPI((int)uDPI); }
    int GetScale() const { return m_nDPI * 100 / 96; }
    int Scale(int iValue) const;
    int ScaleBack(int iValue) const;
    RECT Scale(RECT rc) const;
    void Scale(RECT* pRect) const;
    void ScaleBack(RECT* pRect) const;
    SIZE Scale(SIZE sz) const;
    void Scale(SIZE* pSize) const;
    void Scale(POINT* pPoint) const;

private:
    int m_nDPI = 96;
};

class CPaintManagerUI;

// Receives control timer ticks; used by the window layer to arm window timers.
class ITimerSink {
public:
    virtual ~ITimerSink() = default;
    virtual bool ArmTimer(UINT_PTR id, UINT elapse) = 0;
    virtual void DisarmTimer(UINT_PTR id) = 0;
};

struct TMenuCmd;

class CPaintManagerUI {
public:
    // The MK_ key state of the mouse message being handled on this thread (0 outside one).
    static WPARAM GetCurrentMouseKeyState();

    CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;
    ~CPaintManagerUI();

    // Binds the manager to its window (nullptr for a manager that only lays out and paints).
    void Init(HWND hWnd, LPCTSTR pstrName = nullptr);
    HWND GetPaintWindow() const { return m_hWndPaint; }
    CDuiString GetName() const { return m_sName; }

    // Program-wide resource settings.
    static void SetInstance(HINSTANCE hInst);
    static HINSTANCE GetInstance();
    // The program folder with a trailing "/".
    static CDuiString GetInstancePath();
    static void SetInstancePathForTesting(LPCTSTR path);
    static CDuiString GetResourcePath();
    static void SetResourcePath(LPCTSTR pStrPath);
    static int GetResourceType();
    static void SetResourceType(int nType);
    static const std::vector<CPaintManagerUI*>& GetPaintManagers();
    static CPaintManagerUI* GetPaintManager(LPCTSTR pstrName);
    // Resolves a skin-relative name (backslashes allowed, case ignored) to an existing file path;
    // absolute paths are taken as they are. Empty when nothing exists.
    static CDuiString ResolveResourceFile(LPCTSTR pstrName);
    static int MessageLoop();
    static void Term();

    // DPI of this manager and of all of them.
    CDPI* GetDPIObj() { return &m_dpi; }
    int GetDPI() const { return m_dpi.GetDPI(); }
    void SetDPI(int iDPI);
    static void SetAllDPI(int iDPI);
    // Drops DPI-dependent caches (scaled fonts, images) and lays the window out again.
    void ResetDPIAssets();

    // Window geometry taken from the skin's Window element.
    SIZE GetInitSize();
    void SetInitSize(int cx, int cy);
    SIZE GetClientSize() const;
    void SetClientSize(int cx, int cy);
    RECT& GetSizeBox() { return m_rcSizeBox; }
    void SetSizeBox(RECT& rcSizeBox) { m_rcSizeBox = rcSizeBox; }
    RECT& GetCaptionRect() { return m_rcCaption; }
    void SetCaptionRect(RECT& rcCaption) { m_rcCaption = rcCaption; }
    SIZE GetRoundCorner() const { return m_szRoundCorner; }
    void SetRoundCorner(int cx, int cy) { m_szRoundCorner = SIZE{cx, cy}; }
    SIZE GetMinInfo() const { return m_szMinWindow; }
    void SetMinInfo(int cx, int cy) { m_szMinWindow = SIZE{cx, cy}; }
    SIZE GetMaxInfo() const { return m_szMaxWindow; }
    void SetMaxInfo(int cx, int cy) { m_szMaxWindow = SIZE{cx, cy}; }
    void SetTransparent(int nOpacity) { m_nOpacity = nOpacity; }
    int GetTransparent() const { return m_nOpacity; }
    void SetBackgroundTransparent(bool b) { m_bAlphaBackground = b; }
    bool IsBackgroundTransparent() const { return m_bAlphaBackground; }
    void SetShowUpdateRect(bool) {}

    // Default colours.
    DWORD GetDefaultDisabledColor() const { return m_dwDefaultDisabledColor; }
    void SetDefaultDisabledColor(DWORD c) { m_dwDefaultDisabledColor = c; }
    DWORD GetDefaultFontColor() const { return m_dwDefaultFontColor; }
    void SetDefaultFontColor(DWORD c) { m_dwDefaultFontColor = c; }
    DWORD GetDefaultLinkFontColor() const { return m_dwDefaultLinkFontColor; }
    void SetDefaultLinkFontColor(DWORD c) { m_dwDefaultLinkFontColor = c; }
    DWORD GetDefaultSelectedBkColor() const { return m_dwDefaultSelectedBkColor; }
    void SetDefaultSelectedBkColor(DWORD c) { m_dwDefaultSelectedBkColor = c; }

    // Fonts. Ids are the skin's; shared fonts are seen by every manager.
    TFontInfo* GetDefaultFontInfo();
    void SetDefaultFont(LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic, bool bShared = false);
    DWORD GetCustomFontCount(bool bShared = false) const;
    bool AddFont(int id, LPCTSTR pStrFontName, int nSize, bool bBold, bool bUnderline, bool bItalic, bool bShared = false);
    QFont GetFont(int id);
    TFontInfo* GetFontInfo(int id);
    bool RemoveFont(int id, bool bShared = false);
    void RemoveAllFonts(bool bShared = false);
    // Private fonts from memory (font files read by the program); returns a handle or nullptr.
    static HANDLE AddFontMemResource(const void* data, DWORD size);
    // The same for a font file, mapped rather than read or copied; nullptr when it cannot be added.
    static HANDLE AddFontFileResource(const char* path);
    static bool RemoveFontMemResource(HANDLE h);

    // Images, cached by image name.
    const TImageInfo* GetImage(LPCTSTR bitmap);
    const TImageInfo* GetImageEx(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0, bool bUseHSL = false);
    // As GetImageEx, but an image kept as its scaled copy alone is given without its pixels.
    const TImageInfo* GetImageKept(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0, bool bUseHSL = false);
    // The whole of image (one of this manager's) scaled to w x h. A large decoded picture is mostly drawn at
    // one size only (a window's background), so the first size an image of this manager's own is drawn at
    // is kept in place of its decoded pixels, which GetImageEx reads again (and keeps) when a draw needs
    // them. Null for a shared image, or one drawn at another size first.
    const QImage* GetImageScaled(const TImageInfo* image, int w, int h);
    const TImageInfo* AddImage(LPCTSTR bitmap, LPCTSTR type = nullptr, DWORD mask = 0, bool bUseHSL = false, bool bShared = false);
    bool RemoveImage(LPCTSTR bitmap, bool bShared = false);
    void RemoveAllImages(bool bShared = false);
    void ReloadImages();
    // Parsed image strings, cached by the string.
    const TDrawInfo* GetDrawInfo(LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr);
    void RemoveAllDrawInfos();

    // Default attribute lists by control class and named styles.
    void AddDefaultAttributeList(LPCTSTR pStrControlName, LPCTSTR pStrControlAttrList, bool bShared = false);
    LPCTSTR GetDefaultAttributeList(LPCTSTR pStrControlName) const;
    void RemoveAllDefaultAttributeList(bool bShared = false);
    void AddStyle(LPCTSTR pName, LPCTSTR pStyle, bool bShared = false);
    LPCTSTR GetStyle(LPCTSTR pName) const;
    void RemoveAllStyle(bool bShared = false);
    void AddWindowCustomAttribute(LPCTSTR pstrName, LPCTSTR pstrAttr);
    LPCTSTR GetWindowCustomAttribute(LPCTSTR pstrName) const;
    // Window element attributes (size, caption, sizebox, roundcorner, mininfo, maxinfo, ...).
    void SetWindowAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);

    // The control tree.
    bool AttachDialog(CControlUI* pControl);
    bool InitControls(CControlUI* pControl, CControlUI* pParent = nullptr);
    void ReapObjects(CControlUI* pControl);
    CControlUI* GetRoot() const { return m_pRoot; }
    CControlUI* FindControl(POINT pt) const;
    CControlUI* FindControl(LPCTSTR pstrName) const;
    CControlUI* FindSubControlByPoint(CControlUI* pParent, POINT pt) const;
    CControlUI* FindSubControlByName(CControlUI* pParent, LPCTSTR pstrName) const;
    CControlUI* FindSubControlByClass(CControlUI* pParent, LPCTSTR pstrClass, int iIndex = 0);
    std::vector<CControlUI*> FindSubControlsByClass(CControlUI* pParent, LPCTSTR pstrClass);
    // Used by controls when their name changes.
    void RenameControl(CControlUI* pControl, LPCTSTR oldName);

    // Option groups.
    bool AddOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    CStdPtrArray* GetOptionGroup(LPCTSTR pStrGroupName);
    void RemoveOptionGroup(LPCTSTR pStrGroupName, CControlUI* pControl);
    void RemoveAllOptionGroups();

    // Focus, capture, hover.
    CControlUI* GetFocus() const { return m_pFocus; }
    void SetFocus(CControlUI* pControl, bool bFocusWnd = true);
    void SetFocusNeeded(CControlUI* pControl);
    bool SetNextTabControl(bool bForward = true);
    void SetCapture();
    void ReleaseCapture();
    bool IsCaptured() const { return m_bMouseCapture; }
    CControlUI* GetHover() const { return m_pEventHover; }
    POINT GetMousePos() const { return m_ptLastMousePos; }

    // Control timers: one-shot per arming; ids are the control's own and never collide with
    // the window's timer ids.
    bool SetTimer(CControlUI* pControl, UINT nTimerID, UINT uElapse);
    bool KillTimer(CControlUI* pControl, UINT nTimerID);
    void KillTimer(CControlUI* pControl);
    void RemoveAllTimers();
    bool HasTimer(CControlUI* pControl, UINT nTimerID) const;
    // The window timer id and period of an armed control timer; false when it is not armed.
    bool GetTimerInfo(CControlUI* pControl, UINT nTimerID, UINT_PTR* pWindowId, UINT* pElapse) const;
    // Window timer ids used by control timers start here.
    static constexpr UINT_PTR kControlTimerIdBase = 0x7F000000;
    void SetTimerSink(ITimerSink* pSink) { m_pTimerSink = pSink; }
    void SetOwnedTimerSink(std::unique_ptr<ITimerSink> pSink) { m_pOwnedTimerSink = std::move(pSink); m_pTimerSink = m_pOwnedTimerSink.get(); }
    // Delivers the tick of a window timer id; false when the id is not a control timer.
    bool FireControlTimer(UINT_PTR windowTimerId);

    // Notifications.
    bool AddNotifier(INotifyUI* pControl);
    bool RemoveNotifier(INotifyUI* pControl);
    void SendNotify(TNotifyUI& Msg, bool bAsync = false);
    void SendNotify(CControlUI* pControl, LPCTSTR pstrMessage, WPARAM wParam = 0, LPARAM lParam = 0, bool bAsync = false);
    // Delivers queued (async) notifications now; the window does this after each message.
    void FlushAsyncNotify();
    bool UsedVirtualWnd() const { return m_bUsedVirtualWnd; }
    void UsedVirtualWnd(bool bUsed) { m_bUsedVirtualWnd = bUsed; }

    // Message filters see window messages before the controls do.
    bool AddPreMessageFilter(IMessageFilterUI* pFilter);
    bool RemovePreMessageFilter(IMessageFilterUI* pFilter);
    bool AddMessageFilter(IMessageFilterUI* pFilter);
    bool RemoveMessageFilter(IMessageFilterUI* pFilter);
    bool AddTranslateAccelerator(ITranslateAccelerator* p);
    bool RemoveTranslateAccelerator(ITranslateAccelerator* p);
    bool PreMessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);
    // Routes window input to controls, fires control timers, handles sizing and DPI changes.
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

    // Layout and painting. Invalidated rectangles are kept apart (overlapping or abutting ones merge) and
    // each is painted on its own; GetDirtyRect gives their union.
    void NeedUpdate();
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    void Invalidate();
    void Invalidate(const RECT& rcItem);
    RECT GetDirtyRect() const { return m_rcDirty; }
    // Lays out when needed and paints the dirty part into the back buffer; returns the part painted.
    RECT Render();
    void UpdateLayout();
    // The back buffer (client size, premultiplied ARGB).
    const QImage& GetBackBuffer() const;
    // Paints the whole client area afresh and returns it (round corners applied).
    QImage Snapshot();
    bool SaveSnapshot(LPCTSTR pstrPath);
    // Called with the invalidated rectangle so the window can schedule a repaint.
    void SetInvalidateHandler(std::function<void(const RECT&)> fn) { m_fnInvalidate = std::move(fn); }
    // Between these (nested, counted) the rectangles invalidated are handed to the handler at the end,
    // merged as the dirty parts merge: a picture that repaints all its keys asks the window once per run
    // of keys instead of once per key. Painting the buffer is unchanged.
    void BeginInvalidateBatch();
    void EndInvalidateBatch();
    int GetPaintCount() const { return m_nPaintCount; }

    // Controls removed from a container are deleted once the current message has been handled,
    // so that a handler may remove the control whose event it is handling.
    void AddDelayedCleanup(CControlUI* pControl);
    void FlushDelayedCleanup();
    // True until the first layout (and "windowinit") has happened.
    bool IsFirstLayoutPending() const { return m_bFirstLayout && m_pRoot != nullptr; }

    // Menu command records allocated for this window are freed here; other pointers are left alone.
    void AddDelayedCleanup(TMenuCmd* p);
    void DeletePtr(void* ptr);

private:
    static CControlUI* __FindControlFromName(CControlUI* pThis, LPVOID pData);
    static CControlUI* __FindControlFromPoint(CControlUI* pThis, LPVOID pData);
    static CControlUI* __FindControlFromUpdate(CControlUI* pThis, LPVOID pData);
    static CControlUI* __FindControlsFromUpdate(CControlUI* pThis, LPVOID pData);
    void DispatchMouse(int type, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void SetHover(CControlUI* pNew, POINT pt, WPARAM wParam);
    std::string FoldKey(LPCTSTR name) const;
    void EnsureBuffer();
    void AddDirtyPart(const RECT& rc);
    // Adds rc to parts, merging it with those it nearly touches; `all` is the union of both.
    static void MergePart(std::vector<RECT>& parts, const RECT& rc, const RECT& all);
    void SetAllDirty();

    HWND m_hWndPaint = nullptr;
    CDuiString m_sName;
    CDPI m_dpi;
    CControlUI* m_pRoot = nullptr;
    CControlUI* m_pFocus = nullptr;
    CControlUI* m_pEventHover = nullptr;
    CControlUI* m_pEventClick = nullptr;
    CControlUI* m_pEventKey = nullptr;
    bool m_bMouseCapture = false;
    bool m_bMouseTracking = false;
    POINT m_ptLastMousePos = {-1, -1};
    bool m_bUpdateNeeded = false;
    bool m_bFirstLayout = true;
    bool m_bFocusNeeded = false;
    bool m_bUsedVirtualWnd = false;
    bool m_bAlphaBackground = false;
    int m_nOpacity = 255;
    RECT m_rcDirty = {0, 0, 0, 0};
    std::vector<RECT> m_dirtyParts;
    int m_nPaintCount = 0;
    std::function<void(const RECT&)> m_fnInvalidate;
    int m_nInvalidateBatch = 0;
    std::vector<RECT> m_batchParts;  // invalidated during a batch, merged
    RECT m_rcBatch = {0, 0, 0, 0};   // their union

    SIZE m_szClient = {0, 0};
    SIZE m_szInitWindowSize = {0, 0};
    SIZE m_szMinWindow = {0, 0};
    SIZE m_szMaxWindow = {0, 0};
    SIZE m_szRoundCorner = {0, 0};
    RECT m_rcSizeBox = {0, 0, 0, 0};
    RECT m_rcCaption = {0, 0, 0, 0};

    DWORD m_dwDefaultDisabledColor = 0xFFA7A6AA;
    DWORD m_dwDefaultFontColor = 0xFF000000;
    DWORD m_dwDefaultLinkFontColor = 0xFF0000FF;
    DWORD m_dwDefaultSelectedBkColor = 0xFFBAE4FF;

    std::map<std::string, CControlUI*> m_mNameHash;  // folded name -> control
    std::map<std::string, CStdPtrArray> m_mOptionGroup;
    std::vector<INotifyUI*> m_aNotifiers;
    std::vector<IMessageFilterUI*> m_aPreMessageFilters;
    std::vector<IMessageFilterUI*> m_aMessageFilters;
    std::vector<ITranslateAccelerator*> m_aTranslateAccelerator;
    std::vector<TNotifyUI> m_aAsyncNotify;
    std::vector<CControlUI*> m_aDelayedCleanup;
    // Messages being handled (nested ones included, e.g. under a modal loop a handler runs).
    int m_nDispatchDepth = 0;
    const std::uint64_t m_nSerial;
    void EndDispatch();

    struct TimerInfo {
        CControlUI* pSender;
        UINT nLocalID;
        UINT_PTR uWinTimer;
        UINT uElapse;
    };
    std::vector<TimerInfo> m_aTimers;
    UINT_PTR m_uTimerNext = kControlTimerIdBase;
    ITimerSink* m_pTimerSink = nullptr;
    std::unique_ptr<ITimerSink> m_pOwnedTimerSink;

    std::map<int, TFontInfo> m_mFonts;
    TFontInfo m_DefaultFont;
    bool m_bHasDefaultFont = false;
    std::map<std::string, std::unique_ptr<TImageInfo>> m_mImageHash;
    std::map<std::string, std::unique_ptr<TDrawInfo>> m_mDrawInfo;
    // The key of the image or draw info a paint looks up, built in place: every image of every paint
    // looks one up, and a new string each time was a heap allocation per draw.
    std::string m_sLookupKey;
    std::map<std::string, CDuiString> m_mDefaultAttrHash;
    std::map<std::string, CDuiString> m_mStyleHash;
    std::map<std::string, CDuiString> m_mWindowCustomAttrHash;
    std::set<TMenuCmd*> m_sMenuCmds;

    std::unique_ptr<QImage> m_pBuffer;
};

// The invalidations of a scope handed to the window together (CPaintManagerUI::BeginInvalidateBatch).
class CInvalidateBatch {
public:
    explicit CInvalidateBatch(CPaintManagerUI* pm) : m_pm(pm) {
        if (m_pm) m_pm->BeginInvalidateBatch();
    }
    ~CInvalidateBatch() {
        if (m_pm) m_pm->EndInvalidateBatch();
    }
    CInvalidateBatch(const CInvalidateBatch&) = delete;
    CInvalidateBatch& operator=(const CInvalidateBatch&) = delete;

private:
    CPaintManagerUI* m_pm;
};

}  // namespace DuiLib
