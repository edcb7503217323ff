// CKorvaneWebCamDevice: the device control of a webcam (kind 4). Its light level and game-mode slot live
// in the camera's extension unit and travel in WebCamXuRecord through the camera layer.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "device_io/profile_data.h"
#include "devices/pad_light_device.h"
#include "webcam/camera_calls.h"
#include "webcam/xu_record.h"

// The camera game-mode slot last written to or read from a camera; -1 until known.
extern int CameraGameModeIndex;
// Bytes 0 to 2 of the last record the camera took or gave.
extern BYTE m_CurReadData[3];
// Per field, the value it had before its last change on the webcam page; whole after a load or reset.
extern WebCamProperties AppliedWebCamProperties;

// The sliders of the webcam page.
enum class WebCamSlider { Brightness, Contrast, Saturation, Hue, Backlight, Sharpness, WhiteBalance, Focus, Led, Zoom };
inline constexpr int kWebCamSliderCount = 10;
// The slider of a page control name, or -1.
int WebCamSliderOf(const char* name);
// A slider's range as the camera reports it.
struct WebCamSliderRange {
    WebCamSlider slider;
    int minimum, maximum;
};
// The light slider's stop for a dropped value: 0, 10, 20 or 30 (values beyond 30 stay).
int SnapLightSlider(int value);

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
    void RefreshSettingsPage() override;
    void ResetToDefault() override;
    // The stored record to the camera, on the webcam's worker.
    int WriteLightSettings(int profileIndex, int a, int b, int c, int d) override;
    DeviceStep LightSettingsStep(int profileIndex, int a, int b, int c, int d) override;

    // The property page. A control missing from the page is skipped; its getter gives 0.
    void SetSlider(WebCamSlider slider, int value);
    int GetSlider(WebCamSlider slider);
    void SetBrightnessSlider(int v) { SetSlider(WebCamSlider::Brightness, v); }
    int GetBrightnessSlider() { return GetSlider(WebCamSlider::Brightness); }
    void SetContrastSlider(int v) { SetSlider(WebCamSlider::Contrast, v); }
    int GetContrastSlider() { return GetSlider(WebCamSlider::Contrast); }
    void SetSaturationSlider(int v) { SetSlider(WebCamSlider::Saturation, v); }
    int GetSaturationSlider() { return GetSlider(WebCamSlider::Saturation); }
    void SetHueSlider(int v) { SetSlider(WebCamSlider::Hue, v); }
    int GetHueSlider() { return GetSlider(WebCamSlider::Hue); }
    void SetBacklightSlider(int v) { SetSlider(WebCamSlider::Backlight, v); }
    int GetBacklightSlider() { return GetSlider(WebCamSlider::Backlight); }
    void SetSharpnessSlider(int v) { SetSlider(WebCamSlider::Sharpness, v); }
    int GetSharpnessSlider() { return GetSlider(WebCamSlider::Sharpness); }
    void SetWhiteBalanceSlider(int v) { SetSlider(WebCamSlider::WhiteBalance, v); }
    int GetWhiteBalanceSlider() { return GetSlider(WebCamSlider::WhiteBalance); }
    void SetFocusSlider(int v) { SetSlider(WebCamSlider::Focus, v); }
    int GetFocusSlider() { return GetSlider(WebCamSlider::Focus); }
    void SetLedSlider(int v) { SetSlider(WebCamSlider::Led, v); }
    int GetLedSlider() { return GetSlider(WebCamSlider::Led); }
    void SetZoomSlider(int v) { SetSlider(WebCamSlider::Zoom, v); }
    int GetZoomSlider() { return GetSlider(WebCamSlider::Zoom); }
    // The ranges the camera reports replace the skin's; a slider the camera reports nothing for keeps
    // the skin's.
    void SetSliderRanges(const std::vector<WebCamSliderRange>& ranges);
    // The camera's ranges read on the webcam's worker, then set with the record's values shown again.
    void QueueSliderRanges();
    // The number typed into the white-balance label; 0 when it holds none.
    int GetWhiteBalanceText();
    void SelectAntiFlickerOption(int value);
    void SelectColorPresetOption(int n);
    void SetAutoWhiteBalanceCheck(bool on);
    bool IsAutoWhiteBalanceChecked();
    void SetAutoFocusCheck(bool on);
    bool IsAutoFocusChecked();
    void EnableStreamControls(bool on);
    void EnableCaptureButtons(bool on);
    void ShowRecordingButtons(bool on);
    void ShowStreamChecks(bool on);
    // The options and checks unselected until a preview reads the camera.
    void ClearPropertyControls();
    void EnablePropertyLayout(bool on);
    // The stored preset stays selected only while the page still shows its values.
    void SyncColorPresetOptions();
    // The whole record, when the command channel is open; always 1.
    int ApplyWebcamProperties(const WebCamProperties& record);
    void ApplyWebcamPreset(int n);
    // The calls to the camera, one unit of the webcam's queue. A light record the camera does not take
    // is said on the page, and the page and the profile go back to the light the camera holds.
    void QueueCameraCalls(CameraCalls calls);
    // The light level into the record, the profile's light and the control's light state, saved.
    void StoreLight(int level);
    // The camera of the camera layer this control addresses.
    void SetCameraIndex(int index) { cameraIndex = index; }
    int GetCameraIndex() const { return cameraIndex; }
    void SetPreviewDegraded(bool on) { previewDegraded = on; }
    bool IsPreviewDegraded() const { return previewDegraded; }

    void SetPreviewConfirmed(bool confirmed) { previewConfirmed = confirmed; }
    bool IsPreviewConfirmed() const { return previewConfirmed; }
    // The light copy the light thread paces by (the light state without its direction).
    DeviceLightState GetLightCopy() const;

    void SetProfilePaths();
    bool SaveProfile() { return profile.Save(); }
    const WebCamProperties& GetProperties() const { return properties; }
    void SetProperties(const WebCamProperties& p);
    CWebCamProfiledata& Profile() { return profile; }

    // The preview's property comparison. MarkCameraRead starts it (the camera is read after it settles);
    // SyncPropertiesWithCamera reads the camera and lets the user pick camera or stored values (true
    // when the stored record was asked about and saved); RestorePropertySnapshot rolls an unconfirmed
    // preview's changes back, all but the light (true when anything changed).
    void MarkCameraRead();
    bool SyncPropertiesWithCamera();
    bool RestorePropertySnapshot();
    void ClearCameraRead() { cameraRead = comparisonPending = false; }
    bool IsCameraRead() const { return cameraRead; }
    // Started and not yet compared with the camera.
    bool IsComparisonPending() const { return comparisonPending; }
    const WebCamProperties& CameraReadProperties() const { return cameraReadProperties; }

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
    DeviceStep CameraCallsStep(CameraCalls calls);
    void LightNotTaken();
    void SayLightNotTaken(bool notTaken);
    // The light the camera took or gave last, with the profile's light that goes with it.
    void NoteCameraLight(int level, const DeviceLightState& info) {
        cameraLight = level;
        cameraLightInfo = info;
    }
    void ShowImageSliders();  // the six image sliders from the record
    CControlUI* PageControl(const std::string& name);
    COptionUI* PageOption(const std::string& name);
    void SelectPageOption(const std::string& name, bool on);
    bool LockToAuto(WebCamSlider slider, const char* label, bool on);

    CWebCamProfiledata profile;
    WebCamProperties properties{};
    std::map<std::string, CControlUI*> pageControls;
    int cameraIndex = 0;
    mutable std::mutex lightCopyMutex;  // the light thread reads the copy
    DeviceLightState lightCopy{};
    WebCamProperties cameraReadProperties{};
    WebCamProperties profileReadProperties{};
    bool cameraRead = false;
    bool comparisonPending = false;
    bool previewDegraded = false;
    bool previewConfirmed = false;
    bool lightNotTakenSaid = false;  // the page's status line says a light record was not taken
    int cameraLight = 0;
    DeviceLightState cameraLightInfo{};
    WebCamProperties propertySnapshot{};
};
