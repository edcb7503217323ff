// CKorvaneMousePadDevice: the device control of an RGB mouse pad (a ring of LEDs, no keys). It keeps one
// 21-byte light record per profile in the pad's settings memory, runs the ring's software effects on its
// light thread and listens to the pad's input reports, which say that the pad's own light settings changed.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "device_io/profile_data.h"
#include "devices/korvane_usb_device.h"
#include "devices/light_tables.h"

inline constexpr int kPadLightRecordSize = 21;
using PadLightRecord = std::array<std::uint8_t, kPadLightRecordSize>;

class CKorvaneMousePadDevice : public CKorvaneUSBDevice {
public:
    DUI_DECLARE_DYNCREATE(CKorvaneMousePadDevice);

    CKorvaneMousePadDevice();
    ~CKorvaneMousePadDevice() override;

    // The base operations the pad replaces.
    int BindKeyControls() override;
    int LoadFromProfile() override;
    void OnDeviceOpened() override;
    int ReadLightSettings() override;
    void ReadDeviceStatus() override {}
    int LoadUserConfig() override;
    void RefreshSettingsPage() override;
    void ResetToDefault() override;
    int WriteLightSettings(int profileIndex, int value, int b, int c, int d) override;
    void LoadMacroAndLightNames() override;
    void TriggerQueuedLeds() override;
    DeviceStep LightSettingsStep(int profileIndex, int value, int b, int c, int d) override;
    DeviceStep LightReadStep() override;
    DeviceStep OpenStep() override;

    // The pad's own effects, after the base's operations.
    virtual void BuildKeyControls();
    virtual void EffectWave();
    virtual void EffectMarquee();
    virtual void EffectMarqueeAll();

    void SetProfilePaths();
    bool SaveProfile();
    int ReadDeviceInfoOnOpen();
    DeviceStep DeviceInfoStep();  // ReadDeviceInfoOnOpen
    // Reads the active profile's record from the pad; 1, or 0 when a wireless link does not answer.
    int LoadOnboardLightSettings(int* profileIndex);
    // 1 when the record was sent, 0 when the channel is closed (nothing sent), a negative channel code when a
    // transfer failed.
    int WriteLightRecord(int profileIndex, const PadLightRecord& record);
    DeviceStep LightRecordStep(int profileIndex, const PadLightRecord& record);
    void OpenInputReports(const std::string& path);
    void CloseInputReports();
    bool StartLightEffectThread();
    void StopLightEffectThread();
    void ShiftLedQueue(int n, std::uint8_t forward);
    void RunLightSequence();

    CBasicProfiledata& Profile() { return profile; }
    PadLightRecord GetLightRecord() const;
    std::uint8_t GetMarqueeCounter() const { return marqueeCounter; }
    const std::vector<CDuiString>& GetBuiltInLightNames() const { return builtInLightNames; }
    const std::vector<CDuiString>& GetAreaLightNames() const { return areaLightNames; }
    const std::vector<CDuiString>& GetCustomLightNames() const { return customLightNames; }
    bool IsInputThreadRunning() const { return inputThread.HasThread(); }

protected:
    std::span<const LightModeEntry> LightModeTable() const override;
    DeviceLightState PacingRecord() const override;
    void RunCustomLightSequence() override { RunLightSequence(); }

private:
    DWORD InputThreadBody(WorkerThreadRecord* record);
    void SetRecordByte(int i, std::uint8_t v);
    void TakeLightRecord(PadLightRecord read);
    // One colour per marquee LED: the wheel when multicolour, else the state's colour; an LED keeps its own
    // colour while the start level is lit.
    light::Rgb MarqueeColour(const DeviceLightState& s, int firstLed);
    void StepStatic(const DeviceLightState& step);
    void StepWave(const DeviceLightState& step, std::uint8_t phase);
    void StepSpectrum(const DeviceLightState& step, std::uint8_t phase);

    mutable std::mutex recordMutex;  // the light thread reads the mode and speed
    PadLightRecord lightRecord{};
    CBasicProfiledata profile;
    std::uint8_t marqueeCounter = 0;
    WorkerThreadSlot inputThread;

    // The custom light's state, kept across steps and lights.
    DeviceLightState sequenceStep;
    std::uint32_t sequenceTime = 0;
    std::uint32_t sequenceCounter = 0;
    std::uint8_t sequencePhase = 0;
    std::uint8_t sequenceColorIndex = 0;
    DWORD sequenceStepStart = 0;
    bool sequenceStarted = false;
    bool padFlashOn = false;
    DWORD padFlashToggle = 0;
    std::uint8_t padFlashWheel = 0;
};
