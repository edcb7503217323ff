#include "cloudhost/cloud_host.h"

#include <httplib.h>
#include <json/reader.h>
#include <json/writer.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace cloudhost {

void CloudHost::Register(httplib::Server& server) const {
    RegisterUpdateApi(server, m_data);
    const std::string files = m_data + "/files";
    if (std::filesystem::is_directory(files)) server.set_mount_point("/files", files);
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
