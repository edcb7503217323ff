// Message framing of the device host's socket, shared by the host and its clients (see emulator/PROTOCOL.md).
// Every message is one SOCK_SEQPACKET datagram: u32 length of what follows, u16 service, u16 type, payload.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace wire {

enum Service : std::uint16_t {
    kServiceControl = 0,
    kServiceHid = 1,
};

// Control service.
enum ControlType : std::uint16_t {
    kControlRequest = 1,  // u16 argc, then argc strings
    kControlReply = 2,    // u8 ok (1) or error (0), then one string
};

// HID service.
enum HidType : std::uint16_t {
    kHidEnumerate = 1,       // -> kHidEnumerateReply
    kHidEnumerateReply = 2,  // u16 count, count strings (paths)
    kHidOpen = 3,            // string path, u8 read, u8 write, u8 exclusive -> kHidOpenReply
    kHidOpenReply = 4,       // u8 ok; when ok: u16 vid, u16 pid, u16 version, u16 collection index,
                             // blob descriptor, u64 writer token
    kHidAttachWriter = 5,    // u64 token -> kHidOpenReply (ok only; no further fields)
    kHidWrite = 6,           // u32 sequence, blob report -> kHidWriteDone (or nothing: a write that hangs)
    kHidWriteDone = 7,       // u32 sequence, u8 ok
    kHidInput = 8,           // blob report (byte 0 the report id); pushed by the host
    kHidClosed = 9,          // the interface is gone; the host closes the connection after it
};

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kMaxMessage = 1u << 20;

class Writer {
public:
    Writer(std::uint16_t service, std::uint16_t type) {
        bytes_.resize(kHeaderSize);
        Put16At(4, service);
        Put16At(6, type);
    }
    Writer& U8(std::uint8_t v) { bytes_.push_back(v); return *this; }
    Writer& U16(std::uint16_t v) { U8(v & 0xFF); return U8(v >> 8); }
    Writer& U32(std::uint32_t v) { U16(v & 0xFFFF); return U16(v >> 16); }
    Writer& U64(std::uint64_t v) { U32(static_cast<std::uint32_t>(v)); return U32(static_cast<std::uint32_t>(v >> 32)); }
    Writer& Blob(const std::uint8_t* p, std::size_t n) {
        U32(static_cast<std::uint32_t>(n));
        bytes_.insert(bytes_.end(), p, p + n);
        return *this;
    }
    Writer& Blob(const std::vector<std::uint8_t>& v) { return Blob(v.data(), v.size()); }
    Writer& Str(const std::string& s) { return Blob(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }

    const std::vector<std::uint8_t>& Finish() {
        std::uint32_t n = static_cast<std::uint32_t>(bytes_.size() - 4);
        for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<std::uint8_t>(n >> (8 * i));
        return bytes_;
    }

private:
    void Put16At(std::size_t at, std::uint16_t v) {
        bytes_[at] = v & 0xFF;
        bytes_[at + 1] = v >> 8;
    }
    std::vector<std::uint8_t> bytes_;
};

// Reads fields in order; any read past the end marks the message bad and yields zeros.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& msg) : msg_(msg), pos_(kHeaderSize) {
        ok_ = msg.size() >= kHeaderSize;
    }
    std::uint16_t Service() const { return ok_ ? Get16(4) : 0xFFFF; }
    std::uint16_t Type() const { return ok_ ? Get16(6) : 0xFFFF; }
    bool Ok() const { return ok_; }
    bool AtEnd() const { return pos_ == msg_.size(); }

    std::uint8_t U8() {
        if (!Need(1)) return 0;
        return msg_[pos_++];
    }
    std::uint16_t U16() { std::uint16_t lo = U8(); return static_cast<std::uint16_t>(lo | (U8() << 8)); }
    std::uint32_t U32() { std::uint32_t lo = U16(); return lo | (static_cast<std::uint32_t>(U16()) << 16); }
    std::uint64_t U64() { std::uint64_t lo = U32(); return lo | (static_cast<std::uint64_t>(U32()) << 32); }
    std::vector<std::uint8_t> Blob() {
        std::uint32_t n = U32();
        if (!Need(n)) return {};
        std::vector<std::uint8_t> out(msg_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                      msg_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
        pos_ += n;
        return out;
    }
    std::string Str() {
        auto b = Blob();
        return std::string(b.begin(), b.end());
    }

private:
    bool Need(std::size_t n) {
        if (!ok_ || msg_.size() - pos_ < n) {
            ok_ = false;
            return false;
        }
        return true;
    }
    std::uint16_t Get16(std::size_t at) const {
        return static_cast<std::uint16_t>(msg_[at] | (msg_[at + 1] << 8));
    }
    const std::vector<std::uint8_t>& msg_;
    std::size_t pos_;
    bool ok_;
};

// Connects to the host's socket; -1 when it cannot, or when the host is not run by this user (what the
// host is told and answers concerns this user's devices and keys only).
inline int ConnectToHost(const std::string& socketPath) {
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

// Sends one message; false when the peer is gone (or, with dontWait, when its queue is full).
inline bool SendMessage(int fd, const std::vector<std::uint8_t>& msg, bool dontWait = false) {
    int flags = MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0);
    for (;;) {
        ssize_t n = ::send(fd, msg.data(), msg.size(), flags);
        if (n == static_cast<ssize_t>(msg.size())) return true;
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// Receives one message into out. False on end of stream, error or a malformed frame.
inline bool ReceiveMessage(int fd, std::vector<std::uint8_t>& out) {
    for (;;) {
        std::uint8_t probe;
        ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n < static_cast<ssize_t>(kHeaderSize) || static_cast<std::size_t>(n) > kMaxMessage) {
            if (n > 0) (void)::recv(fd, &probe, 1, 0);  // drop the bad datagram
            return false;
        }
        out.resize(static_cast<std::size_t>(n));
        ssize_t got = ::recv(fd, out.data(), out.size(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got != n) return false;
        std::uint32_t len = out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<std::uint32_t>(out[3]) << 24);
        return len == out.size() - 4;
    }
}

}  // namespace wire
