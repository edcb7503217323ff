/*
 * Plays custom lights, which are lists of timed steps read from a JSON document, on the LEDs of
 * five kinds of device. SetDocument stores a changed document under its lock and publishes a new
 * generation number. Play, called once per tick, takes the document over when that number differs
 * from the player's, picks the current step, lets the device's painter pace and draw it, and then
 * has Advance decide whether the step is over. The player's state is used without a lock, so calls
 * of Play for one kind must not overlap.
 */
#include "pages/custom_light_player.h"

#include <algorithm>

#include "device_io/light_files.h"
#include "device_io/profile_data.h"
#include "devices/light_tables.h"
#include "pages/host_device_effects.h"

namespace {

std::uint8_t Scale(std::uint8_t alpha, unsigned value) { return static_cast<std::uint8_t>(alpha * value >> 8); }
LedRgba Rgb(const DeviceLightState& r, std::uint8_t alpha) { return {r.red, r.green, r.blue, alpha}; }
LedRgba Wheel(unsigned index, std::uint8_t alpha) {
    const light::Rgb& c = ColourWheel[index & 0xFF];
    return {c.r, c.g, c.b, alpha};
}

// One paced step's phase move: + add, and 0 once beyond `after`.
std::uint8_t Turn(std::uint8_t phase, unsigned add, unsigned after) {
    // Added as unsigned, so the sum can't wrap before the test. With add 4 and after 127, phase
    // 124 gives 128 and turns to 0, which makes 32 phases a round.
    const unsigned next = phase + add;
    return static_cast<std::uint8_t>(next > after ? 0 : next);
}

// The speed column of a step.
unsigned Col(const DeviceLightState& s) { return s.speed; }

// Asks for a colour once per group, in rising order. The mouse wave relies on this, as its
// callback carries the wave position from one group to the next.
template <std::size_t N, typename ColourOf>
void PaintMouseGroups(LedFrame<N>& leds, ColourOf colourOf) {
    for (int g = 0; g < kMouseGroups; ++g) {
        const LedRgba c = colourOf(g);
        for (std::uint8_t led : MouseZoneGroups[static_cast<std::size_t>(g)]) leds.Set(led, c);
    }
}

}  // namespace

// Turns a rising phase into a position that rises for direction 0 and falls otherwise. With limit
// 128, going up maps 0 to 1 and 127 to 0; going down maps 0 and 1 both to 127, and 127 to 1. The
// result stays below the limit even for a phase beyond it, where the subtraction wraps to a huge
// number and is cut to limit - 1.
std::uint8_t FoldDirection(std::uint8_t direction, std::uint8_t p, unsigned limit) {
    if (direction == 0) {
        const unsigned next = p + 1u;
        return static_cast<std::uint8_t>(next >= limit ? 0 : next);
    }
    const unsigned back = limit - p;
    return static_cast<std::uint8_t>(back >= limit ? limit - 1 : back);
}

// padRecord may be null; the pad's flash then runs at speed 0.
CCustomLightPlayers::CCustomLightPlayers(CLightEngine& engine, CKeyboardEffects& keyboard,
                                         const DeviceLightState* padRecord, LightClock& clock)
    : engine_(engine), keyboard_(keyboard), padRecord_(padRecord), clock_(clock) {}

bool CCustomLightPlayers::SetDocument(LightThreadKind kind, const Json::Value& document) {
    if (kind == LightThreadKind::Sync) return false;
    Document& d = documents_[Slot(kind)];
    std::lock_guard<std::mutex> hold(d.lock);
    // An equal document changes nothing, so loading the same light again doesn't send it back to
    // its first step.
    if (d.document == document) return false;
    d.document = document;
    ++d.generation;
    // Pairs with the acquire load in Play, which compares this number without the lock; the
    // document itself is read under the lock.
    d.published.store(d.generation, std::memory_order_release);
    return true;
}

void CCustomLightPlayers::TakeDocument(int slot, Player& p, std::uint32_t now) {
    std::vector<LightEffectStep> parsed;
    {
        // Parsing needs the lock, since SetDocument may replace the document meanwhile; converting
        // the steps doesn't and comes after it. If several documents arrived between two ticks,
        // the latest is taken.
        const Document& d = documents_[slot];
        std::lock_guard<std::mutex> hold(d.lock);
        if (d.generation == p.generation) return;
        p.generation = d.generation;
        parsed = ReadLightEffectSteps(d.document);
    }
    p.steps.clear();
    p.steps.reserve(parsed.size());
    for (const LightEffectStep& step : parsed) {
        StepValues v;
        v.s = step.state;
        v.s.brightness = std::min<std::uint8_t>(v.s.brightness, light::kTopBrightnessLevel);
        // Col uses the speed as a table index without a check of its own, so the limit has to be
        // set here.
        v.s.speed = std::min<std::uint8_t>(v.s.speed, 2);
        v.alpha = light::BrightnessAlphaAt(v.s.brightness);
        // A step shorter than a millisecond lasts one; a negative time would hold the step for weeks.
        v.time = step.time < 1 ? 1u : static_cast<std::uint32_t>(step.time);
        v.cycle = step.cycle;
        v.cycleTimes = step.cycleTimes;
        p.steps.push_back(v);
    }
    // A new light starts at its first step with its repetitions counted afresh.
    p.index = 0;
    // The phase, pacing and flash state aren't reset. A phase left over from another mode sorts
    // itself out in Turn: 150 followed by breathing makes 154, beyond 127, so it becomes 0.
    p.stepStart = now;
    p.periods = 0;
}

// A light without steps plays one step of zeros: breathing at brightness 0, every LED dark.
const CCustomLightPlayers::StepValues& CCustomLightPlayers::DarkStep() {
    // A local static is initialised once even if several light threads get here together, and the
    // returned reference stays valid.
    static const StepValues dark = [] {
        StepValues v;
        v.alpha = light::BrightnessAlphaAt(0);
        return v;
    }();
    return dark;
}

void CCustomLightPlayers::Play(LightThreadKind kind, HANDLE stop) {
    if (kind == LightThreadKind::Sync) return;
    Player& p = players_[Slot(kind)];
    const auto now = static_cast<std::uint32_t>(clock_.NowMs());
    p.tickTime = now;
    if (!p.started) {
        // Without this the first step's time would count from the player's initial stepStart
        // instead of from the first tick.
        p.started = true;
        p.stepStart = now;
    }
    // A tick that finds its own generation takes neither the lock nor a call.
    const int slot = Slot(kind);
    if (documents_[static_cast<std::size_t>(slot)].published.load(std::memory_order_acquire) != p.generation)
        TakeDocument(slot, p, now);
    p.count = static_cast<int>(p.steps.size());
    if (p.index >= p.count) p.index = 0;
    // The reference points into p.steps, which TakeDocument may refill, so the document has to be
    // taken before this line.
    const StepValues& v = p.count ? p.steps[static_cast<std::size_t>(p.index)] : DarkStep();
    PaceAndPaint(kind, p, v, stop);
    // Only the keyboard's steps can hold the thread (the wave's wait): the others end in the same tick.
    Advance(kind, p, v, kind == LightThreadKind::Keyboard ? static_cast<std::uint32_t>(clock_.NowMs()) : now);
}

void CCustomLightPlayers::PaceAndPaint(LightThreadKind kind, Player& p, const StepValues& v, HANDLE stop) {
    // Counts ticks since the last painted step. A painter returns while the count is below its
    // pace and sets it to 0 when it paints, so a pace of 3 paints on every third tick.
    ++p.pacing;
    const int mode = v.s.mode;
    switch (kind) {
    case LightThreadKind::Keyboard: Keyboard(mode, p, v, stop); break;
    case LightThreadKind::Mouse: Mouse(mode, p, v); break;
    case LightThreadKind::MousePad: MousePad(mode, p, v); break;
    case LightThreadKind::Hub: Hub(mode, p, v); break;
    case LightThreadKind::Headset: Headset(mode, p, v); break;
    case LightThreadKind::Sync: break;
    }
    const bool wraps = kind == LightThreadKind::Mouse || kind == LightThreadKind::MousePad || kind == LightThreadKind::Headset;
    // A mode outside the painter's range never sets the count back, so for these kinds it starts
    // over at 255.
    if (wraps && p.pacing == 255) p.pacing = 0;
}

void CCustomLightPlayers::Advance(LightThreadKind kind, Player& p, const StepValues& v, std::uint32_t now) {
    // The unsigned difference survives a wrap of the 32-bit clock. A step lasts until more than
    // its time has passed: with 1000 ms, a gap of exactly 1000 still keeps it.
    if (now - p.stepStart <= v.time) return;
    p.stepStart = now;
    if (v.cycle != 0) return;  // a held step is never left
    const bool repeats = kind == LightThreadKind::Keyboard || kind == LightThreadKind::Mouse;
    // Counts the extra rounds: with cycleTimes 2 the first and second ends of the period stay on
    // the step and the third leaves it, three periods in all. The other kinds play a step for one
    // period.
    if (repeats && ++p.periods <= v.cycleTimes) return;
    p.periods = 0;
    // With no steps the count is taken as 1, which keeps the index at 0.
    if (++p.index >= std::max(p.count, 1)) p.index = 0;
}

template <typename Fill>
void CCustomLightPlayers::Flash(Player& p, const StepValues& v, std::uint32_t halfPeriodMs, Fill fill) {
    // Uses the tick's own time, not a fresh clock reading. It runs only when the painter's pace
    // lets it, so a toggle can come later than the half period.
    const std::uint32_t now = p.tickTime;
    if (now - p.flashTime >= halfPeriodMs) {
        p.flashOn ^= 1;
        p.flashTime = now;
        // Picked at a toggle and then kept, so the colour stays the same between toggles although
        // the phase moves on. Phase 100 gives 114; phase 180 gives 194, which is past the wheel
        // and becomes 0.
        const unsigned index = p.phase + 14u;
        p.flashIndex = static_cast<std::uint8_t>(index >= 192 ? 0 : index);
    }
    const std::uint8_t a = v.alpha;
    if (!p.flashOn) return fill({});
    fill(v.s.multiColor ? Wheel(p.flashIndex, a) : Rgb(v.s, a));
}

// ----- keyboard -----------------------------------------------------------------------------------

void CCustomLightPlayers::Keyboard(int mode, Player& p, const StepValues& v, HANDLE stop) {
    // Per mode: the row of the speed table that paces it, the phase added per painted step and the
    // last phase before it returns to 0. The sweep thus has 52 phases, 0 to 51.
    static constexpr struct {
        int row;
        unsigned add, after;
    } kRules[7] = {{0, 4, 127}, {1, 1, 8}, {2, 1, 191}, {4, 1, 51}, {5, 1, 191}, {5, 1, 191}, {7, 1, 191}};
    if (mode < 0 || mode >= 7) return;
    if (p.pacing < KeyboardSpeedTable[static_cast<std::size_t>(kRules[mode].row)][Col(v.s)]) return;
    p.phase = Turn(p.phase, kRules[mode].add, kRules[mode].after);
    p.pacing = 0;
    LedFrame<kKeyboardLeds>& leds = engine_.KeyboardLeds;
    const DeviceLightState& s = v.s;
    const std::uint8_t a = v.alpha;
    auto column = [&](int c, LedRgba colour) {
        for (int r = 0; r < kGridRows; ++r) {
            // A grid cell without a key holds a number at or above kKeyboardLeds and is skipped.
            const std::uint8_t led = KeyGrid[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)];
            if (led < kKeyboardLeds) leds.Set(led, colour);
        }
    };
    switch (mode) {
    case 0: {
        const std::uint8_t q = FoldDirection(s.direction, p.phase, 128);
        // The folded phase sets both level and hue, so a multicoloured breath runs through wheel
        // positions as it brightens and dims.
        const std::uint8_t alpha = Scale(a, BreathingCurve128[q]);
        leds.Fill(s.multiColor ? Wheel(q, alpha) : Rgb(s, alpha));
        break;
    }
    case 1: leds.Fill(Rgb(s, a)); break;
    case 2:
        Flash(p, v, KeyboardSpeedTable[2][Col(s)] * 200u, [&](LedRgba c) { leds.Fill(c); });
        break;
    case 3: {
        // The frame number rises in both directions, one ahead of the phase or one behind it;
        // going the other way, phase 0 gives the last frame. The direction itself reaches
        // PaintPatternSweep in s.
        int frame = s.direction == 0 ? p.phase + 1 : p.phase - 1;
        if (frame >= kKeyboardSweepFrames) frame = 0;
        if (frame < 0) frame = kKeyboardSweepFrames - 1;
        keyboard_.PaintPatternSweep(s, frame, p.sweepLevels, p.sweepHues);
        break;
    }
    case 4: {
        // The wave holds the keyboard's thread; a stop meanwhile ends the hold and the step.
        if (clock_.Wait(stop, nullptr, kWaveHoldMs) != WAIT_TIMEOUT) return;
        if (!s.multiColor) {
            keyboard_.KeyboardEffectColumnWave(s);
            break;
        }
        // Neighbouring columns lie 7 wheel steps apart, wrapping at 192: 188 is followed by 3. As
        // the phase moves, the colours travel across the grid, the direction deciding which way.
        unsigned w = FoldDirection(s.direction, p.phase, 192);
        for (int c = 0; c < kGridColumns; ++c) {
            column(c, Wheel(w, a));
            w += 7;
            if (w >= 192) w -= 192;
        }
        break;
    }
    case 5: {
        // Colours change by row, 14 apart, and start from the bare phase, so the direction has no
        // effect here.
        unsigned b = p.phase;
        for (int r = 0; r < kGridRows; ++r) {
            for (int c = 0; c < kGridColumns; ++c) {
                const std::uint8_t led = KeyGrid[static_cast<std::size_t>(c)][static_cast<std::size_t>(r)];
                if (led < kKeyboardLeds) leds.Set(led, Wheel(b, a));
            }
            b += 14;
            if (b >= 192) b -= 192;
        }
        break;
    }
    case 6: leds.Fill(Wheel(p.phase, a)); break;
    default: break;
    }
}

// ----- mouse --------------------------------------------------------------------------------------

void CCustomLightPlayers::Mouse(int mode, Player& p, const StepValues& v) {
    // Pacing rows of modes 0 to 5; mode 2 steps on every call.
    static constexpr int kRows[6] = {2, 3, -1, 10, 0, 5};
    static constexpr unsigned kAdd[6] = {4, 1, 1, 1, 1, 1}, kAfter[6] = {127, 8, 127, 8, 191, 191};
    if (mode < 0 || mode >= 6) return;
    // The test for a negative row comes first, as -1 turned into std::size_t would index far
    // outside the table.
    const unsigned pace = kRows[mode] < 0 ? 0 : MouseSpeedTable[static_cast<std::size_t>(kRows[mode])][Col(v.s)];
    if (p.pacing < pace) return;
    p.phase = Turn(p.phase, kAdd[mode], kAfter[mode]);
    p.pacing = 0;
    // Breathing changes its colour when the phase wraps, so one colour lasts a whole breath of 32
    // painted steps.
    if (p.phase == 0) {
        if (mode == 0) {
            p.colourIndex = static_cast<std::uint8_t>(p.colourIndex + 16);
            if (p.colourIndex > 192) p.colourIndex = 0;
        } else if (mode <= 4) {
            p.colourIndex = static_cast<std::uint8_t>(p.colourIndex + 1);
            if (p.colourIndex > 2) p.colourIndex = 0;
        }
    }
    LedFrame<kMouseLeds>& leds = engine_.MouseLeds;
    const DeviceLightState& s = v.s;
    const std::uint8_t a = v.alpha;
    switch (mode) {
    case 0: {
        const std::uint8_t alpha = Scale(a, BreathingCurve128[FoldDirection(s.direction, p.phase, 128)]);
        const LedRgba c = s.multiColor ? Wheel(p.colourIndex, alpha) : Rgb(s, alpha);
        PaintMouseGroups(leds, [&](int) { return c; });
        break;
    }
    case 1: leds.Fill(Rgb(s, a)); break;
    case 2: Flash(p, v, MouseSpeedTable[1][Col(s)] * 200u, [&](LedRgba c) { leds.Fill(c); }); break;
    case 3: {
        // Nine levels, one per mouse group, so kMouseGroups must not exceed 9. They are turned
        // phase + 1 times: going up, phase 0 puts 255 on group 0 and phase 1 on group 1, with
        // dimmer levels trailing behind. Going down, the bright group starts at 8 and moves
        // towards 0.
        std::array<std::uint8_t, 9> up = {31, 59, 87, 115, 143, 171, 199, 227, 255};
        std::array<std::uint8_t, 9> down = {255, 227, 199, 171, 143, 115, 87, 59, 31};
        const int n = std::min<int>(p.phase, 8);
        for (int i = 0; i <= n; ++i) {
            if (s.direction == 0) std::rotate(up.rbegin(), up.rbegin() + 1, up.rend());
            else std::rotate(down.begin(), down.begin() + 1, down.end());
        }
        PaintMouseGroups(leds, [&](int g) {
            const std::uint8_t alpha = Scale(a, (s.direction == 0 ? up : down)[static_cast<std::size_t>(g)]);
            return s.multiColor ? Wheel(static_cast<unsigned>(n + 14 * (g + 1)), alpha) : Rgb(s, alpha);
        });
        break;
    }
    case 4: {
        // Carried by reference from group to group. A multicoloured group takes its colour and
        // then moves w on by 14. A single colour adds 10 first, so that the remainder brings w,
        // which can reach 191, inside the 96 levels of the curve: 190 becomes 200 % 96 = 8.
        unsigned w = FoldDirection(s.direction, p.phase, 192);
        PaintMouseGroups(leds, [&](int) {
            if (s.multiColor) {
                const LedRgba c = Wheel(w, a);
                w = (w + 14) % 192;
                return c;
            }
            w = (w + 10) % 96;
            return Rgb(s, Scale(a, WaveCurve96[w]));
        });
        break;
    }
    case 5: leds.Fill(Wheel(p.phase, a)); break;
    default: break;
    }
}

// ----- mouse pad ----------------------------------------------------------------------------------

void CCustomLightPlayers::MousePad(int mode, Player& p, const StepValues& v) {
    static constexpr unsigned kAdd[5] = {4, 1, 1, 1, 1}, kAfter[5] = {127, 8, 127, 191, 191};
    if (mode < 0 || mode >= 5) return;
    const unsigned s = Col(v.s);
    // Stays 0 for the flash, which therefore looks at its timer on every tick.
    unsigned pace = 0;
    switch (mode) {
    case 0: pace = MousePadSpeedTable[0][s]; break;
    case 1: pace = MousePadSpeedTable[1][s]; break;
    case 3: pace = MousePadSpeedTable[0][s]; break;
    case 4: pace = std::array<unsigned, 3>{5, 3, 0}[s]; break;
    default: break;
    }
    if (p.pacing < pace) return;
    p.phase = Turn(p.phase, kAdd[mode], kAfter[mode]);
    p.pacing = 0;
    LedFrame<kMousePadLeds>& leds = engine_.MousePadLeds;
    const DeviceLightState& st = v.s;
    const std::uint8_t a = v.alpha;
    switch (mode) {
    case 0: {
        const std::uint8_t q = FoldDirection(st.direction, p.phase, 128);
        // Its colour moves on each time the fold starts over (back to its lowest going up, its highest down).
        const bool wrapped = st.direction == 0 ? q < p.lastFold : q > p.lastFold;
        // Stored after the comparison above, which needs the fold of the previous painted step.
        p.lastFold = q;
        if (wrapped) p.ownColour = StepCyclic(st.direction, 192, p.ownColour, 1);
        const std::uint8_t alpha = Scale(a, BreathingCurve128[q]);
        leds.Fill(st.multiColor ? Wheel(p.ownColour, alpha) : Rgb(st, alpha));
        break;
    }
    case 1: leds.Fill(Rgb(st, a)); break;
    case 2: {
        // Paced by the pad's own light record, not the step.
        const std::uint8_t recordSpeed = padRecord_ ? LoadLightRecord(*padRecord_).speed : 0;
        Flash(p, v, MousePadSpeedTable[0][std::min<unsigned>(recordSpeed, 2)] * 200u, [&](LedRgba c) { leds.Fill(c); });
        break;
    }
    case 3: {
        // Multicoloured LEDs lie 12 wheel steps apart. In a single colour the same distance runs
        // along the 96 levels of the curve, so the pattern repeats after eight LEDs.
        unsigned w = FoldDirection(st.direction, p.phase, 255);
        for (std::size_t i = 0; i < kMousePadLeds; ++i) {
            if (st.multiColor) {
                leds.Set(i, Wheel(w, a));
                w += 12;
                if (w >= 255) w -= 255;
            } else {
                w = (w + 12) % 96;
                leds.Set(i, Rgb(st, Scale(a, WaveCurve96[w])));
            }
        }
        break;
    }
    case 4: leds.Fill(Wheel(p.phase, a)); break;
    default: break;
    }
}

// ----- hub ----------------------------------------------------------------------------------------

void CCustomLightPlayers::Hub(int mode, Player& p, const StepValues& v) {
    // Every mode has a row of its own, and the phase moves by 1 instead of 4, so breathing takes
    // 128 painted steps where the other devices take 32.
    static constexpr int kRows[5] = {0, 1, 2, 3, 5};
    static constexpr unsigned kAfter[5] = {127, 8, 127, 191, 191};
    if (mode < 0 || mode >= 5) return;
    if (p.pacing < HubSpeedTable[static_cast<std::size_t>(kRows[mode])][Col(v.s)]) return;
    p.phase = Turn(p.phase, 1, kAfter[mode]);
    p.pacing = 0;
    LedFrame<kHubLeds>& leds = engine_.HubLeds;
    const DeviceLightState& s = v.s;
    const std::uint8_t a = v.alpha;
    switch (mode) {
    case 0: {
        const std::uint8_t q = FoldDirection(s.direction, p.phase, 128);
        // Moves on at each painted step, so the colour drifts during a breath; the pad's changes
        // when the fold starts over.
        p.ownColour = StepCyclic(s.direction, 192, p.ownColour, 1);
        const std::uint8_t alpha = Scale(a, BreathingCurve128[q]);
        leds.Fill(s.multiColor ? Wheel(p.ownColour, alpha) : Rgb(s, alpha));
        break;
    }
    case 1: leds.Fill(Rgb(s, a)); break;
    // Row 2 paces how often the flash is looked at, but row 0 sets its length.
    case 2: Flash(p, v, HubSpeedTable[0][Col(s)] * 200u, [&](LedRgba c) { leds.Fill(c); }); break;
    case 3: {
        // At 16 apart on a wheel of 192 the colours repeat after 12 LEDs. A single colour steps 7
        // along the curve, wrapped before the lookup.
        unsigned w = FoldDirection(s.direction, p.phase, 192);
        for (std::size_t i = 0; i < kHubLeds; ++i) {
            if (s.multiColor) {
                leds.Set(i, Wheel(w, a));
                w = (w + 16) % 192;
            } else {
                w = (w + 7) % 96;
                leds.Set(i, Rgb(s, Scale(a, WaveCurve96[w])));
            }
        }
        break;
    }
    case 4: leds.Fill(Wheel(p.phase, a)); break;
    default: break;
    }
}

// ----- headset ------------------------------------------------------------------------------------

void CCustomLightPlayers::Headset(int mode, Player& p, const StepValues& v) {
    // As for the mouse, -1 stands for no pacing, so the flash runs on every tick.
    static constexpr int kRows[4] = {2, 3, -1, 5};
    static constexpr unsigned kAdd[4] = {4, 1, 1, 1}, kAfter[4] = {127, 8, 127, 191};
    if (mode < 0 || mode >= 4) return;
    const unsigned pace = kRows[mode] < 0 ? 0 : HeadsetSpeedTable[static_cast<std::size_t>(kRows[mode])][Col(v.s)];
    if (p.pacing < pace) return;
    p.phase = Turn(p.phase, kAdd[mode], kAfter[mode]);
    p.pacing = 0;
    if (p.phase == 0) {
        if (mode == 0) {
            p.colourIndex = static_cast<std::uint8_t>(p.colourIndex + 16);
            if (p.colourIndex > 192) p.colourIndex = 0;
        } else if (mode <= 2) {
            p.colourIndex = static_cast<std::uint8_t>(p.colourIndex + 1);
            if (p.colourIndex > 2) p.colourIndex = 0;
        }
    }
    LedFrame<kHeadsetLeds>& leds = engine_.HeadsetLeds;
    const DeviceLightState& s = v.s;
    const std::uint8_t a = v.alpha;
    switch (mode) {
    case 0: {
        const std::uint8_t alpha = Scale(a, BreathingCurve128[FoldDirection(s.direction, p.phase, 128)]);
        leds.Fill(s.multiColor ? Wheel(p.colourIndex, alpha) : Rgb(s, alpha));
        break;
    }
    case 1: leds.Fill(Rgb(s, a)); break;
    // Half periods of 1800, 1200 and 600 ms for speeds 0 to 2.
    case 2: Flash(p, v, std::array<unsigned, 3>{9, 6, 3}[Col(s)] * 200u, [&](LedRgba c) { leds.Fill(c); }); break;
    case 3: leds.Fill(Wheel(p.phase, a)); break;
    default: break;
    }
}
