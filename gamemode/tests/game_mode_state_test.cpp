/*
 * Checks the answers that the game-mode state derives from its plain integer fields: which slot is
 * shown, whether it is the active one, whether a special mode locks the choice, and when the first
 * bar profile applies. Each test sets the public fields directly and then asks, so no window or
 * device takes part.
 */
#include "gamemode/game_mode_state.h"

#include <gtest/gtest.h>

#include <string>

TEST(GameModeState, AFreshStateKnowsNoGameMode) {
    const GameModeState g;
    // The raw index starts at 0, yet the slot query below answers -1: an index means nothing until
    // a game mode is known.
    EXPECT_EQ(g.shownIndex, 0);
    EXPECT_FALSE(g.HasGameMode());
    EXPECT_EQ(g.GetShownGameModeIndex(), -1);
    EXPECT_FALSE(g.IsShownGameModeActive());
    EXPECT_FALSE(g.IsSpecialGameModeLocked());
}

TEST(GameModeState, TheQueriesReadTheIntegersAsOne) {
    struct Case {
        const char* what;
        int known, shown, active, bar, specialActive, specialShown, kind;
        int shownSlot;
        bool shownIsActive, locked;
    };
    // Special kind k has slot 5 + k, so kind 2 is active at index 7. Shown while a bar game is
    // active, kind 2 gives -1, but kind 0 gives 5 either way.
    const Case cases[] = {
        {"bar game shown and active", 1, 2, 2, 3, 0, 0, 4, 2, true, false},
        {"library game shown", 1, 4, 2, 3, 0, 0, 4, -1, false, false},
        {"another bar game shown", 1, 1, 2, 3, 0, 0, 4, 1, false, false},
        {"nothing known", 0, 2, 2, 3, 0, 0, 4, -1, false, false},
        {"Razov Iriz shown, a bar game active", 1, -1, 1, 3, 1, 1, 0, 5, false, false},
        {"Razov Iriz shown and active", 1, -1, 5, 3, 1, 1, 0, 5, true, false},
        {"special 2 shown, a bar game active", 1, -1, 1, 3, 1, 1, 2, -1, false, true},
        {"special 2 shown and active", 1, -1, 7, 3, 1, 1, 2, 7, true, true},
        {"special 3 entered, not shown", 1, 0, 8, 3, 1, 0, 3, 0, false, true},
        {"special shown without a kind", 1, -1, 5, 3, 1, 1, 4, -1, false, false},
        {"a slot beyond the devices' ten", 1, 12, 12, 20, 0, 0, 4, -1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameModeState g;
        g.gameModeKnown = c.known;
        g.shownIndex = c.shown;
        g.activeIndex = c.active;
        g.barGameCount = c.bar;
        g.specialActive = c.specialActive;
        g.specialShown = c.specialShown;
        g.specialKind = c.kind;
        EXPECT_EQ(g.GetShownGameModeIndex(), c.shownSlot);
        EXPECT_EQ(g.IsShownGameModeActive(), c.shownIsActive);
        EXPECT_EQ(g.IsSpecialGameModeLocked(), c.locked);
    }
}

TEST(GameModeState, EnteringASpecialKindMakesItsSlotActive) {
    // Kinds 0 to 3 give slots 5 to 8; 4 and 5 have none and must leave the 2 set beforehand.
    for (int kind = 0; kind <= 5; ++kind) {
        GameModeState g;
        g.activeIndex = 2;
        g.specialKind = kind;
        g.SetSpecialGameModeIndex();
        EXPECT_EQ(g.activeIndex, kind <= 3 ? 5 + kind : 2) << kind;
    }
}

TEST(GameModeState, OnlyDevicesWithoutOnboardGameModesStayOnTheFirstBarGame) {
    struct Case {
        int known, shown;
        bool onboard, first;
    };
    // Only a shown index above 0 falls back to the first bar game.
    const Case cases[] = {{1, 1, false, true}, {1, 3, false, true}, {1, 0, false, false}, {1, -1, false, false},
                          {1, 2, true, false}, {0, 2, false, false}};
    for (const Case& c : cases) {
        GameModeState g;
        g.gameModeKnown = c.known;
        g.shownIndex = c.shown;
        EXPECT_EQ(g.UsesFirstBarProfile(c.onboard), c.first)
            << "known " << c.known << " shown " << c.shown << " onboard " << c.onboard;
    }
}
