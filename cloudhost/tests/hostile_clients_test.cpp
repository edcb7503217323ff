// The cloudhost program against clients that try to hold or swell it: huge bodies, bodies without a
// token, and slow clients that never finish their requests.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/reader.h>
#include <stdlib.h>

#include <filesystem>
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

}  // namespace
