#include "cloudhost/guarded_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cloudhost/cloud_host.h"

namespace cloudhost {

namespace {

using Clock = std::chrono::steady_clock;

// Idle workers beyond this many end after a while without work.
constexpr std::size_t kKeptWorkers = 8;
constexpr auto kWorkerIdle = std::chrono::seconds(30);
// A connection closed with a request's bytes still unread is drained for a while, so that the client
// reads the answer instead of a reset.
constexpr auto kDrainTime = std::chrono::milliseconds(1000);
constexpr std::size_t kDrainBytes = 1 << 20;

int Remaining(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

// Waits until fd has `events` or stopFd is signalled; false on the deadline or the stop.
bool WaitFor(int fd, short events, int stopFd, Clock::time_point deadline) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int n = ::poll(fds, stopFd >= 0 ? 2 : 1, Remaining(deadline));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (stopFd >= 0 && (fds[1].revents & POLLIN)) return false;
        return fds[0].revents != 0;
    }
}

std::string AddressText(const sockaddr_storage& addr, int* port) {
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        if (port) *port = ntohs(a.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        if (port) *port = ntohs(a.sin6_port);
    }
    return text;
}

std::string PeerOf(int fd, int* port = nullptr) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return {};
    return AddressText(addr, port);
}

bool SameNoCase(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A Content-Length: decimal digits only, at most 18 of them.
bool ParseLength(const std::string& text, std::size_t& out) {
    if (text.empty() || text.size() > 18) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

// Chunks carry their sizes and line ends besides the data: a chunked body may take this many bytes.
std::size_t ChunkedAllowance(std::size_t limit) { return limit + limit / 4 + 4096; }
constexpr std::size_t kChunkLineBytes = 1024;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Answers a connection that is not taken at all: written at once, without waiting for the client.
void RefuseConnection(int fd) {
    static const std::string answer = [] {
        const std::string body = R"({"message":"too many connections"})";
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }();
    [[maybe_unused]] const ssize_t sent = ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    char scratch[4096];
    while (::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0) {
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

// What a connection is doing, for the choice of one to end when a new one has no room: one that waits
// for a request (or has not sent one yet) goes first, then one whose request is still coming; among
// those, the one longest without a whole request (since it was opened or last answered) first. One
// whose request came whole is never ended.
enum class Activity : int { Idle, Arriving, Answering };

}  // namespace

struct LiveConnection {
    LiveConnection(int socket, std::string from) : fd(socket), peer(std::move(from)) {}
    void Mark(Activity now) { activity.store(now, std::memory_order_relaxed); }
    void Answered() {
        since.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        activity.store(Activity::Idle, std::memory_order_relaxed);
    }
    const int fd;
    const std::string peer;
    std::atomic<Activity> activity{Activity::Idle};
    std::atomic<Clock::rep> since{Clock::now().time_since_epoch().count()};
    bool shed = false;  // under the pool's lock
};

// ---------------------------------------------------------------------------------------------
// One connection as the library's stream: reads are buffered, bounded by the phase's deadline and byte
// allowance, and end at the server's stop.

class GuardedServer::Connection final : public httplib::Stream {
public:
    Connection(int fd, int stopFd, const TransportLimits& limits, LiveConnection& live)
        : m_fd(fd), m_stopFd(stopFd), m_limits(limits), m_live(live) {
        m_remoteIp = PeerOf(fd, &m_remotePort);
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) m_localIp = AddressText(addr, &m_localPort);
    }

    // Whether a request's first byte came before the wait ended (or the connection ended: the library
    // then finds nothing to read).
    bool AwaitRequest(std::chrono::milliseconds wait) const {
        return m_begin < m_end || WaitFor(m_fd, POLLIN, m_stopFd, Clock::now() + wait);
    }
    void BeginHead() {
        m_live.Mark(Activity::Arriving);
        m_phase = Phase::Head;
        m_deadline = Clock::now() + m_limits.head;
        m_allowance = m_limits.headBytes;
        m_exactBody = false;
    }
    // allowance: what the body may take; exact: the body is exactly that long.
    void BeginBody(std::size_t allowance, bool exact) {
        m_phase = Phase::Body;
        m_deadline = Clock::now() + m_limits.body;
        m_allowance = allowance;
        m_exactBody = exact;
        if (exact && allowance == 0) m_live.Mark(Activity::Answering);
    }
    // The request was answered: the connection waits for the next.
    void EndRequest() { m_live.Answered(); }
    enum class Chunks { Read, TooLarge, Malformed, Failed };
    // Reads a chunked body whole, decoded, taking at most limit bytes of data; the library then reads it
    // as a body of that length. A body of more, or chunks that do not read, is refused unread by the routes.
    Chunks ReadChunks(std::size_t limit, std::size_t& length) {
        std::string data, line;
        for (;;) {
            if (!ReadLine(line)) return ReadFailure();
            std::size_t size = 0, digits = 0;
            for (char c : line) {
                if (c == ';') break;
                const int d = HexDigit(c);
                if (d < 0 || ++digits > 8) return Chunks::Malformed;
                size = size * 16 + static_cast<std::size_t>(d);
            }
            if (digits == 0) return Chunks::Malformed;
            if (size == 0) break;
            if (data.size() + size > limit) return Chunks::TooLarge;
            const std::size_t at = data.size();
            data.resize(at + size);
            for (std::size_t got = 0; got < size;) {
                const ssize_t n = read(data.data() + at + got, size - got);
                if (n <= 0) return ReadFailure();
                got += static_cast<std::size_t>(n);
            }
            if (!ReadLine(line)) return ReadFailure();
            if (!line.empty()) return Chunks::Malformed;
        }
        // Trailer fields, up to the empty line that ends the body.
        do {
            if (!ReadLine(line)) return ReadFailure();
        } while (!line.empty());
        length = data.size();
        m_pending = std::move(data);
        m_pendingAt = 0;
        m_allowance = length;
        m_exactBody = true;
        m_live.Mark(Activity::Answering);
        return Chunks::Read;
    }
    bool InHead() const { return m_phase == Phase::Head; }
    bool Overran() const { return m_overran; }
    bool TimedOut() const { return m_timedOut; }
    // A body of known length that its route did not read (a GET's few bytes) is passed over, so that the
    // connection serves the next request.
    void SkipRest() {
        char scratch[4096];
        while (m_exactBody && m_allowance > 0 && !m_failed && !m_timedOut && !m_ended)
            if (read(scratch, std::min(sizeof scratch, m_allowance)) <= 0) break;
    }
    // A read failed (deadline, allowance, stop, the socket), or a body of known length was not read whole:
    // what is left of the request cannot be told from the next one.
    bool Unusable() const { return m_failed || m_overran || m_timedOut || (m_exactBody && m_allowance > 0); }
    // Whether the client may still be sending what was not read (not after a time-out or a stop).
    bool MaySend() const { return !m_failed && !m_timedOut && !m_ended; }

    bool is_readable() const override { return m_begin < m_end || WaitFor(m_fd, POLLIN, m_stopFd, m_deadline); }
    bool is_writable() const override { return WaitFor(m_fd, POLLOUT, -1, Clock::now() + m_limits.write); }

    ssize_t read(char* ptr, size_t size) override {
        if (size == 0) return 0;
        if (m_allowance == 0) {
            m_overran = true;
            return -1;
        }
        if (m_pendingAt < m_pending.size()) {
            const std::size_t n = std::min({size, m_allowance, m_pending.size() - m_pendingAt});
            std::memcpy(ptr, m_pending.data() + m_pendingAt, n);
            m_pendingAt += n;
            m_allowance -= n;
            if (m_pendingAt == m_pending.size()) {
                std::string().swap(m_pending);
                m_pendingAt = 0;
            }
            return static_cast<ssize_t>(n);
        }
        if (m_begin == m_end && !Fill()) return m_ended ? 0 : -1;
        const std::size_t n = std::min({size, m_allowance, m_end - m_begin});
        std::memcpy(ptr, m_buffer.data() + m_begin, n);
        m_begin += n;
        m_allowance -= n;
        if (m_phase == Phase::Body && m_exactBody && m_allowance == 0) m_live.Mark(Activity::Answering);
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::send(m_fd, ptr + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!WaitFor(m_fd, POLLOUT, -1, Clock::now() + m_limits.write)) return -1;
            } else {
                return -1;
            }
        }
        return static_cast<ssize_t>(done);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = m_remoteIp;
        port = m_remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = m_localIp;
        port = m_localPort;
    }
    socket_t socket() const override { return m_fd; }

private:
    enum class Phase { Head, Body };

    // Why a chunked body stopped reading: more bytes than it may take, the connection (its deadline,
    // its end, the stop), or a line that is not what chunks have.
    Chunks ReadFailure() const {
        if (m_overran) return Chunks::TooLarge;
        if (m_timedOut || m_failed || m_ended) return Chunks::Failed;
        return Chunks::Malformed;
    }

    // One line of a chunked body without its CR LF; false when it does not come whole.
    bool ReadLine(std::string& line) {
        line.clear();
        for (char c; line.size() <= kChunkLineBytes;) {
            if (read(&c, 1) != 1) return false;
            if (c == '\n') {
                if (line.empty() || line.back() != '\r') return false;
                line.pop_back();
                return true;
            }
            line += c;
        }
        return false;
    }

    bool Fill() {
        for (;;) {
            if (!WaitFor(m_fd, POLLIN, m_stopFd, m_deadline)) {
                if (Clock::now() >= m_deadline) m_timedOut = true;
                else m_failed = true;
                return false;
            }
            const ssize_t n = ::recv(m_fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
            if (n > 0) {
                m_begin = 0;
                m_end = static_cast<std::size_t>(n);
                return true;
            }
            if (n == 0) {
                m_ended = true;
                return false;
            }
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            m_failed = true;
            return false;
        }
    }

    int m_fd;
    int m_stopFd;
    const TransportLimits& m_limits;
    LiveConnection& m_live;
    std::string m_remoteIp, m_localIp;
    int m_remotePort = 0, m_localPort = 0;
    std::array<char, 16384> m_buffer{};
    std::size_t m_begin = 0, m_end = 0;
    std::string m_pending;  // a decoded chunked body, read before the socket
    std::size_t m_pendingAt = 0;
    Phase m_phase = Phase::Head;
    Clock::time_point m_deadline{};
    std::size_t m_allowance = 0;
    bool m_exactBody = false;
    bool m_overran = false, m_timedOut = false, m_failed = false, m_ended = false;
};

// ---------------------------------------------------------------------------------------------
// The connections' threads, the count per peer and the stop.

struct GuardedServer::Pool {
    struct Waiting {
        int fd;
        LiveConnection* live;
    };

    explicit Pool(TransportLimits l) : limits(l), stopFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Pool() {
        if (stopFd >= 0) ::close(stopFd);
    }

    // Ends every connection (each finishes the request it is answering) and waits for the workers.
    void Stop() {
        std::unique_lock<std::mutex> hold(lock);
        stopping = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(stopFd, &one, sizeof one);
        work.notify_all();
        ended.wait(hold, [&] { return workers == 0; });
        for (const Waiting& w : queue) {
            live.erase(w.fd);
            ::close(w.fd);
        }
        queue.clear();
        peers.clear();
        counted = 0;
    }

    // Ends the connection that best makes room (of the peer, or of any peer when peer is null): idle
    // before arriving, the longest so first. false when every one is answering a request. Under the lock.
    bool ShedOne(const std::string* peer) {
        struct Candidate {
            int rank;  // 0 idle, 1 arriving, 2 idle with a request just come (it is about to be answered)
            Clock::rep since;
            LiveConnection* connection;
        };
        std::vector<Candidate> candidates;
        for (auto& [fd, c] : live) {
            const Activity activity = c->activity.load(std::memory_order_relaxed);
            if (c->shed || (peer && c->peer != *peer) || activity == Activity::Answering) continue;
            int rank = 1;
            if (activity == Activity::Idle) {
                pollfd p{c->fd, POLLIN, 0};
                rank = ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) ? 2 : 0;
            }
            candidates.push_back({rank, c->since.load(std::memory_order_relaxed), c.get()});
        }
        if (candidates.empty()) return false;
        const Candidate& best = *std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
            return a.rank != b.rank ? a.rank < b.rank : a.since < b.since;
        });
        best.connection->shed = true;
        // Its worker (or the next to take it) finds the connection ended and lets it go.
        ::shutdown(best.connection->fd, SHUT_RDWR);
        Release(*best.connection);
        return true;
    }
    // A connection stops counting for its peer and the total. Under the lock.
    void Release(const LiveConnection& c) {
        auto it = peers.find(c.peer);
        if (it != peers.end() && --it->second == 0) peers.erase(it);
        --counted;
    }
    void Restart() {
        std::lock_guard<std::mutex> hold(lock);
        std::uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = ::read(stopFd, &value, sizeof value);
        stopping = false;
    }

    TransportLimits limits;
    BodyAdmission admission;
    const int stopFd;
    std::mutex lock;
    std::condition_variable work, ended;
    std::deque<Waiting> queue;
    std::unordered_map<int, std::unique_ptr<LiveConnection>> live;  // by socket, until it is closed
    std::unordered_map<std::string, std::size_t> peers;             // connections that count, by peer
    std::size_t counted = 0;                                        // all those, of every peer
    std::size_t workers = 0, idle = 0;
    bool stopping = false;
};

namespace {

// The request being answered on this thread, for the library's hooks.
struct Exchange {
    GuardedServer::Connection* connection = nullptr;
    int refusal = 0;
    std::string message;
};
thread_local Exchange* t_exchange = nullptr;

// The library runs each accepted socket's task here, on its accepting thread: the task hands the socket
// to the pool at once.
class HandOver final : public httplib::TaskQueue {
public:
    explicit HandOver(GuardedServer::Pool& pool) : m_pool(pool) {}
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override { m_pool.Stop(); }

private:
    GuardedServer::Pool& m_pool;
};

}  // namespace

GuardedServer::GuardedServer(TransportLimits limits) : m_pool(std::make_unique<Pool>(limits)) {
    set_keep_alive_max_count(limits.keepAliveRequests);
    set_keep_alive_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits.firstByte).count());
    new_task_queue = [this] {
        // The library listens with a backlog of 5: a burst of clients would have its connections dropped
        // and retried a second later. Listening again on the bound socket only sets a larger one.
        ::listen(svr_sock_, m_pool->limits.backlog);
        m_pool->Restart();
        return new HandOver(*m_pool);
    };
    // A refused request never reaches the routes: it is told to expect a refusal, which the library
    // answers before it reads any body.
    set_expect_100_continue_handler([](const httplib::Request&, httplib::Response& res) {
        if (!t_exchange || t_exchange->refusal == 0) return 100;
        res.status = t_exchange->refusal;
        return res.status;
    });
    // Every answer of 400 and above passes here: the transport's own refusals get their reason.
    set_error_handler(HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        Exchange* ex = t_exchange;
        if (!ex) return HandlerResponse::Unhandled;
        if (ex->refusal != 0) {
            // The request says "Connection: close" now, so the answer does too.
            SendError(res, ex->refusal, ex->message);
            return HandlerResponse::Handled;
        }
        if (ex->connection->Overran()) {
            SendError(res, ex->connection->InHead() ? 431 : 413,
                      ex->connection->InHead() ? "the request head is too large" : "the request body is too large");
        } else if (ex->connection->TimedOut()) {
            SendError(res, 408, "the request took too long");
        } else {
            return HandlerResponse::Unhandled;
        }
        res.set_header("Connection", "close");
        return HandlerResponse::Handled;
    }));
}

GuardedServer::~GuardedServer() {
    stop();
    m_pool->Stop();
}

void GuardedServer::SetBodyAdmission(BodyAdmission admission) { m_pool->admission = std::move(admission); }

bool GuardedServer::process_and_close_socket(socket_t sock) {
    Pool& pool = *m_pool;
    std::string peer = PeerOf(sock);
    bool taken = false, spawn = false;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        if (!pool.stopping) {
            // A full peer, or a full server, makes room by ending one of its connections that waits or
            // dawdles: one client holding idle or slow connections cannot keep a whole request out.
            const auto it = pool.peers.find(peer);
            const std::size_t held = it == pool.peers.end() ? 0 : it->second;
            taken = (held < pool.limits.connectionsPerPeer || pool.ShedOne(&peer)) &&
                    (pool.counted < pool.limits.maxConnections || pool.ShedOne(nullptr));
        }
        if (taken) {
            ++pool.peers[peer];
            ++pool.counted;
            auto entry = std::make_unique<LiveConnection>(sock, std::move(peer));
            pool.queue.push_back({sock, entry.get()});
            pool.live[sock] = std::move(entry);
            spawn = pool.queue.size() > pool.idle && pool.workers < pool.limits.maxConnections;
            if (spawn) ++pool.workers;
        }
    }
    if (!taken) {
        RefuseConnection(sock);
        return false;
    }
    if (spawn) std::thread(&GuardedServer::Work, this).detach();
    else pool.work.notify_one();
    return true;
}

// A worker serves one connection after another; the last few stay for the next burst.
void GuardedServer::Work() {
    Pool& pool = *m_pool;
    std::unique_lock<std::mutex> hold(pool.lock);
    for (;;) {
        ++pool.idle;
        const bool woke = pool.work.wait_for(hold, kWorkerIdle, [&] { return !pool.queue.empty() || pool.stopping; });
        --pool.idle;
        if (pool.queue.empty()) {
            if (pool.stopping || (!woke && pool.workers > kKeptWorkers)) break;
            continue;
        }
        Pool::Waiting next = pool.queue.front();
        pool.queue.pop_front();
        hold.unlock();
        Serve(next.fd, *next.live);
        hold.lock();
        if (!next.live->shed) pool.Release(*next.live);
        // Closed only once no one can end it any more: the number may be another socket's next.
        pool.live.erase(next.fd);
        ::close(next.fd);
    }
    --pool.workers;
    pool.ended.notify_all();
}

void GuardedServer::Serve(int fd, LiveConnection& live) {
    Pool& pool = *m_pool;
    const TransportLimits& limits = pool.limits;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Connection connection(fd, pool.stopFd, limits, live);
    bool drain = false;
    for (std::size_t n = 0; n < limits.keepAliveRequests; ++n) {
        if (!connection.AwaitRequest(limits.firstByte)) break;
        connection.BeginHead();
        Exchange exchange;
        exchange.connection = &connection;
        t_exchange = &exchange;
        bool closed = false;
        const bool last = n + 1 == limits.keepAliveRequests;
        const bool answered = process_request(connection, last, closed, [&](httplib::Request& req) {
            auto refuse = [&](int status, std::string message) {
                exchange.refusal = status;
                exchange.message = std::move(message);
                req.headers.erase("Expect");
                req.set_header("Expect", "100-continue");
                req.headers.erase("Connection");
                req.set_header("Connection", "close");
            };
            bool chunked = false;
            if (req.has_header("Transfer-Encoding")) {
                if (req.get_header_value_count("Transfer-Encoding") != 1 ||
                    !SameNoCase(req.get_header_value("Transfer-Encoding"), "chunked"))
                    return refuse(501, "only chunked bodies are taken");
                chunked = true;
            }
            std::size_t length = 0;
            if (req.has_header("Content-Length")) {
                const std::string first = req.get_header_value("Content-Length");
                bool valid = !chunked && ParseLength(first, length);
                for (std::size_t i = 1; valid && i < req.get_header_value_count("Content-Length"); ++i)
                    valid = req.get_header_value("Content-Length", i) == first;
                if (!valid) return refuse(400, "the body's length is not clear");
            } else if (!chunked) {
                // Without either there is no body; the library would read until the connection ends.
                req.set_header("Content-Length", "0");
            }
            const bool hasBody = chunked || length > 0;
            const BodyRule rule = pool.admission ? pool.admission(req, length, chunked) : BodyRule{};
            if (!chunked && length > rule.limit) return refuse(413, "the request body is too large");
            if (hasBody && rule.status != 0) return refuse(rule.status, rule.message);
            connection.BeginBody(chunked ? ChunkedAllowance(rule.limit) : length, !chunked);
            if (!chunked) return;
            switch (connection.ReadChunks(rule.limit, length)) {
            case Connection::Chunks::Read: break;
            case Connection::Chunks::TooLarge: return refuse(413, "the request body is too large");
            case Connection::Chunks::Malformed: return refuse(400, "the chunks do not read");
            case Connection::Chunks::Failed: return refuse(408, "the request took too long");
            }
            req.headers.erase("Transfer-Encoding");
            req.set_header("Content-Length", std::to_string(length));
        });
        t_exchange = nullptr;
        if (exchange.refusal == 0 && answered) connection.SkipRest();
        if (exchange.refusal != 0 || connection.Unusable()) {
            drain = connection.MaySend();
            break;
        }
        if (!answered || closed || last) break;
        connection.EndRequest();
    }
    ::shutdown(fd, SHUT_WR);
    if (drain) {
        const auto until = Clock::now() + kDrainTime;
        char scratch[16384];
        for (std::size_t drained = 0; drained < kDrainBytes && WaitFor(fd, POLLIN, pool.stopFd, until);) {
            const ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
            if (n > 0) drained += static_cast<std::size_t>(n);
        }
    }
}

}  // namespace cloudhost
