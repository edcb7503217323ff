// The host keyboard's page ("kb_tab"): repeat rate and delay, report rate and the three key flags, filled
// from the shown game mode's profile, saved back, written to the keyboard and read back from it.
#include <cstring>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "pages/page_controls.h"
#include "pages/windows_input.h"
#include "platform/log/log.h"

using namespace KeyboardByte;

void CMainWnd::ReadKeyboardProfile(const Json::Value& device) {
    HostDeviceSettings& s = HostSettings();
    ReadKeyboardElement(device, s.keyboard, s.keyboardKeyTables[0].data());
    s.keyboardLightKnown = 0;
}

void CMainWnd::ApplyKeyboardToDesktop() {
    const auto& b = HostSettings().keyboard;
    WindowsInputValues& w = HostSettings().windowsInput;
    w.repeatRate = b[kRepeat];
    ApplyKeyboardRepeatSpeed(w.repeatRate);
    w.repeatDelay = b[kRepeatDelay];
    ApplyKeyboardRepeatDelay(w.repeatDelay);
}

void CMainWnd::ShowKeyboardSettings() {
    const auto& b = HostSettings().keyboard;
    pages::SetSliderValue(m_pm, "brenx_kb_repeat_slider", b[kRepeat]);
    pages::Select(m_pm, pages::Indexed("brenx_kb_repeat_delay_option_", b[kRepeatDelay]), true);
    HostSettings().windowsInput.repeatDelay = b[kRepeatDelay];
    repeatDelayOption = b[kRepeatDelay];
    UpdateRepeatDelayText();
    if (IsShownGameModeActive()) ApplyKeyboardToDesktop();
    pages::Select(m_pm, pages::Indexed("brenx_kb_polling_rate_option_", b[kPollingRate]), true);
    pages::Select(m_pm, "brenx_key6flag_option", b[kKey6Flag] != 0);
    pages::Select(m_pm, "brenx_wflag_option", b[kWFlag] != 0);
    pages::Select(m_pm, "brenx_winflag_option", b[kWinFlag] != 0);
}

int CMainWnd::SaveKeyboardSettings() {
    const int open = keyboardChannel.IsOpen();
    if (!open) return 0;
    const std::string path = PageProfilePath();
    if (path.empty()) return open;
    Json::Value doc = CJsonFile::Load(path);
    if (doc.isNull()) return open;
    WriteKeyboardElement(HostSettings().keyboard, HostSettings().keyboardLightKnown, JsonWriteAt(JsonWriteArray(doc, "Device"), 0));
    if (!CJsonFile::Save(path, doc)) PYR_LOG_WARNING("keyboard page: %s could not be saved", path.c_str());
    return open;
}

// The record of the shown game mode, from its byte 1 on: the byte it shares with the record before it
// (and, for profile 0, the active-profile byte) stays as the keyboard holds it.
void CMainWnd::WriteKeyboardSettingsRecord() {
    if (!HasGameMode()) return;
    const int shown = GetShownGameModeIndex();
    if (shown < 0) return;
    const auto record = KeyboardRecordForDevice(HostSettings().keyboard);
    const int r = keyboardChannel.WriteSettings(record.data() + 1, kKeyboardWriteLength, KeyboardWriteOffset(shown));
    if (r != kResultAnswered) PYR_LOG_DEBUG("keyboard record write: %d", r);
}

int CMainWnd::ApplyKeyboardProfile(int gameModeIndex, bool all) { return ApplyHostProfile(true, gameModeIndex, all); }

void CMainWnd::ReadBackKeyboardKeys() {
    HostDeviceSettings& s = HostSettings();
    if (keyboardChannel.BeginSession() != kResultAnswered) return;
    BYTE info[kDeviceInfoSize] = {};
    if (keyboardChannel.ReadDeviceInfo(info) != kResultAnswered) {
        keyboardChannel.EndSession(0);
        return;
    }
    std::memcpy(s.keyboardDeviceInfo.data(), info, sizeof info);
    if (!keyboardChannel.SetDataSize(static_cast<USHORT>(info[5] * 3))) {
        // A session once begun is always ended, so the device does not stay in it.
        keyboardChannel.EndSession(0);
        ShowMessageBox(m_hWnd, nullptr, "message_text_11", dpi, true, 0);
        return;
    }
    BYTE table[kKeyTableSize] = {};
    if (keyboardChannel.ReadKeyTable(table) == kResultAnswered)
        std::memcpy(s.keyboardDeviceKeyTable.data(), table, static_cast<std::size_t>(info[5]) * 3);
    keyboardChannel.EndSession(0);
    BuildKeyboardKeyLedMap();
}

void CMainWnd::ReadBackKeyboardSettings() {
    HostDeviceSettings& s = HostSettings();
    // The light record the keyboard ran so far goes back into the image of its profile.
    BYTE saved[21];
    saved[0] = s.keyboardLight.profileIndex;
    std::memcpy(saved + 1, &s.keyboardLight.light, sizeof s.keyboardLight.light);
    std::memcpy(saved + 12, s.keyboardLight.carried.data(), s.keyboardLight.carried.size());
    StoreKeyboardImageSlot(s, s.keyboardLight.profileIndex, saved, sizeof saved);

    BYTE active = 0;
    if (keyboardChannel.ReadSettings(&active, 1, 0) != kResultAnswered) return;
    if (active > 9) return;  // not a profile the keyboard can hold
    BYTE record[kKeyboardRecordSize] = {};
    if (keyboardChannel.ReadSettings(record, sizeof record, static_cast<DWORD>(active) * kKeyboardRecordStride) !=
        kResultAnswered)
        return;
    GameModeState& g = gameModeState;
    if (active >= 5) {
        g.shownIndex = -1;
    } else if (active >= g.barGameCount) {
        return;
    } else {
        g.shownIndex = active;
    }
    g.activeIndex = active;
    s.keyboardLightKnown = TakeKeyboardRecordFromDevice(record, s.keyboard);
    s.keyboardLight.profileIndex = active;
    // The selection names the profile of the game mode the keyboard runs, so the save lands in that
    // game's file and never in another's (none while that game has no profile name).
    SelectGameModeButton(g.activeIndex);
    SaveKeyboardSettings();
}

void CMainWnd::OnKeyboardProfileChanged() {
    ReadBackKeyboardSettings();
    ReloadGameModePages();
}

void CMainWnd::RestoreKeyboardDefaults() {
    if (!RestoreDeviceElement(0)) return;
    LoadDevicePages();
    LoadKeyboardLight();
    UpdateKeyboardKeyMarks(0);
    if (HasGameMode() && GetShownGameModeIndex() != -1) ApplyKeyboardProfile(GetShownGameModeIndex(), 0);
}

void CMainWnd::OnKeyboardChannelOpened() {
    ReadBackKeyboardKeys();
    LoadDevicePages();
    LoadKeyboardLight();
    UpdateKeyboardKeyMarks(0);
    if (HasGameMode() && GetShownGameModeIndex() != -1) ApplyKeyboardProfile(GetShownGameModeIndex(), 0);
    StartLightOutput(1016);  // the light frame output of the opened channel
}
