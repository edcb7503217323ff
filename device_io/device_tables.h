// The constant tables of everything the program supports: the HID interfaces it looks for, the device
// list entries, their pages and their model identities, with the joins between them and the reading of
// the numbers in an interface path.
//
// Rows of kDeviceOptionTable, kDeviceXmlTable and kDeviceModelTable with the same index describe the same
// entry (rows 0-4 the host entries driven by the main window's own channels, 5-24 the device controls);
// kDeviceModelTable has one more row, the application itself. kHidInterfaceTable has its own rows and is
// joined to the others by (VID, PID, kind, role).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int kHidInterfaceCount = 51;
inline constexpr int kDeviceOptionCount = 25;
inline constexpr int kDeviceXmlCount = 25;
inline constexpr int kDeviceModelCount = 26;

// Entries 0-4 are pages of the main window's own channels; from here on each entry is a device control.
inline constexpr int kFirstDeviceControlEntry = 5;
// The model row that describes the application.
inline constexpr int kApplicationModelRow = 25;

// Device kinds, as stored in `HidInterfaceInfo::kind` and `DeviceOptionInfo::kind`.
inline constexpr std::uint16_t kKindKeyboard = 1;
inline constexpr std::uint16_t kKindMouse = 2;
inline constexpr std::uint16_t kKindMousePad = 3;
inline constexpr std::uint16_t kKindWebcam = 4;  // also the headset host entry
inline constexpr std::uint16_t kKindHub = 5;
inline constexpr std::uint16_t kKindReceiver = 6;  // wireless receiver of a mouse; a mouse for option lookups

// Roles of an interface.
inline constexpr std::uint16_t kRoleCommand = 0;
inline constexpr std::uint16_t kRoleSoftPadCommand = 1;
inline constexpr std::uint16_t kRoleMouseCommand = 254;
inline constexpr std::uint16_t kRoleInput = 255;

inline constexpr std::uint16_t kProductVid = 0x3938;

// One HID interface. Also the record of the main window's live interface list (connected and path filled
// in) and of the interface each device control drives.
struct HidInterfaceInfo {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::uint16_t interfaceNumber = 0;  // the number after "&mi_" in the path
    std::uint16_t collection = 0;       // the number after "&col"; 0 when the path has none
    std::uint16_t kind = 0;
    std::uint16_t role = 0;
    std::uint16_t connected = 0;  // 1 while an interface of this row is present (live list only)
    std::uint16_t usagePage = 0;
    std::uint16_t usage = 0;
    std::uint16_t paired = 0;     // 1 for a wired mouse interface and the matching one of its receiver
    std::uint16_t pairedRow = 0;  // the twin's interface row; meaningful only when paired is 1
    std::string path;             // empty unless connected

    // Same interface: vid, pid, interfaceNumber, collection, kind, role, usagePage and usage agree.
    // Connection state, pairing and path are not compared.
    bool operator==(const HidInterfaceInfo& other) const;
};

// One entry of the device list.
struct DeviceOptionInfo {
    const char* entryXml;     // skin XML of the list row
    const char* optionGroup;  // group of the row's "device_select" option
    const char* powerLayout;  // tab layout holding the power rows
    const char* displayName;  // shown in "device_select_name"
    std::int32_t pageIndex;      // host page tab index and index into the light-sync device array
    std::int32_t powerRowIndex;  // host entries: tab index of the power row; negative: none
    std::int32_t profileIndex;   // element of the profile files' "Device" array
    std::int32_t vid;
    std::int32_t pid;
    std::int32_t kind;
    std::int32_t role;
};

// The device page and counts of one entry.
struct DeviceXmlInfo {
    std::int32_t ledCount;
    std::int32_t keyCount;
    std::int32_t powerIndicator;    // 1: battery device, status polled
    std::int32_t logoLed;           // LED also shown on the logo picture; -1 none
    std::int32_t softwareGameMode;  // 1: keys and lights kept per game-mode slot in the device
    std::int32_t hardwareGameMode;  // 1: driven through the filter drivers and sensor registers
    const char* pageXml;
    const char* lightSection;
};

// The identity of one entry for the firmware and update lists. Copied whole into those lists, which
// fill in currentVersion (and may change variant), so the texts are owned.
struct DeviceModelInfo {
    std::int32_t deviceClass = 0;  // 0 application, 1 mouse, 2 keyboard, 3 mouse pad, 4 webcam/headset, 5 hub
    std::int32_t variant = 0;
    std::int32_t currentVersion = 0;
    std::string brand;
    std::string chip;
    std::string productCode;
    std::string productNumber;  // the name shown in the update list
    std::string firmwareVersionText;
};

extern const std::array<HidInterfaceInfo, kHidInterfaceCount> kHidInterfaceTable;
extern const std::array<DeviceOptionInfo, kDeviceOptionCount> kDeviceOptionTable;
extern const std::array<DeviceXmlInfo, kDeviceXmlCount> kDeviceXmlTable;
extern const std::array<DeviceModelInfo, kDeviceModelCount> kDeviceModelTable;

// The numbers of an interface path ("\\?\hid#vid_3938&pid_1253&mi_01&col04#..."): the hexadecimal number
// right after the first "vid_", "pid_", "&mi_" or "&col" (keys in any letter case), read as "%x" reads
// it, low 16 bits. 0 when the key is missing or no hexadecimal digit follows.
std::uint16_t ParseVidFromPath(std::wstring_view path);
std::uint16_t ParsePidFromPath(std::wstring_view path);
std::uint16_t ParseInterfaceFromPath(std::wstring_view path);
std::uint16_t ParseCollectionFromPath(std::wstring_view path);
// The same for the UTF-8 paths that the HID layer hands out.
std::uint16_t ParseVidFromPath(std::string_view path);
std::uint16_t ParsePidFromPath(std::string_view path);
std::uint16_t ParseInterfaceFromPath(std::string_view path);
std::uint16_t ParseCollectionFromPath(std::string_view path);

// The first device option row with these values; a receiver kind counts as a mouse. -1 when none.
int FindDeviceOptionRow(int vid, int pid, int kind, int role);

// The first interface row with the option row's (kind, role, VID, PID): for a wireless mouse its wired
// command row. -1 when none matches or optionRow is out of range.
int FindInterfaceRowForOption(int optionRow);

// The device option row of an interface row (a table or live-list record). A receiver is looked up as a
// mouse; when it is paired, with the VID, PID and role of its wired twin in kHidInterfaceTable.
// -1 when none matches or the twin's row is out of range.
int FindOptionRowForInterface(const HidInterfaceInfo& row);
// Whether the device of an option row uses the hardware game-mode bar: a mouse driven through the filter
// drivers. The host keyboard's page entry carries the flag as well, but nothing of it reaches the filter
// drivers; counted, it took the hardware bar and its own row's selection away beside the host mouse.
bool UsesHardwareGameModes(int optionRow);
