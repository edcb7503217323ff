// Where the settings window keeps downloaded update packages: "UpdateData" in the user's own data
// folder, never a folder that other users can write to.
#pragma once

#include <string>

inline constexpr const char* kUpdateDataFolderName = "UpdateData";

// The folder inside `parent` (which ends in "/"), created with mode 0700 when missing, with a
// trailing "/". Empty when it (or parent) is not a real folder of this user that no one else can
// write to, or its mode is not 0700: nothing is downloaded then.
std::string PrivateUpdateFolder(const std::string& parent);

// Removes the packages earlier passes left in the folder (a name from PrivateUpdateFolder): every file
// in it, none of its sub-folders. The number removed.
int RemoveOldPackages(const std::string& folder);
