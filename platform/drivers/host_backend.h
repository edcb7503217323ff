// The filter devices of a device host, over its Unix socket (the drivers service).
#pragma once

#include <memory>
#include <string>

#include "platform/drivers/driver_backend.h"

namespace drivers {

std::unique_ptr<Backend> MakeHostBackend(const std::string& socketPath);

// A connected socket to the host, or -1. The host must run as this user.
int ConnectToHost(const std::string& socketPath);

}  // namespace drivers
