// The host's dispatchers for the filter-driver and input-recorder services (see driver_wire.h).
// Register them with HostServer::AddService(kServiceDrivers / kServiceInputRecorder, ...).
#pragma once

#include <memory>

#include "emulator/drivers/filter_drivers.h"
#include "emulator/drivers/input_recorder.h"
#include "emulator/host_server.h"

namespace emu {

// Takes over the drivers' signal sink for as long as it lives.
std::unique_ptr<ServiceDispatcher> MakeFilterDriverService(emulator::FilterDrivers& drivers);
std::unique_ptr<ServiceDispatcher> MakeInputRecorderService(emulator::InputRecorder& recorder);

}  // namespace emu
