/*
 * Sets up one data folder's server and holds the helpers its API parts share. Register opens the
 * database, clears stale files, hands the database to the routes and decides how much body each
 * request may send. The remaining functions build and check URLs, recognise stored file names,
 * write JSON answers and read JSON files with a size limit.
 */
#include "cloudhost/cloud_host.h"

#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>

#include "cloudhost/cloud_db.h"
#include "cloudhost/guarded_server.h"
#include "cloudhost/mailbox.h"
#include "platform/win/file_io.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <unordered_set>

namespace cloudhost {

bool CloudHost::Register(GuardedServer& server) const {
    // An answer goes out as its headers and then its body: with Nagle's algorithm the body would wait
    // for the client's delayed acknowledgement of the headers on every kept-alive request.
    server.set_tcp_nodelay(true);
    RegisterUpdateApi(server, m_data, m_public);
    std::string error;
    std::shared_ptr<CloudDb> db = CloudDb::Open(m_data, error, m_statements);
    if (!db) {
        std::fprintf(stderr, "cloudhost: %s\n", error.c_str());
        return false;
    }
    // This runs before the routes that store files are registered, since a file still being
    // written, or not yet named by a row, would count as a leftover.
    RemoveLeftovers(*db);
    RegisterAccountApi(server, db, m_public);
    RegisterProfileApi(server, db, m_public);
    // A small body (a form, or the few bytes the program sends with a GET) is read as it comes; a larger
    // one only with a valid token, and never one larger than the largest upload.
    server.SetBodyAdmission([db](const httplib::Request& req, std::size_t length, bool chunked) {
        // A chunked body states no length beforehand, so it cannot pass as small here and goes on
        // to the token check.
        if (!chunked && length <= kOpenFormLimit) return BodyRule(kOpenFormLimit);
        if (length > kBodyLimit) return BodyRule(kBodyLimit);
        // Without a valid token, a stated length of 16385 gets the 401, while a chunked body is
        // held to the small form limit.
        if (AuthorizedUser(*db, req) == 0)
            return chunked ? BodyRule(kOpenFormLimit) : BodyRule(kBodyLimit, 401, "the token is not valid");
        return BodyRule(kBodyLimit);
    });
    const std::string files = m_data + "/files";
    // The folder is looked for once, here; one made later is not served until the next Register.
    if (std::filesystem::is_directory(files)) server.set_mount_point("/files", files);
    return true;
}

std::string ServerUrl(const std::string& publicUrl, const std::string& path) {
    if (!path.starts_with("/") || publicUrl.empty()) return path;
    return publicUrl + path;
}

std::string PublicUrlOf(const std::string& text) {
    std::string url = text;
    if (url.ends_with("/")) url.pop_back();
    const std::size_t scheme = url.starts_with("http://") ? 7 : url.starts_with("https://") ? 8 : 0;
    if (scheme == 0 || url.size() == scheme || url[scheme] == '/') return {};
    // What would end the URL early in a mail or make it another one: white space, controls, quotes,
    // a user part, a query or a fragment.
    for (unsigned char c : url)
        if (c <= ' ' || c >= 0x7f || std::strchr("\"'<>\\^`{|}@?#", c)) return {};
    return url;
}

std::string ListeningUrl(const std::string& host, int port) {
    std::string shown = host;
    if (host.empty() || host == "0.0.0.0") shown = "127.0.0.1";
    else if (host == "::") shown = "[::1]";
    else if (host.find(':') != std::string::npos) shown = "[" + host + "]";
    return "http://" + shown + ":" + std::to_string(port);
}

bool IsStoredName(const std::string& name) {
    // The whole name must match, so a name with a folder or a further suffix fails.
    static const std::regex pattern(R"([0-9a-f]{32}\.(json|mac|light|png|jpg|gif|bmp))", std::regex::icase);
    return std::regex_match(name, pattern);
}

std::size_t RemoveLeftovers(CloudDb& db) {
    namespace fs = std::filesystem;
    // Bare file names, cut from the rows' URL paths to compare with directory entries.
    std::unordered_set<std::string> named;
    constexpr std::string_view kShared = "/files/shared/";
    for (const std::string& path : db.StoredPaths())
        if (path.starts_with(kShared)) named.insert(path.substr(kShared.size()));
    std::size_t removed = 0;
    auto remove = [&](const fs::path& path) {
        std::error_code ec;
        // A file already gone gives false without an error, and is neither counted nor reported.
        if (fs::remove(path, ec)) ++removed;
        else if (ec) std::fprintf(stderr, "cloudhost: %s cannot be removed: %s\n", path.c_str(), ec.message().c_str());
    };
    std::error_code ec;
    // With the error code given, a missing folder yields an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(db.DataFolder() + "/files/shared", ec)) {
        const std::string name = entry.path().filename().string();
        // The regular file test follows links, so links need their own test to be left alone.
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        // ".<stored name>.part": a file whose writing did not end.
        const bool part = name.size() > 6 && name.starts_with(".") && name.ends_with(".part") &&
                          IsStoredName(name.substr(1, name.size() - 6));
        // The 6 is the leading dot plus ".part": 43 characters around a 37-character ".json" name.
        // A part goes whatever the rows say, a finished file only when no row names it.
        if (part || (IsStoredName(name) && !named.contains(name))) remove(entry.path());
    }
    // Finished mails stay; only their unfinished parts go.
    for (const auto& entry : fs::directory_iterator(db.DataFolder() + "/" + kMailFolder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".txt.part") && entry.is_regular_file(ec) && !entry.is_symlink(ec)) remove(entry.path());
    }
    return removed;
}

void SendJson(httplib::Response& res, int status, const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation puts the whole answer on one line.
    builder["indentation"] = "";
    res.status = status;
    res.set_content(Json::writeString(builder, value), "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
    Json::Value body(Json::objectValue);
    body["message"] = message;
    SendJson(res, status, body);
}

bool LoadJsonFile(const std::string& path, Json::Value& out, std::string& error, std::size_t maxBytes,
                  bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    std::string s;
    switch (ReadWholeFile(path, maxBytes, s)) {
    case FileReadResult::Ok: break;
    case FileReadResult::TooLarge:
        if (tooLarge) *tooLarge = true;
        error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
        return false;
    case FileReadResult::Missing:
    case FileReadResult::Unreadable:
        error = path + " cannot be read";
        return false;
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string why;
    // Any JSON value parses, even a lone number, so callers must check the shape of what they get.
    if (!reader->parse(s.data(), s.data() + s.size(), &out, &why)) {
        error = path + " is not JSON: " + why;
        return false;
    }
    return true;
}

}  // namespace cloudhost
