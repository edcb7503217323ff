// The start-up steps that fill the user folder from the factory files in "DefaultData", bring game
// modes written by older versions up to date, read the Razov Iriz settings and the host devices'
// light names. Both folders end with "/".
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "gamemode/game_mode_state.h"
#include "gamemode/usage_statistics.h"
#include "platform/duilib/UIlib.h"

// The version marker written into "soft_ver.json".
inline constexpr const char* kSoftwareVersionMarker = "0103.13";

// First the temporary files that killed saves left in the user folder go. Then, in this order: the
// hardware game modes of the filter-driver mouse, the special game modes with the Razov Iriz settings,
// the software game modes (with the one-time update of an older list). A user file that exists but
// cannot be read as JSON is never overwritten: it is moved aside as "<name>.bad" before the factory
// copy is written.
void ProvisionDefaultFiles(const std::string& userFolder, const std::string& defaultFolder,
                           CUsageStatistics& statistics, GameModeState& state);

// The one-time update of an older "brenx_gm.config" (user) against the factory list.
Json::Value MigrateGameModeList(const Json::Value& user, const Json::Value& factory);

struct HostLightNames {
    std::vector<CDuiString> keyboardDefault;
    std::vector<CDuiString> mouseDefault;
    std::vector<CDuiString> keyboardArea;
    std::vector<CDuiString> mouseArea;
};

// Appends the built-in and area light names of the host keyboard (element 0) and host mouse
// (element 1) from "brenx_default_light.json"; a missing file leaves the lists as they are.
void LoadHostLightNames(const std::string& defaultFolder, HostLightNames& names);
