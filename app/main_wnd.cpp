/*
 * Builds the main window, brings its program state up and takes it down in order. While the skin
 * is parsed, CreateControl supplies its sub-layouts and custom elements. InitWindow then finds the
 * named controls and starts the camera SDK, and OnWindowInit fills the device lists and pages once
 * before StartWorkerThreads hands them to the threads. Ending goes the other way, in
 * StopWorkerThreads or the destructor: threads first, then the camera layer and device entries
 * they may be using. startHidden and firstScanDone, which the device monitor also reads, decide in
 * ShowMainWindow whether a show request reaches the screen.
 */
#include "app/main_wnd.h"

#include <new>

#include "app/language.h"
#include "device_io/main_messages.h"
#include "app/main_timers.h"
#include "app/program_values.h"
#include "cloud/cloud_share_list_item.h"
#include "devices/device_option.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_mouse_pad_device.h"
#include "devices/keyboard_key_codes.h"
#include "webcam/korvane_webcam_device.h"
#include "devices/korvane_usb_device.h"
#include "devices/list_controls.h"
#include "devices/picture_buttons.h"
#include "devices/picture_controls.h"
#include "pages/click_routes.h"
#include "cloud/update_list_item.h"
#include "platform/log/log.h"
#include "platform/win/folders.h"
#include "platform/win/single_instance.h"
#include "platform/win/time.h"

namespace {


// Sub-layouts built from their own skin files, then the program's own controls.
struct SubLayout {
    // The element name as the skin writes it; CreateControl compares it without regard to case.
    const char* element;
    const char* file;
};
// CreateControl looks here before kOwnControls and takes the first match, so a name present in
// both tables would become a sub-layout.
const SubLayout kSubLayouts[] = {
    {"brenx_kb_UI", "keyboarddevice.xml"},   {"brenx_ms_UI", "mousedevice.xml"},
    {"brenx_mp_UI", "mousepaddevice.xml"},   {"brenx_headset_UI", "webcamdevice2.xml"},
    {"brenx_hub_UI", "hubdevice.xml"},       {"kb_Key_UI", "keyboard_key.xml"},
    {"kb_Deng_UI", "keyboard_deng.xml"},     {"kb_Macro_UI", "keyboard_macro.xml"},
    {"MS_Deng_UI", "Mouse_deng.xml"},        {"MS_Macro_UI", "Mouse_macro.xml"},
    {"MS_Key_UI", "Mouse_key.xml"},          {"MP_deng_UI", "MousePad_deng.xml"},
    {"MS_DPI_UI", "Mouse_DPI.xml"},
};

// Element names of the program's own controls; each creator arrives with its control.
struct OwnControl {
    const char* element;
    // May be null: CreateControl then returns no control for the element instead of calling
    // through it.
    CControlUI* (*create)();
};
const OwnControl kOwnControls[] = {
    {"CircleProgress", &CCircleProgressUI::CreateControl},
    {"SelectPanel", &CSelectPanelUI::CreateControl},
    {"DeviceKeyButton", &CDeviceKeyButtonUI::CreateControl},
    {"HandImgButton", &CHandImgButtonUI::CreateControl},
    {"HandImgSelectButton", &CHandImgSelectButtonUI::CreateControl},
    {"RedioMacroButton", &CRedioMacroButtonUI::CreateControl},
    {"ComboEditContainerElement", &CComboEditContainerElementUI::CreateControl},
    {"KorvaneMousePadDevice", &CKorvaneMousePadDevice::CreateControl},
    {"KorvaneMouseDevice", &CKorvaneMouseDevice::CreateControl},
    {"KorvaneKeyboardDevice", &CKorvaneKeyboardDevice::CreateControl}, 
    {"KorvaneWebCamDevice", &CKorvaneWebCamDevice::CreateControl},
};

// The rich tooltips of three host mouse buttons: a line and the tabs that begin it.
struct TipLine {
    // Tabs put before the text, which indent the line under the ones above it in the tooltip.
    int tabs;
    const char* text;
};
struct RichTip {
    const char* control;
    const char* title;
    std::vector<TipLine> lines;
};

// Puts a newline between lines but none after the last, and each line's tabs before its text. The
// lines {0, "A"} and {2, "B"} give A, a newline, two tabs and B; an empty list gives an empty
// string.
std::string JoinTip(const std::vector<TipLine>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text.append(static_cast<std::size_t>(lines[i].tabs), '\t');
        text += lines[i].text;
    }
    return text;
}

// Built on the first call and kept for the program's run, so the returned reference and the text
// pointers in it stay valid. InitWindow skips an entry whose control the skin lacks.
const std::vector<RichTip>& HostMouseTips() {
    static const std::vector<RichTip> tips = {
        {"brenxms_key_0", "Mouse key cover",
         {{0, "黑色盖子"}, {12, "按键克重   90g"}, {17, "DPI        800(预设）1600/3200/6400/smartDPI"},
          {10, "灯效       全彩跑马"}, {16, "M8         DPI shift"}, {16, "M4         Forward"},
          {16, "M5         Backward"}, {16, "中键       上下左右捲动/打开新网页"}, {12, "左键       确认"},
          {17, "右键       选单"}}},
        {"brenxms_key_1", "Mouse key for WOW",
         {{0, "绿色盖子"}, {5, "按键克重    110g"}, {10, "DPI         3200(预设）/6400/16000/800/smart DPI"},
          {2, "灯效        绿色跑马"}, {9, "M8          8"}, {11, "M4          4"}, {11, "M5          shift"},
          {10, "中键        M"}, {11, "左键        确认"}, {10, "右键        Ctrl"}}},
        {"brenxms_key_2", "中键",
         {{0, "按键设定：多媒体按键"}, {14, "灯光  :                     "}, {17, "全局：闪烁"}, {16, "局部：呼吸"}}},
    };
    return tips;
}

// Skin names count from 0 without padding: prefix "mp_dkey_" and index 3 give "mp_dkey_3".
CDuiString IndexedName(const char* prefix, int index) {
    CDuiString name;
    name.Format("%s%d", prefix, index);
    return name;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
DUI_BEGIN_MESSAGE_MAP(CMainPage, CNotifyPump)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_CLICK, OnClick)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_SELECTCHANGED, OnSelectChanged)
    DUI_ON_MSGTYPE(DUI_MSGTYPE_ITEMCLICK, OnItemClick)
DUI_END_MESSAGE_MAP()

void CMainPage::OnClick(TNotifyUI&) {}
void CMainPage::OnSelectChanged(TNotifyUI&) {}
void CMainPage::OnItemClick(TNotifyUI&) {}

// No entries of its own: the window's notifications go through Notify and the base map.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-local-typedefs"
DUI_BEGIN_MESSAGE_MAP(CMainWnd, WindowImplBase)
DUI_END_MESSAGE_MAP()
#pragma GCC diagnostic pop

CMainWnd::CMainWnd() {
    // The pump shares the window's paint manager and is registered by address, so mainPage must
    // stay alive until the destructor removes it under the same name.
    mainPage.paintManager = &m_pm;
    AddVirtualWnd(_T("mainpage"), &mainPage);
    InitDeviceQueues();
}

// Does the whole teardown itself, since StopWorkerThreads may not have run. Steps that both
// perform are guarded by flags or handles, so a second pass finds nothing left to do for the
// camera SDK. Members are destroyed only after this body, which is why the threads must have ended
// within it.
CMainWnd::~CMainWnd() {
    CMenuWnd::DestroyMenu();
    delete trayMenu;
    trayMenu = nullptr;
    // The camera preview windows are deleted here once they exist.
    CloseLightSyncWindow();
    RemoveVirtualWnd(_T("mainpage"));
    // A window destroyed without WM_DESTROY (never bootstrapped to the end) still ends its threads,
    // before the entries their messages name are taken down.
    StopAllWorkerSlots();
    // linkQueries holds std::thread objects, and destroying one that is still joinable would
    // terminate the program.
    JoinLinkQueries();
    // StopWorkerThreads clears the flag after its own SonixCam_UnInit, so the SDK is shut down
    // once whichever of the two comes first.
    if (cameraSdkReady) SonixCam_UnInit();
    cameraSdkReady = 0;
    if (cameraListChanged) CloseHandle(cameraListChanged);
    cameraListChanged = nullptr;
    RemoveAllDeviceEntries();
    // The global handle is cleared only when it no longer names a live window.
    if (!IsWindow(mainWindowHandle)) mainWindowHandle = nullptr;
    // No hook may outlive the window its messages go to.
    keyboardHook.Uninstall();
    // The resource manager outlives the window and asks it for texts.
    if (CResourceManager::GetInstance()->GetTextQueryInterface() == this)
        CResourceManager::GetInstance()->SetTextQueryInterface(nullptr);
}

void CMainWnd::OnFinalMessage(HWND hWnd) { WindowImplBase::OnFinalMessage(hWnd); }

CDuiString CMainWnd::GetUserDataFolder() { return CDuiString(::GetUserDataFolder()); }

// The folder beside the program that holds the shipped defaults, with the trailing slash included
// so that a file name can be appended directly.
CDuiString CMainWnd::GetDefaultDataFolder() { return CDuiString(GetProgramFolder() + "DefaultData/"); }

// ---------------------------------------------------------------------------------------------
CControlUI* CMainWnd::CreateControl(LPCTSTR pstrClass) {
    // Null means that this window does not know the element. Both tables are searched in order and
    // the first match ends the search.
    if (!pstrClass) return nullptr;
    for (const SubLayout& s : kSubLayouts) {
        if (!StrEqNoCase(pstrClass, s.element)) continue;
        CDialogBuilder builder;
        // Each use parses the skin file again and builds a new control tree on this window's paint
        // manager, so two elements of the same name share no controls.
        return builder.Create(s.file, nullptr, nullptr, &m_pm, nullptr);
    }
    for (const OwnControl& c : kOwnControls)
        if (StrEqNoCase(pstrClass, c.element)) return c.create ? c.create() : nullptr;
    return nullptr;
}

// The type argument is ignored; only the id and the language in use choose the text, and an id
// outside the few known ones gives null.
LPCTSTR CMainWnd::QueryControlText(LPCTSTR lpstrId, LPCTSTR) {
    return QueryMainWindowText(lpstrId, CResourceManager::GetInstance()->GetLanguage());
}

// ---------------------------------------------------------------------------------------------
void CMainWnd::InitWindow() {
    // The window registers itself as the source of texts before the language file is loaded.
    // "lan_cn.xml" is only the first language: OnWindowInit applies the stored choice later.
    CResourceManager::GetInstance()->SetTextQueryInterface(this);
    CResourceManager::GetInstance()->LoadLanguage(_T("lan_cn.xml"));
    BindSkinReceiver();
    // A caption button missing from the skin stays null here, so users of CaptionButton must check
    // it.
    for (int i = 0; i < kCaptionCount; ++i) captionButtons[i] = m_pm.FindControl(kCaptionButtonNames[i]);
    for (const RichTip& tip : HostMouseTips()) {
        if (CControlUI* c = m_pm.FindControl(tip.control)) {
            c->SetUserToolTitle(tip.title);
            c->SetUserToolText(JoinTip(tip.lines).c_str());
        }
    }
    BindHostControls();
    mainWindowHandle = m_hWnd;
    SetIcon(107);
    trayIcon.CreateTrayIcon(m_hWnd, 107, _T("PYR."), UIMSG_TRAYICON);
    InitCameraSdk();
    m_CurReadData[0] = m_CurReadData[1] = m_CurReadData[2] = 0;
    // Depends on the enumeration that InitCameraSdk has just made, so these lines must stay after
    // it.
    cameraPresent = cameraCount > 0 ? 1 : 0;
    // Falls back to the first camera when the selected one is beyond the list. With one camera and
    // selectedCamera 2, 1 < 3 holds and the selection becomes 0; with three cameras it stays 2.
    if (cameraCount < selectedCamera + 1) selectedCamera = 0;
    RegisterCameraNotifications();
}

// Must run once per window: the control arrays are overwritten, but the light records are
// appended, so a second run would double them.
void CMainWnd::BindHostControls() {
    const DeviceLightState zero{};
    // Finds a control and, for a changer, turns colour changing on with alpha 0, so that it shows
    // no tint at first. A name the skin lacks gives null, which is stored as it is.
    auto led = [&](const CDuiString& name, bool changer) {
        CControlUI* c = m_pm.FindControl(name);
        if (c && changer) {
            c->SetIsChangerColor(true);
            c->SetChangerAlpha(0);
        }
        return c;
    };
    hostMouseLights.reserve(hostMouseLeds.size());
    for (int i = 0; i < (int)hostMouseLeds.size(); ++i) {
        hostMouseLeds[i] = led(IndexedName("brenxms_dkey_", i), true);
        // The record is added even when the LED's control is missing, so index i means the same
        // LED in both lists. The pad and hub lists below follow the same rule.
        hostMouseLights.push_back(zero);
    }
    for (int i = 0; i < (int)hostMouseLedsSecond.size(); ++i) hostMouseLedsSecond[i] = led(IndexedName("brenxms_dkey_0_", i), true);
    hostMousePadLights.reserve(hostMousePadLeds.size());
    for (int i = 0; i < (int)hostMousePadLeds.size(); ++i) {
        hostMousePadLeds[i] = led(IndexedName("mp_dkey_", i), true);
        hostMousePadLights.push_back(zero);
    }
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 8; ++col) {
            CDuiString name;
            name.Format("Brenxmp_dkey_%d_%d", row, col);
            hostMousePadPreview[row][col] = led(name, true);
        }
    hostKeyboardLights.reserve(hostKeyboardKeys.size());
    for (int i = 0; i < (int)hostKeyboardKeys.size(); ++i) {
        hostKeyboardKeys[i] = led(IndexedName("brenxkb_key_", i), false);
        // Unlike the other lists, the keyboard's takes a record only for a key found in the skin,
        // so its size is the number of keys found and can be below 126.
        if (!hostKeyboardKeys[i]) continue;
        hostKeyboardLights.push_back(zero);
        // The cap shows the key it is; its tooltip and mark follow what it does (UpdateKeyboardKeyMarks).
        hostKeyboardKeys[i]->SetText(KeyCapLegends[static_cast<std::size_t>(i)]);
    }
    hostHubLights.reserve(hostHubKeys.size());
    for (int i = 0; i < (int)hostHubKeys.size(); ++i) {
        hostHubLights.push_back(zero);
        hostHubKeys[i] = led(IndexedName("brenxhub_key_", i), false);
    }
    hostHeadsetLed = led("brenxheadset_dkey_0", true);
    hostHeadsetLights.push_back(zero);
}

void CMainWnd::OnWindowInit() {
    // Guards against a second "windowinit"; the flag is set only at the end, so IsBootstrapped
    // stays false while the lists and pages are being built.
    if (bootstrapped) return;
    BroadcastSystemMessage(BSF_POSTMESSAGE, nullptr, lightControlBroadcastMessage, 1, 1);
    ApplyLanguage(ReadLanguageId());
    // A working copy of the constant table: the monitor writes each row's connected state and path
    // into it, which is why it must be filled before the threads start.
    interfaceList.assign(kHidInterfaceTable.begin(), kHidInterfaceTable.end());
    BuildHostEntries();
    AddAllDeviceEntries();
    CopyDefaultFiles();
    screenWidth = GetSystemMetrics(SM_CXSCREEN);
    screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // The window stays hidden through the bootstrap; ShowMainWindow brings it up after the
    // monitor's first scan.
    ShowWindow(false);
    LoadDefaultLightNames();
    BuildGameModeBar();
    gameModeState.previousIndex = gameModeState.activeIndex;
    // With an empty bar or an active index of -1 no game mode counts as known, and the camera's
    // index keeps its earlier value.
    if (gameModeState.barGameCount > 0 && gameModeState.activeIndex >= 0) {
        gameModeState.gameModeKnown = 1;
        CameraGameModeIndex = gameModeState.activeIndex;
    }
    ::SetTimer(m_hWnd, TIMER_FIT_WINDOW, 100);
    webcamPictureFolder = GetWebCamPictureFolder();
    LoadDevicePages();
    // Comes after the entries and pages, because from here on the threads read the device lists
    // without building them.
    StartWorkerThreads();
    if (usageStatistics.GetActivateSmartEyes()) StartSmartEyesClock();
    // Past the first scan, the devices' opens and the light threads' start (3 s).
    ::SetTimer(m_hWnd, TIMER_START_SETTLED, 5000);
    bootstrapped = 1;
}

// ---------------------------------------------------------------------------------------------
void CMainWnd::UpdateNoDeviceState() {
    int first = 0, count = 0;
    // The label is the inverse of the search: visible only when no device entry is shown. The two
    // out values are required by the call and not used.
    if (CControlUI* none = m_pm.FindControl("No_device_Link")) none->SetVisible(!FindFirstShownDevice(&first, &count));
}

// Making the window topmost and then taking that away again lifts it above the others without
// leaving it pinned there.
void CMainWnd::RestoreAndRaise() {
    SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::Sleep(10);
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CMainWnd::ShowMainWindow(bool onArrival) {
    UpdateNoDeviceState();
    // After a hidden start, requests before the first scan's end do nothing and leave the flag
    // set. The first one after it clears the flag and keeps the window hidden; the next one can
    // show it.
    if (startHidden) {
        if (firstScanDone) {
            startHidden = 0;
            ShowWindow(false);
        }
        return;
    }
    // The monitor shows the window once its first scan is done. A later arrival shows a window hidden in
    // the tray without raising it over the one the user works in, and leaves a shown one (minimised or
    // not, and a modal window over it) as it is.
    if (onArrival) {
        if (!firstScanDone || ::IsWindowVisible(m_hWnd)) return;
        SetMiceStatusPollPaused(0);
        ::ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
        PYR_LOG_DEBUG("ShowMainWindow: shown without raising");
        return;
    }
    SetMiceStatusPollPaused(0);
    RestoreAndRaise();
    PYR_LOG_DEBUG("ShowMainWindow: shown");
}

void CMainWnd::CloseCameraAndPopups() {
    // SendMessage returns only when the popup has handled WM_CLOSE, so the popups have had their
    // close before the camera is dealt with. IsWindow skips handles whose window is already gone.
    for (HWND popup : {popupWindows[0], popupWindows[1], popupWindows[2], settingsWindowHandle.load()})
        if (popup && IsWindow(popup)) ::SendMessage(popup, WM_CLOSE, 0, 0);
    // The control's flags and the page stay as they are.
    if (!IsCameraPreviewOpen()) return;
    PYR_LOG_DEBUG("webcam: preview closed with the main window's popups");
    CloseCameraOfPreview();
    ClosePreviewWindows(false);
}

void CMainWnd::ExitProgram() {
    // Popups and preview go first, while the main window they belong to still exists.
    CloseCameraAndPopups();
    Close(0);
}

// ---------------------------------------------------------------------------------------------
LRESULT CMainWnd::OnDestroy(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    trayIcon.DeleteTrayIcon();
    // Left unhandled so that the base class still does its own part of WM_DESTROY; PostQuitMessage
    // then ends the message loop.
    bHandled = FALSE;
    PostQuitMessage(0);
    return 0;
}

LRESULT CMainWnd::OnGetMinMaxInfo(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    // Marked as handled with the structure untouched, so the system's own size limits stay in
    // force and the base class sets none.
    bHandled = TRUE;
    return 0;
}

LRESULT CMainWnd::OnLButtonDown(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT CMainWnd::OnLButtonUp(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

LRESULT CMainWnd::OnMouseMove(UINT, WPARAM, LPARAM, BOOL& bHandled) {
    bHandled = FALSE;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Slots 1 and 14 to 19 never get a thread; the others start as their subsystems are built:
// 3 to 5 the input listeners, 6 to 11 the host light threads, 12 the foreground
// watcher, 13 the camera poll.
void CMainWnd::StartWorkerThreads() {
    mouseChannel.SetIdentity(0, 0, 0x92, 0xFF1C);
    secondMouseChannel.SetIdentity(0, 0, 0x92, 0xFF1C);
    secondMouseChannel.SetConnectionType(2);
    mousePadChannel.SetIdentity(0, 0, 0x92, 0xFF1C);
    keyboardChannel.SetIdentity(0, 0, 0x92, 0xFF1C);
    hubChannel.SetIdentity(0, 0, 0x92, 0xFF1C);
    headsetChannel.SetIdentity(0, 0, 0x92, 0xFF1C);
    // A manual-reset event, created once and kept; the reset clears a signal left from an earlier
    // start before any thread can wait on it.
    if (!NewDeviceEvent) NewDeviceEvent = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(NewDeviceEvent);
    // Every slot is prepared with this window, including those that never get a thread, and before
    // the first Start, since a running thread may look at its neighbours.
    for (WorkerThreadSlot& slot : workerSlots) slot.Prepare(this);
    const std::pair<int, const char*> names[] = {{0, "monitor"}, {2, "update check"}, {3, "mouse events"},
                                                 {4, "mouse2 events"}, {5, "keyboard events"},
                                                 {12, "foreground"}, {13, "camera poll"}};
    for (const auto& [slot, name] : names) workerSlots[slot].SetName(name);
    workerSlots[0].Start(&CMainWnd::DeviceMonitorThread);
    workerSlots[2].Start(&CMainWnd::UpdateCheckThread);
    workerSlots[3].Start(&CMainWnd::MouseEventListener);
    workerSlots[4].Start(&CMainWnd::SecondMouseEventListener);
    workerSlots[5].Start(&CMainWnd::KeyboardEventListener);
    workerSlots[12].Start(&CMainWnd::ForegroundWatchThread);
    workerSlots[13].Start(&CMainWnd::CameraStatePollThread);
    // The effects are handed over before StartLightThreads, as the engine's threads call them.
    LightEngine().SetEffects(&LightEffects());
    // The device lists are complete by now and stay so: the sync thread walks this copy.
    std::vector<CKorvaneUSBDevice*> synced(mouseList);
    for (const auto* list : {&mousePadList, &keyboardList, &webcamList}) synced.insert(synced.end(), list->begin(), list->end());
    LightEffects().Sync().SetTargets(std::move(synced));
    StartLightThreads();
}

void CMainWnd::StopWorkerThreads() {
    ::ShowWindow(m_hWnd, SW_HIDE);
    // The window is hidden first, so the wait for the threads is not seen. The queues stop after
    // the workers and link queries, which could otherwise still hand them work.
    StopAllWorkerSlots();
    JoinLinkQueries();
    StopDeviceQueues();
    // After the workers, so that no poll or monitor pass is still in the camera layer.
    if (cameraSdkReady) {
        SonixCam_UnInit();
        cameraSdkReady = 0;
    }
}

// ---------------------------------------------------------------------------------------------
void CMainWnd::InitCameraSdk() {
    // An auto-reset event: one signal wakes the waiting monitor once and clears itself.
    if (!cameraListChanged) cameraListChanged = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    // The SDK reports success as 0, which is turned round here into a flag of 1.
    cameraSdkReady = SonixCam_Init(0) == 0 ? 1 : 0;
    PYR_LOG_DEBUG(cameraSdkReady ? "InitWindow, SonixCam_Init Success!" : "InitWindow, SonixCam_Init Fail!");
    EnumerateCameras();
    PYR_LOG_DEBUG(cameraCount > 0 ? "InitWindow, SonixCam_EnumDevice Success!" : "InitWindow, SonixCam_EnumDevice Fail!");
}

// The device monitor watches the capture interfaces and posts WM_DEVICECHANGE for each that comes or
// goes while this is set.
void CMainWnd::RegisterCameraNotifications() { cameraNotifications = true; }
void CMainWnd::SetMiceStatusPollPaused(int paused) {
    // Applies to every mouse in the list, connected or not, so one that arrives later already has
    // the current setting.
    for (CKorvaneUSBDevice* c : mouseList)
        if (c) c->SetStatusPollPaused(paused);
}


// ---------------------------------------------------------------------------------------------
// The program's own controls, registered in this order as each exists: CCircleProgressUI,
// CChartViewUI, CWndUI, CSelectPanelUI, CDeviceKeyButtonUI, CCloudShareListItemUI,
// CUpdateInfoListItemUI, CDeviceOptionUI, CMpDevicePowerUI, CComboEditContainerElementUI,
// CHandImgButtonUI, CHandImgSelectButtonUI, CRedioMacroButtonUI, CKorvaneUSBDevice,
// CKorvaneMousePadDevice.
void RegisterControlFactories() {
    REGIST_DUICONTROL(CCircleProgressUI);
    REGIST_DUICONTROL(CChartViewUI);
    REGIST_DUICONTROL(CWndUI);
    REGIST_DUICONTROL(CSelectPanelUI);
    REGIST_DUICONTROL(CDeviceKeyButtonUI);
    REGIST_DUICONTROL(CCloudShareListItemUI);
    // Registered by hand because its skin class name comes from kSkinClass, not from the C++ class
    // name that the macro uses.
    CControlFactory::GetInstance()->RegistControl(CUpdateInfoListItemUI::kSkinClass, &CUpdateInfoListItemUI::Create);
    REGIST_DUICONTROL(CDeviceOptionUI);
    REGIST_DUICONTROL(CMpDevicePowerUI);
    REGIST_DUICONTROL(CComboEditContainerElementUI);
    REGIST_DUICONTROL(CHandImgButtonUI);
    REGIST_DUICONTROL(CHandImgSelectButtonUI);
    REGIST_DUICONTROL(CRedioMacroButtonUI);
    REGIST_DUICONTROL(CKorvaneUSBDevice);
    // The mouse, keyboard and webcam device controls are not registered here; their skin elements
    // are created through kOwnControls.
    REGIST_DUICONTROL(CKorvaneMousePadDevice);
}
