// The host keyboard's fourteen software effects (modes 0 to 13), stepped on the keyboard's light thread
// into the keyboard's frame, with the buffers the ripple, automatic ripple, scripted sequence and key glow
// share, and the map from the keyboard's key positions to its LEDs.
//
// Everything here but the key map belongs to the keyboard's light thread: key events reach it through the
// queue of CHostLightEffects, which the thread drains before it steps.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "device_io/profile_types.h"
#include "pages/light_engine.h"

inline constexpr int kKeyboardLeds = 126;
inline constexpr int kGridColumns = 23, kGridRows = 6;
inline constexpr int kKeyboardSweepFrames = 52;
// The key index of an LED without a key in the keyboard's key table.
inline constexpr int kNoKeyIndex = 256;
inline constexpr int kKeyPress = 1, kKeyRelease = 2;

// For each LED the position (0 to 169) of its key in the keyboard's key table, or kNoKeyIndex.
using KeyboardKeyLedMap = std::array<int, kKeyboardLeds>;
KeyboardKeyLedMap EmptyKeyboardKeyLedMap();
// Each LED's key is the first of the keyboard's keys whose code equals the LED's factory code. The key
// count comes from the keyboard (information byte 5); only the keys whose codes lie inside the table count.
KeyboardKeyLedMap MapKeyboardKeysToLeds(std::uint8_t keyCount, const std::array<std::uint8_t, 512>& keyTable);
// The first LED whose key has this position; -1 when none has.
int FindKeyboardLed(const KeyboardKeyLedMap& map, unsigned keyPosition);

// The first grid cell of an LED; false for an LED the grid does not hold.
bool KeyboardCellOf(int led, int& column, int& row);

// The effect buffers, zero at program start.
struct KeyboardEffectBuffers {
    std::uint8_t KeyboardPhase = 0;
    std::array<std::uint8_t, kKeyboardLeds> KeyLevels{}, KeyHues{};
    std::array<std::uint8_t, kKeyboardLeds> KeyGlowStates{}, KeysHeld{};
    // Planes of ripple fronts, one byte per grid column (bit r = row r), by the way their fronts travel.
    enum Plane { UpLeft, DownLeft, UpRight, DownRight, kPlanes };
    std::array<std::array<std::uint8_t, kGridColumns>, kPlanes> RipplePlanes{};
    std::uint8_t KeyboardSequenceState = 0;
};

class CKeyboardEffects {
public:
    // hueCounter: the hue counter the multicolour ripples share with the mouse's marquee.
    CKeyboardEffects(LedFrame<kKeyboardLeds>& leds, LightClock& clock, std::atomic<std::uint8_t>& hueCounter);
    ~CKeyboardEffects();
    CKeyboardEffects(const CKeyboardEffects&) = delete;
    CKeyboardEffects& operator=(const CKeyboardEffects&) = delete;

    // The step of the record's mode; modes above 13 step nothing here.
    void Step(const DeviceLightState& record);

    void KeyboardEffectBreathing(const DeviceLightState& r);
    void KeyboardEffectStatic(const DeviceLightState& r);
    void KeyboardEffectFlash(const DeviceLightState& r);
    void KeyboardEffectRipple(const DeviceLightState& r);
    void KeyboardEffectPatternSweep(const DeviceLightState& r);
    void KeyboardEffectColumnWave(const DeviceLightState& r);
    void KeyboardEffectKeyFade(const DeviceLightState& r);
    void KeyboardEffectSpectrum(const DeviceLightState& r);
    void KeyboardEffectRainbowCycle(const DeviceLightState& r);
    void KeyboardEffectAutoRipple(const DeviceLightState& r);
    void KeyboardEffectScriptedSequence(const DeviceLightState& r);
    void KeyboardEffectBreathingFourColors(const DeviceLightState& r);
    void KeyboardEffectFlashFourColors(const DeviceLightState& r);
    void KeyboardEffectOff(const DeviceLightState& r);

    // A key event of an LED in the keyboard's current mode: mode 6 glows, mode 3 starts a ripple (on
    // press and release alike), other modes leave these buffers alone.
    void RouteKeyEffect(int led, int action, unsigned mode);

    // What the keyboard's light loader does on its thread: a changed mode starts the buffers clean; then
    // the automatic ripple gets its seed (mode 9) or the LEDs their rainbow hues.
    void ResetKeyEffectBuffers();
    void InitKeyboardRainbowHues();
    void SeedKeyboardAutoRipple();

    // Buffer operations of the reactive effects.
    std::uint8_t StepKeyboardPhase(std::uint8_t up, std::uint8_t limit);
    void StartKeyboardRipple(int led);
    void SpreadKeyboardRipple();
    void MarkKeyboardRippleLeds(std::uint8_t multiColor);
    void DecayKeyboardLedLevel(int led);
    void OnKeyboardKeyGlowEvent(int led, int action);
    int KeyboardHasPressedNeighbour(int column, int row, int led) const;

    // The sweep's work once its frame is chosen: the frame's LEDs light up, the others fade, over the given
    // level and hue arrays (the custom light's sweep keeps its own).
    void PaintPatternSweep(const DeviceLightState& r, int frame, std::array<std::uint8_t, kKeyboardLeds>& levels,
                           std::array<std::uint8_t, kKeyboardLeds>& hues);

    const KeyboardEffectBuffers& Buffers() const { return b_; }
    int SweepFrame() const { return sweepFrame_; }

    // How long each flash step holds the keyboard's thread first.
    static constexpr DWORD kFlashHoldMs = 100;

private:
    struct Flash {
        std::uint8_t on = 0, index = 0;
        std::uint32_t time = 0;
    };
    void Paint(const DeviceLightState& r);  // the colour of the ripple modes
    void Light(int led, std::uint8_t multiColor);  // a sequence LED at full level
    void FlashStep(const DeviceLightState& r, Flash& f, bool fourColours);

    LedFrame<kKeyboardLeds>& leds_;
    LightClock& clock_;
    std::atomic<std::uint8_t>& hueCounter_;
    HANDLE holdEvent_;  // never set: the flash's hold is a plain wait on the thread's clock
    KeyboardEffectBuffers b_;
    std::uint8_t breathingIndex_ = 0, fourBreathingIndex_ = 0, spectrumIndex_ = 0;
    Flash flash_, fourFlash_;
    int sweepFrame_ = 0;
    std::array<std::uint8_t, kKeyboardLeds> sweepLevels_{}, sweepHues_{};
};
