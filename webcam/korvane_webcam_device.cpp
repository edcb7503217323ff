#include "webcam/korvane_webcam_device.h"

#include <cstring>

#include "device_io/device_tables.h"
#include "device_io/text_utils.h"
#include "device_io/main_messages.h"
#include "platform/camera/sonix_cam.h"
#include "platform/log/log.h"

int CameraGameModeIndex = -1;
BYTE m_CurReadData[3] = {0, 0, 0};
WebCamProperties AppliedWebCamProperties{};

namespace {
constexpr int kXuSelector = kWebCamXuSelector, kXuUnit = kWebCamXuUnit, kXuAttempts = kWebCamXuAttempts;
}  // namespace

XuReadOutcome ExamineGameModeRecord(const WebCamXuRecord& r, const BYTE cur[3]) {
    if (r[1] == cur[1] || !WebCamXuRecordValid(r)) return {};
    const int slot = r[1] % 32 == 0 && r[1] <= 128 ? r[1] / 32 : -1;
    return {true, slot};
}

// The writers put the level in byte 2 and level - 1 (0 for 0 and 1) in byte 0, so byte 0 alone cannot
// tell level 0 from 1: either byte changing is a change, and byte 2 is the level.
XuReadOutcome ExamineLedRecord(const WebCamXuRecord& r, const BYTE cur[3]) {
    if ((r[0] == cur[0] && r[2] == cur[2]) || !WebCamXuRecordValid(r)) return {};
    return {true, r[2] <= 3 ? r[2] : -1};
}

DUI_IMPLEMENT_DYNCREATE(CKorvaneWebCamDevice)

// Light modes 0 to 4 are built in; a higher mode plays the custom light.
constexpr int kBuiltInLights = 5;

CKorvaneWebCamDevice::CKorvaneWebCamDevice() : CKorvanePadLightDevice(StepKinds::FourWithSpectrum) {
    SetDeviceKind(kKindWebcam, 0);
    ResetLedLevels();
    SetLedQueueEntry(0, 1);
    profile.SetBuiltInLightCount(kBuiltInLights);
    profile.SetDefaultProfilePath(GetDefaultGamePath().GetData());
}

CKorvaneWebCamDevice::~CKorvaneWebCamDevice() { StopLightEffectThread(); }

LPCTSTR CKorvaneWebCamDevice::GetClass() const { return _T("KorvaneWebCamDevice"); }

void CKorvaneWebCamDevice::SetProfilePaths() {
    const std::string folder = GetUserDataFolder().GetData();
    if (IsSafeFileToken(profileName.GetData())) profile.SetProfilePath(folder + profileName.GetData() + ".json");
    if (IsSafeFileToken(configName.GetData())) profile.SetConfigPath(folder + configName.GetData() + ".config");
}

int CKorvaneWebCamDevice::LoadUserConfig() {
    SetProfilePaths();
    profile.SetDeviceIndex(deviceIndex);
    profile.LoadDevice(profile.GetProfilePath());
    LoadFromProfile();
    properties = profile.GetSystemStages();
    AppliedWebCamProperties = properties;
    // The game mode's light goes to the camera with the game mode; a poll tells when it holds another.
    NoteCameraLight(properties.deviceLight, profile.GetLightInfo());
    return 1;
}

int CKorvaneWebCamDevice::BindKeyControls() {
    BuildKeyControls();
    return 1;
}

void CKorvaneWebCamDevice::BuildKeyControls() {
    if (ForgetKeyControlsWithoutPage()) return;
    std::vector<std::vector<std::int32_t>> rows;
    for (const auto& row : kWebCamSpeedTable) rows.emplace_back(row.begin(), row.end());
    BindPadButtons("webcam_device", std::move(rows));
}

// A speed beyond a row, or no rows at all (a page without the container), finds no period: that mode's
// effect never runs.
std::span<const CKorvaneUSBDevice::LightModeEntry> CKorvaneWebCamDevice::LightModeTable() const {
    static const LightModeEntry table[] = {
        {0, 0, &CKorvaneUSBDevice::EffectBreathing}, {1, 1, &CKorvaneUSBDevice::EffectStatic},
        {2, 2, &CKorvaneUSBDevice::EffectFlash},     {3, 3, &CKorvaneUSBDevice::EffectSpectrum},
        {4, 4, &CKorvaneUSBDevice::EffectOff},
    };
    return table;
}

DeviceLightState CKorvaneWebCamDevice::GetLightCopy() const {
    std::lock_guard<std::mutex> lock(lightCopyMutex);
    return lightCopy;
}

int CKorvaneWebCamDevice::LoadFromProfile() {
    const DeviceLightState state = profile.GetLightInfo();
    SetLightState(state);
    bool modeChanged = false;
    {
        std::lock_guard<std::mutex> lock(lightCopyMutex);
        modeChanged = lightCopy.mode != state.mode;
        const std::uint8_t direction = lightCopy.direction;  // the copy keeps no direction
        lightCopy = state;
        lightCopy.direction = direction;
    }
    if (modeChanged) {
        ResetLedLevels();
        SetLedQueueEntry(0, 1);
    }
    LoadAreaLights(profile);
    LoadCustomLight(profile, state);
    WakeLightThread();  // the copy and the areas are read by its next step
    return 1;
}

void CKorvaneWebCamDevice::OnDeviceOpened() {
    LoadUserConfig();
    RefreshSettingsPage();
    ClearPropertyControls();
    StartLightEffectThread();
    if (mainWindow) ::SendMessage(mainWindow, UWM_APPLY_GAMEMODE_MSG, static_cast<WPARAM>(deviceIndex), 0);
    SetPreviewConfirmed(false);
}

void CKorvaneWebCamDevice::LoadMacroAndLightNames() { LoadLightNames(deviceIndex); }

bool CKorvaneWebCamDevice::StartLightEffectThread() {
    StopLightEffectThread();
    return StartLightThread();
}

void CKorvaneWebCamDevice::StopLightEffectThread() { StopLightThread(1000); }

void CKorvaneWebCamDevice::SetProperties(const WebCamProperties& p) {
    properties = p;
    profile.SetSystemStages(p);
}

bool CKorvaneWebCamDevice::ReadXuRecord(WebCamXuRecord& r) {
    return SonixCam_XuRead(r.data(), 5, kXuSelector, kXuUnit, kXuAttempts) == 0;
}

bool CKorvaneWebCamDevice::WriteXuRecord(WebCamXuRecord& r) {
    return SonixCam_XuWrite(r.data(), 5, kXuSelector, kXuUnit, kXuAttempts) == 0;
}

void CKorvaneWebCamDevice::WriteLedXu(int level) {
    WebCamXuRecord r = MakeWebCamXuRecord(level, CameraGameModeIndex);
    PYR_LOG_DEBUG("webcam: LED record %02X %02X %02X %02X %02X", r[0], r[1], r[2], r[3], r[4]);
    if (!WriteXuRecord(r)) {
        // The camera keeps its older record: so does our copy, so that a poll of it is no change.
        PYR_LOG_DEBUG("webcam: LED record write failed");
        return;
    }
    std::memcpy(m_CurReadData, r.data(), 3);
}

bool CKorvaneWebCamDevice::ReadGameModeXu() {
    WebCamXuRecord r{};
    if (!ReadXuRecord(r)) {
        PYR_LOG_DEBUG("webcam: game-mode record read failed");
        return false;
    }
    const XuReadOutcome o = ExamineGameModeRecord(r, m_CurReadData);
    if (o.taken) std::memcpy(m_CurReadData, r.data(), 3);
    TakeGameMode(r, o);
    return true;
}

void CKorvaneWebCamDevice::ReadLedXu() {
    WebCamXuRecord r{};
    if (!ReadXuRecord(r)) {
        PYR_LOG_DEBUG("webcam: LED record read failed");
        return;
    }
    const XuReadOutcome o = ExamineLedRecord(r, m_CurReadData);
    if (o.taken) std::memcpy(m_CurReadData, r.data(), 3);
    TakeLight(o);
}

void CKorvaneWebCamDevice::TakeXuRecord(const WebCamXuRecord& r) {
    SayLightNotTaken(false);  // the camera answers again
    const XuReadOutcome gameMode = ExamineGameModeRecord(r, m_CurReadData);
    const XuReadOutcome light = ExamineLedRecord(r, m_CurReadData);
    if (gameMode.taken || light.taken) std::memcpy(m_CurReadData, r.data(), 3);
    TakeGameMode(r, gameMode);
    TakeLight(light);
}

void CKorvaneWebCamDevice::TakeGameMode(const WebCamXuRecord& r, const XuReadOutcome& o) {
    if (!o.taken) {
        if (r[1] != m_CurReadData[1]) PYR_LOG_DEBUG("CRC ERROR!");
        return;
    }
    if (o.value < 0 || o.value == CameraGameModeIndex) return;
    CameraGameModeIndex = o.value;
    SetLightSettingsRead(1);
    // Taken on the UI thread, so the game switches before a light change of the same record goes to
    // the new game's profile.
    if (mainWindow)
        ::SendMessage(mainWindow, UWM_DEVICE_GAMEMODE_CHANGED_MSG, static_cast<WPARAM>(o.value),
                      static_cast<LPARAM>(IsOnboardProfileMode()));
}

void CKorvaneWebCamDevice::TakeLight(const XuReadOutcome& o) {
    if (!o.taken) return;
    const int level = o.value < 0 ? properties.deviceLight : o.value;
    if (level == properties.deviceLight) {
        PYR_LOG_DEBUG("LED No Change");
    } else {
        SetLedSlider(level * 10);
        StoreLight(level);
    }
    NoteCameraLight(level, profile.GetLightInfo());
}
