// pyr-trust-update-key PUBLIC_KEY_FILE: makes the key of a minisign public key file the one that
// Dravik trusts for update packages (the setting "UpdatePublicKey" under "SOFTWARE\PYR."). The run
// command uses it for the key it signs the local server's packages with.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cloud/package_signature.h"
#include "platform/win/settings.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pyr-trust-update-key PUBLIC_KEY_FILE\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    std::ostringstream text;
    text << in.rdbuf();
    // Only the key line is stored, and only a key that reads.
    std::string line;
    std::istringstream lines(text.str());
    std::string key;
    while (std::getline(lines, line))
        if (!ParseTrustedKeys(line).empty() && line.find(' ') == std::string::npos) key = line;
    if (key.empty()) {
        std::fprintf(stderr, "pyr-trust-update-key: %s holds no minisign public key\n", argv[1]);
        return 1;
    }
    if (WriteSettingString(kUpdateKeySettingsKey, kUpdatePublicKeyValue, key) != ERROR_SUCCESS) {
        std::fprintf(stderr, "pyr-trust-update-key: the setting cannot be written (%s)\n", SettingsFilePath().c_str());
        return 1;
    }
    return 0;
}
