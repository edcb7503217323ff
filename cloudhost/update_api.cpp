// POST /api/updates with the form "app_key=...&version=...": the newest package of that product, as
// updates.json holds it. The program compares the versions itself; the server only looks up. An app key
// it has no package for gets 404; a table that cannot be used (too large, not JSON) gets 500 with its reason.
#include <httplib.h>

#include <cstdio>

#include "cloudhost/cloud_host.h"
#include "cloudhost/form.h"

namespace cloudhost {

void RegisterUpdateApi(httplib::Server& server, const std::string& dataFolder, const std::string& publicUrl) {
    const std::string table = dataFolder + "/updates.json";
    server.Post("/api/updates", [table, publicUrl](const httplib::Request& req, httplib::Response& res) {
        auto form = ParseForm(req.body);
        auto key = form.find("app_key");
        if (key == form.end() || key->second.empty()) {
            SendError(res, 400, "app_key is missing");
            return;
        }
        // Read on every request, so the folder can be changed while the server runs.
        Json::Value packages;
        std::string error;
        // A table larger than the bound is not read at all: reading and parsing it would hold the request.
        bool tooLarge = false;
        if (!LoadJsonFile(table, packages, error, kUpdateTableLimit, &tooLarge) || !packages.isObject()) {
            std::fprintf(stderr, "cloudhost: %s\n", error.empty() ? "updates.json is not an object" : error.c_str());
            SendError(res, 500, tooLarge ? "the update table is too large" : "the update table cannot be read");
            return;
        }
        const Json::Value* entry = packages.find(key->second.data(), key->second.data() + key->second.size());
        if (!entry || !entry->isObject()) {
            SendError(res, 404, "no package for this app key");
            return;
        }
        // A "path" that starts with "/" names a file of this server: it is answered as a whole URL.
        Json::Value answer = *entry;
        const Json::Value& path = answer["path"];
        if (path.isString()) answer["path"] = ServerUrl(publicUrl, path.asString());
        SendJson(res, 200, answer);
    });
}

}  // namespace cloudhost
