#include "emulator/products.h"

#include <algorithm>
#include <cstdio>

#include "device_io/device_tables.h"

namespace emu {

namespace {

std::string KindName(std::uint16_t kind) {
    switch (kind) {
    case kKindKeyboard: return "keyboard";
    case kKindMouse: return "mouse";
    case kKindMousePad: return "pad";
    case kKindHub: return "hub";
    case kKindHeadset: return "headset";
    case kKindReceiver: return "receiver";
    default: return "device";
    }
}

std::string ProductName(const HidInterfaceInfo& row) {
    if (row.vid == 0 && row.pid == 0) {
        std::string name = "host-" + KindName(row.kind);
        if (row.kind == kKindMousePad && row.role == kRoleCommand) name += "-hard";
        return name;
    }
    char pid[8];
    std::snprintf(pid, sizeof pid, "%04x", row.pid);
    return KindName(row.kind) + "-" + pid;
}

// One product per command row of the interface table, in row order, the same (VID, PID, kind, role) only
// once. Webcams are not HID devices and are left to the camera service; the host headset (kind 4 with VID
// and PID 0) is one.
std::vector<ProductSpec> Build() {
    std::vector<ProductSpec> out;
    for (std::size_t r = 0; r < kHidInterfaceTable.size(); ++r) {
        const HidInterfaceInfo& row = kHidInterfaceTable[r];
        const bool hostRow = row.vid == 0 && row.pid == 0;
        if (row.role == kRoleInput || (row.kind == kKindWebcam && !hostRow)) continue;
        std::string name = ProductName(row);
        if (std::any_of(out.begin(), out.end(), [&](const ProductSpec& p) { return p.name == name; })) continue;
        ProductSpec p;
        p.name = name;
        p.vid = row.vid;
        p.pid = row.pid;
        p.kind = row.kind;
        p.tableRow = static_cast<int>(r);
        p.commandUsagePage = row.usagePage;
        if (row.paired && row.kind != kKindReceiver) p.receiver = ProductName(kHidInterfaceTable[row.pairedRow]);
        int option = FindOptionRowForInterface(row);
        if (option >= 0) {
            const DeviceXmlInfo& xml = kDeviceXmlTable[static_cast<std::size_t>(option)];
            // Mice driven through the filter drivers keep no settings behind the command collection.
            p.answersCommands = !(row.kind == kKindMouse && xml.hardwareGameMode == 1 && row.vid != 0);
            p.keyCount = static_cast<std::uint8_t>(std::clamp(xml.keyCount, 0, 170));
        }
        if (p.answersCommands) {
            p.macroUnits = row.kind == kKindKeyboard ? 16 : (row.kind == kKindMousePad ? 0 : 8);
            // The host mouse holds the 3072 bytes of macros the program writes into it.
            if (hostRow && (row.kind == kKindMouse || row.kind == kKindReceiver)) p.macroUnits = 24;
        }
        out.push_back(p);
    }
    // A wired mouse whose information says its table holds 30 keys (byte 8), beyond the count of byte 5.
    const auto base = std::find_if(out.begin(), out.end(), [](const ProductSpec& p) { return p.name == "mouse-1215"; });
    if (base != out.end()) {
        ProductSpec wide = *base;
        wide.name = "mouse-1215-30keys";
        wide.wideKeyTable = 1;
        out.push_back(wide);
    }
    return out;
}

}  // namespace

const std::vector<ProductSpec>& Products() {
    static const std::vector<ProductSpec> products = Build();
    return products;
}

const ProductSpec* FindProduct(const std::string& name) {
    for (const auto& p : Products()) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

const std::vector<std::string>& DefaultProducts() {
    // The filter-driver mouse makes the daemon's restore and the driver-level path visible in a run.
    // The host keyboard, mouse, pad, headset and hub fill the main window's own pages.
    static const std::vector<std::string> set = {"keyboard-1205", "mouse-1215", "mouse-1253", "mouse-1193",
                                                 "host-keyboard", "host-mouse", "host-pad", "host-headset",
                                                 "host-hub"};
    return set;
}

}  // namespace emu
