#include "platform/camera/camera_notify.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "platform/camera/camera_backend.h"

// A backend without a descriptor is asked again at most once a second, so a host without a camera service
// is not dialled on every pass.
int CameraChangeWatch::Fd() {
    const auto now = std::chrono::steady_clock::now();
    if (fd_ < 0 && (!asked_ || now - lastAsk_ >= std::chrono::seconds(1))) {
        asked_ = true;
        lastAsk_ = now;
        fd_ = camera::DefaultBackend().ChangeFd();
    }
    return fd_;
}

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
    if (!camera::DefaultBackend().Enumerate(now)) {
        fd_ = -1;  // the watch may have gone with the backend; ask for it again
        return out;
    }
    fd_ = camera::DefaultBackend().ChangeFd();  // a watch the enumeration had to renew has a new descriptor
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
