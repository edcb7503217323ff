/*
 * Runs one mouse, from its opening to its unplugging, over either a command channel or, in
 * filter-driver mode, three driver handles. Device work is mostly written as steps: the transfer
 * half talks to the device and fills a shared result, and the apply half moves that result into
 * the members and the settings page. A step runs at once through RunHere or waits its turn in
 * deviceQueue. Input threads turn HID reports into messages for messageWindow, whose procedure
 * starts the follow-up work. The profile must be loaded before the page is refreshed, and threads
 * must end before the handles and the window they use.
 */
#include "devices/korvane_mouse_device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "device_io/profile_data.h"
#include "device_io/main_messages.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "devices/device_option.h"
#include "devices/key_table.h"
#include "devices/picture_controls.h"
#include "platform/drivers/filter_device.h"
#include "platform/log/log.h"
#include "platform/win/time.h"

namespace {

using Row = std::array<std::int32_t, 15>;
// Only the first three of the fifteen entries are given; aggregate initialisation sets the other
// twelve to zero.
Row SpeedRow(std::int32_t a, std::int32_t b, std::int32_t c) { return Row{a, b, c}; }

// Factory codes of the 22 logical keys, by which the device key positions are recognised.
constexpr BYTE kDefaultKeyCodes1310[22][3] = {
    {0x10, 0x01, 0x00}, {0x10, 0x02, 0x00}, {0x10, 0x04, 0x00}, {0x13, 0x01, 0x00}, {0x13, 0x02, 0x00},
    {0x13, 0x03, 0x00}, {0xA0, 0x03, 0x00}, {0x16, 0x90, 0x01}, {0x10, 0x10, 0x01}, {0x10, 0x08, 0x01},
    {0xD0, 0x01, 0x00}, {0xD0, 0x02, 0x00}, {0x20, 0x00, 0x5C}, {0x20, 0x00, 0x59}, {0x10, 0x10, 0x00},
    {0x20, 0x00, 0x5D}, {0x20, 0x00, 0x5A}, {0x10, 0x08, 0x00}, {0x20, 0x00, 0x5E}, {0x20, 0x00, 0x5B},
    {0x30, 0x23, 0x02}, {0x00, 0x00, 0x00}};
// The row index is the logical key number, so the order of the rows matters. Both tables hold the
// same 22 codes in different orders: {0x16, 0x90, 0x01} is key 7 in the table above and key 9
// here.
constexpr BYTE kDefaultKeyCodes[22][3] = {
    {0x10, 0x01, 0x00}, {0x10, 0x02, 0x00}, {0x10, 0x04, 0x00}, {0x10, 0x10, 0x00}, {0x10, 0x08, 0x00},
    {0x13, 0x01, 0x00}, {0x13, 0x02, 0x00}, {0x13, 0x03, 0x00}, {0xA0, 0x03, 0x00}, {0x16, 0x90, 0x01},
    {0x10, 0x10, 0x01}, {0x10, 0x08, 0x01}, {0x30, 0x23, 0x02}, {0xD0, 0x01, 0x00}, {0xD0, 0x02, 0x00},
    {0x20, 0x00, 0x59}, {0x20, 0x00, 0x5A}, {0x20, 0x00, 0x5B}, {0x20, 0x00, 0x5C}, {0x20, 0x00, 0x5D},
    {0x20, 0x00, 0x5E}, {0x00, 0x00, 0x00}};

// The count includes the try made by the set-up itself, so 19 are left to the timer after a first
// try that finds no link.
constexpr int kSetupTries = 20;
// How often a pending set-up looks at the channel between two link tries, so that an unplug ends it at once.
constexpr UINT kSetupWatchMs = 20;

bool IsFilterPid(USHORT pid) { return pid == 0x1193 || pid == 0x1204 || pid == 0x1210; }

// The name is appended as it stands, with no separator put between it and the folder.
std::string UserFile(const char* name) { return std::string(CKorvaneUSBDevice::GetUserDataFolder().GetData()) + name; }

}  // namespace

DUI_IMPLEMENT_DYNCREATE(CKorvaneMouseDevice)

CKorvaneMouseDevice::CKorvaneMouseDevice() {
    kind = kKindMouse;
    ResetLedLevels();
    ledQueue[0] = 1;
    effectListCount = 0;
    profile.SetDefaultProfilePath(GetDefaultGamePath().GetData());
    // Light modes 0 to 8 are the built-in effects; 9 and above name the custom lights.
    profile.SetBuiltInLightCount(9);
    // Created here because the retry timer and the posts of the worker threads both need it;
    // PostToUi drops messages while it is null.
    messageWindow = CreateWindowHandle(this);
}

CKorvaneMouseDevice::~CKorvaneMouseDevice() {
    // The queue's units use the port, the injector and the event threads of this class: they end first.
    deviceQueue.Stop();
    stripLists[0].clear();
    stripLists[1].clear();
    StopLightEffectThread();
    StopInputThread(kKindMouse);
    StopInputThread(kKindReceiver);
    StopMouseFilterThread();
    StopKeyboardFilterThread();
    StopHidFilterThread();
    StopMacroPlayThread();
    // The handles go only after the queue and the threads have ended, since a driver call still
    // running would otherwise use a closed handle.
    CloseDriverHandles();
    // The window goes last: until they are joined above, the input threads can still post to it.
    if (messageWindow) DestroyWindowHandle(messageWindow);
    messageWindow = nullptr;
}

// A new open gets new driver handles; the old ones are let go first.
void CKorvaneMouseDevice::CloseDriverHandles() {
    // A handle can be null (never opened or already let go) or INVALID_HANDLE_VALUE (a failed open
    // is stored as it is), so both are tested before closing.
    for (HANDLE h : {sensorPort.GetHandle(), injector.GetMouseFilterHandle(), injector.GetKeyboardFilterHandle()})
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // Setting the handles to null makes a second call harmless, which matters because an unplug, a
    // new open and the destructor each come through here.
    sensorPort.SetHandle(nullptr);
    injector.SetMouseFilterHandle(nullptr);
    injector.SetKeyboardFilterHandle(nullptr);
}

// ---------------------------------------------------------------------------------------------
int CKorvaneMouseDevice::BindKeyControls() {
    BuildKeyControls();
    if (filterDriverMode) injector.LoadInjector();
    return 1;
}

// Walks two levels, the layout's select panels and their key buttons, and files each button by its
// name: the prefix chooses the list and the number chooses the slot. A key_ or light_ number
// outside its array is ignored. Without a manager or the layout nothing is bound and the speed
// table is not loaded.
void CKorvaneMouseDevice::BuildKeyControls() {
    if (ForgetKeyControlsWithoutPage()) return;
    CPaintManagerUI* pm = GetManager();
    auto* layout = pm ? static_cast<CContainerUI*>(pm->FindSubControlByName(this, "mouse_device_seting_layout")) : nullptr;
    if (!layout) return;
    const int previewOn = filterDriverMode ? 0 : 1;
    for (int i = 0; i < layout->GetCount(); ++i) {
        CControlUI* child = layout->GetItemAt(i);
        if (!child || std::strcmp(child->GetClass(), "SelectPanel") != 0) continue;
        auto* panel = static_cast<CSelectPanelUI*>(child);
        for (int j = 0; j < panel->GetCount(); ++j) {
            CControlUI* c = panel->GetItemAt(j);
            if (!c || std::strcmp(c->GetClass(), "DeviceKeyButton") != 0) continue;
            auto* button = static_cast<CDeviceKeyButtonUI*>(c);
            std::string prefix;
            int n = 0;
            if (SplitIndexedName(button->GetName().GetData(), prefix, n) && n >= 0) {
                const auto un = static_cast<std::size_t>(n);
                if (StrEqNoCase(prefix.c_str(), "key_") && un < keyControls.size()) {
                    keyControls[un] = button;
                } else if (StrEqNoCase(prefix.c_str(), "light_") && un < ledControls.size()) {
                    ledControls[un] = button;
                    button->SetLedPreview(0xFFFFFF, 255, previewOn);
                } else if (StrEqNoCase(prefix.c_str(), "light_0_") || StrEqNoCase(prefix.c_str(), "light_1_")) {
                    // The text "light_" is six characters long, so index 6 is the strip digit:
                    // light_1_4 belongs to strip 1, slot 4.
                    const int s = prefix[6] == '0' ? 0 : 1;
                    // A number inside the list replaces its slot, which lets a rebuilt page take
                    // over the old entries. A number past the end is appended at the next free
                    // index, so index and number agree only when the page lists a strip's buttons
                    // in rising order from 0.
                    if (un < stripLists[s].size()) stripLists[s][un] = button;
                    else stripLists[s].push_back(button);
                    if (!stripPanels[s]) stripPanels[s] = panel;
                    button->SetLedPreview(0xFFFFFF, 255, previewOn);
                }
            }
            // The user data can give a button a second role: one named key_3 with user data
            // light_5 is stored both as key 3 and as light 5.
            if (SplitIndexedName(button->GetUserData().GetData(), prefix, n) && n >= 0 &&
                StrEqNoCase(prefix.c_str(), "light_") && static_cast<std::size_t>(n) < ledControls.size()) {
                ledControls[static_cast<std::size_t>(n)] = button;
                button->SetLedPreview(0xFFFFFF, 255, previewOn);
            }
            if (StrEqNoCase(button->GetToolTip().GetData(), "logo")) {
                logoControl = button;
                button->SetIsChangerColor(!filterDriverMode);
            }
        }
        // The first select panel found is kept, whether or not it holds key buttons.
        if (!selectPanel) selectPanel = panel;
    }
    LoadSpeedTable();
}

// Builds nine rows: six chosen by the product id, then three equal ones. A product id of 0 has its
// own set, and ids not named here take the last set.
void CKorvaneMouseDevice::LoadSpeedTable() {
    const USHORT pid = Pid();
    std::vector<Row> rows;
    if (pid == 0x1310 || pid == 0x1252)
        rows = {SpeedRow(9, 6, 3), SpeedRow(9, 6, 3), SpeedRow(9, 6, 3), SpeedRow(21, 14, 7), SpeedRow(18, 12, 6),
                SpeedRow(12, 9, 6)};
    else if (pid == 0)
        rows = {SpeedRow(5, 3, 2), SpeedRow(3, 2, 1), SpeedRow(6, 4, 2), SpeedRow(21, 14, 7), SpeedRow(5, 4, 3),
                SpeedRow(7, 5, 3)};
    else
        rows = {SpeedRow(9, 6, 3), SpeedRow(9, 6, 3), SpeedRow(9, 6, 3), SpeedRow(21, 14, 7), SpeedRow(9, 6, 3),
                SpeedRow(12, 9, 6)};
    for (int i = 0; i < 3; ++i) rows.push_back(SpeedRow(21, 14, 7));
    // Rows loaded first stay in force: only rows 0 to 8 are read.
    for (const Row& r : rows) speedTable.emplace_back(r.begin(), r.end());
}

void CKorvaneMouseDevice::SetFilterDriverMode(int on) {
    CKorvaneUSBDevice::SetFilterDriverMode(on);
    // Set after the base class has run, so that this class's stage count is the one that remains.
    stageCount = kMouseStageCount;
}

// Wired, or a channel that is closed, is no link that stands.
DeviceStep CKorvaneMouseDevice::LinkStep() {
    // The tests stop at the first failure, so a closed or wired channel is never asked for its
    // link. The lambda refers to the channel alone and writes no member.
    CDeviceCommandChannel& ch = commandChannel;
    return {[&ch] { return ch.IsOpen() && ch.wireless.load() && ch.QueryWirelessLink() > 0 ? 1 : 0; }, {}};
}

// ---------------------------------------------------------------------------------------------
// The message window: what the worker threads ask of the UI thread arrives here.
LRESULT CKorvaneMouseDevice::WindowProc(HWND, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case kMouseMsgLightRead:
        if (CDeviceOptionUI* row = GetOwnerOption()) row->RequestTimer(CDeviceOptionUI::kTimerLightRead, 50);
        return 0;
    case kMouseMsgVendorEvent: OnVendorInputEvent(static_cast<std::uint16_t>(wParam)); return 0;
    case kMouseMsgSensorStage: TakeSensorStage(static_cast<BYTE>(wParam)); return 0;
    case kMouseMsgTwentyFourG:
        // The information is read through the queue instead of inside this handler, and the main
        // window gets byte 7 only when the work was not dropped.
        deviceQueue.Enqueue(Work("info", DeviceInfoStep(), [this](const DeviceWorkResult& r) {
            if (r.dropped) return;
            if (mainWindow) SendMessage(mainWindow, UWM_24G_LIGHT_MODE_MSG, deviceInfo[7], 0);
        }));
        return 0;
    case WM_TIMER:
        if (wParam == kMouseTimerSetupRetry) SetupRetryTick();
        return 0;
    default: return 0;
    }
}

// Posting returns at once. A worker that used SendMessage here could wait for the UI thread while
// that thread waits in StopInputThread for the worker to end.
void CKorvaneMouseDevice::PostToUi(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (messageWindow) PostMessage(messageWindow, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
void CKorvaneMouseDevice::OnDeviceOpened() {
    // The open comes first because the status step uses what it leaves behind: the loaded report
    // rate and the justOpened flag.
    RunHere(OpenStep());
    ReadDeviceStatus();
}

void CKorvaneMouseDevice::OnDeviceGone() {
    CKorvaneUSBDevice::OnDeviceGone();
    if (!filterDriverMode) return;
    // The macro thread ends at once, ahead of the driver work queued below; the apply half of
    // OpenDriversStep starts it again at the next open.
    StopMacroPlayThread();
    // The event threads and the driver handles belong to the driver calls: they end after those in flight.
    QueueDriverCalls("", [this](CSensorRegisterPort&, CInputInjector&) {
        StopMouseFilterThread();
        StopKeyboardFilterThread();
        StopHidFilterThread();
        CloseDriverHandles();
        return 1;
    });
}

// The open: a filter-driver mouse's drivers at once, then the set-up's reads, then what the page and the
// main window do with them. The status read that follows is the caller's (OpenReadsStatus).
DeviceStep CKorvaneMouseDevice::OpenStep() {
    // All three steps are built before the first one runs, so SetupStep makes its checks of the
    // channel and the mode here, not after the drivers have been opened.
    DeviceStep drivers = filterDriverMode ? OpenDriversStep() : DeviceStep{};
    DeviceStep setup = SetupStep(true);
    DeviceStep rest{{}, [this] {
                        // The profile is loaded first, because the page is filled from dpiStages
                        // and systemSettings, which LoadUserConfig sets.
                        LoadUserConfig();
                        RefreshSettingsPage();
                        StartLightEffectThread();
                        commandChannel.SetOwnerWindow(mainWindow);
                        // Passed on to the first power display after the open, which then clears
                        // it.
                        justOpened = 1;
                        if (mainWindow) SendMessage(mainWindow, UWM_APPLY_GAMEMODE_MSG, static_cast<WPARAM>(deviceIndex), 0);
                    }};
    return Sequence({std::move(drivers), std::move(setup), std::move(rest)});
}

// Opening a driver is a call to it like any other: it runs where the driver calls run.
DeviceStep CKorvaneMouseDevice::OpenDriversStep() {
    // Replaced whole, as every file of the user folder: a reader never finds it half written.
    if (!CJsonFile::SaveText(UserFile("7604device.config"), std::to_string(Pid()) + "\r\n"))
        PYR_LOG_WARNING("mouse: 7604device.config could not be written");
    // No byte equals -1, so the first stage read after the open is held back only if it matches
    // the stage already applied.
    lastReportedStage = -1;
    checkedStage = kStageUnchecked;
    // Carries the result of each open from the driver call to the apply half. The call itself
    // returns 1 even when an open failed, so these flags are the only sign of it.
    auto failed = std::make_shared<std::array<bool, 3>>();
    DeviceStep step = DriverStep([this, failed](CSensorRegisterPort& port, CInputInjector& in) {
        // The old handles are closed inside the driver call, in turn with the other queued calls,
        // so none of those loses its handle halfway.
        CloseDriverHandles();
        const HANDLE hid = OpenFilterDevice(drivers::kHidFilterName);
        port.SetHandle(hid);
        const HANDLE mouse = OpenFilterDevice(drivers::kMouseFilterName);
        in.SetMouseFilterHandle(mouse);
        const HANDLE keyboard = OpenFilterDevice(drivers::kKeyboardFilterName);
        in.SetKeyboardFilterHandle(keyboard);
        *failed = {hid == INVALID_HANDLE_VALUE, mouse == INVALID_HANDLE_VALUE, keyboard == INVALID_HANDLE_VALUE};
        // The sensor calls come after SetHandle because they go through the port, which has to
        // hold the new handle by then.
        port.InitSensor();
        port.SetReg8Top2(2);
        return 1;
    });
    step.apply = [this, failed] {
        if ((*failed)[0]) AfxMessageBox("打开固件失败，请查看是否已经插上设备或安装驱动!");
        if ((*failed)[1]) AfxMessageBox("打开鼠标失败，请查看是否已经插上设备或安装驱动!");
        if ((*failed)[2]) AfxMessageBox("打开键盘失败，请查看是否已经插上设备或安装驱动!");
        // Started here, after the driver call has stored the injector's new handles, and also when
        // some of the opens failed.
        StartMacroPlayThread();
    };
    return step;
}

// The port and the injector are handed over when the call runs, not when it is queued, so it sees
// the handles of that moment. The step holds this object's pointer, which is why the destructor
// stops the queue first.
DeviceStep CKorvaneMouseDevice::DriverStep(DriverCalls calls) {
    return {[this, calls = std::move(calls)] { return calls(sensorPort, injector); }, {}};
}

// Only the transfer half is taken, which loses nothing because DriverStep leaves the apply half
// empty. The done callback gets the value the calls returned and is not run for dropped work; an
// empty one is allowed.
void CKorvaneMouseDevice::QueueDriverCalls(std::string key, DriverCalls calls, std::function<void(int)> done) {
    DeviceWork work{std::move(key), DriverStep(std::move(calls)).transfer, {}};
    if (done)
        work.done = [done = std::move(done)](const DeviceWorkResult& r) {
            if (!r.dropped) done(r.value);
        };
    deviceQueue.Enqueue(std::move(work));
}

// The first game's file takes the wireless light byte, and only when it is a profile file that loads:
// a file that is missing or broken is never replaced by a null document. The byte is a switch: anything
// but 0 or 1 is a device's fault and is not stored.
void CKorvaneMouseDevice::SaveTwentyFourGLight(BYTE value) {
    if (value > 1) {
        PYR_LOG_WARNING("mouse: its wireless light byte %d is out of range: not stored", value);
        return;
    }
    // The list of game modes serves as a gate: when it does not load, the game file is not even
    // opened.
    if (CJsonFile::Load(UserFile("brenx_gm.config")).isNull()) return;
    const std::string target = UserFile("Default_Game1.json");
    Json::Value root = CJsonFile::Load(target);
    if (root.isNull() || !root.isObject()) return;
    // Only this member changes; the rest of the loaded document is written back as it was.
    root["24GLight"] = static_cast<int>(value);
    CJsonFile::Save(target, root);
}

void CKorvaneMouseDevice::ApplyWideKeyTable() {
    // The same count that SetupStep sets for a wired mouse, but without a test of the link, so
    // that choice is the caller's.
    if (deviceInfo[8] == 1) deviceInfo[5] = 30;
}

// The link tries of a wireless mouse never block the window: the first goes with the set-up, the others
// come from the message window's timer, each after the retry period, through the device's queue; the
// set-up goes on when the link answers.
int CKorvaneMouseDevice::ReadDeviceSetup() { return RunHere(SetupStep(true)); }

void CKorvaneMouseDevice::SetupRetryTick() {
    if (!commandChannel.IsOpen() || setupTriesLeft <= 0) {
        // Unplugged (or nothing pending): the tries end at once.
        ::KillTimer(messageWindow, kMouseTimerSetupRetry);
        setupTriesLeft = 0;
        return;
    }
    // The timer ticks more often than tries are due, so most ticks end here. The unsigned
    // difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 32 ms. A try
    // still under way also holds back the next one.
    if (linkTryPending || GetTickCount() - lastTryTick < setupRetryMs) return;
    lastTryTick = GetTickCount();
    // Counted before the answer is known, so the callback can tell from 0 that this was the last
    // try.
    --setupTriesLeft;
    // The try goes through the device's queue; the timer keeps watching the channel meanwhile.
    linkTryPending = true;
    QueueLinkTest([this](bool ready) {
        linkTryPending = false;
        // A failed try keeps the timer running while tries are left. After a successful one,
        // building SetupStep(false) below stops the timer and clears the count before its reads
        // begin, so no further try starts meanwhile.
        if (!ready) {
            if (setupTriesLeft <= 0) ::KillTimer(messageWindow, kMouseTimerSetupRetry);
            return;
        }
        if (!commandChannel.IsOpen()) return;  // unplugged meanwhile: the timer ended the tries
        // The device answered late: the page shows it now, and the game mode that could not reach it at
        // the open is applied again.
        deviceQueue.Enqueue(Work("", SetupStep(false), [this](const DeviceWorkResult& r) {
            // A set-up whose reads failed returns 0 and leaves the page and the game mode alone.
            if (r.dropped || r.value != 1) return;
            LoadUserConfig();
            RefreshSettingsPage();
            if (mainWindow) SendMessage(mainWindow, UWM_APPLY_GAMEMODE_MSG, static_cast<WPARAM>(deviceIndex), 0);
        }));
    });
}

// For a caller that already knows the link is up: the same set-up without the link question, so it
// cannot start a new round of tries.
int CKorvaneMouseDevice::ContinueSetupAfterLink() { return RunHere(SetupStep(false)); }

// Does its work in three places: the checks here when the step is built, the channel reads in the
// transfer, and the changes to members in the apply half. In filter-driver mode everything is done
// while building, because those mice are not asked over the channel.
DeviceStep CKorvaneMouseDevice::SetupStep(bool askLink) {
    ::KillTimer(messageWindow, kMouseTimerSetupRetry);
    // A new set-up replaces a pending one, so the old tries are cancelled even when the channel
    // turns out to be closed.
    setupTriesLeft = 0;
    if (!commandChannel.IsOpen()) return FixedStep(0);
    if (filterDriverMode) {
        const USHORT pid = Pid();
        if (IsFilterPid(pid)) {
            const USHORT top = pid == 0x1210 ? 35 : 20;
            // These ids get fixed values instead of a read. The top of the slider is split into a
            // low and a high byte, 35 becoming 35 and 0, and SetDpiSliderRange joins them again.
            // Other ids keep what deviceInfo already holds.
            deviceInfo[11] = 200;
            deviceInfo[12] = static_cast<BYTE>(top & 0xFF);
            deviceInfo[13] = static_cast<BYTE>(top >> 8);
            deviceInfo[14] = 200;
            deviceInfo[15] = 0;
        }
        SetDpiSliderRange();
        return FixedStep(1);
    }
    // The transfer writes here and not to the members. Both halves share ownership, so the block
    // lives until the last of them is gone.
    struct Read {
        bool linkDown = false;
        DeviceInfoBlock info{};
        bool infoRead = false;
        std::array<BYTE, kMouseKeyTableBytes> table{};
        bool tableRead = false;
    };
    auto read = std::make_shared<Read>();
    // Starts from the present values because the apply half copies the whole block back: bytes
    // that a failed read leaves untouched return unchanged instead of as zeros.
    read->info = deviceInfo;
    CDeviceCommandChannel& ch = commandChannel;
    const bool wireless = IsWireless();
    DeviceStep step;
    step.transfer = [&ch, read, wireless, askLink] {
        // Asked before the session begins, so this way out has no session to end. A wired mouse
        // skips the question.
        if (wireless && askLink && ch.QueryWirelessLink() <= 0) {
            read->linkDown = true;
            return 0;
        }
        // Each way out below this point calls EndSession; a new early return must do so too.
        ch.BeginSession();
        read->infoRead = ch.ReadDeviceInfo(read->info.data()) == 1;
        // A wired mouse whose information byte 8 is 1 has 30 keys, whatever byte 5 says.
        if (!wireless && read->info[8] == 1) read->info[5] = 30;
        if (!read->infoRead) {
            ch.EndSession(1);
            return 0;
        }
        // The count comes from the device and is held to what the table can store. With 30 keys of
        // three bytes each, 90 bytes are requested.
        const int keys = std::min<int>(read->info[5], kMouseKeyTableBytes / 3);
        // The size has to be set before the table is read; a failure of either one ends the read.
        if (ch.SetDataSize(static_cast<USHORT>(3 * keys)) != 1 || ch.ReadKeyTable(read->table.data()) != 1) {
            ch.EndSession(1);
            return 0;
        }
        read->tableRead = true;
        ch.EndSession(1);
        return 1;
    };
    step.apply = [this, read, wireless] {
        if (read->linkDown) {
            // The try just made counts as the first of 20, so 19 remain. The timer then runs at
            // the shorter of the watch period and the retry period, so that a closed channel is
            // noticed between tries.
            setupTriesLeft = kSetupTries - 1;
            lastTryTick = GetTickCount();
            ::SetTimer(messageWindow, kMouseTimerSetupRetry, std::min(kSetupWatchMs, setupRetryMs));
            return;
        }
        // The information is taken over even when the key table could not be read; the old table
        // and position map then stay in place.
        deviceInfo = read->info;
        // The wireless light byte is stored for a wireless link, and for two product ids when
        // wired too, but only from an information read that succeeded.
        if (read->infoRead && (wireless || Pid() == 0x1253 || Pid() == 0x1288)) SaveTwentyFourGLight(deviceInfo[7]);
        if (!read->tableRead) return;
        deviceKeyTable = read->table;
        // Needs both the new deviceInfo, for the key count, and the new deviceKeyTable, so it
        // follows the two assignments.
        BuildKeyPositionMap();
        SetDpiSliderRange();
    };
    return step;
}

void CKorvaneMouseDevice::SetDpiSliderRange() {
    // In filter-driver mode the top is joined from two bytes, low byte first: 0x2C and 0x01 would
    // give 300. Other mice use a fixed 35.
    const int top = filterDriverMode ? (deviceInfo[12] | deviceInfo[13] << 8) : 35;
    for (int n = 0; n < stageCount; ++n)
        if (auto* slider = Sub<CSliderUI>("DPI_slider_", n)) {
            slider->SetMinValue(0);
            slider->SetMaxValue(top);
        }
}

void CKorvaneMouseDevice::BuildKeyPositionMap() {
    const int k = key_table::BoundedKeyCount(deviceInfo[5]);
    // The positions are cleared first, so that a key found on an earlier read but missing now does
    // not keep its old position.
    for (int i = 0; i < k; ++i) keyPositionMap[i] = kNoKeyPosition;
    const auto& table = Pid() == 0x1310 ? kDefaultKeyCodes1310 : kDefaultKeyCodes;
    std::array<key_table::Code, 22> defaults{};
    for (int j = 0; j < 22; ++j) defaults[j] = {table[j][0], table[j][1], table[j][2]};
    const std::vector<int> found = key_table::MatchPositions(deviceKeyTable, k, defaults, kNoKeyPosition);
    // The index of the result is the logical key and its value the device position: found[5] == 7
    // means that logical key 5 sits at position 7.
    for (std::size_t j = 0; j < found.size(); ++j)
        if (found[j] != kNoKeyPosition) keyPositionMap[static_cast<int>(j)] = found[j];
}

// Uses find and not the index operator, which would add an entry for an unknown key. A key that is
// not in the map gives -1, while one that was looked for in vain gives the stored kNoKeyPosition.
int CKorvaneMouseDevice::KeyPosition(int logicalKey) const {
    auto it = keyPositionMap.find(logicalKey);
    return it == keyPositionMap.end() ? -1 : it->second;
}

// The link matters as well as the id: 0x1275 and 0x1310 use 128 when wired but 512 when wireless,
// while the other ids listed use 128 either way.
int CKorvaneMouseDevice::KeyTableStride() const {
    const USHORT p = Pid();
    if (IsWireless()) return (p == 0x1215 || p == 0x1252 || p == 0x1253 || p == 0x1270 || p == 0x1288) ? 128 : 512;
    return (p == 0x1215 || p == 0x1252 || p == 0x1253 || p == 0x1270 || p == 0x1275 || p == 0x1288 || p == 0x1310)
               ? 128
               : 512;
}

// ---------------------------------------------------------------------------------------------
void CKorvaneMouseDevice::SetProfilePaths() {
    // A name that fails the check leaves its path as it was, so the profile goes on using the file
    // set before. The two names are checked independently.
    const std::string folder = GetUserDataFolder().GetData();
    // A profile name becomes a file name only as a safe token.
    if (IsSafeFileToken(profileName.GetData())) profile.SetProfilePath(folder + profileName.GetData() + ".json");
    if (IsSafeFileToken(configName.GetData())) profile.SetConfigPath(folder + configName.GetData() + ".config");
}

void CKorvaneMouseDevice::SaveProfile() { profile.Save(); }

// Keeps the working copy and the profile equal. SaveProfile is not called here, so that step is
// left to the caller.
void CKorvaneMouseDevice::SetDpiStages(const std::vector<DpiStageRecord>& stages) {
    dpiStages = stages;
    profile.SetDpiStages(stages);
}

// The DPI codes are worked out anew for each record of the returned copy; the records held by the
// profile are not changed.
std::vector<DpiStageRecord> CKorvaneMouseDevice::StoredDpiStages() {
    std::vector<DpiStageRecord> stages = profile.GetDpiStages();
    for (DpiStageRecord& r : stages) r = WithStageDpiCodes(r);
    return stages;
}

void CKorvaneMouseDevice::SetSystemSettings(const MouseSystemSettings& settings) {
    systemSettings = settings;
    profile.SetSystemStages(settings);
}

// The order matters: the paths decide which file is loaded, and each later line takes its values
// from the profile that was just loaded.
int CKorvaneMouseDevice::LoadUserConfig() {
    SetProfilePaths();
    profile.LoadDevice(profile.GetProfilePath());
    keyList = profile.GetKeyList();
    LoadFromProfile();
    dpiStages = StoredDpiStages();
    systemSettings = profile.GetSystemStages();
    return 1;
}

// Each byte is loaded on its own, so the nine belong together only if nothing writes the record
// meanwhile.
std::array<BYTE, 9> CKorvaneMouseDevice::GetLightRecord() const {
    std::array<BYTE, 9> r{};
    for (int i = 0; i < 9; ++i) r[i] = lightRecord[i].load();
    return r;
}

void CKorvaneMouseDevice::SetLightRecordMode(BYTE mode, BYTE speed) {
    lightRecord[1] = mode;
    lightRecord[3] = speed;
    // The thread is woken after both bytes are stored, so the step this causes finds the new mode
    // together with its speed.
    WakeLightThread();
}

int CKorvaneMouseDevice::LoadFromProfile() {
    // Taken before the record is overwritten below, since the comparison needs the mode that was
    // running.
    const BYTE oldMode = lightRecord[1];
    const DeviceLightState s = profile.GetLightInfo();
    SetLightState(s);
    const BYTE bytes[8] = {s.mode, s.brightness, s.speed, s.direction, s.multiColor, s.red, s.green, s.blue};
    // Bytes 1 to 8 are replaced, mode first and blue last; byte 0 is not touched.
    for (int i = 0; i < 8; ++i) lightRecord[i + 1] = bytes[i];
    // Loading the same mode again keeps the LED levels, so a running effect is not thrown back to
    // its start.
    if (s.mode != oldMode) {
        ResetLedLevels();
        ledQueue[0] = 1;
    }
    {
        std::vector<DeviceLightState> list = profile.GetLightList();
        // The new records and their first three steps stay under one lock, so another holder of
        // areaLock never finds them replaced but not yet stepped.
        CSingleLock lock(&areaLock, TRUE);
        areaRecords = list;
        AreaStepBreathing(areaRecords, true);
        AreaStepFlash(areaRecords, true);
        AreaStepSpectrum(areaRecords, true);
    }
    profile.LoadConfig(profile.GetConfigPath());
    // Loaded before the lock is taken, so that effectListLock is held only for the exchange.
    std::vector<LightEffectStep> steps = profile.LoadLightEffect();
    {
        CSingleLock lock(&effectListLock, TRUE);
        effectList = std::move(steps);
        effectListCount = static_cast<int>(effectList.size());
        // The old position could lie beyond the end of a shorter new list, so it returns to 0
        // under the same lock.
        effectListPosition = 0;
    }
    WakeLightThread();  // the light record and the areas are read by its next step
    return 1;
}

// Restores the factory element into the user's profile only: the factory files themselves are never
// written, also when the game-mode list of the filter-driver mice is missing.
void CKorvaneMouseDevice::ResetToDefault() {
    std::string path = filterDriverMode ? GetDefault7604GamePath().GetData() : GetDefaultGamePath().GetData();
    SetProfilePaths();
    const std::string userPath = profile.GetProfilePath();
    // The factory element, stored into the user's profile file of the current game mode.
    const Json::Value element = CJsonFile::Load(path).get("Device", Json::Value()).get(
        static_cast<Json::ArrayIndex>(std::max(profile.GetDeviceIndex(), 0)), Json::Value());
    // Without a factory element or a user path nothing is stored, and the load below brings back
    // what the user file already holds.
    if (element.isObject() && !userPath.empty()) profile.SaveDevice(element, userPath);
    // From here the order is that of LoadUserConfig, so the members match the restored file before
    // it is saved and shown.
    profile.LoadDevice(userPath);
    keyList = profile.GetKeyList();
    LoadFromProfile();
    dpiStages = StoredDpiStages();
    systemSettings = profile.GetSystemStages();
    SaveProfile();

    if (!CJsonFile::Load(UserFile("brenx_gm_7604.config")).isNull() && IsSafeFileToken(profileName.GetData())) {
        const std::string gamePath = UserFile((std::string(profileName.GetData()) + ".json").c_str());
        // Held from the load to the save, so that another holder cannot change the file in between
        // and have its change overwritten.
        const auto held = HoldProfileFiles();
        Json::Value root = CJsonFile::Load(gamePath);
        const char* list = nullptr;
        // The values for the three list entries: 0x1193 gets 10, 9, 7 and the other two ids get 8,
        // 9, 7. For an id not named here the list stays null and the file is left alone.
        int values[3] = {8, 9, 7};
        if (Pid() == 0x1210) list = "KeyValueList1";
        else if (Pid() == 0x1193) list = "KeyValueList", values[0] = 10;
        else if (Pid() == 0x1204) list = "KeyValueList2";
        if (root.isObject() && list) {
            // Indexing a JSON value creates what is missing, so the list and its entries need not
            // exist yet. Only "value" is set in each entry.
            for (Json::ArrayIndex j = 0; j < 3; ++j) root[list][j]["value"] = values[j];
            CJsonFile::Save(gamePath, root);
        }
    }
    RefreshSettingsPage();
}

void CKorvaneMouseDevice::RefreshSettingsPage() {
    LoadMacroAndLightNames();
    RefreshKeyAssignmentList();
    // The sensor is written only in filter-driver mode with sensorSync at 1; otherwise this only
    // refreshes the page.
    const bool sync = filterDriverMode && sensorSync == 1;
    // Limited by both counts, so a profile with fewer stages than the page is not read past its
    // end. With no stages it is 0 and the loops below do nothing.
    const int n = std::min<int>(stageCount, static_cast<int>(dpiStages.size()));
    // Becomes the first disabled stage, or the last stage when all are enabled: enabled, enabled,
    // disabled, enabled gives 2.
    int filterStage = n - 1;
    for (int s = 0; s < n; ++s)
        if (!dpiStages[s].enabled) {
            filterStage = s;
            break;
        }
    std::vector<std::pair<int, int>> sensorStages;  // colour index and level code per stage
    for (int s = 0; s < n; ++s) {
        const DpiStageRecord& r = dpiStages[static_cast<std::size_t>(s)];
        // In filter-driver mode the enabled state is passed on only while syncing, and only for
        // the one stage picked above.
        if (!filterDriverMode) SetDpiStageEnabled(s, r.enabled);
        else if (sync && s == filterStage) SetDpiStageEnabled(s, r.enabled);
        SetDpiStageValue(s, r.dpiX);
        // Packs the colour with full opacity: red 255, green 128, blue 0 gives 0xFFFF8000.
        SetDpiButtonColor(s, 0xFF000000u | DWORD(r.red) << 16 | DWORD(r.green) << 8 | r.blue);
        // The level code for the sensor is capped at 20 while the page keeps the full value: a
        // stage of 35 shows 35 and is sent as 20.
        if (sync) sensorStages.emplace_back(r.xy, r.dpiX > 20 ? 20 : r.dpiX);
    }
    SetPointerSpeed(systemSettings.mouseSpeed);
    SetPointerPrecision(systemSettings.pointerPrecision);
    SetDoubleClickSpeed(systemSettings.doubleClickTime);
    SetScrollSettings(systemSettings.scrollPage, systemSettings.wheelLines);
    SetPollingRateOption(systemSettings.reportRate);
    if (sync) {
        // The values are copied into the call because it runs later, when the local list is gone
        // and the settings may have changed. Its result is that of the light mode write alone.
        QueueDriverCalls("", [sensorStages, rate = systemSettings.reportRate, mode = GetLightState().mode](
                                 CSensorRegisterPort& port, CInputInjector& in) {
            for (std::size_t s = 0; s < sensorStages.size(); ++s) {
                const int stage = static_cast<int>(s);
                port.SetLevelHighNibble(stage, sensorStages[s].first);
                port.SetLevelValue(stage, sensorStages[s].second);
            }
            in.WriteScalePreset(rate);
            return port.SetLightMode(mode);
        });
        // Set when the call is queued, so that TakeSensorStage treats this stage as known and does
        // not report it as a change made on the mouse.
        lastAppliedStage = profile.GetActiveStage();
    }
}

void CKorvaneMouseDevice::LoadMacroAndLightNames() {
    const auto e = static_cast<Json::ArrayIndex>(std::max(profile.GetDeviceIndex(), 0));
    // Cleared before the file is read, so a missing macro file leaves no names. The light name
    // lists below behave differently.
    macroNames.clear();
    const Json::Value macros = CJsonFile::Load(UserFile("brenx_macro.config"));
    // The document is const, so asking for a missing member gives a null value and inserts
    // nothing.
    const Json::Value& info = macros.isObject() ? macros["MacroInfo"] : Json::Value::nullSingleton();
    if (info.isArray())
        for (const Json::Value& m : info)
            macroNames.emplace_back(Utf8ToDuiString(JsonString(m, "MacroName")).c_str());
    // Clears the old names only once it has a real array, so a missing or malformed file leaves
    // the previous light names in place.
    auto fill = [](const Json::Value& list, std::vector<CDuiString>& out) {
        if (!list.isArray()) return;
        out.clear();
        for (const Json::Value& v : list) {
            out.emplace_back(Utf8ToDuiString(JsonStringOnly(v, "LightName")).c_str());
        }
    };
    const Json::Value defaults =
        CJsonFile::Load(std::string(GetDefaultDataFolder().GetData()) + "brenx_default_light.json");
    if (defaults.isObject()) {
        const Json::Value& d = defaults["DefaultLightName"];
        // The light names are arrays within an array, the outer one indexed by the device. The
        // size test comes first, so a device without an entry keeps its old names.
        if (d.isArray() && e < d.size()) fill(d[e], builtInLightNames);
        const Json::Value& a = defaults["AreaLightName"];
        if (a.isArray() && e < a.size()) fill(a[e], areaLightNames);
    }
    const Json::Value lights = CJsonFile::Load(UserFile("brenx_light.config"));
    if (lights.isObject()) {
        const Json::Value& l = lights["LightInfo"];
        if (l.isArray() && e < l.size()) fill(l[e], customLightNames);
    }
}

// ---------------------------------------------------------------------------------------------
int CKorvaneMouseDevice::ReadLightSettings() { return LoadOnboardLightSettings(); }

// In filter-driver mode this gives 1 only for a newly reported stage; the other mice run the whole
// settings read over the channel.
int CKorvaneMouseDevice::LoadOnboardLightSettings() {
    if (filterDriverMode) return ReadSensorStage();
    return RunHere(LightReadStep());
}

// Returns 0 both when the read fails and when the stage is already known, so a caller cannot tell
// the two apart.
int CKorvaneMouseDevice::ReadSensorStage() {
    BYTE v = 0;
    if (sensorPort.ReadReg2Low3(&v) != 1) return 0;
    return TakeSensorStage(v);
}

int CKorvaneMouseDevice::TakeSensorStage(BYTE v) {
    // A stage is reported once: until the mouse changes it again, a stage the pages do not apply would
    // otherwise be reported (and every page reloaded) on each check.
    if (v == lastAppliedStage || v == lastReportedStage) return 0;
    // Recorded before the message is sent: SendMessage returns only after the handler has run, and
    // a check made from inside it must find this stage already known.
    lastReportedStage = v;
    lastSettingsBlock[12] = v;
    reportedProfile = 0;
    SetLightSettingsRead(1);
    if (mainWindow)
        SendMessage(mainWindow, UWM_DEVICE_GAMEMODE_CHANGED_MSG, reportedProfile.load(), onboardProfileMode);
    return 1;
}

// The row starts the check of a filter-driver mouse's stage, which the mouse's worker then makes every
// 180 ms by itself for as long as the mouse is open and in filter-driver mode: neither the check nor a
// stage that the window knows wakes the window, only a new stage does.
void CKorvaneMouseDevice::QueueLightRead() {
    if (!filterDriverMode) return CKorvaneUSBDevice::QueueLightRead();
    // One repeat at a time: later calls from the row change nothing while it runs.
    if (deviceQueue.Repeating()) return;
    const HWND window = messageWindow;
    CDeviceCommandChannel& ch = commandChannel;
    const auto read = DriverStep([this, window](CSensorRegisterPort& port, CInputInjector&) {
                          BYTE v = 0;
                          const int r = port.ReadReg2Low3(&v);
                          // The stage is compared here so that a known one does not wake the
                          // window, and again in TakeSensorStage, because two checks can post the
                          // same stage before the window has handled the first.
                          if (r == 1 && v != lastAppliedStage && v != lastReportedStage && window)
                              PostMessage(window, kMouseMsgSensorStage, v, 0);
                          // Updated on every check, known stage or failure included, after any new
                          // stage has been posted.
                          checkedStage = r == 1 ? v : kStageFailed;
                          return r;
                      }).transfer;
    deviceQueue.Repeat(kSensorStageCheckMs, [this, &ch, read] {
        if (!ch.IsOpen()) return false;
        read();
        return true;
    });
}

DeviceStep CKorvaneMouseDevice::LightReadStep() {
    if (filterDriverMode) {
        // Marks that nothing was read. Any byte is 0 or more, so stage 0 still counts as a
        // reading.
        auto stage = std::make_shared<int>(-1);
        DeviceStep step = DriverStep([stage](CSensorRegisterPort& port, CInputInjector&) {
            BYTE v = 0;
            const int r = port.ReadReg2Low3(&v);
            if (r == 1) *stage = v;
            return r;
        });
        step.apply = [this, stage] {
            if (*stage >= 0) TakeSensorStage(static_cast<BYTE>(*stage));
        };
        return step;
    }
    struct Read {
        MouseSettingsBlock block{};
        BYTE profile = 0;
        bool profileRead = false;
        bool done = false;
    };
    auto read = std::make_shared<Read>();
    CDeviceCommandChannel& ch = commandChannel;
    const bool onboard = onboardProfileMode != 0;
    DeviceStep step;
    step.transfer = [&ch, read, onboard] {
        // With a closed channel nothing is read but the step still counts as done, so the apply
        // half hands on an all-zero block.
        if (ch.IsOpen()) {
            if (ch.wireless.load() && ch.QueryWirelessLink() <= 0) return 0;
            if (onboard) {
                // One byte at address 0 names the active slot. Without onboard profiles this read
                // is skipped and slot 0 is used.
                if (ch.ReadSettings(&read->profile, 1, 0) != 1) return 0;
                // Only a valid slot addresses the memory.
                if (read->profile > 9) return kResultBadProfile;
            }
            read->profileRead = true;
            // Slots lie 128 bytes apart, so slot 3 is read from address 384. The product is formed
            // in unsigned int, and slot 9 gives 1152, which a byte could not hold.
            if (ch.ReadSettings(read->block.data(), 74, 128u * read->profile) != 1) return 0;
        }
        read->done = true;
        return 1;
    };
    step.apply = [this, read] {
        // The slot is taken over even if the settings read after it failed; the light values
        // change only when the whole read was done.
        if (read->profileRead) reportedProfile = read->profile;
        if (read->done) TakeLightBlock(read->block);
    };
    return step;
}

void CKorvaneMouseDevice::TakeLightBlock(MouseSettingsBlock block) {
    block[0] = reportedProfile;
    block[9] = 0;
    // Stored before the translation below, so this copy keeps the device's own mode and speed
    // bytes.
    lastSettingsBlock = block;
    BYTE mode = block[1];
    // Two device modes have other numbers in the program: 7 becomes 1 and 6 becomes 2. The rest
    // keep theirs.
    if (mode == 7) mode = 1;
    else if (mode == 6) mode = 2;
    lightRecord[1] = mode;
    lightRecord[2] = block[2];
    // The device counts speed the other way round: its 0 becomes 2, 1 stays 1 and 2 becomes 0.
    // This holds for device values from 0 to 2.
    lightRecord[3] = static_cast<BYTE>(2 - block[3]);
    for (int i = 4; i <= 8; ++i) lightRecord[i] = block[i];
    // Starts from the current state, so that any field not set below keeps its value.
    DeviceLightState s = GetLightState();
    s.mode = lightRecord[1];
    s.brightness = lightRecord[2];
    s.speed = lightRecord[3];
    s.direction = lightRecord[4];
    s.multiColor = lightRecord[5];
    s.red = lightRecord[6];
    s.green = lightRecord[7];
    s.blue = lightRecord[8];
    SetLightState(s);
    // Set before the message, because the main window's handler runs before SendMessage returns.
    SetLightSettingsRead(1);
    if (mainWindow)
        SendMessage(mainWindow, UWM_DEVICE_GAMEMODE_CHANGED_MSG, reportedProfile.load(), onboardProfileMode);
}

void CKorvaneMouseDevice::ReadDeviceStatus() { RefreshPowerStatus(); }

void CKorvaneMouseDevice::RefreshPowerStatus() { RunHere(StatusReadStep()); }

DeviceStep CKorvaneMouseDevice::StatusReadStep() {
    // The filter-driver mice answer no command: asking would only wait out two time-outs.
    if (!commandChannel.IsOpen() || filterDriverMode) return FixedStep(0);
    const bool wireless = IsWireless();
    if (wireless && statusPollPaused) return FixedStep(0);
    if (!wireless) {
        // The counterpart of the change in the apply half: option 3, shown in place of a saved
        // rate of 4 while wireless, goes back to 4 when wired.
        if (systemSettings.reportRate == 4 && GetPollingRateOption() == 3) SetPollingRateOption(4);
        SetPollingOptionVisible(4, 1);
    }
    // Read while the step is built, so that the transfer does not have to touch the window.
    const bool iconic = mainWindow && IsIconic(mainWindow);
    struct Read {
        bool linked = false;
        BYTE status[6] = {};
        bool statusRead = false;
        DeviceInfoBlock info{};
        bool infoRead = false;
    };
    auto read = std::make_shared<Read>();
    CDeviceCommandChannel& ch = commandChannel;
    DeviceStep step;
    step.transfer = [&ch, read, wireless, iconic] {
        if (wireless && ch.QueryWirelessLink() <= 0) return 0;
        // Noted before the status is read, so the rate options are still adjusted when the window
        // is minimised or the status read fails.
        read->linked = true;
        if (iconic) return 0;
        if (ch.ReadStatus(read->status, 6, 0) != 1) return 0;
        read->statusRead = true;
        // A failed information read does not fail the step: the status is still shown and
        // deviceInfo keeps its last contents.
        read->infoRead = ch.ReadDeviceInfo(read->info.data()) == 1;
        return 1;
    };
    step.apply = [this, read, wireless] {
        if (wireless && read->linked && (Pid() == 0x1253 || Pid() == 0x1288)) {
            // For these two ids rate 4 is hidden while wireless. A saved 4 is shown as option 3,
            // but systemSettings keeps the 4, which is what lets a wired link bring it back.
            if (systemSettings.reportRate == 4 && GetPollingRateOption() == 4) SetPollingRateOption(3);
            SetPollingOptionVisible(4, 0);
        }
        if (!read->statusRead) return;
        if (read->infoRead) deviceInfo = read->info;
        if (wireless && mainWindow) SendMessage(mainWindow, UWM_24G_LIGHT_MODE_MSG, deviceInfo[7], 0);
        BYTE status[6];
        std::memcpy(status, read->status, sizeof status);
        // Byte 3 of the display copy is replaced by the kind of link, 1 for wireless and 0 for
        // wired, whatever the device sent there.
        status[3] = wireless ? 1 : 0;
        if (powerControl) {
            // The flag is cleared only after it was handed to a power control, so without one it
            // waits for the next status.
            powerControl->ShowPowerStatus(status, 6, justOpened);
            justOpened = 0;
        }
    };
    return step;
}

// ---------------------------------------------------------------------------------------------
// Input reports. The threads block in an abortable read; stopping sets the stop event and aborts the
// read, then joins: nothing is cut off, and no lock is held while a thread waits for its report. The
// threads only read and post: every event is handled on the UI thread, in the order it came.
void CKorvaneMouseDevice::OpenInputReports(const HidInterfaceInfo& row) {
    if (row.kind != kKindMouse && row.kind != kKindReceiver) return;
    const bool wired = row.kind == kKindMouse;
    // The old thread must be gone before its interface is closed and opened again below.
    StopInputThread(row.kind);
    {
        CSingleLock lock(wired ? &inputChannel.transportLock : &inputChannel.inputLock, TRUE);
        CHidDevice& iface = wired ? inputChannel.wiredInterface : inputChannel.wirelessInterface;
        iface.CloseHidDevice();
        const bool ok = iface.OpenHidDevice(row.path, 1, 1, 1, 0);
        // The flag tells the thread whether there is anything to read. The thread is started even
        // when the open failed and then waits on its stop event.
        if (wired) inputChannel.open = ok ? 1 : 0;
        else inputChannel.wireless = ok ? 1 : 0;
    }
    WorkerThreadSlot& slot = wired ? wiredInputThread : receiverInputThread;
    if (!slot.Prepare(this)) return;
    // The kind is copied because the thread can outlive the row, which is only a reference.
    const int k = row.kind;
    slot.SetName((wired ? "input " : "receiver ") + PidText());
    slot.Start([this, k](WorkerThreadRecord* r) { return InputThreadBody(r, k); });
}

void CKorvaneMouseDevice::CloseInputReports(int rowKind) {
    const bool wired = rowKind == kKindMouse;
    if (wired ? !inputChannel.open.load() : (rowKind != kKindReceiver || !inputChannel.wireless.load())) return;
    // Stopped before the lock is taken, so the lock is not held while waiting for the thread to
    // end.
    StopInputThread(rowKind);
    CSingleLock lock(wired ? &inputChannel.transportLock : &inputChannel.inputLock, TRUE);
    if (wired) inputChannel.open = 0;
    else inputChannel.wireless = 0;
    (wired ? inputChannel.wiredInterface : inputChannel.wirelessInterface).CloseHidDevice();
}

void CKorvaneMouseDevice::ReopenInputReports(const HidInterfaceInfo& row) {
    CloseInputReports(row.kind);
    OpenInputReports(row);
}

bool CKorvaneMouseDevice::IsInputThreadRunning(int rowKind) const {
    // Any kind other than the mouse is answered for the receiver's thread.
    return (rowKind == kKindMouse ? wiredInputThread : receiverInputThread).HasThread();
}

void CKorvaneMouseDevice::StopInputThread(int rowKind) {
    WorkerThreadSlot& slot = rowKind == kKindMouse ? wiredInputThread : receiverInputThread;
    if (!slot.HasThread()) return;
    CHidDevice& iface = rowKind == kKindMouse ? inputChannel.wiredInterface : inputChannel.wirelessInterface;
    // The stop event must be set before the read is aborted: a thread released first could see no
    // stop, loop round and block in a new read.
    slot.SignalStop();
    SetEvent(iface.GetAbortEvent());
    slot.Stop(500);
    slot.Close();
    // An abort that no read took must not end the next one.
    WaitForSingleObject(iface.GetAbortEvent(), 0);
}

DWORD CKorvaneMouseDevice::InputThreadBody(WorkerThreadRecord* record, int rowKind) {
    const bool wired = rowKind == kKindMouse;
    CHidDevice& iface = wired ? inputChannel.wiredInterface : inputChannel.wirelessInterface;
    // The loop goes on only after a time-out, so a signalled stop event and a failed wait both end
    // the thread.
    while (WaitForSingleObject(record->stopEvent, 1) == WAIT_TIMEOUT) {
        // A closed interface has nothing to read: the thread sleeps on its stop event meanwhile.
        if (wired ? !inputChannel.open.load() : !inputChannel.wireless.load()) {
            if (WaitForSingleObject(record->stopEvent, kClosedInputWaitMs) != WAIT_TIMEOUT) break;
            continue;
        }
        DWORD n = 0;
        BYTE* buffer = iface.GetInputReportBuffer();
        // The read has no time-out and relies on the abort event to end it. A failed or empty read
        // returns to the stop test above instead of ending the thread.
        if (!buffer || !iface.ReadHidReport(buffer, iface.GetCaps().inputReportByteLength, &n, INFINITE) || n == 0)
            continue;
        HidDataEntry* entries = iface.GetInputEntries();
        const ULONG count = iface.GetInputEntryCount();
        if (!UnpackHidReport(buffer, n, hid::ReportType::Input, entries, count, iface.GetPreparsedData())) continue;
        std::uint32_t code = 0;
        bool found = false;
        // Only the first entry that is set decides the code; later ones in the same report are
        // ignored. A set button without usages leaves the code at 0, which posts nothing.
        for (ULONG i = 0; i < count && !found; ++i) {
            if (!entries[i].isSet) continue;
            if (entries[i].isButton) {
                if (entries[i].button.usages && entries[i].button.maxUsages) code = entries[i].button.usages[0];
            } else {
                code = entries[i].value.value;
            }
            found = true;
        }
        if (!found) continue;
        // Handled alike for both interfaces, and not passed on as a vendor event.
        if (code == 0x401) {
            PostToUi(kMouseMsgLightRead, 0, 0);
            continue;
        }
        if (wired && code == 0x402) PostToUi(kMouseMsgTwentyFourG, 0, 0);
        // For a wired mouse 0x402 is posted twice, as the message above and as a vendor event;
        // from the receiver it is posted as neither. 0x403 is a vendor event on both. The upper
        // limit keeps the code within the 16 bits that the window procedure reads.
        if (code > (wired ? 0x401u : 0x402u) && code <= 0xFFFF) PostToUi(kMouseMsgVendorEvent, code, 0);
    }
    return 0;
}
