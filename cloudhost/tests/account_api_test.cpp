// The account and listing requests of the local cloud server, in process over loopback HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/reader.h>
#include <sqlite3.h>
#include <sodium.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "cloudhost/cloud_db.h"
#include "cloudhost/cloud_host.h"

namespace {

Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string e;
    r->parse(text.data(), text.data() + text.size(), &v, &e);
    return v;
}

class CloudHostApi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        char tmpl[] = "/tmp/pyr-cloudhost-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        std::filesystem::copy_file(PYR_CLOUDHOST_SAMPLE "/seed.json", m_dir + "/seed.json");
        ASSERT_TRUE(cloudhost::CloudHost(m_dir).Register(m_server));
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void TearDown() override {
        m_server.stop();
        m_thread.join();
        std::filesystem::remove_all(m_dir);
    }

    httplib::Client Client() { return httplib::Client("127.0.0.1", m_port); }
    httplib::Result Form(const char* path, const std::string& body, const std::string& token = "") {
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        return Client().Post(path, h, body, "application/x-www-form-urlencoded");
    }
    httplib::Result Get(const std::string& path, const std::string& token = "") {
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        return Client().Get(path.c_str(), h);
    }
    std::string Register(const std::string& name, const std::string& email, const std::string& pw) {
        auto r = Form("/api/users", "name=" + name + "&email=" + email + "&password=" + pw +
                                        "&password_confirmation=" + pw + "&sex=0&country_id=156&language_id=1");
        return r ? std::to_string(r->status) : "none";
    }
    std::string Login(const std::string& name, const std::string& pw, int* status = nullptr) {
        auto r = Form("/api/authorizations", "username=" + name + "&password=" + pw + std::string(1, '\0'));
        if (status) *status = r ? r->status : 0;
        return r ? Parse(r->body)["access_token"].asString() : "";
    }

    std::string m_dir;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

TEST_F(CloudHostApi, RegistrationRefusesEachBadFieldWithAMessage) {
    struct Case {
        const char* body;
        int status;
    } cases[] = {
        {"name=abc12&email=a@b.cn&password=secret1&password_confirmation=secret1&country_id=156&language_id=1", 422},
        {"name=abcdef&email=a.b.cn&password=secret1&password_confirmation=secret1&country_id=156&language_id=1", 422},
        {"name=abcdef&email=a@b.cn&password=short&password_confirmation=short&country_id=156&language_id=1", 422},
        {"name=abcdef&email=a@b.cn&password=secret1&password_confirmation=SECRET1&country_id=156&language_id=1", 422},
        {"name=abcdef&email=a@b.cn&password=secret1&password_confirmation=secret1&country_id=999&language_id=1", 422},
        {"name=abcdef&email=a@b.cn&password=secret1&password_confirmation=secret1&country_id=156&language_id=9", 422},
        {"name=abc%27--&email=a@b.cn&password=secret1&password_confirmation=secret1&country_id=156&language_id=1", 422},
        {"name=abcdef&email=a@b.cn&password=secret1&password_confirmation=secret1&country_id=156&language_id=1", 201},
        {"name=ABCDEF&email=c@d.cn&password=secret1&password_confirmation=secret1&country_id=156&language_id=1", 422},
        {"name=ghijkl&email=A@B.cn&password=secret1&password_confirmation=secret1&country_id=156&language_id=1", 422},
    };
    for (const Case& c : cases) {
        auto r = Form("/api/users", c.body);
        ASSERT_TRUE(r) << c.body;
        EXPECT_EQ(r->status, c.status) << c.body;
        if (c.status >= 400) {
            EXPECT_FALSE(Parse(r->body)["message"].asString().empty()) << c.body;
        }
    }
    auto countries = Parse(Get("/api/users")->body)["data"];
    ASSERT_GT(countries.size(), 0u);
    EXPECT_EQ(countries[0]["code"].asInt(), 36);
    EXPECT_EQ(Parse(Get("/api/country_language")->body)["data"][2]["language"].asString(), "English");
}

TEST_F(CloudHostApi, TokensAreKeptHashedReplacedOnRefreshAndEndWithAPasswordChange) {
    ASSERT_EQ(Register("alice1", "alice@example.com", "secret1"), "201");
    int status = 0;
    EXPECT_EQ(Login("alice1", "wrong12", &status), "");
    EXPECT_EQ(status, 401);
    EXPECT_EQ(Login("samples", "anything1", &status), "");  // the sample owner has no password
    EXPECT_EQ(status, 401);
    const std::string token = Login("alice1", "secret1", &status);
    EXPECT_EQ(status, 201);
    EXPECT_EQ(token.size(), 43u);  // 32 bytes in URL-safe base64

    // Neither the token nor the password is in the database file.
    std::ifstream db(m_dir + "/cloud.db", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(db)), {});
    std::ifstream wal(m_dir + "/cloud.db-wal", std::ios::binary);
    bytes.append((std::istreambuf_iterator<char>(wal)), {});
    EXPECT_EQ(bytes.find(token), std::string::npos);
    EXPECT_EQ(bytes.find("secret1"), std::string::npos);

    EXPECT_EQ(Parse(Get("/api/user?include=country,language", token)->body)["email"].asString(), "alice@example.com");
    httplib::Headers bearer{{"Authorization", "Bearer " + token}};
    auto refreshed = Client().Put("/api/authorizations/current", bearer, " ", "multipart/form-data");
    ASSERT_TRUE(refreshed);
    const std::string next = Parse(refreshed->body)["access_token"].asString();
    EXPECT_EQ(refreshed->status, 200) << refreshed->body;
    ASSERT_EQ(next.size(), 43u);
    EXPECT_EQ(Get("/api/user", token)->status, 401);
    EXPECT_EQ(Get("/api/user", next)->status, 200);

    EXPECT_EQ(Form("/api/password/reset", "password=newpass1&password_confirmation=NEWPASS1", next)->status, 422);
    auto changed = Form("/api/password/reset", "password=newpass1&password_confirmation=newpass1", next);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 204);
    EXPECT_TRUE(changed->body.empty());
    EXPECT_EQ(Get("/api/user", next)->status, 401);
    EXPECT_EQ(Login("alice1", "secret1", &status), "");
    EXPECT_FALSE(Login("alice1", "newpass1").empty());
}

TEST_F(CloudHostApi, ListsAreByCategoryAndOwnListsNeedAToken) {
    auto r = Get("/api/profiles?include=user.country,user.language&category_id=4");
    ASSERT_TRUE(r);
    Json::Value data = Parse(r->body)["data"];
    ASSERT_EQ(data.size(), 3u);
    const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (const Json::Value& e : data) {
        EXPECT_EQ(e["category_id"].asInt(), 4);
        EXPECT_TRUE(std::regex_match(e["updated_at"].asString(), time));
        EXPECT_EQ(e["path"].asString().rfind("http://127.0.0.1:" + std::to_string(m_port) + "/files/profiles/", 0), 0u);
        EXPECT_EQ(e["user"]["name"].asString(), "samples");
    }
    EXPECT_LT(data[0]["id"].asInt(), data[1]["id"].asInt());
    EXPECT_EQ(Get("/api/profiles?category_id=4%27%20OR%20%271")->status, 422);
    EXPECT_EQ(Get("/api/user/profiles?category_id=4")->status, 401);
    ASSERT_EQ(Register("bobby1", "bob@example.com", "secret1"), "201");
    auto own = Get("/api/user/profiles?category_id=4", Login("bobby1", "secret1"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
    EXPECT_EQ(Parse(own->body)["data"].size(), 0u);
}

TEST_F(CloudHostApi, AForgottenPasswordGoesToTheOutboxAndTheAnswerTellsNothing) {
    ASSERT_EQ(Register("carol1", "carol@example.com", "secret1"), "201");
    auto known = Form("/api/password/email", "email=carol%40example.com");
    auto unknown = Form("/api/password/email", "email=nobody%40example.com");
    ASSERT_TRUE(known && unknown);
    EXPECT_EQ(known->status, 200);
    EXPECT_EQ(known->body, unknown->body);
    EXPECT_EQ(Form("/api/password/email", "email=not-an-address")->status, 422);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((m_dir + "/cloud.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT email FROM outbox", -1, &s, nullptr);
    std::vector<std::string> to;
    while (sqlite3_step(s) == SQLITE_ROW) to.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    EXPECT_EQ(to, std::vector<std::string>{"carol@example.com"});
}

}  // namespace
