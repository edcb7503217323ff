// The device half of writing the game modes into a device: each function below takes what the
// user-interface thread computed from the game profiles and runs that device's whole write sequence, from
// its begin to its end, touching nothing of the window. What it found out comes back in its outcome, for
// the messages and follow-ups the window shows and keeps afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device_io/profile_types.h"
#include "devices/device_queue.h"
#include "gamemode/game_mode_records.h"

class CKorvaneUSBDevice;
class CDeviceCommandChannel;

// A device control of the device list: one record per written game and one key table per written game,
// in game order, then the macros.
struct ListedGameModeWrite {
    int kind = 0;  // 1 keyboard, 2 mouse, 3 mouse pad
    std::vector<std::pair<int, KeyboardSettingsBlock>> keyboardRecords;
    std::vector<std::pair<int, MouseSettingsBlock>> mouseRecords;
    std::vector<std::pair<int, MousePadSettingsBlock>> padRecords;
    struct KeyTable {
        int game = 0;
        std::vector<KeyListEntry> entries;  // as the profile has them; empty: the table the device gave
    };
    std::vector<KeyTable> keyTables;
    // False when the records stopped at a game without a profile: no key table and no macro then.
    bool keysAndMacros = true;
    int macroCount = 0;
    UsedMacroList usedMacros;  // the macros of the records' pass
};

struct ListedGameModeOutcome {
    bool macrosWritten = false;  // WriteMacros was called
    int macroResult = 0;         // its result: 0, -1 no memory, above 0 the excess in 4-byte units plus one
    std::vector<std::int32_t> macroActionCounts;  // the mouse's, one per macro
    std::vector<int> usedMacros;
};

// Begin, the records, the key tables (their macro keys numbered for the device when the macros they use
// fit its memory, else their default assignments; the device is asked once), the macros and end on the
// control, as one step of its queue. Built on the UI thread from the plan and the control's state; out is
// filled by the step's apply, so on the UI thread once the unit completes.
DeviceStep GameModesStep(CKorvaneUSBDevice& control, ListedGameModeWrite write,
                         std::shared_ptr<ListedGameModeOutcome> out);
// The same on the calling thread.
ListedGameModeOutcome WriteGameModesToDevice(CKorvaneUSBDevice& control, ListedGameModeWrite write);

// The main window's own keyboard or mouse: the profiles' key tables and settings records with one macro
// image. Records keep the host's light speed; the bytes sent carry 2 - speed.
struct HostProfileWrite {
    bool keyboard = true;
    bool all = false;
    bool keyTables = true;  // false: the device keeps the key tables it holds
    struct Profile {
        int profile = 0;
        std::array<std::uint8_t, 512> keyTable{};
        MouseSettingsBlock record{};  // the keyboard's first 26 bytes
    };
    std::vector<Profile> profiles;
    std::vector<std::uint8_t> macroImage;  // empty: no image
    std::size_t macroLength = 0;           // the image's length T (also when it was too long to build)
    // The device's active-profile byte (settings byte 0) names the active game afterwards. After one game
    // other than profile 0, profile 0's record (when a game filled it) is sent again with it.
    int activeIndex = 0;
    bool resendProfile0 = false;
    MouseSettingsBlock profile0{};
    std::array<std::uint8_t, 45> deviceInfo{};  // as last read: the limits when the device gives none
    // The host mouse's last record read and its profile (-1: none), for the bytes it owns.
    std::array<std::uint8_t, 74> lastMouseRecord{};
    int lastMouseRecordProfile = -1;
};

struct HostProfileOutcome {
    int result = 0;    // 1: the write phase was reached
    int overflow = 0;  // the image did not fit the macro memory: the excess in 4-byte units plus one
    bool infoRead = false;
    std::array<std::uint8_t, 45> deviceInfo{};
    std::vector<std::pair<int, MouseSettingsBlock>> mouseRecordsSent;  // with the bytes the mouse owns
    std::array<std::uint8_t, 74> lastMouseRecord{};
    int lastMouseRecordProfile = -1;
};

// The host keyboard's channel, or the mouse's: the cable when open, else the receiver when its mouse
// answers, chosen again before every command.
struct HostChannels {
    CDeviceCommandChannel* wired = nullptr;
    CDeviceCommandChannel* wireless = nullptr;
    CDeviceCommandChannel* Pick() const;
};

// The macro limit of a host device: the keyboard's 128 x information byte 6, the mouse's 3072 bytes.
std::size_t HostMacroLimit(bool keyboard, const std::array<std::uint8_t, 45>& info);

// Reads the device information, refuses an image above the macro limit (nothing written), then begin, the
// image, for all the information again, each profile's key table (its first 3 x key count bytes, the
// count bounded to the 170 slots of a table) and record (the keyboard's bytes 1 to 24 at p x 25 + 1, the
// mouse's 69 bytes read first), profile 0 again, the active-profile byte and end.
HostProfileOutcome WriteHostProfiles(const HostChannels& channels, HostProfileWrite write);

// A language text with one "%d": its first "%d" becomes the number; any other "%" stays as it is.
std::string FormatOneNumber(const std::string& format, int number);
