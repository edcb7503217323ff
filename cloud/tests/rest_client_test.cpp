/*
 * Runs CRestClient against small servers on the loopback address and checks three things: the
 * bytes that reach the wire, the value the caller gets back, and the files left on disk.
 * RecordingServer keeps parsed requests, which also lets a test prove that nothing was sent, while
 * RawServer keeps the raw text where exact header spelling or body bytes matter. Calls that fill a
 * buffer return the answer's length; on failure the REST calls give 0, UploadProfile -1 and
 * UploadImage an empty string. Downloads return nothing, so their outcome is read from the
 * progress calls and the target file.
 */
#include "cloud/rest_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "cloud/tests/cloud_test_support.h"
#include "platform/http/http_client.h"

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the client finds the whole file.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators skip no whitespace and keep zero bytes; a missing file reads as
    // empty.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The handler captures copies, because it runs on requests that arrive long after Reply has
// returned. With an empty body only the status is set.
RecordingServer::Answer Reply(std::string body, int status = 200) {
    return [body, status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        if (!body.empty()) res.set_content(body, "application/json");
    };
}

// Which body each call sends: Get and Delete add the text's zero byte, PostForm does not, Put sends none.
TEST(RestClient, RestCallsSendTheirBodiesAndHeaderBlocks) {
    TestHome home;
    RecordingServer server(Reply("{\"ok\":1}"));
    CRestClient rest;
    std::vector<char> buf(256, 0);
    // 8 is the length of {"ok":1}; the terminating zero is not counted.
    EXPECT_EQ(rest.Get(server.Host(), "tok", "", buf.data(), buf.size(), "/api/user?include=country,language", "GET"), 8);
    SeenRequest get = server.Last();
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.Header("Content-Length"), "1");  // its zero byte (the test server drops GET bodies)
    EXPECT_EQ(get.query, "include=country,language");
    EXPECT_EQ(get.Header("Content-Type"), "multipart/form-data; boundary=--boundary_trelmotest");
    EXPECT_EQ(get.Header("Accept"), "application/prs.Brenx.v1+json");
    EXPECT_EQ(get.Header("Authorization"), "Bearer tok");

    // PostForm, Delete and Put take the token before the host, Get the host before the token. Both
    // are strings, so swapping them still compiles.
    EXPECT_EQ(rest.PostForm("tok", server.Host(), "score=5", "/api/profiles/7/grade", buf.data(), buf.size()), 8);
    EXPECT_EQ(server.Last().body, "score=5");
    EXPECT_EQ(server.Last().Header("Content-Type"), "application/x-www-form-urlencoded ;boundary=--boundary_trelmotest");

    EXPECT_EQ(rest.Delete("tok", server.Host(), "", "/api/profiles/7", buf.data(), buf.size()), 8);
    EXPECT_EQ(server.Last().method, "DELETE");
    // The text is empty, so its zero byte is the whole body.
    EXPECT_EQ(server.Last().body, std::string(1, '\0'));

    EXPECT_EQ(std::string(buf.data()), "{\"ok\":1}");

    // PUT carries the multipart type with no body at all (the test server above would refuse that).
    RawServer raw(JsonReply("{\"access_token\":\"t2\"}"));
    EXPECT_EQ(rest.Put("tok", raw.Host(), "/api/authorizations/current", buf.data(), buf.size()), 21);
    // The first 36 characters hold the method, the 27-character path and the start of the
    // protocol, so nothing was added to the path.
    EXPECT_EQ(raw.Request().substr(0, 36), "PUT /api/authorizations/current HTTP");
    EXPECT_NE(raw.Request().find("\r\nContent-Length: 0\r\n"), std::string::npos);
    EXPECT_EQ(raw.Body(), "");
}

TEST(RestClient, FailuresGiveZeroAndLeaveTheAnswer) {
    TestHome home;
    CRestClient rest;
    std::vector<char> buf(16, 0);
    RecordingServer error(Reply("{\"message\":\"no\"}", 401));
    EXPECT_EQ(rest.Put("tok", error.Host(), "/api/authorizations/current", buf.data(), buf.size()), 0);
    // 64 bytes cannot fit the 16-byte buffer. The call fails as a whole rather than handing back a
    // cut answer, which the untouched first byte below confirms.
    RecordingServer big(Reply(std::string(64, 'a')));
    EXPECT_EQ(rest.Put("tok", big.Host(), "/x", buf.data(), buf.size()), 0);
    EXPECT_EQ(buf[0], 0);
    // A token or path that would add header lines or another request is never sent.
    RecordingServer ok(Reply("{}"));
    EXPECT_EQ(rest.Put("tok\r\nX-Evil: 1", ok.Host(), "/x", buf.data(), buf.size()), 0);
    EXPECT_EQ(rest.Put("tok", ok.Host(), "/x HTTP/1.1\r\nX: y", buf.data(), buf.size()), 0);
    // A path has to begin with a slash; otherwise it would run into the host and port before it.
    EXPECT_EQ(rest.Put("tok", ok.Host(), "x", buf.data(), buf.size()), 0);
    // An answered request would have returned 2, the length of "{}"; the empty list shows the
    // refusal came before sending.
    EXPECT_TRUE(ok.Seen().empty());
    EXPECT_EQ(rest.Put("tok", "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()), "/x", buf.data(), buf.size()), 0);
    // A plain http address outside loopback gives 0 just as the closed port does.
    EXPECT_EQ(rest.Put("tok", "http://cloud.example.com", "/x", buf.data(), buf.size()), 0);
}

TEST(RestClient, UploadsSendTheMultipartBodyByteForByte) {
    TestHome home;
    CRestClient rest;
    // The length is given because the data contains a zero byte, at which a plain literal would
    // end: 1 + 3 + 1 + 4 = 9.
    WriteFile(home / "cover.png", std::string("\x89PNG\0data", 9));
    // The declared boundary itself starts with two dashes, so the delimiter lines start with four,
    // and the last one ends with two more. The closing zero byte belongs to the body.
    std::string expected = std::string("----boundary_trelmotest\r\n") +
                           "Content-Disposition: form-data; name=\"image\"; filename=\"cover.png\"\r\n" +
                           "Content-Type:image/png\r\n\r\n" + std::string("\x89PNG\0data", 9) + "\r\n" +
                           "----boundary_trelmotest--\r\n" + std::string(1, '\0');
    {
        RawServer server(JsonReply("{\"path\":\"https://cdn.example.com/i/1.png\"}"));
        // The result is the "path" member of the JSON answer, not the answer itself.
        EXPECT_EQ(rest.UploadImage(home / "cover.png", server.Host(), "tok", "/api/images"),
                  "https://cdn.example.com/i/1.png");
        EXPECT_EQ(server.Body(), expected);
        std::string head = server.Request();
        // The announced length includes the closing zero byte; one less and the server would leave
        // it unread.
        EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(expected.size()) + "\r\n"), std::string::npos);
        EXPECT_NE(head.find("\r\nContent-Type: multipart/form-data; boundary=--boundary_trelmotest\r\n"), std::string::npos);
        EXPECT_NE(head.find("\r\nAuthorization:Bearer tok\r\n"), std::string::npos);
    }
    // A zero-length profile file: the pieces around the file only. A quote in the name is encoded.
    WriteFile(home / "a\"b.json", "");
    std::vector<char> buf(256, 0);
    RawServer server(JsonReply("{}"));
    EXPECT_EQ(rest.UploadProfile(home / "a\"b.json", server.Host(), "tok", "/api/profiles", buf.data(), buf.size()), 2);
    // The blank line after the part's headers is followed directly by the line break that ends the
    // file's content, hence three line breaks in a row.
    EXPECT_EQ(server.Body(), std::string("----boundary_trelmotest\r\n") +
                                 "Content-Disposition: form-data; name=\"profile\"; filename=\"a%22b.json\"\r\n" +
                                 "Content-Type:application/octet-stream\r\n\r\n\r\n----boundary_trelmotest--\r\n" +
                                 std::string(1, '\0'));
    EXPECT_NE(server.Request().find("\r\nUser-Agent: trelmo post test/1.0\r\n"), std::string::npos);
}

TEST(RestClient, UploadFailures) {
    TestHome home;
    RecordingServer server(Reply("{\"path\":\"p\"}"));
    CRestClient rest;
    std::vector<char> buf(256, 0);
    EXPECT_EQ(rest.UploadImage(home / "missing.png", server.Host(), "tok", "/api/images"), "");
    EXPECT_EQ(rest.UploadProfile(home / "missing.json", server.Host(), "tok", "/api/profiles", buf.data(), buf.size()), -1);
    // No folder part: the image is not sent.
    EXPECT_EQ(rest.UploadImage("cover.png", server.Host(), "tok", "/api/images"), "");
    // A file of exactly the limit is already refused, so the limit is the first size that is too
    // large.
    WriteFile(home / "big.png", std::string(kUploadImageLimit, 'x'));
    EXPECT_EQ(rest.UploadImage(home / "big.png", server.Host(), "tok", "/api/images"), "");
    // None of the four refusals above may have reached the server.
    EXPECT_TRUE(server.Seen().empty());
    WriteFile(home / "p.json", "{}");
    EXPECT_EQ(rest.UploadProfile(home / "p.json", "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()), "tok",
                                 "/api/profiles", buf.data(), buf.size()),
              -1);
    RecordingServer refusing(Reply("{\"path\":\"p\"}", 500));
    // The body holds a usable path, but the 500 status decides.
    EXPECT_EQ(rest.UploadImage(home / "p.json", refusing.Host(), "tok", "/api/images"), "");
}

// The client takes a plain function pointer, so Fn is static and finds its object through the user
// pointer. The total comes first, then the bytes done.
struct Progress {
    std::vector<std::pair<double, double>> calls;
    static void Fn(double total, double done, void* user) {
        static_cast<Progress*>(user)->calls.emplace_back(total, done);
    }
};

TEST(RestClient, DownloadReportsEveryBlockAndPlacesTheFileWhenWhole) {
    TestHome home;
    const std::string content(2500, 'z');
    RecordingServer server(Reply(content));
    CRestClient rest;
    Progress p;
    std::string target = home / "pkg.bin";
    rest.DownloadFile(server.Host() + "/files/pkg.bin?sig=abc", target, &Progress::Fn, &p);
    EXPECT_EQ(ReadFile(target), content);
    // Blocks of 1024 bytes: 2500 bytes are reported at 1024, 2048 and 2500.
    ASSERT_EQ(p.calls.size(), 3u);
    EXPECT_EQ(p.calls[0], std::make_pair(2500.0, 1024.0));
    EXPECT_EQ(p.calls.back(), std::make_pair(2500.0, 2500.0));
    auto seen = server.Seen();
    // HEAD asks first, and GET then fetches the content.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "HEAD");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].query, "");  // the query is not sent
    // The data is gathered under the ".part" name, which must be gone once the target is in place.
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
}

TEST(RestClient, DownloadsInAKeptScopeShareOneConnection) {
    TestHome home;
    RecordingServer server(Reply(std::string(1024, 'z')));
    CRestClient rest;
    {
        // Connections are kept only while this object lives, so both downloads have to sit inside
        // its scope. The null callbacks show that progress reporting is optional.
        http::KeptConnections keep;
        rest.DownloadFile(server.Host() + "/files/a.bin", home / "a.bin", nullptr, nullptr);
        rest.DownloadFile(server.Host() + "/files/b.bin", home / "b.bin", nullptr, nullptr);
    }
    EXPECT_EQ(ReadFile(home / "b.bin"), std::string(1024, 'z'));
    auto seen = server.Seen();
    ASSERT_EQ(seen.size(), 4u);
    // Two downloads make four requests, a HEAD and a GET each. A new connection would come from
    // another client port, so one shared port means one connection.
    for (const SeenRequest& r : seen) EXPECT_EQ(r.remotePort, seen[0].remotePort) << r.method << " " << r.path;
}

TEST(RestClient, FailedDownloadsReportTotalZeroAndKeepTheOldFile) {
    TestHome home;
    CRestClient rest;
    std::string target = home / "pkg.bin";
    RecordingServer missing(Reply("{\"message\":\"not found\"}", 404));
    // A chunked answer carries no Content-Length, so the total is unknown, and the download counts
    // as failed although its three bytes arrive.
    RecordingServer chunked([](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
            sink.write("abc", 3);
            sink.done();
            return true;
        });
    });
    for (const std::string& url : {missing.Host() + "/files/pkg.bin", chunked.Host() + "/files/pkg.bin",
                                   std::string("http://cdn.example.com/pkg.bin"),
                                   "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()) + "/pkg.bin"}) {
        // Written anew for each address, so every failure is tested against an existing file.
        WriteFile(target, "old");
        Progress p;
        rest.DownloadFile(url, target, &Progress::Fn, &p);
        // Stops here when no call came, since back() on an empty vector is undefined.
        ASSERT_FALSE(p.calls.empty()) << url;
        // A last call with total 0 is how the caller learns of the failure.
        EXPECT_EQ(p.calls.back().first, 0.0) << url;
        EXPECT_EQ(ReadFile(target), "old") << url;
    }
}

}  // namespace
