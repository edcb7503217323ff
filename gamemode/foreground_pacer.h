// How often the program in front may switch the game mode: a pass at most every 3000 ms after one that
// found a linked game, every 4000 ms after one that did not. A change that comes sooner waits for the
// interval's end (the program in front by then is the one taken).
#pragma once

#include "platform/win/types.h"

struct ForegroundPacer {
    DWORD afterMatchMs = 3000;
    DWORD afterMissMs = 4000;

    // The wait before a pass may run at tick now; 0 when it may run at once.
    DWORD Wait(DWORD now) const {
        if (!passed) return 0;
        const DWORD interval = matched ? afterMatchMs : afterMissMs;
        const DWORD elapsed = now - last;  // wraps with the tick count
        return elapsed >= interval ? 0 : interval - elapsed;
    }
    void Passed(DWORD now, bool found) {
        passed = true;
        matched = found;
        last = now;
    }

private:
    bool passed = false;
    bool matched = false;
    DWORD last = 0;
};
