// Serves the filter devices from an emulation in this process (tests).
#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "emulator/drivers/filter_drivers.h"
#include "platform/drivers/driver_backend.h"

namespace drivers {

class InProcessBackend : public Backend {
public:
    explicit InProcessBackend(emulator::FilterDrivers& drivers);
    ~InProcessBackend() override;
    InProcessBackend(const InProcessBackend&) = delete;
    InProcessBackend& operator=(const InProcessBackend&) = delete;

    std::unique_ptr<Device> Open(const std::string& name, DWORD* error) override;

    struct Registry;  // open devices by client id, for the driver's signals

private:
    emulator::FilterDrivers& m_drivers;
    std::shared_ptr<Registry> m_registry;
};

}  // namespace drivers
