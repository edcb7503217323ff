// The battery and link displays of the main window's own wireless mouse, mouse pad, headset and hub: the
// mouse's on its power report, all every powerRefreshMs while one of their channels is open. The status reads run on the
// devices' queues; the displays change on the UI thread when the answer is back.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "pages/host_transfers.h"
#include "pages/power_display.h"

namespace {

// The battery text, bar, charge picture and wireless logo of one display ("" the mouse's, "mp_" the pad's,
// "hd_" the headset's, "hub_" the hub's).
void ShowPower(CPaintManagerUI& pm, const std::string& prefix, BYTE battery, BYTE charge, bool wireless) {
    if (CControlUI* text = pm.FindControl((prefix + "power_value").c_str())) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%d%s", PowerPercent(battery), "%");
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

struct StatusRead {
    std::array<BYTE, 6> bytes{};
    bool read = false;
    bool wireless = false;  // came through the receiver
};

}  // namespace

void CMainWnd::ShowWirelessPower() {
    auto read = std::make_shared<StatusRead>();
    CDeviceCommandChannel& cable = mouseChannel;
    CDeviceCommandChannel& receiver = secondMouseChannel;
    auto transfer = [&cable, &receiver, read] {
        CDeviceCommandChannel* channel = UsableMouseChannel(cable, receiver);
        return channel ? channel->ReadSettings(read->bytes.data(), 4, 68) : kResultNotSent;
    };
    // No usable channel or a failed read shows the zeros the buffer started with.
    mouseQueue.Enqueue(DeviceWork{"wireless power", transfer, [this, read](const DeviceWorkResult&) {
        ShowPower(m_pm, "", read->bytes[0], read->bytes[1], read->bytes[3] != 0);
    }});
}

void CMainWnd::ShowMousePower() {
    if (calibrating || (!mouseChannel.IsOpen() && !secondMouseChannel.IsOpen())) return;
    auto read = std::make_shared<StatusRead>();
    CDeviceCommandChannel& cable = mouseChannel;
    CDeviceCommandChannel& receiver = secondMouseChannel;
    auto transfer = [&cable, &receiver, read] {
        CDeviceCommandChannel* channel = UsableMouseChannel(cable, receiver);
        if (!channel) return kResultNotSent;
        read->wireless = channel == &receiver;
        const int r = channel->ReadStatus(read->bytes.data(), 5, 0);
        read->read = r == kResultAnswered;
        return r;
    };
    mouseQueue.Enqueue(DeviceWork{"mouse power", transfer, [this, read](const DeviceWorkResult&) {
        // A calibration begun while the read was under way keeps the display and the special mode as they are.
        if (!read->read || calibrating) return;
        ShowPower(m_pm, "", read->bytes[0], read->bytes[1], read->wireless);
        const int kind = SpecialKindOf(read->bytes[4]);
        if (kind != gameModeState.specialKind && !(gameModeState.specialKind == 0 && kind == 4)) {
            gameModeState.specialKind = kind;
            ::SetTimer(m_hWnd, TIMER_SPECIAL_MODE_SWITCH, 2);
        }
    }});
}

void CMainWnd::ShowMousePadPower() { ShowStatusPower(mousePadChannel, mousePadQueue, "mp_", true); }
void CMainWnd::ShowHeadsetPower() { ShowStatusPower(headsetChannel, headsetQueue, "hd_", false); }
void CMainWnd::ShowHubPower() { ShowStatusPower(hubChannel, hubQueue, "hub_", false); }

// The 6-byte status of the pad, the headset or the hub: battery, charge, wireless flag and (the pad's) phone.
void CMainWnd::ShowStatusPower(CDeviceCommandChannel& channel, CDeviceQueue& queue, const char* prefix, bool phone) {
    if (!channel.IsOpen()) return;
    auto read = std::make_shared<StatusRead>();
    auto transfer = [&channel, read] {
        const int r = channel.ReadStatus(read->bytes.data(), 6, 0);
        read->read = r == kResultAnswered;
        return r;
    };
    const std::string controls = prefix;
    queue.Enqueue(DeviceWork{controls + "power", transfer, [this, read, controls, phone](const DeviceWorkResult&) {
        if (!read->read) return;
        ShowPower(m_pm, controls, read->bytes[0], read->bytes[1], read->bytes[3] != 0);
        if (!phone) return;
        const PhoneType type = PhoneTypeOf(read->bytes[5]);
        if (CControlUI* c = m_pm.FindControl("mp_phone_type")) {
            c->SetToolTip(LanguageText(type.textId).c_str());
            c->SetBkImage(type.image);
        }
    }});
}

void CMainWnd::StartPowerRefresh() {
    ShowMousePower();
    ShowMousePadPower();
    ShowHeadsetPower();
    ShowHubPower();
    ::SetTimer(m_hWnd, TIMER_POWER_REFRESH, powerRefreshMs);
}

void CMainWnd::OnPowerRefreshTimer() {
    // Nothing to show while both channels are closed: the next channel to open starts it again.
    if (!mouseChannel.IsOpen() && !secondMouseChannel.IsOpen() && !mousePadChannel.IsOpen() && !headsetChannel.IsOpen() &&
        !hubChannel.IsOpen()) {
        ::KillTimer(m_hWnd, TIMER_POWER_REFRESH);
        return;
    }
    ShowMousePower();
    ShowMousePadPower();
    ShowHeadsetPower();
    ShowHubPower();
    ::SetTimer(m_hWnd, TIMER_POWER_REFRESH, powerRefreshMs);
}
