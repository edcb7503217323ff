#include "platform/drivers/host_backend.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <optional>
#include <thread>

#include "wire/driver_wire.h"
#include "wire/wire.h"

namespace drivers {

namespace {

constexpr int kReplyTimeoutMs = 5000;

// A device's connection carries the answers to its requests and, once a table gave the driver events of
// ours, the driver's signals of them. Without such events nothing else comes: the caller reads its answer
// off the socket itself. With them a reader thread takes everything and hands each answer over.
class HostDevice : public Device {
public:
    explicit HostDevice(int fd) : m_fd(fd) {}
    ~HostDevice() override {
        ::shutdown(m_fd, SHUT_RDWR);  // a running reader sees the end
        if (m_reader.joinable()) m_reader.join();
        ::close(m_fd);
        if (m_leave >= 0) ::close(m_leave);
    }

    DWORD IoControl(DWORD code, const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                    std::size_t outCapacity, std::size_t* returned) override {
        if (returned) *returned = 0;
        std::lock_guard call(m_callMutex);  // one caller's requests in flight per device
        std::vector<std::uint8_t> reply;
        const std::vector<std::uint8_t> request = Request(code, in, inLength, outCapacity);
        const DWORD e = m_reader.joinable() ? CallThroughReader(request, reply) : Call(request, reply);
        if (e) return e;
        return Answer(reply, out, outCapacity, returned);
    }

    // Without the reader the requests go out together and their answers are read as they come: one wait
    // for the lot, not one per request.
    void IoControls(Device::Call* calls, std::size_t count) override {
        if (m_reader.joinable()) return Device::IoControls(calls, count);
        std::lock_guard call(m_callMutex);
        DWORD e = 0;
        if (m_late && !DropWaiting()) e = ERROR_DEVICE_NOT_CONNECTED;
        std::size_t sent = 0;
        for (; e == 0 && sent < count; ++sent) {
            const Device::Call& c = calls[sent];
            if (m_closed || !wire::SendMessage(m_fd, Request(c.code, c.in, c.inLength, c.outCapacity))) {
                m_closed = true;
                e = ERROR_DEVICE_NOT_CONNECTED;
                break;
            }
        }
        for (std::size_t i = 0; i < count; ++i) {
            Device::Call& c = calls[i];
            c.returned = 0;
            if (e == 0 && i < sent) {
                std::vector<std::uint8_t> reply;
                e = Receive(reply);
                if (e == 0) {
                    c.error = Answer(reply, c.out, c.outCapacity, &c.returned);
                    continue;
                }
            }
            c.error = e ? e : ERROR_DEVICE_NOT_CONNECTED;
        }
    }

    void EventsReplaced() override {
        std::lock_guard call(m_callMutex);  // no caller is reading the socket meanwhile
        const bool signalled = !Events().Empty();
        if (signalled && !m_reader.joinable()) {
            if (m_leave < 0) m_leave = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (m_leave >= 0) m_reader = std::thread([this] { ReadLoop(); });
        } else if (!signalled && m_reader.joinable()) {
            std::uint64_t one = 1;
            [[maybe_unused]] ssize_t w = ::write(m_leave, &one, sizeof one);
            m_reader.join();
            [[maybe_unused]] ssize_t r = ::read(m_leave, &one, sizeof one);
        }
    }

private:
    // A driver's signal is handed on; true for the answer to a request.
    bool Take(const std::vector<std::uint8_t>& msg) {
        wire::Reader r(msg);
        if (r.Service() != wire::kServiceDrivers) return false;
        if (r.Type() == wire::kDriverSignal) {
            const auto value = static_cast<std::int64_t>(r.U64());
            if (r.Ok()) m_events->Signal(value);
            return false;
        }
        return r.Type() == wire::kDriverIoControlReply;
    }

    static std::vector<std::uint8_t> Request(DWORD code, const std::uint8_t* in, std::size_t inLength,
                                             std::size_t outCapacity) {
        wire::Writer w(wire::kServiceDrivers, wire::kDriverIoControl);
        w.U32(code).U32(static_cast<std::uint32_t>(outCapacity)).Blob(in, inLength);
        return w.Finish();
    }

    static DWORD Answer(const std::vector<std::uint8_t>& reply, std::uint8_t* out, std::size_t outCapacity,
                        std::size_t* returned) {
        wire::Reader r(reply);
        const std::uint32_t error = r.U32();
        const std::vector<std::uint8_t> data = r.Blob();
        if (!r.Ok()) return ERROR_INVALID_DATA;
        if (error) return error == 1 ? ERROR_GEN_FAILURE : error;
        const std::size_t n = data.size() < outCapacity ? data.size() : outCapacity;
        if (n) std::memcpy(out, data.data(), n);
        if (returned) *returned = n;
        return 0;
    }

    // The caller sends and reads its answer itself.
    DWORD Call(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply) {
        // An answer that came after its call gave up must not pass for this call's.
        if (m_late && !DropWaiting()) return ERROR_DEVICE_NOT_CONNECTED;
        if (m_closed || !wire::SendMessage(m_fd, request)) return ERROR_DEVICE_NOT_CONNECTED;
        return Receive(reply);
    }

    // The next answer off the socket (signals on the way are handed on).
    DWORD Receive(std::vector<std::uint8_t>& reply) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                m_late = true;
                return ERROR_TIMEOUT;
            }
            if (ready < 0 || !wire::ReceiveMessage(m_fd, reply)) {
                m_closed = true;
                return ERROR_DEVICE_NOT_CONNECTED;
            }
            if (Take(reply)) return 0;
        }
    }

    // Takes what waits on the socket (a late answer, signals); false once the socket has ended.
    bool DropWaiting() {
        m_late = false;
        std::vector<std::uint8_t> msg;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 0);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return true;
            if (ready < 0 || !wire::ReceiveMessage(m_fd, msg)) {
                m_closed = true;
                return false;
            }
            Take(msg);
        }
    }

    // The reader takes the answer off the socket and hands it over.
    DWORD CallThroughReader(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply) {
        std::unique_lock lock(m_mutex);
        m_reply.reset();
        if (m_closed || !wire::SendMessage(m_fd, request)) return ERROR_DEVICE_NOT_CONNECTED;
        if (!m_replied.wait_for(lock, std::chrono::milliseconds(kReplyTimeoutMs),
                                [&] { return m_reply.has_value() || m_closed; }))
            return ERROR_TIMEOUT;
        if (!m_reply) return ERROR_DEVICE_NOT_CONNECTED;
        reply = std::move(*m_reply);
        return 0;
    }

    // Until the socket ends, or the device has no events left and the callers read it again.
    void ReadLoop() {
        std::vector<std::uint8_t> msg;
        for (;;) {
            pollfd p[2] = {{m_fd, POLLIN, 0}, {m_leave, POLLIN, 0}};
            const int ready = ::poll(p, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready > 0 && (p[1].revents & POLLIN)) return;
            if (ready < 0 || !wire::ReceiveMessage(m_fd, msg)) break;
            if (!Take(msg)) continue;
            std::lock_guard lock(m_mutex);
            m_reply = msg;
            m_replied.notify_all();
        }
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_replied.notify_all();
    }

    int m_fd;
    int m_leave = -1;  // eventfd: the reader leaves the socket to the callers
    std::mutex m_callMutex;
    std::mutex m_mutex;
    std::condition_variable m_replied;
    std::optional<std::vector<std::uint8_t>> m_reply;
    std::atomic<bool> m_closed{false};
    bool m_late = false;  // a call of the caller's own gave up on its answer; under m_callMutex
    std::thread m_reader;
};

class HostBackend : public Backend {
public:
    explicit HostBackend(std::string path) : m_path(std::move(path)) {}

    std::unique_ptr<Device> Open(const std::string& name, DWORD* error) override {
        auto fail = [&](DWORD e) -> std::unique_ptr<Device> {
            if (error) *error = e;
            return nullptr;
        };
        const int fd = ConnectToHost(m_path);
        if (fd < 0) return fail(ERROR_FILE_NOT_FOUND);
        wire::Writer w(wire::kServiceDrivers, wire::kDriverOpen);
        w.Str(name);
        std::vector<std::uint8_t> reply;
        if (!wire::Exchange(fd, w.Finish(), reply, kReplyTimeoutMs)) {
            ::close(fd);  // a host without the drivers has no such devices
            return fail(ERROR_FILE_NOT_FOUND);
        }
        wire::Reader r(reply);
        const std::uint32_t e = r.U32();
        if (!r.Ok() || r.Service() != wire::kServiceDrivers || r.Type() != wire::kDriverOpenReply || e != 0) {
            ::close(fd);
            return fail(r.Ok() && e > 1 ? e : ERROR_FILE_NOT_FOUND);
        }
        return std::make_unique<HostDevice>(fd);
    }

private:
    std::string m_path;
};

}  // namespace

int ConnectToHost(const std::string& socketPath) { return wire::ConnectToHost(socketPath); }

std::unique_ptr<Backend> MakeHostBackend(const std::string& socketPath) {
    return std::make_unique<HostBackend>(socketPath);
}

}  // namespace drivers
