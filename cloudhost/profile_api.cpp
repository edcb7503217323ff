// The profile lists: GET /api/profiles?category_id=N (the public profiles of a category; with
// include=user... each entry carries its owner) and GET /api/user/profiles?category_id=N (the
// caller's own, public and private). Entries are in id order; a "path" of this server's own files
// is answered as a whole URL.
//
// Sharing: POST /api/images (part "image", a cover) and POST /api/profiles?name=&category_id=&is_share=
// (part "profile"), both stored under files/shared/ by a random name, so a private profile's URL
// cannot be guessed; a profile uploaded again by its owner under the same file name and share kind
// replaces the old one (id and grades kept). POST /api/profiles/ID/grade (form "score=1..5", one
// grade per user; "score" becomes their rounded mean) and DELETE /api/profiles/ID (the owner only).
#include <httplib.h>
#include <sodium.h>

#include <cstring>
#include <functional>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>

#include "cloudhost/cloud_db.h"
#include "cloudhost/cloud_host.h"
#include "cloudhost/form.h"
#include "device_io/json_file.h"

namespace cloudhost {

namespace {

bool Category(const httplib::Request& req, std::int64_t& out) {
    const std::string text = req.get_param_value("category_id");
    if (text.empty() || text.size() > 9) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

Json::Value Entry(const ProfileRow& p, const std::string& publicUrl, bool withOwner) {
    Json::Value e(Json::objectValue);
    e["id"] = static_cast<Json::Int64>(p.id);
    e["name"] = p.name;
    e["path"] = ServerUrl(publicUrl, p.path);
    e["original_name"] = p.originalName;
    e["updated_at"] = p.updatedAt;
    e["category_id"] = static_cast<Json::Int64>(p.categoryId);
    e["score"] = static_cast<Json::Int64>(p.score);
    e["is_share"] = p.isShare;
    if (withOwner) {
        e["user"]["name"] = p.ownerName;
        e["user"]["country_id"] = static_cast<Json::Int64>(p.ownerCountry);
        e["user"]["language_id"] = static_cast<Json::Int64>(p.ownerLanguage);
    }
    return e;
}

void SendList(httplib::Response& res, const std::string& publicUrl, const std::vector<ProfileRow>& rows, bool withOwner) {
    Json::Value a(Json::objectValue);
    Json::Value& data = a["data"] = Json::Value(Json::arrayValue);
    for (const ProfileRow& p : rows) data.append(Entry(p, publicUrl, withOwner));
    SendJson(res, 200, a);
}

bool ParseNumber(const std::string& text, std::int64_t& out) {
    if (text.empty() || text.size() > 18) return false;
    out = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// A profile's file name: a plain token with one of the three profile extensions.
bool SafeProfileName(const std::string& name) {
    static const std::regex pattern(R"([0-9A-Za-z_-]{1,64}\.(json|mac|light))", std::regex::icase);
    return std::regex_match(name, pattern);
}

// The extension of a picture the list rows can show; "" for anything else.
const char* ImageExtension(const std::string& bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return ".png";
    if (bytes.starts_with("\xFF\xD8\xFF")) return ".jpg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return ".gif";
    if (bytes.starts_with("BM")) return ".bmp";
    return "";
}

// Why the program would refuse the profile file at path, read the way it reads a downloaded one; "" when
// it reads it.
std::string ProfileRefusal(const std::string& path) {
    JsonFileState state = JsonFileState::Missing;
    CJsonFile::Load(path, state, kProfileLimit);
    switch (state) {
    case JsonFileState::Parsed: return "";
    case JsonFileState::Trailing: return "the profile goes on after its JSON value";
    case JsonFileState::Invalid: return "the profile is not JSON";
    case JsonFileState::TooLarge: return "the file is empty or too large";
    case JsonFileState::Empty: return "the file is empty or too large";
    case JsonFileState::Missing:
    case JsonFileState::Unreadable: break;
    }
    return "the profile cannot be read";
}

constexpr const char* kSharedUrl = "/files/shared/";

// Stores the bytes under a random name in files/shared/ (whole or not at all); the URL path, "" on failure.
// check, when given, sees the written file before it takes its name: what it answers ("" to go on) ends
// the store, in refusal.
std::string StoreFile(const std::string& dataFolder, const std::string& bytes, const std::string& extension,
                      const std::function<std::string(const std::string&)>& check = {},
                      std::string* refusal = nullptr) {
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    const std::string folder = dataFolder + "/files/shared/";
    const std::string name = hex + extension;
    const std::string temp = folder + "." + name + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            return {};
        }
    }
    std::error_code ec;
    if (check) {
        if (std::string why = check(temp); !why.empty()) {
            if (refusal) *refusal = std::move(why);
            std::filesystem::remove(temp, ec);
            return {};
        }
    }
    std::filesystem::rename(temp, folder + name, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        return {};
    }
    return kSharedUrl + name;
}

// Removes a file this server stored; other paths (the samples) are left alone.
void RemoveStored(const std::string& dataFolder, const std::string& urlPath) {
    if (!urlPath.starts_with(kSharedUrl)) return;
    const std::string name = urlPath.substr(std::strlen(kSharedUrl));
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name.starts_with(".")) return;
    std::error_code ec;
    std::filesystem::remove(dataFolder + "/files/shared/" + name, ec);
}

// The uploaded part, or false with the refusal sent.
bool UploadedPart(const httplib::Request& req, httplib::Response& res, const char* part, std::size_t limit,
                  httplib::MultipartFormData& out) {
    if (!req.has_file(part)) {
        SendError(res, 422, std::string("the part \"") + part + "\" is missing");
        return false;
    }
    out = req.get_file_value(part);
    if (out.content.empty() || out.content.size() > limit) {
        SendError(res, 413, "the file is empty or too large");
        return false;
    }
    return true;
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

void RegisterProfileApi(httplib::Server& server, std::shared_ptr<CloudDb> db, const std::string& publicUrl) {
    RegisterSharingApi(server, db, publicUrl);

    server.Get("/api/profiles", [db, publicUrl](const httplib::Request& req, httplib::Response& res) {
        std::int64_t category = 0;
        if (!Category(req, category)) return SendError(res, 422, "category_id is missing");
        const bool withOwner = req.get_param_value("include").find("user") != std::string::npos;
        SendList(res, publicUrl, db->PublicProfiles(category), withOwner);
    });

    server.Get("/api/user/profiles", [db, publicUrl](const httplib::Request& req, httplib::Response& res) {
        const std::int64_t user = AuthorizedUser(*db, req);
        if (user == 0) return SendError(res, 401, "the token is not valid");
        std::int64_t category = 0;
        if (!Category(req, category)) return SendError(res, 422, "category_id is missing");
        SendList(res, publicUrl, db->UserProfiles(user, category), false);
    });
}

void RegisterSharingApi(httplib::Server& server, std::shared_ptr<CloudDb> db, const std::string& publicUrl) {
    const std::string data = db->DataFolder();
    std::error_code ec;
    std::filesystem::create_directories(data + "/files/shared", ec);

    server.Post("/api/images", [db, data, publicUrl](const httplib::Request& req, httplib::Response& res) {
        const std::int64_t user = AuthorizedUser(*db, req);
        if (user == 0) return SendError(res, 401, "the token is not valid");
        httplib::MultipartFormData file;
        if (!UploadedPart(req, res, "image", kImageLimit, file)) return;
        const char* extension = ImageExtension(file.content);
        if (!*extension) return SendError(res, 422, "the file is not a picture");
        const std::string path = StoreFile(data, file.content, extension);
        if (path.empty()) return SendError(res, 500, "the picture cannot be kept");
        // Its row comes once the file is in place: a file without one is what a kill left, removed at start.
        db->AddImage(path, user, Now());
        Json::Value a(Json::objectValue);
        a["path"] = ServerUrl(publicUrl, path);
        SendJson(res, 201, a);
    });

    server.Post("/api/profiles", [db, data, publicUrl](const httplib::Request& req, httplib::Response& res) {
        const std::int64_t user = AuthorizedUser(*db, req);
        if (user == 0) return SendError(res, 401, "the token is not valid");
        std::int64_t category = 0;
        if (!Category(req, category) || category < 1 || category > 4)
            return SendError(res, 422, "category_id must be 1 to 4");
        const std::string name = req.get_param_value("name");
        if (name.empty() || name.size() > 255) return SendError(res, 422, "the name is missing or too long");
        const std::string share = req.has_param("is_share") ? req.get_param_value("is_share") : "public";
        if (share != "public" && share != "private") return SendError(res, 422, "is_share must be public or private");
        httplib::MultipartFormData file;
        if (!UploadedPart(req, res, "profile", kProfileLimit, file)) return;
        if (!SafeProfileName(file.filename))
            return SendError(res, 422, "the file name must be a plain name ending in .json, .mac or .light");
        const std::string extension = file.filename.substr(file.filename.rfind('.'));
        ProfileRow row;
        row.userId = user;
        row.name = name;
        row.originalName = file.filename;
        row.categoryId = category;
        row.isShare = share;
        // The file is judged as the program reads what it downloads, so that nothing is shared that it refuses.
        std::string refusal;
        row.path = StoreFile(data, file.content, extension, ProfileRefusal, &refusal);
        if (!refusal.empty()) return SendError(res, 422, refusal);
        if (row.path.empty()) return SendError(res, 500, "the profile cannot be kept");
        std::string replaced;
        row.id = db->PutProfile(row, Now(), replaced);
        if (row.id == 0) {
            RemoveStored(data, row.path);
            return SendError(res, 500, "the profile cannot be kept");
        }
        RemoveStored(data, replaced);
        std::optional<ProfileRow> kept = db->ProfileById(row.id);
        SendJson(res, replaced.empty() ? 201 : 200, Entry(kept ? *kept : row, publicUrl, false));
    });

    server.Post(R"(/api/profiles/(\d{1,18})/grade)", [db](const httplib::Request& req, httplib::Response& res) {
        const std::int64_t user = AuthorizedUser(*db, req);
        if (user == 0) return SendError(res, 401, "the token is not valid");
        std::int64_t id = 0, score = 0;
        if (!ParseNumber(req.matches[1], id)) return SendError(res, 404, "no such profile");
        std::optional<ProfileRow> p = db->ProfileById(id);
        // A private profile is known to its owner alone.
        if (!p || (p->isShare != "public" && p->userId != user)) return SendError(res, 404, "no such profile");
        auto form = ParseForm(req.body);
        if (!ParseNumber(form["score"], score) || score < 1 || score > 5)
            return SendError(res, 422, "score must be 1 to 5");
        const std::int64_t mean = db->GradeProfile(id, user, score);
        if (mean < 0) return SendError(res, 404, "no such profile");
        Json::Value a(Json::objectValue);
        a["id"] = static_cast<Json::Int64>(id);
        a["score"] = static_cast<Json::Int64>(mean);
        SendJson(res, 200, a);
    });

    server.Delete(R"(/api/profiles/(\d{1,18}))", [db, data](const httplib::Request& req, httplib::Response& res) {
        const std::int64_t user = AuthorizedUser(*db, req);
        if (user == 0) return SendError(res, 401, "the token is not valid");
        std::int64_t id = 0;
        std::optional<ProfileRow> p = ParseNumber(req.matches[1], id) ? db->ProfileById(id) : std::nullopt;
        if (!p || (p->isShare != "public" && p->userId != user)) return SendError(res, 404, "no such profile");
        if (p->userId != user) return SendError(res, 403, "only its owner removes a profile");
        if (!db->DeleteProfile(id)) return SendError(res, 404, "no such profile");
        RemoveStored(data, p->path);
        res.status = 204;
    });
}

}  // namespace cloudhost
