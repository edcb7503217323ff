#include "wire/wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace wire {

namespace {

// Waits up to timeoutMs (-1: for ever) for the next datagram and returns its size; 0 at the end of the
// stream, -1 on error or time-out.
ssize_t NextDatagram(int fd, int timeoutMs) {
    for (;;) {
        if (timeoutMs >= 0) {
            pollfd p{fd, POLLIN, 0};
            const int n = ::poll(&p, 1, timeoutMs);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
        }
        std::uint8_t probe;
        const ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_TRUNC);
        // A peer that closed with our message unread is reported once; what it sent before stays readable.
        if (n < 0 && (errno == EINTR || errno == ECONNRESET)) continue;
        return n;
    }
}

bool Take(int fd, std::uint8_t* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::recv(fd, into, size, 0);
        if (got < 0 && (errno == EINTR || errno == ECONNRESET)) continue;  // as in NextDatagram
        return got == static_cast<ssize_t>(size);
    }
}

void Drop(int fd) {
    std::uint8_t byte;
    (void)::recv(fd, &byte, 1, MSG_DONTWAIT);
}

bool SendFrame(int fd, const std::uint8_t* data, std::size_t size, int flags) {
    for (;;) {
        const ssize_t n = ::send(fd, data, size, flags);
        if (n == static_cast<ssize_t>(size)) return true;
        if (n < 0 && errno == EINTR) continue;
        if (n >= 0) errno = EMSGSIZE;  // a datagram is never sent in part
        return false;
    }
}

}  // namespace

int ConnectToHost(const std::string& socketPath) {
    sockaddr_un addr{};
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendMessage(int fd, const std::vector<std::uint8_t>& msg, bool dontWait) {
    const int flags = MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0);
    if (msg.size() <= kMaxFrame) return SendFrame(fd, msg.data(), msg.size(), flags);
    if (dontWait) {
        errno = EMSGSIZE;  // its frames could not all be queued without waiting
        return false;
    }
    for (std::size_t at = 0; at < msg.size(); at += kMaxFrame) {
        if (!SendFrame(fd, msg.data() + at, std::min(kMaxFrame, msg.size() - at), flags)) return false;
    }
    return true;
}

bool ReceiveMessage(int fd, std::vector<std::uint8_t>& out, std::size_t limit, int timeoutMs) {
    out.clear();
    const ssize_t first = NextDatagram(fd, timeoutMs);
    if (first < static_cast<ssize_t>(kHeaderSize) || static_cast<std::size_t>(first) > kMaxFrame) {
        if (first > 0) Drop(fd);
        return false;
    }
    out.resize(static_cast<std::size_t>(first));
    if (!Take(fd, out.data(), out.size())) return false;
    const std::size_t total =
        4 + (out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<std::size_t>(out[3]) << 24));
    if (total == out.size()) return true;
    // Otherwise this is the first frame of a longer message: full frames, then the rest.
    if (total < out.size() || out.size() != kMaxFrame || total > limit) return false;
    while (out.size() < total) {
        const std::size_t want = std::min(kMaxFrame, total - out.size());
        const ssize_t next = NextDatagram(fd, timeoutMs);
        if (next != static_cast<ssize_t>(want)) {
            if (next > 0) Drop(fd);
            return false;
        }
        const std::size_t at = out.size();
        out.resize(at + want);
        if (!Take(fd, out.data() + at, want)) return false;
    }
    return true;
}

bool Exchange(int fd, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply, int timeoutMs) {
    if (!SendMessage(fd, request)) return ReceiveMessage(fd, reply, kMaxReply, 0);
    return ReceiveMessage(fd, reply, kMaxReply, timeoutMs);
}

}  // namespace wire
