// A device host in this process with one product plugged, used as the HID backend of every channel.
#pragma once

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_io/command_channel.h"
#include "emulator/local_host.h"
#include "platform/hid/hid_backend.h"
#include "platform/hid/host/host_backend.h"
#include "platform/hid/tests/recording_backend.h"

namespace devtest {

struct HostRig {
    explicit HostRig(const std::string& product)
        : backend(hid::MakeHostBackend(local.SocketPath())), recorder(*backend) {
        hid::SetBackendForTesting(&recorder);
        ids = local.Host().Plug(product);
        id = ids.empty() ? 0 : ids[0];
    }
    ~HostRig() { hid::SetBackendForTesting(nullptr); }
    emu::DeviceHost& Host() { return local.Host(); }
    // The vendor command collection of a device.
    std::string CommandPath(int device) {
        const auto summary = local.Host().Describe(device);
        if (!summary) return {};
        for (const std::string& p : summary->paths)
            if (p.find("&col04") != std::string::npos) return p;
        return {};
    }
    bool OpenWired(CDeviceCommandChannel& channel) {
        if (!channel.wiredInterface.OpenHidDevice(CommandPath(id), 1, 1, 1, 0)) return false;
        channel.open = 1;
        return true;
    }
    int LightReports() { return static_cast<int>(local.Host().Snapshot(id)->lightReports); }
    std::vector<std::uint8_t> Light(std::size_t n) {
        auto mem = local.Host().Dump(id, "light");
        return std::vector<std::uint8_t>(mem->begin(), mem->begin() + static_cast<long>(n));
    }

    emu::LocalHost local;
    std::unique_ptr<hid::Backend> backend;
    hidtest::RecordingBackend recorder;  // which thread made each transfer
    std::vector<int> ids;
    int id = 0;
};

// Waits up to ms for the condition, checking every few milliseconds.
inline bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs the calling thread's loop until the condition holds or ms passed: what a device queue's completions
// need to come back.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    return true;
}

}  // namespace devtest
