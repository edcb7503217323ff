// Walk 4: the lighting editor as a person uses it: a rubber band over the keyboard's keys opens it, an
// effect and a colour picked there (its swatch kept in the user's colour options) reach the keyboard's
// lights; a custom light composed of steps plays; light synchronisation of several devices from the main
// window. What reaches a device is read from the device host's light memory: the last frame the program
// streamed to it, three bytes per LED position (red, green, blue).
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/main_wnd.h"
#include "devices/device_option.h"
#include "devices/korvane_usb_device.h"
#include "emulator/device_host.h"
#include "platform/duilib/UIlib.h"
#include "tests/walk/device_pages.h"
#include "tests/walk/walk.h"

namespace {

using namespace walk;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// Lit in one primary colour: that channel on, the other two at most a sixteenth of it (a picked colour
// carries a little of its neighbours; a brightness below full scales all three alike).
bool Mostly(const Rgb& c, int Rgb::*channel) {
    const int main = c.*channel;
    int rest = 0;
    for (int Rgb::*other : {&Rgb::r, &Rgb::g, &Rgb::b})
        if (other != channel) rest = std::max(rest, c.*other);
    return main >= 32 && rest * 16 <= main;
}

// A check box of a list by the text it shows, as a person finds a light or an effect.
Control RowNamed(const std::string& list, const std::string& text, const std::string& window) {
    return Control("\"" + text + "\" in " + list, [=]() -> CControlUI* {
        CPaintManagerUI* pm = WindowNamed(window);
        auto* rows = pm ? static_cast<CContainerUI*>(pm->FindControl(list.c_str())) : nullptr;
        for (int i = 0; rows && i < rows->GetCount(); ++i) {
            auto* row = static_cast<CContainerUI*>(rows->GetItemAt(i)->GetInterface(DUI_CTR_CONTAINER));
            CControlUI* check = row && row->GetCount() > 0 ? row->GetItemAt(0) : nullptr;
            if (check && std::string(check->GetText().GetData()) == text) return check;
        }
        return nullptr;
    });
}

// The palette's point of a hue at full saturation: hue runs across it, saturation down from its top.
bool PickHue(Story& s, const Control& palette, int degrees) {
    const int width = s.Ui([&] {
        CControlUI* c = palette.Find();
        return c ? static_cast<int>(c->GetPos().right - c->GetPos().left) : 0;
    });
    if (width <= 0) {
        ADD_FAILURE() << palette.What() << " is not there";
        return false;
    }
    return s.ClickAt(palette, 1 + (width - 2) * degrees / 359, 1);
}

// The colour of the chosen swatch of a row as the user's colour options keep it: 8 hex digits of ARGB.
std::optional<std::uint32_t> KeptSwatch(Rig& rig, const std::string& section) {
    const Json::Value options = ReadJson(rig.DataFolder() + "color_option_info.config")["coloroptioninfo"];
    const Json::Value chosen = options[section + "_selectitem"];
    if (!chosen.isInt()) return std::nullopt;
    const std::string text = options[section][chosen.asInt()]["color"].asString();
    if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

Rgb RgbOf(std::uint32_t argb) { return Rgb{int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)}; }

// The LED a key button of a device picture lights: its user data "light_N".
int LedOf(CControlUI* key) {
    const std::string data = key ? key->GetUserData().GetData() : "";
    return data.rfind("light_", 0) == 0 ? std::atoi(data.c_str() + 6) : -1;
}

// The device's last frame as colours, one per LED position.
std::vector<Rgb> Frame(Rig& rig, const std::string& product) {
    std::vector<Rgb> out;
    if (const auto light = rig.Devices().Dump(rig.IdOf(product), "light"))
        for (std::size_t at = 0; at + 3 <= light->size(); at += 3) out.push_back(Rgb{(*light)[at], (*light)[at + 1], (*light)[at + 2]});
    return out;
}

bool Same(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Once the device settings window has closed with OK: as many LED positions as LEDs were given the green
// light show it, every other position keeps the colour it had. (The device's own order of its LEDs in the
// frame is its own: the walk counts the lit positions.)
bool AwaitGreenOnly(Story& s, const std::string& product, const std::vector<Rgb>& before, std::size_t leds) {
    std::string wrong;
    const bool ok = s.AwaitHere(std::to_string(leds) + " LEDs of " + product + " lit green, the others as they were", [&] {
        const std::vector<Rgb> now = Frame(s.rig, product);
        if (now.size() != before.size()) return false;
        std::size_t green = 0;
        wrong.clear();
        for (std::size_t p = 0; p < now.size(); ++p) {
            if (Same(now[p], before[p])) continue;
            if (Mostly(now[p], &Rgb::g)) ++green;
            else wrong = "position " + std::to_string(p) + " changed, not to green";
        }
        if (wrong.empty() && green != leds) wrong = std::to_string(green) + " positions lit green";
        return wrong.empty();
    });
    if (!ok) ADD_FAILURE() << wrong;
    return ok;
}

// On the lighting page of the device settings window: the area effect "Static" and a green from the
// palette, kept as the chosen swatch; then OK.
void GiveStaticGreen(Story& s) {
    ASSERT_TRUE(s.Click(Control("light_select_option", "DeviceSetWnd")));
    ASSERT_TRUE(s.Click(RowNamed("area_light_name_list", "Static", "DeviceSetWnd")));
    ASSERT_TRUE(PickHue(s, Control("area_light_Color_Pallet", "DeviceSetWnd"), 120));
    std::optional<std::uint32_t> kept;
    ASSERT_TRUE(s.AwaitHere("the picked green kept as the chosen swatch", [&] {
        return (kept = KeptSwatch(s.rig, "areacoloroption")) && *kept >> 24 == 0xFF && Mostly(RgbOf(*kept), &Rgb::g);
    }));
    s.Shot("green-picked");
    ASSERT_TRUE(s.Click(Control("Okbtn", "DeviceSetWnd")));
    ASSERT_TRUE(s.Await("the device settings window closed", [] { return !WindowShown("DeviceSetWnd"); }));
}

// The keyboard's lights at start, once two frames the program streams agree: the very first frame can
// come before every LED of the start light has its colour.
std::vector<Rgb> FirstFrame(Story& s, const std::string& product) {
    std::vector<Rgb> frame, last;
    std::uint32_t seen = 0;
    s.AwaitHere(product + "'s settled light frame", [&] {
        const auto mem = s.rig.Devices().Snapshot(s.rig.IdOf(product));
        if (!mem || mem->lightReports == 0 || mem->lightReports == seen) return false;
        seen = mem->lightReports;
        last = std::move(frame);
        frame = Frame(s.rig, product);
        if (frame.empty() || frame.size() != last.size()) return false;
        for (std::size_t p = 0; p < frame.size(); ++p)
            if (!Same(frame[p], last[p])) return false;
        return true;
    });
    return frame;
}

const Control kKeyboardPicture = PageControl(kRowKeyboard1205, "keyboard_device_key_light_0");

TEST(LightingWalk, AKeyGivenAnEffectAndAPickedColourLightsSo) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
        const Control key = PageControl(kRowKeyboard1205, "key_0");
        const int led = s.Ui([&] { return LedOf(key.Find()); });
        ASSERT_GE(led, 0) << "key_0 names no LED";
        const std::vector<Rgb> before = FirstFrame(s, "keyboard-1205");
        ASSERT_GT(before.size(), static_cast<std::size_t>(led));
        ASSERT_FALSE(Mostly(before[static_cast<std::size_t>(led)], &Rgb::g)) << "green before the walk gave it";
        ASSERT_TRUE(s.Click(key));
        ASSERT_TRUE(s.Await("the device settings window", [] { return WindowShown("DeviceSetWnd"); }));
        GiveStaticGreen(s);
        EXPECT_TRUE(AwaitGreenOnly(s, "keyboard-1205", before, 1));
        s.Shot("key-green");
    });
}

TEST(LightingWalk, ABandOverSeveralKeysGivesThemTheirLight) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
        const std::vector<Rgb> before = FirstFrame(s, "keyboard-1205");
        // From a gap between the keys near the picture's top-left corner (a band begins on the picture, not
        // on a key) over about a third of its width and half its height: the keys whose places the band
        // touches are caught.
        struct Band {
            int fromX = -1, fromY = -1, toX = 0, toY = 0;
            std::vector<int> caught;
        };
        const Band band = s.Ui([&] {
            Band b;
            auto* keys = static_cast<CContainerUI*>(kKeyboardPicture.Find());
            if (!keys) return b;
            const RECT at = keys->GetPos();
            b.toX = (at.right - at.left) / 3;
            b.toY = (at.bottom - at.top) / 2;
            for (int y = 1; y < b.toY / 2 && b.fromX < 0; ++y)
                for (int x = 1; x < b.toX / 2 && b.fromX < 0; ++x)
                    if (WindowNamed("MainWnd")->FindControl(POINT{at.left + x, at.top + y}) == keys) b.fromX = x, b.fromY = y;
            const RECT area{at.left + b.fromX, at.top + b.fromY, at.left + b.toX, at.top + b.toY};
            for (int i = 0; i < keys->GetCount(); ++i) {
                CControlUI* k = keys->GetItemAt(i);
                RECT hit;
                const RECT pos = k->GetPos();
                if (k->IsVisible() && LedOf(k) >= 0 && IntersectRect(&hit, &pos, &area)) b.caught.push_back(LedOf(k));
            }
            return b;
        });
        ASSERT_GE(band.fromX, 0) << "no gap between the keys near the picture's corner";
        const std::vector<int>& caught = band.caught;
        ASSERT_GE(caught.size(), 2u) << "the band catches several keys";
        ASSERT_TRUE(s.DragAt(kKeyboardPicture, band.fromX, band.fromY, band.toX, band.toY));
        ASSERT_TRUE(s.Await("the device settings window", [] { return WindowShown("DeviceSetWnd"); }));
        s.Shot("band-lighting-page");
        GiveStaticGreen(s);
        EXPECT_TRUE(AwaitGreenOnly(s, "keyboard-1205", before, caught.size()));
        s.Shot("band-green");
    });
}

// The host keyboard lights as one: a band over its whole picture opens its lighting.
TEST(LightingWalk, ABandOverTheWholeHostKeyboardOpensItsLighting) {
    Options options;
    options.devices = std::vector<std::string>{"host-keyboard"};
    Rig rig(options);
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowHostKeyboard));
        ASSERT_TRUE(s.DragAt(Control("brenxkb_key"), 2, 2, -2, -2));
        EXPECT_TRUE(s.Await("the device settings window", [] { return WindowShown("DeviceSetWnd"); }, 5000));
    });
}

// Lit all over in green: some positions green and none in another colour (positions no LED fills stay dark).
bool AllGreen(const std::vector<Rgb>& frame) {
    bool lit = false;
    for (const Rgb& c : frame) {
        if (c.r == 0 && c.g == 0 && c.b == 0) continue;
        if (!Mostly(c, &Rgb::g)) return false;
        lit = true;
    }
    return lit;
}

// A custom light composed on the lighting page: named, one step in green, saved and chosen for the whole
// keyboard; it is kept in the user's light files and the keyboard plays it. The keyboard's own lights and the
// custom light library are for the whole keyboard: a band over every key opens them.
TEST(LightingWalk, ACustomLightComposedOfStepsPlays) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
        ASSERT_TRUE(s.AwaitShown(kKeyboardPicture));
        // From the empty margin right of and below the keys to the picture's top-left corner.
        ASSERT_TRUE(s.DragAt(kKeyboardPicture, -4, -4, 0, 0));
        ASSERT_TRUE(s.Await("the device settings window", [] { return WindowShown("DeviceSetWnd"); }));
        s.Shot("lighting-tab");
        ASSERT_TRUE(s.AwaitShown(Control("light_name_list", "DeviceSetWnd")));
        ASSERT_TRUE(s.Click(Control("add_light_name", "DeviceSetWnd")));
        ASSERT_TRUE(s.Click(Control("light_name_edit", "DeviceSetWnd")));
        s.Type("Walk glow");
        s.Press("Return");
        // The keyboard's built-in lights come first.
        const Control mine = RowNamed("light_name_list", "Walk glow", "DeviceSetWnd");
        ASSERT_TRUE(s.ScrollIntoView(mine, Control("light_name_list", "DeviceSetWnd")));
        ASSERT_TRUE(s.Click(mine));
        ASSERT_TRUE(s.Click(Control("add_light_animation_btn", "DeviceSetWnd")));
        ASSERT_TRUE(PickHue(s, Control("light_Color_Pallet", "DeviceSetWnd"), 120));
        ASSERT_TRUE(s.Click(Control("save_light_animation_btn", "DeviceSetWnd")));
        s.Shot("custom-light");
        ASSERT_TRUE(s.Click(Control("Okbtn", "DeviceSetWnd")));
        ASSERT_TRUE(s.Await("the device settings window closed", [] { return !WindowShown("DeviceSetWnd"); }));
        // Listed in the light index, its steps in its own file.
        std::string guid;
        ASSERT_TRUE(s.AwaitHere("the light listed in the light index", [&] {
            const Json::Value index = ReadJson(rig.DataFolder() + "brenx_light.config");
            for (const Json::Value& lights : index["LightInfo"])
                for (const Json::Value& e : lights)
                    if (e["LightName"].asString() == "Walk glow") guid = e["Guid"].asString();
            return !guid.empty();
        }));
        const Json::Value steps = ReadJson(rig.DataFolder() + guid + ".light")["LEDEffectList"];
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_TRUE(Mostly(Rgb{steps[0]["red"].asInt(), steps[0]["green"].asInt(), steps[0]["blue"].asInt()}, &Rgb::g));
        EXPECT_EQ(steps[0]["Time"].asInt(), 5000) << "a new step lasts five seconds";
        EXPECT_TRUE(s.AwaitHere("the keyboard playing the light", [&] { return AllGreen(Frame(rig, "keyboard-1205")); }));
    });
}

// Three devices whose lights can follow one another: their synchronisation, opened from the main window,
// gives all three one light.
// In the default set, where the host pad has its row.
TEST(LightingWalk, LightSynchronisationGivesThreeDevicesOneLight) {
    Rig rig;
    rig.Run([&](Story& s) {
        ASSERT_TRUE(OpenPage(s, kRowKeyboard1205));
        // The whole set listed, as a person sees it before starting.
        for (int row : {kRowHostPad, kRowHostHeadset, kRowHostHub, kRowWebcam1299}) ASSERT_TRUE(s.AwaitShown(RowControl(row)));
        // The start's steps are through before the rows are ticked: the start's fit and a game mode or a
        // stage a device reports reload the pages, and with them the ticks from the saved ones.
        ASSERT_TRUE(s.Await("the start's fit, the listed devices open and their first reads in", [] {
            for (int row = 0; CDeviceOptionUI* r = OptionRow(row); ++row) {
                CKorvaneUSBDevice* device = r->IsShown() ? r->GetDevice() : nullptr;
                if (device && !device->CommandChannel().IsOpen()) return false;
            }
            return MainWindow()->StartComplete();
        }));
        ASSERT_TRUE(s.Click(Control("tongbu_btn")));
        ASSERT_TRUE(s.Await("the light-synchronisation window", [] { return WindowShown("SynchroLightWnd"); }));
        // Each row offers its tick beside the window: the three devices join.
        for (int row : {kRowKeyboard1205, kRowMouse1215, kRowHostPad}) {
            const Control tick("the synchronisation tick of row " + std::to_string(row), [row]() -> CControlUI* {
                CDeviceOptionUI* r = OptionRow(row);
                return r && r->GetManager() ? r->GetManager()->FindSubControlByName(r, "synchro_device_select") : nullptr;
            });
            const auto ticked = [&] { return s.Ui([row] { return OptionRow(row)->IsSynchroSelected(); }); };
            if (ticked()) continue;  // kept from before
            // A row the list scrolled away is scrolled back, as a person does.
            ASSERT_TRUE(s.ScrollIntoView(tick, Control("device_select_layout")));
            ASSERT_TRUE(s.Click(tick));
            EXPECT_TRUE(s.AwaitHere("row " + std::to_string(row) + " ticked", ticked));
        }
        ASSERT_TRUE(s.Click(RowNamed("device_light_name_list", "Static", "SynchroLightWnd")));
        ASSERT_TRUE(PickHue(s, Control("device_light_Color_Pallet", "SynchroLightWnd"), 120));
        s.Shot("synchronised");
        ASSERT_TRUE(s.Click(Control("okbtn", "SynchroLightWnd")));
        for (const char* product : {"keyboard-1205", "mouse-1215", "host-pad"})
            EXPECT_TRUE(s.AwaitHere(std::string(product) + " lit green with the others",
                                    [&] { return AllGreen(Frame(rig, product)); }));
    });
}

}  // namespace
