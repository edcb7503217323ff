// What the mouse control writes into the device: the key table of a game-mode slot, the macros and the
// 74-byte settings block. Onboard mice through the command set, filter-driver mice into sensor registers.
// Results: 1 written, 0 nothing sent, a negative code for a transfer that failed on the way.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "devices/key_table.h"
#include "devices/korvane_mouse_device.h"
#include "devices/macro_image.h"

namespace {

// A wireless channel needs its link for every step; a wired one only needs to be open.
bool Reachable(CDeviceCommandChannel& channel) {
    if (!channel.IsOpen()) return false;
    return !channel.wireless.load() || channel.QueryWirelessLink() > 0;
}

// A mouse whose device information byte 8 is 1 has 30 keys, whatever byte 5 says.
void WideKeyTable(DeviceInfoBlock& info) {
    if (info[8] == 1) info[5] = 30;
}

}  // namespace

int CKorvaneMouseDevice::WriteKeyTable(int profileIndex, const std::vector<KeyListEntry>& keys) {
    return RunHere(KeyTableStep(profileIndex, keys));
}

int CKorvaneMouseDevice::ApplyProfileKeyTable(int profileIndex) { return RunHere(ProfileKeyTableStep(profileIndex)); }

DeviceStep CKorvaneMouseDevice::ProfileKeyTableStep(int profileIndex) { return KeyTableStep(profileIndex, keyList); }

DeviceStep CKorvaneMouseDevice::KeyTableStep(int profileIndex, const std::vector<KeyListEntry>& keys) {
    // The filter-driver mice take their keys as driver remap tables.
    if (filterDriverMode)
        return DriverStep([this, keys, group = clickedKeyGroup](CSensorRegisterPort&, CInputInjector&) {
            return WriteFilterKeyTable(keys, group);
        });
    if (!commandChannel.IsOpen()) return FixedStep(0);
    if (onboardProfileMode && (profileIndex < 0 || profileIndex > 9)) return FixedStep(kResultBadProfile);
    struct Read {
        DeviceInfoBlock info{};
        bool done = false;
    };
    auto read = std::make_shared<Read>();
    CDeviceCommandChannel& ch = commandChannel;
    const unsigned slot = onboardProfileMode ? static_cast<unsigned>(profileIndex) : 0;
    const unsigned stride = onboardProfileMode ? static_cast<unsigned>(KeyTableStride()) : 512;
    // The table read on open is slot 0's: keys whose factory code it no longer holds are found by the codes
    // written there before.
    if (slot == 0) key_table::RecoverPositions(deviceKeyTable, key_table::BoundedKeyCount(deviceInfo[5]), keyPositionMap, keys, kNoKeyPosition);
    DeviceStep step;
    step.transfer = [&ch, read, table = deviceKeyTable, positions = keyPositionMap, keys, slot, stride] {
        if (!Reachable(ch)) return 0;
        if (ch.ReadDeviceInfo(read->info.data()) != 1) return 0;
        read->done = true;
        // The re-read gives the count of byte 5 again: a mouse whose byte 8 makes it one of 30 keys keeps them.
        DeviceInfoBlock info = read->info;
        WideKeyTable(info);
        const int k = key_table::BoundedKeyCount(info[5]);
        const key_table::Table buffer = key_table::Compose(table, k, positions, keys, kNoKeyPosition);
        if (!Reachable(ch)) return 0;
        const int begun = ch.BeginSession();
        const int written = ch.WriteProfileTable(buffer.data(), slot, stride);
        const int ended = ch.EndSession(1);
        if (begun < 0 || written < 0 || ended < 0) return begun < 0 ? begun : written < 0 ? written : ended;
        return 1;
    };
    step.apply = [this, read] {
        if (!read->done) return;
        deviceInfo = read->info;
        ApplyWideKeyTable();
    };
    return step;
}

// 0 nothing to send (or written: the count of what did not fit is positive), -1 no memory, a negative
// transfer code when the device stopped answering on the way.
int CKorvaneMouseDevice::WriteMacros(const std::vector<int>& numbers) { return RunHere(MacrosStep(numbers)); }

DeviceStep CKorvaneMouseDevice::MacrosStep(const std::vector<int>& numbers) {
    macroActionCounts.clear();
    if (filterDriverMode) return FixedStep(0);
    // The macro files are read now; the device's memory size comes with the information the transfer reads.
    struct Plan {
        macro_image::MacroSet set;
        std::vector<std::int32_t> counts;
        DeviceInfoBlock info{};
        bool infoRead = false;
        bool linkLost = false;  // no link at the start: nothing is counted
    };
    auto plan = std::make_shared<Plan>();
    plan->set = macro_image::LoadMacroSet(numbers, GetUserDataFolder().GetData());
    for (std::size_t i = 0; i < plan->set.macros.size(); ++i)
        plan->counts.push_back(static_cast<std::int32_t>(plan->set.EventCount(i) / 2));
    plan->info = deviceInfo;
    CDeviceCommandChannel& ch = commandChannel;
    const bool wireless = IsWireless();
    const bool empty = numbers.empty();
    DeviceStep step;
    step.transfer = [&ch, plan, wireless, empty] {
        if (ch.IsOpen()) {
            if (wireless && ch.QueryWirelessLink() <= 0) {
                plan->linkLost = true;
                return 0;
            }
            plan->infoRead = ch.ReadDeviceInfo(plan->info.data()) == 1;
        }
        const macro_image::MacroSet& set = plan->set;
        if (!set.indexLoaded || empty) return 0;
        const std::size_t total = macro_image::ImageLength(set);
        const std::size_t capacity = macro_image::MemoryCapacity(plan->info[6]);
        if (total > capacity) return macro_image::OverflowUnits(total, capacity);
        if (std::any_of(plan->counts.begin(), plan->counts.end(), [](std::int32_t n) { return n > 125; })) return 0;
        std::vector<std::uint8_t> image;
        try {
            image = macro_image::BuildImage(set);
        } catch (const std::bad_alloc&) {
            return -1;
        }
        if (image.empty()) return -1;
        if (!Reachable(ch)) return ch.IsOpen() ? -1 : 0;
        const int begun = ch.BeginSession();
        if (!Reachable(ch)) {
            ch.EndSession(1);
            return -1;
        }
        const int written = ch.WriteMacroData(image.data(), static_cast<DWORD>(image.size()));
        // The end command follows every begin, also after a failed write.
        const int ended = ch.EndSession(1);
        if (begun < 0) return begun;
        if (written < 0) return written;
        if (ended < 0) return ended;
        if (ch.wireless.load() && ch.QueryWirelessLink() <= 0) return -1;
        return 0;
    };
    step.apply = [this, plan] {
        if (plan->infoRead) deviceInfo = plan->info;
        if (plan->linkLost || !plan->set.indexLoaded) return;
        macroActionCounts = plan->counts;
    };
    return step;
}

int CKorvaneMouseDevice::WriteLightSettings(int profileIndex, int gameIndex, int gameCount, int width, int height) {
    return RunHere(LightSettingsStep(profileIndex, gameIndex, gameCount, width, height));
}

DeviceStep CKorvaneMouseDevice::LightSettingsStep(int profileIndex, int gameIndex, int gameCount, int width, int height) {
    MouseSettingsBlock b{};
    const DeviceLightState s = profile.GetLightInfo();
    b[0] = static_cast<BYTE>(gameIndex);
    b[1] = s.mode >= 9 ? 0 : s.mode;
    // Speed, brightness and DPI codes go into the block as the profile holds them: WriteLightRecord
    // turns them into the device's form, once.
    b[2] = s.brightness;
    b[3] = s.speed;
    b[4] = s.direction;
    b[5] = s.multiColor;
    b[6] = s.red;
    b[7] = s.green;
    b[8] = s.blue;
    b[11] = static_cast<BYTE>(profile.GetSystemStages().reportRate);
    const std::vector<DpiStageRecord> stages = StoredDpiStages();
    b[12] = static_cast<BYTE>(profile.GetActiveStage());
    for (int st = 0; st < stageCount && st < static_cast<int>(stages.size()) && st < kMouseStageCount; ++st)
        std::memcpy(&b[14 + 9 * st], &stages[static_cast<std::size_t>(st)], sizeof(DpiStageRecord));
    b[59] = static_cast<BYTE>(gameCount);
    b[60] = static_cast<BYTE>(width & 0xFF);
    b[61] = static_cast<BYTE>((width >> 8) & 0xFF);
    b[62] = static_cast<BYTE>(height & 0xFF);
    b[63] = static_cast<BYTE>((height >> 8) & 0xFF);
    for (const CorrectInfoEntry& c : profile.GetCorrectInfo())
        if (c.select) {
            b[64] = c.minSq;
            b[65] = c.pixThresh;
            break;
        }
    b[71] = static_cast<BYTE>(defaultColor >> 16);
    b[72] = static_cast<BYTE>(defaultColor >> 8);
    b[73] = static_cast<BYTE>(defaultColor);
    return LightRecordStep(profileIndex, b);
}

int CKorvaneMouseDevice::WriteLightRecord(int profileIndex, MouseSettingsBlock block) {
    return RunHere(LightRecordStep(profileIndex, block));
}

DeviceStep CKorvaneMouseDevice::LightRecordStep(int profileIndex, MouseSettingsBlock block) {
    if (filterDriverMode)
        return DriverStep([block](CSensorRegisterPort& port, CInputInjector&) {
            port.SetLightMode(block[1]);
            for (int s = 0; s < kMouseStageCount; ++s) {
                const DWORD rgb = DWORD(block[14 + 9 * s + 6]) << 16 | DWORD(block[14 + 9 * s + 7]) << 8 | block[14 + 9 * s + 8];
                for (int i = 0; i < 16; ++i)
                    if (kSensorStagePalette[i] == rgb) {
                        port.SetLevelHighNibble(s, i);
                        break;
                    }
            }
            port.SetUnusedParameter(block[11]);
            return 1;
        });
    if (onboardProfileMode && (profileIndex < 0 || profileIndex > 9)) return FixedStep(kResultBadProfile);
    block[3] = static_cast<BYTE>(2 - block[3]);
    const USHORT pid = Pid();
    if (pid == 0x1253 || pid == 0x1254 || pid == 0x1288 || pid == 0x1289)
        for (int s = 0; s < kMouseStageCount; ++s) block[14 + 9 * s + 2] = static_cast<BYTE>(DpiToSensorCode(block[14 + 9 * s + 2]));
    if (pid == 0x1288 || pid == 0x1289) block[2] = static_cast<BYTE>(block[2] + 1);
    std::array<BYTE, 128> buffer{};
    std::copy(block.begin(), block.end(), buffer.begin());
    if (!commandChannel.IsOpen()) return FixedStep(0);
    const DWORD offset = onboardProfileMode ? 128u * static_cast<DWORD>(profileIndex) : 0;
    CDeviceCommandChannel& ch = commandChannel;
    return {[&ch, buffer, offset] {
                if (!Reachable(ch)) return 0;
                ch.BeginSession();
                if (!Reachable(ch)) {
                    ch.EndSession(1);
                    return 0;
                }
                const int written = ch.WriteSettings(buffer.data(), 74, offset);
                ch.EndSession(1);
                return written < 0 ? written : 1;
            },
            {}};
}

int CKorvaneMouseDevice::SetLightMode(int mode) {
    if (!filterDriverMode) return 1;
    lightRecord[1] = static_cast<BYTE>(mode);
    DeviceLightState s = GetLightState();
    s.mode = static_cast<BYTE>(mode);
    SetLightState(s);
    profile.SetLightInfo(s);
    SaveProfile();
    QueueDriverCalls("light mode", [mode](CSensorRegisterPort& port, CInputInjector&) { return port.SetLightMode(mode); });
    return 1;
}
