// The lighting page of the device settings window, headless: the colour option file, the option groups of
// every effect of every device kind, whole-device and key lighting as OK stores them, the custom light
// library with its files, and the step editor.
#include <gtest/gtest.h>

#include <json/reader.h>

#include <QCoreApplication>
#include <QImage>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/language.h"
#include "device_io/main_messages.h"
#include "app/private_font.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "device_io/hook_messages.h"
#include "device_io/json_file.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/color_option_file.h"
#include "devset/lighting_values.h"
#include "devset/tests/device_set_test_support.h"
#include "platform/win/folders.h"
#include "platform/win/time.h"
#include "platform/win/window.h"

namespace {

using devsettest::Click;
using devsettest::Find;
using devsettest::Option;
using devsettest::RawText;
using devsettest::RunModal;
using devsettest::Type;

// Device kinds and the profile elements the window's caller gives them.
constexpr int kKeyboard = 1, kMouse = 2, kPad = 3, kHeadset = 4, kHub = 5;

// Find looks the control up by its name in the skin, and the lighting helper turns it into a list.
// The result is a bare pointer that most of the tests use directly, so the name has to be that of
// a list the skin really holds.
inline CListUI* ListOf(CBrenxDeviceSetWnd& w, const char* name) { return lighting::AsList(Find(w, name)); }
inline CComboUI* ComboOf(CBrenxDeviceSetWnd& w, const char* name) { return lighting::AsCombo(Find(w, name)); }
inline CSliderUI* SliderOf(CBrenxDeviceSetWnd& w, const char* name) { return lighting::AsSlider(Find(w, name)); }
inline CColorPaletteUI* PaletteOf(CBrenxDeviceSetWnd& w, const char* name) { return lighting::AsPalette(Find(w, name)); }
// The check box of row i of a light list.
inline COptionUI* RowCheck(CBrenxDeviceSetWnd& w, const char* list, int i) {
    // The list is tested before its row is read, so a name that is no list gives null here.
    // Callers that go on to use the check box need a row that exists.
    CListUI* l = ListOf(w, list);
    return l ? lighting::RowCheck(l->GetItemAt(i)) : nullptr;
}
// The row is chosen through the check box's own activation, so the page reacts as it does to a
// click. The assertion sits in a helper: when it fails it ends only CheckRow, and the calling test
// runs on.
inline void CheckRow(CBrenxDeviceSetWnd& w, const char* list, int i) { ASSERT_TRUE(RowCheck(w, list, i)->Activate()); }
// Walks the rows from the top and returns the first selected one. The answer -1 is a result the
// tests rely on: it is what the page shows when the stored choice names a light that is not
// listed.
inline int CheckedRow(CBrenxDeviceSetWnd& w, const char* list) {
    for (int i = 0; i < ListOf(w, list)->GetCount(); ++i)
        if (RowCheck(w, list, i)->IsSelected()) return i;
    return -1;
}
// What the user's hand does to a slider, a palette and a list.
inline void MoveSlider(CBrenxDeviceSetWnd& w, const char* name, int position) {
    // Setting the value by code is followed by the notification the page listens for; without it
    // the page would not learn of the move. The page may then move the slider to the place of a
    // level, so a test that cares reads the value back: brightness 3 ends at 7, and 10 ends at 14.
    SliderOf(w, name)->SetValue(position);
    w.GetPaintManager()->SendNotify(SliderOf(w, name), DUI_MSGTYPE_VALUECHANGED);
}
inline void PickColor(CBrenxDeviceSetWnd& w, const char* palette, DWORD argb) {
    // The colour has to be set before the notification goes out, because the page is to find the
    // new colour when it handles the message.
    PaletteOf(w, palette)->SetSelectColor(argb);
    w.GetPaintManager()->SendNotify(PaletteOf(w, palette), DUI_MSGTYPE_COLORCHANGED);
}
// Unlike the slider and the palette, the combo needs no notification sent by hand: selecting the
// entry is enough for the page to take the choice over, as the step tests see when the row changes
// right after this call.
inline void ChooseEntry(CBrenxDeviceSetWnd& w, const char* combo, int entry) { ComboOf(w, combo)->SelectItem(entry); }
// Only the Return is sent, not the text. The edit must already hold the name, which is why the
// tests call Type first.
inline void PressEnter(CBrenxDeviceSetWnd& w, const char* edit) { w.GetPaintManager()->SendNotify(Find(w, edit), DUI_MSGTYPE_RETURN); }

// The parser's verdict is not looked at, so the text has to be valid JSON. Values keep the type
// they are written with, and Json::Value compares types too: 0 and false are different, which lets
// the tests see whether a stored number stayed a number.
inline Json::Value ParseText(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}
// The light rows and the step rows carry their data as JSON text in the control's user data.
// Reading it shows what the page would store for the row, before anything is written to a file.
inline Json::Value RowData(CBrenxDeviceSetWnd& w, const char* list, int i) {
    return ParseText(ListOf(w, list)->GetItemAt(i)->GetUserData().str());
}

// Each test edits the profile value in memory, opens a window on it, acts inside the modal run and
// then compares the files the window left behind. Open is the point where the edited profile
// reaches the disk, so changes to it have to come before that call.
class LightingPageTest : public ::testing::Test, protected devsettest::SkinFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadSkin({.hookMessages = true, .controlFactories = false}));
        factory = CJsonFile::Load(apptest::StageFolder() + "DefaultData/DefaultGame.json");
        lightNames = CJsonFile::Load(apptest::StageFolder() + "DefaultData/brenx_default_light.json");
        // A profile that failed to load would turn each later comparison into one of null with
        // null, so the set-up stops here instead.
        ASSERT_TRUE(factory.isObject());
        // The working profile begins as the factory's. Tests change only the members they are
        // about, and the untouched factory value stays at hand for the expected results.
        profile = factory;
    }
    void TearDown() override { ReleaseSkin(); }

    void SaveProfile() { ASSERT_TRUE(CJsonFile::Save(path, profile)); }
    // Flags holds one number for each key, 1 for a flagged key. All 1 opens the whole device, a
    // mix such as {0, 1, 1} opens the lighting of the flagged keys, and an empty list means the
    // caller gave no keys, which also shows the whole device's lights.
    std::unique_ptr<CBrenxDeviceSetWnd> Open(std::uint16_t mask, int kind, int element, std::vector<int> flags = {},
                                             int filterDriver = 0, int dpi = 96) {
        // The profile file is overwritten with the value in memory each time a window opens. What
        // an earlier window stored is lost at this point unless the test copied it into profile
        // first.
        SaveProfile();
        auto w = std::make_unique<CBrenxDeviceSetWnd>(0);
        EXPECT_TRUE(CreateShown(*w, "DeviceSetWnd"));
        // The window gets both the parsed profile and its path. The value is what it shows; the
        // path is where OK stores, after reading the file again.
        w->SetDeviceDataByIndex(flags, mask, CJsonFile::Load(path), CDuiString(path), 0, kind, element, dpi);
        w->SetFilterDriverMode(filterDriver);
        return w;
    }
    // The whole device (all 126 flags 1) of the given kind, on the lighting page.
    int RunWholeDevice(int kind, int element, const std::function<void(CBrenxDeviceSetWnd&)>& act, int filterDriver = 0) {
        // The window is destroyed when this returns, so the tests look at controls inside act and
        // at files afterwards. The value returned is that of the modal run, 1 after OK.
        auto w = Open(kDeviceSetLighting, kind, element, std::vector<int>(126, 1), filterDriver);
        return RunModal(*w, act);
    }
    // The file is read anew on each call, so the result is what is on the disk at that moment and
    // not a value the test still holds.
    Json::Value FileElement(int element) { return CJsonFile::Load(path)["Device"][element]; }
    std::string ColorFile() { return folder + "color_option_info.config"; }
    // The index lists the custom lights, one list for each device element. The steps of a light
    // are not in it: they stand in a file of their own, named by the light's Guid with the ending
    // .light.
    std::string LightIndex() { return folder + "brenx_light.config"; }
    // Custom lights are listed after the built-in ones, so this count is also the row of the first
    // custom light. For the keyboard's sixteen built-in rows, 0 to 15, the first custom light is
    // row 16.
    int BuiltInCount(int element) { return static_cast<int>(lightNames["DefaultLightName"][element].size()); }

    // Never changed by the tests, so it can serve as the expected value wherever the window falls
    // back on factory settings.
    Json::Value factory;
    Json::Value lightNames;
    // The only one of the three that the tests edit; it reaches the window through SaveProfile.
    Json::Value profile;
};

// ---------------------------------------------------------------------------------------------
// Snapshots.

// Both tabs of the page in English and Simplified Chinese, at 96 and 144 DPI: the whole device with a custom
// light of two steps chosen, and the keys with an area effect. With PYR_SNAPSHOT_DIR set the pictures are
// kept there for a look.
TEST_F(LightingPageTest, BothTabsRenderInEachLanguageAndDpi) {
    std::vector<CPrivateFont> fonts(kPrivateFontCount);
    // The fonts are loaded once for all the pictures and are only unloaded after the last window
    // has gone, since the windows draw with them.
    for (int i = 0; i < kPrivateFontCount; ++i) {
        fonts[i].SetBaseFolder(apptest::StageFolder());
        fonts[i].Load(kPrivateFontFiles[i]);
    }
    ASSERT_TRUE(CJsonFile::Save(LightIndex(), ParseText(R"({"LightInfo": [[{"Guid": "shot_1", "LightName": "Embers"}]]})")));
    ASSERT_TRUE(CJsonFile::Save(folder + "shot_1.light", ParseText(R"({"Guid": "shot_1", "LightName": "Embers", "LEDEffectList": [
        {"LEDREGMode": 1, "red": 255, "green": 64, "blue": 0, "LEDMultiColor": false, "LEDBrightness": 3, "LEDSpeed": 1, "Time": 800},
        {"LEDREGMode": 0, "LEDMultiColor": true, "LEDBrightness": 2, "LEDSpeed": 2, "Time": 1200}]})")));
    // The keyboard has sixteen built-in lights in rows 0 to 15, so 16 names the first custom
    // light, the one just put into the index. The page then opens with its step editor.
    profile["Device"][0]["LightInfo"]["SelectItem"] = 16;
    const char* keep = getenv("PYR_SNAPSHOT_DIR");
    for (int index : {0, 1}) {
        LanguageEntry entry;
        ASSERT_TRUE(LanguageAt(apptest::StageFolder() + "DefaultData/", index, entry));
        // The language is in place before Open builds the window, so the page's texts are looked
        // up in it.
        CResourceManager::GetInstance()->SetLanguage(entry.name.c_str());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage(entry.file.c_str()));
        for (int dpi : {96, 144}) {
            for (bool whole : {true, false}) {
                // All 126 flags at 1 give the whole-device tab; the second list has a 0 in it and
                // so gives the tab for single keys.
                auto w = Open(kDeviceSetLighting, kKeyboard, 0, whole ? std::vector<int>(126, 1) : std::vector<int>{0, 1, 1},
                              0, dpi);
                SetSharedWindowFonts(*w->GetPaintManager(), LanguageFontFace(index));
                RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
                    // Loading a light selects none of its steps, and without a selected step the
                    // editor's controls are disabled. Selecting the first one gives the picture
                    // its settings.
                    if (whole) ListOf(win, "light_animation_name")->SelectItem(0);
                    else CheckRow(win, "area_light_name_list", 1);
                    const QImage shot = win.GetPaintManager()->Snapshot();
                    // The window is 880 wide at 96 DPI and grows in proportion: at 144 DPI the
                    // picture has to be 880 * 144 / 96 = 1320 wide.
                    EXPECT_EQ(shot.width(), 880 * dpi / 96);
                    const std::vector<const char*> drawn =
                        whole ? std::vector<const char*>{"light_name_list", "light_mode_combo", "light_animation_name"}
                              : std::vector<const char*>{"area_light_name_list", "area_light_slider"};
                    for (const char* name : drawn) {
                        const RECT r = Find(win, name)->GetPos();
                        // Counts the light pixels inside the control's rectangle. A control that
                        // was laid out but left undrawn would leave the rectangle dark, so a
                        // handful of pixels above grey 150 is proof enough without comparing whole
                        // pictures.
                        int lit = 0;
                        for (int x = r.left; x < r.right; ++x)
                            for (int y = r.top; y < r.bottom; ++y)
                                if (qGray(shot.pixel(x, y)) > 150) ++lit;
                        EXPECT_GT(lit, 10) << entry.name << " " << dpi << " " << name;
                    }
                    if (keep)
                        shot.save(QString("%1/devset_light_%2_%3_%4.png")
                                      .arg(keep).arg(whole ? "device" : "keys").arg(entry.name.c_str()).arg(dpi));
                    if (keep && whole) {
                        CheckRow(win, "light_name_list", 4);  // a built-in light's settings
                        win.GetPaintManager()->Snapshot().save(
                            QString("%1/devset_light_builtin_%2_%3.png").arg(keep).arg(entry.name.c_str()).arg(dpi));
                    }
                    // The modal run lasts until the window closes, so each act ends by pressing a
                    // button that closes it.
                    Click(win, "closebtn");
                });
                // The window's fonts go before the next window sets its own, which may have
                // another face or another size.
                w->GetPaintManager()->RemoveAllFonts(true);
            }
        }
    }
    // Unloaded in the reverse of the loading order, and only now that no window is left to use
    // them.
    for (auto it = fonts.rbegin(); it != fonts.rend(); ++it) it->Unload();
    // The resource manager is one object for the whole process, so the language chosen in the loop
    // would otherwise stay for the tests that run later.
    CResourceManager::GetInstance()->LoadLanguage("lan_en.xml");
}

// ---------------------------------------------------------------------------------------------
// Effect layouts: each group enabled ('1') or not, by device kind and effect, as the lighting page's
// tables give them.

// "L 7C CB CP BR SP FX" of each built-in effect row of a device, from row 0 on.
struct BuiltInLayouts {
    // Filter-driver mode is part of the case because the same mouse offers far less in it: with 1,
    // each row enables the list of lights' own group and nothing more.
    int kind, element, filterDriver;
    // One string for each row, starting at row 0. The number of strings is checked too: it has to
    // be the number of rows the device's list shows.
    std::vector<const char*> rows;
};
// Each digit stands for the group at the same place in kBuiltInGroups. The keyboard's row 1,
// 1011100, has the effect group, the swatches, the palette and brightness on, and multicolour,
// speed and direction off. A row of seven zeros is a light without settings.
const BuiltInLayouts kBuiltIn[] = {
    {kKeyboard, 0, 0, {"1111110", "1011100", "1111110", "1111110", "1111111", "1111111", "1111110", "1000110",
                       "1000110", "1111110", "1111110", "1000110", "1000110", "0000000", "1111110", "1111111"}},
    {kMouse, 1, 0, {"1111111", "1111110", "1111110", "1011100", "1111111", "1000110", "1000110", "1000110", "0000000"}},
    {kMouse, 1, 1, {"1000000", "1000000", "1000000", "1000000", "1000000", "1000000", "1000000", "1000000", "1000000"}},
    {kPad, 2, 0, {"1111110", "1011100", "1111110", "1111111", "1000110", "0000000", "1111111", "1111111", "0000000", "0000000"}},
    {kHeadset, 3, 0, {"1111110", "1011100", "1111110", "1000110", "0000000"}},
    {kHub, 4, 0, {"1111110", "1011100", "1111110", "1111111", "1000110", "0000000"}},
    // The listed keyboard of element 20 has no direction and no colour buttons.
    {kKeyboard, 20, 0, {"1101110", "1001100", "1101110", "1101110", "1101111", "1101111", "1101110", "1000110",
                        "1000110", "1101110", "1101110", "1000110", "1000110", "0000000", "1101110", "1101111"}},
};
// The order is that of the digits in the table above; moving a name here changes the meaning of
// each string there.
const char* const kBuiltInGroups[] = {"default_lighteffect_layout", "default_7Color", "default_colorbutton_layout",
                                      "default_colorpallet_layout", "default_light_layout", "default_speed_layout",
                                      "default_light_fx_layout"};

// The answer is a string and not a number so that a failed comparison shows at once which group
// differs, by its place. It reads the enabled state only; a group that is hidden can still count
// as 1.
std::string Groups(CBrenxDeviceSetWnd& w, const std::vector<const char*>& names) {
    std::string on;
    for (const char* n : names) on += Find(w, n)->IsEnabled() ? '1' : '0';
    return on;
}

// One window serves all rows of a device, so each choice is made on top of the one before. A group
// that an earlier light switched and the next one failed to set back would show up here.
TEST_F(LightingPageTest, EachBuiltInEffectEnablesItsGroups) {
    for (const BuiltInLayouts& c : kBuiltIn) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " element " << c.element << " filter " << c.filterDriver);
        RunWholeDevice(c.kind, c.element, [&](CBrenxDeviceSetWnd& w) {
            ASSERT_EQ(ListOf(w, "light_name_list")->GetCount(), static_cast<int>(c.rows.size()));
            for (int i = 0; i < static_cast<int>(c.rows.size()); ++i) {
                // The factory light file hides lights the device has no effect for; they cannot be chosen.
                if (!ListOf(w, "light_name_list")->GetItemAt(i)->IsVisible()) continue;
                CheckRow(w, "light_name_list", i);
                EXPECT_EQ(Groups(w, {std::begin(kBuiltInGroups), std::end(kBuiltInGroups)}), c.rows[i]) << "effect " << i;
                // The tab has two pages: 1 holds the settings of a built-in light, 0 the step
                // editor of a custom one. A built-in row has to bring up page 1.
                auto* tab = static_cast<CTabLayoutUI*>(Find(w, "light_animation_layout")->GetInterface(DUI_CTR_TABLAYOUT));
                EXPECT_EQ(tab->GetCurSel(), 1);
                if (c.kind == kKeyboard) {
                    // For element 20 the direction group is hidden, not disabled: its rows 4, 5
                    // and 15 still have a 1 in the last place. That is why visibility is checked
                    // apart from the string.
                    EXPECT_EQ(Find(w, "default_light_fx_layout")->IsVisible(), c.element != 20);
                    CComboUI* fx = ComboOf(w, "default_light_fx_combo");
                    // The two direction entries keep their places and change their words: row 15
                    // runs up and down, the other rows left and right. The stored direction is the
                    // entry's number, so it means something else in row 15.
                    EXPECT_EQ(RawText(fx->GetItemAt(0)), i == 15 ? "light_set_up_to_down_text" : "light_set_left_to_right_text");
                    EXPECT_EQ(RawText(fx->GetItemAt(1)), i == 15 ? "light_set_down_to_up_text" : "light_set_right_to_left_text");
                }
                // Only the mouse's last effect, with its own sensor, offers the factory settings.
                EXPECT_EQ(Find(w, "light_color_default_btn")->IsEnabled(), c.kind == kMouse && !c.filterDriver && i == 8) << i;
            }
            Click(w, "closebtn");
        }, c.filterDriver);
    }
}

// "L 7C CB CP BR SP FX LP MD" of a custom light step in each mode 0 to 7.
TEST_F(LightingPageTest, EachStepModeEnablesItsGroups) {
    // The last two digits are the loop list and the mode list. They are on for each mode the
    // device has and off for a mode it lacks: mode 6 works on the keyboard but gives the mouse
    // nine zeros, mode list included.
    const std::pair<int, std::vector<const char*>> cases[] = {
        {kKeyboard, {"111111011", "101110011", "111111011", "101111011", "111111111", "101111111", "100011011", "000000000"}},
        {kMouse, {"111111011", "101110011", "111111011", "111111111", "111111111", "100011011", "000000000", "000000000"}},
        {kPad, {"111111011", "101110011", "111111011", "111111111", "100011011", "000000000", "000000000", "000000000"}},
        {kHeadset, {"111111011", "101110011", "111111011", "111111111", "100011011", "000000000", "000000000", "000000000"}},
        {kHub, {"111111011", "101110011", "111111011", "100011011", "000000000", "000000000", "000000000", "000000000"}},
    };
    Json::Value steps;
    // One step for each mode, with the step's number equal to its mode, so selecting row n shows
    // mode n. The other members are left out on purpose: the groups have to follow from the mode
    // alone.
    for (int mode = 0; mode < 8; ++mode) steps["LEDEffectList"][mode]["LEDREGMode"] = mode;
    ASSERT_TRUE(CJsonFile::Save(folder + "modes.light", steps));
    for (const auto& [kind, rows] : cases) {
        SCOPED_TRACE(kind);
        // Kinds count from 1 and profile elements from 0: keyboard 1 uses element 0, hub 5 uses
        // element 4. Writing to a later element leaves the earlier lists of the index null, and
        // the page has to cope with those.
        const int element = kind - 1;
        Json::Value index;
        index["LightInfo"][element][0]["Guid"] = "modes";
        index["LightInfo"][element][0]["LightName"] = "all modes";
        ASSERT_TRUE(CJsonFile::Save(LightIndex(), index));
        RunWholeDevice(kind, element, [&](CBrenxDeviceSetWnd& w) {
            // The row after the built-in ones is the only custom light in the index, the one whose
            // file holds the eight steps.
            CheckRow(w, "light_name_list", BuiltInCount(element));
            // No step shown yet: the mode list has no entry, and nothing is offered.
            EXPECT_EQ(Groups(w, {"custom_lighteffect_layout", "7color", "custom_colorbutton_layout", "custom_colorpallet_layout",
                                 "custom_light_layout", "custom_speed_layout", "light_fx_combo", "light_loop_combo",
                                 "light_mode_combo"}),
                      "000000000");
            for (int mode = 0; mode < 8; ++mode) {
                ListOf(w, "light_animation_name")->SelectItem(mode);
                EXPECT_EQ(Groups(w, {"custom_lighteffect_layout", "7color", "custom_colorbutton_layout", "custom_colorpallet_layout",
                                     "custom_light_layout", "custom_speed_layout", "light_fx_combo", "light_loop_combo",
                                     "light_mode_combo"}),
                          rows[mode])
                    << "mode " << mode;
            }
            Click(w, "closebtn");
        });
    }
}

// "L 7C CB CP BR SP" of each area effect, and where a keyboard's speed slider goes.
TEST_F(LightingPageTest, EachAreaEffectEnablesItsGroups) {
    struct Case {
        int kind, element;
        std::vector<const char*> rows;
        // Empty for the kinds whose effects leave the slider alone; the check below then expects
        // the starting value for each effect.
        std::vector<int> speed;  // -1: left where it was
    };
    // The pad and the headset are opened on elements 4 and 1 instead of the 2 and 3 they have
    // elsewhere, so the groups are expected to follow the kind and not the element. Keyboard
    // effect 3 is the one that moves the speed to the fast end, 29; effects 0, 2 and 4 move it to
    // 9.
    const Case cases[] = {
        {kKeyboard, 0, {"111111", "101110", "111111", "111111", "100011", "000000"}, {9, -1, 9, 29, 9, -1}},
        {kMouse, 1, {"111111", "101110", "111111", "100011", "000000"}, {}},
        {kPad, 4, {"111111", "101110", "111111", "100011", "000000"}, {}},
        {kHeadset, 1, {"111111", "101110", "111111", "100011", "000000"}, {}},
        {kHub, 4, {"111111", "101110", "111111", "100011", "000000"}, {}},
    };
    const std::vector<const char*> groups = {"area_lighteffect_layout", "area_7Color", "area_colorbutton_layout",
                                             "area_colorpallet_layout", "area_light_layout", "area_speed_layout"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A flag list with a 0 in it opens the key tab, with key 1 as the only flagged key.
        auto w = Open(kDeviceSetLighting, c.kind, c.element, {0, 1});
        RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            EXPECT_EQ(Groups(win, groups), "000000") << "filled: no effect chosen yet";
            for (int i = 0; i < static_cast<int>(c.rows.size()); ++i) {
                // Put back to 15 before each choice, because 15 is neither 9 nor 29: whether the
                // effect moved the slider can then be told from the value alone, and nothing is
                // carried over from the effect before.
                SliderOf(win, "area_speed_slider")->SetValue(15);
                CheckRow(win, "area_light_name_list", i);
                EXPECT_EQ(Groups(win, groups), c.rows[i]) << "effect " << i;
                const int speed = c.speed.empty() ? -1 : c.speed[static_cast<std::size_t>(i)];
                EXPECT_EQ(SliderOf(win, "area_speed_slider")->GetValue(), speed < 0 ? 15 : speed) << "effect " << i;
            }
            Click(win, "closebtn");
        });
    }
}

// ---------------------------------------------------------------------------------------------
// The colour option file.

// The swatch colours of the skin, the same in each of the window's three rows.
constexpr DWORD kSkinSwatches[13] = {0xFFFF0000, 0xFFFF7F00, 0xFFFFFF00, 0xFF00FF00, 0xFF0099FF, 0xFF00FFFF, 0xFF0000FF,
                                     0xFF8B00FF, 0xFFFF00FF, 0xFFFF6699, 0xFFFFFFFF, 0xFF80FF80, 0xFFFFC080};
// First the section's name in the colour file, then the prefix of the swatches' control names, to
// which the number 0 to 12 is added. The chosen swatch is stored under the section's name with
// _selectitem at the end.
const char* const kRows[3][2] = {{"coloroption", "color_option_"},
                                 {"defaultcoloroption", "default_color_option_"},
                                 {"areacoloroption", "area_color_option_"}};

// Builds a section as the window writes it: an array of objects, each with the colour as eight
// upper-case hexadecimal digits, alpha first.
Json::Value ColorSection(const std::vector<DWORD>& colors) {
    Json::Value section(Json::arrayValue);
    for (DWORD c : colors) {
        // Eight digits and the closing zero byte.
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(c));
        Json::Value e;
        e["color"] = hex;
        section.append(e);
    }
    return section;
}

TEST_F(LightingPageTest, WithoutAFileTheSkinsSwatchesStandAndTheFirstChoiceWritesAllThreeRows) {
    const std::vector<DWORD> skin(std::begin(kSkinSwatches), std::end(kSkinSwatches));
    RunWholeDevice(kKeyboard, 0, [&](CBrenxDeviceSetWnd& w) {
        for (const auto& row : kRows)
            for (int i = 0; i < 13; ++i) {
                // The profile's colour goes into the built-in row's chosen swatch (4).
                const bool profileColor = std::string(row[0]) == "defaultcoloroption" && i == 4;
                // 0xFFE5383B is red 229, green 56 and blue 59 at full alpha. Only the built-in row
                // shows it; the other two rows keep the skin's colour in swatch 4.
                EXPECT_EQ(Find(w, row[1] + std::to_string(i))->GetBkColor(), profileColor ? 0xFFE5383Bu : kSkinSwatches[i]);
            }
        EXPECT_FALSE(std::ifstream(ColorFile()).good()) << "opening writes nothing";
        ASSERT_TRUE(Click(w, "default_color_option_2"));
        Click(w, "closebtn");
    });
    // All three rows are expected although only one was clicked: the clicked row records swatch 2,
    // and the other two record swatch 4, the one chosen from the start. The profile's colour, put
    // into swatch 4 on opening, is stored with its row.
    Json::Value expected;
    std::vector<DWORD> defaults = skin;
    defaults[4] = 0xFFE5383B;
    expected["coloroptioninfo"]["coloroption"] = ColorSection(skin);
    expected["coloroptioninfo"]["defaultcoloroption"] = ColorSection(defaults);
    expected["coloroptioninfo"]["areacoloroption"] = ColorSection(skin);
    expected["coloroptioninfo"]["coloroption_selectitem"] = 4;
    expected["coloroptioninfo"]["defaultcoloroption_selectitem"] = 2;
    expected["coloroptioninfo"]["areacoloroption_selectitem"] = 4;
    // Compared as text, so an extra member or another layout would fail as well. The order of the
    // assignments above does not matter, because the JSON object keeps its members sorted by name.
    EXPECT_EQ(CJsonFile::ReadText(ColorFile()), CJsonFile::StyledText(expected));
}

TEST_F(LightingPageTest, StoredSwatchesAreReadStrictlyAndOnlyTheWindowsSectionsWritten) {
    // Each entry tries one rule: lower-case digits are accepted; nine digits, a letter beyond F, a
    // number instead of a string and an empty string are refused; a single digit is accepted. The
    // selections do the same with a number out of range, a string and a valid number.
    const std::string stored = R"({"coloroptioninfo": {
        "coloroption": [{"color": "ff0099ff"}, {"color": "12345678A"}, {"color": "GG0000FF"}, {"color": 5}, {"color": ""}, {"color": "F"}],
        "coloroption_selectitem": 99,
        "defaultcoloroption_selectitem": "3",
        "areacoloroption_selectitem": 6,
        "palletDialogcoloroption": [{"color": "FF123456"}, {"colour": "kept as it is"}],
        "palletDialogcoloroption_selectitem": 7},
      "other": [1, 2]})";
    // The stream is a temporary, so the file is closed and complete at the end of this statement,
    // before the window reads it.
    std::ofstream(ColorFile()) << stored;
    RunWholeDevice(kKeyboard, 0, [&](CBrenxDeviceSetWnd& w) {
        EXPECT_EQ(Find(w, "color_option_0")->GetBkColor(), 0xFF0099FFu);
        for (int i : {1, 2, 3, 4}) EXPECT_EQ(Find(w, "color_option_" + std::to_string(i))->GetBkColor(), kSkinSwatches[i]) << i;
        EXPECT_EQ(Find(w, "color_option_5")->GetBkColor(), 0x0000000Fu) << "one hexadecimal digit is a colour";
        for (int i = 0; i < 13; ++i) {
            EXPECT_FALSE(Option(w, "color_option_" + std::to_string(i))->IsSelected()) << "99 names no swatch";
            EXPECT_EQ(Option(w, "area_color_option_" + std::to_string(i))->IsSelected(), i == 6);
        }
        // This choice makes the window write the file. It is made in a row whose section is absent
        // from the stored file, so what happens to the stored sections comes from the writing and
        // not from the click.
        Click(w, "default_color_option_5");
        Click(w, "closebtn");
    });
    const Json::Value written = CJsonFile::Load(ColorFile());
    const Json::Value before = ParseText(stored);
    const Json::Value& s = written["coloroptioninfo"];
    // The colour read from lower-case digits is written back in upper case.
    EXPECT_EQ(s["coloroption"][0]["color"].asString(), "FF0099FF");
    // A refused entry is not kept: the swatch showed the skin's colour, and that colour is what
    // gets stored in its place.
    EXPECT_EQ(s["coloroption"][1]["color"].asString(), "FFFF7F00");
    // The file had six entries for this row; the other seven come from the swatches on the page.
    EXPECT_EQ(s["coloroption"].size(), 13u);
    // Number 99 selects nothing on the page, yet it stays in the file, because the user chose
    // nothing in that row. The stored string "3" of the built-in row gives way to the clicked 5.
    EXPECT_EQ(s["coloroption_selectitem"], 99);
    EXPECT_EQ(s["defaultcoloroption_selectitem"], 5);
    EXPECT_EQ(s["areacoloroption_selectitem"], 6);
    // This section belongs to another window. It is compared whole, so the entry with an unknown
    // member has to come through unchanged too.
    EXPECT_EQ(s["palletDialogcoloroption"], before["coloroptioninfo"]["palletDialogcoloroption"]);
    EXPECT_EQ(s["palletDialogcoloroption_selectitem"], 7);
    EXPECT_EQ(written["other"], before["other"]);

    // The palette dialog and the light synchronisation window write through the same module: each replaces
    // its own section and selection, swatches it lacks keep their entries, the window's rows stay.
    CPaintManagerUI pm;
    // A paint manager without a window is enough here: Save only has to find the swatches by name
    // and read their colours.
    pm.Init(nullptr, "swatches");
    CDialogBuilder builder;
    // The little dialog has just one swatch for each of the two rows, number 0 for the palette
    // dialog and number 12 for the light synchronisation. That makes it possible to see what Save
    // does with the swatches it cannot find.
    CControlUI* root = builder.Create(
        R"(<Window><HorizontalLayout><Option name="color_option_0" bkcolor="#FF010203"/><Option name="device_color_option_12" bkcolor="#FF0A0B0C"/></HorizontalLayout></Window>)",
        nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    // One selected number for each row that is passed; each call below passes a single row and so
    // an array of one.
    const int palette[] = {9}, sync[] = {12};
    ASSERT_TRUE(color_options::Save(pm, ColorFile(), std::span(&color_options::kPaletteDialogRow, 1), palette));
    ASSERT_TRUE(color_options::Save(pm, ColorFile(), std::span(&color_options::kLightSyncRow, 1), sync));
    const Json::Value both = CJsonFile::Load(ColorFile())["coloroptioninfo"];
    EXPECT_EQ(both["palletDialogcoloroption"][0]["color"].asString(), "FF010203");
    // The dialog has no swatch 1, so the stored entry stays as it was, unknown member and all.
    EXPECT_EQ(both["palletDialogcoloroption"][1], before["coloroptioninfo"]["palletDialogcoloroption"][1]);
    EXPECT_EQ(both["palletDialogcoloroption_selectitem"], 9);
    // The section's key has to be written here letter for letter as the module has it; any other
    // spelling would read as null.
    EXPECT_EQ(both["devciecoloroption"][12]["color"].asString(), "FF0A0B0C");
    EXPECT_EQ(both["devciecoloroption_selectitem"], 12);
    for (const char* kept : {"coloroption", "defaultcoloroption", "areacoloroption", "coloroption_selectitem"})
        EXPECT_EQ(both[kept], s[kept]) << kept;
}

TEST_F(LightingPageTest, AColourFileThatDoesNotParseGoesAsideBeforeANewOneIsWritten) {
    // The last closing brace is left out. The readable part still holds a colour, which makes it
    // possible to check that nothing of it is carried into the new file.
    const std::string broken = R"({"coloroptioninfo": {"palletDialogcoloroption": [{"color": "FF123456"}]})";  // no end
    std::ofstream(ColorFile()) << broken;
    RunWholeDevice(kKeyboard, 0, [&](CBrenxDeviceSetWnd& w) {
        ASSERT_TRUE(Click(w, "default_color_option_1"));
        Click(w, "closebtn");
    });
    // The file put aside has to hold the same text as before, so whatever was in it can still be
    // recovered by hand.
    EXPECT_EQ(CJsonFile::ReadText(ColorFile() + ".bad"), broken);
    const Json::Value written = CJsonFile::Load(ColorFile());
    EXPECT_EQ(written["coloroptioninfo"]["defaultcoloroption_selectitem"], 1);
    // The new file is built from the page alone. The palette dialog's section is found only in the
    // file put aside.
    EXPECT_FALSE(written["coloroptioninfo"].isMember("palletDialogcoloroption"));
}

// ---------------------------------------------------------------------------------------------
// Whole-device and key lighting.

Json::Value LightInfo(int select, int light, int speed, int r, int g, int b, bool multi, bool direction) {
    Json::Value i;
    // A negative number leaves the member out altogether, which is not the same as storing a
    // choice of 0.
    if (select >= 0) i["SelectItem"] = select;
    i["Light"] = light;
    i["Speed"] = speed;
    i["Red"] = r;
    i["Green"] = g;
    i["Blue"] = b;
    i["MultiColor"] = multi;
    i["Direction"] = direction;
    return i;
}

TEST_F(LightingPageTest, TheWholeDevicesLightIsShownAsStored) {
    // Stored levels and slider places differ: brightness 1 is shown at 14 and speed 2 at 29. The
    // stored direction true is the second entry of the list, number 1.
    profile["Device"][1]["LightInfo"] = LightInfo(2, 1, 2, 255, 0, 0, false, true);
    RunWholeDevice(kMouse, 1, [&](CBrenxDeviceSetWnd& w) {
        EXPECT_EQ(CheckedRow(w, "light_name_list"), 2);
        EXPECT_EQ(SliderOf(w, "default_light_slider")->GetValue(), 14);
        EXPECT_EQ(SliderOf(w, "default_speed_slider")->GetValue(), 29);
        EXPECT_EQ(ComboOf(w, "default_light_fx_combo")->GetCurSel(), 1);
        EXPECT_FALSE(Option(w, "default_7Color")->IsSelected());
        EXPECT_EQ(Find(w, "default_color_option_4")->GetBkColor(), 0xFFFF0000u);
        // A chosen swatch is drawn with its selected colour, so the profile's colour has to go
        // into both colours or the swatch would look unchanged while it is chosen.
        EXPECT_EQ(Option(w, "default_color_option_4")->GetSelectBkColor(), 0xFFFF0000u);
        EXPECT_EQ(PaletteOf(w, "default_light_Color_Pallet")->GetSelectColor(), 0xFFFF0000u);
        Click(w, "closebtn");
    });
    // Without "LightInfo": the first light, black, the lowest levels, one colour, the first direction.
    profile["Device"][1].removeMember("LightInfo");
    // Writing this one member creates the object again with nothing else in it, so each of the
    // other values shown below is the page's own answer to a missing member.
    profile["Device"][1]["LightInfo"]["MultiColor"] = true;  // and a stored multicolour shows as one
    RunWholeDevice(kMouse, 1, [&](CBrenxDeviceSetWnd& w) {
        EXPECT_EQ(CheckedRow(w, "light_name_list"), 0);
        EXPECT_EQ(Find(w, "default_color_option_4")->GetBkColor(), 0xFF000000u);
        EXPECT_EQ(SliderOf(w, "default_light_slider")->GetValue(), 7);
        EXPECT_EQ(SliderOf(w, "default_speed_slider")->GetValue(), 9);
        EXPECT_TRUE(Option(w, "default_7Color")->IsSelected());
        EXPECT_EQ(ComboOf(w, "default_light_fx_combo")->GetCurSel(), 0);
        Click(w, "closebtn");
    });
}

TEST_F(LightingPageTest, OkStoresTheWholeDevicesLightAndClearsThePerKeyLights) {
    // With no stored light, each member of the expected result has to come from the page.
    profile["Device"][1].removeMember("LightInfo");
    // Writing to entry 3 makes a list of four, the first three null. One key light is enough to
    // see that OK removes it.
    profile["Device"][1]["LightList"][3]["LEDREGMode"] = 1;
    const int result = RunWholeDevice(kMouse, 1, [&](CBrenxDeviceSetWnd& w) {
        // The sliders snap to the levels: brightness 3 goes to 7, level 0; brightness 10 goes to
        // 14, level 1; speed 20 goes to 29, level 2. Levels 1 and 2 are what the file has to hold
        // in the end, so they also survive the change of light that follows.
        MoveSlider(w, "default_light_slider", 3);
        EXPECT_EQ(SliderOf(w, "default_light_slider")->GetValue(), 7);
        MoveSlider(w, "default_light_slider", 10);
        EXPECT_EQ(SliderOf(w, "default_light_slider")->GetValue(), 14);
        MoveSlider(w, "default_speed_slider", 20);
        EXPECT_EQ(SliderOf(w, "default_speed_slider")->GetValue(), 29);
        CheckRow(w, "light_name_list", 1);
        // A colour picked while multicolour is on turns it off and goes into the chosen swatch.
        ASSERT_TRUE(Click(w, "default_7Color"));
        PickColor(w, "default_light_Color_Pallet", 0xFF00FF00);
        EXPECT_FALSE(Option(w, "default_7Color")->IsSelected());
        EXPECT_EQ(Find(w, "default_color_option_4")->GetBkColor(), 0xFF00FF00u);
        EXPECT_TRUE(Option(w, "default_color_option_4")->IsSelected());
        // The mouse's row 1 has its direction group disabled, and still the entry set here is
        // stored: the result has the direction true.
        ChooseEntry(w, "default_light_fx_combo", 1);
        Click(w, "Okbtn");
    });
    EXPECT_EQ(result, 1);
    Json::Value expected = profile;
    expected["Device"][1]["LightInfo"] = LightInfo(1, 1, 2, 0, 255, 0, false, true);
    // The list becomes an array of 126 nulls, one for each flag the window was given, and not an
    // empty list. Its length follows the flags, not the four entries stored before.
    expected["Device"][1]["LightList"] = Json::Value(Json::arrayValue);
    for (int k = 0; k < 126; ++k) expected["Device"][1]["LightList"][k] = Json::Value();
    EXPECT_EQ(CJsonFile::ReadText(path), CJsonFile::StyledText(expected));
}

// OK on the whole device with nothing changed on the page still takes the keys' own lights away: the light
// shown is the one the whole device is to run. A list without a key light is left as it is stored.
TEST_F(LightingPageTest, OkWithoutAChangeStillClearsThePerKeyLights) {
    // The stored light is one the page can show exactly, so nothing on the page differs from the
    // file and only the key lights can account for a change.
    profile["Device"][1]["LightInfo"] = LightInfo(2, 1, 2, 0, 255, 0, false, true);
    profile["Device"][1]["LightList"][3]["LEDREGMode"] = 1;
    EXPECT_EQ(RunWholeDevice(kMouse, 1, [&](CBrenxDeviceSetWnd& w) { Click(w, "Okbtn"); }), 1);
    Json::Value expected = profile;
    expected["Device"][1]["LightList"] = Json::Value(Json::arrayValue);
    for (int k = 0; k < 126; ++k) expected["Device"][1]["LightList"][k] = Json::Value();
    EXPECT_EQ(CJsonFile::ReadText(path), CJsonFile::StyledText(expected));

    const std::string cleared = CJsonFile::ReadText(path);
    // Open writes this value over the file. Without taking over the cleared list, the second run
    // would start from the key light again and would not show that a list of nulls is left alone.
    profile = expected;
    EXPECT_EQ(RunWholeDevice(kMouse, 1, [&](CBrenxDeviceSetWnd& w) { Click(w, "Okbtn"); }), 1);
    EXPECT_EQ(CJsonFile::ReadText(path), cleared);
}

// What the page cannot show or the user did not touch stays as the file has it; what it shows wrongly does not.
TEST_F(LightingPageTest, OkKeepsWhatTheUserLeftAloneAndMendsWhatCannotBeStored) {
    // A case gives the stored light, one or more moves of the user, and the light that OK has to
    // leave in the profile.
    struct Case {
        const char* what;
        Json::Value stored;
        std::function<void(CBrenxDeviceSetWnd&)> edit;
        Json::Value written;
    };
    // Level 4 is shown at the same place as level 3, so it is lost only when the slider ends
    // elsewhere. SelectItem 99 names no light and is dropped. In the last case 300 becomes 255, -4
    // becomes 0, and brightness 9 and speed 7 go to 0. Flags that are missing are added as false.
    const Case cases[] = {
        {"brightness 4 and numbers for flags", ParseText(R"({"SelectItem": 3, "Light": 4, "Speed": 1, "Red": 229, "Green": 56, "Blue": 59, "MultiColor": 0, "Direction": 0})"),
         [](CBrenxDeviceSetWnd& w) {
             EXPECT_EQ(SliderOf(w, "default_light_slider")->GetValue(), 29) << "the brightest level at the slider's bright end";
             // Only the colour is changed, so brightness 4 and the two flags stored as 0 have to
             // stay, the flags as numbers and not as false.
             PickColor(w, "default_light_Color_Pallet", 0xFF0000FF);
         },
         ParseText(R"({"SelectItem": 3, "Light": 4, "Speed": 1, "Red": 0, "Green": 0, "Blue": 255, "MultiColor": 0, "Direction": 0})")},
        {"brightness 4 moved down", ParseText(R"({"SelectItem": 3, "Light": 4, "Speed": 1, "Red": 229, "Green": 56, "Blue": 59, "MultiColor": false, "Direction": false})"),
         [](CBrenxDeviceSetWnd& w) { MoveSlider(w, "default_light_slider", 22); },
         ParseText(R"({"SelectItem": 3, "Light": 2, "Speed": 1, "Red": 229, "Green": 56, "Blue": 59, "MultiColor": false, "Direction": false})")},
        {"brightness moved to the bright end: level 3", ParseText(R"({"SelectItem": 3, "Light": 1, "Speed": 1, "Red": 0, "Green": 255, "Blue": 0, "MultiColor": false, "Direction": false})"),
         [](CBrenxDeviceSetWnd& w) { MoveSlider(w, "default_light_slider", 29); },
         ParseText(R"({"SelectItem": 3, "Light": 3, "Speed": 1, "Red": 0, "Green": 255, "Blue": 0, "MultiColor": false, "Direction": false})")},
        {"brightness 4 moved down and back to its place: the stored level", ParseText(R"({"SelectItem": 3, "Light": 4, "Speed": 1, "Red": 0, "Green": 255, "Blue": 0, "MultiColor": false, "Direction": false})"),
         [](CBrenxDeviceSetWnd& w) {
             MoveSlider(w, "default_light_slider", 22);
             // The slider ends where level 4 was shown. The place alone would mean level 3, as the
             // case before this one has it, so the page has to compare with what it first showed
             // to give back the stored 4.
             MoveSlider(w, "default_light_slider", 29);
         },
         ParseText(R"({"SelectItem": 3, "Light": 4, "Speed": 1, "Red": 0, "Green": 255, "Blue": 0, "MultiColor": false, "Direction": false})")},
        {"no light chosen", ParseText(R"({"SelectItem": 99, "Light": 2, "Speed": 0, "Red": 1, "Green": 2, "Blue": 3})"),
         [](CBrenxDeviceSetWnd& w) { MoveSlider(w, "default_speed_slider", 29); },
         ParseText(R"({"Light": 2, "Speed": 2, "Red": 1, "Green": 2, "Blue": 3, "MultiColor": false, "Direction": false})")},
        {"channels beyond a byte", ParseText(R"({"SelectItem": 0, "Light": 9, "Speed": 7, "Red": 300, "Green": -4, "Blue": 20})"),
         [](CBrenxDeviceSetWnd& w) { ChooseEntry(w, "default_light_fx_combo", 1); },
         ParseText(R"({"SelectItem": 0, "Light": 0, "Speed": 0, "Red": 255, "Green": 0, "Blue": 20, "MultiColor": false, "Direction": true})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profile["Device"][1]["LightInfo"] = c.stored;
        RunWholeDevice(kMouse, 1, [&](CBrenxDeviceSetWnd& w) {
            c.edit(w);
            Click(w, "Okbtn");
        });
        // The comparison covers the whole object and the types in it, so a member too many, or a 0
        // that became false, fails the case.
        EXPECT_EQ(FileElement(1)["LightInfo"], c.written);
    }
}

// OK replaces only the device's lights in the profile as it is then: what was saved into it meanwhile
// stays, and an element the profile lacks comes from the factory profile first.
TEST_F(LightingPageTest, OkStoresIntoTheProfileAsItIsNow) {
    RunWholeDevice(kMouse, 1, [&](CBrenxDeviceSetWnd& w) {
        // The window loaded its copy of the profile when it opened. Changing the file now shows
        // whether OK stores into the present file or writes back that older copy.
        Json::Value meanwhile = CJsonFile::Load(path);
        meanwhile["Device"][1]["KeyList"][3]["Assignment"] = 0x100400;
        // An element the window is not editing, to show that OK leaves the other devices alone as
        // well.
        meanwhile["Device"][0]["LightInfo"]["Red"] = 7;
        ASSERT_TRUE(CJsonFile::Save(path, meanwhile));
        CheckRow(w, "light_name_list", 4);
        Click(w, "Okbtn");
    });
    EXPECT_EQ(FileElement(1)["KeyList"][3]["Assignment"], 0x100400);
    EXPECT_EQ(FileElement(0)["LightInfo"]["Red"], 7);
    EXPECT_EQ(FileElement(1)["LightInfo"]["SelectItem"], 4);

    // The entry is there but null, which the window has to treat as an element that is missing.
    profile["Device"][2] = Json::Value();
    RunWholeDevice(kPad, 2, [&](CBrenxDeviceSetWnd& w) {
        CheckRow(w, "light_name_list", 3);
        Click(w, "Okbtn");
    });
    // The factory element, with the chosen light; what the user left alone is the factory's.
    Json::Value expected = factory["Device"][2];
    // Only the choice of light differs from the factory's LightInfo. The key lights are the 126
    // nulls of a whole-device OK.
    expected["LightInfo"]["SelectItem"] = 3;
    expected["LightList"] = Json::Value(Json::arrayValue);
    for (int k = 0; k < 126; ++k) expected["LightList"][k] = Json::Value();
    EXPECT_EQ(FileElement(2), expected);
}

TEST_F(LightingPageTest, KeyLightingStoresTheEffectInTheFlaggedKeysOnly) {
    // Two keys have lights already and the list is shorter than the flags, so the test covers
    // keeping entries, filling gaps and growing the list in one go.
    profile["Device"][0]["LightList"] = ParseText(R"([{"LEDREGMode": 0, "red": 1}, {"LEDREGMode": 2, "red": 2}])");
    auto w = Open(kDeviceSetLighting, kKeyboard, 0, {0, 0, 0, 1, 0, 1});
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        auto* tab = static_cast<CTabLayoutUI*>(Find(win, "device_funtion_select")->GetInterface(DUI_CTR_TABLAYOUT));
        // The tab for the lighting of single keys, which the window picks by itself because not
        // all of the flags are 1.
        EXPECT_EQ(tab->GetCurSel(), 4);
        CheckRow(win, "area_light_name_list", 3);
        PickColor(win, "area_light_Color_Pallet", 0xFFFF0000);
        // Place 15 belongs to brightness level 2, which is the value expected in the stored entry.
        MoveSlider(win, "area_light_slider", 15);
        Click(win, "Okbtn");
    });
    const Json::Value entry = ParseText(R"({"LEDREGMode": 3, "red": 255, "green": 0, "blue": 0, "LEDBrightness": 2,
                                            "LEDSpeed": 2, "LEDMultiColor": false, "LEDDirection": false})");
    const Json::Value list = FileElement(0)["LightList"];
    // One entry for each of the six flags, although only keys 3 and 5 were lit. Keys 2 and 4 had
    // no entry before and are filled with null, so that an entry's place stays the key's number.
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[0], profile["Device"][0]["LightList"][0]);
    EXPECT_EQ(list[1], profile["Device"][0]["LightList"][1]);
    EXPECT_TRUE(list[2].isNull());
    EXPECT_EQ(list[3], entry) << "the keyboard's area effect 3 sets the speed slider to 29";
    EXPECT_TRUE(list[4].isNull());
    EXPECT_EQ(list[5], entry);
    // The light of the whole device is a separate member and must not be touched by an OK on the
    // key tab.
    EXPECT_EQ(FileElement(0)["LightInfo"], profile["Device"][0]["LightInfo"]);
}

// Each device kind, and the filter-driver mouse, stores its light into its own element.
TEST_F(LightingPageTest, EveryKindStoresItsLightInItsElement) {
    const int cases[][3] = {{kKeyboard, 0, 0}, {kMouse, 1, 0}, {kMouse, 1, 1}, {kPad, 2, 0}, {kHeadset, 3, 0}, {kHub, 4, 0}};
    for (const auto& [kind, element, filterDriver] : cases) {
        SCOPED_TRACE(testing::Message() << kind << " " << filterDriver);
        // Each case starts from the factory profile, so an element filled by the case before
        // cannot pass for this one's result.
        profile = factory;
        EXPECT_EQ(RunWholeDevice(kind, element, [&](CBrenxDeviceSetWnd& w) {
            CheckRow(w, "light_name_list", 2);
            Click(w, "Okbtn");
        }, filterDriver), 1);
        EXPECT_EQ(FileElement(element)["LightInfo"]["SelectItem"], 2);
        EXPECT_EQ(FileElement(element)["LightList"].size(), 126u);
        // The keys of the device: the kind's first area effect on key 1.
        auto w = Open(kDeviceSetLighting, kind, element, {0, 1}, filterDriver);
        // Some elements have no area effects, so the number is read from the light names file
        // instead of being taken for granted. The window was opened on the factory profile again,
        // so the nulls of the first OK are no longer in the list.
        const int areaRows = static_cast<int>(lightNames["AreaLightName"][element].size());
        RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            if (areaRows > 0) CheckRow(win, "area_light_name_list", 0);
            Click(win, "Okbtn");
        });
        const Json::Value keys = FileElement(element)["LightList"];
        if (areaRows > 0) EXPECT_EQ(keys[1]["LEDREGMode"], 0);
        else EXPECT_EQ(CJsonFile::ReadText(path), CJsonFile::StyledText(CJsonFile::Load(path))) << "no effect chosen, nothing stored";
    }
}

// With no key count (the caller handed no flags) the per-key lights go as a whole.
TEST_F(LightingPageTest, WithoutKeysOkWritesNoPerKeyLights) {
    auto w = Open(kDeviceSetLighting, kMouse, 1, {});
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        // With no flags given the page is still the whole device's, with its list of lights.
        CheckRow(win, "light_name_list", 2);
        Click(win, "Okbtn");
    });
    // The member is there and null, unlike the array of nulls that a window with 126 flags writes.
    EXPECT_TRUE(FileElement(1).isMember("LightList"));
    EXPECT_TRUE(FileElement(1)["LightList"].isNull());
}

// "light_color_default_btn": the main window restores the device's factory settings into the profile while
// the window is open; the page then shows them, and OK keeps them.
TEST_F(LightingPageTest, RestoredDefaultsAreShownAndKeptByOk) {
    // Plays the main window's part: when asked to restore, it writes the factory element into the
    // profile file before it returns, or does nothing when the user is to have declined. Each
    // request is counted, declined ones too.
    struct MainWindow : IWindowProc {
        std::string path;
        Json::Value factoryElement;
        bool agree = true;
        int asked = 0;
        LRESULT WindowProc(HWND, UINT msg, WPARAM, LPARAM) override {
            if (msg != UWM_RESTORE_DEVICE_DEFAULT_MSG) return 0;
            ++asked;
            if (!agree) return 0;
            Json::Value p = CJsonFile::Load(path);
            p["Device"][1] = factoryElement;
            CJsonFile::Save(path, p);
            return 0;
        }
    } main;
    main.path = path;
    main.factoryElement = factory["Device"][1];
    const HWND handle = CreateWindowHandle(&main);
    // Row 8 is the mouse's last light, the only one whose page enables the button. The levels and
    // the colour differ from the factory's so that the restored values can be told apart.
    profile["Device"][1]["LightInfo"] = LightInfo(8, 2, 0, 1, 2, 3, false, false);
    auto w = Open(kDeviceSetLighting, kMouse, 1, std::vector<int>(126, 1));
    // The button's request goes to this window, so it has to be set before the page is used.
    w->SetMainWnd(handle);
    RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
        ASSERT_TRUE(Find(win, "light_color_default_btn")->IsEnabled());
        main.agree = false;
        Click(win, "light_color_default_btn");
        // The request gave no sign of success or failure by itself; a profile that did not change
        // has to leave the page as it was.
        EXPECT_EQ(CheckedRow(win, "light_name_list"), 8) << "declined: the page stays";
        main.agree = true;
        Click(win, "light_color_default_btn");
        EXPECT_EQ(main.asked, 2);
        // The row, and the colour in the next check, are those of the factory element, so the page
        // has read the file again after the message.
        EXPECT_EQ(CheckedRow(win, "light_name_list"), 3);
        EXPECT_EQ(Find(win, "default_color_option_4")->GetBkColor(), 0xFFE5383Bu);
        Click(win, "Okbtn");
    });
    // The whole element is compared. The restored light counts as the new starting point, so OK
    // sees no change of the user's to store.
    EXPECT_EQ(FileElement(1), factory["Device"][1]) << "nothing changed since: the factory element stays";
    // The handle refers to an object on this function's stack and therefore goes before the
    // function returns.
    DestroyWindowHandle(handle);
}

// ---------------------------------------------------------------------------------------------
// The custom light library.

TEST_F(LightingPageTest, CustomLightsAreAddedRenamedDeletedChosenAndSaved) {
    // The extra member Author, the mouse's list and the Version member are there to be found again
    // at the end: the window has to change only what belongs to the edited lights.
    ASSERT_TRUE(CJsonFile::Save(LightIndex(), ParseText(R"({"LightInfo": [[{"Guid": "g_one", "LightName": "One"},
        {"Guid": "g_two", "LightName": "Two", "Author": "kept"}], [{"Guid": "mouse_light", "LightName": "Mouse"}]],
        "Version": 3})")));
    // Only the first light gets a file. The second shows that a listed light need not have one.
    ASSERT_TRUE(CJsonFile::Save(folder + "g_one.light", ParseText(R"({"Guid": "g_one", "LightName": "One",
        "LEDEffectList": [{"LEDREGMode": 1, "red": 255}, {"LEDREGMode": 6, "LEDMultiColor": true}]})")));
    const int builtIn = BuiltInCount(0);
    std::string guid;
    const int result = RunWholeDevice(kKeyboard, 0, [&](CBrenxDeviceSetWnd& w) {
        CListUI* lights = ListOf(w, "light_name_list");
        ASSERT_EQ(lights->GetCount(), builtIn + 2);
        EXPECT_EQ(RowCheck(w, "light_name_list", builtIn + 1)->GetName(), "light_name_check_" + std::to_string(builtIn + 1));
        EXPECT_EQ(RowCheck(w, "light_name_list", builtIn + 1)->GetText(), "Two");
        EXPECT_TRUE(Find(w, "light_no_date")->IsVisible() == false);

        // Adding: the name of a custom light in another case is refused, a built-in light's name is not.
        ASSERT_TRUE(Click(w, "add_light_name"));
        EXPECT_TRUE(Find(w, "light_name_edit")->IsVisible());
        Type(w, "light_name_edit", "oNE");
        QObject scope;
        std::string shown;
        // The message box is modal and opens inside PressEnter, so its answer has to be arranged
        // beforehand; nothing after PressEnter would run until it is closed.
        devsettest::AnswerMessageBox(&scope, "confirm_btn", &shown);
        PressEnter(w, "light_name_edit");
        EXPECT_EQ(shown, CResourceManager::GetInstance()->GetText("message_text_5").str());
        EXPECT_EQ(lights->GetCount(), builtIn + 2);
        // After a refusal the edit stays open with the name in it, so the user can correct it and
        // press Enter again.
        EXPECT_TRUE(Find(w, "light_name_edit")->IsVisible());
        Type(w, "light_name_edit", "Static");
        PressEnter(w, "light_name_edit");
        ASSERT_EQ(lights->GetCount(), builtIn + 3);
        EXPECT_FALSE(Find(w, "light_name_edit")->IsVisible());
        EXPECT_FALSE(RowCheck(w, "light_name_list", builtIn + 2)->IsSelected()) << "listed, not chosen";
        EXPECT_EQ(lights->GetItemAt(builtIn + 2)->GetFixedWidth(), 300);
        const Json::Value added = RowData(w, "light_name_list", builtIn + 2);
        // The id is made while the test runs, so it is kept for the file name and the file
        // contents checked after the window has closed.
        guid = added["Guid"].asString();
        EXPECT_EQ(added["LightName"], "Static");
        EXPECT_EQ(added.size(), 2u);

        // Choosing: the light's steps, or none before it has a file.
        CheckRow(w, "light_name_list", builtIn);
        EXPECT_EQ(ListOf(w, "light_animation_name")->GetCount(), 2);
        EXPECT_EQ(ListOf(w, "light_animation_name")->GetItemAt(1)->GetName(), "light_action");
        EXPECT_EQ(Find(w, "light_name_edit")->GetText(), "One");
        CheckRow(w, "light_name_list", builtIn + 2);
        EXPECT_EQ(ListOf(w, "light_animation_name")->GetCount(), 0);

        // Renaming the chosen light: a name taken by another is refused.
        CheckRow(w, "light_name_list", builtIn + 1);
        ASSERT_TRUE(Click(w, "edit_light_name"));
        EXPECT_EQ(Find(w, "light_name_edit")->GetText(), "Two");
        // The name clashes with the custom light Static added above, although that one has not
        // been saved to any file yet: the check covers the rows on the page, again without regard
        // to case.
        Type(w, "light_name_edit", "STATIC");
        devsettest::AnswerMessageBox(&scope, "confirm_btn");
        PressEnter(w, "light_name_edit");
        EXPECT_EQ(RowCheck(w, "light_name_list", builtIn + 1)->GetText(), "Two");
        Type(w, "light_name_edit", "Three");
        PressEnter(w, "light_name_edit");
        EXPECT_EQ(RowCheck(w, "light_name_list", builtIn + 1)->GetText(), "Three");
        // Renaming changes only the name. The Guid has to stay, because it names the light's file,
        // and the member the page does not know stays as well.
        EXPECT_EQ(RowData(w, "light_name_list", builtIn + 1),
                  ParseText(R"({"Guid": "g_two", "LightName": "Three", "Author": "kept"})"));
        EXPECT_FALSE(Find(w, "light_name_edit")->IsVisible());

        // Deleting: a built-in light stays; a custom one goes and the last row is chosen.
        CheckRow(w, "light_name_list", 0);
        Click(w, "sub_light_name");
        EXPECT_EQ(lights->GetCount(), builtIn + 3);
        CheckRow(w, "light_name_list", builtIn);
        Click(w, "sub_light_name");
        ASSERT_EQ(lights->GetCount(), builtIn + 2);
        // After g_one is gone the custom rows are Three and Static, so the last row is Static. It
        // is therefore the light that the next click saves.
        EXPECT_EQ(CheckedRow(w, "light_name_list"), builtIn + 1);

        // Saving the chosen light without steps.
        Click(w, "save_light_animation_btn");
        Click(w, "Okbtn");
    });
    EXPECT_EQ(result, 1);
    // The light has no steps, so its file holds only the id and the name, without an empty list of
    // steps.
    Json::Value lightFile;
    lightFile["Guid"] = guid;
    lightFile["LightName"] = "Static";
    EXPECT_EQ(CJsonFile::ReadText(folder + guid + ".light"), CJsonFile::StyledText(lightFile));
    Json::Value index = ParseText(R"({"LightInfo": [[{"Guid": "g_two", "LightName": "Three", "Author": "kept"}],
        [{"Guid": "mouse_light", "LightName": "Mouse"}]], "Version": 3})");
    // The new light's entry in the index has the same two members as its file. It takes the second
    // place, because the deleted g_one has left the list and g_two moved up.
    index["LightInfo"][0][1] = lightFile;
    EXPECT_EQ(CJsonFile::ReadText(LightIndex()), CJsonFile::StyledText(index));
    EXPECT_TRUE(std::ifstream(folder + "g_one.light").good()) << "a deleted light's file stays";
    EXPECT_EQ(FileElement(0)["LightInfo"]["SelectItem"], builtIn + 1);
}

TEST_F(LightingPageTest, WithoutALightIndexOkCreatesItWithTheDevicesList) {
    // The hub uses element 4, the last one in use here, so the new index needs places for the four
    // devices before it.
    RunWholeDevice(kHub, 4, [&](CBrenxDeviceSetWnd& w) {
        // Nothing to list or write until a light is added.
        Click(w, "add_light_name");
        Type(w, "light_name_edit", "Glow");
        PressEnter(w, "light_name_edit");
        Click(w, "Okbtn");
    });
    const Json::Value index = CJsonFile::Load(LightIndex());
    // The hub's list has to stand at place 4. The four places before it are filled with null,
    // since a list's place in the array says which device it belongs to.
    ASSERT_EQ(index["LightInfo"].size(), 5u);
    for (int d = 0; d < 4; ++d) EXPECT_TRUE(index["LightInfo"][d].isNull()) << d;
    EXPECT_EQ(index["LightInfo"][4][0]["LightName"], "Glow");
    // A device without custom lights and no change writes no index.
    std::remove(LightIndex().c_str());
    RunWholeDevice(kHub, 4, [&](CBrenxDeviceSetWnd& w) {
        CheckRow(w, "light_name_list", 2);
        Click(w, "Okbtn");
    });
    EXPECT_FALSE(std::ifstream(LightIndex()).good());
}

// Deleting a light moves the lights after it: the other games keep the light they had, and a game whose
// light is gone takes the factory's light.
TEST_F(LightingPageTest, DeletingALightRenumbersTheOtherGamesChoices) {
    // The custom rows are A at builtIn, B one further and C two further. B is the one to be
    // deleted, so A keeps its row, C moves up by one and B's row is taken by C.
    const int builtIn = BuiltInCount(0);
    ASSERT_TRUE(CJsonFile::Save(LightIndex(), ParseText(R"({"LightInfo": [[{"Guid": "g_a", "LightName": "A"},
        {"Guid": "g_b", "LightName": "B"}, {"Guid": "g_c", "LightName": "C"}]]})")));
    // The list also holds an id with a path in it and the name Game, neither of which is among the
    // game profiles written below.
    ASSERT_TRUE(CJsonFile::Save(folder + "brenx_gm.config",
                                ParseText(R"({"gamemodeinfo": [{"game_uuid": "G1"}, {"game_uuid": "G2"}, {"game_uuid": "G3"},
                                              {"game_uuid": "G4"}, {"game_uuid": "../G9"}, {"game_uuid": "Game"}]})")));
    // G5 is listed only here, and G1 in both files, so the renumbering has to reach games of the
    // second list and must cope with a game named twice.
    ASSERT_TRUE(CJsonFile::Save(folder + "brenx_special_gm.config", ParseText(R"({"gamemodeinfo": [{"game_uuid": "G5"}, {"game_uuid": "G1"}]})")));
    ASSERT_TRUE(CJsonFile::Save(folder + "brenx_gm_7604.config", ParseText(R"({"gamemodeinfo": [{"game_uuid": "G6"}]})")));
    // Each game covers one outcome: G1 chose the light before the deleted one, G2 and G5 the one
    // after it, G3 the deleted light itself, and G4 a built-in light, whose number never moves.
    const std::pair<const char*, int> games[] = {{"G1", builtIn}, {"G2", builtIn + 2}, {"G3", builtIn + 1}, {"G4", 5}, {"G5", builtIn + 2}};
    for (const auto& [game, select] : games) {
        Json::Value g = factory;
        g["Device"][0]["LightInfo"]["SelectItem"] = select;
        ASSERT_TRUE(CJsonFile::Save(folder + game + ".json", g));
    }
    // A listed game whose profile cannot be parsed. Its text has to be left as it is instead of
    // being replaced by a new profile.
    std::ofstream(folder + "G6.json") << "{ not a profile";
    const std::string g1 = CJsonFile::ReadText(folder + "G1.json");
    const std::string g4 = CJsonFile::ReadText(folder + "G4.json");
    RunWholeDevice(kKeyboard, 0, [&](CBrenxDeviceSetWnd& w) {
        CheckRow(w, "light_name_list", builtIn + 1);
        Click(w, "sub_light_name");
        // The page's own choice is made after the deletion, which had moved the selection to the
        // last row.
        CheckRow(w, "light_name_list", 2);
        Click(w, "Okbtn");
        // The value is 1 although the profiles of G2, G3 and G5 all change, so it says that there
        // was a change and does not count the games.
        EXPECT_EQ(w.GetProfilesChanged(), 1);
    });
    const auto selected = [&](const char* game) { return CJsonFile::Load(folder + game + ".json")["Device"][0]["LightInfo"]["SelectItem"]; };
    EXPECT_EQ(CJsonFile::ReadText(folder + "G1.json"), g1) << "its light did not move";
    // C was at builtIn + 2 and is at builtIn + 1 once B is gone, so the number changes and the
    // light stays the same.
    EXPECT_EQ(selected("G2"), builtIn + 1);
    EXPECT_EQ(selected("G3"), factory["Device"][0]["LightInfo"]["SelectItem"]);
    EXPECT_EQ(CJsonFile::ReadText(folder + "G4.json"), g4) << "a built-in light";
    EXPECT_EQ(selected("G5"), builtIn + 1);
    EXPECT_EQ(CJsonFile::ReadText(folder + "G6.json"), "{ not a profile");
    EXPECT_EQ(FileElement(0)["LightInfo"]["SelectItem"], 2) << "the window's own profile takes the page's choice";
}

// Ids that are no file names show no steps and are never written; a new id never repeats one of the index.
TEST_F(LightingPageTest, LightIdsNameFilesOnlyAsSafeTokensAndNeverRepeat) {
    // Ids are made from the local time down to the millisecond. A clock that the test sets and
    // that does not move by itself makes them predictable.
    ManualClock clock(1000);
    SYSTEMTIME at{};
    at.wYear = 2024, at.wMonth = 12, at.wDay = 31, at.wHour = 23, at.wMinute = 59, at.wSecond = 59, at.wMilliseconds = 999;
    clock.SetLocalTime(at);
    SetClockForTesting(&clock);
    // Two ids that must not become file names, one with a path and one with a space. The third is
    // the id of the clock's present millisecond; it stands in the mouse's list, so a new keyboard
    // light has to be compared with the lists of all devices.
    ASSERT_TRUE(CJsonFile::Save(LightIndex(), ParseText(R"({"LightInfo": [[{"Guid": "../escape", "LightName": "Out"},
        {"Guid": "with space", "LightName": "Spaced"}], [{"Guid": "2024_12_31_23_59_59_999", "LightName": "Taken"}]]})")));
    // A real light with one step at the place the id points to. If the id were used as a path, the
    // step list would show one row instead of none.
    std::ofstream(folder + "../escape.light") << R"({"LEDEffectList": [{"red": 1}]})";
    const std::string outside = CJsonFile::ReadText(folder + "../escape.light");
    const int builtIn = BuiltInCount(0);
    RunWholeDevice(kKeyboard, 0, [&](CBrenxDeviceSetWnd& w) {
        for (int row : {builtIn, builtIn + 1}) {
            CheckRow(w, "light_name_list", row);
            EXPECT_EQ(ListOf(w, "light_animation_name")->GetCount(), 0);
            Click(w, "add_light_animation_btn");
            // There is a step to save by now, so only the id can keep the file from being written.
            Click(w, "save_light_animation_btn");
        }
        Click(w, "add_light_name");
        Type(w, "light_name_edit", "New year");
        PressEnter(w, "light_name_edit");
        // The id of the present millisecond is taken, so the next one is used: 23:59:59.999 on 31
        // December plus one millisecond carries through to midnight of the new year.
        EXPECT_EQ(RowData(w, "light_name_list", builtIn + 2)["Guid"], "2025_01_01_00_00_00_000");
        Click(w, "add_light_name");
        Type(w, "light_name_edit", "Next");
        PressEnter(w, "light_name_edit");
        // The clock still stands at the same moment. Both that id and the one just given to New
        // year are taken, so the search goes one millisecond further, although neither new light
        // is in a file yet.
        EXPECT_EQ(RowData(w, "light_name_list", builtIn + 3)["Guid"], "2025_01_01_00_00_00_001");
        Click(w, "closebtn");
    });
    // The clock is a local object, so the program must stop using it before the test ends.
    SetClockForTesting(nullptr);
    EXPECT_EQ(CJsonFile::ReadText(folder + "../escape.light"), outside);
    EXPECT_FALSE(std::ifstream(folder + "with space.light").good());
    // This file lies outside the test's folder, so the test removes it itself.
    std::remove((folder + "../escape.light").c_str());
}

// A light file that cannot be written says so, naming it; the steps stay on the page.
TEST_F(LightingPageTest, ALightFileThatCannotBeWrittenIsReported) {
    ASSERT_TRUE(CJsonFile::Save(LightIndex(), ParseText(R"({"LightInfo": [[{"Guid": "blocked", "LightName": "Blocked"}]]})")));
    ASSERT_TRUE(CreateFolders(folder + "blocked.light/"));  // a folder where the file would go
    RunWholeDevice(kKeyboard, 0, [&](CBrenxDeviceSetWnd& w) {
        CheckRow(w, "light_name_list", BuiltInCount(0));
        // One step, so that there is something to lose if the failed save cleared the page.
        Click(w, "add_light_animation_btn");
        QObject scope;
        std::string shown;
        devsettest::AnswerMessageBox(&scope, "confirm_btn", &shown);
        Click(w, "save_light_animation_btn");
        // The full path is looked for inside the message, since the words around it depend on the
        // language.
        EXPECT_NE(shown.find(folder + "blocked.light"), std::string::npos) << shown;
        EXPECT_EQ(ListOf(w, "light_animation_name")->GetCount(), 1);
        Click(w, "closebtn");
    });
}

// A light index that does not read back whole is kept: its lights cannot be changed, and trying says why.
TEST_F(LightingPageTest, AnUnreadableLightIndexKeepsItsLights) {
    // The document itself is complete and is followed by stray words. A reader that stopped at the
    // end of the document would accept it, so this checks that the rest of the text is looked at
    // too.
    std::ofstream(LightIndex()) << R"({"LightInfo": [[{"Guid": "g_one", "LightName": "One"}]]} and more)";
    const std::string before = CJsonFile::ReadText(LightIndex());
    const int builtIn = BuiltInCount(0);
    // The stored choice is the row of a custom light that the page will not be able to list.
    profile["Device"][0]["LightInfo"]["SelectItem"] = builtIn;
    // Text after the document makes the file unreadable as a whole, so none of its lights is offered.
    RunWholeDevice(kKeyboard, 0, [&](CBrenxDeviceSetWnd& w) {
        EXPECT_EQ(ListOf(w, "light_name_list")->GetCount(), builtIn);
        Click(w, "add_light_name");
        Type(w, "light_name_edit", "Another");
        QObject scope;
        std::string shown;
        devsettest::AnswerMessageBox(&scope, "confirm_btn", &shown);
        PressEnter(w, "light_name_edit");
        EXPECT_NE(shown.find(LightIndex()), std::string::npos) << shown;
        EXPECT_EQ(ListOf(w, "light_name_list")->GetCount(), builtIn);
        // A real change on the page makes OK store the light, so the checks that follow do not
        // pass merely because nothing was written.
        MoveSlider(w, "default_speed_slider", 29);
        Click(w, "Okbtn");
    });
    EXPECT_EQ(CJsonFile::ReadText(LightIndex()), before);
    // The choice beyond the list is kept here, whereas a choice of 99 is dropped in the mouse test
    // above. The difference is that this index exists and cannot be read, so the light may well
    // still be in it.
    EXPECT_EQ(FileElement(0)["LightInfo"]["SelectItem"], builtIn);

    // Nothing of an index that does not parse at all is shown, and the profile's choice of one of its lights
    // stays through an OK that changes the colour.
    std::ofstream(LightIndex()) << "{ broken";
    RunWholeDevice(kKeyboard, 0, [&](CBrenxDeviceSetWnd& w) {
        EXPECT_EQ(ListOf(w, "light_name_list")->GetCount(), builtIn);
        // No row is chosen, rather than the first one: a row chosen in its place would be stored
        // by the OK below.
        EXPECT_EQ(CheckedRow(w, "light_name_list"), -1);
        PickColor(w, "default_light_Color_Pallet", 0xFF00FF00);
        Click(w, "Okbtn");
    });
    EXPECT_EQ(FileElement(0)["LightInfo"]["SelectItem"], builtIn);
    EXPECT_EQ(FileElement(0)["LightInfo"]["Green"], 255);
    EXPECT_EQ(CJsonFile::ReadText(LightIndex()), "{ broken");
}

// ---------------------------------------------------------------------------------------------
// The step editor.

class LightStepTest : public LightingPageTest {
protected:
    // The keyboard's custom light "steps" chosen, its light file holding the given steps.
    void RunSteps(const std::string& steps, const std::function<void(CBrenxDeviceSetWnd&)>& act) {
        // The steps text is pasted into the light file as it stands, so it has to be a whole JSON
        // array, such as [] for a light without steps. The stored choice then points at the light,
        // and the window opens with its steps loaded.
        ASSERT_TRUE(CJsonFile::Save(LightIndex(), ParseText(R"({"LightInfo": [[{"Guid": "steps", "LightName": "Steps"}]]})")));
        ASSERT_TRUE(CJsonFile::Save(folder + "steps.light", ParseText(R"({"Guid": "steps", "LightName": "Steps", "LEDEffectList": )" + steps + "}")));
        profile["Device"][0]["LightInfo"]["SelectItem"] = BuiltInCount(0);
        RunWholeDevice(kKeyboard, 0, act);
    }
    static Json::Value Step(CBrenxDeviceSetWnd& w, int i) { return RowData(w, "light_animation_name", i); }
    // The cast gives null when the row is missing or is of another type. The callers use the
    // result directly, so i has to be the number of an existing step.
    static lighting::LightStepRow* Row(CBrenxDeviceSetWnd& w, int i) {
        return dynamic_cast<lighting::LightStepRow*>(ListOf(w, "light_animation_name")->GetItemAt(i));
    }
    static CControlUI* RepeatEdit(CBrenxDeviceSetWnd& w) { return Find(w, "light_loop_times_edit"); }
    // The count is typed into the edit that belongs to the loop list, and the Return is reported
    // in the name of the combo, not of the edit.
    static void ReturnInRepeat(CBrenxDeviceSetWnd& w, const char* text) {
        RepeatEdit(w)->SetText(text);
        w.GetPaintManager()->SendNotify(ComboOf(w, "light_loop_combo"), DUI_MSGTYPE_ITEMEDITRETURN);
    }
};

TEST_F(LightStepTest, ANewStepIsAMulticolourBreathingOfFiveSeconds) {
    RunSteps("[]", [&](CBrenxDeviceSetWnd& w) {
        auto* tab = static_cast<CTabLayoutUI*>(Find(w, "light_animation_layout")->GetInterface(DUI_CTR_TABLAYOUT));
        EXPECT_EQ(tab->GetCurSel(), 0);
        ASSERT_TRUE(Click(w, "add_light_animation_btn"));
        ASSERT_EQ(ListOf(w, "light_animation_name")->GetCount(), 1);
        // The new step is selected at once, so the controls checked below show its values without
        // another click.
        EXPECT_EQ(ListOf(w, "light_animation_name")->GetCurSel(), 0);
        // The colour is red 0, green 153, blue 255, which is 0xFF0099FF, the skin's swatch 4.
        // Brightness 3 and speed 2 are the top levels, both shown at 29. The repeat count starts
        // at 1 and not at 0.
        EXPECT_EQ(Step(w, 0), ParseText(R"({"LEDREGMode": 0, "red": 0, "green": 153, "blue": 255, "LEDMultiColor": true,
            "LEDBrightness": 3, "LEDSpeed": 2, "LEDDirection": false, "Time": 5000, "Cyle": 0, "CyleTime": 1, "ActualCyle": 0})"));
        CButtonUI* button = Row(w, 0)->ColorButton();
        // A multicolour step shows a picture instead of a plain colour, and the button keeps that
        // picture's name in its user data. The check that follows is needed because two empty
        // strings would be equal as well.
        EXPECT_STREQ(button->GetBkImage(), button->GetUserData().GetData());
        EXPECT_FALSE(button->GetUserData().IsEmpty());
        EXPECT_EQ(RawText(Row(w, 0)->ModeLabel()), "light_mode_breathing");
        EXPECT_EQ(PaletteOf(w, "light_Color_Pallet")->GetSelectColor(), 0xFF0099FFu);
        EXPECT_EQ(ComboOf(w, "light_mode_combo")->GetCurSel(), 0);
        EXPECT_EQ(ComboOf(w, "light_loop_combo")->GetCurSel(), 0);
        EXPECT_EQ(ComboOf(w, "light_fx_combo")->GetCurSel(), 0);
        EXPECT_EQ(RepeatEdit(w)->GetText(), "1");
        EXPECT_TRUE(Option(w, "7color")->IsSelected());
        EXPECT_EQ(SliderOf(w, "light_slider")->GetValue(), 29);
        EXPECT_EQ(SliderOf(w, "speed_slider")->GetValue(), 29);
        EXPECT_EQ(Find(w, "light_action_time_edit")->GetText(), "5000");
        // Its first change rewrites it from the controls, the direction as the list shows it.
        MoveSlider(w, "speed_slider", 12);
        EXPECT_EQ(Step(w, 0)["LEDDirection"], false);
        // Place 12 belongs to speed level 1.
        EXPECT_EQ(Step(w, 0)["LEDSpeed"], 1);
        Click(w, "closebtn");
    });
}

TEST_F(LightStepTest, TheSelectedStepIsShownAndRebuiltFromTheControls) {
    // The first step has a value the lists and sliders can show for each member. The second has
    // some that they cannot: mode 9, loop 5 and brightness 4, a time of 0 and a red of 300, with
    // the other members missing.
    const std::string steps = R"([{"LEDREGMode": 1, "LEDBrightness": 1, "LEDSpeed": 1, "red": 10, "green": 20, "blue": 30,
        "LEDMultiColor": false, "LEDDirection": true, "Time": 700, "Cyle": 1, "CyleTime": 3, "ActualCyle": 0},
        {"LEDREGMode": 9, "LEDBrightness": 4, "Time": 0, "Cyle": 5, "red": 300}])";
    RunSteps(steps, [&](CBrenxDeviceSetWnd& w) {
        ASSERT_EQ(ListOf(w, "light_animation_name")->GetCount(), 2);
        EXPECT_EQ(ListOf(w, "light_animation_name")->GetCurSel(), -1) << "nothing selected after loading";
        // The step's colour 10, 20, 30 is 0A, 14, 1E in hexadecimal.
        EXPECT_EQ(Row(w, 0)->ColorButton()->GetBkColor(), 0xFF0A141Eu);
        EXPECT_EQ(RawText(Row(w, 0)->ModeLabel()), "light_mode_static");
        EXPECT_EQ(RawText(Row(w, 1)->ModeLabel()), "") << "no mode 9 in the list";
        // A slider moved with no step selected changes no step.
        MoveSlider(w, "light_slider", 22);
        // The row still has the data it was loaded with. The controls belong to the selected step,
        // and none is selected yet.
        EXPECT_EQ(Step(w, 0), ParseText(steps)[0]);

        ListOf(w, "light_animation_name")->SelectItem(0);
        // Brightness 1 is shown at 14 and speed 1 at 19. The repeat count comes from the member
        // CyleTime, while Cyle is the entry of the loop list.
        EXPECT_EQ(SliderOf(w, "light_slider")->GetValue(), 14);
        EXPECT_EQ(SliderOf(w, "speed_slider")->GetValue(), 19);
        EXPECT_EQ(ComboOf(w, "light_fx_combo")->GetCurSel(), 1);
        EXPECT_EQ(ComboOf(w, "light_loop_combo")->GetCurSel(), 1);
        EXPECT_EQ(RepeatEdit(w)->GetText(), "3");
        EXPECT_EQ(Find(w, "light_action_time_edit")->GetText(), "700");
        EXPECT_FALSE(Option(w, "7color")->IsSelected());
        // Another mode keeps the levels, and the step's colour exactly.
        ChooseEntry(w, "light_mode_combo", 2);
        // Everything but the mode is as loaded. The colour has no swatch of its own among the
        // skin's, so it must come from the step and not from the chosen swatch.
        EXPECT_EQ(Step(w, 0), ParseText(R"({"LEDREGMode": 2, "LEDBrightness": 1, "LEDSpeed": 1, "red": 10, "green": 20,
            "blue": 30, "LEDMultiColor": false, "LEDDirection": true, "Time": 700, "Cyle": 1, "CyleTime": 3, "ActualCyle": 0})"));
        EXPECT_EQ(RawText(Row(w, 0)->ModeLabel()), "light_mode_flash");
        // The repeat count stays within 1 to 999, the time is at least 1 ms.
        ReturnInRepeat(w, "0");
        EXPECT_EQ(Step(w, 0)["CyleTime"], 1);
        // The edit is corrected along with the step, so the user sees the number that is really
        // stored.
        EXPECT_EQ(RepeatEdit(w)->GetText(), "1");
        ReturnInRepeat(w, "1500");
        EXPECT_EQ(Step(w, 0)["CyleTime"], 999);
        EXPECT_EQ(RepeatEdit(w)->GetText(), "999");
        // Text that is no number, a negative number and 0 all end at 1; an ordinary value is taken
        // as typed.
        for (const auto& [typed, stored] : {std::pair{"abc", 1}, {"-5", 1}, {"0", 1}, {"250", 250}}) {
            Type(w, "light_action_time_edit", typed);
            EXPECT_EQ(Step(w, 0)["Time"], stored) << typed;
        }
        // A picked colour goes into the chosen swatch and the step; a swatch gives the step its colour.
        PickColor(w, "light_Color_Pallet", 0xFFFF0000);
        EXPECT_EQ(Find(w, "color_option_4")->GetBkColor(), 0xFFFF0000u);
        EXPECT_EQ(Step(w, 0)["red"], 255);
        EXPECT_EQ(Row(w, 0)->ColorButton()->GetBkColor(), 0xFFFF0000u);
        // Swatch 6 is the skin's pure blue, so blue goes to 255 and the red picked just before
        // goes back to 0.
        ASSERT_TRUE(Click(w, "color_option_6"));
        EXPECT_EQ(Step(w, 0)["blue"], 255);
        EXPECT_EQ(Step(w, 0)["red"], 0);
        ASSERT_TRUE(Click(w, "7color"));
        EXPECT_EQ(Step(w, 0)["LEDMultiColor"], true);
        EXPECT_STREQ(Row(w, 0)->ColorButton()->GetBkImage(), Row(w, 0)->ColorButton()->GetUserData().GetData());

        // A step whose mode and loop the lists cannot show keeps them, and its brightness 4, when another
        // control changes it.
        ListOf(w, "light_animation_name")->SelectItem(1);
        // Mode 9 has no entry, so the list shows none. The step must then not take its mode from
        // the list when it is rebuilt.
        EXPECT_EQ(ComboOf(w, "light_mode_combo")->GetCurSel(), -1);
        MoveSlider(w, "speed_slider", 29);
        EXPECT_EQ(Step(w, 1)["LEDREGMode"], 9);
        EXPECT_EQ(Step(w, 1)["Cyle"], 5);
        EXPECT_EQ(Step(w, 1)["LEDBrightness"], 4);
        // The time and the red channel are brought into range when the step is rebuilt, though the
        // user touched only the speed: 0 becomes 1, and 300 becomes 255. Mode, loop and brightness
        // are kept as they were loaded.
        EXPECT_EQ(Step(w, 1)["Time"], 1);
        EXPECT_EQ(Step(w, 1)["red"], 255) << "a channel is a byte";

        // Saved: the light's file holds the steps as the rows do.
        const Json::Value first = Step(w, 0), second = Step(w, 1);
        Click(w, "save_light_animation_btn");
        Json::Value file;
        file["Guid"] = "steps";
        file["LightName"] = "Steps";
        file["LEDEffectList"][0] = first;
        file["LEDEffectList"][1] = second;
        // The file holds the steps in the order of the rows, including the second step's mode 9,
        // so saving does not drop what the lists cannot show.
        EXPECT_EQ(CJsonFile::ReadText(folder + "steps.light"), CJsonFile::StyledText(file));
        // Deleting the selected step, then clearing.
        Click(w, "sub_light_animation_btn");
        // The second step was the selected one, so it is the one that goes and the first remains
        // for the clearing that follows.
        EXPECT_EQ(ListOf(w, "light_animation_name")->GetCount(), 1);
        Click(w, "clean_light_animation_btn");
        EXPECT_EQ(ListOf(w, "light_animation_name")->GetCount(), 0);
        Click(w, "closebtn");
    });
}

}  // namespace
