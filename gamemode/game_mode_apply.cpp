/*
 * Writes game modes to devices in two ways. For a CKorvaneUSBDevice the work is a DeviceStep:
 * GameModesStep builds it from the control's state, its transfer part talks to the device, and its
 * apply part then fills the shared outcome. For a host keyboard or mouse, WriteHostProfiles sends
 * the commands directly, choosing the channel again before each group of them. In both ways the
 * device's information decides whether the macros fit.
 */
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

// The control's class selects which record list is used; a control of none of the three classes
// gives an empty sequence.
DeviceStep RecordsStep(CKorvaneUSBDevice& control, const ListedGameModeWrite& w) {
    std::vector<DeviceStep> steps;
    if (auto* k = dynamic_cast<CKorvaneKeyboardDevice*>(&control))
        for (const auto& [game, record] : w.keyboardRecords) steps.push_back(k->LightRecordStep(game, record));
    if (auto* m = dynamic_cast<CKorvaneMouseDevice*>(&control))
        for (const auto& [game, record] : w.mouseRecords) steps.push_back(m->LightRecordStep(game, record));
    if (auto* p = dynamic_cast<CKorvaneMousePadDevice*>(&control))
        for (const auto& [game, record] : w.padRecords) steps.push_back(p->LightRecordStep(game, record));
    return Sequence(std::move(steps));
}

// The key tables with their macro keys numbered (fits) or given their defaults, then the macros of used.
DeviceStep KeysAndMacrosStep(CKorvaneUSBDevice& control, const ListedGameModeWrite& w, bool fits, UsedMacroList& used) {
    std::vector<DeviceStep> steps;
    for (const ListedGameModeWrite::KeyTable& table : w.keyTables) {
        // Resolved on a copy, because GameModesStep may build from the same write twice, once with
        // defaults and once with numbers.
        std::vector<KeyListEntry> entries = table.entries;
        for (KeyListEntry& entry : entries)
            ResolveMacroEntry(entry, w.macroCount, fits && NeedsMacroNumber(entry, w.macroCount), used);
        steps.push_back(control.KeyTableStep(table.game, entries));
    }
    // Must follow the loop: resolving the entries is what adds to used, and the numbers are read
    // from it here.
    steps.push_back(control.MacrosStep(used.Numbers()));
    return Sequence(std::move(steps));
}

}  // namespace

// Both ways of the key tables are built here, where the control's state is read; the transfer asks the
// device whether the macros fit and sends one of them.
DeviceStep GameModesStep(CKorvaneUSBDevice& control, ListedGameModeWrite write, std::shared_ptr<ListedGameModeOutcome> out) {
    DeviceStep records = RecordsStep(control, write);
    // Without key tables to write, or for kind 3, only the records are sent and out keeps its
    // initial values.
    if (!write.keysAndMacros || write.kind == 3) return control.DeviceWriteStep(std::move(records));
    // Shared by the transfer and apply parts: transfer sets fits and macroResult, and apply reads
    // them to follow the variant that was really sent.
    struct Plan {
        DeviceStep records, numbered, defaults;
        std::vector<int> numberedMacros, defaultMacros;
        bool asks = false;  // a key takes a macro number if the macros fit: the device is asked
        std::string folder;
        DeviceInfoBlock info{};
        bool fits = false;
        int macroResult = 0;
    };
    auto plan = std::make_shared<Plan>();
    plan->records = std::move(records);
    // Only a keyboard or a mouse is asked; the others never take macro numbers.
    if (dynamic_cast<CKorvaneKeyboardDevice*>(&control) || dynamic_cast<CKorvaneMouseDevice*>(&control))
        for (const ListedGameModeWrite::KeyTable& table : write.keyTables)
            for (const KeyListEntry& entry : table.entries)
                plan->asks = plan->asks || NeedsMacroNumber(entry, write.macroCount);
    // Each variant collects into its own copy of the write's list, so macros numbered for one do
    // not show up in the other.
    UsedMacroList defaults = write.usedMacros;
    plan->defaults = KeysAndMacrosStep(control, write, false, defaults);
    plan->defaultMacros = defaults.Numbers();
    // When no key needs a number, the numbered variant stays empty and fits stays false, so the
    // defaults are sent.
    if (plan->asks) {
        UsedMacroList numbered = write.usedMacros;
        plan->numbered = KeysAndMacrosStep(control, write, true, numbered);
        plan->numberedMacros = numbered.Numbers();
        plan->folder = CKorvaneUSBDevice::GetUserDataFolder().str();
        // This copy supplies info[6] for the fit test when the channel is closed by the time the
        // transfer runs.
        plan->info = control.GetDeviceInfo();
    }
    // The transfer keeps a reference to the channel, so the control has to outlive the step.
    CDeviceCommandChannel& ch = control.CommandChannel();
    DeviceStep step;
    // The records go first and their result is the one returned. The keys and macros are sent
    // whatever that result was, and theirs is kept apart in macroResult.
    step.transfer = [&ch, plan] {
        const int r = plan->records.transfer();
        if (plan->asks) {
            if (ch.IsOpen()) {
                ch.SendCommand1C();
                ch.ReadDeviceInfo(plan->info.data());
            }
            plan->fits = macro_image::FitsDeviceMemory(plan->numberedMacros, plan->folder, plan->info[6]) != 0;
        }
        plan->macroResult = (plan->fits ? plan->numbered : plan->defaults).transfer();
        return r;
    };
    auto* mouse = dynamic_cast<CKorvaneMouseDevice*>(&control);
    // Has to run after the transfer, since before it fits would still be false. A step's apply
    // part may be empty, hence the tests.
    step.apply = [plan, out, mouse] {
        if (plan->records.apply) plan->records.apply();
        const DeviceStep& keys = plan->fits ? plan->numbered : plan->defaults;
        if (keys.apply) keys.apply();
        out->usedMacros = plan->fits ? plan->numberedMacros : plan->defaultMacros;
        out->macroResult = plan->macroResult;
        out->macrosWritten = true;
        if (mouse) out->macroActionCounts = mouse->GetMacroActionCounts();
    };
    return control.DeviceWriteStep(std::move(step));
}

// The outcome is copied as soon as RunHere returns, so this relies on the step having run to its
// end by then.
ListedGameModeOutcome WriteGameModesToDevice(CKorvaneUSBDevice& control, ListedGameModeWrite write) {
    auto out = std::make_shared<ListedGameModeOutcome>();
    RunHere(GameModesStep(control, std::move(write), out));
    return *out;
}

// An open wired channel wins and spares the wireless link query. The answer can change between
// calls, so callers pick again and test for null each time.
CDeviceCommandChannel* HostChannels::Pick() const {
    if (wired && wired->IsOpen()) return wired;
    if (wireless && wireless->IsOpen() && wireless->QueryWirelessLink() == 1) return wireless;
    return nullptr;
}

// Only the keyboard's limit depends on the device's information; the mouse's is fixed.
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
        // Keyboard records travel in the larger mouse block too; only the leading bytes that fill
        // a keyboard block are used.
        KeyboardSettingsBlock block{};
        std::copy_n(record.begin(), block.size(), block.begin());
        const auto sent = KeyboardRecordForDevice(block);
        // Byte 0 of the block is skipped. Profile 2, for example, is written at 2 x 25 + 1 = 51.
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
    // Reads into a local buffer, so a failed read leaves the information already in out, at first
    // the caller's, as it was.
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
    // Tested before the session begins, so an overflow returns with nothing written. A length
    // equal to the limit passes: for a mouse 3072 goes on and 3073 stops here.
    if (w.macroLength > limit) {
        out.overflow = macro_image::OverflowUnits(w.macroLength, limit);
        return out;
    }
    if (CDeviceCommandChannel* c = ch.Pick()) c->BeginSession();
    if (!w.macroImage.empty())
        if (CDeviceCommandChannel* c = ch.Pick())
            c->WriteMacroData(w.macroImage.data(), static_cast<DWORD>(w.macroImage.size()));
    // Read again after the macros, so that the key count below comes from the newest answer.
    if (w.all) readInfo();
    const unsigned keys = KeyCount(out.deviceInfo);
    for (const HostProfileWrite::Profile& p : w.profiles) {
        if (CDeviceCommandChannel* c = w.keyTables ? ch.Pick() : nullptr) {
            // Three bytes a key: 100 keys give a data size of 300, while the table write itself is
            // still given 512.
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
    // Set only here, so 1 tells that the size check passed and the sequence reached its end.
    out.result = 1;
    return out;
}

// Replaces the first %d only, as plain text: "%d of %d" with 5 becomes "5 of %d". Other percent
// signs stay as they are, and a format without %d comes back unchanged.
std::string FormatOneNumber(const std::string& format, int number) {
    const std::size_t at = format.find("%d");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + std::to_string(number) + format.substr(at + 2);
}
