/*
 * Keeps the cloud account and the profile cache in one ini file. Both save functions seal the
 * token before they touch the file and remove the old password entry in the same write, and
 * ReadLoginToken reverses the sealing. The text "0" stands for no value throughout, both as the
 * stored mark and as the default for a missing key.
 */
#include "cloud/login_file.h"

#include <cctype>

#include "cloud/cloud_wnd.h"
#include "platform/log/log.h"
#include "platform/win/data_protection.h"
#include "platform/win/folders.h"
#include "platform/win/settings.h"

std::string GetLoginIniPath() {
    std::string folder = GetUserDataFolder();
    return folder.empty() ? std::string() : folder + "LoginCloud.ini";
}

std::string ReadLoginValue(const char* section, const char* key, std::size_t maxChars) {
    // The extra byte holds the closing zero; the returned count leaves it out, so the resize trims
    // the buffer to the text alone.
    std::string buffer(maxChars + 1, '\0');
    DWORD n = GetPrivateProfileString(section, key, "0", buffer.data(), static_cast<DWORD>(buffer.size()),
                                      GetLoginIniPath().c_str());
    buffer.resize(n);
    return buffer;
}

namespace {

// The token value with the password of an earlier version dropped beside it.
PrivateProfileSection TokenSection(const std::string& stored) {
    return {"TOKEN", {{"0", stored}}};
}
PrivateProfileSection NoPassword() { return {"PASSWORD", {{"0", std::nullopt}}}; }

}  // namespace

bool SaveLoginAccount(const std::string& name, const std::string& token) {
    std::string sealed;
    // Sealing comes first, so a failure leaves the previously saved account in place.
    if (!ProtectText(token, &sealed)) {
        PYR_LOG_ERROR("cloud: the token cannot be protected; the account is not saved");
        return false;
    }
    return WritePrivateProfileSections(GetLoginIniPath(), {{"ID", {{"0", name}}}, NoPassword(), TokenSection(sealed)});
}

bool SaveLoginToken(const std::string& token) {
    std::string stored = "0";
    // An empty token skips the sealing and is stored as plain "0", which ReadLoginToken takes as
    // none.
    if (!token.empty() && !ProtectText(token, &stored)) {
        PYR_LOG_ERROR("cloud: the token cannot be protected; it is not saved");
        return false;
    }
    return WritePrivateProfileSections(GetLoginIniPath(), {NoPassword(), TokenSection(stored)});
}

std::string ReadLoginToken() {
    const std::string stored = ReadLoginValue("TOKEN", "0");
    if (stored.size() == 1 && std::tolower(static_cast<unsigned char>(stored[0])) == '0') return {};
    std::string token;
    // A token an earlier version wrote in clear is not sent.
    if (!UnprotectText(stored, &token)) return {};
    return token;
}

bool WriteProfileCache(const std::vector<CloudProfileEntry>& entries, const std::string& accountId) {
    // With no entries there is nothing to write, which counts as success.
    if (entries.empty()) return true;
    std::vector<PrivateProfileSection> sections;
    sections.reserve(entries.size());
    // Several keys differ from their field names, such as score under GRADE and categoryId under
    // FILE. The same accountId goes into each section.
    for (const CloudProfileEntry& e : entries)
        sections.push_back({e.id,
                            {{"GRADE", std::to_string(e.score)},
                             {"LANGUAGE", std::string("tw")},
                             {"NAME", e.name},
                             {"URL", e.path},
                             {"ORGIN", e.originalName},
                             {"INAME", accountId},
                             {"TIME", e.updatedAt},
                             {"FILE", std::to_string(e.categoryId)}}});
    return WritePrivateProfileSections(GetLoginIniPath(), sections) == TRUE;
}
