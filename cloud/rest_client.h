// The cloud server's REST calls, the two multipart uploads, file downloads with progress and the
// update check. The object keeps no state; every call opens and closes its own connection (inside an
// http::KeptConnections scope its thread's calls share one) and blocks its thread until the exchange
// ends or the thread's stop event is set.
//
// `host` is the server text as CloudServerHost gives it ("[scheme://]host[:port]", https by default).
// `urlPath` starts with "/" and may carry a query whose values the caller has percent-encoded
// (EncodeFormValue). Answers go into the caller's buffer, at most answerSize - 1 bytes followed by a
// zero byte; only a whole 2xx answer of at least one byte is copied, anything else counts as failure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cloud/update_check_result.h"
#include "device_io/device_tables.h"

// Progress of DownloadFile: total and done are byte counts; a call with total 0 reports a failure.
using DownloadProgressFn = void (*)(double total, double done, void* user);

inline constexpr std::size_t kUploadImageLimit = 260000;
inline constexpr std::size_t kUploadProfileLimit = 520000;
inline constexpr std::size_t kUpdateAnswerSize = 102400;
inline constexpr const char* kUpdateApiPath = "/api/updates";

// A form or query value percent-encoded (RFC 3986 unreserved characters stay as they are).
std::string EncodeFormValue(std::string_view value);

class CRestClient {
public:
    // POSTs the file as the multipart part "image" and returns the "path" member of the answer; empty
    // on any failure, for a path without a folder part and for a file above kUploadImageLimit.
    std::string UploadImage(const std::string& filePath, const std::string& host, const std::string& token,
                            const std::string& urlPath) const;
    // The same request for an image read beforehand by ReadUploadImage, sent under fileName.
    std::string UploadImageBytes(const std::string& fileName, const std::string& bytes, const std::string& host,
                                 const std::string& token, const std::string& urlPath) const;
    // The file name and bytes UploadImage sends for the path; false for a path without a folder part
    // and a file that cannot be read or exceeds kUploadImageLimit.
    static bool ReadUploadImage(const std::string& filePath, std::string& fileName, std::string& bytes);
    // POSTs the file as the multipart part "profile". Returns the answer bytes copied, 0 when the
    // exchange failed, -1 when the file cannot be read (or exceeds kUploadProfileLimit) or no
    // connection could be made.
    int UploadProfile(const std::string& filePath, const std::string& host, const std::string& token,
                      const std::string& urlPath, char* answer, std::size_t answerSize) const;
    // The same request for a file's bytes held in memory, sent under fileName.
    int UploadProfileBytes(const std::string& fileName, const std::string& bytes, const std::string& host,
                           const std::string& token, const std::string& urlPath, char* answer,
                           std::size_t answerSize) const;

    // The REST calls: answer bytes copied, 0 on any failure.
    int Put(const std::string& token, const std::string& host, const std::string& urlPath, char* answer,
            std::size_t answerSize) const;
    int Get(const std::string& host, const std::string& token, const std::string& body, char* answer,
            std::size_t answerSize, const std::string& urlPath, const std::string& verb) const;
    int PostForm(const std::string& token, const std::string& host, const std::string& body,
                 const std::string& urlPath, char* answer, std::size_t answerSize) const;
    int Delete(const std::string& token, const std::string& host, const std::string& body,
               const std::string& urlPath, char* answer, std::size_t answerSize) const;
    // The HTTP status of this thread's last REST call or download (0 when no answer came), and the
    // "message" of a REST call's answer when that status was outside 200 to 299.
    static int LastStatus();
    static std::string LastRefusal();

    // Saves the file at url (its query is not sent) to targetPath, calling progress after every block
    // of 1024 bytes. The file appears only once it is complete; on failure progress gets total 0 and
    // an existing file of that name is left as it was.
    void DownloadFile(const std::string& url, const std::string& targetPath, DownloadProgressFn progress,
                      void* user) const;

    // "brand_class_chip_product_variant"; "NULL" when the row's version is 0.
    static std::string BuildAppKey(DeviceModelInfo row);
    // Asks the configured server whether a version newer than `version` exists for the app key.
    // hexVersion non-zero: the product's versions are hexadecimal numbers.
    CUpdateCheckResult CheckUpdate(const std::string& appKey, int version, int hexVersion) const;
    // The same against the server text given (CheckUpdate uses CloudServerHost()).
    CUpdateCheckResult CheckUpdateAt(const std::string& host, const std::string& appKey, int version,
                                     int hexVersion) const;
    // The installed version of Dravik: the dots of "DisplayVersion" removed, read as a decimal number
    // ("1.2.7" gives 127); 0 when it cannot be read.
    static int ReadInstalledVersion();
};

// Where ReadInstalledVersion looks first; without that value it takes the version this build carries.
inline constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PYR.";
inline constexpr const char* kDisplayVersionValue = "DisplayVersion";
