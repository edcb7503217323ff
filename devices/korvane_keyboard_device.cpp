/*
 * Connects a keyboard to its settings page, its stored profile and its LEDs. Device traffic is
 * built as steps: the transfer half works on the command channel and a shared block, and the apply
 * half copies the answer into members, so the two can run apart. The key tables come first,
 * because the map from logical keys to frame positions decides where a LED colour lands. A light
 * thread then advances the effects under patternMutex, and rendering merges area colours into a
 * frame and hands it to the sender. A second thread turns input reports into queued key events,
 * which the light thread takes at the start of its next pass.
 */
#include "devices/korvane_keyboard_device.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "device_io/main_messages.h"
#include "device_io/json_access.h"
#include "device_io/text_utils.h"
#include "devices/assignment_codes.h"
#include "devices/device_option.h"
#include "devices/light_tables.h"
#include "devices/macro_image.h"
#include "devices/picture_controls.h"
#include "platform/win/time.h"

namespace {

// Being constexpr, the copy can be done at compile time, so tables A and B need no start-up code
// before other static objects use them.
constexpr KeyboardSpeedRows MakeRows(const std::uint8_t (&cols)[16][3]) {
    KeyboardSpeedRows t{};
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 3; ++c) t[r][c] = cols[r][c];
    return t;
}

constexpr std::uint8_t kTableA[16][3] = {{5, 3, 1},   {12, 8, 4},  {6, 3, 2},   {3, 2, 1},  {3, 2, 1},   {3, 2, 1},
                                         {3, 2, 1},   {16, 11, 6}, {5, 4, 3},   {7, 5, 3},  {3, 2, 1},   {21, 14, 7},
                                         {21, 12, 5}, {21, 14, 7}, {3, 2, 1},   {4, 3, 2}};
constexpr std::uint8_t kTableB[16][3] = {{12, 8, 4},  {21, 21, 21}, {12, 8, 4}, {5, 3, 1},  {5, 3, 0},   {2, 1, 0},
                                         {2, 1, 0},   {12, 8, 5},   {5, 4, 3},  {7, 5, 3},  {3, 2, 1},   {21, 14, 7},
                                         {21, 12, 5}, {21, 14, 7},  {21, 14, 7}, {0, 0, 0}};

constexpr std::uint16_t kUsageLightChanged = 0x401;

// Puts eight fields into one 64-bit word, so that onboardRecord changes in one store. The loop
// runs from the last byte down, which leaves mode in the lowest byte: mode 2 with brightness 255
// and zeros elsewhere gives 0xFF02. The enabled field is not part of the word.
std::uint64_t Pack(const DeviceLightState& s) {
    const std::uint8_t b[8] = {s.mode, s.brightness, s.speed, s.direction, s.multiColor, s.red, s.green, s.blue};
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[i];
    return v;
}

// Takes the lowest byte first, which undoes Pack: 0xFF02 gives mode 2 and brightness 255. The byte
// order here and in Pack must change together. The enabled field keeps the default of
// DeviceLightState.
DeviceLightState Unpack(std::uint64_t v) {
    DeviceLightState s;
    std::uint8_t b[8];
    for (auto& x : b) {
        x = static_cast<std::uint8_t>(v & 0xFF);
        v >>= 8;
    }
    s.mode = b[0], s.brightness = b[1], s.speed = b[2], s.direction = b[3];
    s.multiColor = b[4], s.red = b[5], s.green = b[6], s.blue = b[7];
    return s;
}

// A speed beyond the columns of the speed tables counts as their last column wherever the state is read.
DeviceLightState WithSpeedInTable(DeviceLightState s) {
    if (s.speed >= 15) s.speed = 14;
    return s;
}

}  // namespace

const KeyboardSpeedRows KeyboardSpeedTableA = MakeRows(kTableA);
const KeyboardSpeedRows KeyboardSpeedTableB = MakeRows(kTableB);

DUI_IMPLEMENT_DYNCREATE(CKorvaneKeyboardDevice)

CKorvaneKeyboardDevice::CKorvaneKeyboardDevice() : uiContext(std::make_unique<QObject>()) {
    kind = kKindKeyboard;
    // An auto-reset event that starts unsignalled: one SetEvent lets one wait through, and the
    // event then clears itself.
    keyWakeEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    profile.SetDefaultProfilePath(GetDefaultGamePath().str());
    // Light modes from 16 on select the custom lights.
    profile.SetBuiltInLightCount(16);
    // Until a key table has been read no key has a place on the device, so rendering skips all
    // LEDs rather than writing them to position 0.
    for (int i = 0; i < kLeds; ++i) {
        positionOf[i] = kNoPosition;
        framePositionOf[i] = kNoPosition;
    }
}

CKorvaneKeyboardDevice::~CKorvaneKeyboardDevice() {
    // Both threads use members of this object, so they stop before anything is released. The input
    // thread also posts to uiContext and signals keyWakeEvent, which is why those two go last.
    StopLightEffectThread();
    StopInputReportThread();
    // Queued requests of the input thread die with their context.
    uiContext.reset();
    if (keyWakeEvent) CloseHandle(keyWakeEvent);
}

LPCTSTR CKorvaneKeyboardDevice::GetClass() const { return "KorvaneKeyboardDevice"; }

// The result is a CKorvaneKeyboardDevice pointer passed as void, so a caller that asks by this
// name must cast to exactly this type. The comparison respects case; other names, and null, go on
// to the base class.
LPVOID CKorvaneKeyboardDevice::GetInterface(LPCTSTR pstrName) {
    if (pstrName && std::strcmp(pstrName, "KorvaneKeyboardDevice") == 0) return this;
    return CKorvaneUSBDevice::GetInterface(pstrName);
}

// ---------------------------------------------------------------------------------------------
// The picture.
int CKorvaneKeyboardDevice::BindKeyControls() {
    BuildKeyControls();
    return 1;
}

// Looks at direct children only. A button named key_5 becomes keyControls[5], and one named
// light_5 becomes ledControls[5]. Slots for which the container has no button keep what they held,
// and if two buttons carry the same number the later child wins.
void CKorvaneKeyboardDevice::BindButtons(CContainerUI* container) {
    for (int i = 0; i < container->GetCount(); ++i) {
        CControlUI* child = container->GetItemAt(i);
        // The class name is compared before the cast, because the container may hold other kinds
        // of control.
        if (!child || std::strcmp(child->GetClass(), "DeviceKeyButton") != 0) continue;
        auto* button = static_cast<CDeviceKeyButtonUI*>(child);
        std::string prefix;
        int n = 0;
        if (SplitIndexedName(button->GetName().GetData(), prefix, n) && n >= 0) {
            if (StrEqNoCase(prefix.c_str(), "key_") && static_cast<std::size_t>(n) < keyControls.size()) {
                keyControls[n] = button;
                // keyControls may have room for more entries than there are legends, so the legend
                // index has its own bound.
                if (n < kKeyboardLogicalKeys) button->SetText(KeyCapLegends[static_cast<std::size_t>(n)]);
            } else if (StrEqNoCase(prefix.c_str(), "light_") && static_cast<std::size_t>(n) < ledControls.size()) {
                ledControls[n] = button;
                button->SetLedPreview(0xFFFFFF, 255, 1);
            }
        }
        // The user data is checked apart from the name, so one button can serve both as a key
        // through its name and as a LED through its user data.
        if (SplitIndexedName(button->GetUserData().GetData(), prefix, n) && n >= 0 &&
            StrEqNoCase(prefix.c_str(), "light_") && static_cast<std::size_t>(n) < ledControls.size()) {
            ledControls[n] = button;
            button->SetLedPreview(0xFFFFFF, 255, 1);
        }
    }
}

void CKorvaneKeyboardDevice::AppendSpeedTable() {
    // Only the first 16 rows are read: rows loaded earlier stay in force, so a second load adds nothing.
    if (speedTable.size() >= 16) return;
    const std::uint16_t pid = hidInterface.pid;
    // The table is chosen by product id. A host row with id 0 matches none of the listed ids and
    // gets KeyboardSpeedTable.
    const KeyboardSpeedRows& rows = (pid == 0x1205 || pid == 0x1268 || pid == 0x1269 || pid == 0x1278)
                                        ? KeyboardSpeedTableA
                                        : pid == 0x1296 ? KeyboardSpeedTableB
                                                        : KeyboardSpeedTable;
    for (const auto& row : rows) speedTable.emplace_back(row.begin(), row.end());
}

void CKorvaneKeyboardDevice::BuildKeyControls() {
    if (ForgetKeyControlsWithoutPage()) return;
    auto* container = m_pManager ? static_cast<CContainerUI*>(
                                       m_pManager->FindSubControlByName(this, "keyboard_device_key_light_0"))
                                 : nullptr;
    // The lookup result may be some other control, so its container interface is confirmed before
    // any container method is used on it.
    if (!container || !container->GetInterface(DUI_CTR_CONTAINER)) return;
    BindButtons(container);
    AppendSpeedTable();
    // A panel that is already known is kept here, whereas BindKeyControlsForLayout replaces it
    // with the panel of the chosen layout.
    if (!selectPanel && std::strcmp(container->GetClass(), "SelectPanel") == 0)
        selectPanel = static_cast<CSelectPanelUI*>(container);
}

// Shows the tab of the layout and binds the buttons of the container with the same number, so
// layout 1 uses keyboard_device_key_light_1. Buttons bound earlier from another layout stay in the
// slots this container does not name.
void CKorvaneKeyboardDevice::BindKeyControlsForLayout(int layout) {
    if (!m_pManager) return;
    if (auto* tab = static_cast<CTabLayoutUI*>(m_pManager->FindSubControlByName(this, "keyboard_device_key_layout")))
        if (tab->GetInterface(DUI_CTR_TABLAYOUT)) tab->SelectItem(layout);
    CDuiString name;
    name.Format("%s%d", "keyboard_device_key_light_", layout);
    auto* container = static_cast<CContainerUI*>(m_pManager->FindSubControlByName(this, name));
    if (!container || !container->GetInterface(DUI_CTR_CONTAINER)) return;
    if (std::strcmp(container->GetClass(), "SelectPanel") == 0) selectPanel = static_cast<CSelectPanelUI*>(container);
    BindButtons(container);
    AppendSpeedTable();
}

// ---------------------------------------------------------------------------------------------
// Opening and the key tables.
void CKorvaneKeyboardDevice::OnDeviceOpened() { RunHere(OpenStep()); }

// The key tables, then the page; a keyboard of the host rows (PID 0) also picks its key layout by its
// information.
DeviceStep CKorvaneKeyboardDevice::OpenStep() {
    // The block is shared because both lambdas outlive this call: the transfer of one step fills
    // it and the apply of the next one reads it.
    auto layoutInfo = std::make_shared<DeviceInfoBlock>();
    CDeviceCommandChannel& ch = commandChannel;
    const bool hostRow = hidInterface.pid == 0;
    DeviceStep layout{[&ch, layoutInfo, hostRow] {
                          // With nothing to read the step still reports an answer, and the block
                          // stays zeroed.
                          if (!hostRow || !ch.IsOpen()) return kResultAnswered;
                          return ch.ReadDeviceInfo(layoutInfo->data());
                      },
                      {}};
    DeviceStep rest{{}, [this, layoutInfo, hostRow] {
                        // The order matters. The configuration gives keyList and systemSettings,
                        // the layout binds the buttons, and the page refresh then writes the first
                        // into the second. The light thread starts after that, with the light
                        // state and colours already loaded.
                        LoadUserConfig();
                        // Byte 22 equal to 0 selects layout 1, and any other value selects layout
                        // 0. A block that was not filled is all zero and so selects layout 1.
                        if (hostRow) BindKeyControlsForLayout((*layoutInfo)[22] == 0 ? 1 : 0);
                        RefreshSettingsPage();
                        StartLightEffectThread();
                        // SendMessage returns after the window has handled the message, so the
                        // window finds the configuration loaded and the page refreshed.
                        if (mainWindow) SendMessage(mainWindow, UWM_APPLY_GAMEMODE_MSG, static_cast<WPARAM>(deviceIndex), 0);
                    }};
    return Sequence({KeyTablesStep(), std::move(layout), std::move(rest)});
}

void CKorvaneKeyboardDevice::ReadKeyTables() { RunHere(KeyTablesStep()); }

// Reads the device information and both key tables within one session. With a closed channel the
// step is a fixed result, and the tables and maps in use stay as they are.
DeviceStep CKorvaneKeyboardDevice::KeyTablesStep() {
    if (!commandChannel.IsOpen()) return FixedStep(kResultNotSent);
    struct Read {
        DeviceInfoBlock info{};
        key_table::Table keys{};
        key_table::Table bytes{};
        bool sized = false;
    };
    auto read = std::make_shared<Read>();
    // Starts from the information already held, because the apply half copies the whole block back
    // whatever the read gave.
    read->info = deviceInfo;
    CDeviceCommandChannel& ch = commandChannel;
    return {[&ch, read] {
                ch.BeginSession();
                ch.ReadDeviceInfo(read->info.data());
                // A begun session is always ended, also when the size is refused.
                if (!ch.SetDataSize(static_cast<USHORT>(3 * read->info[5]))) return ch.EndSession(1);
                read->sized = true;
                ch.ReadKeyTable(read->keys.data());
                ch.ReadKeyByteTable(read->bytes.data());
                return ch.EndSession(1);
            },
            [this, read] {
                deviceInfo = read->info;
                // After a refused size no table was read, so the earlier tables, key count and
                // maps stay in force together.
                if (!read->sized) return;
                deviceKeyTable = read->keys;
                keyByteTable = read->bytes;
                tableKeyCount = read->info[5];
                // Must come after the three assignments above, since it reads both tables and the
                // count from the members.
                BuildKeyLedMap();
            }};
}

// Finds for each logical key the table position that holds its factory code, then looks up the
// frame position stored for it. If key 4 sits at position 10 and keyByteTable[10] is 31,
// positionOf[4] is 10, framePositionOf[4] is 31, and rendering writes frame bytes 93 to 95. The
// arrays and the maps hold the same values and must be updated together.
void CKorvaneKeyboardDevice::BuildKeyLedMap() {
    const int k = key_table::BoundedKeyCount(tableKeyCount);
    const std::vector<int> found = key_table::MatchPositions(deviceKeyTable, k, DefaultKeyCodeTable, kNoPosition);
    keyPositionMap.clear();
    keyLedMap.clear();
    for (int j = 0; j < kLeds; ++j) {
        const int p = found[static_cast<std::size_t>(j)];
        positionOf[j] = static_cast<std::uint8_t>(p);
        keyPositionMap[j] = p;
        std::uint8_t frame = kNoPosition;
        // The byte table is indexed by table position, not by logical key, so a key without a
        // position must not reach this lookup.
        if (j < k && p != kNoPosition) frame = keyByteTable[static_cast<std::size_t>(p)];
        framePositionOf[j] = frame;
        keyLedMap[j] = frame;
    }
}

// Updates keys that RecoverPositions reports, taking each position from keyPositionMap and
// carrying it into the arrays and keyLedMap. It relies on the key tables already read, so
// KeyTablesStep has to come first for it to find anything.
void CKorvaneKeyboardDevice::PlaceKeysByCode(const std::vector<KeyListEntry>& keys) {
    const int k = key_table::BoundedKeyCount(tableKeyCount);
    for (int j : key_table::RecoverPositions(deviceKeyTable, k, keyPositionMap, keys, kNoPosition)) {
        if (j >= kLeds) continue;
        const int p = keyPositionMap[j];
        positionOf[j] = static_cast<std::uint8_t>(p);
        framePositionOf[j] = keyByteTable[static_cast<std::size_t>(p)];
        keyLedMap[j] = framePositionOf[j];
    }
}

// An index outside the LEDs gives kNoPosition, the same answer as a key the device does not have,
// so callers need one test for both.
std::uint8_t CKorvaneKeyboardDevice::KeyPosition(int logicalKey) const {
    return logicalKey >= 0 && logicalKey < kLeds ? positionOf[logicalKey].load() : kNoPosition;
}

std::uint8_t CKorvaneKeyboardDevice::KeyFramePosition(int logicalKey) const {
    return logicalKey >= 0 && logicalKey < kLeds ? framePositionOf[logicalKey].load() : kNoPosition;
}

// ---------------------------------------------------------------------------------------------
// Profile.
void CKorvaneKeyboardDevice::SetProfilePaths() {
    // The two names are checked separately. A name that is refused leaves the path set before it
    // in force.
    const std::string folder = GetUserDataFolder().str();
    // A profile name becomes a file name only as a safe token.
    if (IsSafeFileToken(profileName.str())) profile.SetProfilePath(folder + profileName.str() + ".json");
    if (IsSafeFileToken(configName.str())) profile.SetConfigPath(folder + configName.str() + ".config");
}

int CKorvaneKeyboardDevice::SaveProfile() { return profile.Save() ? 1 : 0; }

// The page is filled from the member while LightSettingsStep reads the profile, so both copies
// have to change together.
void CKorvaneKeyboardDevice::SetSystemSettings(const KeyboardSystemSettings& settings) {
    systemSettings = settings;
    profile.SetSystemStages(settings);
}

int CKorvaneKeyboardDevice::LoadUserConfig() {
    // The paths come first because the load on the next line uses the one set here.
    SetProfilePaths();
    profile.LoadDevice(profile.GetProfilePath());
    keyList = profile.GetKeyList();
    LoadFromProfile();
    systemSettings = profile.GetSystemStages();
    return 1;
}

// Reads the packed word once, so the mode and speed in the result belong to the same record even
// if another thread stores a new one meanwhile.
DeviceLightState CKorvaneKeyboardDevice::OnboardRecord() const { return Unpack(onboardRecord.load()); }

void CKorvaneKeyboardDevice::SetOnboardRecord(const DeviceLightState& s) { onboardRecord = Pack(s); }

// Takes patternMutex itself, so it must not be called with that lock held: a second lock by the
// same thread would not return.
void CKorvaneKeyboardDevice::ResetPatternsFor(std::uint8_t mode, bool changed) {
    std::lock_guard<std::mutex> lock(patternMutex);
    // Counters restart only when the mode really changed, so loading the same mode again does not
    // make a running effect jump.
    if (changed) ResetEffectState();
    // Mode 9 is the automatic ripple in LightModeTable and needs its own starting points; the
    // other modes get the rainbow hues.
    if (mode == 9) SeedAutoRipple();
    else InitRainbowHues();
}

int CKorvaneKeyboardDevice::LoadFromProfile() {
    {
        // Set-up sizes the colours for every LED; only a control without a picture gets here with fewer.
        // The light thread holds the pattern lock for its whole pass, so it never sees the arrays change;
        // the area records are sized here before the profile's replace them.
        std::lock_guard<std::mutex> lock(patternMutex);
        if (ledColors.size() < static_cast<std::size_t>(kLeds)) SetLedCount(kLeds);
    }
    // Read before SetLightState replaces it, since the comparison below needs the old mode.
    const std::uint8_t previous = GetLightState().mode;
    const DeviceLightState state = WithSpeedInTable(profile.GetLightInfo());
    SetLightState(state);
    SetOnboardRecord(state);
    ResetPatternsFor(state.mode, state.mode != previous);
    {
        // New records and cleared counters appear under one lock, so no area runs a new effect
        // from an old phase. LightPass holds patternMutex when it takes areaLock, so patternMutex
        // must not be taken inside this block: the opposite order could lock both threads for
        // good.
        CSingleLock lock(&areaLock, TRUE);
        areaRecords = profile.GetLightList();
        ClearAreaEffectState();
    }
    profile.LoadConfig(profile.GetConfigPath());
    {
        CSingleLock lock(&effectListLock, TRUE);
        effectList = profile.LoadLightEffect();
        effectListCount = static_cast<int>(effectList.size());
        // The old position belongs to the old list and could lie past the end of a shorter one.
        effectListPosition = 0;
    }
    {
        std::lock_guard<std::mutex> lock(patternMutex);
        for (int i = 0; i < kLeds; ++i) {
            ledColors.Set(static_cast<std::size_t>(i), {});
            keyEffectState[i] = 0;
        }
        effectStep = 0;
    }
    WakeLightThread();  // the onboard record, the areas and the cleared colours are read by its next step
    return 1;
}

// Follows the order of LoadUserConfig but reads the default file and leaves the paths alone. The
// page is refreshed last, once keyList and systemSettings hold the defaults.
void CKorvaneKeyboardDevice::ResetToDefault() {
    profile.LoadDevice(GetDefaultGamePath().str());
    keyList = profile.GetKeyList();
    LoadFromProfile();
    systemSettings = profile.GetSystemStages();
    SaveProfile();
    RefreshSettingsPage();
}

int CKorvaneKeyboardDevice::ReadLightSettings() {
    LoadOnboardLightSettings();
    return 1;
}

// The number returned is the slot that the step has just stored, or the earlier one if the channel
// was closed.
int CKorvaneKeyboardDevice::LoadOnboardLightSettings() {
    RunHere(LightReadStep());
    return activeProfile;
}

DeviceStep CKorvaneKeyboardDevice::LightReadStep() {
    struct Read {
        KeyboardSettingsBlock record{};
        int profile = 0;
        bool open = false;
    };
    auto read = std::make_shared<Read>();
    CDeviceCommandChannel& ch = commandChannel;
    // Copied while the step is built, so the transfer reads no member that could change before it
    // runs.
    const bool onboard = onboardProfileMode != 0;
    DeviceStep step;
    step.transfer = [&ch, read, onboard] {
        if (!ch.IsOpen()) return 0;
        read->open = true;
        if (onboard) {
            BYTE slot = 0;
            // With onboard profiles the first byte of the memory names the active slot, and the
            // records follow one another every 25 bytes. Slot 3 is therefore read at offset 75,
            // and slot 0 starts at that same first byte.
            const int r = ch.ReadSettings(&slot, 1, 0);
            // Only one of the ten slots addresses the memory and goes to the window; any other reads as 0.
            read->profile = slot <= 9 ? slot : 0;
            // The smaller result is passed on, so a negative code from either read is not hidden
            // by the success of the other.
            return std::min(r, ch.ReadSettings(read->record.data(), kKeyboardSettingsBlockSize,
                                               25u * static_cast<DWORD>(read->profile)));
        }
        return ch.ReadSettings(read->record.data(), kKeyboardSettingsBlockSize, 0);
    };
    step.apply = [this, read] {
        // Has to precede TakeLightRecord, which reports activeProfile to the main window.
        if (read->open) activeProfile = read->profile;
        TakeLightRecord(read->record);
    };
    return step;
}

void CKorvaneKeyboardDevice::TakeLightRecord(KeyboardSettingsBlock record) {
    record[0] = static_cast<std::uint8_t>(activeProfile);
    // The record uses 11 for the mode that is 13 in LightModeTable, the one that turns the light
    // off. LightSettingsStep makes the opposite change when writing.
    if (record[1] == 11) record[1] = 13;
    DeviceLightState s = GetLightState();
    // Kept before the mode is replaced, to tell below whether the effect counters have to restart.
    const std::uint8_t previous = s.mode;
    s.mode = record[1];
    s.brightness = record[2];
    // The record counts speed the other way round: 0 becomes 2, 1 stays 1 and 2 becomes 0. A
    // larger value wraps in the byte, so 3 becomes 255, and the limit applied below brings that to
    // 14.
    s.speed = static_cast<std::uint8_t>(2 - record[3]);
    s.direction = record[4];
    s.multiColor = record[5];
    s.red = record[6];
    s.green = record[7];
    s.blue = record[8];
    s = WithSpeedInTable(s);
    // OnePass paces the effects by the onboard record while other code reads the light state, so
    // both receive the same values.
    SetOnboardRecord(s);
    SetLightState(s);
    if (s.mode != previous) ResetPatternsFor(s.mode, true);
    systemSettings.key6Flag = record[20];
    systemSettings.winFlag = record[21];
    systemSettings.wFlag = record[19];
    SetLightSettingsRead(1);
    if (mainWindow)
        SendMessage(mainWindow, UWM_DEVICE_GAMEMODE_CHANGED_MSG, static_cast<WPARAM>(activeProfile), onboardProfileMode);
}

void CKorvaneKeyboardDevice::ReadDeviceStatus() { RefreshPowerStatus(); }

void CKorvaneKeyboardDevice::RefreshPowerStatus() { RunHere(StatusReadStep()); }

DeviceStep CKorvaneKeyboardDevice::StatusReadStep() {
    if (!commandChannel.IsOpen()) return FixedStep(0);
    struct Read {
        BYTE status[6] = {};
        bool done = false;
    };
    auto read = std::make_shared<Read>();
    CDeviceCommandChannel& ch = commandChannel;
    return {[&ch, read] {
                // Only a result of exactly 1 counts as an answer. Otherwise the apply half shows
                // and sends nothing, and the page keeps the last status.
                read->done = ch.ReadStatus(read->status, 6, 0) == 1;
                return read->done ? 1 : 0;
            },
            [this, read] {
                if (!read->done) return;
                // Byte 3 is replaced by what the channel knows about its own connection before the
                // panel sees the status.
                read->status[3] = commandChannel.wireless.load() ? 1 : 0;
                if (powerControl) powerControl->ShowPowerStatus(read->status, 6, 0);
                if (mainWindow) SendMessage(mainWindow, UWM_KEYBOARD_STATUS_MSG, read->status[4], 0);
            }};
}

// ---------------------------------------------------------------------------------------------
// Writes. A write on a closed channel sends nothing and says so with 0; a transfer that fails gives its
// negative code.
int CKorvaneKeyboardDevice::WriteKeyTable(int profileIndex, const std::vector<KeyListEntry>& keys) {
    return RunHere(KeyTableStep(profileIndex, keys));
}

// The buffer is composed while the step is built, so later edits to the key list do not alter a
// write that is waiting to run.
DeviceStep CKorvaneKeyboardDevice::KeyTableStep(int profileIndex, const std::vector<KeyListEntry>& keys) {
    if (!commandChannel.IsOpen()) return FixedStep(kResultNotSent);
    // The flag tells the apply half whether the read was answered, and without that deviceInfo
    // keeps its old contents.
    auto info = std::make_shared<std::pair<DeviceInfoBlock, bool>>(deviceInfo, false);
    CDeviceCommandChannel& ch = commandChannel;
    // In a batch the session is not opened or closed here, so several writes can share one.
    // Outside a batch this step opens and closes its own.
    const bool batched = Batched();
    // Slot 0 is used when onboard profiles are off, whatever index was passed, and also for index
    // 0 or below.
    const unsigned slot = onboardProfileMode && profileIndex > 0 ? static_cast<unsigned>(profileIndex) : 0;
    // The table read on open is this slot's: keys whose factory code it no longer holds are found by the
    // codes written there before.
    if (slot == 0) PlaceKeysByCode(keys);
    // Has to follow the line above, since it places the keys by keyPositionMap, which may just
    // have been completed.
    const key_table::Table buffer = key_table::Compose(deviceKeyTable, tableKeyCount, keyPositionMap, keys, kNoPosition);
    return {[&ch, info, batched, slot, buffer] {
                ch.SendCommand1C();
                info->second = ch.ReadDeviceInfo(info->first.data()) == kResultAnswered;
                if (!batched) ch.BeginSession();
                const int r = ch.WriteProfileTable(buffer.data(), slot, 512);
                if (!batched) ch.EndSession(1);
                // Success becomes 1 for the callers, while a failure keeps its own code.
                return r == kResultAnswered ? 1 : r;
            },
            [this, info] {
                if (info->second) deviceInfo = info->first;
            }};
}

int CKorvaneKeyboardDevice::ApplyProfileKeyTable(int profileIndex) { return RunHere(ProfileKeyTableStep(profileIndex)); }

DeviceStep CKorvaneKeyboardDevice::ProfileKeyTableStep(int profileIndex) { return KeyTableStep(profileIndex, keyList); }

// Talks to the device directly in the calling thread rather than through a step. With a closed
// channel the answer rests on the information read last.
int CKorvaneKeyboardDevice::MacrosFitDeviceMemory(const std::vector<int>& macroNumbers) {
    if (commandChannel.IsOpen()) {
        commandChannel.SendCommand1C();
        commandChannel.ReadDeviceInfo(deviceInfo.data());
    }
    return macro_image::FitsDeviceMemory(macroNumbers, GetUserDataFolder().str(), deviceInfo[6]);
}

int CKorvaneKeyboardDevice::WriteMacros(const std::vector<int>& macroNumbers) { return RunHere(MacrosStep(macroNumbers)); }

// Results differ from those of the other writes: 0 means written or nothing to write, a count from
// OverflowUnits means the image is too large for the device, and -1 means no image could be built.
// A failed transfer passes on its own code.
DeviceStep CKorvaneKeyboardDevice::MacrosStep(const std::vector<int>& macroNumbers) {
    struct Plan {
        macro_image::MacroSet set;
        DeviceInfoBlock info{};
        bool infoRead = false;
    };
    auto plan = std::make_shared<Plan>();
    // The macro files are read while the step is built, so the transfer touches no file and works
    // on a fixed set.
    if (!macroNumbers.empty()) plan->set = macro_image::LoadMacroSet(macroNumbers, GetUserDataFolder().str());
    plan->info = deviceInfo;
    CDeviceCommandChannel& ch = commandChannel;
    const bool batched = Batched();
    const bool empty = macroNumbers.empty();
    return {[&ch, plan, batched, empty] {
                // The information is refreshed even when there are no macros, because the capacity
                // below depends on its byte 6.
                if (ch.IsOpen()) {
                    ch.SendCommand1C();
                    plan->infoRead = ch.ReadDeviceInfo(plan->info.data()) == kResultAnswered;
                }
                if (empty || !plan->set.indexLoaded) return 0;
                const std::size_t total = macro_image::ImageLength(plan->set);
                // The length is checked before the image is built, so macros that do not fit cost
                // neither the memory nor the transfer.
                if (const int over = macro_image::OverflowUnits(total, macro_image::MemoryCapacity(plan->info[6]))) return over;
                std::vector<std::uint8_t> image;
                // Running out of memory becomes a result code here, so the exception does not
                // leave the transfer with the step half done.
                try {
                    image = macro_image::BuildImage(plan->set);
                } catch (const std::bad_alloc&) {
                    return -1;
                }
                if (image.empty()) return -1;
                // Comes after the size check, so even with a closed channel macros that are too
                // large are reported as such, judged by the information last known.
                if (!ch.IsOpen()) return 0;
                if (!batched) ch.BeginSession();
                const int r = ch.WriteMacroData(image.data(), static_cast<DWORD>(image.size()));
                if (!batched) ch.EndSession(1);
                // An answered write gives 0 here, not 1 as for the key table and the light record.
                return r == kResultAnswered ? 0 : r;
            },
            [this, plan] {
                if (plan->infoRead) deviceInfo = plan->info;
            }};
}

int CKorvaneKeyboardDevice::WriteLightSettings(int profileIndex, int activeSlot, int b, int c, int d) {
    return RunHere(LightSettingsStep(profileIndex, activeSlot, b, c, d));
}

DeviceStep CKorvaneKeyboardDevice::LightSettingsStep(int profileIndex, int activeSlot, int, int, int) {
    // Settings and light come from the profile, not from the live members, so a change has to be
    // in the profile before this is called.
    const KeyboardSystemSettings settings = profile.GetSystemStages();
    const DeviceLightState light = profile.GetLightInfo();
    KeyboardSettingsBlock block{};
    block[19] = static_cast<std::uint8_t>(settings.wFlag);
    block[20] = static_cast<std::uint8_t>(settings.key6Flag);
    block[21] = static_cast<std::uint8_t>(settings.winFlag);
    block[22] = static_cast<std::uint8_t>(settings.pollingRate);
    // Custom lights have no number in the record: mode 20 is stored as 0. Mode 13 is stored as 11,
    // which TakeLightRecord turns back, and the other modes go unchanged.
    block[1] = light.mode >= 16 ? 0 : light.mode == 13 ? 11 : light.mode;
    block[2] = light.brightness;
    // The speed is still in the host's order here, because LightRecordStep reverses it.
    block[3] = light.speed;
    // Mode 1 is the static light, which is stored with its own colour rather than as multicolour.
    block[5] = light.mode == 1 ? 0 : light.multiColor;
    block[4] = light.direction;
    block[6] = light.red;
    block[7] = light.green;
    block[8] = light.blue;
    block[0] = static_cast<std::uint8_t>(activeSlot);
    return LightRecordStep(profileIndex, block);
}

int CKorvaneKeyboardDevice::WriteLightRecord(int profileIndex, KeyboardSettingsBlock block) {
    return RunHere(LightRecordStep(profileIndex, block));
}

DeviceStep CKorvaneKeyboardDevice::LightRecordStep(int profileIndex, KeyboardSettingsBlock block) {
    // Callers pass the speed as the host counts it: 0 is sent as 2 and 2 as 0. Larger values wrap
    // in the byte and come back the same way: 14 is sent as 244, and 2 minus 244 is 14 again when
    // read. Reversing the speed before the call would cancel this.
    block[3] = static_cast<std::uint8_t>(2 - block[3]);
    if (!commandChannel.IsOpen()) return FixedStep(kResultNotSent);
    // A slot outside 0 to 9 is refused before anything is sent, since its offset would lie outside
    // the slots. Without onboard profiles the index is ignored.
    if (onboardProfileMode && (profileIndex < 0 || profileIndex > 9)) return FixedStep(kResultBadProfile);
    CDeviceCommandChannel& ch = commandChannel;
    const bool batched = Batched();
    // Uses the same 25-byte spacing as LightReadStep: slot 3 is written at offset 75 and slot 9 at
    // 225.
    const DWORD offset = onboardProfileMode && profileIndex > 0 ? 25u * static_cast<DWORD>(profileIndex) : 0;
    return {[&ch, block, batched, offset] {
                ch.SendCommand1C();
                if (!batched) ch.BeginSession();
                const int r = ch.WriteSettings(block.data(), kKeyboardSettingsBlockSize, offset);
                if (!batched) ch.EndSession(1);
                return r == kResultAnswered ? 1 : r;
            },
            {}};
}

// ---------------------------------------------------------------------------------------------
// Names and the page.
void CKorvaneKeyboardDevice::LoadMacroAndLightNames() {
    // The index picks this device's entry in each light list. If it is negative, the light names
    // keep what they held.
    const int e = profile.GetDeviceIndex();
    const Json::Value macros = CJsonFile::Load(GetUserDataFolder().str() + macro_image::kMacroIndexFile);
    // Cleared before the file is examined, so a missing file leaves no macro names. The order of
    // the entries matters, as CaptionOf uses a key's data1 as an index into this list.
    macroNames.clear();
    const Json::Value& macroInfo = JsonMember(macros, "MacroInfo");
    if (!macroInfo.isNull())
        for (Json::ArrayIndex i = 0; i < macroInfo.size(); ++i)
            macroNames.emplace_back(Utf8ToDuiString(JsonString(JsonAt(macroInfo, i), "MacroName")));
    auto fill = [](std::vector<CDuiString>& out, const Json::Value& list) {
        out.clear();
        for (Json::ArrayIndex i = 0; i < list.size(); ++i)
            out.emplace_back(Utf8ToDuiString(JsonString(JsonAt(list, i), "LightName")));
    };
    const Json::Value defaults = CJsonFile::Load(GetDefaultDataFolder().str() + "brenx_default_light.json");
    if (!defaults.isNull() && e >= 0) {
        const Json::Value& builtIn = JsonAt(JsonMember(defaults, "DefaultLightName"), static_cast<Json::ArrayIndex>(e));
        // An entry that is missing leaves the earlier names in place, because the list is cleared
        // inside fill and not before it.
        if (!builtIn.isNull()) fill(builtInLightNames, builtIn);
        const Json::Value& area = JsonAt(JsonMember(defaults, "AreaLightName"), static_cast<Json::ArrayIndex>(e));
        if (!area.isNull()) fill(areaLightNames, area);
    }
    const Json::Value lights = CJsonFile::Load(GetUserDataFolder().str() + "brenx_light.config");
    if (e >= 0) {
        const Json::Value& custom = JsonAt(JsonMember(lights, "LightInfo"), static_cast<Json::ArrayIndex>(e));
        if (!custom.isNull()) fill(customLightNames, custom);
    }
}

void CKorvaneKeyboardDevice::RefreshSettingsPage() {
    // Names are loaded before the captions, because a key that runs a macro takes its caption from
    // macroNames.
    LoadMacroAndLightNames();
    RefreshKeyCaptions();
    SetWinLockOption(systemSettings.winFlag != 0);
    SetWFlagOption(systemSettings.wFlag != 0);
    SetKey6FlagOption(systemSettings.key6Flag != 0);
    SetRepeatRate(systemSettings.repeat);
    SetRepeatDelayOption(systemSettings.repeatDelay);
    ClearRepeatInput();
    SetRepeatInputTip();
    SetPollingRateOption(systemSettings.pollingRate);
}

// Finds the control on first use and keeps it in the caller's slot. A failed search leaves the
// slot null, so the next call tries again, which helps while the page is not yet built.
CControlUI* CKorvaneKeyboardDevice::PageControl(CControlUI*& slot, const char* name) {
    if (!slot && m_pManager) slot = m_pManager->FindSubControlByName(this, name);
    return slot;
}

// One slot serves a whole group of numbered options, so a remembered control counts only if its
// name matches. A loop over 0 to 3 searches again for each number and ends with the last option in
// the slot. If the search fails, the slot and its name keep their earlier pair.
COptionUI* CKorvaneKeyboardDevice::PageOption(COptionUI*& slot, CDuiString& slotName, const char* prefix, int n) {
    CDuiString name;
    name.Format("%s%d", prefix, n);
    // The reference keeps the option last looked up.
    if (!slot || slotName.CompareNoCase(name) != 0) {
        CControlUI* found = m_pManager ? m_pManager->FindSubControlByName(this, name) : nullptr;
        if (!found || !found->GetInterface(DUI_CTR_OPTION)) return nullptr;
        slot = static_cast<COptionUI*>(found);
        slotName = name;
    }
    return slot;
}

// Gets the text by setting the id on the label text_test and reading the label back, so the label
// decides what the id turns into. Without that label the id itself is returned. As it changes a
// control, it belongs on the UI thread.
CDuiString CKorvaneKeyboardDevice::LanguageText(const char* id) {
    CControlUI* label = m_pManager ? m_pManager->FindSubControlByName(this, "text_test") : nullptr;
    if (!label) return id;
    label->SetText(id);
    return label->GetText();
}

void CKorvaneKeyboardDevice::SetPollingRateOption(int index) {
    // An index outside 0 to 3 counts as 0, so one option of the group ends up selected even for a
    // damaged setting.
    if (index > 3 || index < 0) index = 0;
    for (int n = 0; n <= 3; ++n)
        if (COptionUI* o = PageOption(pollingRateOption, pollingRateOptionName, "polling_rate_option_", n))
            o->Selected(n == index, false);
}

static void SelectOption(CControlUI* c, bool on) {
    if (c && c->GetInterface(DUI_CTR_OPTION)) static_cast<COptionUI*>(c)->Selected(on, false);
}

static bool OptionSelected(CControlUI* c) {
    return c && c->GetInterface(DUI_CTR_OPTION) && static_cast<COptionUI*>(c)->IsSelected();
}

void CKorvaneKeyboardDevice::SetWinLockOption(bool on) { SelectOption(PageControl(winLockOption, "winlockflag_option"), on); }
void CKorvaneKeyboardDevice::SetWFlagOption(bool on) { SelectOption(PageControl(wFlagOption, "wflag_option"), on); }
void CKorvaneKeyboardDevice::SetKey6FlagOption(bool on) { SelectOption(PageControl(key6FlagOption, "6flag_option"), on); }
bool CKorvaneKeyboardDevice::IsWinLockSelected() { return OptionSelected(PageControl(winLockOption, "winlockflag_option")); }
bool CKorvaneKeyboardDevice::IsWFlagSelected() { return OptionSelected(PageControl(wFlagOption, "wflag_option")); }
bool CKorvaneKeyboardDevice::IsKey6FlagSelected() { return OptionSelected(PageControl(key6FlagOption, "6flag_option")); }

void CKorvaneKeyboardDevice::SetRepeatRate(int value) {
    CControlUI* c = PageControl(repeatRateSlider, "repeat_rate_slider");
    if (c && c->GetInterface(DUI_CTR_PROGRESS)) static_cast<CProgressUI*>(c)->SetValue(value);
}

// The result is 0 both for a slider at 0 and for a page without the slider.
int CKorvaneKeyboardDevice::GetRepeatRate() {
    CControlUI* c = PageControl(repeatRateSlider, "repeat_rate_slider");
    return c && c->GetInterface(DUI_CTR_PROGRESS) ? static_cast<CProgressUI*>(c)->GetValue() : 0;
}

void CKorvaneKeyboardDevice::SetRepeatDelayOption(int index) {
    if (index > 3 || index < 0) index = 0;
    for (int n = 0; n <= 3; ++n)
        if (COptionUI* o = PageOption(repeatDelayOption, repeatDelayOptionName, "repeat_delay_check_", n))
            o->Selected(n == index, false);
    UpdateRepeatDelayLabel(index);
}

// Gives the first selected option, and 0 if none is selected or the page lacks them.
int CKorvaneKeyboardDevice::GetRepeatDelayOption() {
    for (int n = 0; n <= 3; ++n) {
        COptionUI* o = PageOption(repeatDelayOption, repeatDelayOptionName, "repeat_delay_check_", n);
        if (o && o->IsSelected()) return n;
    }
    return 0;
}

void CKorvaneKeyboardDevice::UpdateRepeatDelayLabel(int index) {
    if (index > 3 || index < 0) index = 0;
    CControlUI* label = PageControl(repeatDelayLabel, "repeat_delay_time_label1");
    if (!label) return;
    CDuiString ms;
    // The options stand for steps of 250 ms: index 0 shows 250 and index 3 shows 1000.
    ms.Format("%d", 250 * index + 250);
    label->SetText(LanguageText("Repeat_Delay_Time") + ms + "ms");
}

void CKorvaneKeyboardDevice::EnableRepeatInput(bool on) {
    if (CControlUI* c = PageControl(repeatInput, "repeat_input_richedit")) c->SetEnabled(on);
    if (CControlUI* c = PageControl(resetRepeatButton, "reset_repeat_btn")) c->SetEnabled(on);
}

void CKorvaneKeyboardDevice::ClearRepeatInput() {
    if (CControlUI* c = PageControl(repeatInput, "repeat_input_richedit")) c->SetText("");
}

void CKorvaneKeyboardDevice::SetRepeatInputTip() {
    CControlUI* c = PageControl(repeatInput, "repeat_input_richedit");
    if (c && c->GetInterface(DUI_CTR_EDIT)) static_cast<CEditUI*>(c)->SetTipValue(LanguageText("Repeat_input_text"));
}

// ---------------------------------------------------------------------------------------------
// Key captions.
namespace {

// The first matching row wins, so the order of a table decides between rows with equal codes. The
// pointer refers to the table itself and is null when nothing matches.
const CodeRow* FindRow(std::span<const CodeRow> table, auto match) {
    for (const CodeRow& row : table)
        if (match(row)) return &row;
    return nullptr;
}

}  // namespace

// An empty result means there is nothing to show, and RefreshKeyCaptions then leaves the button as
// it is. Table names are ids that pass through LanguageText, while macro names are used as they
// stand.
CDuiString CKorvaneKeyboardDevice::CaptionOf(const KeyListEntry& e) {
    auto text = [&](const CodeRow* row) -> CDuiString { return row && row->name ? LanguageText(row->name) : CDuiString(); };
    switch (e.type) {
    case 0x00:
    case 0x20: {
        // A single key is looked up first. If no row has both data bytes, the assignment is read
        // as a combination and its names are joined, so two names appear as "first+second".
        if (const CodeRow* row = FindRow(KeyAssignTable, [&](const CodeRow& r) { return r.b2 == e.data1 && r.b3 == e.data2; }))
            return text(row);
        CDuiString joined;
        for (const char* name : assign::KeyCombinationNames({e.type, e.data1, e.data2})) {
            if (!joined.IsEmpty()) joined += "+";
            joined += LanguageText(name);
        }
        return joined;
    }
    case 0x10: return text(FindRow(MouseButtonTable, [&](const CodeRow& r) { return r.b2 == e.data1; }));
    // Bit 7 of data2 gives the direction: read as a signed byte, it is the sign. A value of 0x01
    // gives the left tilt and 0xFF the right one; the wheel below works the same way.
    case 0x11: return LanguageText(e.data2 & 0x80 ? assign::kTiltRightName : assign::kTiltLeftName);
    case 0x12: return LanguageText(e.data2 & 0x80 ? assign::kWheelDownName : assign::kWheelUpName);
    case 0x13: return text(FindRow(DpiFunctionTable, [&](const CodeRow& r) { return r.b2 == e.data1; }));
    case 0x14: return LanguageText(assign::kFireKeyName);
    case 0x16: return LanguageText("mouse_key_DPI_shift");
    case 0x22: return text(FindRow(ShortcutTable, [&](const CodeRow& r) { return r.b2 == e.data1 && r.b3 == e.data2; }));
    case 0x23:
        return text(FindRow(MouseFunctionTable,
                            [&](const CodeRow& r) { return r.b1 == e.type && r.b2 == e.data1 && r.b3 == e.data2; }));
    case 0x30: return text(FindRow(ConsumerKeyTable, [&](const CodeRow& r) { return r.b2 == e.data1 && r.b3 == e.data2; }));
    case 0x40: return text(FindRow(SystemKeyTable, [&](const CodeRow& r) { return r.b2 == e.data1 && r.b3 == e.data2; }));
    case 0x70:
    case 0x71:
        // The macro list may be shorter than when the key was assigned, so the index is checked
        // and a missing macro gives an empty caption.
        return e.data1 < macroNames.size() ? macroNames[e.data1] : CDuiString();
    case 0xA0:
    case 0xD0: {
        // Two bytes are enough for a match in MouseFunctionTable. KeyAssignTable is tried after it
        // and needs all three.
        if (const CodeRow* row = FindRow(MouseFunctionTable, [&](const CodeRow& r) { return r.b1 == e.type && r.b2 == e.data1; }))
            return text(row);
        return text(FindRow(KeyAssignTable,
                            [&](const CodeRow& r) { return r.b1 == e.type && r.b2 == e.data1 && r.b3 == e.data2; }));
    }
    // These types are known but have no caption, so they return empty. A type not listed at all
    // falls to the default, whose fixed text replaces the old caption.
    case 0x15:
    case 0x21:
    case 0x50:
    case 0x60:
    case 0xB0:
    case 0xC0: return CDuiString();
    default: return CDuiString("关闭");
    }
}

void CKorvaneKeyboardDevice::RefreshKeyCaptions() {
    // Works on a copy, so the loop stays valid if keyList is replaced while the label and the
    // buttons are being changed.
    const std::vector<KeyListEntry> copy = keyList;
    for (std::size_t i = 0; i < copy.size(); ++i) {
        const CDuiString caption = CaptionOf(copy[i]);
        if (!caption.IsEmpty()) SetKeyCaption(static_cast<int>(i), caption);
    }
    UpdateRepeatDelayLabel(systemSettings.repeatDelay);
    SetRepeatInputTip();
}

void CKorvaneKeyboardDevice::SetKeyCaption(int key, const CDuiString& caption) {
    if (key < 0 || static_cast<std::size_t>(key) >= keyControls.size() || !keyControls[key]) return;
    CDeviceKeyButtonUI* button = keyControls[key];
    CDuiString title;
    if (key < kLeds) {
        // The title is the name of the key's factory assignment, found by all three bytes of its
        // code. It stays empty for keys beyond the LEDs or without a row.
        const key_table::Code code = DefaultKeyCodeTable[static_cast<std::size_t>(key)];
        if (const CodeRow* row = FindRow(KeyAssignTable, [&](const CodeRow& r) {
                return r.b1 == code.type && r.b2 == code.data1 && r.b3 == code.data2;
            }))
            if (row->name) title = LanguageText(row->name);
    }
    button->SetUserToolTitle(title);
    // A key counts as default when its caption reads like its factory name, so both texts must
    // come from the same language.
    button->SetDefaultAssigned(title.CompareNoCase(caption) == 0 ? 1 : 0);
    button->SetUserToolText(title + LanguageText("Key_Set") + caption);
}

// ---------------------------------------------------------------------------------------------
// Light engine.
std::span<const CKorvaneUSBDevice::LightModeEntry> CKorvaneKeyboardDevice::LightModeTable() const {
    using Base = CKorvaneUSBDevice;
    using K = CKorvaneKeyboardDevice;
    // OnePass uses the mode as the index, so an entry's place in this list is its mode number, and
    // a mode below 16 needs an entry at exactly that index. The casts turn member pointers of this
    // class into base ones, which is valid because they are called on an object of this class.
    static const LightModeEntry table[] = {
        {0, 0, &Base::EffectBreathing},
        {1, 1, &Base::EffectStatic},
        {2, 2, &Base::EffectFlash},
        {3, 3, static_cast<void (Base::*)()>(&K::EffectRipple)},
        {4, 4, static_cast<void (Base::*)()>(&K::EffectPatternSweep)},
        {5, 5, static_cast<void (Base::*)()>(&K::EffectColumnWave)},
        {6, 6, static_cast<void (Base::*)()>(&K::EffectKeyFade)},
        {7, 7, &Base::EffectSpectrum},
        {8, 8, static_cast<void (Base::*)()>(&K::EffectRainbowCycle)},
        {9, 9, static_cast<void (Base::*)()>(&K::EffectAutoRipple)},
        {10, 10, static_cast<void (Base::*)()>(&K::EffectScriptedSequence)},
        {11, 0, static_cast<void (Base::*)()>(&K::EffectNone)},
        {12, 2, static_cast<void (Base::*)()>(&K::EffectNone)},
        {13, 13, &Base::EffectOff},
        {14, 6, static_cast<void (Base::*)()>(&K::EffectKeyFade)},
        {15, 5, static_cast<void (Base::*)()>(&K::EffectRowWave)},
    };
    return table;
}

DeviceLightState CKorvaneKeyboardDevice::PacingRecord() const {
    DeviceLightState s = OnboardRecord();
    // A speed beyond the table's columns counts as its last column.
    if (s.speed >= 15) s.speed = 14;
    return s;
}

// Limits the speed once more, because the steps of a light sequence and the area records arrive
// here without having passed WithSpeedInTable.
std::uint32_t CKorvaneKeyboardDevice::KeyboardSpeedTicks(unsigned row, unsigned speed) const {
    return SpeedTicks(row, std::min(speed, 14u));
}

void CKorvaneKeyboardDevice::StartLightEffectThread() {
    // Stopping first means a second start does not leave two threads advancing the same counters.
    StopLightEffectThread();
    StartLightThread();
}

void CKorvaneKeyboardDevice::StopLightEffectThread() { StopLightThread(1000); }

// The light thread sleeps between wakes instead of waking every millisecond, and makes up for the
// passes it slept through, so that every step keeps its pace.
void CKorvaneKeyboardDevice::LightPass() {
    std::lock_guard<std::mutex> lock(patternMutex);
    // Keys are taken before the passes, so effects that react to them see them in this wake.
    DrainKeyEvents();
    const DWORD now = GetTickCount();
    if (!pacingStarted) {
        pacingStarted = true;
        // One millisecond back, so the first wake makes exactly one pass instead of catching up
        // from an unset time.
        passTick = now - 1;
        countTick = now;
    }
    // The unsigned difference stays right when the tick counter wraps. At least one pass is made,
    // and the upper limit keeps a long sleep from causing a long burst.
    const DWORD passes = std::clamp<DWORD>(now - passTick, 1, kMaxCatchUpPasses);
    passTick = now;
    for (DWORD i = passes; i-- > 0;) {
        // Each pass gets the time at which it would have run: five passes use now - 4 up to now.
        const DWORD t = now - i;
        // tickCount rises once for every two milliseconds. If countTick is five behind now, those
        // five passes raise it at now - 3 and now - 1, so by 2.
        if (t - countTick > 1) {
            countTick = t;
            ++tickCount;
        }
        OnePass();
    }
}

void CKorvaneKeyboardDevice::OnePass() {
    // Taken before the record is read, so the number noted below is not newer than the state the
    // step worked from.
    const unsigned generation = LightGeneration();
    const DeviceLightState record = PacingRecord();
    if (record.mode < 16) {
        const LightModeEntry& entry = LightModeTable()[record.mode];
        const std::uint32_t due = SpeedTicks(entry.speedRow, record.speed);
        // A speed marked kNeverDue would not be safe to treat as a plain number of ticks, so it is
        // tested first. Otherwise the effect waits until tickCount reaches its value.
        if (due != light::kNeverDue && tickCount >= due) {
            tickCount = 0;
            (this->*entry.effect)();
            if (IsFixedColourStep(entry)) NoteFixedStep(generation);
        }
    } else {
        RunLightSequence();
    }
    // Area effects run on each pass, whether or not the main effect was due, because they keep
    // their own counters.
    RunAreaEffects();
}

// Adds a key event at the end of a ring and wakes the light thread. When the ring is full the new
// event is dropped, the queued ones stay, and the result is false.
bool CKorvaneKeyboardDevice::QueueKeyEvent(int code, int action) {
    {
        std::lock_guard<std::mutex> lock(keyQueueMutex);
        if (keyQueueCount == kKeyEventQueueLength) return false;
        // The remainder brings an index past the end back to the start of the ring.
        keyQueue[static_cast<std::size_t>((keyQueueHead + keyQueueCount) % kKeyEventQueueLength)] = {
            static_cast<std::int16_t>(code), static_cast<std::int8_t>(action)};
        ++keyQueueCount;
        if (keyWakeEvent) SetEvent(keyWakeEvent);
    }
    ResumeLightThread();  // a thread that ended on a held frame takes the key
    return true;
}

// Copies the events under the lock and handles them after releasing it, so the input thread can
// queue new keys meanwhile. Events are handled in the order they arrived. LightPass calls this
// with patternMutex held.
void CKorvaneKeyboardDevice::DrainKeyEvents() {
    std::array<KeyEvent, kKeyEventQueueLength> events;
    int n = 0;
    {
        std::lock_guard<std::mutex> lock(keyQueueMutex);
        for (; n < keyQueueCount; ++n) events[n] = keyQueue[static_cast<std::size_t>((keyQueueHead + n) % kKeyEventQueueLength)];
        keyQueueHead = 0;
        keyQueueCount = 0;
    }
    for (int i = 0; i < n; ++i) OnDeviceKeyEvent(events[i].code, events[i].action);
}

void CKorvaneKeyboardDevice::RunLightSequence() {
    const DWORD now = GetTickCount();
    if (!playerStarted) {
        stepStart = now;
        playerStarted = true;
    }
    {
        CSingleLock lock(&effectListLock, TRUE);
        // The list may have been replaced by a shorter one, so the position is corrected before it
        // is used. It is 0 for an empty list too, which the next test catches.
        if (effectListPosition >= static_cast<int>(effectList.size()) || effectListPosition < 0) effectListPosition = 0;
        if (effectList.empty()) {
            // Released early so that the effect does not run with the list locked.
            lock.Unlock();
            EffectOff();
            return;
        }
        // The step is copied out, so drawing it does not depend on the list, which a profile load
        // may replace once the lock is released.
        stepCopy = effectList[static_cast<std::size_t>(effectListPosition)].state;
        stepDuration = effectList[static_cast<std::size_t>(effectListPosition)].time;
    }
    // playerTicks counts passes since the last advance, and playerPhase is the place within the
    // effect's cycle. Both outlive the step, so the next one starts from the phase it finds.
    std::int32_t& t = playerTicks;
    std::int32_t& q = playerPhase;
    t += 1;
    const unsigned speed = stepCopy.speed;
    auto due = [&](unsigned row) { return KeyboardSpeedTicks(row, speed) <= static_cast<std::uint32_t>(t); };
    switch (stepCopy.mode) {
    case 0:
        if (due(2)) {
            // The phase runs from 0 to 127 and then starts again; the other effects differ in the
            // length of their cycle.
            q = q + 1 >= 128 ? 0 : q + 1;
            t = 0;
            SequenceStepBreathing(stepCopy, static_cast<std::uint8_t>(q));
        }
        break;
    case 1:
        if (due(3)) {
            q = q + 1 >= 9 ? 0 : q + 1;
            t = 0;
            SequenceStepStatic(stepCopy, static_cast<std::uint8_t>(q));
        }
        break;
    case 2:
        q = q + 1 >= 128 ? 0 : q + 1;
        if (due(1)) t = 0;
        SequenceStepFlash(stepCopy, static_cast<std::uint8_t>(q));
        break;
    case 4:
        if (due(4)) {
            q = q + 1 >= 192 ? 0 : q + 1;
            t = 0;
            SequenceStepWave(stepCopy, static_cast<std::uint8_t>(q));
        }
        break;
    case 5:
        if (due(5)) {
            q = q + 1 >= 192 ? 0 : q + 1;
            t = 0;
            SequenceStepSpectrum(stepCopy, static_cast<std::uint8_t>(q));
        }
        break;
    default: break;
    }
    // The checks above have already seen 255 when the count restarts, so a speed of up to 255
    // ticks can still come due.
    if (t == 255) t = 0;
    // The duration is in milliseconds, and the unsigned difference stays right across a wrap of
    // the tick counter.
    if (static_cast<std::uint32_t>(now - stepStart) > static_cast<std::uint32_t>(stepDuration)) {
        CSingleLock lock(&effectListLock, TRUE);
        ++effectListPosition;
        // The list was unlocked while the step was drawn, so its size is looked at again. After
        // the last step the sequence begins anew.
        if (effectListPosition >= static_cast<int>(effectList.size())) effectListPosition = 0;
        stepStart = now;
    }
}

// The light thread uses these arrays under areaLock, so the caller must hold that lock, as
// LoadFromProfile does.
void CKorvaneKeyboardDevice::ClearAreaEffectState() {
    areaHue.fill(0);
    areaCounter.fill(0);
    areaPhase.fill(0);
    areaOn.fill(0);
    areaLastToggle.fill(0);
}

void CKorvaneKeyboardDevice::RunAreaEffects() {
    CSingleLock lock(&areaLock, TRUE);
    // Records beyond the LEDs have no state and no colour to give.
    const std::size_t n = std::min({areaRecords.size(), static_cast<std::size_t>(kLeds), customLedColors.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const DeviceLightState& r = areaRecords[i];
        if (!r.enabled) continue;
        const auto led = static_cast<std::uint8_t>(i);
        // Areas number their modes differently from LightModeTable: the spectrum is 4 here and 7
        // there. An unknown mode leaves the LED's colour unchanged.
        switch (r.mode) {
        case 0: AreaStepBreathing(r, led); break;
        case 1: AreaStepStatic(r, led); break;
        case 2: AreaStepFlash(r, led); break;
        case 4: AreaStepSpectrum(r, led); break;
        case 5: AreaStepOff(r, led); break;
        default: break;
        }
    }
}

void CKorvaneKeyboardDevice::AreaStepBreathing(const DeviceLightState& r, std::uint8_t i) {
    const std::uint32_t ticks = KeyboardSpeedTicks(0, r.speed);
    areaCounter[i] = static_cast<std::uint8_t>(areaCounter[i] + 1);
    // A step is due after three times the ticks: 5 ticks mean every 15th call. On the calls
    // between, the LED keeps its last colour. The product is 64 bits wide so that it cannot wrap.
    if (ticks == light::kNeverDue || areaCounter[i] < 3ull * ticks) return;
    areaCounter[i] = 0;
    areaPhase[i] = NextEffectStep(1, 128, areaPhase[i], 1);
    // The hue moves on when the phase is back at 0, so a breath keeps one colour from start to
    // end.
    if (areaPhase[i] == 0) areaHue[i] = NextEffectStep(1, 192, areaHue[i], 16);
    // The curve is scaled by the brightness: a curve value of 128 at brightness 255 gives 127.
    const auto alpha = static_cast<std::uint8_t>(BreathingCurve[areaPhase[i] % 128] * BrightnessOf(r) >> 8);
    const light::Rgb w = ColourWheel[areaHue[i]];
    SetCustomLedColor(i, r.multiColor ? LedColor{w.r, w.g, w.b, alpha} : LedColor{r.red, r.green, r.blue, alpha});
}

void CKorvaneKeyboardDevice::AreaStepStatic(const DeviceLightState& r, std::uint8_t i) {
    SetCustomLedColor(i, {r.red, r.green, r.blue, BrightnessOf(r)});
}

void CKorvaneKeyboardDevice::AreaStepFlash(const DeviceLightState& r, std::uint8_t i) {
    const std::uint32_t ticks = KeyboardSpeedTicks(2, r.speed);
    const DWORD now = GetTickCount();
    // Flashing is timed by the clock and not by calls: 3 ticks give a change every 1200 ms. After
    // the state is cleared the last change is 0, so the area normally lights on its first call.
    if (ticks != light::kNeverDue && static_cast<std::uint64_t>(now - areaLastToggle[i]) >= 400ull * ticks) {
        areaOn[i] = !areaOn[i];
        areaLastToggle[i] = now;
        // The hue moves at both changes, on and off, so two successive flashes lie two hue steps
        // apart.
        areaHue[i] = NextEffectStep(1, 192, areaHue[i], 14);
    }
    if (areaOn[i]) {
        const light::Rgb w = ColourWheel[areaHue[i]];
        const std::uint8_t a = BrightnessOf(r);
        SetCustomLedColor(i, r.multiColor ? LedColor{w.r, w.g, w.b, a} : LedColor{r.red, r.green, r.blue, a});
    } else {
        SetCustomLedColor(i, {});
    }
}

void CKorvaneKeyboardDevice::AreaStepSpectrum(const DeviceLightState& r, std::uint8_t i) {
    const std::uint32_t ticks = KeyboardSpeedTicks(7, r.speed);
    areaCounter[i] = static_cast<std::uint8_t>(areaCounter[i] + 1);
    // Works like the breathing effect with twice the ticks: 16 ticks mean every 32nd call.
    if (ticks == light::kNeverDue || areaCounter[i] < 2ull * ticks) return;
    areaCounter[i] = 0;
    areaHue[i] = NextEffectStep(1, 192, areaHue[i], 2);
    const light::Rgb w = ColourWheel[areaHue[i]];
    SetCustomLedColor(i, {w.r, w.g, w.b, BrightnessOf(r)});
}

void CKorvaneKeyboardDevice::AreaStepOff(const DeviceLightState&, std::uint8_t i) { SetCustomLedColor(i, {}); }

// ---------------------------------------------------------------------------------------------
// The frame.
void CKorvaneKeyboardDevice::RenderLightFrame() {
    std::array<std::uint8_t, kFrameBytes> frame{};
    // Without light control a blank frame is stored for LastFrame, and nothing is sent or drawn.
    if (!IsLightControl()) {
        std::lock_guard<std::mutex> lock(frameMutex);
        lastFrame = frame;
        return;
    }
    if (hidInterface.pid == 0x1296) EffectStaticRainbow();
    const bool synced = commandChannel.lightSync.load() != 0;
    const int leds = static_cast<int>(std::min<std::size_t>(ledColors.size(), kLeds));
    LedColor first{};
    {
        // The light thread changes the area records and custom colours under this lock, so it is
        // held while they are merged.
        CSingleLock lock(&areaLock, TRUE);
        for (int i = 0; i < leds; ++i) {
            LedColor c = ledColors.Get(static_cast<std::size_t>(i));
            // An enabled area covers the main effect for its LED, except while light sync is on,
            // when the main colours apply everywhere.
            if (static_cast<std::size_t>(i) < areaRecords.size() && areaRecords[i].enabled && !synced &&
                static_cast<std::size_t>(i) < customLedColors.size())
                c = customLedColors.Get(static_cast<std::size_t>(i));
            if (static_cast<std::size_t>(i) < displayColors.size()) displayColors.Set(static_cast<std::size_t>(i), c);
            if (i == 0) first = c;
            if (static_cast<std::size_t>(i) < ledControls.size() && ledControls[i] && ledControls[i]->IsVisible())
                ledControls[i]->SetLedPreview(PreviewColorOf(c), c.a, 1);
            // A frame position from the device's table counts only inside the frame.
            const unsigned p = framePositionOf[i].load();
            // A LED without a position is still previewed on the page but takes no place in the
            // frame.
            if (p == kNoPosition || 3 * p + 2 >= kFrameBytes) continue;
            // The colour is scaled by its alpha: 200 at alpha 128 gives 100, and 255 at alpha 255
            // gives 254.
            frame[3 * p] = static_cast<std::uint8_t>(c.r * c.a >> 8);
            frame[3 * p + 1] = static_cast<std::uint8_t>(c.g * c.a >> 8);
            frame[3 * p + 2] = static_cast<std::uint8_t>(c.b * c.a >> 8);
        }
    }
    {
        std::lock_guard<std::mutex> lock(frameMutex);
        // Stored before the connection is checked, so LastFrame gives the computed picture even
        // when nothing goes out.
        lastFrame = frame;
    }
    // The frame goes out from the sender's worker, which backs off after a failed stream: the UI thread
    // never waits for the keyboard here.
    if (commandChannel.wireless.load() || !commandChannel.IsOpen()) return;
    if (hidInterface.pid == 0x1296) {
        // For this product id a single byte is sent instead of the frame: the alpha of LED 0.
        const BYTE alpha = first.a;
        FrameSender().Submit(&alpha, 1);
    } else {
        FrameSender().Submit(frame.data(), kStreamBytes);
    }
}

std::array<std::uint8_t, CKorvaneKeyboardDevice::kFrameBytes> CKorvaneKeyboardDevice::LastFrame() const {
    std::lock_guard<std::mutex> lock(frameMutex);
    return lastFrame;
}

LedColor CKorvaneKeyboardDevice::GetDisplayColor(int led) const {
    if (led < 0 || static_cast<std::size_t>(led) >= displayColors.size()) return {};
    return displayColors.Get(static_cast<std::size_t>(led));
}

// ---------------------------------------------------------------------------------------------
// Input reports.
void CKorvaneKeyboardDevice::OpenInputReports(const std::string& path) {
    if (inputChannel.IsOpen()) return;
    {
        CSingleLock lock(&inputChannel.transportLock, TRUE);
        if (inputChannel.wiredInterface.OpenHidDevice(path, 1, 1, 1, 0)) inputChannel.open = 1;
    }
    // Started even if opening failed; the thread then waits and looks again until the channel is
    // open.
    StartInputReportThread();
}

void CKorvaneKeyboardDevice::CloseInputReports() {
    if (!inputChannel.IsOpen()) return;
    // The thread may be waiting in a read on this interface, so it has to end before the interface
    // is closed.
    StopInputReportThread();
    CSingleLock lock(&inputChannel.transportLock, TRUE);
    inputChannel.open = 0;
    inputChannel.wiredInterface.CloseHidDevice();
}

void CKorvaneKeyboardDevice::StartInputReportThread() {
    if (inputThread.HasThread()) StopInputReportThread();
    if (!inputThread.Prepare(this)) return;
    inputThread.SetName("input " + PidText());
    inputThread.Start([this](WorkerThreadRecord* r) { return InputReportThread(r); });
}

void CKorvaneKeyboardDevice::StopInputReportThread() {
    if (!inputThread.HasThread()) return;
    // The read waits for a report with no time-out: the stop, then an abort of the read, end it.
    CHidDevice& dev = inputChannel.wiredInterface;
    // Signalled before the abort, so that when the read returns, the loop finds the stop and ends.
    // In the opposite order the thread could begin another read without a time limit.
    inputThread.SignalStop();
    SetEvent(dev.GetAbortEvent());
    inputThread.Stop(1000);
    inputThread.Close();
    // An abort that no read took must not end the next one.
    WaitForSingleObject(dev.GetAbortEvent(), 0);
}

DWORD CKorvaneKeyboardDevice::InputReportThread(WorkerThreadRecord* record) {
    constexpr DWORD kClosedWaitMs = 100;
    while (WaitForSingleObject(record->stopEvent, 1) == WAIT_TIMEOUT) {
        if (!inputChannel.IsOpen()) {
            // While the channel is closed it looks again every 100 ms, but a stop ends this wait
            // at once.
            if (WaitForSingleObject(record->stopEvent, kClosedWaitMs) != WAIT_TIMEOUT) break;
            continue;
        }
        CHidDevice& dev = inputChannel.wiredInterface;
        DWORD n = 0;
        // A failed read and an aborted one both go back to the loop condition, which tells whether
        // to stop.
        if (!dev.ReadHidReport(dev.GetInputReportBuffer(), dev.GetCaps().inputReportByteLength, &n, INFINITE))
            continue;
        HidDataEntry* entries = dev.GetInputEntries();
        if (!entries || dev.GetInputEntryCount() == 0) continue;
        // Cleared before unpacking, so a value left from the previous report is not taken for a
        // new one.
        entries[0].isSet = 0;
        UnpackHidReport(dev.GetInputReportBuffer(), n, hid::ReportType::Input, entries, dev.GetInputEntryCount(),
                        dev.GetPreparsedData());
        // Only the first entry is used, and only if this report set it as a value and not as a
        // button.
        if (!entries[0].isSet || entries[0].isButton) continue;
        HandleInputUsage(entries[0].value.value);
    }
    return 0;
}

// Runs on the input thread, so it changes no control itself: keys go to the queue and light
// changes to the UI thread. Usages outside the handled ranges are ignored.
void CKorvaneKeyboardDevice::HandleInputUsage(unsigned u) {
    if (u == kUsageLightChanged) {
        ++lightReadRequests;
        // Control timers belong to the UI thread: ask it to arm the row's timer.
        QMetaObject::invokeMethod(uiContext.get(), [this] { ArmLightReadTimer(); }, Qt::QueuedConnection);
    } else if (u >= 0x500 && u <= 0x5FF) {
        // The range gives the action and the offset gives the key: 0x504 is code 4 with action 1,
        // and 0x604 is code 4 with action 2.
        QueueKeyEvent(static_cast<int>(u - 0x500), 1);
    } else if (u >= 0x600 && u <= 0x6FF) {
        QueueKeyEvent(static_cast<int>(u - 0x600), 2);
    }
}

void CKorvaneKeyboardDevice::ArmLightReadTimer() {
    // The device may have no row when the queued request arrives, and the request is then dropped.
    CDeviceOptionUI* row = GetOwnerOption();
    if (row) row->RequestTimer(CDeviceOptionUI::kTimerLightRead, 100);
}
