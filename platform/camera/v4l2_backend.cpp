/*
 * Finds USB cameras among the video4linux nodes and drives their controls, power line setting and
 * extension units through ioctls. Enumerate asks the lister for nodes, keeps those that Describe
 * recognises as capture nodes, and stores them by path; the other calls look a path up in that
 * stored map, so an enumeration has to come first. Most calls go through WithNode, which opens the
 * node for that one call and closes it again. The system and the lister are interfaces, so the
 * same logic runs on the real kernel and udev or on substitutes.
 */
#include "platform/camera/v4l2_backend.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/usb/ch9.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/log/log.h"

namespace camera {
namespace {

class RealSystem final : public V4l2System {
public:
    // Non-blocking, so that opening or using a node does not wait for the device; close-on-exec
    // keeps the descriptor out of child processes.
    int Open(const std::string& devnode) override { return ::open(devnode.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK); }
    void Close(int fd) override { ::close(fd); }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        int r;
        // A signal can interrupt an ioctl before it has done its work; it is repeated so callers
        // do not take that for a camera failure.
        do r = ::ioctl(fd, request, arg);
        while (r < 0 && errno == EINTR);
        return r;
    }
};

// video4linux nodes through libudev, with a monitor for their coming and going.
class UdevLister final : public V4l2NodeLister {
public:
    // Watching is optional. If the monitor cannot be set up it is released and left null: List
    // still works, and ChangeFd returns -1. Without a udev context, List fails as well.
    UdevLister() {
        udev_ = udev_new();
        if (!udev_) return;
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (monitor_ && udev_monitor_filter_add_match_subsystem_devtype(monitor_, "video4linux", nullptr) == 0 &&
            udev_monitor_enable_receiving(monitor_) == 0)
            return;
        if (monitor_) udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
    ~UdevLister() override {
        // The monitor was created from the context, so it is released first.
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
    }
    bool List(std::vector<V4l2Node>& nodes) override {
        nodes.clear();
        // A libudev context must not be used by several threads at once, so listings take turns.
        std::lock_guard lock(mutex_);
        if (!udev_) return false;
        // Emptied before the scan, not after it: a device that arrives during the scan leaves the
        // descriptor readable again and so leads to another enumeration.
        if (monitor_)  // the news is taken by this enumeration
            while (udev_device* d = udev_monitor_receive_device(monitor_)) udev_device_unref(d);
        udev_enumerate* e = udev_enumerate_new(udev_);
        if (!e) return false;
        udev_enumerate_add_match_subsystem(e, "video4linux");
        udev_enumerate_scan_devices(e);
        for (udev_list_entry* it = udev_enumerate_get_list_entry(e); it; it = udev_list_entry_get_next(it)) {
            udev_device* d = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(it));
            // A device can disappear between the scan and this lookup; it is skipped and the rest
            // are still listed.
            if (!d) continue;
            const char* node = udev_device_get_devnode(d);
            if (node) nodes.push_back({node, udev_device_get_syspath(d)});
            udev_device_unref(d);
        }
        udev_enumerate_unref(e);
        return true;
    }
    int ChangeFd() override { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

private:
    std::mutex mutex_;
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
};

// The first line without its newline. A missing or unreadable file gives an empty string, which
// Describe uses to tell that an attribute is absent.
std::string ReadLine(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Drops the last path component: "/a/b" gives "/a", while "/a" or a name without a slash gives an
// empty string.
std::string Parent(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string Base(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// One present camera: its node and what sysfs says of it.
struct Camera {
    std::string devnode;
    // The sysfs directory of the USB device. Its last component goes into the camera path, and Xu
    // reads the descriptors from it.
    std::string usbDir;
    int interfaceNumber = 0;
    std::uint16_t vid = 0, pid = 0, bcd = 0;
    std::string product;
};

// The V4L2 control and, for white balance and focus, its automatic control.
struct ControlMap {
    std::uint32_t cid;
    std::uint32_t autoCid;  // 0: none
};

// Translates a property id into V4L2 control ids and returns false for an unknown one, which
// callers report as kUnsupported. Of the properties here, white balance alone has an automatic
// partner.
bool PropertyControl(int id, ControlMap* m) {
    switch (id) {
    case kPropBrightness: *m = {V4L2_CID_BRIGHTNESS, 0}; return true;
    case kPropContrast: *m = {V4L2_CID_CONTRAST, 0}; return true;
    case kPropHue: *m = {V4L2_CID_HUE, 0}; return true;
    case kPropSaturation: *m = {V4L2_CID_SATURATION, 0}; return true;
    case kPropSharpness: *m = {V4L2_CID_SHARPNESS, 0}; return true;
    case kPropGamma: *m = {V4L2_CID_GAMMA, 0}; return true;
    case kPropWhiteBalance: *m = {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE}; return true;
    case kPropBacklight: *m = {V4L2_CID_BACKLIGHT_COMPENSATION, 0}; return true;
    case kPropGain: *m = {V4L2_CID_GAIN, 0}; return true;
    default: return false;
    }
}

// The same translation for the lens controls, kept apart because property and control ids are
// separate number spaces.
bool LensControl(int id, ControlMap* m) {
    switch (id) {
    case kCtrlZoom: *m = {V4L2_CID_ZOOM_ABSOLUTE, 0}; return true;
    case kCtrlFocus: *m = {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO}; return true;
    default: return false;
    }
}

class V4l2Backend final : public Backend {
public:
    V4l2Backend(std::unique_ptr<V4l2System> system, std::unique_ptr<V4l2NodeLister> lister)
        : system_(std::move(system)), lister_(std::move(lister)) {}

    // Nodes are examined before the lock is taken, since that opens devices, and the finished map
    // replaces the old one in one step. If listing fails, the old map stays in use and paths is
    // empty. The paths come out in the map's sorted order.
    bool Enumerate(std::vector<std::string>& paths) override {
        paths.clear();
        std::vector<V4l2Node> nodes;
        if (!lister_->List(nodes)) return false;
        std::map<std::string, Camera> found;
        for (const V4l2Node& n : nodes) {
            Camera c;
            if (!Describe(n, &c)) continue;
            // Two cameras of one model on the same interface number differ only in the last
            // argument, the USB directory's name, such as 1-2.
            const std::string path = MakeCameraPath(c.vid, c.pid, c.interfaceNumber, Base(c.usbDir));
            if (!found.count(path)) found.emplace(path, std::move(c));  // the first capture node of an interface
        }
        std::lock_guard lock(mutex_);
        cameras_ = std::move(found);
        for (const auto& [path, c] : cameras_) paths.push_back(path);
        return true;
    }
    int ChangeFd() override { return lister_->ChangeFd(); }

    int PropertyGet(const std::string& path, int id, long* value, long* flags) override {
        ControlMap m{};
        if (!PropertyControl(id, &m)) return kUnsupported;
        return GetControl(path, m, value, flags);
    }
    int PropertySet(const std::string& path, int id, long value, long flags) override {
        ControlMap m{};
        if (!PropertyControl(id, &m)) return kUnsupported;
        return SetControl(path, m, value, flags);
    }
    int ControlGet(const std::string& path, int id, long* value, long* flags) override {
        ControlMap m{};
        if (!LensControl(id, &m)) return kUnsupported;
        return GetControl(path, m, value, flags);
    }
    int ControlSet(const std::string& path, int id, long value, long flags) override {
        ControlMap m{};
        if (!LensControl(id, &m)) return kUnsupported;
        return SetControl(path, m, value, flags);
    }
    int Range(const std::string& path, bool control, int id, long* minimum, long* maximum) override {
        ControlMap m{};
        // The flag picks the table, since the same number can mean a property in one and a lens
        // control in the other.
        if (!(control ? LensControl(id, &m) : PropertyControl(id, &m))) return kUnsupported;
        return WithNode(path, [&](int fd, const Camera&) {
            v4l2_queryctrl q;
            if (int e = Query(fd, m.cid, &q)) return e;
            if (minimum) *minimum = q.minimum;
            if (maximum) *maximum = q.maximum;
            // Cast so that each return in the lambda has type int; without it, return type
            // deduction would see an int and an enumerator and fail to compile.
            return static_cast<int>(kOk);
        });
    }
    // V4L2 numbers 50 Hz and 60 Hz as we do (1 and 2).
    int GetPowerLine(const std::string& path, int* value) override {
        // Read into a local first, so the caller's value stays untouched on failure.
        long v = 0;
        const int e = WithNode(path, [&](int fd, const Camera&) { return Get(fd, V4L2_CID_POWER_LINE_FREQUENCY, &v); });
        if (!e && value) *value = static_cast<int>(v);
        return e;
    }
    int SetPowerLine(const std::string& path, int value) override {
        // V4L2 also defines settings for off (0) and automatic (3); both are refused here before
        // the device is opened.
        if (value != V4L2_CID_POWER_LINE_FREQUENCY_50HZ && value != V4L2_CID_POWER_LINE_FREQUENCY_60HZ)
            return kOutOfRange;
        return WithNode(path, [&](int fd, const Camera&) { return Set(fd, V4L2_CID_POWER_LINE_FREQUENCY, value); });
    }

    int XuRead(const std::string& path, std::uint8_t* data, std::size_t length, const XuAddress& at) override {
        return Xu(path, UVC_GET_CUR, data, length, at);
    }
    int XuWrite(const std::string& path, const std::uint8_t* data, std::size_t length, const XuAddress& at) override {
        // The kernel structure has one non-const pointer for both directions; a SET_CUR query only
        // reads from it.
        return Xu(path, UVC_SET_CUR, const_cast<std::uint8_t*>(data), length, at);
    }

    // Answers from what the last enumeration stored, without opening the device.
    int GetFwVersion(const std::string& path, std::string* text, std::size_t capacity) override {
        std::lock_guard lock(mutex_);
        auto it = cameras_.find(path);
        if (it == cameras_.end()) return kNoDevice;
        char version[16];
        // Hex digits as the device release is written: 0x0102 gives "-V0102".
        std::snprintf(version, sizeof version, "-V%04X", it->second.bcd);
        *text = (it->second.product.empty() ? std::string("USB Camera") : it->second.product) + version;
        // The capacity counts the terminator the caller will add, so 6 leaves five characters. A
        // capacity of 0 means no limit.
        if (capacity && text->size() >= capacity) text->resize(capacity - 1);
        return kOk;
    }

private:
    // A capture node on a USB interface, with the identity of its device.
    bool Describe(const V4l2Node& n, Camera* c) {
        // From .../1-2/1-2:1.0/video4linux/video0, two steps up give the interface directory
        // 1-2:1.0, and one more gives the device 1-2.
        const std::string interfaceDir = Parent(Parent(n.syspath));
        const std::string usbDir = Parent(interfaceDir);
        const std::string number = ReadLine(interfaceDir + "/bInterfaceNumber");
        const std::string vid = ReadLine(usbDir + "/idVendor"), pid = ReadLine(usbDir + "/idProduct");
        // A node that is not on a USB interface lacks these files and is passed over without being
        // opened.
        if (number.empty() || vid.empty() || pid.empty()) return false;
        const int fd = system_->Open(n.devnode);
        if (fd < 0) return false;
        v4l2_capability cap{};
        // When the driver fills device_caps, only that field describes this node; capabilities
        // covers all nodes of the device and would let a metadata node through.
        const bool capture = system_->Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0 &&
                             ((cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities) &
                                 V4L2_CAP_VIDEO_CAPTURE;
        system_->Close(fd);
        if (!capture) return false;  // metadata and output nodes of the same camera
        c->devnode = n.devnode;
        c->usbDir = usbDir;
        // sysfs writes these numbers in hex without a prefix, so the base has to be given.
        c->interfaceNumber = static_cast<int>(std::strtol(number.c_str(), nullptr, 16));
        c->vid = static_cast<std::uint16_t>(std::strtoul(vid.c_str(), nullptr, 16));
        c->pid = static_cast<std::uint16_t>(std::strtoul(pid.c_str(), nullptr, 16));
        // Unlike the ids, the release may be missing: an empty line parses as 0 and the firmware
        // text then ends in -V0000.
        c->bcd = static_cast<std::uint16_t>(std::strtoul(ReadLine(usbDir + "/bcdDevice").c_str(), nullptr, 16));
        c->product = ReadLine(usbDir + "/product");
        return true;
    }

    // Nothing is opened here; the caller is given the device node to stream from, and the other
    // parameters are not used.
    int OpenStream(const std::string& path, int, int, bool, StreamSource* out) override {
        std::lock_guard lock(mutex_);
        auto it = cameras_.find(path);
        if (it == cameras_.end()) return kNoDevice;
        out->node = it->second.devnode;
        return kOk;
    }

    int StreamSizes(const std::string& path, std::vector<std::pair<int, int>>* sizes) override {
        return WithNode(path, [&](int fd, const Camera&) {
            sizes->clear();
            // The driver lists sizes by index until it refuses one. The limit of 64 ends the loop
            // even for a driver that never does.
            for (std::uint32_t i = 0; i < 64; ++i) {
                v4l2_frmsizeenum f{};
                f.index = i;
                f.pixel_format = V4L2_PIX_FMT_MJPEG;
                if (system_->Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &f) < 0) break;
                if (f.type != V4L2_FRMSIZE_TYPE_DISCRETE) return static_cast<int>(kUnsupported);  // any size goes
                sizes->emplace_back(static_cast<int>(f.discrete.width), static_cast<int>(f.discrete.height));
            }
            // A camera that lists no MJPEG size counts as unsupported, not as a success with an
            // empty list.
            return static_cast<int>(sizes->empty() ? kUnsupported : kOk);
        });
    }

    // Copies the camera's entry under the lock, then opens the node and runs call without it. A
    // slow device therefore does not hold up other calls, and an enumeration may replace the map
    // meanwhile. An unknown path and a node that cannot be opened both give kNoDevice. The
    // descriptor is valid only during call.
    template <typename Call>
    int WithNode(const std::string& path, Call call) {
        Camera c;
        {
            std::lock_guard lock(mutex_);
            auto it = cameras_.find(path);
            if (it == cameras_.end()) return kNoDevice;
            c = it->second;
        }
        const int fd = system_->Open(c.devnode);
        if (fd < 0) return kNoDevice;
        const int e = call(fd, c);
        system_->Close(fd);
        return e;
    }

    // Present and enabled, with its range.
    int Query(int fd, std::uint32_t cid, v4l2_queryctrl* q) {
        *q = v4l2_queryctrl{};
        q->id = cid;
        // A driver may list a control and still mark it disabled; that counts as absent.
        if (system_->Ioctl(fd, VIDIOC_QUERYCTRL, q) < 0 || (q->flags & V4L2_CTRL_FLAG_DISABLED)) return kUnsupported;
        return kOk;
    }
    int Get(int fd, std::uint32_t cid, long* value) {
        v4l2_queryctrl q;
        // Asked first so that a missing control is reported as kUnsupported, and kIoFailed is left
        // for a read that fails on an existing one.
        if (int e = Query(fd, cid, &q)) return e;
        v4l2_control c{cid, 0};
        if (system_->Ioctl(fd, VIDIOC_G_CTRL, &c) < 0) return kIoFailed;
        *value = c.value;
        return kOk;
    }
    int Set(int fd, std::uint32_t cid, long value) {
        v4l2_queryctrl q;
        if (int e = Query(fd, cid, &q)) return e;
        // With a range of 2800 to 6500, a white balance of 100 is refused here instead of being
        // left to the driver. The limits are 32-bit, so the cast below cannot lose anything.
        if (value < q.minimum || value > q.maximum) return kOutOfRange;
        v4l2_control c{cid, static_cast<std::int32_t>(value)};
        return system_->Ioctl(fd, VIDIOC_S_CTRL, &c) < 0 ? kIoFailed : kOk;
    }

    int GetControl(const std::string& path, const ControlMap& m, long* value, long* flags) {
        return WithNode(path, [&](int fd, const Camera&) {
            long v = 0, automatic = 0;
            if (int e = Get(fd, m.cid, &v)) return e;
            // A camera may have the control but no automatic partner; it then reads as manual
            // instead of failing the call.
            if (m.autoCid && Get(fd, m.autoCid, &automatic) != kOk) automatic = 0;
            if (value) *value = v;
            if (flags) *flags = automatic ? kFlagAuto : kFlagManual;
            return static_cast<int>(kOk);
        });
    }
    // The automatic control first: a manual value is refused while the camera adjusts it itself.
    int SetControl(const std::string& path, const ControlMap& m, long value, long flags) {
        return WithNode(path, [&](int fd, const Camera&) {
            // Flags other than kFlagAuto count as manual. A camera without the automatic control
            // fails here, before the value is tried.
            if (m.autoCid)
                if (int e = Set(fd, m.autoCid, flags == kFlagAuto ? 1 : 0)) return e;
            // In automatic mode the value is ignored, since the camera chooses it.
            if (m.autoCid && flags == kFlagAuto) return static_cast<int>(kOk);
            // The automatic control is off by now and stays off if this value is then refused.
            return Set(fd, m.cid, value);
        });
    }

    // Sends one extension-unit query. It finds the unit's id in the device's descriptors, checks
    // that the record has the length the camera reports, and then reads or writes. Returns
    // kUnsupported for a missing unit or another length, and kIoFailed when the query fails or the
    // camera stays busy.
    int Xu(const std::string& path, std::uint8_t query, std::uint8_t* data, std::size_t length, const XuAddress& at) {
        return WithNode(path, [&](int fd, const Camera& c) {
            std::ifstream in(c.usbDir + "/descriptors", std::ios::binary);
            const std::vector<unsigned char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::vector<int> units = FindExtensionUnits(raw, c.interfaceNumber);
            // Ordinals start at 1: with the units 3 and 4, ordinal 2 means id 4, and ordinal 3 is
            // refused.
            if (at.unitOrdinal < 1 || static_cast<std::size_t>(at.unitOrdinal) > units.size()) return static_cast<int>(kUnsupported);
            const auto unit = static_cast<std::uint8_t>(units[static_cast<std::size_t>(at.unitOrdinal - 1)]);
            const auto selector = static_cast<std::uint8_t>(at.selector);
            const int attempts = at.attempts > 0 ? at.attempts : 1;
            int e = kIoFailed;
            // A busy answer to either query uses up one attempt, and the next attempt starts again
            // with the length. There is no pause in between.
            for (int i = 0; i < attempts; ++i) {
                std::uint8_t len[2] = {};
                uvc_xu_control_query q{unit, selector, UVC_GET_LEN, sizeof len, len};
                if (system_->Ioctl(fd, UVCIOC_CTRL_QUERY, &q) < 0) {
                    if (errno == EBUSY || errno == EAGAIN) continue;
                    return static_cast<int>(kIoFailed);
                }
                // The length arrives low byte first: 5, 0 means 5. Equality also keeps the length
                // within 16 bits for the cast below.
                if (static_cast<std::size_t>(len[0] | (len[1] << 8)) != length) return static_cast<int>(kUnsupported);
                uvc_xu_control_query t{unit, selector, query, static_cast<std::uint16_t>(length), data};
                if (system_->Ioctl(fd, UVCIOC_CTRL_QUERY, &t) == 0) return static_cast<int>(kOk);
                if (errno != EBUSY && errno != EAGAIN) return static_cast<int>(kIoFailed);
            }
            // Reached only when each attempt ended with a busy answer.
            return e;
        });
    }

    std::unique_ptr<V4l2System> system_;
    std::unique_ptr<V4l2NodeLister> lister_;
    // Guards the camera map; device calls run outside it.
    std::mutex mutex_;
    std::map<std::string, Camera> cameras_;  // by path, from the last enumeration
};

}  // namespace

// Walks the descriptors by their length bytes and collects the ids of extension units in
// descriptor order, which is the order Xu counts its ordinals in.
std::vector<int> FindExtensionUnits(const std::vector<unsigned char>& d, int interfaceNumber) {
    std::vector<int> units;
    bool inControl = false;
    for (std::size_t at = 0; at + 2 <= d.size();) {
        const std::size_t length = d[at];
        // A length below 2 could not cover the header, and 0 would keep the loop in place for
        // ever. A descriptor reaching past the end stops the walk, and the units found so far are
        // returned.
        if (length < 2 || at + length > d.size()) break;
        const unsigned char type = d[at + 1];
        // Each interface descriptor decides anew whether what follows belongs to the wanted
        // video-control interface, so similar descriptors under other interfaces are not counted.
        if (type == USB_DT_INTERFACE && length >= 9)
            inControl = d[at + 2] == interfaceNumber && d[at + 5] == USB_CLASS_VIDEO && d[at + 6] == UVC_SC_VIDEOCONTROL;
        else if (inControl && type == USB_DT_CS_INTERFACE && length >= 4 && d[at + 2] == UVC_VC_EXTENSION_UNIT)
            units.push_back(d[at + 3]);
        at += length;
    }
    return units;
}

std::unique_ptr<Backend> MakeV4l2Backend(std::unique_ptr<V4l2System> system, std::unique_ptr<V4l2NodeLister> lister) {
    return std::make_unique<V4l2Backend>(std::move(system), std::move(lister));
}

std::unique_ptr<Backend> MakeV4l2Backend() {
    return MakeV4l2Backend(std::make_unique<RealSystem>(), std::make_unique<UdevLister>());
}

}  // namespace camera
