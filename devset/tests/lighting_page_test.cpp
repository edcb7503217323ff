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
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/language.h"
#include "app/main_messages.h"
#include "app/private_font.h"
#include "app/tests/test_support.h"
#include "app/tests/window_support.h"
#include "device_io/hook_messages.h"
#include "device_io/json_file.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/color_option_file.h"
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

inline CListUI* ListOf(CBrenxDeviceSetWnd& w, const char* name) {
    CControlUI* c = Find(w, name);
    return c ? static_cast<CListUI*>(c->GetInterface(DUI_CTR_LIST)) : nullptr;
}
inline CComboUI* ComboOf(CBrenxDeviceSetWnd& w, const char* name) {
    CControlUI* c = Find(w, name);
    return c ? static_cast<CComboUI*>(c->GetInterface(DUI_CTR_COMBO)) : nullptr;
}
inline CSliderUI* SliderOf(CBrenxDeviceSetWnd& w, const char* name) {
    CControlUI* c = Find(w, name);
    return c ? static_cast<CSliderUI*>(c->GetInterface(DUI_CTR_SLIDER)) : nullptr;
}
inline CColorPaletteUI* PaletteOf(CBrenxDeviceSetWnd& w, const char* name) {
    CControlUI* c = Find(w, name);
    return c ? static_cast<CColorPaletteUI*>(c->GetInterface(DUI_CTR_COLORPALETTE)) : nullptr;
}
// The check box of row i of a light list.
inline COptionUI* RowCheck(CBrenxDeviceSetWnd& w, const char* list, int i) {
    CListUI* l = ListOf(w, list);
    auto* row = l ? static_cast<CContainerUI*>(l->GetItemAt(i)) : nullptr;
    return row ? static_cast<COptionUI*>(row->GetItemAt(0)->GetInterface(DUI_CTR_OPTION)) : nullptr;
}
inline void CheckRow(CBrenxDeviceSetWnd& w, const char* list, int i) { ASSERT_TRUE(RowCheck(w, list, i)->Activate()); }
inline int CheckedRow(CBrenxDeviceSetWnd& w, const char* list) {
    for (int i = 0; i < ListOf(w, list)->GetCount(); ++i)
        if (RowCheck(w, list, i)->IsSelected()) return i;
    return -1;
}
// What the user's hand does to a slider, a palette and a list.
inline void MoveSlider(CBrenxDeviceSetWnd& w, const char* name, int position) {
    SliderOf(w, name)->SetValue(position);
    w.GetPaintManager()->SendNotify(SliderOf(w, name), DUI_MSGTYPE_VALUECHANGED);
}
inline void PickColor(CBrenxDeviceSetWnd& w, const char* palette, DWORD argb) {
    PaletteOf(w, palette)->SetSelectColor(argb);
    w.GetPaintManager()->SendNotify(PaletteOf(w, palette), DUI_MSGTYPE_COLORCHANGED);
}
inline void ChooseEntry(CBrenxDeviceSetWnd& w, const char* combo, int entry) { ComboOf(w, combo)->SelectItem(entry); }
inline void PressEnter(CBrenxDeviceSetWnd& w, const char* edit) { w.GetPaintManager()->SendNotify(Find(w, edit), DUI_MSGTYPE_RETURN); }

inline Json::Value ParseText(const std::string& text) {
    Json::Value v;
    Json::Reader().parse(text, v);
    return v;
}
inline Json::Value RowData(CBrenxDeviceSetWnd& w, const char* list, int i) {
    return ParseText(ListOf(w, list)->GetItemAt(i)->GetUserData().str());
}

class LightingPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        apptest::EnsureApp();
        CPaintManagerUI::SetResourcePath(apptest::StagedSkinFolder().c_str());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadResource("res.xml"));
        CResourceManager::GetInstance()->SetLanguage("en");
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage("lan_en.xml"));
        RegisterHookMessages();
        folder = std::string(getenv("XDG_DATA_HOME")) + "/PYR./";
        CreateFolders(folder);
        factory = CJsonFile::Load(apptest::StageFolder() + "DefaultData/DefaultGame.json");
        lightNames = CJsonFile::Load(apptest::StageFolder() + "DefaultData/brenx_default_light.json");
        ASSERT_TRUE(factory.isObject());
        path = folder + "Game.json";
        profile = factory;
    }
    void TearDown() override { CResourceManager::GetInstance()->Release(); }

    void SaveProfile() { ASSERT_TRUE(CJsonFile::Save(path, profile)); }
    std::unique_ptr<CBrenxDeviceSetWnd> Open(std::uint16_t mask, int kind, int element, std::vector<int> flags = {},
                                             int filterDriver = 0, int dpi = 96) {
        SaveProfile();
        auto w = std::make_unique<CBrenxDeviceSetWnd>(0);
        EXPECT_NE(w->Create(nullptr, "DeviceSetWnd", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, 800, 572), nullptr);
        w->SetDeviceDataByIndex(flags, mask, CJsonFile::Load(path), CDuiString(path), 0, kind, element, dpi);
        w->SetFilterDriverMode(filterDriver);
        return w;
    }
    // The whole device (all 126 flags 1) of the given kind, on the lighting page.
    int RunWholeDevice(int kind, int element, const std::function<void(CBrenxDeviceSetWnd&)>& act, int filterDriver = 0) {
        auto w = Open(kDeviceSetLighting, kind, element, std::vector<int>(126, 1), filterDriver);
        return RunModal(*w, act);
    }
    Json::Value FileElement(int element) { return CJsonFile::Load(path)["Device"][element]; }
    std::string ColorFile() { return folder + "color_option_info.config"; }
    std::string LightIndex() { return folder + "brenx_light.config"; }
    int BuiltInCount(int element) { return static_cast<int>(lightNames["DefaultLightName"][element].size()); }

    apptest::TempHome home;
    std::string folder;
    std::string path;
    Json::Value factory;
    Json::Value lightNames;
    Json::Value profile;
};

// ---------------------------------------------------------------------------------------------
// Snapshots.

// Both tabs of the page in English and Simplified Chinese, at 96 and 144 DPI: the whole device with a custom
// light of two steps chosen, and the keys with an area effect. With PYR_SNAPSHOT_DIR set the pictures are
// kept there for a look.
TEST_F(LightingPageTest, BothTabsRenderInEachLanguageAndDpi) {
    std::vector<CPrivateFont> fonts(kPrivateFontCount);
    for (int i = 0; i < kPrivateFontCount; ++i) {
        fonts[i].SetBaseFolder(apptest::StageFolder());
        fonts[i].Load(kPrivateFontFiles[i]);
    }
    ASSERT_TRUE(CJsonFile::Save(LightIndex(), ParseText(R"({"LightInfo": [[{"Guid": "shot_1", "LightName": "Embers"}]]})")));
    ASSERT_TRUE(CJsonFile::Save(folder + "shot_1.light", ParseText(R"({"Guid": "shot_1", "LightName": "Embers", "LEDEffectList": [
        {"LEDREGMode": 1, "red": 255, "green": 64, "blue": 0, "LEDMultiColor": false, "LEDBrightness": 3, "LEDSpeed": 1, "Time": 800},
        {"LEDREGMode": 0, "LEDMultiColor": true, "LEDBrightness": 2, "LEDSpeed": 2, "Time": 1200}]})")));
    profile["Device"][0]["LightInfo"]["SelectItem"] = 16;
    const char* keep = getenv("PYR_SNAPSHOT_DIR");
    for (int index : {0, 1}) {
        LanguageEntry entry;
        ASSERT_TRUE(LanguageAt(apptest::StageFolder() + "DefaultData/", index, entry));
        CResourceManager::GetInstance()->SetLanguage(entry.name.c_str());
        ASSERT_TRUE(CResourceManager::GetInstance()->LoadLanguage(entry.file.c_str()));
        for (int dpi : {96, 144}) {
            for (bool whole : {true, false}) {
                auto w = Open(kDeviceSetLighting, kKeyboard, 0, whole ? std::vector<int>(126, 1) : std::vector<int>{0, 1, 1},
                              0, dpi);
                SetSharedWindowFonts(*w->GetPaintManager(), LanguageFontFace(index));
                RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
                    if (whole) ListOf(win, "light_animation_name")->SelectItem(0);
                    else CheckRow(win, "area_light_name_list", 1);
                    const QImage shot = win.GetPaintManager()->Snapshot();
                    EXPECT_EQ(shot.width(), 800 * dpi / 96);
                    const std::vector<const char*> drawn =
                        whole ? std::vector<const char*>{"light_name_list", "light_mode_combo", "light_animation_name"}
                              : std::vector<const char*>{"area_light_name_list", "area_light_slider"};
                    for (const char* name : drawn) {
                        const RECT r = Find(win, name)->GetPos();
                        int lit = 0;
                        for (int x = r.left; x < r.right; ++x)
                            for (int y = r.top; y < r.bottom; ++y)
                                if (qGray(shot.pixel(x, y)) > 150) ++lit;
                        EXPECT_GT(lit, 10) << entry.name << " " << dpi << " " << name;
                    }
                    if (keep)
                        shot.save(QString("%1/devset_light_%2_%3_%4.png")
                                      .arg(keep).arg(whole ? "device" : "keys").arg(entry.name.c_str()).arg(dpi));
                    Click(win, "closebtn");
                });
                w->GetPaintManager()->RemoveAllFonts(true);
            }
        }
    }
    for (auto it = fonts.rbegin(); it != fonts.rend(); ++it) it->Unload();
    CResourceManager::GetInstance()->LoadLanguage("lan_en.xml");
}

// ---------------------------------------------------------------------------------------------
// Effect layouts: each group enabled ('1') or not, by device kind and effect, as the lighting page's
// tables give them.

// "L 7C CB CP BR SP FX" of each built-in effect row of a device, from row 0 on.
struct BuiltInLayouts {
    int kind, element, filterDriver;
    std::vector<const char*> rows;
};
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
const char* const kBuiltInGroups[] = {"default_lighteffect_layout", "default_7Color", "default_colorbutton_layout",
                                      "default_colorpallet_layout", "default_light_layout", "default_speed_layout",
                                      "default_light_fx_layout"};

std::string Groups(CBrenxDeviceSetWnd& w, const std::vector<const char*>& names) {
    std::string on;
    for (const char* n : names) on += Find(w, n)->IsEnabled() ? '1' : '0';
    return on;
}

TEST_F(LightingPageTest, EachBuiltInEffectEnablesItsGroups) {
    for (const BuiltInLayouts& c : kBuiltIn) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " element " << c.element << " filter " << c.filterDriver);
        RunWholeDevice(c.kind, c.element, [&](CBrenxDeviceSetWnd& w) {
            ASSERT_EQ(ListOf(w, "light_name_list")->GetCount(), static_cast<int>(c.rows.size()));
            for (int i = 0; i < static_cast<int>(c.rows.size()); ++i) {
                CheckRow(w, "light_name_list", i);
                EXPECT_EQ(Groups(w, {std::begin(kBuiltInGroups), std::end(kBuiltInGroups)}), c.rows[i]) << "effect " << i;
                auto* tab = static_cast<CTabLayoutUI*>(Find(w, "light_animation_layout")->GetInterface(DUI_CTR_TABLAYOUT));
                EXPECT_EQ(tab->GetCurSel(), 1);
                if (c.kind == kKeyboard) {
                    EXPECT_EQ(Find(w, "default_light_fx_layout")->IsVisible(), c.element != 20);
                    CComboUI* fx = ComboOf(w, "default_light_fx_combo");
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
    const std::pair<int, std::vector<const char*>> cases[] = {
        {kKeyboard, {"111111011", "101110011", "111111011", "101111011", "111111111", "101111111", "100011011", "000000000"}},
        {kMouse, {"111111011", "101110011", "111111011", "111111111", "111111111", "100011011", "000000000", "000000000"}},
        {kPad, {"111111011", "101110011", "111111011", "111111111", "100011011", "000000000", "000000000", "000000000"}},
        {kHeadset, {"111111011", "101110011", "111111011", "111111111", "100011011", "000000000", "000000000", "000000000"}},
        {kHub, {"111111011", "101110011", "111111011", "100011011", "000000000", "000000000", "000000000", "000000000"}},
    };
    Json::Value steps;
    for (int mode = 0; mode < 8; ++mode) steps["LEDEffectList"][mode]["LEDREGMode"] = mode;
    ASSERT_TRUE(CJsonFile::Save(folder + "modes.light", steps));
    for (const auto& [kind, rows] : cases) {
        SCOPED_TRACE(kind);
        const int element = kind - 1;
        Json::Value index;
        index["LightInfo"][element][0]["Guid"] = "modes";
        index["LightInfo"][element][0]["LightName"] = "all modes";
        ASSERT_TRUE(CJsonFile::Save(LightIndex(), index));
        RunWholeDevice(kind, element, [&](CBrenxDeviceSetWnd& w) {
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
        std::vector<int> speed;  // -1: left where it was
    };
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
        auto w = Open(kDeviceSetLighting, c.kind, c.element, {0, 1});
        RunModal(*w, [&](CBrenxDeviceSetWnd& win) {
            EXPECT_EQ(Groups(win, groups), "000000") << "filled: no effect chosen yet";
            for (int i = 0; i < static_cast<int>(c.rows.size()); ++i) {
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
const char* const kRows[3][2] = {{"coloroption", "color_option_"},
                                 {"defaultcoloroption", "default_color_option_"},
                                 {"areacoloroption", "area_color_option_"}};

Json::Value ColorSection(const std::vector<DWORD>& colors) {
    Json::Value section(Json::arrayValue);
    for (DWORD c : colors) {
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
                EXPECT_EQ(Find(w, row[1] + std::to_string(i))->GetBkColor(), profileColor ? 0xFFE5383Bu : kSkinSwatches[i]);
            }
        EXPECT_FALSE(std::ifstream(ColorFile()).good()) << "opening writes nothing";
        ASSERT_TRUE(Click(w, "default_color_option_2"));
        Click(w, "closebtn");
    });
    Json::Value expected;
    std::vector<DWORD> defaults = skin;
    defaults[4] = 0xFFE5383B;
    expected["coloroptioninfo"]["coloroption"] = ColorSection(skin);
    expected["coloroptioninfo"]["defaultcoloroption"] = ColorSection(defaults);
    expected["coloroptioninfo"]["areacoloroption"] = ColorSection(skin);
    expected["coloroptioninfo"]["coloroption_selectitem"] = 4;
    expected["coloroptioninfo"]["defaultcoloroption_selectitem"] = 2;
    expected["coloroptioninfo"]["areacoloroption_selectitem"] = 4;
    EXPECT_EQ(CJsonFile::ReadText(ColorFile()), CJsonFile::StyledText(expected));
}

TEST_F(LightingPageTest, StoredSwatchesAreReadStrictlyAndOnlyTheWindowsSectionsWritten) {
    const std::string stored = R"({"coloroptioninfo": {
        "coloroption": [{"color": "ff0099ff"}, {"color": "12345678A"}, {"color": "GG0000FF"}, {"color": 5}, {"color": ""}, {"color": "F"}],
        "coloroption_selectitem": 99,
        "defaultcoloroption_selectitem": "3",
        "areacoloroption_selectitem": 6,
        "palletDialogcoloroption": [{"color": "FF123456"}, {"colour": "kept as it is"}],
        "palletDialogcoloroption_selectitem": 7},
      "other": [1, 2]})";
    std::ofstream(ColorFile()) << stored;
    RunWholeDevice(kKeyboard, 0, [&](CBrenxDeviceSetWnd& w) {
        EXPECT_EQ(Find(w, "color_option_0")->GetBkColor(), 0xFF0099FFu);
        for (int i : {1, 2, 3, 4}) EXPECT_EQ(Find(w, "color_option_" + std::to_string(i))->GetBkColor(), kSkinSwatches[i]) << i;
        EXPECT_EQ(Find(w, "color_option_5")->GetBkColor(), 0x0000000Fu) << "one hexadecimal digit is a colour";
        for (int i = 0; i < 13; ++i) {
            EXPECT_FALSE(Option(w, "color_option_" + std::to_string(i))->IsSelected()) << "99 names no swatch";
            EXPECT_EQ(Option(w, "area_color_option_" + std::to_string(i))->IsSelected(), i == 6);
        }
        Click(w, "default_color_option_5");
        Click(w, "closebtn");
    });
    const Json::Value written = CJsonFile::Load(ColorFile());
    const Json::Value before = ParseText(stored);
    const Json::Value& s = written["coloroptioninfo"];
    EXPECT_EQ(s["coloroption"][0]["color"].asString(), "FF0099FF");
    EXPECT_EQ(s["coloroption"][1]["color"].asString(), "FFFF7F00");
    EXPECT_EQ(s["coloroption"].size(), 13u);
    EXPECT_EQ(s["coloroption_selectitem"], 99);
    EXPECT_EQ(s["defaultcoloroption_selectitem"], 5);
    EXPECT_EQ(s["areacoloroption_selectitem"], 6);
    EXPECT_EQ(s["palletDialogcoloroption"], before["coloroptioninfo"]["palletDialogcoloroption"]);
    EXPECT_EQ(s["palletDialogcoloroption_selectitem"], 7);
    EXPECT_EQ(written["other"], before["other"]);

    // The palette dialog and the light synchronisation window write through the same module: each replaces
    // its own section and selection, swatches it lacks keep their entries, the window's rows stay.
    CPaintManagerUI pm;
    pm.Init(nullptr, "swatches");
    CDialogBuilder builder;
    CControlUI* root = builder.Create(
        R"(<Window><HorizontalLayout><Option name="color_option_0" bkcolor="#FF010203"/><Option name="device_color_option_12" bkcolor="#FF0A0B0C"/></HorizontalLayout></Window>)",
        nullptr, nullptr, &pm);
    ASSERT_NE(root, nullptr);
    pm.AttachDialog(root);
    const int palette[] = {9}, sync[] = {12};
    ASSERT_TRUE(color_options::Save(pm, ColorFile(), std::span(&color_options::kPaletteDialogRow, 1), palette));
    ASSERT_TRUE(color_options::Save(pm, ColorFile(), std::span(&color_options::kLightSyncRow, 1), sync));
    const Json::Value both = CJsonFile::Load(ColorFile())["coloroptioninfo"];
    EXPECT_EQ(both["palletDialogcoloroption"][0]["color"].asString(), "FF010203");
    EXPECT_EQ(both["palletDialogcoloroption"][1], before["coloroptioninfo"]["palletDialogcoloroption"][1]);
    EXPECT_EQ(both["palletDialogcoloroption_selectitem"], 9);
    EXPECT_EQ(both["devciecoloroption"][12]["color"].asString(), "FF0A0B0C");
    EXPECT_EQ(both["devciecoloroption_selectitem"], 12);
    for (const char* kept : {"coloroption", "defaultcoloroption", "areacoloroption", "coloroption_selectitem"})
        EXPECT_EQ(both[kept], s[kept]) << kept;
}

TEST_F(LightingPageTest, AColourFileThatDoesNotParseGoesAsideBeforeANewOneIsWritten) {
    const std::string broken = R"({"coloroptioninfo": {"palletDialogcoloroption": [{"color": "FF123456"}]})";  // no end
    std::ofstream(ColorFile()) << broken;
    RunWholeDevice(kKeyboard, 0, [&](CBrenxDeviceSetWnd& w) {
        ASSERT_TRUE(Click(w, "default_color_option_1"));
        Click(w, "closebtn");
    });
    EXPECT_EQ(CJsonFile::ReadText(ColorFile() + ".bad"), broken);
    const Json::Value written = CJsonFile::Load(ColorFile());
    EXPECT_EQ(written["coloroptioninfo"]["defaultcoloroption_selectitem"], 1);
    EXPECT_FALSE(written["coloroptioninfo"].isMember("palletDialogcoloroption"));
}

}  // namespace
