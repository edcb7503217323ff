/*
 * Each call to a Step paints one frame of a device's built-in light: the mode in the record copy
 * picks an effect, the effect advances its counters, and the LEDs take a colour from the record,
 * the colour wheel or the four-colour table under an alpha scaled by brightness. Waves, breathing,
 * spectrum and marquee move a fixed amount per call, so the caller sets their pace; the flashes
 * read the clock instead. Counters outlive a change of mode, and several mouse effects share
 * MousePhase. Some breathing effects keep their colour step in the live record, not in the copy.
 * Apart from the effects, MapMouseKeys matches a key table against the factory assignments.
 */
#include "pages/host_device_effects.h"

#include <algorithm>

#include "devices/light_tables.h"

namespace {

// Fixed-point product with 256 as the whole, so even a value of 255 takes a little off: 255 * 255
// >> 8 is 254.
std::uint8_t Scale(std::uint8_t alpha, unsigned value) { return static_cast<std::uint8_t>(alpha * value >> 8); }
LedRgba Rgb(const DeviceLightState& r, std::uint8_t alpha) { return {r.red, r.green, r.blue, alpha}; }
LedRgba Table(const light::Rgb& c, std::uint8_t alpha) { return {c.r, c.g, c.b, alpha}; }
LedRgba Wheel(unsigned index, std::uint8_t alpha) { return Table(ColourWheel[index & 0xFF], alpha); }
// Holds a record's speed to the last column used, so a speed above 2 cannot index past it.
unsigned Column(std::uint8_t speed) { return std::min<unsigned>(speed, 2); }
std::uint8_t AlphaOf(const DeviceLightState& r) { return light::BrightnessAlphaAt(r.brightness); }

template <typename T>
std::atomic_ref<T> Ref(T& b) {
    // While such a reference exists, every access to the byte must go through one; a plain read or
    // write on another thread would be a data race.
    return std::atomic_ref<T>(b);
}

}  // namespace

// The groups together cover LEDs 0 to 25. Effects paint them in ascending order, so LED 17, listed
// twice, ends up with group 1's colour.
const std::array<std::array<std::uint8_t, 3>, kMouseGroups> MouseZoneGroups = {{
    {0, 25, 17}, {1, 24, 17}, {2, 23, 16}, {3, 22, 15}, {4, 21, 14}, {5, 20, 13}, {6, 19, 12}, {7, 18, 11}, {8, 9, 10},
}};

// Ten entries are written out; the other twelve are zero by aggregate initialisation and so match
// the first key whose three bytes are zero.
const std::array<std::array<std::uint8_t, 3>, 22> MouseDefaultAssignments = {{
    {0x10, 1, 0}, {0x10, 2, 0}, {0x10, 4, 0}, {0x10, 16, 0}, {0x10, 8, 0}, {0x13, 1, 0}, {0x13, 2, 0}, {0x13, 3, 0},
    {0xA0, 27, 0}, {0x16, 144, 1},
}};

std::array<int, 22> MapMouseKeys(std::uint8_t keyCount, const std::array<std::uint8_t, 512>& keyTable) {
    // 170 keys of three bytes fill the table; a larger count from the device would read past it.
    const int n = std::min<int>(keyCount, 170);
    std::array<int, 22> map;
    map.fill(kNoMouseKey);
    for (std::size_t i = 0; i < map.size(); ++i)
        for (int j = 0; j < n; ++j) {
            // Key j occupies bytes 3j to 3j + 2; the last one allowed, 169, ends at byte 509 of
            // the 512.
            const std::size_t at = static_cast<std::size_t>(j) * 3;
            if (keyTable[at] == MouseDefaultAssignments[i][0] && keyTable[at + 1] == MouseDefaultAssignments[i][1] &&
                keyTable[at + 2] == MouseDefaultAssignments[i][2]) {
                map[i] = j;
                break;
            }
        }
    return map;
}

std::uint8_t LoadColourStep(const DeviceLightState& record) {
    // The cast only satisfies atomic_ref, which wants a non-const object; nothing is written.
    // Relaxed order makes the byte itself whole but says nothing about the record's other fields.
    return Ref(const_cast<std::uint8_t&>(record.colorIndex)).load(std::memory_order_relaxed);
}
void StoreColourStep(DeviceLightState& record, std::uint8_t value) {
    Ref(record.colorIndex).store(value, std::memory_order_relaxed);
}

// ----- mouse --------------------------------------------------------------------------------------

CMouseEffects::CMouseEffects(LedFrame<kMouseLeds>& leds, DeviceLightState& record, LightClock& clock,
                             std::atomic<std::uint8_t>& hueCounter)
    : leds_(leds), record_(record), clock_(clock), hueCounter_(hueCounter) {}

void CMouseEffects::TakeSeed() {
    // The exchange takes each request once, and its acquire pairs with the release in
    // SeedMouseMarquee. The queue itself is thus changed on the light thread alone. Until the
    // first seed it holds only zeros and the marquee boosts no group.
    if (!seedMarquee_.exchange(false, std::memory_order_acquire)) return;
    MouseMarqueeQueue.fill(0);
    MouseMarqueeQueue[0] = 1;
}

void CMouseEffects::Step(const DeviceLightState& r) {
    TakeSeed();
    switch (r.mode) {
    case 0: MouseEffectWave(r); break;
    case 1: MouseEffectFlash(r); break;
    case 2: MouseEffectBreathing(r); break;
    case 3: MouseEffectStatic(r); break;
    case 4: MouseEffectMarquee(r); break;
    case 5: MouseEffectSpectrum(r); break;
    case 6: MouseEffectBreathingFourColors(r); break;
    case 7: MouseEffectFlashFourColors(r); break;
    case 8: MouseEffectOff(r); break;
    default: break;
    }
}

void CMouseEffects::PaintGroup(int g, LedRgba c) {
    for (std::uint8_t led : MouseZoneGroups[static_cast<std::size_t>(g)]) leds_.Set(led, c);
}

// Moves by 2 and relies on byte wrap-around going down: with limit 192, 190 goes up to 0, while 0
// goes down to 254, which is past the limit and becomes 190. The limit must therefore stay below
// 254.
std::uint8_t CMouseEffects::StepMousePhase(std::uint8_t up, std::uint8_t limit) {
    MousePhase = static_cast<std::uint8_t>(up ? MousePhase + 2 : MousePhase - 2);
    if (MousePhase >= limit) MousePhase = up ? 0 : static_cast<std::uint8_t>(limit - 2);
    return MousePhase;
}

void CMouseEffects::RotateMouseMarqueeQueue(bool up) {
    auto& q = MouseMarqueeQueue;
    // Rotating the reversed range moves each mark one slot higher, with slot 22 going to slot 0;
    // the other branch moves marks one slot lower.
    if (up) std::rotate(q.rbegin(), q.rbegin() + 1, q.rend());
    else std::rotate(q.begin(), q.begin() + 1, q.end());
}

// Fades fast while bright and slowly near black; each amount is no larger than its threshold, so
// the byte cannot underflow. From 255 it takes 9 calls to reach 120, 6 more to 60, 5 to 25, 3 to
// 16 and 16 to 0. The second parameter has no effect.
void CMouseEffects::DecayMouseGroupLevel(int group, int) {
    std::uint8_t& l = MouseGroupLevels[static_cast<std::size_t>(group)];
    if (l >= 128) l = static_cast<std::uint8_t>(l - 15);
    else if (l >= 64) l = static_cast<std::uint8_t>(l - 10);
    else if (l >= 32) l = static_cast<std::uint8_t>(l - 7);
    else if (l >= 17) l = static_cast<std::uint8_t>(l - 3);
    else if (l >= 1) l = static_cast<std::uint8_t>(l - 1);
}

void CMouseEffects::BoostMarqueeGroups(std::uint8_t multiColor) {
    // The queue has 23 slots but only the first 14 have a level, so a mark in slots 14 to 22
    // lights nothing and leaves a pause between passes. Slots 9 to 13 are boosted too, though the
    // marquee paints and decays only groups 0 to 8.
    for (int slot = 0; slot < kMouseGroupLevelSlots; ++slot) {
        if (!MouseMarqueeQueue[static_cast<std::size_t>(slot)]) continue;
        MouseGroupLevels[static_cast<std::size_t>(slot)] = 255;
        if (multiColor) hueCounter_.fetch_add(11, std::memory_order_relaxed);
    }
}

void CMouseEffects::MouseEffectWave(const DeviceLightState& r) {
    const std::uint8_t a = AlphaOf(r);
    if (r.multiColor) {
        unsigned w = StepMousePhase(r.direction, 192);
        for (int g = 0; g < kMouseGroups; ++g) {
            PaintGroup(g, Wheel(w, a));
            w += 14;
            if (w >= 192) w -= 192;
        }
        return;
    }
    waveIndex = StepCyclic(r.direction, 96, waveIndex, 2);
    unsigned w = waveIndex;
    for (int g = 0; g < kMouseGroups; ++g) {
        w += 10;
        if (w >= 96) w -= 96;
        PaintGroup(g, Rgb(r, Scale(a, WaveCurve96[w])));
    }
    // Storing the last group's position carries the nine additions of 10 into the next frame: 90
    // forward is 6 back modulo 96, on top of the step StepCyclic makes.
    waveIndex = static_cast<std::uint8_t>(w);
}

bool CMouseEffects::FlashToggled(const DeviceLightState& r, Flash& f) {
    const auto now = static_cast<std::uint32_t>(clock_.NowMs());
    // Unsigned subtraction keeps the elapsed time right when the 32-bit millisecond count wraps.
    // The table value counts units of 50 ms.
    if (now - f.time < MouseSpeedTable[1][Column(r.speed)] * 50u) return false;
    f.on ^= 1;
    f.time = now;
    return true;
}

void CMouseEffects::MouseEffectFlash(const DeviceLightState& r) {
    if (FlashToggled(r, flash_)) {
        // The hue moves on both edges, so lit periods are 28 apart: from the initial state they
        // show 14, 42, 70 and so on to 182, then 14 again.
        flash_.index = static_cast<std::uint8_t>(flash_.index + 14);
        if (flash_.index >= 192) flash_.index = 0;
    }
    if (!flash_.on) return leds_.Fill({});
    leds_.Fill(r.multiColor ? Wheel(flash_.index, AlphaOf(r)) : Rgb(r, AlphaOf(r)));
}

void CMouseEffects::MouseEffectBreathing(const DeviceLightState& r) {
    MousePhase = StepCyclic(r.direction, 128, MousePhase, 1);
    std::uint8_t step = LoadColourStep(record_);
    // The colour changes once per breath. Steps of 16 run from 0 to 192 inclusive, thirteen wheel
    // positions, before returning to 0.
    if (MousePhase == 0) {
        step = static_cast<std::uint8_t>(step + 16);
        if (step > 192) step = 0;
        StoreColourStep(record_, step);
    }
    const std::uint8_t alpha = Scale(AlphaOf(r), BreathingCurve128[MousePhase]);
    const LedRgba c = r.multiColor ? Wheel(step, alpha) : Rgb(r, alpha);
    for (int g = 0; g < kMouseGroups; ++g) PaintGroup(g, c);
}

void CMouseEffects::MouseEffectStatic(const DeviceLightState& r) { leds_.Fill(Rgb(r, AlphaOf(r))); }

void CMouseEffects::MouseEffectMarquee(const DeviceLightState& r) {
    std::uint8_t h = StepMousePhase(r.direction, 192);
    // Order matters: the mark boosts its group before it moves on, and the decay below precedes
    // painting, so a freshly boosted group is painted at level 240, not 255.
    BoostMarqueeGroups(r.multiColor);
    // Direction 0 sends the mark to higher slots while the hue phase above counts down.
    RotateMouseMarqueeQueue(r.direction == 0);
    const std::uint8_t a = AlphaOf(r);
    for (int g = 0; g < kMouseGroups; ++g) {
        DecayMouseGroupLevel(g, 4);
        const std::uint8_t level = MouseGroupLevels[static_cast<std::size_t>(g)];
        LedRgba c = Rgb(r, Scale(a, level));
        if (r.multiColor) {
            h = static_cast<std::uint8_t>(h + 14);
            c = Wheel(h == 255 ? 0 : h, Scale(a, level));
        }
        PaintGroup(g, c);
    }
}

void CMouseEffects::MouseEffectSpectrum(const DeviceLightState& r) {
    spectrumIndex = StepCyclic(1, 192, spectrumIndex, 1);
    leds_.Fill(Wheel(spectrumIndex, AlphaOf(r)));
}

void CMouseEffects::MouseEffectBreathingFourColors(const DeviceLightState& r) {
    MousePhase = StepCyclic(r.direction, 128, MousePhase, 1);
    std::uint8_t step = LoadColourStep(record_);
    // The breathing of mode 2 leaves wheel positions in the step; only 0 to 3 name a colour here.
    if (step >= FourColourTable.size()) step = 0;
    if (MousePhase == 0 && ++step >= FourColourTable.size()) step = 0;
    StoreColourStep(record_, step);
    const std::uint8_t alpha = Scale(AlphaOf(r), BreathingCurve128[MousePhase]);
    for (int g = 0; g < kMouseGroups; ++g) PaintGroup(g, Table(FourColourTable[step], alpha));
}

void CMouseEffects::MouseEffectFlashFourColors(const DeviceLightState& r) {
    // The short-circuit advances the colour only on the toggle to dark, so each lit period keeps
    // one colour and the first shows entry 0.
    if (FlashToggled(r, fourFlash_) && !fourFlash_.on && ++fourFlash_.index >= FourColourTable.size())
        fourFlash_.index = 0;
    if (!fourFlash_.on) return leds_.Fill({});
    leds_.Fill(Table(FourColourTable[fourFlash_.index], AlphaOf(r)));
}

void CMouseEffects::MouseEffectOff(const DeviceLightState&) { leds_.Fill({}); }

// ----- mouse pad, hub, headset --------------------------------------------------------------------

namespace {
// The flash half-period in units of 200 ms, from the member's own speed table.
std::uint8_t FamilyFlashTicks(FamilyMember m, std::uint8_t speed) {
    switch (m) {
    case FamilyMember::MousePad: return MousePadSpeedTable[0][Column(speed)];
    case FamilyMember::Hub: return HubSpeedTable[0][Column(speed)];
    case FamilyMember::Headset: return HeadsetSpeedTable[0][Column(speed)];
    }
    return 0;
}
}  // namespace

template <std::size_t N>
void CFamilyEffects<N>::Step(const DeviceLightState& r) {
    if (member_ == FamilyMember::Headset) {
        switch (r.mode) {
        case 0: Breathing(r); break;
        case 1: Static(r); break;
        case 2: Flash(r); break;
        case 3: Spectrum(r); break;
        case 4: Off(r); break;
        default: break;
        }
        return;
    }
    switch (r.mode) {
    case 0: Breathing(r); break;
    case 1: Static(r); break;
    case 2: Flash(r); break;
    case 3: Wave(r); break;
    case 4: Spectrum(r); break;
    case 5: Off(r); break;
    default:
        if (member_ == FamilyMember::MousePad && r.mode < kMousePadBuiltInLights) Off(r);
        break;
    }
}

template <std::size_t N>
void CFamilyEffects<N>::Static(const DeviceLightState& r) {
    leds_.Fill(Rgb(r, AlphaOf(r)));
}

template <std::size_t N>
void CFamilyEffects<N>::Spectrum(const DeviceLightState& r) {
    spectrumIndex = StepCyclic(r.direction, 192, spectrumIndex, 1);
    leds_.Fill(Wheel(spectrumIndex, AlphaOf(r)));
}

template <std::size_t N>
void CFamilyEffects<N>::Flash(const DeviceLightState& r) {
    const auto now = static_cast<std::uint32_t>(clock_.NowMs());
    if (now - flashTime_ >= FamilyFlashTicks(member_, r.speed) * 200u) {
        flashOn_ ^= 1;
        flashTime_ = now;
        flashIndex_ = static_cast<std::uint8_t>(flashIndex_ + 14);
        if (flashIndex_ >= 192) flashIndex_ = 0;
    }
    if (!flashOn_) return leds_.Fill({});
    leds_.Fill(r.multiColor ? Wheel(flashIndex_, AlphaOf(r)) : Rgb(r, AlphaOf(r)));
}

template <std::size_t N>
void CFamilyEffects<N>::Breathing(const DeviceLightState& r) {
    switch (member_) {
    case FamilyMember::MousePad:
        phase = StepCyclic(r.direction, 128, phase, 1);
        // The pad's hue moves only in phases 0 to 10 of a breath, by 14 beyond StepCyclic's own
        // step on each such tick; the hub's moves on every tick.
        if (phase <= 10) {
            colour = static_cast<std::uint8_t>(StepCyclic(r.direction, 255, colour, 1) + 14);
            if (colour == 255) colour = 0;
        }
        break;
    case FamilyMember::Hub:
        phase = StepCyclic(r.direction, 128, phase, 1);
        colour = StepCyclic(r.direction, 192, colour, 1);
        break;
    case FamilyMember::Headset: {
        // The phase starts at 0 and 4 divides 128, so it can land exactly on 0, which the colour
        // change below tests for.
        phase = StepCyclic(r.direction, 128, phase, 4);
        std::uint8_t step = LoadColourStep(record_);
        if (phase == 0) {
            step = static_cast<std::uint8_t>(step + 16);
            if (step > 192) step = 0;
            StoreColourStep(record_, step);
        }
        colour = step;
        break;
    }
    }
    const std::uint8_t alpha = Scale(AlphaOf(r), BreathingCurve128[phase]);
    leds_.Fill(r.multiColor ? Wheel(colour, alpha) : Rgb(r, alpha));
}

template <std::size_t N>
void CFamilyEffects<N>::Wave(const DeviceLightState& r) {
    const std::uint8_t a = AlphaOf(r);
    if (member_ == FamilyMember::MousePad) {
        // No phase of its own: the pattern moves by what its fifteen entries add up to.
        for (std::size_t i = 0; i < N; ++i) {
            // Fifteen entries of 12 add 180, which is 12 back modulo 192 and also modulo 96. Each
            // frame therefore shows on LED i what LED i - 1 showed before, whatever the record's
            // direction.
            if (r.multiColor) {
                leds_.Set(i, Wheel(waveW, a));
                waveW = static_cast<std::uint8_t>(waveW + 12 >= 192 ? waveW + 12 - 192 : waveW + 12);
            } else {
                leds_.Set(i, Rgb(r, Scale(a, WaveCurve96[waveV % 96])));
                waveV = static_cast<std::uint8_t>(waveV + 12 >= 96 ? waveV + 12 - 96 : waveV + 12);
            }
        }
        return;
    }
    if (r.multiColor) {
        waveW = StepCyclic(r.direction, 192, waveW, 1);
        unsigned w = waveW;
        for (std::size_t i = 0; i < N; ++i) {
            leds_.Set(i, Wheel(w, a));
            // Twelve LEDs 16 apart span the 192 positions exactly once, so the colours join
            // without a seam; w is not stored, and only StepCyclic moves the pattern.
            w += 16;
            if (w >= 192) w -= 192;
        }
        return;
    }
    waveV = StepCyclic(1, 96, waveV, 2);
    unsigned v = waveV;
    for (std::size_t i = 0; i < N; ++i) {
        v += 7;
        if (v >= 96) v -= 96;
        leds_.Set(i, Rgb(r, Scale(a, WaveCurve96[v])));
    }
    // Unlike the multicolour branch, this keeps the last LED's position: twelve additions of 7
    // make 84, or 12 back modulo 96, besides StepCyclic's step.
    waveV = static_cast<std::uint8_t>(v);
}

template <std::size_t N>
void CFamilyEffects<N>::Off(const DeviceLightState& r) {
    // The pad's off keeps the brightness's alpha over black; its stream carries zeros all the same.
    leds_.Fill(member_ == FamilyMember::MousePad ? LedRgba{0, 0, 0, AlphaOf(r)} : LedRgba{});
}

// The member templates are defined in this source file, so a frame of another size needs its own
// instantiation here or its users fail to link.
template class CFamilyEffects<kMousePadLeds>;
template class CFamilyEffects<kHubLeds>;
template class CFamilyEffects<kHeadsetLeds>;
