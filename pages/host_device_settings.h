// HostDeviceSettings: the program-wide records of the devices on the main window's own channels (keyboard,
// mouse and its receiver, mouse pad, hub, headset), their conversions to and from a profile's "Device"
// element, and the layout of the devices' settings memory as the pages use it.
//
// The records live for the whole run and are touched on the user-interface thread, apart from the light
// bytes, which the light-effect threads read.
#pragma once

#include <json/value.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "device_io/profile_types.h"

// Settings memory: byte 0 the active profile, then one record per profile 0 to 9.
inline constexpr int kHostProfileCount = 10;
inline constexpr std::size_t kKeyboardRecordSize = 26;
inline constexpr std::size_t kKeyboardRecordStride = 25;
inline constexpr std::size_t kMouseRecordSize = 74;
inline constexpr std::size_t kMouseRecordStride = 128;
inline constexpr std::size_t kMouseWriteLength = 69;  // the host's write stops before bytes 69 to 73
inline constexpr std::size_t kMousePadBlockSize = 56;
inline constexpr std::size_t kMousePadBlockStride = 64;
inline constexpr std::size_t kKeyTableSize = 512;
inline constexpr int kKeyboardKeyCount = 126;
inline constexpr int kMouseKeyCount = 22;
inline constexpr int kDpiStageCount = 5;

// Byte offsets of the keyboard's record.
namespace KeyboardByte {
inline constexpr int kLightMode = 1, kBrightness = 2, kSpeed = 3, kDirection = 4, kMultiColor = 5;
inline constexpr int kRed = 6, kGreen = 7, kBlue = 8, kColorStep = 9;
inline constexpr int kWFlag = 19, kKey6Flag = 20, kWinFlag = 21, kPollingRate = 22, kRepeat = 23, kRepeatDelay = 24;
}  // namespace KeyboardByte

// Byte offsets of the mouse's record.
namespace MouseByte {
inline constexpr int kLightMode = 1, kBrightness = 2, kSpeed = 3, kDirection = 4, kMultiColor = 5;
inline constexpr int kRed = 6, kGreen = 7, kBlue = 8, kColorStep = 9;
inline constexpr int kReportRate = 11, kActiveStage = 12, kFirstStage = 14, kStageSize = 9;
// Surface calibration: CorrectMinSq, CorrectPixThresh.
inline constexpr int kCalibration = 66;
}  // namespace MouseByte

// Ranges of what the pages show; a profile value outside its range reads as the default of the field.
namespace HostRange {
inline constexpr int kKeyboardPollingRates = 4;  // options 0 to 3
inline constexpr int kRepeatRateMax = 31;
inline constexpr int kRepeatDelays = 4;
inline constexpr int kMouseReportRates = 5;
inline constexpr int kPointerSpeedMax = 10;
inline constexpr int kWheelMax = 19;
inline constexpr int kDoubleClickMax = 10;
inline constexpr int kLightBrightnessMax = 4;
inline constexpr int kLightSpeedMax = 2;
// Built-in lights of the host keyboard and mouse ("DefaultLightName" 0 and 1 of the default light file): a
// device runs one of them (a custom light runs as mode 0 in the device).
inline constexpr int kKeyboardLightModes = 16;
inline constexpr int kMouseLightModes = 9;
}  // namespace HostRange

// The records in device format; the same types as the device controls' own blocks.
using KeyboardSettingsBlock = std::array<std::uint8_t, kKeyboardRecordSize>;
using MouseSettingsBlock = std::array<std::uint8_t, kMouseRecordSize>;

// DPI stage k (0 to 4) of a mouse record; outside that range an empty stage, and nothing is stored.
DpiStageRecord GetDpiStage(const MouseSettingsBlock& block, int k);
void SetDpiStage(MouseSettingsBlock& block, int k, const DpiStageRecord& stage);

// A device's light record as the light engine animates it; the first 21 bytes are what the profile images
// keep.
struct DeviceLightRecord {
    std::uint8_t profileIndex = 0;
    DeviceLightState light;
    std::array<std::uint8_t, 9> carried{};
};

struct SyncLightSettings {
    std::uint8_t mode = 0;
    std::uint8_t brightness = 0;
    std::uint8_t speed = 0;
    std::uint8_t direction = 0;
    std::uint8_t multiColor = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// The mouse's system settings, as the main window keeps them.
struct HostMouseSystemSettings {
    std::uint8_t MouseSpeed = 0;
    int PointerPrecision = 0;
    std::uint8_t WheelScorlllinse = 0;
    std::uint8_t ScorllPage = 0;
    std::uint8_t DoubleClickTime = 0;
};

// The values last handed to the desktop.
struct WindowsInputValues {
    int repeatDelay = 0;
    int repeatRate = 0;
    int doubleClickTime = 0;
    int wheelLines = 0;
    std::uint8_t mouseSpeed = 0;
};

struct HostDeviceSettings {
    KeyboardSettingsBlock keyboard{};
    MouseSettingsBlock mouse{};
    std::array<std::uint8_t, kMousePadBlockSize> mousePad{};
    DeviceLightRecord keyboardLight, hubLight, mousePadLight, mouseLight;
    DeviceLightState headsetLight;
    SyncLightSettings syncLight;
    // Slot p at p x 25 holds the 26-byte record of profile p; the last one ends at byte 250.
    std::array<std::uint8_t, (kHostProfileCount - 1) * kKeyboardRecordStride + kKeyboardRecordSize> keyboardProfileImage{};
    std::array<std::uint8_t, kHostProfileCount * kMouseRecordStride> mouseProfileImage{};
    std::array<std::uint8_t, kHostProfileCount * kMouseRecordStride> mousePadProfileImage{};
    std::array<std::array<std::uint8_t, kKeyTableSize>, kHostProfileCount> keyboardKeyTables{};
    std::array<std::array<std::uint8_t, kKeyTableSize>, kHostProfileCount> mouseKeyTables{};
    std::array<std::uint8_t, kKeyTableSize> keyboardDeviceKeyTable{};
    std::array<std::uint8_t, kKeyTableSize> mouseDeviceKeyTable{};
    std::array<std::uint8_t, 45> keyboardDeviceInfo{};
    std::array<std::uint8_t, 45> mouseDeviceInfo{};
    std::array<std::uint8_t, 45> mousePadDeviceInfo{};
    WindowsInputValues windowsInput;
    // The light bytes of the keyboard and mouse blocks (bit i for byte i, 1 to 8) that hold values of the
    // game whose profile the pages show: a page load clears them, as nothing loads the stored light into
    // the blocks yet; a read-back sets those it took from the device. A save writes only these, so a light
    // that was never loaded is never stored over the game's own.
    std::uint16_t keyboardLightKnown = 0;
    std::uint16_t mouseLightKnown = 0;
    // The settings copies that a game profile filled (bit p for profile p).
    std::uint16_t keyboardCopiesFilled = 0;
    std::uint16_t mouseCopiesFilled = 0;

    // The state at program start: everything zero but the two device key tables.
    void Reset();
};

// The program's one set, zero at start apart from the device key tables.
HostDeviceSettings& HostSettings();

// Speed of a light: 0 (slow) to 2 on the host, 2 minus that in device memory. Values beyond 2 count as 2.
std::uint8_t LightSpeedToDevice(std::uint8_t hostSpeed);
std::uint8_t LightSpeedFromDevice(std::uint8_t deviceSpeed);

// Key tables: 3 bytes a key, the assignment code split into type, data1, data2.
void StoreAssignment(std::uint8_t* table, int key, std::int64_t assignment);

// The keyboard's element of a profile: "SystemStages" into the block and "KeyList" into the key table.
// Light bytes are not read; byte 9 becomes 0.
void ReadKeyboardElement(const Json::Value& device, KeyboardSettingsBlock& block, std::uint8_t* keyTable);
// The light bytes marked in lightKnown (see HostDeviceSettings) and "SystemStages" of the block into the
// element; other keys stay.
void WriteKeyboardElement(const KeyboardSettingsBlock& block, std::uint16_t lightKnown, Json::Value& device);

// The mouse's element: DPI stages, report rate, system settings, key table.
void ReadMouseElement(const Json::Value& device, MouseSettingsBlock& block, HostMouseSystemSettings& system,
                      std::uint8_t* keyTable);
void WriteMouseElement(const MouseSettingsBlock& block, std::uint16_t lightKnown, const HostMouseSystemSettings& system,
                       Json::Value& device);

// The keyboard's record as it goes to the device (speed converted).
std::array<std::uint8_t, kKeyboardRecordSize> KeyboardRecordForDevice(const KeyboardSettingsBlock& block);
// Where the host writes record p and what: bytes 1 to 24 at p x 25 + 1, so neither byte that record p
// shares with a neighbour (byte 0 with record p - 1, or with the active-profile byte; byte 25 with record
// p + 1) is touched. Both are 0 in every record the host builds.
inline constexpr std::size_t KeyboardWriteOffset(int profile) { return static_cast<std::size_t>(profile) * kKeyboardRecordStride + 1; }
inline constexpr std::size_t kKeyboardWriteLength = kKeyboardRecordSize - 2;
// A record read from the device taken over into the block: light bytes (speed converted back) and flags.
// A byte outside its field's range is not taken (logged): the block keeps its value, so a device that
// reports 200 for a flag never has 200 stored in the profile. Returns the light bytes taken, bit i for
// byte i.
std::uint16_t TakeKeyboardRecordFromDevice(const std::uint8_t* record, KeyboardSettingsBlock& block);
// The same for the mouse's record: every byte is taken (the ones the mouse owns as they are), but the light,
// report-rate, active-stage and stage flag bytes only within their ranges. Byte 0 becomes the profile p,
// byte 9 zero.
std::uint16_t TakeMouseRecordFromDevice(const std::uint8_t* record, int profile, MouseSettingsBlock& block);
// Bytes 1 to count of a record into the image slot of profile p; byte 0 of the slot stays.
void StoreKeyboardImageSlot(HostDeviceSettings& s, int profile, const std::uint8_t* record, std::size_t count);

// The 69 bytes timer 1021 writes: the block with byte 9 zero and the speed converted, and the bytes the
// device owns (10, 13, 59 to 68: calibration included) taken from what the device holds, byte 0 too: at
// record 0 it is the mouse's active profile, which a write must never change. Without the device's
// record byte 0 is 0, and the caller writes from byte 1.
std::array<std::uint8_t, kMouseWriteLength> MouseWriteImage(const MouseSettingsBlock& block,
                                                            const std::uint8_t* deviceRecord);
bool IsMouseDeviceOwnedByte(int offset);

class CDeviceCommandChannel;
// The first 69 bytes of the block to the record of profile p. The bytes the mouse owns (its surface
// calibration among them) are read from it first, written back as they are and taken into the block; when
// that read fails the last record read for the same profile stands in, and without one nothing is
// written. lastRecord and lastRecordProfile keep the record read.
bool WriteHostMouseRecord(CDeviceCommandChannel& channel, int profile, MouseSettingsBlock& block,
                          std::array<std::uint8_t, kMouseRecordSize>& lastRecord, int& lastRecordProfile);

// Page values to desktop values.
int MouseSpeedToDesktop(int sliderValue);           // 2 x v + 2
int WheelLinesToDesktop(int sliderValue, int page);  // -1 for a page a notch, else v + 1
int DoubleClickToDesktop(int sliderMax, int sliderValue);  // (m - v) x 70 + 200 ms, v within 0 to m

// A DPI code for one stage of a mouse driven through its sensor registers. The sensor has 20 steps: on the
// active stage a higher code is written as 20 and the pointer movement is scaled to make up the rest;
// another stage's code goes to its register as it is.
struct SensorStageDpi {
    int code = 0;          // what goes to the stage's register
    bool setScale = false;  // the active stage: the movement scale is set too
    double scale = 1.0;
};
// info: the mouse's device information (byte 11 the DPI step, bytes 14 and 15 the smallest DPI).
SensorStageDpi PlanSensorStageDpi(int stage, int activeStage, int code, const std::uint8_t* info);

// DPI typed into a stage's edit, and the codes a listed mouse's sliders hold. A listed mouse that is not
// driven through the filter driver has codes 0 to 35 for 200 to 7200 DPI in steps of 200; a filter-driver
// mouse gives its step, smallest DPI and highest code in its device information.
inline constexpr int kHostDpiMin = 200, kHostDpiMax = 6500;
inline constexpr int kListedDpiMin = 200, kListedDpiMax = 7200, kListedDpiStep = 200;
inline constexpr int kListedTopDpiCode = (kListedDpiMax - kListedDpiMin) / kListedDpiStep;
struct FilterDpiRange {
    int step = 0;
    int smallest = 0;
    int highestCode = 0;
};
// info: byte 11 the step, bytes 12 and 13 the highest code, bytes 14 and 15 the smallest DPI.
FilterDpiRange FilterDpiRangeOf(const std::uint8_t* info);
// The edit's text as a decimal number, 0 when it is none, then held within 200 to 6500.
int HostDpiFromEdit(const char* text);
// The DPI held within 200 to 7200, as a code.
int ListedDpiCode(int dpi);
// The DPI held within the mouse's range, as a code no higher than its highest. A mouse that gives no step
// has only code 0.
int FilterDpiCode(int dpi, const FilterDpiRange& range);

// A colour chosen for DPI stage `stage` of a listed mouse: the stage list is extended with empty stages up
// to it, and only its colour changes. The colour index the dialog also gives is the sensor's, kept apart
// from the stage record (its byte 1 is the stage's separate-X-and-Y flag).
void SetDpiStageColour(std::vector<DpiStageRecord>& stages, int stage, std::uint32_t rgb);
