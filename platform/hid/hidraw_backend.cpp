/*
 * Finds hidraw nodes through libudev, presents each top-level collection as an interface with a
 * Windows-style path, and does timed, abortable report I/O on opened ones. The source reports
 * changes and scans; the backend caches the entries built from a scan and rescans only when
 * needed. Opening looks a path up in that cache, has the source open the node, and passes the
 * descriptor to an interface object that owns it and works apart from the backend from then on.
 * One mutex guards the cached list, and another serialises the reads of one interface.
 */
#include "platform/hid/hidraw_backend.h"

#include "platform/hid/report_descriptor.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace hid {
namespace {

constexpr std::size_t kMaxReport = 16384 + 1;  // the kernel's largest HID report, plus our id byte
constexpr const char* kHidInterfaceClass = "{4d1e55b2-f16f-11cf-88cb-001111000030}";

// One opened collection. It owns fd_ and closes it on destruction. The node delivers the reports
// of the whole device, so Read filters out those of sibling collections by their ids.
class FdInterface final : public Interface {
public:
    FdInterface(int fd, const Attributes& attributes, std::vector<std::uint8_t> descriptor, int collectionIndex,
                std::vector<std::uint8_t> reportIds, bool numbered, std::uint16_t inputLength, bool canRead,
                bool canWrite)
        : fd_(fd), attributes_(attributes), descriptor_(std::move(descriptor)), collection_(collectionIndex),
          reportIds_(std::move(reportIds)), numbered_(numbered), inputLength_(inputLength), canRead_(canRead),
          canWrite_(canWrite), buffer_(kMaxReport) {}
    ~FdInterface() override { ::close(fd_); }

    Attributes GetAttributes() const override { return attributes_; }
    const std::vector<std::uint8_t>& ReportDescriptor() const override { return descriptor_; }
    int CollectionIndex() const override { return collection_; }

    IoResult Read(std::uint8_t* buffer, std::size_t length, std::size_t* transferred, std::uint32_t timeoutMs,
                  int abortFd) override {
        if (transferred) *transferred = 0;
        if (!canRead_ || !buffer || length == 0) return IoResult::Failed;
        // The lock covers the wait as well as the read, because readers share buffer_. The
        // deadline is set once the lock is held, so time spent behind another reader does not
        // count towards it.
        std::lock_guard<std::mutex> lock(readMutex_);
        const Deadline deadline(timeoutMs);
        // Every pass measures against the same deadline, so a skipped report or an interrupted
        // read does not restart the time-out.
        for (;;) {
            const Wait w = WaitFor(POLLIN, deadline, abortFd);
            if (w != Wait::Ready) return ToResult(w);
            // Devices without report ids deliver bare reports; the program expects a 0 in front.
            std::uint8_t* into = numbered_ ? buffer_.data() : buffer_.data() + 1;
            // The limit fits both starting points: from index 1, kMaxReport - 1 bytes end exactly
            // at the end of buffer_.
            const ssize_t n = ::read(fd_, into, kMaxReport - 1);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return IoResult::Failed;
            }
            if (n == 0) return IoResult::Failed;  // end of file: the node or its peer is gone
            std::size_t size = static_cast<std::size_t>(n);
            if (!numbered_) {
                // The id byte counts towards the size: a bare report of 8 bytes is handed on as 9.
                buffer_[0] = 0;
                ++size;
            } else if (std::find(reportIds_.begin(), reportIds_.end(), buffer_[0]) == reportIds_.end()) {
                continue;  // another collection's report
            }
            // A report longer than the caller's buffer fails instead of being cut; by now it has
            // been taken from the node and is lost.
            if (size > length) return IoResult::Failed;
            std::memcpy(buffer, buffer_.data(), size);
            // Shorter reports of the collection are padded to its input length, as Windows does.
            const std::size_t padded = std::max(size, std::min<std::size_t>(length, inputLength_));
            // With size 5, inputLength_ 9 and length 64, padded is 9 and four zeros follow; with
            // length 7 only two do. Since padded is at least size, the subtraction cannot wrap.
            std::memset(buffer + size, 0, padded - size);
            if (transferred) *transferred = padded;
            return IoResult::Ok;
        }
    }

    // No lock is needed here, as only the caller's buffer is used and a report goes out in one
    // call.
    IoResult Write(const std::uint8_t* buffer, std::size_t length, std::size_t* transferred, std::uint32_t timeoutMs,
                   int abortFd) override {
        if (transferred) *transferred = 0;
        if (!canWrite_ || !buffer || length == 0) return IoResult::Failed;
        const Deadline deadline(timeoutMs);
        for (;;) {
            const Wait w = WaitFor(POLLOUT, deadline, abortFd);
            if (w != Wait::Ready) return ToResult(w);
            // hidraw takes the Windows framing as it is: byte 0 is the id, and a 0 there (a device without
            // ids) is dropped by the kernel before the report goes out.
            const ssize_t n = WriteOnce(buffer, length);
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                return IoResult::Failed;
            }
            if (transferred) *transferred = static_cast<std::size_t>(n);
            // A partial write is a failure and is not continued, because the remainder would go
            // out as a report of its own.
            return static_cast<std::size_t>(n) == length ? IoResult::Ok : IoResult::Failed;
        }
    }

private:
    enum class Wait { Ready, TimedOut, Aborted, Failed };

    // Fixes the end time once, so that a wait made of several polls does not stretch the time-out.
    struct Deadline {
        explicit Deadline(std::uint32_t ms)
            : infinite(ms == kNoTimeout), end(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
        int RemainingMs() const {
            // A negative time-out makes poll wait without limit.
            if (infinite) return -1;
            // Rounding up turns a remainder of 0.4 ms into 1 ms; rounding down would give 0 and
            // report a time-out early. A deadline already past clamps to 0, and the upper bound
            // keeps the value within poll's int.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            return static_cast<int>(std::clamp<long long>(left.count(), 0, 0x7FFFFFFF));
        }
        bool infinite;
        std::chrono::steady_clock::time_point end;
    };

    ssize_t WriteOnce(const std::uint8_t* buffer, std::size_t length) {
        // A socket standing in for the node must not raise SIGPIPE when its peer is gone.
        ssize_t n = ::send(fd_, buffer, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        // A hidraw node is not a socket, so send fails with ENOTSOCK before anything is
        // transferred, and write then sends the report once.
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd_, buffer, length);
        return n;
    }

    // Waits until the node is ready, the abort descriptor fires or the deadline passes. The order
    // of the checks below sets which outcome wins when several hold at once.
    Wait WaitFor(short events, const Deadline& deadline, int abortFd) {
        for (;;) {
            pollfd fds[2] = {{fd_, events, 0}, {abortFd, POLLIN, 0}};
            // Without an abort descriptor only the first entry is passed, so the -1 in the second
            // is not looked at.
            const int r = ::poll(fds, abortFd >= 0 ? 2 : 1, deadline.RemainingMs());
            if (r < 0) {
                if (errno == EINTR) continue;
                return Wait::Failed;
            }
            // The abort wins over a report that is ready at the same time. A hung-up abort descriptor reads
            // as end of file, which counts as readable.
            if (abortFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) return Wait::Aborted;
            // An abort could no longer be noticed through a broken descriptor, so the wait ends.
            if (abortFd >= 0 && (fds[1].revents & (POLLERR | POLLNVAL))) return Wait::Failed;
            if (fds[0].revents & events) return Wait::Ready;  // data left before a hang-up is still read
            if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Wait::Failed;
            // A wake-up that matched nothing above polls again while time is left. With no
            // time-out RemainingMs is -1, so this test does not end the wait.
            if (r == 0 || deadline.RemainingMs() == 0) return Wait::TimedOut;
        }
    }

    // Ready is handled by the callers before they come here, so the default stands for Failed.
    static IoResult ToResult(Wait w) {
        switch (w) {
        case Wait::TimedOut: return IoResult::TimedOut;
        case Wait::Aborted: return IoResult::Aborted;
        default: return IoResult::Failed;
        }
    }

    const int fd_;
    const Attributes attributes_;
    const std::vector<std::uint8_t> descriptor_;
    const int collection_;
    // The ids of this collection alone; Read uses them as its filter when numbered_ is set.
    const std::vector<std::uint8_t> reportIds_;
    // A property of the whole device: set when at least one of its collections has report ids, as
    // each report then starts with an id byte.
    const bool numbered_;
    const std::uint16_t inputLength_;
    const bool canRead_, canWrite_;
    std::mutex readMutex_;
    // Scratch space for Read, guarded by readMutex_. It holds a full-size report, so a sibling's
    // report can be taken and dropped even when the caller's buffer is smaller.
    std::vector<std::uint8_t> buffer_;
};

// Lower-case and zero-padded: 0x5a with 4 digits gives "005a". digits is a minimum, so a wider
// value is not cut.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    out.clear();
    std::uint8_t chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            // An empty file counts as a failure, as does an error after some bytes; Describe then
            // asks the node itself.
            return n == 0 && !out.empty();
        }
        out.insert(out.end(), chunk, chunk + n);
    }
}

bool ReadDescriptorFromNode(const std::string& devnode, std::vector<std::uint8_t>& out) {
    const int fd = ::open(devnode.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int size = 0;
    hidraw_report_descriptor rd{};
    // The size is checked against the fixed capacity of rd.value before it is used for the copy.
    bool ok = ::ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE;
    if (ok) {
        // The second ioctl reads this field to know how many bytes to deliver, so it has to be set
        // first.
        rd.size = static_cast<std::uint32_t>(size);
        ok = ::ioctl(fd, HIDIOCGRDESC, &rd) == 0;
    }
    ::close(fd);
    if (ok) out.assign(rd.value, rd.value + rd.size);
    return ok;
}

// Sysfs attributes are text: "0110" in base 16 gives 0x0110. The fallback is returned for a null
// device, a missing attribute or text that does not begin with a number; whatever follows the
// number is ignored.
unsigned long SysattrNumber(udev_device* dev, const char* name, int base, unsigned long fallback) {
    const char* text = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
    if (!text) return fallback;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, base);
    return end == text ? fallback : v;
}

// Numeric order of the nodes ("hidraw2" before "hidraw10"), so that the list is stable between scans.
unsigned NodeNumber(const std::string& devnode) {
    const std::string base = BaseName(devnode);
    const auto digits = base.find_first_of("0123456789");
    return digits == std::string::npos ? 0 : static_cast<unsigned>(std::strtoul(base.c_str() + digits, nullptr, 10));
}

// hidraw nodes as libudev sees them.
class UdevSource final : public HidrawSource {
public:
    UdevSource() : udev_(udev_new()) {
        if (!udev_) return;
        // The monitor starts listening before the first scan, so a device that arrives in between
        // is queued and not missed. The "udev" source delivers events after udev has processed its
        // rules. If the setup fails, monitor_ stays null and the class falls back to timed
        // rescans.
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ &&
            (udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
             udev_monitor_enable_receiving(monitor_) < 0)) {
            udev_monitor_unref(monitor_);
            monitor_ = nullptr;
        }
        if (monitor_) {
            // Never block the 10 ms poll on the monitor socket.
            const int fd = udev_monitor_get_fd(monitor_);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    ~UdevSource() override {
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
    }

    // Without a monitor, a rescan at most once a second.
    bool Changed() override {
        bool changed = false;
        if (monitor_) {
            // The queue is drained even after a match: leftover events would keep ChangeFd
            // readable and cause needless scans. Each received device is a reference that has to
            // be released.
            while (udev_device* dev = udev_monitor_receive_device(monitor_)) {
                const char* action = udev_device_get_action(dev);
                if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0))
                    changed = true;
                udev_device_unref(dev);
            }
        } else if (std::chrono::steady_clock::now() - lastScan_ >= std::chrono::seconds(1)) {
            changed = true;
        }
        return changed;
    }

    int ChangeFd() override { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

    bool Scan(std::vector<HidrawNode>& nodes) override {
        if (!udev_) return false;
        lastScan_ = std::chrono::steady_clock::now();
        udev_enumerate* en = udev_enumerate_new(udev_);
        if (!en) return false;
        if (udev_enumerate_add_match_subsystem(en, "hidraw") < 0 || udev_enumerate_scan_devices(en) < 0) {
            udev_enumerate_unref(en);
            return false;
        }
        udev_list_entry* item = nullptr;
        udev_list_entry_foreach(item, udev_enumerate_get_list_entry(en)) {
            udev_device* dev = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(item));
            // A device can vanish between the listing and this lookup; it is skipped and the scan
            // goes on.
            if (!dev) continue;
            HidrawNode node;
            // Nodes that cannot be described are left out without failing the scan.
            if (Describe(dev, node)) nodes.push_back(std::move(node));
            udev_device_unref(dev);
        }
        udev_enumerate_unref(en);
        std::stable_sort(nodes.begin(), nodes.end(), [](const HidrawNode& a, const HidrawNode& b) {
            return NodeNumber(a.devnode) < NodeNumber(b.devnode);
        });
        return true;
    }

    int OpenNode(const HidrawEntry& entry, int flags) override {
        const int fd = ::open(entry.devnode.c_str(), flags);
        if (fd < 0) return -1;
        // The node may have been reused by another device since the last scan.
        hidraw_devinfo info{};
        // The kernel's struct holds the ids as signed 16-bit values. Without the casts an id such
        // as 0x8001 would turn negative and not equal the unsigned one from the scan.
        if (::ioctl(fd, HIDIOCGRAWINFO, &info) == 0 &&
            (static_cast<std::uint16_t>(info.vendor) != entry.attributes.vendorId ||
             static_cast<std::uint16_t>(info.product) != entry.attributes.productId)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    // Parents are owned by dev and not unreferenced here.
    static bool Describe(udev_device* dev, HidrawNode& node) {
        const char* devnode = udev_device_get_devnode(dev);
        udev_device* hidDev = udev_device_get_parent_with_subsystem_devtype(dev, "hid", nullptr);
        if (!devnode || !hidDev) return false;
        node.devnode = devnode;
        const char* hidId = udev_device_get_property_value(hidDev, "HID_ID");
        unsigned bus = 0, vid = 0, pid = 0;
        // HID_ID holds bus, vendor and product in hex: "0003:00003938:00001253" gives vendor
        // 0x3938 and product 0x1253. The bus is parsed only to reach the other two.
        if (!hidId || std::sscanf(hidId, "%x:%x:%x", &bus, &vid, &pid) != 3) return false;
        node.attributes.vendorId = static_cast<std::uint16_t>(vid);
        node.attributes.productId = static_cast<std::uint16_t>(pid);
        const char* syspath = udev_device_get_syspath(hidDev);
        // The sysfs copy is tried first because it does not require opening the node; the ioctl
        // route is the fallback, and a node with neither is dropped.
        if (!(syspath && ReadWholeFile(std::string(syspath) + "/report_descriptor", node.descriptor)) &&
            !ReadDescriptorFromNode(node.devnode, node.descriptor))
            return false;
        // Both are null for a device that is not on USB, for example over Bluetooth. The version
        // and interface number then keep their defaults.
        udev_device* usbInterface = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_interface");
        udev_device* usbDevice = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
        if (usbDevice)
            node.attributes.versionNumber = static_cast<std::uint16_t>(SysattrNumber(usbDevice, "bcdDevice", 16, 0));
        // Only a composite device's interfaces carry "&mi_".
        if (usbInterface && usbDevice && SysattrNumber(usbDevice, "bNumInterfaces", 10, 1) > 1)
            node.interfaceNumber = static_cast<int>(SysattrNumber(usbInterface, "bInterfaceNumber", 16, 0));
        return true;
    }

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    std::chrono::steady_clock::time_point lastScan_{};
};

class HidrawBackend final : public Backend {
public:
    explicit HidrawBackend(std::unique_ptr<HidrawSource> source) : source_(std::move(source)) {}

    bool EnumeratePaths(std::vector<std::string>& paths) override {
        paths.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        // On failure paths is already empty, so the caller does not see a stale list.
        if (!Refresh()) return false;
        for (const HidrawEntry& e : entries_) paths.push_back(e.path);
        return true;
    }

    std::unique_ptr<Interface> Open(const std::string& path, bool read, bool write, bool exclusive) override {
        (void)exclusive;  // advisory: hidraw has no sharing modes, and no caller relies on it
        HidrawEntry entry;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!Refresh()) return nullptr;
            // Windows device paths are compared without regard to case, so a path the program has
            // changed to upper case still matches.
            const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const HidrawEntry& e) {
                return ::strcasecmp(e.path.c_str(), path.c_str()) == 0;
            });
            if (it == entries_.end()) return nullptr;
            // The entry is copied so that the node can be opened without the lock, while another
            // thread's Refresh may replace entries_. The report descriptor is held by a shared
            // pointer, which keeps the copy cheap.
            entry = *it;
        }
        // With neither access asked for, the node is opened read-only; attributes and descriptor
        // can be queried, and the interface refuses both transfers.
        const int access = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
        // Non-blocking mode lets a read that finds no report after all return EAGAIN, so that Read
        // goes back to waiting under its deadline and abort descriptor.
        const int fd = source_->OpenNode(entry, access | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return nullptr;
        // The file descriptor changes hands here and is not to be closed by this method, even when
        // the result is null.
        return MakeFdInterface(fd, entry.attributes, *entry.descriptor, entry.collectionIndex, read, write);
    }

    int ChangeFd() override { return source_->ChangeFd(); }

private:
    // The list is rebuilt only when the source reports a change (or the last scan failed).
    bool Refresh() {
        // Changed uses up the source's news, so the fact is kept in dirty_ until a scan succeeds;
        // a failed scan is thus retried on the next call. The callers hold mutex_.
        if (source_->Changed()) dirty_ = true;
        if (!dirty_) return true;
        std::vector<HidrawNode> nodes;
        if (!source_->Scan(nodes)) return false;
        // Replaced only after a successful scan, so a failure leaves the previous entries in
        // place.
        entries_ = BuildEntries(nodes);
        dirty_ = false;
        return true;
    }

    std::mutex mutex_;
    std::unique_ptr<HidrawSource> source_;
    // Starts true so that the first call scans without waiting for a change.
    bool dirty_ = true;
    std::vector<HidrawEntry> entries_;
};

}  // namespace

// Vendor 0x3938, product 0x1253, interface 1 and collection 4 give
// \\?\hid#vid_3938&pid_1253&mi_01&col04#, then the instance and the class id. A negative interface
// or a collection of 0 leaves its part out. The numbers are hex, so collection 10 reads "col0a".
std::string MakeInterfacePath(const Attributes& attributes, int interfaceNumber, int collection,
                              const std::string& instance) {
    std::string path = "\\\\?\\hid#vid_" + Hex(attributes.vendorId, 4) + "&pid_" + Hex(attributes.productId, 4);
    if (interfaceNumber >= 0) path += "&mi_" + Hex(static_cast<unsigned>(interfaceNumber), 2);
    if (collection > 0) path += "&col" + Hex(static_cast<unsigned>(collection), 2);
    return path + "#" + instance + "#" + kHidInterfaceClass;
}

std::vector<HidrawEntry> BuildEntries(const std::vector<HidrawNode>& nodes) {
    std::vector<HidrawEntry> out;
    for (const HidrawNode& node : nodes) {
        // A node whose descriptor lists no collections contributes no entry.
        const auto collections = ListCollections(node.descriptor);
        // One copy of the descriptor is shared by the entries of the node.
        auto descriptor = std::make_shared<const std::vector<std::uint8_t>>(node.descriptor);
        for (std::size_t i = 0; i < collections.size(); ++i) {
            HidrawEntry e;
            // The node's name keeps two identical devices apart; the last part numbers the collection.
            const std::string instance = BaseName(node.devnode) + "&0&" + Hex(static_cast<unsigned>(i), 4);
            // Three collections are numbered 1 to 3 in the path, while a lone one gets 0 and so no
            // "&col" part. collectionIndex and the end of the instance count from 0 in both cases.
            const int collection = collections.size() > 1 ? static_cast<int>(i) + 1 : 0;
            e.path = MakeInterfacePath(node.attributes, node.interfaceNumber, collection, instance);
            e.devnode = node.devnode;
            e.attributes = node.attributes;
            e.collectionIndex = static_cast<int>(i);
            e.descriptor = descriptor;
            out.push_back(std::move(e));
        }
    }
    return out;
}

// Takes ownership of fd at once: it is closed here when the descriptor does not parse for this
// collection, and otherwise by the returned interface.
std::unique_ptr<Interface> MakeFdInterface(int fd, const Attributes& attributes,
                                           std::vector<std::uint8_t> descriptor, int collectionIndex,
                                           bool canRead, bool canWrite) {
    const auto collections = ListCollections(descriptor);
    const auto preparsed = PreparsedData::Parse(descriptor, collectionIndex);
    if (!preparsed) {
        ::close(fd);
        return nullptr;
    }
    // The whole device is examined, not just the chosen collection, because the id byte is present
    // on each report once ids are in use.
    const bool numbered = std::any_of(collections.begin(), collections.end(),
                                      [](const CollectionInfo& c) { return !c.reportIds.empty(); });
    return std::make_unique<FdInterface>(fd, attributes, std::move(descriptor), collectionIndex,
                                         collections[collectionIndex].reportIds, numbered,
                                         preparsed->GetCaps().inputReportByteLength, canRead, canWrite);
}

std::unique_ptr<Backend> MakeHidrawBackend(std::unique_ptr<HidrawSource> source) {
    return std::make_unique<HidrawBackend>(std::move(source));
}

std::unique_ptr<Backend> MakeHidrawBackend() { return MakeHidrawBackend(std::make_unique<UdevSource>()); }

}  // namespace hid
