// The main window's own mouse pad as the pages read it back when the pad reports a change, and the power
// display of the host devices' wireless link.
#include <cstring>
#include <memory>

#include "app/main_wnd.h"
#include "pages/host_device_settings.h"
#include "pages/light_engine.h"
#include "platform/log/log.h"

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
    struct Read {
        std::array<std::uint8_t, kDeviceInfoSize> info{};
        bool infoRead = false;
        std::array<std::array<std::uint8_t, kMousePadBlockSize>, kHostProfileCount> blocks{};
        std::array<bool, kHostProfileCount> blockRead{};
        BYTE active = 0;
    };
    auto read = std::make_shared<Read>();
    CDeviceCommandChannel& ch = mousePadChannel;
    auto transfer = [&ch, read] {
        ch.BeginSession();
        read->infoRead = ch.ReadDeviceInfo(read->info.data()) == kResultAnswered;
        for (int p = 0; p < kHostProfileCount; ++p)
            read->blockRead[static_cast<std::size_t>(p)] =
                ch.ReadSettings(read->blocks[static_cast<std::size_t>(p)].data(), static_cast<DWORD>(kMousePadBlockSize),
                                static_cast<DWORD>(p * kPadBlockStride)) == kResultAnswered;
        ch.ReadSettings(&read->active, 1, 0);
        return ch.EndSession(1);
    };
    mousePadQueue.Enqueue(DeviceWork{"profiles", transfer, [this, read](const DeviceWorkResult& r) {
        if (!r.Reached()) PYR_LOG_WARNING("host mouse pad: profiles not read back: %s", DeviceFailureText(r));
        HostDeviceSettings& s = HostSettings();
        if (read->infoRead) s.mousePadDeviceInfo = read->info;
        // A slot the pad did not give keeps what the image held.
        for (int p = 0; p < kHostProfileCount; ++p)
            if (read->blockRead[static_cast<std::size_t>(p)])
                std::memcpy(&s.mousePadProfileImage[static_cast<std::size_t>(p) * kPadBlockStride],
                            read->blocks[static_cast<std::size_t>(p)].data(), kMousePadBlockSize);
        TakePadSlot(s, PadSlot(read->active));
    }});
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

    struct Read {
        BYTE active = 0;
        std::array<std::uint8_t, kMousePadBlockSize> block{};
        bool blockRead = false;
    };
    auto read = std::make_shared<Read>();
    CDeviceCommandChannel& ch = mousePadChannel;
    auto transfer = [&ch, read] {
        ch.ReadSettings(&read->active, 1, 0);
        const int slot = PadSlot(read->active);
        const int r = ch.ReadSettings(read->block.data(), static_cast<DWORD>(kMousePadBlockSize),
                                      static_cast<DWORD>(slot * kPadBlockStride));
        read->blockRead = r == kResultAnswered;
        return r;
    };
    mousePadQueue.Enqueue(DeviceWork{"active profile", transfer, [this, read](const DeviceWorkResult& r) {
        if (!r.Reached()) PYR_LOG_WARNING("host mouse pad: its profile not read back: %s", DeviceFailureText(r));
        HostDeviceSettings& settings = HostSettings();
        const int slot = PadSlot(read->active);
        std::uint8_t* block = &settings.mousePadProfileImage[static_cast<std::size_t>(slot) * kPadBlockStride];
        // A block the pad did not give keeps what the image held.
        if (read->blockRead) std::memcpy(block, read->block.data(), read->block.size());
        block[0] = static_cast<std::uint8_t>(slot);
        TakePadSlot(settings, slot);
    }});
}

// The power display of the host devices comes with their pages' power controls.
void CMainWnd::ShowWirelessPower() {}

// The headset page's factory settings ("webcam_all_default_btn") come with the headset page.
void CMainWnd::RestoreHeadsetDefaults() {}
