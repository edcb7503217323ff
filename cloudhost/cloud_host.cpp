#include "cloudhost/cloud_host.h"

#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>

#include "cloudhost/cloud_db.h"
#include "cloudhost/guarded_server.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace cloudhost {

bool CloudHost::Register(GuardedServer& server) const {
    // An answer goes out as its headers and then its body: with Nagle's algorithm the body would wait
    // for the client's delayed acknowledgement of the headers on every kept-alive request.
    server.set_tcp_nodelay(true);
    RegisterUpdateApi(server, m_data);
    std::string error;
    std::shared_ptr<CloudDb> db = CloudDb::Open(m_data, error);
    if (!db) {
        std::fprintf(stderr, "cloudhost: %s\n", error.c_str());
        return false;
    }
    RegisterAccountApi(server, db);
    RegisterProfileApi(server, db);
    // A small body (a form, or the few bytes the program sends with a GET) is read as it comes; a larger
    // one only with a valid token, and never one larger than the largest upload.
    server.SetBodyAdmission([db](const httplib::Request& req, std::size_t length, bool chunked) {
        if (!chunked && length <= kOpenFormLimit) return BodyRule(kOpenFormLimit);
        if (length > kBodyLimit) return BodyRule(kBodyLimit);
        if (AuthorizedUser(*db, req) == 0)
            return chunked ? BodyRule(kOpenFormLimit) : BodyRule(kBodyLimit, 401, "the token is not valid");
        return BodyRule(kBodyLimit);
    });
    const std::string files = m_data + "/files";
    if (std::filesystem::is_directory(files)) server.set_mount_point("/files", files);
    return true;
}

std::string ServerUrl(const httplib::Request& req, const std::string& path) {
    const std::string host = req.get_header_value("Host");
    if (!path.starts_with("/") || host.empty() || host.find_first_of("/\\@ ") != std::string::npos) return path;
    return "http://" + host + path;
}

void SendJson(httplib::Response& res, int status, const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    res.status = status;
    res.set_content(Json::writeString(builder, value), "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& message) {
    Json::Value body(Json::objectValue);
    body["message"] = message;
    SendJson(res, status, body);
}

bool LoadJsonFile(const std::string& path, Json::Value& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + " cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string why;
    if (!reader->parse(s.data(), s.data() + s.size(), &out, &why)) {
        error = path + " is not JSON: " + why;
        return false;
    }
    return true;
}

}  // namespace cloudhost
