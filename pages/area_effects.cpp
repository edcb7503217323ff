/*
 * Paints per-LED effects over the frames of three devices and keeps the counters that animate
 * them. ReplaceRecords swaps a device's records and restarts its counters; Apply runs one pass, in
 * which each effect walks the records, picks those of its own type, steps their counters and
 * writes the LED. A record has one type, so at most one effect paints an LED in a pass, and an LED
 * whose type 0 record isn't enabled keeps what the frame held. Both paths hold the device's lock;
 * the key events reach the glow state without it.
 */
#include "pages/area_effects.h"

#include <algorithm>

#include "devices/light_tables.h"

namespace {

constexpr std::uint8_t kMouseTicks[3] = {9, 6, 3};  // mouse pacing of speeds 0 to 2
constexpr std::uint32_t kFlashMsPerTick = 200;

unsigned SpeedColumn(std::uint8_t speed) { return std::min<unsigned>(speed, 2); }
// The product comes before the shift: 200 * 128 >> 8 is 100. A value of 255 takes one off a
// non-zero alpha, so 255 becomes 254.
std::uint8_t Scale(std::uint8_t alpha, unsigned value) { return static_cast<std::uint8_t>(alpha * value >> 8); }
std::uint8_t AlphaOf(const AreaLightRecord& r) { return light::BrightnessAlphaAt(r.brightness); }
LedRgba Wheel(unsigned index, std::uint8_t alpha) {
    const light::Rgb& c = ColourWheel[index & 0xFF];
    return {c.r, c.g, c.b, alpha};
}
LedRgba Colour(const AreaLightRecord& r, unsigned hue, std::uint8_t alpha) {
    return r.multiColor ? Wheel(hue, alpha) : LedRgba{r.red, r.green, r.blue, alpha};
}

std::uint8_t FlashType(AreaDevice) { return AreaType::kFlash; }
// The keyboard's key glow holds number 3, which pushes spectrum to 4 and off to 5; on the mouse
// and hub 3 is spectrum and 4 is off.
std::uint8_t SpectrumType(AreaDevice d) { return d == AreaDevice::Keyboard ? KeyboardAreaType::kSpectrum : AreaType::kSpectrum; }
std::uint8_t OffType(AreaDevice d) { return d == AreaDevice::Keyboard ? KeyboardAreaType::kOff : AreaType::kOff; }

// The time between two toggles, so a full on and off takes twice as long: mouse speed 1 gives 6 *
// 200 = 1200 ms for either half.
std::uint32_t FlashPeriodMs(AreaDevice d, std::uint8_t speed) {
    const unsigned s = SpeedColumn(speed);
    switch (d) {
    case AreaDevice::Keyboard: return kFlashMsPerTick * KeyboardSpeedTable[2][s];
    case AreaDevice::Mouse: return kFlashMsPerTick * kMouseTicks[s];
    case AreaDevice::Hub: return kFlashMsPerTick * HubSpeedTable[0][s];
    }
    return 0;
}

std::uint8_t SpectrumPeriod(AreaDevice d, std::uint8_t speed) {
    const unsigned s = SpeedColumn(speed);
    return d == AreaDevice::Hub ? HubSpeedTable[0][s] : kMouseTicks[s];
}

// A record of type 0 is an effect only where the list had an entry; every other type stands as it is.
bool Has(const AreaLightRecord& r, std::uint8_t type) { return r.mode == type && (type != 0 || r.enabled); }

bool IsMoving(const AreaLightRecord& r, AreaDevice d) {
    return Has(r, 0) || Has(r, FlashType(d)) || Has(r, SpectrumType(d)) ||
           (d == AreaDevice::Keyboard && Has(r, KeyboardAreaType::kKeyGlow));
}

}  // namespace

CAreaEffects::CAreaEffects(LedFrame<126>& keyboard, LedFrame<26>& mouse, LedFrame<12>& hub, LightClock& clock)
    : keyboard_(keyboard), mouse_(mouse), hub_(hub), clock_(clock) {}

void CAreaEffects::ReplaceRecords(AreaDevice device, std::span<const AreaLightRecord> records) {
    switch (device) {
    case AreaDevice::Keyboard: Replace(keyboard_, device, records); break;
    case AreaDevice::Mouse: Replace(mouse_, device, records); break;
    case AreaDevice::Hub: Replace(hub_, device, records); break;
    }
}

template <std::size_t N>
void CAreaEffects::Replace(Device<N>& d, AreaDevice which, std::span<const AreaLightRecord> records) {
    // Held over the resets too, so a pass can't step counters left from the former records. The
    // effect methods take no lock themselves: their callers hold it already, and std::mutex isn't
    // recursive.
    std::lock_guard<std::mutex> hold(d.lock);
    bool moving = false;
    for (std::size_t i = 0; i < N; ++i) {
        d.records[i] = i < records.size() ? records[i] : AreaLightRecord{};
        moving = moving || IsMoving(d.records[i], which);
    }
    // Relaxed order is enough, as the flag guards no other data; the records are read under the
    // lock.
    d.moving.store(moving, std::memory_order_relaxed);
    // A reset call does more than clear: breathing and spectrum go on to take their first step and
    // write it to the frame, ahead of the next pass.
    switch (which) {
    case AreaDevice::Keyboard: KeyboardAreaBreathing(true); break;
    case AreaDevice::Mouse: MouseAreaBreathing(true); break;
    case AreaDevice::Hub: HubAreaBreathing(true); break;
    }
    AreaFlash(d, which, true);
    AreaSpectrum(d, which, true);
}

bool CAreaEffects::HasMovingEffects(AreaDevice device) const {
    switch (device) {
    case AreaDevice::Keyboard: return keyboard_.moving.load(std::memory_order_relaxed);
    case AreaDevice::Mouse: return mouse_.moving.load(std::memory_order_relaxed);
    case AreaDevice::Hub: return hub_.moving.load(std::memory_order_relaxed);
    }
    return false;
}

void CAreaEffects::ApplyKeyboardAreaEffects() { Pass(keyboard_, AreaDevice::Keyboard); }
void CAreaEffects::ApplyMouseAreaEffects() { Pass(mouse_, AreaDevice::Mouse); }
void CAreaEffects::ApplyHubAreaEffects() { Pass(hub_, AreaDevice::Hub); }

void CAreaEffects::Apply(AreaDevice device) {
    switch (device) {
    case AreaDevice::Keyboard: ApplyKeyboardAreaEffects(); break;
    case AreaDevice::Mouse: ApplyMouseAreaEffects(); break;
    case AreaDevice::Hub: ApplyHubAreaEffects(); break;
    }
}

template <std::size_t N>
void CAreaEffects::Pass(Device<N>& d, AreaDevice which) {
    std::lock_guard<std::mutex> hold(d.lock);
    switch (which) {
    case AreaDevice::Keyboard: KeyboardAreaBreathing(false); break;
    case AreaDevice::Mouse: MouseAreaBreathing(false); break;
    case AreaDevice::Hub: HubAreaBreathing(false); break;
    }
    AreaSolid(d, AreaType::kStatic, true);
    AreaFlash(d, which, false);
    // Must stay limited to the keyboard: on the other devices type 3 is spectrum.
    if (which == AreaDevice::Keyboard) KeyboardAreaKeyGlow();
    AreaSpectrum(d, which, false);
    AreaSolid(d, OffType(which), false);
}

// Counts ticks in twos, so a period of 6 moves the phase on every third tick. A non-zero direction
// runs the phase up from 0 to 127, zero runs it down, and a wrap shifts the hue by 15 the same
// way.
void CAreaEffects::KeyboardAreaBreathing(bool reset) {
    Device<126>& d = keyboard_;
    if (reset)
        for (std::size_t i = 0; i < d.records.size(); ++i)
            if (d.records[i].enabled) d.breathing[i] = {0, 0, 0, KeyboardSpeedTable[0][SpeedColumn(d.records[i].speed)]};
    for (std::size_t i = 0; i < d.records.size(); ++i) {
        const AreaLightRecord& r = d.records[i];
        if (!Has(r, KeyboardAreaType::kBreathing)) continue;
        Breathing& b = d.breathing[i];
        b.count = static_cast<std::uint8_t>(b.count + 2);
        if (b.count >= b.period) {
            b.count = 0;
            if (r.direction) {
                if (++b.phase >= 128) {
                    b.phase = 0;
                    b.hue = static_cast<std::uint8_t>(b.hue + 15);
                    if (b.hue >= light::kColorWheelSteps) b.hue = 0;
                }
            } else if (b.phase == 0) {
                // Going down after a reset, the first step already wraps: phase 0 becomes 127 and
                // hue 0 the wheel's last step. Testing for a hue below 15 first keeps the
                // subtraction from going under zero.
                b.phase = 127;
                b.hue = b.hue < 15 ? light::kColorWheelSteps - 1 : static_cast<std::uint8_t>(b.hue - 15);
            } else {
                --b.phase;
            }
        }
        d.frame.Set(i, Colour(r, b.hue, Scale(AlphaOf(r), BreathingCurve128[b.phase & 127])));
    }
}

// Counts single ticks and moves the phase by 4, so a breath has 32 steps: 288 ticks at speed 0, 96
// at speed 2. The direction has no part in it.
void CAreaEffects::MouseAreaBreathing(bool reset) {
    Device<26>& d = mouse_;
    if (reset)
        for (std::size_t i = 0; i < d.records.size(); ++i)
            if (d.records[i].enabled) d.breathing[i] = {0, 0, 0, kMouseTicks[SpeedColumn(d.records[i].speed)]};
    for (std::size_t i = 0; i < d.records.size(); ++i) {
        const AreaLightRecord& r = d.records[i];
        if (!Has(r, AreaType::kBreathing)) continue;
        Breathing& b = d.breathing[i];
        if (++b.count >= b.period) {
            b.count = 0;
            b.phase = static_cast<std::uint8_t>(b.phase + 4);
            if (b.phase >= 128) {
                b.phase = 0;
                b.hue = static_cast<std::uint8_t>(b.hue + 16);
                if (b.hue > light::kColorWheelSteps) b.hue = 0;
            }
        }
        d.frame.Set(i, Colour(r, b.hue, Scale(AlphaOf(r), BreathingCurve128[b.phase & 127])));
    }
}

// Has no tick counter: the phase moves on every tick, by the speed plus 4. At speed 0 a breath
// takes 32 ticks; at speed 2 the phase is 126 after 21 ticks and wraps on the 22nd.
void CAreaEffects::HubAreaBreathing(bool reset) {
    Device<12>& d = hub_;
    if (reset)
        for (Breathing& b : d.breathing) b.phase = 0, b.hue = 0;
    for (std::size_t i = 0; i < d.records.size(); ++i) {
        const AreaLightRecord& r = d.records[i];
        if (!Has(r, AreaType::kBreathing)) continue;
        Breathing& b = d.breathing[i];
        // The colour is the hue's before this tick's step; the alpha the new phase's.
        const LedRgba before = Colour(r, b.hue, 0);
        b.phase = static_cast<std::uint8_t>(b.phase + r.speed + 4);
        if (b.phase >= 128) {
            b.phase = 0;
            if (++b.hue > light::kColorWheelSteps - 1) b.hue = 0;
        }
        d.frame.Set(i, {before.r, before.g, before.b, Scale(AlphaOf(r), BreathingCurve128[b.phase])});
    }
}

template <std::size_t N>
void CAreaEffects::AreaFlash(Device<N>& d, AreaDevice which, bool reset) {
    if (reset) {
        // With time 0 the first toggle is due once the clock reads at least one period, and it
        // turns the LED on.
        for (std::size_t i = 0; i < N; ++i) d.flash[i] = {0, 0, 0, FlashPeriodMs(which, d.records[i].speed)};
        // The hub goes on to step and paint now; keyboard and mouse leave that to the next pass.
        if (which != AreaDevice::Hub) return;
    }
    // Cut to 32 bits, the clock wraps, yet the unsigned subtraction below still gives the true
    // gap: 5 - 0xFFFFFFFB is 10.
    const auto now = static_cast<std::uint32_t>(clock_.NowMs());
    for (std::size_t i = 0; i < N; ++i) {
        Flash& f = d.flash[i];
        if (now - f.time >= f.period) {
            // Runs for LEDs of other types too. The hue moves on both edges, so the lit colours
            // lie 28 apart: 14 after a reset, then 42.
            f.on ^= 1;
            f.time = now;
            f.hue = static_cast<std::uint8_t>(f.hue + 14);
            if (f.hue >= light::kColorWheelSteps) f.hue = 0;
        }
        const AreaLightRecord& r = d.records[i];
        if (Has(r, FlashType(which))) d.frame.Set(i, f.on ? Colour(r, f.hue, AlphaOf(r)) : LedRgba{});
    }
}

// Moves an LED one wheel step each time its period in ticks is up; mouse speed 1 takes six ticks.
// The multicolour flag isn't consulted.
template <std::size_t N>
void CAreaEffects::AreaSpectrum(Device<N>& d, AreaDevice which, bool reset) {
    const std::uint8_t type = SpectrumType(which);
    if (reset)
        for (std::size_t i = 0; i < N; ++i)
            if (d.records[i].enabled) d.spectrum[i] = {0, 0, SpectrumPeriod(which, d.records[i].speed)};
    for (std::size_t i = 0; i < N; ++i) {
        const AreaLightRecord& r = d.records[i];
        if (!Has(r, type)) continue;
        Spectrum& s = d.spectrum[i];
        if (++s.count >= s.period) {
            s.count = 0;
            if (++s.hue > light::kColorWheelSteps - 1) s.hue = 0;
        }
        d.frame.Set(i, Wheel(s.hue, AlphaOf(r)));
    }
}

template <std::size_t N>
void CAreaEffects::AreaSolid(Device<N>& d, std::uint8_t type, bool lit) {
    for (std::size_t i = 0; i < N; ++i) {
        const AreaLightRecord& r = d.records[i];
        if (Has(r, type)) d.frame.Set(i, lit ? LedRgba{r.red, r.green, r.blue, AlphaOf(r)} : LedRgba{});
    }
}

// Takes no lock, so it must run on the thread that makes the keyboard pass; ReplaceRecords leaves
// keyGlow_ alone. A press sets the level to 255, a release to 225 whatever it was before.
void CAreaEffects::RecordKeyboardAreaKey(int led, int action) {
    if (led < 0 || led >= static_cast<int>(keyGlow_.KeyAreaStates.size())) return;
    const auto i = static_cast<std::size_t>(led);
    if (action == 1) keyGlow_.KeyAreaStates[i] = 1, keyGlow_.KeyAreaLevels[i] = 255;
    else if (action == 2) keyGlow_.KeyAreaStates[i] = 2, keyGlow_.KeyAreaLevels[i] = 225;
}

void CAreaEffects::KeyboardAreaKeyGlow() {
    Device<126>& d = keyboard_;
    KeyGlow& g = keyGlow_;
    for (std::size_t i = 0; i < d.records.size(); ++i) {
        const AreaLightRecord& r = d.records[i];
        std::uint8_t& state = g.KeyAreaStates[i];
        std::uint8_t& level = g.KeyAreaLevels[i];
        // Drops events of keys without a glow record, so a key that gets one later starts dark.
        // Its hue is kept.
        if (!Has(r, KeyboardAreaType::kKeyGlow)) {
            state = 0;
            level = 0;
            continue;
        }
        if (state == 1) {
            // Capped before narrowing: 255 + 15 would otherwise become 14.
            level = static_cast<std::uint8_t>(std::min(level + 15, 255));
        } else if (state == 2 && level > 0) {
            // Fades by 5 a pass: a release at 225 is down to 5 after 44 passes and 0 on the 45th.
            // That last step moves the hue once, so the next press of a multicoloured key shows
            // another colour.
            if (level <= 5) {
                level = 0;
                g.KeyAreaHues[i] = static_cast<std::uint8_t>(g.KeyAreaHues[i] + 5);
            } else {
                level = static_cast<std::uint8_t>(level - 5);
            }
        }
        d.frame.Set(i, Colour(r, g.KeyAreaHues[i], Scale(AlphaOf(r), level)));
    }
}
