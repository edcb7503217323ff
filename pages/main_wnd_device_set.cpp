// The main window opens the device settings window for one of its own devices, or for the device control
// selected in the device list.
#include <utility>

#include "app/main_wnd.h"
#include "device_io/json_file.h"
#include "devices/korvane_usb_device.h"
#include "devset/brenx_device_set_wnd.h"

CMainWnd::DeviceSetOutcome CMainWnd::OpenHostDeviceSetWindow(const std::uint8_t* keyFlags, int flagCount,
                                                             std::uint16_t pageMask, std::uint16_t keyIndex,
                                                             int deviceKind) {
    DeviceSetOutcome outcome;
    const std::string path = PageProfilePath();
    if (path.empty()) return outcome;
    Json::Value document = CJsonFile::Load(path);
    if (document.isNull()) return outcome;
    CBrenxDeviceSetWnd window(0);
    if (!window.Create(m_hWnd, _T("DeviceSetWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572))
        return outcome;
    // Closing the popups (the close button, the tray's exit) closes this window too.
    popupWindows[0] = window.GetHWND();
    window.SetDeviceData(keyFlags, flagCount, pageMask, std::move(document), CDuiString(path), keyIndex, deviceKind, dpi);
    window.SetMainWnd(m_hWnd);
    window.CenterWindow();
    outcome.result = static_cast<int>(window.ShowModal());
    popupWindows[0] = nullptr;
    outcome.profilesChanged = window.GetProfilesChanged();
    // The list kept in memory is written back on every selection: it must not undo what the page saved.
    outcome.gameModesSaved = window.GetGameModesSaved();
    if (outcome.gameModesSaved) BuildGameModeBar();
    return outcome;
}

// The open-editor handle is the window's only while it runs, so closing the popups closes it then.
CMainWnd::DeviceSetOutcome CMainWnd::OpenListedDeviceSetWindow(CKorvaneUSBDevice& device, ListedDeviceSet opening) {
    DeviceSetOutcome outcome;
    CBrenxDeviceSetWnd window(0);
    if (!window.Create(m_hWnd, _T("DeviceSetWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572))
        return outcome;
    popupWindows[0] = window.GetHWND();
    window.SetDeviceDataByIndex(opening.keyFlags, opening.pageMask, std::move(opening.profile),
                                CDuiString(opening.profilePath.c_str()), opening.keyIndex, device.GetDeviceKind(),
                                opening.deviceIndex, dpi);
    if (opening.passFilterMode) window.SetFilterDriverMode(device.IsFilterDriverMode());
    if (opening.passVidPid) window.SetVidPid(device.GetHidInterface().vid, device.GetHidInterface().pid);
    window.SetMainWnd(m_hWnd);
    window.CenterWindow();
    outcome.result = static_cast<int>(window.ShowModal());
    popupWindows[0] = nullptr;
    outcome.profilesChanged = window.GetProfilesChanged();
    return outcome;
}
