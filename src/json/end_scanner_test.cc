#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.h"

namespace tovrenna {
namespace {

constexpr size_t kNever = std::string::npos;

// The index of the byte whose arrival makes the scanner done, feeding the
// body one byte at a time; kNever when the whole body leaves it undecided.
size_t DoneAtByteWise(std::string_view body) {
  JsonEndScanner s;
  for (size_t i = 0; i < body.size(); ++i) {
    if (s.Feed(body.substr(i, 1))) return i;
  }
  return kNever;
}

// The same with pieces of random length; the piece that finishes the scan
// must hold the byte found byte-wise, and once done the scanner stays done.
size_t DoneAtRandomPieces(std::string_view body, std::mt19937* rng) {
  JsonEndScanner s;
  std::uniform_int_distribution<size_t> len(0, 17);
  size_t pos = 0;
  while (pos < body.size()) {
    size_t n = std::min(len(*rng), body.size() - pos);
    if (s.Feed(body.substr(pos, n))) {
      EXPECT_TRUE(s.done());
      EXPECT_TRUE(s.Feed("more"));
      return pos + n - 1;  // the last byte of the finishing piece
    }
    pos += n;
  }
  return kNever;
}

struct Case {
  std::string body;
  size_t done_at;
};

std::vector<Case> Cases() {
  std::string garbage(3000, 'x');
  std::string deep = "{" + std::string(kJsonMaxDepth, '[');
  return {
      {"{\"result\":1,\"error\":null}" + garbage, 24},
      {"  \r\n{}{}", 5},
      {R"({"a":"}{]\"[","b":"\\"}tail)", 22},
      {R"({"a":["\"}"],"b":{"c":[]}})", 25},
      {"null" + garbage, 3},
      {"\n null", 5},
      {"nul", kNever},
      {"[1,2]", 0},                // cannot be a reply: decided at once
      {"\"text\"", 0},
      {"<html>", 0},
      {"  ", kNever},
      {"{\"a\":", kNever},
      {"{\"a\":\"}", kNever},      // the brace is inside a string
      {"{\"a\":\"\\", kNever},
      {"{\"a\":x\"}\"}", 5},       // x can never stand there
      {"{\"a\":\"b\x01\"}", 7},    // nor a raw control character in a string
      {"{\"a\":\"caf\xC3\xA9 \xFF\"}", 14},  // other bytes in strings are the reader's
      {deep, static_cast<size_t>(kJsonMaxDepth)},  // depth 10001 reached
      {deep.substr(0, deep.size() - 1) + "]]]]", kNever},
  };
}

TEST(JsonEndScanner, FindsTheEndWhateverThePieces) {
  std::mt19937 rng(12345);
  for (const Case& c : Cases()) {
    std::string label = c.body.substr(0, 40);
    EXPECT_EQ(DoneAtByteWise(c.body), c.done_at) << label;
    for (int round = 0; round < 20; ++round) {
      size_t got = DoneAtRandomPieces(c.body, &rng);
      if (c.done_at == kNever) {
        EXPECT_EQ(got, kNever) << label;
      } else {
        // The finishing piece ends at or after the deciding byte, and the
        // byte-wise result shows it is the first piece to reach it.
        EXPECT_GE(got, c.done_at) << label;
        EXPECT_LT(got, c.done_at + 18) << label;
      }
    }
    JsonEndScanner whole;
    EXPECT_EQ(whole.Feed(c.body), c.done_at != kNever) << label;
  }
}

TEST(JsonEndScanner, ReaderGetsTheReplyFromWhatWasRead) {
  // A node sends a complete reply and keeps sending: the reader must get
  // everything it needs from the bytes read up to the scanner's verdict.
  const std::string reply =
      R"({"result":{"tx":["a}","b\"]"],"n":[[1],[2,{"x":"{"}]]},"error":null,"id":1})";
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> len(1, 9);
  for (int round = 0; round < 50; ++round) {
    std::string endless = reply + std::string(1 << 12, '{');
    JsonEndScanner s;
    std::vector<char> got;
    size_t pos = 0;
    while (pos < endless.size()) {
      size_t n = std::min(len(rng), endless.size() - pos);
      got.insert(got.end(), endless.begin() + static_cast<ptrdiff_t>(pos),
                 endless.begin() + static_cast<ptrdiff_t>(pos + n));
      pos += n;
      if (s.Feed(std::string_view(endless).substr(pos - n, n))) break;
    }
    ASSERT_TRUE(s.done());
    EXPECT_LT(got.size(), reply.size() + 9);
    Result<JsonDocument> doc = ReadReply(std::move(got));
    ASSERT_TRUE(doc.ok()) << doc.error().text();
    EXPECT_EQ(doc.value().root().Find("result")->Find("tx")->items()[1].str(), "b\"]");
  }
}

}  // namespace
}  // namespace tovrenna
