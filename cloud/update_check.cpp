/*
 * Asks the update server about one product and turns its JSON answer into a verdict. BuildAppKey
 * names the product; CheckUpdate adds the configured host and hands over to CheckUpdateAt, which
 * posts the key with the installed version and compares that version with the one offered.
 * Failures are returned as a result with status 0, not thrown, and the name then holds any
 * transport text. ReadInstalledVersion gives the program's own version as a plain integer.
 */
#include <json/reader.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "cloud/cloud_server.h"
#include "cloud/http_request.h"
#include "cloud/rest_client.h"
#include "device_io/json_access.h"
#include "platform/win/settings.h"

#ifndef PYR_PROGRAM_VERSION
#define PYR_PROGRAM_VERSION ""
#endif

namespace {

// Folds only a to z, so the result doesn't depend on the locale.
bool SameAsciiNoCase(const std::string& a, const char* b) {
    std::size_t n = std::char_traits<char>::length(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The leading digits of text in the base, as an unsigned 32-bit number (larger values stay at the top).
std::uint32_t LeadingNumber(const std::string& text, int base) {
    std::uint64_t v = 0;
    for (char c : text) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        // Clamping at each digit keeps the next multiplication within 64 bits, however long the
        // text is.
        if (v > 0xFFFFFFFFull) v = 0xFFFFFFFFull;
    }
    return static_cast<std::uint32_t>(v);
}

// The format must take exactly one long long argument. A "V" and a signed 64-bit decimal need at
// most 21 characters, so the buffer is large enough.
std::string Format(const char* fmt, long long value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, value);
    return buf;
}

}  // namespace

bool CUpdateCheckResult::IsServerUnreachable() const { return SameAsciiNoCase(name, kNoLinkServer); }

std::string CRestClient::BuildAppKey(DeviceModelInfo row) {
    // Version 0 yields the fixed key "NULL" instead of a product key.
    if (row.currentVersion == 0) return "NULL";
    return row.brand + "_" + std::to_string(row.deviceClass) + "_" + row.chip + "_" + row.productCode + "_" +
           std::to_string(row.variant);
}

CUpdateCheckResult CRestClient::CheckUpdate(const std::string& appKey, int version, int hexVersion) const {
    return CheckUpdateAt(CloudServerHost(), appKey, version, hexVersion);
}

CUpdateCheckResult CRestClient::CheckUpdateAt(const std::string& host, const std::string& appKey, int version,
                                              int hexVersion) const {
    CUpdateCheckResult result;
    std::string base = CloudServerBaseUrl(host);
    if (base.empty()) {
        // No usable server: the same quiet failure as one that cannot be reached.
        result.name = kNoLinkServer;
        return result;
    }
    const std::string url = base + kUpdateApiPath;
    // The cast to 32 bits keeps a negative version at eight hexadecimal digits: -1 becomes
    // ffffffff, not sixteen f's.
    const std::string versionText =
        hexVersion ? Format("%llx", static_cast<std::uint32_t>(version)) : Format("%lld", version);
    // The terminating zero byte goes out as the last body byte, as the server has always received it.
    std::string body = "app_key=" + EncodeFormValue(appKey) + "&version=" + versionText;
    // Zero filled, so reading it as a string below finds an end even if the request wrote nothing.
    std::vector<char> answer(kUpdateAnswerSize, '\0');
    InitHttpSettings();
    int n = HttpRequest("POST", url, body.c_str(), static_cast<int>(body.size() + 1), answer.data(), answer.size());
    // With no answer received, the buffer holds the transport's text, which IsServerUnreachable
    // looks for in the name.
    if (n <= 0) {
        result.name = answer.data();
        return result;
    }
    Json::Value doc;
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // Exactly n bytes are parsed. Anything but an object returns here, before a field is filled,
    // so the status stays 0.
    if (!reader->parse(answer.data(), answer.data() + n, &doc, &errors) || !doc.isObject()) return result;

    result.path = JsonString(doc, "path");
    result.name = JsonString(doc, "name");
    result.versionName = JsonString(doc, "version_name");
    const std::string serverVersion = JsonString(doc, "version");
    result.serverVersionText = "V" + serverVersion;
    result.deviceId = JsonInt(doc, "device_id");
    std::uint32_t server;
    // The answer must be read in the base the version was sent in: "0103" is 259 in hexadecimal
    // but 103 in decimal.
    if (hexVersion) {
        server = LeadingNumber(serverVersion, 16);
        result.currentVersionText = Format("V%04llx", static_cast<std::uint32_t>(version));
    } else {
        server = LeadingNumber(serverVersion, 10);
        result.currentVersionText = Format("V%lld", version);
        // Decimal products show the version name, replacing the "V" text set above.
        result.serverVersionText = result.versionName;
    }
    result.status = static_cast<std::int32_t>(server) > version ? 1 : 7;
    result.appKey = appKey;
    result.offeredVersion = server;
    // The field is unsigned, so a negative version is stored as 0 instead of wrapping to a huge
    // number.
    result.installedVersion = static_cast<std::uint32_t>(std::max(version, 0));
    result.hexVersions = hexVersion != 0;
    return result;
}

// Tries the string entry, then a numeric one, then the built-in version. Dots are dropped, so
// "1.2.7" gives 127, and parts with different digit counts don't compare as versions would: "1.10"
// gives 110.
int CRestClient::ReadInstalledVersion() {
    std::string text;
    DWORD number = 0;
    if (ReadSettingString(kUninstallKey, kDisplayVersionValue, &text) != ERROR_SUCCESS) {
        if (ReadSettingDword(kUninstallKey, kDisplayVersionValue, &number) == ERROR_SUCCESS)
            text = std::to_string(number);
        else
            text = PYR_PROGRAM_VERSION;  // no installer entry: the version this program was built as
    }
    std::string digits;
    for (char c : text)
        if (c != '.') digits += c;
    // Read as a signed decimal number: leading digits only, 0 when there are none.
    std::size_t i = 0;
    while (i < digits.size() && (digits[i] == ' ' || digits[i] == '\t')) ++i;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    long long v = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
        v = v * 10 + (digits[i] - '0');
        // Stops at the largest int, so more digits can't overflow and the negated value still
        // fits.
        if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    }
    return static_cast<int>(negative ? -v : v);
}
