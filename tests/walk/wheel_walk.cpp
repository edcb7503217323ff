// Walk 9: a person turns the wheel over every page and over the device list to look around: the view
// scrolls, and no setting changes, on the page or in the device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/main_wnd.h"
#include "devices/device_option.h"
#include "emulator/camera/camera_host.h"
#include "emulator/device_host.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/device_pages.h"
#include "tests/walk/walk.h"

namespace {

using namespace walk;

struct Page {
    int option;
    const char* product;
};
// The pages of the default set's listed rows (the filter-driver mouse's opens through the hardware tab).
const Page kPages[] = {
    {kRowHostMouse, "host-mouse"},       {kRowHostPad, "host-pad"},           {kRowHostHeadset, "host-headset"},
    {kRowHostHub, "host-hub"},           {kRowMouse1215, "mouse-1215"},       {kRowKeyboard1205, "keyboard-1205"},
    {kRowMouse1253, "mouse-1253"},       {kRowWebcam1299, "webcam-1299"},
};

// What a page shows of its settings: each slider's value and each edit's and selected option's text,
// by control name (names repeat inside a page: the n-th of a name counts as its own).
using PageValues = std::map<std::string, std::string>;

void Collect(CControlUI* c, PageValues& out, std::map<std::string, int>& seen) {
    if (!c) return;
    const std::string name = c->GetName().GetData();
    if (!name.empty()) {
        const std::string key = name + "#" + std::to_string(seen[name]++);
        if (auto* slider = static_cast<CSliderUI*>(c->GetInterface(DUI_CTR_SLIDER)))
            out[key] = std::to_string(slider->GetValue());
        else if (c->GetInterface(DUI_CTR_EDIT))
            out[key] = c->GetText().GetData();
        else if (auto* option = static_cast<COptionUI*>(c->GetInterface(DUI_CTR_OPTION)))
            out[key] = option->IsSelected() ? "selected" : "";
    }
    if (auto* box = static_cast<CContainerUI*>(c->GetInterface(DUI_CTR_CONTAINER)))
        for (int i = 0; i < box->GetCount(); ++i) Collect(box->GetItemAt(i), out, seen);
}

PageValues ShownSettings(Story& s, int option) {
    return s.Ui([option] {
        PageValues out;
        std::map<std::string, int> seen;
        Collect(PageOf(option), out, seen);
        return out;
    });
}

// The page's sliders in the order of its tree.
void Sliders(CControlUI* c, std::vector<CControlUI*>& out) {
    if (!c) return;
    if (c->GetInterface(DUI_CTR_SLIDER)) out.push_back(c);
    if (auto* box = static_cast<CContainerUI*>(c->GetInterface(DUI_CTR_CONTAINER)))
        for (int i = 0; i < box->GetCount(); ++i) Sliders(box->GetItemAt(i), out);
}

Control PageSlider(int option, int n) {
    return Control("slider " + std::to_string(n) + " of the page of row " + std::to_string(option),
                   [option, n]() -> CControlUI* {
                       std::vector<CControlUI*> all;
                       Sliders(PageOf(option), all);
                       return n < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(n)] : nullptr;
                   });
}

int SliderCount(Story& s, int option) {
    return s.Ui([option] {
        std::vector<CControlUI*> all;
        Sliders(PageOf(option), all);
        return static_cast<int>(all.size());
    });
}

// The first container of the page's tree that can scroll up and down now; nullptr when none can.
CContainerUI* ScrollView(CControlUI* c) {
    auto* box = c ? static_cast<CContainerUI*>(c->GetInterface(DUI_CTR_CONTAINER)) : nullptr;
    if (!box || !c->IsVisible()) return nullptr;
    if (box->GetScrollRange().cy > 0) return box;
    for (int i = 0; i < box->GetCount(); ++i)
        if (CContainerUI* inner = ScrollView(box->GetItemAt(i))) return inner;
    return nullptr;
}

// What the device holds: the settings memory of a HID device, the controls of a camera.
std::string Held(Rig& rig, const std::string& product) {
    if (product.rfind("webcam-", 0) == 0) {
        std::string out;
        const auto camera = rig.Cameras().Snapshot("c1");
        if (!camera) return "(no camera)";
        for (const auto& [id, v] : camera->properties) out += std::to_string(id) + "=" + std::to_string(v.value) + " ";
        for (const auto& [id, v] : camera->controls) out += std::to_string(id) + "=" + std::to_string(v.value) + " ";
        for (std::uint8_t b : camera->record) out += std::to_string(b) + ",";
        return out;
    }
    const auto bytes = rig.Devices().Dump(rig.IdOf(product), "settings");
    if (!bytes) return "(no device)";
    std::string out;
    char hex[4];
    for (std::size_t i = 0; i < bytes->size() && i < 256; ++i) {
        std::snprintf(hex, sizeof hex, "%02x ", (*bytes)[i]);
        out += hex;
    }
    return out;
}

// The wheel down and up again over a control a person can reach now.
void WheelOver(Story& s, const Control& c) {
    if (!s.Reachable(c)) return;
    ASSERT_TRUE(s.Wheel(c, -3));
    ASSERT_TRUE(s.Wheel(c, 3));
}

void ExpectPageUnchangedByTheWheel(Story& s, const Page& page) {
    SCOPED_TRACE(page.product);
    ASSERT_TRUE(OpenPage(s, page.option));
    // The page's first reading and the program's first writes are done once neither what the page shows
    // nor what the device holds has moved for a second.
    PageValues before;
    std::string held;
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(s.AwaitHere("the page and the device at rest", [&] {
        PageValues shown = ShownSettings(s, page.option);
        std::string now = Held(s.rig, page.product);
        if (shown != before || now != held) {
            before = std::move(shown);
            held = std::move(now);
            since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since > std::chrono::seconds(1);
    }));

    // Where the page scrolls, the wheel over it scrolls it.
    const auto scrolled = [&] {
        return s.Ui([&] {
            CContainerUI* view = ScrollView(PageOf(page.option));
            return view ? view->GetScrollPos().cy : 0;
        });
    };
    const int top = scrolled();
    ASSERT_TRUE(s.Wheel(Control("brenx_device_switch"), -3));
    s.Settle();
    if (s.Ui([&] { return ScrollView(PageOf(page.option)) != nullptr; })) {
        EXPECT_GT(scrolled(), top) << "the page scrolled";
    }
    ASSERT_TRUE(s.Wheel(Control("brenx_device_switch"), 3));
    for (int n = 0, count = SliderCount(s, page.option); n < count; ++n) WheelOver(s, PageSlider(page.option, n));
    s.Settle();

    const PageValues after = ShownSettings(s, page.option);
    for (const auto& [name, value] : before) EXPECT_EQ(after.at(name), value) << name << " on the page";
    EXPECT_EQ(Held(s.rig, page.product), held) << "what the device holds";
}

TEST(WheelWalk, TheWheelOverEveryPageChangesNoSetting) {
    Rig rig;
    rig.Run([&](Story& s) {
        for (const Page& page : kPages) ExpectPageUnchangedByTheWheel(s, page);
    });
}

// The wheel over the device list scrolls it and selects no other row.
TEST(WheelWalk, TheWheelOverTheDeviceListScrollsItAndSelectsNothing) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
        const auto position = [&] {
            return s.Ui([] {
                auto* list = static_cast<CContainerUI*>(WindowNamed("MainWnd")->FindControl("device_select_layout"));
                return list ? list->GetScrollPos().cy : -1;
            });
        };
        const int top = position();
        ASSERT_TRUE(s.Wheel(Control("device_select_layout"), -5));
        s.Settle();
        const int down = position();
        ASSERT_TRUE(s.Wheel(Control("device_select_layout"), 5));
        s.Settle();
        const int range = s.Ui([] {
            auto* list = static_cast<CContainerUI*>(WindowNamed("MainWnd")->FindControl("device_select_layout"));
            return list ? list->GetScrollRange().cy : 0;
        });
        // As many notches back bring it back, unless the way down stopped at the list's end.
        if (down < range) {
            EXPECT_EQ(position(), top);
        } else {
            EXPECT_LT(position(), down);
            EXPECT_LE(position(), top);
        }
        if (range > 0) {
            EXPECT_GT(down, top) << "the list scrolled";
        }
        EXPECT_TRUE(s.Ui([] { return OptionRow(kRowKeyboard1205)->IsSelected(); }));
        EXPECT_TRUE(s.Ui([] { return walk::Shown(PageOf(kRowKeyboard1205)); }));
    });
}

}  // namespace
