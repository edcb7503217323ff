/*
 * Moves keyboard and mouse settings between three forms: a profile's JSON element, the byte blocks
 * held in memory, and the records in the device's own memory. Profile values are range-checked on
 * their way into a block, and bytes reported by a device are checked again before they replace
 * what a block holds. Taking a device record returns a mask of the light bytes accepted; the
 * element writers store only light bytes marked in such a mask, so a read-back has to precede a
 * save that should include the light. The remaining functions are plain arithmetic from slider
 * positions, typed DPI and device information to desktop values and DPI codes.
 */
#include "pages/host_device_settings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "device_io/command_channel.h"
#include "device_io/json_access.h"
#include "platform/log/log.h"

namespace {

// The mouse's factory key table: six buttons, then unassigned entries.
const std::uint8_t kMouseStartKeys[18] = {0x10, 0x01, 0x00, 0x10, 0x04, 0x00, 0x10, 0x02, 0x00,
                                          0x10, 0x10, 0x00, 0x10, 0x08, 0x00, 0x13, 0x03, 0x00};

// Factory values of the fields a bad profile value falls back to.
constexpr int kDefaultPollingRate = 0;
constexpr int kDefaultRepeat = 31;
constexpr int kDefaultRepeatDelay = 1;
constexpr int kDefaultPointerSpeed = 4;   // the desktop's neutral speed 10
constexpr int kDefaultWheel = 2;          // three lines a notch
constexpr int kDefaultDoubleClick = 5;    // 550 ms
constexpr std::uint16_t kDefaultStageDpi[kDpiStageCount] = {400, 800, 1600, 3200, 6400};

// A member read as an integer within [lo, hi]: missing gives `missing`, anything else outside the range
// (or of another type) gives `bad`.
int Ranged(const Json::Value& object, const char* key, int lo, int hi, int missing, int bad) {
    const Json::Value& v = JsonMember(object, key);
    // An explicit JSON null counts as missing too, so it gives `missing` and not `bad`.
    return v.isNull() ? missing : JsonAsIntIn(v, lo, hi, bad);
}

std::uint8_t Flag(const Json::Value& object, const char* key) { return JsonBool(object, key) ? 1 : 0; }

void StoreKeyList(const Json::Value& device, std::uint8_t* table, int count) {
    if (!table) return;
    const Json::Value& list = JsonArray(device, "KeyList");
    for (int i = 0; i < count; ++i) {
        const Json::Value& key = JsonAt(list, static_cast<Json::ArrayIndex>(i));
        // The -1 marks an unusable "Assignment", and only that leads to "DefaultAssignment". A
        // missing "Assignment" gives 0 and is stored as 0, without a look at the default.
        int a = Ranged(key, "Assignment", 0, 0xFFFFFF, 0, -1);
        if (a < 0) a = Ranged(key, "DefaultAssignment", 0, 0xFFFFFF, 0, 0);
        StoreAssignment(table, i, a);
    }
}

// The light bytes marked in known; none marked leaves "LightInfo" as it is.
void WriteLight(const std::uint8_t* b, std::uint16_t known, Json::Value& device) {
    // 0x1FE is bits 1 to 8. The test comes before JsonWriteObject so that the element is not
    // touched when there is nothing to store.
    if ((known & 0x1FE) == 0) return;
    Json::Value& light = JsonWriteObject(device, "LightInfo");
    // Indexed by byte offset, which works for both devices because bytes 1 to 8 have the same
    // meaning in the keyboard's and the mouse's record. Byte 0 is no light byte and has no key.
    const char* const keys[9] = {nullptr, "SelectItem", "Light", "Speed", "Direction", "MultiColor", "Red", "Green", "Blue"};
    for (int i = 1; i <= 8; ++i)
        if (known & (1u << i)) light[keys[i]] = b[i];
}

// A device byte taken into the block only within [0, hi]; returns whether it was.
bool TakeRanged(std::uint8_t& to, std::uint8_t from, int hi, const char* what) {
    // The byte is unsigned, so only the upper limit needs a test; with hi 255 every value passes.
    if (from <= hi) {
        to = from;
        return true;
    }
    PYR_LOG_WARNING("read-back: the device's %s %d is out of range: not taken", what, from);
    return false;
}

// The mark of a light byte (1 to 8) in a light mask; other bytes have none.
constexpr std::uint16_t Bit(int byte) { return byte >= 1 && byte <= 8 ? static_cast<std::uint16_t>(1u << byte) : 0; }

}  // namespace

DpiStageRecord GetDpiStage(const MouseSettingsBlock& block, int k) {
    DpiStageRecord r;
    if (k < 0 || k >= kDpiStageCount) return r;
    // Stage k starts at 14 + 9 x k, so stage 4 covers bytes 50 to 58 and ends just before the
    // device-owned bytes from 59. The struct is copied as raw bytes, so its field order and size
    // must stay those of the device's record.
    std::memcpy(&r, block.data() + MouseByte::kFirstStage + MouseByte::kStageSize * k, sizeof r);
    return r;
}

void SetDpiStage(MouseSettingsBlock& block, int k, const DpiStageRecord& stage) {
    if (k < 0 || k >= kDpiStageCount) return;
    std::memcpy(block.data() + MouseByte::kFirstStage + MouseByte::kStageSize * k, &stage, sizeof stage);
}

void HostDeviceSettings::Reset() {
    *this = HostDeviceSettings{};
    // Six mouse keys take the first 18 bytes, and 170 entries of 3 bytes end at 510. Bytes 510 and
    // 511 belong to no whole entry and keep the zero from the assignment above, which must
    // therefore come first.
    std::fill(mouseDeviceKeyTable.begin() + 18, mouseDeviceKeyTable.begin() + 510, 0x05);
    std::copy(std::begin(kMouseStartKeys), std::end(kMouseStartKeys), mouseDeviceKeyTable.begin());
    std::fill(keyboardDeviceKeyTable.begin(), keyboardDeviceKeyTable.begin() + 510, 0x05);
}

HostDeviceSettings& HostSettings() {
    // Built on the first call, once even if two threads arrive together. Every caller gets the
    // same object, so a change through the reference is seen by all.
    static HostDeviceSettings settings = [] {
        HostDeviceSettings s;
        s.Reset();
        return s;
    }();
    return settings;
}

std::uint8_t LightSpeedToDevice(std::uint8_t hostSpeed) {
    // The cap comes before the subtraction: a speed of 3 would otherwise give -1, which is 255 as
    // a byte. So 0 gives 2, 1 gives 1, and 2 or more gives 0.
    return static_cast<std::uint8_t>(HostRange::kLightSpeedMax - std::min<int>(hostSpeed, HostRange::kLightSpeedMax));
}

// Within 0 to 2 the conversion is its own inverse, as 2 - (2 - v) is v. A larger value does not
// come back: 7 gives 0, and 0 gives 2.
std::uint8_t LightSpeedFromDevice(std::uint8_t deviceSpeed) { return LightSpeedToDevice(deviceSpeed); }

void StoreAssignment(std::uint8_t* table, int key, std::int64_t assignment) {
    // The last key that fits is 169, whose bytes end at 510; key 170 would need 513 of the 512
    // bytes. The sign is tested before the cast, which would turn a negative key into a huge one.
    if (!table || key < 0 || static_cast<std::size_t>(key) * 3 + 3 > kKeyTableSize) return;
    // Only the low 24 bits count, stored high byte first: 0x100400 becomes 10 04 00, the byte
    // order of kMouseStartKeys.
    const auto a = static_cast<std::uint32_t>(assignment & 0xFFFFFF);
    table[key * 3] = static_cast<std::uint8_t>(a >> 16);
    table[key * 3 + 1] = static_cast<std::uint8_t>((a >> 8) & 0xFF);
    table[key * 3 + 2] = static_cast<std::uint8_t>(a & 0xFF);
}

void ReadKeyboardElement(const Json::Value& device, KeyboardSettingsBlock& block, std::uint8_t* keyTable) {
    using namespace KeyboardByte;
    auto& b = block;
    const Json::Value& ss = JsonObject(device, "SystemStages");
    b[kKey6Flag] = Flag(ss, "Key6Flag");
    b[kWFlag] = Flag(ss, "WFlag");
    b[kWinFlag] = Flag(ss, "WinFlag");
    b[kPollingRate] = static_cast<std::uint8_t>(
        Ranged(ss, "PollingRate", 0, HostRange::kKeyboardPollingRates - 1, 0, kDefaultPollingRate));
    // Missing and bad differ here: no "Repeat" gives 0, while 99 gives the default 31. The other
    // ranged fields follow the same pattern with their own defaults.
    b[kRepeat] = static_cast<std::uint8_t>(Ranged(ss, "Repeat", 0, HostRange::kRepeatRateMax, 0, kDefaultRepeat));
    b[kRepeatDelay] = static_cast<std::uint8_t>(
        Ranged(ss, "RepeatDelay", 0, HostRange::kRepeatDelays - 1, 0, kDefaultRepeatDelay));
    b[kColorStep] = 0;
    // Rewrites the first 126 x 3 = 378 bytes of the table and leaves the rest. With a null table
    // the settings are read without the keys.
    StoreKeyList(device, keyTable, kKeyboardKeyCount);
}

void WriteKeyboardElement(const KeyboardSettingsBlock& block, std::uint16_t lightKnown, Json::Value& device) {
    using namespace KeyboardByte;
    const auto& b = block;
    WriteLight(b.data(), lightKnown, device);
    Json::Value& ss = JsonWriteObject(device, "SystemStages");
    ss["Key6Flag"] = b[kKey6Flag];
    ss["WFlag"] = b[kWFlag];
    ss["WinFlag"] = b[kWinFlag];
    ss["PollingRate"] = b[kPollingRate];
    ss["Repeat"] = b[kRepeat];
    ss["RepeatDelay"] = b[kRepeatDelay];
}

void ReadMouseElement(const Json::Value& device, MouseSettingsBlock& block, HostMouseSystemSettings& system,
                      std::uint8_t* keyTable) {
    using namespace MouseByte;
    auto& b = block;
    const Json::Value& dpi = JsonObject(device, "DPIStages");
    // "StageActive" has three uses in this element: the index of the active DPI stage here, the
    // index of the report rate under "ReportStages", and an on/off flag inside each entry of
    // "StageDPIs".
    b[kActiveStage] = static_cast<std::uint8_t>(Ranged(dpi, "StageActive", 0, kDpiStageCount - 1, 0, 0));
    b[kReportRate] = static_cast<std::uint8_t>(
        Ranged(JsonObject(device, "ReportStages"), "StageActive", 0, HostRange::kMouseReportRates - 1, 0, 0));
    const Json::Value& stages = JsonArray(dpi, "StageDPIs");
    for (int k = 0; k < kDpiStageCount; ++k) {
        const Json::Value& s = JsonAt(stages, static_cast<Json::ArrayIndex>(k));
        DpiStageRecord r;
        r.enabled = Flag(s, "StageActive");
        r.xy = Flag(s, "StageXY");
        r.red = static_cast<std::uint8_t>(Ranged(s, "StageColorR", 0, 255, 0, 0));
        r.green = static_cast<std::uint8_t>(Ranged(s, "StageColorG", 0, 255, 0, 0));
        r.blue = static_cast<std::uint8_t>(Ranged(s, "StageColorB", 0, 255, 0, 0));
        // A bad DPI falls back to the default of its own stage, a missing one to 0: for k = 2,
        // 70000 gives 1600 and no value gives 0.
        r.dpiX = static_cast<std::uint16_t>(Ranged(s, "StageDPIX", 0, 0xFFFF, 0, kDefaultStageDpi[k]));
        r.dpiY = static_cast<std::uint16_t>(Ranged(s, "StageDPIY", 0, 0xFFFF, 0, kDefaultStageDpi[k]));
        SetDpiStage(block, k, r);
    }
    const Json::Value& ss = JsonObject(device, "SystemStages");
    system.MouseSpeed = static_cast<std::uint8_t>(
        Ranged(ss, "MouseSpeed", 0, HostRange::kPointerSpeedMax, 0, kDefaultPointerSpeed));
    system.PointerPrecision = Flag(ss, "PointerPrecision");
    system.WheelScorlllinse = static_cast<std::uint8_t>(
        Ranged(ss, "WheelScorlllinse", 0, HostRange::kWheelMax, 0, kDefaultWheel));
    // Any non-zero number counts as page scrolling and is stored as 1.
    system.ScorllPage = JsonInt(ss, "ScorllPage") != 0 ? 1 : 0;
    system.DoubleClickTime = static_cast<std::uint8_t>(
        Ranged(ss, "DoubleClickTime", 0, HostRange::kDoubleClickMax, 0, kDefaultDoubleClick));
    StoreKeyList(device, keyTable, kMouseKeyCount);
}

void WriteMouseElement(const MouseSettingsBlock& block, std::uint16_t lightKnown, const HostMouseSystemSettings& system,
                       Json::Value& device) {
    using namespace MouseByte;
    const auto& b = block;
    WriteLight(b.data(), lightKnown, device);
    Json::Value& dpi = JsonWriteObject(device, "DPIStages");
    dpi["StageActive"] = b[kActiveStage];
    JsonWriteObject(device, "ReportStages")["StageActive"] = b[kReportRate];
    Json::Value& stages = JsonWriteArray(dpi, "StageDPIs");
    for (int k = 0; k < kDpiStageCount; ++k) {
        const DpiStageRecord r = GetDpiStage(block, k);
        Json::Value& s = JsonWriteAt(stages, static_cast<Json::ArrayIndex>(k));
        // Setting a member by name needs an object, so an entry of another type is replaced by an
        // empty one. An entry that is already an object keeps its other keys.
        if (!s.isObject()) s = Json::Value(Json::objectValue);
        s["StageActive"] = r.enabled;
        s["StageXY"] = r.xy;
        s["StageColorR"] = r.red;
        s["StageColorG"] = r.green;
        s["StageColorB"] = r.blue;
        s["StageDPIX"] = r.dpiX;
        s["StageDPIY"] = r.dpiY;
    }
    Json::Value& ss = JsonWriteObject(device, "SystemStages");
    ss["MouseSpeed"] = system.MouseSpeed;
    ss["PointerPrecision"] = system.PointerPrecision;
    ss["WheelScorlllinse"] = system.WheelScorlllinse;
    ss["ScorllPage"] = system.ScorllPage;
    ss["DoubleClickTime"] = system.DoubleClickTime;
}

std::array<std::uint8_t, kKeyboardRecordSize> KeyboardRecordForDevice(const KeyboardSettingsBlock& block) {
    // Works on a copy because the block keeps the host's sense of speed: a 0 in the block goes out
    // as 2 while the block still holds 0.
    auto copy = block;
    copy[0] = 0;
    copy[KeyboardByte::kSpeed] = LightSpeedToDevice(copy[KeyboardByte::kSpeed]);
    return copy;
}

std::uint16_t TakeKeyboardRecordFromDevice(const std::uint8_t* record, KeyboardSettingsBlock& block) {
    using namespace KeyboardByte;
    auto& b = block;
    std::uint16_t taken = 0;
    auto take = [&](int at, int hi, const char* what) {
        // Bit gives 0 for offsets above 8, so the flags at 19 to 21 are taken without appearing in
        // the returned mask.
        if (TakeRanged(b[at], record[at], hi, what)) taken |= Bit(at);
    };
    // Bytes without a take call, such as the direction and the polling and repeat bytes, keep the
    // block's values.
    take(kLightMode, HostRange::kKeyboardLightModes - 1, "light mode");
    take(kBrightness, HostRange::kLightBrightnessMax, "brightness");
    take(kMultiColor, 1, "multicolour flag");
    for (int i : {kRed, kGreen, kBlue}) take(i, 255, "colour");
    // The raw value is checked in a local before it is converted. Converted first, a reported 200
    // would be capped to 2 and pass as speed 0.
    if (std::uint8_t speed = 0; TakeRanged(speed, record[kSpeed], HostRange::kLightSpeedMax, "light speed")) {
        b[kSpeed] = LightSpeedFromDevice(speed);
        taken |= Bit(kSpeed);
    }
    take(kWFlag, 1, "W key flag");
    take(kKey6Flag, 1, "6-key flag");
    take(kWinFlag, 1, "Win lock flag");
    b[kColorStep] = 0;
    return taken;
}

std::uint16_t TakeMouseRecordFromDevice(const std::uint8_t* record, int profile, MouseSettingsBlock& block) {
    using namespace MouseByte;
    // Kept because the copy below overwrites the whole block, and a refused byte has to return to
    // its earlier value. The record must hold all 74 bytes.
    const MouseSettingsBlock before = block;
    std::copy(record, record + kMouseRecordSize, block.begin());
    std::uint16_t taken = 0;
    // A byte with a range starts again from what the block held.
    auto take = [&](int at, int hi, const char* what) {
        block[at] = before[at];
        if (TakeRanged(block[at], record[at], hi, what)) taken |= Bit(at);
    };
    take(kLightMode, HostRange::kMouseLightModes - 1, "light mode");
    take(kBrightness, HostRange::kLightBrightnessMax, "brightness");
    take(kDirection, 1, "light direction");
    take(kMultiColor, 1, "multicolour flag");
    for (int i : {kRed, kGreen, kBlue}) take(i, 255, "colour");
    // The bulk copy left the device's unconverted speed here. Putting the old value back first
    // means a refused speed leaves the host's own.
    block[kSpeed] = before[kSpeed];
    if (std::uint8_t speed = 0; TakeRanged(speed, record[kSpeed], HostRange::kLightSpeedMax, "light speed")) {
        block[kSpeed] = LightSpeedFromDevice(speed);
        taken |= Bit(kSpeed);
    }
    take(kReportRate, HostRange::kMouseReportRates - 1, "report rate");
    take(kActiveStage, kDpiStageCount - 1, "active DPI stage");
    // For stage 1 these are bytes 23 and 24. Stage colours and DPI values have no range check and
    // stay as the bulk copy brought them.
    for (int k = 0; k < kDpiStageCount; ++k) {
        take(kFirstStage + kStageSize * k, 1, "DPI stage switch");
        take(kFirstStage + kStageSize * k + 1, 1, "DPI stage XY flag");
    }
    block[0] = static_cast<std::uint8_t>(profile);
    block[kColorStep] = 0;
    return taken;
}

void StoreKeyboardImageSlot(HostDeviceSettings& s, int profile, const std::uint8_t* record, std::size_t count) {
    if (profile < 0 || profile >= kHostProfileCount) return;
    // Slots are 25 bytes apart but records are 26 long, so with a full count byte 25 also lands on
    // byte 0 of the next slot. For profile 9 it is byte 250, the last of the image.
    count = std::min(count, kKeyboardRecordSize);
    const std::size_t base = static_cast<std::size_t>(profile) * kKeyboardRecordStride;
    for (std::size_t i = 1; i < count; ++i) s.keyboardProfileImage[base + i] = record[i];
}

bool IsMouseDeviceOwnedByte(int offset) {
    // The range runs to 73, the end of the record, although a write image ends at byte 68. The
    // last five matter when WriteHostMouseRecord refreshes the whole block.
    return offset == 10 || offset == 13 || (offset >= 59 && offset <= 73);
}

std::array<std::uint8_t, kMouseWriteLength> MouseWriteImage(const MouseSettingsBlock& block,
                                                            const std::uint8_t* deviceRecord) {
    std::array<std::uint8_t, kMouseWriteLength> out{};
    std::copy(block.begin(), block.begin() + kMouseWriteLength, out.begin());
    out[0] = 0;
    out[MouseByte::kColorStep] = 0;
    out[MouseByte::kSpeed] = LightSpeedToDevice(out[MouseByte::kSpeed]);
    // Runs last so that the device's bytes win over the block's and over the zero in byte 0. Byte
    // 3 is not device-owned, so the converted speed stays.
    if (deviceRecord)
        for (int i = 0; i < static_cast<int>(kMouseWriteLength); ++i)
            if (i == 0 || IsMouseDeviceOwnedByte(i)) out[static_cast<std::size_t>(i)] = deviceRecord[i];
    return out;
}

bool WriteHostMouseRecord(CDeviceCommandChannel& channel, int profile, MouseSettingsBlock& block,
                          std::array<std::uint8_t, kMouseRecordSize>& lastRecord, int& lastRecordProfile) {
    // Record p starts at p x 128, so profile 2 is at 256. The profile is not checked here; the
    // caller passes one that exists.
    const DWORD offset = static_cast<DWORD>(profile) * kMouseRecordStride;
    std::uint8_t current[kMouseRecordSize] = {};
    const std::uint8_t* device = nullptr;
    if (channel.ReadSettings(current, sizeof current, offset) == kResultAnswered) {
        // Keeps the record as read, before the write. Later calls use it only for the device-owned
        // bytes and byte 0, so it need not follow what the host writes.
        std::memcpy(lastRecord.data(), current, sizeof current);
        lastRecordProfile = profile;
        device = current;
    } else if (lastRecordProfile == profile) {
        device = lastRecord.data();
    } else {
        PYR_LOG_WARNING("mouse settings: the record of profile %d cannot be read; nothing written", profile);
        return false;
    }
    // The block takes these bytes before the write, so it holds them even when the write fails.
    for (int i = 0; i < static_cast<int>(kMouseRecordSize); ++i)
        if (IsMouseDeviceOwnedByte(i)) block[static_cast<std::size_t>(i)] = device[i];
    const auto image = MouseWriteImage(block, device);
    const int r = channel.WriteSettings(image.data(), static_cast<DWORD>(image.size()), offset);
    if (r != kResultAnswered) PYR_LOG_DEBUG("mouse settings write: %d", r);
    return r == kResultAnswered;
}

int MouseSpeedToDesktop(int sliderValue) { return 2 * sliderValue + 2; }

// Slider 2 gives three lines. Windows reads -1, taken as unsigned, as one page a notch
// (WHEEL_PAGESCROLL).
int WheelLinesToDesktop(int sliderValue, int page) { return page ? -1 : sliderValue + 1; }

int DoubleClickToDesktop(int sliderMax, int sliderValue) {
    // std::clamp needs its lower bound not above its upper one, so a negative maximum becomes 0. A
    // higher slider means a shorter time: with maximum 10, 0 gives 900 ms, 5 gives 550 and 10
    // gives 200.
    sliderMax = std::max(sliderMax, 0);
    return (sliderMax - std::clamp(sliderValue, 0, sliderMax)) * 70 + 200;
}

SensorStageDpi PlanSensorStageDpi(int stage, int activeStage, int code, const std::uint8_t* info) {
    constexpr int kSensorSteps = 20;
    SensorStageDpi plan;
    code = std::max(code, 0);
    plan.code = code;
    if (stage != activeStage) return plan;
    plan.code = std::min(code, kSensorSteps);
    // Set for low codes too, with the scale left at 1.0.
    plan.setScale = true;
    if (code > kSensorSteps && info) {
        const int base = info[14] | info[15] << 8;
        // Uses the full code, not the one capped at 20. With step 200, smallest 200 and code 30
        // the scale is (6000 + 200) / 4200, about 1.48; code 20 would come to exactly 1.
        plan.scale = (info[11] * code + base) / 4200.0;
    }
    return plan;
}

void SetDpiStageColour(std::vector<DpiStageRecord>& stages, int stage, std::uint32_t rgb) {
    if (stage < 0 || stage >= 16) return;
    // The list grows before the reference below is taken, since a resize can move the elements.
    if (stages.size() < static_cast<std::size_t>(stage) + 1) stages.resize(static_cast<std::size_t>(stage) + 1);
    DpiStageRecord& r = stages[static_cast<std::size_t>(stage)];
    // Red is in the high byte, the reverse of a Windows COLORREF: 0xFF8000 gives 255, 128, 0.
    r.red = static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
    r.green = static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
    r.blue = static_cast<std::uint8_t>(rgb & 0xFF);
}

FilterDpiRange FilterDpiRangeOf(const std::uint8_t* info) {
    FilterDpiRange r;
    // The zero step of this empty range makes FilterDpiCode answer 0.
    if (!info) return r;
    r.step = info[11];
    // Low byte first; the shift binds tighter than the or, so bytes 0x2C 0x01 give 300.
    r.highestCode = info[12] | info[13] << 8;
    r.smallest = info[14] | info[15] << 8;
    return r;
}

int HostDpiFromEdit(const char* text) {
    long v = 0;
    if (text) {
        char* end = nullptr;
        // Reading stops at the first character that is no digit, so "800x" gives 800, and "abc"
        // gives 0 and ends up as 200. A number too large for long comes back as the largest long
        // and is held to 6500 before the cast to int.
        v = std::strtol(text, &end, 10);
        if (end == text) v = 0;
    }
    return static_cast<int>(std::clamp<long>(v, kHostDpiMin, kHostDpiMax));
}

int ListedDpiCode(int dpi) { return StageDpiCodeOfDpi(dpi); }

int FilterDpiCode(int dpi, const FilterDpiRange& range) {
    // Keeps the division below from a zero step. With both values positive, top is also above the
    // smallest DPI, as std::clamp requires.
    if (range.step <= 0 || range.highestCode <= 0) return 0;
    const long top = static_cast<long>(range.highestCode) * range.step + range.smallest;
    const long v = std::clamp<long>(dpi, range.smallest, top);
    // The division rounds down to the step below: with smallest 100 and step 50, 449 DPI gives 349
    // / 50, code 6.
    return static_cast<int>(std::min<long>((v - range.smallest) / range.step, range.highestCode));
}
