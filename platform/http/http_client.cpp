/*
 * Carries out an HTTP exchange with libcurl and reports how far it got, with helpers for URLs,
 * hosts and proxies beside it. Perform checks the request text, takes curl handles, sets the
 * options and drives the transfer until it ends or the abort descriptor becomes readable. libcurl
 * calls OnWrite and OnProgress from inside that loop; they share a Context with it, whose stopped
 * flag tells a requested stop from a failure. Handles are kept per thread, and a KeptConnections
 * scope lets connections outlast one exchange on its thread.
 */
#include "platform/http/http_client.h"

#include <curl/curl.h>
#include <poll.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace http {

namespace {

void GlobalInit() {
    // Threads arriving together wait here until the one initialization has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool Readable(int fd) {
    if (fd < 0) return false;
    // The zero timeout makes this a check without waiting. Nothing is read from the descriptor, so
    // a stop signal stays visible to later checks. A negative descriptor means there is no way to
    // stop the call.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

bool HasLineBreak(std::string_view s) {
    // The length 3 is needed to get the NUL into the set; without it the view would end before
    // that character. A NUL matters because the text is later passed on as a C string, which would
    // be cut there.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

struct Context {
    const Call* call;
    CURL* easy = nullptr;
    bool stopped = false;
};

std::size_t OnWrite(char* data, std::size_t size, std::size_t count, void* user) {
    auto* ctx = static_cast<Context*>(user);
    // libcurl fails the transfer when the returned count differs from n, so returning 0 for a
    // non-empty chunk ends it.
    std::size_t n = size * count;
    if (Readable(ctx->call->abortFd)) {
        ctx->stopped = true;
        return 0;
    }
    if (n == 0 || !ctx->call->onBody) return n;
    if (ctx->call->successBodiesOnly) {
        long status = 0;
        curl_easy_getinfo(ctx->easy, CURLINFO_RESPONSE_CODE, &status);
        // The body of another status is read and dropped rather than refused, so the exchange
        // still completes and the caller gets its status.
        if (status < 200 || status > 299) return n;
    }
    // A false from onBody ends the transfer as a write error: the outcome is incomplete, but not
    // marked as aborted.
    return ctx->call->onBody(data, n) ? n : 0;
}

// Called by libcurl about once a second while idle and more often while data moves.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* ctx = static_cast<Context*>(user);
    if (Readable(ctx->call->abortFd)) {
        ctx->stopped = true;
        return 1;
    }
    return 0;
}

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// A thread keeps one easy and one multi handle for its exchanges: a new multi handle costs a socket
// pair and libcurl's set-up, a good part of a loopback exchange's time. The multi handle also holds
// the connections kept alive inside a KeptConnections scope.
struct KeptHandles {
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<CURL, EasyDeleter> easy;  // destroyed first
};
KeptHandles& ThreadHandles() {
    thread_local KeptHandles kept;
    return kept;
}
// Counts nested KeptConnections scopes. Being per thread, like t_inUse, it needs no lock.
thread_local int t_keepDepth = 0;
thread_local bool t_inUse = false;

// A call made from inside another's callback gets handles of its own, since libcurl refuses to drive
// a multi handle from within its own callback.
class HandlesForCall {
public:
    HandlesForCall() {
        if (t_inUse) {
            ownMulti_.reset(curl_multi_init());
            ownEasy_.reset(curl_easy_init());
            multi_ = ownMulti_.get();
            easy_ = ownEasy_.get();
            return;
        }
        KeptHandles& kept = ThreadHandles();
        if (!kept.multi) kept.multi.reset(curl_multi_init());
        // The reset clears the options of the previous exchange, among them pointers to its
        // headers, body and Context, which are gone by now. It leaves live connections alone.
        if (!kept.easy) kept.easy.reset(curl_easy_init());
        else curl_easy_reset(kept.easy.get());
        multi_ = kept.multi.get();
        easy_ = kept.easy.get();
        t_inUse = taken_ = true;
    }
    ~HandlesForCall() {
        // A nested call did not take the thread's handles, so it must leave the flag set for the
        // outer call that still uses them.
        if (taken_) t_inUse = false;
    }
    HandlesForCall(const HandlesForCall&) = delete;
    HandlesForCall& operator=(const HandlesForCall&) = delete;
    CURLM* multi() const { return multi_; }
    CURL* easy() const { return easy_; }
    // Only the thread's own handles keep connections, and only inside a scope.
    bool keepsConnections() const { return taken_ && t_keepDepth > 0; }

private:
    // Members are destroyed in reverse order, so the easy handle is cleaned up before the multi
    // handle.
    std::unique_ptr<CURLM, MultiDeleter> ownMulti_;
    std::unique_ptr<CURL, EasyDeleter> ownEasy_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    bool taken_ = false;
};

}  // namespace

KeptConnections::KeptConnections() { ++t_keepDepth; }

KeptConnections::~KeptConnections() {
    // The multi handle closes the connections it holds; the next exchange makes a new one.
    if (--t_keepDepth == 0 && !t_inUse) ThreadHandles().multi.reset();
}

// Scheme, host and port are required, while a missing path or query comes back empty. On failure
// the output strings may already have been changed.
bool SplitUrl(const std::string& url, std::string& scheme, std::string& host, int& port, std::string& path,
              std::string& query) {
    GlobalInit();
    CURLU* u = curl_url();
    if (!u) return false;
    bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    // Copies one part out and frees libcurl's string. The code is returned so that the caller
    // decides whether a missing part is an error.
    auto part = [&](CURLUPart which, std::string& out, unsigned flags) {
        char* text = nullptr;
        CURLUcode rc = curl_url_get(u, which, &text, flags);
        out = rc == CURLUE_OK && text ? text : "";
        curl_free(text);
        return rc;
    };
    std::string portText;
    if (ok) {
        // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none, so an https URL
        // without one gives 443.
        ok = part(CURLUPART_SCHEME, scheme, 0) == CURLUE_OK && part(CURLUPART_HOST, host, 0) == CURLUE_OK &&
             part(CURLUPART_PORT, portText, CURLU_DEFAULT_PORT) == CURLUE_OK;
        part(CURLUPART_PATH, path, 0);
        part(CURLUPART_QUERY, query, 0);
    }
    curl_url_cleanup(u);
    if (!ok) return false;
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An IPv6 host comes with brackets: "[::1]" becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    port = std::atoi(portText.c_str());
    return !host.empty();
}

// Judges the text alone, without a name lookup, so a name that merely resolves to a loopback
// address gives false.
bool IsLoopbackHost(std::string_view host) {
    std::string h;
    for (char c : host) h += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (h.size() > 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    if (h == "localhost" || h == "::1") return true;
    // ".localhost" is 10 characters long, so the size test asks for a label in front of it.
    if (h.size() > 10 && h.ends_with(".localhost")) return true;
    // A dotted IPv4 address in 127.0.0.0/8.
    if (!h.starts_with("127.")) return false;
    int parts = 0;
    std::size_t i = 0;
    while (i <= h.size()) {
        std::size_t dot = h.find('.', i);
        if (dot == std::string::npos) dot = h.size();
        std::string_view p(h.data() + i, dot - i);
        if (p.empty() || p.size() > 3) return false;
        int v = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        ++parts;
        i = dot + 1;
    }
    return parts == 4;
}

std::string PercentEncode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Works byte by byte, and unsigned, so that bytes from 0x80 up give valid indexes into hex. A
    // space becomes %20 and the UTF-8 bytes C3 A9 become %C3%A9.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

bool UserProxyConfigured() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as no proxy.
        if (v && *v) return true;
    }
    return false;
}

Outcome Perform(const Call& call) {
    GlobalInit();
    Outcome out;
    // The method goes into the request line, where a space or line break would change the meaning
    // of what follows.
    if (call.method.empty() || HasLineBreak(call.method) || call.method.find(' ') != std::string::npos) {
        out.refused = true;
        out.error = "bad method";
        return out;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const std::string& line : call.headers) {
        if (line.empty()) continue;
        // A value with a line break would let its text become further headers.
        if (HasLineBreak(line) || line.find(':') == std::string::npos) {
            out.refused = true;
            out.error = "bad header";
            return out;
        }
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (!next) {
            out.refused = true;
            out.error = "out of memory";
            return out;
        }
        // The append usually returns the same list head, so ownership is released first; reset
        // alone would free the list it is about to hold. On failure the old list is untouched and
        // still owned.
        headers.release();
        headers.reset(next);
    }
    // libcurl would otherwise wait for a 100-continue before larger bodies.
    if (call.sendBody) {
        // A header name with nothing after the colon tells libcurl to leave that header out. If
        // the append fails, the exchange goes on and merely risks the wait.
        curl_slist* next = curl_slist_append(headers.get(), "Expect:");
        if (next) {
            headers.release();
            headers.reset(next);
        }
    }
    if (HasLineBreak(call.userAgent)) {
        out.refused = true;
        out.error = "bad user agent";
        return out;
    }

    HandlesForCall handles;
    if (!handles.easy() || !handles.multi()) {
        out.refused = true;
        out.error = "libcurl cannot start";
        return out;
    }
    CURL* e = handles.easy();
    CURLM* multi = handles.multi();
    Context ctx{&call, e};
    curl_easy_setopt(e, CURLOPT_URL, call.url.c_str());
    // Another scheme, such as file, fails with CURLE_UNSUPPORTED_PROTOCOL, which is reported as
    // refused at the end.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A redirect is handed to the caller as the answer, with its 3xx status.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, handles.keepsConnections() ? 0L : 1L);
    if (call.proxy == Proxy::Direct) curl_easy_setopt(e, CURLOPT_PROXY, "");
    if (!call.userAgent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, call.userAgent.c_str());
    if (headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    if (call.connectTimeoutMs > 0) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, call.connectTimeoutMs);
    if (call.idleTimeoutMs > 0) {
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // The option takes whole seconds, so the time is rounded up: 1500 ms gives 2 and 1 ms
        // gives 1. Rounding down would turn 1 ms into 0, which switches the check off.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, (call.idleTimeoutMs + 999) / 1000);
    }
    if (call.http11) curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    if (call.headOnly) {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (call.sendBody) {
        // The explicit size lets the body contain NUL bytes. libcurl does not copy the body, so
        // call.body must stay unchanged until the exchange ends.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(call.body.size()));
        // Never a null pointer: libcurl would then read the body from standard input.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, call.body.data() ? call.body.data() : "");
    }
    if (!call.headOnly && call.method != "GET") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    // Setting a body makes libcurl send POST, so GET has to be named again.
    if (!call.headOnly && call.method == "GET" && call.sendBody)
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &ctx);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &ctx);
    // libcurl calls OnProgress only while this is off.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    CURLcode result = CURLE_OK;
    // A stop that is already pending ends the call before a connection is opened.
    if (Readable(call.abortFd)) {
        ctx.stopped = true;
        result = CURLE_ABORTED_BY_CALLBACK;
    } else {
        curl_multi_add_handle(multi, e);
        // The multi interface lets the wait include the abort descriptor, so a stop ends the wait at once
        // rather than at the next progress call.
        int running = 1;
        bool done = false;
        while (!done) {
            CURLMcode mc = curl_multi_perform(multi, &running);
            if (mc != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
                    result = msg->data.result;
                    done = true;
                }
            }
            if (done || running == 0) break;
            curl_waitfd extra{};
            unsigned extraCount = 0;
            if (call.abortFd >= 0) {
                extra.fd = call.abortFd;
                extra.events = CURL_WAIT_POLLIN;
                extraCount = 1;
            }
            // Wakes for the transfer's sockets or the abort descriptor, and after a second at the
            // latest.
            curl_multi_poll(multi, extraCount ? &extra : nullptr, extraCount, 1000, nullptr);
            if (Readable(call.abortFd)) {
                ctx.stopped = true;
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
        }
        // Each way out of the loop passes here, since the easy handle must be detached before it
        // is used again or cleaned up.
        curl_multi_remove_handle(multi, e);
    }

    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    long requestSize = 0;
    curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &requestSize);
    curl_off_t length = -1;
    curl_easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    out.status = status;
    out.contentLength = status > 0 ? static_cast<long long>(length) : -1;
    // A status counts as an answer even if the body broke off later, so Answered can go with
    // complete being false. Without one, the bytes sent tell whether the server may have seen the
    // request.
    out.stage = status > 0 ? Stage::Answered : requestSize > 0 ? Stage::SentNoAnswer : Stage::NotSent;
    out.curlCode = static_cast<int>(result);
    out.aborted = ctx.stopped;
    out.complete = result == CURLE_OK && !ctx.stopped;
    if (!out.complete) out.error = ctx.stopped ? "stopped" : curl_easy_strerror(result);
    // Both codes mean that the URL itself was unusable, so they join the checks above as refusals.
    if (result == CURLE_URL_MALFORMAT || result == CURLE_UNSUPPORTED_PROTOCOL) out.refused = true;
    return out;
}

}  // namespace http
