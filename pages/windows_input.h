// The keyboard and pointer settings the pages hand to the desktop, in the values of the system-parameter
// calls: the page values are converted by the callers and stored in HostSettings().windowsInput first.
#pragma once

#include "platform/win/types.h"

void ApplyKeyboardRepeatSpeed(int value);
void ApplyKeyboardRepeatDelay(int value);
void ApplyDoubleClickTime(int milliseconds);
// Sets the acceleration (the third mouse parameter) to flag 0 or 1; any other flag changes nothing.
void ApplyPointerPrecision(int flag);
// The mouse speed and wheel lines of HostSettings().windowsInput, handed to the desktop layer's one worker
// (the newest value wins); the speed is first clamped into 1 to 20 and stored back. The parameter is unused.
DWORD ApplyMouseSpeedThread(LPVOID unused);
DWORD ApplyWheelLinesThread(LPVOID unused);
