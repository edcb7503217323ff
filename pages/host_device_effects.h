// The built-in software effects of the host mouse (nine, over its nine LED groups), mouse pad, hub and
// headset (the family of breathing, static, flash, wave, spectrum and off), stepped on each device's light
// thread into its frame; and the mouse key index map the mouse's key read-back builds.
//
// Each device's effect state belongs to its own light thread. The UI thread reaches the mouse marquee
// only through SeedMouseMarquee, which the mouse thread takes up before its next step.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "device_io/profile_types.h"
#include "pages/light_engine.h"

inline constexpr int kMouseLeds = 26, kMousePadLeds = 15, kHubLeds = 12, kHeadsetLeds = 1;
inline constexpr int kMouseGroups = 9;
inline constexpr int kMouseMarqueeSlots = 23, kMouseGroupLevelSlots = 14;

// Nine groups of three mouse LEDs; LED 17 is in groups 0 and 1.
extern const std::array<std::array<std::uint8_t, 3>, kMouseGroups> MouseZoneGroups;

// The 22 mouse keys' factory (type, data1, data2).
extern const std::array<std::array<std::uint8_t, 3>, 22> MouseDefaultAssignments;
inline constexpr int kNoMouseKey = 126;
// For each mouse key the first of the mouse's keys (count from information byte 5, at most 170) whose
// three bytes are the key's factory assignment, or kNoMouseKey.
std::array<int, 22> MapMouseKeys(std::uint8_t keyCount, const std::array<std::uint8_t, 512>& keyTable);

// The colour step byte of a record, which some breathing effects advance in the record itself.
std::uint8_t LoadColourStep(const DeviceLightState& record);
void StoreColourStep(DeviceLightState& record, std::uint8_t value);

class CMouseEffects {
public:
    // record: the mouse's light record (its colour step is the breathing effects' colour index).
    CMouseEffects(LedFrame<kMouseLeds>& leds, DeviceLightState& record, LightClock& clock,
                  std::atomic<std::uint8_t>& hueCounter);

    // The step of mode 0 to 8 with the record `r` (a copy of the record's bytes).
    void Step(const DeviceLightState& r);

    void MouseEffectWave(const DeviceLightState& r);
    void MouseEffectFlash(const DeviceLightState& r);
    void MouseEffectBreathing(const DeviceLightState& r);
    void MouseEffectStatic(const DeviceLightState& r);
    void MouseEffectMarquee(const DeviceLightState& r);
    void MouseEffectSpectrum(const DeviceLightState& r);
    void MouseEffectBreathingFourColors(const DeviceLightState& r);
    void MouseEffectFlashFourColors(const DeviceLightState& r);
    void MouseEffectOff(const DeviceLightState& r);

    std::uint8_t StepMousePhase(std::uint8_t up, std::uint8_t limit);
    void RotateMouseMarqueeQueue(bool up);
    void DecayMouseGroupLevel(int group, int mode);
    void BoostMarqueeGroups(std::uint8_t multiColor);

    // UI thread: the mouse page was shown; the queue starts again with slot 0 marked.
    void SeedMouseMarquee() { seedMarquee_.store(true, std::memory_order_release); }

    std::uint8_t MousePhase = 0;
    std::array<std::uint8_t, kMouseMarqueeSlots> MouseMarqueeQueue{};
    std::array<std::uint8_t, kMouseGroupLevelSlots> MouseGroupLevels{};
    std::uint8_t waveIndex = 0, spectrumIndex = 0;

private:
    struct Flash {
        std::uint8_t on = 0, index = 0;
        std::uint32_t time = 0;
    };
    void PaintGroup(int g, LedRgba c);
    bool FlashToggled(const DeviceLightState& r, Flash& f);
    void TakeSeed();

    LedFrame<kMouseLeds>& leds_;
    DeviceLightState& record_;
    LightClock& clock_;
    std::atomic<std::uint8_t>& hueCounter_;
    std::atomic<bool> seedMarquee_{false};
    Flash flash_, fourFlash_;
};

// One member of the mouse-pad, hub and headset family, over its frame of N entries.
enum class FamilyMember { MousePad, Hub, Headset };

template <std::size_t N>
class CFamilyEffects {
public:
    // record: the member's light record, whose colour step the headset breathing advances.
    CFamilyEffects(FamilyMember member, LedFrame<N>& leds, DeviceLightState& record, LightClock& clock)
        : member_(member), leds_(leds), record_(record), clock_(clock) {}

    // The step of the record's mode in the member's map (pad and hub: 0 breathing, 1 static, 2 flash,
    // 3 wave, 4 spectrum, 5 off; headset: 0 breathing, 1 static, 2 flash, 3 spectrum, 4 off). The pad's
    // hidden modes 6 to 9 show its off frame.
    void Step(const DeviceLightState& r);

    void Breathing(const DeviceLightState& r);
    void Static(const DeviceLightState& r);
    void Flash(const DeviceLightState& r);
    void Wave(const DeviceLightState& r);
    void Spectrum(const DeviceLightState& r);
    void Off(const DeviceLightState& r);

    std::uint8_t phase = 0, colour = 0, spectrumIndex = 0, waveW = 0, waveV = 0;

private:
    FamilyMember member_;
    LedFrame<N>& leds_;
    DeviceLightState& record_;
    LightClock& clock_;
    std::uint8_t flashOn_ = 0, flashIndex_ = 0;
    std::uint32_t flashTime_ = 0;
};
