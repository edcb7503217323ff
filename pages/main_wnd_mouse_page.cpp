// The host mouse's page ("ms_tab"): five DPI stages, report rate, pointer speed and precision, wheel and
// double click, filled from the shown game mode's profile, saved back, written to the mouse (timer 1021)
// and read back from it.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "device_io/profile_data.h"
#include "device_io/main_messages.h"
#include "app/main_timers.h"
#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "app/program_values.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "cloud/cloud_wnd.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_mouse_pad_device.h"
#include "devset/brenx_mouse_correct_wnd.h"
#include "pages/host_transfers.h"
#include "devset/dpi_color_set_wnd.h"
#include "pages/page_controls.h"
#include "pages/windows_input.h"
#include "platform/log/log.h"
#include "webcam/korvane_webcam_device.h"

using namespace MouseByte;

namespace {
constexpr DWORD kActiveStageColor = 0x99FF00;
constexpr DWORD kOtherStageColor = 0xFFFFFF;
// The stage records a colour can extend a mouse's list to.
constexpr unsigned kMaxDpiColorStages = 16;
}  // namespace

void CMainWnd::ReadMouseProfile(const Json::Value& device) {
    HostDeviceSettings& s = HostSettings();
    ReadMouseElement(device, s.mouse, hostMouseSystem, s.mouseKeyTables[0].data());
    s.mouseLightKnown = 0;
    const int largest = s.mouseDeviceInfo[12] | s.mouseDeviceInfo[13] << 8;
    const int smallest = s.mouseDeviceInfo[14] | s.mouseDeviceInfo[15] << 8;
    // A mouse whose information was never read gives no range; the sliders keep theirs.
    if (largest <= smallest) return;
    for (int k = 0; k < kDpiStageCount; ++k) {
        if (CSliderUI* slider = pages::Slider(m_pm, pages::Indexed("brenx_DPI_slider_", k))) {
            slider->SetMinValue(smallest);
            slider->SetMaxValue(largest);
        }
    }
}

void CMainWnd::ApplyMouseToDesktop() {
    WindowsInputValues& w = HostSettings().windowsInput;
    w.mouseSpeed = static_cast<std::uint8_t>(MouseSpeedToDesktop(hostMouseSystem.MouseSpeed));
    ApplyMouseSpeedThread(nullptr);
    ApplyPointerPrecision(hostMouseSystem.PointerPrecision);
    w.wheelLines = WheelLinesToDesktop(hostMouseSystem.WheelScorlllinse, hostMouseSystem.ScorllPage);
    ApplyWheelLinesThread(nullptr);
    CSliderUI* doubleClick = pages::Slider(m_pm, "brenx_double_click_slider");
    w.doubleClickTime = DoubleClickToDesktop(doubleClick ? doubleClick->GetMaxValue() : HostRange::kDoubleClickMax,
                                             hostMouseSystem.DoubleClickTime);
    ApplyDoubleClickTime(w.doubleClickTime);
}

void CMainWnd::ShowMouseSettings() {
    const MouseSettingsBlock& block = HostSettings().mouse;
    pages::SetSliderValue(m_pm, "brenx_double_click_slider", hostMouseSystem.DoubleClickTime);
    pages::Select(m_pm, pages::Indexed("brenx_polling_rate_option_", block[kReportRate]), true);
    pages::SetSliderValue(m_pm, "brenx_scroll_speed_slider", hostMouseSystem.WheelScorlllinse);
    pages::Select(m_pm, "brenx_scrolls_page_check", hostMouseSystem.ScorllPage != 0);
    pages::SetSliderValue(m_pm, "brenx_pointer_speed_slider", hostMouseSystem.MouseSpeed);
    pages::Select(m_pm, "brenx_pointer_precision_check", hostMouseSystem.PointerPrecision != 0);
    if (IsShownGameModeActive()) ApplyMouseToDesktop();
    const int active = block[kActiveStage];
    for (int k = 0; k < kDpiStageCount; ++k) {
        const DpiStageRecord stage = GetDpiStage(block, k);
        pages::Select(m_pm, pages::Indexed("brenx_DPI_enable_check_", k), stage.enabled != 0);
        if (CControlUI* layout = m_pm.FindControl(pages::Indexed("brenx_DPI_layout_", k).c_str()))
            layout->SetEnabled(stage.enabled != 0);
        if (CControlUI* picture = m_pm.FindControl(pages::Indexed("brenxms_DPIlank_", k).c_str())) {
            picture->SetIsChangerColor(true);
            picture->SetChangerColor(k <= active ? kActiveStageColor : kOtherStageColor);
            picture->SetChangerAlpha(255);
        }
        if (CSliderUI* slider = pages::Slider(m_pm, pages::Indexed("brenx_DPI_slider_", k))) {
            const bool current = k == active;
            slider->SetForeImage(current ? "common/SliderBar_BK3.png" : "common/SliderBar_BK1.png");
            const char* thumb = current ? "common/SliderBar2_Thumb.png" : "common/SliderBar1_Thumb.png";
            slider->SetThumbImage(thumb);
            slider->SetThumbHotImage(thumb);
            slider->SetThumbPushedImage(thumb);
            slider->SetValue(stage.dpiX);
            if (CEditUI* edit = pages::Edit(m_pm, pages::Indexed("brenx_DPI_edit_", k)))
                edit->SetText(std::to_string(slider->GetValue()).c_str());
        }
    }
    LightEffects().SeedMouseMarquee();
}

int CMainWnd::SaveMouseSettings() {
    const int open = mouseChannel.IsOpen() || secondMouseChannel.IsOpen() ? 1 : 0;
    if (!open) return 0;
    const std::string path = PageProfilePath();
    if (path.empty()) return open;
    const auto held = HoldProfileFiles();
    Json::Value doc = CJsonFile::Load(path);
    if (doc.isNull()) return open;
    WriteMouseElement(HostSettings().mouse, HostSettings().mouseLightKnown, hostMouseSystem,
                      JsonWriteAt(JsonWriteArray(doc, "Device"), 1));
    if (!CJsonFile::Save(path, doc)) PYR_LOG_WARNING("mouse page: %s could not be saved", path.c_str());
    return open;
}

void CMainWnd::ArmMouseSettingsWrite() {
    if (HasGameMode() && m_hWnd) ::SetTimer(m_hWnd, TIMER_MOUSE_SETTINGS_WRITE, 10);
}

// The mouse's record write (WriteHostMouseRecord) on its worker, from the block and the last record as the
// UI thread gave them; what it read and merged goes back on the UI thread.
namespace {
struct MouseRecordWrite {
    MouseSettingsBlock block{};
    std::array<BYTE, kMouseRecordSize> lastRecord{};
    int lastRecordProfile = -1;
    int profile = 0;
};

int WriteMouseRecord(CDeviceCommandChannel& cable, CDeviceCommandChannel& receiver, MouseRecordWrite& w) {
    CDeviceCommandChannel* channel = UsableMouseChannel(cable, receiver);
    if (!channel) return kResultNotSent;
    return WriteHostMouseRecord(*channel, w.profile, w.block, w.lastRecord, w.lastRecordProfile) ? kResultAnswered
                                                                                                 : kResultNotWritten;
}
}  // namespace

void CMainWnd::QueueMouseRecordWrite(int profile, const char* what) {
    auto w = std::make_shared<MouseRecordWrite>();
    w->block = HostSettings().mouse;
    w->lastRecord = mouseDeviceRecord;
    w->lastRecordProfile = mouseDeviceRecordProfile;
    w->profile = profile;
    CDeviceCommandChannel& cable = mouseChannel;
    CDeviceCommandChannel& receiver = secondMouseChannel;
    mouseQueue.Enqueue(DeviceWork{"record " + std::to_string(profile),
                                  [&cable, &receiver, w] { return WriteMouseRecord(cable, receiver, *w); },
                                  [this, w, what](const DeviceWorkResult& r) {
        // A record of this profile stood for the device's bytes: it is kept, and those bytes go into the
        // block the pages keep.
        if (w->lastRecordProfile == w->profile) {
            mouseDeviceRecord = w->lastRecord;
            mouseDeviceRecordProfile = w->profile;
            MouseSettingsBlock& block = HostSettings().mouse;
            for (int i = 0; i < static_cast<int>(kMouseRecordSize); ++i)
                if (IsMouseDeviceOwnedByte(i)) block[static_cast<std::size_t>(i)] = w->block[static_cast<std::size_t>(i)];
        }
        ReportDeviceWrite(what, mouseQueue, r);
    }});
}

void CMainWnd::WriteMouseSettingsBlock() {
    if (m_hWnd) ::KillTimer(m_hWnd, TIMER_MOUSE_SETTINGS_WRITE);
    MouseSettingsBlock& block = HostSettings().mouse;
    block[0] = 0;
    block[kColorStep] = 0;
    const int shown = GetShownGameModeIndex();
    if (shown < 0) return;
    if (!mouseChannel.IsOpen() && !secondMouseChannel.IsOpen()) return;
    QueueMouseRecordWrite(shown, "mouse settings");
}

int CMainWnd::ApplyMouseProfile(int gameModeIndex, bool all) { return ApplyHostProfile(false, gameModeIndex, all); }

void CMainWnd::ReadBackMouseKeys(std::function<void()> then) {
    auto read = std::make_shared<KeyTableReadBack>();
    CDeviceCommandChannel& cable = mouseChannel;
    CDeviceCommandChannel& receiver = secondMouseChannel;
    auto transfer = [&cable, &receiver, read] {
        CDeviceCommandChannel* channel = UsableMouseChannel(cable, receiver);
        return channel ? ReadKeyTableBack(*channel, *read) : kResultNotSent;
    };
    mouseQueue.Enqueue(DeviceWork{"", transfer, [this, read, then = std::move(then)](const DeviceWorkResult& r) {
        HostDeviceSettings& s = HostSettings();
        if (read->infoRead) {
            std::memcpy(s.mouseDeviceInfo.data(), read->info.data(), read->info.size());
            if (read->sizeRefused) {
                ShowMessageBox(m_hWnd, nullptr, "message_text_11", dpi, true, 0);
            } else {
                if (read->tableRead)
                    std::memcpy(s.mouseDeviceKeyTable.data(), read->table.data(), static_cast<std::size_t>(read->info[5]) * 3);
                BuildMouseKeyIndexMap();
            }
        }
        if (!r.Reached()) PYR_LOG_WARNING("host mouse: keys not read back: %s", DeviceFailureText(r));
        if (then) then();
    }});
}

// Reads the record of the profile the mouse runs and takes that profile as its game mode. Nothing changes
// when no channel answers or a read fails.
void CMainWnd::ReadBackMouseSettings(std::function<void(int)> then) {
    HostDeviceSettings& s = HostSettings();
    const int previous = std::min<int>(s.mouseLight.profileIndex, kHostProfileCount - 1);
    s.mouseProfileImage[static_cast<std::size_t>(previous) * kMouseRecordStride] = s.mouseLight.profileIndex;
    std::memcpy(&s.mouseProfileImage[static_cast<std::size_t>(previous) * kMouseRecordStride + 1], &s.mouseLight.light,
                sizeof s.mouseLight.light);
    std::memcpy(&s.mouseProfileImage[static_cast<std::size_t>(previous) * kMouseRecordStride + 12],
                s.mouseLight.carried.data(), s.mouseLight.carried.size());

    struct Read {
        BYTE active = 0;
        BYTE record[kMouseRecordSize] = {};
        bool done = false;
    };
    auto read = std::make_shared<Read>();
    CDeviceCommandChannel& cable = mouseChannel;
    CDeviceCommandChannel& receiver = secondMouseChannel;
    auto transfer = [&cable, &receiver, read] {
        CDeviceCommandChannel* channel = UsableMouseChannel(cable, receiver);
        if (!channel) return kResultNotSent;
        int r = channel->ReadSettings(&read->active, 1, 0);
        if (r != kResultAnswered || read->active > 9) return r;
        r = channel->ReadSettings(read->record, sizeof read->record,
                                  static_cast<DWORD>(read->active) * kMouseRecordStride);
        read->done = r == kResultAnswered;
        return r;
    };
    mouseQueue.Enqueue(DeviceWork{"", transfer, [this, read, then = std::move(then)](const DeviceWorkResult& r) {
        if (!r.Reached()) PYR_LOG_WARNING("host mouse: settings not read back: %s", DeviceFailureText(r));
        const int changed = read->done ? TakeMouseReadBack(read->active, read->record) : 0;
        if (then) then(changed);
    }});
}

int CMainWnd::TakeMouseReadBack(BYTE active, const BYTE* record) {
    HostDeviceSettings& s = HostSettings();
    GameModeState& g = gameModeState;
    if (active >= 5) {
        g.shownIndex = -1;
    } else if (active >= g.barGameCount) {
        return 0;
    } else {
        g.shownIndex = active;
    }
    g.activeIndex = active;
    g.gameModeKnown = 1;
    std::memcpy(mouseDeviceRecord.data(), record, kMouseRecordSize);
    mouseDeviceRecordProfile = active;
    s.mouseLightKnown = TakeMouseRecordFromDevice(record, active, s.mouse);
    // The mouse light thread reads this record while it changes.
    DeviceLightState light = LoadLightRecord(s.mouseLight.light);
    light.mode = s.mouse[kLightMode];
    light.brightness = s.mouse[kBrightness];
    light.speed = s.mouse[kSpeed];
    light.multiColor = s.mouse[kMultiColor];
    light.red = s.mouse[kRed];
    light.green = s.mouse[kGreen];
    light.blue = s.mouse[kBlue];
    StoreLightRecord(s.mouseLight.light, light);
    if (lightEngine) lightEngine->NotifyChanged();
    s.mouseLight.profileIndex = active;
    return 1;
}

void CMainWnd::OnMouseProfileChanged() {
    ReadBackMouseSettings([this](int changed) {
        if (!changed) return;
        MouseReadBackPending = 1;
        // Through the message, so that the hardware game-mode view refreshes its mice instead.
        SendMessage(UWM_DEVICE_GAMEMODE_CHANGED_MSG, static_cast<WPARAM>(gameModeState.activeIndex), 0);
    });
}

void CMainWnd::OnDeviceGameModeChanged(int gameModeIndex, int onboard) {
    GameModeState& g = gameModeState;
    // Only a bar game names a device slot.
    if (gameModeIndex < 0 || gameModeIndex >= g.barGameCount) return;
    g.gameModeKnown = 1;
    const bool changed = onboard && g.activeIndex != gameModeIndex;
    if (onboard) {
        g.activeIndex = g.previousIndex = g.shownIndex = gameModeIndex;
        SelectGameModeButton(g.activeIndex);
    } else if (MouseReadBackPending) {
        // The host mouse keeps a record per game: its read-back named the game it runs (activeIndex), and
        // the selection names that game's profile for the save below.
        SelectGameModeButton(g.activeIndex);
    } else if (IsEditingViewShown()) {
        ShowFirstBarGameForEdit();
    }
    TakeDeviceReadBacks(changed);
    // A pending mouse read-back is saved before the pages reload, so that they show what the mouse reported.
    // The selection named the profile of the game mode the mouse runs, so it lands in that game's file.
    if (MouseReadBackPending) {
        MouseReadBackPending = 0;
        SaveMouseSettings();
    }
    ReloadGameModePages();
    // The other devices follow the one whose own button switched.
    if (changed) SendGameModeIndexToDevices(g.activeIndex);
    if (g.gameModeKnown && m_pm.FindControl("7604_gm_tab_option")) {
        ShowSoftwareGmDeviceEntries(HasSoftwareGmDevice() && g.shownIndex >= 0 ? 0 : 1);
        // The software rows' pass hides every filter-driver mouse's container but the two light-synchronised
        // ones; on the hardware bar the mouse being edited (often the only device) is listed again.
        if (IsHardwareGmTabSelected()) ShowHardwareGmDeviceEntries(1);
    }
    ShowRepeatInputsForShownGame();
    if (changed) ApplySelectedRowsInputToDesktop();
}

namespace {
// A control's profile file of its game, loaded, so that what the device reported can go into it.
template <typename Control>
void Rebase(Control& c) {
    c.SetProfilePaths();
    c.Profile().LoadDevice(c.Profile().GetProfilePath());
}
// Saved, the flag cleared and the control's configuration taken from the file again.
template <typename Control>
void StoreAndReload(Control& c) {
    c.SaveProfile();
    c.SetLightSettingsRead(0);
    c.LoadUserConfig();
}
}  // namespace

// What the devices read back (the light a device runs, a mouse's DPI stage, a camera's properties) goes
// into the profile of the game each now runs, before the pages reload them from the files. A
// filter-driver mouse keeps only its stage, in its hardware game's file; the devices after it are still
// handled, so none stays on the old game.
void CMainWnd::TakeDeviceReadBacks(bool changed) {
    const CDuiString name = GameModeNameText();
    for (CKorvaneUSBDevice* c : mouseList) {
        auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(c);
        if (!mouse) continue;
        mouse->SetProfileName(DeviceProfileName(*mouse));
        if (mouse->IsLightSettingsRead()) {
            Rebase(*mouse);
            mouse->Profile().SetActiveStage(mouse->GetReportedStage());
            if (!mouse->IsFilterDriverMode()) mouse->Profile().SetLightInfo(mouse->GetLightState());
            StoreAndReload(*mouse);
        }
        if (!mouse->IsFilterDriverMode()) mouse->SetGameModeName(name);
    }
    for (CKorvaneUSBDevice* c : keyboardList) {
        auto* keyboard = dynamic_cast<CKorvaneKeyboardDevice*>(c);
        if (!keyboard) continue;
        keyboard->SetProfileName(DeviceProfileName(*keyboard));
        if (!keyboard->IsLightSettingsRead()) continue;
        Rebase(*keyboard);
        keyboard->Profile().SetLightInfo(keyboard->GetLightState());
        keyboard->Profile().SetSystemStages(keyboard->GetSystemSettings());
        StoreAndReload(*keyboard);
    }
    for (CKorvaneUSBDevice* c : webcamList) {
        auto* camera = dynamic_cast<CKorvaneWebCamDevice*>(c);
        if (!camera) continue;
        camera->SetProfileName(DeviceProfileName(*camera));
        if (!camera->IsLightSettingsRead()) continue;
        Rebase(*camera);
        camera->Profile().SetLightInfo(camera->GetLightState());
        camera->Profile().SetSystemStages(camera->GetProperties());
        StoreAndReload(*camera);
    }
    if (!changed) return;
    for (CKorvaneUSBDevice* c : mousePadList) {
        auto* pad = dynamic_cast<CKorvaneMousePadDevice*>(c);
        if (!pad) continue;
        pad->SetProfileName(DeviceProfileName(*pad));
        if (!pad->IsLightSettingsRead()) continue;
        Rebase(*pad);
        pad->Profile().SetLightInfo(pad->GetLightState());
        StoreAndReload(*pad);
    }
}

void CMainWnd::RestoreMouseDefaults() {
    if (!RestoreDeviceElement(1)) return;
    LoadDevicePages();
    LoadMouseLight();
    if (HasGameMode() && GetShownGameModeIndex() != -1) ApplyMouseProfile(GetShownGameModeIndex(), 0);
    BuildMouseKeyInfoList(0);
}

void CMainWnd::OnMouseChannelOpened() {
    // The pages follow once the keys are back, as they did after the read.
    ReadBackMouseKeys([this] {
        LoadDevicePages();
        LoadHostLight(LightThreadKind::Mouse, LightLoad::Full, true);
        BuildMouseKeyInfoList(0);
        if (HasGameMode() && GetShownGameModeIndex() != -1) ApplyMouseProfile(GetShownGameModeIndex(), 0);
        StartLightOutput(1017);  // the light frame output of the opened channel
    });
}

namespace {
// The selected device control when it is a mouse driven through the filter driver, else nullptr.
CKorvaneMouseDevice* SelectedFilterMouse(CKorvaneUSBDevice* selected) {
    auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(selected);
    return mouse && mouse->IsFilterDriverMode() ? mouse : nullptr;
}
}  // namespace

void CMainWnd::OpenDpiColorDialog(unsigned stage) {
    auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(GetSelectedDevice());
    if (!mouse || stage >= kMaxDpiColorStages) return;
    CDpiColorSetWnd dialog;
    if (!dialog.Create(m_hWnd, _T("PalletDialog"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572)) return;
    dialog.SetDPI(dpi);
    // Beside the cursor, as far as the monitor lets it.
    POINT cursor{};
    ::GetCursorPos(&cursor);
    const SIZE size = GetWindowSize(dialog.GetHWND());
    POINT at{cursor.x + 50, cursor.y - 200};
    MONITORINFO monitor{};
    if (::GetMonitorInfo(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) {
        const RECT& work = monitor.rcWork;
        at.x = std::max(work.left, std::min<LONG>(at.x, work.right - size.cx));
        at.y = std::max(work.top, std::min<LONG>(at.y, work.bottom - size.cy));
    }
    ::SetWindowPos(dialog.GetHWND(), nullptr, at.x, at.y, size.cx, size.cy, SWP_HIDEWINDOW);
    if (dialog.ShowModal() != 1) return;
    const int index = dialog.GetSelectedIndex();
    const DWORD colour = dialog.GetSelectedColor();
    const int s = static_cast<int>(stage);
    mouse->SetDpiButtonColor(s, colour);
    std::vector<DpiStageRecord> stages = mouse->GetDpiStages();
    SetDpiStageColour(stages, s, colour);
    mouse->SetDpiStages(stages);
    mouse->SaveProfile();
    if (!HasGameMode() || GetShownGameModeIndex() == -1) return;
    if (mouse->IsFilterDriverMode()) {
        if (s < CSensorRegisterPort::kStageCount) mouse->SetStageColorIndex(s, index);
    } else {
        WriteSelectedDeviceSettings(mouse);
    }
}

void CMainWnd::SetSensorStageDpi(int stage, int code) {
    CKorvaneMouseDevice* mouse = SelectedFilterMouse(GetSelectedDevice());
    if (!mouse || stage < 0 || stage >= CSensorRegisterPort::kStageCount) return;
    const DeviceInfoBlock info = mouse->GetDeviceInfo();
    const SensorStageDpi plan = PlanSensorStageDpi(stage, mouse->Profile().GetActiveStage(), code, info.data());
    // A mouse that never gave its DPI step yields no scale; a zero one would stop the pointer.
    const bool scale = plan.setScale && plan.scale > 0.0;
    mouse->QueueDriverCalls("", [scale, plan, stage](CSensorRegisterPort& port, CInputInjector& in) {
        if (scale) in.WriteScale(plan.scale);
        return port.SetLevelValue(stage, plan.code);
    });
}

void CMainWnd::SetSensorStageCount(int value) {
    if (CKorvaneMouseDevice* mouse = SelectedFilterMouse(GetSelectedDevice()))
        mouse->QueueDriverCalls("", [value](CSensorRegisterPort& port, CInputInjector&) { return port.SetReg8Top2(value); });
}

void CMainWnd::SetPointerScalePreset(int index) {
    if (CKorvaneMouseDevice* mouse = SelectedFilterMouse(GetSelectedDevice()))
        mouse->QueueDriverCalls("", [index](CSensorRegisterPort&, CInputInjector& in) { return in.WriteScalePreset(index); });
}

namespace {
// The stage of the DPI button clicked last, and which stages the buttons switched on (stages 0 to 5).
int PendingDpiStage = 0;
std::uint8_t DpiStageEnabledTable[6] = {1, 0, 0, 0, 0, 0};
// The stages a button switches: the mouse holds five, and the sensor's stage count takes 0 to 2 above 3.
constexpr int kSwitchableStages = 5;
constexpr int kMaxStageCountBits = 2;
}  // namespace

// The library reports the first click of a double click as a click: the switch waits out the double-click
// time, and a double click cancels it. The user waits on that timer: it never waits to share a wake with
// the page's light-preview ticks.
void CMainWnd::OnDpiStageButtonClick(int stage) {
    PendingDpiStage = stage;
    dpiStageDoubleClicked = 0;
    if (m_hWnd) ::SetCoalescableTimer(m_hWnd, TIMER_DPI_STAGE_CLICK, ::GetDoubleClickTime(), nullptr, TIMERV_NO_COALESCING);
}

void CMainWnd::OnDbClickNotify(TNotifyUI& msg) {
    std::string prefix;
    int n = 0;
    if (!msg.pSender || !SplitIndexedName(msg.pSender->GetName().str(), prefix, n) || !StrEqNoCase(prefix.c_str(), "dpi_btn_"))
        return;
    if (n < 0 || n > 5 || (n == 5 && !DpiStageEnabledTable[5])) return;
    dpiStageDoubleClicked = 1;
    if (m_hWnd) ::KillTimer(m_hWnd, TIMER_DPI_STAGE_CLICK);
    OpenDpiColorDialog(static_cast<unsigned>(n));
}

void CMainWnd::OnDpiStageClickTimer() {
    if (m_hWnd) ::KillTimer(m_hWnd, TIMER_DPI_STAGE_CLICK);
    if (!dpiStageDoubleClicked) SelectDpiStage(PendingDpiStage);
}

// Switching a stage on also switches on those between 3 and it; switching it off switches off every one
// above it. Stages up to the sensor's floor stay as they are.
void CMainWnd::SelectDpiStage(int n) {
    auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(GetSelectedDevice());
    if (!mouse || mouse->GetDeviceKind() != 2 || n < 0 || n >= kSwitchableStages) return;
    // Only a filter-driver mouse has the sensor's floor; it is read on the mouse's worker, and the switch
    // goes on when it is back.
    if (!mouse->IsFilterDriverMode()) return SwitchDpiStage(mouse, n, 0);
    mouse->QueueDriverCalls(
        "",
        [](CSensorRegisterPort& port, CInputInjector&) {
            BYTE value = 0;
            return port.ReadReg2Low3(&value) == 1 ? value : 0;
        },
        [this, mouse, n](int floor) { SwitchDpiStage(mouse, n, floor); });
}

void CMainWnd::SwitchDpiStage(CKorvaneMouseDevice* mouse, int n, int floor) {
    if (n <= floor) return;
    std::vector<DpiStageRecord> stages = mouse->GetDpiStages();
    if (stages.size() <= static_cast<std::size_t>(n)) stages.resize(static_cast<std::size_t>(n) + 1);
    const std::uint8_t en = stages[static_cast<std::size_t>(n)].enabled ? 0 : 1;
    if (en && n >= 3) std::fill(DpiStageEnabledTable + 3, DpiStageEnabledTable + n + 1, std::uint8_t{1});
    else if (!en) std::fill(DpiStageEnabledTable + n, std::end(DpiStageEnabledTable), std::uint8_t{0});
    DpiStageEnabledTable[n] = en;
    // Every stage switched shows it on the page, not only the one clicked.
    auto set = [&](int k) {
        DpiStageRecord& r = stages[static_cast<std::size_t>(k)];
        if (k != n && r.enabled == en) return;
        r.enabled = en;
        mouse->SetDpiStageEnabled(k, en);
    };
    set(n);
    if (en) for (int k = 3; k < n; ++k) set(k);
    else for (int k = n + 1; k < std::min<int>(kSwitchableStages, static_cast<int>(stages.size())); ++k) set(k);
    mouse->SetDpiStages(stages);
    const CProfileSave save = mouse->Profile().TakeSave();
    const std::string path = mouse->Profile().GetProfilePath();
    auto reportSave = [path](bool saved) {
        if (!saved) PYR_LOG_WARNING("DPI stage: %s could not be saved", path.c_str());
    };
    const int shown = HasGameMode() ? GetShownGameModeIndex() : -1;
    if (shown == -1 || mouse->IsFilterDriverMode()) {
        // The filter drivers answer at once: the file first, then the sensor, here.
        reportSave(save.Run());
        if (shown != -1) SetSensorStageCount(std::clamp(n + en - 3, 0, kMaxStageCountBits));
        return;
    }
    // The file's save is handed to the profile saver as the mouse's worker starts the write, so the two
    // overlap and the saves keep the clicks' order; the window only took the element. A newer click replaces
    // one still waiting (its save holds the newer element); a unit the mouse's removal drops saves here.
    DeviceStep step = mouse->DeviceWriteStep(
        mouse->LightSettingsStep(shown, gameModeState.activeIndex, gameModeState.barGameCount, screenWidth, screenHeight));
    auto handed = std::make_shared<bool>(false);
    step.transfer = [save, handed, reportSave, write = std::move(step.transfer)] {
        // A failed save is reported by the saver itself: a stalled disk never holds the window.
        save.RunOnSaver(reportSave);
        *handed = true;
        return write ? write() : kResultNotSent;
    };
    mouse->QueueStep("dpi stage", std::move(step), [this, mouse, save, handed, reportSave](const DeviceWorkResult& r) {
        if (!*handed) reportSave(save.Run());
        ReportDeviceWrite("settings", mouse->Queue(), r);
    });
}

// The calibration window of the host mouse, on the profile the pages show. The main window passes the
// mouse's results to it while its handle is recorded.
void CMainWnd::OpenMouseCorrectWnd() {
    const std::string path = PageProfilePath();
    if (path.empty()) return;
    const Json::Value doc = CJsonFile::Load(path);
    if (doc.isNull()) return;
    CBrenxMoueseCorrectWnd window;
    if (!window.Create(m_hWnd, _T("CorrectWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572)) return;
    popupWindows[2] = window.GetHWND();
    window.SetProfile(doc, CDuiString(path.c_str()), dpi);
    window.CenterWindow();
    window.ShowModal();
    popupWindows[2] = nullptr;
}
