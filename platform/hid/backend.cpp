/*
 * Decides where the program's HID devices come from and hands out that one backend. Without
 * PYR_DEVICE_HOST the hidraw nodes are used; with it, the device host, or a backend without
 * devices when the host is unusable, so that the local nodes do not silently take its place.
 */
#include "platform/hid/hid_backend.h"
#include "platform/hid/hidraw_backend.h"

#ifdef PYR_HAVE_HOST_BACKEND
#include "platform/hid/host/host_backend.h"
#endif

#include "platform/log/log.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace hid {
namespace {

// Stands in when the device host was asked for but cannot be used: no devices, as on a machine without any.
class EmptyBackend final : public Backend {
public:
    bool EnumeratePaths(std::vector<std::string>& paths) override {
        paths.clear();
        return true;
    }
    std::unique_ptr<Interface> Open(const std::string&, bool, bool, bool) override { return nullptr; }
};

std::unique_ptr<Backend> ChooseBackend() {
    const char* host = std::getenv("PYR_DEVICE_HOST");
    if (!host) return MakeHidrawBackend();
#ifdef PYR_HAVE_HOST_BACKEND
    if (auto backend = MakeHostBackend(host)) return backend;
    PYR_LOG_ERROR("hid: the device host at \"%s\" cannot be used; no HID devices", host);
#else
    PYR_LOG_ERROR("hid: PYR_DEVICE_HOST is set but this build has no device-host backend; no HID devices");
#endif
    return std::make_unique<EmptyBackend>();
}

std::atomic<Backend*> testingBackend{nullptr};

}  // namespace

// The override is checked on each call. The regular choice is made once, so later changes to the
// environment have no effect.
Backend& DefaultBackend() {
    if (Backend* b = testingBackend.load()) return *b;
    static const std::unique_ptr<Backend> chosen = ChooseBackend();
    return *chosen;
}

// The pointer is not owned: the backend must outlive its use here.
void SetBackendForTesting(Backend* backend) { testingBackend.store(backend); }

}  // namespace hid
