/*
 * Maps a language ID kept in the settings to a position in the Language.config list, and turns
 * such a position into a name, skin file, menu text and font. The settings hold the ID while
 * callers work with the list index, so ReadStoredLanguageIndex searches the list to get from one
 * to the other. The config is loaded again on each lookup, with no cached copy shared between
 * calls. A config that exists but cannot be used is replaced by a built-in English entry at the
 * fallback index. The remaining functions supply fonts and short texts for the windows.
 */
#include "app/language.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "platform/log/log.h"
#include "platform/win/settings.h"

namespace {

const Json::Value& LanguageList(const Json::Value& config) { return JsonArray(config, "Language"); }

// The one place this file logs.
void LogLanguage(const std::string& message) { PYR_LOG_WARNING("language: %s", message.c_str()); }

// "Language.config", and whether it is there but cannot be used (then English stands in for it).
Json::Value LoadLanguageList(const std::string& defaultDataFolder, bool& broken) {
    JsonFileState state;
    Json::Value config =
        CJsonFile::Load(defaultDataFolder + kLanguageConfigName, state, kMaxLanguageConfigBytes);
    // A missing file also gives a null config, so the state is what tells the two cases apart.
    broken = state != JsonFileState::Missing && config.isNull();
    return config;
}

// Stands in for a broken list at the fallback index; the file ships with the skin.
const LanguageEntry kEnglish{1033, "en", "lan_en.xml", ""};

// A stored value that is not plain decimal text matches no language.
bool ParseStoredId(const std::string& text, int& out) {
    // Ten characters are enough for 2147483647, the largest ID accepted. A ten-digit text such as
    // 9999999999 gets past this check and is refused below, by errno where long has 32 bits and by
    // the comparison where it has 64.
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || v > 0x7FFFFFFF) return false;
    out = static_cast<int>(v);
    return true;
}

bool IsInsideSkinFolder(const std::string& file) {
    if (file.empty() || file[0] == '/' || file[0] == '\\') return false;
    std::string part;
    // Runs one step past the last character so that the final part is checked too: "a/.." has no
    // separator after its "..". Only a whole part counts, so "a..b/x.xml" passes.
    for (std::size_t i = 0; i <= file.size(); ++i) {
        if (i == file.size() || file[i] == '/' || file[i] == '\\') {
            if (part == "..") return false;
            part.clear();
        } else {
            part += file[i];
        }
    }
    return true;
}

}  // namespace

// Returns a list index, not a language ID. keepStored may be null; when it is set to true, the
// stored value could not be read or the list could not be used, so the returned index does not
// reflect the user's choice.
int ReadStoredLanguageIndex(const std::string& defaultDataFolder, bool* keepStored) {
    if (keepStored) *keepStored = false;
    if (!SettingsKeyExists(kLanguageKeyPath)) return kFallbackLanguageIndex;
    std::string stored;
    int storedId = 0;
    const DWORD read = ReadSettingString(kLanguageKeyPath, kLanguageValueName, &stored);
    bool haveId = read == ERROR_SUCCESS && ParseStoredId(stored, storedId);
    // Whatever is stored but cannot be read stays for the user to see; the default serves meanwhile.
    if (!haveId && read != ERROR_FILE_NOT_FOUND && keepStored) *keepStored = true;
    bool broken = false;
    Json::Value config = LoadLanguageList(defaultDataFolder, broken);
    if (broken) {
        LogLanguage(std::string(kLanguageConfigName) + " cannot be used: English instead");
        if (keepStored) *keepStored = true;
        return kFallbackLanguageIndex;
    }
    // The broken case has already returned, so null here means that there is no config file.
    if (config.isNull()) return 0;
    if (!haveId) return kFallbackLanguageIndex;
    const Json::Value& list = LanguageList(config);
    for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
        const Json::Value& id = JsonMember(JsonAt(list, i), "Language_ID");
        // The first match wins if an ID appears twice.
        if (id.isInt() && JsonAsInt(id, -1) == storedId) return static_cast<int>(i);
    }
    return kFallbackLanguageIndex;
}

// Writes decimal text, the form ParseStoredId reads back.
bool StoreLanguageId(int languageId) {
    return WriteSettingString(kLanguageKeyPath, kLanguageValueName, std::to_string(languageId)) == ERROR_SUCCESS;
}

// On failure out is left untouched, because the entry is built locally and copied only after its
// checks pass.
bool LanguageAt(const std::string& defaultDataFolder, int index, LanguageEntry& out) {
    if (index < 0) return false;
    bool broken = false;
    Json::Value config = LoadLanguageList(defaultDataFolder, broken);
    if (broken) {
        // English exists at this one index while the list is broken; another index has nothing to
        // describe.
        if (index != kFallbackLanguageIndex) return false;
        out = kEnglish;
        return true;
    }
    const Json::Value& element = JsonAt(LanguageList(config), static_cast<Json::ArrayIndex>(index));
    if (!element.isObject()) return false;
    const Json::Value& id = JsonMember(element, "Language_ID");
    if (!id.isInt()) return false;
    LanguageEntry entry;
    entry.id = JsonAsInt(id);
    entry.name = Utf8ToDuiString(JsonString(element, "Language_name"));
    entry.file = Utf8ToDuiString(JsonString(element, "Language_file"));
    entry.text = Utf8ToDuiString(JsonString(element, "Language_text"));
    if (entry.name.empty() || !IsInsideSkinFolder(entry.file)) return false;
    out = entry;
    return true;
}

// Each entry keeps its index in the config, so a rejected one leaves a gap: with entry 1 unusable,
// the result holds 0 and 2. Use the pair's first value, not the position in the vector.
std::vector<std::pair<int, LanguageEntry>> ListLanguages(const std::string& defaultDataFolder) {
    std::vector<std::pair<int, LanguageEntry>> out;
    Json::Value config = CJsonFile::Load(defaultDataFolder + kLanguageConfigName);
    const Json::ArrayIndex count = LanguageList(config).size();
    for (Json::ArrayIndex i = 0; i < count; ++i) {
        LanguageEntry entry;
        if (LanguageAt(defaultDataFolder, static_cast<int>(i), entry)) out.emplace_back(static_cast<int>(i), entry);
    }
    return out;
}

std::string LanguageMenuText(const LanguageEntry& entry) {
    const std::string id = "menu_lan_" + entry.name;
    CResourceManager* resources = CResourceManager::GetInstance();
    // The name itself is shown when the loaded resources have no such text, for example "en"
    // without "menu_lan_en".
    return resources->HasText(id.c_str()) ? std::string(resources->GetText(id.c_str()).GetData()) : entry.name;
}

// Takes the list index, so reordering Language.config changes which language gets which face.
const char* LanguageFontFace(int index) {
    switch (index) {
    case 0: return "WenQuanYi Micro Hei";  // from "Font/Simplified_Chinese.ttf"
    case 2: return "Noto Sans CJK TC";
    case 15: return "Noto Sans Thai";
    default: return "Play";  // from "Font/Vorhaxer-Regular.otf"
    }
}

bool LanguageNeedsFontRebuild(int newIndex, int currentIndex) {
    // These must stay the same indexes that LanguageFontFace gives a face of their own. Going from
    // 1 to 3 keeps "Play" and needs no rebuild, while 2 to 3 does; a current index of -1 forces
    // one.
    auto own = [](int i) { return i == 0 || i == 2 || i == 15; };
    return own(newIndex) || own(currentIndex) || currentIndex == -1;
}

void SetSharedWindowFonts(CPaintManagerUI& pm, const char* face) {
    struct FontRow { int id; int size; bool bold; bool underline; };
    static constexpr FontRow kFonts[] = {
        {0, 15, false, false}, {1, 14, false, true}, {2, 18, false, false}, {3, 30, false, false},
        {4, 16, false, false}, {5, 20, false, false}, {6, 22, false, false}, {7, 14, false, false},
        {8, 12, false, false}, {9, 11, false, false}, {10, 10, false, false}, {11, 28, false, false},
        {50, 18, true, false},
    };
    // Shared fonts and the manager's own are held separately, so both sets are cleared before the
    // IDs are added again.
    pm.RemoveAllFonts(true);
    pm.RemoveAllFonts(false);
    for (const FontRow& f : kFonts) {
        pm.AddFont(f.id, face, f.size, f.bold, f.underline, false, true);
        // Repeats the size and style of row 0, so the two must be changed together.
        if (f.id == 0) pm.SetDefaultFont(face, 15, false, false, false, true);
    }
}

// Returns string literals, which the caller must not free, or null for an unknown id. A null
// currentLanguage counts as not English.
LPCTSTR QueryMainWindowText(LPCTSTR id, LPCTSTR currentLanguage) {
    if (!id) return nullptr;
    bool english = currentLanguage && std::strcmp(currentLanguage, "en") == 0;
    if (StrEqNoCase(id, "titletext")) return english ? "Duilib Demo v1.1" : "mouse";
    if (StrEqNoCase(id, "hometext")) return english ? "{a}Home Page{/a}" : "{a}演示官网{/a}";
    return nullptr;
}

// The option counts from zero in steps of 250 ms: 0 gives "250ms" and 3 gives "1000ms".
std::string RepeatDelayLabelText(const std::string& translatedPrefix, int repeatDelayOption) {
    return translatedPrefix + std::to_string((repeatDelayOption + 1) * 250) + "ms";
}
