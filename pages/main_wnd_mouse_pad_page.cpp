// The main window's own mouse pad as the pages read it back when the pad reports a change, and the power
// display of the host devices' wireless link.
#include <array>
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

// The pad's active profile, or -1 when it could not be read or names none of the ten profiles.
int ReadActiveSlot(CDeviceCommandChannel& channel) {
    BYTE active = 0;
    if (channel.ReadSettings(&active, 1, 0) != kResultAnswered || active >= kHostProfileCount) return -1;
    return active;
}

}  // namespace

// A read that fails keeps what the image and the record held.
void CMainWnd::ReadBackMousePadProfiles() {
    if (!mousePadChannel.IsOpen()) return;
    HostDeviceSettings& s = HostSettings();
    if (mousePadChannel.BeginSession() != kResultAnswered) {
        mousePadChannel.EndSession(1);  // the pad may have taken the begin it did not answer
        return;
    }
    std::array<std::uint8_t, kDeviceInfoSize> info{};
    if (mousePadChannel.ReadDeviceInfo(info.data()) == kResultAnswered) s.mousePadDeviceInfo = info;
    std::array<std::uint8_t, kMousePadBlockSize> block{};
    for (int p = 0; p < kHostProfileCount; ++p)
        if (mousePadChannel.ReadSettings(block.data(), static_cast<DWORD>(block.size()), static_cast<DWORD>(p * kPadBlockStride)) ==
            kResultAnswered)
            std::memcpy(&s.mousePadProfileImage[static_cast<std::size_t>(p) * kPadBlockStride], block.data(), block.size());
    const int active = ReadActiveSlot(mousePadChannel);
    if (active >= 0) TakePadSlot(s, active);
    mousePadChannel.EndSession(1);
}

void CMainWnd::ReadBackMousePadProfile() {
    if (!mousePadChannel.IsOpen()) return;
    HostDeviceSettings& s = HostSettings();
    // What the pad ran so far goes back into the image of its profile.
    if (s.mousePadLight.profileIndex < kHostProfileCount) {
        std::uint8_t* saved = &s.mousePadProfileImage[static_cast<std::size_t>(s.mousePadLight.profileIndex) * kPadBlockStride];
        DeviceLightState light = LoadLightRecord(s.mousePadLight.light);
        light.speed = LightSpeedToDevice(light.speed);
        saved[0] = s.mousePadLight.profileIndex;
        std::memcpy(saved + 1, &light, sizeof light);
        std::memcpy(saved + 1 + sizeof light, s.mousePadLight.carried.data(), kRecordBytes - 1 - sizeof light);
    }

    const int slot = ReadActiveSlot(mousePadChannel);
    if (slot < 0) return;
    std::array<std::uint8_t, kMousePadBlockSize> block{};
    if (mousePadChannel.ReadSettings(block.data(), static_cast<DWORD>(block.size()), static_cast<DWORD>(slot * kPadBlockStride)) !=
        kResultAnswered)
        return;
    block[0] = static_cast<std::uint8_t>(slot);
    std::memcpy(&s.mousePadProfileImage[static_cast<std::size_t>(slot) * kPadBlockStride], block.data(), block.size());
    TakePadSlot(s, slot);
}

// Restores only once the user agreed; then the page and the headset's light show the defaults.
void CMainWnd::RestoreHeadsetDefaults() {
    if (!RestoreDeviceElement(3, "message_text_21")) return;
    LoadDevicePages();
    LoadHeadsetLight();
}
