// The hidraw backend: Linux hidraw nodes found through libudev, one Interface per top-level collection.
// The pieces below the backend are public so that they can be exercised without a device.
#pragma once

#include "platform/hid/hid_backend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hid {

// What enumeration learns about one hidraw node.
struct HidrawNode {
    std::string devnode;         // "/dev/hidraw3"
    Attributes attributes;       // vid and pid from HID_ID, version from the USB device's bcdDevice
    int interfaceNumber = -1;    // USB interface of a composite device; -1 when the path gets no "&mi_"
    std::vector<std::uint8_t> descriptor;
};

// One present interface: a top-level collection of a node, with the path the program sees.
struct HidrawEntry {
    std::string path;
    std::string devnode;
    Attributes attributes;
    int collectionIndex = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> descriptor;
};

// "\\?\hid#vid_3938&pid_1253&mi_01&col04#hidraw3&0&0003#{4d1e55b2-f16f-11cf-88cb-001111000030}".
// interfaceNumber < 0 leaves out "&mi_", collection 0 leaves out "&col"; hex digits are lower case.
std::string MakeInterfacePath(const Attributes& attributes, int interfaceNumber, int collection,
                              const std::string& instance);

// The entries of the given nodes, in node order and collection order. A node whose descriptor does not
// parse offers no interface.
std::vector<HidrawEntry> BuildEntries(const std::vector<HidrawNode>& nodes);

// An Interface over an already opened descriptor (a hidraw node, or a socket or pipe in tests); it takes
// ownership of fd, which must be non-blocking. nullptr when the descriptor has no such collection.
std::unique_ptr<Interface> MakeFdInterface(int fd, const Attributes& attributes,
                                           std::vector<std::uint8_t> descriptor, int collectionIndex,
                                           bool canRead, bool canWrite);

// Where the backend finds its nodes: libudev on a real system, a table in tests.
class HidrawSource {
public:
    virtual ~HidrawSource() = default;
    // True when nodes may have come or gone since the last call; called before every use of the list.
    virtual bool Changed() = 0;
    // Every present node; false when enumeration itself failed.
    virtual bool Scan(std::vector<HidrawNode>& nodes) = 0;
    // A descriptor for the entry's node opened with the open(2) flags; -1 on failure.
    virtual int OpenNode(const HidrawEntry& entry, int flags) = 0;
    // A descriptor that polls readable while a change waits for Changed(); -1 without one.
    virtual int ChangeFd() { return -1; }
};

// The backend over a source: it keeps the list of entries and rebuilds it only when the source reports a
// change, so that enumerating is cheap enough for a 10 ms poll.
std::unique_ptr<Backend> MakeHidrawBackend(std::unique_ptr<HidrawSource> source);
// The same over libudev, watching hidraw nodes with a udev monitor.
std::unique_ptr<Backend> MakeHidrawBackend();

}  // namespace hid
