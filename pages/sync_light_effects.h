// The light synchronisation's five effects, stepped on the sync thread: each step computes one colour and
// one alpha for the whole group, writes them into the frames of the synced host devices and hands them to
// every synced device control of the device list.
//
// The device-control list is handed over by the UI thread before the light threads start and stays as it
// is (the controls live as long as the main window); it is guarded anyway, so a late hand-over never races
// a step. Each control keeps its LED colours in atomic words, so the sync thread's writes need no lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "pages/host_device_settings.h"
#include "pages/light_engine.h"

class CKorvaneUSBDevice;

class CSyncLightEffects {
public:
    CSyncLightEffects(CLightEngine& engine, const SyncLightSettings& record, LightClock& clock);

    // The step of sync mode 0 to 4 (any other mode paints nothing).
    void Step(unsigned mode);
    void SyncEffectBreathing();
    void SyncEffectStatic();
    void SyncEffectFlash();
    void SyncEffectSpectrum();
    void SyncEffectOff();
    // Every synced device control, in the order of `SetTargets`, gets (red, green, blue, alpha) on each LED.
    void BroadcastSyncFrame(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);

    // UI thread: the device controls in broadcast order (mice, mouse pads, keyboards, webcams).
    void SetTargets(std::vector<CKorvaneUSBDevice*> controls);
    // A device control whose channel is open and light-synced.
    bool AnyTargetSynced() const;

    // What the last step left in the host frames: its colour (bits 0-31) and the frames it filled (bits
    // 32-36: keyboard, mouse, pad, hub, headset).
    std::uint64_t FramesKey() const { return framesKey_; }

    // Effect state, for tests.
    std::uint8_t BreathingPhase() const { return phase_; }
    std::uint8_t BreathingColour() const { return breathColour_; }

private:
    void Emit(LedRgba c);

    CLightEngine& engine_;
    const SyncLightSettings& record_;
    LightClock& clock_;
    SyncLightSettings now_{};  // the record as this step read it
    std::uint8_t phase_ = 0, breathColour_ = 0;
    std::uint8_t flashOn_ = 0, flashIndex_ = 0;
    std::uint32_t flashTime_ = 0;
    std::uint8_t spectrumIndex_ = 0;
    std::uint64_t framesKey_ = 0;
    mutable std::mutex targetsLock_;
    std::vector<CKorvaneUSBDevice*> targets_;
};
