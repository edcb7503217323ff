// The local cloud server's routes over one data folder. Each part of the API lives in its own file and
// registers its own routes (RegisterUpdateApi, ...), so a new part is one more file and one more call
// in CloudHost::Register.
//
// Data folder:
//   updates.json   {"<app key>": {"path", "name", "version_name", "version", "device_id"}, ...};
//                  a "path" starting with "/" is a file of this server
//   files/         served under "/files/" (the packages that "path" points at)
//   cloud.db       accounts, tokens and shared profiles (SQLite), made on first start
//   seed.json      what a new cloud.db starts with (countries, languages, sample profiles)
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace cloudhost {

class GuardedServer;

class CloudHost {
public:
    explicit CloudHost(std::string dataFolder) : m_data(std::move(dataFolder)) {}

    // Adds every route to the server, and what each request may send; false, with the reason on
    // standard error, when the data folder's database cannot be opened or made.
    bool Register(GuardedServer& server) const;
    const std::string& DataFolder() const { return m_data; }

private:
    std::string m_data;
};

void RegisterUpdateApi(httplib::Server& server, const std::string& dataFolder);

class CloudDb;
void RegisterAccountApi(httplib::Server& server, std::shared_ptr<CloudDb> db);
void RegisterProfileApi(httplib::Server& server, std::shared_ptr<CloudDb> db);
void RegisterSharingApi(httplib::Server& server, std::shared_ptr<CloudDb> db);
// The largest cover and profile files taken: the sizes the program sends at most.
inline constexpr std::size_t kImageLimit = 260000;
inline constexpr std::size_t kProfileLimit = 520000;
// The largest request body: an upload of either file with its multipart headers around it. Without a
// token only a small body is read: the forms (registration, login, the forgotten password, the update
// check) and what the program sends with a GET.
inline constexpr std::size_t kMultipartOverhead = 16384;
inline constexpr std::size_t kBodyLimit = (kImageLimit > kProfileLimit ? kImageLimit : kProfileLimit) + kMultipartOverhead;
inline constexpr std::size_t kOpenFormLimit = 16384;
// The token of an "Authorization: Bearer ..." header ("" without one), and the user it names while
// it is valid (0 otherwise).
std::string BearerToken(const httplib::Request& req);
std::int64_t AuthorizedUser(CloudDb& db, const httplib::Request& req);
// A path of this server ("/files/...") as a whole URL by the request's Host header; others as given.
std::string ServerUrl(const httplib::Request& req, const std::string& path);

// Helpers the API files share.
void SendJson(httplib::Response& res, int status, const Json::Value& value);
void SendError(httplib::Response& res, int status, const std::string& message);
// The parsed file; false with the reason when it is missing or not JSON.
bool LoadJsonFile(const std::string& path, Json::Value& out, std::string& error);

}  // namespace cloudhost
