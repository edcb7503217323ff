/*
 * Opens one HID interface by path, parses its report descriptor into usage tables, runs timed
 * reports over it and unpacks received reports into those tables. Opening first closes what was
 * open, then fills the tables that a free function later updates from each report. Transfers run
 * outside stateMutex_: they take a counted share of the interface under the lock and give it back
 * when done. Closing refuses new transfers, signals the abort event and waits for the count to
 * reach zero before it frees anything.
 */
#include "device_io/hid_device.h"

#include <algorithm>

#include "device_io/device_tables.h"
#include "platform/win/sync.h"

// Entries whose id differs from report[0] are skipped and keep what earlier reports left, so the
// array holds the latest state across all ids. A failed button query only empties that entry's
// list, while a failed value query ends the call with the later entries not updated.
bool UnpackHidReport(const BYTE* report, ULONG reportLength, hid::ReportType type, HidDataEntry* entries,
                     ULONG entryCount, const hid::PreparsedData* preparsed) {
    if (!report || reportLength == 0 || !preparsed) return false;
    const ULONG reportId = report[0];
    for (ULONG i = 0; i < entryCount; ++i) {
        HidDataEntry& e = entries[i];
        if (e.reportId != reportId) continue;
        if (e.isButton) {
            std::uint32_t count = e.button.maxUsages;
            e.status = preparsed->GetUsages(type, e.usagePage, e.button.usages, &count, report, reportLength);
            // A failed call returns no usages; what the array held came from an earlier report.
            if (e.status != hid::HIDP_STATUS_SUCCESS && e.status != hid::HIDP_STATUS_BUFFER_TOO_SMALL) count = 0;
            // Only the usages of this entry's range stay, in order, at the front.
            ULONG kept = 0;
            // The second bound keeps the loop inside the array should the call hand back a count
            // larger than maxUsages.
            for (std::uint32_t k = 0; k < count && k < e.button.maxUsages; ++k) {
                USHORT u = e.button.usages[k];
                // Compacting in place works because kept never passes k. With a range of 4 to 6,
                // the usages 2, 5, 6 become 5, 6 with kept at 2.
                if (u >= e.button.usageMin && u <= e.button.usageMax) e.button.usages[kept++] = u;
            }
            // A zero ends a list that is not full. A full list has no terminator, so a reader must
            // also stop at maxUsages.
            if (kept < e.button.maxUsages) e.button.usages[kept] = 0;
        } else {
            std::uint32_t value = 0;
            e.status = preparsed->GetUsageValue(type, e.usagePage, e.value.usage, &value, report, reportLength);
            if (e.status != hid::HIDP_STATUS_SUCCESS) return false;
            e.value.value = value;
            std::int32_t scaled = 0;
            // This status replaces that of the raw reading, and a failure here does not fail the
            // call: the raw value is already stored.
            e.status = preparsed->GetScaledUsageValue(type, e.usagePage, e.value.usage, &scaled, report, reportLength);
            e.value.scaledValue = scaled;
        }
        e.isSet = 1;
    }
    return true;
}

// The events are auto-reset, so a successful wait on abortEvent_ also clears it. A backend passed
// in is kept as a bare pointer and must outlive every enumeration and open.
CHidDevice::CHidDevice(hid::Backend* backend)
    : backend_(backend),
      readEvent_(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      writeEvent_(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      abortEvent_(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}

CHidDevice::~CHidDevice() {
    {
        std::unique_lock<std::mutex> lock(stateMutex_);
        // Running transfers poll abortEvent_, so its handle may be closed only after this has
        // waited for them.
        CloseLocked(lock);
    }
    FreePathList();
    CloseHandle(readEvent_);
    CloseHandle(writeEvent_);
    CloseHandle(abortEvent_);
}

hid::Backend& CHidDevice::Backend() { return backend_ ? *backend_ : hid::DefaultBackend(); }

bool CHidDevice::BeginPathEnumeration() {
    nextPath_ = 0;
    pathList_.clear();
    if (!Backend().EnumeratePaths(pathList_)) {
        pathList_.clear();
        return false;
    }
    return true;
}

// The pointer refers into pathList_ and is good only until the next BeginPathEnumeration or
// FreePathList.
const char* CHidDevice::NextPath() {
    if (nextPath_ >= pathList_.size()) return nullptr;
    return pathList_[nextPath_++].c_str();
}

void CHidDevice::FreePathList() {
    pathList_.clear();
    pathList_.shrink_to_fit();
    nextPath_ = 0;
}

bool CHidDevice::OpenHidDevice(const std::string& path, BOOL read, BOOL write, BOOL overlapped, BOOL exclusive) {
    std::unique_lock<std::mutex> lock(stateMutex_);
    read_ = read;
    write_ = write;
    overlapped_ = overlapped;
    exclusive_ = exclusive;
    // The old interface is closed before the new path is checked, so a refused path also leaves
    // the device closed.
    CloseLocked(lock);
    if (path.size() >= MAX_PATH) {
        path_.clear();
        return false;
    }
    path_ = path;
    return OpenStoredPath();
}

// Expects stateMutex_ held, path_ set and the previous interface released. On failure handle_ is
// empty again, so IsOpen reports false.
bool CHidDevice::OpenStoredPath() {
    auto opened = Backend().Open(path_, read_ != 0, write_ != 0, exclusive_ != 0);
    if (!opened) return false;
    handle_ = std::move(opened);
    // An abort left over from a transfer that had already finished must not end the first wait.
    ResetEvent(abortEvent_);
    if (!FillHidDeviceInfo()) {
        ReleaseTables();
        handle_.reset();
        return false;
    }
    return true;
}

// The descriptor is parsed first because the capabilities and all three tables are read from the
// result.
bool CHidDevice::FillHidDeviceInfo() {
    if (!handle_) return false;
    preparsed_ = hid::PreparsedData::Parse(handle_->ReportDescriptor(), handle_->CollectionIndex());
    if (!preparsed_) return false;
    attributes_ = handle_->GetAttributes();
    caps_ = preparsed_->GetCaps();
    BuildTables(hid::ReportType::Input, caps_.inputReportByteLength, input_);
    BuildTables(hid::ReportType::Output, caps_.outputReportByteLength, output_);
    BuildTables(hid::ReportType::Feature, caps_.featureReportByteLength, feature_);
    interfaceNumber_ = ParseInterfaceFromPath(std::string_view(path_));
    collectionNumber_ = ParseCollectionFromPath(std::string_view(path_));
    return true;
}

// Lays the entries out flat, one per button capability, then one per usage of each value
// capability. Two button capabilities, a value range 0x30 to 0x32 and a single value give 2 + 3 +
// 1 = 6 entries, with the values at 2 to 5.
void CHidDevice::BuildTables(hid::ReportType type, std::uint16_t reportLength, ReportTables& t) {
    t.report.assign(reportLength, 0);
    t.buttonCaps = preparsed_->GetButtonCaps(type);
    t.valueCaps = preparsed_->GetValueCaps(type);
    std::size_t values = 0;
    for (const auto& v : t.valueCaps) values += v.isRange ? static_cast<std::size_t>(v.usageMax - v.usageMin) + 1 : 1;
    const std::size_t total = t.buttonCaps.size() + values;
    t.entries.assign(total, HidDataEntry{});
    t.usageLists.assign(t.buttonCaps.size(), {});
    std::size_t n = 0;
    for (std::size_t i = 0; i < t.buttonCaps.size(); ++i) {
        const auto& b = t.buttonCaps[i];
        HidDataEntry& e = t.entries[n++];
        e.isButton = 1;
        e.status = hid::HIDP_STATUS_SUCCESS;
        e.usagePage = b.usagePage;
        e.reportId = b.reportId;
        e.button.usageMin = b.usageMin;
        e.button.usageMax = b.isRange ? b.usageMax : b.usageMin;
        // The length is asked for the whole usage page, not this range, which is why
        // UnpackHidReport filters what it gets.
        e.button.maxUsages = preparsed_->MaxUsageListLength(type, b.usagePage);
        t.usageLists[i].assign(e.button.maxUsages, 0);
        // The entry borrows the list's storage, so the list must not be resized while the entry is
        // in use.
        e.button.usages = t.usageLists[i].data();
    }
    for (const auto& v : t.valueCaps) {
        const unsigned last = v.isRange ? v.usageMax : v.usageMin;
        // The counter is wider than USHORT, so a range ending at 0xFFFF can still step past its
        // last usage.
        for (unsigned u = v.usageMin; u <= last && n < total; ++u) {
            HidDataEntry& e = t.entries[n++];
            e.isButton = 0;
            e.status = hid::HIDP_STATUS_SUCCESS;
            e.usagePage = v.usagePage;
            e.reportId = v.reportId;
            e.value.usage = static_cast<USHORT>(u);
            e.value.value = 0;
            e.value.scaledValue = 0;
        }
    }
}

// Pointers obtained from the buffer, entry and preparsed getters die here. path_ is kept, so
// GetPath still names the last interface after a close.
void CHidDevice::ReleaseTables() {
    input_ = ReportTables{};
    output_ = ReportTables{};
    feature_ = ReportTables{};
    preparsed_.reset();
    caps_ = hid::Caps{};
    attributes_ = hid::Attributes{};
    interfaceNumber_ = 0;
    collectionNumber_ = 0;
}

// Called and left with the lock held; the wait lets go of it so that EndTransfer can count down.
// With nothing open it passes straight through, which OpenHidDevice and the destructor rely on.
void CHidDevice::CloseLocked(std::unique_lock<std::mutex>& lock) {
    // Set before the wait, so BeginTransfer hands out nothing while the lock is released.
    closing_ = true;
    if (readPending_ || writePending_) SetEvent(abortEvent_);
    // A transfer holds the interface until it returns; the tables go only once none runs.
    idle_.wait(lock, [this] { return transfers_ == 0; });
    ReleaseTables();
    handle_.reset();
    ResetEvent(abortEvent_);
    // No transfer polls the abort now: its descriptor goes with the device, the next open makes one.
    ReleaseEventFd(abortEvent_);
    closing_ = false;
}

void CHidDevice::CloseHidDevice() {
    std::unique_lock<std::mutex> lock(stateMutex_);
    if (!handle_) return;
    CloseLocked(lock);
}

bool CHidDevice::IsOpen() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return handle_ != nullptr;
}

// Testing closing_ and counting happen under one lock, so a close either sees this transfer in
// transfers_ or the caller gets nullptr. Each non-null result needs exactly one EndTransfer.
std::shared_ptr<hid::Interface> CHidDevice::BeginTransfer() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!handle_ || closing_) return nullptr;
    ++transfers_;
    return handle_;
}

void CHidDevice::EndTransfer() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    --transfers_;
    idle_.notify_all();
}

bool CHidDevice::ReadHidReport(BYTE* buffer, DWORD length, DWORD* bytesRead, DWORD timeoutMs) {
    // Raised before BeginTransfer, so a close that finds this read counted also finds the flag and
    // signals the abort.
    readPending_ = 1;
    if (bytesRead) *bytesRead = 0;
    auto iface = BeginTransfer();
    if (!iface) {
        readPending_ = 0;
        return false;
    }
    std::size_t n = 0;
    hid::IoResult r = iface->Read(buffer, length, &n, timeoutMs, GetEventFd(abortEvent_));
    // An abort from outside is taken by the wait it ended, as on Windows; a close's abort stays for every
    // transfer still running and is cleared once they are done.
    if (r == hid::IoResult::Aborted && !closing_) WaitForSingleObject(abortEvent_, 0);
    EndTransfer();
    // The byte count is passed on only for a complete read; after a timeout, abort or error the
    // caller sees 0.
    if (bytesRead) *bytesRead = r == hid::IoResult::Ok ? static_cast<DWORD>(n) : 0;
    readPending_ = 0;
    return r == hid::IoResult::Ok;
}

bool CHidDevice::ExchangeHidReports(const BYTE* writes, DWORD writeLength, DWORD count, BYTE* reads,
                                    DWORD readLength, DWORD timeoutMs, DWORD* exchanged, bool* writeFailed) {
    *exchanged = 0;
    *writeFailed = false;
    // The whole batch counts as one transfer, so a close waits for, or aborts, all of its pairs
    // together.
    auto iface = BeginTransfer();
    // A closed interface is reported as a failed write with no pairs done.
    if (!iface) {
        *writeFailed = true;
        return false;
    }
    writePending_ = 1;
    readPending_ = 1;
    std::size_t done = 0;
    const hid::IoResult r = iface->Exchange(writes, writeLength, count, reads, readLength, timeoutMs,
                                            GetEventFd(abortEvent_), &done, writeFailed);
    if (r == hid::IoResult::Aborted && !closing_) WaitForSingleObject(abortEvent_, 0);
    EndTransfer();
    *exchanged = static_cast<DWORD>(done);
    writePending_ = 0;
    readPending_ = 0;
    return r == hid::IoResult::Ok;
}

bool CHidDevice::WriteHidReport(const BYTE* buffer, DWORD length, DWORD* bytesWritten, DWORD timeoutMs) {
    writePending_ = 1;
    if (bytesWritten) *bytesWritten = 0;
    auto iface = BeginTransfer();
    if (!iface) {
        writePending_ = 0;
        return false;
    }
    std::size_t n = 0;
    hid::IoResult r = iface->Write(buffer, length, &n, timeoutMs, GetEventFd(abortEvent_));
    if (r == hid::IoResult::Aborted && !closing_) WaitForSingleObject(abortEvent_, 0);
    EndTransfer();
    if (bytesWritten) *bytesWritten = r == hid::IoResult::Ok ? static_cast<DWORD>(n) : 0;
    writePending_ = 0;
    return r == hid::IoResult::Ok;
}
