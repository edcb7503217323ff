// The battery and link displays of the main window's own wireless mouse and mouse pad: the mouse's on its
// power report, both every powerRefreshMs while either channel is open.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "pages/power_display.h"

namespace {

// The battery text, bar, charge picture and wireless logo of one display ("" the mouse's, "mp_" the pad's).
void ShowPower(CPaintManagerUI& pm, const std::string& prefix, BYTE battery, BYTE charge, bool wireless) {
    const int percent = PowerPercent(battery);
    if (CControlUI* text = pm.FindControl((prefix + "power_value").c_str())) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d%s", percent, "%");
        text->SetText(buf);
    }
    CControlUI* bar = pm.FindControl((prefix + "Power_progress").c_str());
    if (bar)
        if (auto* progress = static_cast<CProgressUI*>(bar->GetInterface(DUI_CTR_PROGRESS))) progress->SetValue(PowerBarValue(battery));
    if (CControlUI* logo = pm.FindControl((prefix + "wuxian_logo").c_str())) logo->SetVisible(wireless);
    const ChargePicture picture = ChargePictureOf(charge, wireless);
    if (!picture.image) return;  // a state the displays do not know leaves them as they were
    if (bar) bar->SetVisible(picture.barVisible);
    if (CControlUI* status = pm.FindControl((prefix + "power_status").c_str())) status->SetBkImage(picture.image);
}

}  // namespace

void CMainWnd::ShowWirelessPower() {
    BYTE status[4] = {};
    if (mouseChannel.IsOpen()) mouseChannel.ReadSettings(status, sizeof status, 68);
    else if (secondMouseChannel.IsOpen() && secondMouseChannel.QueryWirelessLink() == 1)
        secondMouseChannel.ReadSettings(status, sizeof status, 68);
    ShowPower(m_pm, "", status[0], status[1], status[3] != 0);
}

void CMainWnd::ShowMousePower() {
    if (calibrating) return;
    BYTE status[5] = {};
    bool wireless = false;
    int r = 0;
    if (mouseChannel.IsOpen()) {
        r = mouseChannel.ReadStatus(status, sizeof status, 0);
    } else if (secondMouseChannel.IsOpen() && secondMouseChannel.QueryWirelessLink() == 1) {
        r = secondMouseChannel.ReadStatus(status, sizeof status, 0);
        wireless = true;
    }
    if (r != 1) return;
    ShowPower(m_pm, "", status[0], status[1], wireless);
    const int kind = SpecialKindOf(status[4]);
    if (kind != gameModeState.specialKind && !(gameModeState.specialKind == 0 && kind == 4)) {
        gameModeState.specialKind = kind;
        ::SetTimer(m_hWnd, TIMER_SPECIAL_MODE_SWITCH, 2);
    }
}

void CMainWnd::ShowMousePadPower() {
    if (!mousePadChannel.IsOpen()) return;
    BYTE status[6] = {};
    if (mousePadChannel.ReadStatus(status, sizeof status, 0) != 1) return;
    ShowPower(m_pm, "mp_", status[0], status[1], status[3] != 0);
    const PhoneType phone = PhoneTypeOf(status[5]);
    if (CControlUI* c = m_pm.FindControl("mp_phone_type")) {
        c->SetToolTip(LanguageText(phone.textId).c_str());
        c->SetBkImage(phone.image);
    }
}

void CMainWnd::StartPowerRefresh() {
    ShowMousePower();
    ShowMousePadPower();
    ::SetTimer(m_hWnd, TIMER_POWER_REFRESH, powerRefreshMs);
}

void CMainWnd::OnPowerRefreshTimer() {
    // Nothing to show while both channels are closed: the next channel to open starts it again.
    if (!mouseChannel.IsOpen() && !secondMouseChannel.IsOpen() && !mousePadChannel.IsOpen()) {
        ::KillTimer(m_hWnd, TIMER_POWER_REFRESH);
        return;
    }
    ShowMousePower();
    ShowMousePadPower();
    ::SetTimer(m_hWnd, TIMER_POWER_REFRESH, powerRefreshMs);
}
