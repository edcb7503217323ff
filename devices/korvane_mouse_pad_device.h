// CKorvaneMousePadDevice: the device control of an RGB mouse pad (a ring of LEDs, no keys). It keeps one
// 21-byte light record per profile in the pad's settings memory, runs the ring's software effects on its
// light thread and listens to the pad's input reports, which say that the pad's own light settings changed.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "device_io/profile_data.h"
#include "devices/light_tables.h"
#include "devices/pad_light_device.h"

inline constexpr int kPadLightRecordSize = 21;
using PadLightRecord = std::array<std::uint8_t, kPadLightRecordSize>;

class CKorvaneMousePadDevice : public CKorvanePadLightDevice {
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
    void BuildKeyControls() override;
    DeviceStep LightSettingsStep(int profileIndex, int value, int b, int c, int d) override;
    DeviceStep LightReadStep() override;
    DeviceStep OpenStep() override;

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

    CBasicProfiledata& Profile() { return profile; }
    PadLightRecord GetLightRecord() const;
    bool IsInputThreadRunning() const { return inputThread.HasThread(); }

protected:
    std::span<const LightModeEntry> LightModeTable() const override;
    DeviceLightState PacingRecord() const override;

private:
    DWORD InputThreadBody(WorkerThreadRecord* record);
    void SetRecordByte(int i, std::uint8_t v);
    void TakeLightRecord(PadLightRecord read);

    mutable std::mutex recordMutex;  // the light thread reads the mode and speed
    PadLightRecord lightRecord{};
    CBasicProfiledata profile;
    WorkerThreadSlot inputThread;
};
