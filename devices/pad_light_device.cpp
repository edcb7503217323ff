/*
 * Computes the LED colours of a pad-like light one pass at a time: built-in wave and marquee
 * effects, plus a player for a user's list of timed steps. Buttons found in a container are bound
 * to keys and LEDs first, since the arrays filled there tie the colours to the screen. The
 * built-in effects share one wheel position and, for the marquees, one pass counter, so switching
 * effects continues from where the last one stood. The custom list is replaced and read under its
 * own lock, the area records under another. Brightness travels in the alpha of each colour, never
 * in its red, green or blue.
 */
#include "devices/pad_light_device.h"

#include <algorithm>
#include <cstring>

#include "device_io/json_access.h"
#include "device_io/text_utils.h"
#include "devices/light_tables.h"
#include "devices/picture_controls.h"
#include "platform/win/time.h"

namespace {

// LED pairs that the marquee lights together; LED 0 belongs to none.
constexpr std::uint8_t kMarqueeSegments[7][2] = {{1, 14}, {2, 13}, {3, 12}, {4, 11}, {5, 10}, {6, 9}, {7, 8}};

LedColor ColourOf(const light::Rgb& c, std::uint8_t alpha) { return {c.r, c.g, c.b, alpha}; }

// Keeps one name per entry in the order of the array, so a name's position matches its light's
// position. A null value has size 0 and gives an empty list.
std::vector<CDuiString> NamesOf(const Json::Value& entries) {
    std::vector<CDuiString> names;
    for (Json::ArrayIndex i = 0; i < entries.size(); ++i) names.emplace_back(JsonString(JsonAt(entries, i), "LightName").c_str());
    return names;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
void CKorvanePadLightDevice::BindPadButtons(const char* containerName, std::vector<std::vector<std::int32_t>> speedRows) {
    // Without a manager the search is skipped, and a control found by name that is not a container
    // yields null as well; both end in the early return, before the speed rows are touched.
    CControlUI* found = m_pManager ? m_pManager->FindSubControlByName(this, containerName) : nullptr;
    auto* ring = found ? static_cast<CContainerUI*>(found->GetInterface("Container")) : nullptr;
    if (!ring) return;
    for (int i = 0; i < ring->GetCount(); ++i) {
        CControlUI* child = ring->GetItemAt(i);
        if (!child || std::strcmp(child->GetClass(), "DeviceKeyButton") != 0) continue;
        auto* button = static_cast<CDeviceKeyButtonUI*>(child);
        // A number outside the LED array is ignored. The preview is set to white only when the LED
        // gets a different button, so binding the same button again keeps the colour it shows. If
        // two buttons claim one LED, the later child wins.
        auto bindLed = [&](int n) {
            if (n < 0 || static_cast<std::size_t>(n) >= ledControls.size()) return;
            if (ledControls[n] != button) button->SetLedPreview(0xFFFFFF, 255, 1);
            ledControls[n] = button;
        };
        std::string prefix;
        int n = 0;
        if (SplitIndexedName(button->GetName().GetData(), prefix, n)) {
            if (StrEqNoCase(prefix.c_str(), "key_") && n >= 0 && static_cast<std::size_t>(n) < keyControls.size())
                keyControls[n] = button;
            else if (StrEqNoCase(prefix.c_str(), "light_"))
                bindLed(n);
        }
        // Checked in addition to the name, so one button can serve as both: with the name key_5
        // and the user data light_3 it becomes key 5 and LED 3.
        if (SplitIndexedName(button->GetUserData().GetData(), prefix, n) && StrEqNoCase(prefix.c_str(), "light_")) bindLed(n);
    }
    // The first select panel found stays; a later call with another container does not replace it.
    if (!selectPanel && std::strcmp(ring->GetClass(), "SelectPanel") == 0) selectPanel = static_cast<CSelectPanelUI*>(ring);
    SetSpeedTable(std::move(speedRows));
}

// ---------------------------------------------------------------------------------------------
void CKorvanePadLightDevice::TriggerQueuedLeds() {
    // Bounded by both the LEDs present and the reactive levels kept, because the loop index is
    // used for the queue and for the levels alike.
    const int n = std::min<int>(static_cast<int>(ledColors.size()), kReactiveLedCount);
    for (int i = 0; i < n; ++i)
        if (GetLedQueueEntry(i)) SetLedLevel(i, 255);
}

// Only the upper end of n is limited, so callers must pass a count that is not negative. Note that
// the arguments go on in the opposite order.
void CKorvanePadLightDevice::ShiftLedQueue(int n, std::uint8_t forward) {
    RotateLedQueue(forward, std::min(n, kLedQueueLength));
}

// Each pass moves the start by one position and each LED lies 7 positions after its neighbour,
// which makes the colours travel. With effectStep at 190 in multicolour, LED 0 takes wheel entry
// 191, LED 1 takes 198 - 192 = 6 and LED 2 takes 13. A single subtraction is enough, as the
// position was below the limit before 7 was added.
void CKorvanePadLightDevice::EffectWave() {
    const DeviceLightState s = GetLightState();
    const std::uint8_t brightness = BrightnessOf(s);
    const int leds = static_cast<int>(ledColors.size());
    if (s.multiColor) {
        effectStep = NextEffectStep(s.direction, 192, effectStep, 1);
        int p = effectStep + 1;
        if (p >= 192) p -= 192;
        for (int i = 0; i < leds; ++i) {
            ledColors.Set(i, ColourOf(ColorWheel[p], brightness));
            p += 7;
            if (p >= 192) p -= 192;
        }
    } else {
        // A single colour runs over 96 positions of the curve instead of 192 of the wheel, and the
        // curve scales the alpha: 255 * 255 >> 8 gives 254, so the product always fits a byte.
        effectStep = NextEffectStep(s.direction, 96, effectStep, 1);
        int p = effectStep + 1;
        if (p >= 96) p -= 96;
        for (int i = 0; i < leds; ++i) {
            ledColors.Set(i, {s.red, s.green, s.blue, static_cast<std::uint8_t>(brightness * WaveCurve[p] >> 8)});
            p += 7;
            if (p >= 96) p -= 96;
        }
    }
}

// In multicolour every call moves the shared wheel position on by 12, so the number and order of
// calls in a pass decide the colours. From 185 it goes to 197 and wraps to 5; the sum is at most
// 203 and cannot overflow the byte. The move happens even when the LED then keeps its current
// colour.
light::Rgb CKorvanePadLightDevice::MarqueeColour(const DeviceLightState& s, int firstLed) {
    if (!s.multiColor) return {s.red, s.green, s.blue};
    effectStep = static_cast<std::uint8_t>(effectStep + 12);
    if (effectStep >= 192) effectStep = static_cast<std::uint8_t>(effectStep - 192);
    const int startLed = s.direction ? 0 : static_cast<int>(ledColors.size()) - 1;
    if (GetLedLevel(startLed)) {
        const LedColor current = GetLedColor(firstLed);
        return {current.r, current.g, current.b};
    }
    return ColorWheel[effectStep];
}

void CKorvanePadLightDevice::EffectMarquee() {
    const DeviceLightState s = GetLightState();
    const std::uint8_t mode = PacingRecord().mode;
    effectStep = NextEffectStep(s.direction, 192, effectStep, 1);
    // Queue entries are turned into full levels before the queue rotates. Starting from 0, the
    // counter reaches 2 after two passes, so the first shift comes on the third pass and then on
    // every second one.
    if (marqueeCounter >= 2) {
        marqueeCounter = 0;
        TriggerQueuedLeds();
        ShiftLedQueue(8, s.direction == 0);
    }
    ++marqueeCounter;
    const std::uint8_t brightness = BrightnessOf(s);
    // Levels are counted by segment here, not by LED: level 0 drives LEDs 1 and 14 together. The
    // colour is fetched once per pair, since a second call would advance the wheel and split the
    // pair's colours.
    for (int seg = 0; seg < 7; ++seg) {
        DecayLedLevel(static_cast<std::uint8_t>(seg), mode);
        const light::Rgb c = MarqueeColour(s, kMarqueeSegments[seg][0]);
        const LedColor colour = ColourOf(c, static_cast<std::uint8_t>(brightness * GetLedLevel(seg) >> 8));
        SetLedColor(kMarqueeSegments[seg][0], colour);
        SetLedColor(kMarqueeSegments[seg][1], colour);
    }
}

// Uses the same pacing as the paired marquee, but gives each LED its own level and rotates the
// whole queue, with the direction flag passed in the opposite sense.
void CKorvanePadLightDevice::EffectMarqueeAll() {
    const DeviceLightState s = GetLightState();
    const std::uint8_t mode = PacingRecord().mode;
    effectStep = NextEffectStep(s.direction, 192, effectStep, 1);
    if (marqueeCounter >= 2) {
        marqueeCounter = 0;
        TriggerQueuedLeds();
        ShiftLedQueue(kLedQueueLength, s.direction != 0);
    }
    ++marqueeCounter;
    const std::uint8_t brightness = BrightnessOf(s);
    const int leds = std::min<int>(static_cast<int>(ledColors.size()), kReactiveLedCount);
    for (int i = 0; i < leds; ++i) {
        DecayLedLevel(static_cast<std::uint8_t>(i), mode);
        const light::Rgb c = MarqueeColour(s, i);
        SetLedColor(i, ColourOf(c, static_cast<std::uint8_t>(brightness * GetLedLevel(i) >> 8)));
    }
}

// ---------------------------------------------------------------------------------------------
// Custom light: one pass of the step at the current position.
void CKorvanePadLightDevice::StepStatic(const DeviceLightState& step) {
    FillLeds({step.red, step.green, step.blue, BrightnessOf(step)});
}

// Direction 0 starts one position past the phase, with 191 wrapping to 0; the other direction
// counts down, and phases 0 and 1 both start at 191. Neighbours are 12 positions apart, so the
// wheel repeats after 16 LEDs and the single-colour curve after 8. The single-colour branch adds
// its 12 before the first LED, the multicolour branch after it.
void CKorvanePadLightDevice::StepWave(const DeviceLightState& step, std::uint8_t phase) {
    const std::uint8_t level = BrightnessOf(step);
    const int leds = static_cast<int>(ledColors.size());
    int x = step.direction == 0 ? (phase + 1 == 192 ? 0 : phase + 1) : (192 - phase == 192 ? 191 : 192 - phase);
    for (int i = 0; i < leds; ++i) {
        if (step.multiColor) {
            ledColors.Set(i, ColourOf(ColorWheel[x % 192], level));
            x += 12;
            if (x >= 192) x -= 192;
        } else {
            x = (x + 12) % 96;
            ledColors.Set(i, {step.red, step.green, step.blue, static_cast<std::uint8_t>(level * WaveCurve[x] >> 8)});
        }
    }
}

void CKorvanePadLightDevice::StepSpectrum(const DeviceLightState& step, std::uint8_t phase) {
    FillLeds(ColourOf(ColorWheel[phase % 192], BrightnessOf(step)));
}

void CKorvanePadLightDevice::RunLightSequence() {
    const DWORD now = GetTickCount();
    if (!sequenceStarted) {
        sequenceStarted = true;
        sequenceStepStart = now;
    }
    {
        // The step is copied under the lock, so the drawing below can work without holding it
        // while another list is loaded.
        CSingleLock lock(&effectListLock, TRUE);
        if (effectListPosition >= effectListCount || effectListPosition >= static_cast<int>(effectList.size()))
            effectListPosition = 0;
        // The lock is released before the LEDs are switched off, so that call does not run inside
        // it.
        if (effectList.empty()) {
            lock.Unlock();
            EffectOff();
            return;
        }
        const LightEffectStep& current = effectList[static_cast<std::size_t>(effectListPosition)];
        sequenceStep = current.state;
        sequenceTime = static_cast<std::uint32_t>(current.time);
    }
    // The colour index of the copy changes for this pass only; the next pass takes the step afresh.
    DeviceLightState& step = sequenceStep;
    ++sequenceCounter;
    // Speeds are counted in passes: a step is due once the counter has reached the ticks that its
    // row and speed give.
    auto due = [&](unsigned row) { return sequenceCounter >= SpeedTicks(row, step.speed); };
    auto advancePhase = [&](int last) {
        sequencePhase = sequencePhase >= last ? 0 : static_cast<std::uint8_t>(sequencePhase + 1);
        if (sequencePhase == 0) step.colorIndex = step.colorIndex >= 2 ? 0 : static_cast<std::uint8_t>(step.colorIndex + 1);
    };
    const std::uint8_t level = BrightnessOf(step);
    switch (step.mode) {
    case 0:
        if (due(0)) {
            advancePhase(127);
            sequenceCounter = 0;
        }
        // The phase is kept from step to step and can arrive from a wave as high as 191, hence the
        // remainder of 128 for the curve.
        FillLeds(step.multiColor ? ColourOf(ColorWheel[0], static_cast<std::uint8_t>(BreathingCurve[sequencePhase % 128] * level >> 8))
                                 : LedColor{step.red, step.green, step.blue,
                                            static_cast<std::uint8_t>(BreathingCurve[sequencePhase % 128] * level >> 8)});
        break;
    case 1:
        if (due(1)) {
            advancePhase(8);
            sequenceCounter = 0;
        }
        StepStatic(step);
        break;
    case 2: {
        // The phase moves on every pass here, due or not; the flashing itself is timed by the
        // clock.
        advancePhase(127);
        if (due(2)) sequenceCounter = 0;
        // The period comes from the speed of the light state, not of the step. A value of 3
        // toggles after 600 ms. The product is taken in 64 bits so a large period cannot wrap to a
        // short one.
        const std::uint32_t period = SpeedTicks(0, GetLightState().speed);
        if (period != light::kNeverDue && static_cast<std::uint64_t>(now - padFlashToggle) >= std::uint64_t(period) * 200) {
            padFlashOn = !padFlashOn;
            padFlashToggle = now;
            padFlashWheel = sequencePhase + 14 >= 192 ? 0 : static_cast<std::uint8_t>(sequencePhase + 14);
        }
        if (padFlashOn)
            FillLeds(step.multiColor ? ColourOf(ColorWheel[padFlashWheel], level) : LedColor{step.red, step.green, step.blue, level});
        else
            FillLeds({0, 0, 0, 0});
        break;
    }
    case 3:
        if (due(3)) {
            sequencePhase = sequencePhase >= 191 ? 0 : static_cast<std::uint8_t>(sequencePhase + 1);
            sequenceCounter = 0;
        }
        if (stepKinds == StepKinds::Pad) StepWave(step, sequencePhase);
        else StepSpectrum(step, sequencePhase);
        break;
    case 4:
        if (stepKinds != StepKinds::Pad) break;
        if (due(4)) {
            sequencePhase = sequencePhase >= 191 ? 0 : static_cast<std::uint8_t>(sequencePhase + 1);
            sequenceCounter = 0;
        }
        StepSpectrum(step, sequencePhase);
        break;
    default: break;
    }
    // The highest count a due check sees is 255, so a tick value above that never comes due.
    if (sequenceCounter >= 255) sequenceCounter = 0;
    // The unsigned difference stays right when the tick count wraps to 0. The step is drawn before
    // this test, so even a time of 0 shows for one pass.
    if (now - sequenceStepStart > sequenceTime) {
        CSingleLock lock(&effectListLock, TRUE);
        ++effectListPosition;
        if (effectListPosition >= effectListCount) effectListPosition = 0;
        sequenceStepStart = now;
    }
}

// ---------------------------------------------------------------------------------------------
void CKorvanePadLightDevice::LoadAreaLights(CBasicProfiledata& profile) {
    // Area records show one step of their effect; the light thread leaves them as they are.
    std::vector<DeviceLightState> areas = profile.GetLightList();
    // Held while records and colours change together. Areas beyond the LED array are stored but
    // not shown, and a mode without a case leaves its LED's colour alone.
    CSingleLock lock(&areaLock, TRUE);
    areaRecords = areas;
    for (std::size_t i = 0; i < areaRecords.size() && i < customLedColors.size(); ++i) {
        const DeviceLightState& a = areaRecords[i];
        const std::uint8_t alpha = BrightnessOf(a);
        switch (a.mode) {
        case 0: customLedColors.Set(i, {a.red, a.green, a.blue, static_cast<std::uint8_t>(BreathingCurve[0] * alpha >> 8)}); break;
        case 2: customLedColors.Set(i, {a.red, a.green, a.blue, alpha}); break;
        case 3: customLedColors.Set(i, ColourOf(ColorWheel[0], alpha)); break;
        default: break;
        }
    }
}

// The configuration is read again first, because both the built-in count and the steps come from
// it. A built-in mode leaves the list empty, which the player shows as off. File work is done
// before the lock, so the player waits only for the swap.
void CKorvanePadLightDevice::LoadCustomLight(CBasicProfiledata& profile, const DeviceLightState& state) {
    profile.LoadConfig(profile.GetConfigPath());
    std::vector<LightEffectStep> steps;
    if (state.mode >= profile.GetBuiltInLightCount()) steps = profile.LoadLightEffect();
    {
        CSingleLock lock(&effectListLock, TRUE);
        effectList = std::move(steps);
        effectListCount = static_cast<int>(effectList.size());
        effectListPosition = 0;
    }
}

// A negative index reads element 0. Built-in and area names come from the default data folder,
// custom names from the user's folder, and each list is replaced separately.
void CKorvanePadLightDevice::LoadLightNames(int index) {
    const auto element = static_cast<Json::ArrayIndex>(std::max(index, 0));
    const Json::Value defaults = CJsonFile::Load((GetDefaultDataFolder() + "brenx_default_light.json").GetData());
    if (!defaults.isNull()) {
        const Json::Value& builtIn = JsonAt(JsonMember(defaults, "DefaultLightName"), element);
        if (!builtIn.isNull()) builtInLightNames = NamesOf(builtIn);
        const Json::Value& area = JsonAt(JsonMember(defaults, "AreaLightName"), element);
        if (!area.isNull()) areaLightNames = NamesOf(area);
    }
    const Json::Value user = CJsonFile::Load((GetUserDataFolder() + "brenx_light.config").GetData());
    const Json::Value& custom = JsonAt(JsonMember(user, "LightInfo"), element);
    if (!custom.isNull()) customLightNames = NamesOf(custom);
}
