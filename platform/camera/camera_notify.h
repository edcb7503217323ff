// Plug news of capture interfaces, as the system's device notifications would give them: the cameras
// that came and went since the last look.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/win/types.h"

// WM_DEVICECHANGE's lParam for the video-capture interface class: the class travels by value (its first
// 32 bits), so a posted notification never points into memory that has gone.
inline constexpr LPARAM kCaptureInterfaceClass = 0x65E8773D;

struct CameraChange {
    bool arrived = false;  // else removed
    std::string path;
};

class CameraChangeWatch {
public:
    // Readable while news may wait; -1 when the backend cannot tell (then Poll looks when forced).
    int Fd();
    // Without news (and not forced) nothing is enumerated. The first look takes the present cameras as
    // known and reports nothing for them.
    std::vector<CameraChange> Poll(bool force);

private:
    int fd_ = -1;
    bool asked_ = false;
    std::chrono::steady_clock::time_point lastAsk_{};
    bool started_ = false;
    std::vector<std::string> known_;
};
