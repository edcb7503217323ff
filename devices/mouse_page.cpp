// The mouse's settings page: the key list and tooltips, the DPI stages, report rate and Windows pointer
// options, and the few services of the page that the device threads use (vendor events, device info).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "device_io/main_messages.h"
#include "device_io/input_injector.h"
#include "device_io/json_access.h"
#include "device_io/text_utils.h"
#include "devices/assignment_codes.h"
#include "devices/korvane_mouse_device.h"
#include "devices/list_controls.h"
#include "devices/macro_image.h"
#include "devices/picture_controls.h"

namespace {

// The position in each caption table is the key number, so inserting or moving an entry renames
// every key after it. The bounds in CaptionId repeat the table lengths by hand and must follow
// them.
const char* const kCaptions1210[] = {
    "mouse_key_left", "mouse_key_right", "mouse_key_middle", "mouse_key_forward", "mouse_key_back",
    "mouse_key_DPI_add", "mouse_key_DPI_sub", "mouse_key_DPI_loop", "Lightning_Manager", "keyboard_key_GM",
    "keyboard_key_LCtrl", "keyboard_key_LWin", "keyboard_key_Browaer Home", "mouse_key_DPI_loop",
    "mouse_key_DPI_sub", "light_switch_text"};
const char* const kCaptions1310[] = {
    "mouse_key_left", "mouse_key_right", "mouse_key_middle", "mouse_key_DPI_add", "mouse_key_DPI_sub",
    "mouse_key_DPI_loop", "Lightning_Manager", "mouse_key_M8_key", "mouse_key_forward_right",
    "mouse_key_back_right", "mouse_key_DPI_sub", "mouse_key_DPI_add", "mouse_key_side_1", "mouse_key_side_2",
    "mouse_key_side_3", "mouse_key_side_4", "mouse_key_side_5", "mouse_key_side_6", "mouse_key_side_7",
    "mouse_key_side_8", "mouse_key_side_9"};
// This table must stay the same length as kCaptions1310, because CaptionId binds one reference to
// either of them, which needs equal array types.
const char* const kCaptionsOther[] = {
    "mouse_key_left", "mouse_key_right", "mouse_key_middle", "mouse_key_forward", "mouse_key_back",
    "mouse_key_DPI_add", "mouse_key_DPI_sub", "mouse_key_DPI_loop", "Lightning_Manager", "mouse_key_M8_key",
    "mouse_key_forward_right", "mouse_key_back_right", "keyboard_key_Browaer Home", "mouse_key_DPI_sub",
    "mouse_key_DPI_add", "keyboard_key_Num 1", "keyboard_key_Num 2", "keyboard_key_Num 3", "keyboard_key_Num 4",
    "keyboard_key_Num 5", "keyboard_key_Num 6"};
const char* const kGeneralNumberIds[] = {"keyboard_key_Num 1", "keyboard_key_Num 2", "keyboard_key_Num 3",
                                         "keyboard_key_Num 4", "keyboard_key_Num 5", "keyboard_key_Num 6"};
const char* const kOwnNumberIds1310[] = {"mouse_key_num_1", "mouse_key_num_2", "mouse_key_num_3",
                                         "mouse_key_num_4", "mouse_key_num_5", "mouse_key_num_6"};

// The profile file stores a position in this list, so reordering it changes what saved choices are
// shown as.
const char* const kSelectableFunctions[29] = {
    "mouse_key_forward", "mouse_key_back", "keyboard_key_LCtrl", "keyboard_key_LWin", "web_text", "attack_text",
    "sniper_text", "light_switch_text", "mouse_key_DPI_loop", "mouse_key_DPI_add", "mouse_key_DPI_sub",
    "mode_switch_text", "media_play", "media_mute", "media_prev", "media_next", "media_stop", "media_text",
    "media_vol_add", "media_vol_sub", "Report_Rate_SW_text", "Boss_Key_text", "custem_copy", "custem_paste",
    "keyboard_key_Page Up", "keyboard_key_Page Down", "media_mypc", "media_calc", "Close_Window_text"};
// One default for each of keys 13, 14 and 15, as positions in kSelectableFunctions: 10 is
// mouse_key_DPI_sub, 9 is mouse_key_DPI_add and 7 is light_switch_text.
constexpr int kSelectableDefaults[3] = {10, 9, 7};

// Gives nullptr for a key outside the product's table; Translate turns that into an empty string,
// so callers can pass the result straight on.
const char* CaptionId(USHORT pid, int key) {
    if (pid == 0x1210 || pid == 0x1204)
        return key >= 0 && key < 16 ? kCaptions1210[key] : nullptr;
    const auto& t = pid == 0x1310 ? kCaptions1310 : kCaptionsOther;
    return key >= 0 && key < 21 ? t[key] : nullptr;
}

// The name is appended directly to the folder with no separator between them, so the folder string
// has to end with one.
std::string UserFile(const std::string& name) {
    return std::string(CKorvaneUSBDevice::GetUserDataFolder().GetData()) + name;
}

}  // namespace

// Looks a text up by writing the id into the "text_test" label and reading back what the label
// then holds. Each call overwrites that label, so the result is returned as a string of its own.
// Without the label the id itself is returned.
CDuiString CKorvaneMouseDevice::Translate(const char* id) {
    if (!id) return CDuiString();
    auto* label = Sub<CControlUI>("text_test");
    if (!label) return CDuiString(id);
    label->SetText(id);
    return label->GetText();
}

CDuiString CKorvaneMouseDevice::GetKeyToolTipTitle(int key) const {
    CDeviceKeyButtonUI* c = GetKeyControl(key);
    return c ? c->GetUserToolTitle() : CDuiString();
}

// ---------------------------------------------------------------------------------------------
void CKorvaneMouseDevice::RefreshKeyAssignmentList() {
    if (auto* list = Sub<CListUI>("device_setkeyinfo_list")) list->RemoveAll();
    // k refers into this copy, so a change to keyList while the loop runs cannot leave it
    // dangling.
    const std::vector<KeyListEntry> keys = keyList;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const KeyListEntry& k = keys[i];
        CDuiString text;
        bool has = true;
        switch (k.type) {
        case 0x00:
        case 0x20: {
            int row = -1;
            // The first table row matching both data bytes wins, and it is tried before the
            // all-zero test, so a zero pair that had a row of its own would show that row's name.
            for (int r = 0; r < kKeyAssignCount && row < 0; ++r)
                if (KeyAssignTable[r].b2 == k.data1 && KeyAssignTable[r].b3 == k.data2) row = r;
            if (row >= 0) {
                text = Translate(KeyAssignTable[row].name);
            } else if (k.data1 == 0 && k.data2 == 0) {
                text = Translate(assign::kNothingName);
            } else {
                // A combination names every modifier it holds, as the keyboard's captions do.
                std::string joined;
                // Reached when the pair has no table row and is not all zero. Names are joined
                // with "+", so two names A and B give "A+B"; if no text comes out, the key is
                // skipped.
                for (const char* name : assign::KeyCombinationNames({k.type, k.data1, k.data2})) {
                    if (!joined.empty()) joined += "+";
                    joined += Translate(name).GetData();
                }
                text = joined.c_str();
            }
            has = !text.IsEmpty();
            break;
        }
        case 0x70:
        case 0x71:
            // data1 is a position in macroNames. An assignment that points past the loaded names
            // is skipped instead of read out of range.
            has = k.data1 < macroNames.size();
            if (has) text = macroNames[k.data1];
            break;
        case 0x15: case 0x21: case 0x50: case 0x60: case 0xB0: case 0xC0: has = false; break;
        case 0x10: case 0x11: case 0x12: case 0x13: case 0x14: case 0x16: case 0x22: case 0x23: case 0x30:
        case 0x40: case 0xA0: {
            const char* id = assign::AssignmentName({k.type, k.data1, k.data2});
            has = id != nullptr;
            if (has) text = Translate(id);
            break;
        }
        default: {
            // For type bytes not listed above, just keys 13 to 15 have a selectable function; any
            // other key is skipped.
            has = i >= 13 && i <= 15;
            if (!has) break;
            int values[3] = {0, 0, 0};
            // The choices are read only if the config file loads. profileName becomes part of a
            // path, so it has to pass IsSafeFileToken first.
            if (!CJsonFile::Load(UserFile("brenx_gm_7604.config")).isNull() && IsSafeFileToken(profileName.GetData())) {
                const Json::Value root = CJsonFile::Load(UserFile(std::string(profileName.GetData()) + ".json"));
                const char* listName = Pid() == 0x1193 ? "KeyValueList"
                                       : Pid() == 0x1210 ? "KeyValueList1"
                                       : Pid() == 0x1204 ? "KeyValueList2"
                                                         : nullptr;
                if (root.isObject()) {
                    for (Json::ArrayIndex j = 0; j < 3; ++j) {
                        const Json::Value& value = JsonMember(JsonAt(JsonArray(root, listName), j), "value");
                        if (value.isInt()) values[j] = JsonAsInt(value);
                        // A missing, non-integer or zero entry takes the default. A stored 0 for
                        // key 14, for example, becomes 9 and shows mouse_key_DPI_add, so position
                        // 0 cannot be chosen through the file.
                        if (values[j] == 0) values[j] = kSelectableDefaults[j];
                    }
                }
            }
            const int v = values[i - 13];
            // A value outside the list has no name: such a key shows the first function.
            text = Translate(kSelectableFunctions[v >= 0 && v < 29 ? v : 0]);
            break;
        }
        }
        if (has) SetKeyAssignmentText(static_cast<int>(i), text);
    }
    UpdateLogoToolTip();
}

// Writes one key's title and assignment to its button, then copies both to row k of the list. The
// button is updated even when the list is absent; a key without a button is ignored.
void CKorvaneMouseDevice::SetKeyAssignmentText(int k, const CDuiString& assignment) {
    CDeviceKeyButtonUI* control = GetKeyControl(k);
    if (!control) return;
    CDuiString text = assignment;
    // On this product keys 12 to 20 are the side keys, and a number assigned to one gets the
    // product's own caption. The match compares translated texts, so it works in whatever language
    // Translate returns.
    if (Pid() == 0x1310 && k >= 12 && k <= 20)
        for (int j = 0; j < 6; ++j)
            if (Translate(kGeneralNumberIds[j]) == text) {
                text = Translate(kOwnNumberIds1310[j]);
                break;
            }
    control->SetUserToolTitle(Translate(CaptionId(Pid(), k)));
    control->SetUserToolText(text);
    auto* list = Sub<CListUI>("device_setkeyinfo_list");
    // Rows are added below until row k exists, which keeps row number and key number equal even
    // when earlier keys were skipped. Removing the padding would put captions on the wrong rows.
    if (!list) return;
    while (list->GetCount() < k + 1) list->Add(NewKeyInfoRow());
    auto* row = static_cast<CContainerUI*>(list->GetItemAt(k));
    if (!row || row->GetCount() < 2) return;
    row->GetItemAt(0)->SetText(control->GetUserToolTitle());
    row->GetItemAt(1)->SetText(control->GetUserToolText());
    // The key's own flag: a page that is not on view when the list is filled still lists its keys.
    row->SetVisible(control->IsSelfVisible());
}

// On 0x1310 the title carries the light heading and the body begins empty; on other products the
// title is "Logo" and the heading becomes the first body line.
void CKorvaneMouseDevice::UpdateLogoToolTip() {
    if (!logoControl) return;
    logoControl->SetUserToolTitle("Logo");
    CDuiString t = Translate("Light_Set");
    if (Pid() == 0x1310) {
        logoControl->SetUserToolTitle(t);
        t = "";
    } else {
        t += "\n";
    }
    t += Translate("Overall_Light_Set");
    // Values 0 to 8 pick a built-in effect, whose name is an id to translate; from 9 on they pick
    // a custom effect, whose name is shown as it is. A value of 11 gives customLightNames[2]. A
    // value beyond either list adds no name.
    const BYTE s = lightRecord[1];
    if (s < 9 && s < builtInLightNames.size()) t += Translate(builtInLightNames[s].GetData());
    else if (s >= 9 && static_cast<std::size_t>(s - 9) < customLightNames.size()) t += customLightNames[s - 9];
    logoControl->SetUserToolText(t);
}

// ---------------------------------------------------------------------------------------------
void CKorvaneMouseDevice::SetDpiStageEnabled(int a, int on) {
    if (filterDriverMode) {
        // Calls for stages 0 to 2 are ignored here, which keeps at least the first three stages
        // out of reach of switching off.
        if (a < 3) return;
        for (int i = 0; i < kMouseStageCount; ++i) {
            auto* layout = Sub<CControlUI>("DPI_layout_", i);
            if (!layout) return;
            auto* check = Sub<COptionUI>("DPI_enable_check_", i);
            if (!check) return;
            // Stages below a go on, stages above it go off, and a follows the request. With a = 4
            // and on = 0, stages 0 to 3 are on and 4 and higher are off.
            const bool v = i < a ? true : i == a ? on != 0 : false;
            layout->SetEnabled(v);
            // Passing false sets the state without raising the option's change notification, so
            // updating the page from code is not taken for a user's click.
            check->Selected(v, false);
            if (static_cast<std::size_t>(i) < dpiStages.size()) dpiStages[i].enabled = v ? 1 : 0;
        }
        return;
    }
    auto* layout = Sub<CControlUI>("DPI_layout_", a);
    if (!layout) return;
    auto* check = Sub<COptionUI>("DPI_enable_check_", a);
    if (!check) return;
    layout->SetEnabled(on != 0);
    check->Selected(on != 0, false);
    // Switching a stage on lifts the lock that an earlier switch-off may have put on the single
    // remaining check.
    if (on) {
        for (int i = 0; i < kMouseStageCount; ++i)
            if (auto* c = Sub<COptionUI>("DPI_enable_check_", i); c && !c->IsEnabled()) c->SetEnabled(true);
        return;
    }
    // Counted after the check of stage a has been cleared, so the total already reflects this
    // switch-off. last is valid whenever the count is not zero.
    COptionUI* last = nullptr;
    int selected = 0;
    for (int i = 0; i < kMouseStageCount; ++i)
        if (auto* c = Sub<COptionUI>("DPI_enable_check_", i); c && c->IsSelected()) {
            ++selected;
            last = c;
        }
    // The last active stage cannot be switched off.
    if (selected == 1) last->SetEnabled(false);
}

// Moves a stage's slider, shows the resulting DPI in its edit field and, in filter driver mode
// with applyScale set, queues a matching pointer scale. Without the slider or the edit field it
// stops there, before the scale and the images.
void CKorvaneMouseDevice::SetDpiStageValue(int a, int v, bool applyScale) {
    auto* slider = Sub<CSliderUI>("DPI_slider_", a);
    if (!slider) return;
    // std::clamp is undefined when the upper bound is below the lower one; the inner max rules
    // that out for a slider with reversed limits.
    const int c = std::clamp(v, slider->GetMinValue(), std::max(slider->GetMinValue(), slider->GetMaxValue()));
    slider->SetValue(c);
    auto* edit = Sub<CControlUI>("DPI_edit_", a);
    if (!edit) return;
    // In filter driver mode the DPI is linear in the slider position, with step and base taken
    // from the device info block; the base is 16 bits, low byte first. Otherwise position 3 means
    // 3 * 200 + 200 = 800.
    const int step = deviceInfo[11];
    const int base = deviceInfo[14] | deviceInfo[15] << 8;
    const int dpi = filterDriverMode ? step * c + base : v * 200 + 200;
    edit->SetText(std::to_string(dpi).c_str());
    const int active = profile.GetActiveStage();
    if (filterDriverMode && applyScale) {
        // Above position 20 the scale is the wanted DPI divided by 4200, otherwise 1.0. With a
        // step and base of 200, position 20 is 4200 DPI and gives 1.0, while position 30 is 6200
        // DPI and gives about 1.48. On 0x1210 and 0x1204 the larger scale is sent for the active
        // stage only.
        const double d = step * v + base;
        const USHORT pid = Pid();
        double scale = 0;  // none
        if (pid == 0x1210 || pid == 0x1204) {
            if (v > 20 && a == active) scale = d / 4200.0;
            else if (v <= 20) scale = 1.0;
        } else if (pid == 0x1193) {
            scale = v > 20 ? d / 4200.0 : 1.0;
        }
        // Zero marks products and cases that send nothing. The lambda takes the scale by value, so
        // the queued call does not depend on this function's locals.
        if (scale != 0)
            QueueDriverCalls("", [scale](CSensorRegisterPort&, CInputInjector& in) { return in.WriteScale(scale); });
    }
    // Only stage a is repainted, so after a change of active stage the method has to run for both
    // the old and the new one, or two sliders look active.
    if (a == active) {
        slider->SetForeImage("common/SliderBar_BK3.png");
        slider->SetThumbImage("common/SliderBar2_Thumb.png");
        slider->SetThumbHotImage("common/SliderBar2_Thumb.png");
        slider->SetThumbPushedImage("common/SliderBar2_Thumb.png");
    } else {
        slider->SetForeImage("common/SliderBar_BK1.png");
        slider->SetThumbImage("common/SliderBar1_Thumb.png");
        slider->SetThumbHotImage("common/SliderBar1_Thumb.png");
        slider->SetThumbPushedImage("common/SliderBar1_Thumb.png");
    }
}

int CKorvaneMouseDevice::GetDpiSliderValue(int stage) {
    auto* s = Sub<CSliderUI>("DPI_slider_", stage);
    return s ? s->GetValue() : 0;
}

// Parsing stops at the first character that is not part of the number, so "1600 dpi" reads as
// 1600.
int CKorvaneMouseDevice::GetDpiEditValue(int stage) {
    auto* e = Sub<CControlUI>("DPI_edit_", stage);
    if (!e) return 0;
    const std::string t = e->GetText().GetData();
    // A number beyond int is held at its edge (atoi's overflow is undefined); no number reads as 0.
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    if (end == t.c_str()) return 0;
    return static_cast<int>(std::clamp<long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

void CKorvaneMouseDevice::SetDpiButtonColor(int stage, DWORD argb) {
    if (auto* b = Sub<CControlUI>("dpi_btn_", stage)) b->SetBkColor(argb);
}

// The return value of 1 means the request was queued; it says nothing about whether the write
// succeeded.
int CKorvaneMouseDevice::SetStageColorIndex(int stage, int index) {
    QueueDriverCalls("", [stage, index](CSensorRegisterPort& port, CInputInjector&) {
        return port.SetLevelHighNibble(stage, index);
    });
    return 1;
}

// An index outside 0 to 4 falls back to 0, and option 4 becomes 3 on 0x1253 and 0x1288 while
// wireless. The loop then clears every other option, leaving one selected.
void CKorvaneMouseDevice::SetPollingRateOption(int i) {
    if (i > 4 || i < 0) i = 0;
    if ((Pid() == 0x1253 || Pid() == 0x1288) && IsWireless() && i == 4) i = 3;
    for (int k = 0; k < 5; ++k)
        if (auto* o = Sub<COptionUI>("polling_rate_option_", k)) o->Selected(k == i, false);
}

int CKorvaneMouseDevice::GetPollingRateOption() {
    for (int k = 0; k < 5; ++k)
        if (auto* o = Sub<COptionUI>("polling_rate_option_", k); o && o->IsSelected()) return k;
    return 0;
}

// Visibility and selection are separate: GetPollingRateOption does not look at visibility, so
// hiding the selected option still leaves it as the answer.
void CKorvaneMouseDevice::SetPollingOptionVisible(int i, int show) {
    if (i < 0 || i > 4) return;
    if (auto* o = Sub<CControlUI>("polling_rate_option_", i)) o->SetVisible(show != 0);
}

// This and the following pointer, scroll and double-click methods work on the page's controls. A
// setter does nothing when its control is missing and a getter returns 0, which a caller cannot
// tell from a real 0.
void CKorvaneMouseDevice::SetPointerSpeed(int value) {
    if (auto* s = Sub<CSliderUI>("pointer_speed_slider")) s->SetValue(value);
}
int CKorvaneMouseDevice::GetPointerSpeed() {
    auto* s = Sub<CSliderUI>("pointer_speed_slider");
    return s ? s->GetValue() : 0;
}
void CKorvaneMouseDevice::SetPointerPrecision(int on) {
    if (auto* o = Sub<COptionUI>("pointer_precision_check")) o->Selected(on != 0, false);
}
int CKorvaneMouseDevice::IsPointerPrecisionChecked() {
    auto* o = Sub<COptionUI>("pointer_precision_check");
    return o && o->IsSelected() ? 1 : 0;
}
void CKorvaneMouseDevice::SetScrollSettings(int page, int lines) {
    auto* o = Sub<COptionUI>("scrolls_page_check");
    auto* s = Sub<CSliderUI>("scroll_speed_slider");
    // Both controls are required before either is changed, so the page cannot show a new scroll
    // mode beside an old line count.
    if (!o || !s) return;
    o->Selected(page != 0, false);
    s->SetValue(lines);
}
int CKorvaneMouseDevice::IsScrollPageChecked() {
    auto* o = Sub<COptionUI>("scrolls_page_check");
    return o && o->IsSelected() ? 1 : 0;
}
int CKorvaneMouseDevice::GetScrollSpeed() {
    auto* s = Sub<CSliderUI>("scroll_speed_slider");
    return s ? s->GetValue() : 0;
}
void CKorvaneMouseDevice::SetDoubleClickSpeed(int value) {
    if (auto* s = Sub<CSliderUI>("double_click_slider")) s->SetValue(value);
}
int CKorvaneMouseDevice::GetDoubleClickSpeed() {
    auto* s = Sub<CSliderUI>("double_click_slider");
    return s ? s->GetValue() : 0;
}
int CKorvaneMouseDevice::GetDoubleClickMax() {
    auto* s = Sub<CSliderUI>("double_click_slider");
    return s ? s->GetMaxValue() : 0;
}

// An index outside the tabs shows page 0. The options of the other pages are then cleared, but the
// option of the shown page is not selected here; it keeps its present state.
void CKorvaneMouseDevice::SelectSettingsPage(int i) {
    auto* tabs = Sub<CTabLayoutUI>("mouse_device_seting_layout");
    if (!tabs) return;
    if (i < 0 || i >= tabs->GetCount()) i = 0;
    tabs->SelectItem(i);
    auto* options = Sub<CContainerUI>("mouse_option_layout");
    if (!options) return;
    const std::string keep = "mouse_device_seting_option_" + std::to_string(i);
    for (int k = 0; k < options->GetCount(); ++k) {
        CControlUI* c = options->GetItemAt(k);
        // The class name test has to come before the cast, since the layout may hold controls of
        // other kinds.
        if (c && std::strcmp(c->GetClass(), "OptionUI") == 0 && !StrEqNoCase(c->GetName().GetData(), keep.c_str()))
            static_cast<COptionUI*>(c)->Selected(false, false);
    }
}

// ---------------------------------------------------------------------------------------------
int CKorvaneMouseDevice::DpiToSensorCode(int i) {
    if (i < 0) return 0;
    const int d = i > 35 ? 7200 : i * 200 + 200;
    if (d < 400) return 0;
    if (d < 600) return 1;
    if (d < 608) return 2;
    // Rounds to the nearest code within a range of even width; an exact half goes down. Position 5
    // is 1200 DPI: 592 above 608 is 15 widths of 38 with 22 left, more than 19, so the code is 2 +
    // 15 + 1 = 18. Position 35, 7200 DPI, gives 96.
    auto step = [](int from, int width, int first, int dpi) {
        const int q = (dpi - from) / width, r = (dpi - from) % width;
        return first + q + (r > width / 2 ? 1 : 0);
    };
    if (d < 2432) return step(608, 38, 2, d);
    if (d < 4864) return step(2432, 76, 50, d);
    return step(4864, 152, 81, d);
}

// Splits a vendor event into a profile number and, for some events, a new value for
// lastSettingsBlock[12], then tells the main window. Outside onboard profile mode the profile is
// reported as 0.
void CKorvaneMouseDevice::OnVendorInputEvent(std::uint16_t code) {
    if (!commandChannel.IsOpen()) return;
    const BYTE hi = static_cast<BYTE>(code >> 8), lo = static_cast<BYTE>(code & 0xFF);
    const USHORT pid = Pid();
    int profileIndex = 0;
    if (pid == 0x1253 || pid == 0x1288) {
        // On these two products the low byte holds both values: with onboard profiles, 0x1132
        // means profile 2 and stores 3 in the settings block, while 0x1032 carries the profile
        // alone.
        if (hi != 0x10 && hi != 0x11) return;
        profileIndex = onboardProfileMode ? (lo & 0x0F) : 0;
        // A slot outside the device's ten is not a game mode: the event is dropped.
        if (profileIndex > 9) return;
        if (hi == 0x11) lastSettingsBlock[12] = static_cast<BYTE>((lo >> 4) & 0x0F);
    } else {
        // Elsewhere the high byte holds a marker bit, a three-bit kind and the profile. 0xA305 has
        // the marker, kind 2 and profile 3, and stores 5; a low byte with its top bit set is not
        // stored.
        if (!(hi & 0x80)) return;
        profileIndex = onboardProfileMode ? (hi & 0x0F) : 0;
        if (profileIndex > 9) return;
        if (((hi >> 4) & 7) == 2 && !(lo & 0x80)) lastSettingsBlock[12] = static_cast<BYTE>(lo & 0x7F);
    }
    // The new state is stored before the message goes out, so the window's handler finds it in
    // place. SendMessage returns only after the handler has finished, so a calling thread must not
    // hold a lock that the handler needs.
    reportedProfile = static_cast<BYTE>(profileIndex);
    SetLightSettingsRead(1);
    if (mainWindow) SendMessage(mainWindow, UWM_DEVICE_GAMEMODE_CHANGED_MSG, static_cast<WPARAM>(profileIndex), onboardProfileMode);
}

// Every begin ends with the end command, also when the read fails.
DeviceInfoBlock CKorvaneMouseDevice::RefreshDeviceInfo() {
    RunHere(DeviceInfoStep());
    return deviceInfo;
}

// Splits the refresh in two: the first function talks to the device and fills a private block, the
// second publishes that block in deviceInfo. The block is shared because both functions outlive
// this call. They also refer to this object and its channel, which must therefore outlast the
// step.
DeviceStep CKorvaneMouseDevice::DeviceInfoStep() {
    // Starting from the current contents means that bytes the read does not fill keep their
    // earlier values.
    auto info = std::make_shared<DeviceInfoBlock>(deviceInfo);
    CDeviceCommandChannel& ch = commandChannel;
    return {[&ch, info] {
                if (!ch.IsOpen()) return 0;
                ch.BeginSession();
                const int r = ch.ReadDeviceInfo(info->data());
                ch.EndSession(1);
                return r;
            },
            [this, info] {
                deviceInfo = *info;
                if (Pid() == 0x1253 || Pid() == 0x1288) SaveTwentyFourGLight((*info)[7]);
            }};
}

int CKorvaneMouseDevice::MacrosFitDeviceMemory(const std::vector<int>& numbers) {
    // With the channel closed, the check uses byte 6 of the device info block as it was last
    // stored.
    if (commandChannel.IsOpen()) {
        commandChannel.SendCommand1C();
        commandChannel.ReadDeviceInfo(deviceInfo.data());
    }
    return macro_image::FitsDeviceMemory(numbers, GetUserDataFolder().GetData(), deviceInfo[6]);
}

std::vector<MacroEvent> CKorvaneMouseDevice::LoadMacroEvents(int number) {
    const Json::Value index = CJsonFile::Load(UserFile(macro_image::kMacroIndexFile));
    if (index.isNull()) return {};
    std::vector<MacroEvent> events = macro_image::LoadMacroEvents(index, number, GetUserDataFolder().GetData());
    // The events beyond the first 65535 are dropped.
    if (events.size() > 0xFFFF) events.resize(0xFFFF);  // the count is 16 bits
    return events;
}

// Maps a recorded macro event to a key code, with 0 for no match. Type 1 is looked up among the
// mouse actions, types 9 and 10 among the recordable keys.
std::uint16_t CKorvaneMouseDevice::MacroEventToKeyCode(std::uint16_t type, BYTE b) {
    if (type == 1) {
        for (int r = 0; r < 6 && r < kMouseActionCount; ++r)
            if (MouseActionTable[r].b2 == b) return MouseActionTable[r].first;
        // 0x10 and 8 stand for themselves when none of the first six action rows has them.
        return b == 0x10 ? 0x10 : b == 8 ? 8 : 0;
    }
    if (type == 9 || type == 10) {
        for (int r = 0; r < kRecordableKeyCount; ++r) {
            // Type 9 is compared with a row's b2 and type 10 with its b3. The first matching row
            // decides, so the table order matters where a byte occurs twice.
            const BYTE v = type == 9 ? KeyAssignTable[r].b2 : KeyAssignTable[r].b3;
            if (v == b) return static_cast<std::uint16_t>(VirtualKeyToKeyCode(KeyAssignTable[r].first & 0xFF));
        }
    }
    return 0;
}
