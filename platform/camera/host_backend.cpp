/*
 * Carries out camera operations by asking a device host over its socket. It keeps one connection
 * for requests and replies and another for change notices, and opens a new one for each video
 * stream. Operations on a single camera, apart from OpenStream, are packed by Call and sent
 * through Exchange, which lets one request at a time use the kept connection. Enumerate also opens
 * or empties the notice connection, whose descriptor ChangeFd gives out for polling.
 */
#include "platform/camera/host_backend.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "wire/camera_wire.h"
#include "wire/wire.h"

namespace camera {
namespace {

constexpr int kReplyTimeoutMs = 3000;

class HostBackend final : public Backend {
public:
    HostBackend(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    // Takes no lock, so no call may still be running. Descriptors handed out by OpenStream belong
    // to their callers and stay open.
    ~HostBackend() override {
        if (fd_ >= 0) ::close(fd_);
        if (watch_ >= 0) ::close(watch_);
    }

    bool Enumerate(std::vector<std::string>& paths) override {
        paths.clear();
        // Done before the request, so a plug that happens while the list is fetched leaves its
        // notice waiting. Emptying afterwards could swallow news the list does not contain. A
        // watch that cannot be opened does not stop the enumeration.
        EnsureWatch();
        std::vector<std::uint8_t> reply;
        if (!Exchange(wire::Writer(wire::kServiceCamera, wire::kCameraEnumerate).Finish(), reply)) return false;
        wire::Reader r(reply);
        if (r.Type() != wire::kCameraEnumerateReply) return false;
        const std::uint16_t n = r.U16();
        for (std::uint16_t i = 0; i < n; ++i) paths.push_back(r.Str());
        return r.Ok();
    }

    // Readable after a plug or unplug; the next Enumerate takes what waits.
    int ChangeFd() override {
        {
            // Asking for the descriptor must not take the news: only an enumeration does.
            std::lock_guard lock(watchMutex_);
            if (watch_ >= 0) return watch_;
        }
        EnsureWatch();
        std::lock_guard lock(watchMutex_);
        // The backend keeps ownership: callers poll the descriptor but neither read nor close it.
        // They should ask again each time, since Drain can close it and a new one take its place;
        // -1 means there is no watch.
        return watch_;
    }

    int PropertyGet(const std::string& path, int id, long* value, long* flags) override {
        return Call(path, wire::kCamPropertyGet, id, 0, 0, {}, value, flags, nullptr);
    }
    int PropertySet(const std::string& path, int id, long value, long flags) override {
        return Call(path, wire::kCamPropertySet, id, value, flags, {}, nullptr, nullptr, nullptr);
    }
    int ControlGet(const std::string& path, int id, long* value, long* flags) override {
        return Call(path, wire::kCamControlGet, id, 0, 0, {}, value, flags, nullptr);
    }
    int Range(const std::string& path, bool control, int id, long* minimum, long* maximum) override {
        // The reply's two number fields carry the minimum and maximum here, in place of value and
        // flags.
        return Call(path, control ? wire::kCamControlRange : wire::kCamPropertyRange, id, 0, 0, {}, minimum, maximum, nullptr);
    }
    int ControlSet(const std::string& path, int id, long value, long flags) override {
        return Call(path, wire::kCamControlSet, id, value, flags, {}, nullptr, nullptr, nullptr);
    }
    int GetPowerLine(const std::string& path, int* value) override {
        long v = 0;
        const int e = Call(path, wire::kCamPowerLineGet, 0, 0, 0, {}, &v, nullptr, nullptr);
        if (!e && value) *value = static_cast<int>(v);
        return e;
    }
    int SetPowerLine(const std::string& path, int value) override {
        return Call(path, wire::kCamPowerLineSet, 0, value, 0, {}, nullptr, nullptr, nullptr);
    }
    int XuRead(const std::string& path, std::uint8_t* data, std::size_t length, const XuAddress& at) override {
        std::vector<std::uint8_t> out;
        // The general request fields are reused: the selector travels as id, the length as value
        // and the unit ordinal as flags.
        const int e = Call(path, wire::kCamXuRead, at.selector, static_cast<long>(length), at.unitOrdinal, {}, nullptr,
                           nullptr, &out);
        if (e) return e;
        // A reply of another length fails before data is touched, so the caller's buffer is never
        // partly filled.
        if (out.size() != length) return kIoFailed;
        std::copy(out.begin(), out.end(), data);
        return kOk;
    }
    int XuWrite(const std::string& path, const std::uint8_t* data, std::size_t length, const XuAddress& at) override {
        return Call(path, wire::kCamXuWrite, at.selector, 0, at.unitOrdinal,
                    std::vector<std::uint8_t>(data, data + length), nullptr, nullptr, nullptr);
    }
    int GetFwVersion(const std::string& path, std::string* text, std::size_t capacity) override {
        std::vector<std::uint8_t> out;
        const int e = Call(path, wire::kCamFirmware, 0, static_cast<long>(capacity), 0, {}, nullptr, nullptr, &out);
        if (e) return e;
        text->assign(out.begin(), out.end());
        // Leaves room for a terminator: with capacity 4, a reply of 4 characters is cut to 3.
        // Capacity 0 skips this, as capacity - 1 would wrap around.
        if (capacity && text->size() >= capacity) text->resize(capacity - 1);
        return kOk;
    }

    int OpenStream(const std::string& path, int width, int height, bool sound, StreamSource* out) override {
        // A stream needs its own connection, since its pictures would mix with the replies on the
        // kept one. On success the caller owns the descriptor and closes it.
        const int fd = wire::ConnectToHost(path_);
        if (fd < 0) return kIoFailed;
        wire::Writer w(wire::kServiceCamera, wire::kCameraStream);
        w.Str(path).U16(static_cast<std::uint16_t>(width)).U16(static_cast<std::uint16_t>(height)).U8(sound ? 1 : 0);
        std::vector<std::uint8_t> reply;
        if (!wire::SendMessage(fd, w.Finish()) || !wire::ReceiveMessage(fd, reply, wire::kMaxReply, kReplyTimeoutMs)) {
            ::close(fd);
            return kIoFailed;
        }
        wire::Reader r(reply);
        const std::uint32_t result = r.U32();
        if (!r.Ok() || r.Type() != wire::kCameraStreamReply || result) {
            ::close(fd);
            // A readable reply with a nonzero result passes the host's code on; other failures
            // become kIoFailed.
            return r.Ok() && result ? static_cast<int>(result) : kIoFailed;
        }
        out->fd = fd;
        return kOk;
    }

private:
    // One request at a time on the kept connection; a connection that failed is replaced on the next call.
    bool Exchange(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply) {
        // Held from sending to receiving, so each reply reaches the caller that asked; a slow host
        // makes the others wait. A request that failed is not sent again here.
        std::lock_guard lock(mutex_);
        if (fd_ < 0) fd_ = wire::ConnectToHost(path_);
        if (fd_ < 0) return false;
        if (wire::Exchange(fd_, request, reply, kReplyTimeoutMs)) return true;
        ::close(fd_);  // a late answer must not pass for the next call's
        fd_ = -1;
        return false;
    }

    int Call(const std::string& path, std::uint8_t op, int id, long value, long flags, const std::vector<std::uint8_t>& data,
             long* valueOut, long* flagsOut, std::vector<std::uint8_t>* dataOut) {
        wire::Writer w(wire::kServiceCamera, wire::kCameraCall);
        w.Str(path).U8(op).U32(static_cast<std::uint32_t>(id)).U32(static_cast<std::uint32_t>(value));
        w.U32(static_cast<std::uint32_t>(flags)).Blob(data);
        std::vector<std::uint8_t> reply;
        if (!Exchange(w.Finish(), reply)) return kIoFailed;
        wire::Reader r(reply);
        const std::uint32_t result = r.U32();
        // Numbers travel as 32 bits and regain their sign here: -1 goes out as 0xFFFFFFFF and
        // comes back as -1 even where long has 64 bits.
        const auto v = static_cast<std::int32_t>(r.U32());
        const auto f = static_cast<std::int32_t>(r.U32());
        std::vector<std::uint8_t> out = r.Blob();
        // An unreadable or foreign reply is ruled out before the host's result is believed. The
        // outputs are written only on success, and null ones are skipped.
        if (!r.Ok() || r.Type() != wire::kCameraCallReply) return kIoFailed;
        if (result) return static_cast<int>(result);
        if (valueOut) *valueOut = v;
        if (flagsOut) *flagsOut = f;
        if (dataOut) *dataOut = std::move(out);
        return kOk;
    }

    void EnsureWatch() {
        std::lock_guard lock(watchMutex_);
        if (watch_ >= 0) {
            // Drain closes a watch whose connection failed; the code below then opens a new one in
            // the same call.
            Drain();
            if (watch_ >= 0) return;
        }
        const int fd = wire::ConnectToHost(path_);
        if (fd < 0) return;
        std::vector<std::uint8_t> ack;
        if (!wire::SendMessage(fd, wire::Writer(wire::kServiceCamera, wire::kCameraWatch).Finish()) ||
            !wire::ReceiveMessage(fd, ack, wire::kMaxRequest, 1000)) {
            ::close(fd);
            return;
        }
        // Kept only after the answer was read, so that answer cannot later pass for a change
        // notice.
        watch_ = fd;
    }

    // Under watchMutex_: takes the change notices that came.
    void Drain() {
        std::vector<std::uint8_t> msg;
        for (;;) {
            pollfd p{watch_, POLLIN, 0};
            const int n = ::poll(&p, 1, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) return;
            // A connection closed by the host also polls as readable; the failing read is what
            // reveals it and ends the watch.
            if (n < 0 || !wire::ReceiveMessage(watch_, msg, wire::kMaxRequest, 0)) {
                ::close(watch_);
                watch_ = -1;
                return;
            }
        }
    }

    std::string path_;
    std::mutex mutex_;
    int fd_;
    std::mutex watchMutex_;
    int watch_ = -1;
};

}  // namespace

// Connects at once, so an unreachable host shows as nullptr. The connection becomes the backend's
// kept one, and Exchange replaces it if it fails later.
std::unique_ptr<Backend> MakeHostBackend(const std::string& socketPath) {
    const int fd = wire::ConnectToHost(socketPath);
    if (fd < 0) return nullptr;
    return std::make_unique<HostBackend>(socketPath, fd);
}

}  // namespace camera
