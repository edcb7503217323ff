// Injection under the device host: every call goes to the host's input recorder.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>

#include "platform/injector/injector_backend.h"
#include "wire/driver_wire.h"
#include "wire/wire.h"

namespace injector {

namespace {

class RecorderBackend : public Backend {
public:
    explicit RecorderBackend(int fd) : m_fd(fd) {}
    ~RecorderBackend() override { ::close(m_fd); }

#define PYR_RECORD(name, params, args) \
    int name params override { return Call(#name, std::make_tuple args); }
    PYR_INPULSAR_ENTRY_POINTS(PYR_RECORD)
    PYR_WEXORBIT_ENTRY_POINTS(PYR_RECORD)
#undef PYR_RECORD

private:
    template <class... A>
    int Call(const char* entry, const std::tuple<A...>& args) {
        wire::Writer w(wire::kServiceInputRecorder, wire::kRecorderCall);
        w.Str(entry);
        std::string text;
        std::uint16_t count = 0;
        std::apply([&](auto... a) { ((std::is_integral_v<decltype(a)> ? ++count : 0), ...); }, args);
        w.U16(count);
        std::apply([&](auto... a) {
            [[maybe_unused]] auto put = [&](auto v) {
                if constexpr (std::is_integral_v<decltype(v)>)
                    w.U32(static_cast<std::uint32_t>(v));
                else
                    text = v ? v : "";
            };
            (put(a), ...);
        }, args);
        w.Str(text);

        std::lock_guard lock(m_mutex);
        std::vector<std::uint8_t> reply;
        if (!wire::Exchange(m_fd, w.Finish(), reply, 5000)) return 0;
        wire::Reader r(reply);
        const auto result = static_cast<std::int32_t>(r.U32());
        return r.Ok() && r.Service() == wire::kServiceInputRecorder && r.Type() == wire::kRecorderReply ? result : 0;
    }

    int m_fd;
    std::mutex m_mutex;
};

}  // namespace

std::unique_ptr<Backend> MakeRecorderBackend(const char* socketPath) {
    const int fd = wire::ConnectToHost(socketPath);
    if (fd < 0) return nullptr;
    return std::make_unique<RecorderBackend>(fd);
}

}  // namespace injector
