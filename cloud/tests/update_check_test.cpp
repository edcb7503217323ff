/*
 * Checks what an update check sends and how it reads the answer, with loopback servers that give
 * canned replies. CheckUpdateAt takes the server's address directly, so these tests need no
 * configured host. The later tests cover the failures that leave no verdict, the product key built
 * from a device row, and the installed version read from the settings store.
 */
#include <gtest/gtest.h>

#include "cloud/rest_client.h"
#include "cloud/tests/cloud_test_support.h"
#include "platform/win/settings.h"

namespace {

// Each case fixes the installed version and the server's answer, then checks the verdict, both
// display texts and the exact request. In the first, "0103" read as hexadecimal is 259, above the
// installed 0x0102 (258), so the status is 1. Equal or lower versions give 7.
TEST(UpdateCheck, VerdictsAndTexts) {
    TestHome home;
    struct Case {
        int installed;
        // Zero means decimal versions. Any other value means hexadecimal, so 1 and 2 act alike.
        int hex;
        std::string answer;
        // The version as sent has no leading zeros: 0x0102 goes out as "102", though its display
        // text is padded to "V0102".
        const char* bodyVersion;
        int status;
        const char* current;
        const char* server;
    } cases[] = {
        {0x0102, 2, R"({"version":"0103","name":"K2","path":"http://x/k2.bin","version_name":"1.3","device_id":2})",
         "102", 1, "V0102", "V0103"},
        {0x0102, 2, R"({"version":"0102","name":"K2"})", "102", 7, "V0102", "V0102"},
        {0x0200, 1, R"({"version":"0103","name":"M3"})", "200", 7, "V0200", "V0103"},  // no downgrade
        {127, 0, R"({"version":"130","version_name":"1.3.0","name":"app","device_id":1})", "127", 1, "V127", "1.3.0"},
        {127, 0, R"({"name":"app"})", "127", 7, "V127", ""},  // no version reads as 0
    };
    for (const Case& c : cases) {
        // A new server for each case, so Last() can't return a request from an earlier one.
        RecordingServer server([&](const httplib::Request&, httplib::Response& res) { res.set_content(c.answer, "application/json"); });
        CUpdateCheckResult r = CRestClient().CheckUpdateAt(server.Host(), "BRENX_2_BX5120_OSK02_1", c.installed, c.hex);
        EXPECT_EQ(r.status, c.status) << c.answer;
        EXPECT_EQ(r.currentVersionText, c.current) << c.answer;
        EXPECT_EQ(r.serverVersionText, c.server) << c.answer;
        EXPECT_EQ(r.IsUpdateAvailable(), c.status == 1);
        SeenRequest seen = server.Last();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.path, "/api/updates");
        // The body ends in a zero byte, which a string literal alone would lose in the comparison.
        EXPECT_EQ(seen.body, "app_key=BRENX_2_BX5120_OSK02_1&version=" + std::string(c.bodyVersion) + std::string(1, '\0'));
    }
    RecordingServer server([](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"version":"0103","name":"K2","path":"http://x/k2.bin","version_name":"1.3","device_id":2})", "application/json");
    });
    CUpdateCheckResult r = CRestClient().CheckUpdateAt(server.Host(), "K", 0x0102, 2);
    EXPECT_EQ(r.name, "K2");
    EXPECT_EQ(r.path, "http://x/k2.bin");
    EXPECT_EQ(r.versionName, "1.3");
    EXPECT_EQ(r.deviceId, 2);
    EXPECT_EQ(r.localFile, "");
}

// A raw "&" in the key would end the app_key field early, so it must arrive as %26, and the space
// as %20. The underscore stays as it is.
TEST(UpdateCheck, AppKeyIsPercentEncodedInTheBody) {
    TestHome home;
    RecordingServer server([](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
    CRestClient().CheckUpdateAt(server.Host(), "A&B C_1", 5, 0);
    EXPECT_EQ(server.Last().body, std::string("app_key=A%26B%20C_1&version=5") + std::string(1, '\0'));
}

// Only status 1 is an offer; answers that are no verdict leave status 0 and an empty name.
TEST(UpdateCheck, AnswersWithoutAVerdict) {
    TestHome home;
    // The HTML fails to parse, while the array and the string are valid JSON but not objects. The
    // 404 body would be a valid offer with status 200, so it shows that the HTTP status counts
    // too.
    struct Case {
        int status;
        std::string body;
    } cases[] = {{200, "<html>error</html>"}, {200, "[1,2]"}, {200, "\"text\""}, {404, R"({"name":"x","version":"9"})"},
                 {500, ""}};
    for (const Case& c : cases) {
        RecordingServer server([&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            if (!c.body.empty()) res.set_content(c.body, "application/json");
        });
        CUpdateCheckResult r = CRestClient().CheckUpdateAt(server.Host(), "K", 1, 1);
        EXPECT_EQ(r.status, 0) << c.body;
        EXPECT_EQ(r.name, "") << c.body;
        EXPECT_FALSE(r.IsUpdateAvailable());
        EXPECT_FALSE(r.IsServerUnreachable());
    }
    // Covers the states the settings window stores in the same field, none of which may pass for
    // an offer.
    for (int status = 0; status <= 8; ++status) {
        CUpdateCheckResult r;
        r.status = status;
        EXPECT_EQ(r.IsUpdateAvailable(), status == 1) << status;
    }
}

TEST(UpdateCheck, UnreachableOrUnconfiguredServerIsNoLinkServer) {
    TestHome home;
    for (const std::string& host : {"http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()), std::string(""),
                                    std::string("http://cloud.example.com")}) {
        // The name carries the failure and the status stays 0, so callers tell this from "up to
        // date" (7).
        CUpdateCheckResult r = CRestClient().CheckUpdateAt(host, "K", 1, 1);
        EXPECT_EQ(r.name, "NO_LINK_SERVER") << host;
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.IsServerUnreachable());
    }
    // With nothing configured, CheckUpdate itself fails the same quiet way.
    EXPECT_TRUE(CRestClient().CheckUpdate("K", 1, 1).IsServerUnreachable());
    CUpdateCheckResult lower;
    lower.name = "no_link_server";
    EXPECT_TRUE(lower.IsServerUnreachable());
}

TEST(UpdateCheck, AppKeyOfARow) {
    // A copy, so the changes below leave the shared table alone.
    DeviceModelInfo row = kDeviceModelTable[7];
    EXPECT_EQ(CRestClient::BuildAppKey(row), "NULL");  // version 0
    row.currentVersion = 0x0102;
    EXPECT_EQ(CRestClient::BuildAppKey(row), "BRENX_1_BX3210_LRM03_1");
    row.variant = -1;  // listed through its receiver
    EXPECT_EQ(CRestClient::BuildAppKey(row), "BRENX_1_BX3210_LRM03_-1");
}

TEST(UpdateCheck, InstalledVersion) {
    TestHome home;
    // Without an installer entry: the version this program was built as.
    std::string built = PYR_TEST_PROGRAM_VERSION;
    // Dots are dropped before reading the number, as ReadInstalledVersion does: "1.3.0" becomes
    // 130.
    std::erase(built, '.');
    EXPECT_EQ(CRestClient::ReadInstalledVersion(), std::stoi(built));
    // Text after the leading digits is ignored, so "1.3.0 beta" gives 130. "v2" starts with a
    // letter and gives 0.
    struct Case {
        const char* text;
        int version;
    } cases[] = {{"1.2.7", 127}, {"1.3.0 beta", 130}, {"v2", 0}, {"", 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(WriteSettingString(kUninstallKey, kDisplayVersionValue, c.text), ERROR_SUCCESS);
        EXPECT_EQ(CRestClient::ReadInstalledVersion(), c.version) << c.text;
    }
    // The string is read before the number, so it is removed first to reach the numeric entry.
    ASSERT_EQ(DeleteSettingValue(kUninstallKey, kDisplayVersionValue), ERROR_SUCCESS);
    ASSERT_EQ(WriteSettingDword(kUninstallKey, kDisplayVersionValue, 131), ERROR_SUCCESS);
    EXPECT_EQ(CRestClient::ReadInstalledVersion(), 131);
}

}  // namespace
