/*
 * Opens filter devices directly on an emulation in the same process. Open turns a name into a
 * device kind, asks the emulation to open it and returns a device with a fresh client number,
 * which goes along with each of its requests. Signals travel the other way, from the emulation
 * through the sink set in the constructor to the events of the client they name. The registry
 * joins the two directions and is shared by the backend and its devices under one mutex. The
 * emulation is held by reference, so it must outlive them.
 */
#include "platform/drivers/testing/inprocess_backend.h"


namespace drivers {

// Entries are weak, so being listed here does not keep a closed device's events alive. Numbers
// count up from 1 and are not handed out again.
struct InProcessBackend::Registry {
    std::mutex mutex;
    std::map<std::uint64_t, std::weak_ptr<SharedEvents>> clients;
    std::uint64_t next = 1;
};

namespace {

class InProcessDevice : public Device {
public:
    InProcessDevice(emulator::FilterDrivers& drivers, emulator::FilterDevice kind, std::uint64_t client,
                    std::shared_ptr<InProcessBackend::Registry> registry)
        : m_drivers(drivers), m_kind(kind), m_client(client), m_registry(std::move(registry)) {}
    ~InProcessDevice() override {
        m_drivers.ForgetClient(m_client);
        std::lock_guard lock(m_registry->mutex);
        m_registry->clients.erase(m_client);
    }

    DWORD IoControl(DWORD code, const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                    std::size_t outCapacity, std::size_t* returned) override {
        return m_drivers.IoControl(m_client, m_kind, code, in, inLength, out, outCapacity, returned);
    }

private:
    emulator::FilterDrivers& m_drivers;
    emulator::FilterDevice m_kind;
    std::uint64_t m_client;
    std::shared_ptr<InProcessBackend::Registry> m_registry;
};

}  // namespace

InProcessBackend::InProcessBackend(emulator::FilterDrivers& drivers)
    : m_drivers(drivers), m_registry(std::make_shared<Registry>()) {
    std::weak_ptr<Registry> weak = m_registry;
    // The sink holds the registry weakly: a signal that comes after the registry is gone is
    // dropped.
    m_drivers.SetSignalSink([weak](std::uint64_t client, std::int64_t value) {
        auto registry = weak.lock();
        if (!registry) return;
        std::shared_ptr<SharedEvents> events;
        {
            std::lock_guard lock(registry->mutex);
            auto it = registry->clients.find(client);
            if (it != registry->clients.end()) events = it->second.lock();
        }
        // Signalled after the lock is released; the shared pointer keeps the events alive even if
        // the device closes in between.
        if (events) events->Signal(value);
    });
}

InProcessBackend::~InProcessBackend() { m_drivers.SetSignalSink(nullptr); }

std::unique_ptr<Device> InProcessBackend::Open(const std::string& name, DWORD* error) {
    auto kind = emulator::FilterDeviceByName(name);
    if (!kind) {
        if (error) *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    if (DWORD e = m_drivers.Open(*kind)) {
        if (error) *error = e;
        return nullptr;
    }
    std::uint64_t client;
    {
        std::lock_guard lock(m_registry->mutex);
        client = m_registry->next++;
    }
    auto device = std::make_unique<InProcessDevice>(m_drivers, *kind, client, m_registry);
    {
        std::lock_guard lock(m_registry->mutex);
        m_registry->clients[client] = device->EventsHandle();
    }
    return device;
}

}  // namespace drivers
