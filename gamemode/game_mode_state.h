// The game-mode state the bar, the pages and the device controls share: which game mode the pages show,
// which one the devices run, and whether a special game mode is entered. Owned by the main window and
// changed on the user-interface thread only.
#pragma once

struct GameModeState {
    int shownIndex = 0;             // -1 while a special game mode is shown
    int activeIndex = 0;            // bar games 0..barGameCount-1, special kinds 0..3 as 5..8
    int hardwareSelectedIndex = 0;  // hardware game of the filter-driver mouse
    int previousIndex = 0;          // bar game the foreground watcher returns to
    int gameModeKnown = 0;
    int barGameCount = 0;
    int specialActive = 0;  // a special game mode (Razov Iriz included) is entered
    int specialShown = 0;
    int specialKind = 4;  // 0 Razov Iriz, 1..3 the special modes of the mouse, 4 none
};
