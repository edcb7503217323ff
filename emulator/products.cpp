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

// One product per command row of the interface table, the same (VID, PID, kind, role) only once. Webcams
// are not HID devices and are left to the camera service.
std::vector<ProductSpec> Build() {
    std::vector<ProductSpec> out;
    for (std::size_t r = 0; r < kHidInterfaceTable.size(); ++r) {
        const HidInterfaceInfo& row = kHidInterfaceTable[r];
        if (row.role == kRoleInput || row.kind == kKindWebcam) continue;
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
    // The hub of the main window's own channels has no row of its own in the interface table, so it is
    // made here like the other host products (VID and PID 0, the command collection on interface 1), to take
    // the hub's light frames. It is listed after the host rows that have products (table row 5 is the last
    // spare host keyboard row): a host keyboard plugged beside it keeps the first row.
    ProductSpec hub;
    hub.name = "host-hub";
    hub.kind = kKindHub;
    hub.tableRow = 5;
    out.push_back(hub);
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
    // The host keyboard, host mouse and host pad fill the main window's own pages.
    static const std::vector<std::string> set = {"keyboard-1205", "mouse-1215", "mouse-1253", "mouse-1193",
                                                 "host-keyboard", "host-mouse", "host-pad"};
    return set;
}

}  // namespace emu
