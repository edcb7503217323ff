#include "gamemode/game_mode_apply.h"

#include <algorithm>
#include <cstring>

#include "device_io/command_channel.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devices/korvane_mouse_pad_device.h"
#include "devices/macro_image.h"
#include "pages/host_device_settings.h"
#include "platform/log/log.h"

namespace {

// Whether the macros of the list fit the device's memory, asked of the device again only when the list
// changed since the last answer.
class MacroFitCache {
public:
    explicit MacroFitCache(CKorvaneUSBDevice& control) : control_(control) {}
    bool Fits(const UsedMacroList& used) {
        if (!known_ || askedFor_ != used.Numbers().size()) {
            askedFor_ = used.Numbers().size();
            known_ = true;
            fits_ = Ask(used.Numbers()) != 0;
        }
        return fits_;
    }

private:
    int Ask(const std::vector<int>& numbers) {
        if (auto* k = dynamic_cast<CKorvaneKeyboardDevice*>(&control_)) return k->MacrosFitDeviceMemory(numbers);
        if (auto* m = dynamic_cast<CKorvaneMouseDevice*>(&control_)) return m->MacrosFitDeviceMemory(numbers);
        return 0;
    }
    CKorvaneUSBDevice& control_;
    bool known_ = false;
    bool fits_ = false;
    std::size_t askedFor_ = 0;
};

void WriteRecords(CKorvaneUSBDevice& control, const ListedGameModeWrite& w) {
    if (auto* k = dynamic_cast<CKorvaneKeyboardDevice*>(&control))
        for (const auto& [game, record] : w.keyboardRecords) k->WriteLightRecord(game, record);
    if (auto* m = dynamic_cast<CKorvaneMouseDevice*>(&control))
        for (const auto& [game, record] : w.mouseRecords) m->WriteLightRecord(game, record);
    if (auto* p = dynamic_cast<CKorvaneMousePadDevice*>(&control))
        for (const auto& [game, record] : w.padRecords) p->WriteLightRecord(game, record);
}

}  // namespace

ListedGameModeOutcome WriteGameModesToDevice(CKorvaneUSBDevice& control, ListedGameModeWrite write) {
    ListedGameModeOutcome out;
    control.BeginDeviceWrite();
    WriteRecords(control, write);
    if (write.keysAndMacros && write.kind != 3) {
        MacroFitCache fit(control);
        for (ListedGameModeWrite::KeyTable& table : write.keyTables) {
            for (KeyListEntry& entry : table.entries) {
                const bool fits = NeedsMacroNumber(entry, write.macroCount) && fit.Fits(write.usedMacros);
                ResolveMacroEntry(entry, write.macroCount, fits, write.usedMacros);
            }
            control.WriteKeyTable(table.game, table.entries);
        }
        out.usedMacros = write.usedMacros.Numbers();
        out.macroResult = control.WriteMacros(out.usedMacros);
        out.macrosWritten = true;
        if (auto* m = dynamic_cast<CKorvaneMouseDevice*>(&control)) out.macroActionCounts = m->GetMacroActionCounts();
    }
    control.EndDeviceWrite();
    return out;
}

CDeviceCommandChannel* HostChannels::Pick() const {
    if (wired && wired->IsOpen()) return wired;
    if (wireless && wireless->IsOpen() && wireless->QueryWirelessLink() == 1) return wireless;
    return nullptr;
}

std::size_t HostMacroLimit(bool keyboard, const std::array<std::uint8_t, 45>& info) {
    return keyboard ? macro_image::MemoryCapacity(info[6]) : 3072;
}

namespace {

// The key count of a host device's information, bounded to the slots of a 512-byte table.
unsigned KeyCount(const std::array<std::uint8_t, 45>& info) { return std::min<unsigned>(info[5], kKeyTableSlots); }

// A record as the device receives it: the keyboard's bytes 1 to 24 at p x 25 + 1, the mouse's 69 bytes
// with the bytes it owns read first.
void SendRecord(const HostChannels& ch, bool keyboard, int profile, MouseSettingsBlock record,
                HostProfileOutcome& out) {
    CDeviceCommandChannel* c = ch.Pick();
    if (!c) return;
    if (keyboard) {
        KeyboardSettingsBlock block{};
        std::copy_n(record.begin(), block.size(), block.begin());
        const auto sent = KeyboardRecordForDevice(block);
        c->WriteSettings(sent.data() + 1, static_cast<DWORD>(kKeyboardWriteLength),
                         static_cast<DWORD>(KeyboardWriteOffset(profile)));
        return;
    }
    if (WriteHostMouseRecord(*c, profile, record, out.lastMouseRecord, out.lastMouseRecordProfile))
        out.mouseRecordsSent.emplace_back(profile, record);
}

}  // namespace

HostProfileOutcome WriteHostProfiles(const HostChannels& ch, HostProfileWrite w) {
    HostProfileOutcome out;
    out.deviceInfo = w.deviceInfo;
    out.lastMouseRecord = w.lastMouseRecord;
    out.lastMouseRecordProfile = w.lastMouseRecordProfile;
    auto readInfo = [&] {
        std::array<std::uint8_t, 45> info{};
        CDeviceCommandChannel* c = ch.Pick();
        if (c && c->ReadDeviceInfo(info.data()) == kResultAnswered) {
            out.deviceInfo = info;
            out.infoRead = true;
        }
    };
    readInfo();
    const std::size_t limit = HostMacroLimit(w.keyboard, out.deviceInfo);
    if (w.macroLength > limit) {
        out.overflow = macro_image::OverflowUnits(w.macroLength, limit);
        return out;
    }
    if (CDeviceCommandChannel* c = ch.Pick()) c->BeginSession();
    if (!w.macroImage.empty())
        if (CDeviceCommandChannel* c = ch.Pick())
            c->WriteMacroData(w.macroImage.data(), static_cast<DWORD>(w.macroImage.size()));
    if (w.all) readInfo();
    const unsigned keys = KeyCount(out.deviceInfo);
    for (const HostProfileWrite::Profile& p : w.profiles) {
        if (CDeviceCommandChannel* c = ch.Pick()) {
            c->SetDataSize(static_cast<USHORT>(3 * keys));
            c->WriteProfileTable(p.keyTable.data(), static_cast<unsigned>(p.profile), 512);
        }
        SendRecord(ch, w.keyboard, p.profile, p.record, out);
    }
    if (w.resendProfile0) SendRecord(ch, w.keyboard, 0, w.profile0, out);
    // The active-profile byte names the active game; no record write touches it.
    const BYTE active = static_cast<BYTE>(w.activeIndex);
    if (CDeviceCommandChannel* c = ch.Pick()) c->WriteSettings(&active, 1, 0);
    if (CDeviceCommandChannel* c = ch.Pick()) c->EndSession(0);
    out.result = 1;
    return out;
}

std::string FormatOneNumber(const std::string& format, int number) {
    const std::size_t at = format.find("%d");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + std::to_string(number) + format.substr(at + 2);
}
