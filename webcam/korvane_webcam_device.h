// CKorvaneWebCamDevice: the device control of a webcam (kind 4). Its light level and game-mode slot live
// in the camera's extension unit and travel in WebCamXuRecord through the camera layer.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "device_io/profile_data.h"
#include "devices/pad_light_device.h"
#include "webcam/xu_record.h"

// The camera game-mode slot last written to or read from a camera; -1 until known.
extern int CameraGameModeIndex;
// Bytes 0 to 2 of the last record the camera took or gave.
extern BYTE m_CurReadData[3];

// Light-effect periods by light mode (rows) and light speed (columns).
inline constexpr std::array<std::array<std::uint8_t, 15>, 5> kWebCamSpeedTable = {{
    {21, 14, 7}, {21, 14, 7}, {21, 14, 7}, {84, 70, 56}, {21, 14, 7}}};

// What a read record changes: taken into m_CurReadData or not, and the new slot or level (-1: keep).
struct XuReadOutcome {
    bool taken = false;
    int value = -1;
};
// A changed game-mode byte with a valid CRC; slots 0..4 for bytes 0, 32, 64, 96, 128.
XuReadOutcome ExamineGameModeRecord(const WebCamXuRecord& read, const BYTE current[3]);
// A changed light index or level with a valid CRC; the level is byte 2 (0..3).
XuReadOutcome ExamineLedRecord(const WebCamXuRecord& read, const BYTE current[3]);

class CKorvaneWebCamDevice : public CKorvanePadLightDevice {
public:
    DUI_DECLARE_DYNCREATE(CKorvaneWebCamDevice);

    CKorvaneWebCamDevice();
    ~CKorvaneWebCamDevice() override;
    LPCTSTR GetClass() const override;

    int BindKeyControls() override;
    int LoadFromProfile() override;
    void OnDeviceOpened() override;
    int ReadLightSettings() override { return 1; }  // the webcam keeps no light record on the device
    void ReadDeviceStatus() override {}
    int LoadUserConfig() override;
    void LoadMacroAndLightNames() override;
    void BuildKeyControls() override;

    bool StartLightEffectThread();
    void StopLightEffectThread();
    // The property page's options and checks start unselected until a preview reads the camera.
    void ClearPropertyControls() {}
    void SetPreviewConfirmed(bool confirmed) { previewConfirmed = confirmed; }
    bool IsPreviewConfirmed() const { return previewConfirmed; }
    // The light copy the light thread paces by (the light state without its direction).
    DeviceLightState GetLightCopy() const;

    void SetProfilePaths();
    bool SaveProfile() { return profile.Save(); }
    const WebCamProperties& GetProperties() const { return properties; }
    void SetProperties(const WebCamProperties& p);
    // The light slider of the property page; the page comes with the properties.
    void SetLedSlider(int value) { ledSlider = value; }
    int GetLedSlider() const { return ledSlider; }
    CWebCamProfiledata& Profile() { return profile; }

    // The preview's property comparison. MarkCameraRead starts it (the camera is read after it settles);
    // SyncPropertiesWithCamera reads the camera and lets the user pick camera or stored values (true
    // when the stored record was asked about and saved); RestorePropertySnapshot rolls an unconfirmed
    // preview's changes back, all but the light (true when anything changed).
    void MarkCameraRead();
    bool SyncPropertiesWithCamera();
    bool RestorePropertySnapshot();
    void ClearCameraRead() { cameraRead = false; }
    bool IsCameraRead() const { return cameraRead; }
    void SetPreviewDegraded(bool degraded) { previewDegraded = degraded; }
    const WebCamProperties& CameraReadProperties() const { return cameraReadProperties; }
    // The property page's parts the preview drives (the page builds them).
    void EnablePropertyLayout(bool on);
    void ShowStreamChecks(bool on);
    void ShowRecordingButtons(bool on);

    // The record on the camera selected in the camera layer; the caller holds CameraLayerLock. The two
    // reads take what they find as TakeXuRecord does, so they run on the UI thread as well.
    static bool ReadXuRecord(WebCamXuRecord& record);
    static bool WriteXuRecord(WebCamXuRecord& record);
    void WriteLedXu(int level);
    bool ReadGameModeXu();
    void ReadLedXu();
    // On the UI thread: what a record read from the camera changes. A slot and a light changed on the
    // camera between two polls are both taken.
    void TakeXuRecord(const WebCamXuRecord& record);

protected:
    std::span<const LightModeEntry> LightModeTable() const override;
    DeviceLightState PacingRecord() const override { return GetLightCopy(); }

private:
    void TakeGameMode(const WebCamXuRecord& record, const XuReadOutcome& o);
    void TakeLight(const XuReadOutcome& o);

    CWebCamProfiledata profile;
    WebCamProperties properties{};
    int ledSlider = 0;
    mutable std::mutex lightCopyMutex;  // the light thread reads the copy
    DeviceLightState lightCopy{};
    WebCamProperties cameraReadProperties{};
    WebCamProperties profileReadProperties{};
    bool cameraRead = false;
    bool previewDegraded = false;
    bool previewConfirmed = false;
    WebCamProperties propertySnapshot{};
};
