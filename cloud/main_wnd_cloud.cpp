// The main window's cloud and settings windows; each opens here once its window exists.
#include "app/main_wnd.h"
#include "cloud/set_wnd.h"

void CMainWnd::ShowCloudWindow() {}

void CMainWnd::ShowSettingsWindow(int centred) {
    if (settingsWindowHandle) return;
    CSetWnd window;
    if (!window.Create(m_hWnd, _T("SetWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 900, 500)) return;
    window.SetDPI(dpi);
    RECT own{}, main{};
    ::GetWindowRect(window.GetHWND(), &own);
    ::GetWindowRect(m_hWnd, &main);
    // The language change and the updater's reports reach the window through these.
    settingsWindowHandle = popupWindows[3] = window.GetHWND();
    const int x = main.right - (own.right - own.left) - m_pm.GetDPIObj()->Scale(30);
    const int y = main.top + m_pm.GetDPIObj()->Scale(60);
    window.SetOwnerAndLanguage(m_hWnd, languageIndex);
    BuildFirmwareList();
    window.SetDeviceList(ConnectedFirmwareRows(), onlineCheckDue);
    if (centred) window.CenterWindow();
    else ::SetWindowPos(window.GetHWND(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    window.ShowModal();
    settingsWindowHandle = popupWindows[3] = nullptr;
}
