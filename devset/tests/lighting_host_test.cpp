// The lighting page for two listed devices of the main window on a device host with the default devices:
// what the window saves is what the device controls show and write once they reload their profile, as the
// main window does after the window has closed with 1 (its profile, its page, the light write, its lights).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/default_files.h"
#include "app/main_wnd.h"
#include "app/program_values.h"
#include "app/tests/host_window_fixture.h"
#include "app/tests/window_support.h"
#include "device_io/json_file.h"
#include "devices/device_option.h"
#include "devices/korvane_keyboard_device.h"
#include "devices/korvane_mouse_device.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/tests/device_set_test_support.h"
#include "emulator/drivers/driver_host.h"
#include "pages/host_device_settings.h"
#include "platform/hid/host/host_backend.h"
#include "platform/win/desktop_input.h"

namespace {

using apptest::PumpUntil;
using devsettest::Click;

constexpr int kRowKeyboard1205 = 9;
constexpr int kRowMouse1252 = 10;

CListUI* ListOf(CBrenxDeviceSetWnd& w, const char* name) { return static_cast<CListUI*>(devsettest::Find(w, name)->GetInterface(DUI_CTR_LIST)); }
void CheckRow(CBrenxDeviceSetWnd& w, const char* list, int i) {
    auto* row = static_cast<CContainerUI*>(ListOf(w, list)->GetItemAt(i));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->GetItemAt(0)->Activate());
}
void PickColor(CBrenxDeviceSetWnd& w, const char* name, DWORD argb) {
    auto* palette = static_cast<CColorPaletteUI*>(devsettest::Find(w, name)->GetInterface(DUI_CTR_COLORPALETTE));
    palette->SetSelectColor(argb);
    w.GetPaintManager()->SendNotify(palette, DUI_MSGTYPE_COLORCHANGED);
}
void MoveSlider(CBrenxDeviceSetWnd& w, const char* name, int position) {
    auto* slider = static_cast<CSliderUI*>(devsettest::Find(w, name)->GetInterface(DUI_CTR_SLIDER));
    slider->SetValue(position);
    w.GetPaintManager()->SendNotify(slider, DUI_MSGTYPE_VALUECHANGED);
}

// The colour a keyboard frame shows: 'R' or 'B' when every lit LED is red or blue, '0' when none is lit.
char FrameColor(const std::vector<std::uint8_t>& frame) {
    bool red = false, blue = false, other = false;
    for (std::size_t i = 0; i + 2 < frame.size(); i += 3) {
        const int r = frame[i], g = frame[i + 1], b = frame[i + 2];
        if (!r && !g && !b) continue;
        if (r && !g && !b) red = true;
        else if (!r && !g && b) blue = true;
        else other = true;
    }
    if (other || (red && blue)) return '?';
    return red ? 'R' : blue ? 'B' : '0';
}

class LightingHostTest : public ::testing::Test, protected apptest::HostWindowFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartHost(local.SocketPath()));
        folder = ProvisionDefaultData();
        local.Devices().PlugDefaults();
        const std::vector<int> mice = local.Devices().Plug("mouse-1252");
        ASSERT_FALSE(mice.empty());
        mouse = mice[0];
        for (const auto& d : local.Devices().List())
            if (d.product == "keyboard-1205") keyboard = d.id;
        ASSERT_NE(keyboard, 0);
        ASSERT_TRUE(CreateMainWindow());
        InProgramLoop([&] {
            ASSERT_TRUE(AwaitStart([&] {
                return Device(kRowKeyboard1205) && Device(kRowKeyboard1205)->CommandChannel().IsOpen() &&
                       Device(kRowMouse1252) && Device(kRowMouse1252)->CommandChannel().IsOpen();
            }));
            ASSERT_TRUE(wnd->HasGameMode());
            ASSERT_GE(wnd->GetShownGameModeIndex(), 0);
            // The listed controls' profile objects are left at element 0 when the main window builds them;
            // they belong at the device's own element, where the window edits the device.
            dynamic_cast<CKorvaneKeyboardDevice&>(*Device(kRowKeyboard1205)).Profile().SetDeviceIndex(kRowKeyboard1205);
            dynamic_cast<CKorvaneMouseDevice&>(*Device(kRowMouse1252)).Profile().SetDeviceIndex(kRowMouse1252);
        });
    }
    void TearDown() override { EndHost(); }
    // The profile the device control reads: the shown game's, as the main window gave it the name.
    std::string ProfilePath(CKorvaneUSBDevice& d) const { return folder + std::string(d.GetProfileName()) + ".json"; }

    // Opens the lighting page for device d as the main window's pages do, runs act inside it, and after a
    // result of 1 reloads the device as the main window then does.
    int EditLighting(CKorvaneUSBDevice& d, const std::vector<int>& flags, const std::function<void(CBrenxDeviceSetWnd&)>& act) {
        CBrenxDeviceSetWnd w(0);
        EXPECT_NE(w.Create(wnd->GetHWND(), "DeviceSetWnd", 0x90000000, 0x80, 0, 0, devsettest::kWindowSize.width,
                           devsettest::kWindowSize.height),
                  nullptr);
        EXPECT_EQ(std::string(d.GetProfileName()), wnd->currentProfileName.str());
        w.SetDeviceDataByIndex(flags, kDeviceSetLighting, CJsonFile::Load(ProfilePath(d)), CDuiString(ProfilePath(d)), 0,
                               d.GetDeviceKind(), d.GetDeviceIndex(), 96);
        w.SetFilterDriverMode(d.IsFilterDriverMode());
        w.SetMainWnd(wnd->GetHWND());
        w.CenterWindow();
        const int result = devsettest::RunModal(w, act);
        if (result != 1) return result;
        d.LoadUserConfig();
        d.RefreshSettingsPage();
        const GameModeState& games = wnd->GameModes();
        d.BeginDeviceWrite();
        EXPECT_EQ(d.WriteLightSettings(wnd->GetShownGameModeIndex(), games.activeIndex, games.barGameCount, screenWidth,
                                       screenHeight), 1);
        d.EndDeviceWrite();
        d.LoadFromProfile();
        return result;
    }
    std::vector<std::uint8_t> Frame(int id) {
        const auto light = local.Devices().Dump(id, "light");
        return light ? std::vector<std::uint8_t>(light->begin(), light->begin() + CKorvaneKeyboardDevice::kStreamBytes)
                     : std::vector<std::uint8_t>();
    }
    // The colours the keyboard's frames show in turn over ms milliseconds.
    std::string FrameColors(int ms) {
        std::string seen;
        PumpUntil([&] {
            const char c = FrameColor(Frame(keyboard));
            if (seen.empty() || seen.back() != c) seen += c;
            return false;
        }, ms);
        return seen;
    }

    emu::DriverHost local;
    std::string folder;
    int keyboard = 0;
    int mouse = 0;
};

// A custom light of two steps composed for the listed keyboard plays its two colours in turn; key lighting
// then lights only the flagged LEDs.
TEST_F(LightingHostTest, TheKeyboardPlaysTheComposedLightAndLightsOnlyTheFlaggedKeys) {
    InProgramLoop([&] {
        CKorvaneUSBDevice& kb = *Device(kRowKeyboard1205);
        const std::vector<int> all(static_cast<std::size_t>(kb.GetLedCount()), 1);
        const int builtIn = 16;
        ASSERT_EQ(EditLighting(kb, all, [&](CBrenxDeviceSetWnd& w) {
            ASSERT_EQ(ListOf(w, "light_name_list")->GetCount(), builtIn);
            Click(w, "add_light_name");
            devsettest::Find(w, "light_name_edit")->SetText("Red and blue");
            w.GetPaintManager()->SendNotify(devsettest::Find(w, "light_name_edit"), DUI_MSGTYPE_RETURN);
            CheckRow(w, "light_name_list", builtIn);
            for (DWORD color : {0xFFFF0000u, 0xFF0000FFu}) {
                Click(w, "add_light_animation_btn");
                static_cast<CComboUI*>(devsettest::Find(w, "light_mode_combo")->GetInterface(DUI_CTR_COMBO))->SelectItem(1);  // static
                PickColor(w, "light_Color_Pallet", color);
                devsettest::Type(w, "light_action_time_edit", "300");
            }
            Click(w, "save_light_animation_btn");
            Click(w, "Okbtn");
        }), 1);
        EXPECT_EQ(kb.GetLightState().mode, builtIn);
        const std::string colors = FrameColors(2500);
        EXPECT_TRUE(colors.find("RBR") != std::string::npos || colors.find("BRB") != std::string::npos) << colors;

        // The whole keyboard off, then a static green on LEDs 3 and 5 only.
        ASSERT_EQ(EditLighting(kb, all, [&](CBrenxDeviceSetWnd& w) {
            CheckRow(w, "light_name_list", 13);
            Click(w, "Okbtn");
        }), 1);
        std::vector<int> two(all.size(), 0);
        two[3] = two[5] = 1;
        ASSERT_EQ(EditLighting(kb, two, [&](CBrenxDeviceSetWnd& w) {
            CheckRow(w, "area_light_name_list", 1);
            PickColor(w, "area_light_Color_Pallet", 0xFF00FF00);
            Click(w, "Okbtn");
        }), 1);
        auto* keys = dynamic_cast<CKorvaneKeyboardDevice*>(&kb);
        ASSERT_NE(keys, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return keys->GetDisplayColor(3).g > 0 && keys->GetDisplayColor(5).g > 0; }, 3000));
        for (int led = 0; led < kb.GetLedCount(); ++led) {
            const LedColor c = keys->GetDisplayColor(led);
            if (led == 3 || led == 5) EXPECT_EQ(c, (LedColor{0, 255, 0, c.a})) << led;
            else EXPECT_TRUE(c.a == 0 || (!c.r && !c.g && !c.b)) << led;
        }
        // What reaches the keyboard: green on the flagged LEDs' places and nothing else.
        ASSERT_TRUE(PumpUntil([&] {
            const auto f = Frame(keyboard);
            int lit = 0, green = 0;
            for (std::size_t i = 0; i + 2 < f.size(); i += 3) {
                lit += f[i] || f[i + 1] || f[i + 2];
                green += !f[i] && f[i + 1] && !f[i + 2];
            }
            return lit > 0 && lit == green && lit <= 2;
        }, 3000));
    });
}

// The listed mouse's built-in light and colour reach bytes 1 to 8 of its settings record.
TEST_F(LightingHostTest, TheMouseWritesTheChosenLightIntoItsSettingsRecord) {
    InProgramLoop([&] {
        CKorvaneUSBDevice& ms = *Device(kRowMouse1252);
        const std::vector<int> all(static_cast<std::size_t>(ms.GetLedCount()), 1);
        ASSERT_EQ(EditLighting(ms, all, [&](CBrenxDeviceSetWnd& w) {
            CheckRow(w, "light_name_list", 2);
            PickColor(w, "default_light_Color_Pallet", 0xFF00FF00);
            MoveSlider(w, "default_light_slider", 22);
            MoveSlider(w, "default_speed_slider", 29);
            Click(w, "Okbtn");
        }), 1);
        const std::size_t at = ms.IsOnboardProfileMode() ? 128u * static_cast<std::size_t>(wnd->GetShownGameModeIndex()) : 0;
        const auto settings = local.Devices().Dump(mouse, "settings");
        ASSERT_TRUE(settings && settings->size() >= at + 9);
        // Mode 2, brightness 2, speed 2 (as the device holds it: 2 - 2), direction and multicolour off, green.
        const std::vector<std::uint8_t> record(settings->begin() + static_cast<long>(at) + 1, settings->begin() + static_cast<long>(at) + 9);
        EXPECT_EQ(record, (std::vector<std::uint8_t>{2, 2, 0, 0, 0, 0, 255, 0}));
    });
}

}  // namespace
