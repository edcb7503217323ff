// Where the cameras come from: the V4L2 capture nodes of this machine or the device host named by
// PYR_DEVICE_HOST. The camera API (sonix_cam.h) sits on top and keeps the selection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace camera {

// Results of the calls below: 0 done, else one of these.
enum Error : int {
    kOk = 0,
    kNoDevice = 1,     // the path names no present camera
    kUnsupported = 2,  // the camera has no such property, control or extension unit
    kOutOfRange = 3,   // a value outside the camera's range
    kIoFailed = 4,     // the camera refused or did not answer
    kNoMicrophone = 5, // sound was asked of a camera without a microphone
};

// Property ids (image properties) and control ids (lens controls), as the callers number them.
enum PropertyId : int {
    kPropBrightness = 0,
    kPropContrast = 1,
    kPropHue = 2,
    kPropSaturation = 3,
    kPropSharpness = 4,
    kPropGamma = 5,
    kPropWhiteBalance = 7,
    kPropBacklight = 8,
    kPropGain = 9,
};
enum ControlId : int {
    kCtrlZoom = 3,
    kCtrlFocus = 6,
};
// Flags of a property or control: automatic or manual.
inline constexpr long kFlagAuto = 1;
inline constexpr long kFlagManual = 2;

// One extension-unit transfer: which control of which unit, and how often a busy camera is asked again.
struct XuAddress {
    int selector = 0;     // the unit's control selector
    int unitOrdinal = 1;  // the camera's extension units in descriptor order, from 1
    int attempts = 1;     // tries while the camera answers busy
};

// Where a camera's pictures come from: a V4L2 capture node for v4l2src, or a device-host stream
// connection (wire/camera_wire.h) whose messages carry JPEG pictures and sound.
struct StreamSource {
    std::string node;
    int fd = -1;  // owned by whoever takes the source
};

class Backend {
public:
    virtual ~Backend() = default;

    // Paths of every present camera's capture interface in the Windows syntax
    // ("\\?\usb#vid_3938&pid_1299&mi_00#...#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\global").
    // False when enumeration itself failed.
    virtual bool Enumerate(std::vector<std::string>& paths) = 0;
    // Polls readable once cameras may have come or gone (the next Enumerate takes the news); -1 when
    // the backend cannot tell.
    virtual int ChangeFd() { return -1; }

    virtual int PropertyGet(const std::string& path, int id, long* value, long* flags) = 0;
    virtual int PropertySet(const std::string& path, int id, long value, long flags) = 0;
    virtual int ControlGet(const std::string& path, int id, long* value, long* flags) = 0;
    virtual int ControlSet(const std::string& path, int id, long value, long flags) = 0;
    // The range the camera reports for a property or control (control: true); kUnsupported when it
    // reports none.
    virtual int Range(const std::string&, bool /*control*/, int /*id*/, long* /*minimum*/, long* /*maximum*/) {
        return kUnsupported;
    }
    // 1 = 50 Hz, 2 = 60 Hz.
    virtual int GetPowerLine(const std::string& path, int* value) = 0;
    virtual int SetPowerLine(const std::string& path, int value) = 0;
    virtual int XuRead(const std::string& path, std::uint8_t* data, std::size_t length, const XuAddress& at) = 0;
    virtual int XuWrite(const std::string& path, const std::uint8_t* data, std::size_t length,
                        const XuAddress& at) = 0;
    // The firmware text ("<product>-V<version in hex>"), at most capacity - 1 bytes.
    virtual int GetFwVersion(const std::string& path, std::string* text, std::size_t capacity) = 0;
    // Starts the camera's pictures at width x height (MJPEG), with its sound when asked and it has any.
    virtual int OpenStream(const std::string&, int, int, bool, StreamSource*) { return kUnsupported; }
    // The MJPEG picture sizes the camera offers; kUnsupported when it takes any size asked.
    virtual int StreamSizes(const std::string&, std::vector<std::pair<int, int>>*) { return kUnsupported; }
};

// The device host when PYR_DEVICE_HOST names its socket, else the V4L2 nodes of this machine.
Backend& DefaultBackend();
// Tests install their own; nullptr restores the default choice.
void SetBackendForTesting(Backend* backend);

// The capture-interface path of a USB camera, as both backends build it.
std::string MakeCameraPath(std::uint16_t vid, std::uint16_t pid, int interfaceNumber, const std::string& instance);

}  // namespace camera
