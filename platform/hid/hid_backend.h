// The HID services the program needs, independent of where the devices come from: the hidraw nodes of
// this machine or the device host named by PYR_DEVICE_HOST.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hid {

struct Attributes {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t versionNumber = 0;
};

enum class IoResult {
    Ok,        // the whole report was transferred
    TimedOut,  // nothing completed within the time-out; nothing is left in flight
    Aborted,   // the abort descriptor became readable first
    Failed,    // the device is gone or refused the transfer
};

constexpr std::uint32_t kNoTimeout = 0xFFFFFFFFu;

// One top-level collection of one device, opened for I/O. Reports are framed as on Windows: byte 0 is the
// report id (0 when the device uses none), and reads deliver only reports that belong to this collection.
class Interface {
public:
    virtual ~Interface() = default;

    virtual Attributes GetAttributes() const = 0;
    // The whole device's report descriptor and the index of this interface's top-level collection in it.
    virtual const std::vector<std::uint8_t>& ReportDescriptor() const = 0;
    virtual int CollectionIndex() const = 0;

    // Both wait at most timeoutMs (kNoTimeout: until done) and end at once with Aborted when abortFd
    // (an eventfd or any pollable descriptor; -1 for none) is readable. They never consume from abortFd.
    virtual IoResult Read(std::uint8_t* buffer, std::size_t length, std::size_t* transferred,
                          std::uint32_t timeoutMs, int abortFd) = 0;
    virtual IoResult Write(const std::uint8_t* buffer, std::size_t length, std::size_t* transferred,
                           std::uint32_t timeoutMs, int abortFd) = 0;
    // count reports written in turn (writes + i * writeLength), each answered by one report read back
    // (into reads + i * readLength), as Write then Read for each would do; an interface may hand the
    // writes over together and take the answers as they come, so that a run of reports costs one wait
    // instead of two a report. Stops at the first failure: *exchanged the pairs done before it,
    // *writeFailed whether a write failed. timeoutMs bounds each wait.
    virtual IoResult Exchange(const std::uint8_t* writes, std::size_t writeLength, std::size_t count,
                              std::uint8_t* reads, std::size_t readLength, std::uint32_t timeoutMs, int abortFd,
                              std::size_t* exchanged, bool* writeFailed) {
        *exchanged = 0;
        *writeFailed = false;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t n = 0;
            IoResult r = Write(writes + i * writeLength, writeLength, &n, timeoutMs, abortFd);
            if (r != IoResult::Ok) {
                *writeFailed = true;
                return r;
            }
            r = Read(reads + i * readLength, readLength, &n, timeoutMs, abortFd);
            if (r != IoResult::Ok) return r;
            ++*exchanged;
        }
        return IoResult::Ok;
    }
};

class Backend {
public:
    virtual ~Backend() = default;

    // Paths of every present interface, one per top-level collection, in the Windows syntax
    // ("\\?\hid#vid_3938&pid_1253&mi_01&col04#...#{4d1e55b2-f16f-11cf-88cb-001111000030}"; no "&col"
    // when the device has a single collection). Cheap enough to call every 10 ms.
    // Returns false when enumeration itself failed.
    virtual bool EnumeratePaths(std::vector<std::string>& paths) = 0;

    // nullptr when the path names no present interface or it cannot be opened with that access.
    virtual std::unique_ptr<Interface> Open(const std::string& path, bool read, bool write, bool exclusive) = 0;

    // A descriptor that polls readable once the list may have changed since the last EnumeratePaths
    // (which takes the news; the caller never reads it), so a caller can sleep until then instead of
    // asking every few milliseconds. -1 when the backend has no such news: the caller then asks.
    virtual int ChangeFd() { return -1; }
};

// The device host when PYR_DEVICE_HOST names its socket, else the hidraw nodes of this machine.
Backend& DefaultBackend();

// Tests install their own backend; nullptr restores the default choice.
void SetBackendForTesting(Backend* backend);

}  // namespace hid
