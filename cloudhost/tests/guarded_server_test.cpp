// The local cloud server's transport in process, with short limits and a few plain routes: deadlines,
// bodies judged from their heads, the bound per peer, kept-alive connections and the listen backlog.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "cloudhost/guarded_server.h"
#include "cloudhost/tests/raw_http.h"

namespace {

using namespace std::chrono_literals;
using rawhttp::Connection;

constexpr std::size_t kLimit = 1000;

class GuardedServerTest : public ::testing::Test {
protected:
    void Start(cloudhost::TransportLimits limits = Short()) {
        server = std::make_unique<cloudhost::GuardedServer>(limits);
        server->Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        // Answered once release is set; holding counts the requests it holds meanwhile.
        server->Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            ++holding;
            while (!release) std::this_thread::sleep_for(1ms);
            res.set_content("held", "text/plain");
        });
        server->Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            ++handled;
            res.set_content(std::to_string(req.body.size()), "text/plain");
        });
        server->SetBodyAdmission([](const httplib::Request& req, std::size_t, bool) {
            if (req.has_header("X-Refuse")) return cloudhost::BodyRule(kLimit, 401, "refused");
            return cloudhost::BodyRule(kLimit);
        });
        port = server->bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running()) std::this_thread::sleep_for(1ms);
    }
    void TearDown() override {
        if (!server) return;
        server->stop();
        thread.join();
        server.reset();
    }
    static cloudhost::TransportLimits Short() {
        cloudhost::TransportLimits l;
        l.head = 300ms;
        l.body = 300ms;
        l.connectionsPerPeer = 4;
        return l;
    }

    std::unique_ptr<cloudhost::GuardedServer> server;
    std::thread thread;
    int port = 0;
    std::atomic<int> handled{0};
    std::atomic<bool> release{true};
    std::atomic<int> holding{0};
};

// The listen backlog of the server's listening socket (Linux reports it in TCP_INFO for a listener).
int ListenBacklog(int port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        int listening = 0;
        socklen_t len = sizeof listening;
        sockaddr_in addr{};
        socklen_t alen = sizeof addr;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0 || ntohs(addr.sin_port) != port)
            continue;
        tcp_info info{};
        socklen_t ilen = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &ilen) == 0) return static_cast<int>(info.tcpi_sacked);
    }
    return -1;
}

TEST_F(GuardedServerTest, AKeptAliveConnectionServesManyRequestsAndTheBacklogTakesABurst) {
    Start();
    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    std::string first;
    for (int i = 0; i < 20; ++i) {
        auto r = client.Get("/port");
        ASSERT_TRUE(r) << i;
        if (i == 0) first = r->body;
        EXPECT_EQ(r->body, first) << "request " << i << " came on another connection";
    }
    // A GET with a few bytes of body (as the program sends them), which its route does not read, keeps
    // the connection too.
    Connection raw(port);
    const std::string get = "GET /port HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\n ";
    ASSERT_TRUE(raw.Send(get + get));
    EXPECT_FALSE(raw.ReadUntilClosed(500ms)) << raw.Received();
    EXPECT_EQ(raw.Received().find("Connection: close"), std::string::npos);
    EXPECT_NE(raw.Received().find("HTTP/1.1 200", raw.Received().find("HTTP/1.1 200") + 1), std::string::npos)
        << raw.Received();
    // 50 clients that connect at once are all taken (a backlog of 5 drops the rest until a retry, 1 s on).
    EXPECT_GE(ListenBacklog(port), 64);
}

TEST_F(GuardedServerTest, AHeadOrABodyThatTricklesPastItsDeadlineIsCutOff) {
    Start();
    struct Case {
        const char* what;
        std::string start;  // sent at once; then one byte every 20 ms
    } cases[] = {
        {"head", "GET /port HTTP/1.1\r\nHost: x\r\nX-Slow: "},
        {"body", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connection slow(port);
        ASSERT_TRUE(slow.Send(c.start));
        // Each byte comes well inside any per-read time-out; the deadline is for the whole.
        bool ended = false;
        const auto until = rawhttp::Clock::now() + 10s;
        while (!ended && rawhttp::Clock::now() < until) {
            ended = !slow.Send("a") || slow.ReadUntilClosed(20ms);
        }
        EXPECT_TRUE(ended) << "the connection still held after 10 s";
        if (!slow.Received().empty()) {
            EXPECT_EQ(slow.Status(), 408) << slow.Received();
        }
    }
    EXPECT_EQ(handled, 0);
}

TEST_F(GuardedServerTest, ABodyIsJudgedFromTheHeadBeforeAnyOfItIsRead) {
    Start();
    struct Case {
        const char* what;
        std::string request;  // all that is sent
        int status;
        const char* body;  // the answer's body, when it is the handler's
    } cases[] = {
        {"a length above the limit", "POST /echo HTTP/1.1\r\nContent-Length: 300000000\r\n\r\n", 413, nullptr},
        {"refused by the admission", "POST /echo HTTP/1.1\r\nX-Refuse: 1\r\nContent-Length: 500\r\n\r\n", 401, nullptr},
        {"chunks beyond the limit",
         "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string("800\r\n") + std::string(0x800, 'x') +
             "\r\n",
         413, nullptr},
        {"chunks within the limit", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200,
         "5"},
        {"neither a length nor chunks: no body", "POST /echo HTTP/1.1\r\n\r\n", 200, "0"},
        {"both a length and chunks",
         "POST /echo HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 400,
         nullptr},
        {"two lengths", "POST /echo HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 50\r\n\r\nhello", 400, nullptr},
        {"another coding", "POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", 501, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        handled = 0;
        Connection client(port);
        ASSERT_TRUE(client.Send(c.request));
        // A server that waited for the body would answer 408 only after its deadline.
        EXPECT_EQ(client.AwaitAnswer(5s), c.status) << client.Received();
        if (c.body) {
            EXPECT_EQ(client.Received().substr(client.Received().find("\r\n\r\n") + 4), c.body);
        } else {
            EXPECT_EQ(handled, 0) << "a refused request reached its route";
            EXPECT_NE(client.Received().find("Connection: close"), std::string::npos);
            EXPECT_TRUE(client.ReadUntilClosed(5s)) << "a refused request's connection stayed open";
        }
    }
}

// A connection that has been ended from the other side: nothing more will come on it.
bool Ended(Connection& c, std::chrono::milliseconds wait) { return c.ReadUntilClosed(wait); }

TEST_F(GuardedServerTest, ANewConnectionTakesThePlaceOfAnIdleOneFirstThenOfTheLongestArriving) {
    // The peer's bound is 4. "idle" connections send nothing; "slow" ones the start of a head.
    struct Case {
        const char* what;
        std::vector<bool> slow;  // the held connections, oldest first
        std::size_t ended;       // the one that makes room
    } cases[] = {
        {"idle before slow, though the slow one is older", {true, false, false, true}, 1},
        {"all slow: the longest at it", {true, true, true, true}, 0},
        {"all idle: the longest waiting", {false, false, false, false}, 0},
    };
    // Deadlines far off: no connection ends by its own.
    cloudhost::TransportLimits limits = Short();
    limits.firstByte = limits.head = 120s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Start(limits);
        std::vector<std::unique_ptr<Connection>> held;
        for (bool slow : c.slow) {
            held.push_back(std::make_unique<Connection>(port, "127.0.0.2"));
            ASSERT_TRUE(held.back()->Open());
            if (slow) {
                ASSERT_TRUE(held.back()->Send("GET /port HTTP/1.1\r\nHost: x\r\n"));
            }
        }
        // A whole request from the same peer is answered.
        Connection valid(port, "127.0.0.2");
        ASSERT_TRUE(valid.Send("GET /port HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(valid.AwaitAnswer(10s), 200) << valid.Received();
        // The room was made before the answer: the one ended has its end already, the others none.
        EXPECT_TRUE(Ended(*held[c.ended], 10s));
        for (std::size_t i = 0; i < held.size(); ++i) {
            if (i != c.ended) {
                EXPECT_FALSE(Ended(*held[i], 0ms)) << "connection " << i << " was ended too";
            }
        }
        TearDown();
    }
}

TEST_F(GuardedServerTest, OnePeerWhoseConnectionsAreAllBeingAnsweredGets503AndOthersAreStillAnswered) {
    release = false;
    Start();
    std::vector<std::unique_ptr<Connection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<Connection>(port, "127.0.0.2"));
        ASSERT_TRUE(held.back()->Open());
        ASSERT_TRUE(held.back()->Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    // Once every one of them is being answered, none makes room.
    const auto until = rawhttp::Clock::now() + 10s;
    while (holding < 4 && rawhttp::Clock::now() < until) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(holding, 4);
    Connection extra(port, "127.0.0.2");
    ASSERT_TRUE(extra.Open());
    EXPECT_EQ(extra.AwaitAnswer(5s), 503) << extra.Received();

    httplib::Client other("127.0.0.1", port);
    auto r = other.Get("/port");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);

    // Once they are answered, the peer is taken again.
    release = true;
    for (auto& h : held) EXPECT_EQ(h->AwaitAnswer(10s), 200);
    held.clear();
    int status = 0;
    for (int attempt = 0; attempt < 200 && status != 200; ++attempt) {
        Connection again(port, "127.0.0.2");
        again.Send("GET /port HTTP/1.1\r\nHost: x\r\n\r\n");
        status = again.AwaitAnswer(5s);
        if (status != 200) std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(status, 200);
}

}  // namespace
