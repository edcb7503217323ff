// 50 parallel loopback clients, each on a kept-alive connection, list the public profiles of cloudhost as
// fast as it answers, beside a baseline server doing the same in the same run: the same program with
// "--statements per-request", which prepares every statement anew for each request on one connection
// under one lock (the earlier way), or the cloudhost program of an earlier build named by
// PYR_CLOUDHOST_BASELINE. The two are measured in alternate turns of 2 s, so both meet the same machine;
// the 99th percentile is the median of the turns' (one turn disturbed by another program does not
// decide it), the rest are over all turns.
//
// Goals: with statements kept prepared on connections that read side by side, at least 1.5 times the
// baseline's requests per second; with 50 clients no request waits for long: the 99th percentile of the
// latency at most 20 ms and the longest at most 100 ms. The label says which goals were missed.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cloudhost/cloudhost_process.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kClients = 50;
constexpr auto kTurn = std::chrono::seconds(2);
constexpr int kTurns = 5;

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

struct Load {
    std::vector<double> latenciesMs;
    std::vector<double> turnP99Ms;
    double seconds = 0;
    long failures = 0;

    void Add(const Load& other) {
        latenciesMs.insert(latenciesMs.end(), other.latenciesMs.begin(), other.latenciesMs.end());
        seconds += other.seconds;
        failures += other.failures;
    }
    void AddTurn(const Load& turn) {
        Add(turn);
        turnP99Ms.push_back(Percentile(turn.latenciesMs, 0.99));
    }
    double Rps() const { return seconds > 0 ? static_cast<double>(latenciesMs.size()) / seconds : 0; }
    double P99() const { return Percentile(turnP99Ms, 0.5); }
    double Max() const { return latenciesMs.empty() ? 0 : *std::max_element(latenciesMs.begin(), latenciesMs.end()); }
};

// The clients of one turn, driven from one thread (as a load generator does) so that the figures are the
// server's and not those of 50 client threads waiting for processors. Each client sends its request,
// reads the whole answer, and sends the next; one the server closes connects again, and the time that
// takes (a refused connection is retried by the kernel a second later) counts for its request.
class Clients {
public:
    explicit Clients(int port) : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
        m_server.sin_family = AF_INET;
        m_server.sin_port = htons(static_cast<std::uint16_t>(port));
        m_server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < kClients; ++i) {
            Client& c = m_clients[static_cast<std::size_t>(i)];
            c.request = "GET /api/profiles?category_id=" + std::to_string(1 + i % 4) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        }
    }
    ~Clients() {
        for (Client& c : m_clients)
            if (c.fd >= 0) ::close(c.fd);
        ::close(m_epoll);
    }

    Load Run(Clock::duration length) {
        Load load;
        const auto start = Clock::now();
        m_end = start + length;
        for (std::size_t i = 0; i < m_clients.size(); ++i) Begin(i, start);
        epoll_event events[kClients];
        // A server that stops answering ends the turn half a minute after its time.
        while (m_active > 0 && Clock::now() < m_end + std::chrono::seconds(30)) {
            const int n = ::epoll_wait(m_epoll, events, kClients, 100);
            for (int e = 0; e < n; ++e) Step(static_cast<std::size_t>(events[e].data.u64), events[e].events, load);
        }
        load.failures += m_active;
        load.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        return load;
    }

private:
    struct Client {
        int fd = -1;
        std::string request, answer;
        std::size_t sent = 0;
        Clock::time_point began;
    };

    void Connect(std::size_t i) {
        Client& c = m_clients[i];
        if (c.fd >= 0) ::close(c.fd);
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::connect(c.fd, reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
        // Edge-triggered: each side is read or written until it would block.
        epoll_event ev{};
        ev.events = EPOLLOUT | EPOLLIN | EPOLLET;
        ev.data.u64 = i;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.fd, &ev);
        c.sent = 0;
        c.answer.clear();
    }
    void Begin(std::size_t i, Clock::time_point now) {
        Client& c = m_clients[i];
        c.began = now;
        if (c.fd < 0) Connect(i);
        c.sent = 0;
        c.answer.clear();
        ++m_active;
        Send(i);
    }
    void Send(std::size_t i) {
        Client& c = m_clients[i];
        while (c.sent < c.request.size()) {
            const ssize_t n = ::send(c.fd, c.request.data() + c.sent, c.request.size() - c.sent, MSG_NOSIGNAL);
            if (n <= 0) return;  // not connected yet, or a full buffer: EPOLLOUT comes
            c.sent += static_cast<std::size_t>(n);
        }
    }
    void Step(std::size_t i, std::uint32_t events, Load& load) {
        Client& c = m_clients[i];
        if (c.sent < c.request.size() && (events & EPOLLOUT)) Send(i);
        if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
        char buffer[16384];
        bool ended = false;
        for (;;) {
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                c.answer.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // The end of the connection may come with the last bytes of an answer that ends it.
            ended = true;
            break;
        }
        const std::size_t head = c.answer.find("\r\n\r\n");
        const std::size_t at = c.answer.find("Content-Length: ");
        const std::size_t length = at < head ? std::strtoull(c.answer.c_str() + at + 16, nullptr, 10) : 0;
        const bool whole = head != std::string::npos && c.answer.size() >= head + 4 + length;
        if (!whole) {
            if (!ended) return;
            // The server ended the connection before the whole answer: the request goes again.
            ++load.failures;
            Connect(i);
            Send(i);
            return;
        }
        const auto now = Clock::now();
        if (c.answer.compare(0, 12, "HTTP/1.1 200") == 0)
            load.latenciesMs.push_back(std::chrono::duration<double, std::milli>(now - c.began).count());
        else
            ++load.failures;
        // An answer that ends its connection (the library's own server does so after five): connect anew.
        const std::size_t close = c.answer.find("Connection: close");
        if (ended || (close != std::string::npos && close < head)) {
            ::close(c.fd);
            c.fd = -1;
        }
        --m_active;
        if (now < m_end) Begin(i, now);
    }

    int m_epoll;
    sockaddr_in m_server{};
    std::array<Client, kClients> m_clients;
    Clock::time_point m_end;
    int m_active = 0;
};

Load RunTurn(int port) { return Clients(port).Run(kTurn); }

std::string MakeData() {
    char tmpl[] = "/tmp/pyr-cloudhost-load-XXXXXX";
    const std::string dir = mkdtemp(tmpl) ? tmpl : "";
    if (!dir.empty()) std::filesystem::copy_file(PYR_CLOUDHOST_SAMPLE "/seed.json", dir + "/seed.json");
    return dir;
}

void BM_FiftyClientsListProfiles(benchmark::State& state) {
    const char* earlier = std::getenv("PYR_CLOUDHOST_BASELINE");
    const bool earlierBuild = earlier && *earlier;
    const std::string dir = MakeData(), baselineDir = MakeData();
    cloudhost::CloudHostProcess host(PYR_CLOUDHOST, dir);
    auto baseline = earlierBuild ? std::make_unique<cloudhost::CloudHostProcess>(earlier, baselineDir)
                                 : std::make_unique<cloudhost::CloudHostProcess>(
                                       PYR_CLOUDHOST, baselineDir, std::vector<std::string>{"--statements", "per-request"});
    if (host.Port() == 0 || baseline->Port() == 0) {
        state.SkipWithError("a cloudhost did not start");
        return;
    }
    Load ours, theirs;
    for (auto _ : state) {
        for (int turn = 0; turn < kTurns; ++turn) {
            ours.AddTurn(RunTurn(host.Port()));
            theirs.AddTurn(RunTurn(baseline->Port()));
        }
    }
    state.counters["rps"] = ours.Rps();
    state.counters["p99_ms"] = ours.P99();
    state.counters["max_ms"] = ours.Max();
    state.counters["failures"] = static_cast<double>(ours.failures);
    state.counters["goal_max_ms"] = 100;
    state.counters["goal_p99_ms"] = 20;
    state.counters["baseline_rps"] = theirs.Rps();
    state.counters["baseline_p99_ms"] = theirs.P99();
    state.counters["baseline_max_ms"] = theirs.Max();
    const double ratio = theirs.Rps() > 0 ? ours.Rps() / theirs.Rps() : 0;
    state.counters["rps_ratio"] = ratio;
    state.counters["goal_rps_ratio_min"] = 1.5;
    std::string missed;
    if (ratio < 1.5) missed += " rps_ratio";
    if (ours.P99() > 20) missed += " p99";
    if (ours.Max() > 100) missed += " max";
    if (ours.failures > 0) missed += " failures";
    state.SetLabel(std::string(earlierBuild ? "baseline: PYR_CLOUDHOST_BASELINE" : "baseline: --statements per-request") +
                   (missed.empty() ? "; goals met" : "; missed:" + missed));
    host.Stop();
    baseline->Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::remove_all(baselineDir, ec);
}

}  // namespace

BENCHMARK(BM_FiftyClientsListProfiles)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
