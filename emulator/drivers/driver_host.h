// A device host with the filter drivers and the input recorder, served from this process on a socket
// in a fresh private folder: what the tests of the driver clients start.
#pragma once

#include <memory>
#include <string>

#include "emulator/device_host.h"
#include "emulator/drivers/filter_drivers.h"
#include "emulator/drivers/input_recorder.h"
#include "emulator/host_server.h"

namespace emu {

class DriverHost {
public:
    // Aborts when the socket cannot be served.
    DriverHost();
    ~DriverHost();
    DriverHost(const DriverHost&) = delete;
    DriverHost& operator=(const DriverHost&) = delete;

    DeviceHost& Devices() { return host_; }
    emulator::FilterDrivers& Drivers() { return drivers_; }
    emulator::InputRecorder& Recorder() { return recorder_; }
    const std::string& SocketPath() const { return socket_; }

private:
    std::string folder_;
    std::string socket_;
    DeviceHost host_;
    emulator::FilterDrivers drivers_;
    emulator::InputRecorder recorder_;
    std::unique_ptr<HostServer> server_;
};

}  // namespace emu
