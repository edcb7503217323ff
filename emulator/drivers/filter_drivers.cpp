/*
 * Emulates three filter drivers in memory. IoControl validates a request, stores its table or
 * scale together with the client that sent it, and counts it once accepted; sensor transfers go on
 * to the register model. Simulated input then looks for the first matching entry in the stored
 * bytes, which decides whether the input passes, is replaced or is swallowed, and whether the
 * owning client is signalled. One mutex guards the tables, owners and switches. Signals are
 * collected under it and delivered after it is released, so a sink may call back into this class.
 */
#include "emulator/drivers/filter_drivers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/win/types.h"

namespace emulator {

namespace {

// Low byte first: 34 12 reads as 0x1234.
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::int64_t Le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one and p[0] ends up
    // lowest.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return static_cast<std::int64_t>(v);
}

// The decoded form of one remap entry, shared by the mouse and keyboard tables. signal 1 asks for
// the event to be raised; action 1 replaces the input and 2 swallows it, while other values let it
// pass unchanged.
struct Entry {
    std::uint8_t signal, action;
    std::uint16_t source, sourceFlags, target;
    std::int64_t event;
};

Entry ReadEntry(const std::uint8_t* p) {
    // Bytes 2 and 3 are not read. The tables stay stored as raw bytes and are decoded at each
    // input, so they can be shown exactly as they were sent.
    return Entry{p[0], p[1], Le16(p + 4), Le16(p + 6), Le16(p + 8), Le64(p + drivers::kRemapEventOffset)};
}

double ReadDouble(const std::uint8_t* p) {
    double d;
    // A request buffer need not be aligned for a double, so the bytes are copied instead of read
    // through a cast pointer.
    std::memcpy(&d, p, sizeof d);
    return d;
}

}  // namespace

std::optional<FilterDevice> FilterDeviceByName(const std::string& name) {
    if (name == drivers::kHidFilterName) return FilterDevice::Hid;
    if (name == drivers::kMouseFilterName) return FilterDevice::Mouse;
    if (name == drivers::kKeyboardFilterName) return FilterDevice::Keyboard;
    return std::nullopt;
}

FilterDrivers::FilterDrivers() = default;

void FilterDrivers::SetPresent(bool present) {
    std::lock_guard lock(m_mutex);
    m_present = present;
}

bool FilterDrivers::Present() const {
    std::lock_guard lock(m_mutex);
    return m_present;
}

void FilterDrivers::SetInstalled(FilterDevice device, bool installed) {
    std::lock_guard lock(m_mutex);
    m_installed[static_cast<int>(device)] = installed;
}

void FilterDrivers::SetAnswering(bool answering) {
    std::lock_guard lock(m_mutex);
    m_answering = answering;
}

bool FilterDrivers::Answering() const {
    std::lock_guard lock(m_mutex);
    return m_answering;
}

std::uint32_t FilterDrivers::Open(FilterDevice device) const {
    std::lock_guard lock(m_mutex);
    // An absent mouse and a driver that is not installed give the same error, so a caller cannot
    // tell them apart.
    return m_present && m_installed[static_cast<int>(device)] ? 0 : ERROR_FILE_NOT_FOUND;
}

std::uint32_t FilterDrivers::IoControl(std::uint64_t client, FilterDevice device, std::uint32_t code,
                                       const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                                       std::size_t outCapacity, std::size_t* returned) {
    // Cleared first, so that every failing path reports zero bytes.
    if (returned) *returned = 0;
    if (inLength && !in) return ERROR_INVALID_PARAMETER;
    {
        std::lock_guard lock(m_mutex);
        // A client may still hold a device it opened before the mouse was unplugged, so presence
        // is tested at each request and not just in Open.
        if (!m_present) return ERROR_DEVICE_NOT_CONNECTED;
    }

    // Takes the mutex itself, which is not recursive, so it may only run once a case has released
    // its own lock. Refused requests return before reaching it.
    auto count = [&] {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_counts.begin(), m_counts.end(), [&](auto& c) { return c.first == code; });
        if (it == m_counts.end())
            m_counts.emplace_back(code, 1);
        else
            ++it->second;
    };

    switch (code) {
    case IOCTL_HID_FILTER_CONTROL_TRANSFER: {
        if (device != FilterDevice::Hid) return ERROR_NOT_SUPPORTED;
        if (inLength < drivers::kSetupPacketSize) return ERROR_BAD_LENGTH;
        // The setup packet gives the data length in bytes 6 and 7, low byte first.
        const std::size_t wLength = Le16(in + 6);
        if (wLength > drivers::kMaxTransferData) return ERROR_BAD_LENGTH;
        // The top bit of the first byte gives the direction. A read carries the setup packet alone
        // and needs room for wLength bytes of output; a write must carry exactly wLength bytes
        // after the packet, so wLength 4 needs kSetupPacketSize + 4.
        const bool deviceToHost = (in[0] & 0x80) != 0;
        if (deviceToHost) {
            if (inLength != drivers::kSetupPacketSize) return ERROR_BAD_LENGTH;
            if (outCapacity < wLength || (wLength && !out)) return ERROR_INSUFFICIENT_BUFFER;
        } else if (inLength != drivers::kSetupPacketSize + wLength) {
            return ERROR_BAD_LENGTH;
        }
        std::vector<std::uint8_t> data;
        const std::uint32_t error = m_sensor.ControlTransfer(in, in + drivers::kSetupPacketSize,
                                                             deviceToHost ? 0 : wLength, data);
        if (error) return error;
        // The sensor may answer with less or more than was asked for; no more than wLength bytes
        // are copied, which the capacity test above has covered.
        const std::size_t n = std::min(data.size(), wLength);
        if (n) std::memcpy(out, data.data(), n);
        if (returned) *returned = n;
        // This case returns by itself and so counts here, not at the shared end below.
        count();
        return 0;
    }
    case IOCTL_HID_FILTER_SET_PATTERNS: {
        if (device != FilterDevice::Hid) return ERROR_NOT_SUPPORTED;
        if (inLength != drivers::kHidBlockSize) return ERROR_INVALID_PARAMETER;
        std::lock_guard lock(m_mutex);
        std::copy(in, in + inLength, m_hid.begin());
        // The latest sender owns the block, and signals go to it alone. The two remap tables
        // follow the same rule.
        m_hidClient = client;
        break;
    }
    case IOCTL_MOUSE_FILTER_SET_REMAP: {
        if (device != FilterDevice::Mouse) return ERROR_NOT_SUPPORTED;
        if (inLength != drivers::kMouseRemapTableSize) return ERROR_INVALID_PARAMETER;
        std::lock_guard lock(m_mutex);
        std::copy(in, in + inLength, m_mouse.begin());
        m_mouseClient = client;
        break;
    }
    case IOCTL_KEYBOARD_FILTER_SET_REMAP: {
        if (device != FilterDevice::Keyboard) return ERROR_NOT_SUPPORTED;
        if (inLength != drivers::kKeyRemapTableSize) return ERROR_INVALID_PARAMETER;
        std::lock_guard lock(m_mutex);
        std::copy(in, in + inLength, m_keys.begin());
        m_keyClient = client;
        break;
    }
    case IOCTL_MOUSE_FILTER_SET_SCALE:
    case IOCTL_MOUSE_FILTER_SET_SCALE_PRESET: {
        if (device != FilterDevice::Mouse) return ERROR_NOT_SUPPORTED;
        if (inLength != sizeof(double)) return ERROR_INVALID_PARAMETER;
        const double factor = ReadDouble(in);
        // isfinite also turns away NaN, which the comparison with zero would let through.
        if (!std::isfinite(factor) || factor <= 0.0) return ERROR_INVALID_PARAMETER;
        const bool preset = code == IOCTL_MOUSE_FILTER_SET_SCALE_PRESET;
        // These four values are exact in binary, so comparing doubles for equality is reliable
        // here.
        if (preset && factor != 1.0 && factor != 0.5 && factor != 0.25 && factor != 0.125)
            return ERROR_INVALID_PARAMETER;
        std::lock_guard lock(m_mutex);
        m_scale = factor;
        // A preset sets both values, a plain scale only m_scale: preset 0.5 followed by scale 0.3
        // leaves Scale() at 0.3 and ScalePreset() at 0.5.
        if (preset) m_preset = factor;
        break;
    }
    default:
        return ERROR_NOT_SUPPORTED;
    }
    // Reached by break only, when the lock of the case has already gone out of scope.
    count();
    return 0;
}

void FilterDrivers::SetSignalSink(SignalSink sink) {
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
}

// Only ownership ends: the tables go on remapping and swallowing input, but raise no events until
// a client sets them again.
void FilterDrivers::ForgetClient(std::uint64_t client) {
    std::lock_guard lock(m_mutex);
    if (m_mouseClient == client) m_mouseClient = 0;
    if (m_keyClient == client) m_keyClient = 0;
    if (m_hidClient == client) m_hidClient = 0;
}

std::array<std::uint8_t, drivers::kMouseRemapTableSize> FilterDrivers::MouseRemapTable() const {
    std::lock_guard lock(m_mutex);
    return m_mouse;
}

std::array<std::uint8_t, drivers::kKeyRemapTableSize> FilterDrivers::KeyRemapTable() const {
    std::lock_guard lock(m_mutex);
    return m_keys;
}

std::array<std::uint8_t, drivers::kHidBlockSize> FilterDrivers::HidBlock() const {
    std::lock_guard lock(m_mutex);
    return m_hid;
}

double FilterDrivers::Scale() const {
    std::lock_guard lock(m_mutex);
    return m_scale;
}

double FilterDrivers::ScalePreset() const {
    std::lock_guard lock(m_mutex);
    return m_preset;
}

int FilterDrivers::RequestCount(std::uint32_t code) const {
    std::lock_guard lock(m_mutex);
    for (auto& c : m_counts)
        if (c.first == code) return c.second;
    return 0;
}

// Call without m_mutex held: it is taken here to copy the sink, and the copy is then called with
// the mutex free.
void FilterDrivers::Deliver(const std::vector<Signal>& signals) {
    SignalSink sink;
    {
        std::lock_guard lock(m_mutex);
        sink = m_sink;
    }
    if (!sink) return;
    for (auto& s : signals) sink(s.client, s.value);
}

std::optional<std::uint16_t> FilterDrivers::MouseButton(std::uint16_t buttonFlag) {
    std::vector<Signal> signals;
    std::optional<std::uint16_t> result = buttonFlag;
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < drivers::kMouseRemapEntries; ++i) {
            const Entry e = ReadEntry(m_mouse.data() + i * drivers::kRemapEntrySize);
            // Button entries count only with zero source flags. The first match ends the search,
            // so a later entry for the same button has no effect.
            if (e.source != buttonFlag || e.sourceFlags != 0) continue;
            // The signal does not depend on the action, so a swallowed button can still raise its
            // event. For source 0x1, action 1 and target 0x2, flag 0x1 comes out as 0x2.
            if (e.signal == 1 && e.event != 0 && m_mouseClient) signals.push_back({m_mouseClient, e.event});
            if (e.action == 1)
                result = e.target;
            else if (e.action == 2)
                result.reset();
            break;
        }
    }
    Deliver(signals);
    return result;
}

bool FilterDrivers::Key(std::uint16_t makeCode, std::uint16_t keyFlags) {
    std::vector<Signal> signals;
    bool passes = true;
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < drivers::kKeyRemapEntries; ++i) {
            const Entry e = ReadEntry(m_keys.data() + i * drivers::kRemapEntrySize);
            // The flags must match exactly, so press and release of a key need an entry each:
            // flags 0 and flags 1.
            if (e.source != makeCode || e.sourceFlags != keyFlags) continue;
            if (e.signal == 1 && e.event != 0 && m_keyClient) signals.push_back({m_keyClient, e.event});
            // Only swallowing is reported. A replaced key also counts as passing, and its target
            // is not returned.
            passes = e.action != 2;
            break;
        }
    }
    Deliver(signals);
    return passes;
}

// The emulation reads a pattern record as: byte 4 the report id, bytes 5 and 6 the first two data
// bytes of the report (both 0: any report with that id).
bool FilterDrivers::HidReport(std::uint8_t reportId, const std::vector<std::uint8_t>& data) {
    std::vector<Signal> signals;
    bool passes = true;
    {
        std::lock_guard lock(m_mutex);
        bool match = false;
        for (std::size_t r = 0; r < 4 && !match; ++r) {
            // Four records of 32 bytes follow a 32-byte header, at offsets 32, 64, 96 and 128. A
            // record whose first byte is 0 is skipped.
            const std::uint8_t* rec = m_hid.data() + 32 + 32 * r;
            if (rec[0] == 0 || rec[4] != reportId) continue;
            if (rec[5] == 0 && rec[6] == 0)
                match = true;
            else
                match = data.size() >= 2 && data[0] == rec[5] && data[1] == rec[6];
        }
        if (match) {
            if (m_hid[0] == 1 && m_hidClient) {
                // The events belong to the whole block, not to the matching record, so one report
                // raises each nonzero event in it.
                for (std::size_t off : drivers::kHidBlockEventOffsets) {
                    const std::int64_t v = Le64(m_hid.data() + off);
                    if (v) signals.push_back({m_hidClient, v});
                }
            }
            // Header byte 1 decides for all records alike; a report that matches none of them
            // passes.
            passes = m_hid[1] != 2;
        }
    }
    Deliver(signals);
    return passes;
}

std::pair<double, double> FilterDrivers::Move(double dx, double dy) const {
    std::lock_guard lock(m_mutex);
    // With scale 0.5, a move of (10, -4) arrives as (5, -2).
    return {dx * m_scale, dy * m_scale};
}

}  // namespace emulator
