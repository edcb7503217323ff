// The main window's own mouse pad as the pages read it back when the pad reports a change, and the power
// display of the host devices' wireless link.
#include <cstring>

#include "app/main_wnd.h"
#include "pages/host_device_settings.h"
#include "pages/light_engine.h"

namespace {

constexpr int kPadBlockStride = static_cast<int>(kMousePadBlockStride);
constexpr std::size_t kRecordBytes = 21;  // what a profile image slot keeps of a light record

// The pad's light record from the first bytes of its profile image slot; the speed is the host's.
void TakePadSlot(HostDeviceSettings& s, int slot) {
    const std::uint8_t* b = &s.mousePadProfileImage[static_cast<std::size_t>(slot) * kPadBlockStride];
    DeviceLightState light;
    std::memcpy(&light, b + 1, sizeof light);
    light.speed = LightSpeedFromDevice(light.speed);
    StoreLightRecord(s.mousePadLight.light, light);
    std::memcpy(s.mousePadLight.carried.data(), b + 1 + sizeof light, s.mousePadLight.carried.size());
    s.mousePadLight.profileIndex = static_cast<std::uint8_t>(slot);
}

// A slot byte from the pad addresses the memory only when it is one of the ten profiles.
int PadSlot(BYTE active) { return active < kHostProfileCount ? active : 0; }

}  // namespace

void CMainWnd::ReadBackMousePadProfiles() {
    if (!mousePadChannel.IsOpen()) return;
    HostDeviceSettings& s = HostSettings();
    mousePadChannel.BeginSession();
    mousePadChannel.ReadDeviceInfo(s.mousePadDeviceInfo.data());
    for (int p = 0; p < kHostProfileCount; ++p)
        mousePadChannel.ReadSettings(&s.mousePadProfileImage[static_cast<std::size_t>(p) * kPadBlockStride],
                                     static_cast<DWORD>(kMousePadBlockSize), static_cast<DWORD>(p * kPadBlockStride));
    BYTE active = 0;
    mousePadChannel.ReadSettings(&active, 1, 0);
    TakePadSlot(s, PadSlot(active));
    mousePadChannel.EndSession(1);
}

void CMainWnd::ReadBackMousePadProfile() {
    if (!mousePadChannel.IsOpen()) return;
    HostDeviceSettings& s = HostSettings();
    // What the pad ran so far goes back into the image of its profile.
    const int ran = PadSlot(s.mousePadLight.profileIndex);
    std::uint8_t* saved = &s.mousePadProfileImage[static_cast<std::size_t>(ran) * kPadBlockStride];
    DeviceLightState light = LoadLightRecord(s.mousePadLight.light);
    light.speed = LightSpeedToDevice(light.speed);
    saved[0] = s.mousePadLight.profileIndex;
    std::memcpy(saved + 1, &light, sizeof light);
    std::memcpy(saved + 1 + sizeof light, s.mousePadLight.carried.data(), kRecordBytes - 1 - sizeof light);

    BYTE active = 0;
    mousePadChannel.ReadSettings(&active, 1, 0);
    const int slot = PadSlot(active);
    std::uint8_t* block = &s.mousePadProfileImage[static_cast<std::size_t>(slot) * kPadBlockStride];
    mousePadChannel.ReadSettings(block, static_cast<DWORD>(kMousePadBlockSize), static_cast<DWORD>(slot * kPadBlockStride));
    block[0] = static_cast<std::uint8_t>(slot);
    TakePadSlot(s, slot);
}

// The power display of the host devices comes with their pages' power controls.
void CMainWnd::ShowWirelessPower() {}

// The headset page's factory settings ("webcam_all_default_btn") come with the headset page.
void CMainWnd::RestoreHeadsetDefaults() {}
