/*
 * Picks the camera backend for the process and builds the device paths that name cameras. The
 * choice is made on the first DefaultBackend() call that finds no test backend installed, and is
 * then kept. A test backend takes precedence for as long as it is set.
 */
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/camera/camera_backend.h"
#include "platform/camera/host_backend.h"
#include "platform/camera/v4l2_backend.h"
#include "platform/log/log.h"

namespace camera {
namespace {

// When the device host was asked for but cannot be used: no cameras, as on a machine without any.
class EmptyBackend final : public Backend {
public:
    // Succeeds with an empty list, so callers see a machine without cameras and not a failed
    // enumeration.
    bool Enumerate(std::vector<std::string>& paths) override {
        paths.clear();
        return true;
    }
    int PropertyGet(const std::string&, int, long*, long*) override { return kNoDevice; }
    int PropertySet(const std::string&, int, long, long) override { return kNoDevice; }
    int ControlGet(const std::string&, int, long*, long*) override { return kNoDevice; }
    int ControlSet(const std::string&, int, long, long) override { return kNoDevice; }
    int GetPowerLine(const std::string&, int*) override { return kNoDevice; }
    int SetPowerLine(const std::string&, int) override { return kNoDevice; }
    int XuRead(const std::string&, std::uint8_t*, std::size_t, const XuAddress&) override { return kNoDevice; }
    int XuWrite(const std::string&, const std::uint8_t*, std::size_t, const XuAddress&) override { return kNoDevice; }
    int GetFwVersion(const std::string&, std::string*, std::size_t) override { return kNoDevice; }
};

std::unique_ptr<Backend> ChooseBackend() {
    const char* host = std::getenv("PYR_DEVICE_HOST");
    if (!host) return MakeV4l2Backend();
    // A null result falls through to the empty backend, so a requested but unusable host never
    // exposes this machine's own cameras.
    if (auto backend = MakeHostBackend(host)) return backend;
    PYR_LOG_ERROR("camera: the device host at \"%s\" cannot be used; no cameras", host);
    return std::make_unique<EmptyBackend>();
}

// Not owned: whoever installs a backend keeps it alive while it is in use.
std::atomic<Backend*> testingBackend{nullptr};

}  // namespace

Backend& DefaultBackend() {
    if (Backend* b = testingBackend.load()) return *b;
    // Built once, even with concurrent first callers; later changes to the environment variable
    // have no effect.
    static const std::unique_ptr<Backend> chosen = ChooseBackend();
    return *chosen;
}

void SetBackendForTesting(Backend* backend) { testingBackend.store(backend); }

std::string MakeCameraPath(std::uint16_t vid, std::uint16_t pid, int interfaceNumber, const std::string& instance) {
    char head[64];
    // The mask keeps the interface at two hex digits: 12 gives mi_0c, so the head is always 32
    // characters and fits.
    std::snprintf(head, sizeof head, "\\\\?\\usb#vid_%04x&pid_%04x&mi_%02x#", vid, pid, interfaceNumber & 0xFF);
    return head + instance + "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
}

}  // namespace camera
