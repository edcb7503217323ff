// The cloudhost program against clients that try to hold or swell it: huge bodies, bodies without a
// token, and slow clients that never finish their requests.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/reader.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "cloudhost/cloudhost_process.h"
#include "cloudhost/tests/raw_http.h"

namespace {

using namespace std::chrono_literals;
using rawhttp::Connection;

constexpr std::size_t k300MB = 300u * 1000 * 1000;

class HostileClients : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pyr-cloudhost-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::filesystem::copy_file(PYR_CLOUDHOST_SAMPLE "/seed.json", dir + "/seed.json");
        host = std::make_unique<cloudhost::CloudHostProcess>(PYR_CLOUDHOST, dir);
        ASSERT_GT(host->Port(), 0);
    }
    void TearDown() override {
        host.reset();
        std::filesystem::remove_all(dir);
    }
    std::string Token() {
        httplib::Client c("127.0.0.1", host->Port());
        const char* form = "application/x-www-form-urlencoded";
        auto r = c.Post("/api/users",
                        "name=mallory1&email=m@x.cn&password=secret1&password_confirmation=secret1&country_id=156&language_id=1",
                        form);
        if (!r || r->status != 201) return {};
        r = c.Post("/api/authorizations", "username=mallory1&password=secret1", form);
        Json::Value v;
        std::istringstream in(r ? r->body : "");
        return r && Json::parseFromStream(Json::CharReaderBuilder(), in, &v, nullptr) ? v["access_token"].asString() : "";
    }
    static std::string Upload(const std::string& framing, const std::string& token = "") {
        return "POST /api/profiles?name=big&category_id=4 HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
               (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n") +
               "Content-Type: application/octet-stream\r\n" + framing + "\r\n\r\n";
    }

    std::string dir;
    std::unique_ptr<cloudhost::CloudHostProcess> host;
};

TEST_F(HostileClients, HugeBodiesAreRefusedFromTheirHeadsAndTheServerStaysSmall) {
    const std::string token = Token();
    ASSERT_FALSE(token.empty());
    // Four at once, sending as fast as they can until the answer comes.
    std::vector<int> statuses(4, 0);
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) {
        senders.emplace_back([&, i] {
            Connection c(host->Port());
            if (c.Send(Upload("Content-Length: " + std::to_string(k300MB)))) statuses[i] = c.StreamBodyUntilAnswered(k300MB, 60s);
        });
    }
    for (std::thread& t : senders) t.join();
    for (int s : statuses) EXPECT_EQ(s, 413);

    struct Case {
        const char* what;
        std::string head;
        int status;
    } cases[] = {
        // Chunks count as they come, with a valid token too.
        {"300 MB in chunks", Upload("Transfer-Encoding: chunked", token) + "11e1a300\r\n", 413},
        // Larger than a form, without a token: nothing of it is read.
        {"an upload without a token", Upload("Content-Length: 500000"), 401},
        {"an upload with a wrong token", Upload("Content-Length: 500000", "not-a-token"), 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connection client(host->Port());
        ASSERT_TRUE(client.Send(c.head));
        EXPECT_EQ(client.StreamBodyUntilAnswered(k300MB, 60s), c.status) << client.Received();
        EXPECT_LT(client.BodyBytesSent(), k300MB);
    }
    const long peakKb = rawhttp::PeakResidentKb(host->Pid());
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 100 * 1024) << "peak resident memory of the server";
}

TEST_F(HostileClients, FortySlowClientsLeaveAListRequestAnsweredAtOnce) {
    // Each sends its request line and one header, and then takes its time (the server's deadline for a
    // head is far off).
    std::vector<std::unique_ptr<Connection>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<Connection>(host->Port()));
        ASSERT_TRUE(slow.back()->Send("GET /api/profiles?category_id=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    httplib::Client c("127.0.0.1", host->Port());
    const auto start = std::chrono::steady_clock::now();
    auto r = c.Get("/api/profiles?category_id=1");
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(took, 1s);
    for (auto& s : slow) EXPECT_TRUE(s->Send("X-More: 1\r\n")) << "a slow client was dropped before its deadline";
}

// Every loopback client is the same peer: one holding the peer's 64 connections, idle or sending its
// requests slowly, must not keep out another's whole request.
TEST_F(HostileClients, ConnectionsHeldIdleOrSlowByOneClientLeaveAWholeRequestAnswered) {
    struct Case {
        const char* what;
        std::string start;  // what each held connection sends, and then nothing more
    } cases[] = {
        {"idle", ""},
        {"half a head", "GET /api/profiles?category_id=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        {"half a body", "POST /api/updates HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: 1000\r\n\r\napp_key="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // More than the peer's bound of 64: the later ones already take the place of earlier ones.
        std::vector<std::unique_ptr<Connection>> held;
        for (int i = 0; i < 80; ++i) {
            held.push_back(std::make_unique<Connection>(host->Port()));
            ASSERT_TRUE(held.back()->Open());
            if (!c.start.empty()) held.back()->Send(c.start);
        }
        for (int i = 0; i < 5; ++i) {
            Connection valid(host->Port());
            ASSERT_TRUE(valid.Send("GET /api/profiles?category_id=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            // The deadline only bounds a hang.
            EXPECT_EQ(valid.AwaitAnswer(30s), 200) << "request " << i << ": " << valid.Received();
        }
    }
}

// A server killed while it stores uploads leaves parts of files and files without a row; the next start
// removes them and keeps every file a row names (and files it did not make).
TEST_F(HostileClients, AStartAfterAKillRemovesPartsAndFilesWithoutARowAndKeepsEveryRowsFile) {
    const std::string token = Token();
    ASSERT_FALSE(token.empty());
    httplib::Client c("127.0.0.1", host->Port());
    httplib::Headers bearer{{"Authorization", "Bearer " + token}};
    auto profile = c.Post("/api/profiles?name=kept&category_id=4&is_share=public", bearer,
                          httplib::MultipartFormDataItems{{"profile", "{\"v\":1}", "g1.json", "application/octet-stream"}});
    ASSERT_TRUE(profile);
    ASSERT_EQ(profile->status, 201) << profile->body;
    auto cover = c.Post("/api/images?type=cover", bearer,
                        httplib::MultipartFormDataItems{{"image", std::string("\x89PNG\r\n\x1a\nrest", 12), "a.png",
                                                         "application/octet-stream"}});
    ASSERT_TRUE(cover);
    ASSERT_EQ(cover->status, 201) << cover->body;
    ::kill(host->Pid(), SIGKILL);
    host.reset();

    // What a kill at each step of a store leaves: the part being written, a file renamed into place
    // whose row never came, and a replaced profile's old file not yet removed; beside them a file of
    // the folder that the server never made, and a mail being written.
    const std::string shared = dir + "/files/shared/";
    std::vector<std::string> kept;
    for (const auto& e : std::filesystem::directory_iterator(shared)) kept.push_back(e.path().filename().string());
    ASSERT_EQ(kept.size(), 2u);
    const std::vector<std::string> leftovers = {
        ".0123456789abcdef0123456789abcdef.json.part",
        "fedcba9876543210fedcba9876543210.json",
        "00112233445566778899aabbccddeeff.png",
        "aaaabbbbccccddddeeeeffff00001111.mac",
    };
    for (const std::string& name : leftovers) std::ofstream(shared + name) << "{}";
    std::ofstream(shared + "README") << "not the server's";
    std::filesystem::create_directories(dir + "/mails");
    std::ofstream(dir + "/mails/20260101-000000-000001-a@b.cn.txt.part") << "To: a@b.cn";

    host = std::make_unique<cloudhost::CloudHostProcess>(PYR_CLOUDHOST, dir);
    ASSERT_GT(host->Port(), 0);
    std::vector<std::string> now;
    for (const auto& e : std::filesystem::directory_iterator(shared)) now.push_back(e.path().filename().string());
    kept.push_back("README");
    std::sort(kept.begin(), kept.end());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, kept);
    EXPECT_FALSE(std::filesystem::exists(dir + "/mails/20260101-000000-000001-a@b.cn.txt.part"));
    // Every row's stored file is still served (the samples' files are not in this folder).
    httplib::Client again("127.0.0.1", host->Port());
    auto list = again.Get("/api/profiles?category_id=4");
    ASSERT_TRUE(list);
    Json::Value v;
    std::istringstream in(list->body);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &v, nullptr));
    int shown = 0;
    for (const Json::Value& e : v["data"]) {
        const std::string url = e["path"].asString();
        if (url.find("/files/shared/") == std::string::npos) continue;
        auto file = again.Get(url.substr(url.find("/files/")).c_str());
        ASSERT_TRUE(file);
        EXPECT_EQ(file->status, 200) << url;
        ++shown;
    }
    EXPECT_EQ(shown, 1);
    std::istringstream coverIn(cover->body);
    ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), coverIn, &v, nullptr));
    const std::string coverUrl = v["path"].asString();
    EXPECT_EQ(again.Get(coverUrl.substr(coverUrl.find("/files/")).c_str())->status, 200);
}

// A Host header of the asker's choosing does not reach the reset mail: its link names the server's
// public address, by default the one it listens on.
TEST_F(HostileClients, TheResetMailNamesTheServersOwnAddressWhateverHostSays) {
    auto mailLink = [&](cloudhost::CloudHostProcess& server) {
        httplib::Client c("127.0.0.1", server.Port());
        const char* form = "application/x-www-form-urlencoded";
        c.Post("/api/users", "name=victim1&email=v@x.cn&password=secret1&password_confirmation=secret1&country_id=156&language_id=1",
               form);
        auto r = c.Post("/api/password/email", httplib::Headers{{"Host", "attacker.example"}}, "email=v%40x.cn", form);
        if (!r || r->status != 200) return std::string("no answer");
        for (const auto& e : std::filesystem::directory_iterator(dir + "/mails")) {
            std::ifstream in(e.path());
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            const std::size_t at = text.find("/password/reset?token=");
            if (at != std::string::npos) return text.substr(text.rfind('\n', at) + 1, at - text.rfind('\n', at) - 1);
        }
        return std::string("no mail");
    };
    EXPECT_EQ(mailLink(*host), "http://127.0.0.1:" + std::to_string(host->Port()));
    host.reset();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(PYR_CLOUDHOST_SAMPLE "/seed.json", dir + "/seed.json");
    host = std::make_unique<cloudhost::CloudHostProcess>(PYR_CLOUDHOST, dir,
                                                         std::vector<std::string>{"--public-url", "https://cloud.example.org/"});
    ASSERT_GT(host->Port(), 0);
    EXPECT_EQ(mailLink(*host), "https://cloud.example.org");
}

}  // namespace
