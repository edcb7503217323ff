/*
 * Holds emulated webcams in a map keyed by id and answers reads and writes of their image
 * controls, light and slot record, power line and firmware text. Commands address a camera by id,
 * service calls by device path. mutex_ guards the map and the id counter, listenerMutex_ the two
 * listener lists, and neither is held while listeners run, because a listener may call straight
 * back into a method that locks mutex_. Unplugging just clears a flag, so an absent camera keeps
 * its path and settings until Replug.
 */
#include "emulator/camera/camera_host.h"

#include <algorithm>
#include <cstdio>

#include "platform/camera/camera_backend.h"
#include "webcam/xu_record.h"
#include "wire/camera_wire.h"

namespace emu {

std::vector<std::string> CameraHost::Products() { return {"webcam-1300", "webcam-1299"}; }
std::string CameraHost::DefaultProduct() { return "webcam-1299"; }

std::string CameraHost::Plug(const std::string& product) {
    const auto names = Products();
    if (std::find(names.begin(), names.end(), product) == names.end()) return {};
    Camera c;
    c.product = product;
    // The name was checked against Products above, so the else branch can mean webcam-1299 alone.
    // A third product would need its own pid and firmware text here.
    c.pid = product == "webcam-1300" ? 0x1300 : 0x1299;
    c.firmware = c.pid == 0x1300 ? "SVC01-V0101" : "SVC02-V0102";
    // Ranges as a UVC camera of this class reports them.
    c.properties = {{camera::kPropBrightness, {0, -64, 64, 2}}, {camera::kPropContrast, {32, 0, 64, 2}},
                    {camera::kPropHue, {0, -40, 40, 2}},        {camera::kPropSaturation, {64, 0, 128, 2}},
                    {camera::kPropSharpness, {3, 0, 6, 2}},     {camera::kPropGamma, {100, 72, 500, 2}},
                    {camera::kPropWhiteBalance, {4600, 2800, 6500, 1}}, {camera::kPropBacklight, {1, 0, 2, 2}},
                    {camera::kPropGain, {0, 0, 100, 2}}};
    c.controls = {{camera::kCtrlZoom, {0, 0, 3, 2}}, {camera::kCtrlFocus, {68, 0, 1023, 1}}};
    std::string id;
    {
        std::lock_guard lock(mutex_);
        // Formatted rather than concatenated: g++ 12 at -O3 warns of a false overlap in "c" + to_string.
        char name[16];
        // The first camera becomes c1, and since next_ has then moved on to 2, its instance text
        // is 7&2a0002&0&0000. The counter gives two cameras of one product different paths, which
        // the lookups by path depend on.
        std::snprintf(name, sizeof name, "c%d", next_++);
        id = name;
        char instance[32];
        std::snprintf(instance, sizeof instance, "7&2a%04x&0&0000", static_cast<unsigned>(next_));
        c.path = camera::MakeCameraPath(0x3938, c.pid, 0, instance);
        cameras_.emplace(id, std::move(c));
    }
    // Runs after the lock is released: a listener that asks for PictureOf would otherwise deadlock
    // on mutex_.
    Changed();
    return id;
}

bool CameraHost::Unplug(const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        Camera* c = FindLocked(id);
        // Unplugging a camera twice fails the second time and runs no listeners.
        if (!c || !c->present) return false;
        c->present = false;
    }
    Changed();
    return true;
}

bool CameraHost::Replug(const std::string& id) {
    {
        std::lock_guard lock(mutex_);
        Camera* c = FindLocked(id);
        if (!c || c->present) return false;
        c->present = true;
    }
    Changed();
    return true;
}

std::vector<std::string> CameraHost::Paths() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    // The map sorts ids as text, so c10 is listed before c2.
    for (const auto& [id, c] : cameras_)
        if (c.present) out.push_back(c.path);
    return out;
}

// Hands out a copy, which the caller can read without the lock. Absent cameras are found too, so
// their state can still be shown.
std::optional<CameraHost::Camera> CameraHost::Snapshot(const std::string& id) {
    std::lock_guard lock(mutex_);
    Camera* c = FindLocked(id);
    if (!c) return std::nullopt;
    return *c;
}

bool CameraHost::SetSlot(const std::string& id, int slot) {
    if (slot < 0 || slot > 4) return false;
    std::lock_guard lock(mutex_);
    Camera* c = FindLocked(id);
    if (!c) return false;
    WebCamXuRecord r;
    std::copy(c->record, c->record + 5, r.begin());
    // The slot sits in the top three bits of byte 1: slot 3 gives 96, or 0x60, and slot 4 gives
    // 0x80. Sealing has to come after this, as the closing bytes depend on the content.
    r[1] = static_cast<std::uint8_t>(32 * slot);
    SealWebCamXuRecord(r);
    std::copy(r.begin(), r.end(), c->record);
    return true;
}

bool CameraHost::SetLight(const std::string& id, int level) {
    if (level < 0 || level > 3) return false;
    std::lock_guard lock(mutex_);
    Camera* c = FindLocked(id);
    if (!c) return false;
    // This record serves as the source for bytes 0 and 2, which carry the light. Byte 1 stays as
    // stored, so its low five bits survive; the division by 32 would drop them.
    const WebCamXuRecord r = MakeWebCamXuRecord(level, c->record[1] / 32);
    c->record[0] = r[0];
    c->record[2] = r[2];
    WebCamXuRecord s;
    std::copy(c->record, c->record + 5, s.begin());
    SealWebCamXuRecord(s);
    std::copy(s.begin(), s.end(), c->record);
    return true;
}

bool CameraHost::SetMicrophone(const std::string& id, bool present) {
    std::lock_guard lock(mutex_);
    Camera* c = FindLocked(id);
    if (!c) return false;
    // Streams already running are not touched; the flag is looked at when a new stream asks for
    // sound.
    c->microphone = present;
    return true;
}

bool CameraHost::HasMicrophone(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, c] : cameras_)
        if (c.path == path) return c.microphone;
    return false;
}

bool CameraHost::SetFaults(const std::string& id, const CameraFaults& faults) {
    std::unique_lock lock(mutex_);
    Camera* c = FindLocked(id);
    if (!c) return false;
    c->faults = faults;
    // Unlocked by hand before the listeners run, since they look up the camera's picture and need
    // mutex_ themselves.
    lock.unlock();
    PictureChanged();
    return true;
}

std::optional<CameraHost::Reply> CameraHost::Call(const std::string& path, std::uint8_t op, std::uint32_t id,
                                                  std::int32_t value, std::int32_t flags,
                                                  const std::vector<std::uint8_t>& data) {
    std::optional<Reply> reply;
    {
        std::lock_guard lock(mutex_);
        reply = CallLocked(path, op, id, value, flags, data);
    }
    // A refused set changes nothing, and zoom and focus are not part of Picture, so neither of
    // those wakes the picture listeners.
    if (op == wire::kCamPropertySet && reply && !reply->result) PictureChanged();
    return reply;
}

std::optional<CameraHost::Picture> CameraHost::PictureOf(const std::string& path) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, c] : cameras_) {
        if (c.path != path) continue;
        // A faulty camera counts as one without a picture, which is what makes its running streams
        // end when a fault is set.
        if (!c.present || c.faults.noAnswer || c.faults.transferFails || c.faults.wrongCrc) return std::nullopt;
        auto v = [&](int p) {
            auto it = c.properties.find(p);
            return it == c.properties.end() ? 0 : it->second.value;
        };
        return Picture{v(camera::kPropBrightness), v(camera::kPropContrast), v(camera::kPropSaturation), v(camera::kPropHue)};
    }
    return std::nullopt;
}

void CameraHost::AddPictureListener(std::function<void()> listener) {
    std::lock_guard lock(listenerMutex_);
    pictureListeners_.push_back(std::move(listener));
}

void CameraHost::PictureChanged() {
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(listenerMutex_);
        // The list is copied so that a listener may add another one without deadlocking on
        // listenerMutex_.
        listeners = pictureListeners_;
    }
    for (auto& l : listeners) l();
}

std::optional<CameraHost::Reply> CameraHost::CallLocked(const std::string& path, std::uint8_t op, std::uint32_t id,
                                                        std::int32_t value, std::int32_t flags,
                                                        const std::vector<std::uint8_t>& data) {
    Reply reply;
    auto it = std::find_if(cameras_.begin(), cameras_.end(),
                           [&](const auto& e) { return e.second.present && e.second.path == path; });
    if (it == cameras_.end()) {
        // Absence is tested before the noAnswer fault, so an unplugged camera gets a kNoDevice
        // reply even with that fault set.
        reply.result = camera::kNoDevice;
        return reply;
    }
    Camera& c = it->second;
    if (c.faults.noAnswer) return std::nullopt;
    auto get = [&](std::map<int, Value>& table) {
        auto v = table.find(static_cast<int>(id));
        // The comma form stores the error in the shared reply and then returns a copy of it.
        if (v == table.end()) return reply.result = camera::kUnsupported, reply;
        reply.value = v->second.value;
        reply.flags = v->second.flags;
        return reply;
    };
    auto set = [&](std::map<int, Value>& table) {
        auto v = table.find(static_cast<int>(id));
        if (v == table.end()) return reply.result = camera::kUnsupported, reply;
        // Automatic mode skips the range check and leaves the stored value alone. In manual mode a
        // brightness of 65 is refused, as the maximum is 64, and the old value and mode stay.
        if (flags != camera::kFlagAuto && (value < v->second.minimum || value > v->second.maximum))
            return reply.result = camera::kOutOfRange, reply;
        if (flags != camera::kFlagAuto) v->second.value = value;
        v->second.flags = flags == camera::kFlagAuto ? 1 : 2;
        return reply;
    };
    switch (op) {
    case wire::kCamPropertyGet: return get(c.properties);
    case wire::kCamPropertySet: return set(c.properties);
    case wire::kCamControlGet: return get(c.controls);
    case wire::kCamControlSet: return set(c.controls);
    case wire::kCamPropertyRange:
    case wire::kCamControlRange: {
        auto& table = op == wire::kCamPropertyRange ? c.properties : c.controls;
        auto v = table.find(static_cast<int>(id));
        if (v == table.end()) return reply.result = camera::kUnsupported, reply;
        // A range travels in the two ordinary reply fields: for brightness, value is -64 and flags
        // is 64.
        reply.value = v->second.minimum;
        reply.flags = v->second.maximum;
        return reply;
    }
    case wire::kCamPowerLineGet: reply.value = c.powerLine; return reply;
    case wire::kCamPowerLineSet:
        if (value != 1 && value != 2) return reply.result = camera::kOutOfRange, reply;
        c.powerLine = value;
        return reply;
    case wire::kCamXuRead:
        if (c.faults.transferFails || id != 24 || flags != 1) return reply.result = camera::kIoFailed, reply;
        // For a read, value is the wanted length, and the record is handed out whole or not at
        // all.
        if (value != 5) return reply.result = camera::kUnsupported, reply;
        reply.data.assign(c.record, c.record + 5);
        // The check byte is spoiled in the reply, not in the camera, so clearing the fault brings
        // back good reads. The initial 0x8E would be sent as 0xD4.
        if (c.faults.wrongCrc) reply.data[4] ^= 0x5A;
        return reply;
    case wire::kCamXuWrite: {
        if (c.faults.transferFails || id != 24 || flags != 1) return reply.result = camera::kIoFailed, reply;
        if (data.size() != 5) return reply.result = camera::kUnsupported, reply;
        WebCamXuRecord r;
        std::copy(data.begin(), data.end(), r.begin());
        // A record with bad check bytes is turned down before anything is copied, so the previous
        // one stays whole. The wrongCrc fault makes writes fail as well as spoiling reads.
        if (!WebCamXuRecordValid(r) || c.faults.wrongCrc) return reply.result = camera::kIoFailed, reply;
        std::copy(r.begin(), r.end(), c.record);
        ++c.recordWrites;
        return reply;
    }
    case wire::kCamFirmware:
        reply.data.assign(c.firmware.begin(), c.firmware.end());
        // A positive value limits the text to value - 1 bytes: the 11-character firmware text
        // passes whole with 12 and loses its last character with 11. Zero or less means no limit.
        if (value > 0 && reply.data.size() >= static_cast<std::size_t>(value)) reply.data.resize(static_cast<std::size_t>(value) - 1);
        return reply;
    default: reply.result = camera::kUnsupported; return reply;
    }
}

void CameraHost::AddChangeListener(std::function<void()> listener) {
    std::lock_guard lock(listenerMutex_);
    listeners_.push_back(std::move(listener));
}

// The caller must hold mutex_ for as long as it uses the pointer. Null means the id was never
// plugged; an absent camera is still found.
CameraHost::Camera* CameraHost::FindLocked(const std::string& id) {
    auto it = cameras_.find(id);
    return it == cameras_.end() ? nullptr : &it->second;
}

void CameraHost::Changed() {
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(listenerMutex_);
        listeners = listeners_;
    }
    for (auto& l : listeners) l();
    // Plug, unplug and replug also start or end pictures, so the picture listeners follow the
    // change listeners.
    PictureChanged();
}

}  // namespace emu
