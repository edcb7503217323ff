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

std::unique_ptr<Backend> MakeHidrawBackend();

}  // namespace hid
