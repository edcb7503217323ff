/*
 * Computes the keyboard's light frames: Step picks one effect by mode, and that effect advances
 * its state by one tick and writes the LEDs into leds_. The reactive effects work through the
 * shared buffers b_: key events start ripple fronts or glow states, the steps turn those into
 * per-LED levels and hues, and Paint turns levels and hues into colours. KeyboardPhase is shared
 * by several modes, so an effect can start from a phase another one left. The file also maps LEDs
 * to key-table positions and to grid cells.
 */
#include "pages/keyboard_effects.h"

#include <algorithm>

#include "devices/key_table.h"
#include "devices/keyboard_key_codes.h"
#include "devices/light_tables.h"
#include "platform/win/sync.h"

namespace {

using Buffers = KeyboardEffectBuffers;

// Dividing by 256 instead of 255 loses a little at the top: alpha 255 at value 255 gives 65025 >>
// 8 = 254.
std::uint8_t Scale(std::uint8_t alpha, unsigned value) { return static_cast<std::uint8_t>(alpha * value >> 8); }

LedRgba Rgb(const DeviceLightState& r, std::uint8_t alpha) { return {r.red, r.green, r.blue, alpha}; }
LedRgba Table(const light::Rgb& c, std::uint8_t alpha) { return {c.r, c.g, c.b, alpha}; }
LedRgba Wheel(unsigned index, std::uint8_t alpha) { return Table(ColourWheel[index & 0xFF], alpha); }

// Cells outside the grid answer like cells without a key, so callers can probe neighbours past an
// edge and need just the one test against kKeyboardLeds.
std::uint8_t CellLed(int c, int r) {
    if (c < 0 || c >= kGridColumns || r < 0 || r >= kGridRows) return light::kNoKey;
    return KeyGrid[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)];
}

// Each LED's first grid cell (columns outer), -1 for an LED off the grid.
struct CellIndex {
    std::array<std::int8_t, kKeyboardLeds> column, row;
    CellIndex() {
        column.fill(-1);
        row.fill(-1);
        for (int c = 0; c < kGridColumns; ++c)
            for (int r = 0; r < kGridRows; ++r) {
                const std::uint8_t led = CellLed(c, r);
                // Columns are scanned from the left and rows from 0, and the first hit stays. An
                // LED that fills several cells is therefore known by its leftmost column, and by
                // the lowest row within it.
                if (led < kKeyboardLeds && column[led] < 0) column[led] = static_cast<std::int8_t>(c), row[led] = static_cast<std::int8_t>(r);
            }
    }
};
const CellIndex& Cells() {
    // Built on the first call and constant afterwards; C++ guarantees that concurrent first calls
    // build it once.
    static const CellIndex cells;
    return cells;
}

// Speeds above 2 use column 2, which keeps a record's stray value inside the table.
unsigned SpeedColumn(std::uint8_t speed) { return std::min<unsigned>(speed, 2); }

}  // namespace

KeyboardKeyLedMap EmptyKeyboardKeyLedMap() {
    KeyboardKeyLedMap m;
    m.fill(kNoKeyIndex);
    return m;
}

KeyboardKeyLedMap MapKeyboardKeysToLeds(std::uint8_t keyCount, const std::array<std::uint8_t, 512>& keyTable) {
    const int n = key_table::BoundedKeyCount(keyCount);
    KeyboardKeyLedMap m = EmptyKeyboardKeyLedMap();
    for (int led = 0; led < kKeyboardLeds; ++led) {
        // Each LED searches on its own, so two LEDs with the same factory code get the same
        // position. A code that is not found leaves kNoKeyIndex in place.
        const int j = key_table::FindPosition(keyTable, n, DefaultKeyCodeTable[static_cast<std::size_t>(led)]);
        if (j >= 0) m[static_cast<std::size_t>(led)] = j;
    }
    return m;
}

int FindKeyboardLed(const KeyboardKeyLedMap& map, unsigned keyPosition) {
    // Position 256 equals kNoKeyIndex and would match the first LED without a key. The test also
    // keeps large unsigned values from turning negative in the cast below.
    if (keyPosition >= static_cast<unsigned>(kNoKeyIndex)) return -1;
    for (int led = 0; led < kKeyboardLeds; ++led)
        if (map[static_cast<std::size_t>(led)] == static_cast<int>(keyPosition)) return led;
    return -1;
}

bool KeyboardCellOf(int led, int& column, int& row) {
    if (led < 0 || led >= kKeyboardLeds) return false;
    const CellIndex& cells = Cells();
    // On failure column and row are left as the caller set them.
    if (cells.column[static_cast<std::size_t>(led)] < 0) return false;
    column = cells.column[static_cast<std::size_t>(led)];
    row = cells.row[static_cast<std::size_t>(led)];
    return true;
}

CKeyboardEffects::CKeyboardEffects(LedFrame<kKeyboardLeds>& leds, LightClock& clock, std::atomic<std::uint8_t>& hueCounter)
    : leds_(leds), clock_(clock), hueCounter_(hueCounter), holdEvent_(CreateEvent(nullptr, TRUE, FALSE, nullptr)) {}

CKeyboardEffects::~CKeyboardEffects() {
    if (holdEvent_) CloseHandle(holdEvent_);
}

void CKeyboardEffects::Step(const DeviceLightState& r) {
    switch (r.mode) {
    case 0: KeyboardEffectBreathing(r); break;
    case 1: KeyboardEffectStatic(r); break;
    case 2: KeyboardEffectFlash(r); break;
    case 3: KeyboardEffectRipple(r); break;
    case 4: KeyboardEffectPatternSweep(r); break;
    case 5: KeyboardEffectColumnWave(r); break;
    case 6: KeyboardEffectKeyFade(r); break;
    case 7: KeyboardEffectSpectrum(r); break;
    case 8: KeyboardEffectRainbowCycle(r); break;
    case 9: KeyboardEffectAutoRipple(r); break;
    case 10: KeyboardEffectScriptedSequence(r); break;
    case 11: KeyboardEffectBreathingFourColors(r); break;
    case 12: KeyboardEffectFlashFourColors(r); break;
    case 13: KeyboardEffectOff(r); break;
    default: break;
    }
}

// ----- buffers ------------------------------------------------------------------------------------

void CKeyboardEffects::ResetKeyEffectBuffers() {
    // A zero phase and stage make the scripted sequence begin at its first intro row, and empty
    // planes stop old fronts from travelling on into the new mode.
    b_.KeyboardPhase = 0;
    b_.KeyboardSequenceState = 0;
    b_.KeyLevels.fill(0);
    b_.KeyHues.fill(0);
    for (auto& plane : b_.RipplePlanes) plane.fill(0);
}

void CKeyboardEffects::InitKeyboardRainbowHues() {
    unsigned h = 0;
    for (auto& hue : b_.KeyHues) {
        // Neighbouring LEDs lie 33 apart on a circle of 192: 33, 66, 99, 132, 165, then 198 - 192
        // = 6. The values stay within 1 to 192 and repeat after 64 LEDs.
        h += 33;
        if (h > 192) h -= 192;
        hue = static_cast<std::uint8_t>(h);
    }
}

void CKeyboardEffects::SeedKeyboardAutoRipple() {
    // Bit 6 is one row below the grid's last row, 5, so the seed itself lights nothing; its upward
    // fronts enter the grid at row 5 with the first spread.
    for (auto& plane : b_.RipplePlanes) plane[9] |= 1u << 6;
}

std::uint8_t CKeyboardEffects::StepKeyboardPhase(std::uint8_t up, std::uint8_t limit) {
    std::uint8_t& p = b_.KeyboardPhase;
    p = static_cast<std::uint8_t>(up ? p + 1 : p - 1);
    // One test covers both ends. With limit 96, counting up turns 95 into 96 and then 0, while
    // counting down turns 0 into 255 and then 95. It also pulls in a phase left too high by
    // another effect.
    if (p >= limit) p = up ? 0 : static_cast<std::uint8_t>(limit - 1);
    return p;
}

void CKeyboardEffects::StartKeyboardRipple(int led) {
    int c = 0, r = 0;
    if (!KeyboardCellOf(led, c, r)) return;
    // Each plane carries one quadrant of the ripple, so the start cell goes into all four. The OR
    // keeps fronts that are already under way.
    for (auto& plane : b_.RipplePlanes) plane[static_cast<std::size_t>(c)] |= static_cast<std::uint8_t>(1u << r);
}

// Moves the fronts by one cell. A front at (c, r) in the up-left plane goes on to (c - 1, r) and
// (c, r - 1), and the four planes together form a growing diamond. Bits shifted out of the byte
// and fronts past the first or last column vanish, so a ripple ends by itself.
void CKeyboardEffects::SpreadKeyboardRipple() {
    auto& u = b_.RipplePlanes[Buffers::UpLeft];
    auto& d = b_.RipplePlanes[Buffers::DownLeft];
    auto& up = b_.RipplePlanes[Buffers::UpRight];
    auto& down = b_.RipplePlanes[Buffers::DownRight];
    constexpr int last = kGridColumns - 1;
    u[0] = static_cast<std::uint8_t>(u[0] >> 1);
    d[0] = static_cast<std::uint8_t>(d[0] << 1);
    for (int c = 1; c <= last; ++c) {
        // The old bits go sideways before the column shifts, and the columns run against the
        // direction of travel. In the opposite order a front would cross several columns in one
        // step.
        u[c - 1] |= u[c];
        u[c] = static_cast<std::uint8_t>(u[c] >> 1);
        d[c - 1] |= d[c];
        d[c] = static_cast<std::uint8_t>(d[c] << 1);
    }
    up[last] = static_cast<std::uint8_t>(up[last] >> 1);
    down[last] = static_cast<std::uint8_t>(down[last] << 1);
    // The right-going planes need the descending order for the same reason.
    for (int c = last - 1; c >= 0; --c) {
        up[c + 1] |= up[c];
        up[c] = static_cast<std::uint8_t>(up[c] >> 1);
        down[c + 1] |= down[c];
        down[c] = static_cast<std::uint8_t>(down[c] << 1);
    }
}

void CKeyboardEffects::MarkKeyboardRippleLeds(std::uint8_t multiColor) {
    for (int c = 0; c < kGridColumns; ++c) {
        std::uint8_t bits = 0;
        // A cell reached by several planes counts once, so crossing fronts do not advance its hue
        // twice.
        for (const auto& plane : b_.RipplePlanes) bits |= plane[static_cast<std::size_t>(c)];
        if (!bits) continue;
        for (int r = 0; r < kGridRows; ++r) {
            // Rows 6 and 7 can hold fronts below the grid; this loop ends at row 5, so they light
            // nothing.
            if (!(bits >> r & 1)) continue;
            const std::uint8_t led = CellLed(c, r);
            if (led >= kKeyboardLeds) continue;
            b_.KeyLevels[led] = 255;
            // fetch_add returns the old value, so 11 is added again to get the counter's new one.
            // Relaxed order is enough because no other data depends on the counter, and it wraps
            // at 256.
            if (multiColor) b_.KeyHues[led] = static_cast<std::uint8_t>(hueCounter_.fetch_add(11, std::memory_order_relaxed) + 11);
        }
    }
}

void CKeyboardEffects::DecayKeyboardLedLevel(int led) {
    if (led < 0 || led >= kKeyboardLeds) return;
    std::uint8_t& l = b_.KeyLevels[static_cast<std::size_t>(led)];
    // The fall slows as the light gets dimmer: 255, 225, 195, 165, 135, 105, 85, 65, 45, 35, 25,
    // 20, 15, 11, 7, 0, which is fifteen steps. Each threshold exceeds the amount taken off, so
    // the byte cannot wrap.
    if (l >= 128) l = static_cast<std::uint8_t>(l - 30);
    else if (l >= 64) l = static_cast<std::uint8_t>(l - 20);
    else if (l >= 32) l = static_cast<std::uint8_t>(l - 10);
    else if (l >= 17) l = static_cast<std::uint8_t>(l - 5);
    else if (l >= 9) l = static_cast<std::uint8_t>(l - 4);
    else l = 0;
}

int CKeyboardEffects::KeyboardHasPressedNeighbour(int column, int row, int led) const {
    auto held = [&](int c, int r) {
        const std::uint8_t other = CellLed(c, r);
        // The LED passed in does not count as held, so a key being released cannot keep its own
        // surroundings lit while its KeysHeld entry is still 1.
        return other < kKeyboardLeds && other != led && b_.KeysHeld[other] == 1;
    };
    if (held(column, row)) return 1;
    for (const light::GlowNeighbour& n : light::kGlowNeighbours)
        if (held(column + n.dc, row + n.dr)) return 1;
    return 0;
}

void CKeyboardEffects::OnKeyboardKeyGlowEvent(int led, int action) {
    int c = 0, r = 0;
    if (!KeyboardCellOf(led, c, r)) return;
    if (action == kKeyPress) {
        // State 1 makes KeyboardEffectKeyFade raise the level and state 2 makes it lower the
        // level.
        b_.KeyGlowStates[led] = 1;
        b_.KeysHeld[led] = 1;
        b_.KeyLevels[led] = 255;
        for (const light::GlowNeighbour& n : light::kGlowNeighbours) {
            const std::uint8_t other = CellLed(c + n.dc, r + n.dr);
            if (other >= kKeyboardLeds) continue;
            b_.KeyGlowStates[other] = 1;
            // The sum is taken as int and capped, so a neighbour that is already bright stays at
            // 255 instead of wrapping to dark.
            b_.KeyLevels[other] = static_cast<std::uint8_t>(std::min(b_.KeyLevels[other] + n.rise, 255));
        }
    } else if (action == kKeyRelease) {
        for (const light::GlowNeighbour& n : light::kGlowNeighbours) {
            const std::uint8_t other = CellLed(c + n.dc, r + n.dr);
            // A neighbour starts to fade when no other held key lies on it or next to it. With two
            // keys held around it, the first release leaves it glowing and the second lets it go.
            if (other >= kKeyboardLeds || KeyboardHasPressedNeighbour(c + n.dc, r + n.dr, led)) continue;
            b_.KeyGlowStates[other] = 2;
            b_.KeyLevels[other] = static_cast<std::uint8_t>(std::max(b_.KeyLevels[other] - n.fall, 0));
        }
        // The released key itself stays lit as long as a key beside it is held.
        if (!KeyboardHasPressedNeighbour(c, r, led)) b_.KeyGlowStates[led] = 2;
        b_.KeysHeld[led] = 0;
    }
}

void CKeyboardEffects::RouteKeyEffect(int led, int action, unsigned mode) {
    if (action != kKeyPress && action != kKeyRelease) return;
    if (mode == 6) OnKeyboardKeyGlowEvent(led, action);
    else if (mode == 3) StartKeyboardRipple(led);
}

// ----- steps --------------------------------------------------------------------------------------

void CKeyboardEffects::Paint(const DeviceLightState& r) {
    const std::uint8_t a = light::BrightnessAlphaAt(r.brightness);
    for (int led = 0; led < kKeyboardLeds; ++led) {
        const std::uint8_t alpha = Scale(a, b_.KeyLevels[led]);
        // With multiColor the hue comes from KeyHues and the record's colour is ignored; in both
        // cases the level dims the alpha.
        leds_.Set(led, r.multiColor ? Wheel(b_.KeyHues[led], alpha) : Rgb(r, alpha));
    }
}

void CKeyboardEffects::KeyboardEffectBreathing(const DeviceLightState& r) {
    b_.KeyboardPhase = StepCyclic(r.direction, 128, b_.KeyboardPhase, 1);
    // The next colour is chosen on a step that leaves the phase at 0, so the colour never changes
    // midway through the curve.
    if (b_.KeyboardPhase == 0) breathingIndex_ = StepCyclic(1, 7, breathingIndex_, 1);
    const std::uint8_t alpha = Scale(light::BrightnessAlphaAt(r.brightness), BreathingCurve128[b_.KeyboardPhase]);
    leds_.Fill(r.multiColor ? Table(SevenColourTable[breathingIndex_], alpha) : Rgb(r, alpha));
}

void CKeyboardEffects::KeyboardEffectStatic(const DeviceLightState& r) {
    leds_.Fill(Rgb(r, light::BrightnessAlphaAt(r.brightness)));
}

// Shared by both flash modes, each with its own Flash state. The wait holds the calling thread,
// and the on/off state flips at most once per call, so an interval ends at the first step after it
// has run out.
void CKeyboardEffects::FlashStep(const DeviceLightState& r, Flash& f, bool fourColours) {
    clock_.Wait(holdEvent_, nullptr, kFlashHoldMs);
    const auto now = static_cast<std::uint32_t>(clock_.NowMs());
    const std::uint32_t half = KeyboardSpeedTable[2][SpeedColumn(r.speed)] * 50u;
    // Unsigned subtraction stays correct when the 32-bit clock wraps: now 0x10 after time
    // 0xFFFFFFF0 gives 32.
    if (now - f.time >= half) {
        f.on ^= 1;
        f.time = now;
        if (!fourColours) {
            // Moves at both edges, so two lit phases in a row are 28 wheel steps apart, unless the
            // index restarts at 0 between them.
            f.index = static_cast<std::uint8_t>(f.index + 14);
            if (f.index >= light::kColorWheelSteps) f.index = 0;
        } else if (!f.on && ++f.index >= FourColourTable.size()) {
            f.index = 0;
        }
    }
    if (!f.on) {
        leds_.Fill({});
        return;
    }
    const std::uint8_t a = light::BrightnessAlphaAt(r.brightness);
    if (fourColours) leds_.Fill(Table(FourColourTable[f.index], a));
    else leds_.Fill(r.multiColor ? Wheel(f.index, a) : Rgb(r, a));
}

void CKeyboardEffects::KeyboardEffectFlash(const DeviceLightState& r) { FlashStep(r, flash_, false); }
void CKeyboardEffects::KeyboardEffectFlashFourColors(const DeviceLightState& r) { FlashStep(r, fourFlash_, true); }

void CKeyboardEffects::KeyboardEffectRipple(const DeviceLightState& r) {
    // Marking comes before spreading so that the start cell itself lights up. The decay then runs
    // in the same step, so a freshly hit LED is painted at level 225, not 255.
    MarkKeyboardRippleLeds(r.multiColor);
    SpreadKeyboardRipple();
    for (int led = 0; led < kKeyboardLeds; ++led) DecayKeyboardLedLevel(led);
    Paint(r);
}

void CKeyboardEffects::KeyboardEffectPatternSweep(const DeviceLightState& r) {
    // Direction 0 runs the frames upwards and wraps from 51 to 0; any other value runs them down
    // and wraps from 0 to 51.
    if (r.direction == 0) sweepFrame_ = sweepFrame_ >= kKeyboardSweepFrames - 1 ? 0 : sweepFrame_ + 1;
    else sweepFrame_ = sweepFrame_ <= 0 ? kKeyboardSweepFrames - 1 : sweepFrame_ - 1;
    PaintPatternSweep(r, sweepFrame_, sweepLevels_, sweepHues_);
}

void CKeyboardEffects::PaintPatternSweep(const DeviceLightState& r, int frame, std::array<std::uint8_t, kKeyboardLeds>& levels,
                                         std::array<std::uint8_t, kKeyboardLeds>& hues) {
    for (std::uint8_t led : SweepPath[static_cast<std::size_t>(frame)]) {
        // Entries that are not an LED number are skipped.
        if (led >= kKeyboardLeds) continue;
        levels[led] = 255;
        hues[led] = 0;
    }
    const std::uint8_t a = light::BrightnessAlphaAt(r.brightness);
    for (int led = 0; led < kKeyboardLeds; ++led) {
        std::uint8_t& level = levels[led];
        std::uint8_t& hue = hues[led];
        // The fade also hits the LEDs just lit, which show 250 in their own frame and reach 0 on
        // the 51st step. With 52 frames, an LED that occurs in one frame is dark again before its
        // turn comes back.
        if (level) level = level >= 5 ? static_cast<std::uint8_t>(level - 5) : 0;
        // The hue climbs by 3 per step and rests at 255 after 85 steps until the sweep sets it
        // back to 0.
        if (hue != 255) hue = static_cast<std::uint8_t>(std::min(hue + 3, 255));
        // With multiColor the level has no effect: LEDs behind the sweep change hue at full
        // brightness instead of fading.
        leds_.Set(led, r.multiColor ? Wheel(hue, a) : Rgb(r, Scale(a, level)));
    }
}

void CKeyboardEffects::KeyboardEffectColumnWave(const DeviceLightState& r) {
    const std::uint8_t a = light::BrightnessAlphaAt(r.brightness);
    auto paintColumn = [&](int c, LedRgba colour) {
        for (int row = 0; row < kGridRows; ++row) {
            const std::uint8_t led = CellLed(c, row);
            if (led < kKeyboardLeds) leds_.Set(led, colour);
        }
    };
    if (r.multiColor) {
        unsigned b = StepKeyboardPhase(r.direction, light::kColorWheelSteps);
        for (int c = 0; c < kGridColumns; ++c) {
            paintColumn(c, Wheel(b, a));
            // Each column is 7 wheel steps ahead of the one to its left, and the phase moves the
            // whole pattern by one step per tick.
            b += 7;
            if (b >= light::kColorWheelSteps) b -= light::kColorWheelSteps;
        }
    } else {
        constexpr unsigned kWave = 96;
        unsigned p = StepKeyboardPhase(r.direction, kWave);
        for (int c = 0; c < kGridColumns; ++c) {
            // Phase 95 gives the first column 95 + 7 - 96 = 6. The 23 columns span 22 * 7 = 154
            // steps, a little over one and a half waves of 96.
            p += 7;
            if (p >= kWave) p -= kWave;
            paintColumn(c, Rgb(r, Scale(a, WaveCurve96[p])));
        }
    }
}

void CKeyboardEffects::KeyboardEffectKeyFade(const DeviceLightState& r) {
    for (int led = 0; led < kKeyboardLeds; ++led) {
        std::uint8_t& level = b_.KeyLevels[led];
        std::uint8_t& state = b_.KeyGlowStates[led];
        if (state == 1) {
            // State 1 stays set at full level, so a held key and its neighbours remain at 255
            // until a release changes their state.
            level = static_cast<std::uint8_t>(std::min(level + 15, 255));
        } else if (state == 2 && level > 0) {
            // Levels of 5 or less go straight to 0, which avoids a wrap and returns the LED to
            // rest. A fade from 255 takes 51 steps.
            if (level <= 5) level = 0, state = 0;
            else level = static_cast<std::uint8_t>(level - 5);
        }
    }
    Paint(r);
}

void CKeyboardEffects::KeyboardEffectSpectrum(const DeviceLightState& r) {
    // The whole board shows one wheel colour per step; the record supplies just the brightness.
    spectrumIndex_ = StepCyclic(1, light::kColorWheelSteps, spectrumIndex_, 1);
    leds_.Fill(Wheel(spectrumIndex_, light::BrightnessAlphaAt(r.brightness)));
}

void CKeyboardEffects::KeyboardEffectRainbowCycle(const DeviceLightState& r) {
    const std::uint8_t a = light::BrightnessAlphaAt(r.brightness);
    for (int led = 0; led < kKeyboardLeds; ++led) {
        std::uint8_t& hue = b_.KeyHues[led];
        // The LEDs keep the spacing InitKeyboardRainbowHues gave them, since all advance by one
        // per step. With equal hues the board would show a single colour.
        hue = static_cast<std::uint8_t>(hue + 1);
        if (hue > light::kColorWheelSteps - 1) hue = 0;
        leds_.Set(led, Wheel(hue, a));
    }
}

void CKeyboardEffects::KeyboardEffectAutoRipple(const DeviceLightState& r) {
    std::uint8_t m = 0;
    for (const auto& plane : b_.RipplePlanes) m |= plane[9];
    // Column 9 tells where the last ripple has got to. The seed in row 6 climbs one row per step,
    // so after six spreads the column holds only bit 0 and a new ripple starts from row 0. Six
    // spreads later its downward front is at bit 6 (64) and the next one starts from below. An
    // empty column starts nothing, hence the seed.
    if (m == 1 || m == 64)
        for (auto& plane : b_.RipplePlanes) plane[9] |= m;
    KeyboardEffectRipple(r);
}

void CKeyboardEffects::Light(int led, std::uint8_t multiColor) {
    if (led < 0 || led >= kKeyboardLeds) return;
    b_.KeyLevels[static_cast<std::size_t>(led)] = 255;
    if (multiColor)
        b_.KeyHues[static_cast<std::size_t>(led)] =
            static_cast<std::uint8_t>(hueCounter_.fetch_add(11, std::memory_order_relaxed) + 11);
}

// Runs one stage per step, with k counting inside stages 0 and 1: the intro rows, the pairs, the
// start of a ripple, its spread and its fading out, then the intro again. Stages 1, 3 and 4 wait
// on the level of a particular LED, so the tables, the grid and the decay together set the timing.
void CKeyboardEffects::KeyboardEffectScriptedSequence(const DeviceLightState& r) {
    std::uint8_t& k = b_.KeyboardPhase;
    std::uint8_t& stage = b_.KeyboardSequenceState;
    constexpr unsigned kIntroRows = 20, kPairSteps = 31;
    switch (stage) {
    case 0:
        // The phase is shared with the other effects: one left beyond the intro ends it.
        if (k < kIntroRows)
            for (std::uint8_t led : ScriptIntroTable[k]) Light(led, r.multiColor);
        if (++k >= kIntroRows) k = 0, stage = 1;
        break;
    case 1:
        if (k < kPairSteps) {
            // The modulo repeats the pair table until 31 steps are done.
            for (std::uint8_t led : ScriptPairTable[k % ScriptPairTable.size()]) Light(led, r.multiColor);
            ++k;
        } else if (b_.KeyLevels[72] == 0) {
            stage = 2;
            k = 0;
        }
        break;
    case 2:
        // LED 52 needs a grid cell: without one no front starts, and stage 3 would have no ripple
        // to bring LED 124 up.
        StartKeyboardRipple(52);
        stage = 3;
        break;
    case 3:
        MarkKeyboardRippleLeds(r.multiColor);
        SpreadKeyboardRipple();
        // Tested before the decay below, so the step in which the front arrives already sees the
        // level at 255.
        if (b_.KeyLevels[124] != 0) stage = 4;
        break;
    case 4:
        // LED 124 needs fifteen decays from 255 to reach 0, the first of them in the step that lit
        // it.
        if (b_.KeyLevels[124] == 0) stage = 0, k = 0;
        break;
    default: stage = 0, k = 0; break;
    }
    // Runs in every stage, so lights from an earlier stage go on fading while a later one waits.
    for (int led = 0; led < kKeyboardLeds; ++led) DecayKeyboardLedLevel(led);
    Paint(r);
}

void CKeyboardEffects::KeyboardEffectBreathingFourColors(const DeviceLightState& r) {
    b_.KeyboardPhase = StepCyclic(r.direction, 128, b_.KeyboardPhase, 1);
    // The phase is shared with KeyboardEffectBreathing but the colour index is not, so each effect
    // resumes at its own colour. multiColor plays no part here.
    if (b_.KeyboardPhase == 0)
        fourBreathingIndex_ = StepCyclic(1, static_cast<std::uint8_t>(FourColourTable.size()), fourBreathingIndex_, 1);
    const std::uint8_t alpha = Scale(light::BrightnessAlphaAt(r.brightness), BreathingCurve128[b_.KeyboardPhase]);
    leds_.Fill(Table(FourColourTable[fourBreathingIndex_], alpha));
}

// Ignores the record and fills the same empty value as the dark half of a flash.
void CKeyboardEffects::KeyboardEffectOff(const DeviceLightState&) { leds_.Fill({}); }
