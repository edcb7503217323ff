// One opened HID interface: enumeration of the present interface paths, open by path, its attributes,
// capabilities and usage tables, timed and abortable report transfers, and the unpacking of input reports.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/hid_backend.h"
#include "platform/hid/report_descriptor.h"
#include "platform/win/types.h"

// One usage of one report type.
struct HidDataEntry {
    BYTE isButton = 0;
    USHORT usagePage = 0;
    ULONG status = 0;
    ULONG reportId = 0;
    BYTE isSet = 0;
    union {
        struct {
            ULONG usageMin;
            ULONG usageMax;
            ULONG maxUsages;
            USHORT* usages;  // maxUsages entries, owned by the CHidDevice that built the entry
        } button;
        struct {
            USHORT usage;
            ULONG value;
            LONG scaledValue;
        } value;
    };
    HidDataEntry() : button{0, 0, 0, nullptr} {}
};

// Fills the entries of the report's id (report[0]) from one report. False when a value cannot be read.
bool UnpackHidReport(const BYTE* report, ULONG reportLength, hid::ReportType type, HidDataEntry* entries,
                     ULONG entryCount, const hid::PreparsedData* preparsed);

class CHidDevice {
public:
    // backend nullptr: hid::DefaultBackend() at each enumeration and open.
    explicit CHidDevice(hid::Backend* backend = nullptr);
    ~CHidDevice();
    CHidDevice(const CHidDevice&) = delete;
    CHidDevice& operator=(const CHidDevice&) = delete;

    bool BeginPathEnumeration();
    const char* NextPath();  // nullptr when the list is empty or used up
    void FreePathList();

    bool OpenHidDevice(const std::string& path, BOOL read, BOOL write, BOOL overlapped, BOOL exclusive);
    void CloseHidDevice();
    bool IsOpen() const;

    // One transfer of at most timeoutMs (INFINITE: until done or aborted by a close).
    bool ReadHidReport(BYTE* buffer, DWORD length, DWORD* bytesRead, DWORD timeoutMs);
    bool WriteHidReport(const BYTE* buffer, DWORD length, DWORD* bytesWritten, DWORD timeoutMs);
    // count reports written, each answered by one report read back, as WriteHidReport then ReadHidReport
    // for each; the interface may send the writes together and take the answers together. False at the
    // first failure: *exchanged the pairs done before it, *writeFailed whether a write failed.
    bool ExchangeHidReports(const BYTE* writes, DWORD writeLength, DWORD count, BYTE* reads, DWORD readLength,
                            DWORD timeoutMs, DWORD* exchanged, bool* writeFailed);

    // Valid while open; owned by the object.
    const hid::Attributes& GetAttributes() const { return attributes_; }
    const hid::Caps& GetCaps() const { return caps_; }
    BYTE* GetInputReportBuffer() { return input_.report.data(); }
    HidDataEntry* GetInputEntries() { return input_.entries.data(); }
    ULONG GetInputEntryCount() const { return static_cast<ULONG>(input_.entries.size()); }
    const hid::PreparsedData* GetPreparsedData() const { return preparsed_.get(); }
    ULONG GetInterfaceNumber() const { return interfaceNumber_; }
    ULONG GetCollectionNumber() const { return collectionNumber_; }
    const std::string& GetPath() const { return path_; }
    HANDLE GetAbortEvent() const { return abortEvent_; }

private:
    struct ReportTables {
        std::vector<BYTE> report;
        std::vector<HidDataEntry> entries;
        std::vector<std::vector<USHORT>> usageLists;
        std::vector<hid::ButtonCaps> buttonCaps;
        std::vector<hid::ValueCaps> valueCaps;
    };

    hid::Backend& Backend();
    bool OpenStoredPath();
    bool FillHidDeviceInfo();
    void BuildTables(hid::ReportType type, std::uint16_t reportLength, ReportTables& t);
    void ReleaseTables();
    // Aborts a transfer in progress and waits until none runs, then releases everything of the interface.
    void CloseLocked(std::unique_lock<std::mutex>& lock);
    std::shared_ptr<hid::Interface> BeginTransfer();
    void EndTransfer();

    hid::Backend* backend_;
    std::vector<std::string> pathList_;
    std::size_t nextPath_ = 0;

    BOOL read_ = 0, write_ = 0, overlapped_ = 0, exclusive_ = 0;
    std::string path_;
    std::shared_ptr<hid::Interface> handle_;
    std::shared_ptr<const hid::PreparsedData> preparsed_;
    hid::Caps caps_{};
    hid::Attributes attributes_{};
    ReportTables input_, output_, feature_;
    ULONG interfaceNumber_ = 0;
    ULONG collectionNumber_ = 0;

    HANDLE readEvent_;
    HANDLE writeEvent_;
    HANDLE abortEvent_;
    std::atomic<int> readPending_{0};
    std::atomic<int> writePending_{0};

    mutable std::mutex stateMutex_;
    std::condition_variable idle_;
    int transfers_ = 0;
    std::atomic<bool> closing_{false};
};
