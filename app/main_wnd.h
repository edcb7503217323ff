// CMainWnd: Dravik's main window and the owner of the program's state for its whole run.
#pragma once

#include <functional>
#include <array>
#include <atomic>
#include <list>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include <json/value.h>

#include "device_io/command_channel.h"
#include "device_io/device_hook.h"
#include "device_io/device_tables.h"
#include "device_io/json_file.h"
#include "device_io/profile_types.h"
#include "devices/device_queue.h"
#include "app/default_files.h"
#include "cloud/rest_client.h"
#include "app/skin_observer.h"
#include "gamemode/foreground_pacer.h"
#include "gamemode/game_mode_state.h"
#include "gamemode/usage_statistics.h"
#include "pages/host_device_settings.h"
#include "pages/host_light_effects.h"
#include "pages/light_engine.h"
#include "pages/light_output.h"
#include "platform/camera/sonix_cam.h"
#include "platform/duilib/UIlib.h"
#include "platform/win/foreground_program.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

// A small pump held by the window for the virtual window "mainpage"; its handlers do nothing.
class CMainPage : public CNotifyPump {
public:
    DUI_DECLARE_MESSAGE_MAP()
    void OnClick(TNotifyUI& msg);
    void OnSelectChanged(TNotifyUI& msg);
    void OnItemClick(TNotifyUI& msg);
    CPaintManagerUI* paintManager = nullptr;
};

// How many records the enumeration is asked for, and so how many the list holds.
inline constexpr int kCameraEnumCount = 3;

class CKorvaneUSBDevice;
class CDeviceOptionUI;
class CMpDevicePowerUI;
class CSynchroLightWnd;
class CGMEditWnd;
class CSmartEyesWnd;
class CPreview;
class CPreviewX;
class CPreviewOK;
class CPreviewTime;
class CPreviewphoto;
struct ClickStep;
struct ListedGameModeWrite;
struct ListedGameModeOutcome;

// The DPI the window takes on a monitor of this full size: 72, 96, 144 or 192.
int ChooseWindowDpi(int monitorWidth, int monitorHeight);

class CMainWnd : public WindowImplBase, public SkinChangeReceiver {
public:
    // The window's size at DPI 96; FitWindowToMonitor scales it by the DPI it chooses for the monitor.
    static constexpr int kWidth = 1450, kHeight = 900;

    CMainWnd();
    ~CMainWnd() override;

    LPCTSTR GetWindowClassName() const override { return _T("MainWnd"); }
    UINT GetClassStyle() const override { return CS_DBLCLKS; }
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    CDuiString GetSkinFile() override { return _T("XML_MAIN"); }
    LRESULT OnDestroy(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnGetMinMaxInfo(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnLButtonDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnLButtonUp(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT OnMouseMove(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    virtual LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);

    void Notify(TNotifyUI& msg) override;
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    LPCTSTR QueryControlText(LPCTSTR lpstrId, LPCTSTR lpstrType) override;
    DUI_DECLARE_MESSAGE_MAP()

    // A skin change from the skin popup: the background of "root".
    int Receive(SkinChangedParam param) override;

    // Bootstrap on "windowinit", the show request and the worker threads.
    void OnWindowInit();
    // After a "/F" start the first request that comes after the first scan leaves the window hidden. A
    // device's arrival, while another program's window is in front, shows a hidden window without raising
    // it: a program in the background does not take the foreground from the one the user works in.
    void ShowMainWindow(bool onArrival = false);
    void StartWorkerThreads();
    void StopWorkerThreads();

    // Language, fonts and tray.
    int ReadLanguageId();
    void SaveLanguageId(int languageId);
    // false (and nothing changes) for an index that "Language.config" does not list.
    bool ApplyLanguage(int index);
    void SetWindowFonts(const char* face);
    void UpdateRepeatDelayText();
    void ShowTrayMenu();
    // The languages of "Language.config" under the tray menu's "lan", the one in use checked; choosing
    // one applies it as the settings window's choice does.
    void AddLanguageMenuItems();
    void OnLanguageMenuItem(const CDuiString& userData);
    static constexpr const char* kLanguageMenuItemName = "lan_item";

    // The tray menu's "exit": closes the popups and the window; the program then ends.
    void ExitProgram();
    void CloseCameraAndPopups();

    // While on, a save of a user file that fails (a full disk, a folder that cannot be written) is said
    // on the page's status line; the next save that goes through takes it away again.
    void SayFailedSaves(bool on);
    // What the page's status line says, empty while it is hidden.
    std::string StatusLineText();

    static CDuiString GetUserDataFolder();
    static CDuiString GetDefaultDataFolder();

    // State others read.
    std::atomic<BYTE> startHidden{0};  // cleared on the UI thread, read by the device monitor
    std::atomic<BYTE> firstScanDone{0};
    std::atomic<unsigned> monitorPasses{0};  // passes of the device monitor so far
    int GetLanguageIndex() const { return languageIndex; }
    bool IsBootstrapped() const { return bootstrapped != 0; }
    const std::vector<HidInterfaceInfo>& InterfaceList() const { return interfaceList; }
    WorkerThreadSlot& WorkerSlot(int slot) { return workerSlots[slot]; }
    CTrayIcon& TrayIcon() { return trayIcon; }
    CDeviceHook& KeyboardHook() { return keyboardHook; }
    CMenuWnd* TrayMenu() const { return trayMenu; }
    CControlUI* CaptionButton(int i) const { return captionButtons[i]; }
    CControlUI* HostMouseLed(int i) const { return hostMouseLeds[i]; }
    std::size_t HostMouseLightCount() const { return hostMouseLights.size(); }
    std::size_t HostKeyboardLightCount() const { return hostKeyboardLights.size(); }
    std::size_t HostHubLightCount() const { return hostHubLights.size(); }
    std::size_t HostMousePadLightCount() const { return hostMousePadLights.size(); }
    std::size_t HostHeadsetLightCount() const { return hostHeadsetLights.size(); }
    const HostLightNames& LightNames() const { return hostLightNames; }
    const std::vector<CDuiString>& MouseLightNames() const { return hostMouseLightNames; }
    const CUsageStatistics& UsageStatistics() const { return usageStatistics; }
    const GameModeState& GameModes() const { return gameModeState; }
    // The program in front (gamemode/main_wnd_foreground.cpp): true when a bar game is linked to path.
    bool AutoSwitchGameMode(const std::string& path);
    void OnForegroundProgram(WPARAM recheck);  // UWM_FOREGROUND_PROGRAM_MSG: 0 the mailbox holds a program, 1 recheck
    void RunForegroundPass();         // TIMER_FOREGROUND_PASS, and the paced passes
    void RecheckForegroundProgram();  // the bar, the devices or the special mode changed under the same program
    ForegroundPacer& ForegroundPacing() { return foregroundPacer; }
    const GameAppPathList& GameAppPaths() const { return appPathList; }
    int RepeatDelayOption() const { return repeatDelayOption; }
    void SetRepeatDelayOption(int option) { repeatDelayOption = option; }

    // Game-mode state (gamemode/): the queries, the companions of GameModeState and the lists the bar
    // build reads.
    bool HasGameMode() const { return gameModeState.HasGameMode(); }
    int GetShownGameModeIndex() const { return gameModeState.GetShownGameModeIndex(); }
    bool IsShownGameModeActive() const { return gameModeState.IsShownGameModeActive(); }
    bool IsSpecialGameModeLocked() const { return gameModeState.IsSpecialGameModeLocked(); }
    void SetSpecialGameModeIndex() { gameModeState.SetSpecialGameModeIndex(); }
    GameModeState& GameModes() { return gameModeState; }
    // The profile name a device control loads and saves.
    CDuiString DeviceProfileName(const CKorvaneUSBDevice& control) const;
    // Every listed device control takes its profile name and the game's colour, and reloads its settings
    // and page from that profile.
    void BroadcastGameProfile();
    void BuildGameModeBar();
    void BuildHardwareGameModeBar();
    void SelectHardwareGameModeButton(int index);
    // Profile names are game_uuid values; each names game_uuid + ".json" in the user folder.
    CDuiString currentProfileName;   // the game whose profile the pages and the device controls use
    CDuiString firstBarProfileName;  // bar game 0
    CDuiString hardwareProfileName;  // the selected hardware game, or the one shown for editing
    BYTE hardwareEditing = 0;        // the editing view shows a hardware game
    int hardwareShownIndex = 0;
    std::uint32_t activeLedColor = 0;  // ARGB of the selected game; mouse LED 19 shows it
    Json::Value gameModeList;
    std::string gameModeListPath;
    Json::Value hardwareGameModeList;
    std::string hardwareGameModeListPath;
    GameAppPathList appPathList;  // the bar games' linked programs, rebuilt with the bar

    // Pages of the host keyboard and mouse (pages/). The notification, message and timer routing calls
    // these by name.
    void LoadDevicePages();
    // tell: a game the user chose; a profile the pages cannot read is then told, once.
    void ReloadGameModePages(bool tell = false);
    void ReadKeyboardProfile(const Json::Value& device);
    void ShowKeyboardSettings();
    int SaveKeyboardSettings();
    // The read-backs and writes go through the host devices' queues; what follows the answer (then) runs
    // when it has come back.
    void ReadBackKeyboardKeys(std::function<void()> then = {});  // UWM_KEYBOARD_KEYS_CHANGED_MSG
    void ReadBackKeyboardSettings(std::function<void()> then = {});  // UWM_KEYBOARD_PROFILE_CHANGED_MSG
    void OnKeyboardProfileChanged();   // the message's whole handling
    void RestoreKeyboardDefaults();    // "brenx_keyboard_default_btn"
    void OnKeyboardChannelOpened();    // timer 1006
    void WriteKeyboardSettingsRecord();  // the keyboard record of the shown game mode to the keyboard
    // The game profiles of the host keyboard and mouse (pages/main_wnd_game_profiles.cpp): every bar game
    // (all), or the one game index (a bar game, or 5 to 9 the entered special game mode), as onboard
    // profiles. 1 when the write went to the device's queue (its sequence runs there, its message box and
    // follow-ups come on this thread after it), 0 when it stopped before writing.
    int ApplyKeyboardProfile(int gameModeIndex, bool all);
    void ReadMouseProfile(const Json::Value& device);
    void ShowMouseSettings();
    int SaveMouseSettings();
    void ReadBackMouseKeys(std::function<void()> then = {});  // UWM_MOUSE_KEYS_CHANGED_MSG
    // UWM_MOUSE_PROFILE_CHANGED_MSG; then learns 1 when the state changed.
    void ReadBackMouseSettings(std::function<void(int changed)> then = {});
    void OnMouseProfileChanged();      // the message's whole handling
    void OnDeviceGameModeChanged(int gameModeIndex, int onboard = 0);  // UWM_DEVICE_GAMEMODE_CHANGED_MSG
    void RestoreMouseDefaults();       // "brenx_mouse_default_btn"
    // The key names on the host pictures (pages/main_wnd_page_loaders.cpp), rebuilt with the pages: the
    // macro names, the mouse's key list and tooltips, the keyboard keys' tooltips and changed marks.
    void LoadMacroNames();
    void BuildMouseKeyInfoList(int gameMode);
    void AddMouseKeyInfoRow(int key, const CDuiString& function, bool isTextId);
    void ShowMouseLogoInfo();
    void UpdateKeyboardKeyMarks(int gameMode);
    void SetKeyboardKeyMark(int key, const CDuiString& function, bool isTextId);
    // False only for the last key of the "Device" element that clicks the left button.
    static bool CanChangeKeyAssignment(Json::Value device, int key);
    std::vector<CDuiString> MacroNameList;  // "MacroName" of each macro of the library, in order
    void ReadBackMousePadProfiles();   // UWM_MOUSEPAD_PROFILES_CHANGED_MSG
    void ReadBackMousePadProfile();    // UWM_MOUSEPAD_ACTIVE_PROFILE_MSG
    void ShowWirelessPower();          // UWM_POWER_STATUS_MSG
    // Timer 1013 (pages/main_wnd_power_display.cpp): the mouse's and the pad's battery every powerRefreshMs
    // while either channel is open.
    void ShowMousePower();
    void ShowMousePadPower();
    void ShowHeadsetPower();
    void ShowHubPower();
    void ShowStatusPower(CDeviceCommandChannel& channel, CDeviceQueue& queue, const char* prefix, bool phone);
    void StartPowerRefresh();
    void OnPowerRefreshTimer();
    UINT powerRefreshMs = 5000;
    void RestoreDeviceDefaults();      // UWM_RESTORE_DEVICE_DEFAULT_MSG: asks, then restores
    // The editors for the device control selected in the device list (pages/main_wnd_editors.cpp): the
    // lighting page for a rubber band over its picture or a click on its logo, the key page or the key-set
    // dialog for a key.
    void OpenDeviceSetForSelection(CControlUI* panel);
    void OpenKeySetWnd(int key);
    void OpenDeviceSetForKey(int unused);
    void RestoreSelectedDeviceDefaults();  // the selected device control's factory settings, to device and desktop
    // Light synchronisation: the channels follow the rows' selectors; UWM_SYNCHRO_LIGHT_CLOSE_MSG closes
    // the window. The window is set while it is open; the main window owns it and deletes it once.
    void ApplyLightSync();
    void ApplyLightSyncToDevices();
    void StoreLightSyncFlags();
    void OnLightSyncClosed(WPARAM choice, LPARAM unused);
    void OpenLightSyncWindow(const Json::Value& profile, const std::string& path, int restriction);
    void CloseLightSyncWindow();
    CSynchroLightWnd* lightSyncWindow = nullptr;
    static constexpr int kLightSyncOpen = 1, kLightSyncClosed = 3;
    int lightSyncState = kLightSyncClosed;
    // Operations on the mouse selected in the device list; none selected does nothing.
    void OpenDpiColorDialog(unsigned stage);
    void SetSensorStageDpi(int stage, int code);
    void SetSensorStageCount(int value);
    void SetPointerScalePreset(int index);
    // A DPI stage button's single click: armed by the click, run by timer 1033 unless a double click came.
    void SelectDpiStage(int stage);
    void SwitchDpiStage(class CKorvaneMouseDevice* mouse, int stage, int sensorFloor);  // once the floor is known
    void OnDpiStageClickTimer();
    std::uint8_t dpiStageDoubleClicked = 0;
    void OnMouseChannelOpened();       // timer 1007
    void WriteMouseSettingsBlock();    // timer 1021
    int ApplyMouseProfile(int gameModeIndex, bool all);
    void SelectGameModeButton(int index);
    // Handlers of the host pages' controls: true when the sender was one of theirs.
    bool OnHostPageSelectChanged(CControlUI* sender);
    bool OnHostPageValueChanged(CControlUI* sender);
    bool OnHostPageMoveValueChanged(CControlUI* sender);
    // Handlers of the selected device control's page, the window's tabs and the DPI edits (pages/).
    bool OnDevicePageSelectChanged(CControlUI* sender);
    bool OnWindowTabSelectChanged(CControlUI* sender);
    bool OnDevicePageValueChanged(CControlUI* sender);
    bool OnDevicePageMoveValueChanged(CControlUI* sender);
    bool OnDpiEditKillFocus(CControlUI* sender);
    void SelectMouseSettingsPage(int view);
    // A changed setting of the selected control to its device (with the begin and end of a write unless
    // bracket is false), when a game mode is known and shown.
    void WriteSelectedDeviceSettings(CKorvaneUSBDevice* device, bool bracket = true);
    bool DesktopFollows(CKorvaneUSBDevice* device);
    // The host devices' queues (pages/main_wnd_device_queues.cpp): every transfer the pages start on the
    // keyboard, the mouse (its cable or its receiver) and the mouse pad.
    CDeviceQueue& KeyboardQueue() { return keyboardQueue; }
    CDeviceQueue& MouseQueue() { return mouseQueue; }
    CDeviceQueue& MousePadQueue() { return mousePadQueue; }
    // No queue of the window's devices has work left (the host ones and every listed control's).
    bool DeviceQueuesIdle();
    // A page's write that the device did not take: logged, and said on the page's one-line status; one that
    // it took clears the line.
    void ReportDeviceWrite(const char* what, const CDeviceQueue& queue, const DeviceWorkResult& result);
    HostMouseSystemSettings& HostMouseSystem() { return hostMouseSystem; }
    // The device settings window for a host device, modal, on the profile of the game mode the pages show
    // (pages/main_wnd_device_set.cpp). result -1: no window opened (no profile); else the window's result.
    // After a save of the game-mode list the window has closed, the list and its bar are read again.
    struct DeviceSetOutcome {
        int result = -1;
        int profilesChanged = 0;
        int gameModesSaved = 0;
    };
    DeviceSetOutcome OpenHostDeviceSetWindow(const std::uint8_t* keyFlags, int flagCount, std::uint16_t pageMask,
                                             std::uint16_t keyIndex, int deviceKind);
    HWND OpenEditorHandle() const { return popupWindows[0]; }
    HWND GameEditorHandle() const { return popupWindows[1]; }
    // Clicks (pages/main_wnd_click_routes.cpp): one step of a click's route, and the host pictures' keys
    // and LEDs in the device settings window. The follow-ups after a key's window closed stand apart.
    void RunClickStep(const ClickStep& step, CControlUI* sender);
    void OnHostKeyboardKeyClick(int key);
    void OnHostHubLedClick(int led);
    void OnHostMouseLedClick(int led);
    void OnHostMouseKeyClick(int key);
    void FinishHostKeyboardKeyEdit(const DeviceSetOutcome& outcome, const std::string& path);
    void FinishHostMouseKeyEdit(const DeviceSetOutcome& outcome, const std::string& path);
    // Clicks whose work comes with the DPI stage buttons, the mouse correction, the headset page and the
    // light synchronisation (pages/).
    void OnDpiStageButtonClick(int stage);
    void OpenMouseCorrectWnd();
    void RestoreHeadsetDefaults();
    int OpenLightSyncWnd(int state);
    // What the openers of the selected device control hand the device settings window.
    struct ListedDeviceSet {
        std::vector<int> keyFlags;
        std::uint16_t pageMask = 0;
        std::uint16_t keyIndex = 0;
        Json::Value profile;
        std::string profilePath;
        int deviceIndex = 0;
        bool passFilterMode = false;
        bool passVidPid = false;
    };
    DeviceSetOutcome OpenListedDeviceSetWindow(CKorvaneUSBDevice& device, ListedDeviceSet opening);
    int MouseReadBackPending = 0;
    CDeviceCommandChannel& KeyboardChannel() { return keyboardChannel; }
    CDeviceCommandChannel& MouseChannel() { return mouseChannel; }
    CDeviceCommandChannel& SecondMouseChannel() { return secondMouseChannel; }
    CDeviceCommandChannel& MousePadChannel() { return mousePadChannel; }
    CDeviceCommandChannel& HubChannel() { return hubChannel; }
    CDeviceCommandChannel& HeadsetChannel() { return headsetChannel; }

    // Device list entries (one per product, built hidden at start-up) and the arrivals and removals.
    void AddAllDeviceEntries();     // one hidden entry and device control per product
    void RemoveAllDeviceEntries();  // takes the entries down again
    int AddDeviceEntry(int row, int role, int listKind);
    void RemoveDeviceEntry(int row, int role, int listKind);
    void RemoveListEntry(int powerIndex, int tabIndex);
    void OnKeyboardArrived(int row);
    void OnMousePadArrived(int row);
    void OnWebCamArrived(int row);
    void OnMouseArrived(int row);
    void OnMouseRemoved(int row);
    void OnKeyboardRemoved(int row);
    void OnMousePadRemoved(int row);
    void OnWebCamRemoved(int row);
    int IsPairedRowConnected(int row);
    void SwitchMouseLink(int row);
    void OpenInputChannel(int row, int kind);
    void CloseInputChannel(int row, int kind);
    void OnDeviceEntryShow(int optionRow, int mode);
    int FindHardwareGmDevice();
    // The first connected row whose page entry carries the hardware game-mode flag, the host keyboard's
    // included: the light-synchronisation window's effect restriction follows it.
    int FindHardwareFlagRow();
    void ShowSoftwareViewRows();
    void ScrollSelectedRowIntoView();  // the device list scrolled so that its selected row is in view
    int CountHardwareGmDevices();
    void SetDevicesLightControl(int on);
    void SetDevicesWindowActive(int on);
    // The wired input row a wireless mouse's switch closes and opens: the input row after its wired
    // command row, so a second wireless mouse uses its own.
    int WiredInputRowOf(int wiredCommandRow) const;

    // Device monitor and device list.
    bool MatchInterface(const HidInterfaceInfo& record);
    bool ClaimInterface(HidInterfaceInfo& record, int* row);
    bool AllInterfacesClaimed();
    void AddDevice(int row, int ignored);
    void RemoveDevice(int row, int ignored);
    static int FindDeviceModelRow(int vid, int pid, int kind, int role);
    static int FindInterfaceRow(int vid, int pid, int kind, int role);
    void ShowDeviceEntry(int row, int show, int select);
    void HideDeviceEntry(int row);
    bool FindFirstShownDevice(int* first, int* count);
    CKorvaneUSBDevice* GetSelectedDevice();
    void OnDeviceSelected();
    bool HasSoftwareGmDevice();
    bool HasNonSoftwareGmDevice();
    bool HasHardwareGmDevice();
    bool IsSoleHardwareGmDevice();
    void ShowSoftwareGmDeviceEntries(int hardwareMode);
    void ShowHardwareGmDeviceEntries(int hardwareMode);
    // A live row with a path that names a device option row; a receiver stands for its wired twin's
    // product (source is the twin's record).
    struct ConnectedDeviceRow {
        int liveRow;
        HidInterfaceInfo row;
        HidInterfaceInfo source;
        int optionRow;
    };
    std::vector<ConnectedDeviceRow> ConnectedDeviceRows(bool skipTwinnedReceivers) const;
    bool AnyHardwareRowSelected(const std::vector<ConnectedDeviceRow>& rows);
    // A copy of a live row, read under the lock the monitor writes it with; an empty record when out of range.
    HidInterfaceInfo LiveRow(int row) const;
    // One pass of the monitor: enumeration, claims, presence; false when the enumeration failed.
    bool DeviceMonitorPass(CHidDevice& probe, void* memory);

    // Game modes, webcam and cloud as the shell calls them.
    void SendGameModeIndexToDevices(int index);
    // The views of the game-mode bar (gamemode/main_wnd_game_views.cpp): the pages back on the active game,
    // or on a game whose tile was clicked; the reloads after a game-mode change (the watcher's variant
    // gives the device controls their profile names itself); the plain clicks on the bar's tiles.
    void ShowActiveGameMode();
    void ShowGameModeForEdit(LPCTSTR tileName, int index);
    bool IsEditingViewShown();       // item 1 of "brenx_bar"
    void ShowFirstBarGameForEdit();  // a report of a device without game-mode slots, in the editing view
    void ShowHardwareGameModeForEdit(LPCTSTR tileName, int index);
    void ShowSpecialGameModeForEdit(CControlUI* tile);
    void ShowSpecialGameModeInfo(const Json::Value& list, int index);  // the special game-mode panel
    void ReloadGameModePagesAll();
    bool OnGameModeClick(CControlUI* sender);
    // quiet: a missing or unreadable profile was told already.
    int LoadLightSync(bool quiet = false);
    void OnSmartEyesButton();
    void OnDisplayChange(WPARAM wParam, LPARAM lParam);
    void SelectSpecialGameMode(int action, int index);
    void SetSpecialGameModeMouseImages(int kind);
    std::string DescribeSpecialGameModeSettings(const Json::Value& list);
    void SmartEyesScenario(int scenario, LPARAM lParam);
    // Razov Iriz (gamemode/main_wnd_smart_eyes.cpp): the clock runs while Razov Iriz is activated.
    void StartSmartEyesClock();
    void OnSmartEyesClock();  // TIMER_SMART_EYES_CLOCK
    void SmartEyesLearn();
    void SmartEyesApply(std::uint16_t mask);
    bool IsSmartEyesLearnLatched() const { return smartEyesLearnLatch; }
    bool IsSmartEyesLearnIdle() const { return smartEyesLearnQueue.Idle(); }
    // The prompt while its modal run lasts (tests answer it from code), else nullptr.
    CSmartEyesWnd* SmartEyesPrompt() const { return smartEyesPrompt; }
    CUsageStatistics& UsageStatisticsForTesting() { return usageStatistics; }
    // The prompt flow: gates, then the modal window; ticked gets bit n-1 for each shown row n ticked. True
    // only when the user agreed.
    bool RunSmartEyesPrompt(const std::string& question, const std::string& textA, const std::string& textB,
                            const std::string& textD, std::uint16_t rowMask, std::uint16_t& ticked);
    // The active game mode's profile file, "" when its uuid names no file of the user folder.
    std::string ActiveGameModeFile();
    // Bytes into the host mouse's record of the active game, through the mouse's queue.
    void QueueSmartEyesMouseWrite(std::vector<BYTE> bytes, DWORD offset);
    // The game modes into the device of device-list row listIndex (gamemode/main_wnd_game_mode_apply.cpp).
    void ApplyGameModeToDevice(int listIndex);
    void ApplyGameModeToKeyboard(int listIndex, CKorvaneUSBDevice* control);
    void ApplyGameModeToMouse(int listIndex, CKorvaneUSBDevice* control);
    void ApplyGameModeToMousePad(int listIndex, CKorvaneUSBDevice* control);
    void ApplyHardwareGameMode(int index);
    void ApplyHardwareGameModeDpi(int index);
    class CKorvaneMouseDevice* HardwareGmMouse(int& element);  // the filter-driver mouse the hardware games go to
    void WriteCameraGameMode(CKorvaneUSBDevice* control);
    // The text of a language id in the current language.
    std::string LanguageText(const char* id);
    void StopCameraPreview(bool confirm, bool force);
    bool IsCameraPreviewOpen() const;
    // The webcam page's buttons.
    void TakeWebCamPhoto();
    void StartWebCamRecording();
    void StopWebCamRecording();
    void OpenWebCamPictureFolder();
    void OnPictureFolderOpenTimer();   // TIMER_PICTURE_FOLDER_OPEN: whether the desktop opened the folder
    bool IsPictureFolderOpening() const { return pictureFolderOpener != nullptr; }
    void OnWebCamStreamCheck(bool on);
    // The webcam page's options, checks, sliders and white-balance number, for the selected webcam
    // (webcam/main_wnd_webcam_page.cpp); false when sender is none of them or no webcam is selected.
    enum class WebCamNotify { SelectChanged, ValueChanged, Moving, KillFocus };
    bool OnWebCamPageNotify(CControlUI* sender, WebCamNotify what);
    void ShutDownCameraBeforeSelection();
    // The camera preview and its capture (webcam/main_wnd_webcam_preview.cpp).
    void StartCameraPreview();
    void OnCameraPropertiesSettled();  // TIMER_CAMERA_PROPERTY_SETTLE: the camera is read
    void OnPhotoOverlayTimer();        // TIMER_PHOTO_OVERLAY
    void OnRecordClockTimer();         // TIMER_RECORD_CLOCK: the clock, or the end of a camera that left
    CPreviewTime* RecordClockWindow() const { return clockOverlay; }
    CPreview* PreviewWindow() const { return previewWindow; }
    CPreviewOK* PreviewConfirmWindow() const { return previewOk; }
    LRESULT OnCaptureDeviceChange(WPARAM wParam, LPARAM lParam);
    // The camera list, plug news and the webcam poll (webcam/main_wnd_webcam.cpp).
    void OnCameraSettled();                           // TIMER_CAMERA_SETTLE: the wait is over, enumerate
    void EnumerateCameras();                          // into cameraList and its copy for the monitor
    void MatchSelectedCamera(CKorvaneUSBDevice* device);  // the last camera of the device's VID and PID
    int CameraIndexOf(const HidInterfaceInfo& id) const;  // the last listed camera of id's VID and PID; -1: none
    void MatchWebcamCameras();                            // every webcam to its own camera after a listing
    void SayWebCamGone(CKorvaneUSBDevice& webcam);        // the page's status line: the camera went
    void ForgetWebCamGone();                              // a webcam came: the line no longer says one went
    void SayWhereThePicturesAre(const std::string& folder);
    static DWORD CameraStatePollThread(WorkerThreadRecord* record);
    void CameraPollPass();                            // one read of the selected webcam's record, posted
    void OnCameraRecordRead(WPARAM packedRecord);     // UWM_CAMERA_RECORD_MSG, on the UI thread
    WORD ReadCameraFirmwareVersion();
    // What the monitor's pass adds of the cameras: their paths while the camera SDK is ready.
    std::vector<std::string> CameraPathsForMonitor();
    std::atomic<int> cameraEnumerations{0};           // enumerations after plug news, for tests
    int CameraCount() const { return cameraCount; }
    int SelectedCamera() const { return selectedCamera; }
    bool CameraListValid() const { return cameraListValid != 0; }
    void ShowCloudWindow();
    void ShowSettingsWindow(int updateFound);
    HWND SettingsWindowHandle() const { return settingsWindowHandle; }

    // The firmware list and the update check (app/update_check.cpp). The list is built on the UI thread;
    // the update-check worker asks for it with UWM_BUILD_FIRMWARE_LIST_MSG.
    void BuildFirmwareList();
    void RefreshOnlineCheckDue();
    // The rows with a version, from the last row down (the application first).
    std::vector<DeviceModelInfo> ConnectedFirmwareRows() const;
    int OnlineCheckDue() const { return onlineCheckDue; }
    // UWM_UPDATE_AVAILABLE_MSG: the badge on "setbtn", then the settings window.
    void OnUpdateAvailable();
    int UpdateCheckPasses() const { return updateCheckPasses; }
    int UpdateOffers() const { return updateOffers; }

    // Notifications (the routing table calls these) and messages.
    void OnWindowSizeNotify(CControlUI* sender);
    void OnColorChangedNotify(CControlUI* sender);
    void OnDbClickNotify(TNotifyUI& msg);
    void OnSelectChangedNotify(CControlUI* sender);
    void OnValueChangedNotify(CControlUI* sender);
    void OnMoveValueChangedNotify(CControlUI* sender);
    void OnItemSelectNotify(CControlUI* sender);
    void OnGameModeRemove(CControlUI* sender);
    void OnGameModeAdd(CControlUI* sender);
    void OnGameModeEdit(CControlUI* sender);
    void OnGameModeSelect(CControlUI* sender);
    void OnKillFocusNotify(CControlUI* sender);
    void OnEditReturnNotify(CControlUI* sender);
    // A device page ("brenx_device_switch") opens at its top. The game area's library views
    // ("brenx_gm_page_bar_tab" item 0 or 2) below the bar: shown and scrolled to when chosen, hidden with the
    // bar alone (item 1).
    void OnTabSelectNotify(CControlUI* sender);
    void OnSelectEndNotify(TNotifyUI& msg);
    void OnClickNotify(TNotifyUI& msg);
    // Handles one private message after the awake gate; false when it has no action here.
    bool DispatchPrivateMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // UWM_DEVICE_GAMEMODE_CHANGED_MSG in the hardware game-mode view, and UWM_APPLY_GAMEMODE_TO_MICE_MSG.
    void RefreshHardwareMice();
    void RefreshHardwareMouse(CKorvaneUSBDevice* mouse);
    void ApplyGameModeToMice();
    CDuiString GameModeNameText();  // the text of "gm_name_label"
    void FitWindowToMonitor();      // DPI and size by the monitor
    // The window's size and layout at this DPI (FitWindowToMonitor's choice).
    void FitWindowToDpi(int windowDpi);
    // Tests fit the window to a monitor of this full size in place of the one it is on (0 x 0: its own).
    SIZE monitorForTesting{0, 0};
    // Whether the fit that follows the start has run: a fit closes an open preview.
    bool StartFitDone() const { return startFitDone; }
    // The start is through: the first scan, every open it began (the host channels' and the rows'), their
    // first reads and the devices' answers to them (a filter-driver mouse's first stage check included),
    // and the fit after the start. A device plugged later holds it back the same way until its open is.
    bool StartComplete();

    // State tests and tools read.
    const std::vector<CKorvaneUSBDevice*>& MouseList() const { return mouseList; }
    const std::vector<CKorvaneUSBDevice*>& KeyboardList() const { return keyboardList; }
    const std::vector<CKorvaneUSBDevice*>& MousePadList() const { return mousePadList; }
    const std::vector<CKorvaneUSBDevice*>& WebCamList() const { return webcamList; }
    int IsAwake() const { return awake; }
    std::size_t QueuedDeviceMessages() const { return suspendedDeviceMessages.size(); }
    int WindowDpi() const { return dpi; }
    int FitCount() const { return fitCount; }
    // The wait before a special mode's fit (5 s); the benchmarks shorten it to run its minute at speed.
    UINT specialFitDelayMs = 5000;
    int MouseProfileReadBacks() const { return mouseProfileReadBacks; }
    int KeyboardProfileReadBacks() const { return keyboardProfileReadBacks; }
    int DevicesActive() const { return devicesActive; }
    int HostLightControl() const { return hostLightControl; }
    int Light24GValue() const { return light24G; }
    int CalibratingFlag() const { return calibrating; }
    // Software lighting (pages/main_wnd_light_output.cpp): the six light threads in worker slots 6 to 11,
    // the frame output timers 1016 to 1020 and their stream workers.
    void StartLightThreads();
    bool OnLightOutputTimer(UINT_PTR id);  // true for the output timers
    void StartLightOutput(UINT_PTR timerId);
    void StreamKeyboardLight();
    void StreamMouseLight();
    void StreamMousePadLight();
    void StreamHubLight();
    void PreviewHeadsetLight();
    CLightEngine& LightEngine();
    CLightOutputWorkers& LightOutputWorkers();
    // The host devices' effect steps the light threads call (pages/main_wnd_keyboard_effects.cpp).
    CHostLightEffects& LightEffects();
    // UWM_KEYBOARD_KEY_EVENT_MSG: the key at a position of the keyboard's key table was pressed (1) or
    // released (2); its LED's ripple, glow and area key glow follow on the keyboard's light thread.
    void OnKeyboardKeyEvent(WPARAM keyCode, LPARAM action);
    // Each LED's key position from the keyboard's key count and key table as last read back.
    void BuildKeyboardKeyLedMap();
    // Host keys whose factory code the read-back table no longer holds (keySlots[i] == none), found by the
    // code the first bar game's profile gives them: what that slot, the one read back, was written with.
    void PlaceHostKeysByCode(int* keySlots, std::size_t count, int none, int element, int keyCount,
                             const std::array<std::uint8_t, 512>& table);
    KeyboardKeyLedMap KeyboardKeyIndexByLed = EmptyKeyboardKeyLedMap();
    // The host devices' light loaders (pages/main_wnd_light_loaders.cpp): the shown game's "LightInfo" and
    // "LightList" into the light records, the settings blocks, the area records and the custom lights.
    // 1 when the profile was read, 0 when it was not (the keyboard silently, the others with a message).
    int LoadKeyboardLight();
    int LoadMouseLight();
    int LoadMousePadLight();
    int LoadHubLight();
    int LoadHeadsetLight();
    int LoadHeadsetColor();
    // quiet: a load the program started by itself (a channel opened, a game switch) shows no message for a
    // missing profile.
    enum class LightLoad { Full, ColourOnly };
    int LoadHostLight(LightThreadKind kind, LightLoad what, bool quiet);
    // Each mouse key's position in the mouse's key table as last read back (126: none).
    void BuildMouseKeyIndexMap();
    std::array<int, 22> MouseKeyIndexByKey = [] {
        std::array<int, 22> m;
        m.fill(126);
        return m;
    }();
    int SelectedDeviceRow = -1;           // device-list row: 0 mouse, 1 keyboard, 2 pad, 3 headset, 4 hub
    BYTE WindowActive = 0;
    void SetHostLightControl(int on) { hostLightControl = on; }

private:
    bool startFitDone = false;
    unsigned hostOpensPending = 0;  // bits of the host channels' open timers (1 << id - TIMER_KEYBOARD_OPENED)
    std::string notSavedShown;  // what the status line says of a failed save, while it says it
    std::string notSavedPath;   // the file that save was for
    void InitDeviceQueues();
    void StopDeviceQueues();
    // What a read-back found, taken over into the records on the UI thread.
    void TakeKeyboardReadBack(BYTE active, const BYTE* record);
    int TakeMouseReadBack(BYTE active, const BYTE* record);
    // The block of the pages to the mouse's record of profile p (timer 1021 and the game-mode apply).
    void QueueMouseRecordWrite(int profile, const char* what);
    std::string PageProfilePath() const;
    void ArmMouseSettingsWrite();
    void ApplyKeyboardToDesktop();
    void ApplyMouseToDesktop();
    void ApplyKeyboardSettingChange();  // rule of a keyboard setting: record to the keyboard, then the profile
    void OnHostScrollPageCheck(bool selected);
    void OnHostDpiStageCheck(int stage, bool selected);
    bool RestoreDeviceElement(int element, const char* question = "message_text_22");
    struct EditedDevice;
    bool WorkOutEditedDevice(CKorvaneUSBDevice& device, EditedDevice& edited);
    struct HostPicture;
    void OpenHostLightingForBand(const HostPicture& picture);  // a band released over a host device's picture

    HostMouseSystemSettings hostMouseSystem;
    // The mouse record last read from the device and the profile it belongs to (-1: none yet).
    std::array<BYTE, kMouseRecordSize> mouseDeviceRecord{};
    int mouseDeviceRecordProfile = -1;

    // Worker threads, one per slot; a slot without a thread has nullptr here.
    static DWORD DeviceMonitorThread(WorkerThreadRecord* record);
    static DWORD UpdateCheckThread(WorkerThreadRecord* record);
    static DWORD KeyboardEventListener(WorkerThreadRecord* record);
    static DWORD MouseEventListener(WorkerThreadRecord* record);
    static DWORD SecondMouseEventListener(WorkerThreadRecord* record);
    static DWORD ForegroundWatchThread(WorkerThreadRecord* record);
    static DWORD RunEventListener(WorkerThreadRecord* record, CDeviceCommandChannel& channel, int kind, UINT readBackMs);
    // Stops the worker slots; the listeners' reads wait for a report with no time-out, so their stop
    // also ends the read.
    void StopAllWorkerSlots();
    void ReplaySuspendedDeviceMessages();
    void StartLinkQuery(CKorvaneUSBDevice* control);
    void OnLinkAnswered(int deviceIndex);
    void JoinLinkQueries();
    CDeviceOptionUI* ListRow(int index);
    // The device list's own steps (app/device_monitor.cpp).
    bool ApplyEntryShown(int row, int show, int select);
    void RefreshDeviceList();
    bool IsHostRowConnected(int row);
    bool IsHardwareGmTabSelected();  // "7604_gm_tab_option": the pages show the hardware game-mode bar
    void ShowSyncButton(bool shown);
    void DropLightSync();
    bool ReceiverCounts(const ConnectedDeviceRow& d);
    void ApplySelectedDeviceToDesktop(CKorvaneUSBDevice* device, int kind);
    void ApplyDeviceInputToDesktop(CKorvaneUSBDevice* device, int kind);
    void ApplySelectedRowsInputToDesktop();
    void TakeDeviceReadBacks(bool changed);
    void ShowRepeatInputsForShownGame();
    CDeviceOptionUI* RowOfDevice(CKorvaneUSBDevice* control, bool* anyShown);
    std::vector<CKorvaneUSBDevice*>& ListOfKind(int listKind);
    CKorvaneUSBDevice* FindControl(std::vector<CKorvaneUSBDevice*>& list, const HidInterfaceInfo& record);

    // Places for what later work adds.
    void BindSkinReceiver();        // skin-change observer of the skin frame
    void OpenSkinFrame();           // the skin popup under the caption's skin button
    void InitCameraSdk();           // camera SDK start and first enumeration into cameraList
    void RegisterCameraNotifications();  // plug events of video-capture devices
    void BuildHostEntries();        // the five hidden host rows of the device list
    void CopyDefaultFiles();        // missing default files and older user game modes
    void LoadDefaultLightNames();   // host light names from "brenx_default_light.json"
    // The bar's tiles, library pages and hardware tab, and the tile highlight: the game-mode bar's own.
    void BuildGameModeTiles();
    void BuildHardwareGameModeTiles();
    void ShowGameModeTileSelection();
    void MoveLibraryGameToBar(int listIndex);
    // The list editing (gamemode/main_wnd_game_mode_edit.cpp).
    int RunGameModeEditor(CGMEditWnd& editor, const std::function<void()>& load);
    void FollowGameListChange();
    void DeleteGameProfile(const std::string& uuid);
    CDuiString SpecialTileProfileName();  // the special tile's user data
    void SetMiceStatusPollPaused(int paused);  // status polling of every mouse control
    std::string GetWebCamPictureFolder();

    // Game modes: what a listed device receives (false: a game had no profile, and the records stopped
    // there), the host devices' profiles, the message of a macro memory, the reloads.
    bool PlanGameModesForDevice(CKorvaneUSBDevice& control, ListedGameModeWrite& write);
    int ApplyHostProfile(bool keyboard, int index, bool all, bool quiet = false);
    void ShowMacroMessage(int listIndex, const char* textId, int number, int buttons);
    void ShowMouseMacroMessages(int listIndex, CKorvaneUSBDevice& control, const ListedGameModeOutcome& out);
    void ReloadHostPages(bool tell = false);
    void ReloadDeviceControls(bool refreshFilterMice);

    void BindHostControls();
    void UpdateNoDeviceState();
    void RestoreAndRaise();

    int languageIndex = -1;
    // Set by ReadLanguageId when the stored choice could not be read or the list is broken: the
    // language applied next is used without replacing what is stored.
    bool keepStoredLanguage = false;
    WorkerThreadSlot workerSlots[kWorkerSlotCount];
    CJsonFile configFile;
    int hostLightControl = 1;
    DWORD previewRepaintTick[2] = {};  // the keyboard's and hub's last preview repaint (GetTickCount)

    std::array<CControlUI*, 26> hostMouseLeds{};
    std::array<CControlUI*, 8> hostMouseLedsSecond{};
    std::vector<DeviceLightState> hostMouseLights;
    std::array<CControlUI*, 15> hostMousePadLeds{};
    std::array<std::array<CControlUI*, 8>, 4> hostMousePadPreview{};
    std::vector<DeviceLightState> hostMousePadLights;
    CControlUI* hostHeadsetLed = nullptr;
    std::vector<DeviceLightState> hostHeadsetLights;
    std::array<CControlUI*, 126> hostKeyboardKeys{};
    std::vector<DeviceLightState> hostKeyboardLights;
    std::array<CControlUI*, 12> hostHubKeys{};
    std::vector<DeviceLightState> hostHubLights;
    // Built-in and area light names of the host keyboard and host mouse.
    HostLightNames hostLightNames;
    // Entry k: the name of the host mouse's custom light k (its light loader fills it).
    std::vector<CDuiString> hostMouseLightNames;
    int repeatDelayOption = 0;

    std::array<CControlUI*, 9> captionButtons{};
    CMenuWnd* trayMenu = nullptr;
    CTrayIcon trayIcon;
    // Installed by the device settings window while it captures keys; removed when the window object goes.
    CDeviceHook keyboardHook;
    BYTE bootstrapped = 0;

    // The camera list is the UI thread's; the monitor reads cameraPaths, its copy, under cameraLock.
    std::array<CameraDeviceRecord, kCameraEnumCount> cameraList{};
    int cameraCount = 0;
    std::atomic<int> selectedCamera{0};
    BYTE cameraPresent = 0;
    BYTE cameraSdkReady = 0;
    std::atomic<BYTE> cameraListValid{0};
    std::mutex cameraLock;
    std::vector<std::string> cameraPaths;
    // Set when the camera list changed, so that the monitor claims or drops webcam rows at once.
    HANDLE cameraListChanged = nullptr;
    std::atomic<bool> cameraNotifications{false};
    // The preview's windows (null when closed) and the camera it shows.
    void CloseCameraOfPreview();   // a recording ended, else the SDK preview stopped; then the camera closed
    void ClosePreviewWindows(bool hideFirst);
    void EndRecordingForClose();
    void ResumeSdkPreview();
    CPreview* previewWindow = nullptr;
    CPreviewX* previewClose = nullptr;
    CPreviewOK* previewOk = nullptr;
    CPreviewphoto* photoOverlay = nullptr;
    CPreviewTime* clockOverlay = nullptr;
    int propertySettleWaits = 0;  // settle periods the property comparison waited for queued camera writes
    DWORD cameraSettleDue = 0;  // tick at which the pending re-enumeration runs; 0 none
    HANDLE pictureFolderOpener = nullptr;  // the desktop's opener of the picture folder, until it ends
    DWORD pictureFolderOpenerDue = 0;      // tick after which an opener still running has opened it
    // The PID of the selected device when it is a webcam, else 0: what the camera poll may read.
    std::atomic<int> selectedWebcamPid{0};

    CMainPage mainPage;

    // The host channels: keyboard, keyboard input, mouse, mouse input, second mouse (receiver), its
    // input, mouse pad, hub, headset.
    CDeviceCommandChannel keyboardChannel;
    CDeviceCommandChannel keyboardInputChannel;
    CDeviceCommandChannel mouseChannel;
    CDeviceCommandChannel mouseInputChannel;
    CDeviceCommandChannel secondMouseChannel;
    CDeviceCommandChannel secondMouseInputChannel;
    CDeviceCommandChannel mousePadChannel;
    CDeviceCommandChannel hubChannel;
    CDeviceCommandChannel headsetChannel;
    // After the channels, so that they stop first.
    CDeviceQueue keyboardQueue{"host keyboard"};
    CDeviceQueue mouseQueue{"host mouse"};
    CDeviceQueue mousePadQueue{"host mouse pad"};
    CDeviceQueue hubQueue{"host hub"};
    CDeviceQueue headsetQueue{"host headset"};

    // The live interface list. The monitor writes connected and path under interfaceLock; every reader
    // outside the add and remove handlers takes it too.
    std::vector<HidInterfaceInfo> interfaceList;
    mutable std::mutex interfaceLock;

    std::vector<CKorvaneUSBDevice*> mouseList, mousePadList, keyboardList, webcamList;
    std::vector<CMpDevicePowerUI*> powerControls;
    // Device add and remove messages that came while suspended, replayed in order on resume.
    std::deque<std::pair<UINT, int>> suspendedDeviceMessages;
    // Link queries of wireless mice that moved to their receiver: run off the UI thread.
    std::mutex linkQueryLock;
    std::vector<std::thread> linkQueries;
    std::atomic<bool> stopLinkQueries{false};
    int selectedRow = -1, selectedKind = 0, selectedFlag = 0;

    bool lightSyncClosing = false;  // the close of the light-synchronisation window is being handled
    int awake = 1;
    int windowActive = 0;
    int devicesActive = 0;
    int displayChanged = 0;
    int calibrating = 0;
    int light24G = 10;
    int fitCount = 0;
    int specialModeEntered = -1;  // the mouse special mode whose fit and device writes were made
    int mouseProfileReadBacks = 0;
    int keyboardProfileReadBacks = 0;
    GameModeState gameModeState;
    foreground::ProgramMailbox foregroundMailbox;  // written by the watcher thread
    std::string foregroundProgram;                 // the last program in front
    ForegroundPacer foregroundPacer;

    // Open popups: device settings, game-mode editor and mouse correction windows; the settings window's
    // handle is settingsWindowHandle.
    HWND popupWindows[3] = {nullptr, nullptr, nullptr};
    CUsageStatistics usageStatistics;
    bool smartEyesLearnLatch = false;
    bool smartEyesClockRunning = false;
    CSmartEyesWnd* smartEyesPrompt = nullptr;
    // The learning pass reads the profiles here, away from the window's thread.
    CDeviceQueue smartEyesLearnQueue{"Razov Iriz learning"};
    int dpi = 96;

    // Firmware list and update check. firmwareList and updateRecord are shared with the update-check
    // worker under firmwareLock.
    std::vector<DeviceModelInfo> firmwareList;
    CRestClient restClient;
    CUpdateCheckResult updateRecord;
    std::atomic<int> onlineCheckDue{0};
    std::atomic<HWND> settingsWindowHandle{nullptr};  // read by the camera poll
    mutable std::mutex firmwareLock;
    std::atomic<int> firmwareListBuilds{0};
    std::atomic<int> updateCheckPasses{0};
    int updateOffers = 0;

    // Last, so they go first: the window's end stops the threads before its members go. The effects the
    // engine's threads call go after the engine.
    std::unique_ptr<CHostLightEffects> lightEffects;
    std::unique_ptr<CLightEngine> lightEngine;
    std::unique_ptr<CLightOutputWorkers> lightOutputWorkers;
};

// Registers the program's controls with the control factory, in their fixed order.
void RegisterControlFactories();
