// The program's languages: the list in "Language.config", the stored choice, the font set that each
// language is shown with, and the few texts the main window answers itself.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/duilib/UIlib.h"

inline constexpr const char* kLanguageKeyPath = "SOFTWARE\\PYR.";
inline constexpr const char* kLanguageValueName = "LANGUAGE";
inline constexpr const char* kLanguageConfigName = "Language.config";

// Used when no stored choice matches a listed language.
inline constexpr int kFallbackLanguageIndex = 1;

struct LanguageEntry {
    int id = 0;            // "Language_ID": the number stored as the user's choice
    std::string name;      // "Language_name": the UI library's language name
    std::string file;      // "Language_file": the language file in the skin folder
    std::string text;      // "Language_text": the text id the settings window offers it by (may be empty)
};

// Far above any real "Language.config".
inline constexpr std::size_t kMaxLanguageConfigBytes = 1u << 20;

// The index of "Language" to apply at start-up: the element whose "Language_ID" is the stored number;
// 1 when nothing is stored or the number is not listed; 0 when the list itself is missing. A list that
// cannot be read (not JSON, unreadable, above its bound) gives 1, which is then English (see
// LanguageAt), and is logged. keepStored, when given, is set when the stored value must not be
// replaced by the language this leads to: the value could not be read, or the list is broken.
int ReadStoredLanguageIndex(const std::string& defaultDataFolder, bool* keepStored = nullptr);

// Stores the choice; the key is created when missing. false when it could not be written.
bool StoreLanguageId(int languageId);

// Element `index` of the list. false when the list is missing, the index is outside it, or the element
// lacks a name or a language file inside the skin folder. While the list is broken, index 1 is English.
bool LanguageAt(const std::string& defaultDataFolder, int index, LanguageEntry& out);

// Every element of the list that LanguageAt accepts, with its index; empty when the list is missing.
std::vector<std::pair<int, LanguageEntry>> ListLanguages(const std::string& defaultDataFolder);

// The name a language is offered by (in the tray menu): the text "menu_lan_<Language_name>" of the
// language file in use, or the language name itself where the file lacks it.
std::string LanguageMenuText(const LanguageEntry& entry);

// The face the font set is built with for a language index.
const char* LanguageFontFace(int index);
// Whether switching from `currentIndex` (-1 before the first) to `newIndex` needs a new font set.
bool LanguageNeedsFontRebuild(int newIndex, int currentIndex);

// Rebuilds the shared font set of the windows with one face (ids 0 to 11 and 50; font 0 is the default).
void SetSharedWindowFonts(CPaintManagerUI& pm, const char* face);

// The few ids the main window answers when a language file lacks them; null for every other id.
LPCTSTR QueryMainWindowText(LPCTSTR id, LPCTSTR currentLanguage);

// "Repeat_Delay_Time" in the current language with the delay of a repeat-delay option, e.g. "... 750ms".
std::string RepeatDelayLabelText(const std::string& translatedPrefix, int repeatDelayOption);
