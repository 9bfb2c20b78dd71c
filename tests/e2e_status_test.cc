// The status command against stand-in nodes: the lines it writes, the calls
// behind each refresh, and how it ends on SIGINT and SIGTERM. Scenarios run
// side by side so the two-second rhythm is waited for once per test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "fake_node.h"

namespace tovrenna {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

const char kMiningBody[] = R"({"id":1,"jsonrpc":"1.0","method":"getmininginfo","params":[]})";
const char kPeersBody[] = R"({"id":1,"jsonrpc":"1.0","method":"getpeerinfo","params":[]})";

bool isPeerCall(const RecordedRequest& r) { return r.body.find("getpeerinfo") != std::string::npos; }

size_t lineCount(const std::string& out) {
  return static_cast<size_t>(std::count(out.begin(), out.end(), '\r')) / 2;
}

std::string padded(std::string_view text, size_t spaces) {
  return "\r" + std::string(text) + std::string(spaces, ' ') + "\r";
}

// A loopback port with nothing listening: bound once to learn a free
// number, then closed again.
int closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

milliseconds untilThen(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
  return left > milliseconds(0) ? left : milliseconds(0);
}

// When the node saw each request, as its handler recorded it.
struct Arrivals {
  std::mutex mu;
  std::vector<Clock::time_point> at;
};

struct Scenario {
  const char* name;
  FakeResponse mining;  // the reply to every getmininginfo
  FakeResponse peers;   // the reply to every getpeerinfo
  bool node_down;       // no node at all: a closed port
  std::string url_userinfo;
  int sig;
  std::string line;  // the whole line, carriage returns and spaces included
};

TEST(StatusCommand, ShowsALineAtOnceAndEveryTwoSecondsUntilASignal) {
  const std::string offline = " node not responding at ";
  const std::string dash = " \xE2\x80\x94 is the service running?";
  std::vector<Scenario> scenarios;
  scenarios.push_back(
      {"syncing", FakeResponse::Json(R"({"result":{"blocks":123456,"generate":true},"error":null})"),
       FakeResponse::Json(R"({"result":[{"startheight":250000},{"startheight":9},{},)"
                          R"("x",null,{"startheight":"300000"},{},{}],"error":null})"),
       false, "", SIGINT,
       padded("[syncing] block 123,456 / 250,000  (49%)  [#########...........]  peers=8", 8)});
  scenarios.push_back(
      {"mining",
       FakeResponse::Json(
           R"({"result":{"blocks":250000,"generate":true,"hashespersec":1234567},"error":null})"),
       FakeResponse::Json(R"({"result":[{"startheight":250000},{"startheight":1}],"error":null})"),
       false, "", SIGTERM, padded("[mining]  height=250,000  hashrate=1.23 MH/s  peers=2", 25)});
  scenarios.push_back(
      {"relay", FakeResponse::Json(R"({"result":{"blocks":250000,"generate":false},"error":null})"),
       FakeResponse::Json(R"({"result":[],"error":null})"), false, "", SIGINT,
       padded("[relay]   height=250,000  peers=0  (mining disabled)", 24)});
  // A node that knows neither method still answers with an envelope.
  scenarios.push_back(
      {"rpc errors",
       FakeResponse::Json(R"({"result":null,"error":{"code":-32601,"message":"no"}})", 500),
       FakeResponse::Json("null"), false, "", SIGTERM,
       padded("[relay]   height=0  peers=0  (mining disabled)", 24)});
  scenarios.push_back({"401", FakeResponse::Json("{}", 401), FakeResponse::Json("{}", 401), false,
                       "", SIGINT, ""});
  scenarios.push_back({"undecodable", FakeResponse::Json(R"({"result":{"blocks":1})"),
                       FakeResponse::Json("<html>oops</html>", 404), false, "", SIGTERM, ""});
  scenarios.push_back({"down", {}, {}, true, "", SIGINT, ""});
  scenarios.push_back({"down, masked", {}, {}, true, "op:hunter2@", SIGTERM, ""});

  std::vector<std::unique_ptr<FakeNode>> nodes;
  std::vector<std::shared_ptr<Arrivals>> arrivals;
  std::vector<std::string> urls;
  for (auto& s : scenarios) {
    if (s.node_down) {
      int port = closedPort();
      ASSERT_GT(port, 0);
      urls.push_back("http://" + s.url_userinfo + "127.0.0.1:" + std::to_string(port));
      std::string shown = s.url_userinfo.empty() ? "" : "op:***@";
      s.line = padded("[offline]" + offline + "http://" + shown + "127.0.0.1:" +
                          std::to_string(port) + dash, 16);
      nodes.push_back(nullptr);
      arrivals.push_back(nullptr);
      continue;
    }
    auto node = std::make_unique<FakeNode>();
    ASSERT_TRUE(node->Start()) << node->error();
    FakeResponse m = s.mining, p = s.peers;
    auto log = arrivals.emplace_back(std::make_shared<Arrivals>());
    node->SetHandler([m, p, log](const RecordedRequest& r) {
      std::lock_guard<std::mutex> lock(log->mu);
      log->at.push_back(Clock::now());
      return isPeerCall(r) ? p : m;
    });
    urls.push_back(node->url());
    if (s.line.empty()) s.line = padded("[offline]" + offline + node->url() + dash, 16);
    nodes.push_back(std::move(node));
  }

  const auto start = Clock::now();
  std::vector<std::unique_ptr<CliProcess>> procs;
  for (const auto& url : urls) {
    procs.push_back(CliProcess::Spawn({"--rpc", url, "status"}));
    ASSERT_NE(procs.back(), nullptr);
  }
  auto lines = [](size_t n) { return [n](const std::string& out) { return lineCount(out) >= n; }; };

  // The first line comes at once: every timer starts after `start`, so
  // whatever is read before start + 2 s precedes the first tick. That is
  // the only bound that does not depend on how loaded the machine is.
  const auto beforeTick = start + milliseconds(1990);
  for (size_t i = 0; i < procs.size(); ++i) {
    EXPECT_TRUE(procs[i]->ReadStdoutUntil(lines(1), untilThen(beforeTick))) << scenarios[i].name;
    EXPECT_EQ(procs[i]->out(), scenarios[i].line) << scenarios[i].name;
  }
  for (size_t i = 0; i < procs.size(); ++i) {
    EXPECT_TRUE(procs[i]->ReadStdoutUntil(lines(2), untilThen(start + milliseconds(6000))))
        << scenarios[i].name;
  }
  for (size_t i = 0; i < procs.size(); ++i) procs[i]->Signal(scenarios[i].sig);

  for (size_t i = 0; i < procs.size(); ++i) {
    const Scenario& s = scenarios[i];
    CliResult r = procs[i]->Wait(milliseconds(3000));
    EXPECT_FALSE(r.timed_out) << s.name;
    EXPECT_EQ(r.term_signal, 0) << s.name;
    EXPECT_EQ(r.exit_code, 0) << s.name;
    EXPECT_EQ(r.out, s.line + s.line + "\n") << s.name;
    EXPECT_EQ(r.err, "") << s.name;
    if (nodes[i] == nullptr) continue;
    // Every refresh makes both calls, in order, with an empty list, even
    // when the first one failed.
    auto reqs = nodes[i]->Requests();
    ASSERT_EQ(reqs.size(), 4u) << s.name;
    // The second refresh waits for the first tick, which falls due 2 s
    // after a timer started after `start`, and follows the first refresh
    // by about that period.
    std::lock_guard<std::mutex> lock(arrivals[i]->mu);
    ASSERT_EQ(arrivals[i]->at.size(), 4u) << s.name;
    EXPECT_GE(arrivals[i]->at[2] - start, milliseconds(2000)) << s.name;
    EXPECT_LT(arrivals[i]->at[2] - arrivals[i]->at[0], milliseconds(2900)) << s.name;
    for (size_t k = 0; k < reqs.size(); ++k) {
      EXPECT_EQ(reqs[k].method, "POST") << s.name;
      EXPECT_EQ(reqs[k].body, k % 2 == 0 ? kMiningBody : kPeersBody) << s.name << " #" << k;
    }
  }
}

// A node that takes the connection and never answers must not hold the
// dashboard: the signal abandons the refresh in progress, which writes no
// line, and the program ends with its line feed at once.
TEST(StatusCommand, SignalEndsARefreshThatNeverGetsAnAnswer) {
  struct Hang {
    const char* name;
    size_t answered;  // requests answered before the node goes silent
    int sig;
    size_t lines;  // complete lines expected before the final line feed
  };
  const Hang hangs[] = {
      {"first call", 0, SIGINT, 0},
      {"second call", 1, SIGTERM, 0},
      {"after a good refresh", 2, SIGINT, 1},
  };
  const std::string relay = padded("[relay]   height=7  peers=0  (mining disabled)", 24);
  std::vector<std::unique_ptr<FakeNode>> nodes;
  std::vector<std::unique_ptr<CliProcess>> procs;
  for (const auto& h : hangs) {
    auto node = std::make_unique<FakeNode>();
    ASSERT_TRUE(node->Start()) << node->error();
    auto seen = std::make_shared<size_t>(0);  // the handler runs one request at a time
    size_t answered = h.answered;
    node->SetHandler([seen, answered](const RecordedRequest& r) {
      if ((*seen)++ >= answered) return FakeResponse::HoldOpen();
      return isPeerCall(r) ? FakeResponse::Json(R"({"result":[]})")
                           : FakeResponse::Json(R"({"result":{"blocks":7}})");
    });
    procs.push_back(CliProcess::Spawn({"--rpc", node->url(), "status"}));
    ASSERT_NE(procs.back(), nullptr);
    nodes.push_back(std::move(node));
  }
  for (size_t i = 0; i < procs.size(); ++i) {
    const Hang& h = hangs[i];
    // The request that is never answered has arrived (after the first tick
    // for the third case); give the client a moment to be waiting in it.
    ASSERT_TRUE(nodes[i]->WaitForRequests(h.answered + 1, milliseconds(4000))) << h.name;
    std::this_thread::sleep_for(milliseconds(200));
    const auto sent = Clock::now();
    ASSERT_TRUE(procs[i]->Signal(h.sig)) << h.name;
    CliResult r = procs[i]->Wait(milliseconds(1500));
    EXPECT_LT(Clock::now() - sent, milliseconds(1500)) << h.name;
    EXPECT_FALSE(r.timed_out) << h.name;
    EXPECT_EQ(r.exit_code, 0) << h.name;
    std::string want;
    for (size_t k = 0; k < h.lines; ++k) want += relay;
    EXPECT_EQ(r.out, want + "\n") << h.name;
    EXPECT_EQ(r.err, "") << h.name;
  }
}

}  // namespace
}  // namespace tovrenna
