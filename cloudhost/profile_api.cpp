// The profile lists: GET /api/profiles?category_id=N (the public profiles of a category; with
// include=user... each entry carries its owner) and GET /api/user/profiles?category_id=N (the
// caller's own, public and private). Entries are in id order; a "path" of this server's own files
// is answered as a whole URL.
#include <httplib.h>

#include "cloudhost/cloud_db.h"
#include "cloudhost/cloud_host.h"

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

Json::Value Entry(const ProfileRow& p, const httplib::Request& req, bool withOwner) {
    Json::Value e(Json::objectValue);
    e["id"] = static_cast<Json::Int64>(p.id);
    e["name"] = p.name;
    e["path"] = ServerUrl(req, p.path);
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

void SendList(httplib::Response& res, const httplib::Request& req, const std::vector<ProfileRow>& rows, bool withOwner) {
    Json::Value a(Json::objectValue);
    Json::Value& data = a["data"] = Json::Value(Json::arrayValue);
    for (const ProfileRow& p : rows) data.append(Entry(p, req, withOwner));
    SendJson(res, 200, a);
}

}  // namespace

void RegisterProfileApi(httplib::Server& server, std::shared_ptr<CloudDb> db) {
    server.Get("/api/profiles", [db](const httplib::Request& req, httplib::Response& res) {
        std::int64_t category = 0;
        if (!Category(req, category)) return SendError(res, 422, "category_id is missing");
        const bool withOwner = req.get_param_value("include").find("user") != std::string::npos;
        SendList(res, req, db->PublicProfiles(category), withOwner);
    });

    server.Get("/api/user/profiles", [db](const httplib::Request& req, httplib::Response& res) {
        const std::int64_t user = AuthorizedUser(*db, req);
        if (user == 0) return SendError(res, 401, "the token is not valid");
        std::int64_t category = 0;
        if (!Category(req, category)) return SendError(res, 422, "category_id is missing");
        SendList(res, req, db->UserProfiles(user, category), false);
    });
}

}  // namespace cloudhost
