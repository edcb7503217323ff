// What the device pages do to the device control selected in the device list on the user's request: the
// editors opened from its picture, with what follows their result, and its factory settings back,
// written to the device and handed to the desktop.
#include <algorithm>
#include <initializer_list>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "app/program_values.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/picture_controls.h"
#include "devset/key_set_wnd.h"
#include "pages/host_device_settings.h"
#include "pages/windows_input.h"

namespace {

bool IsOneOf(int value, std::initializer_list<int> values) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The keyboards that light some of their keys on their own.
bool LightsSingleKeys(const CKorvaneUSBDevice& d) {
    return d.GetDeviceKind() == kKindKeyboard && IsOneOf(d.GetHidInterface().pid, {0x1205, 0x1269, 0x1268, 0x1278});
}

// A device whose lights follow the light synchronisation is not edited here.
bool IsSynchronised(CKorvaneUSBDevice& d) { return d.CommandChannel().IsOpen() && d.CommandChannel().lightSync != 0; }

// The highest value a special key of the sensor takes.
constexpr int kMaxSensorValue = 28;

// The key-set dialog's list of the mouse models that have one; -1 for the others.
int KeyValueListOf(int pid) {
    switch (pid) {
    case 0x1193: return 0;
    case 0x1210: return 1;
    case 0x1204: return 2;
    default: return -1;
    }
}

}  // namespace

// What every opener works out for the selected control: its element of the profile, its LED count and
// its profile (the hardware game's for a filter-driver device, else the shown game's).
struct CMainWnd::EditedDevice {
    int deviceIndex = -1;
    int ledCount = 0;
    std::string profilePath;
    Json::Value profile;

    bool LoadProfile() {
        profile = CJsonFile::Load(profilePath);
        return !profile.isNull();
    }
};

bool CMainWnd::WorkOutEditedDevice(CKorvaneUSBDevice& d, EditedDevice& e) {
    const HidInterfaceInfo hid = d.GetHidInterface();
    const int row = FindDeviceModelRow(hid.vid, hid.pid, d.GetDeviceKind(), d.GetSubKind());
    if (row < 0) return false;
    e.deviceIndex = kDeviceOptionTable[static_cast<std::size_t>(row)].profileIndex;
    e.ledCount = std::clamp(d.GetLedCount(), 0, 512);
    // A profile name becomes a file name only as a plain token of the user folder.
    const std::string name = (d.IsFilterDriverMode() ? hardwareProfileName : currentProfileName).str();
    if (!IsSafeFileToken(name)) return false;
    e.profilePath = GetUserDataFolder().str() + name + ".json";
    return true;
}

void CMainWnd::OpenDeviceSetForSelection(CControlUI* panel) {
    CKorvaneUSBDevice* d = GetSelectedDevice();
    if (!d || IsSynchronised(*d)) return;
    EditedDevice e;
    if (!WorkOutEditedDevice(*d, e)) return;
    std::vector<int> flags(static_cast<std::size_t>(e.ledCount), 0);
    std::vector<bool> shown(flags.size(), false);
    bool caught = false;
    int keyIndex = 0;
    auto* keys = panel ? static_cast<CContainerUI*>(panel->GetInterface(DUI_CTR_CONTAINER)) : nullptr;
    for (int i = 0; keys && i < keys->GetCount(); ++i) {
        CControlUI* child = keys->GetItemAt(i);
        auto* button = child ? static_cast<CDeviceKeyButtonUI*>(child->GetInterface("DeviceKeyButton")) : nullptr;
        if (!button) continue;
        // A key's name, then its user data: a keyboard key names its LED there.
        for (const CDuiString& text : {button->GetName(), button->GetUserData()}) {
            std::string prefix;
            int number = 0;
            if (!SplitIndexedName(text.str(), prefix, number)) continue;
            keyIndex = std::clamp(number, 0, 0xFFFF);
            if (!StrEqNoCase(prefix.c_str(), "light_")) continue;
            int flag = button->IsBandSelected();
            if (flag) caught = true;
            if (!button->IsVisible()) flag = 1;
            if (number >= 0 && number < e.ledCount) {
                flags[static_cast<std::size_t>(number)] = flag;
                shown[static_cast<std::size_t>(number)] = true;
            }
        }
    }
    // LEDs the picture has no key for cannot be caught: a band over every key catches the whole device
    // (a keyboard's table has room for more LEDs than it has keys).
    bool everyKey = true;
    for (std::size_t i = 0; i < flags.size(); ++i)
        if (shown[i] && flags[i] != 1) everyKey = false;
    if (caught && everyKey) std::fill(flags.begin(), flags.end(), 1);
    // Only these keyboards light a part of their LEDs; every other device needs all of them caught.
    if (!LightsSingleKeys(*d) && std::any_of(flags.begin(), flags.end(), [](int f) { return f != 1; })) caught = false;
    if (!caught || !e.LoadProfile()) return;
    ListedDeviceSet opening;
    opening.keyFlags = std::move(flags);
    opening.pageMask = 2;
    opening.keyIndex = static_cast<std::uint16_t>(keyIndex);
    opening.profile = std::move(e.profile);
    opening.profilePath = e.profilePath;
    opening.deviceIndex = e.deviceIndex;
    opening.passFilterMode = true;
    if (OpenListedDeviceSetWindow(*d, std::move(opening)).result != 1) return;
    d->LoadUserConfig();
    d->RefreshSettingsPage();
    if (HasGameMode() && GetShownGameModeIndex() != -1) {
        if (d->IsFilterDriverMode()) {
            auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(d);
            if (mouse && mouse->GetSensorSync())
                mouse->QueueDriverCalls("light mode", [mode = mouse->GetLightRecord()[1]](CSensorRegisterPort& port, CInputInjector&) {
                    return port.SetLightMode(mode);
                });
        } else {
            WriteSelectedDeviceSettings(d);
        }
    }
    d->LoadFromProfile();
}

void CMainWnd::OpenKeySetWnd(int key) {
    CKorvaneUSBDevice* d = GetSelectedDevice();
    if (!d) return;
    const int pid = d->GetHidInterface().pid;
    // The group of keys the mouse's key table compiles the edited key into, and whether the key has the
    // key-set dialog.
    bool keySet = false;
    if (key >= 0 && key <= 4) {
        d->SetClickedKeyGroup(0);
    } else if (key == 10 || key == 11 || (key >= 15 && key <= 20)) {
        d->SetClickedKeyGroup(1);
    } else if (key == 12) {
        d->SetClickedKeyGroup(2);
    } else if ((key == 13 || key == 14) && pid != 0x1310) {
        d->SetClickedKeyGroup(0);
        keySet = true;
    } else if (key >= 21) {
        d->SetClickedKeyGroup(3);
        keySet = true;
    }
    auto* mouse = d->GetDeviceKind() == kKindMouse ? dynamic_cast<CKorvaneMouseDevice*>(d) : nullptr;
    EditedDevice e;
    if (!WorkOutEditedDevice(*d, e) || !e.LoadProfile()) return;
    std::vector<int> flags(static_cast<std::size_t>(e.ledCount), 0);
    std::uint16_t pageMask = 1;
    if (mouse && !CanChangeKeyAssignment(JsonAt(JsonArray(e.profile, "Device"), static_cast<Json::ArrayIndex>(e.deviceIndex)), key)) {
        ShowMessageBox(m_hWnd, nullptr, "message_text_6", dpi, true, 0);
        return;
    }
    if (LightsSingleKeys(*d) && hostLightControl && d->CommandChannel().IsOpen() && !d->CommandChannel().lightSync) {
        pageMask = 3;
        if (key >= 0 && key < e.ledCount) flags[static_cast<std::size_t>(key)] = 1;
    }
    if (keySet && mouse) {
        CKeySetWnd dialog(key, CDuiString(e.profilePath.c_str()), KeyValueListOf(pid));
        if (!dialog.Create(m_hWnd, _T("KeySetWnd"), WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572)) return;
        dialog.SetDPI(dpi);
        popupWindows[0] = dialog.GetHWND();
        dialog.CenterWindow();
        const UINT result = dialog.ShowModal();
        popupWindows[0] = nullptr;
        if (result != 1) return;
        const Json::Value now = CJsonFile::Load(e.profilePath);
        if (now.isNull()) return;
        if (HasGameMode() && hardwareShownIndex == gameModeState.hardwareSelectedIndex) {
            // The file is the user's: only a key the sensor has and a value it takes reach it.
            const int option = JsonInt(now, "KeyIndex") - 13;
            const int value = std::min(JsonInt(now, "KeyValueIndex"), kMaxSensorValue);
            if (option >= 0 && option <= 2 && value >= 0) mouse->SetSensorOption(option, value);
        }
        mouse->RefreshKeyAssignmentList();
        return;
    }
    // Keys that light the whole device besides their function.
    if ((IsOneOf(pid, {0x1215, 0x1252, 0x1210, 0x1270, 0x1275}) && key == 8) || (IsOneOf(pid, {0x1193, 0x1204}) && key == 2)) {
        pageMask = 3;
        std::fill(flags.begin(), flags.end(), 1);
    }
    ListedDeviceSet opening;
    opening.keyFlags = std::move(flags);
    opening.pageMask = pageMask;
    opening.keyIndex = static_cast<std::uint16_t>(std::clamp(key, 0, 0xFFFF));
    opening.profile = std::move(e.profile);
    opening.profilePath = e.profilePath;
    opening.deviceIndex = e.deviceIndex;
    opening.passFilterMode = true;
    opening.passVidPid = true;
    const DeviceSetOutcome outcome = OpenListedDeviceSetWindow(*d, std::move(opening));
    if (CJsonFile::Load(e.profilePath).isNull()) return;
    if (outcome.result != 1 && !outcome.profilesChanged) return;
    LoadMacroNames();
    d->LoadUserConfig();
    d->RefreshSettingsPage();
    if (HasGameMode() && GetShownGameModeIndex() != -1) {
        if (hardwareEditing) ApplyHardwareGameMode(hardwareShownIndex);
        else ApplyGameModeToDevice(d->GetDeviceIndex());
    }
    if (pageMask == 3) d->LoadFromProfile();
}

void CMainWnd::OpenDeviceSetForKey(int) {
    CKorvaneUSBDevice* d = GetSelectedDevice();
    if (!d || IsSynchronised(*d)) return;
    EditedDevice e;
    if (!WorkOutEditedDevice(*d, e) || !e.LoadProfile()) return;
    ListedDeviceSet opening;
    opening.keyFlags.assign(static_cast<std::size_t>(e.ledCount), 1);
    opening.pageMask = 2;
    opening.profile = std::move(e.profile);
    opening.profilePath = e.profilePath;
    opening.deviceIndex = e.deviceIndex;
    if (OpenListedDeviceSetWindow(*d, std::move(opening)).result != 1) return;
    d->LoadUserConfig();
    d->RefreshSettingsPage();
    if (HasGameMode()) {
        WriteSelectedDeviceSettings(d);
    } else if (d->CommandChannel().wireless && d->CommandChannel().QueryWirelessLink() == 1 &&
               !d->IsOnboardProfileMode()) {
        // Without a game mode there is no slot: a device that keeps one record per game mode is left for
        // the next apply, any other takes its one record.
        d->BeginDeviceWrite();
        d->WriteLightSettings(0, gameModeState.activeIndex, gameModeState.barGameCount, screenWidth, screenHeight);
        d->EndDeviceWrite();
    }
    d->LoadFromProfile();
}

// The desktop values go to HostSettings().windowsInput only: the host mouse's own record keeps its values.
void CMainWnd::RestoreDeviceDefaults() {
    if (ShowMessageBox(m_hWnd, nullptr, "message_text_22", dpi, true, 1) != 1) return;
    RestoreSelectedDeviceDefaults();
}

void CMainWnd::RestoreSelectedDeviceDefaults() {
    CKorvaneUSBDevice* device = GetSelectedDevice();
    if (!device) return;
    device->ResetToDefault();
    const GameModeState& g = gameModeState;
    // A filter-driver mouse is written only while the pages show the hardware game it runs.
    const bool hardware = !device->IsFilterDriverMode() || hardwareShownIndex == g.hardwareSelectedIndex;
    const int shown = GetShownGameModeIndex();
    // The key table and the settings as one unit of the device's queue, between the begin and end of a
    // device write. A filter-driver mouse that does not run the shown game has nothing to write (the
    // begin and end are a keyboard's).
    if (HasGameMode() && shown != -1 && hardware) {
        DeviceStep step = Sequence({device->ProfileKeyTableStep(shown),
                                    device->LightSettingsStep(shown, g.activeIndex, g.barGameCount, screenWidth, screenHeight)});
        device->QueueStep("", device->DeviceWriteStep(std::move(step)), [this, device](const DeviceWorkResult& r) {
            ReportDeviceWrite("factory settings", device->Queue(), r);
        });
    }
    if (gameModeState.specialShown) ShowSpecialGameModeInfo(Json::Value(0), gameModeState.specialKind);
    if (!IsShownGameModeActive()) return;
    WindowsInputValues& w = HostSettings().windowsInput;
    if (auto* keyboard = dynamic_cast<CKorvaneKeyboardDevice*>(device)) {
        w.repeatRate = keyboard->GetRepeatRate();
        ApplyKeyboardRepeatSpeed(w.repeatRate);
        w.repeatDelay = keyboard->GetRepeatDelayOption();
        ApplyKeyboardRepeatDelay(w.repeatDelay);
    } else if (auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(device)) {
        // Only a filter-driver mouse has a driver game mode to reset; no other mouse starts its threads.
        if (hardware && mouse->IsFilterDriverMode()) mouse->ResetGameModeToDefault();
        mouse->RefreshSettingsPage();
        if (!hardware) return;
        // Pointer speed and wheel lines go to the desktop layer's one worker.
        w.mouseSpeed = static_cast<std::uint8_t>(MouseSpeedToDesktop(mouse->GetPointerSpeed() & 0xFF));
        ApplyMouseSpeedThread(nullptr);
        ApplyPointerPrecision(mouse->IsPointerPrecisionChecked());
        w.wheelLines = WheelLinesToDesktop(mouse->GetScrollSpeed() & 0xFF, mouse->IsScrollPageChecked() ? 1 : 0);
        ApplyWheelLinesThread(nullptr);
        w.doubleClickTime = DoubleClickToDesktop(mouse->GetDoubleClickMax(), mouse->GetDoubleClickSpeed() & 0xFF);
        ApplyDoubleClickTime(w.doubleClickTime);
    }
}
