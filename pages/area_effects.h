// The per-LED area effects of the host keyboard, mouse and hub: after every tick of the device's light
// thread, the LEDs the profile's "LightList" gives an effect of their own are painted over the frame the
// device effect has just written.
//
// The records change only through ReplaceRecords (the light loaders, on the UI thread), under the device's
// lock, which the pass on the light thread takes too. The keyboard's area key glow is fed on the keyboard's
// thread (RecordKeyboardAreaKey, from the key-event queue it drains).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "device_io/profile_types.h"
#include "pages/light_engine.h"

// One LED's record, as "LightList" is parsed: mode = type, then brightness, speed, direction, multicolour
// flag, red, green, blue, two spare bytes and the present flag (enabled).
using AreaLightRecord = DeviceLightState;

enum class AreaDevice { Keyboard, Mouse, Hub };

// Type numbers of the area effects.
namespace KeyboardAreaType {
inline constexpr std::uint8_t kBreathing = 0, kStatic = 1, kFlash = 2, kKeyGlow = 3, kSpectrum = 4, kOff = 5;
}
namespace AreaType {  // mouse and hub
inline constexpr std::uint8_t kBreathing = 0, kStatic = 1, kFlash = 2, kSpectrum = 3, kOff = 4;
}

class CAreaEffects {
public:
    CAreaEffects(LedFrame<126>& keyboard, LedFrame<26>& mouse, LedFrame<12>& hub, LightClock& clock);

    // The loader's replacement: the device's records become `records` (LEDs beyond it get all-zero
    // records, entries beyond the device's LEDs are dropped), then breathing, flash and spectrum restart
    // (their reset entries, in that order), all under the device's lock.
    void ReplaceRecords(AreaDevice device, std::span<const AreaLightRecord> records);

    // The passes, each under its device's lock.
    void ApplyKeyboardAreaEffects();
    void ApplyMouseAreaEffects();
    void ApplyHubAreaEffects();
    void Apply(AreaDevice device);

    // Whether any LED of the device has an effect that changes from tick to tick (breathing, flash,
    // spectrum, the key glow). Static and off LEDs only need painting after the device's own steps.
    bool HasMovingEffects(AreaDevice device) const;

    // A key event of a keyboard LED for the area key glow (press 1, release 2); other LEDs and actions
    // are ignored.
    void RecordKeyboardAreaKey(int led, int action);

    struct KeyGlow {
        std::array<std::uint8_t, 126> KeyAreaStates{}, KeyAreaLevels{}, KeyAreaHues{};
    };
    const KeyGlow& KeyboardKeyGlow() const { return keyGlow_; }

private:
    struct Breathing {
        std::uint8_t phase = 0, hue = 0, count = 0, period = 0;
    };
    struct Spectrum {
        std::uint8_t hue = 0, count = 0, period = 0;
    };
    struct Flash {
        std::uint8_t on = 0, hue = 0;
        std::uint32_t time = 0, period = 0;
    };
    template <std::size_t N>
    struct Device {
        explicit Device(LedFrame<N>& f) : frame(f) {}
        LedFrame<N>& frame;
        mutable std::mutex lock;
        std::array<AreaLightRecord, N> records{};
        std::array<Breathing, N> breathing{};
        std::array<Spectrum, N> spectrum{};
        std::array<Flash, N> flash{};
        std::atomic<bool> moving{false};
    };

    template <std::size_t N>
    void Replace(Device<N>& d, AreaDevice which, std::span<const AreaLightRecord> records);
    template <std::size_t N>
    void Pass(Device<N>& d, AreaDevice which);

    // The effects, over the device's records; only breathing, flash and spectrum take the reset flag.
    void KeyboardAreaBreathing(bool reset);
    void MouseAreaBreathing(bool reset);
    void HubAreaBreathing(bool reset);
    template <std::size_t N>
    void AreaFlash(Device<N>& d, AreaDevice which, bool reset);
    template <std::size_t N>
    void AreaSpectrum(Device<N>& d, AreaDevice which, bool reset);
    template <std::size_t N>
    void AreaSolid(Device<N>& d, std::uint8_t type, bool lit);
    void KeyboardAreaKeyGlow();

    Device<126> keyboard_;
    Device<26> mouse_;
    Device<12> hub_;
    LightClock& clock_;
    KeyGlow keyGlow_;
};
