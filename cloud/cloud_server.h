// Where the cloud server is and which URLs the program may talk to.
//
// The server is one text "[scheme://]host[:port]", https when no scheme is given. It comes from the
// environment variable PYR_CLOUD_SERVER when that is set (tests and the run script use it), else from the
// setting "CloudServer" under "SOFTWARE\PYR.". Plain http is accepted only for a loopback host, or for
// any host when the DWORD setting "CloudServerAllowHttp" under the same key is 1.
#pragma once

#include <string>

inline constexpr const char* kCloudSettingsKey = "SOFTWARE\\PYR.";
inline constexpr const char* kCloudServerValue = "CloudServer";
inline constexpr const char* kCloudAllowHttpValue = "CloudServerAllowHttp";
inline constexpr const char* kCloudServerEnv = "PYR_CLOUD_SERVER";

struct CloudServerEndpoint {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case; an IPv6 address without brackets
    int port = 0;

    // "scheme://host:port", the base that paths are appended to.
    std::string BaseUrl() const;
};

// Reads "[scheme://]host[:port]" (no path, user or query). False, with the reason, for anything else.
bool ParseCloudServer(const std::string& text, CloudServerEndpoint& out, std::string* error = nullptr);

// The configured server text; empty when none is configured.
std::string CloudServerHost();

// Whether a request to this URL may be made: http or https, and http only as the header says.
bool IsUrlAllowed(const std::string& url, std::string* error = nullptr);

// The base URL for a server text (as CloudServerHost gives), checked by IsUrlAllowed; empty when it
// cannot be used.
std::string CloudServerBaseUrl(const std::string& serverText, std::string* error = nullptr);
