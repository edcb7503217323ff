// The answer of one update check.
#pragma once

#include <cstdint>
#include <string>

class CUpdateCheckResult {
public:
    // 1: the server offers a newer version; 7: up to date; 0: no verdict. The settings window keeps
    // its row states 2 to 6 and 8 here as well. Only 1 is an offer.
    std::int32_t status = 0;
    // The answer's "device_id": 1 for an application package, anything else a firmware package.
    std::int32_t deviceId = 0;
    // The package name; after a request that received nothing, the transport's text ("NO_LINK_SERVER"
    // when the server could not be reached, else empty).
    std::string name;
    std::string currentVersionText;  // "V%04x" for hexadecimal products, "V%d" for the others
    std::string versionName;         // the answer's "version_name"
    std::string serverVersionText;   // "V" + "version" for hexadecimal products, else versionName
    std::string path;                // the download URL of the package
    std::string localFile;           // where the settings window keeps the download
    // What a package for this record must be signed for: the product asked about, the versions
    // compared (in the base the product writes them in).
    std::string appKey;
    std::uint32_t offeredVersion = 0;    // the answer's "version"
    std::uint32_t installedVersion = 0;  // the version sent with the check
    bool hexVersions = false;

    bool IsUpdateAvailable() const { return status == 1; }
    bool IsUpToDate() const { return status == 7; }
    // The name is "NO_LINK_SERVER", in any letter case.
    bool IsServerUnreachable() const;
};
