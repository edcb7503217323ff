/*
 * Converts between stored light levels and slider positions, and builds the list rows that carry a
 * light. Two ascending position tables drive all conversions: a level indexes its table, a moved
 * slider snaps up to a table entry, and only an exact entry turns back into its level. So a slider
 * must be snapped before its level is read. Lights travel as JSON text in a row's user data,
 * written by RowJson and read by ParseRowJson.
 */
#include "devset/lighting_values.h"

#include <json/reader.h>

#include <memory>

#include "device_io/json_file.h"

namespace lighting {

namespace {

constexpr int kBrightnessPositions[] = {7, 14, 22, 29};
constexpr int kSpeedPositions[] = {9, 19, 29};
constexpr int kTopBrightness = 4;

template <std::size_t N>
int PositionOf(const int (&positions)[N], int level) {
    // A level outside the table, such as -1 or 9, shows at the lowest position.
    return level >= 0 && level < static_cast<int>(N) ? positions[level] : positions[0];
}

template <std::size_t N>
int LevelOf(const int (&positions)[N], int position) {
    // Starts at 1 because level 0 is also the answer for no match.
    for (int level = 1; level < static_cast<int>(N); ++level)
        if (positions[level] == position) return level;
    return 0;
}

template <std::size_t N>
int Snap(const int (&positions)[N], int position) {
    // Needs ascending positions: brightness 15 passes 7 and 14 and stops at 22.
    for (const int p : positions)
        if (position <= p) return p;
    return position;
}

bool IsOneOf(const CDuiString& name, std::initializer_list<LPCTSTR> names) {
    for (LPCTSTR n : names)
        if (StrEqNoCase(name.GetData(), n)) return true;
    return false;
}

}  // namespace

// Level 4, the brightest a device takes (factory profiles hold it), is at the brightest position, not the dimmest.
int BrightnessPosition(int level) { return level == kTopBrightness ? kBrightnessPositions[3] : PositionOf(kBrightnessPositions, level); }
int SpeedPosition(int level) { return PositionOf(kSpeedPositions, level); }
// The bright end saves level 3; a stored 4 (factory profiles hold it) stays only while its slider is left
// there (KeptBrightness).
int BrightnessLevel(int position) { return LevelOf(kBrightnessPositions, position); }
int SpeedLevel(int position) { return LevelOf(kSpeedPositions, position); }
int SnapBrightness(int position) { return Snap(kBrightnessPositions, position); }
int SnapSpeed(int position) { return Snap(kSpeedPositions, position); }

int KeptBrightness(int position, int stored) {
    // The range test matters: a stored 9 also shows at 7, and without the test an untouched slider
    // would give 9 back.
    return stored >= 0 && stored <= 4 && position == BrightnessPosition(stored) ? stored : BrightnessLevel(position);
}
int KeptSpeed(int position, int stored) {
    return stored >= 0 && stored <= 2 && position == SpeedPosition(stored) ? stored : SpeedLevel(position);
}

bool IsBrightnessSlider(const CDuiString& name) {
    return IsOneOf(name, {"light_slider", "default_light_slider", "area_light_slider"});
}
bool IsSpeedSlider(const CDuiString& name) { return IsOneOf(name, {"speed_slider", "default_speed_slider", "area_speed_slider"}); }

bool ParseRowJson(const CDuiString& text, Json::Value& out) {
    if (text.IsEmpty()) return false;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    const std::string& s = text.str();
    return reader->parse(s.data(), s.data() + s.size(), &out, nullptr);
}

CDuiString RowJson(const Json::Value& value) { return CDuiString(CJsonFile::StyledText(value)); }

CListContainerElementUI* AddLightRow(CListUI& list, const char* prefix, const char* style, const std::string& text, int width) {
    // The list owns the row once it is added; the returned pointer is valid only until the row is
    // removed.
    auto* row = new CListContainerElementUI();
    row->SetChildVAlign(DT_VCENTER);
    row->SetFixedHeight(30);
    if (width > 0) row->SetFixedWidth(width);
    list.Add(row);
    auto* check = new CCheckBoxUI();
    // Counted after the row was added, so the first row's check box ends in 0.
    check->SetName((prefix + std::to_string(list.GetCount() - 1)).c_str());
    row->Add(check);
    check->SetAttribute("style", style);
    check->SetResourceText(false);
    check->SetText(text.c_str());
    check->SetTextColor(0xFFFFFFFF);
    return row;
}

}  // namespace lighting
