#include "platform/injector/injector_backend.h"

#include <cstdlib>
#include <mutex>

namespace injector {

namespace {

std::unique_ptr<Backend> Choose() {
    if (const char* host = std::getenv("PYR_DEVICE_HOST"); host && *host) {
        // Under the device host input goes to its recorder only, never to a desktop.
        if (auto recorder = MakeRecorderBackend(host)) return recorder;
        return std::make_unique<Backend>();
    }
    if (const char* display = std::getenv("DISPLAY"); display && *display) {
        if (auto x = MakeXTestBackend(display)) return x;
    }
    return std::make_unique<Backend>();
}

}  // namespace

Backend& CurrentBackend() {
    static std::once_flag once;
    static std::unique_ptr<Backend> backend;
    std::call_once(once, [] { backend = Choose(); });
    return *backend;
}

}  // namespace injector
