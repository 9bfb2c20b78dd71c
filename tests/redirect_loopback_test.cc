// Redirects and proxies, taken over from libcurl: followed by the program's
// own rules, against loopback servers.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <string>

#include "cli_runner.h"
#include "fake_node.h"
#include "rpc/client.h"

namespace tovrenna {
namespace {

FakeResponse Redirect(int status, const std::string& location) {
  FakeResponse r = FakeResponse::Json("{\"result\":\"moved\"}", status);
  r.headers.push_back({"Location", location});
  return r;
}

const char* const kProxyVars[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                                  "NO_PROXY",   "no_proxy",   "ALL_PROXY",   "all_proxy"};

class RedirectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kProxyVars) unsetenv(v);
    currentAuth = rpcAuth{"user", "pass"};
    ASSERT_TRUE(node_.Start()) << node_.error();
    port_ = std::to_string(node_.port());
  }
  void TearDown() override {
    currentAuth = rpcAuth{};
    for (const char* v : kProxyVars) unsetenv(v);
  }

  std::string CallError(const std::string& url) {
    Result<JsonDocument> r = callRPC(url, "getblockcount", nullptr);
    return r.ok() ? std::string() : r.error().text();
  }

  FakeNode node_;
  std::string port_;
};

// "/hop/N" redirects to "/hop/N-1"; "/hop/0" answers.
FakeNode::Handler Chain() {
  return [](const RecordedRequest& q) {
    if (q.target.starts_with("/hop/")) {
      int n = std::stoi(q.target.substr(5));
      if (n > 0) return Redirect(307, "/hop/" + std::to_string(n - 1));
    }
    return FakeResponse::Json(R"({"result":"end","error":null})");
  };
}

TEST_F(RedirectTest, TenAreFollowedTheEleventhFails) {
  node_.SetHandler(Chain());
  EXPECT_EQ(CallError(node_.url() + "/hop/10"), "");
  EXPECT_EQ(node_.RequestCount(), 11u);
  std::string url = "http://op:secret@127.0.0.1:" + port_ + "/hop/11";
  EXPECT_EQ(CallError(url), "HTTP POST to http://op:***@127.0.0.1:" + port_ + "/hop/11: stopped after 10 redirects");
  EXPECT_EQ(node_.RequestCount(), 22u);
}

TEST_F(RedirectTest, MethodAndBodyByStatus) {
  struct Case {
    int status;
    const char* method;
    bool body;
  } cases[] = {{301, "GET", false}, {302, "GET", false}, {303, "GET", false},
               {307, "POST", true}, {308, "POST", true}};
  for (const Case& c : cases) {
    node_.Enqueue(Redirect(c.status, "/next"));
    node_.Enqueue(FakeResponse::Json(R"({"result":1})"));
  }
  for (const Case& c : cases) ASSERT_EQ(CallError(node_.url() + "/start"), "") << c.status;
  std::vector<RecordedRequest> reqs = node_.Requests();
  ASSERT_EQ(reqs.size(), 2 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const RecordedRequest& first = reqs[2 * i];
    const RecordedRequest& second = reqs[2 * i + 1];
    EXPECT_EQ(second.target, "/next");
    EXPECT_EQ(second.method, cases[i].method) << cases[i].status;
    EXPECT_EQ(second.body, cases[i].body ? first.body : "") << cases[i].status;
    EXPECT_EQ(second.HeaderCount("Content-Length") != 0, cases[i].body) << cases[i].status;
    EXPECT_EQ(second.Header("Authorization"), "Basic dXNlcjpwYXNz");
  }
}

TEST_F(RedirectTest, AfterA303LaterHopsStayGet) {
  node_.Enqueue(Redirect(303, "/a"));
  node_.Enqueue(Redirect(307, "/b"));
  node_.Enqueue(FakeResponse::Json(R"({"result":1})"));
  ASSERT_EQ(CallError(node_.url()), "");
  std::vector<RecordedRequest> reqs = node_.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[2].method, "GET");
  EXPECT_EQ(reqs[2].target, "/b");
}

TEST_F(RedirectTest, RelativeLocationsResolveAgainstTheCurrentURL) {
  node_.Enqueue(Redirect(307, "c/d?q=1"));
  node_.Enqueue(Redirect(307, "../e"));
  node_.Enqueue(Redirect(307, "//127.0.0.1:" + port_ + "/f g"));
  node_.Enqueue(Redirect(307, "?only"));
  node_.Enqueue(FakeResponse::Json(R"({"result":1})"));
  ASSERT_EQ(CallError(node_.url() + "/a/b"), "");
  std::vector<RecordedRequest> reqs = node_.Requests();
  ASSERT_EQ(reqs.size(), 5u);
  EXPECT_EQ(reqs[1].target, "/a/c/d?q=1");
  EXPECT_EQ(reqs[2].target, "/a/e");
  EXPECT_EQ(reqs[3].target, "/f%20g");
  EXPECT_EQ(reqs[4].target, "/f%20g?only");
}

TEST_F(RedirectTest, AuthorizationOnlyToSameHostOrSubdomain) {
  struct Case {
    std::string from_host;
    std::string to_host;
    bool kept;
  } cases[] = {
      {"127.0.0.1", "127.0.0.1", true},
      {"localhost", "sub.localhost", true},
      {"127.0.0.1", "localhost", false},
      {"sub.localhost", "localhost", false},
  };
  for (const Case& c : cases) {
    node_.Enqueue(Redirect(307, "http://" + c.to_host + ":" + port_ + "/to"));
    // One more hop back to the original host: once dropped, it stays dropped.
    node_.Enqueue(Redirect(307, "http://" + c.from_host + ":" + port_ + "/back"));
    node_.Enqueue(FakeResponse::Json(R"({"result":1})"));
    ASSERT_EQ(CallError("http://" + c.from_host + ":" + port_ + "/from"), "") << c.to_host;
  }
  std::vector<RecordedRequest> reqs = node_.Requests();
  ASSERT_EQ(reqs.size(), 3 * std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(reqs[3 * i].Header("Authorization"), "Basic dXNlcjpwYXNz");
    EXPECT_EQ(reqs[3 * i + 1].HeaderCount("Authorization"), cases[i].kept ? 1u : 0u) << cases[i].to_host;
    EXPECT_EQ(reqs[3 * i + 2].HeaderCount("Authorization"), cases[i].kept ? 1u : 0u) << cases[i].to_host;
  }
}

TEST_F(RedirectTest, URLCredentialsFollowTheSameRule) {
  currentAuth = rpcAuth{};
  node_.Enqueue(Redirect(307, "http://localhost:" + port_ + "/"));
  node_.Enqueue(FakeResponse::Json(R"({"result":1})"));
  ASSERT_EQ(CallError("http://op:secret@127.0.0.1:" + port_ + "/"), "");
  std::vector<RecordedRequest> reqs = node_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Basic b3A6c2VjcmV0");
  EXPECT_EQ(reqs[1].HeaderCount("Authorization"), 0u);
}

TEST_F(RedirectTest, BadTargetsFailTheCall) {
  std::string shown = "HTTP POST to " + node_.url();
  node_.Enqueue(Redirect(302, "ftp://127.0.0.1/x"));
  EXPECT_EQ(CallError(node_.url()), shown + ": redirect: unsupported protocol scheme \"ftp\"");
  node_.Enqueue(Redirect(302, "http://[::1/"));
  EXPECT_EQ(CallError(node_.url()), shown + ": invalid redirect location: missing ']' in host");
  // A 3xx without Location, or one that is no redirect, is an ordinary reply.
  node_.Enqueue(FakeResponse::Json(R"({"result":"here"})", 302));
  EXPECT_EQ(CallError(node_.url()), "");
  node_.Enqueue(Redirect(300, "/elsewhere"));
  EXPECT_EQ(CallError(node_.url()), "");
}

// A forward proxy of the test's own: it answers every request itself and
// so records what the client sent through it.
class ProxyTest : public RedirectTest {
 protected:
  void SetUp() override {
    RedirectTest::SetUp();
    ASSERT_TRUE(proxy_.Start()) << proxy_.error();
    proxy_.SetHandler([](const RecordedRequest& q) {
      if (q.method == "CONNECT") return FakeResponse::Json("{}", 403);
      return FakeResponse::Json(R"({"result":"via proxy","error":null})");
    });
    proxy_url_ = "http://127.0.0.1:" + std::to_string(proxy_.port());
  }
  FakeNode proxy_;
  std::string proxy_url_;
};

TEST_F(ProxyTest, HttpProxyByEitherCase) {
  for (const char* var : {"HTTP_PROXY", "http_proxy"}) {
    setenv(var, proxy_url_.c_str(), 1);
    // .invalid never resolves: only the proxy can answer for it.
    ASSERT_EQ(CallError("http://node.invalid:9/path?x"), "") << var;
    unsetenv(var);
  }
  std::vector<RecordedRequest> reqs = proxy_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  for (const RecordedRequest& q : reqs) {
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.target, "http://node.invalid:9/path?x");
    EXPECT_EQ(q.Header("Authorization"), "Basic dXNlcjpwYXNz");
  }
}

TEST_F(ProxyTest, HttpsProxyTunnels) {
  for (const char* var : {"HTTPS_PROXY", "https_proxy"}) {
    setenv(var, proxy_url_.c_str(), 1);
    std::string err = CallError("https://node.invalid:8443/");
    EXPECT_TRUE(err.starts_with("HTTP POST to https://node.invalid:8443/: ")) << err;
    unsetenv(var);
  }
  std::vector<RecordedRequest> reqs = proxy_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "CONNECT");
  EXPECT_EQ(reqs[0].target, "node.invalid:8443");
}

TEST_F(ProxyTest, LoopbackAlwaysDirect) {
  setenv("HTTP_PROXY", proxy_url_.c_str(), 1);
  setenv("http_proxy", proxy_url_.c_str(), 1);
  setenv("ALL_PROXY", proxy_url_.c_str(), 1);
  for (std::string host : {"127.0.0.1", "localhost", "127.1"}) {
    ASSERT_EQ(CallError("http://" + host + ":" + port_ + "/"), "") << host;
  }
  EXPECT_EQ(node_.RequestCount(), 3u);
  EXPECT_EQ(proxy_.RequestCount(), 0u);
}

TEST_F(ProxyTest, NoProxyHonoured) {
  setenv("HTTP_PROXY", proxy_url_.c_str(), 1);
  std::string url = "http://sub.localhost:" + port_ + "/";
  ASSERT_EQ(CallError(url), "");  // not loopback by name: proxied
  EXPECT_EQ(proxy_.RequestCount(), 1u);
  for (const char* var : {"NO_PROXY", "no_proxy"}) {
    setenv(var, "example.org, localhost", 1);
    ASSERT_EQ(CallError(url), "") << var;
    unsetenv(var);
  }
  EXPECT_EQ(proxy_.RequestCount(), 1u);
  EXPECT_EQ(node_.RequestCount(), 2u);
}

TEST_F(ProxyTest, BinaryReadsLowerCaseVariables) {
  CliResult r = RunCli({"--rpc", "http://node.invalid:9/", "getmempoolinfo"}, {{"http_proxy", proxy_url_}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\"via proxy\"\n");
  CliResult direct = RunCli({"--rpc", node_.url(), "getmempoolinfo"}, {{"http_proxy", proxy_url_}});
  EXPECT_EQ(direct.exit_code, 0) << direct.err;
  EXPECT_EQ(proxy_.RequestCount(), 1u);
  EXPECT_EQ(node_.RequestCount(), 1u);
}

TEST_F(ProxyTest, BadProxyVariable) {
  setenv("HTTP_PROXY", "gopher://u:pw@proxy:70", 1);
  EXPECT_EQ(CallError("http://node.invalid/"),
            "HTTP POST to http://node.invalid/: invalid proxy URL \"gopher://u:***@proxy:70\": "
            "unsupported proxy scheme \"gopher\"");
}

}  // namespace
}  // namespace tovrenna
