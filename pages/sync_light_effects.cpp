/*
 * Turns the shared sync settings into one colour and alpha per step for everything that follows
 * the sync. Step copies the record into now_, the chosen effect advances its own counters and
 * works out the colour, and Emit fills the host frames before broadcasting to the device controls.
 * An effect called without Step works from the record last loaded. Changing mode resets no
 * counters, so an effect resumes where it stopped.
 */
#include "pages/sync_light_effects.h"

#include "devices/korvane_usb_device.h"
#include "devices/light_tables.h"

namespace {
bool Synced(const CDeviceCommandChannel* c) { return c && c->lightSync.load() != 0; }
LedRgba WheelAt(unsigned i, std::uint8_t alpha) {
    const light::Rgb& c = ColourWheel[i & 0xFF];
    return {c.r, c.g, c.b, alpha};
}
}  // namespace

// The engine, record and clock are held by reference and must outlive this object.
CSyncLightEffects::CSyncLightEffects(CLightEngine& engine, const SyncLightSettings& record, LightClock& clock)
    : engine_(engine), record_(record), clock_(clock) {}

// A mode above 4 leaves the frames and framesKey_ as the previous step left them.
void CSyncLightEffects::Step(unsigned mode) {
    now_ = LoadSyncRecord(record_);
    switch (mode) {
    case 0: SyncEffectBreathing(); break;
    case 1: SyncEffectStatic(); break;
    case 2: SyncEffectFlash(); break;
    case 3: SyncEffectSpectrum(); break;
    case 4: SyncEffectOff(); break;
    default: break;
    }
}

void CSyncLightEffects::SyncEffectBreathing() {
    const SyncLightSettings& s = now_;
    phase_ = StepCyclic(s.direction, 128, phase_, 1);
    LedRgba c{s.red, s.green, s.blue, 0};
    if (s.multiColor) {
        // Twice per breathing cycle, at its darkest (phases 0 and 1).
        if (phase_ <= 1) breathColour_ = StepCyclic(1, 192, breathColour_, 16);
        c = WheelAt(breathColour_, 0);
    }
    // Shifted before narrowing, so the product cannot wrap: 255 x 255 >> 8 gives 254.
    c.a = static_cast<std::uint8_t>(light::BrightnessAlphaAt(s.brightness) * BreathingCurve128[phase_] >> 8);
    Emit(c);
}

void CSyncLightEffects::SyncEffectStatic() {
    const SyncLightSettings& s = now_;
    Emit({s.red, s.green, s.blue, light::BrightnessAlphaAt(s.brightness)});
}

void CSyncLightEffects::SyncEffectFlash() {
    const SyncLightSettings& s = now_;
    const auto t = static_cast<std::uint32_t>(clock_.NowMs());
    // The unsigned difference stays right when the 32-bit millisecond count wraps; speeds above 2
    // use the entry for 2.
    if (t - flashTime_ >= SyncSpeedTable[0][std::min<unsigned>(s.speed, 2)] * 200u) {
        flashOn_ ^= 1;
        flashTime_ = t;
        // The hue moves on both toggles, on and off, so from a fresh start the lit hues are 14,
        // 42, 70 up to 182; then 196 goes back to 0 in a dark phase.
        flashIndex_ = static_cast<std::uint8_t>(flashIndex_ + 14);
        if (flashIndex_ >= 192) flashIndex_ = 0;
    }
    if (!flashOn_) return Emit({});
    const std::uint8_t a = light::BrightnessAlphaAt(s.brightness);
    Emit(s.multiColor ? WheelAt(flashIndex_, a) : LedRgba{s.red, s.green, s.blue, a});
}

void CSyncLightEffects::SyncEffectSpectrum() {
    spectrumIndex_ = StepCyclic(1, 192, spectrumIndex_, 1);
    Emit(WheelAt(spectrumIndex_, light::BrightnessAlphaAt(now_.brightness)));
}

void CSyncLightEffects::SyncEffectOff() { Emit({}); }

void CSyncLightEffects::Emit(LedRgba c) {
    const LightChannels& ch = engine_.Channels();
    std::uint64_t filled = 0;
    auto fill = [&](bool synced, auto& frame, unsigned bit) {
        if (!synced) return;
        frame.Fill(c);
        filled |= std::uint64_t{1} << bit;
    };
    fill(Synced(ch.keyboard), engine_.KeyboardLeds, 32);
    // Both mouse channels share one frame, so either being synced fills it.
    fill(Synced(ch.mouse) || Synced(ch.secondMouse), engine_.MouseLeds, 33);
    fill(Synced(ch.mousePad), engine_.MousePadLeds, 34);
    fill(Synced(ch.hub), engine_.HubLeds, 35);
    fill(Synced(ch.headset), engine_.HeadsetLeds, 36);
    // With no frame filled the key is 0 whatever the colour; a filled black frame still differs
    // through its frame bit.
    framesKey_ = filled | (filled ? LedColor{c.r, c.g, c.b, c.a}.ToRgba() : 0);
    BroadcastSyncFrame(c.r, c.g, c.b, c.a);
}

void CSyncLightEffects::BroadcastSyncFrame(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
    const LedColor colour{red, green, blue, alpha};
    std::lock_guard<std::mutex> hold(targetsLock_);
    for (CKorvaneUSBDevice* d : targets_) {
        if (!d || d->CommandChannel().lightSync.load() == 0) continue;
        d->FillLeds(colour);
    }
}

void CSyncLightEffects::SetTargets(std::vector<CKorvaneUSBDevice*> controls) {
    // Waits for a broadcast in progress, so the list is never swapped while it is being walked.
    std::lock_guard<std::mutex> hold(targetsLock_);
    targets_ = std::move(controls);
}

bool CSyncLightEffects::AnyTargetSynced() const {
    std::lock_guard<std::mutex> hold(targetsLock_);
    for (CKorvaneUSBDevice* d : targets_)
        if (d && d->CommandChannel().IsOpen() && d->CommandChannel().lightSync.load() != 0) return true;
    return false;
}
