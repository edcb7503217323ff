/*
 * Opens, reads and closes the device settings window of a key, and reads the device's key table
 * and macro memory so that a walk can compare both sides. DevicePosition finds a key by its
 * factory code, and DeviceCode then reads whatever code stands at that position. Take the position
 * while the table still holds the factory code: once the key is changed, the search misses it or
 * meets another key with the same code.
 */
#include "tests/walk/device_set_window.h"

#include <algorithm>
#include <cstdio>

#include "emulator/device_host.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/device_pages.h"

namespace walk {
namespace {

// Byte 5 of the device information: how many keys the key table holds, three bytes each.
constexpr std::size_t kInfoKeyCount = 5;

// Searches depth first and skips a hidden control with everything below it, so among controls of
// the same name the first one on view is found.
CControlUI* ShownNamed(CControlUI* c, const std::string& name) {
    if (!c || !c->IsVisible()) return nullptr;
    if (name == c->GetName().GetData()) return c;
    auto* box = static_cast<CContainerUI*>(c->GetInterface(DUI_CTR_CONTAINER));
    for (int i = 0; box && i < box->GetCount(); ++i)
        if (CControlUI* found = ShownNamed(box->GetItemAt(i), name)) return found;
    return nullptr;
}

bool WindowUp() {
    CPaintManagerUI* pm = WindowNamed("DeviceSetWnd");
    CWindowWnd* w = pm ? CWindowWnd::FromHandle(pm->GetPaintWindow()) : nullptr;
    return w && ::IsWindowVisible(w->GetHWND());
}

}  // namespace

Control InDeviceSet(const std::string& name) { return Control(name, "DeviceSetWnd"); }

Control KeyOnPage(int option, int key) {
    const std::string name = "key_" + std::to_string(key);
    return Control("\"" + name + "\" on the picture of row " + std::to_string(option),
                   [option, name]() -> CControlUI* { return ShownNamed(PageOf(option), name); });
}

bool OpenKeyWindow(Story& s, int option, int key) {
    if (!s.Click(KeyOnPage(option, key))) return false;
    if (!s.Await("the device settings window of key " + std::to_string(key), WindowUp)) return false;
    // Where a person sees it: mapped, in front, painted.
    const bool reached = s.Where(InDeviceSet("Okbtn")).has_value();
    s.Settle();
    return reached;
}

bool CloseKeyWindow(Story& s, const std::string& button) {
    return s.Click(InDeviceSet(button)) && s.Await("the device settings window gone", [] { return !WindowUp(); });
}

bool Selected(Story& s, const std::string& option) {
    return s.Ui([&] {
        auto* o = static_cast<COptionUI*>(InDeviceSet(option).Find());
        // The cast above is unchecked, so GetInterface confirms an option before IsSelected is
        // called.
        return o && o->GetInterface(DUI_CTR_OPTION) && o->IsSelected();
    });
}

int DevicePosition(Rig& rig, const std::string& product, const KeyCode& factory) {
    const auto info = rig.Devices().Dump(rig.IdOf(product), "info");
    const auto table = rig.Devices().Dump(rig.IdOf(product), "keytable");
    if (!info || !table || info->size() <= kInfoKeyCount) return -1;
    // The smaller count keeps the search inside the table: 100 keys announced over 240 bytes gives
    // 80.
    const std::size_t keys = std::min<std::size_t>((*info)[kInfoKeyCount], table->size() / 3);
    for (std::size_t p = 0; p < keys; ++p)
        if (std::equal(factory.begin(), factory.end(), table->begin() + static_cast<std::ptrdiff_t>(3 * p)))
            return static_cast<int>(p);
    return -1;
}

KeyCode DeviceCode(Rig& rig, const std::string& product, int position) {
    const auto table = rig.Devices().Dump(rig.IdOf(product), "keytable");
    const std::size_t at = 3 * static_cast<std::size_t>(position);
    // The test for a negative position is needed: for -1, at + 3 wraps round to 0 and the size
    // test alone would let it through.
    if (!table || position < 0 || table->size() < at + 3) return {0xFF, 0xFF, 0xFF};
    return {(*table)[at], (*table)[at + 1], (*table)[at + 2]};
}

std::string Hex(const KeyCode& code) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x %02x %02x", code[0], code[1], code[2]);
    return text;
}

std::vector<std::uint8_t> MacroImage(Rig& rig, const std::string& product) {
    auto memory = rig.Devices().Dump(rig.IdOf(product), "macro");
    if (!memory || memory->size() < 16) return {};
    // Bytes 2 and 3 give the length, low byte first: 0x40 0x01 is 320. The size check above keeps
    // the clamp's lower bound from exceeding its upper one.
    const std::size_t total = std::clamp<std::size_t>((*memory)[2] | (*memory)[3] << 8, 16, memory->size());
    memory->resize(total);
    return *memory;
}

}  // namespace walk
