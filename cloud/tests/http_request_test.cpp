/*
 * Runs HttpRequest against local recording servers and pins down its contract: what it returns,
 * what it leaves in the caller's buffer and which last error it reports. Request tests create a
 * TestHome, prepare a buffer, call InitHttpSettings, send, and then read the error or status that
 * the call left behind. A return of -1 means the arguments were refused, 0 means the request
 * failed, and a positive value is the answer's byte count. The closing tests cover how a server
 * address is parsed into scheme, host and port, and which source supplies it.
 */
#include "cloud/http_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "cloud/cloud_server.h"
#include "cloud/tests/cloud_test_support.h"
#include "platform/win/settings.h"
#include "platform/win/sync.h"
#include "platform/win/thread.h"
#include "platform/win/time.h"

namespace {

// Reads up to the first zero byte, so the buffer must contain one; callers fill theirs with zeros
// beforehand.
std::string Text(const std::vector<char>& b) { return std::string(b.data()); }

TEST(HttpRequest, RefusesWhatCannotStart) {
    TestHome home;
    std::vector<char> buf(64, 'x');
    InitHttpSettings();
    EXPECT_EQ(HttpRequest("POST", "", "a", 1, buf.data(), buf.size()), -1);
    EXPECT_EQ(GetHttpLastError(), 3);
    // The URL is well formed here, which leaves the method as the cause. Lower case alone is no
    // reason for refusal, since "post" is accepted in the next test.
    EXPECT_EQ(HttpRequest("put", "http://127.0.0.1:1/", "a", 1, buf.data(), buf.size()), -1);
    EXPECT_EQ(GetHttpLastError(), 87);
    EXPECT_EQ(buf[0], 'x');  // untouched
}

TEST(HttpRequest, SendsTheFormHeaderBlockAndBodyBytes) {
    TestHome home;
    RecordingServer server([](const httplib::Request&, httplib::Response& res) { res.set_content("{\"a\":1}", "application/json"); });
    std::vector<char> buf(1024, 0);
    // 19 characters plus the terminator make sizeof 20, so Content-Length must be "20". A sender
    // that measured the body with strlen would drop the last byte.
    const char body[] = "app_key=K&version=1";  // with its zero byte
    InitHttpSettings();
    int n = HttpRequest("post", server.Host() + "/api/updates", body, sizeof body, buf.data(), buf.size());
    // The count covers the answer's 7 bytes and leaves out the terminator.
    EXPECT_EQ(n, 7);
    EXPECT_EQ(Text(buf), "{\"a\":1}");
    SeenRequest r = server.Last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.body, std::string(body, sizeof body));
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(sizeof body));
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.Header("Accept"), "application/prs.Brenx.v1+json");
    EXPECT_EQ(r.Header("User-Agent"), "WinHTTP Client/1.0");
}

TEST(HttpRequest, ZeroLengthBodySendsContentLengthZero) {
    TestHome home;
    RecordingServer server([](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    std::vector<char> buf(64, 0);
    InitHttpSettings();
    // A null body is valid when its length is 0.
    EXPECT_EQ(HttpRequest("POST", server.Host() + "/", nullptr, 0, buf.data(), buf.size()), 2);
    EXPECT_EQ(server.Last().Header("Content-Length"), "0");
    EXPECT_EQ(server.Last().body, "");
}

// Only a whole 2xx answer with bytes is a success; the rest leave the buffer empty and say why.
TEST(HttpRequest, FailedAnswersAreNeverSuccesses) {
    TestHome home;
    struct Case {
        int status;
        std::string body;
        // Expected GetHttpLastError value. It tells an error status from an empty answer, as both
        // return 0.
        int error;
    } cases[] = {{404, "{\"name\":\"x\"}", kHttpErrorStatus},
                 {500, "oops", kHttpErrorStatus},
                 {200, "", kHttpErrorNoData},
                 {204, "", kHttpErrorNoData}};
    for (const Case& c : cases) {
        RecordingServer server([&](const httplib::Request&, httplib::Response& res) {
            res.status = c.status;
            if (!c.body.empty()) res.set_content(c.body, "application/json");
        });
        std::vector<char> buf(64, 0);
        InitHttpSettings();
        EXPECT_EQ(HttpRequest("GET", server.Host() + "/", nullptr, 0, buf.data(), buf.size()), 0) << c.status;
        EXPECT_EQ(Text(buf), "") << c.status;
        EXPECT_EQ(GetHttpLastError(), c.error) << c.status;
        // The status stays readable after a failure, so a caller can still tell 404 from 500.
        EXPECT_EQ(GetHttpLastStatus(), c.status);
    }
}

TEST(HttpRequest, AnswerLongerThanTheBufferIsRefusedAndNothingWrittenPastIt) {
    TestHome home;
    RecordingServer server([](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(100, 'a'), "text/plain"); });
    // The first 64 bytes are the buffer offered to the call; the 16 'G' bytes behind it are a
    // guard that reveals any overrun.
    std::vector<char> mem(64 + 16, 'G');
    for (std::size_t size : {std::size_t{64}, std::size_t{100}}) {
        std::fill(mem.begin(), mem.end(), 'G');
        std::memset(mem.data(), 0, 64);
        InitHttpSettings();
        EXPECT_EQ(HttpRequest("GET", server.Host() + "/", nullptr, 0, mem.data(), std::min<std::size_t>(size, 64)), 0);
        EXPECT_EQ(GetHttpLastError(), kHttpErrorAnswerTooLong);
        // A 100-byte answer must not leave its first part behind, so the buffer still reads as an
        // empty string.
        EXPECT_EQ(mem[0], 0);
        for (std::size_t i = 64; i < mem.size(); ++i) ASSERT_EQ(mem[i], 'G');
    }
    // Exactly one byte less than the buffer fits, with its terminator.
    std::vector<char> fits(101, 'G');
    InitHttpSettings();
    EXPECT_EQ(HttpRequest("GET", server.Host() + "/", nullptr, 0, fits.data(), fits.size()), 100);
    // The vector was filled with 'G', so a zero here proves that the call wrote the terminator
    // itself.
    EXPECT_EQ(fits[100], '\0');
}

TEST(HttpRequest, UnreachableOrRefusedServerLeavesNoLinkServer) {
    TestHome home;
    // Four different causes with one outcome: a closed port, a forbidden plain http host, an
    // unsupported scheme and a name under .invalid, which is reserved and does not resolve.
    const std::string urls[] = {
        "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/api/updates",
        "http://cloud.example.com/api/updates",  // plain http beyond loopback: never sent
        "ftp://127.0.0.1/x",
        "https://no-such-host.invalid/api/updates",
    };
    for (const std::string& url : urls) {
        std::vector<char> buf(64, 0);
        InitHttpSettings();
        EXPECT_EQ(HttpRequest("POST", url, "a", 1, buf.data(), buf.size()), 0) << url;
        EXPECT_EQ(Text(buf), "NO_LINK_SERVER") << url;
    }
    // The marker is cut to a small buffer, never written past it.
    char tiny[4] = {0, 0, 0, 'G'};
    InitHttpSettings();
    // A size of 3 leaves room for two characters and the terminator, hence "NO"; the fourth byte
    // lies outside the offered buffer.
    EXPECT_EQ(HttpRequest("POST", urls[0], "a", 1, tiny, 3), 0);
    EXPECT_STREQ(tiny, "NO");
    EXPECT_EQ(tiny[3], 'G');
}

TEST(HttpRequest, PlainHttpBeyondLoopbackOnlyWhenTheSettingSaysSo) {
    TestHome home;
    ASSERT_EQ(WriteSettingDword(kCloudSettingsKey, kCloudAllowHttpValue, 1), ERROR_SUCCESS);
    EXPECT_TRUE(IsUrlAllowed("http://cloud.example.com/api/updates"));
    ASSERT_EQ(WriteSettingDword(kCloudSettingsKey, kCloudAllowHttpValue, 0), ERROR_SUCCESS);
    EXPECT_FALSE(IsUrlAllowed("http://cloud.example.com/api/updates"));
    // The setting is still 0 here, which shows that loopback http and https do not depend on it.
    EXPECT_TRUE(IsUrlAllowed("http://localhost:8080/"));
    EXPECT_TRUE(IsUrlAllowed("https://cloud.example.com/"));
}

// A server that takes the request and never answers: the thread's stop event ends the wait.
TEST(HttpRequest, StopEventAbortsARequestInFlight) {
    TestHome home;
    HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    RecordingServer server([&](const httplib::Request&, httplib::Response& res) {
        // The 20-second limit lets the handler end even if the event is never signalled.
        WaitForSingleObject(release, 20000);
        res.set_content("late", "text/plain");
    });
    WorkerThreadSlot slot;
    ASSERT_TRUE(slot.Prepare(nullptr));
    // Starts at a value the test does not expect, so a worker that never ran the request cannot
    // pass as a 0 result.
    int result = 99;
    int error = 0;
    ASSERT_TRUE(slot.Start([&](WorkerThreadRecord*) -> DWORD {
        std::vector<char> buf(64, 0);
        InitHttpSettings();
        result = HttpRequest("POST", server.Host() + "/", "a", 1, buf.data(), buf.size());
        // Read on the worker right after the request and copied out for the test thread to check.
        error = GetHttpLastError();
        return 0;
    }));
    // Gives the worker time to get its request to the server, so that the stop meets a wait in
    // progress.
    Sleep(100);
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(slot.Stop(5000));
    // The bound is far below the handler's 20 seconds, so passing means the stop ended the wait
    // and not a late answer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(error, kHttpErrorAborted);
    // Frees the handler now, so the server need not sit out the rest of its wait.
    SetEvent(release);
    CloseHandle(release);
}

// A bare host gets https and port 443, while http defaults to 80. Scheme and host are lowered, and
// IPv6 brackets are kept. A path, a user name, another scheme or a port above 65535 is refused.
TEST(CloudServerSetting, ParsesSchemeHostAndPort) {
    struct Case {
        const char* text;
        bool ok;
        const char* base;
    } cases[] = {
        {"cloud.example.com", true, "https://cloud.example.com:443"},
        {"cloud.example.com:8443", true, "https://cloud.example.com:8443"},
        {"http://127.0.0.1:5000", true, "http://127.0.0.1:5000"},
        {"HTTP://LocalHost", true, "http://localhost:80"},
        {"https://[::1]:9000", true, "https://[::1]:9000"},
        {"", false, ""},
        {"ftp://cloud.example.com", false, ""},
        {"https://cloud.example.com/api", false, ""},
        {"https://user@cloud.example.com", false, ""},
        {"https://cloud.example.com:99999", false, ""},
    };
    for (const Case& c : cases) {
        CloudServerEndpoint e;
        EXPECT_EQ(ParseCloudServer(c.text, e), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(e.BaseUrl(), c.base) << c.text;
        }
    }
}

TEST(CloudServerSetting, EnvironmentOverridesTheStoredSetting) {
    TestHome home;
    EXPECT_EQ(CloudServerHost(), "");
    ASSERT_EQ(WriteSettingString(kCloudSettingsKey, kCloudServerValue, "cloud.example.com"), ERROR_SUCCESS);
    EXPECT_EQ(CloudServerHost(), "cloud.example.com");
    ::setenv(kCloudServerEnv, "http://127.0.0.1:4000", 1);
    // The stored value is still present, so this shows precedence and not just a fallback.
    EXPECT_EQ(CloudServerHost(), "http://127.0.0.1:4000");
    EXPECT_EQ(CloudServerBaseUrl("http://cloud.example.com"), "");  // http beyond loopback
}

}  // namespace
