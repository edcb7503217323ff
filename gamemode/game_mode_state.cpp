/*
 * Maps the shared game-mode integers to device memory slots, with bar games from 0 up and special
 * kinds 0 to 3 at 5 to 8.
 */
#include "gamemode/game_mode_state.h"

namespace {
bool IsSpecialKind(int kind) { return kind >= 0 && kind <= 3; }
}  // namespace

bool GameModeState::IsShownGameModeActive() const {
    if (!gameModeKnown) return false;
    if (specialActive && specialShown) return IsSpecialKind(specialKind) && activeIndex == 5 + specialKind;
    return activeIndex >= 0 && activeIndex < barGameCount && activeIndex == shownIndex;
}

bool GameModeState::IsSpecialGameModeLocked() const { return specialActive && specialKind >= 1 && specialKind <= 3; }

int GameModeState::GetShownGameModeIndex() const {
    if (!gameModeKnown) return -1;
    int index = -1;
    if (specialActive && specialShown) {
        // Kind 0 reports slot 5 whatever is active, while kinds 1 to 3 give -1 until activeIndex
        // holds their slot, such as 7 for kind 2.
        if (specialKind == 0) index = 5;
        else if (IsSpecialKind(specialKind) && activeIndex == 5 + specialKind) index = activeIndex;
    } else if (shownIndex < barGameCount) {
        index = shownIndex;
    }
    return index >= -1 && index <= 9 ? index : -1;
}

void GameModeState::SetSpecialGameModeIndex() {
    if (IsSpecialKind(specialKind)) activeIndex = 5 + specialKind;
}
