/*
 * Puts Windows-style handles on filter devices that a backend opens, and passes control requests
 * through them. OpenFilterDevice chooses the backend, opens the device by name and wraps it in a
 * kernel object, which the two request functions look up again from the handle. Once a device
 * accepts a remap table or HID block, the event values in it replace the device's SharedEvents,
 * and EventsReplaced follows so that the device can act on the new set. A driver's signal is
 * checked against that set before SetEvent. The choice of backend is process-wide state under one
 * mutex.
 */
#include "platform/drivers/filter_device.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "platform/drivers/driver_backend.h"
#include "platform/drivers/host_backend.h"
#include "platform/win/internal/objects.h"
#include "platform/win/sync.h"

namespace drivers {

namespace {

// Owns the device, so destroying this object also destroys the device and whatever connection it
// holds.
struct FilterDeviceObject : pyr_win::KernelObject {
    explicit FilterDeviceObject(std::unique_ptr<Device> d) : device(std::move(d)) {}
    std::unique_ptr<Device> device;
};

// Guards g_testBackend and the backend map. A function-local static exists from its first use,
// even during static initialisation.
std::mutex& BackendMutex() {
    static std::mutex m;
    return m;
}
Backend* g_testBackend = nullptr;

// Builds the value from the highest byte down, so neither alignment nor host byte order matters:
// bytes 34 12 followed by six zeros give 0x1234.
std::int64_t ReadLe64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

// The event values a table hands to its driver.
std::vector<std::int64_t> EventsOfTable(DWORD code, const std::uint8_t* in, std::size_t length) {
    std::vector<std::int64_t> values;
    auto add = [&](std::size_t offset) {
        // A value cut off by the end of the table is skipped, and zero means no event.
        if (offset + 8 <= length) {
            const std::int64_t v = ReadLe64(in + offset);
            if (v) values.push_back(v);
        }
    };
    if (code == IOCTL_MOUSE_FILTER_SET_REMAP || code == IOCTL_KEYBOARD_FILTER_SET_REMAP) {
        // Whole entries only: a 96-byte table is read at 16, 40, 64 and 88, and a trailing partial
        // entry is ignored.
        for (std::size_t e = 0; e + kRemapEntrySize <= length; e += kRemapEntrySize) add(e + kRemapEventOffset);
    } else if (code == IOCTL_HID_FILTER_SET_PATTERNS) {
        for (std::size_t off : kHidBlockEventOffsets) add(off);
    }
    return values;
}

}  // namespace

void SharedEvents::Replace(std::vector<std::int64_t> values) {
    std::lock_guard lock(m_mutex);
    // Values from the previous table stop being accepted here; duplicates collapse into one.
    m_values = std::set<std::int64_t>(values.begin(), values.end());
}

bool SharedEvents::Empty() {
    std::lock_guard lock(m_mutex);
    return m_values.empty();
}

bool SharedEvents::Signal(std::int64_t value) {
    {
        // The lock covers only the lookup and is released before SetEvent runs.
        std::lock_guard lock(m_mutex);
        if (!m_values.count(value)) return false;
    }
    return SetEvent(EventFromValue(value)) != FALSE;
}

Backend* DefaultBackend() {
    std::lock_guard lock(BackendMutex());
    if (g_testBackend) return g_testBackend;
    const char* host = std::getenv("PYR_DEVICE_HOST");
    if (!host || !*host) return nullptr;
    // One backend per socket path, kept for the life of the process: handles refer to it.
    static std::map<std::string, std::unique_ptr<Backend>>* backends = new std::map<std::string, std::unique_ptr<Backend>>;
    // A new path gets an empty slot, filled just below; later opens with the same path share that
    // backend.
    auto& slot = (*backends)[host];
    if (!slot) slot = MakeHostBackend(host);
    return slot.get();
}

void SetBackendForTesting(Backend* backend) {
    std::lock_guard lock(BackendMutex());
    g_testBackend = backend;
}

std::int64_t EventValue(HANDLE event) { return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(event)); }

HANDLE EventFromValue(std::int64_t value) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(value)); }

}  // namespace drivers

HANDLE OpenFilterDevice(const char* name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    drivers::Backend* backend = drivers::DefaultBackend();
    if (!backend) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = ERROR_FILE_NOT_FOUND;
    std::unique_ptr<drivers::Device> device = backend->Open(name, &error);
    if (!device) {
        // 0 would read as success and 1 is not passed on, so both become ERROR_FILE_NOT_FOUND.
        SetLastError(error > 1 ? error : ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = pyr_win::InsertObject(std::make_shared<drivers::FilterDeviceObject>(std::move(device)));
    if (!h) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, void* overlapped) {
    // Cleared before the checks, so every failure path reports 0 bytes.
    if (returned) *returned = 0;
    auto object = pyr_win::LookupAs<drivers::FilterDeviceObject>(device);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (overlapped || (inSize && !in) || (outSize && !out)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* input = static_cast<const std::uint8_t*>(in);
    std::size_t got = 0;
    DWORD error = object->device->IoControl(code, input, inSize, static_cast<std::uint8_t*>(out), outSize, &got);
    if (error != 0) {
        SetLastError(error == 1 ? ERROR_GEN_FAILURE : error);
        return FALSE;
    }
    // Reached only after the driver took the table; a refused one leaves the earlier events in
    // force. Replace must come first, because EventsReplaced may test whether the set is empty.
    if (code == IOCTL_MOUSE_FILTER_SET_REMAP || code == IOCTL_KEYBOARD_FILTER_SET_REMAP ||
        code == IOCTL_HID_FILTER_SET_PATTERNS) {
        object->device->Events().Replace(drivers::EventsOfTable(code, input, inSize));
        object->device->EventsReplaced();
    }
    // Never reports more than the caller's buffer holds: 300 bytes answered into 248 count as 248.
    if (returned) *returned = static_cast<DWORD>(got > outSize ? outSize : got);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeviceIoControls(HANDLE device, DeviceIoRequest* requests, DWORD count) {
    auto object = pyr_win::LookupAs<drivers::FilterDeviceObject>(device);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::vector<drivers::Device::Call> calls;
    calls.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        DeviceIoRequest& r = requests[i];
        r.returned = 0;
        r.error = 0;
        // One missing buffer turns down the whole batch before anything reaches the device.
        if ((r.inSize && !r.in) || (r.outSize && !r.out)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        calls.push_back({r.code, static_cast<const std::uint8_t*>(r.in), r.inSize, static_cast<std::uint8_t*>(r.out),
                         r.outSize});
    }
    object->device->IoControls(calls.data(), calls.size());
    // Results are applied in request order, so with two accepted tables the later one decides the
    // events. A failed request keeps returned at 0 and changes no events.
    for (DWORD i = 0; i < count; ++i) {
        DeviceIoRequest& r = requests[i];
        const drivers::Device::Call& c = calls[i];
        if (c.error) {
            r.error = c.error == 1 ? ERROR_GEN_FAILURE : c.error;
            continue;
        }
        if (r.code == IOCTL_MOUSE_FILTER_SET_REMAP || r.code == IOCTL_KEYBOARD_FILTER_SET_REMAP ||
            r.code == IOCTL_HID_FILTER_SET_PATTERNS) {
            object->device->Events().Replace(drivers::EventsOfTable(r.code, static_cast<const std::uint8_t*>(r.in), r.inSize));
            object->device->EventsReplaced();
        }
        r.returned = static_cast<DWORD>(c.returned > r.outSize ? r.outSize : c.returned);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
