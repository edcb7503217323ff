// The folders the programs use. Every path returned ends with "/"; "" on failure.
#pragma once

#include <string>

// The folder of the running program (from /proc/self/exe).
std::string GetProgramFolder();

// Local application data: $XDG_DATA_HOME (else ~/.local/share), without our own sub-folder.
std::string GetLocalAppDataFolder();
// Our per-user data folder "PYR." inside local application data, created on demand (0700).
std::string GetUserDataFolder();

// The user's documents and pictures folders: $XDG_DOCUMENTS_DIR / $XDG_PICTURES_DIR, else the
// entry of ~/.config/user-dirs.dirs (under $XDG_CONFIG_HOME), else ~/Documents and ~/Pictures.
std::string GetDocumentsFolder();
std::string GetPicturesFolder();

// $TMPDIR when it names a folder, else /tmp.
std::string GetTempFolder();

// $XDG_CONFIG_HOME, else ~/.config.
std::string GetConfigFolder();

// Creates a folder and its missing parents (0700 for new ones). TRUE when it exists afterwards.
bool CreateFolders(const std::string& path);
