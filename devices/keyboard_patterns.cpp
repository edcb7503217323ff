// The keyboard's light patterns over the key grid: waves, ripples, glow and hold, the sweep, rainbows and
// the scripted show. They run on the light thread with the pattern lock held (the UI thread's resets take
// the same lock), and write the LED colours from which the frame is built.
#include <algorithm>

#include "devices/korvane_keyboard_device.h"
#include "devices/light_tables.h"

namespace {

constexpr int kColumns = 23;
constexpr int kRows = 6;

// Coordinates off the grid read as kNoKey, so callers may add neighbour offsets without checking
// the edges. KeyGrid is indexed column first.
std::uint8_t CellLed(int c, int r) {
    if (c < 0 || c >= kColumns || r < 0 || r >= kRows) return light::kNoKey;
    return KeyGrid[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)];
}

LedColor Wheel(unsigned x, std::uint8_t alpha) {
    const light::Rgb w = ColourWheel[x & 0xFF];  // 256 entries: a hue above the 192-step wheel still reads a colour
    return {w.r, w.g, w.b, alpha};
}

using Neighbour = light::GlowNeighbour;
const auto& kNeighbours = light::kGlowNeighbours;

}  // namespace

// Without a match column and row are left as they were, so callers must test the result.
bool CKorvaneKeyboardDevice::CellOf(std::uint8_t led, int& column, int& row) const {
    if (led >= light::kNoKey) return false;
    for (int c = 0; c < kColumns; ++c)
        for (int r = 0; r < kRows; ++r)
            if (KeyGrid[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)] == led) {
                column = c;
                row = r;
                return true;
            }
    return false;
}

// Steps randomState and returns a wheel index from 0 to 191. The state must not be zero, since
// shifts and exclusive ors keep zero at zero; from 1 the next state is 270369 and the hue 33.
std::uint8_t CKorvaneKeyboardDevice::RandomHue() {
    // xorshift32: cheap, and any uniform choice from the wheel serves.
    std::uint32_t x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    return static_cast<std::uint8_t>(x % 192);
}

std::uint8_t CKorvaneKeyboardDevice::GetPlane(int plane, int column) const {
    if (plane < 0 || plane > 3 || column < 0 || column >= kPlaneBytes) return 0;
    return planes[static_cast<std::size_t>(plane)][static_cast<std::size_t>(column)];
}

void CKorvaneKeyboardDevice::SetPlane(int plane, int column, std::uint8_t bits) {
    if (plane < 0 || plane > 3 || column < 0 || column >= kPlaneBytes) return;
    planes[static_cast<std::size_t>(plane)][static_cast<std::size_t>(column)] = bits;
}

void CKorvaneKeyboardDevice::ColourByLevel(int led, const DeviceLightState& s) {
    // The shift divides by 256, so full brightness at full level gives 255 * 255 >> 8 = 254; level
    // 0 gives alpha 0 whatever the colour.
    const auto alpha = static_cast<std::uint8_t>(BrightnessOf(s) * ledLevels[led] >> 8);
    SetLedColor(led, s.multiColor ? Wheel(keyEffectState[led], alpha) : LedColor{s.red, s.green, s.blue, alpha});
}

// ---------------------------------------------------------------------------------------------
void CKorvaneKeyboardDevice::ResetEffectState() {
    // Several modes share these members with different meanings and ranges, so what one mode
    // leaves in them means nothing to the next.
    effectStep = 0;
    ripplePhase = 0;
    keyEffectState.fill(0);
    ledLevels.fill(0);
    holdStates.fill(0);
    for (auto& p : planes) p.fill(0);
}

void CKorvaneKeyboardDevice::OnDeviceKeyEvent(int code, int action) {
    if (action != 1 && action != 2) return;
    for (int k = 0; k < kLeds; ++k) {
        const std::uint8_t p = positionOf[k].load();
        // The kNoPosition test keeps a code of that value from matching an LED that has no
        // position.
        if (p != kNoPosition && p == code) {
            DispatchKeyEffect(static_cast<std::uint8_t>(k), action);
            return;
        }
    }
}

void CKorvaneKeyboardDevice::DispatchKeyEffect(std::uint8_t led, int action) {
    switch (GetLightState().mode) {
    case 6: OnKeyGlowEvent(led, action); break;
    case 3: StartRipple(led, action); break;
    case 14: OnKeyHoldEvent(led, action); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// Ripples.
void CKorvaneKeyboardDevice::StartRipple(std::uint8_t led, int action) {
    if (action != 1) return;
    int c = 0, r = 0;
    if (!CellOf(led, c, r)) return;
    // The key's cell goes into all four planes, one bit per row in the byte of its column (row 2
    // is 0x04), because SpreadRipple carries each plane towards a different quarter.
    for (auto& p : planes) p[static_cast<std::size_t>(c)] |= static_cast<std::uint8_t>(1u << r);
}

void CKorvaneKeyboardDevice::MarkRippleLeds() {
    const bool multi = GetLightState().multiColor != 0;
    for (int c = 0; c < kColumns; ++c) {
        // Bits 6 and 7 may be set as well, but the loop stops at row 5, so they light nothing.
        const unsigned bits = planes[0][c] | planes[1][c] | planes[2][c] | planes[3][c];
        for (int r = 0; r < kRows; ++r) {
            if (!(bits & (1u << r))) continue;
            const std::uint8_t led = CellLed(c, r);
            if (led >= light::kNoKey) continue;
            ledLevels[led] = 255;
            if (multi) keyEffectState[led] = RandomHue();
        }
    }
}

void CKorvaneKeyboardDevice::SpreadRipple() {
    auto& A = planes[0];
    auto& B = planes[1];
    auto& C = planes[2];
    auto& D = planes[3];
    // In each step a bit moves one row along its column and is also copied to the next column in
    // its old row. A and D go to lower columns, B and C to higher ones; A and B shift to lower
    // rows, C and D to higher ones. 0x04 in A[9] becomes 0x02 in A[9] and 0x04 in A[8], so the
    // four planes together draw a growing diamond.
    A[0] = static_cast<std::uint8_t>(A[0] >> 1);
    D[0] = static_cast<std::uint8_t>(D[0] << 1);
    for (int i = 1; i < kPlaneBytes; ++i) {
        // The column is passed on before it is shifted, and its target has been shifted already;
        // otherwise a bit would change row and column in one step.
        A[i - 1] |= A[i];
        A[i] = static_cast<std::uint8_t>(A[i] >> 1);
        D[i - 1] |= D[i];
        D[i] = static_cast<std::uint8_t>(D[i] << 1);
    }
    B[22] = static_cast<std::uint8_t>(B[22] >> 1);
    C[22] = static_cast<std::uint8_t>(C[22] << 1);
    // Runs downwards so that a bit copied to column j + 1 is not carried on again in the same
    // step.
    for (int j = 21; j >= 0; --j) {
        B[j + 1] |= B[j];
        B[j] = static_cast<std::uint8_t>(B[j] >> 1);
        C[j + 1] |= C[j];
        C[j] = static_cast<std::uint8_t>(C[j] << 1);
    }
}

void CKorvaneKeyboardDevice::EffectRipple() {
    const DeviceLightState s = GetLightState();
    // Marking comes before spreading, so a pressed key lights its own cell first.
    MarkRippleLeds();
    SpreadRipple();
    for (int i = 0; i < kLeds; ++i) {
        DecayLedLevel(static_cast<std::uint8_t>(i), s.mode);
        ColourByLevel(i, s);
    }
}

void CKorvaneKeyboardDevice::SeedAutoRipple() {
    // 0x40 is row 6, one past the drawn rows; the planes that shift to lower rows bring it onto
    // the grid at row 5 with the next spread.
    for (auto& p : planes) p[9] |= 0x40;
}

void CKorvaneKeyboardDevice::EffectAutoRipple() {
    const DeviceLightState s = GetLightState();
    // Column 9 is the ripple's centre line. When its only bit is row 0 or row 6 the front has
    // reached an end, and seeding all planes there sends a new ripple back, six spreads each way.
    // Repeating the OR between spreads changes nothing.
    const unsigned o = planes[0][9] | planes[1][9] | planes[2][9] | planes[3][9];
    if (o == 0x01)
        for (auto& p : planes) p[9] |= 0x01;
    else if (o == 0x40)
        for (auto& p : planes) p[9] |= 0x40;
    // After a reset the third call spreads, and from then on every second one.
    if (ripplePhase >= 2) {
        ripplePhase = 0;
        MarkRippleLeds();
        SpreadRipple();
    }
    ripplePhase = static_cast<std::uint8_t>(ripplePhase + 1);
    for (int i = 0; i < kLeds; ++i) {
        DecayLedLevel(static_cast<std::uint8_t>(i), s.mode);
        ColourByLevel(i, s);
    }
}

// ---------------------------------------------------------------------------------------------
// Waves.
void CKorvaneKeyboardDevice::EffectColumnWave() {
    const DeviceLightState s = GetLightState();
    const std::uint8_t bright = BrightnessOf(s);
    // The position runs over 192 hues in multicolour or 96 entries of WaveCurve in one colour.
    // Wrapping by one subtraction relies on it being below span before each advance.
    const unsigned span = s.multiColor ? 192 : 96;
    effectStep = NextEffectStep(s.direction, static_cast<std::uint8_t>(span), effectStep, 2);
    unsigned x = effectStep + 1u;
    if (x >= span) x -= span;
    for (int c = 0; c < kColumns; ++c) {
        const LedColor colour = s.multiColor ? Wheel(x, bright)
                                             : LedColor{s.red, s.green, s.blue,
                                                        static_cast<std::uint8_t>(bright * WaveCurve[x % 96] >> 8)};
        for (int r = 0; r < kRows; ++r) {
            const std::uint8_t led = CellLed(c, r);
            if (led < light::kNoKey) SetLedColor(led, colour);
        }
        // The first and last columns lie 22 * 7 = 154 steps apart: most of the 192 hues, or a
        // little over one and a half lengths of the curve.
        x += 7;
        if (x >= span) x -= span;
    }
}

void CKorvaneKeyboardDevice::EffectRowWave() {
    const DeviceLightState s = GetLightState();
    const std::uint8_t bright = BrightnessOf(s);
    const unsigned span = s.multiColor ? 192 : 96;
    // From the first row to the last this makes 5 * 24 = 120 of 192 hues, or 5 * 11 = 55 of 96
    // curve entries.
    const unsigned advance = s.multiColor ? 24 : 11;
    effectStep = NextEffectStep(s.direction, static_cast<std::uint8_t>(span), effectStep, 1);
    unsigned x = effectStep + 1u;
    if (x >= span) x -= span;
    for (int r = 0; r < kRows; ++r) {
        const LedColor colour = s.multiColor ? Wheel(x, bright)
                                             : LedColor{s.red, s.green, s.blue,
                                                        static_cast<std::uint8_t>(bright * WaveCurve[x % 96] >> 8)};
        for (int c = 0; c < kColumns; ++c) {
            const std::uint8_t led = CellLed(c, r);
            if (led < light::kNoKey) SetLedColor(led, colour);
        }
        x += advance;
        if (x >= span) x -= span;
    }
}

void CKorvaneKeyboardDevice::EffectStaticRainbow() {
    unsigned x = 0;
    for (int c = 0; c < kColumns; ++c) {
        const light::Rgb w = ColourWheel[x];
        for (int r = 0; r < kRows; ++r) {
            const std::uint8_t led = CellLed(c, r);
            if (led >= light::kNoKey) continue;
            // The old alpha is kept, so this changes the colour and leaves the brightness as it
            // was.
            const LedColor old = GetLedColor(led);
            SetLedColor(led, {w.r, w.g, w.b, old.a});
        }
        // Columns 0 to 19 take entries 0 to 190; the next would be 200, which becomes 40, so the
        // last three take 40, 50 and 60.
        x += 10;
        if (x >= 192) x -= 160;
    }
}

// ---------------------------------------------------------------------------------------------
// Sweep.
void CKorvaneKeyboardDevice::EffectPatternSweep() {
    const DeviceLightState s = GetLightState();
    const std::uint8_t bright = BrightnessOf(s);
    effectStep = NextEffectStep(s.direction, 52, effectStep, 1);
    for (std::uint8_t led : SweepPath[effectStep % 52]) {
        if (led >= light::kNoKey) continue;
        ledLevels[led] = 255;
        keyEffectState[led] = 0;
    }
    for (int i = 0; i < kLeds; ++i) {
        std::uint8_t& level = ledLevels[i];
        std::uint8_t& hue = keyEffectState[i];
        // In one colour the trail fades by level, from 255 to 0 in 51 calls. In multicolour alpha
        // ignores the level, and the trail shows as the hue climbing by 3 until it stops at 255.
        if (level > 0) level = static_cast<std::uint8_t>(level > 5 ? level - 5 : 0);
        if (hue < 255) hue = static_cast<std::uint8_t>(hue < 252 ? hue + 3 : 255);
        SetLedColor(i, s.multiColor ? Wheel(hue, bright)
                                    : LedColor{s.red, s.green, s.blue, static_cast<std::uint8_t>(bright * level >> 8)});
    }
}

// ---------------------------------------------------------------------------------------------
// Glow and hold.
int CKorvaneKeyboardDevice::HasPressedNeighbour(int column, int row, std::uint8_t excluded) {
    // A key being released is still flagged as pressed, so the caller passes it as excluded to ask
    // about other keys only.
    auto pressedAt = [&](int c, int r) {
        const std::uint8_t led = CellLed(c, r);
        return led < light::kNoKey && led != excluded && pressedFlags[led] == 1;
    };
    if (pressedAt(column, row)) return 1;
    for (const Neighbour& n : kNeighbours)
        if (pressedAt(column + n.dc, row + n.dr)) return 1;
    return 0;
}

void CKorvaneKeyboardDevice::OnKeyGlowEvent(std::uint8_t led, int action) {
    int c = 0, r = 0;
    if (led >= light::kNoKey || !CellOf(led, c, r)) return;
    if (action == 1) {
        // Hold state 1 makes EffectKeyFade raise a level and 2 lower it.
        holdStates[led] = 1;
        pressedFlags[led] = 1;
        ledLevels[led] = 255;
        for (const Neighbour& n : kNeighbours) {
            const std::uint8_t other = CellLed(c + n.dc, r + n.dr);
            if (other >= light::kNoKey) continue;
            ledLevels[other] = static_cast<std::uint8_t>(std::min(255, ledLevels[other] + n.rise));
            holdStates[other] = 1;
        }
    } else if (action == 2) {
        for (const Neighbour& n : kNeighbours) {
            const int cn = c + n.dc, rn = r + n.dr;
            const std::uint8_t other = CellLed(cn, rn);
            // A neighbour that is pressed itself, or has another pressed key around it, keeps its
            // level and state, so releasing one key does not darken what another still lights.
            if (other >= light::kNoKey || HasPressedNeighbour(cn, rn, led)) continue;
            ledLevels[other] = static_cast<std::uint8_t>(std::max(0, ledLevels[other] - n.fall));
            holdStates[other] = 2;
        }
        if (!HasPressedNeighbour(c, r, led)) holdStates[led] = 2;
        pressedFlags[led] = 0;
    }
}

void CKorvaneKeyboardDevice::OnKeyHoldEvent(std::uint8_t led, int action) {
    if (led >= kLeds) return;
    // The action codes 1 and 2 are stored as they are because they match the rise and fall states.
    // A release also starts from 255, which EffectKeyFade takes down in 17 calls of 15.
    holdStates[led] = static_cast<std::uint8_t>(action);
    ledLevels[led] = 255;
}

void CKorvaneKeyboardDevice::EffectKeyFade() {
    const DeviceLightState s = GetLightState();
    for (int i = 0; i < kLeds; ++i) {
        std::uint8_t& level = ledLevels[i];
        if (holdStates[i] == 1 && level < 255) level = static_cast<std::uint8_t>(std::min(255, level + 15));
        else if (holdStates[i] == 2 && level > 0) level = static_cast<std::uint8_t>(std::max(0, level - 15));
        ColourByLevel(i, s);
    }
}

// ---------------------------------------------------------------------------------------------
// Rainbows.
void CKorvaneKeyboardDevice::InitRainbowHues() {
    // Successive LEDs start 33 hues apart: 33, 66, 99, 132, 165, then 198 wraps to 6.
    unsigned h = 0;
    for (int i = 0; i < kLeds; ++i) {
        h += 33;
        if (h >= 192) h -= 192;
        keyEffectState[i] = static_cast<std::uint8_t>(h);
    }
}

void CKorvaneKeyboardDevice::EffectRainbowCycle() {
    const std::uint8_t bright = BrightnessOf(GetLightState());
    for (int i = 0; i < kLeds; ++i) {
        std::uint8_t& hue = keyEffectState[i];
        // All LEDs advance by one, so their offsets last and a cycle takes 192 calls. A larger hue
        // left by another mode goes to 0.
        hue = static_cast<std::uint8_t>(hue + 1 >= 192 ? 0 : hue + 1);
        SetLedColor(i, Wheel(hue, bright));
    }
}

// ---------------------------------------------------------------------------------------------
// The scripted show: intro rows, then pairs, then a ripple from LED 52 that must reach LED 124 and die
// out there before the show begins again.
void CKorvaneKeyboardDevice::EffectScriptedSequence() {
    const DeviceLightState s = GetLightState();
    // References to members that other patterns use too: the show's place survives between calls,
    // and phase 0 tests n against its table because another mode may have left it too large.
    std::uint8_t& n = effectStep;
    std::uint8_t& phase = ripplePhase;
    switch (phase) {
    case 0:
        if (n >= ScriptIntroTable.size()) n = 0;
        for (std::uint8_t led : ScriptIntroTable[n]) {
            if (led >= light::kNoKey) continue;
            ledLevels[led] = 255;
            if (s.multiColor) keyEffectState[led] = RandomHue();
        }
        if (++n == ScriptIntroTable.size()) {
            n = 0;
            phase = 1;
        }
        break;
    case 1:
        // Table entries 0 to 15 and then 0 to 14 are shown, one per call; after that the phase
        // waits until LED 72 is dark.
        if (n < 31) {
            for (std::uint8_t led : ScriptPairTable[n % 16]) {
                if (led >= light::kNoKey) continue;
                ledLevels[led] = 255;
                if (s.multiColor) {
                    // Wraps at 256 rather than 192, which Wheel accepts.
                    scriptedHue = static_cast<std::uint8_t>(scriptedHue + 11);
                    keyEffectState[led] = scriptedHue;
                }
            }
            ++n;
        } else if (ledLevels[72] == 0) {
            phase = 2;
            n = 0;
        }
        break;
    case 2:
        StartRipple(52, 1);
        phase = 3;
        break;
    case 3:
        MarkRippleLeds();
        SpreadRipple();
        // Tested after marking, so the phase ends in the same call in which the ripple lights LED
        // 124. Phase 4 marks nothing, which lets the LEDs fade.
        if (ledLevels[124] != 0) phase = 4;
        break;
    case 4:
        if (ledLevels[124] == 0) {
            phase = 0;
            n = 0;
        }
        break;
    default:
        // A phase left by another mode starts the show from its beginning.
        phase = 0;
        n = 0;
        break;
    }
    // Runs in each phase, since the waits in phases 1 and 4 end only when fading brings their LED
    // to 0.
    for (int i = 0; i < kLeds; ++i) {
        DecayLedLevel(static_cast<std::uint8_t>(i), s.mode);
        ColourByLevel(i, s);
    }
}
