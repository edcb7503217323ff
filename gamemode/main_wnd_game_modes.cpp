// The main window's game-mode operations that the device list and the messages call. The game-mode bar,
// its editor and Razov Iriz come with the game-mode subsystem and fill these in.
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "devices/korvane_usb_device.h"

// One byte, the game-mode index, at offset 0 of the settings memory of every open host channel and of
// every device control that keeps its game modes on board.
void CMainWnd::SendGameModeIndexToDevices(int index) {
    if (index < 0 || index > 255) return;
    const BYTE b = static_cast<BYTE>(index);
    for (CDeviceCommandChannel* ch : {&keyboardChannel, &mouseChannel, &secondMouseChannel, &mousePadChannel,
                                      &hubChannel, &headsetChannel})
        if (ch->IsOpen()) ch->WriteSettings(&b, 1, 0);
    for (auto* list : {&mouseList, &mousePadList, &keyboardList, &webcamList})
        for (CKorvaneUSBDevice* c : *list)
            if (c && c->IsOnboardProfileMode() && c->CommandChannel().IsOpen()) c->CommandChannel().WriteSettings(&b, 1, 0);
}

void CMainWnd::ShowActiveGameMode() {
    if (auto* bar = static_cast<CTabLayoutUI*>(m_pm.FindControl("brenx_bar"))) bar->SelectItem(0);
    gameModeState.shownIndex = gameModeState.activeIndex;
}

void CMainWnd::OnDisplayChange(WPARAM, LPARAM) { FitWindowToMonitor(); }
void CMainWnd::SelectSpecialGameMode(int, int) {}
void CMainWnd::SmartEyesScenario(int, LPARAM) {}
void CMainWnd::ApplyGameModeToDevice(int) {}
void CMainWnd::OnGameModeRemove(CControlUI*) {}
void CMainWnd::OnGameModeAdd(CControlUI*) {}
void CMainWnd::OnGameModeEdit(CControlUI*) {}
void CMainWnd::OnGameModeSelect(CControlUI*) {}
