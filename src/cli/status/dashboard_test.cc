#include "cli/status/dashboard.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.h"

namespace tovrenna {
namespace {

// A call outcome as callRPC gives it: the reply body read as an envelope.
Result<JsonDocument> reply(std::string_view body) {
  return ReadReply(std::vector<char>(body.begin(), body.end()));
}
Result<JsonDocument> failed() { return Error::Msg("HTTP POST to http://x: refused"); }

std::string mining(std::string_view result) {
  return std::string(R"({"error":null,"id":1,"result":)").append(result).append("}");
}

// The whole written text: both carriage returns and the trailing spaces.
std::string syncingLine(std::string_view s) { return "\r" + std::string(s) + std::string(8, ' ') + "\r"; }
std::string miningLine(std::string_view s) { return "\r" + std::string(s) + std::string(25, ' ') + "\r"; }
std::string relayLine(std::string_view s) { return "\r" + std::string(s) + std::string(24, ' ') + "\r"; }
std::string offlineLine(std::string_view url) {
  return "\r[offline] node not responding at " + std::string(url) +
         " \xE2\x80\x94 is the service running?" + std::string(16, ' ') + "\r";
}

struct LineCase {
  const char* name;
  const char* minfo;  // the getmininginfo result member's JSON
  const char* pinfo;  // the getpeerinfo result member's JSON
  std::string want;
};

void checkLines(const std::vector<LineCase>& cases) {
  for (const auto& c : cases) {
    auto m = reply(mining(c.minfo));
    auto p = reply(mining(c.pinfo));
    ASSERT_TRUE(m.ok() && p.ok()) << c.name;
    EXPECT_EQ(StatusLine("http://127.0.0.1:9332", m, p), c.want) << c.name;
  }
}

const char* kEightPeers =
    R"([{"startheight":250000},{"startheight":1},{},{},{},{},{},{"startheight":17}])";

TEST(StatusLine, WorkedLines) {
  checkLines({
      {"syncing", R"({"blocks":123456,"generate":false})", kEightPeers,
       syncingLine("[syncing] block 123,456 / 250,000  (49%)  [#########...........]  peers=8")},
      {"mining", R"({"blocks":250000,"generate":true,"hashespersec":1234567})",
       R"([{"startheight":250000},{"startheight":3}])",
       miningLine("[mining]  height=250,000  hashrate=1.23 MH/s  peers=2")},
      {"relay", R"({"blocks":250000,"generate":false})", "[]",
       relayLine("[relay]   height=250,000  peers=0  (mining disabled)")},
  });
}

TEST(StatusLine, ChoosesSyncingThenMiningThenRelay) {
  checkLines({
      {"equal, generating", R"({"blocks":10,"generate":true})", R"([{"startheight":10}])",
       miningLine("[mining]  height=10  hashrate=0 H/s  peers=1")},
      {"equal, not generating", R"({"blocks":10,"generate":false})", R"([{"startheight":10}])",
       relayLine("[relay]   height=10  peers=1  (mining disabled)")},
      {"ahead of peers", R"({"blocks":11,"generate":true,"hashespersec":999.9})",
       R"([{"startheight":10}])", miningLine("[mining]  height=11  hashrate=999 H/s  peers=1")},
      {"behind, generating", R"({"blocks":9,"generate":true})", R"([{"startheight":10}])",
       syncingLine("[syncing] block 9 / 10  (90%)  [##################..]  peers=1")},
  });
}

TEST(StatusLine, PercentAndBar) {
  checkLines({
      {"negative, no peers", R"({"blocks":-5})", "[]",
       syncingLine("[syncing] block -5 / 0  (0%)  [....................]  peers=0")},
      {"negative percent", R"({"blocks":-1})", R"([{"startheight":10}])",
       syncingLine("[syncing] block -1 / 10  (-10%)  [....................]  peers=1")},
      {"a third", R"({"blocks":1})", R"([{"startheight":3}])",
       syncingLine("[syncing] block 1 / 3  (33%)  [######..............]  peers=1")},
      {"just short", R"({"blocks":249999})", R"([{"startheight":250000}])",
       syncingLine("[syncing] block 249,999 / 250,000  (99%)  [###################.]  peers=1")},
      // height * 100 leaves int64 here; the percentage is still exact.
      {"huge heights", R"({"blocks":1e18})", R"([{"startheight":2e18}])",
       syncingLine("[syncing] block 1,000,000,000,000,000,000 / 2,000,000,000,000,000,000  "
                   "(50%)  [##########..........]  peers=1")},
      // A percentage below the int64 range shows as its most negative value.
      {"hugely negative", R"({"blocks":-1e18})", R"([{"startheight":1}])",
       syncingLine("[syncing] block -1,000,000,000,000,000,000 / 1  (-9223372036854775808%)  "
                   "[....................]  peers=1")},
  });
}

TEST(StatusLine, NumbersBeyondInt64ReadAsMostNegative) {
  const std::string minHeight = "-9,223,372,036,854,775,808";
  checkLines({
      {"1e19", R"({"blocks":1e19,"generate":true})", "[]",
       syncingLine("[syncing] block " + minHeight + " / 0  (0%)  [....................]  peers=0")},
      {"2^63", R"({"blocks":9223372036854775808})", "[]",
       syncingLine("[syncing] block " + minHeight + " / 0  (0%)  [....................]  peers=0")},
      {"-1e19 with a peer", R"({"blocks":-1e19})", R"([{"startheight":4}])",
       syncingLine("[syncing] block " + minHeight + " / 4  (-9223372036854775808%)  "
                   "[....................]  peers=1")},
      {"rate 1e300", R"({"blocks":1,"generate":true,"hashespersec":1e300})", "[]",
       miningLine("[mining]  height=1  hashrate=-9223372036854775808 H/s  peers=0")},
      {"peer 1e19 ignored", R"({"blocks":5})", R"([{"startheight":1e19}])",
       relayLine("[relay]   height=5  peers=1  (mining disabled)")},
      {"truncation", R"({"blocks":1234.9,"generate":true,"hashespersec":-7.9})", "[]",
       miningLine("[mining]  height=1,234  hashrate=-7 H/s  peers=0")},
  });
}

TEST(StatusLine, PeersOfEveryKindCountOnlyNumericStartHeightsRank) {
  checkLines({
      {"mixed", R"({"blocks":0})", R"([{"startheight":250000},"x",null])",
       syncingLine("[syncing] block 0 / 250,000  (0%)  [....................]  peers=3")},
      {"text and fraction", R"({"blocks":250000})",
       R"([{"startheight":"250001"},{"startheight":250000.9},[1],7])",
       relayLine("[relay]   height=250,000  peers=4  (mining disabled)")},
      {"negative never lowers", R"({"blocks":-3})", R"([{"startheight":-1},{"startheight":-10}])",
       syncingLine("[syncing] block -3 / 0  (0%)  [....................]  peers=2")},
      {"best is the greatest, not the last", R"({"blocks":0})",
       R"([{"startheight":7},{"startheight":20},{"startheight":9}])",
       syncingLine("[syncing] block 0 / 20  (0%)  [....................]  peers=3")},
  });
}

TEST(StatusLine, WrongKindsReadAsAbsent) {
  const std::string relayZero = relayLine("[relay]   height=0  peers=0  (mining disabled)");
  checkLines({
      {"blocks as text", R"({"blocks":"250000"})", "[]", relayZero},
      {"generate as 1", R"({"blocks":0,"generate":1})", "[]", relayZero},
      {"generate as text", R"({"generate":"true"})", "[]", relayZero},
      {"null result", "null", "null", relayZero},
      {"result not an object", R"([{"blocks":5}])", R"({"startheight":10})", relayZero},
      {"result a number", "42", "42", relayZero},
      {"blocks an object", R"({"blocks":{"value":5}})", "\"[]\"", relayZero},
      {"rate as text", R"({"generate":true,"hashespersec":"5000"})", "[]",
       miningLine("[mining]  height=0  hashrate=0 H/s  peers=0")},
  });
}

TEST(StatusLine, EnvelopesWithoutResult) {
  const std::string relayZero = relayLine("[relay]   height=0  peers=0  (mining disabled)");
  const char* bodies[] = {
      "null",
      "{}",
      R"({"result":null,"error":{"code":-32601,"message":"Method not found"},"id":1})",
  };
  for (const char* body : bodies) {
    auto m = reply(body);
    auto p = reply(body);
    ASSERT_TRUE(m.ok() && p.ok()) << body;
    EXPECT_EQ(StatusLine("http://127.0.0.1:9332", m, p), relayZero) << body;
  }
  // A node without getmininginfo still shows syncing toward its peers.
  auto m = reply(bodies[2]);
  auto p = reply(mining(R"([{"startheight":40}])"));
  EXPECT_EQ(StatusLine("u", m, p),
            syncingLine("[syncing] block 0 / 40  (0%)  [....................]  peers=1"));
}

TEST(StatusLine, EitherFailureIsOffline) {
  auto good = [] { return reply(mining(R"({"blocks":5})")); };
  const std::string url = "http://127.0.0.1:9332";
  EXPECT_EQ(StatusLine(url, failed(), good()), offlineLine(url));
  EXPECT_EQ(StatusLine(url, good(), failed()), offlineLine(url));
  EXPECT_EQ(StatusLine(url, failed(), failed()), offlineLine(url));
  EXPECT_EQ(StatusLine(url, failed(), failed()).size(), 81u - 2 + url.size());
}

TEST(StatusLine, OfflineLineMasksThePassword) {
  EXPECT_EQ(StatusLine("http://alice:s3cret@127.0.0.1:9332/x", failed(), failed()),
            offlineLine("http://alice:***@127.0.0.1:9332/x"));
  EXPECT_EQ(StatusLine("http://alice@127.0.0.1:9332", failed(), failed()),
            offlineLine("http://alice@127.0.0.1:9332"));
}

}  // namespace
}  // namespace tovrenna
