/*
 * Sends the cloud requests: small calls whose answer goes into a caller's buffer, multipart
 * uploads, and file downloads with progress. The small calls pass through RestCall, which builds
 * the URL, adds the token header, runs the exchange and copies a successful answer out. The
 * uploads build their own body but share UrlFor, BaseCall and Run with it. RestCall and
 * DownloadFile leave their status in thread-local variables, so LastStatus must be asked on the
 * thread that made the call, before its next one. DownloadFile writes beside the target and
 * renames at the end.
 */
#include "cloud/rest_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <json/reader.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cloud/cloud_server.h"
#include "cloud/http_request.h"
#include "device_io/json_access.h"
#include "platform/http/http_client.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"

namespace {

// The boundary named here already starts with two dashes, and the format puts two more before each
// delimiter; that is why MultipartBody writes four. The two texts must change together.
constexpr const char* kMultipartType = "Content-Type: multipart/form-data; boundary=--boundary_trelmotest";
constexpr const char* kFormType = "Content-Type: application/x-www-form-urlencoded ;boundary=--boundary_trelmotest";
constexpr const char* kAcceptLine = "Accept:application/prs.Brenx.v1+json";
constexpr long kConnectTimeoutMs = 5000;
constexpr long kIdleTimeoutMs = 30000;
// The answers the cloud calls read are small; an upload's answer is read into this much at most.
constexpr std::size_t kUploadAnswerLimit = 102400;

// One pair for each thread, so calls on different threads do not overwrite each other's result.
// The uploads do not touch it: after an upload it still describes an earlier call.
thread_local int t_restStatus = 0;
thread_local std::string t_restRefusal;

std::vector<std::string> HeaderBlock(const char* contentType, const std::string& token) {
    return {contentType, "", kAcceptLine, "", "Authorization:Bearer " + token};
}

// The server's base and the caller's path. The path must start with "/" and hold no space or control
// character, so it cannot change what is requested beyond its own path and query.
std::string UrlFor(const std::string& host, const std::string& urlPath) {
    // An empty result means refused; the callers stop on it before anything is sent.
    if (urlPath.empty() || urlPath[0] != '/') return {};
    for (unsigned char c : urlPath)
        if (c <= ' ' || c == 0x7F) return {};
    std::string base = CloudServerBaseUrl(host);
    return base.empty() ? std::string() : base + urlPath;
}

struct Exchange {
    http::Outcome out;
    std::string bytes;
    bool tooLong = false;
    bool Succeeded() const {
        // An empty body does not count as a success, so a bare 204 gives the caller the same
        // result as a failure.
        return out.complete && !tooLong && out.status >= 200 && out.status <= 299 && !bytes.empty();
    }
};

http::Call BaseCall(const std::string& method, const std::string& url) {
    http::Call call;
    call.method = method;
    call.url = url;
    call.connectTimeoutMs = kConnectTimeoutMs;
    call.idleTimeoutMs = kIdleTimeoutMs;
    // Ties the call to the stop event of the thread that builds it, so the call must be built on
    // the same thread that performs it.
    call.abortFd = GetEventFd(GetCurrentThreadStopEvent());
    call.successBodiesOnly = true;
    return call;
}

// Collects at most limit bytes. A chunk that would pass the limit is dropped whole and the
// transfer refused: with a limit of 1023 and 1000 bytes held, a chunk of 24 sets tooLong and the
// 1000 stay.
Exchange Run(http::Call& call, std::size_t limit) {
    Exchange ex;
    call.onBody = [&](const char* data, std::size_t n) {
        if (ex.bytes.size() + n > limit) {
            ex.tooLong = true;
            return false;
        }
        ex.bytes.append(data, n);
        return true;
    };
    ex.out = http::Perform(call);
    // The handler refers to the local ex, which ends with this function, so it must not stay in
    // the caller's call object.
    call.onBody = nullptr;
    return ex;
}

// Relies on ex having been collected with a limit of answerSize - 1, which leaves room for the
// final zero; the copy itself checks no size. On failure it returns 0 and leaves the buffer
// untouched, so callers must go by the returned length.
int CopyAnswer(const Exchange& ex, char* answer, std::size_t answerSize) {
    if (!ex.Succeeded() || !answer || answerSize == 0) return 0;
    std::memcpy(answer, ex.bytes.data(), ex.bytes.size());
    answer[ex.bytes.size()] = '\0';
    return static_cast<int>(ex.bytes.size());
}

int RestCall(const char* method, const char* contentType, const std::string& token, const std::string& host,
             const std::string& urlPath, const std::string* body, bool withZero, char* answer,
             std::size_t answerSize) {
    // Cleared before the first return, so a call refused for its arguments does not show the
    // status of the one before it.
    t_restStatus = 0;
    t_restRefusal.clear();
    if (!answer || answerSize == 0) return 0;
    std::string url = UrlFor(host, urlPath);
    if (url.empty()) return 0;
    http::Call call = BaseCall(method, url);
    // A refusal's body is read for its message; only a success reaches the answer.
    call.successBodiesOnly = false;
    call.headers = HeaderBlock(contentType, token);
    std::string sent;
    // A null body sends none, while an empty one is still sent as a body of length 0, as Put
    // needs.
    if (body) {
        sent = *body;
        // The zero is part of the body and counts in its length: "a=1" goes out as 4 bytes. Get
        // and Delete ask for it, PostForm and Put do not.
        if (withZero) sent.push_back('\0');
        call.body = sent;
        call.sendBody = true;
    }
    // One byte is kept back for the final zero. The same limit holds for a refusal's body, so with
    // a small buffer the message is built from the part that was kept.
    Exchange ex = Run(call, answerSize - 1);
    t_restStatus = static_cast<int>(ex.out.status);
    // A status of 0 is left out because no answer came and there is no message to read. The status
    // is stored even when the answer is too long to copy.
    if (ex.out.status != 0 && (ex.out.status < 200 || ex.out.status > 299)) t_restRefusal = RefusalMessage(ex.bytes);
    return CopyAnswer(ex, answer, answerSize);
}

// The size is measured and held against limit before memory is taken. A file that yields fewer
// bytes than measured fails, and out may then already be resized, so it counts only when the
// result is true.
bool ReadWholeFile(const std::string& path, std::size_t limit, std::string& out) {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return false;
    long size = std::ftell(f.get());
    if (size < 0 || static_cast<unsigned long>(size) > limit) return false;
    std::rewind(f.get());
    out.resize(static_cast<std::size_t>(size));
    return size == 0 || std::fread(out.data(), 1, out.size(), f.get()) == out.size();
}

// A quote or line break in the name would end the parameter or the header line: they are written
// percent-encoded, as browsers do.
std::string QuotedFileName(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

// The file's bytes go in as they are, and the length is that of the whole string, so zeros inside
// the file do no harm. The caller checks the size of the result, since the headers come on top of
// the file.
std::string MultipartBody(const char* part, const std::string& fileName, const char* type, const std::string& file) {
    std::string body = "----boundary_trelmotest\r\n";
    body += "Content-Disposition: form-data; name=\"";
    body += part;
    body += "\"; filename=\"" + QuotedFileName(fileName) + "\"\r\n";
    body += "Content-Type:";
    body += type;
    body += "\r\n\r\n";
    body += file;
    body += "\r\n----boundary_trelmotest--\r\n";
    // A zero byte follows the closing delimiter and is sent and counted as part of the body.
    body.push_back('\0');
    return body;
}

// The text after the last folder separator; npos-based false when there is none.
bool SplitFileName(const std::string& path, std::string& name) {
    std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return false;
    name = path.substr(cut + 1);
    return true;
}

}  // namespace

std::string EncodeFormValue(std::string_view value) { return http::PercentEncode(value); }

int CRestClient::LastStatus() { return t_restStatus; }
std::string CRestClient::LastRefusal() { return t_restRefusal; }

bool CRestClient::ReadUploadImage(const std::string& filePath, std::string& fileName, std::string& bytes) {
    // A path without a folder separator is refused here before the file is opened, unlike in
    // UploadProfile. When only the reading fails, fileName has already been set.
    return SplitFileName(filePath, fileName) && ReadWholeFile(filePath, kUploadImageLimit, bytes);
}

std::string CRestClient::UploadImage(const std::string& filePath, const std::string& host,
                                     const std::string& token, const std::string& urlPath) const {
    std::string name, file;
    if (!ReadUploadImage(filePath, name, file)) return {};
    return UploadImageBytes(name, file, host, token, urlPath);
}

std::string CRestClient::UploadImageBytes(const std::string& fileName, const std::string& bytes,
                                          const std::string& host, const std::string& token,
                                          const std::string& urlPath) const {
    std::string url = UrlFor(host, urlPath);
    if (url.empty()) return {};
    std::string body = MultipartBody("image", fileName, "image/png", bytes);
    // The limit holds for the whole body, not just the image: a file of exactly the limit passes
    // ReadUploadImage and is refused here because of the added headers.
    if (body.size() > kUploadImageLimit) return {};
    http::Call call = BaseCall("POST", url);
    call.headers = HeaderBlock(kMultipartType, token);
    call.http11 = true;
    call.body = body;
    call.sendBody = true;
    Exchange ex = Run(call, kUploadAnswerLimit);
    // Refusal, broken transfer and unreadable JSON all come back as an empty string; the caller
    // cannot tell them apart.
    if (!ex.Succeeded()) return {};
    Json::Value doc;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    if (!reader->parse(ex.bytes.data(), ex.bytes.data() + ex.bytes.size(), &doc, &errors)) return {};
    return JsonString(doc, "path");
}

int CRestClient::UploadProfile(const std::string& filePath, const std::string& host, const std::string& token,
                               const std::string& urlPath, char* answer, std::size_t answerSize) const {
    std::string name;
    // A bare file name has no separator to split at and is sent as it stands.
    if (!SplitFileName(filePath, name)) name = filePath;
    std::string file;
    if (!ReadWholeFile(filePath, kUploadProfileLimit, file)) return -1;
    return UploadProfileBytes(name, file, host, token, urlPath, answer, answerSize);
}

// Returns -1 when nothing was sent, 0 when the request went out but gave no usable answer, and
// otherwise the answer's length. Only -1 tells the caller that the server cannot have seen the
// profile.
int CRestClient::UploadProfileBytes(const std::string& fileName, const std::string& bytes, const std::string& host,
                                    const std::string& token, const std::string& urlPath, char* answer,
                                    std::size_t answerSize) const {
    std::string url = UrlFor(host, urlPath);
    if (url.empty() || !answer || answerSize == 0) return -1;
    std::string body = MultipartBody("profile", fileName, "application/octet-stream", bytes);
    if (body.size() > kUploadProfileLimit) return -1;
    http::Call call = BaseCall("POST", url);
    call.headers = HeaderBlock(kMultipartType, token);
    call.userAgent = "trelmo post test/1.0";
    call.http11 = true;
    call.body = body;
    call.sendBody = true;
    Exchange ex = Run(call, answerSize - 1);
    // A call that was stopped is not reported as unsent; it goes on to CopyAnswer like the others.
    if (ex.out.stage == http::Stage::NotSent && !ex.out.aborted) return -1;
    return CopyAnswer(ex, answer, answerSize);
}

// Takes the token before the host, as PostForm and Delete do, while Get and the uploads take the
// host first. All are strings, so a swapped pair compiles.
int CRestClient::Put(const std::string& token, const std::string& host, const std::string& urlPath, char* answer,
                     std::size_t answerSize) const {
    // No body, but a Content-Length of 0, so the server does not wait for one.
    const std::string none;
    return RestCall("PUT", kMultipartType, token, host, urlPath, &none, false, answer, answerSize);
}

// The method is whatever verb says, and the body is sent with it, also for a GET.
int CRestClient::Get(const std::string& host, const std::string& token, const std::string& body, char* answer,
                     std::size_t answerSize, const std::string& urlPath, const std::string& verb) const {
    return RestCall(verb.c_str(), kMultipartType, token, host, urlPath, &body, true, answer, answerSize);
}

int CRestClient::PostForm(const std::string& token, const std::string& host, const std::string& body,
                          const std::string& urlPath, char* answer, std::size_t answerSize) const {
    return RestCall("POST", kFormType, token, host, urlPath, &body, false, answer, answerSize);
}

int CRestClient::Delete(const std::string& token, const std::string& host, const std::string& body,
                        const std::string& urlPath, char* answer, std::size_t answerSize) const {
    return RestCall("DELETE", kFormType, token, host, urlPath, &body, true, answer, answerSize);
}

// Runs to the end on the calling thread and tells its result only through progress: a total of 0
// means failure, and done equal to a total above 0 means the file is in place. With no progress
// function the caller has just LastStatus and the target to go by.
void CRestClient::DownloadFile(const std::string& url, const std::string& targetPath, DownloadProgressFn progress,
                               void* user) const {
    auto report = [&](double total, double done) {
        if (progress) progress(total, done, user);
    };
    t_restStatus = 0;
    t_restRefusal.clear();
    // Query and fragment are cut before the address is checked, and both requests use the cut
    // form, so what was allowed is what is fetched.
    std::string plain = url.substr(0, url.find_first_of("?#"));
    if (plain.empty() || targetPath.empty() || !IsUrlAllowed(plain)) {
        report(0, 0);
        return;
    }
    http::Call head = BaseCall("HEAD", plain);
    head.headOnly = true;
    head.http11 = true;
    http::Outcome h = http::Perform(head);
    t_restStatus = static_cast<int>(h.status);
    // The length is needed up front, for the progress and to tell a complete file from a broken
    // one, so an answer without a positive length ends the download.
    if (!h.complete || h.status < 200 || h.status > 299 || h.contentLength <= 0) {
        report(0, 0);
        return;
    }
    const long long total = h.contentLength;

    // The bytes go to a file beside the target that replaces it only when complete.
    const std::string partPath = targetPath + ".part";
    // A part file left by an earlier try is emptied, so downloads start from the first byte and do
    // not resume.
    int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        report(0, 0);
        return;
    }
    long long done = 0;
    long long blocks = 0;
    bool writeFailed = false;
    http::Call get = BaseCall("GET", plain);
    get.http11 = true;
    get.onBody = [&](const char* data, std::size_t n) {
        while (n > 0 && done < total) {
            // Writes at most 1024 bytes at a time and not past the announced length: a chunk of
            // 2500 with 2500 still to come is written as 1024, 1024 and 452. The progress is
            // reported at the same steps.
            std::size_t block = static_cast<std::size_t>(std::min<long long>({1024, static_cast<long long>(n), total - done}));
            // A short write counts as failed too; going on would leave a gap between done and what
            // is on disk.
            if (::write(fd, data, block) != static_cast<ssize_t>(block)) {
                writeFailed = true;
                return false;
            }
            data += block;
            n -= block;
            done += static_cast<long long>(block);
            // The last block is reported once the file is in place.
            if (done < total) report(static_cast<double>(total), static_cast<double>(done));
            // After every fifth block, about 5 KiB, the thread pauses briefly and looks for a stop
            // request, which ends the transfer.
            if (++blocks % 5 == 0 && SleepOrStop(1)) return false;
        }
        // Anything past the announced length is not read; a body that ends there leaves the connection
        // open for the next call.
        return n == 0;
    };
    http::Outcome g = http::Perform(get);
    // The GET's status replaces the HEAD's only when an answer came; otherwise LastStatus still
    // shows the HEAD's.
    if (g.status != 0) t_restStatus = static_cast<int>(g.status);
    // Some file systems report a failed write only on close, so its result counts towards success.
    bool closed = ::close(fd) == 0;
    // Completeness is judged by the byte count and not by the transfer's own flag, because the
    // handler ends the transfer itself when the server sends more than it announced.
    bool ok = !writeFailed && closed && done == total && g.status >= 200 && g.status <= 299 && !g.aborted;
    // Both names are in the same folder, so the rename replaces the target in one step: a reader
    // finds the old file or the whole new one.
    if (ok && std::rename(partPath.c_str(), targetPath.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(partPath.c_str());
        // The total of 0 marks the failure, while done still tells how many bytes had arrived.
        report(0, static_cast<double>(done));
        return;
    }
    report(static_cast<double>(total), static_cast<double>(done));
}
