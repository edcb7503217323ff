// The device host's protocol, from outside: a fresh host with the default devices and the driver
// services, and one client connection that writes the input and reads whatever comes back. Input: a
// sequence of chunks, each a u16 length (little endian) and that many bytes, each written with one send.
// Only the socket is known here, not the message layout, so the target outlives changes of the framing.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "emulator/drivers/driver_host.h"

namespace {

int Connect(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    for (int type : {SOCK_SEQPACKET, SOCK_STREAM}) {
        const int s = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return s;
        const int e = errno;
        ::close(s);
        if (e != EPROTOTYPE) break;
    }
    std::abort();  // the host does not serve its socket
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    emu::DriverHost host;
    host.Devices().PlugDefaults();
    const int s = Connect(host.SocketPath());
    while (size >= 2) {
        std::size_t n = data[0] | (data[1] << 8);
        data += 2, size -= 2;
        if (n > size) n = size;
        if (n > 0 && ::send(s, data, n, MSG_NOSIGNAL) < 0) break;  // the host has ended the connection
        data += n, size -= n;
    }
    ::shutdown(s, SHUT_WR);
    // Replies until the host closes its end; a bound on the time keeps a stalled reply from hanging the run.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    char buffer[4096];
    pollfd p{s, POLLIN, 0};
    while (std::chrono::steady_clock::now() < end) {
        const int r = ::poll(&p, 1, 100);
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        const ssize_t n = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    ::close(s);
    return 0;
}
