#pragma once
// The tray icon (Qt's system tray icon). Button-up clicks reach the receiving window as
// uMessage with wParam = the icon id and lParam = WM_LBUTTONUP or WM_RBUTTONUP.
#include "platform/duilib/UIBase.h"

#include <memory>

class QSystemTrayIcon;

namespace DuiLib {

inline constexpr UINT UIMSG_TRAYICON = 0x0401;  // WM_USER + 1

class CTrayIcon {
public:
    CTrayIcon();
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;
    ~CTrayIcon();

    // The icon is the skin file "icon/<id>.png" (or .ico) when there is one, else a plain square.
    void CreateTrayIcon(HWND hRecvWnd, UINT uIconIDResource, LPCTSTR szToolTip = nullptr, UINT uMessage = UIMSG_TRAYICON);
    void DeleteTrayIcon();
    bool SetTooltipText(LPCTSTR szTip);
    CDuiString GetTooltipText() const;
    bool SetIcon(LPCTSTR pstrImagePath);
    bool SetHideIcon();
    bool SetShowIcon();
    bool Enabled() const { return m_bEnabled; }
    bool IsVisible() const;
    // Whether the icon is in a system tray, where a click can bring a hidden window back. Without a
    // tray (a bare X server, a desktop without one) it is not.
    bool IsShown() const;
    // Tests: 1 acts as if a system tray showed the icon, 0 as if there were none, -1 asks the system.
    static void SetSystemTrayForTesting(int present);
    UINT GetMessage() const { return m_uMessage; }

    // What a left or right click on the icon does (the system tray calls it; tests may too).
    void OnButtonUp(bool bRight);

private:
    std::unique_ptr<QSystemTrayIcon> m_pIcon;
    HWND m_hRecv = nullptr;
    UINT m_uID = 0;
    UINT m_uMessage = UIMSG_TRAYICON;
    bool m_bEnabled = false;
    CDuiString m_sTip;
};

}  // namespace DuiLib
