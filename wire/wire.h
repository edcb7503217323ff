// Message framing of the device host's socket, shared by the host and its clients (see emulator/PROTOCOL.md).
// A message is u32 length of what follows, u16 service, u16 type, payload, on a SOCK_SEQPACKET socket: one
// datagram, or frames of kMaxFrame bytes and a shorter last one when it is longer than that.
#pragma once

#include <cstddef>
#include <cstdint>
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
    kControlReply = 2,    // u8 ok (1) or error (0), then one string; also what a refused connection gets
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
constexpr std::size_t kMaxFrame = 64u << 10;    // the longest datagram; a longer message is split
constexpr std::size_t kMaxRequest = 1u << 20;   // what the host takes from a client
constexpr std::size_t kMaxReply = 256u << 20;   // what a client takes from the host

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
int ConnectToHost(const std::string& socketPath);

// Sends one message; a message longer than kMaxFrame goes as several datagrams, so two threads must not
// send long messages on one socket at once. False when the peer is gone (errno says why). With dontWait
// nothing blocks: a full queue fails the send, and a message longer than one frame is refused.
bool SendMessage(int fd, const std::vector<std::uint8_t>& msg, bool dontWait = false);

// Receives one message of at most limit bytes into out, waiting at most timeoutMs for each datagram (-1:
// for ever). False on end of stream, error, time-out or a malformed message; the connection is then of no
// further use.
bool ReceiveMessage(int fd, std::vector<std::uint8_t>& out, std::size_t limit = kMaxRequest, int timeoutMs = -1);

// Sends a request and receives its answer (of any size up to kMaxReply). When the host closed the
// connection before the request went, its last message (a refusal) is still the answer.
bool Exchange(int fd, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& reply, int timeoutMs = -1);

}  // namespace wire
