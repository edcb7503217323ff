/*
 * Keeps a mouse pad's lighting in step between its JSON profile, the light thread and the pad's
 * own settings memory. A profile load fills the light state and the light record; the light thread
 * is paced by a copy of that record, so recordMutex guards each access to it. Device traffic is
 * built as steps: a transfer part that works on shared copies and an apply part that moves the
 * result into members. RunHere carries a step out for the synchronous calls. A separate input
 * thread waits for reports and arms the row's timer for a light read when the pad signals a light
 * change.
 */
#include "devices/korvane_mouse_pad_device.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "device_io/main_messages.h"
#include "device_io/json_access.h"
#include "device_io/text_utils.h"
#include "devices/device_option.h"
#include "devices/light_tables.h"
#include "devices/picture_controls.h"
#include "platform/win/time.h"

namespace {

// Distance in bytes between the light records of two onboard profiles: profile 2 starts at offset
// 128.
constexpr int kProfileStride = 64;
// Highest onboard index accepted, so the last record starts at 9 * 64 = 576.
constexpr int kMaxProfileIndex = 9;
constexpr USHORT kLightsChangedUsage = 0x401;

}  // namespace

DUI_IMPLEMENT_DYNCREATE(CKorvaneMousePadDevice)

CKorvaneMousePadDevice::CKorvaneMousePadDevice() : CKorvanePadLightDevice(StepKinds::Pad) {
    SetDeviceKind(kKindMousePad, 0);
    ResetLedLevels();
    SetLedQueueEntry(0, 1);
    profile.SetDeviceIndex(0);
    profile.SetBuiltInLightCount(10);
    profile.SetDefaultProfilePath(GetDefaultGamePath().GetData());
}

// Both threads run on this object's members, so they are stopped here, before the members are
// destroyed.
CKorvaneMousePadDevice::~CKorvaneMousePadDevice() {
    StopLightEffectThread();
    CloseInputReports();
}

// Hands out a copy, so a caller sees bytes that belong together. The mutex is not recursive:
// calling this with recordMutex held would block forever.
PadLightRecord CKorvaneMousePadDevice::GetLightRecord() const {
    std::lock_guard<std::mutex> lock(recordMutex);
    return lightRecord;
}

// The index is not checked; callers must pass a position inside the record.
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
    // One row for each of the ten light modes. Row 3, the wave mode, gets the larger values;
    // columns 3 to 14 stay 0.
    std::vector<std::vector<std::int32_t>> table(10, std::vector<std::int32_t>(15, 0));
    for (std::size_t row = 0; row < table.size(); ++row) {
        const bool wave = row == 3;
        table[row][0] = wave ? 84 : 21;
        table[row][1] = wave ? 70 : 14;
        table[row][2] = wave ? 56 : 7;
    }
    BindPadButtons("device_key_light", std::move(table));
}

// ---------------------------------------------------------------------------------------------
std::span<const CKorvaneUSBDevice::LightModeEntry> CKorvaneMousePadDevice::LightModeTable() const {
    using Step = void (CKorvaneUSBDevice::*)();
    // Static because the returned span points into it. The casts turn this class's own effects
    // into base member pointers, which is valid as long as they are called on a mouse pad object.
    // The four-colour modes 8 and 9 repeat the second number of plain breathing (0) and flash (2).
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
    // One copy supplies both values, so mode and speed come from the same record even if the UI
    // thread changes it meanwhile.
    const PadLightRecord r = GetLightRecord();
    DeviceLightState s;
    s.mode = r[1];
    s.speed = r[3];
    return s;
}


// ---------------------------------------------------------------------------------------------
void CKorvaneMousePadDevice::SetProfilePaths() {
    const std::string folder = GetUserDataFolder().GetData();
    // A profile name becomes a file name only as a safe token.
    if (IsSafeFileToken(profileName.GetData())) profile.SetProfilePath(folder + profileName.GetData() + ".json");
    // The two names are tested separately: a rejected one leaves its path as it was and does not
    // stop the other from being set.
    if (IsSafeFileToken(configName.GetData())) profile.SetConfigPath(folder + configName.GetData() + ".config");
}

bool CKorvaneMousePadDevice::SaveProfile() { return profile.Save(); }

int CKorvaneMousePadDevice::LoadUserConfig() {
    // Must come first, because the load below takes its path from the profile.
    SetProfilePaths();
    profile.LoadDevice(profile.GetProfilePath());
    LoadFromProfile();
    return 1;
}

// Copies the profile's light info into the light state and the record. Bytes 0 (profile index) and
// 4 (direction) are not touched here.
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
    // The LED levels and queue start over only for a new mode; a reload that changes just colour
    // or brightness lets the running effect go on.
    if (modeChanged) {
        ResetLedLevels();
        SetLedQueueEntry(0, 1);
    }
    LoadAreaLights(profile);
    LoadCustomLight(profile, state);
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

void CKorvaneMousePadDevice::LoadMacroAndLightNames() { LoadLightNames(profile.GetDeviceIndex()); }

// ---------------------------------------------------------------------------------------------
void CKorvaneMousePadDevice::OnDeviceOpened() { RunHere(OpenStep()); }

// The device information is read first; the rest has no transfer and works entirely in apply.
// There the configuration is loaded before the light thread starts, so its first pass already
// finds the profile's record, and the main window is told last.
DeviceStep CKorvaneMousePadDevice::OpenStep() {
    DeviceStep rest{{}, [this] {
                        LoadUserConfig();
                        RefreshSettingsPage();
                        StartLightEffectThread();
                        if (mainWindow) SendMessage(mainWindow, UWM_APPLY_GAMEMODE_MSG, static_cast<WPARAM>(deviceIndex), 0);
                    }};
    return Sequence({DeviceInfoStep(), std::move(rest)});
}

int CKorvaneMousePadDevice::ReadDeviceInfoOnOpen() { return RunHere(DeviceInfoStep()); }

DeviceStep CKorvaneMousePadDevice::DeviceInfoStep() {
    if (!commandChannel.IsOpen()) return FixedStep(0);
    // The transfer fills this shared copy instead of the member. Apply takes it over only after an
    // answered read, so a failed one leaves deviceInfo as it was.
    auto info = std::make_shared<std::pair<DeviceInfoBlock, int>>(deviceInfo, 0);
    CDeviceCommandChannel& ch = commandChannel;
    return {[&ch, info] {
                ch.BeginSession();
                info->second = ch.ReadDeviceInfo(info->first.data());
                ch.EndSession(1);
                return info->second;
            },
            [this, info] {
                if (info->second == kResultAnswered) deviceInfo = info->first;
            }};
}

int CKorvaneMousePadDevice::ReadLightSettings() {
    int index = 0;
    return LoadOnboardLightSettings(&index);
}

// The index is written only when the read returns 1, and the pointer may be null; otherwise the
// caller's value stays.
int CKorvaneMousePadDevice::LoadOnboardLightSettings(int* profileIndex) {
    const int r = RunHere(LightReadStep());
    if (r == 1 && profileIndex) *profileIndex = GetLightRecord()[0];
    return r;
}

DeviceStep CKorvaneMousePadDevice::LightReadStep() {
    struct Read {
        PadLightRecord record{};
        int slot = -1;  // the profile index read, -1 none
        // Set once the transfer gets to its end. It stays false when the index was read but the
        // record was not, so apply then updates byte 0 alone.
        bool done = false;
    };
    auto read = std::make_shared<Read>();
    CDeviceCommandChannel& ch = commandChannel;
    // Taken when the step is built, so the transfer does not depend on a member that may change
    // before it runs.
    const bool onboard = onboardProfileMode != 0;
    DeviceStep step;
    step.transfer = [&ch, read, onboard] {
        if (ch.IsOpen()) {
            // A wireless pad without a link ends with 0 before anything is read, and apply then
            // changes nothing.
            if (ch.wireless.load() && ch.QueryWirelessLink() != 1) return 0;
            int offset = 0;
            if (onboard) {
                BYTE active = 0;
                const int r = ch.ReadSettings(&active, 1, 0);
                if (r != kResultAnswered) return r;
                // Only a valid profile index chooses where the record lies.
                read->slot = active <= kMaxProfileIndex ? active : 0;
                // A reported index of 3 reads from offset 192; a reported 12 is out of range and
                // becomes slot 0, offset 0.
                offset = read->slot * kProfileStride;
            } else {
                read->slot = 0;
            }
            const int r = ch.ReadSettings(read->record.data(), kPadLightRecordSize, static_cast<DWORD>(offset));
            if (r != kResultAnswered) return r;
        }
        read->done = true;
        return 1;
    };
    step.apply = [this, read] {
        // The slot goes in before the record, because TakeLightRecord keeps byte 0 from
        // lightRecord and sends it to the main window.
        if (read->slot >= 0) SetRecordByte(0, static_cast<std::uint8_t>(read->slot));
        if (read->done) TakeLightRecord(read->record);
    };
    return step;
}

void CKorvaneMousePadDevice::TakeLightRecord(PadLightRecord read) {
    // Starts from the current state so that fields the record does not carry keep their values.
    DeviceLightState state = GetLightState();
    int index = 0;
    {
        std::lock_guard<std::mutex> lock(recordMutex);
        read[0] = lightRecord[0];
        for (int i : {1, 2, 5, 6, 7, 8}) lightRecord[i] = read[i];
        // The pad counts speed the other way round: 0 read becomes 2, 1 stays 1, 2 becomes 0.
        // LightRecordStep turns it back on writing.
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
    // Runs after the lock is released: SendMessage waits for its handler, and a handler asking for
    // the light record would otherwise block on recordMutex.
    SetLightState(state);
    SetLightSettingsRead(1);
    if (mainWindow) SendMessage(mainWindow, UWM_DEVICE_GAMEMODE_CHANGED_MSG, static_cast<WPARAM>(index), onboardProfileMode);
}

int CKorvaneMousePadDevice::WriteLightSettings(int profileIndex, int value, int b, int c, int d) {
    return RunHere(LightSettingsStep(profileIndex, value, b, c, d));
}

// Builds the record from the profile as it stands now, so later profile edits do not alter the
// queued write. The low byte of value becomes byte 0, while profileIndex only decides where the
// record is stored.
DeviceStep CKorvaneMousePadDevice::LightSettingsStep(int profileIndex, int value, int, int, int) {
    const DeviceLightState s = profile.GetLightInfo();
    PadLightRecord record{};
    record[0] = static_cast<std::uint8_t>(value & 0xFF);
    // Modes beyond the table fall back to 0: a mode of 12 is written as breathing.
    record[1] = s.mode >= 10 ? 0 : s.mode;
    record[2] = s.brightness;
    // Left in the profile's direction, since LightRecordStep does the reversal; reversing here too
    // would cancel it.
    record[3] = s.speed;
    record[4] = s.direction;
    record[5] = s.multiColor;
    record[6] = s.red;
    record[7] = s.green;
    record[8] = s.blue;
    return LightRecordStep(profileIndex, record);
}

int CKorvaneMousePadDevice::WriteLightRecord(int profileIndex, const PadLightRecord& record) {
    return RunHere(LightRecordStep(profileIndex, record));
}

DeviceStep CKorvaneMousePadDevice::LightRecordStep(int profileIndex, const PadLightRecord& record) {
    PadLightRecord out = record;
    out[3] = static_cast<std::uint8_t>(2 - out[3]);
    if (!commandChannel.IsOpen()) return FixedStep(kResultNotSent);
    // The index matters only with onboard profiles; without them it is ignored and the record goes
    // to offset 0.
    if (onboardProfileMode && (profileIndex < 0 || profileIndex > kMaxProfileIndex)) return FixedStep(kResultBadProfile);
    const DWORD offset = onboardProfileMode ? static_cast<DWORD>(profileIndex * kProfileStride) : 0;
    CDeviceCommandChannel& ch = commandChannel;
    return {[&ch, out, offset] {
                ch.BeginSession();
                const int r = ch.WriteSettings(out.data(), kPadLightRecordSize, offset);
                ch.EndSession(1);
                // Negative results are passed on as error codes; anything else counts as success
                // and becomes 1.
                return r < 0 ? r : 1;
            },
            {}};
}

// ---------------------------------------------------------------------------------------------
bool CKorvaneMousePadDevice::StartLightEffectThread() {
    // Stopping first keeps a second call from leaving two light threads running.
    StopLightEffectThread();
    return StartLightThread();
}

void CKorvaneMousePadDevice::StopLightEffectThread() { StopLightThread(1000); }

// The path is used only while the channel is closed. If opening fails the thread still starts and
// idles, so a later call can open the interface under it.
void CKorvaneMousePadDevice::OpenInputReports(const std::string& path) {
    if (!inputChannel.IsOpen()) {
        CSingleLock lock(&inputChannel.transportLock, TRUE);
        if (inputChannel.wiredInterface.OpenHidDevice(path, 1, 1, 1, 0)) inputChannel.open = 1;
    }
    if (inputThread.HasThread()) return;
    if (!inputThread.Prepare(this)) return;
    inputThread.SetName("input " + PidText());
    inputThread.Start([this](WorkerThreadRecord* r) { return InputThreadBody(r); });
}

void CKorvaneMousePadDevice::CloseInputReports() {
    if (inputThread.HasThread()) {
        // Signalled before the close, so that the thread finds the stop event set when its read
        // ends and leaves the loop.
        inputThread.SignalStop();
        // Closing the interface ends the blocking read, so the thread is joined rather than cut off.
        CSingleLock lock(&inputChannel.transportLock, TRUE);
        CSingleLock unpacking(&inputChannel.inputLock, TRUE);
        inputChannel.open = 0;
        inputChannel.wiredInterface.CloseHidDevice();
        // Both locks must be free before the join: the thread may be waiting for inputLock after
        // its read and could not finish while it is held here.
        unpacking.Unlock();
        lock.Unlock();
        inputThread.Stop(1000);
        inputThread.Close();
    }
    // Reached with an open channel when no input thread was running, for example after Prepare
    // failed; the branch above has already cleared open.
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
        // Blocks until a report arrives or the interface is closed. A failed read goes back to the
        // loop head, where the stop event is tested.
        if (!hid.ReadHidReport(hid.GetInputReportBuffer(), hid.GetCaps().inputReportByteLength, &n, INFINITE)) continue;
        // The interface's tables are freed by a close: it waits for the unpacking.
        CSingleLock unpacking(&inputChannel.inputLock, TRUE);
        // The close may have happened between the read and the lock, and the tables used below
        // would then be gone.
        if (!hid.IsOpen()) continue;
        HidDataEntry* entries = hid.GetInputEntries();
        const ULONG count = hid.GetInputEntryCount();
        // Clears the marks of the previous report, so that only values in this one count as set.
        for (ULONG i = 0; i < count; ++i) entries[i].isSet = 0;
        if (!UnpackHidReport(hid.GetInputReportBuffer(), n, hid::ReportType::Input, entries, count, hid.GetPreparsedData()))
            continue;
        for (ULONG i = 0; i < count; ++i) {
            // Buttons and values absent from this report are passed over; the first value that is
            // set decides, and the loop ends there whatever it holds.
            if (entries[i].isButton || !entries[i].isSet) continue;
            if (entries[i].value.value == kLightsChangedUsage)
                if (CDeviceOptionUI* row = GetOwnerOption()) row->SetTimer(CDeviceOptionUI::kTimerLightRead, 500);
            break;
        }
    }
    return 0;
}
