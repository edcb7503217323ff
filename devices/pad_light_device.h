// CKorvanePadLightDevice: the light half of the mouse pad that other controls reuse (the webcam): the pad's
// wave, marquees and custom-light player, its LED binding, its area and custom-light loading and its light
// names. One copy for every control that lights like the pad.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "device_io/profile_data.h"
#include "devices/korvane_usb_device.h"
#include "devices/light_tables.h"

class CKorvanePadLightDevice : public CKorvaneUSBDevice {
public:
    void TriggerQueuedLeds() override;

    // After the base's operations, in this order.
    virtual void BuildKeyControls() = 0;
    virtual void EffectWave();
    virtual void EffectMarquee();
    virtual void EffectMarqueeAll();

    void ShiftLedQueue(int n, std::uint8_t forward);
    // One pass of the custom light (the steps LoadCustomLight loaded); an empty one is off.
    void RunLightSequence();
    std::uint8_t GetMarqueeCounter() const { return marqueeCounter; }
    const std::vector<CDuiString>& GetBuiltInLightNames() const { return builtInLightNames; }
    const std::vector<CDuiString>& GetAreaLightNames() const { return areaLightNames; }
    const std::vector<CDuiString>& GetCustomLightNames() const { return customLightNames; }

protected:
    // The custom light's step kinds: the pad's five (breathing, static, flash, wave, spectrum), or the
    // first four with spectrum as the fourth and no fifth.
    enum class StepKinds { Pad, FourWithSpectrum };
    explicit CKorvanePadLightDevice(StepKinds kinds) : stepKinds(kinds) {}

    // Binds the "DeviceKeyButton" children of the named container ("key_n" keys, "light_n" LEDs by name
    // or user data) and takes the speed rows; without the container nothing is bound and no rows are set.
    void BindPadButtons(const char* containerName, std::vector<std::vector<std::int32_t>> speedRows);
    // The profile's area list, each shown at the first step of its effect (breathing, flash, spectrum).
    void LoadAreaLights(CBasicProfiledata& profile);
    // Reloads the light configuration and restarts the custom light the light state selects.
    void LoadCustomLight(CBasicProfiledata& profile, const DeviceLightState& state);
    // The three name lists of element `index`; a missing file or array keeps its list.
    void LoadLightNames(int index);
    void RunCustomLightSequence() override { RunLightSequence(); }

private:
    // One colour per marquee LED: the wheel when multicolour, else the state's colour; an LED keeps its own
    // colour while the start level is lit.
    light::Rgb MarqueeColour(const DeviceLightState& s, int firstLed);
    void StepStatic(const DeviceLightState& step);
    void StepWave(const DeviceLightState& step, std::uint8_t phase);
    void StepSpectrum(const DeviceLightState& step, std::uint8_t phase);

    const StepKinds stepKinds;
    std::uint8_t marqueeCounter = 0;

    // The custom light's state, kept across steps and lights.
    DeviceLightState sequenceStep;
    std::uint32_t sequenceTime = 0;
    std::uint32_t sequenceCounter = 0;
    std::uint8_t sequencePhase = 0;
    DWORD sequenceStepStart = 0;
    bool sequenceStarted = false;
    bool padFlashOn = false;
    DWORD padFlashToggle = 0;
    std::uint8_t padFlashWheel = 0;
};
