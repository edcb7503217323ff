#include "platform/camera/camera_notify.h"

#include <poll.h>

#include <algorithm>

#include "platform/camera/camera_backend.h"

int CameraChangeWatch::Fd() { return camera::DefaultBackend().ChangeFd(); }

std::vector<CameraChange> CameraChangeWatch::Poll(bool force) {
    std::vector<CameraChange> out;
    const int fd = Fd();
    bool news = force || !started_;
    if (!news && fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        news = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
    if (!news) return out;
    std::vector<std::string> now;
    // The enumeration also takes the news, so the descriptor goes quiet again.
    if (!camera::DefaultBackend().Enumerate(now)) return out;
    if (started_) {
        for (const std::string& p : known_)
            if (std::find(now.begin(), now.end(), p) == now.end()) out.push_back({false, p});
        for (const std::string& p : now)
            if (std::find(known_.begin(), known_.end(), p) == known_.end()) out.push_back({true, p});
    }
    started_ = true;
    known_ = std::move(now);
    return out;
}
