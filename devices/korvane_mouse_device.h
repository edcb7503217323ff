// CKorvaneMouseDevice: the device control of a mouse. Wired mice, wireless mice behind their receiver and
// the filter-driver mice (no onboard memory; DPI stages, stage colours and light mode live in sensor
// registers). It is the picture of the mouse, its settings page and the object every mouse operation goes
// through. Everything runs on the UI thread except the light thread and the two input-report threads; the
// input threads only read reports and post them to the control's own message window.
#pragma once

#include <array>
#include <cstdio>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device_io/input_injector.h"
#include "device_io/profile_data.h"
#include "device_io/sensor_register_port.h"
#include "devices/korvane_usb_device.h"

using MouseSettingsBlock = std::array<BYTE, 74>;

inline constexpr int kMouseStageCount = 5;
inline constexpr int kMouseKeyTableBytes = 512;
inline constexpr int kNoKeyPosition = 126;

class CKorvaneMouseDevice : public CKorvaneUSBDevice, private IWindowProc {
public:
    DUI_DECLARE_DYNCREATE(CKorvaneMouseDevice);

    CKorvaneMouseDevice();
    ~CKorvaneMouseDevice() override;

    // Base operations.
    int BindKeyControls() override;
    int LoadFromProfile() override;
    void EffectBreathingFourColors() override;
    void EffectFlashFourColors() override;
    void RenderLightFrame() override;
    void OnDeviceOpened() override;
    void OnDeviceGone() override;
    int ReadLightSettings() override;
    void ReadDeviceStatus() override;
    int LoadUserConfig() override;
    void RefreshSettingsPage() override;
    void ResetToDefault() override;
    int WriteKeyTable(int profileIndex, const std::vector<KeyListEntry>& keys) override;
    int ApplyProfileKeyTable(int profileIndex) override;
    int WriteMacros(const std::vector<int>& macroNumbers) override;
    int WriteLightSettings(int profileIndex, int gameIndex, int gameCount, int width, int height) override;
    int SetLightMode(int mode) override;
    void LoadMacroAndLightNames() override;
    void SetFilterDriverMode(int on) override;
    DeviceStep KeyTableStep(int profileIndex, const std::vector<KeyListEntry>& keys) override;
    DeviceStep ProfileKeyTableStep(int profileIndex) override;
    DeviceStep MacrosStep(const std::vector<int>& macroNumbers) override;
    DeviceStep LightSettingsStep(int profileIndex, int gameIndex, int gameCount, int width, int height) override;
    DeviceStep LightReadStep() override;
    DeviceStep StatusReadStep() override;
    DeviceStep LinkStep() override;
    DeviceStep OpenStep() override;
    bool OpenReadsStatus() const override { return true; }
    void QueueLightRead() override;

    // The mouse's own virtual operations.
    virtual void BuildKeyControls();
    virtual void EffectWave();
    virtual void EffectWaveAlt();
    virtual void EffectWaveForModel();
    virtual void EffectMarqueeForModel();
    virtual void EffectMarquee();
    virtual void EffectMarqueeLayoutA();
    virtual void EffectMarqueeLayoutB();
    virtual void EffectMarqueeLayoutC();

    void SetProfilePaths();
    void SaveProfile();
    std::vector<DpiStageRecord> GetDpiStages() const { return dpiStages; }
    void SetDpiStages(const std::vector<DpiStageRecord>& stages);
    void SetSystemSettings(const MouseSystemSettings& settings);
    MouseSystemSettings GetSystemSettings() const { return systemSettings; }
    std::vector<std::int32_t> GetMacroActionCounts() const { return macroActionCounts; }
    int WriteLightRecord(int profileIndex, MouseSettingsBlock block);
    DeviceStep LightRecordStep(int profileIndex, MouseSettingsBlock block);
    void SetLogoLedIndex(int index) { logoLedIndex = index; }
    int GetLogoLedIndex() const { return logoLedIndex; }
    void SetGameModeName(LPCTSTR name) { gameModeName = name; }
    void SetSensorSync(int on) { sensorSync = on; }
    int GetSensorSync() const { return sensorSync; }
    int GetStageCount() const { return stageCount; }
    // Whether the pages know this sensor stage: they applied it, or it was reported to them since the open.
    bool IsSensorStageKnown(int stage) const { return stage == lastAppliedStage || stage == lastReportedStage; }
    // The worker's first stage check since the open has run and what it found reached the pages (a check
    // that got no answer counts as run).
    bool SensorStageSettled() const {
        const int s = checkedStage.load();
        return s == kStageFailed || (s >= 0 && IsSensorStageKnown(s));
    }

    // Input reports on the wired (kind 2) and receiver (kind 6) interfaces of the input channel.
    void OpenInputReports(const HidInterfaceInfo& row);
    void CloseInputReports(int rowKind);
    void ReopenInputReports(const HidInterfaceInfo& row);
    bool IsInputThreadRunning(int rowKind) const;

    // Steps of the operations above.
    int ReadDeviceSetup();
    void BuildKeyPositionMap();
    int LoadOnboardLightSettings();
    void RefreshPowerStatus();
    // While a wireless mouse's link is down the set-up is retried from a timer: tries left (0 none).
    int PendingSetupTries() const { return setupTriesLeft; }
    // The pause between two link tries (1000 ms unless a test shortens it).
    void SetSetupRetryPeriod(UINT ms) { setupRetryMs = ms; }

    // Settings page.
    void RefreshKeyAssignmentList();
    void SetKeyAssignmentText(int key, const CDuiString& text);
    void UpdateLogoToolTip();
    void SetDpiStageEnabled(int stage, int on);
    // The stage's slider, number and look; a filter-driver mouse's movement scale follows unless only the
    // shown value changes (while the slider is dragged).
    void SetDpiStageValue(int stage, int value, bool applyScale = true);
    int GetDpiSliderValue(int stage);
    int GetDpiEditValue(int stage);
    void SetDpiButtonColor(int stage, DWORD argb);
    int SetStageColorIndex(int stage, int index);
    void SetPollingRateOption(int index);
    int GetPollingRateOption();
    void SetPollingOptionVisible(int index, int show);
    void SetPointerSpeed(int value);
    int GetPointerSpeed();
    void SetPointerPrecision(int on);
    int IsPointerPrecisionChecked();
    void SetScrollSettings(int page, int lines);
    int IsScrollPageChecked();
    int GetScrollSpeed();
    void SetDoubleClickSpeed(int value);
    int GetDoubleClickSpeed();
    int GetDoubleClickMax();
    void SelectSettingsPage(int view);
    static int DpiToSensorCode(int index);
    void OnVendorInputEvent(std::uint16_t code);
    DeviceInfoBlock RefreshDeviceInfo();
    DeviceStep DeviceInfoStep();  // RefreshDeviceInfo
    int MacrosFitDeviceMemory(const std::vector<int>& numbers);
    std::vector<MacroEvent> LoadMacroEvents(int number);
    static std::uint16_t MacroEventToKeyCode(std::uint16_t type, BYTE b);

    // Filter-driver game mode: the key list in the driver tables, keys 13 to 15 in sensor registers,
    // the event threads that run a remapped input's function, and the macro player.
    int CompileKeyAssignments(const std::vector<KeyListEntry>& keys);  // for the group clicked last
    int CompileKeyAssignments(const std::vector<KeyListEntry>& keys, int group);
    void SetSensorOption(int key, int value);
    void ResetGameModeToDefault();
    // The values of keys 13, 14 and 15 the active game mode gives (the PID's defaults where it gives none).
    std::array<int, 3> GameModeSensorOptions();
    void StartMouseFilterThread();
    void StopMouseFilterThread();
    void StartKeyboardFilterThread();
    void StopKeyboardFilterThread();
    void StartHidFilterThread();
    void StopHidFilterThread();
    void StartMacroPlayThread();
    void StopMacroPlayThread();
    bool IsMacroPlayerRunning() const { return macroPlayThread.HasThread(); }
    bool IsEventThreadRunning(int group) const;
    // How long a stop waits for a thread (1000 ms).
    static constexpr DWORD kFilterThreadStopMs = 1000;
    // How often the stage check reads the sensor's stage in filter-driver mode.
    static constexpr DWORD kSensorStageCheckMs = 180;

    // Light engine.
    bool StartLightEffectThread() { StopLightEffectThread(); return StartLightThread(); }
    void StopLightEffectThread() { StopLightThread(1000); }
    void AreaStepBreathing(const std::vector<DeviceLightState>& records, bool reset);
    void AreaStepFlash(const std::vector<DeviceLightState>& records, bool reset);
    void AreaStepSpectrum(const std::vector<DeviceLightState>& records, bool reset);
    void RunLightSequence();
    // One pass of the light loop (what the thread runs after its 1 ms wait).
    void LightPassForTesting() { LightEffectPass(); }

    // State the main window and the tests read.
    const MouseSettingsBlock& GetLastSettingsBlock() const { return lastSettingsBlock; }
    BYTE GetReportedProfile() const { return reportedProfile.load(); }
    BYTE GetReportedStage() const { return lastSettingsBlock[12]; }
    std::array<BYTE, 9> GetLightRecord() const;
    void SetLightRecordMode(BYTE mode, BYTE speed);
    std::vector<KeyListEntry> GetKeyList() const { return keyList; }
    void SetKeyList(const std::vector<KeyListEntry>& keys) { keyList = keys; }
    int KeyPosition(int logicalKey) const;
    const std::array<BYTE, kMouseKeyTableBytes>& GetDeviceKeyTable() const { return deviceKeyTable; }
    CMouseProfiledata& Profile() { return profile; }
    // The port and the injector reach the filter drivers: only the device's worker uses them while the
    // control runs (DriverStep, QueueDriverCalls); the synchronous operations and the tests use them here.
    CSensorRegisterPort& SensorPort() { return sensorPort; }
    CInputInjector& Injector() { return injector; }
    // Calls into the filter drivers, as a step of the device's queue: a driver that stops answering holds
    // up the device's worker, never the window. calls gets the port and the injector on the worker.
    using DriverCalls = std::function<int(CSensorRegisterPort&, CInputInjector&)>;
    DeviceStep DriverStep(DriverCalls calls);
    // The calls as a unit of the device's queue, after what is queued before; done (may be empty) gets
    // their result back on the UI thread. A key replaces a unit of the same key not yet started.
    void QueueDriverCalls(std::string key, DriverCalls calls, std::function<void(int)> done = {});
    int KeyTableStride() const;
    CDuiString GetKeyToolTipTitle(int key) const;

    // Message window of the control (UI thread), posted to by the worker threads.
    HWND MessageWindow() const { return messageWindow; }

protected:
    std::span<const LightModeEntry> LightModeTable() const override;
    DeviceLightState PacingRecord() const override;
    void RunCustomLightSequence() override { RunLightSequence(); }

private:
    // The profile's stages, each DPI as its code.
    std::vector<DpiStageRecord> StoredDpiStages();
    // Filter-driver game mode (mouse_filter_mode.cpp, macro_player.cpp).
    enum class EventSource { Mouse, Keyboard, Hid };
    struct EventThreadState {
        WORD lastStopType = 0;
        bool toggleOff = true;
    };
    int WriteFilterKeyTable(const std::vector<KeyListEntry>& keys, int group);
    int SendDriverTable(int group);
    void StartEventThread(EventSource source);
    void StopEventThread(EventSource source);
    WorkerThreadSlot& EventThreadSlot(EventSource source);
    DWORD GameModeFilterThread(WorkerThreadRecord* record, EventSource source);
    void RunSlotAction(EventSource source, const RemapSlot& slot, bool press, EventThreadState& state, HANDLE stop);
    void StartMacro(EventSource source, const RemapSlot& slot, EventThreadState& state, HANDLE stop);
    DWORD MacroPlayThread(WorkerThreadRecord* record);
    bool PlayMacroPass(const std::vector<MacroEvent>& events, HANDLE stop);
    bool MacroDelay(DWORD ms, HANDLE stop);

    WorkerThreadSlot mouseFilterThread;
    WorkerThreadSlot keyboardFilterThread;
    WorkerThreadSlot hidFilterThread;
    WorkerThreadSlot macroPlayThread;

    LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    void SetupRetryTick();
    int ReadSensorStage();  // a filter-driver mouse's light read: the stage in its sensor register
    int TakeSensorStage(BYTE stage);  // the stage read: reported when the mouse changed it
    // The filter drivers opened anew and the sensor set up; the UI thread's part in apply.
    DeviceStep OpenDriversStep();
    void TakeLightBlock(MouseSettingsBlock block);
    void CloseDriverHandles();
    int ContinueSetupAfterLink();
    // The set-up's reads (askLink: a wireless mouse's link is tested first) and what they give the page.
    DeviceStep SetupStep(bool askLink);
    // A mouse whose device information byte 8 is 1 has 30 keys, whatever byte 5 says.
    void ApplyWideKeyTable();
    void SaveTwentyFourGLight(BYTE value);
    void LoadSpeedTable();
    DWORD InputThreadBody(WorkerThreadRecord* record, int rowKind);
    void StopInputThread(int rowKind);
    void PostToUi(UINT msg, WPARAM wParam, LPARAM lParam);
    CDuiString Translate(const char* id);
    template <class T = CControlUI>
    T* Sub(const char* stem, int n = -1);
    void SetDpiSliderRange();
    bool IsWireless() const { return commandChannel.wireless.load() != 0; }
    USHORT Pid() const { return hidInterface.pid; }
    void MarqueeLayout7(bool forwardFlip, int queueLength, bool layoutC);

    std::vector<std::int32_t> macroActionCounts;
    std::array<BYTE, kMouseKeyTableBytes> deviceKeyTable{};
    std::array<std::atomic<BYTE>, 9> lightRecord{};
    std::atomic<BYTE> reportedProfile{0};
    MouseSettingsBlock lastSettingsBlock{};
    std::vector<KeyListEntry> keyList;
    std::vector<DpiStageRecord> dpiStages;
    MouseSystemSettings systemSettings;
    CMouseProfiledata profile;
    CSensorRegisterPort sensorPort;
    CInputInjector injector;
    WorkerThreadSlot wiredInputThread;
    WorkerThreadSlot receiverInputThread;
    int logoLedIndex = -1;
    CDuiString gameModeName;
    int stageCount = kMouseStageCount;
    int sensorSync = 1;
    std::atomic<int> lastAppliedStage{0};  // both read by the stage check on the worker
    // The sensor stage last reported to the main window (-1 none since the open): a stage is reported once.
    std::atomic<int> lastReportedStage{-1};
    static constexpr int kStageUnchecked = -2, kStageFailed = -1;
    std::atomic<int> checkedStage{kStageUnchecked};  // what the worker's last stage check found
    std::vector<CDeviceKeyButtonUI*> stripLists[2];
    CDeviceKeyButtonUI* logoControl = nullptr;
    CSelectPanelUI* stripPanels[2] = {nullptr, nullptr};
    int justOpened = 0;

    HWND messageWindow = nullptr;
    int setupTriesLeft = 0;
    UINT setupRetryMs = 1000;
    DWORD lastTryTick = 0;
    bool linkTryPending = false;  // a set-up link try waits in the device's queue

    // Custom-light player and area steps.
    DWORD sequenceStart = 0;
    bool playerStarted = false;
    std::int32_t playerTicks = 0;
    std::int32_t playerPhase = 0;
    struct AreaState {
        BYTE breathCounter = 0, breathHue = 0;
        BYTE flashOn = 0, flashHue = 0;
        DWORD flashLast = 0, flashPeriod = 0;
        BYTE spectrumCounter = 0, spectrumThreshold = 0, spectrumHue = 0;
    };
    std::vector<AreaState> areaState;
};

// Messages of the control's own message window (posted by the worker threads, handled on the UI thread).
inline constexpr UINT kMouseMsgLightRead = 0x0401;         // arm the row's light-read timer in 50 ms
inline constexpr UINT kMouseMsgVendorEvent = 0x0402;       // wParam the event code
inline constexpr UINT kMouseMsgTwentyFourG = 0x0403;       // refresh the device information, report its light byte
inline constexpr UINT kMouseMsgSensorStage = 0x0404;       // wParam the stage the sensor register holds
inline constexpr UINT_PTR kMouseTimerSetupRetry = 1;

template <class T>
T* CKorvaneMouseDevice::Sub(const char* stem, int n) {
    CPaintManagerUI* pm = GetManager();
    if (!pm) return nullptr;
    char name[96];
    if (n >= 0) std::snprintf(name, sizeof name, "%s%d", stem, n);
    else std::snprintf(name, sizeof name, "%s", stem);
    return static_cast<T*>(pm->FindSubControlByName(this, name));
}
