// Where the filter devices come from: the device host, or an emulation in this process for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace drivers {

// The events this process handed to a driver in its last table. A driver's signal is turned into
// SetEvent only for these.
class SharedEvents {
public:
    void Replace(std::vector<std::int64_t> values);
    // Sets the event when value is one of ours; false otherwise.
    bool Signal(std::int64_t value);
    // No event: no signal can come.
    bool Empty();

private:
    std::mutex m_mutex;
    std::set<std::int64_t> m_values;
};

class Device {
public:
    virtual ~Device() = default;
    // 0 or a Windows error number.
    virtual DWORD IoControl(DWORD code, const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                            std::size_t outCapacity, std::size_t* returned) = 0;
    // Several requests in order, each with its own answer, as IoControl would run them one by one; a
    // device may send them together and take their answers together. Each call runs whatever an
    // earlier one answered.
    struct Call {
        DWORD code;
        const std::uint8_t* in;
        std::size_t inLength;
        std::uint8_t* out;
        std::size_t outCapacity;
        std::size_t returned = 0;
        DWORD error = 0;
    };
    virtual void IoControls(Call* calls, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            Call& c = calls[i];
            c.error = IoControl(c.code, c.in, c.inLength, c.out, c.outCapacity, &c.returned);
        }
    }

    SharedEvents& Events() { return *m_events; }
    // The events were replaced (a table reached the driver): a device that reads its driver's signals on
    // a thread of its own starts or ends it here.
    virtual void EventsReplaced() {}
    std::shared_ptr<SharedEvents> EventsHandle() const { return m_events; }

protected:
    std::shared_ptr<SharedEvents> m_events = std::make_shared<SharedEvents>();
};

class Backend {
public:
    virtual ~Backend() = default;
    // nullptr with *error set when the device cannot be opened.
    virtual std::unique_ptr<Device> Open(const std::string& name, DWORD* error) = 0;
};

// The device host when PYR_DEVICE_HOST is set and reachable, else none (nullptr).
Backend* DefaultBackend();
// Tests install their own; nullptr restores the default choice.
void SetBackendForTesting(Backend* backend);

// The 64-bit value a table carries for an event handle, and back.
std::int64_t EventValue(HANDLE event);
HANDLE EventFromValue(std::int64_t value);

}  // namespace drivers
