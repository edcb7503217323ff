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
//
// The server's own URLs (the files a list or an update names, the link of a forgotten password's mail)
// are made from its public address, a setting of the server: never from what a request says.
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cloudhost/cloud_db.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace cloudhost {

class GuardedServer;

class CloudHost {
public:
    // publicUrl: "http://host[:port]" (or https), the address the server's URLs name.
    CloudHost(std::string dataFolder, std::string publicUrl, StatementMode statements = StatementMode::Kept)
        : m_data(std::move(dataFolder)), m_public(std::move(publicUrl)), m_statements(statements) {}

    // Clears what an ended run left in the data folder (see RemoveLeftovers), adds every route to the
    // server, and what each request may send; false, with the reason on standard error, when the data
    // folder's database cannot be opened or made.
    bool Register(GuardedServer& server) const;
    const std::string& DataFolder() const { return m_data; }

private:
    std::string m_data;
    std::string m_public;
    StatementMode m_statements;
};

// The public address as given ("http://" or "https://", a host, a port and a path prefix at most;
// one "/" at its end is dropped); "" when it is none.
std::string PublicUrlOf(const std::string& text);
// The default public address: the one the server listens on (a wildcard address as loopback).
std::string ListeningUrl(const std::string& host, int port);

// Removes what a killed server can leave in files/shared/ and mails/: parts of files being written, and
// stored files no row names. Only names of the server's own making are looked at; a file a row names
// stays. The number of files removed.
std::size_t RemoveLeftovers(CloudDb& db);

void RegisterUpdateApi(httplib::Server& server, const std::string& dataFolder, const std::string& publicUrl);
void RegisterAccountApi(httplib::Server& server, std::shared_ptr<CloudDb> db, const std::string& publicUrl);
void RegisterProfileApi(httplib::Server& server, std::shared_ptr<CloudDb> db, const std::string& publicUrl);
void RegisterSharingApi(httplib::Server& server, std::shared_ptr<CloudDb> db, const std::string& publicUrl);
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
// A path of this server ("/files/...") as a whole URL under its public address; others as given.
std::string ServerUrl(const std::string& publicUrl, const std::string& path);
// The largest update table read: far above one entry per product.
inline constexpr std::size_t kUpdateTableLimit = 1u << 20;

// Helpers the API files share.
void SendJson(httplib::Response& res, int status, const Json::Value& value);
void SendError(httplib::Response& res, int status, const std::string& message);
// The parsed file; false with the reason when it is missing, not a regular file, larger than maxBytes
// or not JSON; tooLarge, when given, tells the first of these.
bool LoadJsonFile(const std::string& path, Json::Value& out, std::string& error, std::size_t maxBytes = 16u << 20,
                  bool* tooLarge = nullptr);
// The stored file names of files/shared/ that the server makes: 32 hexadecimal digits and an extension.
bool IsStoredName(const std::string& name);

}  // namespace cloudhost
