/*
 * Runs the key-table read-back as one device session and picks the mouse's open channel.
 */
#include "pages/host_transfers.h"

int ReadKeyTableBack(CDeviceCommandChannel& channel, KeyTableReadBack& out) {
    int r = channel.BeginSession();
    if (r != kResultAnswered) return r;
    r = channel.ReadDeviceInfo(out.info.data());
    if (r != kResultAnswered) {
        channel.EndSession(0);
        return r;
    }
    out.infoRead = true;
    // Three bytes per key: a count of 104 asks for 312 bytes.
    if (!channel.SetDataSize(static_cast<USHORT>(out.info[5] * 3))) {
        out.sizeRefused = true;
        channel.EndSession(0);
        // The device did answer, so callers must look at sizeRefused or tableRead before using the
        // table.
        return kResultAnswered;
    }
    r = channel.ReadKeyTable(out.table.data());
    out.tableRead = r == kResultAnswered;
    channel.EndSession(0);
    return r;
}

CDeviceCommandChannel* UsableMouseChannel(CDeviceCommandChannel& cable, CDeviceCommandChannel& receiver) {
    if (cable.IsOpen()) return &cable;
    if (receiver.IsOpen() && receiver.QueryWirelessLink()) return &receiver;
    return nullptr;
}
