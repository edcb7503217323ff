/*
 * Turns the configured server text into a base URL and decides which URLs may be requested. The
 * text comes from the environment or the settings, is split and checked into an endpoint, and is
 * joined again with an explicit port. That result then passes the same scheme check as other URLs,
 * so a well-formed server can still be refused for using plain http. Failures return false or an
 * empty string, with a reason if the caller passed a place for it.
 */
#include "cloud/cloud_server.h"

#include <cstdlib>

#include "platform/http/http_client.h"
#include "platform/win/settings.h"

std::string CloudServerEndpoint::BaseUrl() const {
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return scheme + "://" + h + ":" + std::to_string(port);
}

// The fields of out are assigned only after the last check, so a failed call leaves the caller's
// endpoint as it was.
bool ParseCloudServer(const std::string& text, CloudServerEndpoint& out, std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return false;
    };
    if (text.empty()) return fail("no cloud server is configured");
    std::string full = text.find("://") == std::string::npos ? "https://" + text : text;
    std::string scheme, host, path, query;
    int port = 0;
    if (!http::SplitUrl(full, scheme, host, port, path, query)) return fail("the cloud server is not a host name");
    if (scheme != "http" && scheme != "https") return fail("the cloud server's scheme is neither http nor https");
    // SplitUrl has no output for a user part, so the '@' is looked for in the whole text. A lone
    // trailing "/" is accepted and dropped.
    if ((!path.empty() && path != "/") || !query.empty() || full.find('@') != std::string::npos)
        return fail("the cloud server setting holds more than scheme, host and port");
    if (port <= 0 || port > 65535) return fail("the cloud server's port is out of range");
    out.scheme = scheme;
    out.host = host;
    out.port = port;
    return true;
}

std::string CloudServerHost() {
    // A variable that is set but empty counts as unset, and the setting is read instead.
    if (const char* env = std::getenv(kCloudServerEnv); env && *env) return env;
    std::string value;
    if (ReadSettingString(kCloudSettingsKey, kCloudServerValue, &value) == ERROR_SUCCESS) return value;
    return {};
}

namespace {

bool PlainHttpAllowedEverywhere() {
    DWORD allow = 0;
    // A missing or unreadable setting, or a value other than 1, keeps plain http limited to
    // loopback.
    return ReadSettingDword(kCloudSettingsKey, kCloudAllowHttpValue, &allow) == ERROR_SUCCESS && allow == 1;
}

}  // namespace

bool IsUrlAllowed(const std::string& url, std::string* error) {
    std::string scheme, host, path, query;
    int port = 0;
    if (!http::SplitUrl(url, scheme, host, port, path, query)) {
        if (error) *error = "the URL cannot be read";
        return false;
    }
    if (scheme == "https") return true;
    if (scheme == "http" && (http::IsLoopbackHost(host) || PlainHttpAllowedEverywhere())) return true;
    if (error)
        *error = scheme == "http" ? "plain http to a host other than loopback is not allowed by the settings"
                                  : "only http and https URLs are used";
    return false;
}

std::string CloudServerBaseUrl(const std::string& serverText, std::string* error) {
    CloudServerEndpoint endpoint;
    if (!ParseCloudServer(serverText, endpoint, error)) return {};
    std::string base = endpoint.BaseUrl();
    if (!IsUrlAllowed(base + "/", error)) return {};
    return base;
}
