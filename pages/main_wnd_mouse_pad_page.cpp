// The main window's own mouse pad as the pages read it back when the pad reports a change, and the power
// display of the host devices' wireless link.
#include <array>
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
    struct Read {
        std::array<std::uint8_t, kDeviceInfoSize> info{};
        bool infoRead = false;
        std::array<std::array<std::uint8_t, kMousePadBlockSize>, kHostProfileCount> blocks{};
        std::array<bool, kHostProfileCount> blockRead{};
        int active = -1;
    };
    auto read = std::make_shared<Read>();
    CDeviceCommandChannel& ch = mousePadChannel;
    auto transfer = [&ch, read] {
        // A begun session is always ended, even when the pad answered none of it.
        ch.BeginSession();
        read->infoRead = ch.ReadDeviceInfo(read->info.data()) == kResultAnswered;
        for (int p = 0; p < kHostProfileCount; ++p)
            read->blockRead[static_cast<std::size_t>(p)] =
                ch.ReadSettings(read->blocks[static_cast<std::size_t>(p)].data(), static_cast<DWORD>(kMousePadBlockSize),
                                static_cast<DWORD>(p * kPadBlockStride)) == kResultAnswered;
        read->active = ReadActiveSlot(ch);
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
        if (read->active >= 0) TakePadSlot(s, read->active);
    }});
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

    struct Read {
        int active = -1;
        std::array<std::uint8_t, kMousePadBlockSize> block{};
        bool blockRead = false;
    };
    auto read = std::make_shared<Read>();
    CDeviceCommandChannel& ch = mousePadChannel;
    auto transfer = [&ch, read] {
        BYTE active = 0;
        const int got = ch.ReadSettings(&active, 1, 0);
        if (got != kResultAnswered || active >= kHostProfileCount) return got;  // a byte beyond the ten changes nothing
        read->active = active;
        const int r = ch.ReadSettings(read->block.data(), static_cast<DWORD>(kMousePadBlockSize),
                                      static_cast<DWORD>(read->active * kPadBlockStride));
        read->blockRead = r == kResultAnswered;
        return r;
    };
    mousePadQueue.Enqueue(DeviceWork{"active profile", transfer, [this, read](const DeviceWorkResult& r) {
        if (!r.Reached()) PYR_LOG_WARNING("host mouse pad: its profile not read back: %s", DeviceFailureText(r));
        // A profile or block the pad did not give keeps the record and the image as they were.
        if (read->active < 0 || !read->blockRead) return;
        HostDeviceSettings& settings = HostSettings();
        std::uint8_t* block = &settings.mousePadProfileImage[static_cast<std::size_t>(read->active) * kPadBlockStride];
        std::memcpy(block, read->block.data(), read->block.size());
        block[0] = static_cast<std::uint8_t>(read->active);
        TakePadSlot(settings, read->active);
    }});
}

// Restores only once the user agreed; then the page and the headset's light show the defaults.
void CMainWnd::RestoreHeadsetDefaults() {
    if (!RestoreDeviceElement(3, "message_text_21")) return;
    LoadDevicePages();
    LoadHeadsetLight();
}
