// CKorvaneUSBDevice: the base of the device controls. One control is at once the picture of a product
// (its key and LED buttons), the state of that product and the object through which every operation on
// it goes. The list row that owns it (CDeviceOptionUI) calls its operations from its timers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "device_io/command_channel.h"
#include "device_io/device_tables.h"
#include "device_io/json_file.h"
#include "device_io/profile_types.h"
#include "devices/device_queue.h"
#include "devices/led_colors.h"
#include "devices/light_frame_sender.h"
#include "platform/duilib/UIlib.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

class CDeviceOptionUI;
class CDeviceKeyButtonUI;
class CSelectPanelUI;
class CMpDevicePowerUI;

using DeviceInfoBlock = std::array<BYTE, kDeviceInfoSize>;

inline constexpr int kReactiveLedCount = 126;
inline constexpr int kLedQueueLength = 23;

class CKorvaneUSBDevice : public CHorizontalLayoutUI {
public:
    DUI_DECLARE_DYNCREATE(CKorvaneUSBDevice);

    CKorvaneUSBDevice();
    ~CKorvaneUSBDevice() override;

    LPCTSTR GetClass() const override;

    // Operations every device control has, in this order after the library's own.
    virtual int BindKeyControls();
    virtual int LoadFromProfile();
    virtual void EffectBreathing();
    virtual void EffectBreathingFourColors();
    virtual void EffectStatic();
    virtual void EffectSpectrum();
    virtual void EffectFlash();
    virtual void EffectFlashFourColors();
    virtual void EffectOff();
    virtual void RenderLightFrame();
    virtual void SetLedColor(int index, LedColor colour);
    virtual LedColor GetLedColor(int index);
    // Every LED takes one colour (the light synchronisation's steps).
    void FillLeds(LedColor c);
    virtual void OnDeviceOpened();
    // The device went away (its queue dropped): the threads and handles it needed while open are given
    // back; its next open starts them again.
    virtual void OnDeviceGone();
    virtual int ReadLightSettings();
    virtual void ReadDeviceStatus();
    virtual int LoadUserConfig();
    virtual void RefreshSettingsPage();
    virtual void ResetToDefault();
    virtual int WriteKeyTable(int profileIndex, const std::vector<KeyListEntry>& keys);
    virtual int ApplyProfileKeyTable(int profileIndex);
    virtual int WriteMacros(const std::vector<int>& macroNumbers);
    virtual int WriteLightSettings(int profileIndex, int a, int b, int c, int d);
    virtual int SetLightMode(int mode);
    virtual void LoadMacroAndLightNames();
    virtual void DecayLedLevel(std::uint8_t led, std::uint8_t mode);
    virtual void TriggerQueuedLeds();
    virtual void RotateLedQueue(std::uint8_t forward, int n);
    virtual void ResetLedLevels();
    virtual int BeginDeviceWrite();
    virtual int EndDeviceWrite();
    virtual int IsLinkReady();
    virtual void SetFilterDriverMode(int on);

    // The device operations as steps of the device's queue (device_queue.h): what goes to the device, taken
    // now from the control's state, and what the answer changes in the control. The pages, the game modes
    // and the row's timers hand these to Queue(); each synchronous operation above runs its own step on the
    // calling thread. A filter-driver mouse's steps talk to the filter drivers, not to the queue's channel,
    // and go through the queue all the same: a driver may stop answering too.
    virtual DeviceStep KeyTableStep(int profileIndex, const std::vector<KeyListEntry>& keys);
    virtual DeviceStep ProfileKeyTableStep(int profileIndex);
    virtual DeviceStep MacrosStep(const std::vector<int>& macroNumbers);
    virtual DeviceStep LightSettingsStep(int profileIndex, int a, int b, int c, int d);
    virtual DeviceStep LightReadStep();   // ReadLightSettings
    virtual DeviceStep StatusReadStep();  // ReadDeviceStatus
    virtual DeviceStep LinkStep();        // IsLinkReady: its transfer gives 1 while the link stands
    // OnDeviceOpened: the open's reads and all that follows them but a status read, which the caller makes
    // when OpenReadsStatus says so.
    virtual DeviceStep OpenStep();
    virtual bool OpenReadsStatus() const { return false; }
    // inner between the begin and end of a device write (BeginDeviceWrite, EndDeviceWrite), as one step.
    DeviceStep DeviceWriteStep(DeviceStep inner);

    // Every transfer that the UI thread starts on this device goes through its queue.
    CDeviceQueue& Queue() { return deviceQueue; }
    // The step as a unit of the queue; done on the UI thread.
    void QueueStep(std::string key, DeviceStep step, std::function<void(const DeviceWorkResult&)> done = {});
    // The row's reads: the light settings, the status, and a link test whose done learns whether it stands.
    virtual void QueueLightRead();
    void QueueStatusRead();
    void QueueLinkTest(std::function<void(bool ready)> done);
    // OnDeviceOpened through the queue; done runs once the open is complete.
    void QueueOpen(std::function<void()> done = {});

    // Set-up, in the order the main window calls them.
    void SetPageXmlName(LPCTSTR name) { pageXmlName = name; }
    void SetMainWindow(HWND hwnd) { mainWindow = hwnd; }
    void SetKeyCount(int n);
    void SetLedCount(int n);
    void SetDeviceIndex(int index) { deviceIndex = index; }
    void SetPowerIndicator(int on);
    void SetOnboardProfileMode(int on) { onboardProfileMode = on; }
    void SetProfileName(LPCTSTR name) { profileName = name; }
    void SetPowerControl(CMpDevicePowerUI* control);
    void SetHidInterface(const HidInterfaceInfo& row);
    void SetConfigName(LPCTSTR name) { configName = name; }

    HWND GetMainWindow() const { return mainWindow; }
    int GetKeyCount() const { return keyCount; }
    int GetLedCount() const { return ledCount; }
    int GetDeviceIndex() const { return deviceIndex; }
    int GetDeviceKind() const { return kind; }
    int GetSubKind() const { return subKind; }
    CSelectPanelUI* GetSelectPanel() const { return selectPanel; }
    CDeviceOptionUI* GetOwnerOption() const { return ownerRow.load(); }
    CMpDevicePowerUI* GetPowerControl() const { return powerControl; }
    int HasPowerIndicator() const { return powerIndicator; }
    int IsOnboardProfileMode() const { return onboardProfileMode; }
    int IsFilterDriverMode() const { return filterDriverMode; }
    int IsLightSettingsRead() const { return lightSettingsRead; }
    int IsLightControl() const { return lightControl.load(); }
    int IsWindowHover() const { return windowHover.load(); }
    int IsStatusPollPaused() const { return statusPollPaused; }
    LPCTSTR GetPageXmlName() const { return pageXmlName; }
    LPCTSTR GetProfileName() const { return profileName; }
    LPCTSTR GetConfigName() const { return configName; }

    void SetDeviceKind(int deviceKind, int deviceSubKind);
    void SetSubKind(int deviceSubKind);
    void SetLightState(const DeviceLightState& state);
    DeviceLightState GetLightState() const;
    void SetDefaultColor(std::uint32_t argb) { defaultColor = argb; }
    std::uint32_t GetDefaultColor() const { return defaultColor; }
    void SetLightSettingsRead(int read) { lightSettingsRead = read; }
    void SetGameModeSlot(int slot) { gameModeSlot = slot; }
    // Group (0 to 3) of the key last clicked on the picture.
    void SetClickedKeyGroup(int group) { clickedKeyGroup = group; }
    int GetClickedKeyGroup() const { return clickedKeyGroup; }
    int GetGameModeSlot() const { return gameModeSlot; }
    void SetLightControl(int on);
    void SetWindowHover(int on) { windowHover = on; }
    void SetOwnerOption(CDeviceOptionUI* row) { ownerRow = row; }
    void SetStatusPollPaused(int paused);
    HidInterfaceInfo GetHidInterface() const { return hidInterface; }
    std::string PidText() const;  // the product id as four hex digits, for thread names
    DeviceInfoBlock GetDeviceInfo() const { return deviceInfo; }

    static CDuiString GetDefaultDataFolder();
    static CDuiString GetDefaultGamePath();
    static CDuiString GetDefault7604GamePath();
    static CDuiString GetUserDataFolder();

    static std::uint8_t NextEffectStep(std::uint8_t forward, std::uint8_t count, std::uint8_t value, std::uint8_t step);

    CDeviceCommandChannel& CommandChannel() { return commandChannel; }
    CDeviceCommandChannel& InputChannel() { return inputChannel; }
    CLightFrameSender& FrameSender() { return frameSender; }

    // Speed table: row = effect group, column = speed; an entry outside the table is never due.
    void SetSpeedTable(std::vector<std::vector<std::int32_t>> table) { speedTable = std::move(table); }
    std::uint32_t SpeedTicks(unsigned row, unsigned speed) const;

    CDeviceKeyButtonUI* GetKeyControl(int i) const;
    CDeviceKeyButtonUI* GetLedControl(int i) const;
    std::uint8_t GetLedLevel(int led) const { return led >= 0 && led < kReactiveLedCount ? ledLevels[led] : 0; }
    void SetLedLevel(int led, std::uint8_t level) { if (led >= 0 && led < kReactiveLedCount) ledLevels[led] = level; }
    std::uint8_t GetLedQueueEntry(int i) const { return i >= 0 && i < kLedQueueLength ? ledQueue[i] : 0; }
    void SetLedQueueEntry(int i, std::uint8_t v) { if (i >= 0 && i < kLedQueueLength) ledQueue[i] = v; }
    std::uint8_t GetEffectStep() const { return effectStep; }
    std::uint8_t GetFlashPhase() const { return flashPhase; }

    void SetCustomLedColor(int index, LedColor colour);
    LedColor GetCustomLedColor(int index) const;
    // Area records are replaced as a whole under the area lock.
    void SetAreaRecords(const std::vector<DeviceLightState>& records);
    std::vector<DeviceLightState> GetAreaRecords();

    // Custom-light steps: one step of a custom light (its mode, brightness level, direction, multicolour
    // flag and colour) at phase q, written to every LED colour of the control. Called on the light thread.
    void SequenceStepWave(const DeviceLightState& step, std::uint8_t q);
    void SequenceStepBreathing(const DeviceLightState& step, std::uint8_t q);
    void SequenceStepStatic(const DeviceLightState& step, std::uint8_t q);
    void SequenceStepSpectrum(const DeviceLightState& step, std::uint8_t q);
    // Toggles by the speed of the control's light state, not the step's own.
    void SequenceStepFlash(const DeviceLightState& step, std::uint8_t q);

    // The light-effect thread every subclass with software effects runs (see the .cpp for its loop).
    bool StartLightThread();
    // Cooperative: sets the stop event, waits up to ms, and joins a thread that has not ended by then.
    void StopLightThread(DWORD ms = 1000);
    // Started and not stopped: the thread runs, or it ended on a held frame and what wakes it starts it again.
    bool IsLightThreadRunning() const { return lightThreadWanted.load(); }
    // The light thread holds a fixed frame that no pass changes until the light state does: a render
    // gives what the last one gave (but for what the pages change on the picture, seen within the
    // keep-alive's second).
    bool FrameHeld() const;
    // What a step reads changed outside SetLightState (a record of the subclass's own, the area records):
    // a light thread that ended on a held frame starts again and looks.
    void WakeLightThread();
    // The light thread's wait between wakes, and the most 1 ms passes one wake makes up.
    static constexpr DWORD kLightWaitMs = 16;
    static constexpr DWORD kMaxCatchUpPasses = 64;
    // How long an input thread whose interface is closed sleeps on its stop event between checks.
    static constexpr DWORD kClosedInputWaitMs = 100;

protected:
    // A control without a page has no keys or LEDs: forgets them and says so.
    bool ForgetKeyControlsWithoutPage();

    // One entry of a subclass's light mode table: a mode, the speed-table row that paces it and its step.
    struct LightModeEntry {
        std::uint8_t mode;
        std::uint8_t speedRow;
        void (CKorvaneUSBDevice::*effect)();
        std::uint8_t countAfter = 0;  // where the tick count starts again after the step
    };
    virtual std::span<const LightModeEntry> LightModeTable() const { return {}; }
    // The mode and speed that select the step: the light state unless a subclass keeps another record.
    virtual DeviceLightState PacingRecord() const { return GetLightState(); }
    // Runs on every pass for a mode the table does not list.
    virtual void RunCustomLightSequence() {}
    // One 1 ms pass of the light loop, channel open and not light-synchronised, at tick now.
    void LightEffectPass() { LightEffectPassAt(GetTickCount()); }
    void LightEffectPassAt(DWORD now);
    // One wake of the light thread: every 1 ms pass since the last wake (at least one, at most
    // kMaxCatchUpPasses), so that the steps keep their pace while the thread sleeps kLightWaitMs between
    // wakes. A subclass adds its own work around the passes.
    virtual void LightPass();
    // How long the light thread waits between wakes: up to the millisecond before the row's next render
    // of the frame (the frame is read only then), and kLightWaitMs when no render is known. While the
    // channel is closed, or once the step of a fixed-colour mode (static, off) has written the frame and
    // no area effect or light sync is on, no pass can change the frame: the thread waits for its stop or
    // its wake (INFINITE), and on a held frame it ends instead; before that step has run it waits
    // kMaxCatchUpPasses. An auto-reset event ends the wait early; a new light state and WakeLightThread set it.
    virtual DWORD LightWaitMs() const;
    virtual HANDLE LightWakeEvent() const { return lightWake; }
    // After the wake event was set: a thread that ended on its held frame starts again (any thread may call).
    void ResumeLightThread();
    // Whether the step the pacing record selects writes fixed colours.
    bool FixedColourMode() const;
    int FixedFrameState() const;
    static bool IsFixedColourStep(const LightModeEntry& entry);
    // A pass ran the step of a fixed-colour mode: the frame holds it until the light state changes.
    void NoteFixedStep(unsigned lightGeneration) { fixedStepGeneration.store(lightGeneration + 1); }
    // Changes of what the steps read (SetLightState, WakeLightThread); a pass takes it before its record.
    unsigned LightGeneration() const { return lightGeneration.load(); }

public:
    // The row's poll renders the frame next at tick `at` and then every `period` ms (0: no render due).
    void SetNextRender(DWORD at, DWORD period) {
        nextRenderTick.store(at, std::memory_order_relaxed);
        renderPeriod.store(period, std::memory_order_relaxed);
    }

protected:
    // The brightness alpha of the state, its level checked against the table.
    static std::uint8_t BrightnessOf(const DeviceLightState& s);
    void StoreColorIndex(std::uint8_t index);

    CDeviceCommandChannel commandChannel;
    CDeviceCommandChannel inputChannel;
    std::vector<std::vector<std::int32_t>> speedTable;
    int clickedKeyGroup = 0;
    CSelectPanelUI* selectPanel = nullptr;
    std::atomic<CDeviceOptionUI*> ownerRow{nullptr};
    CMpDevicePowerUI* powerControl = nullptr;
    CDuiString pageXmlName;
    HWND mainWindow = nullptr;
    CDuiString profileName;
    CDuiString configName;
    int kind = 0;
    int subKind = 0;
    int keyCount = 0;
    int ledCount = 0;
    int deviceIndex = -1;
    int onboardProfileMode = 0;
    int filterDriverMode = 0;
    int lightSettingsRead = 0;
    int gameModeSlot = 0;
    std::vector<CDeviceKeyButtonUI*> keyControls;
    std::vector<CDeviceKeyButtonUI*> ledControls;
    std::map<int, int> keyPositionMap;
    std::map<int, int> keyLedMap;
    LedColorArray ledColors;
    LedColorArray customLedColors;
    LedColorArray displayColors;
    DeviceLightState lightState;
    CJsonFile jsonFile;
    CCriticalSection effectListLock;
    CCriticalSection areaLock;
    std::vector<LightEffectStep> effectList;
    std::vector<DeviceLightState> areaRecords;
    int effectListPosition = 0;
    int effectListCount = 0;
    std::atomic<int> lightControl{1};
    std::atomic<int> windowHover{1};
    std::uint8_t effectStep = 0;
    std::uint8_t flashPhase = 0;
    std::uint32_t lastToggleTick = 0;
    // State of SequenceStepFlash.
    std::uint8_t sequenceFlashOn = 0;
    std::uint32_t sequenceFlashLastToggle = 0;
    std::uint8_t sequenceFlashWheel = 0;
    std::uint32_t defaultColor = 0xFF0099FF;
    std::array<std::uint8_t, kReactiveLedCount> ledLevels{};
    std::array<std::uint8_t, kReactiveLedCount> keyEffectState{};
    std::array<std::uint8_t, kLedQueueLength> ledQueue{};
    std::vector<CDuiString> areaLightNames;
    std::vector<CDuiString> builtInLightNames;
    std::vector<CDuiString> customLightNames;
    std::vector<CDuiString> macroNames;
    DeviceInfoBlock deviceInfo{};
    int powerIndicator = 0;
    int statusPollPaused = 1;
    HidInterfaceInfo hidInterface;

private:
    DWORD LightThreadBody(WorkerThreadRecord* record);

    mutable std::mutex lightStateMutex;  // the light state is read by the light thread
    HANDLE lightWake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<unsigned> lightGeneration{0};
    std::atomic<unsigned> fixedStepGeneration{0};  // lightGeneration + 1 of the last fixed step; 0 none
    std::atomic<DWORD> nextRenderTick{0};
    std::atomic<DWORD> renderPeriod{0};
    WorkerThreadSlot lightThread;
    // A held frame needs no thread: the thread ends and the next wake starts another. The mutex orders an
    // end against a wake, and a restart against another; the slot is touched under it once started.
    std::mutex lightThreadMutex;
    std::atomic<bool> lightThreadWanted{false};
    bool lightThreadEnded = false;  // under lightThreadMutex
    DWORD lightLastTick = 0;
    DWORD lightCount = 0;
    DWORD lightPassTick = 0;
    bool lightPacingStarted = false;
    // Streams the frames the poll timer renders; declared last so that it stops before the channel goes.
    CLightFrameSender frameSender{commandChannel};

protected:
    // The device's queue; stopped first of all when the control goes.
    CDeviceQueue deviceQueue{"device"};
};
