// callRPC against real loopback servers: the bytes of the request, the
// credentials rules and every way a reply can go wrong.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "fake_node.h"
#include "http/client.h"
#include "rpc/client.h"

namespace tovrenna {
namespace {

using namespace std::chrono_literals;

class RpcHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    currentAuth = rpcAuth{};
    ASSERT_TRUE(node_.Start()) << node_.error();
  }
  void TearDown() override { currentAuth = rpcAuth{}; }

  // A call with no params; returns the error text, or "" on success.
  std::string CallError(const std::string& url, int cancel_fd = -1) {
    Result<JsonDocument> r = callRPC(url, "getblockchaininfo", nullptr, cancel_fd);
    return r.ok() ? std::string() : r.error().text();
  }

  FakeNode node_;
};

TEST_F(RpcHttpTest, RequestBytesAndHeaders) {
  node_.Enqueue(FakeResponse::Json(R"({"result":7,"error":null,"id":1})"));
  std::string s = "<&>/\xc3\xa9";
  std::vector<JsonValue> params = {JsonValue::String(s), JsonValue::Bool(false)};
  Result<JsonDocument> r = callRPC(node_.url(), "getrawtransaction", &params);
  ASSERT_TRUE(r.ok()) << r.error().text();
  JsonLookup result = r.value().root().Find("result");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->number(), 7);

  std::vector<RecordedRequest> reqs = node_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const RecordedRequest& q = reqs[0];
  EXPECT_EQ(q.method, "POST");
  EXPECT_EQ(q.target, "/");  // the default URL has no path
  EXPECT_EQ(q.version, "HTTP/1.1");
  EXPECT_EQ(q.body,
            "{\"id\":1,\"jsonrpc\":\"1.0\",\"method\":\"getrawtransaction\","
            "\"params\":[\"\\u003c\\u0026\\u003e/\xc3\xa9\",false]}");
  EXPECT_EQ(q.Header("Content-Type"), "application/json");
  EXPECT_EQ(q.HeaderCount("Content-Type"), 1u);
  EXPECT_EQ(q.Header("Content-Length"), std::to_string(q.body.size()));
  EXPECT_EQ(q.Header("Accept-Encoding"), "gzip");
  // The program sets no User-Agent, and libcurl sends none by default.
  EXPECT_EQ(q.HeaderCount("User-Agent"), 0u);
  EXPECT_EQ(q.HeaderCount("Authorization"), 0u);
  EXPECT_EQ(q.HeaderCount("Expect"), 0u);
}

TEST_F(RpcHttpTest, AbsentParamsAndLongBody) {
  Result<JsonDocument> r = callRPC(node_.url(), "getblockchaininfo", nullptr);
  ASSERT_TRUE(r.ok()) << r.error().text();
  // A raw transaction of several KiB: no "Expect: 100-continue" round trip.
  std::string hex(20000, 'a');
  std::vector<JsonValue> params = {JsonValue::String(hex)};
  ASSERT_TRUE(callRPC(node_.url(), "sendrawtransaction", &params).ok());
  std::vector<RecordedRequest> reqs = node_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].body, R"({"id":1,"jsonrpc":"1.0","method":"getblockchaininfo","params":[]})");
  EXPECT_EQ(reqs[0].body.size(), 65u);
  EXPECT_EQ(reqs[1].body, R"({"id":1,"jsonrpc":"1.0","method":"sendrawtransaction","params":[")" + hex + "\"]}");
  EXPECT_EQ(reqs[1].HeaderCount("Expect"), 0u);
}

TEST_F(RpcHttpTest, TargetSentExactly) {
  for (const char* path : {"/wallet/w1", "/a/../b/./c?x=1&y=%2F", "/?", "/p#frag"}) {
    ASSERT_EQ(CallError(node_.url() + path), "") << path;
  }
  std::vector<RecordedRequest> reqs = node_.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].target, "/wallet/w1");
  EXPECT_EQ(reqs[1].target, "/a/../b/./c?x=1&y=%2F");
  EXPECT_EQ(reqs[2].target, "/?");
  EXPECT_EQ(reqs[3].target, "/p");  // a fragment never goes on the wire
}

TEST_F(RpcHttpTest, CredentialRules) {
  struct Case {
    rpcAuth auth;
    const char* userinfo;  // put into the URL, "" for none
    const char* want;      // Authorization header, "" for none
  } cases[] = {
      {{"user", "pass"}, "", "Basic dXNlcjpwYXNz"},
      {{"user", ""}, "", ""},
      {{"", "pass"}, "", ""},
      {{"", ""}, "", ""},
      {{"a:b", "c"}, "", "Basic YTpiOmM="},  // a colon in the user name goes as is
      {{"", ""}, "url%40u:p%3Ass@", "Basic dXJsQHU6cDpzcw=="},  // url@u:p:ss
      {{"user", "pass"}, "url:secret@", "Basic dXNlcjpwYXNz"},  // currentAuth wins
      {{"user", ""}, "url:secret@", "Basic dXJsOnNlY3JldA=="},
  };
  int port = node_.port();
  for (const Case& c : cases) {
    currentAuth = c.auth;
    ASSERT_EQ(CallError("http://" + std::string(c.userinfo) + "127.0.0.1:" + std::to_string(port)), "");
  }
  std::vector<RecordedRequest> reqs = node_.Requests();
  ASSERT_EQ(reqs.size(), std::size(cases));
  for (size_t i = 0; i < reqs.size(); ++i) {
    std::string want = cases[i].want;
    EXPECT_EQ(reqs[i].Header("Authorization").value_or(""), want) << i;
    EXPECT_LE(reqs[i].HeaderCount("Authorization"), 1u) << i;
  }
}

TEST_F(RpcHttpTest, Status401IsTheAuthMessageAndBodyIsNotRead) {
  // A 401 whose body never ends: reading it would never return.
  FakeResponse endless = FakeResponse::Endless("{\"error\":");
  endless.status = 401;
  node_.Enqueue(endless);
  std::string err = CallError(node_.url());
  EXPECT_EQ(err,
            "RPC server requires authentication (HTTP 401). Pass --rpc-user and --rpc-pass, or set "
            "TOVRENNA_RPC_USER / TOVRENNA_RPC_PASS env vars.");
  EXPECT_EQ(err.size(), 133u);
}

TEST_F(RpcHttpTest, RepliesByStatusAndBody) {
  struct Case {
    FakeResponse response;
    const char* error;  // "" for success
  } cases[] = {
      {FakeResponse::Json(R"({"result":null,"error":{"code":-8,"message":"bad"},"id":1})", 500), ""},
      {FakeResponse::Json("null"), ""},
      {FakeResponse::Json(R"({"result":1} trailing junk [)"), ""},
      {FakeResponse::Json("", 200), "decode response (status 200): "},
      {FakeResponse::Json("<html><body>Not Found</body></html>", 404), "decode response (status 404): "},
      {FakeResponse::Json("[1,2]"), "decode response (status 200): "},
      {FakeResponse::Json(R"({"result":1e400})"), "decode response (status 200): "},
  };
  for (Case& c : cases) node_.Enqueue(c.response);
  for (const Case& c : cases) {
    std::string err = CallError(node_.url());
    if (*c.error == '\0') {
      EXPECT_EQ(err, "") << c.response.body;
    } else {
      EXPECT_TRUE(err.starts_with(c.error)) << c.response.body << " -> " << err;
      EXPECT_GT(err.size(), std::string_view(c.error).size()) << "a cause follows";
    }
  }
}

TEST_F(RpcHttpTest, CompleteObjectThenConnectionHeldOpen) {
  // No length, no close: only the end of the first value tells the reply is over.
  node_.Enqueue(FakeResponse::HoldOpen(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n{\"result\":42,\"error\":null}"));
  auto start = std::chrono::steady_clock::now();
  Result<JsonDocument> r = callRPC(node_.url(), "getblockcount", nullptr);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r.value().root().Find("result")->number(), 42);
  // Generous: a stalled read would last until the stall limit (minutes).
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(RpcHttpTest, ConnectionBreaks) {
  // Before any response: no response arrived.
  node_.Enqueue(FakeResponse::ResetAfter(""));
  std::string before = CallError(node_.url());
  EXPECT_TRUE(before.starts_with("HTTP POST to " + node_.url() + ": ")) << before;
  // In the middle of the body: the response arrived, its body cannot be read.
  node_.Enqueue(FakeResponse::ResetAfter(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{\"result\":[1,2,"));
  std::string middle = CallError(node_.url());
  EXPECT_TRUE(middle.starts_with("decode response (status 200): ")) << middle;
}

TEST_F(RpcHttpTest, NothingListening) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);  // the port is now free and nothing listens on it
  currentAuth = {"u", "p"};
  std::string url = "http://op:secret@127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  std::string err = CallError(url);
  EXPECT_TRUE(err.starts_with("HTTP POST to http://op:***@127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + ": "))
      << err;
  EXPECT_EQ(err.find("secret"), std::string::npos);
}

TEST_F(RpcHttpTest, BadURLsFailBeforeAnythingIsSent) {
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {"127.0.0.1:9332",
       "new request: parse URL: missing scheme: a relative URL may not have a colon in its first path segment"},
      {"http://127.0.0.1:9332/%zz", "new request: parse URL: invalid percent-escape at offset 22"},
      {"http://127.0.0.1:93 32", "new request: parse URL: invalid space at offset 19"},
      {"http://127.0.0.1:70000", "new request: parse URL: port out of range (0 to 65535)"},
      {"localhost:" + std::to_string(node_.port()),
       "HTTP POST to localhost:" + std::to_string(node_.port()) + ": unsupported protocol scheme \"localhost\""},
      {"ftp://127.0.0.1:" + std::to_string(node_.port()) + "/",
       "HTTP POST to ftp://127.0.0.1:" + std::to_string(node_.port()) + "/: unsupported protocol scheme \"ftp\""},
      {"file:///etc/passwd", "HTTP POST to file:///etc/passwd: unsupported protocol scheme \"file\""},
      {"/just/a/path", "HTTP POST to /just/a/path: unsupported protocol scheme \"\""},
      {"http:///x", "HTTP POST to http:///x: no host in URL"},
      {"http:9332", "HTTP POST to http:9332: no host in URL"},
      {"user:secret@host:9332", "HTTP POST to user:***@host:9332: unsupported protocol scheme \"user\""},
  };
  for (const Case& c : cases) EXPECT_EQ(CallError(c.url), c.error) << c.url;
  EXPECT_EQ(node_.ConnectionCount(), 0u);
}

TEST_F(RpcHttpTest, CancelDescriptorAbandonsTheCall) {
  node_.Enqueue(FakeResponse::HoldOpen(""));
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread poke([&] {
    node_.WaitForRequests(1, 10s);
    std::this_thread::sleep_for(50ms);
    (void)!write(fds[1], "x", 1);
  });
  std::string err = CallError(node_.url(), fds[0]);
  poke.join();
  EXPECT_EQ(err, "HTTP POST to " + node_.url() + ": interrupted");
  close(fds[0]);
  close(fds[1]);
  // The shared client is fine afterwards.
  EXPECT_EQ(CallError(node_.url()), "");
}

TEST_F(RpcHttpTest, SilentServerIsGivenUpAtTheStallLimit) {
  SharedHttpLimits().stall_ms = 300;
  node_.Enqueue(FakeResponse::HoldOpen(""));
  std::string err = CallError(node_.url());
  SharedHttpLimits() = HttpLimits{};
  EXPECT_EQ(err, "HTTP POST to " + node_.url() + ": no data from the server for 300 ms");
}

// Endless bytes that never finish the first value (blanks before it, or a
// string that never closes) must not grow our memory without bound.
TEST_F(RpcHttpTest, EndlessUnfinishedBodyIsGivenUpAtTheSizeLimit) {
  SharedHttpLimits().max_body_bytes = 1 << 20;
  for (const char* prefix : {"", "{\"result\":\""}) {
    SCOPED_TRACE(prefix);
    node_.Enqueue(FakeResponse::Endless(prefix));
    EXPECT_EQ(CallError(node_.url()),
              "decode response (status 200): reply body exceeds 1048576 bytes before its first value ends");
  }
  SharedHttpLimits() = HttpLimits{};
  EXPECT_EQ(CallError(node_.url()), "");
}

TEST_F(RpcHttpTest, ConnectTimeout) {
  // A listener whose backlog is full drops further SYNs: the connect hangs.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers.push_back(c);
  }
  std::this_thread::sleep_for(100ms);
  SharedHttpLimits().connect_ms = 500;
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  std::string err = CallError(url);
  SharedHttpLimits() = HttpLimits{};
  for (int c : fillers) close(c);
  close(fd);
  EXPECT_TRUE(err.starts_with("HTTP POST to " + url + ": ")) << err;
  EXPECT_NE(err.find("imeout"), std::string::npos) << err;
}

}  // namespace
}  // namespace tovrenna
