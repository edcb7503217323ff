// pyr-trust-update-key [--remove] PUBLIC_KEY_FILE: adds the key of a minisign public key file to the keys
// Dravik trusts for update packages (the setting "UpdatePublicKey" under "SOFTWARE\PYR."), or takes it
// out again. The run command trusts the key it signs the local server's packages with for the run alone:
// the keys the user trusts already stay as they are.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cloud/package_signature.h"
#include "platform/win/settings.h"

namespace {

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find_first_of(" \t\r\n,;", i);
        if (end == std::string::npos) end = text.size();
        if (end > i) words.push_back(text.substr(i, end - i));
        i = end + 1;
    }
    return words;
}

}  // namespace

int main(int argc, char** argv) {
    const bool remove = argc == 3 && std::strcmp(argv[1], "--remove") == 0;
    if (argc != 2 && !remove) {
        std::fprintf(stderr, "usage: pyr-trust-update-key [--remove] PUBLIC_KEY_FILE\n");
        return 2;
    }
    const char* file = argv[argc - 1];
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    // Only the key line counts, and only a key that reads.
    std::string line;
    std::istringstream lines(text.str());
    std::string key;
    while (std::getline(lines, line))
        if (!ParseTrustedKeys(line).empty() && line.find(' ') == std::string::npos) key = line;
    if (key.empty()) {
        std::fprintf(stderr, "pyr-trust-update-key: %s holds no minisign public key\n", file);
        return 1;
    }
    std::string stored;
    if (ReadSettingString(kUpdateKeySettingsKey, kUpdatePublicKeyValue, &stored) != ERROR_SUCCESS) stored.clear();
    std::string kept;
    for (const std::string& word : Words(stored)) {
        if (word == key) continue;
        if (!kept.empty()) kept += ' ';
        kept += word;
    }
    if (!remove) kept = kept.empty() ? key : kept + ' ' + key;
    DWORD result = kept.empty() ? DeleteSettingValue(kUpdateKeySettingsKey, kUpdatePublicKeyValue)
                                : WriteSettingString(kUpdateKeySettingsKey, kUpdatePublicKeyValue, kept);
    if (result != ERROR_SUCCESS && !(remove && kept.empty())) {
        std::fprintf(stderr, "pyr-trust-update-key: the setting cannot be written (%s)\n", SettingsFilePath().c_str());
        return 1;
    }
    return 0;
}
