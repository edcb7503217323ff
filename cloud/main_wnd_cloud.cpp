// The main window's cloud and settings windows; each opens here once its window exists.
#include <mutex>

#include "app/language.h"
#include "app/main_wnd.h"
#include "cloud/cloud_wnd.h"
#include "cloud/set_wnd.h"
#include "device_io/json_file.h"

// Modal, its right edge 30 and its top 60 scaled units inside the main window's.
void CMainWnd::ShowCloudWindow() {
    auto cloud = std::make_unique<CCloudWnd>();
    if (LanguageEntry language; LanguageAt(GetDefaultDataFolder().str(), languageIndex, language))
        cloud->SetInterfaceLanguage(LanguageMenuText(language));
    if (!cloud->Create(m_hWnd, _T("CloudWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572)) return;
    RECT main{};
    ::GetWindowRect(m_hWnd, &main);
    const SIZE size = GetWindowSize(cloud->GetHWND());
    const int x = main.right - 30 * dpi / 96 - size.cx;
    const int y = main.top + 60 * dpi / 96;
    ::SetWindowPos(cloud->GetHWND(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Downloads and local deletes change the game list behind the bar: the bar shows it again, and the
    // list kept in memory, which the game-mode editor saves, must not undo them.
    const std::string games = GetUserDataFolder().str() + "brenx_gm.config";
    const std::string before = CJsonFile::ReadText(games);
    cloud->ShowModal();
    if (CJsonFile::ReadText(games) != before) FollowGameListChange();
}

void CMainWnd::ShowSettingsWindow(int centred) {
    if (settingsWindowHandle) return;
    CSetWnd window;
    if (!window.Create(m_hWnd, _T("SetWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 900, 500)) return;
    window.SetDPI(dpi);
    RECT own{}, main{};
    ::GetWindowRect(window.GetHWND(), &own);
    ::GetWindowRect(m_hWnd, &main);
    // The language change and the updater's reports reach the window through these.
    settingsWindowHandle = window.GetHWND();
    const int x = main.right - (own.right - own.left) - m_pm.GetDPIObj()->Scale(30);
    const int y = main.top + m_pm.GetDPIObj()->Scale(60);
    window.SetOwnerAndLanguage(m_hWnd, languageIndex);
    BuildFirmwareList();
    // Not due, the rows take no answer and count as up to date; with the badge of an offer on, the server
    // is asked all the same, so that the list does not call the offered update done.
    auto* settingsButton = static_cast<CButtonUI*>(m_pm.FindControl("setbtn"));
    const bool offerShown = settingsButton && settingsButton->GetForeImage() && *settingsButton->GetForeImage();
    const int ask = onlineCheckDue || offerShown ? 1 : 0;
    window.SetDeviceList(ConnectedFirmwareRows(), ask);
    {
        std::lock_guard<std::mutex> lock(firmwareLock);
        window.SetLastAnswer(updateRecord);
    }
    if (centred) window.CenterWindow();
    else ::SetWindowPos(window.GetHWND(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    window.ShowModal();
    settingsWindowHandle = nullptr;
    // What the window's pass heard is the last answer now, a server that was not reached included.
    if (ask) {
        window.StopWorkerThreads();
        std::lock_guard<std::mutex> lock(firmwareLock);
        updateRecord = window.LastAnswer();
    }
}
