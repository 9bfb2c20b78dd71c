// TLS, HTTP/2 and gzip against nginx and a throwaway CA, all on loopback.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cli_runner.h"
#include "fake_node.h"
#include "http/client.h"
#include "http_fixtures.h"
#include "rpc/client.h"

namespace tovrenna {
namespace {

class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    std::string err;
    if (dir_->path().empty() || !MakeTestPKI(dir_->path(), &pki_, &err)) {
      setup_error_ = "test PKI: " + err;
      return;
    }
    nginx_ = new Nginx();
    if (!nginx_->Start(dir_->path(), pki_, &err)) setup_error_ = "nginx: " + err;
  }
  static void TearDownTestSuite() {
    delete nginx_;
    delete dir_;
    nginx_ = nullptr;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_EQ(setup_error_, "");
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
    currentAuth = rpcAuth{};
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
  }

  static std::string TlsURL(const std::string& host, const std::string& path = "/") {
    return "https://" + host + ":" + std::to_string(nginx_->tls_port()) + path;
  }

  // The reply's result.<member>, or the error text prefixed with "error: ".
  static std::string Member(const std::string& url, const char* member) {
    Result<JsonDocument> r = callRPC(url, "getinfo", nullptr);
    if (!r.ok()) return "error: " + r.error().text();
    JsonLookup result = r.value().root().Find("result");
    JsonLookup v = result != nullptr ? result->Find(member) : JsonLookup();
    return v != nullptr && v->is_string() ? std::string(v->str()) : "<missing>";
  }

  static TempDir* dir_;
  static Nginx* nginx_;
  static TestPKI pki_;
  static std::string setup_error_;
};

TempDir* TlsTest::dir_ = nullptr;
Nginx* TlsTest::nginx_ = nullptr;
TestPKI TlsTest::pki_;
std::string TlsTest::setup_error_;

TEST_F(TlsTest, TrustedCAFileGivesHTTP2) {
  setenv("SSL_CERT_FILE", pki_.ca_file.c_str(), 1);
  for (const char* host : {"localhost", "127.0.0.1", "[::1]"}) {
    EXPECT_EQ(Member(TlsURL(host), "protocol"), "HTTP/2.0") << host;
  }
  EXPECT_EQ(Member(TlsURL("localhost"), "method"), "POST");
  EXPECT_EQ(Member(TlsURL("localhost"), "accept_encoding"), "gzip");
}

TEST_F(TlsTest, TrustedCADirectory) {
  setenv("SSL_CERT_DIR", pki_.ca_dir.c_str(), 1);
  EXPECT_EQ(Member(TlsURL("localhost"), "protocol"), "HTTP/2.0");
}

TEST_F(TlsTest, VerificationFailures) {
  // Without the CA: the platform store does not know it.
  std::string untrusted = Member(TlsURL("localhost"), "protocol");
  EXPECT_TRUE(untrusted.starts_with("error: HTTP POST to " + TlsURL("localhost") + ": ")) << untrusted;
  EXPECT_NE(untrusted.find("certificate"), std::string::npos) << untrusted;
  // With the CA, but a name the certificate does not carry.
  setenv("SSL_CERT_FILE", pki_.ca_file.c_str(), 1);
  std::string wrong_name = Member(TlsURL("sub.localhost"), "protocol");
  EXPECT_TRUE(wrong_name.starts_with("error: HTTP POST to " + TlsURL("sub.localhost") + ": ")) << wrong_name;
  EXPECT_NE(wrong_name.find("sub.localhost"), std::string::npos) << wrong_name;
  // A password in the URL never shows, whatever the library says.
  std::string masked = Member("https://op:hunter2@sub.localhost:" + std::to_string(nginx_->tls_port()) + "/",
                              "protocol");
  EXPECT_EQ(masked.find("hunter2"), std::string::npos) << masked;
  EXPECT_NE(masked.find("op:***@"), std::string::npos) << masked;
}

TEST_F(TlsTest, StatusHandlingOverHTTP2) {
  setenv("SSL_CERT_FILE", pki_.ca_file.c_str(), 1);
  EXPECT_EQ(Member(TlsURL("localhost", "/moved"), "protocol"), "HTTP/2.0");
  EXPECT_EQ(Member(TlsURL("localhost", "/auth"), "protocol"),
            "error: RPC server requires authentication (HTTP 401). Pass --rpc-user and --rpc-pass, or set "
            "TOVRENNA_RPC_USER / TOVRENNA_RPC_PASS env vars.");
}

TEST_F(TlsTest, PlainTCPIsHTTP11WithGzip) {
  std::string url = "http://127.0.0.1:" + std::to_string(nginx_->plain_port()) + "/";
  EXPECT_EQ(Member(url, "protocol"), "HTTP/1.1");
  EXPECT_EQ(Member(url, "accept_encoding"), "gzip");
}

TEST_F(TlsTest, BinaryHonoursCertFileVariable) {
  CliResult r = RunCli({"--rpc", TlsURL("localhost"), "getmempoolinfo"}, {{"SSL_CERT_FILE", pki_.ca_file}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"protocol\": \"HTTP/2.0\""), std::string::npos) << r.out;
  CliResult bad = RunCli({"--rpc", TlsURL("localhost"), "getmempoolinfo"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_TRUE(bad.err.starts_with("error: HTTP POST to " + TlsURL("localhost") + ": ")) << bad.err;
  EXPECT_EQ(bad.out, "");
}

TEST(TlsHandshake, GivenUpAtTheLimit) {
  // Accepts TCP and never answers the ClientHello.
  FakeNode silent;
  ASSERT_TRUE(silent.Start()) << silent.error();
  silent.SetDefault(FakeResponse::HoldOpen(""));
  SharedHttpLimits().tls_handshake_ms = 300;
  std::string url = "https://127.0.0.1:" + std::to_string(silent.port()) + "/";
  Result<JsonDocument> r = callRPC(url, "getinfo", nullptr);
  SharedHttpLimits() = HttpLimits{};
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "HTTP POST to " + url + ": TLS handshake timeout");
}

TEST(Gzip, BodyIsDecompressed) {
  static const char kGzip[] =
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x2a\x4a\x2d\x2e\xcd\x29\x51\xb2\x52\x2a\xcd\xab"
      "\xca\x2c\x28\x48\x4d\x51\xd2\x51\x4a\x2d\x2a\xca\x2f\x52\xb2\xca\x2b\xcd\xc9\xd1\x51\xca\x4c\x51"
      "\xb2\x32\xac\x05\x00\xef\xc9\x88\xff\x29\x00\x00\x00";  // {"result":"unzipped","error":null,"id":1}
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  FakeResponse gz = FakeResponse::Json(std::string(kGzip, sizeof kGzip - 1));
  gz.headers.push_back({"Content-Encoding", "gzip"});
  node.Enqueue(gz);
  Result<JsonDocument> r = callRPC(node.url(), "getinfo", nullptr);
  ASSERT_TRUE(r.ok()) << r.error().text();
  JsonLookup result = r.value().root().Find("result");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->str(), "unzipped");
  ASSERT_EQ(node.RequestCount(), 1u);
  EXPECT_EQ(node.Requests()[0].Header("Accept-Encoding"), "gzip");
}

}  // namespace
}  // namespace tovrenna
