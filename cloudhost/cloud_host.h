// The local cloud server's routes over one data folder. Each part of the API lives in its own file and
// registers its own routes (RegisterUpdateApi, ...), so a new part is one more file and one more call
// in CloudHost::Register.
//
// Data folder:
//   updates.json   {"<app key>": {"path", "name", "version_name", "version", "device_id"}, ...};
//                  a "path" starting with "/" is a file of this server
//   files/         served under "/files/" (the packages that "path" points at)
#pragma once

#include <json/value.h>

#include <string>

namespace httplib {
class Server;
struct Response;
}  // namespace httplib

namespace cloudhost {

class CloudHost {
public:
    explicit CloudHost(std::string dataFolder) : m_data(std::move(dataFolder)) {}

    // Adds every route to the server.
    void Register(httplib::Server& server) const;
    const std::string& DataFolder() const { return m_data; }

private:
    std::string m_data;
};

void RegisterUpdateApi(httplib::Server& server, const std::string& dataFolder);

// Helpers the API files share.
void SendJson(httplib::Response& res, int status, const Json::Value& value);
void SendError(httplib::Response& res, int status, const std::string& message);
// The parsed file; false with the reason when it is missing or not JSON.
bool LoadJsonFile(const std::string& path, Json::Value& out, std::string& error);

}  // namespace cloudhost
