// The three filter drivers of the filter-driver mice: the HID filter (control transfers to the sensor,
// the HID pattern block), the mouse filter (button remap table, movement scale) and the keyboard filter
// (left Ctrl / left Windows key remap table). Requests arrive as DeviceIoControl calls; simulated input
// runs through the tables and signals the events they name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emulator/drivers/sensor_registers.h"
#include "platform/drivers/driver_codes.h"

namespace emulator {

enum class FilterDevice { Hid = 0, Mouse = 1, Keyboard = 2 };

// The device a name denotes, if any.
std::optional<FilterDevice> FilterDeviceByName(const std::string& name);

class FilterDrivers {
public:
    // Called when an input hits an entry that signals: the client that set the table and the raw
    // 64-bit event value from the table. Called without internal locks held.
    using SignalSink = std::function<void(std::uint64_t client, std::int64_t eventValue)>;

    FilterDrivers();

    // Whether a filter-driver mouse is attached (the drivers only open while it is).
    void SetPresent(bool present);
    bool Present() const;
    // One driver missing (not installed) while the others are there.
    void SetInstalled(FilterDevice device, bool installed);
    // A hung driver: while off, the requests that arrive over the socket are never answered.
    void SetAnswering(bool answering);
    bool Answering() const;

    // 0 when the device may be opened, else a Windows error number.
    std::uint32_t Open(FilterDevice device) const;

    // One request. Returns 0 or a Windows error number (never 1). client identifies the caller for
    // the events its tables name.
    std::uint32_t IoControl(std::uint64_t client, FilterDevice device, std::uint32_t code, const std::uint8_t* in,
                            std::size_t inLength, std::uint8_t* out, std::size_t outCapacity, std::size_t* returned);

    void SetSignalSink(SignalSink sink);

    // A client went away: its tables no longer signal anybody.
    void ForgetClient(std::uint64_t client);

    SensorRegisters& Sensor() { return m_sensor; }
    const SensorRegisters& Sensor() const { return m_sensor; }

    // State as last set (all zero, scale 1.0, until a request sets it).
    std::array<std::uint8_t, drivers::kMouseRemapTableSize> MouseRemapTable() const;
    std::array<std::uint8_t, drivers::kKeyRemapTableSize> KeyRemapTable() const;
    std::array<std::uint8_t, drivers::kHidBlockSize> HidBlock() const;
    double Scale() const;
    double ScalePreset() const;
    // How often each request was accepted, by control code.
    int RequestCount(std::uint32_t code) const;

    // Simulated input. Each returns what reaches the system: the button flag (possibly replaced),
    // or nothing when swallowed.
    std::optional<std::uint16_t> MouseButton(std::uint16_t buttonFlag);
    // Key by make code and key flags (1 break, 2 E0, 4 E1); true when it reaches the system.
    bool Key(std::uint16_t makeCode, std::uint16_t keyFlags);
    // A HID input report of the mouse (report id, then data); true when it reaches the system.
    bool HidReport(std::uint8_t reportId, const std::vector<std::uint8_t>& data);
    // Movement as the system sees it after the scale.
    std::pair<double, double> Move(double dx, double dy) const;

private:
    struct Signal {
        std::uint64_t client;
        std::int64_t value;
    };
    void Deliver(const std::vector<Signal>& signals);

    mutable std::mutex m_mutex;
    bool m_present = true;
    bool m_installed[3] = {true, true, true};
    bool m_answering = true;
    SensorRegisters m_sensor;
    std::array<std::uint8_t, drivers::kMouseRemapTableSize> m_mouse{};
    std::array<std::uint8_t, drivers::kKeyRemapTableSize> m_keys{};
    std::array<std::uint8_t, drivers::kHidBlockSize> m_hid{};
    std::uint64_t m_mouseClient = 0, m_keyClient = 0, m_hidClient = 0;
    double m_scale = 1.0;
    double m_preset = 1.0;
    std::vector<std::pair<std::uint32_t, int>> m_counts;
    SignalSink m_sink;
};

}  // namespace emulator
