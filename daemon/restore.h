// Puts the filter-driver mouse back to neutral once Dravik has ended: sensor stages and options,
// pass-through remap tables, movement scale 1.0, and every key and button released.
#pragma once

#include <functional>

// The default DPI stages: colour index and DPI code of stage 0 to 4.
inline constexpr int kRestoreStageColour[5] = {8, 4, 14, 11, 0};
inline constexpr int kRestoreStageCode[5] = {4, 7, 11, 15, 20};

void RestoreDeviceDefaults();
// The same, asking mayWrite once everything is opened and just before the first write; false from
// it leaves the devices untouched. Returns whether the restore went ahead.
bool RestoreDeviceDefaults(const std::function<bool()>& mayWrite);
