// The device host: the plugged virtual devices, the interfaces opened on them and the timing of the
// reports that pass. Thread-safe; the socket server and in-process tests drive it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "emulator/virtual_device.h"

namespace emu {

// Where the input reports of one opened interface go.
class ReportSink {
public:
    virtual ~ReportSink() = default;
    virtual void Deliver(const std::uint8_t* report, std::size_t length) = 0;
    virtual void Closed() = 0;  // the interface left the bus; nothing follows
};

struct OpenResult {
    bool ok = false;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::uint16_t version = 0;
    int collectionIndex = 0;
    std::vector<std::uint8_t> descriptor;
    std::uint64_t handle = 0;
};

// One device that came onto the bus or left it.
struct DeviceChange {
    int id = 0;
    std::string product;
    bool present = false;
};

struct DeviceSummary {
    int id = 0;
    std::string product;
    bool present = false;
    int partner = 0;  // the other half of a wireless mouse (its cable or its receiver); 0 none
    std::vector<std::string> paths;
};

class DeviceHost {
public:
    DeviceHost();
    ~DeviceHost();
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;

    // The enumeration reply counts its paths in 16 bits: four interfaces each for this many devices.
    static constexpr std::size_t kMaxDevices = 4096;

    // Plugs a product; a wireless mouse comes with its receiver. The new ids, or empty for an unknown name
    // or when the host holds kMaxDevices already.
    std::vector<int> Plug(const std::string& product);
    std::vector<int> PlugDefaults();
    bool Unplug(int id);  // keeps the memories; Replug brings the same device back
    bool Replug(int id);
    // Called once for each device a plug, unplug or replug through the calls above changed, without the
    // host's locks held.
    void SetChangeObserver(std::function<void(const DeviceChange&)> observer);
    // Further observers, called after the one above; they stay for the host's life.
    void AddChangeListener(std::function<void(const DeviceChange&)> listener);

    bool SendInput(int id, std::uint16_t usage);  // an event report on the device's input collection
    bool SendReport(int id, int collectionIndex, const std::vector<std::uint8_t>& report);
    bool AddFault(int id, const Fault& fault);
    bool ClearFaults(int id);
    bool SetDelay(int id, std::uint32_t ms);  // per report, each direction
    void SetDelayAll(std::uint32_t ms);
    bool SetInReach(int id, bool inReach);

    std::optional<std::vector<std::uint8_t>> Dump(int id, const std::string& memory);
    bool Poke(int id, const std::string& memory, std::size_t offset, const std::vector<std::uint8_t>& bytes);
    std::optional<Memories> Snapshot(int id);  // all memories and counters at once
    std::vector<Report> OutputLog(int id);
    // The same, each report with its arrival number across the host (VirtualDevice::OutputOrder).
    std::vector<std::pair<std::uint64_t, Report>> OrderedOutputLog(int id);
    void ClearOutputLog(int id);
    std::uint32_t BadChecksums(int id);

    std::vector<DeviceSummary> List();
    std::optional<DeviceSummary> Describe(int id);

    // HID service.
    std::vector<std::string> EnumeratePaths();
    // How many enumerations were answered: what an idle client costs the host.
    std::uint64_t EnumerationCount() const { return enumerations_.load(); }
    OpenResult Open(const std::string& path, bool read, bool write, bool exclusive, std::shared_ptr<ReportSink> sink);
    void Close(std::uint64_t handle);
    // done(ok) is called once when the write completes or fails, and never for a write that hangs.
    void Write(std::uint64_t handle, std::vector<std::uint8_t> report, std::function<void(bool)> done);

private:
    struct Handle {
        int device = 0;
        int collection = 0;
        bool read = false;
        bool write = false;
        bool exclusive = false;
        std::shared_ptr<ReportSink> sink;
    };
    using Clock = std::chrono::steady_clock;

    std::vector<int> PlugImpl(const std::string& product);
    bool UnplugImpl(int id);
    bool ReplugImpl(int id);
    void NotifyChange(int id, bool present);
    void AddLocked(int id, const ProductSpec& spec, const std::shared_ptr<Memories>& mem);
    VirtualDevice* Find(int id);
    void UnplugLocked(int id);
    void DeliverLocked(int id, int collection, const std::uint8_t* report, std::size_t length);
    void CompleteWrite(std::uint64_t handle, const std::vector<std::uint8_t>& report,
                       const std::function<void(bool)>& done);
    void Schedule(Clock::time_point at, std::function<void()> task);
    void SchedulerLoop();

    std::mutex mutex_;
    std::atomic<std::uint64_t> enumerations_{0};
    std::mutex observerMutex_;
    std::function<void(const DeviceChange&)> observer_;
    std::vector<std::function<void(const DeviceChange&)>> listeners_;
    std::map<int, std::unique_ptr<VirtualDevice>> devices_;
    // Kept as devices are plugged, so that nothing walks every device to find or list one.
    std::map<int, std::vector<std::string>> paths_;
    std::unordered_map<std::string, std::pair<int, int>> byPath_;  // device and collection
    std::map<int, int> partners_;
    std::map<std::uint64_t, Handle> handles_;
    std::map<int, Clock::time_point> lastWriteDue_;  // by device: when its last write completes
    int nextId_ = 1;
    std::uint64_t nextHandle_ = 1;

    std::mutex schedMutex_;
    std::condition_variable schedCv_;
    std::multimap<Clock::time_point, std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread scheduler_;
};

// Runs one CLI-style request ("plug keyboard-1205", "dump 3 settings 0 16", ...) on a host.
std::string ExecuteCommand(DeviceHost& host, const std::vector<std::string>& args, bool* ok);
// One line per request, as the CLI's help lists them.
std::string CommandHelp();

}  // namespace emu
