// https is the default, and a server whose certificate does not verify counts as unreachable.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <atomic>
#include <vector>

#include "cloud/http_request.h"
#include "cloud/rest_client.h"
#include "cloud/tests/cloud_test_support.h"

namespace {

// A self-signed certificate for 127.0.0.1, made here so the test needs no tools.
struct SelfSigned {
    // Builds the pair in dependency order: the key first, then the fields, and the signature last,
    // because it covers the fields set before it.
    SelfSigned() {
        key = EVP_RSA_gen(2048);
        cert = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Valid from now for 3600 seconds, so an expired date can't be the reason for the refusal.
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name and the key signs its own certificate, so no chain
        // leads from it to a trusted root.
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
    }
    // The certificate holds its own reference to the key, so both frees are needed.
    ~SelfSigned() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

TEST(Tls, UntrustedCertificateIsNoLinkServer) {
    TestHome home;
    SelfSigned pair;
    httplib::SSLServer server(pair.cert, pair.key);
    ASSERT_TRUE(server.is_valid());
    // Atomic because the handler sets it on a server thread while the test reads it here.
    std::atomic<bool> reached{false};
    server.Post("/api/updates", [&](const httplib::Request&, httplib::Response& res) {
        reached = true;
        res.set_content(R"({"version":"9","name":"x"})", "application/json");
    });
    // Binding before the thread starts makes the port known for the URL.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread t([&] { server.listen_after_bind(); });
    for (int i = 0; i < 5000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::vector<char> buf(64, 0);
    InitHttpSettings();
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/api/updates";
    EXPECT_EQ(HttpRequest("POST", url, "a", 1, buf.data(), buf.size()), 0);
    EXPECT_STREQ(buf.data(), "NO_LINK_SERVER");
    EXPECT_EQ(GetHttpLastError(), kHttpErrorSecureFailure);
    // A server text without a scheme means https.
    CUpdateCheckResult r = CRestClient().CheckUpdateAt("127.0.0.1:" + std::to_string(port), "K", 1, 1);
    EXPECT_TRUE(r.IsServerUnreachable());
    // The handshake fails before a request is read, so the handler never runs.
    EXPECT_FALSE(reached);
    server.stop();
    t.join();
}

}  // namespace
