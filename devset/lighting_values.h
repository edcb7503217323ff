// What the lighting page, its custom light library and its step editor share: the slider positions of the
// light levels, colour packing, the JSON text rows keep as their user data, and typed control lookups.
#pragma once

#include <json/value.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/duilib/UIlib.h"

namespace lighting {

// Brightness levels 0 to 3 sit at slider positions 7, 14, 22 and 29 (level 4 shows at 29 too, and 29 gives
// level 4, the brightest); speed levels 0 to 2 at 9, 19 and 29.
int BrightnessPosition(int level);
int SpeedPosition(int level);
// Only exactly those positions give their level back; any other position is level 0.
int BrightnessLevel(int position);
int SpeedLevel(int position);
// A moved slider goes up to the next level's position; positions above 29 stay.
int SnapBrightness(int position);
int SnapSpeed(int position);

// The level a slider stands for, given the level it was set from: a slider still at that level's position
// keeps it, also a level the sliders cannot show that a device still takes (brightness 4).
int KeptBrightness(int position, int stored);
int KeptSpeed(int position, int stored);

// The two step sliders and the built-in and area sliders of each kind.
bool IsBrightnessSlider(const CDuiString& name);
bool IsSpeedSlider(const CDuiString& name);

// A stored colour channel: 0 to 255, whatever the file holds.
inline int Channel(int value) { return std::clamp(value, 0, 255); }
inline std::uint32_t Argb(int red, int green, int blue) {
    return 0xFF000000u | static_cast<std::uint32_t>(Channel(red)) << 16 | static_cast<std::uint32_t>(Channel(green)) << 8 |
           static_cast<std::uint32_t>(Channel(blue));
}
inline int Red(std::uint32_t argb) { return static_cast<int>(argb >> 16 & 0xFF); }
inline int Green(std::uint32_t argb) { return static_cast<int>(argb >> 8 & 0xFF); }
inline int Blue(std::uint32_t argb) { return static_cast<int>(argb & 0xFF); }

// The JSON text a row keeps as its user data; false for empty text or text that does not parse.
bool ParseRowJson(const CDuiString& text, Json::Value& out);
CDuiString RowJson(const Json::Value& value);

// Controls of a kind by name; nullptr when the skin has none of that kind.
template <class T>
T* As(CControlUI* c, LPCTSTR kind) {
    return c ? static_cast<T*>(c->GetInterface(kind)) : nullptr;
}
inline CListUI* AsList(CControlUI* c) { return As<CListUI>(c, DUI_CTR_LIST); }
inline CComboUI* AsCombo(CControlUI* c) { return As<CComboUI>(c, DUI_CTR_COMBO); }
inline CSliderUI* AsSlider(CControlUI* c) { return As<CSliderUI>(c, DUI_CTR_SLIDER); }
inline COptionUI* AsOption(CControlUI* c) { return As<COptionUI>(c, DUI_CTR_OPTION); }
inline CColorPaletteUI* AsPalette(CControlUI* c) { return As<CColorPaletteUI>(c, DUI_CTR_COLORPALETTE); }
inline IContainerUI* AsContainer(CControlUI* c) { return As<IContainerUI>(c, "IContainer"); }

// The check box that is the only child of a row of a light list.
inline COptionUI* RowCheck(CControlUI* row) {
    IContainerUI* container = AsContainer(row);
    return container ? AsOption(container->GetItemAt(0)) : nullptr;
}
inline bool IsRowChecked(CControlUI* row) {
    COptionUI* check = RowCheck(row);
    return check && check->IsSelected();
}

// A row appended to a light list (children centred vertically, 30 high, width 0 for no fixed width) with
// its check box named prefix + its position, in style, showing text as it is.
CListContainerElementUI* AddLightRow(CListUI& list, const char* prefix, const char* style, const std::string& text, int width);

// One row of the step list "light_animation_name": a colour button and the label of the step's mode. The
// row's user data, the styled JSON of its step, is the only storage of the step.
class LightStepRow : public CListContainerElementUI {
public:
    // Appended to steps with its two children, the label in labelStyle; name may be null.
    static LightStepRow* Append(CListUI& steps, LPCTSTR labelStyle, LPCTSTR name);
    CButtonUI* ColorButton() const { return color_; }
    CLabelUI* ModeLabel() const { return label_; }
    // A multicolour step shows the button's own image (its user data, from its style); another its colour.
    void ShowColor(bool multiColor, std::uint32_t argb);

private:
    CButtonUI* color_ = nullptr;
    CLabelUI* label_ = nullptr;
};

}  // namespace lighting
