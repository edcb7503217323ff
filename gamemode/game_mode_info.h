// One game of a game-mode list as the whole program reads it, and the order the software list keeps:
// its bar games first, at most five of them, so that a bar game's index is its position in the list.
#pragma once

#include <cstdint>
#include <string>

#include <json/value.h>

inline constexpr int kMaxBarGames = 5;

struct GameModeInfo {
    std::string uuid;  // "game_uuid" when it can name a file of the user folder, else empty
    std::string name;  // "game_mode", UTF-8
    bool appLink = false;
    std::string appPath;
    std::string appName;
    std::string imagePath;
    bool onBar = false;  // "GamePosition"
    std::uint8_t red = 0, green = 0, blue = 0;

    // The game's colour as its tile shows it: ARGB with alpha 255.
    std::uint32_t LedColor() const {
        return 0xFF000000u | static_cast<std::uint32_t>(red) << 16 | static_cast<std::uint32_t>(green) << 8 | blue;
    }
};

// The editor writes "AppLink" and "GamePosition" as 0 or 1, the cloud merge as booleans: both read the
// same. A colour channel outside 0 to 255 is clamped. The game_uuid becomes a file name (game_uuid +
// ".json"), so only a plain token given as text is taken; anything else leaves the game without a
// profile (logged).
GameModeInfo ReadGameModeInfo(const Json::Value& entry);

// "gamemodeinfo" of a list, and the entry at index (null when there is none).
const Json::Value& GameModeEntries(const Json::Value& list);
const Json::Value& GameModeEntry(const Json::Value& list, int index);

// The number of bar games of a list in order: its leading entries on the bar, at most five.
int CountBarGames(const Json::Value& list);

// Puts a software list in order: its first five bar entries, then every other entry in the order it had,
// the bar entries beyond five moved to the library (GamePosition 0). Nothing is dropped. True when the
// list changed.
bool PutGameModeListInOrder(Json::Value& list);
