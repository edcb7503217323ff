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

// What the devhost program serves beside the HID devices: both services, their control requests, and
// drivers that open only while a filter-driver mouse is plugged into host. Call before server.Start;
// drivers and recorder must outlive the server, host must outlive both.
void AttachDriverServices(DeviceHost& host, HostServer& server, emulator::FilterDrivers& drivers,
                          emulator::InputRecorder& recorder);

}  // namespace emu
