// A loopback client that sends exactly the bytes a test gives it, however malformed or slow, and reads
// what the server answers: for the tests of clients the server must hold out against.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace rawhttp {

using Clock = std::chrono::steady_clock;

class Connection {
public:
    // Connects to 127.0.0.1:port from the loopback address `from` (another one is another peer).
    explicit Connection(int port, const char* from = "127.0.0.1") {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            if (m_fd >= 0) ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Connection() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Open() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    // Sends all of bytes; false when the server no longer takes them.
    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads until the server ends the connection or the time is up; whether it ended it.
    bool ReadUntilClosed(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        for (;;) {
            const int n = Poll(POLLIN, until);
            if (n <= 0) return false;
            if (!ReadSome()) return true;
        }
    }

    // Reads until one whole answer (head and its Content-Length of body) is there or the time is up;
    // its status, 0 without one.
    int AwaitAnswer(std::chrono::milliseconds limit) {
        const auto until = Clock::now() + limit;
        while (!HasAnswer()) {
            if (Poll(POLLIN, until) <= 0 || !ReadSome()) break;
        }
        return Status();
    }

    // Streams a body of `total` bytes while reading what the server answers, and stops sending once an
    // answer is there (or the server takes no more); the answer's status, 0 without one.
    int StreamBodyUntilAnswered(std::size_t total, std::chrono::milliseconds limit) {
        const std::string block(64 * 1024, 'x');
        const auto until = Clock::now() + limit;
        std::size_t sent = 0;
        bool sending = true;
        while (!HasAnswer() && Clock::now() < until) {
            pollfd p{m_fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
            if (::poll(&p, 1, 50) < 0 && errno != EINTR) break;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                if (!ReadSome()) break;
                continue;
            }
            if (sending && (p.revents & POLLOUT)) {
                const std::size_t n = std::min(block.size(), total - sent);
                const ssize_t w = ::send(m_fd, block.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (w > 0) sent += static_cast<std::size_t>(w);
                else if (w < 0 && errno != EAGAIN && errno != EINTR) sending = false;
                if (sent >= total) sending = false;
            }
        }
        m_sent = sent;
        return Status();
    }

    const std::string& Received() const { return m_received; }
    std::size_t BodyBytesSent() const { return m_sent; }
    int Status() const {
        if (m_received.rfind("HTTP/1.", 0) != 0 || m_received.size() < 12) return 0;
        return std::atoi(m_received.c_str() + 9);
    }

private:
    int Poll(short events, Clock::time_point until) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd p{m_fd, events, 0};
        int n;
        do n = ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)));
        while (n < 0 && errno == EINTR);
        return n;
    }
    // false once the connection has ended.
    bool ReadSome() {
        char buffer[16384];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        m_received.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    bool HasAnswer() const {
        const std::size_t end = m_received.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        std::size_t length = 0;
        const std::size_t at = m_received.find("Content-Length: ");
        if (at != std::string::npos && at < end) length = std::strtoull(m_received.c_str() + at + 16, nullptr, 10);
        return m_received.size() >= end + 4 + length;
    }

    int m_fd = -1;
    std::string m_received;
    std::size_t m_sent = 0;
};

// The peak resident memory of a process in kB (VmHWM), 0 when it cannot be read.
inline long PeakResidentKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace rawhttp
