// The light animation editor: the steps of the chosen custom light as rows of "light_animation_name", and
// the step controls that show the selected step and rebuild it whenever one of them changes.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device_io/json_access.h"
#include "devset/brenx_device_set_wnd.h"
#include "devset/lighting_values.h"

using namespace lighting;

namespace {

// The integer a text starts with (an optional sign and digits; 0 without digits), within the int range.
int ReadInt(const CDuiString& text) {
    const long long v = std::strtoll(text.GetData(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The repeat-count edits: the edits among the children of the loop list's first entry.
std::vector<CControlUI*> RepeatEdits(CComboUI* loop) {
    std::vector<CControlUI*> edits;
    IContainerUI* first = loop ? AsContainer(loop->GetItemAt(0)) : nullptr;
    for (int i = 0; first && i < first->GetCount(); ++i)
        if (CControlUI* c = first->GetItemAt(i); std::strstr(c->GetClass(), "EditUI")) edits.push_back(c);
    return edits;
}

Json::Value NewStep() {
    Json::Value step(Json::objectValue);
    step["LEDREGMode"] = 0;
    step["red"] = 0;
    step["green"] = 153;
    step["blue"] = 255;
    step["LEDMultiColor"] = true;
    step["LEDBrightness"] = 3;
    step["LEDSpeed"] = 2;
    // The direction list starts at its first entry, which stands for false.
    step["LEDDirection"] = false;
    step["Time"] = 5000;
    step["Cyle"] = 0;
    step["CyleTime"] = 1;
    step["ActualCyle"] = 0;
    return step;
}

}  // namespace

namespace lighting {

LightStepRow* LightStepRow::Append(CListUI& steps, LPCTSTR labelStyle, LPCTSTR name) {
    auto* row = new LightStepRow();
    row->SetChildVAlign(DT_VCENTER);
    row->SetFixedHeight(30);
    if (name) row->SetName(name);
    steps.Add(row);
    row->color_ = new CButtonUI();
    row->Add(row->color_);
    row->color_->SetAttribute("style", "animaction_color_style");
    row->label_ = new CLabelUI();
    row->Add(row->label_);
    row->label_->SetAttribute("style", labelStyle);
    return row;
}

void LightStepRow::ShowColor(bool multiColor, std::uint32_t argb) {
    color_->SetBkColor(multiColor ? 0 : argb);
    color_->SetBkImage(multiColor ? color_->GetUserData().GetData() : "");
}

}  // namespace lighting

CDuiString CBrenxDeviceSetWnd::ModeText(int mode) {
    CComboUI* modes = AsCombo(Find("light_mode_combo"));
    CControlUI* entry = modes && mode >= 0 ? modes->GetItemAt(mode) : nullptr;
    return entry ? entry->GetRawText() : CDuiString();
}

void CBrenxDeviceSetWnd::AppendStepRow(CListUI& steps, const Json::Value& step, bool fromFile) {
    LightStepRow* row = LightStepRow::Append(steps, fromFile ? "animaction_name_style" : "animaction_label_text_style",
                                             fromFile ? "light_action" : nullptr);
    row->ShowColor(JsonBool(step, "LEDMultiColor"), Argb(JsonInt(step, "red"), JsonInt(step, "green"), JsonInt(step, "blue")));
    row->ModeLabel()->SetText(ModeText(JsonInt(step, "LEDREGMode")));
    row->SetUserData(RowJson(step));
}

void CBrenxDeviceSetWnd::AddLightStep() {
    CListUI* steps = AsList(Find("light_animation_name"));
    if (!steps) return;
    const Json::Value step = NewStep();
    AppendStepRow(*steps, step, false);
    steps->SelectItem(steps->GetCount() - 1, false, false);
    ShowStepValues(step);
}

void CBrenxDeviceSetWnd::DeleteLightStep() {
    CListUI* steps = AsList(Find("light_animation_name"));
    if (steps && steps->GetCurSel() >= 0 && steps->GetCurSel() < steps->GetCount()) steps->RemoveAt(steps->GetCurSel());
}

void CBrenxDeviceSetWnd::ClearLightSteps() {
    if (CListUI* steps = AsList(Find("light_animation_name"))) steps->RemoveAll();
}

void CBrenxDeviceSetWnd::ShowLightStep() {
    CListUI* steps = AsList(Find("light_animation_name"));
    CControlUI* row = steps ? steps->GetItemAt(steps->GetCurSel()) : nullptr;
    Json::Value step;
    if (row && ParseRowJson(row->GetUserData(), step)) ShowStepValues(step);
}

void CBrenxDeviceSetWnd::ShowStepValues(const Json::Value& step) {
    const int mode = JsonInt(step, "LEDREGMode");
    UpdateCustomEffectLayout(deviceKind, mode);
    // The step keeps its own colour exactly; the palette shows it as near as its grid allows.
    stepColor = Argb(JsonInt(step, "red"), JsonInt(step, "green"), JsonInt(step, "blue"));
    if (CColorPaletteUI* palette = AsPalette(Find("light_Color_Pallet"))) palette->SetSelectColor(stepColor);
    // A value a list has no entry for leaves it without one, and the step keeps the value.
    if (CComboUI* modes = AsCombo(Find("light_mode_combo"))) modes->SelectItem(mode, false, false);
    CComboUI* loop = AsCombo(Find("light_loop_combo"));
    if (loop) loop->SelectItem(JsonInt(step, "Cyle"), false, false);
    for (CControlUI* edit : RepeatEdits(loop)) edit->SetText(std::to_string(JsonInt(step, "CyleTime")).c_str());
    if (CComboUI* fx = AsCombo(Find("light_fx_combo"))) fx->SelectItem(JsonInt(step, "LEDDirection"), false, false);
    MarkOption("7color", JsonBool(step, "LEDMultiColor"));
    SetControlText("light_action_time_edit", std::to_string(JsonInt(step, "Time")).c_str());
    if (CSliderUI* s = AsSlider(Find("light_slider"))) s->SetValue(BrightnessPosition(JsonInt(step, "LEDBrightness")));
    if (CSliderUI* s = AsSlider(Find("speed_slider"))) s->SetValue(SpeedPosition(JsonInt(step, "LEDSpeed")));
}

void CBrenxDeviceSetWnd::UpdateLightStep() {
    CListUI* steps = AsList(Find("light_animation_name"));
    auto* row = steps ? dynamic_cast<LightStepRow*>(steps->GetItemAt(steps->GetCurSel())) : nullptr;
    if (!row) return;
    Json::Value stored;
    ParseRowJson(row->GetUserData(), stored);
    // A list without a current entry keeps what the step has.
    const auto entry = [&](LPCTSTR name, const char* key) {
        CComboUI* combo = AsCombo(Find(name));
        return combo && combo->GetCurSel() >= 0 ? combo->GetCurSel() : JsonInt(stored, key);
    };
    const int mode = entry("light_mode_combo", "LEDREGMode");
    UpdateCustomEffectLayout(deviceKind, mode);
    const int loop = entry("light_loop_combo", "Cyle");
    int repeat = 1;
    for (CControlUI* edit : RepeatEdits(AsCombo(Find("light_loop_combo")))) {
        const int typed = ReadInt(edit->GetText());
        repeat = std::clamp(typed, 1, 999);
        if (repeat != typed) edit->SetText(std::to_string(repeat).c_str());
    }
    CControlUI* time = Find("light_action_time_edit");
    const CSliderUI* brightness = AsSlider(Find("light_slider"));
    const CSliderUI* speed = AsSlider(Find("speed_slider"));
    const COptionUI* multi = FindOption("7color");
    const bool multiColor = multi && multi->IsSelected();
    CComboUI* fx = AsCombo(Find("light_fx_combo"));
    Json::Value step(Json::objectValue);
    step["ActualCyle"] = 0;
    step["Cyle"] = loop;
    step["CyleTime"] = repeat;
    step["red"] = Red(stepColor);
    step["green"] = Green(stepColor);
    step["blue"] = Blue(stepColor);
    step["LEDREGMode"] = mode;
    step["LEDDirection"] = fx && fx->GetCurSel() >= 0 ? fx->GetCurSel() != 0 : JsonInt(stored, "LEDDirection") != 0;
    step["LEDMultiColor"] = multiColor;
    const int storedSpeed = JsonInt(stored, "LEDSpeed"), storedBrightness = JsonInt(stored, "LEDBrightness");
    const int speedAt = speed ? speed->GetValue() : 0, brightnessAt = brightness ? brightness->GetValue() : 0;
    step["LEDSpeed"] = KeptSpeed(speedAt, storedSpeed);
    step["LEDBrightness"] = KeptBrightness(brightnessAt, storedBrightness);
    // The players wait "Time" ms (unsigned) on a step: 0 or no number would pass it on every tick, a
    // negative time never.
    step["Time"] = std::max(1, time ? ReadInt(time->GetText()) : 1);
    row->ShowColor(multiColor, stepColor);
    row->ModeLabel()->SetText(ModeText(mode));
    row->SetUserData(RowJson(step));
}
