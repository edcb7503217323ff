// CBrenxDeviceSetWnd: the modal settings window the main window opens for one device. Its pages (keys and
// macros, lighting, game modes) edit files only: the device's element of the profile the caller names and
// the program-wide macro, light, colour and game-mode files. The caller writes the result into the device
// after the window has closed.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device_io/device_hook.h"
#include "device_io/json_file.h"
#include "platform/duilib/UIlib.h"

// A key's assignment as the key page edits it: the function option it shows and the code's three bytes.
struct AssignmentRecord {
    std::uint16_t id = 0;
    std::uint8_t type = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
};

// The pages a caller asks for.
enum DeviceSetPageBit : std::uint16_t {
    kDeviceSetKeys = 1,      // key assignment and macros
    kDeviceSetLighting = 2,
    kDeviceSetGameModes = 4,
};
inline constexpr std::uint16_t kDeviceSetNoKey = 126;
inline constexpr int kDeviceSetMaxKeyFlags = 512;
// The rows of the device table: the elements a profile's "Device" array can hold.
inline constexpr int kDeviceSetDeviceCount = 25;

class CBrenxDeviceSetWnd : public WindowImplBase {
public:
    // Skin variant 0 is "brenxdeviceset.xml", any other "brenxdeviceset1.xml".
    explicit CBrenxDeviceSetWnd(int skinVariant = 0);
    ~CBrenxDeviceSetWnd() override;
    CBrenxDeviceSetWnd(const CBrenxDeviceSetWnd&) = delete;
    CBrenxDeviceSetWnd& operator=(const CBrenxDeviceSetWnd&) = delete;

    LPCTSTR GetWindowClassName() const override { return _T("DeviceSetWnd"); }
    // The window's end takes its key capture with it; the object stays, as its caller owns it.
    void OnFinalMessage(HWND hWnd) override;
    void InitWindow() override;
    void OnClick(TNotifyUI& msg) override;
    CDuiString GetSkinFile() override;
    LRESULT OnSysCommand(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;

    virtual void OnSelectChanged(TNotifyUI& msg);
    virtual void OnCheckClick(TNotifyUI& msg);
    virtual void OnItemSelect(TNotifyUI& msg);
    virtual void OnItemClick(TNotifyUI& msg);
    virtual void OnItemActivate(TNotifyUI& msg);
    virtual LRESULT OnTimer(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled);
    virtual void SetFilterDriverMode(int mode) { filterDriverMode = mode; }

    void Notify(TNotifyUI& msg) override { WindowImplBase::Notify(msg); }
    CControlUI* CreateControl(LPCTSTR pstrClass) override;
    DUI_DECLARE_MESSAGE_MAP()

    // The opening protocol: construct, Create, one of the two SetDeviceData calls, SetFilterDriverMode,
    // SetVidPid, SetMainWnd, ShowModal (1: confirmed and saved, 0: closed), GetProfilesChanged.
    // keyCount is taken within 0 to 512; the flags copied are keyCount bytes from keyFlags.
    // profile is the document the caller has just read from profilePath (a caller that moves it in saves a
    // copy); window init reads the file itself only when it is null.
    void SetDeviceData(const std::uint8_t* keyFlags, int keyCount, std::uint16_t pageMask, Json::Value profile,
                       CDuiString profilePath, std::uint16_t keyIndex, int deviceKind, int dpi);
    void SetDeviceDataByIndex(const std::vector<int>& keyFlags, std::uint16_t pageMask, Json::Value profile,
                              CDuiString profilePath, std::uint16_t keyIndex, int deviceKind, int deviceIndex, int dpi);
    int IsFilterDriverMode() const { return filterDriverMode; }
    void SetVidPid(int vendorId, int productId) {
        vid = vendorId;
        pid = productId;
    }
    void SetMainWnd(HWND window) { mainWindow = window; }
    int GetProfilesChanged() const { return profilesChanged; }
    // 1 once the game-mode page saved the game-mode list: the caller reloads what it keeps of it.
    int GetGameModesSaved() const { return gameModesSaved; }

    // State the caller and tests read.
    int GetDPI() const { return dpi; }
    std::uint16_t GetPageMask() const { return pageMask; }
    int GetDeviceIndex() const { return deviceIndex; }
    int GetKeyFlagCount() const { return keyFlagCount; }
    const std::vector<std::uint8_t>& GetKeyFlags() const { return keyFlags; }
    std::uint16_t GetKeyIndex() const { return keyIndex; }
    const CDuiString& GetProfilePath() const { return profilePath; }
    int GetVid() const { return vid; }
    int GetPid() const { return pid; }
    int IsWholeDevice() const { return wholeDevice; }
    const AssignmentRecord& LoadedAssignment() const { return loadedAssignment; }
    const AssignmentRecord& EditedAssignment() const { return editedAssignment; }
    const AssignmentRecord& DefaultAssignment() const { return defaultAssignment; }
    int AssignmentSource() const { return assignmentSource; }
    bool IsDefaultAssignment() const;
    int DelayMode() const { return delayMode; }
    int ConstantDelay() const { return constantDelay; }
    CMenuWnd* MacroActionMenu() const { return macroActionMenu; }
    int SelectedGameIndex() const { return selectedGameIndex; }
    // The game-mode page: reads the list and rebuilds the page showing entry index (false when there is
    // no list to show); saves entry index from the page (1 saved, 0 refused with nothing written).
    bool LoadGameModes(int index);
    int SaveGameMode(int index);

protected:
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;

private:
    // Notifications of the map.
    void OnWindowInit(TNotifyUI& msg);
    void OnTextChanged(TNotifyUI& msg);
    void OnReturn(TNotifyUI& msg);
    void OnKillFocus(TNotifyUI& msg);
    void OnItemEditReturn(TNotifyUI& msg);
    void OnDropDown(TNotifyUI& msg);

    // OK and close: the saves of the pages the mask shows, then the close with 1; closing saves the macro
    // index only and ends with 0. A save that fails keeps the window open and names its file.
    void RunOkSequence();
    void RunCloseSequence();
    void ReportSaveFailures(const std::vector<std::string>& files);

    // Controls by name; nullptr for a name the skin lacks or a control of another kind.
    CControlUI* Find(LPCTSTR name) const;
    COptionUI* FindOption(LPCTSTR name) const;
    CEditUI* FindEdit(LPCTSTR name) const;
    CTabLayoutUI* FindTab(LPCTSTR name) const;
    // Select: with the selection notification; mark: without.
    void SelectOption(LPCTSTR name, bool selected = true);
    void MarkOption(LPCTSTR name, bool selected);
    void ShowTab(LPCTSTR layout, int index);
    void SetControlText(LPCTSTR name, LPCTSTR text);
    void SetOkTooltip(LPCTSTR textId);
    // A language text through the hidden label "str_test".
    CDuiString LanguageText(LPCTSTR id);
    bool IsUserAction() const { return !initialising; }

    // Key page (key_assignment_page.cpp).
    void ShowKeyAssignment();
    void ShowKeyboardKey(std::uint8_t usage);
    bool SaveKeyAssignment(std::vector<std::string>& failedFiles);
    AssignmentRecord ComputeKeyPageAssignment() const;
    AssignmentRecord ComputeMacroPageAssignment() const;
    void OnFunctionSelected(int n);
    void OnModifierSelected(int m);
    void OnKeyPageSelected();
    void OnFunctionCheckClick(int n);
    void OnModifierCheckClick(int m);
    void OnMacroStopWaySelected();
    void OnRepeatTimeChanged();
    void OnDpiShiftKillFocus();
    void CaptureSingleKey(WPARAM wParam, LPARAM lParam);
    void SetMacroRecording(int hookMode, bool start, bool keyboardHookOn, bool dllHookOn);
    void StopSingleKeyCapture() { SetMacroRecording(1, false, true, true); }
    void StartSingleKeyCapture() { SetMacroRecording(1, true, true, true); }

    // Macro page: the library and its files (macro_page.cpp), the event rows (macro_event_rows.cpp), the
    // recorder (macro_recorder.cpp) and the event list's menu (macro_action_menu.cpp).
    void FillMacroNameList(const Json::Value& macroInfo);
    bool SaveMacroIndex(std::vector<std::string>& failedFiles);
    void OnMacroEntrySelected();
    void OnMacroSelected();
    void BeginNewMacro();
    void CheckNewMacroName();
    bool AddMacro();
    void CommitMacro();
    void SaveCurrentMacro();
    void WriteMacroFile(const CDuiString& path);
    bool LoadMacroFile(const CDuiString& path);
    void DeleteMacro();
    void RenumberGameModeMacros(int number, std::vector<std::string>& failedFiles);
    void BeginRenameMacro();
    void EndRenameMacro(int row);
    CListUI* MacroNameList() const;
    CListUI* MacroEventList() const;
    // The first name entry whose check box is selected, with its index entry; -1 when none.
    int CurrentMacroEntry(Json::Value* entry = nullptr) const;
    Json::Value MacroIndexEntries(int leaveOut = -1) const;
    bool WriteMacroIndex(const Json::Value& entries, std::vector<std::string>& failedFiles);
    std::string NewMacroGuid() const;
    bool RefuseReadOnlyLibrary();
    void EmptyMacroEvents();
    void StartRecording();
    void StopRecording();
    void StartMenuRecording(int hookMode, int newDelayMode);
    void UpdateConstantDelay(bool focusLeft);
    void DeleteSelectedEvent();
    void ClearEvents();
    void ShowMacroActionMenu(TNotifyUI& msg);
    void OnMacroMenuCommand(const CDuiString& item);
    void InsertMouseAction(UINT message, int variant);
    // The recorder's four placements of an event, and each handler's memory of its last input.
    enum class EventPlacement : int { Append, InsertAfter, InsertBefore, Replace };
    static void ForgetLastInputs();
    void RecordKey(EventPlacement placement, WPARAM wParam, LPARAM lParam);
    void RecordMouse(EventPlacement placement, WPARAM wParam, LPARAM lParam);
    void PlaceEvent(EventPlacement placement, Json::Value event, const std::string& keyText, const char* keyStyle,
                    DWORD time);
    void AppendKeyEvent(WPARAM wParam, LPARAM lParam);
    void InsertKeyEventAfter(WPARAM wParam, LPARAM lParam);
    void InsertKeyEventBefore(WPARAM wParam, LPARAM lParam);
    void ReplaceKeyEvent(WPARAM wParam, LPARAM lParam);
    void AppendMouseEvent(WPARAM wParam, LPARAM lParam);
    void InsertMouseEventAfter(WPARAM wParam, LPARAM lParam);
    void InsertMouseEventBefore(WPARAM wParam, LPARAM lParam);
    void ReplaceMouseEvent(WPARAM wParam, LPARAM lParam);

    // Lighting page (lighting_page.cpp): the device's light or the flagged keys' area effect, the colour
    // swatches and which option groups an effect offers. It writes nothing but the colour option file and
    // the light files the user saves until OK.
    void LoadColorOptions();
    void SaveColorOptions();
    void LoadLightingPage(const Json::Value& customLights);
    // OK: each re-reads the profile (and the light index) and replaces only what the page edits.
    bool SaveDeviceLighting(std::vector<std::string>& failedFiles);
    bool SaveKeyLighting(std::vector<std::string>& failedFiles);
    void OnColorChanged(TNotifyUI& msg);
    void OnValueChanged(TNotifyUI& msg);
    void UpdateDefaultEffectLayout(int kind, int index);
    void UpdateCustomEffectLayout(int kind, int mode);
    void UpdateAreaEffectLayout(int kind, int index);
    // "light_color_default_btn": the main window restores the device's defaults; the page then shows them.
    void RestoreLightDefaults();
    bool StoreLightingElement(const std::function<void(Json::Value&)>& edit, std::vector<std::string>& failedFiles);
    void RenumberGameModeLights(const Json::Value& customLights);
    // The custom lights as the page's rows hold them, in order; null when there are none.
    Json::Value CustomLightList();
    // The "LightInfo" the page's controls stand for.
    Json::Value ComposeLightInfo();

    // Custom light library (light_library.cpp).
    CDuiString GetUserDataFolder() const;
    static CDuiString GetDefaultDataFolder();
    void OnCustomLightSelected();
    void BeginRenameCustomLight();
    void EndRenameCustomLight(int row);
    void AddCustomLight();
    void DeleteCustomLight();
    void SaveCurrentCustomLight();
    void WriteLightFile(const CDuiString& path);
    bool LoadLightFile(const CDuiString& path);
    // A light index that did not read back whole is kept as it is: its lights cannot be changed, and a
    // try says why.
    bool LightIndexReadOnly() const;
    bool RefuseLibraryChange();
    std::string NewLightGuid();
    bool IsLightNameTaken(const std::string& name, int exceptRow);

    // Light animation editor (light_steps.cpp).
    void UpdateLightStep();
    void ShowLightStep();
    void AddLightStep();
    void DeleteLightStep();
    void ClearLightSteps();
    void ShowStepValues(const Json::Value& step);
    // A row of "light_animation_name" for step, appended: as the user adds one, or as a light file holds it.
    void AppendStepRow(CListUI& steps, const Json::Value& step, bool fromFile);
    CDuiString ModeText(int mode);

    // Game-mode page (game_mode_page.cpp).
    void AddGameModeTile(int i);
    // One check box row per hardware game; the row keeps the game's game_uuid.
    void AddHardwareSlotRow(const CDuiString& name, const std::string& uuid);
    void SelectGameMode(int index);
    void RefuseChangedGameList();
    void ChooseHandImage();
    void SetHandImage(const CDuiString& path);
    void ChooseLinkedExe();
    bool IsExeLinked(const CDuiString& path) const;
    void SetLinkedExe(const CDuiString& path);
    void SetExeLinked(int linked) { exeLinked = linked; }
    // The open-file dialog: 1 and the chosen path, or 0 when cancelled. The int is not used.
    int OpenFileDialog(LPCTSTR filter, HWND owner, CDuiString& path, int);
    void PickGameLedColor();
    void ShowHardwareSlots();
    void OnGameNameChanged();
    void OnGameTilePicked(TNotifyUI& msg);

    // The members, in the order of the window's record.
    BYTE macroRenaming = 0;
    int macroRenameRow = -1;
    BYTE lightRenaming = 0;
    int lightRenameRow = 0;
    std::uint32_t lastEventTick = 0;
    AssignmentRecord loadedAssignment;
    AssignmentRecord editedAssignment;
    AssignmentRecord defaultAssignment;
    int assignmentSource = 0;  // 0 the key page's function, 1 the macro page's macro
    CControlUI* closeButton = nullptr;
    CControlUI* maxButton = nullptr;
    CControlUI* restoreButton = nullptr;
    CControlUI* minButton = nullptr;
    CControlUI* menuButton = nullptr;
    CControlUI* keyPageOption = nullptr;
    CControlUI* macroPageOption = nullptr;
    CControlUI* lightPageOption = nullptr;
    CControlUI* gamePageOption = nullptr;
    CControlUI* macroNameEdit = nullptr;
    CControlUI* macroNameList = nullptr;
    CControlUI* macroEventList = nullptr;
    CControlUI* macroNoData = nullptr;
    CControlUI* macroMessageHint = nullptr;
    CControlUI* macroActionLayout = nullptr;
    CControlUI* macroNameActionLayout = nullptr;
    std::uint16_t pageMask = 0;
    std::vector<std::uint8_t> keyFlags = std::vector<std::uint8_t>(kDeviceSetMaxKeyFlags, 0);
    Json::Value profile;
    CDuiString profilePath;
    std::uint16_t keyIndex = kDeviceSetNoKey;
    int constantDelay = 50;
    int deviceKind = 0;
    int deviceIndex = 0;
    int givenDeviceIndex = 0;
    int defaultLightCount = 0;
    int areaLightCount = 0;
    int pid = 0;
    int vid = 0;
    CDeviceHook keyboardHook;
    int delayMode = 0;
    int previousRowFlag = 0;
    Json::Value macroIndex;
    Json::Value lightIndex;
    Json::Value macroInfo;  // the copies handed to the pages at window init
    Json::Value lightInfo;
    CDuiString lightIndexPath;
    CDuiString macroIndexPath;
    CDuiString gameModeFilePath;
    CDuiString gameName;
    CDuiString handImagePath;
    CDuiString exePath;
    CDuiString exeName;
    std::vector<CDuiString> linkedExePaths;
    int exeLinked = 0;
    int hardwareAsLoaded = 1;
    int hardwareChoice = 0;
    int newMacroPending = 0;
    int hardwareGameCount = 0;
    int gameLedRed = 0;
    int gameLedGreen = 153;
    int gameLedBlue = 255;
    int selectedGameIndex = 0;
    Json::Value gameModeDocument;
    Json::Value gameEntry;
    int keyFlagCount = 0;
    int wholeDevice = 1;
    int customSwatch = 4;
    int defaultSwatch = 4;
    int areaSwatch = 4;
    std::uint32_t stepColor = 0xFF0099FF;
    CJsonFile jsonFile;
    CMenuWnd* macroActionMenu = nullptr;
    int dpi = 96;
    int profilesChanged = 0;
    int filterDriverMode = 0;
    int skinVariant = 0;
    HWND mainWindow = nullptr;

    // Beyond the record: the window-init pass runs its selections as the program's, not the user's.
    bool initialising = false;
    // Window init found no profile element to edit and closed the window: OK saves nothing.
    bool closingUnread = false;
    // What window init found of the light index: anything but a missing, empty or parsed file keeps its
    // lights as they are.
    JsonFileState lightIndexState = JsonFileState::Missing;
    std::string colorOptionPath;
    // What the lighting page showed once filled: a value still shown so at OK is kept as the file has it.
    Json::Value lightingAsLoaded;
    int storedLightLevel = -1;  // the whole-device light's stored brightness level, kept while its slider stays
    // The game_uuid of the game the page shows; a save goes only into the entry that still carries it.
    std::string selectedGameUuid;
    int gameModesSaved = 0;
    // A user change of the key or macro page since the window opened; without one OK keeps the loaded code.
    bool assignmentEdited = false;
    // The loaded code's modifiers (right ones, or several) are shown by no single option: they stay until
    // the user picks a modifier or a function.
    bool keepLoadedModifiers = false;
    // The macro library's index exists but cannot be read: its names are not changed (nor is the file).
    bool macroIndexReadOnly = false;
    // The entry whose events the event list shows, and a macro file that did not read back: never rewritten.
    std::string shownMacroGuid;
    std::string unreadableMacroFile;
    // The events as the current macro's file was last written, with the serial of the row each came
    // from: a keystroke in a delay edit rewrites the file without copying every event again.
    Json::Value writtenEvents{Json::arrayValue};
    std::vector<std::uint64_t> writtenSerials;
    std::vector<std::uint32_t> writtenDelays;
};
