// The per-user settings store that stands in for the registry: one INI file,
// $XDG_CONFIG_HOME/PYR./settings.ini (default ~/.config). Each key path ("SOFTWARE\PYR.") is a
// section, each value a line; key paths and value names are matched ignoring ASCII case.
// Every write rewrites the file through a temporary file and a rename, so a reader never sees
// half a file; every line a write does not change is kept byte for byte (CR LF stays CR LF), and
// a settings.ini that is a symbolic link is written through to the file it points to. A file
// above 1 MiB is refused (reads and writes fail, and it is kept).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win/types.h"

// The results are Windows error numbers: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such key or
// value), ERROR_INVALID_DATA (the value has the other type), ERROR_INVALID_PARAMETER (a name
// the file cannot hold), ERROR_ACCESS_DENIED / ERROR_GEN_FAILURE (the file cannot be read or
// written; nothing is changed then). They are DWORDs so they compare with the constants.
DWORD ReadSettingString(const char* keyPath, const char* valueName, std::string* value);
DWORD ReadSettingDword(const char* keyPath, const char* valueName, DWORD* value);
// A missing key is created.
DWORD WriteSettingString(const char* keyPath, const char* valueName, const std::string& value);
DWORD WriteSettingDword(const char* keyPath, const char* valueName, DWORD value);
DWORD DeleteSettingValue(const char* keyPath, const char* valueName);
BOOL SettingsKeyExists(const char* keyPath);

// The file behind the store ("" when no config folder can be found).
std::string SettingsFilePath();

// INI files of their own, as the private-profile functions read and write them: section and key
// names match ignoring ASCII case (the first of two equal names counts), a value is the text after
// "=" with its surrounding blanks and one pair of surrounding quotes removed. Writes go through the
// same parser as the store above: one lock, one atomic replacement, other lines kept byte for byte;
// a new file gets CR LF line ends and mode 0600. A file above 64 MiB is neither read nor written.
// Names and values with a line break (or a zero byte) are refused, so a value never adds lines.

// Copies the value (else defaultValue) into buffer, at most size - 1 bytes and a zero; the count.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              DWORD size, const char* fileName);
// A null value removes the key.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

// Many values of many sections in one write; a value without text removes its key, and a new
// section is added only when it gets a value.
struct PrivateProfileSection {
    std::string name;
    std::vector<std::pair<std::string, std::optional<std::string>>> values;
};
BOOL WritePrivateProfileSections(const std::string& fileName, const std::vector<PrivateProfileSection>& sections);

// The whole file read once, for readers of many values.
class PrivateProfile {
public:
    // False when the file exists but cannot be read (a missing file is empty).
    bool Load(const std::string& path);
    const std::string* Find(const std::string& section, const std::string& key) const;
    std::string Get(const std::string& section, const std::string& key, const std::string& def) const;

private:
    std::map<std::string, std::map<std::string, std::string>> m_sections;
};
