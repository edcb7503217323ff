#include "devices/korvane_mouse_pad_device.h"

#include <algorithm>
#include <cstring>

#include "device_io/main_messages.h"
#include "device_io/json_access.h"
#include "device_io/text_utils.h"
#include "devices/device_option.h"
#include "devices/light_tables.h"
#include "devices/picture_controls.h"
#include "platform/win/time.h"

namespace {

constexpr int kProfileStride = 64;
constexpr int kMaxProfileIndex = 9;
constexpr USHORT kLightsChangedUsage = 0x401;

// LED pairs that the marquee lights together; LED 0 belongs to none.
constexpr std::uint8_t kMarqueeSegments[7][2] = {{1, 14}, {2, 13}, {3, 12}, {4, 11}, {5, 10}, {6, 9}, {7, 8}};

LedColor ColourOf(const light::Rgb& c, std::uint8_t alpha) { return {c.r, c.g, c.b, alpha}; }

std::vector<CDuiString> NamesOf(const Json::Value& entries) {
    std::vector<CDuiString> names;
    for (Json::ArrayIndex i = 0; i < entries.size(); ++i) names.emplace_back(JsonString(JsonAt(entries, i), "LightName").c_str());
    return names;
}

}  // namespace

DUI_IMPLEMENT_DYNCREATE(CKorvaneMousePadDevice)

CKorvaneMousePadDevice::CKorvaneMousePadDevice() {
    SetDeviceKind(kKindMousePad, 0);
    ResetLedLevels();
    SetLedQueueEntry(0, 1);
    profile.SetDeviceIndex(0);
    profile.SetBuiltInLightCount(10);
    profile.SetDefaultProfilePath(GetDefaultGamePath().GetData());
}

CKorvaneMousePadDevice::~CKorvaneMousePadDevice() {
    StopLightEffectThread();
    CloseInputReports();
}

PadLightRecord CKorvaneMousePadDevice::GetLightRecord() const {
    std::lock_guard<std::mutex> lock(recordMutex);
    return lightRecord;
}

void CKorvaneMousePadDevice::SetRecordByte(int i, std::uint8_t v) {
    std::lock_guard<std::mutex> lock(recordMutex);
    lightRecord[static_cast<std::size_t>(i)] = v;
}

// ---------------------------------------------------------------------------------------------
int CKorvaneMousePadDevice::BindKeyControls() {
    BuildKeyControls();
    return 1;
}

void CKorvaneMousePadDevice::BuildKeyControls() {
    if (ForgetKeyControlsWithoutPage()) return;
    CControlUI* found = m_pManager ? m_pManager->FindSubControlByName(this, "device_key_light") : nullptr;
    auto* ring = found ? static_cast<CContainerUI*>(found->GetInterface("Container")) : nullptr;
    if (!ring) return;
    for (int i = 0; i < ring->GetCount(); ++i) {
        CControlUI* child = ring->GetItemAt(i);
        if (!child || std::strcmp(child->GetClass(), "DeviceKeyButton") != 0) continue;
        auto* button = static_cast<CDeviceKeyButtonUI*>(child);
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
        if (SplitIndexedName(button->GetUserData().GetData(), prefix, n) && StrEqNoCase(prefix.c_str(), "light_")) bindLed(n);
    }
    if (!selectPanel && std::strcmp(ring->GetClass(), "SelectPanel") == 0) selectPanel = static_cast<CSelectPanelUI*>(ring);
    std::vector<std::vector<std::int32_t>> table(10, std::vector<std::int32_t>(15, 0));
    for (std::size_t row = 0; row < table.size(); ++row) {
        const bool wave = row == 3;
        table[row][0] = wave ? 84 : 21;
        table[row][1] = wave ? 70 : 14;
        table[row][2] = wave ? 56 : 7;
    }
    SetSpeedTable(std::move(table));
}

// ---------------------------------------------------------------------------------------------
std::span<const CKorvaneUSBDevice::LightModeEntry> CKorvaneMousePadDevice::LightModeTable() const {
    using Step = void (CKorvaneUSBDevice::*)();
    static const LightModeEntry table[] = {
        {0, 0, &CKorvaneUSBDevice::EffectBreathing},
        {1, 1, &CKorvaneUSBDevice::EffectStatic},
        {2, 2, &CKorvaneUSBDevice::EffectFlash},
        {3, 3, static_cast<Step>(&CKorvaneMousePadDevice::EffectWave)},
        {4, 4, &CKorvaneUSBDevice::EffectSpectrum},
        {5, 5, &CKorvaneUSBDevice::EffectOff},
        {6, 6, static_cast<Step>(&CKorvaneMousePadDevice::EffectMarqueeAll)},
        {7, 7, static_cast<Step>(&CKorvaneMousePadDevice::EffectMarquee)},
        {8, 0, &CKorvaneUSBDevice::EffectBreathingFourColors},
        {9, 2, &CKorvaneUSBDevice::EffectFlashFourColors},
    };
    return table;
}

// The thread is paced by the record's mode and speed, not by the light state.
DeviceLightState CKorvaneMousePadDevice::PacingRecord() const {
    const PadLightRecord r = GetLightRecord();
    DeviceLightState s;
    s.mode = r[1];
    s.speed = r[3];
    return s;
}

void CKorvaneMousePadDevice::TriggerQueuedLeds() {
    const int n = std::min<int>(static_cast<int>(ledColors.size()), kReactiveLedCount);
    for (int i = 0; i < n; ++i)
        if (GetLedQueueEntry(i)) SetLedLevel(i, 255);
}

void CKorvaneMousePadDevice::ShiftLedQueue(int n, std::uint8_t forward) {
    RotateLedQueue(forward, std::min(n, kLedQueueLength));
}

void CKorvaneMousePadDevice::EffectWave() {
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

light::Rgb CKorvaneMousePadDevice::MarqueeColour(const DeviceLightState& s, int firstLed) {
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

void CKorvaneMousePadDevice::EffectMarquee() {
    const DeviceLightState s = GetLightState();
    const std::uint8_t mode = GetLightRecord()[1];
    effectStep = NextEffectStep(s.direction, 192, effectStep, 1);
    if (marqueeCounter >= 2) {
        marqueeCounter = 0;
        TriggerQueuedLeds();
        ShiftLedQueue(8, s.direction == 0);
    }
    ++marqueeCounter;
    const std::uint8_t brightness = BrightnessOf(s);
    for (int seg = 0; seg < 7; ++seg) {
        DecayLedLevel(static_cast<std::uint8_t>(seg), mode);
        const light::Rgb c = MarqueeColour(s, kMarqueeSegments[seg][0]);
        const LedColor colour = ColourOf(c, static_cast<std::uint8_t>(brightness * GetLedLevel(seg) >> 8));
        SetLedColor(kMarqueeSegments[seg][0], colour);
        SetLedColor(kMarqueeSegments[seg][1], colour);
    }
}

void CKorvaneMousePadDevice::EffectMarqueeAll() {
    const DeviceLightState s = GetLightState();
    const std::uint8_t mode = GetLightRecord()[1];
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
void CKorvaneMousePadDevice::StepStatic(const DeviceLightState& step) {
    FillLeds({step.red, step.green, step.blue, BrightnessOf(step)});
}

void CKorvaneMousePadDevice::StepWave(const DeviceLightState& step, std::uint8_t phase) {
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

void CKorvaneMousePadDevice::StepSpectrum(const DeviceLightState& step, std::uint8_t phase) {
    FillLeds(ColourOf(ColorWheel[phase % 192], BrightnessOf(step)));
}

void CKorvaneMousePadDevice::RunLightSequence() {
    const DWORD now = GetTickCount();
    if (!sequenceStarted) {
        sequenceStarted = true;
        sequenceStepStart = now;
    }
    {
        CSingleLock lock(&effectListLock, TRUE);
        if (effectListPosition >= effectListCount || effectListPosition >= static_cast<int>(effectList.size()))
            effectListPosition = 0;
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
        advancePhase(127);
        if (due(2)) sequenceCounter = 0;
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
        StepWave(step, sequencePhase);
        break;
    case 4:
        if (due(4)) {
            sequencePhase = sequencePhase >= 191 ? 0 : static_cast<std::uint8_t>(sequencePhase + 1);
            sequenceCounter = 0;
        }
        StepSpectrum(step, sequencePhase);
        break;
    default: break;
    }
    if (sequenceCounter >= 255) sequenceCounter = 0;
    if (now - sequenceStepStart > sequenceTime) {
        CSingleLock lock(&effectListLock, TRUE);
        ++effectListPosition;
        if (effectListPosition >= effectListCount) effectListPosition = 0;
        sequenceStepStart = now;
    }
}

// ---------------------------------------------------------------------------------------------
void CKorvaneMousePadDevice::SetProfilePaths() {
    const std::string folder = GetUserDataFolder().GetData();
    // A profile name becomes a file name only as a safe token.
    if (IsSafeFileToken(profileName.GetData())) profile.SetProfilePath(folder + profileName.GetData() + ".json");
    if (IsSafeFileToken(configName.GetData())) profile.SetConfigPath(folder + configName.GetData() + ".config");
}

bool CKorvaneMousePadDevice::SaveProfile() { return profile.Save(); }

int CKorvaneMousePadDevice::LoadUserConfig() {
    SetProfilePaths();
    profile.LoadDevice(profile.GetProfilePath());
    LoadFromProfile();
    return 1;
}

int CKorvaneMousePadDevice::LoadFromProfile() {
    const DeviceLightState state = profile.GetLightInfo();
    SetLightState(state);
    bool modeChanged = false;
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        modeChanged = lightRecord[1] != state.mode;
        lightRecord[1] = state.mode;
        lightRecord[2] = state.brightness;
        lightRecord[3] = state.speed;
        lightRecord[5] = state.multiColor;
        lightRecord[6] = state.red;
        lightRecord[7] = state.green;
        lightRecord[8] = state.blue;
    }
    if (modeChanged) {
        ResetLedLevels();
        SetLedQueueEntry(0, 1);
    }
    {
        // Area records show one step of their effect; the light thread leaves them as they are.
        std::vector<DeviceLightState> areas = profile.GetLightList();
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
    profile.LoadConfig(profile.GetConfigPath());
    std::vector<LightEffectStep> steps;
    if (state.mode >= 10) steps = profile.LoadLightEffect();
    {
        CSingleLock lock(&effectListLock, TRUE);
        effectList = std::move(steps);
        effectListCount = static_cast<int>(effectList.size());
        effectListPosition = 0;
    }
    WakeLightThread();  // the light record and the areas are read by its next step
    return 1;
}

void CKorvaneMousePadDevice::RefreshSettingsPage() { LoadMacroAndLightNames(); }

void CKorvaneMousePadDevice::ResetToDefault() {
    // The factory file is only read: an element it lacks leaves the pad as it is.
    const CDuiString factory = GetDefaultGamePath();
    const Json::Value file = CJsonFile::Load(factory.GetData());
    const int index = profile.GetDeviceIndex();
    if (index >= 0 && JsonAt(JsonArray(file, "Device"), static_cast<Json::ArrayIndex>(index)).isObject())
        profile.LoadDevice(factory.GetData());
    LoadFromProfile();
    SaveProfile();
    RefreshSettingsPage();
}

void CKorvaneMousePadDevice::LoadMacroAndLightNames() {
    const auto index = static_cast<Json::ArrayIndex>(std::max(profile.GetDeviceIndex(), 0));
    const Json::Value defaults = CJsonFile::Load((GetDefaultDataFolder() + "brenx_default_light.json").GetData());
    if (!defaults.isNull()) {
        const Json::Value& builtIn = JsonAt(JsonMember(defaults, "DefaultLightName"), index);
        if (!builtIn.isNull()) builtInLightNames = NamesOf(builtIn);
        const Json::Value& area = JsonAt(JsonMember(defaults, "AreaLightName"), index);
        if (!area.isNull()) areaLightNames = NamesOf(area);
    }
    const Json::Value user = CJsonFile::Load((GetUserDataFolder() + "brenx_light.config").GetData());
    const Json::Value& custom = JsonAt(JsonMember(user, "LightInfo"), index);
    if (!custom.isNull()) customLightNames = NamesOf(custom);
}

// ---------------------------------------------------------------------------------------------
void CKorvaneMousePadDevice::OnDeviceOpened() {
    ReadDeviceInfoOnOpen();
    LoadUserConfig();
    RefreshSettingsPage();
    StartLightEffectThread();
    if (mainWindow) SendMessage(mainWindow, UWM_APPLY_GAMEMODE_MSG, static_cast<WPARAM>(deviceIndex), 0);
}

int CKorvaneMousePadDevice::ReadDeviceInfoOnOpen() {
    if (!commandChannel.IsOpen()) return 0;
    commandChannel.BeginSession();
    const int r = commandChannel.ReadDeviceInfo(deviceInfo.data());
    commandChannel.EndSession(1);
    return r;
}

int CKorvaneMousePadDevice::ReadLightSettings() {
    int index = 0;
    return LoadOnboardLightSettings(&index);
}

int CKorvaneMousePadDevice::LoadOnboardLightSettings(int* profileIndex) {
    PadLightRecord read{};
    if (commandChannel.IsOpen()) {
        if (commandChannel.wireless.load() && commandChannel.QueryWirelessLink() != 1) return 0;
        int offset = 0;
        if (onboardProfileMode) {
            BYTE active = 0;
            const int r = commandChannel.ReadSettings(&active, 1, 0);
            if (r != kResultAnswered) return r;
            // Only a valid profile index chooses where the record lies.
            const std::uint8_t index = active <= kMaxProfileIndex ? active : 0;
            SetRecordByte(0, index);
            offset = index * kProfileStride;
        } else {
            SetRecordByte(0, 0);
        }
        const int r = commandChannel.ReadSettings(read.data(), kPadLightRecordSize, static_cast<DWORD>(offset));
        if (r != kResultAnswered) return r;
    }
    DeviceLightState state = GetLightState();
    int index = 0;
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        read[0] = lightRecord[0];
        for (int i : {1, 2, 5, 6, 7, 8}) lightRecord[i] = read[i];
        lightRecord[3] = static_cast<std::uint8_t>(2 - read[3]);
        index = lightRecord[0];
        state.mode = lightRecord[1];
        state.brightness = lightRecord[2];
        state.speed = lightRecord[3];
        state.multiColor = lightRecord[5];
        state.red = lightRecord[6];
        state.green = lightRecord[7];
        state.blue = lightRecord[8];
    }
    SetLightState(state);
    SetLightSettingsRead(1);
    if (mainWindow) SendMessage(mainWindow, UWM_DEVICE_GAMEMODE_CHANGED_MSG, static_cast<WPARAM>(index), onboardProfileMode);
    if (profileIndex) *profileIndex = index;
    return 1;
}

int CKorvaneMousePadDevice::WriteLightSettings(int profileIndex, int value, int, int, int) {
    const DeviceLightState s = profile.GetLightInfo();
    PadLightRecord record{};
    record[0] = static_cast<std::uint8_t>(value & 0xFF);
    record[1] = s.mode >= 10 ? 0 : s.mode;
    record[2] = s.brightness;
    record[3] = s.speed;
    record[4] = s.direction;
    record[5] = s.multiColor;
    record[6] = s.red;
    record[7] = s.green;
    record[8] = s.blue;
    return WriteLightRecord(profileIndex, record);
}

int CKorvaneMousePadDevice::WriteLightRecord(int profileIndex, const PadLightRecord& record) {
    PadLightRecord out = record;
    out[3] = static_cast<std::uint8_t>(2 - out[3]);
    if (!commandChannel.IsOpen()) return kResultNotSent;
    if (onboardProfileMode && (profileIndex < 0 || profileIndex > kMaxProfileIndex)) return kResultBadProfile;
    const DWORD offset = onboardProfileMode ? static_cast<DWORD>(profileIndex * kProfileStride) : 0;
    commandChannel.BeginSession();
    const int r = commandChannel.WriteSettings(out.data(), kPadLightRecordSize, offset);
    commandChannel.EndSession(1);
    return r < 0 ? r : 1;
}

// ---------------------------------------------------------------------------------------------
bool CKorvaneMousePadDevice::StartLightEffectThread() {
    StopLightEffectThread();
    return StartLightThread();
}

void CKorvaneMousePadDevice::StopLightEffectThread() { StopLightThread(1000); }

void CKorvaneMousePadDevice::OpenInputReports(const std::string& path) {
    if (!inputChannel.IsOpen()) {
        CSingleLock lock(&inputChannel.transportLock, TRUE);
        if (inputChannel.wiredInterface.OpenHidDevice(path, 1, 1, 1, 0)) inputChannel.open = 1;
    }
    if (inputThread.HasThread()) return;
    if (!inputThread.Prepare(this)) return;
    inputThread.Start([this](WorkerThreadRecord* r) { return InputThreadBody(r); });
}

void CKorvaneMousePadDevice::CloseInputReports() {
    if (inputThread.HasThread()) {
        inputThread.SignalStop();
        // Closing the interface ends the blocking read, so the thread is joined rather than cut off.
        CSingleLock lock(&inputChannel.transportLock, TRUE);
        CSingleLock unpacking(&inputChannel.inputLock, TRUE);
        inputChannel.open = 0;
        inputChannel.wiredInterface.CloseHidDevice();
        unpacking.Unlock();
        lock.Unlock();
        inputThread.Stop(1000);
        inputThread.Close();
    }
    if (inputChannel.IsOpen()) {
        CSingleLock lock(&inputChannel.transportLock, TRUE);
        inputChannel.open = 0;
        inputChannel.wiredInterface.CloseHidDevice();
    }
}

DWORD CKorvaneMousePadDevice::InputThreadBody(WorkerThreadRecord* record) {
    CHidDevice& hid = inputChannel.wiredInterface;
    while (WaitForSingleObject(record->stopEvent, 1) == WAIT_TIMEOUT) {
        // A closed interface has nothing to read: the thread sleeps on its stop event meanwhile.
        if (!inputChannel.IsOpen()) {
            if (WaitForSingleObject(record->stopEvent, kClosedInputWaitMs) != WAIT_TIMEOUT) break;
            continue;
        }
        DWORD n = 0;
        if (!hid.ReadHidReport(hid.GetInputReportBuffer(), hid.GetCaps().inputReportByteLength, &n, INFINITE)) continue;
        // The interface's tables are freed by a close: it waits for the unpacking.
        CSingleLock unpacking(&inputChannel.inputLock, TRUE);
        if (!hid.IsOpen()) continue;
        HidDataEntry* entries = hid.GetInputEntries();
        const ULONG count = hid.GetInputEntryCount();
        for (ULONG i = 0; i < count; ++i) entries[i].isSet = 0;
        if (!UnpackHidReport(hid.GetInputReportBuffer(), n, hid::ReportType::Input, entries, count, hid.GetPreparsedData()))
            continue;
        for (ULONG i = 0; i < count; ++i) {
            if (entries[i].isButton || !entries[i].isSet) continue;
            if (entries[i].value.value == kLightsChangedUsage)
                if (CDeviceOptionUI* row = GetOwnerOption()) row->SetTimer(CDeviceOptionUI::kTimerLightRead, 500);
            break;
        }
    }
    return 0;
}
