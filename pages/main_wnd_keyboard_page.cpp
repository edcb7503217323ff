// The host keyboard's page ("kb_tab"): repeat rate and delay, report rate and the three key flags, filled
// from the shown game mode's profile, saved back, written to the keyboard and read back from it.
#include <cstring>
#include <memory>
#include <string>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "device_io/profile_data.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "pages/host_transfers.h"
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
    const auto held = HoldProfileFiles();
    Json::Value doc = CJsonFile::Load(path);
    if (doc.isNull()) return open;
    WriteKeyboardElement(HostSettings().keyboard, HostSettings().keyboardLightKnown, JsonWriteAt(JsonWriteArray(doc, "Device"), 0));
    if (!CJsonFile::Save(path, doc)) PYR_LOG_WARNING("keyboard page: %s could not be saved", path.c_str());
    return open;
}

// The record of the shown game mode, from its byte 1 on: the byte it shares with the record before it
// (and, for profile 0, the active-profile byte) stays as the keyboard holds it. A later write of the same
// record replaces one that has not gone out yet.
static DeviceWork KeyboardRecordWork(CDeviceCommandChannel& channel, const KeyboardSettingsBlock& block, int profile,
                                     std::function<void(const DeviceWorkResult&)> done) {
    const auto record = KeyboardRecordForDevice(block);
    const DWORD offset = static_cast<DWORD>(KeyboardWriteOffset(profile));
    return DeviceWork{"record " + std::to_string(profile),
                      [&channel, record, offset] {
                          return channel.WriteSettings(record.data() + 1, kKeyboardWriteLength, offset);
                      },
                      std::move(done)};
}

void CMainWnd::WriteKeyboardSettingsRecord() {
    if (!HasGameMode()) return;
    const int shown = GetShownGameModeIndex();
    if (shown < 0) return;
    keyboardQueue.Enqueue(KeyboardRecordWork(keyboardChannel, HostSettings().keyboard, shown,
                                             [this](const DeviceWorkResult& r) {
                                                 ReportDeviceWrite("keyboard settings", keyboardQueue, r);
                                             }));
}

int CMainWnd::ApplyKeyboardProfile(int gameModeIndex, bool all) { return ApplyHostProfile(true, gameModeIndex, all); }

void CMainWnd::ReadBackKeyboardKeys(std::function<void()> then) {
    auto read = std::make_shared<KeyTableReadBack>();
    CDeviceCommandChannel& ch = keyboardChannel;
    keyboardQueue.Enqueue(DeviceWork{"", [&ch, read] { return ReadKeyTableBack(ch, *read); },
                                     [this, read, then = std::move(then)](const DeviceWorkResult& r) {
        HostDeviceSettings& s = HostSettings();
        if (read->infoRead) {
            std::memcpy(s.keyboardDeviceInfo.data(), read->info.data(), read->info.size());
            if (read->sizeRefused) {
                ShowMessageBox(m_hWnd, nullptr, "message_text_11", dpi, true, 0);
            } else {
                if (read->tableRead)
                    std::memcpy(s.keyboardDeviceKeyTable.data(), read->table.data(),
                                static_cast<std::size_t>(read->info[5]) * 3);
                BuildKeyboardKeyLedMap();
            }
        }
        if (!r.Reached()) PYR_LOG_WARNING("host keyboard: keys not read back: %s", DeviceFailureText(r));
        if (then) then();
    }});
}

void CMainWnd::ReadBackKeyboardSettings(std::function<void()> then) {
    HostDeviceSettings& s = HostSettings();
    // The light record the keyboard ran so far goes back into the image of its profile.
    BYTE saved[21];
    saved[0] = s.keyboardLight.profileIndex;
    std::memcpy(saved + 1, &s.keyboardLight.light, sizeof s.keyboardLight.light);
    std::memcpy(saved + 12, s.keyboardLight.carried.data(), s.keyboardLight.carried.size());
    StoreKeyboardImageSlot(s, s.keyboardLight.profileIndex, saved, sizeof saved);

    struct Read {
        BYTE active = 0;
        BYTE record[kKeyboardRecordSize] = {};
        bool done = false;
    };
    auto read = std::make_shared<Read>();
    CDeviceCommandChannel& ch = keyboardChannel;
    auto transfer = [&ch, read] {
        int r = ch.ReadSettings(&read->active, 1, 0);
        if (r != kResultAnswered || read->active > 9) return r;  // not a profile the keyboard can hold
        r = ch.ReadSettings(read->record, sizeof read->record, static_cast<DWORD>(read->active) * kKeyboardRecordStride);
        read->done = r == kResultAnswered;
        return r;
    };
    keyboardQueue.Enqueue(DeviceWork{"", transfer, [this, read, then = std::move(then)](const DeviceWorkResult& r) {
        if (!r.Reached()) PYR_LOG_WARNING("host keyboard: settings not read back: %s", DeviceFailureText(r));
        if (read->done) TakeKeyboardReadBack(read->active, read->record);
        if (then) then();
    }});
}

void CMainWnd::TakeKeyboardReadBack(BYTE active, const BYTE* record) {
    HostDeviceSettings& s = HostSettings();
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
    ReadBackKeyboardSettings([this] { ReloadGameModePages(); });
}

void CMainWnd::RestoreKeyboardDefaults() {
    if (!RestoreDeviceElement(0)) return;
    LoadDevicePages();
    LoadKeyboardLight();
    UpdateKeyboardKeyMarks(0);
    if (HasGameMode() && GetShownGameModeIndex() != -1) ApplyKeyboardProfile(GetShownGameModeIndex(), 0);
}

void CMainWnd::OnKeyboardChannelOpened() {
    // The pages follow once the keys are back, as they did after the read.
    ReadBackKeyboardKeys([this] {
        LoadDevicePages();
        LoadKeyboardLight();
        UpdateKeyboardKeyMarks(0);
        if (HasGameMode() && GetShownGameModeIndex() != -1) ApplyKeyboardProfile(GetShownGameModeIndex(), 0);
        StartLightOutput(1016);  // the light frame output of the opened channel
    });
}
