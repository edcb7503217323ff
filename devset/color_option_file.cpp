/*
 * Moves swatch colours and selections between the controls of a window and a JSON file shared by
 * several windows. The controls themselves hold the colours: Load paints them and Save reads their
 * backgrounds back, while the selected numbers travel in the caller's span, matched to the rows by
 * index. Save merges into the document it has just read, so sections of rows it was not given
 * survive.
 */
#include "devset/color_option_file.h"

#include <cstdio>

#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "platform/log/log.h"
#include "platform/win/folders.h"

namespace color_options {

namespace {

constexpr const char kRoot[] = "coloroptioninfo";

// For the section "areacoloroption" this is "areacoloroption_selectitem", a sibling of the row's
// array rather than a part of it.
std::string SelectKey(const SwatchRow& row) { return std::string(row.section) + "_selectitem"; }

// Prefix "color_option_" and 4 give "color_option_4". Null when the skin has no such control,
// which callers must test.
CControlUI* Swatch(CPaintManagerUI& pm, const SwatchRow& row, int i) {
    return pm.FindControl((row.prefix + std::to_string(i)).c_str());
}

// An option draws another background while selected; setting both keeps its colour the same in
// either state.
void Paint(CControlUI* swatch, std::uint32_t color) {
    swatch->SetBkColor(color);
    if (auto* option = static_cast<COptionUI*>(swatch->GetInterface(DUI_CTR_OPTION))) option->SetSelectedBkColor(color);
}

}  // namespace

std::string FilePath() { return GetUserDataFolder() + "color_option_info.config"; }

std::optional<std::uint32_t> ParseColorText(const Json::Value& text) {
    if (!text.isString()) return std::nullopt;
    const std::string s = JsonAsString(text);
    // Eight digits fill 32 bits exactly; a ninth would push the first one out.
    if (s.empty() || s.size() > 8) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : s) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31. Short
        // text gets no alpha added, so "FF8000" becomes 0x00FF8000.
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

void Load(CPaintManagerUI& pm, const std::string& path, std::span<const SwatchRow> rows, std::span<int> selected) {
    const Json::Value document = CJsonFile::Load(path);
    const Json::Value& sections = JsonObject(document, kRoot);
    if (sections.isNull()) return;
    for (const SwatchRow& row : rows) {
        const Json::Value& entries = JsonArray(sections, row.section);
        for (int i = 0; i < row.count; ++i) {
            const auto color = ParseColorText(JsonMember(JsonAt(entries, static_cast<Json::ArrayIndex>(i)), "color"));
            if (!color) continue;
            if (CControlUI* swatch = Swatch(pm, row, i)) Paint(swatch, *color);
        }
    }
    // A second pass, so that whatever reacts to a selection finds the colours of all rows already
    // in place.
    for (std::size_t r = 0; r < rows.size() && r < selected.size(); ++r) {
        const Json::Value& stored = JsonMember(sections, SelectKey(rows[r]).c_str());
        if (!stored.isInt() || stored.isBool()) continue;
        // Set before the swatch is selected, so a handler of the notification already finds the
        // new number here.
        selected[r] = JsonAsInt(stored, selected[r]);
        CControlUI* swatch = Swatch(pm, rows[r], selected[r]);
        if (auto* option = swatch ? static_cast<COptionUI*>(swatch->GetInterface(DUI_CTR_OPTION)) : nullptr)
            option->Selected(true, true);
    }
}

bool Save(CPaintManagerUI& pm, const std::string& path, std::span<const SwatchRow> rows, std::span<const int> selected) {
    JsonFileState state = JsonFileState::Missing;
    Json::Value document = CJsonFile::Load(path, state);
    // A missing or empty file holds nothing to lose, so it counts as readable and is not moved
    // aside.
    const bool readable = state == JsonFileState::Missing || state == JsonFileState::Empty ||
                          (state == JsonFileState::Parsed && document.isObject());
    if (!readable) {
        // What another window stored there may still be worth something to someone: it goes aside whole.
        const std::string aside = path + ".bad";
        // When the move fails, nothing is written and the unreadable file stays where it is.
        if (std::rename(path.c_str(), aside.c_str()) != 0) {
            PYR_LOG_WARNING("colour options: %s cannot be read or moved aside; not written", path.c_str());
            return false;
        }
        PYR_LOG_WARNING("colour options: %s could not be read and was moved to %s", path.c_str(), aside.c_str());
        // An object read in the Trailing state is carried over, so its other sections reach the
        // new file too; otherwise writing starts from an empty object.
        if (state != JsonFileState::Trailing || !document.isObject()) document = Json::Value(Json::objectValue);
    }
    if (!document.isObject()) document = Json::Value(Json::objectValue);
    Json::Value& sections = JsonWriteObject(document, kRoot);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const SwatchRow& row = rows[r];
        Json::Value& entries = JsonWriteArray(sections, row.section);
        for (int i = 0; i < row.count; ++i) {
            CControlUI* swatch = Swatch(pm, row, i);
            if (!swatch) continue;  // the file keeps what it had for a swatch the skin lacks
            Json::Value& entry = JsonWriteAt(entries, static_cast<Json::ArrayIndex>(i));
            // An existing object is kept and only its "color" replaced, so other members of the
            // entry survive.
            if (!entry.isObject()) entry = Json::Value(Json::objectValue);
            entry["color"] = HexText32(swatch->GetBkColor());
        }
        // A row beyond the end of selected keeps the selection the file has.
        if (r < selected.size()) sections[SelectKey(row)] = selected[r];
    }
    return CJsonFile::Save(path, document);
}

}  // namespace color_options
