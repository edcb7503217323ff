// The colour option file "color_option_info.config": the swatch colours and the selected swatch of every
// row of colour swatches in the lighting editors, kept across runs. Each window owns some sections of
// {"coloroptioninfo": {...}} (its rows, each an array of {"color": 8 hex digits of ARGB} and its
// "<section>_selectitem"); a window re-reads the file before it writes and replaces its own sections only.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/duilib/UIlib.h"

namespace color_options {

// One row of swatches: its section of the file, and its swatch options, named prefix + number, 0 to count - 1.
struct SwatchRow {
    const char* section;
    const char* prefix;
    int count;
};

// The device settings window: the custom light editor's, the built-in lights' and the key lighting's rows.
inline constexpr SwatchRow kDeviceSetRows[] = {
    {"coloroption", "color_option_", 13},
    {"defaultcoloroption", "default_color_option_", 13},
    {"areacoloroption", "area_color_option_", 13},
};
// The palette dialog's row and the light synchronisation window's row.
inline constexpr SwatchRow kPaletteDialogRow{"palletDialogcoloroption", "color_option_", 14};
inline constexpr SwatchRow kLightSyncRow{"devciecoloroption", "device_color_option_", 13};

inline constexpr int kFirstSelectedSwatch = 4;

// The file in the user data folder.
std::string FilePath();

// A stored colour: text of 1 to 8 hexadecimal digits (either case); anything else is no colour.
std::optional<std::uint32_t> ParseColorText(const Json::Value& text);

// Reads the rows' sections from the file at path (nothing changes when it is missing or does not parse):
// every stored colour goes into its swatch as background and selected background; then per row a stored
// "_selectitem" (a number) becomes selected[row] and its swatch, when there is one, is selected with its
// selection notification, as if the user had chosen it. Swatches the skin lacks are skipped.
void Load(CPaintManagerUI& pm, const std::string& path, std::span<const SwatchRow> rows, std::span<int> selected);

// Writes the rows' sections: every swatch's background colour and selected[row]; the file's other sections
// stay as they are now. A file that does not read back whole is moved aside as path + ".bad" (and logged)
// before a new one is written, so nothing of it is lost. False when the file could not be written.
bool Save(CPaintManagerUI& pm, const std::string& path, std::span<const SwatchRow> rows, std::span<const int> selected);

}  // namespace color_options
