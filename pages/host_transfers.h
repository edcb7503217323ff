// The transfers of the host pages that the keyboard and the mouse share, as their device's worker runs
// them: the key-table read-back and the choice of the mouse's channel.
#pragma once

#include <array>

#include "device_io/command_channel.h"
#include "pages/host_device_settings.h"

// What a key-table read-back found.
struct KeyTableReadBack {
    std::array<BYTE, kDeviceInfoSize> info{};
    std::array<BYTE, kKeyTableSize> table{};
    bool infoRead = false;     // the information came: the device's key count is known
    bool sizeRefused = false;  // its key table does not fit a channel (more than 512 bytes)
    bool tableRead = false;
};
// Begin, the information, the data size of its key count, the key table, end; a session once begun is
// always ended, so the device never stays in it.
int ReadKeyTableBack(CDeviceCommandChannel& channel, KeyTableReadBack& out);

// The mouse channel the pages use: the cable when open, else the receiver when its mouse answers; nullptr
// when neither. Asks the receiver's link: only on the mouse's worker.
CDeviceCommandChannel* UsableMouseChannel(CDeviceCommandChannel& cable, CDeviceCommandChannel& receiver);
