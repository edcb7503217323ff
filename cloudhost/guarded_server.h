// The local cloud server's connection handling: the HTTP library parses and routes, over sockets this
// layer owns, so that no client can hold the server or make it read what it would refuse.
//
// - Every request has a deadline for its head (from its first byte) and one for its whole body, however
//   slowly the bytes come; a head that is too long ends the connection too.
// - A body is judged from the head before any of it is read: a Content-Length above the limit is 413, and
//   the admission may refuse a body unread (401 without a valid token); a chunked body is cut off once it
//   passes the limit. A request with neither a length nor chunks has no body.
// - One peer holds at most connectionsPerPeer connections, and the server maxConnections in all; a new
//   connection beyond either bound takes the place of one that waits for a request or whose request is
//   still coming (idle ones first, then the slowest: the longest at it), so a request that arrives whole
//   is answered however many connections one client holds open. Only when every connection is busy
//   with an answer is a new one answered 503. Each connection is served by a thread of its own from a
//   pool that grows to maxConnections.
// - A kept-alive connection serves up to keepAliveRequests requests, and the listen backlog takes bursts
//   of new connections (the library's own is 5).
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace cloudhost {

struct LiveConnection;

struct TransportLimits {
    std::chrono::milliseconds firstByte{5000};  // from the connection or the last answer to a request's first byte
    std::chrono::milliseconds head{10000};      // from a request's first byte to the end of its head
    std::chrono::milliseconds body{60000};      // for its whole body
    std::chrono::milliseconds write{5000};      // for each wait until an answer's bytes can go out
    std::size_t headBytes = 16384;
    std::size_t keepAliveRequests = 1000;
    std::size_t connectionsPerPeer = 64;
    std::size_t maxConnections = 512;
    int backlog = 1024;
};

// What a request's body may be, decided from its head alone.
struct BodyRule {
    explicit BodyRule(std::size_t takes = 1 << 20, int refusal = 0, std::string why = {})
        : limit(takes), status(refusal), message(std::move(why)) {}
    std::size_t limit;  // the largest body taken
    int status;         // not 0: a body is refused unread with this status and message
    std::string message;
};
// length: the head's Content-Length (0 without one); chunked: the body comes in chunks instead.
using BodyAdmission = std::function<BodyRule(const httplib::Request& head, std::size_t length, bool chunked)>;

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(TransportLimits limits = {});
    ~GuardedServer() override;
    GuardedServer(const GuardedServer&) = delete;
    GuardedServer& operator=(const GuardedServer&) = delete;

    // Set before the server listens.
    void SetBodyAdmission(BodyAdmission admission);

    struct Pool;
    class Connection;

private:
    bool process_and_close_socket(socket_t sock) override;
    void Work();
    void Serve(int fd, LiveConnection& live);

    std::unique_ptr<Pool> m_pool;
};

}  // namespace cloudhost
