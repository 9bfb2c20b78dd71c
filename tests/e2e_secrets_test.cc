// The password never reaches the operator's screen: every failure path of
// the built binary, with the password given by --rpc-pass, by
// TOVRENNA_RPC_PASS and inside the server URL, must keep it off standard
// output and standard error. A URL password is shown as "***".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "fake_node.h"

namespace tovrenna {
namespace {

using std::chrono::seconds;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr char kPassword[] = "S3cr3tPw";

// Answers whatever arrives first on each connection with plain-text HTTP and
// closes: to a TLS client that is a failed handshake, at once.
class PlainAnswerServer {
 public:
  PlainAnswerServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PlainAnswerServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      pollfd q{c, POLLIN, 0};
      char buf[4096];
      if (::poll(&q, 1, 5000) > 0 && ::recv(c, buf, sizeof buf, 0) > 0) {
        static const char kReply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        (void)!::send(c, kReply, sizeof kReply - 1, MSG_NOSIGNAL);
      }
      ::close(c);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Where the password comes from. `url` builds the server URL from a scheme
// ("http://", "https://" or "" for none), "host:port" and a suffix.
struct CredentialForm {
  const char* name;
  std::vector<std::string> options;
  CliEnv env;
  std::string userinfo;  // put in front of "host:port" in the URL
  // Texts that must not appear: the password as given, its decoded form
  // and, for a password with an "@", the part a sloppy mask would miss.
  std::vector<std::string> forbidden;
  // The URL as messages show it, "host:port" left out, when the password is
  // in the URL; empty otherwise.
  std::string masked_userinfo;
};

std::vector<CredentialForm> Forms() {
  return {
      {"--rpc-pass as next argument", {"--rpc-user", "alice", "--rpc-pass", kPassword}, {}, "",
       {kPassword}, ""},
      {"-rpc-pass=", {"-rpc-user=alice", "-rpc-pass=S3cr3tPw"}, {}, "", {kPassword}, ""},
      {"TOVRENNA_RPC_PASS", {}, {{"TOVRENNA_RPC_USER", "alice"}, {"TOVRENNA_RPC_PASS", kPassword}},
       "", {kPassword}, ""},
      {"password only in TOVRENNA_RPC_PASS", {}, {{"TOVRENNA_RPC_PASS", kPassword}}, "",
       {kPassword}, ""},
      {"in the URL", {}, {}, "alice:S3cr3tPw@", {kPassword}, "alice:***@"},
      {"in the URL, percent-encoded", {}, {}, "alice:S3cr%33tPw@", {"S3cr%33tPw", kPassword},
       "alice:***@"},
      {"in the URL, holding an at sign", {}, {}, "alice:S3cr@3tPw@", {"S3cr", "3tPw"}, ""},
      {"in the URL and in TOVRENNA_RPC_PASS", {}, {{"TOVRENNA_RPC_PASS", kPassword}},
       "bob:S3cr3tPw@", {kPassword}, "bob:***@"},
  };
}

// One failure path: what the node does (nullptr: nothing listens) and how
// the URL is written around "host:port".
struct FailurePath {
  const char* name;
  std::function<FakeResponse()> response;  // empty: the port is closed
  std::string scheme = "http://";
  std::string suffix = "/";
  std::string command = "getinfo";
  bool post_error = false;  // "HTTP POST to <masked URL>: ..." is expected
  bool plain_answer = false;  // a PlainAnswerServer instead of the fake node
};

std::vector<FailurePath> Paths() {
  auto redirect_loop = [] {
    FakeResponse r;
    r.status = 307;
    r.headers = {{"Location", "/again"}};
    return r;
  };
  auto rpc_error = [] {
    return FakeResponse::Json(R"({"result":null,"error":{"code":-32601,"message":"Method not found"}})",
                              500);
  };
  auto unauthorized = [] { return FakeResponse::Json("{}", 401); };
  return {
      {"connection refused", nullptr, "http://", "/", "getinfo", true},
      {"401", unauthorized},
      {"decode error", [] { return FakeResponse::Json("<html>nope</html>", 404); }},
      {"not HTTP", [] { return FakeResponse::Raw("SSH-2.0-OpenSSH_9.2p1\r\n"); }, "http://", "/",
       "getinfo", true},
      {"too many redirects", redirect_loop, "http://", "/", "getinfo", true},
      {"TLS to a plain HTTP server", nullptr, "https://", "/", "getinfo", true, true},
      {"RPC error", rpc_error},
      {"getblockcount, unexpected result type",
       [] { return FakeResponse::Json(R"({"result":[1],"error":null})"); }, "http://",
       "/", "getblockcount"},
      {"no scheme: new request", [] { return FakeResponse::Json("{}"); }, "", ""},
      {"bad percent escape in the path", [] { return FakeResponse::Json("{}"); }, "http://",
       "/%zz"},
      {"space in the URL", [] { return FakeResponse::Json("{}"); }, "http://", " /x"},
      {"unsupported scheme", [] { return FakeResponse::Json("{}"); }, "ftp://", "/", "getinfo",
       true},
  };
}

void ExpectNoLeak(const CredentialForm& form, const std::string& where, const std::string& text) {
  for (const std::string& secret : form.forbidden) {
    EXPECT_THAT(text, Not(HasSubstr(secret))) << where;
  }
}

TEST(Secrets, NoFailurePathShowsThePassword) {
  for (const FailurePath& path : Paths()) {
    for (const CredentialForm& form : Forms()) {
      SCOPED_TRACE(std::string(path.name) + ", password " + form.name);
      FakeNode node;
      ASSERT_TRUE(node.Start()) << node.error();
      std::string hostport = "127.0.0.1:" + std::to_string(node.port());
      PlainAnswerServer plain;
      if (path.plain_answer) {
        ASSERT_NE(plain.port(), 0);
        hostport = "127.0.0.1:" + std::to_string(plain.port());
        node.Stop();
      } else if (path.response) {
        node.SetDefault(path.response());
      } else {
        node.Stop();  // nothing listens on the port any more
      }
      std::vector<std::string> args = form.options;
      args.push_back("--rpc");
      args.push_back(path.scheme + form.userinfo + hostport + path.suffix);
      args.push_back(path.command);
      CliResult r = RunCli(args, form.env, seconds(60));
      EXPECT_FALSE(r.timed_out);
      EXPECT_EQ(r.term_signal, 0);
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_THAT(r.err, ::testing::StartsWith("error: ")) << r.err;
      ExpectNoLeak(form, "stdout", r.out);
      ExpectNoLeak(form, "stderr", r.err);
      if (path.post_error && !form.masked_userinfo.empty()) {
        EXPECT_THAT(r.err, HasSubstr("error: HTTP POST to " + path.scheme + form.masked_userinfo +
                                     hostport + path.suffix + ": "));
      }
    }
  }
}

TEST(Secrets, DashboardOfflineLineMasksThePassword) {
  for (const CredentialForm& form : Forms()) {
    SCOPED_TRACE(form.name);
    FakeNode node;
    ASSERT_TRUE(node.Start()) << node.error();
    std::string hostport = "127.0.0.1:" + std::to_string(node.port());
    node.Stop();
    std::vector<std::string> args = form.options;
    args.insert(args.end(), {"--rpc", "http://" + form.userinfo + hostport + "/", "status"});
    auto p = CliProcess::Spawn(args, form.env);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->ReadStdoutUntil(
        [](const std::string& out) { return out.find("[offline]") != std::string::npos; },
        seconds(30)));
    ASSERT_TRUE(p->Signal(SIGINT));
    CliResult r = p->Wait(seconds(10));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    ExpectNoLeak(form, "stdout", r.out);
    if (!form.masked_userinfo.empty()) {
      EXPECT_THAT(r.out, HasSubstr("at http://" + form.masked_userinfo + hostport + "/ \xE2\x80\x94"));
    }
  }
}

TEST(Secrets, ArgumentErrorsDoNotShowThePassword) {
  // Complaints about the command line name options and commands, never the
  // values of the credential options.
  const std::vector<std::vector<std::string>> lines = {
      {"--rpc-pass", kPassword},                        // no command word
      {"--rpc-pass", kPassword, "nosuchcommand"},       // unknown command
      {"--rpc-pass", kPassword, "getblockhash"},        // missing argument
      {"--rpc-pass", kPassword, "getblockhash", "x1"},  // bad height
      {"--rpc-pass", kPassword, "--bogus"},             // undefined option
      {"--rpc-pass", kPassword, "--rpc"},               // option without value
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(::testing::PrintToString(line));
    CliResult r = RunCli(line, {{"TOVRENNA_RPC_PASS", kPassword}}, seconds(30));
    EXPECT_NE(r.exit_code, 0);
    EXPECT_THAT(r.out, Not(HasSubstr(kPassword)));
    EXPECT_THAT(r.err, Not(HasSubstr(kPassword)));
  }
}

}  // namespace
}  // namespace tovrenna
