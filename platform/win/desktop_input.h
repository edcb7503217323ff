// The desktop's keyboard and pointer settings that the pages hand over: key repeat rate and delay, pointer
// speed and acceleration, wheel lines and double-click time, with the value ranges of the system-parameter
// calls the program was written against.
//
// Where an X server is reachable the layer sets what it holds (XKB repeat, pointer control); the values a
// desktop keeps in its own settings go through GSettings when that schema is installed and a session bus is
// there; our own windows follow through Qt's style hints. Without a desktop nothing outside the process
// changes and the layer only records the values, which State() gives back.
//
// Every change runs on one worker thread, in order; a change that is still queued when a newer one of the
// same kind arrives is dropped (the last value wins). Callers never wait for the desktop.
#pragma once

#include <memory>

namespace desktop {

// What the layer last applied; -1 for a value never set.
struct InputState {
    int repeatRate = -1;      // 0 (about 2.5 per second) to 31 (about 30 per second)
    int repeatDelay = -1;     // 0 to 3: 250, 500, 750 or 1000 ms
    int pointerSpeed = -1;    // 1 to 20, 10 the neutral speed
    int threshold1 = 6;       // the three mouse parameters; the third is the acceleration flag
    int threshold2 = 10;
    int acceleration = 1;
    int wheelLines = -2;      // lines per notch; -1 one page per notch; -2 never set
    int doubleClickMs = -1;
};

// Where the values go. The worker calls one backend at a time.
class Backend {
public:
    virtual ~Backend() = default;
    virtual void SetRepeatRate(int rate) = 0;
    virtual void SetRepeatDelay(int index) = 0;
    virtual void SetPointer(int speed, int acceleration) = 0;
    virtual void SetWheelLines(int lines) = 0;
    virtual void SetDoubleClickTime(int ms) = 0;
};

// The backends chosen for this process's desktop: X11 when a display opens, GSettings when the schema is
// there and a session bus is named; none (recording only) otherwise.
std::unique_ptr<Backend> MakeDesktopBackend();

// Tests: a backend of their own (nullptr: back to the desktop's). The layer keeps recording either way.
void SetBackendForTesting(Backend* backend);

// The calls. Values outside the ranges above are refused (false) and change nothing, but for a
// double-click time above its limit, which is applied as the limit.
inline constexpr int kDoubleClickMaxMs = 5000;
bool SetKeyboardRepeatRate(int rate);
bool SetKeyboardRepeatDelay(int index);
bool SetDoubleClickTime(int ms);  // 1 and up
bool SetPointerSpeed(int speed);  // 1 to 20
// The three mouse parameters as the desktop holds them now; false when they cannot be read.
bool GetMouseParameters(int out[3]);
bool SetMouseParameters(const int values[3]);
bool SetWheelLines(int lines);  // 1 and up, or -1

// The values recorded so far (they are recorded when asked for, before the worker runs them).
InputState State();
// Waits until the worker has run everything queued so far.
void WaitUntilIdle();
// Back to the start state; tests only.
void ResetForTesting();

// Conversions from the repeat values to milliseconds.
int RepeatIntervalMs(int rate);
int RepeatDelayMs(int index);

}  // namespace desktop
