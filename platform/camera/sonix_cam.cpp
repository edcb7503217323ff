/*
 * Keeps one list of camera paths and one selected index for the whole process, and forwards each
 * call to the default camera backend with the selected path. An enumeration fills the list, a
 * selection picks an index in it, and later calls go through OnSelected, which turns the index
 * back into a path or returns kNoDevice. The public calls take the layer's recursive lock before
 * they touch this state. Callers therefore need an enumeration and a selection before a property,
 * power line, firmware or extension-unit call can reach a camera.
 */
#include "platform/camera/sonix_cam.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/camera/camera_backend.h"
#include "platform/log/log.h"

namespace {

struct LayerState {
    // Recursive because a caller may already hold CameraLayerLock() when it enters a function that
    // locks again; a plain mutex would deadlock there.
    std::recursive_mutex mutex;
    bool initialised = false;
    std::vector<std::string> paths;  // the last enumeration
    // An index into paths, with -1 for no selection; it means nothing without the list it was
    // chosen from.
    int selected = -1;
};

LayerState& State() {
    static LayerState state;
    return state;
}

// The selected camera's path, or empty; under the layer lock.
const std::string* Selected() {
    LayerState& s = State();
    // The bounds check keeps an index that no longer fits the list from being dereferenced.
    if (s.selected < 0 || static_cast<std::size_t>(s.selected) >= s.paths.size()) return nullptr;
    return &s.paths[static_cast<std::size_t>(s.selected)];
}

}  // namespace

std::string CameraDevicePath(const CameraDeviceRecord& record) {
    std::string out;
    for (char16_t c : record.devicePath) {
        if (!c) break;
        // A UTF-16 unit from 0x80 up becomes one question mark, so such a path no longer equals
        // the backend's.
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

std::string SelectedCameraPath() {
    auto lock = CameraLayerLock();
    const std::string* p = Selected();
    return p ? *p : std::string();
}

std::unique_lock<std::recursive_mutex> CameraLayerLock() { return std::unique_lock(State().mutex); }

int SonixCam_Init(int) {
    // This enumeration only tests that the backend answers. Its list is dropped, so
    // SonixCam_SelectDevice still needs SonixCam_EnumDevice first.
    auto lock = CameraLayerLock();
    std::vector<std::string> paths;
    if (!camera::DefaultBackend().Enumerate(paths)) return camera::kIoFailed;
    State().initialised = true;
    return 0;
}

void SonixCam_UnInit() {
    auto lock = CameraLayerLock();
    State().initialised = false;
    State().paths.clear();
    State().selected = -1;
}

int SonixCam_EnumDevice(CameraDeviceRecord* records, int* count, int capacity) {
    auto lock = CameraLayerLock();
    // Zeroed before anything can fail, so a failed enumeration reports no cameras.
    if (count) *count = 0;
    std::vector<std::string> paths;
    if (!camera::DefaultBackend().Enumerate(paths)) return camera::kIoFailed;
    // A negative capacity counts as 0. The kept list is cut as well: with four cameras and a
    // capacity of 3, index 3 cannot be selected.
    const std::size_t n = std::min<std::size_t>(paths.size(), capacity > 0 ? static_cast<std::size_t>(capacity) : 0);
    paths.resize(n);
    for (std::size_t i = 0; i < n && records; ++i) {
        CameraDeviceRecord& r = records[i];
        r = CameraDeviceRecord{};
        // One unit is held back for the terminator: at most 1027 of the 1028 are filled, and the
        // reset above left the rest zero.
        const std::size_t len = std::min(paths[i].size(), std::size(r.devicePath) - 1);
        // Going through unsigned char keeps a byte from 0x80 up from being sign-extended into a
        // different UTF-16 unit.
        for (std::size_t k = 0; k < len; ++k) r.devicePath[k] = static_cast<unsigned char>(paths[i][k]);
    }
    LayerState& s = State();
    // The selection follows its camera when it is still there; a camera that left deselects.
    const std::string before = Selected() ? *Selected() : std::string();
    // The old path was copied first, because this assignment replaces the string that Selected()
    // points to.
    s.paths = std::move(paths);
    s.selected = -1;
    for (std::size_t i = 0; i < s.paths.size(); ++i)
        if (!before.empty() && s.paths[i] == before) s.selected = static_cast<int>(i);
    if (count) *count = static_cast<int>(n);
    return 0;
}

int SonixCam_SelectDevice(int index) {
    auto lock = CameraLayerLock();
    LayerState& s = State();
    if (index < 0 || static_cast<std::size_t>(index) >= s.paths.size()) {
        PYR_LOG_DEBUG("camera: select %d refused, %zu cameras", index, s.paths.size());
        return camera::kNoDevice;
    }
    s.selected = index;
    return 0;
}

namespace {

// Runs call with the selected path while holding the lock. The path is a reference into the list,
// so releasing the lock earlier would let another thread's enumeration destroy it during the call.
template <typename Call>
int OnSelected(Call call) {
    auto lock = CameraLayerLock();
    const std::string* path = Selected();
    if (!path) return camera::kNoDevice;
    return call(camera::DefaultBackend(), *path);
}

}  // namespace

int SonixCam_PropertySet(long id, long value, long flags) {
    return OnSelected([&](camera::Backend& b, const std::string& p) { return b.PropertySet(p, static_cast<int>(id), value, flags); });
}
int SonixCam_PropertyGet(long id, long* value, long* flags) {
    return OnSelected([&](camera::Backend& b, const std::string& p) { return b.PropertyGet(p, static_cast<int>(id), value, flags); });
}
int SonixCam_ControlSet(long id, long value, long flags) {
    return OnSelected([&](camera::Backend& b, const std::string& p) { return b.ControlSet(p, static_cast<int>(id), value, flags); });
}
int SonixCam_ControlGet(long id, long* value, long* flags) {
    return OnSelected([&](camera::Backend& b, const std::string& p) { return b.ControlGet(p, static_cast<int>(id), value, flags); });
}
int SonixCam_PropertyRange(long id, long* minimum, long* maximum) {
    return OnSelected([&](camera::Backend& b, const std::string& p) { return b.Range(p, false, static_cast<int>(id), minimum, maximum); });
}
int SonixCam_ControlRange(long id, long* minimum, long* maximum) {
    return OnSelected([&](camera::Backend& b, const std::string& p) { return b.Range(p, true, static_cast<int>(id), minimum, maximum); });
}
int SonixCam_SetPowerLine(int value) {
    return OnSelected([&](camera::Backend& b, const std::string& p) { return b.SetPowerLine(p, value); });
}
int SonixCam_GetPowerLine(int* value) {
    return OnSelected([&](camera::Backend& b, const std::string& p) { return b.GetPowerLine(p, value); });
}

int SonixCam_GetFwVersion(unsigned char* buffer, int length, int) {
    if (!buffer || length <= 0) return camera::kOutOfRange;
    return OnSelected([&](camera::Backend& b, const std::string& p) {
        std::string text;
        const int e = b.GetFwVersion(p, &text, static_cast<std::size_t>(length));
        if (e) return e;
        // Leaves room for the terminator: with a length of 60, at most 59 characters are copied
        // and the zero lands at index 59 or before.
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(length) - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = 0;
        return 0;
    });
}

int SonixCam_XuWrite(unsigned char* data, int length, int selector, int unit, int attempts) {
    if (!data || length <= 0) return camera::kOutOfRange;
    return OnSelected([&](camera::Backend& b, const std::string& p) {
        return b.XuWrite(p, data, static_cast<std::size_t>(length), {selector, unit, attempts});
    });
}

int SonixCam_XuRead(unsigned char* data, int length, int selector, int unit, int attempts) {
    if (!data || length <= 0) return camera::kOutOfRange;
    return OnSelected([&](camera::Backend& b, const std::string& p) {
        return b.XuRead(p, data, static_cast<std::size_t>(length), {selector, unit, attempts});
    });
}
