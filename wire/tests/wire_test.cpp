/*
 * Tests the message framing over a real local socket pair, one end standing for the client and the
 * other for the host. Valid messages go through the library's own send, while malformed ones are
 * built as raw datagrams that it would not produce. Covered are sizes around the frame boundary,
 * refused framing and a reply queued before a shutdown.
 */
#include "wire/wire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

// Owns both ends, so an ASSERT that leaves a test early still closes them.
struct Pair {
    Pair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fd), 0); }
    ~Pair() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    int fd[2] = {-1, -1};
};

std::vector<std::uint8_t> Message(std::size_t payload) {
    wire::Writer w(wire::kServiceHid, wire::kHidEnumerateReply);
    for (std::size_t i = 0; i < payload; ++i) w.U8(static_cast<std::uint8_t>(i * 7));
    return w.Finish();
}

TEST(Wire, MessagesOfAnySizeArriveWhole) {
    // This payload plus the header fills one datagram exactly; one byte more makes 65537 bytes,
    // sent as a full frame and a single byte.
    const std::size_t frame = wire::kMaxFrame - wire::kHeaderSize;
    for (std::size_t payload : {std::size_t{0}, std::size_t{1}, frame - 1, frame, frame + 1, 3 * frame + 5,
                                std::size_t{4} << 20}) {
        Pair p;
        const auto sent = Message(payload);
        // A 4 MiB message can fill the socket's queue and block, so sending runs beside the
        // receiver. Until the join only EXPECT is used: returning with the thread joinable would
        // terminate the process.
        std::thread sender([&] { EXPECT_TRUE(wire::SendMessage(p.fd[0], sent)) << payload; });
        std::vector<std::uint8_t> got;
        EXPECT_TRUE(wire::ReceiveMessage(p.fd[1], got, wire::kMaxReply, 5000)) << payload;
        sender.join();
        EXPECT_EQ(got, sent) << payload;
        // The next message starts cleanly after a split one.
        ASSERT_TRUE(wire::SendMessage(p.fd[0], Message(3)));
        EXPECT_TRUE(wire::ReceiveMessage(p.fd[1], got, wire::kMaxReply, 5000)) << payload;
        EXPECT_EQ(got, Message(3)) << payload;
    }
}

TEST(Wire, MalformedOrOversizedMessagesAreRefused) {
    auto raw = [](std::initializer_list<std::vector<std::uint8_t>> datagrams) { return std::vector(datagrams); };
    // The length excludes its own four bytes: header(10, 20) announces 14 bytes but carries 20.
    auto header = [](std::uint32_t length, std::size_t size) {
        std::vector<std::uint8_t> d(size, 0);
        for (int i = 0; i < 4; ++i) d[i] = static_cast<std::uint8_t>(length >> (8 * i));
        return d;
    };
    const std::size_t f = wire::kMaxFrame;
    struct Case {
        const char* what;
        std::vector<std::vector<std::uint8_t>> datagrams;
        std::size_t limit;
    } cases[] = {
        {"shorter than a header", raw({std::vector<std::uint8_t>(5, 0)}), wire::kMaxRequest},
        {"length says less than it carries", raw({header(10, 20)}), wire::kMaxRequest},
        {"length says more, first frame short", raw({header(100, 20)}), wire::kMaxRequest},
        {"a middle frame short", raw({header(3 * f, f), std::vector<std::uint8_t>(f - 1, 0)}), wire::kMaxRequest},
        {"a last frame long", raw({header(f + 6, f), std::vector<std::uint8_t>(20, 0)}), wire::kMaxRequest},
        {"above the limit", raw({header(2 * f, f), std::vector<std::uint8_t>(f, 0)}), f + 1},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh pair, since a refusal can leave later datagrams queued.
        Pair p;
        for (const auto& d : c.datagrams)
            ASSERT_EQ(::send(p.fd[0], d.data(), d.size(), 0), static_cast<ssize_t>(d.size())) << c.what;
        std::vector<std::uint8_t> got;
        EXPECT_FALSE(wire::ReceiveMessage(p.fd[1], got, c.limit, 1000)) << c.what;
    }
    Pair p;
    std::vector<std::uint8_t> got;
    EXPECT_FALSE(wire::ReceiveMessage(p.fd[1], got, wire::kMaxRequest, 50)) << "nothing came within the time-out";
    EXPECT_FALSE(wire::SendMessage(p.fd[0], Message(2 * f), true)) << "a long message never goes without waiting";
}

TEST(Wire, ARefusalSentBeforeTheHostClosedIsTheAnswer) {
    Pair p;
    wire::Writer refusal(wire::kServiceControl, wire::kControlReply);
    refusal.U8(0).Str("busy");
    ASSERT_TRUE(wire::SendMessage(p.fd[1], refusal.Finish()));
    ::shutdown(p.fd[1], SHUT_RDWR);
    std::vector<std::uint8_t> reply;
    // Sending fails after the shutdown, so Exchange reads the refusal already queued, without
    // waiting.
    ASSERT_TRUE(wire::Exchange(p.fd[0], Message(1), reply, 1000));
    wire::Reader r(reply);
    EXPECT_EQ(r.U8(), 0);
    EXPECT_EQ(r.Str(), "busy");
}

}  // namespace
