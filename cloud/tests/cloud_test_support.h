// A private settings folder per test, and an in-process HTTP server that records what it was sent.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Gives cloud tests an isolated environment: a temporary settings folder and loopback servers that
// record requests. RecordingServer answers many parsed requests through a callback, while
// RawServer takes a single connection and keeps its bytes, with JsonReply building a fitting
// answer. Both listen before their constructors return, so a test can use Host() at once, and both
// join their thread on destruction. What they recorded is shared with the server threads and is
// read as copies under a mutex.
class TestHome {
public:
    TestHome() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pyr-cloud-test-XXXXXX";
        if (::mkdtemp(pattern)) m_path = pattern;
        // The environment belongs to the whole process, so only one of these objects should be
        // alive at a time: a second one redirects the settings folder for the first as well.
        std::filesystem::create_directories(m_path + "/config");
        ::setenv("XDG_CONFIG_HOME", (m_path + "/config").c_str(), 1);
        ::unsetenv("PYR_CLOUD_SERVER");
    }
    ~TestHome() {
        ::unsetenv("PYR_CLOUD_SERVER");
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

struct SeenRequest {
    std::string method;
    std::string path;
    std::string query;  // the raw target after "?"
    httplib::Headers headers;
    std::string body;
    int remotePort = 0;  // the client's end of the connection it came on
    // An absent header and one with an empty value both give an empty string; the lookup ignores
    // case, as httplib's header map does.
    std::string Header(const char* name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// Answers every request through `answer` (200 with an empty body unless it says otherwise).
class RecordingServer {
public:
    using Answer = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit RecordingServer(Answer answer = {}) : m_answer(std::move(answer)) {
        // The handler captures this, so the server object has to stay where it was built while the
        // thread runs.
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The lock ends before the answer callback runs, so a callback may call Seen() or
                // Last() without deadlock, and the request is already recorded by then.
                std::lock_guard<std::mutex> lock(m_mutex);
                SeenRequest seen{req.method, req.path, "", req.headers, req.body};
                auto q = req.target.find('?');
                if (q != std::string::npos) seen.query = req.target.substr(q + 1);
                seen.remotePort = req.remote_port;
                m_seen.push_back(seen);
            }
            // Set before the callback, which may overwrite it.
            res.status = 200;
            if (m_answer) m_answer(req, res);
        };
        for (const char* p : {"/.*"}) {
            m_server.Get(p, handler);
            m_server.Post(p, handler);
            m_server.Put(p, handler);
            m_server.Delete(p, handler);
        }
        // Binding here and not in the thread makes the port known before the constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the loop runs would be lost, and the join would wait forever.
        for (int i = 0; i < 5000 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~RecordingServer() {
        // stop() ends the listening loop; without it the join would not return.
        m_server.stop();
        m_thread.join();
    }
    std::string Host() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int Port() const { return m_port; }
    std::vector<SeenRequest> Seen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    SeenRequest Last() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Last means last recorded; with no request yet the result is a default SeenRequest with
        // port 0.
        return m_seen.empty() ? SeenRequest{} : m_seen.back();
    }

private:
    Answer m_answer;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
};

// A port on loopback where nothing listens.
inline int ClosedLoopbackPort() {
    // Port 0 lets the system pick a free port, getsockname reads which one, and closing the socket
    // leaves it without a listener, so a connection there is refused.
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

// Takes one request on loopback, keeps its bytes exactly as sent and answers with `reply` (a whole HTTP
// response). For bodies the HTTP library would parse away (multipart).
class RawServer {
public:
    explicit RawServer(std::string reply) : m_reply(std::move(reply)) {
        // Listening starts before the thread does, so a client that connects early waits in the
        // backlog until accept takes it.
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_fd, 4);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            int c = ::accept(m_fd, nullptr, nullptr);
            // This is the way out when the object is destroyed without a client having connected.
            if (c < 0) return;
            std::string got;
            char buf[65536];
            for (;;) {
                // Reads until the head and the announced body are in: with the blank line at
                // offset 100 and a length of 20, 124 bytes are needed. Without the header the
                // length is 0 and the request ends at the blank line.
                std::size_t headEnd = got.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    std::size_t length = 0;
                    std::size_t cl = got.find("Content-Length: ");
                    // 16 is the length of "Content-Length: ", matched in exactly this spelling. A
                    // match after the head belongs to the body and is ignored.
                    if (cl != std::string::npos && cl < headEnd) length = std::stoul(got.substr(cl + 16));
                    if (got.size() >= headEnd + 4 + length) break;
                }
                ssize_t n = ::recv(c, buf, sizeof buf, 0);
                // A client that closes early or a receive error ends the reading; what came so far
                // is still kept and answered.
                if (n <= 0) break;
                got.append(buf, static_cast<std::size_t>(n));
            }
            {
                // Stored before the reply goes out, so a test that has its answer can read the
                // complete request.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_request = got;
            }
            // MSG_NOSIGNAL turns a vanished client into an error return where SIGPIPE would end
            // the test process.
            ssize_t w = ::send(c, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            (void)w;
            ::close(c);
        });
    }
    ~RawServer() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        // The shutdown above wakes a thread still blocked in accept, which lets this join finish.
        m_thread.join();
    }
    std::string Host() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string Request() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_request;
    }
    std::string Body() {
        std::string r = Request();
        std::size_t e = r.find("\r\n\r\n");
        // Skips the four bytes of the blank line; without a complete head the body is empty.
        return e == std::string::npos ? std::string() : r.substr(e + 4);
    }

private:
    std::string m_reply;
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_request;
};

// The length counts bytes, so {"a":1} announces 7. "Connection: close" tells the client not to
// reuse the connection, which suits RawServer's single exchange.
inline std::string JsonReply(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}
