// A device host served from this process on a socket in a fresh private folder: what tests and
// benchmarks start. The folder and the socket go away with the object.
#pragma once

#include <string>

#include "emulator/device_host.h"
#include "emulator/host_server.h"

namespace emu {

class LocalHost {
public:
    // Starts with no devices; Plug or PlugDefaults add them. Aborts when the socket cannot be served.
    LocalHost();
    ~LocalHost();
    LocalHost(const LocalHost&) = delete;
    LocalHost& operator=(const LocalHost&) = delete;

    DeviceHost& Host() { return host_; }
    const std::string& SocketPath() const { return socket_; }

private:
    std::string folder_;
    std::string socket_;
    DeviceHost host_;
    HostServer* server_ = nullptr;
};

}  // namespace emu
