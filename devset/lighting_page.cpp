// The lighting page of the device settings window: the device's built-in or custom light (whole-device
// lighting) or one area effect for the flagged keys (key lighting), its colour swatches, the snapping
// sliders, and the option groups each effect of each device kind offers. OK stores what the page edits
// into the profile as the file is then.
#include <initializer_list>
#include <set>
#include <string>

#include "device_io/main_messages.h"
#include "device_io/json_access.h"
#include "device_io/light_files.h"
#include "device_io/text_utils.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/color_option_file.h"
#include "devset/lighting_values.h"
#include "platform/log/log.h"
#include "platform/win/folders.h"

using namespace lighting;

namespace {

// The option groups of an effect, in the order of each table's control names.
enum : std::uint16_t {
    // Each value is one bit, and bit i belongs to entry i of a control name table: kSpeed is 32,
    // bit 5, so it drives the sixth name. A new group needs its bit and its control name at the
    // same position.
    kLayout = 1,       // the container of all the effect's options
    kMultiColor = 2,
    kColorButtons = 4,
    kColorPalette = 8,
    kBrightness = 16,
    kSpeed = 32,
    kDirection = 64,
    kLoop = 128,       // custom lights only
    kMode = 256,
};
constexpr std::uint16_t kAllButDirection = kLayout | kMultiColor | kColorButtons | kColorPalette | kBrightness | kSpeed;
constexpr std::uint16_t kAll = kAllButDirection | kDirection;
constexpr std::uint16_t kNoColor = kLayout | kBrightness | kSpeed;
// This set has no kMultiColor either, so kNoSpeed | kSpeed is not kAllButDirection: it is 29 | 32
// = 61 against 63, an effect with one chosen colour and a speed.
constexpr std::uint16_t kNoSpeed = kLayout | kColorButtons | kColorPalette | kBrightness;

// Bit i stands for effect index i, so {0, 2} becomes 1 | 4 = 5. An index must be 0 to 31; in the
// constexpr tables a larger one does not compile.
constexpr std::uint32_t Indexes(std::initializer_list<int> indexes) {
    std::uint32_t bits = 0;
    for (int i : indexes) bits |= 1u << i;
    return bits;
}
// Bit k stands for device kind k, so {3, 4, 5} becomes 8 | 16 | 32 = 56. Eight bits hold kinds up
// to 7, and the cast drops a higher one without a word.
constexpr std::uint8_t Kinds(std::initializer_list<int> kinds) {
    std::uint8_t bits = 0;
    for (int k : kinds) bits = static_cast<std::uint8_t>(bits | 1u << k);
    return bits;
}

// A row applies when its masks hold both the device kind and the effect index. No two rows of one
// table share such a pair, so the order of rows does not matter; keep it so when adding one,
// because the first match wins.
struct LayoutRow {
    std::uint8_t kinds;
    std::uint32_t indexes;
    std::uint16_t on;
    int speedSlider = -1;  // area effects of a keyboard: the speed slider's new position
};

// Built-in effects by device kind (1 keyboard, 2 mouse, 3 mouse pad, 4 headset, 5 hub) and effect index.
constexpr LayoutRow kDefaultLayouts[] = {
    {Kinds({1}), Indexes({0, 2, 3, 6, 9, 10, 14}), kAllButDirection},
    {Kinds({1}), Indexes({1}), kNoSpeed},
    {Kinds({1}), Indexes({4, 5, 15}), kAll},
    {Kinds({1}), Indexes({7, 8, 11, 12}), kNoColor},
    {Kinds({2}), Indexes({0, 4}), kAll},
    {Kinds({2}), Indexes({1, 2}), kAllButDirection},
    {Kinds({2}), Indexes({3}), kNoSpeed},
    {Kinds({2}), Indexes({5, 6, 7}), kNoColor},
    {Kinds({3, 4, 5}), Indexes({0, 2}), kAllButDirection},
    {Kinds({3, 4, 5}), Indexes({1}), kNoSpeed},
    {Kinds({3, 5}), Indexes({3}), kAll},
    {Kinds({3}), Indexes({6, 7}), kAll},
    {Kinds({3, 5}), Indexes({4}), kNoColor},
    {Kinds({4}), Indexes({3}), kNoColor},
};
constexpr LPCTSTR kDefaultControls[] = {"default_lighteffect_layout", "default_7Color", "default_colorbutton_layout",
                                        "default_colorpallet_layout", "default_light_layout", "default_speed_layout",
                                        "default_light_fx_layout"};

// The modes of custom light steps; every listed row also has the container, the loop and the mode list.
constexpr LayoutRow kCustomLayouts[] = {
    {Kinds({1, 2, 3, 4, 5}), Indexes({0, 2}), kAllButDirection},
    {Kinds({1, 2, 3, 4, 5}), Indexes({1}), kNoSpeed},
    {Kinds({1}), Indexes({3}), kNoSpeed | kSpeed},
    {Kinds({1}), Indexes({4}), kAll},
    {Kinds({1}), Indexes({5}), kNoSpeed | kSpeed | kDirection},
    {Kinds({1}), Indexes({6}), kNoColor},
    {Kinds({2}), Indexes({3, 4}), kAll},
    {Kinds({2}), Indexes({5}), kNoColor},
    {Kinds({3, 4}), Indexes({3}), kAll},
    {Kinds({3, 4}), Indexes({4}), kNoColor},
    {Kinds({5}), Indexes({3}), kNoColor},
};
constexpr LPCTSTR kCustomControls[] = {"custom_lighteffect_layout", "7color", "custom_colorbutton_layout",
                                       "custom_colorpallet_layout", "custom_light_layout", "custom_speed_layout",
                                       "light_fx_combo", "light_loop_combo", "light_mode_combo"};

// Area effects of key lighting.
constexpr LayoutRow kAreaLayouts[] = {
    {Kinds({1}), Indexes({0, 2}), kAllButDirection, 9},
    {Kinds({1}), Indexes({1}), kNoSpeed},
    {Kinds({1}), Indexes({3}), kAllButDirection, 29},
    {Kinds({1}), Indexes({4}), kNoColor, 9},
    {Kinds({2, 3, 4, 5}), Indexes({0, 2}), kAllButDirection},
    {Kinds({2, 3, 4, 5}), Indexes({1}), kNoSpeed},
    {Kinds({2, 3, 4, 5}), Indexes({3}), kNoColor},
};
constexpr LPCTSTR kAreaControls[] = {"area_lighteffect_layout", "area_7Color", "area_colorbutton_layout",
                                     "area_colorpallet_layout", "area_light_layout", "area_speed_layout"};

template <std::size_t N>
const LayoutRow* FindLayout(const LayoutRow (&rows)[N], int kind, int index) {
    // A shift by a negative count or by 32 and more is undefined, so such an index ends here as
    // "no row". LoadLightingPage relies on it with -1. The kind is not checked, so callers test it
    // with IsDeviceKind first.
    if (index < 0 || index >= 32) return nullptr;
    for (const LayoutRow& r : rows)
        if ((r.kinds >> kind & 1) && (r.indexes >> index & 1)) return &r;
    return nullptr;
}

bool IsDeviceKind(int kind) { return kind >= 1 && kind <= 5; }

// A group is enabled with everything in it, so that a group that takes no input also looks it. The tables
// give the container of all of an effect's groups first.
void EnableGroup(CControlUI* c, bool on) {
    // The state goes down through all nested containers, so a later call for an inner group
    // overrides what an outer one gave it.
    c->SetEnabled(on);
    if (AsCombo(c)) return;  // a list's entries are not its look
    if (IContainerUI* children = AsContainer(c))
        for (int i = 0; i < children->GetCount(); ++i) EnableGroup(children->GetItemAt(i), on);
}

// Runs in table order, which matters: the container at bit 0 first sets everything inside it, then
// each group sets its own part. With kNoSpeed the container enables the speed group and bit 5
// disables it again; with the container last, every group in it would end up enabled.
template <std::size_t N>
void EnableGroups(CPaintManagerUI& pm, const LPCTSTR (&names)[N], std::uint16_t on) {
    for (std::size_t i = 0; i < N; ++i)
        if (CControlUI* c = pm.FindControl(names[i])) EnableGroup(c, on >> i & 1);
}

// A stored "LightInfo" value that OK may keep as it is when the user left its control alone: what the
// devices take, and nothing a reader would carry into its neighbour (a channel of 300).
bool IsKeptValue(const std::string& key, const Json::Value& v) {
    // A stored true or false is fine for the two switches only; under "Red" or "Light" it is no
    // kept value, and the page's own number is written.
    if (v.isBool()) return key == "MultiColor" || key == "Direction";
    if (!v.isInt64() && !v.isUInt64()) return false;
    // The comparison is made in double because an unsigned 64-bit number from the file may not fit
    // a signed integer, and a narrowing could wrap it into the accepted range.
    const double n = JsonAsDouble(v);
    if (key == "Red" || key == "Green" || key == "Blue") return n >= 0 && n <= 255;
    // Reaches one above the 3 that BrightnessLevel can return, so a stored 4 survives an OK that
    // left the slider alone.
    if (key == "Light") return n >= 0 && n <= 4;
    if (key == "Speed") return n >= 0 && n <= 2;
    return key == "SelectItem" || key == "MultiColor" || key == "Direction";
}

// The game-mode lists whose games each have a profile file named by "game_uuid".
constexpr const char* kGameModeLists[] = {"brenx_gm.config", "brenx_gm_7604.config", "brenx_special_gm.config"};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Colour options.

void CBrenxDeviceSetWnd::LoadColorOptions() {
    // The path is worked out once, by whichever of the two colour methods runs first, and is then
    // kept for the window's life.
    if (colorOptionPath.empty()) colorOptionPath = color_options::FilePath();
    // The order custom, built-in, area is shared with SaveColorOptions; changing it in one place
    // only would swap the selected swatches between the three colour rows.
    int selected[] = {customSwatch, defaultSwatch, areaSwatch};
    color_options::Load(m_pm, colorOptionPath, color_options::kDeviceSetRows, selected);
    customSwatch = selected[0];
    defaultSwatch = selected[1];
    areaSwatch = selected[2];
}

void CBrenxDeviceSetWnd::SaveColorOptions() {
    // The swatches window init selects are the file's own: nothing to write back.
    if (!IsUserAction()) return;
    if (colorOptionPath.empty()) colorOptionPath = color_options::FilePath();
    const int selected[] = {customSwatch, defaultSwatch, areaSwatch};
    // A failure is only logged: the colours stay on the page and the lighting itself is saved
    // separately by OK.
    if (!color_options::Save(m_pm, colorOptionPath, color_options::kDeviceSetRows, selected))
        PYR_LOG_WARNING("device settings: the colour options could not be saved in %s", colorOptionPath.c_str());
}

// ---------------------------------------------------------------------------------------------
// Filling the page.

void CBrenxDeviceSetWnd::LoadLightingPage(const Json::Value& customLights) {
    // The stored values are read first and the controls set from them; the chosen row can be
    // checked only at the end, when the list has been filled again.
    const Json::Value& element = JsonAt(JsonArray(profile, "Device"), static_cast<Json::ArrayIndex>(deviceIndex));
    const Json::Value& info = JsonObject(element, "LightInfo");
    const int selectItem = JsonInt(info, "SelectItem");
    const std::uint32_t color = Argb(JsonInt(info, "Red"), JsonInt(info, "Green"), JsonInt(info, "Blue"));
    if (CColorPaletteUI* palette = AsPalette(Find("default_light_Color_Pallet"))) palette->SetSelectColor(color);
    if (CControlUI* swatch = Find(("default_color_option_" + std::to_string(defaultSwatch)).c_str())) {
        swatch->SetBkColor(color);
        if (COptionUI* option = AsOption(swatch)) option->SetSelectedBkColor(color);
    }
    // Kept beside the slider because the slider cannot tell level 3 from level 4: both show at
    // position 29, and ComposeLightInfo needs this value to give the 4 back.
    storedLightLevel = JsonInt(info, "Light");
    if (CSliderUI* s = AsSlider(Find("default_light_slider"))) s->SetValue(BrightnessPosition(storedLightLevel));
    if (CSliderUI* s = AsSlider(Find("default_speed_slider"))) s->SetValue(SpeedPosition(JsonInt(info, "Speed")));
    SelectOption("default_7Color", JsonBool(info, "MultiColor"));
    // The list has two entries, so each nonzero direction shows as the second one; a stored 2
    // looks like a 1 here.
    if (CComboUI* fx = AsCombo(Find("default_light_fx_combo"))) fx->SelectItem(JsonInt(info, "Direction") != 0 ? 1 : 0, false, false);

    CListUI* list = AsList(Find("light_name_list"));
    if (!list) return;
    list->RemoveAll();
    const Json::Value defaults = CJsonFile::Load((GetDefaultDataFolder() + "brenx_default_light.json").str());
    if (!defaults.isNull()) {
        const auto listOf = [&](const char* key) -> const Json::Value& {
            // The names are grouped by device: the entry at deviceIndex must itself be an array.
            // Anything else counts as an empty list, so a device without names gets no rows. The
            // reference points into defaults, which outlives its uses here.
            const Json::Value& entries = JsonAt(JsonArray(defaults, key), static_cast<Json::ArrayIndex>(deviceIndex));
            return entries.isArray() ? entries : JsonNull();
        };
        const Json::Value& builtIn = listOf("DefaultLightName");
        // This count is the border inside the one list: rows below it are built-in effects, rows
        // from it on are custom lights. With 10 built-in effects, row 12 is custom light 2. The
        // saving and renumbering code below depends on it.
        defaultLightCount = static_cast<int>(builtIn.size());
        // A hidden effect still gets its row, because the row number is the effect index that
        // "SelectItem" and the layout tables use; leaving it out would shift all effects after it.
        for (const Json::Value& entry : builtIn)
            AddLightRow(*list, "light_name_check_", "checkBox3_style", Utf8ToDuiString(JsonString(entry, "LightName")), 300)
                ->SetVisible(JsonBool(entry, "visible"));
        if (CListUI* area = AsList(Find("area_light_name_list"))) {
            area->RemoveAll();
            const Json::Value& effects = listOf("AreaLightName");
            areaLightCount = static_cast<int>(effects.size());
            for (const Json::Value& entry : effects)
                AddLightRow(*area, "area_light_name_check_", "checkBox4_style", Utf8ToDuiString(JsonString(entry, "LightName")), 300)
                    ->SetVisible(JsonBool(entry, "visible"));
        }
        // No area effect is chosen yet, and -1 matches no row, so all area options start disabled.
        UpdateAreaEffectLayout(deviceKind, -1);
        if (CComboUI* modes = AsCombo(Find("light_mode_combo"))) {
            modes->RemoveAll();
            for (const Json::Value& entry : listOf("CustomLightName")) {
                // The list takes over the new element. Hidden modes are added too, so that an
                // entry's position stays the mode index.
                auto* item = new CListLabelElementUI();
                item->SetFixedHeight(23);
                item->SetFixedWidth(180);
                item->SetResourceText(true);
                item->SetText(JsonString(entry, "LightName").c_str());
                modes->Add(item);
                item->SetVisible(JsonBool(entry, "visible"));
            }
        }
    }
    if (CControlUI* none = Find("light_no_date")) none->SetVisible(false);
    // Custom lights follow the built-in effects and carry their JSON as user data. The saving code
    // reads them back from there, and takes a row from defaultLightCount on without user data as
    // the end of the lights.
    if (customLights.isArray())
        for (const Json::Value& entry : customLights)
            AddLightRow(*list, "light_name_check_", "checkBox3_style", Utf8ToDuiString(JsonString(entry, "LightName")), 0)
                ->SetUserData(RowJson(entry));
    // A stored index beyond the rows, such as 20 in a list of 18, checks nothing; ComposeLightInfo
    // then leaves "SelectItem" out.
    if (selectItem >= 0 && selectItem < list->GetCount()) {
        if (COptionUI* check = RowCheck(list->GetItemAt(selectItem))) check->Selected(true, true);
        UpdateDefaultEffectLayout(deviceKind, selectItem);
    }
    // The baseline is taken from the controls and not from the profile, so what the controls
    // round, like a direction of 2, does not count as a change. It must come last, when every
    // control holds its loaded value.
    lightingAsLoaded = ComposeLightInfo();
}

// ---------------------------------------------------------------------------------------------
// Colours and sliders.

void CBrenxDeviceSetWnd::OnColorChanged(TNotifyUI& msg) {
    CColorPaletteUI* palette = AsPalette(msg.pSender);
    if (!palette) return;
    // Ties a palette to the option, the swatches and the selected swatch number that belong to it,
    // so that one piece of code serves all three palettes. The pointer to member reads the current
    // number at the time of the event.
    struct Route {
        LPCTSTR palette;
        LPCTSTR multiColor;
        const char* swatches;
        int CBrenxDeviceSetWnd::*selected;
    };
    static const Route routes[] = {
        {"light_Color_Pallet", "7color", "color_option_", &CBrenxDeviceSetWnd::customSwatch},
        {"default_light_Color_Pallet", "default_7Color", "default_color_option_", &CBrenxDeviceSetWnd::defaultSwatch},
        {"area_light_Color_Pallet", "area_7Color", "area_color_option_", &CBrenxDeviceSetWnd::areaSwatch},
    };
    for (const Route& r : routes) {
        if (!StrEqNoCase(palette->GetName().GetData(), r.palette)) continue;
        const std::uint32_t color = palette->GetSelectColor();
        // Picking one colour ends multicolour, as the two exclude each other on the page.
        if (COptionUI* multi = FindOption(r.multiColor); multi && multi->IsSelected()) multi->Selected(false, true);
        // With defaultSwatch 3 the name is "default_color_option_3". The colour is kept in the
        // swatch's background, which is where ComposeLightInfo and SaveKeyLighting read it on OK.
        if (CControlUI* swatch = Find((r.swatches + std::to_string(this->*r.selected)).c_str())) {
            swatch->SetBkColor(color);
            if (COptionUI* option = AsOption(swatch)) {
                option->SetSelectedBkColor(color);
                option->Selected(true, true);
            }
        }
        // Only the custom palette edits a light step, and the step has to follow at once; the
        // other two colours wait in their swatches until OK.
        if (r.selected == &CBrenxDeviceSetWnd::customSwatch) {
            stepColor = color;
            UpdateLightStep();
        }
        SaveColorOptions();
        return;
    }
}

void CBrenxDeviceSetWnd::OnValueChanged(TNotifyUI& msg) {
    CSliderUI* slider = AsSlider(msg.pSender);
    if (!slider) return;
    const CDuiString name = slider->GetName();
    // The saving code knows only exact positions: a brightness slider left at 15 would count as
    // level 0, while snapped to 22 it is level 2.
    if (IsBrightnessSlider(name)) slider->SetValue(SnapBrightness(slider->GetValue()));
    else if (IsSpeedSlider(name)) slider->SetValue(SnapSpeed(slider->GetValue()));
    else return;
    // Comes after the snapping, so that the step is updated with the final position. The built-in
    // and area sliders are read on OK instead.
    if (StrEqNoCase(name.GetData(), "light_slider") || StrEqNoCase(name.GetData(), "speed_slider")) UpdateLightStep();
}

// ---------------------------------------------------------------------------------------------
// The effect layouts.

void CBrenxDeviceSetWnd::UpdateDefaultEffectLayout(int kind, int index) {
    if (!IsDeviceKind(kind)) return;
    if (kind == 1) {
        if (CControlUI* fx = Find("default_light_fx_layout")) fx->SetVisible(true);
        if (CComboUI* combo = AsCombo(Find("default_light_fx_combo"))) {
            // Effect 15 runs vertically, so the same two entries get up and down texts. Their
            // positions keep their meaning for "Direction", and only the wording changes.
            const bool vertical = index == 15;
            const LPCTSTR texts[] = {vertical ? "light_set_up_to_down_text" : "light_set_left_to_right_text",
                                     vertical ? "light_set_down_to_up_text" : "light_set_right_to_left_text"};
            for (int i = 0; i < 2; ++i)
                if (CControlUI* item = combo->GetItemAt(i)) item->SetText(texts[i]);
            combo->Invalidate();
        }
    }
    // A mouse in filter driver mode gets the container alone: the other groups are disabled
    // whatever the effect. Otherwise an effect without a row leaves 0, which disables the
    // container as well.
    std::uint16_t on = 0;
    if (kind == 2 && filterDriverMode) {
        on = kLayout;
    } else if (const LayoutRow* row = FindLayout(kDefaultLayouts, kind, index)) {
        on = row->on;
    }
    EnableGroups(m_pm, kDefaultControls, on);
    // Mouse effect 8 has no row, so EnableGroups has just disabled everything. The button is
    // enabled after that pass, which could otherwise switch it off again.
    if (kind == 2 && !filterDriverMode && index == 8)
        if (CControlUI* restore = Find("light_color_default_btn")) restore->SetEnabled(true);
    // This one device offers no direction and no colour buttons whatever its table row says, so it
    // overrides the result after EnableGroups has run.
    if (kind == 1 && deviceIndex == 20) {
        if (CControlUI* fx = Find("default_light_fx_layout")) fx->SetVisible(false);
        if (CControlUI* buttons = Find("default_colorbutton_layout")) EnableGroup(buttons, false);
    }
}

void CBrenxDeviceSetWnd::UpdateCustomEffectLayout(int kind, int mode) {
    if (!IsDeviceKind(kind)) return;
    // Loop and mode are added here instead of in each row: mouse mode 3 gives 127 | 128 | 256 =
    // 511, all nine groups. A mode without a row gives 0, which disables the mode list too.
    const LayoutRow* row = FindLayout(kCustomLayouts, kind, mode);
    const std::uint16_t on = row ? row->on | kLayout | kLoop | kMode : 0;
    EnableGroups(m_pm, kCustomControls, on);
}

void CBrenxDeviceSetWnd::UpdateAreaEffectLayout(int kind, int index) {
    if (!IsDeviceKind(kind)) return;
    const LayoutRow* row = FindLayout(kAreaLayouts, kind, index);
    const std::uint16_t on = row ? row->on : 0;
    EnableGroups(m_pm, kAreaControls, on);
    // Choosing such an effect moves the speed slider, whatever the user had set: keyboard effect 3
    // goes to 29, level 2, and effects 0, 2 and 4 to 9, level 0. A row with -1 leaves the slider
    // where it is.
    if (row && row->speedSlider >= 0)
        if (CSliderUI* speed = AsSlider(Find("area_speed_slider"))) speed->SetValue(row->speedSlider);
}

// ---------------------------------------------------------------------------------------------
// Restoring the device's defaults while the window is open.

void CBrenxDeviceSetWnd::RestoreLightDefaults() {
    if (!mainWindow) return;
    const std::string path = profilePath.str();
    // SendMessage returns only after the main window has handled the message, so the text before
    // and after can be compared. Equal text means nothing was restored, and the user's unsaved
    // choices stay on the page.
    const std::string before = CJsonFile::ReadText(path);
    ::SendMessage(mainWindow, UWM_RESTORE_DEVICE_DEFAULT_MSG, 0, 0);
    // The main window has written the device's factory settings into the profile (unless the user said
    // no): the page shows them, so that OK keeps them instead of what it showed before.
    if (CJsonFile::ReadText(path) == before) return;
    // The new document is checked before it replaces profile, so a file that cannot be read leaves
    // both the profile in memory and the page as they were.
    Json::Value restored = CJsonFile::Load(path);
    if (restored.isNull()) return;
    profile = std::move(restored);
    // The argument is built before the call, and it has to be: LoadLightingPage clears the list
    // whose rows hold these lights. Custom lights not yet saved thus survive the restore.
    LoadLightingPage(CustomLightList());
}

// ---------------------------------------------------------------------------------------------
// OK.

Json::Value CBrenxDeviceSetWnd::CustomLightList() {
    // Stays null, not an empty array, when there are no custom lights. A row whose text does not
    // parse is skipped, and the lights after it move up.
    Json::Value lights;
    CListUI* list = AsList(Find("light_name_list"));
    for (int i = defaultLightCount; list && i < list->GetCount(); ++i) {
        Json::Value entry;
        if (ParseRowJson(list->GetItemAt(i)->GetUserData(), entry)) lights.append(entry);
    }
    return lights;
}

// Applies edit to this device's element in a freshly read profile, so changes written to the file
// since the window opened are kept. On failure the path is added to failedFiles and false is
// returned.
bool CBrenxDeviceSetWnd::StoreLightingElement(const std::function<void(Json::Value&)>& edit,
                                              std::vector<std::string>& failedFiles) {
    const std::string path = profilePath.str();
    JsonFileState state = JsonFileState::Missing;
    Json::Value document = CJsonFile::Load(path, state);
    const Json::Value& devices = JsonMember(document, "Device");
    // A missing, unparsed or oddly shaped file is refused, not replaced, since saving would
    // discard the other devices' settings. An absent "Device" is accepted, and the array is
    // created below.
    if (state != JsonFileState::Parsed || !document.isObject() || (!devices.isNull() && !devices.isArray())) {
        PYR_LOG_WARNING("device settings: the lighting of element %d cannot be saved in %s", deviceIndex, path.c_str());
        failedFiles.push_back(path);
        return false;
    }
    Json::Value& element = JsonWriteAt(JsonWriteArray(document, "Device"), static_cast<Json::ArrayIndex>(deviceIndex));
    // A profile without the device's element takes the factory one first, as the device's own loader does:
    // an element of the lights alone would give the device no keys and no settings.
    if (!element.isObject()) {
        const Json::Value factory = CJsonFile::Load((GetDefaultDataFolder() + "DefaultGame.json").str());
        const Json::Value& own = JsonAt(JsonArray(factory, "Device"), static_cast<Json::ArrayIndex>(deviceIndex));
        element = own.isObject() ? own : Json::Value(Json::objectValue);
    }
    // A full copy, because edit changes the element in place; comparing the two avoids writing the
    // file when the edit had no effect.
    const Json::Value before = element;
    edit(element);
    if (element == before && devices.isArray() && JsonAt(devices, static_cast<Json::ArrayIndex>(deviceIndex)).isObject())
        return true;
    if (jsonFile.Save(path, document)) return true;
    failedFiles.push_back(path);
    return false;
}

// Used both for the baseline at the end of LoadLightingPage and on OK, so the two results can be
// compared value by value.
Json::Value CBrenxDeviceSetWnd::ComposeLightInfo() {
    Json::Value info(Json::objectValue);
    CListUI* list = AsList(Find("light_name_list"));
    // The highest checked row wins, and with none checked "SelectItem" is absent instead of 0,
    // which would mean the first effect.
    for (int i = 0; list && i < list->GetCount(); ++i) {
        CControlUI* row = list->GetItemAt(i);
        if (i >= defaultLightCount && row->GetUserData().IsEmpty()) break;
        if (IsRowChecked(row)) info["SelectItem"] = i;
    }
    CControlUI* swatch = Find(("default_color_option_" + std::to_string(defaultSwatch)).c_str());
    const std::uint32_t color = swatch ? swatch->GetBkColor() : 0;
    info["Red"] = Red(color);
    info["Green"] = Green(color);
    info["Blue"] = Blue(color);
    const CSliderUI* brightness = AsSlider(Find("default_light_slider"));
    const CSliderUI* speed = AsSlider(Find("default_speed_slider"));
    // With a stored 4 and the slider at 29 this gives 4; with a stored 2 and the slider moved to
    // 29 it gives 3.
    info["Light"] = KeptBrightness(brightness ? brightness->GetValue() : 0, storedLightLevel);
    info["Speed"] = SpeedLevel(speed ? speed->GetValue() : 0);
    const COptionUI* multi = FindOption("default_7Color");
    info["MultiColor"] = multi && multi->IsSelected();
    const CComboUI* fx = AsCombo(Find("default_light_fx_combo"));
    info["Direction"] = !fx || fx->GetCurSel() != 0;
    return info;
}

bool CBrenxDeviceSetWnd::SaveDeviceLighting(std::vector<std::string>& failedFiles) {
    const Json::Value info = ComposeLightInfo();
    Json::Value lights;
    CListUI* list = AsList(Find("light_name_list"));
    for (int i = defaultLightCount; list && i < list->GetCount(); ++i) {
        const CDuiString text = list->GetItemAt(i)->GetUserData();
        if (text.IsEmpty()) break;
        Json::Value entry;
        // The slot follows the row and not a running count, so a row that does not parse leaves a
        // null and the lights after it keep the positions that "SelectItem" refers to.
        if (ParseRowJson(text, entry)) lights[static_cast<Json::ArrayIndex>(i - defaultLightCount)] = entry;
    }
    // No rows give null while an empty index gives []; both mean no lights and must not count as a
    // change.
    const bool listChanged = !(lights == lightInfo || (lights.isNull() && lightInfo.isArray() && lightInfo.empty()));
    Json::Value keyLights;
    // One null for each key: with keyFlagCount 3 this is [null, null, null], which means that no
    // key has a light of its own.
    for (int k = 0; k < keyFlagCount; ++k) keyLights[static_cast<Json::ArrayIndex>(k)] = Json::Value();
    // Nothing changed on the page: the light and the index stay as they are, but the keys' own lights go,
    // as on any OK for the whole device; a list without a key light stays as stored.
    if (info == lightingAsLoaded && !listChanged)
        return StoreLightingElement(
            [&](Json::Value& element) {
                const Json::Value& stored = JsonMember(element, "LightList");
                bool keyLight = false;
                for (Json::ArrayIndex k = 0; stored.isArray() && k < stored.size(); ++k) keyLight = keyLight || !stored[k].isNull();
                if (keyLight) element["LightList"] = keyLights;
            },
            failedFiles);

    // Remembers a failed index, so that the profile is still written and the caller hears of the
    // failure all the same.
    bool saved = true;
    if (listChanged) {
        // The index comes first, and other profiles are renumbered only once it is on disk;
        // otherwise they would point at positions in a list that was never saved. Renumbering
        // still needs the old list in lightInfo.
        if (SaveLightIndexList(lightIndexPath.str(), deviceIndex, lights)) {
            RenumberGameModeLights(lights);
        } else {
            PYR_LOG_WARNING("device settings: the custom lights cannot be saved in %s", lightIndexPath.GetData());
            failedFiles.push_back(lightIndexPath.str());
            saved = false;
        }
    }
    // Stands to the left of && so that it runs even if saved is already false.
    return StoreLightingElement(
               [&](Json::Value& element) {
                   // A value the user left as the page showed it stays as the file has it: the page cannot show
                   // every stored value (a brightness of 4, a direction of 2), and must not change it unasked.
                   const Json::Value& before = JsonObject(element, "LightInfo");
                   // A stored red of 300 shows as 255 and is no kept value, so 255 is written even
                   // if untouched, while an untouched direction of 2 is copied back as 2. A key
                   // missing from the file takes the page's value.
                   Json::Value written = info;
                   for (const std::string& key : info.getMemberNames())
                       if (info[key] == JsonMember(lightingAsLoaded, key.c_str()) && IsKeptValue(key, JsonMember(before, key.c_str())))
                           written[key] = before[key];
                   // Lights of an index that could not be read are not on the page: a choice of one stays.
                   if (!info.isMember("SelectItem") && LightIndexReadOnly() &&
                       IsKeptValue("SelectItem", JsonMember(before, "SelectItem")) && JsonAsDouble(JsonMember(before, "SelectItem")) >= defaultLightCount)
                       written["SelectItem"] = before["SelectItem"];
                   // Assigned last, because before refers to the very value that is replaced here.
                   element["LightInfo"] = written;
                   element["LightList"] = keyLights;
               },
               failedFiles) &&
           saved;
}

bool CBrenxDeviceSetWnd::SaveKeyLighting(std::vector<std::string>& failedFiles) {
    int chosen = -1;
    CListUI* list = AsList(Find("area_light_name_list"));
    for (int i = 0; list && i < list->GetCount(); ++i)
        if (IsRowChecked(list->GetItemAt(i))) chosen = i;
    // No effect chosen is no failure: nothing is written and OK goes on.
    if (chosen < 0) return true;
    Json::Value entry(Json::objectValue);
    CControlUI* swatch = Find(("area_color_option_" + std::to_string(areaSwatch)).c_str());
    const std::uint32_t color = swatch ? swatch->GetBkColor() : 0;
    entry["red"] = Red(color);
    entry["green"] = Green(color);
    entry["blue"] = Blue(color);
    entry["LEDREGMode"] = chosen;
    entry["LEDDirection"] = false;
    const COptionUI* multi = FindOption("area_7Color");
    entry["LEDMultiColor"] = multi && multi->IsSelected();
    const CSliderUI* speed = AsSlider(Find("area_speed_slider"));
    const CSliderUI* brightness = AsSlider(Find("area_light_slider"));
    entry["LEDSpeed"] = SpeedLevel(speed ? speed->GetValue() : 0);
    // The area page keeps no stored level, so position 29 is saved as 3 here, never as 4.
    entry["LEDBrightness"] = BrightnessLevel(brightness ? brightness->GetValue() : 0);
    return StoreLightingElement(
        [&](Json::Value& element) {
            // Only keys flagged 1 take the entry, and the others keep their own light: flags 0, 1,
            // 0, 1 change keys 1 and 3. All flagged keys get the same values.
            Json::Value& keyLights = JsonWriteArray(element, "LightList");
            for (int k = 0; k < keyFlagCount; ++k)
                if (keyFlags[static_cast<std::size_t>(k)] == 1) JsonWriteAt(keyLights, static_cast<Json::ArrayIndex>(k)) = entry;
        },
        failedFiles);
}

// The other games' profiles choose this device's custom lights by position: once lights were deleted, a
// game keeps its light where it moved to, and a game whose light is gone takes the factory light.
void CBrenxDeviceSetWnd::RenumberGameModeLights(const Json::Value& customLights) {
    if (!lightInfo.isArray() || lightInfo.empty()) return;
    // For each old position the new one, or -1 for a deleted light. If B goes from A, B, C, this
    // holds 0, -1, 1.
    std::vector<int> movedTo(lightInfo.size(), -1);
    bool moved = false;
    for (Json::ArrayIndex k = 0; k < lightInfo.size(); ++k) {
        const std::string guid = JsonString(lightInfo[k], "Guid");
        for (Json::ArrayIndex j = 0; customLights.isArray() && j < customLights.size(); ++j)
            if (JsonString(customLights[j], "Guid") == guid) {
                movedTo[k] = static_cast<int>(j);
                break;
            }
        moved = moved || movedTo[k] != static_cast<int>(k);
    }
    // Lights that were only edited or added at the end leave the positions as they were, so no
    // other profile needs to be opened.
    if (!moved) return;
    const Json::Value factory = CJsonFile::Load((GetDefaultDataFolder() + "DefaultGame.json").str());
    const int factoryLight = JsonInt(
        JsonObject(JsonAt(JsonArray(factory, "Device"), static_cast<Json::ArrayIndex>(deviceIndex)), "LightInfo"), "SelectItem");
    const std::string folder = ::GetUserDataFolder();
    std::set<std::string> done = {profilePath.str()};  // the window's own profile gets the page's choice
    for (const char* listFile : kGameModeLists) {
        const Json::Value games = CJsonFile::Load(folder + listFile);
        for (const Json::Value& game : JsonArray(games, "gamemodeinfo")) {
            const std::string uuid = JsonString(game, "game_uuid");
            // The identifier becomes a file name, so it is tested before a path is built from it.
            // The set lets a game that stands in several lists be handled once, as a second pass
            // would move its light again.
            if (!IsSafeFileToken(uuid) || !done.insert(folder + uuid + ".json").second) continue;
            const std::string path = folder + uuid + ".json";
            JsonFileState state = JsonFileState::Missing;
            Json::Value document = CJsonFile::Load(path, state);
            const Json::Value& info =
                JsonObject(JsonAt(JsonArray(document, "Device"), static_cast<Json::ArrayIndex>(deviceIndex)), "LightInfo");
            const Json::Value& select = JsonMember(info, "SelectItem");
            // A profile that does not parse or has no whole number here is left untouched.
            if (state != JsonFileState::Parsed || !select.isInt() || select.isBool()) continue;
            // Negative for a built-in effect, which does not move. With 10 built-in effects and B
            // deleted from A, B, C, a stored 12 gives k = 2 and becomes 11, a stored 11 becomes
            // factoryLight, and 10 stays.
            const int k = JsonAsInt(select, -1) - defaultLightCount;
            if (k < 0 || k >= static_cast<int>(movedTo.size()) || movedTo[k] == k) continue;
            document["Device"][deviceIndex]["LightInfo"]["SelectItem"] = movedTo[k] >= 0 ? defaultLightCount + movedTo[k] : factoryLight;
            // Each game is saved on its own, so one failure does not stop the rest;
            // profilesChanged is set only when a file was really written.
            if (jsonFile.Save(path, document)) profilesChanged = 1;
            else PYR_LOG_WARNING("device settings: the light of %s could not be renumbered", path.c_str());
        }
    }
}
