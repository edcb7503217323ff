#include "emulator/products.h"

namespace emu {

namespace {

ProductSpec Keyboard(std::string name, std::uint16_t vid, std::uint16_t pid) {
    return {std::move(name), vid, pid, kKindKeyboard, 0xFF1C, true, {}, 126, 16};
}
ProductSpec Mouse(std::string name, std::uint16_t vid, std::uint16_t pid, std::uint8_t keys = 12) {
    return {std::move(name), vid, pid, kKindMouse, 0xFF1C, true, {}, keys, 8};
}
ProductSpec FilterMouse(std::string name, std::uint16_t pid) {
    return {std::move(name), 0x3938, pid, kKindMouse, 0xFF00, false, {}, 15, 0};
}
ProductSpec Wireless(std::string name, std::uint16_t vid, std::uint16_t pid, std::string receiver) {
    ProductSpec p = Mouse(std::move(name), vid, pid);
    p.receiver = std::move(receiver);
    return p;
}
ProductSpec Receiver(std::string name, std::uint16_t vid, std::uint16_t pid) {
    return {std::move(name), vid, pid, kKindReceiver, 0xFF1C, true, {}, 12, 8};
}

}  // namespace

const std::vector<ProductSpec>& Products() {
    static const std::vector<ProductSpec> products = {
        Keyboard("host-keyboard", 0, 0),
        Wireless("host-mouse", 0, 0, "host-receiver"),
        Receiver("host-receiver", 0, 0),
        {"host-pad", 0, 0, kKindMousePad, 0xFF1C, true, {}, 0, 0},
        FilterMouse("mouse-1193", 0x1193),
        Mouse("mouse-1215", 0x3938, 0x1215, 9),
        Keyboard("keyboard-1205", 0x3938, 0x1205),
        Mouse("mouse-1252", 0x3938, 0x1252),
        Wireless("mouse-1253", 0x3938, 0x1253, "receiver-1254"),
        Receiver("receiver-1254", 0x3938, 0x1254),
        FilterMouse("mouse-1210", 0x1210),
        Keyboard("keyboard-1269", 0x3938, 0x1269),
        Mouse("mouse-1270", 0x3938, 0x1270, 9),
        Keyboard("keyboard-1268", 0x3938, 0x1268),
        Mouse("mouse-1275", 0x3938, 0x1275),
        Keyboard("keyboard-1278", 0x3938, 0x1278),
        FilterMouse("mouse-1204", 0x1204),
        Keyboard("keyboard-1296", 0x3938, 0x1296),
        Mouse("mouse-1310", 0x3938, 0x1310, 21),
        Wireless("mouse-1288", 0x3938, 0x1288, "receiver-1289"),
        Receiver("receiver-1289", 0x3938, 0x1289),
    };
    return products;
}

const ProductSpec* FindProduct(const std::string& name) {
    for (const auto& p : Products()) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

const std::vector<std::string>& DefaultProducts() {
    static const std::vector<std::string> set = {"keyboard-1205", "mouse-1215", "mouse-1253", "host-pad"};
    return set;
}

}  // namespace emu
