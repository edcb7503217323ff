// The mouse's light engine: the mode table that paces the effects from the speed table, the mouse's own
// wave and marquee effects, the custom-light player, the one-shot area steps and the frame shown on the
// picture. The effects write fixed-size LED lists in place and allocate nothing.
#include <algorithm>

#include "devices/korvane_mouse_device.h"
#include "devices/light_tables.h"
#include "devices/picture_controls.h"
#include "platform/win/time.h"

namespace {

using Effect = void (CKorvaneUSBDevice::*)();
// Turns a pointer to a mouse method into one the base's table can hold. The cast is valid, but
// calling through it is defined only on an object that really is a CKorvaneMouseDevice.
template <class F>
Effect AsBase(F f) {
    return static_cast<Effect>(f);
}

constexpr light::Rgb kTwelveColors[12] = {
    {0xFF, 0x00, 0x00}, {0xFF, 0x80, 0x00}, {0xFF, 0xFF, 0x00}, {0x80, 0xFF, 0x00}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0x80},
    {0x00, 0xFF, 0xFF}, {0x00, 0x80, 0xFF}, {0x00, 0x00, 0xFF}, {0x80, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0xFF, 0x00, 0x80}};

struct Segment {
    int a, b;  // LED numbers, -1 none
};
// Each segment lights a mirrored pair whose numbers add up to 11 here and in kMarqueeC, and to 13
// in kMarqueeAB. The -1 segments light nothing but still take their turn in the fading.
constexpr Segment kMarquee9[9] = {{0, 11}, {1, 10}, {2, 9}, {3, 8}, {4, 7}, {5, 6}, {-1, -1}, {-1, -1}, {-1, -1}};
constexpr Segment kMarqueeAB[7] = {{0, 13}, {1, 12}, {2, 11}, {3, 10}, {4, 9}, {5, 8}, {6, 7}};
constexpr Segment kMarqueeC[7] = {{0, 11}, {1, 10}, {2, 9}, {3, 8}, {4, 7}, {5, 6}, {-1, -1}};

// Flash period and spectrum threshold of an area record, by its speed.
std::uint8_t AreaSpeed(std::uint8_t speed) { return speed == 0 ? 21 : speed == 1 ? 14 : speed == 2 ? 7 : 0; }

// Red is the low byte, then blue, then green: r 0x11, g 0x22, b 0x33 gives 0x223311. Green and
// blue are the other way round than in a COLORREF.
std::uint32_t PreviewOf(const LedColor& c) { return c.r | std::uint32_t(c.b) << 8 | std::uint32_t(c.g) << 16; }

}  // namespace

// The table is static because the returned span only points at it. Modes 6 and 7 repeat the second
// number of modes 2 and 1, whose four-colour variants they are.
std::span<const CKorvaneUSBDevice::LightModeEntry> CKorvaneMouseDevice::LightModeTable() const {
    static const LightModeEntry table[] = {
        {0, 0, AsBase(&CKorvaneMouseDevice::EffectWaveForModel), 1},
        {1, 1, &CKorvaneUSBDevice::EffectFlash, 0},
        {2, 2, &CKorvaneUSBDevice::EffectBreathing, 0},
        {3, 3, &CKorvaneUSBDevice::EffectStatic, 0},
        {4, 4, AsBase(&CKorvaneMouseDevice::EffectMarqueeForModel), 0},
        {5, 5, &CKorvaneUSBDevice::EffectSpectrum, 0},
        {6, 2, &CKorvaneUSBDevice::EffectBreathingFourColors, 0},
        {7, 1, &CKorvaneUSBDevice::EffectFlashFourColors, 1},
        {8, 8, &CKorvaneUSBDevice::EffectOff, 0},
    };
    return table;
}

// Only mode and speed are filled in; the remaining fields keep their defaults, so this record is
// no substitute for GetLightState when colours or brightness are needed.
DeviceLightState CKorvaneMouseDevice::PacingRecord() const {
    DeviceLightState s;
    s.mode = lightRecord[1].load();
    s.speed = lightRecord[3].load();
    return s;
}

// The class name in front is essential: without it each of these two would call itself.
void CKorvaneMouseDevice::EffectBreathingFourColors() { CKorvaneUSBDevice::EffectBreathingFourColors(); }
void CKorvaneMouseDevice::EffectFlashFourColors() { CKorvaneUSBDevice::EffectFlashFourColors(); }

// ---------------------------------------------------------------------------------------------
void CKorvaneMouseDevice::EffectWave() {
    const DeviceLightState s = GetLightState();
    const std::uint8_t level = BrightnessOf(s);
    const int n = static_cast<int>(ledColors.size());
    if (s.multiColor) {
        effectStep = NextEffectStep(s.direction, 192, effectStep, 4);
        int c = effectStep + 1 == 192 ? 0 : effectStep + 1;
        for (int i = 0; i < n; ++i) {
            ledColors.Set(i, {ColourWheel[c].r, ColourWheel[c].g, ColourWheel[c].b, level});
            c += 14;
            if (c >= 192) c -= 192;
        }
    } else {
        effectStep = NextEffectStep(s.direction, 96, effectStep, 4);
        int c = effectStep + 1 == 96 ? 0 : effectStep + 1;
        for (int i = 0; i < n; ++i) {
            // The curve scales the brightness in 256ths: level 200 with a curve value of 128 gives
            // 200 x 128 >> 8 = 100.
            ledColors.Set(i, {s.red, s.green, s.blue, static_cast<std::uint8_t>(level * WaveCurve[c] >> 8)});
            c += 14;
            if (c >= 96) c -= 96;
        }
    }
}

// Differs from EffectWave only in the multicolour case, where the LEDs are 15 places apart and not
// 14.
void CKorvaneMouseDevice::EffectWaveAlt() {
    const DeviceLightState s = GetLightState();
    if (!s.multiColor) return EffectWave();
    const std::uint8_t level = BrightnessOf(s);
    effectStep = NextEffectStep(s.direction, 192, effectStep, 4);
    int c = effectStep + 1 == 192 ? 0 : effectStep + 1;
    for (int i = 0; i < static_cast<int>(ledColors.size()); ++i) {
        ledColors.Set(i, {ColourWheel[c].r, ColourWheel[c].g, ColourWheel[c].b, level});
        c += 15;
        if (c >= 192) c -= 192;
    }
}

void CKorvaneMouseDevice::EffectWaveForModel() {
    if (Pid() == 0x1252) EffectWaveAlt();
    else EffectWave();
}

void CKorvaneMouseDevice::EffectMarqueeForModel() {
    switch (Pid()) {
    case 0x1310: EffectMarqueeLayoutA(); break;
    case 0x1252:
    case 0x1275: EffectMarqueeLayoutB(); break;
    case 0x1270: EffectMarqueeLayoutC(); break;
    default: EffectMarquee(); break;
    }
}

// The queued LEDs are triggered before the queue turns, and each segment fades before it is drawn,
// so the alpha written below is this frame's level. The effect's state, ledLevels and the queue,
// carries over from frame to frame.
void CKorvaneMouseDevice::EffectMarquee() {
    const DeviceLightState s = GetLightState();
    effectStep = NextEffectStep(s.direction, 192, effectStep, 1);
    TriggerQueuedLeds();
    RotateLedQueue(s.direction != 0, 23);
    const std::uint8_t level = BrightnessOf(s);
    const int n = static_cast<int>(ledColors.size());
    int c = effectStep;
    for (int seg = 0; seg < 9; ++seg) {
        DecayLedLevel(static_cast<std::uint8_t>(seg), s.mode);
        LedColor colour{s.red, s.green, s.blue, 0};
        if (s.multiColor) {
            c += 12;
            if (c >= 192) c -= 192;
            colour = {ColourWheel[c].r, ColourWheel[c].g, ColourWheel[c].b, 0};
            // While one end segment is lit and the other dark, the colour is taken from that end's
            // LED and not from the wheel. LED 5 belongs to segment 5 and LED 0 to segment 0, which
            // is why the same numbers index both lists.
            if (s.direction && ledLevels[5] && !ledLevels[0] && n > 5) colour = ledColors.Get(5);
            else if (!s.direction && ledLevels[0] && !ledLevels[5] && n > 0) colour = ledColors.Get(0);
        }
        colour.a = static_cast<std::uint8_t>(level * ledLevels[seg] >> 8);
        for (int led : {kMarquee9[seg].a, kMarquee9[seg].b})
            if (led >= 0 && led < n) ledColors.Set(led, colour);
    }
}

// Layouts A, B (identical) and C: seven segments coloured from the twelve-colour list.
void CKorvaneMouseDevice::MarqueeLayout7(bool, int, bool layoutC) {
    const DeviceLightState s = GetLightState();
    const bool dir = s.direction != 0;
    // Layout C steps and turns its queue in the opposite sense to A and B, so the direction is
    // inverted here for the one and at the queue for the other.
    effectStep = NextEffectStep(layoutC ? !dir : dir, 12, effectStep, 1);
    TriggerQueuedLeds();
    if (layoutC) RotateLedQueue(dir, 13);
    else RotateLedQueue(!dir, 7);
    const std::uint8_t level = BrightnessOf(s);
    const int n = static_cast<int>(ledColors.size());
    const Segment* segs = layoutC ? kMarqueeC : kMarqueeAB;
    // The other effects leave effectStep as high as 191 in the same field; the remainder keeps the
    // index inside the twelve colours.
    const light::Rgb& twelve = kTwelveColors[effectStep % 12];
    for (int seg = 0; seg < 7; ++seg) {
        DecayLedLevel(static_cast<std::uint8_t>(seg), s.mode);
        LedColor colour{s.red, s.green, s.blue, 0};
        if (s.multiColor) {
            colour = {twelve.r, twelve.g, twelve.b, 0};
            const bool sixOn = ledLevels[6] && !ledLevels[0];
            const bool zeroOn = ledLevels[0] && !ledLevels[6];
            // Decides whether a segment keeps the colour it already shows, read back from its
            // first LED, or takes the current one of the twelve. The ends are swapped between the
            // layouts because their queues turn in opposite senses. An empty segment has no LED to
            // read and takes the new colour.
            const bool keep = layoutC ? ((dir && sixOn) || (!dir && zeroOn)) : ((!dir && sixOn) || (dir && zeroOn));
            if (keep && segs[seg].a >= 0 && segs[seg].a < n) colour = ledColors.Get(segs[seg].a);
        }
        colour.a = static_cast<std::uint8_t>(level * ledLevels[seg] >> 8);
        for (int led : {segs[seg].a, segs[seg].b})
            if (led >= 0 && led < n) ledColors.Set(led, colour);
    }
}

void CKorvaneMouseDevice::EffectMarqueeLayoutA() { MarqueeLayout7(false, 7, false); }
void CKorvaneMouseDevice::EffectMarqueeLayoutB() { MarqueeLayout7(false, 7, false); }
void CKorvaneMouseDevice::EffectMarqueeLayoutC() { MarqueeLayout7(true, 13, true); }

// ---------------------------------------------------------------------------------------------
// The custom-light player: the step is copied afresh under the effect-list lock on every pass; its mode
// picks the base's sequence step and the speed-table row that paces it; once the step's "Time" has passed
// the next step follows. A light without steps is dark.
void CKorvaneMouseDevice::RunLightSequence() {
    const DWORD now = GetTickCount();
    // Without this the first step would be timed from a stale start and could be skipped at once.
    if (!playerStarted) {
        sequenceStart = now;
        playerStarted = true;
    }
    DeviceLightState step;
    std::int32_t duration = 0;
    {
        CSingleLock lock(&effectListLock, TRUE);
        // The list may have shrunk since the last pass, so the position is checked before it is
        // used. An empty list sets it to 0 and is caught by the next test.
        if (effectListPosition < 0 || effectListPosition >= static_cast<int>(effectList.size())) effectListPosition = 0;
        if (effectList.empty()) {
            // The lock is given back before the LEDs are darkened; only access to the list needs
            // it.
            lock.Unlock();
            EffectOff();
            return;
        }
        step = effectList[static_cast<std::size_t>(effectListPosition)].state;
        duration = effectList[static_cast<std::size_t>(effectListPosition)].time;
    }
    std::int32_t& t = playerTicks;
    std::int32_t& q = playerPhase;
    t += 1;
    // t counts passes since the last drawn change, and a step is due once it reaches the ticks of
    // the speed-table row. Phase q is not reset when the sequence moves on: coming from a wave at
    // 191 into a breathing step, advance(128) finds 192 >= 128 and starts over at 0.
    auto due = [&](unsigned row) { return SpeedTicks(row, step.speed) <= static_cast<std::uint32_t>(t); };
    auto advance = [&](int wrap) { q = q + 1 >= wrap ? 0 : q + 1; };
    switch (step.mode) {
    case 0:
        if (due(2)) {
            advance(128);
            t = 0;
            SequenceStepBreathing(step, static_cast<std::uint8_t>(q));
        }
        break;
    case 1:
        if (due(3)) {
            advance(9);
            t = 0;
            SequenceStepStatic(step, static_cast<std::uint8_t>(q));
        }
        break;
    // Unlike the other modes, this one advances and draws on every pass, so the speed row does not
    // hold it back.
    case 2:
        advance(128);
        if (due(1)) t = 0;
        SequenceStepFlash(step, static_cast<std::uint8_t>(q));
        break;
    case 4:
        if (due(4)) {
            advance(192);
            t = 0;
            SequenceStepWave(step, static_cast<std::uint8_t>(q));
        }
        break;
    case 5:
        if (due(5)) {
            advance(192);
            t = 0;
            SequenceStepSpectrum(step, static_cast<std::uint8_t>(q));
        }
        break;
    default: break;
    }
    // The counter starts over after 255 passes, so a speed-table entry above 255 would never
    // become due.
    if (t == 255) t = 0;
    // The unsigned difference stays right when the tick count wraps round. The comparison is
    // strict: a step of 1000 ms is left only once more than 1000 ms have passed.
    if (now - sequenceStart > static_cast<DWORD>(duration)) {
        // The lock was released while drawing, so the list's size is read again; if the list has
        // been emptied meanwhile, the position simply becomes 0.
        CSingleLock lock(&effectListLock, TRUE);
        ++effectListPosition;
        if (effectListPosition >= static_cast<int>(effectList.size())) effectListPosition = 0;
        sequenceStart = now;
    }
}

// Record i drives LED i, and areaState keeps its progress between calls. The state list only ever
// grows here, so it can be longer than the records; those without an LED are skipped.
void CKorvaneMouseDevice::AreaStepBreathing(const std::vector<DeviceLightState>& records, bool reset) {
    if (areaState.size() < records.size()) areaState.resize(records.size());
    if (reset)
        for (AreaState& a : areaState) a.breathCounter = a.breathHue = 0;
    const int n = static_cast<int>(ledColors.size());
    for (std::size_t i = 0; i < records.size() && static_cast<int>(i) < n; ++i) {
        const DeviceLightState& r = records[i];
        if (!r.enabled || r.mode != 0) continue;
        AreaState& a = areaState[i];
        const light::Rgb c = r.multiColor ? ColourWheel[a.breathHue] : light::Rgb{r.red, r.green, r.blue};
        // Speed sets the stride through the 128-step curve: speed 0 moves 4 places a call and
        // needs 32 calls for a breath, speed 4 moves 8 and needs 16. The colour was read before
        // the hue moves on, so a new hue shows from the next call.
        const int counter = a.breathCounter + r.speed + 4;
        if (counter >= 128) {
            a.breathCounter = 0;
            if (a.breathHue < 191) ++a.breathHue;
        } else {
            a.breathCounter = static_cast<BYTE>(counter);
        }
        ledColors.Set(static_cast<int>(i), {c.r, c.g, c.b,
                                            static_cast<std::uint8_t>(BreathingCurve[a.breathCounter] * BrightnessOf(r) >> 8)});
    }
}

void CKorvaneMouseDevice::AreaStepFlash(const std::vector<DeviceLightState>& records, bool reset) {
    if (areaState.size() < records.size()) areaState.resize(records.size());
    if (reset)
        for (std::size_t i = 0; i < records.size(); ++i) {
            AreaState& a = areaState[i];
            a.flashLast = 0;
            a.flashHue = 0;
            a.flashOn = 0;
            // Milliseconds between switches: 4200, 2800 and 1400 for speeds 0, 1 and 2, and 0 for
            // others, which switches on every call. It is worked out only on a reset, so a changed
            // speed needs one to take effect.
            a.flashPeriod = AreaSpeed(records[i].speed) * 200u;
        }
    const int n = static_cast<int>(ledColors.size());
    const DWORD now = GetTickCount();
    for (std::size_t i = 0; i < records.size() && static_cast<int>(i) < n; ++i) {
        const DeviceLightState& r = records[i];
        if (r.mode != 2) continue;
        AreaState& a = areaState[i];
        if (now - a.flashLast >= a.flashPeriod) {
            a.flashOn = !a.flashOn;
            a.flashLast = now;
            // The hue moves at every switch, off as well as on, so successive lit phases are 28
            // apart: 14, 42, 70.
            a.flashHue = static_cast<BYTE>(a.flashHue + 14 > 191 ? 0 : a.flashHue + 14);
        }
        if (a.flashOn) {
            const light::Rgb c = r.multiColor ? ColourWheel[a.flashHue] : light::Rgb{r.red, r.green, r.blue};
            ledColors.Set(static_cast<int>(i), {c.r, c.g, c.b, BrightnessOf(r)});
        } else {
            ledColors.Set(static_cast<int>(i), {0, 0, 0, 0});
        }
    }
}

void CKorvaneMouseDevice::AreaStepSpectrum(const std::vector<DeviceLightState>& records, bool reset) {
    if (areaState.size() < records.size()) areaState.resize(records.size());
    if (reset)
        for (std::size_t i = 0; i < records.size(); ++i)
            if (records[i].enabled) {
                areaState[i].spectrumHue = 0;
                areaState[i].spectrumCounter = 0;
                // Counted in calls, not milliseconds as for the flash: at speed 0 the hue moves on
                // every 21st call, and with a threshold of 0 on every call.
                areaState[i].spectrumThreshold = AreaSpeed(records[i].speed);
            }
    const int n = static_cast<int>(ledColors.size());
    for (std::size_t i = 0; i < records.size() && static_cast<int>(i) < n; ++i) {
        const DeviceLightState& r = records[i];
        if (!r.enabled || r.mode != 3) continue;
        AreaState& a = areaState[i];
        if (++a.spectrumCounter >= a.spectrumThreshold) {
            a.spectrumCounter = 0;
            a.spectrumHue = static_cast<BYTE>(a.spectrumHue + 1 > 191 ? 0 : a.spectrumHue + 1);
        }
        // The record's own colour plays no part; it contributes only its brightness.
        const light::Rgb& c = ColourWheel[a.spectrumHue];
        ledColors.Set(static_cast<int>(i), {c.r, c.g, c.b, BrightnessOf(r)});
    }
}

// ---------------------------------------------------------------------------------------------
void CKorvaneMouseDevice::RenderLightFrame() {
    if (!lightControl.load()) return;
    const int n = static_cast<int>(ledColors.size());
    // Only the alpha is cleared, so the colours survive in the list. This comes before the
    // filter-driver return below, so those mice are darkened too, though nothing is drawn for
    // them.
    const bool dark = IsWireless() || ((Pid() == 0x1253 || Pid() == 0x1288) && deviceInfo[7] == 0);
    if (dark)
        for (int i = 0; i < n; ++i) {
            LedColor c = ledColors.Get(i);
            c.a = 0;
            ledColors.Set(i, c);
        }
    if (filterDriverMode) return;
    // Of the strips, only the buttons whose drawn preview changed are painted again.
    const bool repaint = windowHover.load() != 0;
    for (int s = 0; s < 2; ++s) {
        for (std::size_t i = 0; i < stripLists[s].size() && static_cast<int>(i) < n; ++i) {
            CDeviceKeyButtonUI* b = stripLists[s][i];
            if (!b || !b->IsVisible()) continue;
            const LedColor c = ledColors.Get(static_cast<int>(i));
            b->SetLedPreview(PreviewOf(c), c.a, 1);
            if (repaint && stripPanels[s]) b->RepaintPreview();
        }
    }
    // The active DPI stage's colour replaces the effect's on LEDs 6 and 10, hence the demand for
    // at least 11 LEDs. It comes after the strips, whose previews therefore still show the
    // effect's colour.
    const int active = profile.GetActiveStage();
    if (Pid() == 0x1310 && n >= 11 && active >= 0 && active < static_cast<int>(dpiStages.size())) {
        const DpiStageRecord& r = dpiStages[static_cast<std::size_t>(active)];
        const LedColor c{r.red, r.green, r.blue, BrightnessOf(GetLightState())};
        ledColors.Set(6, c);
        ledColors.Set(10, c);
    }
    // Read from the list again, so the logo shows a stage colour if its LED was just overwritten.
    if (logoControl && logoControl->IsVisible() && logoLedIndex >= 0 && logoLedIndex < n) {
        const LedColor c = ledColors.Get(logoLedIndex);
        logoControl->SetChangerColor(PreviewOf(c));
        logoControl->SetChangerAlpha(c.a);
    }
    // The base goes last so that it works on the LED list with the changes made above.
    CKorvaneUSBDevice::RenderLightFrame();
}
