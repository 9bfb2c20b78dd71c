// The built binary against nodes that misbehave on purpose: replies cut
// short, replies that never end, bodies nested far too deep, resets, bytes
// that are not HTTP, silence. Each must end promptly with the fixed error
// text and status 1 (the dashboard with its offline line), never crash, hang
// or draw a sanitizer report.
#include <signal.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/tuning.h"
#include "cli_runner.h"
#include "fake_node.h"
#include "hostile_node.h"
#include "sanitizers.h"

namespace tovrenna {
namespace {


using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr char kAuthMessage[] =
    "RPC server requires authentication (HTTP 401). Pass --rpc-user and --rpc-pass, or set "
    "TOVRENNA_RPC_USER / TOVRENNA_RPC_PASS env vars.";
static_assert(sizeof(kAuthMessage) - 1 == 133);

std::string OfflineLine(const std::string& url) {
  return "\r[offline] node not responding at " + url + " \xE2\x80\x94 is the service running?" +
         std::string(16, ' ') + "\r";
}

struct HostileCase {
  const char* name;
  FakeResponse response;
  const char* prefix;  // after "error: "; "%u" stands for the server URL
};

std::string Expand(const char* prefix, const std::string& url) {
  std::string s = prefix;
  if (size_t at = s.find("%u"); at != std::string::npos) s.replace(at, 2, url);
  return s;
}

TEST(HostileNode, BrokenRepliesFailWithTheirFixedText) {
  constexpr char kDecode[] = "decode response (status 200): ";
  constexpr char kPost[] = "HTTP POST to %u: ";
  const std::string deep(10'000'000, '[');
  const std::string partial = R"({"result":[1,2,)";
  const std::vector<HostileCase> cases = {
      {"ends inside an array, then closes", FakeResponse::Raw(Head() + partial), kDecode},
      {"ends inside a string, then closes", FakeResponse::Raw(Head() + R"({"result":"abc)"), kDecode},
      {"ends inside a literal, then closes", FakeResponse::Raw(Head() + R"({"result":tr)"), kDecode},
      {"ten million open brackets", FakeResponse::Json(deep), kDecode},
      {"nesting past the limit, connection held open",
       FakeResponse::HoldOpen(Head() + std::string(10'001, '[')), kDecode},
      {"nesting past the limit inside an object, endless",
       FakeResponse::Endless("{\"result\":" + std::string(20'000, '[')), kDecode},
      {"shorter than its Content-Length, then closes",
       FakeResponse::Raw(Head(1000) + partial), kDecode},
      {"reset in the middle of the body", FakeResponse::ResetAfter(Head(1000) + partial), kDecode},
      {"reset in the middle of a close-delimited body",
       FakeResponse::ResetAfter(Head() + partial), kDecode},
      {"not HTTP at all", FakeResponse::Raw("SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"), kPost},
      {"binary garbage", FakeResponse::Raw(std::string("\x00\x01\xff\xfe\r\n\r\n", 8)), kPost},
      {"JSON without any HTTP", FakeResponse::Raw(R"({"result":5,"error":null})"), kPost},
      {"closes without a byte", FakeResponse::Raw(""), kPost},
      {"resets without a byte", FakeResponse::ResetAfter(""), kPost},
      {"resets inside the headers",
       FakeResponse::ResetAfter("HTTP/1.1 200 OK\r\nContent-Ty"), kPost},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNode node;
    ASSERT_TRUE(node.Start()) << node.error();
    CliResult r = RunOnce(node, c.response);
    ExpectErrorLine(r, Expand(c.prefix, node.url()));
  }
}

TEST(HostileNode, CompleteReplyIsUsedWhateverFollowsOnAnOpenConnection) {
  const std::string reply = R"({"result":5,"error":null})";
  FakeResponse garbage = FakeResponse::Endless(reply);
  garbage.endless_chunk.clear();
  while (garbage.endless_chunk.size() < 4096) garbage.endless_chunk += "}]\"\\ not json at all [[[{";
  const std::vector<std::pair<const char*, FakeResponse>> cases = {
      {"endless spaces", FakeResponse::Endless(reply)},
      {"endless garbage", garbage},
      {"longer Content-Length, nothing more sent",
       FakeResponse::HoldOpen(Head(100'000) + reply)},
      {"no length, nothing more sent", FakeResponse::HoldOpen(Head() + reply)},
      {"envelope null, then silence", FakeResponse::HoldOpen(Head() + "null")},
  };
  for (const auto& [name, response] : cases) {
    SCOPED_TRACE(name);
    FakeNode node;
    ASSERT_TRUE(node.Start()) << node.error();
    CliResult r = RunOnce(node, response);
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(name).find("null") != std::string::npos ? "null\n" : "5\n");
  }
}

// A stream that never pauses gives no moment to look for the reply's end:
// the client must find it as the bytes arrive, print, and leave while the
// node still sends (each stream would run to 1 GiB), holding little more
// than for the reply alone, whatever the framing.
TEST(HostileNode, CompleteReplyEndsAnUnpacedStreamEarly) {
  using Framing = FakeResponse::Framing;
  constexpr size_t kMiB = size_t{1} << 20;
  const std::string reply = R"({"result":{"blocks":5},"error":null,"id":1})";
  // Memory is measured against the same call on a plain reply, the binary
  // alone: nothing is populated for the room a Content-Length announces
  // until the reply shows that it is large. AddressSanitizer, though, keeps
  // a shadow of the room reserved (one byte for eight).
  CliStreams own;
  own.own_peak_rss = true;
  const long budget_kib = 2 * 1024 + (kAddressSanitizer ? static_cast<long>(kMaxBodyReserve / 8 / 1024) : 0);
  FakeNode plain;
  ASSERT_TRUE(plain.Start()) << plain.error();
  const CliResult alone = RunOnce(plain, FakeResponse::Json(reply), "getblockcount", own);
  ASSERT_EQ(alone.out, "5\n") << alone.err;
  ASSERT_GT(alone.peak_rss_kib, 0);
  FakeResponse garbage = FakeResponse::Endless(reply);
  garbage.endless_chunk.clear();
  while (garbage.endless_chunk.size() < 4096) garbage.endless_chunk += "}]\"\\ not json at all [[[{";
  const std::vector<std::pair<const char*, FakeResponse>> cases = {
      {"spaces, no length", FakeResponse::Endless(reply)},
      {"spaces, chunked", FakeResponse::Endless(reply, Framing::kChunked)},
      {"spaces up to a 1 GiB Content-Length", FakeResponse::Endless(reply, Framing::kLength)},
      {"garbage, no length", garbage},
      {"gzip of spaces, no length", FakeResponse::EndlessGzip(reply)},
      {"gzip of spaces, chunked", FakeResponse::EndlessGzip(reply, Framing::kChunked)},
  };
  for (const auto& [name, response] : cases) {
    SCOPED_TRACE(name);
    FakeNode node;
    ASSERT_TRUE(node.Start()) << node.error();
    CliResult r = RunOnce(node, response, "getblockcount", own);
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "5\n");
    // The client's leaving is what ends the stream; then the count is final.
    // What the socket buffers took while the client finished is a few MiB.
    ASSERT_TRUE(node.WaitForClosedConnections(1, seconds(10))) << "the stream went on without the client";
    EXPECT_LT(node.EndlessBytesSent(), 16 * kMiB)
        << "the client read " << node.EndlessBytesSent() / kMiB << " MiB of the stream";
    // ThreadSanitizer's shadow of the reserved room is not the program's.
    if (!kThreadSanitizer) {
      EXPECT_LE(r.peak_rss_kib, alone.peak_rss_kib + budget_kib)
          << "peak RSS " << r.peak_rss_kib << " KiB, " << alone.peak_rss_kib << " KiB for the reply alone";
    }
  }
}

TEST(HostileNode, Unauthorized401IsNotReadWhateverItsBody) {
  FakeResponse endless = FakeResponse::Endless("<html>");
  endless.status = 401;
  FakeResponse huge;
  huge.status = 401;
  huge.body = std::string(32 << 20, 'x');
  const std::vector<std::pair<const char*, FakeResponse>> cases = {
      {"endless body", endless},
      {"32 MiB body", huge},
      {"length promised, body never sent", FakeResponse::HoldOpen(Head(1 << 30, 401))},
  };
  for (const auto& [name, response] : cases) {
    SCOPED_TRACE(name);
    FakeNode node;
    ASSERT_TRUE(node.Start()) << node.error();
    CliResult r = RunOnce(node, response);
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("error: ") + kAuthMessage + "\n");
  }
}

TEST(HostileNode, SilentTlsHandshakeIsGivenUpAfterTenSeconds) {
  // The fake node waits for an HTTP request head that a TLS client never
  // sends, so the handshake gets no answer at all.
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  const std::string url = "https://127.0.0.1:" + std::to_string(node.port()) + "/";
  // Well under the 30 seconds a connection may take: the handshake has its
  // own 10-second limit.
  CliResult r = RunCli({"--rpc", url, "getinfo"}, {}, seconds(25));
  ExpectCleanEnd(r);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: HTTP POST to " + url + ": TLS handshake timeout\n");
}

TEST(HostileNode, SilentNodeLetsCtrlCEndAnOrdinaryCommand) {
  FakeNode node;
  ASSERT_TRUE(node.Start()) << node.error();
  node.SetDefault(FakeResponse::HoldOpen());
  auto p = CliProcess::Spawn({"--rpc", node.url(), "getinfo"});
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(node.WaitForRequests(1, seconds(20)));
  ASSERT_TRUE(p->Signal(SIGINT));
  CliResult r = p->Wait(seconds(10));
  EXPECT_FALSE(r.timed_out) << "Ctrl-C did not end the call";
  EXPECT_TRUE(r.term_signal == SIGINT || r.exit_code == 1 || r.exit_code == 130)
      << "exit " << r.exit_code << " signal " << r.term_signal;
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, Not(HasSubstr("Sanitizer")));
}

TEST(HostileNode, SilentNodeLetsCtrlCEndTheDashboardAtOnce) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    FakeNode node;
    ASSERT_TRUE(node.Start()) << node.error();
    node.SetDefault(FakeResponse::HoldOpen());
    auto p = CliProcess::Spawn({"--rpc", node.url(), "status"});
    ASSERT_NE(p, nullptr);
    // The first refresh is now stuck in its first call.
    ASSERT_TRUE(node.WaitForRequests(1, seconds(20)));
    ASSERT_TRUE(p->Signal(sig));
    // About a second is what the operator waits; the bound leaves room for
    // a sanitizer build on a loaded machine.
    CliResult r = p->Wait(seconds(3));
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_THAT(r.out, EndsWith("\n"));
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one final line feed only";
    std::string lines = r.out.substr(0, r.out.size() - 1);
    EXPECT_TRUE(lines.empty() || lines == OfflineLine(node.url())) << lines;
  }
}

TEST(HostileNode, DashboardShowsOfflineLineForUnreadableReplies) {
  const std::vector<std::pair<const char*, FakeResponse>> cases = {
      {"ten million open brackets", FakeResponse::Json(std::string(10'000'000, '['))},
      {"reset in the middle of the body",
       FakeResponse::ResetAfter(Head(1000) + R"({"result":{"blocks":)")},
      {"not HTTP at all", FakeResponse::Raw("SSH-2.0-OpenSSH_9.2p1\r\n")},
      {"401 with an endless body",
       [] {
         FakeResponse r = FakeResponse::Endless("<html>");
         r.status = 401;
         return r;
       }()},
  };
  for (const auto& [name, response] : cases) {
    SCOPED_TRACE(name);
    FakeNode node;
    ASSERT_TRUE(node.Start()) << node.error();
    node.SetDefault(response);
    auto p = CliProcess::Spawn({"--rpc", node.url(), "status"});
    ASSERT_NE(p, nullptr);
    const std::string line = OfflineLine(node.url());
    EXPECT_TRUE(p->ReadStdoutUntil(
        [&](const std::string& out) { return out.find(line) != std::string::npos; }, seconds(30)));
    ASSERT_TRUE(p->Signal(SIGINT));
    CliResult r = p->Wait(seconds(10));
    ExpectCleanEnd(r);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_THAT(r.out, StartsWith(line));
    EXPECT_THAT(r.out, EndsWith("\r\n"));
  }
}

}  // namespace
}  // namespace tovrenna
