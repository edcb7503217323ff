#include "platform/http/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A listening socket on a free loopback port.
int ListenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 8);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// A TCP listener on loopback that accepts and then says nothing, or answers one fixed reply.
class SilentServer {
public:
    explicit SilentServer(std::string reply = {}) : m_reply(std::move(reply)) {
        m_fd = ListenOnLoopback(m_port);
        m_thread = std::thread([this] {
            int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0) return;
            char buf[4096];
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            (void)n;
            if (!m_reply.empty()) {
                ssize_t w = ::send(c, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
                (void)w;
            }
            while (!m_done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::close(c);
        });
    }
    ~SilentServer() {
        m_done = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/x"; }

private:
    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

TEST(HttpClient, LoopbackHosts) {
    struct Case {
        const char* host;
        bool loopback;
    } cases[] = {{"localhost", true},   {"LocalHost", true},      {"a.localhost", true}, {"127.0.0.1", true},
                 {"127.1.2.3", true},   {"::1", true},            {"[::1]", true},       {"128.0.0.1", false},
                 {"127.0.0.256", false}, {"127.0.0.1.example.com", false}, {"localhost.example.com", false},
                 {"example.com", false}, {"", false}};
    for (const Case& c : cases) EXPECT_EQ(http::IsLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(HttpClient, PercentEncodesAllButUnreserved) {
    EXPECT_EQ(http::PercentEncode("BRENX_1_BX3210_LRM03_-1"), "BRENX_1_BX3210_LRM03_-1");
    EXPECT_EQ(http::PercentEncode("a b&c=d+e/é~."), "a%20b%26c%3Dd%2Be%2F%C3%A9~.");
}

TEST(HttpClient, SplitsUrls) {
    std::string scheme, host, path, query;
    int port = 0;
    ASSERT_TRUE(http::SplitUrl("HTTP://Example.COM/a/b?x=1", scheme, host, port, path, query));
    EXPECT_EQ(scheme, "http");
    EXPECT_EQ(host, "example.com");
    EXPECT_EQ(port, 80);
    EXPECT_EQ(path, "/a/b");
    EXPECT_EQ(query, "x=1");
    ASSERT_TRUE(http::SplitUrl("https://[::1]:8443/", scheme, host, port, path, query));
    EXPECT_EQ(host, "::1");
    EXPECT_EQ(port, 8443);
    EXPECT_FALSE(http::SplitUrl("not a url", scheme, host, port, path, query));
}

TEST(HttpClient, ClosedPortIsNotSent) {
    http::Call call;
    call.url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    http::Outcome o = http::Perform(call);
    EXPECT_EQ(o.stage, http::Stage::NotSent);
    EXPECT_FALSE(o.complete);
}

TEST(HttpClient, HeaderWithLineBreakIsRefusedBeforeAnyTraffic) {
    http::Call call;
    call.url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    call.headers = {"Authorization:Bearer abc\r\nX-Evil: 1"};
    http::Outcome o = http::Perform(call);
    EXPECT_TRUE(o.refused);
    EXPECT_EQ(o.stage, http::Stage::NotSent);
}

TEST(HttpClient, OtherSchemesAreRefused) {
    http::Call call;
    call.url = "file:///etc/passwd";
    http::Outcome o = http::Perform(call);
    EXPECT_FALSE(o.complete);
    EXPECT_EQ(o.stage, http::Stage::NotSent);
}

// The server takes the request and never answers: only the abort descriptor can end the exchange.
TEST(HttpClient, AbortDescriptorEndsAWaitingExchange) {
    SilentServer server;
    int fd = ::eventfd(0, EFD_CLOEXEC);
    std::thread stopper([fd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::uint64_t one = 1;
        ssize_t w = ::write(fd, &one, sizeof one);
        (void)w;
    });
    http::Call call;
    call.url = server.Url();
    call.abortFd = fd;
    http::Outcome o = http::Perform(call);
    stopper.join();
    EXPECT_TRUE(o.aborted);
    EXPECT_FALSE(o.complete);
    EXPECT_EQ(o.stage, http::Stage::SentNoAnswer);
    ::close(fd);
}

TEST(HttpClient, AnswerBodyAndStatusReachTheCaller) {
    SilentServer server("HTTP/1.1 404 Not Found\r\nContent-Length: 5\r\nConnection: close\r\n\r\nnope!");
    http::Call call;
    call.url = server.Url();
    std::string body;
    call.onBody = [&](const char* d, std::size_t n) {
        body.append(d, n);
        return true;
    };
    http::Outcome o = http::Perform(call);
    EXPECT_TRUE(o.complete);
    EXPECT_EQ(o.status, 404);
    EXPECT_EQ(o.contentLength, 5);
    EXPECT_EQ(body, "nope!");
}

// Answers every request on every connection it accepts and keeps the connection open, as a server
// with keep-alive does; counts the connections. With repliesPerConnection, it closes a connection
// after that many answers without announcing it, as a server whose keep-alive ran out.
class KeepAliveServer {
public:
    explicit KeepAliveServer(int repliesPerConnection = 0) {
        m_fd = ListenOnLoopback(m_port);
        m_thread = std::thread([this, repliesPerConnection] {
            for (;;) {
                int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0) return;
                ++m_connections;
                {
                    std::lock_guard lock(m_openLock);
                    m_open.insert(c);
                }
                m_clients.emplace_back([this, c, repliesPerConnection] {
                    static const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
                    char buf[4096];
                    int replies = 0;
                    while (::recv(c, buf, sizeof buf, 0) > 0) {
                        if (::send(c, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
                        if (++replies == repliesPerConnection) break;
                    }
                    std::lock_guard lock(m_openLock);
                    m_open.erase(c);
                    ::close(c);
                });
            }
        });
    }
    ~KeepAliveServer() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
        {
            // The client may keep its connections open: their readers are woken.
            std::lock_guard lock(m_openLock);
            for (int c : m_open) ::shutdown(c, SHUT_RDWR);
        }
        for (std::thread& t : m_clients) t.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/x"; }
    int Connections() const { return m_connections; }
    int OpenConnections() {
        std::lock_guard lock(m_openLock);
        return static_cast<int>(m_open.size());
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<int> m_connections{0};
    std::mutex m_openLock;
    std::set<int> m_open;
    std::vector<std::thread> m_clients;
    std::thread m_thread;
};

// Every exchange has a connection of its own, also several in a row on one thread and one started
// from inside another's answer callback.
TEST(HttpClient, EachExchangeOpensItsOwnConnection) {
    KeepAliveServer server;
    http::Call call;
    call.url = server.Url();
    std::string inner;
    int outerAnswers = 0;
    for (int i = 0; i < 3; ++i) {
        http::Outcome o = http::Perform(call);
        EXPECT_TRUE(o.complete);
        EXPECT_EQ(o.status, 200);
    }
    EXPECT_EQ(server.Connections(), 3);

    http::Call outer = call;
    outer.onBody = [&](const char*, std::size_t) {
        if (outerAnswers++ > 0) return true;
        http::Call nested = call;
        nested.onBody = [&](const char* d, std::size_t n) {
            inner.append(d, n);
            return true;
        };
        return http::Perform(nested).complete;
    };
    EXPECT_TRUE(http::Perform(outer).complete);
    EXPECT_EQ(inner, "ok");
    EXPECT_EQ(server.Connections(), 5);
}

// Inside a scope a thread's exchanges share a kept-alive connection; one started from inside another's
// answer callback has its own, as has another thread; the scope's end closes the connection.
TEST(HttpClient, ExchangesInAKeptScopeShareTheirConnection) {
    KeepAliveServer server;
    http::Call call;
    call.url = server.Url();
    {
        http::KeptConnections keep;
        for (int i = 0; i < 3; ++i) {
            http::Outcome o = http::Perform(call);
            EXPECT_TRUE(o.complete);
            EXPECT_EQ(o.status, 200);
        }
        EXPECT_EQ(server.Connections(), 1);

        std::string inner;
        int outerAnswers = 0;
        http::Call outer = call;
        outer.onBody = [&](const char*, std::size_t) {
            if (outerAnswers++ > 0) return true;
            http::Call nested = call;
            nested.onBody = [&](const char* d, std::size_t n) {
                inner.append(d, n);
                return true;
            };
            return http::Perform(nested).complete;
        };
        EXPECT_TRUE(http::Perform(outer).complete);
        EXPECT_EQ(inner, "ok");
        EXPECT_EQ(server.Connections(), 2);

        std::thread other([&] {
            http::KeptConnections otherKeep;
            EXPECT_TRUE(http::Perform(call).complete);
        });
        other.join();
        EXPECT_EQ(server.Connections(), 3);
        EXPECT_TRUE(http::Perform(call).complete);
        EXPECT_EQ(server.Connections(), 3);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server.OpenConnections() > 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(server.OpenConnections(), 0);
    EXPECT_TRUE(http::Perform(call).complete);
    EXPECT_EQ(server.Connections(), 4);
}

// A kept connection the server closed after its answer is not used again: every exchange succeeds.
TEST(HttpClient, KeptConnectionClosedByTheServerIsReplaced) {
    KeepAliveServer server(1);
    http::Call call;
    call.url = server.Url();
    call.method = "POST";
    call.sendBody = true;
    call.body = "a=1";
    http::KeptConnections keep;
    for (int i = 0; i < 4; ++i) {
        http::Outcome o = http::Perform(call);
        EXPECT_TRUE(o.complete) << i << " " << o.error;
        EXPECT_EQ(o.status, 200);
    }
    EXPECT_EQ(server.Connections(), 4);
}

}  // namespace
