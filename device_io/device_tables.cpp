/*
 * Describes the supported devices in four constant tables and ties device interfaces to them. A
 * device path is parsed into numbers, which together with kind, role and usage can be compared
 * with an interface row; from that row the lookups lead to the device's entry in the option list
 * and back. The option, page and model tables keep their devices in the same order, and paired
 * interface rows name each other by position. A row that is inserted or moved therefore has to be
 * matched in the other tables and in the pairedRow numbers behind it.
 */
#include "device_io/device_tables.h"

#include <cstddef>

namespace {

// The paired flag is needed beside pairedRow because 0 is a valid row number: paired 0 with
// pairedRow 0 means no partner, not a link to the first row.
constexpr HidInterfaceInfo Interface(std::uint16_t vid, std::uint16_t pid, std::uint16_t interfaceNumber,
                                     std::uint16_t collection, std::uint16_t kind, std::uint16_t role,
                                     std::uint16_t usagePage, std::uint16_t usage, std::uint16_t paired = 0,
                                     std::uint16_t pairedRow = 0) {
    return HidInterfaceInfo{vid, pid, interfaceNumber, collection, kind, role, 0, usagePage, usage,
                            paired, pairedRow, {}};
}

// The two kinds of collection every product has.
constexpr HidInterfaceInfo Command(std::uint16_t vid, std::uint16_t pid, std::uint16_t kind,
                                   std::uint16_t role, std::uint16_t paired = 0, std::uint16_t pairedRow = 0) {
    // Usage pages from 0xFF00 up are vendor-defined in HID, so this collection is told from the
    // input one by page and usage as well as by collection number 4 against 3.
    return Interface(vid, pid, 1, 4, kind, role, 0xFF1C, 0x92, paired, pairedRow);
}
// Three mice answer commands on the older vendor collection.
constexpr HidInterfaceInfo OldCommand(std::uint16_t pid) {
    // These mice differ from Command in collection, usage page and usage. The role is the same as
    // for the newer mice, so a lookup by role finds both sorts.
    return Interface(kProductVid, pid, 1, 1, kKindMouse, kRoleMouseCommand, 0xFF00, 0x01);
}
constexpr HidInterfaceInfo Input(std::uint16_t vid, std::uint16_t pid, std::uint16_t kind,
                                 std::uint16_t paired = 0, std::uint16_t pairedRow = 0) {
    // Page 0x0C with usage 1 is the HID standard's Consumer Control collection. Its role is not
    // one that the option table uses, so an input row does not lead to a list entry.
    return Interface(vid, pid, 1, 3, kind, kRoleInput, 0x000C, 0x01, paired, pairedRow);
}
constexpr HidInterfaceInfo Webcam(std::uint16_t pid) {
    // Interface and collection 0 are also what the path parsers return when a path has no "&mi_"
    // or "&col" part.
    return Interface(kProductVid, pid, 0, 0, kKindWebcam, kRoleCommand, 0, 0);
}

constexpr std::uint16_t V = kProductVid;
constexpr std::uint16_t KB = kKindKeyboard;
constexpr std::uint16_t MS = kKindMouse;
constexpr std::uint16_t PAD = kKindMousePad;
constexpr std::uint16_t RX = kKindReceiver;
// Interface row and option row of one mouse must carry the same role, since the lookups in both
// directions compare it. Changing it in one table alone makes the mouse unfindable.
constexpr std::uint16_t MCMD = kRoleMouseCommand;

}  // namespace

// Rows whose VID and PID are 0 match only an interface that reports VID 0 and PID 0.
constinit const std::array<HidInterfaceInfo, kHidInterfaceCount> kHidInterfaceTable = {
    // Host entries' interfaces.
    Command(0, 0, KB, kRoleCommand),               // 0
    Command(0, 0, MS, kRoleCommand, 1, 2),         // 1
    Command(0, 0, RX, kRoleCommand, 1, 1),         // 2
    Command(0, 0, PAD, kRoleSoftPadCommand),       // 3
    Command(0, 0, kKindWebcam, kRoleCommand),      // 4: the headset
    Command(0, 0, kKindHub, kRoleCommand),         // 5
    Input(0, 0, KB),                               // 6
    Input(0, 0, MS),                               // 7
    Input(0, 0, RX),                               // 8
    // Second mouse pad.
    Command(0, 0, PAD, kRoleCommand),              // 9
    Input(0, 0, PAD),                              // 10
    // Products: command row, then input row.
    OldCommand(0x1193),                            // 11
    Input(V, 0x1193, MS),                          // 12
    Command(V, 0x1215, MS, MCMD),                  // 13
    Input(V, 0x1215, MS),                          // 14
    Command(0, 0, KB, kRoleCommand),               // 15
    Input(0, 0, KB),                               // 16
    Command(V, 0x1205, KB, kRoleCommand),          // 17
    Input(V, 0x1205, KB),                          // 18
    Command(V, 0x1252, MS, MCMD),                  // 19
    Input(V, 0x1252, MS),                          // 20
    Command(0, 0, KB, kRoleCommand),               // 21
    Input(0, 0, KB),                               // 22
    // Wireless mouse: cable, then receiver.
    Command(V, 0x1253, MS, MCMD, 1, 25),           // 23
    Input(V, 0x1253, MS, 1, 26),                   // 24
    Command(V, 0x1254, RX, MCMD, 1, 23),           // 25
    Input(V, 0x1254, RX, 1, 24),                   // 26
    OldCommand(0x1210),                            // 27
    Input(V, 0x1210, MS),                          // 28
    Command(V, 0x1269, KB, kRoleCommand),          // 29
    Input(V, 0x1269, KB),                          // 30
    Command(V, 0x1270, MS, MCMD),                  // 31
    Input(V, 0x1270, MS),                          // 32
    Command(V, 0x1268, KB, kRoleCommand),          // 33
    Input(V, 0x1268, KB),                          // 34
    Command(V, 0x1275, MS, MCMD),                  // 35
    Input(V, 0x1275, MS),                          // 36
    Command(V, 0x1278, KB, kRoleCommand),          // 37
    Input(V, 0x1278, KB),                          // 38
    OldCommand(0x1204),                            // 39
    Input(V, 0x1204, MS),                          // 40
    Command(V, 0x1296, KB, kRoleCommand),          // 41
    Input(V, 0x1296, KB),                          // 42
    Command(V, 0x1310, MS, MCMD),                  // 43
    Input(V, 0x1310, MS),                          // 44
    Webcam(0x1300),                                // 45
    Webcam(0x1299),                                // 46
    // Second wireless mouse: cable, then receiver.
    Command(V, 0x1288, MS, MCMD, 1, 49),           // 47
    Input(V, 0x1288, MS, 1, 50),                   // 48
    Command(V, 0x1289, RX, MCMD, 1, 47),           // 49
    Input(V, 0x1289, RX, 1, 48),                   // 50
};

namespace {

constexpr const char* kEntryXml = "XML/CustomControlXML/DeviceOption.xml";
constexpr const char* kOptionGroup = "tab_header_device";
constexpr const char* kPowerLayout = "brenx_device_power_switch";

// The row argument repeats the entry's own index. The profile index equals it too, except in the
// first two entries, where the mouse in row 0 has profile 1 and the keyboard in row 1 has profile
// 0; the two numbers must not be exchanged for one another.
constexpr DeviceOptionInfo Option(const char* displayName, std::int32_t row, std::int32_t powerRowIndex,
                                  std::int32_t profileIndex, std::int32_t vid, std::int32_t pid,
                                  std::int32_t kind, std::int32_t role) {
    return DeviceOptionInfo{kEntryXml, kOptionGroup, kPowerLayout, displayName, row, powerRowIndex,
                            profileIndex, vid, pid, kind, role};
}

}  // namespace

// A wireless mouse has one entry, under the product number of its cable: row 12 holds 0x1253, and
// its receiver's 0x1254 is not listed. A row too many for the declared count fails to compile, but
// one too few compiles and leaves a default entry at the end.
constinit const std::array<DeviceOptionInfo, kDeviceOptionCount> kDeviceOptionTable = {
    Option("BRENX Veyra M1", 0, 0, 1, 0, 0, MS, kRoleCommand),
    Option("BRENX Ostrel K1", 1, -1, 0, 0, 0, KB, kRoleCommand),
    // The main window's own mouse pad is listed with a name of its own, as the pads of the list are.
    Option("BRENX Sarnet P1", 2, 1, 2, 0, 0, PAD, kRoleSoftPadCommand),
    Option("BRENX Halvet H1", 3, -1, 3, 0, 0, kKindWebcam, kRoleCommand),
    Option("BRENX Torvik U1", 4, -1, 4, 0, 0, kKindHub, kRoleCommand),
    Option("BRENX Sarnet P2", 5, -2, 5, 0, 0, PAD, kRoleCommand),
    Option("BRENX Harnok M7", 6, -1, 6, V, 0x1193, MS, MCMD),
    Option("BRENX Lurrow M3", 7, -1, 7, V, 0x1215, MS, MCMD),
    Option("BRENX Ostrel K2", 8, -1, 8, 0, 0, KB, kRoleCommand),
    Option("BRENX Thalric K5", 9, -1, 9, V, 0x1205, KB, kRoleCommand),
    Option("BRENX Veyra M5", 10, -1, 10, V, 0x1252, MS, MCMD),
    Option("BRENX Ostrel K3", 11, -1, 11, 0, 0, KB, kRoleCommand),
    Option("BRENX Veyra M5 Air", 12, -1, 12, V, 0x1253, MS, MCMD),
    Option("BRENX Harnok M8", 13, -1, 13, V, 0x1210, MS, MCMD),
    Option("BRENX Thalric K7", 14, -1, 14, V, 0x1269, KB, kRoleCommand),
    Option("BRENX Lurrow M4", 15, -1, 15, V, 0x1270, MS, MCMD),
    Option("BRENX Thalric K6", 16, -1, 16, V, 0x1268, KB, kRoleCommand),
    Option("BRENX Veyra M6", 17, -1, 17, V, 0x1275, MS, MCMD),
    Option("BRENX Thalric K8", 18, -1, 18, V, 0x1278, KB, kRoleCommand),
    Option("BRENX Harnok M9", 19, -1, 19, V, 0x1204, MS, MCMD),
    Option("BRENX Maruvel K9", 20, -1, 20, V, 0x1296, KB, kRoleCommand),
    Option("BRENX Quellan M10", 21, -1, 21, V, 0x1310, MS, MCMD),
    Option("BRENX Sivrel C1", 22, -1, 22, V, 0x1300, kKindWebcam, kRoleCommand),
    Option("BRENX Sivrel C2", 23, -1, 23, V, 0x1299, kKindWebcam, kRoleCommand),
    Option("BRENX Quellan M12 Air", 24, -1, 24, V, 0x1288, MS, MCMD),
};

namespace {

constexpr const char* kLightSection = "brenx_light";

constexpr DeviceXmlInfo Page(std::int32_t ledCount, std::int32_t keyCount, std::int32_t powerIndicator,
                             std::int32_t logoLed, std::int32_t softwareGameMode,
                             std::int32_t hardwareGameMode, const char* pageXml) {
    return DeviceXmlInfo{ledCount, keyCount, powerIndicator, logoLed, softwareGameMode, hardwareGameMode,
                         pageXml, kLightSection};
}

}  // namespace

// Entry n describes the device of option row n, so both tables must grow together. The page file
// does not identify a device: rows 2 and 5 share the mouse pad page and differ in
// softwareGameMode.
constinit const std::array<DeviceXmlInfo, kDeviceXmlCount> kDeviceXmlTable = {
    Page(1, 6, 0, -1, 1, 0, "XML/DeviceXml/mousedevice.xml"),
    Page(1, 104, 0, -1, 1, 1, "XML/DeviceXml/keyboarddevice.xml"),
    Page(15, 0, 0, -1, 1, 0, "XML/DeviceXml/mousepaddevice.xml"),
    Page(1, 0, 1, -1, 1, 0, "XML/DeviceXml/hddevice.xml"),
    Page(12, 0, 0, -1, 1, 0, "XML/DeviceXml/hubdevice.xml"),
    Page(15, 0, 0, -1, 0, 0, "XML/DeviceXml/mousepaddevice.xml"),
    Page(19, 15, 0, 9, 0, 1, "XML/DeviceXml/harnokm7device.xml"),
    Page(12, 9, 0, 0, 1, 0, "XML/DeviceXml/lurrowm3device.xml"),
    Page(126, 126, 0, -1, 0, 0, "XML/DeviceXml/ostrelk2device.xml"),
    Page(126, 126, 0, -1, 1, 0, "XML/DeviceXml/thalrick5device.xml"),
    Page(15, 12, 0, 9, 1, 0, "XML/DeviceXml/veyram5device.xml"),
    Page(126, 126, 0, -1, 1, 0, "XML/DeviceXml/ostrelk3device.xml"),
    Page(15, 12, 1, 0, 1, 0, "XML/DeviceXml/veyram5airdevice.xml"),
    Page(19, 15, 0, 9, 0, 1, "XML/DeviceXml/harnokm8device.xml"),
    Page(126, 126, 0, -1, 1, 0, "XML/DeviceXml/thalrick7device.xml"),
    Page(19, 9, 0, 9, 1, 0, "XML/DeviceXml/lurrowm4device.xml"),
    Page(126, 126, 0, -1, 1, 0, "XML/DeviceXml/thalrick6device.xml"),
    Page(15, 12, 0, 9, 1, 0, "XML/DeviceXml/veyram6device.xml"),
    Page(126, 126, 0, -1, 1, 0, "XML/DeviceXml/thalrick8device.xml"),
    Page(19, 15, 0, 9, 0, 1, "XML/DeviceXml/harnokm9device.xml"),
    Page(126, 126, 0, -1, 1, 0, "XML/DeviceXml/maruvelk9device.xml"),
    Page(15, 21, 0, 0, 1, 0, "XML/DeviceXml/quellanm10device.xml"),
    Page(0, 0, 0, -1, 1, 0, "XML/DeviceXml/webcamdevicesvc01.xml"),
    Page(1, 0, 0, -1, 1, 0, "XML/DeviceXml/webcamdevicesvc02.xml"),
    Page(6, 12, 1, 0, 1, 0, "XML/DeviceXml/quellanm12airdevice.xml"),
};

namespace {

// Every text here fits the short-string buffer, so the table is built at compile time.
constexpr DeviceModelInfo Model(std::int32_t deviceClass, const char* chip, const char* productCode,
                                const char* productNumber, const char* firmwareVersionText = "") {
    // The class cannot stand in for the option table's kind: the headset and the webcams share
    // class 4, and row 13 is a mouse there but has class 2 here.
    return DeviceModelInfo{deviceClass, 1, 0, "BRENX", chip, productCode, productNumber, firmwareVersionText};
}

// The main window's own devices: the server knows them by this chip and code; the update list names
// them as the device list does.
constexpr const char* kHost = "test";

}  // namespace

// The first 25 entries follow the option rows; the last one has no option row, so a loop over this
// table must not use its index in the option table unchecked. With constinit, a text too long for
// the string's own buffer stops the build, as memory allocated at compile time cannot live on into
// the running program.
constinit const std::array<DeviceModelInfo, kDeviceModelCount> kDeviceModelTable = {
    Model(1, kHost, kHost, "M1"),
    Model(2, kHost, kHost, "K1"),
    Model(3, kHost, kHost, "P1"),
    Model(4, kHost, kHost, "H1"),
    Model(5, kHost, kHost, "U1"),
    Model(3, kHost, kHost, "P2"),
    Model(1, "BX8650", "HNM07", "M7"),
    Model(1, "BX3210", "LRM03", "M3"),
    Model(2, "BX5120", "OSK02", "K2"),
    Model(2, "BX5160", "THK05", "K5"),
    Model(1, "BX3360", "VYM05", "M5"),
    Model(2, "BX5120", "OSK03", "K3"),
    Model(1, "BX3370", "VYM05W", "M5W"),
    // A mouse, but its firmware is listed under the keyboard class.
    Model(2, "BX8650", "HNM08", "M8"),
    Model(2, "BX5260", "THK07", "K7"),
    Model(1, "BX3220", "LRM04", "M4"),
    Model(2, "BX5250", "THK06", "K6"),
    Model(1, "BX3380", "VYM06", "M6"),
    Model(2, "BX5260", "THK08", "K8"),
    Model(1, "BX8660", "HNM09", "M9"),
    Model(2, "BX5310", "MVK09", "K9"),
    Model(1, "BX3410", "QLM10", "M10"),
    Model(4, "webcam", "SVC01", "C1"),
    Model(4, "webcam", "SVC02", "C2"),
    Model(1, "BX3420", "QLM12W", "M12W"),
    Model(0, "ALL", "BXGEAR", "AP", "V1008.08"),
};

// The pairing is left out on purpose of matching: an interface described from a device, with no
// partner filled in, can still equal row 23, which names row 25 as its partner. Kind and role are
// compared, so they must be set before the comparison.
bool HidInterfaceInfo::operator==(const HidInterfaceInfo& other) const {
    return vid == other.vid && pid == other.pid && interfaceNumber == other.interfaceNumber &&
           collection == other.collection && kind == other.kind && role == other.role &&
           usagePage == other.usagePage && usage == other.usage;
}

namespace {

template <typename Char>
constexpr Char AsciiLower(Char c) {
    // Works for narrow and wide text without the locale, and leaves characters outside A to Z as
    // they are. The C function tolower would be undefined for a negative char.
    return (c >= Char('A') && c <= Char('Z')) ? Char(c - Char('A') + Char('a')) : c;
}

template <typename Char>
constexpr int HexDigit(Char c) {
    // Digits give 0 to 15, for example 'c' gives 12. The -1 for other characters is what ends a
    // number in the parser.
    if (c >= Char('0') && c <= Char('9')) return int(c - Char('0'));
    if (c >= Char('a') && c <= Char('f')) return int(c - Char('a')) + 10;
    if (c >= Char('A') && c <= Char('F')) return int(c - Char('A')) + 10;
    return -1;
}

template <typename Char>
constexpr bool IsSpace(Char c) {
    // The range from tab to carriage return is codes 9 to 13, the same blanks that isspace knows
    // in the C locale.
    return c == Char(' ') || (c >= Char('\t') && c <= Char('\r'));
}

// key is lower-case ASCII.
template <typename Char>
std::size_t FindKey(std::basic_string_view<Char> path, std::string_view key) {
    // The sum is compared, rather than a difference of the sizes, because these are unsigned: for
    // a path of 3 characters and a key of 4, the difference would wrap to a huge count and the
    // loop would read past the end. Here 0 + 4 <= 3 is false and the key counts as not found.
    for (std::size_t at = 0; at + key.size() <= path.size(); ++at) {
        std::size_t i = 0;
        while (i < key.size() && AsciiLower(path[at + i]) == Char(key[i])) ++i;
        // The leftmost occurrence wins, and later ones are not looked at. Case is ignored on the
        // path's side alone, so "VID_" is found with the key "vid_".
        if (i == key.size()) return at;
    }
    return std::basic_string_view<Char>::npos;
}

// Reads as "%x" does: blanks, an optional sign and an optional "0x" before the digits; the number wraps
// as an unsigned value, so only its low 16 bits survive.
template <typename Char>
std::uint16_t ParseHexAfterKey(std::basic_string_view<Char> path, std::string_view key) {
    std::size_t at = FindKey(path, key);
    // A missing key gives 0, as does a key without digits behind it, so a caller cannot tell
    // either from a number that really is 0.
    if (at == std::basic_string_view<Char>::npos) return 0;
    std::size_t i = at + key.size();
    while (i < path.size() && IsSpace(path[i])) ++i;
    bool negative = false;
    if (i < path.size() && (path[i] == Char('+') || path[i] == Char('-'))) {
        negative = path[i] == Char('-');
        ++i;
    }
    // The prefix is skipped only when a hex digit follows. Otherwise the 0 is read as the number
    // and the x ends it. The length test comes first because path[i + 2] is read.
    if (i + 2 < path.size() && path[i] == Char('0') && AsciiLower(path[i + 1]) == Char('x') &&
        HexDigit(path[i + 2]) >= 0) {
        i += 2;
    }
    std::uint32_t value = 0;
    bool any = false;
    for (; i < path.size(); ++i) {
        int digit = HexDigit(path[i]);
        if (digit < 0) break;
        // For "1253&mi_01" the value goes 1, 0x12, 0x125, 0x1253, and the '&' ends it. More than
        // eight digits push the leading ones out, which is defined for an unsigned type.
        value = value * 16u + std::uint32_t(digit);
        any = true;
    }
    if (!any) return 0;
    // Subtracting from an unsigned 0 wraps without overflow: "-1" becomes 0xFFFFFFFF, and the mask
    // leaves 0xFFFF.
    if (negative) value = 0u - value;
    return std::uint16_t(value & 0xFFFFu);
}

}  // namespace

// A path with "pid_1253&mi_01&col04" gives product 0x1253, interface 1 and collection 4, the
// numbers of row 23. The '&' in the last two keys keeps them from matching inside other text.
// Numbers are read as hexadecimal, so "&col10" gives 16.
std::uint16_t ParseVidFromPath(std::wstring_view path) { return ParseHexAfterKey(path, "vid_"); }
std::uint16_t ParsePidFromPath(std::wstring_view path) { return ParseHexAfterKey(path, "pid_"); }
std::uint16_t ParseInterfaceFromPath(std::wstring_view path) { return ParseHexAfterKey(path, "&mi_"); }
std::uint16_t ParseCollectionFromPath(std::wstring_view path) { return ParseHexAfterKey(path, "&col"); }
// The narrow overloads run the same template as the wide ones, so both forms of a path give the
// same numbers.
std::uint16_t ParseVidFromPath(std::string_view path) { return ParseHexAfterKey(path, "vid_"); }
std::uint16_t ParsePidFromPath(std::string_view path) { return ParseHexAfterKey(path, "pid_"); }
std::uint16_t ParseInterfaceFromPath(std::string_view path) { return ParseHexAfterKey(path, "&mi_"); }
std::uint16_t ParseCollectionFromPath(std::string_view path) { return ParseHexAfterKey(path, "&col"); }

int FindDeviceOptionRow(int vid, int pid, int kind, int role) {
    // The option table has no receiver entries; a mouse on its receiver is listed as a mouse. Only
    // the kind is translated here, so the caller must pass the product number of the cable.
    if (kind == kKindReceiver) kind = kKindMouse;
    for (int r = 0; r < kDeviceOptionCount; ++r) {
        const DeviceOptionInfo& option = kDeviceOptionTable[r];
        // The first entry that agrees in all four values is returned, so the table's order decides
        // between equal ones.
        if (option.vid == vid && option.pid == pid && option.kind == kind && option.role == role) return r;
    }
    return -1;
}

int FindInterfaceRowForOption(int optionRow) {
    // The -1 of a failed option lookup may be passed straight in and comes out as -1 again.
    if (optionRow < 0 || optionRow >= kDeviceOptionCount) return -1;
    const DeviceOptionInfo& option = kDeviceOptionTable[optionRow];
    for (int r = 0; r < kHidInterfaceCount; ++r) {
        const HidInterfaceInfo& row = kHidInterfaceTable[r];
        // Comparing kind and role leads to the command row of the cable, not to the input row or
        // the receiver: option 12 gives row 23. The receiver's row is then reached through
        // pairedRow, which is 25 there.
        if (row.kind == option.kind && row.role == option.role && row.vid == option.vid &&
            row.pid == option.pid) {
            return r;
        }
    }
    return -1;
}

int FindOptionRowForInterface(const HidInterfaceInfo& row) {
    const HidInterfaceInfo* identity = &row;
    // A receiver has a product number of its own, so its partner's is looked up instead. Row 25,
    // product 0x1254, points to row 23, product 0x1253, and ends at option 12. A cable row is
    // paired too but already has the listed number, so it is used as it is.
    if (row.kind == kKindReceiver && row.paired == 1) {
        // The row comes from the caller and need not be one of the table's, so its index is
        // checked before use. It is unsigned, so an upper bound is enough.
        if (row.pairedRow >= kHidInterfaceCount) return -1;
        identity = &kHidInterfaceTable[row.pairedRow];
    }
    // The role is the partner's as well. The receiver's input row 26 leads to input row 24, whose
    // role no option has, so the result is -1.
    return FindDeviceOptionRow(identity->vid, identity->pid, row.kind, identity->role);
}

bool UsesHardwareGameModes(int optionRow) {
    // One index reads two tables, so it is checked against both counts; -1 from a failed lookup
    // gives false.
    if (optionRow < 0 || optionRow >= kDeviceXmlCount || optionRow >= kDeviceOptionCount) return false;
    // The flag alone is not enough, because the keyboard in row 1 has it set too. With the kind
    // test the answer is true for rows 6, 13 and 19.
    return kDeviceXmlTable[static_cast<std::size_t>(optionRow)].hardwareGameMode == 1 &&
           kDeviceOptionTable[static_cast<std::size_t>(optionRow)].kind == kKindMouse;
}
