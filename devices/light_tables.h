// The constant light tables of the whole program: curves, colour wheels, the keyboard's layout and effect
// paths, and the pacing tables. The device controls and the main window's own lighting read the same
// data; where the two name a table differently both names refer to the one table here.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace light {

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Alpha of brightness levels 0 to 4.
extern const std::array<std::uint8_t, 5> kBrightnessAlpha;
inline constexpr int kTopBrightnessLevel = 4;
// The alpha of a level from device bytes or a profile: a level outside the table counts as the top one.
std::uint8_t BrightnessAlphaAt(unsigned level);

// 128 alpha values, rising to 255 at 63 and 64 and falling back (entry 127 - i equals entry i).
extern const std::array<std::uint8_t, 128> kBreathingCurve;
// 96 values: entries 16 to 111 of the breathing curve.
extern const std::array<std::uint8_t, 96> kWaveCurve;

// 256 colours: six ramps of 32 (red to yellow to green to cyan to blue to magenta to red), then the first
// 64 again so that any byte index reads a colour. Effects that walk the 192-step wheel read the first 192.
extern const std::array<Rgb, 256> kColourWheel;
inline constexpr int kColorWheelSteps = 192;

extern const std::array<Rgb, 4> kFourColors;
// The seven colours of the breathing and flash effects of the host devices.
extern const std::array<Rgb, 7> kSevenColours;
// The sixteen colours a mouse's DPI-stage colour index selects.
extern const std::array<Rgb, 16> kLightPalette16;

// The keyboard's layout: 23 columns of 6 rows (top to bottom) of LED numbers; kNoKey where no key is.
inline constexpr std::uint8_t kNoKey = 126;
extern const std::array<std::array<std::uint8_t, 6>, 23> kKeyGrid;

// Pacing of the keyboard effects: row = effect group, column = speed (0 slowest to 2 fastest; columns 3
// to 14 are 0), entry = counted ticks between two steps.
extern const std::array<std::array<std::uint8_t, 15>, 16> kKeyboardSpeedTable;

// Pacing of the other host devices' effects: row = effect group, column = speed 0 to 2, entry = counted
// ticks between two steps. Rows no effect reads are 0.
using SpeedRow = std::array<std::uint8_t, 3>;
extern const std::array<SpeedRow, 11> kMouseSpeedTable;
extern const std::array<SpeedRow, 5> kMousePadSpeedTable;
extern const std::array<SpeedRow, 6> kHubSpeedTable;
extern const std::array<SpeedRow, 6> kHeadsetSpeedTable;
extern const std::array<SpeedRow, 5> kSyncSpeedTable;

// The scripted effect: 20 rows of up to 6 LEDs (255 none), then 16 pairs.
inline constexpr std::uint8_t kNoLed = 255;
extern const std::array<std::array<std::uint8_t, 6>, 20> kScriptIntroTable;
extern const std::array<std::array<std::uint8_t, 2>, 16> kScriptPairTable;
// The sweep: 52 frames of up to 12 LEDs (kNoKey none).
extern const std::array<std::array<std::uint8_t, 12>, 52> kSweepPath;

// The cells around a pressed key that the key glow lights, in the order it walks them: column and row
// offset, the level a press adds and the level a release takes away.
struct GlowNeighbour {
    int dc, dr;
    std::uint8_t rise, fall;
};
extern const std::array<GlowNeighbour, 12> kGlowNeighbours;

// One cyclic step in byte arithmetic: forward adds step and wraps to 0 at count; backward subtracts it
// and wraps to count - step.
constexpr std::uint8_t NextEffectStep(std::uint8_t forward, std::uint8_t count, std::uint8_t value, std::uint8_t step) {
    if (forward) {
        value = static_cast<std::uint8_t>(value + step);
        if (value >= count) value = 0;
    } else {
        value = static_cast<std::uint8_t>(value - step);
        if (value >= count) value = static_cast<std::uint8_t>(count - step);
    }
    return value;
}

// What a speed lookup gives for an index the table does not have: the effect is never due.
inline constexpr std::uint32_t kNeverDue = UINT32_MAX;

}  // namespace light

// The names the two halves of the program use for the same tables.
inline const auto& BrightnessLevels = light::kBrightnessAlpha;
inline const auto& BrightnessAlpha = light::kBrightnessAlpha;
inline const auto& BreathingCurve = light::kBreathingCurve;
inline const auto& BreathingCurve128 = light::kBreathingCurve;
inline const auto& WaveCurve = light::kWaveCurve;
inline const auto& WaveCurve96 = light::kWaveCurve;
inline const auto& ColourWheel = light::kColourWheel;
inline const std::span<const light::Rgb, light::kColorWheelSteps> ColorWheel(light::kColourWheel.data(),
                                                                            light::kColorWheelSteps);
inline const auto& FourColorList = light::kFourColors;
inline const auto& FourColourTable = light::kFourColors;
inline const auto& SevenColourTable = light::kSevenColours;
inline const auto& LightPalette16 = light::kLightPalette16;
inline const auto& MouseSpeedTable = light::kMouseSpeedTable;
inline const auto& MousePadSpeedTable = light::kMousePadSpeedTable;
inline const auto& HubSpeedTable = light::kHubSpeedTable;
inline const auto& HeadsetSpeedTable = light::kHeadsetSpeedTable;
inline const auto& SyncSpeedTable = light::kSyncSpeedTable;
inline const auto& KeyGrid = light::kKeyGrid;
inline const auto& KeyboardSpeedTable = light::kKeyboardSpeedTable;
inline const auto& ScriptIntroTable = light::kScriptIntroTable;
inline const auto& ScriptPairTable = light::kScriptPairTable;
inline const auto& SweepPath = light::kSweepPath;
inline constexpr auto StepCyclic = light::NextEffectStep;
