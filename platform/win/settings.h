// The per-user settings store that stands in for the registry: one INI file,
// $XDG_CONFIG_HOME/PYR./settings.ini (default ~/.config). Each key path ("SOFTWARE\PYR.") is a
// section, each value a line; key paths and value names are matched ignoring ASCII case.
// Every write rewrites the file through a temporary file and a rename, so a reader never sees
// half a file; every line a write does not change is kept byte for byte (CR LF stays CR LF), and
// a settings.ini that is a symbolic link is written through to the file it points to. A file
// above 1 MiB is refused (reads and writes fail, and it is kept).
#pragma once

#include <string>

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
