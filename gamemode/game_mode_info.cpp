/*
 * Turns one JSON entry of a game-mode list into a GameModeInfo and keeps the software list in
 * bar-first order. Reading, counting and ordering all decide bar membership through OnBar, so they
 * agree on every written form of the flag. CountBarGames looks at leading entries alone, so its
 * result covers the bar games of a list that PutGameModeListInOrder has arranged.
 */
#include "gamemode/game_mode_info.h"

#include <algorithm>

#include "device_io/json_access.h"
#include "device_io/text_utils.h"
#include "devices/game_picture.h"
#include "platform/log/log.h"

namespace {

std::uint8_t Channel(const Json::Value& entry, const char* key) {
    return static_cast<std::uint8_t>(std::clamp(JsonInt(entry, key), 0, 255));
}

bool OnBar(const Json::Value& entry) { return JsonBool(entry, "GamePosition"); }

}  // namespace

GameModeInfo ReadGameModeInfo(const Json::Value& entry) {
    GameModeInfo g;
    const std::string uuid = JsonStringOnly(entry, "game_uuid");
    // An absent or null game_uuid leaves uuid empty without a log line; other values that fail the
    // token test are logged.
    if (IsSafeFileToken(uuid)) {
        g.uuid = uuid;
    } else if (!uuid.empty() || !JsonMember(entry, "game_uuid").isNull()) {
        PYR_LOG_WARNING("game mode \"%s\": its game_uuid names no file of the user folder", uuid.c_str());
    }
    g.name = JsonString(entry, "game_mode");
    g.appLink = JsonBool(entry, "AppLink");
    g.appPath = JsonStringOnly(entry, "AppPath");
    g.appName = JsonStringOnly(entry, "AppName");
    g.imagePath = GamePictureFile(JsonStringOnly(entry, "GameImagePath"));
    g.onBar = OnBar(entry);
    g.red = Channel(entry, "GameLEDColourRed");
    g.green = Channel(entry, "GameLEDColourGreen");
    g.blue = Channel(entry, "GameLEDColourBlue");
    return g;
}

const Json::Value& GameModeEntries(const Json::Value& list) { return JsonArray(list, "gamemodeinfo"); }

const Json::Value& GameModeEntry(const Json::Value& list, int index) {
    if (index < 0) return JsonNull();
    return JsonAt(GameModeEntries(list), static_cast<Json::ArrayIndex>(index));
}

int CountBarGames(const Json::Value& list) {
    int count = 0;
    for (const Json::Value& entry : GameModeEntries(list)) {
        if (!OnBar(entry) || count == kMaxBarGames) break;
        ++count;
    }
    return count;
}

bool PutGameModeListInOrder(Json::Value& list) {
    const Json::Value& entries = GameModeEntries(list);
    if (!entries.isArray()) return false;
    Json::Value ordered(Json::arrayValue);
    int bar = 0;
    for (const Json::Value& entry : entries)
        if (OnBar(entry) && bar < kMaxBarGames) {
            ordered.append(entry);
            ++bar;
        }
    int seen = 0;
    for (const Json::Value& entry : entries) {
        // The && raises seen for bar entries alone, so the first five, already copied above, are
        // passed over. With seven bar entries, the sixth and seventh reach the lines below and
        // lose their flag.
        if (OnBar(entry) && seen++ < kMaxBarGames) continue;
        Json::Value moved = entry;
        if (OnBar(moved)) moved["GamePosition"] = 0;
        ordered.append(moved);
    }
    // An ordered list compares equal and is left alone, so a second call returns false.
    if (ordered == entries) return false;
    list["gamemodeinfo"] = ordered;
    return true;
}
