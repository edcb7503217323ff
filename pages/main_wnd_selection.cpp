// A rubber band released over a device picture opens the lighting page for what it caught: the selected
// device control's picture goes to its opener, the host devices' pictures build their key flags here.
// Lighting is the program's only while it drives the lights itself.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/main_wnd.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/main_messages.h"
#include "device_io/text_utils.h"
#include "devices/korvane_usb_device.h"
#include "devices/picture_controls.h"

// A host device's picture: its container, the prefix of its key buttons (null: every key button is the
// device's one key), its flag count and its kind in the device settings window.
struct CMainWnd::HostPicture {
    enum Device { Mouse, Keyboard, Hub, MousePad, Headset };
    const char* container;
    const char* keyPrefix;
    int flagCount;
    int deviceKind;
    Device device;
};

namespace {
constexpr std::uint16_t kLightingPage = 2;
}  // namespace

void CMainWnd::OnSelectEndNotify(TNotifyUI& msg) {
    CControlUI* panel = msg.pSender;
    if (!panel || !hostLightControl) return;
    const CDuiString name = panel->GetName();
    std::string prefix;
    int unused = 0;
    SplitIndexedName(name.str(), prefix, unused);

    if (StrEqNoCase(name, "device_key_light") || StrEqNoCase(prefix.c_str(), "keyboard_device_key_light_")) {
        OpenDeviceSetForSelection(panel);
        return;
    }
    if (StrEqNoCase(name, "mouse_device_key_light")) {
        const CKorvaneUSBDevice* mouse = GetSelectedDevice();
        if (!mouse) return;
        const int pid = mouse->GetHidInterface().pid;
        // This model's lights are not the program's to edit; these two light only while their 2.4G light is on.
        if (pid == 0x1210) return;
        if ((pid == 0x1253 || pid == 0x1288) && light24G == 0) return;
        OpenDeviceSetForSelection(panel);
        return;
    }
    static constexpr HostPicture kHostPictures[] = {
        {"ms_seting_layout_1", "brenxms_dkey_", 26, 2, HostPicture::Mouse},
        {"brenxkb_key", "brenxkb_key_", 126, 1, HostPicture::Keyboard},
        {"brenxhub_dkey", "brenxhub_key_", 12, 5, HostPicture::Hub},
        {"brenxmousepad_dkey", nullptr, 15, 3, HostPicture::MousePad},
        {"brenxheadset_dkey", "brenxheadset_dkey_", 1, 4, HostPicture::Headset},
    };
    for (const HostPicture& picture : kHostPictures)
        if (StrEqNoCase(name, picture.container)) return OpenHostLightingForBand(picture);
}

void CMainWnd::OpenHostLightingForBand(const HostPicture& row) {
    const bool wholeOnly = row.device == HostPicture::Mouse || row.device == HostPicture::Keyboard;
    if (row.device == HostPicture::Keyboard && keyboardChannel.lightSync) return;
    if (row.device == HostPicture::Mouse && (mouseChannel.lightSync || secondMouseChannel.lightSync)) return;
    CControlUI* picture = m_pm.FindControl(row.container);
    auto* keys = picture ? static_cast<CContainerUI*>(picture->GetInterface(DUI_CTR_CONTAINER)) : nullptr;
    if (!keys) return;

    std::vector<std::uint8_t> flags(static_cast<std::size_t>(row.flagCount), 0);
    bool caught = false;
    int last = 0;
    for (int i = 0; i < keys->GetCount(); ++i) {
        CControlUI* child = keys->GetItemAt(i);
        if (!child || !StrEqNoCase(child->GetClass(), "DeviceKeyButton")) continue;
        auto* button = static_cast<CDeviceKeyButtonUI*>(child);
        std::string prefix;
        int n = 0;
        const bool split = SplitIndexedName(button->GetName().str(), prefix, n);
        // A number the device has no key for (a skin's stray button) is neither a flag nor the key index.
        const bool inRange = n >= 0 && n < row.flagCount;
        if (split && inRange) last = n;
        if (!row.keyPrefix) {
            n = 0;
        } else if (!split || !inRange || !StrEqNoCase(prefix.c_str(), row.keyPrefix)) {
            continue;
        } else if (row.device == HostPicture::Headset && n != 0) {
            continue;
        }
        std::uint8_t flag = button->IsBandSelected() ? 1 : 0;
        if (flag) caught = true;
        if (!button->IsVisible()) flag = 1;
        flags[static_cast<std::size_t>(n)] = flag;
    }
    if (!caught) return;
    if (wholeOnly) {
        for (std::uint8_t f : flags)
            if (f != 1) return;
    } else if (row.device != HostPicture::Hub) {
        std::fill(flags.begin(), flags.end(), std::uint8_t{1});
    }

    const DeviceSetOutcome outcome = OpenHostDeviceSetWindow(flags.data(), row.flagCount, kLightingPage,
                                                             static_cast<std::uint16_t>(last), row.deviceKind);
    if (outcome.result != 1) return;
    WPARAM note = 0;
    switch (row.device) {
    case HostPicture::Mouse:
        LoadMouseLight();
        ArmMouseSettingsWrite();
        BuildMouseKeyInfoList(0);
        note = 0x50001;
        break;
    case HostPicture::Keyboard: {
        LoadKeyboardLight();
        // The record goes to the keyboard; the window has saved the profile already.
        WriteKeyboardSettingsRecord();
        const std::string path = PageProfilePath();
        if (!path.empty()) ReadKeyboardProfile(JsonAt(JsonArray(CJsonFile::Load(path), "Device"), 0));
        ShowKeyboardSettings();
        UpdateKeyboardKeyMarks(0);
        note = 0x50002;
        break;
    }
    case HostPicture::Hub:
        LoadHubLight();
        note = 0x50005;
        break;
    case HostPicture::MousePad:
        LoadMousePadLight();
        note = 0x50003;
        break;
    case HostPicture::Headset:
        LoadHeadsetLight();
        note = 0x50004;
        break;
    }
    if (m_hWnd) ::SendMessage(m_hWnd, UWM_USAGE_NOTE_MSG, note, 0);
}
