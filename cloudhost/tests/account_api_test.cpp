// The account, listing and sharing requests of the local cloud server, in process over loopback HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/reader.h>
#include <sqlite3.h>
#include <sodium.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "cloudhost/cloud_db.h"
#include "cloudhost/cloud_host.h"
#include "cloudhost/guarded_server.h"

namespace {

// The parser's verdict is dropped: text that is not JSON gives no error here. A missing member
// reads as null, so asString() gives "" and asInt() gives 0, and the caller's own expectation
// fails instead.
Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    std::string e;
    r->parse(text.data(), text.data() + text.size(), &v, &e);
    return v;
}

// Each test gets its own data folder, port and running server, so accounts and files never carry
// over from one test to the next. The helpers talk to the server over HTTP alone; a test that
// wants to see what was stored opens the files under m_dir itself.
class CloudHostApi : public ::testing::Test {
protected:
    // The order matters: the port is bound first because PublicUrl() may name it, the handlers are
    // registered before the thread starts to listen, and the wait at the end keeps a test from
    // sending or stopping before the server runs.
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        // mkdtemp writes the folder's real name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/pyr-cloudhost-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        std::filesystem::copy_file(PYR_CLOUDHOST_SAMPLE "/seed.json", m_dir + "/seed.json");
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        // The CloudHost is a temporary that ends with this statement, while the handlers it
        // registers go on serving from m_server for the whole test.
        ASSERT_TRUE(cloudhost::CloudHost(m_dir, PublicUrl()).Register(m_server));
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes listen_after_bind() return, which lets the join end. The folder goes last, when
    // the listening thread no longer runs; a thread still joinable at its destruction would end
    // the whole program.
    void TearDown() override {
        m_server.stop();
        m_thread.join();
        std::filesystem::remove_all(m_dir);
    }

    // The address the server's URLs name: the one it listens on unless a fixture says another.
    virtual std::string PublicUrl() const { return cloudhost::ListeningUrl("127.0.0.1", m_port); }
    // A new client for each request, so no connection or header is carried from one to the next.
    httplib::Client Client() { return httplib::Client("127.0.0.1", m_port); }
    // The body goes out exactly as given, so callers percent-encode what needs it. An empty token
    // sends no Authorization header at all, which is how the tests ask as nobody. The result is
    // empty when no answer came.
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
    // Gives the status as text, or "none" without an answer, so a failed comparison with "201"
    // prints what happened. The values are put into the form as they are and must not hold "&",
    // "%" or "+".
    std::string Register(const std::string& name, const std::string& email, const std::string& pw) {
        auto r = Form("/api/users", "name=" + name + "&email=" + email + "&password=" + pw +
                                        "&password_confirmation=" + pw + "&sex=0&country_id=156&language_id=1");
        return r ? std::to_string(r->status) : "none";
    }
    std::string Login(const std::string& name, const std::string& pw, int* status = nullptr) {
        // The body ends with a zero byte after the password. Accounts are registered without that
        // byte and still log in through here, so the server must not count it as part of the
        // password.
        auto r = Form("/api/authorizations", "username=" + name + "&password=" + pw + std::string(1, '\0'));
        if (status) *status = r ? r->status : 0;
        // A refusal carries no access_token, so it gives "" just as a missing answer does; the
        // status tells the two apart, with 0 for no answer.
        return r ? Parse(r->body)["access_token"].asString() : "";
    }

    std::string m_dir;
    cloudhost::GuardedServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

// The rows run in order against one database. The refused ones before "abcdef" use the same e-mail
// address as the accepted one, so a refusal that left an account behind would make the 201 row
// fail. The last two rows need that account: they differ from its name and address in case only,
// and count as taken.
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
        // A refusal has to say why: an empty or missing message fails here even when the status is
        // right.
        if (c.status >= 400) {
            EXPECT_FALSE(Parse(r->body)["message"].asString().empty()) << c.body;
        }
    }
    auto countries = Parse(Get("/api/users")->body)["data"];
    ASSERT_GT(countries.size(), 0u);
    EXPECT_EQ(countries[0]["code"].asInt(), 36);
    EXPECT_EQ(Parse(Get("/api/country_language")->body)["data"][2]["language"].asString(), "English");
}

// Follows one account through login, refresh and password change. At each step the token that was
// replaced must stop working and its successor must work, so the order of the requests is the
// test.
TEST_F(CloudHostApi, TokensAreKeptHashedReplacedOnRefreshAndEndWithAPasswordChange) {
    ASSERT_EQ(Register("alice1", "alice@example.com", "secret1"), "201");
    int status = 0;
    EXPECT_EQ(Login("alice1", "wrong12", &status), "");
    EXPECT_EQ(status, 401);
    EXPECT_EQ(Login("samples", "anything1", &status), "");  // the sample owner has no password
    EXPECT_EQ(status, 401);
    const std::string token = Login("alice1", "secret1", &status);
    EXPECT_EQ(status, 201);
    // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters, with the "=" padding
    // left off.
    EXPECT_EQ(token.size(), 43u);  // 32 bytes in URL-safe base64

    // Neither the token nor the password is in the database file.
    std::ifstream db(m_dir + "/cloud.db", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(db)), {});
    // With SQLite's write-ahead log, recent commits can sit in the "-wal" file before they reach
    // the database file, so both are searched. If there is no such file, the stream adds nothing.
    std::ifstream wal(m_dir + "/cloud.db-wal", std::ios::binary);
    bytes.append((std::istreambuf_iterator<char>(wal)), {});
    EXPECT_EQ(bytes.find(token), std::string::npos);
    EXPECT_EQ(bytes.find("secret1"), std::string::npos);

    EXPECT_EQ(Parse(Get("/api/user?include=country,language", token)->body)["email"].asString(), "alice@example.com");
    httplib::Headers bearer{{"Authorization", "Bearer " + token}};
    // The body is a single space labelled multipart without a boundary. The refresh must still
    // answer 200, so it cannot depend on a form that parses.
    auto refreshed = Client().Put("/api/authorizations/current", bearer, " ", "multipart/form-data");
    ASSERT_TRUE(refreshed);
    const std::string next = Parse(refreshed->body)["access_token"].asString();
    EXPECT_EQ(refreshed->status, 200) << refreshed->body;
    ASSERT_EQ(next.size(), 43u);
    // The refresh ends the token it was asked with at once; there is no time in which both work.
    EXPECT_EQ(Get("/api/user", token)->status, 401);
    EXPECT_EQ(Get("/api/user", next)->status, 200);

    // The confirmation differs in case only and is refused. The refusal must leave both password
    // and token alone, since the next request uses the same token.
    EXPECT_EQ(Form("/api/password/reset", "password=newpass1&password_confirmation=NEWPASS1", next)->status, 422);
    auto changed = Form("/api/password/reset", "password=newpass1&password_confirmation=newpass1", next);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 204);
    EXPECT_TRUE(changed->body.empty());
    // The password change ends even the token that asked for it, so the user has to log in again.
    EXPECT_EQ(Get("/api/user", next)->status, 401);
    EXPECT_EQ(Login("alice1", "secret1", &status), "");
    EXPECT_FALSE(Login("alice1", "newpass1").empty());
}

// The three entries of category 4 come from the seed file copied in SetUp and belong to the user
// "samples". They show in the public list without a token, but not in the own list of a newly
// registered user.
TEST_F(CloudHostApi, ListsAreByCategoryAndOwnListsNeedAToken) {
    auto r = Get("/api/profiles?include=user.country,user.language&category_id=4");
    ASSERT_TRUE(r);
    Json::Value data = Parse(r->body)["data"];
    ASSERT_EQ(data.size(), 3u);
    const std::regex time(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");
    for (const Json::Value& e : data) {
        EXPECT_EQ(e["category_id"].asInt(), 4);
        EXPECT_TRUE(std::regex_match(e["updated_at"].asString(), time));
        // rfind with position 0 looks at the start alone, so 0 means the URL begins with this
        // server's address and the port chosen for this run.
        EXPECT_EQ(e["path"].asString().rfind("http://127.0.0.1:" + std::to_string(m_port) + "/files/profiles/", 0), 0u);
        EXPECT_EQ(e["user"]["name"].asString(), "samples");
    }
    EXPECT_LT(data[0]["id"].asInt(), data[1]["id"].asInt());
    // Decoded, the value is "4' OR '1". It must be refused as no number, not cut down to its
    // leading 4 and answered with a list.
    EXPECT_EQ(Get("/api/profiles?category_id=4%27%20OR%20%271")->status, 422);
    EXPECT_EQ(Get("/api/user/profiles?category_id=4")->status, 401);
    ASSERT_EQ(Register("bobby1", "bob@example.com", "secret1"), "201");
    auto own = Get("/api/user/profiles?category_id=4", Login("bobby1", "secret1"));
    ASSERT_TRUE(own);
    EXPECT_EQ(own->status, 200);
    EXPECT_EQ(Parse(own->body)["data"].size(), 0u);
}

// The answer is the same for an address with an account and one without, down to the body, so it
// cannot be used to find out who is registered. The difference shows only in the outbox table,
// which is read from the database directly.
TEST_F(CloudHostApi, AForgottenPasswordGoesToTheOutboxAndTheAnswerTellsNothing) {
    ASSERT_EQ(Register("carol1", "carol@example.com", "secret1"), "201");
    auto known = Form("/api/password/email", "email=carol%40example.com");
    auto unknown = Form("/api/password/email", "email=nobody%40example.com");
    ASSERT_TRUE(known && unknown);
    EXPECT_EQ(known->status, 200);
    EXPECT_EQ(known->body, unknown->body);
    EXPECT_EQ(Form("/api/password/email", "email=not-an-address")->status, 422);
    // A second connection to the database the running server uses; it only reads.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((m_dir + "/cloud.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // No order is asked for and none is needed: both expected rows hold the same address. A row
    // for the unknown or the malformed address would make the list longer and fail the comparison.
    sqlite3_prepare_v2(db, "SELECT email FROM outbox", -1, &s, nullptr);
    std::vector<std::string> to;
    while (sqlite3_step(s) == SQLITE_ROW) to.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    sqlite3_close(db);
    // The registration's welcome, then the password's link.
    EXPECT_EQ(to, (std::vector<std::string>{"carol@example.com", "carol@example.com"}));
}

// The mails are kept as files of the data folder, one a mail: the registration's names the account, and
// the forgotten password's link opens the page where a new password is set, once.
TEST_F(CloudHostApi, MailsAreKeptAsFilesAndAForgottenPasswordsLinkSetsANewOne) {
    // Reads the folder anew at each call, so every call sees the mails written up to then. The
    // files are sorted by path because a directory is listed in no fixed order; the indexes below
    // rely on file names that sort in the order the mails were written.
    auto mails = [&] {
        std::vector<std::string> texts;
        // Iterating over a folder that does not exist would throw, so that case counts as no
        // mails.
        if (!std::filesystem::is_directory(m_dir + "/mails")) return texts;
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(m_dir + "/mails")) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        for (const auto& f : files) {
            std::ifstream in(f);
            texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return texts;
    };
    ASSERT_EQ(Register("dave12", "dave@example.com", "secret1"), "201");
    ASSERT_EQ(mails().size(), 1u);
    EXPECT_EQ(mails()[0].rfind("To: dave@example.com\n", 0), 0u) << mails()[0];
    EXPECT_NE(mails()[0].find("dave12"), std::string::npos);

    ASSERT_EQ(Form("/api/password/email", "email=dave%40example.com")->status, 200);
    ASSERT_EQ(Form("/api/password/email", "email=nobody%40example.com")->status, 200);
    ASSERT_EQ(mails().size(), 2u) << "no mail for an address without an account";
    std::smatch link;
    // The match keeps iterators into this string, so it needs a name and must live as long as link
    // is read; a temporary from mails() would be gone.
    const std::string mail = mails()[1];
    ASSERT_TRUE(std::regex_search(mail, link, std::regex("http://[^/\\s]+(/password/reset\\?token=([A-Za-z0-9_-]+))")))
        << mail;
    const std::string page = link[1], token = link[2];
    auto shown = Get(page);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, 200);
    EXPECT_NE(shown->body.find("name=\"password\""), std::string::npos);
    // The order of the rows is part of the test: the two refused attempts must not use the token
    // up, the third spends it, and the fourth finds it gone although its passwords are fine.
    struct Case {
        const char* what;
        std::string form;
        int status;
    } cases[] = {
        {"too short", "password=abc&password_confirmation=abc", 422},
        {"differ", "password=newpass1&password_confirmation=newpass2", 422},
        {"taken", "password=newpass1&password_confirmation=newpass1", 200},
        {"used up", "password=newpass3&password_confirmation=newpass3", 404},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = Form("/password/reset", "token=" + token + "&" + c.form);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
    }
    // After use the page itself is gone too, not just the form's action. A made-up token below
    // gets the same 404 as a spent one.
    EXPECT_EQ(Get(page)->status, 404);
    int status = 0;
    EXPECT_TRUE(Login("dave12", "secret1", &status).empty());
    EXPECT_FALSE(Login("dave12", "newpass1").empty());
    EXPECT_EQ(Form("/password/reset", "token=made-up&password=newpass1&password_confirmation=newpass1")->status, 404);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sharing: covers and profiles, grades, removal.

class CloudHostSharing : public CloudHostApi {
protected:
    // The base comes first, since registering needs the running server. Two accounts are made so
    // that tests can set what an owner may do against what another user may do.
    void SetUp() override {
        CloudHostApi::SetUp();
        ASSERT_EQ(Register("owner1", "o@x.cn", "secret1"), "201");
        ASSERT_EQ(Register("other1", "p@x.cn", "secret1"), "201");
        m_owner = Login("owner1", "secret1");
        m_other = Login("other1", "secret1");
        ASSERT_FALSE(m_owner.empty());
    }
    // Sends one file as a multipart form; part is the form field's name and fileName the name the
    // client claims for the file. The other fields travel in the path's query, and an empty token
    // sends the request as nobody.
    httplib::Result Upload(const std::string& path, const char* part, const std::string& fileName,
                           const std::string& content, const std::string& token) {
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        httplib::MultipartFormDataItems items{{part, content, fileName, "application/octet-stream"}};
        return Client().Post(path.c_str(), h, items);
    }
    httplib::Result Profile(const std::string& query, const std::string& fileName, const std::string& content,
                            const std::string& token) {
        return Upload("/api/profiles?" + query, "profile", fileName, content, token);
    }
    // The path part of a whole URL of this server.
    static std::string PathOf(const std::string& url) {
        auto at = url.find("/files/");
        return at == std::string::npos ? url : url.substr(at);
    }
    // The token's user's own entries of one category, private and public alike.
    Json::Value Own(int category, const std::string& token) {
        return Parse(Get("/api/user/profiles?category_id=" + std::to_string(category), token)->body)["data"];
    }
    // The access tokens of the two accounts, not their names.
    std::string m_owner, m_other;
};

TEST_F(CloudHostSharing, CoversAndProfilesAreCheckedStoredAtRandomUrlsAndServed) {
    // Only the eight signature bytes are those of a PNG; the rest is plain text. It is accepted,
    // so the server's check goes by the start of the file and not by whether it decodes.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";
    auto cover = Upload("/api/images?type=cover", "image", "no_image.png", png, m_owner);
    ASSERT_TRUE(cover);
    ASSERT_EQ(cover->status, 201);
    const std::string url = Parse(cover->body)["path"].asString();
    // The stored name is 32 random-looking hex digits; of the uploaded name "no_image.png" nothing
    // but the extension shows in the URL.
    EXPECT_TRUE(std::regex_match(PathOf(url), std::regex("/files/shared/[0-9a-f]{32}\\.png"))) << url;
    EXPECT_EQ(Get(PathOf(url))->body, png);
    EXPECT_EQ(Upload("/api/images?type=cover", "image", "a.png", "not a picture", m_owner)->status, 422);
    EXPECT_EQ(Upload("/api/images?type=cover", "image", "a.png", png, "")->status, 401);
    // Replacing two B's with "BM" keeps the length at 260001 and gives the start of a bitmap, so
    // what is refused is the size, with 413, and not the content.
    EXPECT_EQ(Upload("/api/images?type=cover", "image", "a.png", std::string(260001, 'B').replace(0, 2, "BM"), m_owner)->status, 413);

    const std::string json = "{\"game_mode\": \"x\"}";
    // Each row has one thing wrong: a path in the file name with either kind of slash, the
    // extension, the content, the size, the category, the sharing word, the empty name. The large
    // one is 520001 spaces and "{}", 520003 bytes of valid JSON, so only its size can be the
    // reason for 413.
    struct Case {
        const char* query;
        const char* file;
        std::string content;
        int status;
    } cases[] = {
        {"name=a&category_id=4&is_share=public", "../up.json", json, 422},
        {"name=a&category_id=4&is_share=public", "a\\b.json", json, 422},
        {"name=a&category_id=4&is_share=public", "abc.txt", json, 422},
        {"name=a&category_id=4&is_share=public", "abc.json", "not json", 422},
        {"name=a&category_id=4&is_share=public", "abc.json", std::string(520001, ' ') + "{}", 413},
        {"name=a&category_id=0&is_share=public", "abc.json", json, 422},
        {"name=a&category_id=4&is_share=everyone", "abc.json", json, 422},
        {"name=&category_id=4&is_share=public", "abc.json", json, 422},
    };
    for (const Case& c : cases) {
        auto r = Profile(c.query, c.file, c.content, m_owner);
        ASSERT_TRUE(r) << c.file;
        EXPECT_EQ(r->status, c.status) << c.query << " " << c.file;
    }
    EXPECT_EQ(Profile("name=a&category_id=4&is_share=public", "abc.json", json, "")->status, 401);
    // None of the refused uploads may have left an entry behind.
    EXPECT_EQ(Own(4, m_owner).size(), 0u);

    // A name with "&" and "=" arrives whole when it is percent-encoded.
    auto ok = Profile("name=x%26is_share%3Dpublic&category_id=1&is_share=private", "A1_b-2.mac", "{\"Guid\":\"A1_b-2\"}", m_owner);
    ASSERT_EQ(ok->status, 201);
    const Json::Value entry = Parse(ok->body);
    EXPECT_EQ(entry["name"].asString(), "x&is_share=public");
    // Were the query decoded before it is split at "&", the name would bring in a second is_share
    // with the value "public". The entry must stay private, as the real field says.
    EXPECT_EQ(entry["is_share"].asString(), "private");
    EXPECT_EQ(entry["original_name"].asString(), "A1_b-2.mac");
    EXPECT_EQ(Get(PathOf(entry["path"].asString()))->body, "{\"Guid\":\"A1_b-2\"}");
}

TEST_F(CloudHostSharing, PrivateProfilesAreTheOwnersAloneAndAReuploadReplacesKeepingIdAndGrades) {
    auto first = Profile("name=mine&category_id=4&is_share=private", "g1.json", "{\"v\":1}", m_owner);
    ASSERT_EQ(first->status, 201);
    const Json::Value a = Parse(first->body);
    // Same owner, category and file name as the private entry, yet 201 and not 200: the public
    // copy is an entry of its own with its own id.
    auto pub = Profile("name=mine&category_id=4&is_share=public", "g1.json", "{\"v\":1}", m_owner);
    ASSERT_EQ(pub->status, 201);
    const std::int64_t publicId = Parse(pub->body)["id"].asInt64();
    ASSERT_EQ(Form(("/api/profiles/" + std::to_string(publicId) + "/grade").c_str(), "score=4", m_other)->status, 200);

    // The public list and another user see only the public copy; the owner sees both.
    for (const Json::Value& e : Parse(Get("/api/profiles?category_id=4")->body)["data"])
        EXPECT_NE(e["id"].asInt64(), a["id"].asInt64());
    EXPECT_EQ(Own(4, m_owner).size(), 2u);
    EXPECT_EQ(Own(4, m_other).size(), 0u);
    // 404 and not 403: to another user a private profile looks like one that does not exist.
    EXPECT_EQ(Form(("/api/profiles/" + a["id"].asString() + "/grade").c_str(), "score=5", m_other)->status, 404);

    // Uploaded again (a backup pass): the same id, the new file, the old one gone, the grade kept.
    auto again = Profile("name=mine2&category_id=4&is_share=private", "g1.json", "{\"v\":2}", m_owner);
    // 200 tells a replacement from the 201 of a new entry.
    ASSERT_EQ(again->status, 200);
    const Json::Value b = Parse(again->body);
    EXPECT_EQ(b["id"].asInt64(), a["id"].asInt64());
    EXPECT_EQ(b["name"].asString(), "mine2");
    EXPECT_EQ(Get(PathOf(b["path"].asString()))->body, "{\"v\":2}");
    EXPECT_EQ(Get(PathOf(a["path"].asString()))->status, 404);
    // The public upload must find the public copy and not the private one of the same file name.
    // Its id and the grade of 4 stay though the content is new.
    auto pubAgain = Profile("name=mine&category_id=4&is_share=public", "g1.json", "{\"v\":2}", m_owner);
    EXPECT_EQ(Parse(pubAgain->body)["id"].asInt64(), publicId);
    EXPECT_EQ(Parse(pubAgain->body)["score"].asInt64(), 4);
    EXPECT_EQ(Own(4, m_owner).size(), 2u);
}

TEST_F(CloudHostSharing, OneGradePerUserMakesTheRoundedMeanAndOnlyTheOwnerRemoves) {
    auto up = Profile("name=g&category_id=4&is_share=public", "g2.json", "{}", m_owner);
    const Json::Value p = Parse(up->body);
    const std::string grade = "/api/profiles/" + p["id"].asString() + "/grade";
    // Gives the new mean, or the status as a negative number when refused: 422 becomes -422, which
    // no grade can be mistaken for.
    auto score = [&](const std::string& body, const std::string& token) {
        auto r = Form(grade.c_str(), body, token);
        return r && r->status == 200 ? Parse(r->body)["score"].asInt() : -r->status;
    };
    EXPECT_EQ(score("score=3", m_owner), 3);
    EXPECT_EQ(score("score=4", m_other), 4);  // 3.5 rounds up
    // The grades are now 3 and 1, with the mean 2. Had the 1 been added beside the old 4, the mean
    // of 3, 4 and 1 would be 2.67 and round to 3.
    EXPECT_EQ(score("score=1", m_other), 2);  // the second grade of a user replaces the first
    for (const char* bad : {"score=0", "score=6", "score=", "score=x"}) EXPECT_EQ(score(bad, m_other), -422) << bad;
    EXPECT_EQ(score("score=5", ""), -401);
    EXPECT_EQ(Form("/api/profiles/999999/grade", "score=3", m_owner)->status, 404);
    EXPECT_EQ(Own(4, m_owner)[0]["score"].asInt(), 2);

    // The calls below build on each other: the two refused ones must leave the profile in place
    // for the owner's 204, and the second removal by the owner then finds nothing.
    auto remove = [&](const std::string& token) {
        httplib::Headers h;
        if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
        return Client().Delete(("/api/profiles/" + p["id"].asString()).c_str(), h)->status;
    };
    EXPECT_EQ(remove(""), 401);
    EXPECT_EQ(remove(m_other), 403);
    EXPECT_EQ(remove(m_owner), 204);
    EXPECT_EQ(remove(m_owner), 404);
    EXPECT_EQ(Own(4, m_owner).size(), 0u);
    // The stored file goes with the entry, so its old URL answers 404 as well.
    EXPECT_EQ(Get(PathOf(p["path"].asString()))->status, 404);
}

// ---------------------------------------------------------------------------------------------
// The server's own URLs name its public address, whatever a request's Host header says.

namespace {

// Only the address the server is told to name changes; it still listens on the loopback port, and
// the helpers still connect there. SetUp calls PublicUrl() on the finished object, so this
// override is the one that counts.
class CloudHostPublicAddress : public CloudHostSharing {
protected:
    std::string PublicUrl() const override { return "https://cloud.example.org:8443"; }
};

TEST_F(CloudHostPublicAddress, TheResetMailListsAndUpdatesNameTheConfiguredAddressWhateverHostSays) {
    // Written while the server already runs, so the table has to be read when an update is asked
    // for. The temporary stream closes at the end of the statement, which puts the text on disk
    // before that request.
    std::ofstream(m_dir + "/updates.json") << R"({"KEY_1": {"path": "/files/a.bin", "name": "a", "version": "1"}})";
    const httplib::Headers lying{{"Host", "attacker.example"}};
    auto asked = Client().Post("/api/password/email", lying, "email=o%40x.cn", "application/x-www-form-urlencoded");
    ASSERT_TRUE(asked);
    ASSERT_EQ(asked->status, 200);
    std::string mail;
    for (const auto& e : std::filesystem::directory_iterator(m_dir + "/mails")) {
        std::ifstream in(e.path());
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // The two registrations of SetUp left mails here too, so the right one is picked by its
        // subject. If none matches, mail stays empty and the first check below fails.
        if (text.find("Subject: Your password") != std::string::npos) mail = text;
    }
    EXPECT_NE(mail.find("\nhttps://cloud.example.org:8443/password/reset?token="), std::string::npos) << mail;
    EXPECT_EQ(mail.find("attacker"), std::string::npos) << mail;

    auto up = Client().Post("/api/profiles?name=a&category_id=4&is_share=public",
                            httplib::Headers{{"Host", "attacker.example"}, {"Authorization", "Bearer " + m_owner}},
                            httplib::MultipartFormDataItems{{"profile", "{}", "p.json", "application/octet-stream"}});
    ASSERT_TRUE(up);
    ASSERT_EQ(up->status, 201) << up->body;
    const std::string prefix = "https://cloud.example.org:8443/files/";
    EXPECT_EQ(Parse(up->body)["path"].asString().rfind(prefix, 0), 0u) << up->body;
    auto list = Client().Get("/api/profiles?category_id=4", lying);
    ASSERT_TRUE(list);
    // The list holds the seeded samples besides the new upload, and their URLs must name the
    // configured address too.
    for (const Json::Value& e : Parse(list->body)["data"]) EXPECT_EQ(e["path"].asString().rfind(prefix, 0), 0u) << list->body;
    auto update = Client().Post("/api/updates", lying, "app_key=KEY_1&version=0", "application/x-www-form-urlencoded");
    ASSERT_TRUE(update);
    EXPECT_EQ(Parse(update->body)["path"].asString(), prefix + "a.bin");
}

// Needs no server: both functions are called directly. An empty result means the address is
// refused. A path is kept, while a slash at the end is dropped, so that a path beginning with "/"
// can be appended without doubling it.
TEST(CloudHostAddress, APublicAddressIsAnHttpUrlWithoutUserQueryOrSpaceAndTheDefaultIsTheListeningOne) {
    struct Case {
        const char* given;
        const char* taken;
    } cases[] = {
        {"http://cloud.example.org", "http://cloud.example.org"},
        {"https://cloud.example.org:8443/", "https://cloud.example.org:8443"},
        {"http://10.0.0.2:8080/cloud", "http://10.0.0.2:8080/cloud"},
        {"ftp://cloud.example.org", ""},
        {"cloud.example.org", ""},
        {"http://", ""},
        {"http:///files", ""},
        {"http://me@cloud.example.org", ""},
        {"http://cloud.example.org/?x=1", ""},
        {"http://cloud.example.org/#x", ""},
        {"http://cloud example.org", ""},
        {"http://cloud.example.org\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cloudhost::PublicUrlOf(c.given), c.taken) << c.given;
    EXPECT_EQ(cloudhost::ListeningUrl("127.0.0.1", 8080), "http://127.0.0.1:8080");
    EXPECT_EQ(cloudhost::ListeningUrl("0.0.0.0", 80), "http://127.0.0.1:80");
    // An IPv6 address stands in brackets, since in "::1:81" the port could not be told from the
    // address.
    EXPECT_EQ(cloudhost::ListeningUrl("::1", 81), "http://[::1]:81");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// A profile is taken only when the program would read it; the update table has a bound.

TEST_F(CloudHostSharing, AProfileIsTakenOnlyWhenTheProgramsReaderTakesIt) {
    // After the JSON value only white space and comments may follow. The content is a std::string
    // built with its length, 3, in the zero byte row, because a plain C string would end before
    // that byte and test "{}" instead.
    struct Case {
        const char* what;
        std::string content;
        int status;
        const char* message;  // part of the refusal's
    } cases[] = {
        {"more after the value", "{} trailing", 422, "goes on after its JSON value"},
        {"a second value", "{}{}", 422, "goes on after its JSON value"},
        {"a zero byte after the value", std::string("{}\0", 3), 422, "goes on after its JSON value"},
        {"not JSON", "{", 422, "not JSON"},
        {"a comment after the value", "{\"v\":1}\r\n// saved\r\n", 201, nullptr},
        {"white space after the value", "{\"v\":1}\r\n\r\n", 201, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row has a file name of its own, t1.json to t6.json. With one shared name the second
        // accepted upload would replace the first, and the counts of 2 below would not hold.
        auto r = Profile("name=t&category_id=4&is_share=public", "t" + std::to_string(++n) + ".json", c.content, m_owner);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status) << r->body;
        if (c.message) {
            EXPECT_NE(Parse(r->body)["message"].asString().find(c.message), std::string::npos) << r->body;
        }
    }
    // Nothing refused was kept.
    EXPECT_EQ(Own(4, m_owner).size(), 2u);
    // Counts the files on disk as well as the entries, so a refused upload that left its file
    // behind without an entry would show.
    std::size_t stored = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_dir + "/files/shared")) ++stored;
    EXPECT_EQ(stored, 2u);
}

TEST_F(CloudHostApi, AnUpdateTableLargerThanItsBoundIsRefusedUnreadWithItsOwnError) {
    const std::string table = m_dir + "/updates.json";
    {
        // The block closes the stream, so the table is completely written before the server reads
        // it.
        std::ofstream out(table);
        out << R"({"KEY_1": {"path": "/files/a.bin", "name": "a", "version": "1"}})";
    }
    // With the small table an unknown key gets 404. This shows the table is read at this size, and
    // sets the 500 below apart from a key that is just not found.
    EXPECT_EQ(Form("/api/updates", "app_key=NONE&version=0")->status, 404);
    // 200 MB: its start is a table, the rest never read (a file with holes, so the test writes little).
    std::filesystem::resize_file(table, 200u * 1000 * 1000);
    auto r = Form("/api/updates", "app_key=KEY_1&version=0");
    ASSERT_TRUE(r);
    // KEY_1 stands in the table's first bytes and would be found, so the 500 shows that the size
    // is judged before any lookup.
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(Parse(r->body)["message"].asString(), "the update table is too large");
}
