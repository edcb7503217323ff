// The cameras of a device host, over its Unix socket (the camera service, wire/camera_wire.h).
#pragma once

#include <memory>
#include <string>

#include "platform/camera/camera_backend.h"

namespace camera {

// nullptr when no host serves on socketPath for this user.
std::unique_ptr<Backend> MakeHostBackend(const std::string& socketPath);

}  // namespace camera
