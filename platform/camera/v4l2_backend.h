// Cameras of this machine: V4L2 capture nodes found and watched through libudev, their USB identity and
// extension units read from sysfs. The system calls and the node list are injectable for tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/camera/camera_backend.h"

namespace camera {

// open/close/ioctl of the capture nodes.
class V4l2System {
public:
    virtual ~V4l2System() = default;
    virtual int Open(const std::string& devnode) = 0;  // a descriptor, or -1
    virtual void Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;  // -1 with errno set on failure
};

// A capture node and its sysfs folder (…/<usb device>/<interface>/video4linux/videoN).
struct V4l2Node {
    std::string devnode;
    std::string syspath;
};

class V4l2NodeLister {
public:
    virtual ~V4l2NodeLister() = default;
    virtual bool List(std::vector<V4l2Node>& nodes) = 0;
    virtual int ChangeFd() { return -1; }
};

std::unique_ptr<Backend> MakeV4l2Backend();
std::unique_ptr<Backend> MakeV4l2Backend(std::unique_ptr<V4l2System> system, std::unique_ptr<V4l2NodeLister> lister);

// The unit ids of the extension units of video-control interface `interfaceNumber`, in descriptor order,
// from a USB device's raw descriptors (sysfs "descriptors").
std::vector<int> FindExtensionUnits(const std::vector<unsigned char>& descriptors, int interfaceNumber);

}  // namespace camera
