#include "platform/drivers/host_backend.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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

class HostDevice : public Device {
public:
    explicit HostDevice(int fd) : m_fd(fd) { m_reader = std::thread([this] { ReadLoop(); }); }
    ~HostDevice() override {
        ::shutdown(m_fd, SHUT_RDWR);
        m_reader.join();
        ::close(m_fd);
    }

    DWORD IoControl(DWORD code, const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                    std::size_t outCapacity, std::size_t* returned) override {
        if (returned) *returned = 0;
        std::lock_guard call(m_callMutex);  // one request in flight per device
        wire::Writer w(wire::kServiceDrivers, wire::kDriverIoControl);
        w.U32(code).U32(static_cast<std::uint32_t>(outCapacity)).Blob(in, inLength);
        std::unique_lock lock(m_mutex);
        m_reply.reset();
        if (m_closed || !wire::SendMessage(m_fd, w.Finish())) return ERROR_DEVICE_NOT_CONNECTED;
        if (!m_replied.wait_for(lock, std::chrono::milliseconds(kReplyTimeoutMs),
                                [&] { return m_reply.has_value() || m_closed; }))
            return ERROR_TIMEOUT;
        if (!m_reply) return ERROR_DEVICE_NOT_CONNECTED;
        wire::Reader r(*m_reply);
        const std::uint32_t error = r.U32();
        const std::vector<std::uint8_t> data = r.Blob();
        if (!r.Ok()) return ERROR_INVALID_DATA;
        if (error) return error == 1 ? ERROR_GEN_FAILURE : error;
        const std::size_t n = data.size() < outCapacity ? data.size() : outCapacity;
        if (n) std::memcpy(out, data.data(), n);
        if (returned) *returned = n;
        return 0;
    }

private:
    void ReadLoop() {
        std::vector<std::uint8_t> msg;
        while (wire::ReceiveMessage(m_fd, msg)) {
            wire::Reader r(msg);
            if (r.Service() != wire::kServiceDrivers) continue;
            if (r.Type() == wire::kDriverSignal) {
                const auto value = static_cast<std::int64_t>(r.U64());
                if (r.Ok()) m_events->Signal(value);
            } else if (r.Type() == wire::kDriverIoControlReply) {
                std::lock_guard lock(m_mutex);
                m_reply = msg;
                m_replied.notify_all();
            }
        }
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_replied.notify_all();
    }

    int m_fd;
    std::mutex m_callMutex;
    std::mutex m_mutex;
    std::condition_variable m_replied;
    std::optional<std::vector<std::uint8_t>> m_reply;
    bool m_closed = false;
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
