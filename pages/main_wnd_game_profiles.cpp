// The game profiles of the main window's own keyboard and mouse: every bar game, or one game, written as
// onboard profiles with the key tables, settings records and one macro image of the games written. The
// settings copies and key tables of HostDeviceSettings are filled here; WriteHostProfiles runs the
// device's write sequence on the device's queue.
#include <algorithm>
#include <map>
#include <cstring>
#include <memory>
#include <new>

#include "app/main_wnd.h"
#include "app/msg_wnd.h"
#include "app/program_values.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/profile_data.h"
#include "devices/key_table.h"
#include "devices/macro_image.h"
#include "pages/keyboard_effects.h"
#include "gamemode/game_mode_apply.h"
#include "gamemode/game_mode_info.h"
#include "pages/host_device_settings.h"
#include "platform/log/log.h"

namespace {

constexpr int kKeyboardOptionRow = 1;
constexpr int kMouseOptionRow = 0;

// The keyboard's settings copy p: 26 bytes at p x 25, its last byte the first of copy p + 1.
void StoreKeyboardCopy(HostDeviceSettings& s, int p, const KeyboardSettingsBlock& record) {
    std::copy(record.begin(), record.end(), s.keyboardProfileImage.begin() + static_cast<std::ptrdiff_t>(p) * 25);
}
KeyboardSettingsBlock KeyboardCopy(const HostDeviceSettings& s, int p) {
    KeyboardSettingsBlock b{};
    std::copy_n(s.keyboardProfileImage.begin() + static_cast<std::ptrdiff_t>(p) * 25, b.size(), b.begin());
    return b;
}
void StoreMouseCopy(HostDeviceSettings& s, int p, const MouseSettingsBlock& record) {
    std::copy(record.begin(), record.end(), s.mouseProfileImage.begin() + static_cast<std::ptrdiff_t>(p) * 128);
}
MouseSettingsBlock MouseCopy(const HostDeviceSettings& s, int p) {
    MouseSettingsBlock b{};
    std::copy_n(s.mouseProfileImage.begin() + static_cast<std::ptrdiff_t>(p) * 128, b.size(), b.begin());
    return b;
}

MouseSettingsBlock Widened(const KeyboardSettingsBlock& k) {
    MouseSettingsBlock b{};
    std::copy(k.begin(), k.end(), b.begin());
    return b;
}

}  // namespace

void CMainWnd::PlaceHostKeysByCode(int* keySlots, std::size_t count, int none, int element, int keyCount,
                                   const std::array<std::uint8_t, 512>& table) {
    if (gameModeState.barGameCount <= 0) return;
    const GameModeInfo game = ReadGameModeInfo(GameModeEntry(gameModeList, 0));
    if (game.uuid.empty()) return;
    const Json::Value doc = CJsonFile::Load(GetUserDataFolder().str() + game.uuid + ".json");
    std::vector<KeyListEntry> keys = ParseKeyList(JsonArray(JsonAt(JsonArray(doc, "Device"), static_cast<Json::ArrayIndex>(element)), "KeyList"));
    if (keys.size() > count) keys.resize(count);
    // A macro's number on the device depends on the write that numbered it: such a key is not looked for.
    for (KeyListEntry& e : keys)
        if (IsMacroType(e.type)) e.type = e.data1 = e.data2 = 0xFF;
    std::map<int, int> positions;
    for (std::size_t i = 0; i < count; ++i)
        if (keySlots[i] != none) positions[static_cast<int>(i)] = keySlots[i];
    for (int j : key_table::RecoverPositions(table, keyCount, positions, keys, none)) keySlots[j] = positions[j];
}

int CMainWnd::ApplyHostProfile(bool keyboard, int index, bool all, bool quiet) {
    const GameModeState& g = gameModeState;
    // A write no user asked for (the bar's build) logs what it could not do instead of asking with a box.
    const auto tell = [&](const char* textId) {
        if (quiet) PYR_LOG_WARNING("host %s profile %d: %s", keyboard ? "keyboard" : "mouse", index, textId);
        else ShowMessageBox(m_hWnd, nullptr, textId, dpi, true, 1);
    };
    const bool barGame = index >= 0 && index < g.barGameCount;
    if (!barGame && (index < 5 || index > 9)) return 0;
    HostDeviceSettings& s = HostSettings();
    const std::string folder = GetUserDataFolder().str();
    const int element = keyboard ? 0 : 1;

    // The games to fill: every bar game, the entered special game mode, or one bar game.
    std::vector<std::pair<int, GameModeInfo>> games;
    if (all) {
        for (int p = 0; p < g.barGameCount; ++p) games.emplace_back(p, ReadGameModeInfo(GameModeEntry(gameModeList, p)));
    } else if (!barGame) {
        const Json::Value special = CJsonFile::Load(folder + "brenx_special_gm.config");
        if (special.isNull()) {
            tell("message_text_9");
            return 0;
        }
        games.emplace_back(index, ReadGameModeInfo(GameModeEntry(special, JsonInt(special, "SpecialGmSelectIndex", -1))));
    } else {
        games.emplace_back(index, ReadGameModeInfo(GameModeEntry(gameModeList, index)));
    }

    HostProfileWrite write;
    write.keyboard = keyboard;
    write.all = all;
    // Before the keyboard's keys are read back its key tables cannot be laid out: every code would land on
    // the wrong key, and the read-back would then take such a table for the keyboard's own. The read-back's
    // end applies the shown game again, its keys with it.
    write.keyTables = !keyboard || KeyboardKeyIndexByLed != EmptyKeyboardKeyLedMap();
    if (!write.keyTables) PYR_LOG_INFO("host keyboard profile %d: its keys are not read back yet; key tables left", index);
    write.activeIndex = g.activeIndex;
    write.deviceInfo = keyboard ? s.keyboardDeviceInfo : s.mouseDeviceInfo;
    const int macroCount = MacroCountOf(folder);
    UsedMacroList used;
    for (const auto& [p, game] : games) {
        const Json::Value doc = game.uuid.empty() ? Json::Value() : CJsonFile::Load(folder + game.uuid + ".json");
        if (!doc.isObject()) {
            tell("message_text_9");
            return 0;
        }
        const Json::Value& device = JsonAt(JsonArray(doc, "Device"), static_cast<Json::ArrayIndex>(element));
        HostProfileWrite::Profile profile;
        profile.profile = p;
        if (keyboard) {
            std::uint8_t* table = s.keyboardKeyTables[static_cast<std::size_t>(p)].data();
            FillHostKeyTable(device, KeyboardKeyIndexByLed.data(), kKeyboardKeyCount, 256, macroCount, used, table);
            const KeyboardSettingsBlock record = BuildKeyboardSettingsBlock(device, g.activeIndex, false);
            StoreKeyboardCopy(s, p, record);
            profile.record = Widened(record);
        } else {
            // The mouse's keys are those of its count that the key map knows.
            const int keys = std::min<int>(s.mouseDeviceInfo[5], static_cast<int>(MouseKeyIndexByKey.size()));
            std::uint8_t* table = s.mouseKeyTables[static_cast<std::size_t>(p)].data();
            FillHostKeyTable(device, MouseKeyIndexByKey.data(), keys, 126, macroCount, used, table);
            const MouseSettingsBlock record =
                BuildMouseSettingsBlock(device, {g.activeIndex, g.barGameCount, screenWidth, screenHeight, 0});
            StoreMouseCopy(s, p, record);
            profile.record = record;
        }
        (keyboard ? s.keyboardCopiesFilled : s.mouseCopiesFilled) |= static_cast<std::uint16_t>(1u << p);
        std::copy_n((keyboard ? s.keyboardKeyTables : s.mouseKeyTables)[static_cast<std::size_t>(p)].begin(), 512,
                    profile.keyTable.begin());
        write.profiles.push_back(profile);
    }

    // Profile 0 names the active game afterwards.
    if (keyboard) {
        s.keyboardProfileImage[0] = static_cast<std::uint8_t>(g.activeIndex);
    } else {
        s.mouseProfileImage[0] = static_cast<std::uint8_t>(g.activeIndex);
        s.mouseProfileImage[59] = static_cast<std::uint8_t>(g.barGameCount);
    }
    const std::uint16_t filled = keyboard ? s.keyboardCopiesFilled : s.mouseCopiesFilled;
    write.resendProfile0 = !all && index != 0 && (filled & 1u) != 0;
    write.profile0 = keyboard ? Widened(KeyboardCopy(s, 0)) : MouseCopy(s, 0);

    if (!used.Empty()) {
        const macro_image::MacroSet set = macro_image::LoadMacroSet(used.Numbers(), folder);
        if (set.indexLoaded) {
            write.macroLength = macro_image::ImageLength(set);
            try {
                write.macroImage = macro_image::BuildImage(set);
            } catch (const std::bad_alloc&) {
                tell("message_text_7");
                return 0;
            }
        }
    }
    write.lastMouseRecord = mouseDeviceRecord;
    write.lastMouseRecordProfile = mouseDeviceRecordProfile;

    // The device's sequence runs on its worker; what it found out is kept, and its message shown, here.
    CDeviceQueue& queue = keyboard ? keyboardQueue : mouseQueue;
    HostChannels channels;
    channels.wired = keyboard ? &keyboardChannel : &mouseChannel;
    channels.wireless = keyboard ? nullptr : &secondMouseChannel;
    auto plan = std::make_shared<HostProfileWrite>(std::move(write));
    auto out = std::make_shared<HostProfileOutcome>();
    queue.Enqueue(DeviceWork{"", [channels, plan, out] {
                                 *out = WriteHostProfiles(channels, std::move(*plan));
                                 return out->result;
                             },
                             [this, keyboard, index, quiet, out, &queue](const DeviceWorkResult& r) {
        HostDeviceSettings& hs = HostSettings();
        if (out->infoRead) (keyboard ? hs.keyboardDeviceInfo : hs.mouseDeviceInfo) = out->deviceInfo;
        if (!keyboard) {
            mouseDeviceRecord = out->lastMouseRecord;
            mouseDeviceRecordProfile = out->lastMouseRecordProfile;
            for (const auto& [p, record] : out->mouseRecordsSent) StoreMouseCopy(hs, p, record);
        }
        if (out->overflow > 0) {
            if (quiet) PYR_LOG_WARNING("host %s profile %d: macros %d over", keyboard ? "keyboard" : "mouse", index, out->overflow);
            else ShowMacroMessage(keyboard ? kKeyboardOptionRow : kMouseOptionRow, "message_text_16", out->overflow, 1);
            return;
        }
        // The bar's build can come before the channels open; the open writes the shown game's profile.
        if (!r.Reached() && !(quiet && r.commands == 0))
            PYR_LOG_ERROR("%s: the device did not take the game profiles: %s", queue.Name().c_str(), DeviceFailureText(r));
    }});
    return 1;
}
