/*
 * Runs one HTTP request at a time for the calling thread and hands back its answer only when it is
 * whole. HttpRequest checks its arguments and the URL, takes a copy of the shared settings,
 * performs the call directly and, where that sent nothing, perhaps again through the user's proxy.
 * The settings are process-wide and guarded by a mutex, while the error, status and refusal text
 * are kept per thread, so they must be read on the thread that made the request.
 */
#include "cloud/http_request.h"

#include <curl/curl.h>
#include <json/reader.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "cloud/cloud_server.h"
#include "device_io/json_access.h"
#include "platform/http/http_client.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace {

std::mutex g_settingsMutex;
HttpClientSettings g_settings;
thread_local int t_lastError = 0;
thread_local int t_lastStatus = 0;
thread_local std::string t_lastRefusal;

std::string UpperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void PutText(char* answer, std::size_t answerSize, const char* text) {
    // answerSize must be at least 1, or the subtraction wraps round. Longer text is cut: a buffer
    // of 5 gets "NO_L" and the zero byte.
    std::size_t n = std::min(std::strlen(text), answerSize - 1);
    std::memcpy(answer, text, n);
    answer[n] = '\0';
}

}  // namespace

int HttpErrorFromCurl(int curlCode) {
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK: return 0;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return kHttpErrorNameNotResolved;
    case CURLE_COULDNT_CONNECT: return kHttpErrorCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return kHttpErrorTimeout;
    case CURLE_URL_MALFORMAT: return kHttpErrorInvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL: return kHttpErrorSchemeRefused;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return kHttpErrorSecureFailure;
    case CURLE_ABORTED_BY_CALLBACK: return kHttpErrorAborted;
    // libcurl gives this code when the write callback takes fewer bytes than it was offered.
    case CURLE_WRITE_ERROR: return kHttpErrorAnswerTooLong;
    default: return kHttpErrorConnection;
    }
}

void InitHttpSettings() {
    {
        std::lock_guard<std::mutex> lock(g_settingsMutex);
        g_settings = HttpClientSettings{};
    }
    t_lastError = 0;
    t_lastStatus = 0;
}

HttpClientSettings GetHttpSettings() {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings;
}

int GetHttpLastError() { return t_lastError; }
int GetHttpLastStatus() { return t_lastStatus; }
std::string GetHttpLastRefusal() { return t_lastRefusal; }

std::string RefusalMessage(const std::string& body) {
    Json::Value doc;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // A body such as [1] parses but is no object, so it gives "" before the member is looked up.
    if (body.empty() || !reader->parse(body.data(), body.data() + body.size(), &doc, &errors) || !doc.isObject())
        return {};
    return JsonStringOnly(doc, "message");
}

int HttpRequest(const std::string& verb, const std::string& url, const void* body, int bodyLength, char* answer,
                std::size_t answerSize) {
    if (url.empty()) {
        t_lastError = kHttpErrorPathNotFound;
        return -1;
    }
    std::string method = UpperAscii(verb);
    // A size of 0 has to stop here, since both PutText and the limit below subtract one from it.
    if ((method != "GET" && method != "POST") || !answer || answerSize == 0 || bodyLength < 0 ||
        (bodyLength > 0 && !body)) {
        t_lastError = kHttpErrorInvalidParameter;
        return -1;
    }
    t_lastStatus = 0;
    t_lastRefusal.clear();
    std::string refusal;
    if (!IsUrlAllowed(url, &refusal)) {
        // The wording of the refusal picks the error number: text containing "cannot be read"
        // gives 12005, other text 12006. Changing that wording changes the number callers see.
        t_lastError = refusal.find("cannot be read") != std::string::npos ? kHttpErrorInvalidUrl
                                                                          : kHttpErrorSchemeRefused;
        PutText(answer, answerSize, kNoLinkServer);
        return 0;
    }

    const HttpClientSettings settings = GetHttpSettings();
    http::Call call;
    call.method = method;
    call.url = url;
    call.headers = {"Content-Length: " + std::to_string(bodyLength),
                    "Content-Type: application/x-www-form-urlencoded", "", "Accept:application/prs.Brenx.v1+json"};
    call.body = std::string_view(static_cast<const char*>(body), static_cast<std::size_t>(bodyLength));
    // A POST always carries its (maybe empty) body; a GET only when it has one.
    call.sendBody = method == "POST" || bodyLength > 0;
    call.userAgent = settings.userAgent;
    call.connectTimeoutMs = settings.connectTimeoutMs;
    // One idle limit covers both directions, so the larger setting is used and neither direction
    // is cut off before its own time is up.
    call.idleTimeoutMs = std::max(settings.sendTimeoutMs, settings.receiveTimeoutMs);
    call.abortFd = GetEventFd(GetCurrentThreadStopEvent());

    // The answer is collected here and reaches the caller only when it is whole, fits and is a success.
    const std::size_t limit = answerSize - 1;
    std::string received;
    bool tooLong = false;
    call.onBody = [&](const char* data, std::size_t n) {
        // One byte stays reserved for the closing zero: with answerSize 8 the limit is 7, so 5
        // bytes held and 3 arriving are refused as a whole chunk.
        if (received.size() + n > limit) {
            tooLong = true;
            return false;
        }
        received.append(data, n);
        return true;
    };

    http::Outcome out = http::Perform(call);
    // Once directly, then once through the user's proxy settings when there are any (never for loopback,
    // which no proxy can reach for us).
    std::string scheme, host, path, query;
    int port = 0;
    const bool loopback = http::SplitUrl(url, scheme, host, port, path, query) && http::IsLoopbackHost(host);
    // Only a request that was never sent is tried again, so a POST the server may already have
    // acted on is not repeated.
    if (out.stage == http::Stage::NotSent && !out.aborted && !out.refused && !loopback &&
        http::UserProxyConfigured()) {
        received.clear();
        call.proxy = http::Proxy::UserConfig;
        out = http::Perform(call);
    }

    t_lastStatus = static_cast<int>(out.status);
    if (out.stage == http::Stage::NotSent) {
        t_lastError = out.aborted ? kHttpErrorAborted : HttpErrorFromCurl(out.curlCode);
        PutText(answer, answerSize, kNoLinkServer);
        return 0;
    }
    // Tested before completeness, so that a transfer stopped by onBody reports 122 and not
    // whatever error the stop itself produced.
    if (tooLong) {
        t_lastError = kHttpErrorAnswerTooLong;
        return 0;
    }
    if (!out.complete) {
        t_lastError = out.aborted ? kHttpErrorAborted : HttpErrorFromCurl(out.curlCode);
        return 0;
    }
    if (out.status < 200 || out.status > 299) {
        t_lastError = kHttpErrorStatus;
        t_lastRefusal = RefusalMessage(received);
        return 0;
    }
    if (received.empty()) {
        t_lastError = kHttpErrorNoData;
        return 0;
    }
    // onBody kept the size at or below answerSize - 1, so the zero byte fits. Success leaves
    // t_lastError as it was, which is why callers reset it first.
    std::memcpy(answer, received.data(), received.size());
    answer[received.size()] = '\0';
    return static_cast<int>(received.size());
}
