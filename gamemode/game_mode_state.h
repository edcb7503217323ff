// The game-mode state the bar, the pages and the device controls share: which game mode the pages show,
// which one the devices run, and whether a special game mode is entered. Owned by the main window and
// changed on the user-interface thread only.
#pragma once

#include <string>

struct GameModeState {
    int shownIndex = -1;            // the game mode the pages show; -1 none (at start, or a special one)
    int activeIndex = 0;            // bar games 0..barGameCount-1, special kinds 0..3 as 5..8
    int hardwareSelectedIndex = 0;  // hardware game of the filter-driver mouse
    int previousIndex = 0;          // bar game the foreground watcher returns to
    int gameModeKnown = 0;
    int barGameCount = 0;
    int specialActive = 0;  // a special game mode (Razov Iriz included) is entered
    int specialShown = 0;
    int specialKind = 4;  // 0 Razov Iriz, 1..3 the special modes of the mouse, 4 none
    int hardwareView = 0;  // the pages show a game of the hardware bar
    std::string currentProfileName;
    std::string firstBarProfileName;
    std::string hardwareProfileName;

    // The profile index of the game mode the pages show: -1 to 9, -1 when none.
    int ShownGameModeIndex() const { return shownIndex >= 0 && shownIndex <= 9 ? shownIndex : -1; }
};
