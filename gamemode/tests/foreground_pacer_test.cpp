// How often the program in front may switch the game mode, on an injected tick count: a change is taken
// at once 3000 ms after a pass that found a linked game, 4000 ms after one that did not, else at that
// interval's end, when the latest program in front is the one taken.
#include "gamemode/foreground_pacer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Change {
    DWORD at;
    std::string program;
};
struct Pass {
    DWORD at;
    std::string program;
    bool operator==(const Pass&) const = default;
};

// Changes of program (in time order) through the pacer as the window drives it: a change that may pass
// at once passes; one that comes sooner arms a timer for the wait, which takes the latest program.
// Programs named "game..." are linked to a bar game.
std::vector<Pass> Drive(const std::vector<Change>& changes) {
    ForegroundPacer pacer;
    std::vector<Pass> passes;
    std::string latest;
    bool armed = false;
    DWORD due = 0;
    auto pass = [&](DWORD now) {
        passes.push_back({now, latest});
        pacer.Passed(now, latest.rfind("game", 0) == 0);
        armed = false;
    };
    for (const Change& c : changes) {
        if (armed && static_cast<int>(c.at - due) >= 0) pass(due);
        latest = c.program;
        const DWORD wait = pacer.Wait(c.at);
        if (wait == 0) {
            pass(c.at);
        } else {
            armed = true;
            due = c.at + wait;
        }
    }
    if (armed) pass(due);
    return passes;
}

TEST(ForegroundPacer, TakesAChangeAtOnceOrAtTheIntervalsEnd) {
    struct Case {
        const char* what;
        std::vector<Change> changes;
        std::vector<Pass> passes;
    };
    const DWORD nearWrap = 0xFFFFFFFFu - 999;  // the tick count wraps after 49.7 days
    const Case cases[] = {
        {"the first change passes at once", {{100, "desk"}}, {{100, "desk"}}},
        {"3000 ms after a match: at once", {{0, "game1"}, {3000, "desk"}}, {{0, "game1"}, {3000, "desk"}}},
        {"2999 ms after a match: at its end", {{0, "game1"}, {2999, "desk"}}, {{0, "game1"}, {3000, "desk"}}},
        {"4000 ms after a miss: at once", {{0, "desk"}, {4000, "game1"}}, {{0, "desk"}, {4000, "game1"}}},
        {"3000 ms after a miss: at its end", {{0, "desk"}, {3000, "game1"}}, {{0, "desk"}, {4000, "game1"}}},
        {"three changes within the interval: one pass, the latest",
         {{0, "game1"}, {500, "desk"}, {1200, "game2"}, {2800, "editor"}},
         {{0, "game1"}, {3000, "editor"}}},
        {"the delayed pass sets the next interval",
         {{0, "game1"}, {1000, "desk"}, {3500, "game2"}, {7000, "desk"}},
         {{0, "game1"}, {3000, "desk"}, {7000, "game2"}, {10000, "desk"}}},
        {"across the wrap of the tick count",
         {{nearWrap, "game1"}, {nearWrap + 2000, "desk"}, {nearWrap + 5000, "game2"}},
         {{nearWrap, "game1"}, {nearWrap + 3000, "desk"}, {nearWrap + 7000, "game2"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Drive(c.changes), c.passes) << c.what;
}

}  // namespace
