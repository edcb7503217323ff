// The game-mode integers the bar, the pages and the device controls share: which game mode the pages
// show, which one the devices run, and whether a special game mode is entered. Owned by the main window
// and changed on the user-interface thread only; the queries give every reader one reading of them.
#pragma once
#include <map>
#include <string>
#include <vector>

struct GameModeState {
    int shownIndex = 0;             // the game the pages show and edit; -1 while a special one is shown
    int activeIndex = 0;            // bar games 0..barGameCount-1, special kinds 0..3 as 5..8
    int hardwareSelectedIndex = 0;  // hardware game of the filter-driver mouse
    int previousIndex = 0;          // bar game the foreground watcher returns to
    int gameModeKnown = 0;
    int barGameCount = 0;
    int specialActive = 0;  // a special game mode (Razov Iriz included) is entered
    int specialShown = 0;
    int specialKind = 4;  // 0 Razov Iriz, 1..3 the special modes of the mouse, 4 none

    bool HasGameMode() const { return gameModeKnown != 0; }
    // Whether what the pages show is what the devices run.
    bool IsShownGameModeActive() const;
    // While a special mode of the mouse is entered nobody may change the game mode.
    bool IsSpecialGameModeLocked() const;
    // The device memory slot of the shown game, -1 for none (a library game, or nothing known).
    int GetShownGameModeIndex() const;
    // Entering a special kind makes its slot the active one; any other kind leaves activeIndex alone.
    void SetSpecialGameModeIndex();
    // A device that keeps no settings per game mode on board stays on bar game 0 while another game is
    // shown: it takes the first bar game's profile instead of the shown one's.
    bool UsesFirstBarProfile(bool onboardProfileMode) const {
        return gameModeKnown && !onboardProfileMode && shownIndex >= 1;
    }
};

// The non-empty program paths of the bar games in bar order, and each path's bar index.
struct GameAppPathList {
    std::vector<std::string> appPaths;
    std::map<int, int> appPathGameIndex;
};
