#include "platform/injector/injector_backend.h"

#include <cstdlib>
#include <mutex>
#include <string>

namespace injector {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::shared_ptr<Backend> Choose(const std::string& host, const std::string& display) {
    if (!host.empty()) {
        // Under the device host input goes to its recorder only, never to a desktop.
        if (auto recorder = MakeRecorderBackend(host.c_str())) return recorder;
        return std::make_shared<Backend>();
    }
    if (!display.empty()) {
        if (auto x = MakeXTestBackend(display.c_str())) return x;
    }
    return std::make_shared<Backend>();
}

}  // namespace

std::shared_ptr<Backend> CurrentBackend() {
    // Chosen again only when the host or display it was chosen for changes (a new device host in the
    // same process); a call still running on the previous backend keeps it alive until it returns.
    static std::mutex mutex;
    static std::shared_ptr<Backend> backend;
    static std::string chosenHost, chosenDisplay;
    std::string host = Env("PYR_DEVICE_HOST"), display = Env("DISPLAY");
    std::lock_guard lock(mutex);
    if (!backend || host != chosenHost || (host.empty() && display != chosenDisplay)) {
        backend.reset();  // an X connection is closed before the next one opens
        backend = Choose(host, display);
        chosenHost = std::move(host);
        chosenDisplay = std::move(display);
    }
    return backend;
}

}  // namespace injector
