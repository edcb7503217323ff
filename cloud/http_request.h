// The one-shot form request with which the update check and the account operations reach the cloud
// server. The answer goes into the caller's buffer, never beyond its size; an unreachable server leaves
// the text "NO_LINK_SERVER" there.
#pragma once

#include <cstddef>
#include <string>

inline constexpr const char* kNoLinkServer = "NO_LINK_SERVER";

// Error numbers GetHttpLastError gives besides the system ones.
inline constexpr int kHttpErrorPathNotFound = 3;        // empty URL
inline constexpr int kHttpErrorInvalidParameter = 87;   // verb other than GET or POST, no buffer
inline constexpr int kHttpErrorAnswerTooLong = 122;     // the answer does not fit the buffer
inline constexpr int kHttpErrorNoData = 232;            // the server answered with no bytes
inline constexpr int kHttpErrorAborted = 995;           // the thread's stop event ended the request
inline constexpr int kHttpErrorTimeout = 12002;
inline constexpr int kHttpErrorInvalidUrl = 12005;
inline constexpr int kHttpErrorSchemeRefused = 12006;   // not https, and plain http is not allowed here
inline constexpr int kHttpErrorNameNotResolved = 12007;
inline constexpr int kHttpErrorCannotConnect = 12029;
inline constexpr int kHttpErrorConnection = 12030;
inline constexpr int kHttpErrorStatus = 12152;          // an answer with a status outside 200 to 299
inline constexpr int kHttpErrorSecureFailure = 12175;   // the server's certificate did not verify

struct HttpClientSettings {
    std::string userAgent = "WinHTTP Client/1.0";
    int resolveTimeoutMs = 0;  // no limit of its own; name resolution counts toward the connect time-out
    int connectTimeoutMs = 60000;
    int sendTimeoutMs = 30000;
    int receiveTimeoutMs = 30000;
};

// Resets the process-wide settings and the calling thread's last error. Each caller calls it right
// before HttpRequest.
void InitHttpSettings();
HttpClientSettings GetHttpSettings();

// Sends verb ("GET" or "POST", any letter case) to url with bodyLength bytes of body and the fixed form
// header block. Returns the number of answer bytes copied into answer (followed by a zero byte, so at
// most answerSize - 1), or -1 when the request cannot be started at all (see GetHttpLastError).
//
// Only a complete answer with a 2xx status and at least one byte counts: anything else returns 0.
// When nothing could be sent (host unknown, unreachable or not trusted, or a URL this program does not
// use) the buffer holds "NO_LINK_SERVER"; otherwise it is left as it was.
//
// The calling thread's stop event (GetCurrentThreadStopEvent) ends the request at once.
int HttpRequest(const std::string& verb, const std::string& url, const void* body, int bodyLength, char* answer,
                std::size_t answerSize);

// The last failure of this thread's HttpRequest (0 after InitHttpSettings), and the HTTP status of its
// last answer (0 without one).
int GetHttpLastError();
int GetHttpLastStatus();
// The "message" of this thread's last answer with a status outside 200 to 299, when it was JSON
// that had one; "" otherwise.
std::string GetHttpLastRefusal();
// The "message" member of a JSON answer body ("" when there is none).
std::string RefusalMessage(const std::string& body);

// The error number for a libcurl result, shared with the REST client.
int HttpErrorFromCurl(int curlCode);
