// Records read from and written to the profile and light files, shared by the device controls.
#pragma once

#include <cstdint>
#include <string>

// The light state of a device, one byte each.
struct DeviceLightState {
    std::uint8_t mode = 0;        // the selected effect ("SelectItem"); its meaning depends on the device
    std::uint8_t brightness = 0;  // level 0 to 4
    std::uint8_t speed = 0;
    std::uint8_t direction = 0;   // 0 backward, non-zero forward
    std::uint8_t multiColor = 0;  // non-zero: colours come from the colour wheel
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t colorIndex = 0;  // wheel or four-colour position of the breathing effects
    std::uint8_t spare9 = 0;
    std::uint8_t enabled = 0;     // byte 10: in an area (per-LED) record, whether the entry is in use

    bool operator==(const DeviceLightState&) const = default;
};
static_assert(sizeof(DeviceLightState) == 11);

// One event of a macro as it is held in memory, written into a device and played.
struct MacroEvent {
    std::uint8_t delayLow = 0;   // delay in milliseconds, low byte first
    std::uint8_t delayHigh = 0;
    std::uint8_t type = 0;       // bits 6-0 the event kind; bit 7 set for a press
    std::uint8_t code = 0;       // button or key code

    bool operator==(const MacroEvent&) const = default;
};
static_assert(sizeof(MacroEvent) == 4);

// One step of a custom light: the state (bytes 0 to 7 filled) and the step's own timing values.
struct LightEffectStep {
    DeviceLightState state;
    std::int32_t time = 0;   // "Time"
    std::int32_t cycle = 0;  // "Cyle"
    std::int32_t cycleTimes = 0;  // "CyleTime": the periods a step repeats

    bool operator==(const LightEffectStep&) const = default;
};

// One key of "KeyList": its current and default assignment codes, each as type, data1, data2.
struct KeyListEntry {
    std::uint16_t key = 0;
    std::uint8_t type = 0;
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint16_t defaultKey = 0;
    std::uint8_t defaultType = 0;
    std::uint8_t defaultData1 = 0;
    std::uint8_t defaultData2 = 0;

    bool operator==(const KeyListEntry&) const = default;
};

struct KeyboardSystemSettings {
    std::uint16_t repeat = 0;
    std::uint16_t repeatDelay = 0;
    std::uint16_t key6Flag = 0;
    std::uint16_t pollingRate = 0;
    std::uint16_t wFlag = 0;
    std::uint16_t winFlag = 0;

    bool operator==(const KeyboardSystemSettings&) const = default;
};

struct MouseSystemSettings {
    std::uint16_t doubleClickTime = 0;
    std::uint16_t mouseSpeed = 0;
    std::uint16_t pointerPrecision = 0;
    std::uint16_t scrollPage = 0;   // "ScorllPage"
    std::uint16_t wheelLines = 0;   // "WheelScorlllinse"
    std::uint16_t reportRate = 0;   // "ReportStages"."StageActive"

    bool operator==(const MouseSystemSettings&) const = default;
};

// One DPI stage, packed as the device settings block holds it (DPI values little-endian).
struct [[gnu::packed]] DpiStageRecord {
    std::uint8_t enabled = 0;
    std::uint8_t xy = 0;
    std::uint16_t dpiX = 0;
    std::uint16_t dpiY = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const DpiStageRecord&) const = default;
};
static_assert(sizeof(DpiStageRecord) == 9);

// A mouse's stage DPI is stored as a code: (code + 1) x 200 DPI, codes 0 to 35. Files of earlier versions
// held the DPI itself; a stored value that no code can have is read as that DPI, held within 200 to 7200.
inline constexpr int kTopStageDpiCode = 35;
inline constexpr int StageDpiCodeOfDpi(int dpi) { return ((dpi < 200 ? 200 : dpi > 7200 ? 7200 : dpi) - 200) / 200; }
inline constexpr int StageDpiCode(int stored) { return stored > kTopStageDpiCode ? StageDpiCodeOfDpi(stored) : stored; }
inline DpiStageRecord WithStageDpiCodes(DpiStageRecord r) {
    r.dpiX = static_cast<std::uint16_t>(StageDpiCode(r.dpiX));
    r.dpiY = static_cast<std::uint16_t>(StageDpiCode(r.dpiY));
    return r;
}

// One surface calibration of a mouse.
struct CorrectInfoEntry {
    std::uint8_t pixThresh = 0;
    std::uint8_t minSq = 0;
    std::uint8_t select = 0;
    std::wstring name;

    bool operator==(const CorrectInfoEntry&) const = default;
};

struct WebCamProperties {
    std::int32_t brightness = 0;
    std::int32_t contrast = 0;
    std::int32_t saturation = 0;
    std::int32_t hue = 0;
    std::int32_t backlightCompensation = 0;
    std::int32_t sharpness = 0;
    std::int32_t gamma = 0;
    std::int32_t colorEnable = 0;
    std::int32_t whiteBalance = 0;
    std::int32_t focus = 0;
    std::int32_t gain = 0;
    std::int32_t autoWhiteBalance = 0;
    std::int32_t autoFocus = 0;
    std::int32_t antiFlicker = 0;   // "Antiflish0"
    std::int32_t microScroll = 0;   // "MicorScroll"
    std::int32_t deviceLight = 0;
    std::int32_t videoFix = 0;
    std::int32_t coolWarmTone = 0;

    bool operator==(const WebCamProperties&) const = default;
};
