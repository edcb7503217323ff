// CKorvaneKeyboardDevice: the device control of a keyboard. Its picture has 126 key buttons that are also
// its LED buttons; it reads the keyboard's key tables on open and matches them against the program's key
// numbering, writes key assignments, macros and the per-slot light and keyboard record, keeps the page's
// keyboard options and key captions, and runs the keyboard's light effects and input-report listener.
//
// Threads: the UI thread runs every operation but the light passes and the report reads. The light thread
// owns the pattern state while it steps; the UI thread's resets take the same lock. Key events from the
// input-report thread reach the light thread through a queue, and the input-report thread asks the UI
// thread to arm the row's light-read timer instead of arming it itself.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device_io/profile_data.h"
#include "devices/key_table.h"
#include "devices/keyboard_key_codes.h"
#include "devices/korvane_usb_device.h"

class QObject;

// The keyboard's 26-byte record of one game-mode slot in its settings memory.
inline constexpr int kKeyboardSettingsBlockSize = 26;
using KeyboardSettingsBlock = std::array<std::uint8_t, kKeyboardSettingsBlockSize>;

// Pacing tables of the keyboard lighting beside the shared one: 16 rows of 15 speeds.
using KeyboardSpeedRows = std::array<std::array<std::uint8_t, 15>, 16>;
extern const KeyboardSpeedRows KeyboardSpeedTableA;  // PIDs 0x1205, 0x1268, 0x1269, 0x1278
extern const KeyboardSpeedRows KeyboardSpeedTableB;  // PID 0x1296

class CKorvaneKeyboardDevice : public CKorvaneUSBDevice {
public:
    DUI_DECLARE_DYNCREATE(CKorvaneKeyboardDevice);

    static constexpr int kLeds = kKeyboardLogicalKeys;
    static constexpr std::uint8_t kNoPosition = 255;
    static constexpr int kFrameBytes = 512;
    static constexpr int kStreamBytes = 3 * kLeds;
    static constexpr int kPlaneBytes = 23;
    static constexpr int kKeyEventQueueLength = 64;

    CKorvaneKeyboardDevice();
    ~CKorvaneKeyboardDevice() override;

    LPCTSTR GetClass() const override;
    LPVOID GetInterface(LPCTSTR pstrName) override;

    // Base operations.
    int BindKeyControls() override;
    int LoadFromProfile() override;
    void RenderLightFrame() override;
    void OnDeviceOpened() override;
    int ReadLightSettings() override;
    void ReadDeviceStatus() override;
    int LoadUserConfig() override;
    void RefreshSettingsPage() override;
    void ResetToDefault() override;
    int WriteKeyTable(int profileIndex, const std::vector<KeyListEntry>& keys) override;
    int ApplyProfileKeyTable(int profileIndex) override;
    int WriteMacros(const std::vector<int>& macroNumbers) override;
    int WriteLightSettings(int profileIndex, int activeSlot, int, int, int) override;
    void LoadMacroAndLightNames() override;
    DeviceStep KeyTableStep(int profileIndex, const std::vector<KeyListEntry>& keys) override;
    DeviceStep ProfileKeyTableStep(int profileIndex) override;
    DeviceStep MacrosStep(const std::vector<int>& macroNumbers) override;
    DeviceStep LightSettingsStep(int profileIndex, int activeSlot, int, int, int) override;
    DeviceStep LightReadStep() override;
    DeviceStep StatusReadStep() override;
    DeviceStep OpenStep() override;

    // The keyboard's own operations, in this order; the patterns run with the pattern lock held.
    virtual void BuildKeyControls();
    virtual void ResetEffectState();
    virtual void MarkRippleLeds();
    virtual void SpreadRipple();
    virtual void OnDeviceKeyEvent(int code, int action);
    virtual void DispatchKeyEffect(std::uint8_t led, int action);
    virtual void EffectColumnWave();
    virtual void EffectStaticRainbow();
    virtual void EffectRowWave();
    virtual void StartRipple(std::uint8_t led, int action);
    virtual void EffectRipple();
    virtual void EffectPatternSweep();
    virtual void OnKeyHoldEvent(std::uint8_t led, int action);
    virtual void EffectKeyFade();
    virtual void OnKeyGlowEvent(std::uint8_t led, int action);
    virtual int HasPressedNeighbour(int column, int row, std::uint8_t excluded);
    virtual void InitRainbowHues();
    virtual void EffectRainbowCycle();
    virtual void SeedAutoRipple();
    virtual void EffectAutoRipple();
    virtual void EffectScriptedSequence();

    // Profile, settings and device writes.
    CKeyboardProfiledata& Profile() { return profile; }
    void SetProfilePaths();
    int SaveProfile();
    void SetSystemSettings(const KeyboardSystemSettings& settings);
    KeyboardSystemSettings GetSystemSettings() const { return systemSettings; }
    std::vector<KeyListEntry> GetKeyList() const { return keyList; }
    // Results: 1 sent, 0 nothing sent (channel closed), a negative code when a transfer failed.
    int WriteLightRecord(int profileIndex, KeyboardSettingsBlock block);
    DeviceStep LightRecordStep(int profileIndex, KeyboardSettingsBlock block);
    int MacrosFitDeviceMemory(const std::vector<int>& macroNumbers);
    void BindKeyControlsForLayout(int layout);
    void ReadKeyTables();
    DeviceStep KeyTablesStep();  // ReadKeyTables
    void BuildKeyLedMap();
    // Keys the factory codes left without a position, found by the codes `keys` gives them (slot 0's).
    void PlaceKeysByCode(const std::vector<KeyListEntry>& keys);
    int LoadOnboardLightSettings();
    void RefreshPowerStatus();

    // The page.
    void RefreshKeyCaptions();
    void SetKeyCaption(int key, const CDuiString& caption);
    // The caption of one assignment, empty when it has none.
    CDuiString CaptionOf(const KeyListEntry& entry);
    void SetPollingRateOption(int index);
    void SetWinLockOption(bool on);
    void SetWFlagOption(bool on);
    void SetKey6FlagOption(bool on);
    bool IsWinLockSelected();
    bool IsWFlagSelected();
    bool IsKey6FlagSelected();
    void SetRepeatRate(int value);
    int GetRepeatRate();
    void SetRepeatDelayOption(int index);
    int GetRepeatDelayOption();
    void UpdateRepeatDelayLabel(int index);
    void EnableRepeatInput(bool on);
    void ClearRepeatInput();
    void SetRepeatInputTip();
    std::vector<CDuiString> GetMacroNames() const { return macroNames; }

    // Light engine.
    void StartLightEffectThread();
    void StopLightEffectThread();
    void RunLightSequence();
    void RunAreaEffects();
    void AreaStepBreathing(const DeviceLightState& record, std::uint8_t led);
    void AreaStepStatic(const DeviceLightState& record, std::uint8_t led);
    void AreaStepFlash(const DeviceLightState& record, std::uint8_t led);
    void AreaStepSpectrum(const DeviceLightState& record, std::uint8_t led);
    void AreaStepOff(const DeviceLightState& record, std::uint8_t led);
    void ClearAreaEffectState();
    // One wake of the light thread: the queued key events, then every 1 ms pass since the last wake (at
    // least one, at most kMaxCatchUpPasses), each with the mode's step when due or the custom light, and
    // the area effects. The thread sleeps kLightWaitMs between wakes and wakes at once for a key event.
    void LightPass() override;

    // Input reports.
    void OpenInputReports(const std::string& path);
    void CloseInputReports();
    void StartInputReportThread();
    void StopInputReportThread();
    bool IsInputReportThreadRunning() const { return inputThread.HasThread(); }
    // Hands a device key event (code, action 1 press or 2 release) to the light thread; false when the
    // queue is full and the event is dropped.
    bool QueueKeyEvent(int code, int action);
    // The first usage of one input report, as the input-report thread handles it.
    void HandleInputUsage(unsigned usage);

    // State the tests and the page read.
    std::uint8_t GetOnboardMode() const { return OnboardRecord().mode; }
    DeviceLightState OnboardRecord() const;
    std::uint8_t KeyPosition(int logicalKey) const;
    std::uint8_t KeyFramePosition(int logicalKey) const;
    const key_table::Table& DeviceKeyTable() const { return deviceKeyTable; }
    const key_table::Table& KeyByteTable() const { return keyByteTable; }
    int GetActiveProfile() const { return activeProfile; }
    std::uint8_t GetLedHue(int led) const { return led >= 0 && led < kLeds ? keyEffectState[led] : 0; }
    std::uint8_t GetHoldState(int led) const { return led >= 0 && led < kLeds ? holdStates[led] : 0; }
    std::uint8_t GetPressedFlag(int led) const { return led >= 0 && led < kLeds ? pressedFlags[led] : 0; }
    std::uint8_t GetRipplePhase() const { return ripplePhase; }
    std::uint8_t GetPlane(int plane, int column) const;
    void SetPlane(int plane, int column, std::uint8_t bits);
    LedColor GetDisplayColor(int led) const;
    std::uint32_t LightReadRequests() const { return lightReadRequests.load(); }
    // The last frame RenderLightFrame built.
    std::array<std::uint8_t, kFrameBytes> LastFrame() const;
    // Test seam: the pseudo-random hues of the ripples start from this seed.
    void SeedRandom(std::uint32_t seed) { randomState = seed ? seed : 1; }

protected:
    std::span<const LightModeEntry> LightModeTable() const override;
    DeviceLightState PacingRecord() const override;
    void RunCustomLightSequence() override { RunLightSequence(); }
    HANDLE LightWakeEvent() const override { return keyWakeEvent; }

private:
    struct KeyEvent {
        std::int16_t code;
        std::int8_t action;
    };

    void EffectNone() {}
    void OnePass();
    void SetOnboardRecord(const DeviceLightState& s);
    // Resets and seeds the patterns for a mode, under the pattern lock.
    void ResetPatternsFor(std::uint8_t mode, bool changed);
    void DrainKeyEvents();
    void ColourByLevel(int led, const DeviceLightState& s);
    std::uint8_t RandomHue();
    bool CellOf(std::uint8_t led, int& column, int& row) const;
    std::uint32_t KeyboardSpeedTicks(unsigned row, unsigned speed) const;
    void AppendSpeedTable();
    void BindButtons(CContainerUI* container);
    DWORD InputReportThread(WorkerThreadRecord* record);
    void ArmLightReadTimer();
    CControlUI* PageControl(CControlUI*& slot, const char* name);
    COptionUI* PageOption(COptionUI*& slot, CDuiString& slotName, const char* prefix, int n);
    CDuiString LanguageText(const char* id);
    bool Batched() const { return hidInterface.pid == 0x1269 || hidInterface.pid == 0x1278; }
    void TakeLightRecord(KeyboardSettingsBlock record);

    key_table::Table deviceKeyTable{};
    key_table::Table keyByteTable{};
    int tableKeyCount = 0;
    int activeProfile = 0;
    std::atomic<std::uint64_t> onboardRecord{0};
    std::vector<KeyListEntry> keyList;
    KeyboardSystemSettings systemSettings;
    CKeyboardProfiledata profile;
    // Read by the light thread, rebuilt by the UI thread: one byte each, never torn.
    std::array<std::atomic<std::uint8_t>, kLeds> positionOf{};
    std::array<std::atomic<std::uint8_t>, kLeds> framePositionOf{};

    // Page controls, found on first use.
    COptionUI* pollingRateOption = nullptr;
    CDuiString pollingRateOptionName;
    CControlUI* repeatRateSlider = nullptr;
    CControlUI* winLockOption = nullptr;
    CControlUI* wFlagOption = nullptr;
    CControlUI* key6FlagOption = nullptr;
    COptionUI* repeatDelayOption = nullptr;
    CDuiString repeatDelayOptionName;
    CControlUI* repeatDelayLabel = nullptr;
    CControlUI* repeatInput = nullptr;
    CControlUI* resetRepeatButton = nullptr;

    // Pattern state (levels and hues are the base's ledLevels and keyEffectState).
    mutable std::mutex patternMutex;
    std::uint8_t ripplePhase = 0;
    std::array<std::array<std::uint8_t, kPlaneBytes>, 4> planes{};  // A, B, C, D
    std::array<std::uint8_t, kLeds> holdStates{};
    std::array<std::uint8_t, kLeds> pressedFlags{};
    std::uint8_t scriptedHue = 0;
    std::uint32_t randomState = 0x2545F491;

    // Pacing of the passes: the tick of the last pass, of the last counted tick, and the count.
    bool pacingStarted = false;
    DWORD passTick = 0;
    DWORD countTick = 0;
    std::uint32_t tickCount = 0;

    HANDLE keyWakeEvent = nullptr;  // auto-reset: a key event waits
    std::mutex keyQueueMutex;
    std::array<KeyEvent, kKeyEventQueueLength> keyQueue{};
    int keyQueueHead = 0;
    int keyQueueCount = 0;

    // Custom-light player.
    DeviceLightState stepCopy;
    std::int32_t stepDuration = 0;
    std::uint32_t stepStart = 0;
    bool playerStarted = false;
    std::int32_t playerTicks = 0;
    std::int32_t playerPhase = 0;

    // Area effects, one entry per LED.
    std::array<std::uint8_t, kLeds> areaHue{};
    std::array<std::uint8_t, kLeds> areaCounter{};
    std::array<std::uint8_t, kLeds> areaPhase{};
    std::array<std::uint8_t, kLeds> areaOn{};
    std::array<std::uint32_t, kLeds> areaLastToggle{};

    mutable std::mutex frameMutex;
    std::array<std::uint8_t, kFrameBytes> lastFrame{};

    WorkerThreadSlot inputThread;
    std::atomic<std::uint32_t> lightReadRequests{0};
    // Lives on the UI thread; calls queued to it are dropped once it is gone.
    std::unique_ptr<QObject> uiContext;
};
