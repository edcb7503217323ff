// One HTTP exchange over libcurl: the layer under the program's form request and REST client. It knows
// nothing of the cloud server; it sends what it is given, hands the answer body to a callback and says
// how far the exchange got, so callers can tell an unreachable server from a server that did not answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

enum class Proxy {
    Direct,      // never through a proxy
    UserConfig,  // the user's proxy settings (http_proxy, https_proxy, all_proxy, no_proxy)
};

struct Call {
    std::string method = "GET";       // sent as given (upper case)
    std::string url;                  // http or https only
    std::vector<std::string> headers; // "Name: value" lines; empty lines are skipped
    std::string_view body;            // sent when sendBody, whatever the method
    bool sendBody = false;
    bool headOnly = false;            // a HEAD request: no answer body is read
    std::string userAgent;            // none when empty
    Proxy proxy = Proxy::Direct;
    long connectTimeoutMs = 0;        // 0: libcurl's default
    long idleTimeoutMs = 0;           // no byte moving for this long ends the exchange; 0: no limit
    bool http11 = false;              // HTTP/1.1 only
    int abortFd = -1;                 // the exchange ends at once while this descriptor polls readable
    // Gets the answer body in pieces; returning false ends the exchange.
    std::function<bool(const char* data, std::size_t size)> onBody;
    // The body of an answer whose status is outside 200 to 299 is read and dropped, never handed on.
    bool successBodiesOnly = false;
};

enum class Stage {
    NotSent,       // refused here, or the host could not be resolved, reached or trusted
    SentNoAnswer,  // the request went out but no answer came
    Answered,      // a status line arrived (the body may still have failed)
};

struct Outcome {
    Stage stage = Stage::NotSent;
    bool complete = false;   // the whole exchange succeeded at the transport level
    bool aborted = false;    // ended by abortFd
    bool refused = false;    // refused before any traffic (bad URL or header)
    long status = 0;         // the HTTP status, 0 without an answer
    long long contentLength = -1;  // the answer's Content-Length, -1 when it had none
    int curlCode = 0;
    std::string error;       // why it failed, for the log
};

// Each exchange opens and closes its own connection, unless a KeptConnections scope is open on its
// thread: then the thread's exchanges to a server share a kept-alive connection (a new one when the
// server has closed it), and the scope's end closes them. For a run of requests to one server, as a
// session would; outside it no connection is left open to hold a server's worker.
Outcome Perform(const Call& call);

class KeptConnections {
public:
    KeptConnections();
    ~KeptConnections();
    KeptConnections(const KeptConnections&) = delete;
    KeptConnections& operator=(const KeptConnections&) = delete;
};

// The host of a URL and its scheme, both in lower case. False for a URL that cannot be parsed.
bool SplitUrl(const std::string& url, std::string& scheme, std::string& host, int& port, std::string& path,
              std::string& query);

// "localhost", a name under ".localhost", any 127.0.0.0/8 address and ::1.
bool IsLoopbackHost(std::string_view host);

// RFC 3986 percent-encoding: everything but ALPHA, DIGIT, "-", ".", "_", "~" becomes %XX.
std::string PercentEncode(std::string_view text);

// Whether the user's environment names a proxy at all.
bool UserProxyConfigured();

}  // namespace http
