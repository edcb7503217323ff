#include "app/default_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <json/value.h>

#include "app/main_wnd.h"
#include "device_io/json_access.h"
#include "device_io/json_file.h"
#include "device_io/text_utils.h"
#include "gamemode/game_mode_info.h"
#include "platform/log/log.h"
#include "platform/win/file_io.h"
#include "platform/win/settings.h"

namespace {

void LogDefaultFiles(const std::string& line) { PYR_LOG_WARNING("default files: %s", line.c_str()); }

// A file that exists but holds something we cannot use is moved aside as "<name>.bad", so a write never
// destroys what the user had.
bool SetAside(const std::string& path, const char* why) { return CJsonFile::SetAside(path, why); }

// A user file: null when missing, empty or unusable (an unusable one is set aside first). A list file
// must hold an object.
Json::Value LoadUserFile(const std::string& path, bool wantObject = false) {
    JsonFileState state;
    Json::Value value = CJsonFile::Load(path, state);
    if (IsUnusable(state)) {
        SetAside(path, "cannot be read as JSON");
        return Json::Value();
    }
    if (wantObject && !value.isNull() && !value.isObject()) {
        SetAside(path, "does not hold an object");
        return Json::Value();
    }
    return value;
}

// Writes a user file; an existing file of ours that we could not read or would not rewrite is moved
// aside first, and nothing is written when it cannot be.
bool SaveUserFile(const std::string& path, const Json::Value& value) {
    JsonFileState state;
    CJsonFile::Load(path, state);
    if (IsUnusable(state)) {
        if (!SetAside(path, "is not a file this program wrote")) return false;
    }
    if (!CJsonFile::Save(path, value)) {
        LogDefaultFiles(path + " cannot be written");
        return false;
    }
    return true;
}

// Copies a factory file into the user folder through load and save. A factory file that is missing
// or unreadable replaces nothing.
bool CopyDefault(const std::string& userFolder, const std::string& defaultFolder, const std::string& name,
                 const std::string& targetName) {
    const Json::Value value = CJsonFile::Load(defaultFolder + name);
    if (value.isNull()) {
        LogDefaultFiles(defaultFolder + name + " is missing or unreadable: " + targetName + " not copied");
        return false;
    }
    return SaveUserFile(userFolder + targetName, value);
}

bool CopyDefault(const std::string& userFolder, const std::string& defaultFolder, const std::string& name) {
    return CopyDefault(userFolder, defaultFolder, name, name);
}

// A copy of a factory file that the user folder holds but that cannot be read is kept aside, and the
// factory copy takes its place. A missing one stays missing.
void RenewUnusableCopy(const std::string& userFolder, const std::string& defaultFolder, const std::string& name,
                       const std::string& targetName) {
    JsonFileState state;
    CJsonFile::Load(userFolder + targetName, state);
    if (IsUnusable(state)) CopyDefault(userFolder, defaultFolder, name, targetName);
}

// Copies a factory file where the user folder has no copy that parses; one that parses is the user's and
// stays as it is, whatever happened to the list that names it.
void CopyDefaultUnlessKept(const std::string& userFolder, const std::string& defaultFolder, const std::string& name,
                           const std::string& targetName) {
    JsonFileState state;
    CJsonFile::Load(userFolder + targetName, state);
    if (state == JsonFileState::Parsed) {
        LogDefaultFiles(userFolder + targetName + " is kept as it is");
        return;
    }
    CopyDefault(userFolder, defaultFolder, name, targetName);
}

std::string GameFileName(int i) { return "Default_Game" + std::to_string(i) + ".json"; }

void CopyDefaultGames(const std::string& userFolder, const std::string& defaultFolder) {
    for (int i = 1; i <= 5; ++i) CopyDefault(userFolder, defaultFolder, GameFileName(i));
}

void CopyMissingDefaultGames(const std::string& userFolder, const std::string& defaultFolder) {
    for (int i = 1; i <= 5; ++i) CopyDefaultUnlessKept(userFolder, defaultFolder, GameFileName(i), GameFileName(i));
}

// Whether a name is a game id the program makes for a new game mode (a timestamp id).
bool IsMadeGameId(const std::string& id) {
    // 2024_03_07_09_05_02_041: a year, then five two-digit fields, then three digits.
    std::size_t i = 0;
    auto digits = [&](std::size_t min, std::size_t max) {
        const std::size_t from = i;
        while (i < id.size() && id[i] >= '0' && id[i] <= '9') ++i;
        return i - from >= min && i - from <= max;
    };
    if (!digits(1, 9)) return false;
    for (int field = 0; field < 5; ++field)
        if (i >= id.size() || id[i++] != '_' || !digits(2, 2)) return false;
    return i < id.size() && id[i++] == '_' && digits(3, 3) && i == id.size();
}

// The names of the regular files of a folder.
std::vector<std::string> ListFolderFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) names.push_back(it->path().filename().string());
    return names;
}

// The uuids a list names.
std::vector<std::string> NamedGames(const Json::Value& list) {
    std::vector<std::string> ids;
    const Json::Value& entries = GameModeEntries(list);
    for (Json::ArrayIndex i = 0; i < entries.size(); ++i) {
        const std::string id = ReadGameModeInfo(entries[i]).uuid;
        if (!id.empty()) ids.push_back(id);
    }
    return ids;
}

// The user's own game files (named by a made game id) that parse and that no list names.
std::vector<std::string> UnlistedUserGames(const std::string& userFolder, const std::vector<std::string>& named) {
    std::vector<std::string> ids;
    for (const std::string& file : ListFolderFiles(userFolder)) {
        constexpr std::size_t kExt = 5;  // ".json"
        if (file.size() <= kExt || file.compare(file.size() - kExt, kExt, ".json") != 0) continue;
        const std::string id = file.substr(0, file.size() - kExt);
        if (!IsMadeGameId(id) || std::find(named.begin(), named.end(), id) != named.end()) continue;
        if (CJsonFile::Load(userFolder + file).isObject()) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

constexpr const char* kSpecialGameFiles[] = {"smart_eyes.json", "special_game_mode1.json", "special_game_mode2.json",
                                             "special_game_mode3.json"};

bool WriteSoftwareVersion(const std::string& userFolder) {
    Json::Value marker(Json::objectValue);
    marker["soft_ver"] = kSoftwareVersionMarker;
    return SaveUserFile(userFolder + "soft_ver.json", marker);
}

// The profile file of the first hardware game of a list. The uuid becomes a file name: only a plain token
// given as text is taken; otherwise empty.
std::string FirstHardwareGameFile(const Json::Value& list) {
    const std::string uuid = ReadGameModeInfo(GameModeEntry(list, 0)).uuid;
    if (uuid.empty()) {
        LogDefaultFiles("the first hardware game mode has no usable game_uuid: its profile is not written");
        return {};
    }
    return uuid + ".json";
}

void ProvisionHardwareGameModes(const std::string& userFolder, const std::string& defaultFolder) {
    const bool present = !LoadUserFile(userFolder + "brenx_gm_7604.config", true).isNull();
    const Json::Value list = CJsonFile::Load(defaultFolder + "brenx_gm_7604.config");
    if (list.isNull()) {
        if (!present) LogDefaultFiles(defaultFolder + "brenx_gm_7604.config is missing or unreadable");
        return;
    }
    if (present) {
        if (const std::string file = FirstHardwareGameFile(list); !file.empty())
            RenewUnusableCopy(userFolder, defaultFolder, "Default7604Game.json", file);
        return;
    }
    SaveUserFile(userFolder + "brenx_gm_7604.config", list);
    if (const std::string file = FirstHardwareGameFile(list); !file.empty())
        CopyDefaultUnlessKept(userFolder, defaultFolder, "Default7604Game.json", file);
}

void ReadSmartEyesInfo(const Json::Value& special, CUsageStatistics& statistics, GameModeState& state) {
    const Json::Value& info = JsonObject(special, "SmartEyesInfo");
    statistics.SetActivateSmartEyes(JsonBool(info, "ActivateSmartEyes"));
    statistics.SetStartSmartEyes(JsonBool(info, "StarteSmartEyes"));
    const Json::Value& sense = JsonArray(info, "SmartEyesSense");
    for (Json::ArrayIndex i = 0; i < sense.size(); ++i)
        statistics.SetSenseFlag(static_cast<int>(i), JsonBool(sense[i], "SenseFlags"));
    if (statistics.GetActivateSmartEyes()) state.specialActive = 1;
    statistics.SetSmartEyesTime(JsonInt(info, "SmartEyeswHour"), JsonInt(info, "SmartEyeswMinute"));
}

void ProvisionSpecialGameModes(const std::string& userFolder, const std::string& defaultFolder,
                               CUsageStatistics& statistics, GameModeState& state) {
    const Json::Value special = LoadUserFile(userFolder + "brenx_special_gm.config", true);
    if (!special.isNull()) {
        ReadSmartEyesInfo(special, statistics, state);
        for (const char* name : kSpecialGameFiles) RenewUnusableCopy(userFolder, defaultFolder, name, name);
        return;
    }
    statistics.SetSmartEyesTime(9, 0);
    CopyDefault(userFolder, defaultFolder, "brenx_special_gm.config");
    for (const char* name : kSpecialGameFiles) CopyDefaultUnlessKept(userFolder, defaultFolder, name, name);
}

bool IsPositioned(const Json::Value& entry) { return ReadGameModeInfo(entry).onBar; }

}  // namespace

// Brings a game-mode list of an older version to the five factory bar positions: the free positions
// take the factory games, and the user's games standing there move to the end of the list as library
// games. The user's bar games are put first (the list's own rule), no entry of the user is dropped,
// and a position the factory list lacks is left as it is.
Json::Value MigrateGameModeList(const Json::Value& user, const Json::Value& factory) {
    Json::Value result = user.isObject() ? user : Json::Value(Json::objectValue);
    const Json::Value& entries = JsonArray(user, "gamemodeinfo");
    const Json::Value& defaults = JsonArray(factory, "gamemodeinfo");

    Json::Value list(Json::arrayValue);
    for (const Json::Value& e : entries)
        if (IsPositioned(e)) list.append(e);
    const Json::ArrayIndex positioned = list.size();
    for (const Json::Value& e : entries)
        if (!e.isNull() && !IsPositioned(e)) list.append(e);

    for (Json::ArrayIndex j = positioned; j < 5; ++j) {
        const Json::Value& factoryEntry = JsonAt(defaults, j);
        if (!factoryEntry.isObject()) break;
        if (j < list.size()) {
            Json::Value displaced = list[j];
            list[j] = factoryEntry;
            if (displaced.isObject()) displaced["GamePosition"] = 0;
            list.append(displaced);
        } else {
            list.append(factoryEntry);
        }
    }
    result["gamemodeinfo"] = list;
    return result;
}

namespace {

// A list for a folder that has none (a first start, or a list that had to be set aside): the factory
// list, and a library entry for each of the user's own game files that still parses, so none of them is
// lost with the list.
Json::Value RebuildGameModeList(const Json::Value& factory, const std::string& userFolder) {
    Json::Value list = factory.isObject() ? factory : Json::Value(Json::objectValue);
    if (!list["gamemodeinfo"].isArray()) list["gamemodeinfo"] = Json::Value(Json::arrayValue);
    std::vector<std::string> named = NamedGames(list);
    for (const char* other : {"brenx_gm_7604.config", "brenx_special_gm.config"})
        for (const std::string& id : NamedGames(CJsonFile::Load(userFolder + other))) named.push_back(id);
    for (const std::string& id : UnlistedUserGames(userFolder, named)) {
        Json::Value entry(Json::objectValue);
        entry["AppLink"] = 0;
        entry["AppName"] = "";
        entry["AppPath"] = "";
        entry["GameImagePath"] = "gamemode/no_image.png";
        entry["GameLEDColourBlue"] = 255;
        entry["GameLEDColourGreen"] = 255;
        entry["GameLEDColourRed"] = 255;
        entry["GamePosition"] = 0;
        entry["game_mode"] = id;
        entry["game_uuid"] = id;
        list["gamemodeinfo"].append(entry);
        LogDefaultFiles(userFolder + id + ".json is listed again");
    }
    return list;
}

void ProvisionGameModes(const std::string& userFolder, const std::string& defaultFolder) {
    const std::string listPath = userFolder + "brenx_gm.config";
    const std::string markerPath = userFolder + "soft_ver.json";
    const Json::Value user = LoadUserFile(listPath, true);
    JsonFileState markerState;
    CJsonFile::Load(markerPath, markerState);
    // A marker that cannot be read was still written by a version that knows it: the data is of the
    // current format, and only the marker is written again.
    const bool markerBroken = IsUnusable(markerState);
    const bool markerPresent = !LoadUserFile(markerPath).isNull();
    if (user.isNull()) {
        // A first start (or a list that had to be set aside): the game files that parse stay.
        const Json::Value factory = CJsonFile::Load(defaultFolder + "brenx_gm.config");
        if (factory.isNull())
            LogDefaultFiles(defaultFolder + "brenx_gm.config is missing or unreadable: brenx_gm.config not copied");
        else
            SaveUserFile(listPath, RebuildGameModeList(factory, userFolder));
        CopyMissingDefaultGames(userFolder, defaultFolder);
        if (!markerPresent) WriteSoftwareVersion(userFolder);
        return;
    }
    if (markerPresent || markerBroken) {
        if (markerBroken) WriteSoftwareVersion(userFolder);
        for (int i = 1; i <= 5; ++i) RenewUnusableCopy(userFolder, defaultFolder, GameFileName(i), GameFileName(i));
        return;
    }

    // Game modes of an older version: brought up to date once.
    const Json::Value factory = CJsonFile::Load(defaultFolder + "brenx_gm.config");
    if (factory.isNull()) {
        LogDefaultFiles(defaultFolder + "brenx_gm.config is missing or unreadable: the game modes stay as they are");
        return;
    }
    if (!SaveUserFile(listPath, MigrateGameModeList(user, factory))) return;
    WriteSoftwareVersion(userFolder);
    CopyDefaultGames(userFolder, defaultFolder);
}

}  // namespace

void ProvisionDefaultFiles(const std::string& userFolder, const std::string& defaultFolder,
                           CUsageStatistics& statistics, GameModeState& state) {
    if (userFolder.empty()) {
        LogDefaultFiles("no user folder: nothing is copied");
        return;
    }
    // A save that was killed before its rename left its temporary file; the file it was to replace is
    // as it was before that save.
    RemoveStaleTempFiles(userFolder);
    ProvisionHardwareGameModes(userFolder, defaultFolder);
    ProvisionSpecialGameModes(userFolder, defaultFolder, statistics, state);
    ProvisionGameModes(userFolder, defaultFolder);
}

void LoadHostLightNames(const std::string& defaultFolder, HostLightNames& names) {
    const Json::Value file = CJsonFile::Load(defaultFolder + "brenx_default_light.json");
    if (file.isNull()) return;
    auto append = [&file](const char* key, Json::ArrayIndex element, std::vector<CDuiString>& list) {
        const Json::Value& entries = JsonAt(JsonArray(file, key), element);
        if (!entries.isArray()) return;
        for (const Json::Value& entry : entries)
            list.emplace_back(Utf8ToDuiString(JsonString(entry, "LightName")));
    };
    append("DefaultLightName", 0, names.keyboardDefault);
    append("DefaultLightName", 1, names.mouseDefault);
    append("AreaLightName", 0, names.keyboardArea);
    append("AreaLightName", 1, names.mouseArea);
}

void CMainWnd::CopyDefaultFiles() {
    // The settings file is saved the same way.
    const std::string settings = SettingsFilePath();
    if (!settings.empty()) RemoveStaleTempFiles(settings.substr(0, settings.rfind('/')));
    ProvisionDefaultFiles(GetUserDataFolder().str(), GetDefaultDataFolder().str(), usageStatistics, gameModeState);
}

void CMainWnd::LoadDefaultLightNames() { LoadHostLightNames(GetDefaultDataFolder().str(), hostLightNames); }
