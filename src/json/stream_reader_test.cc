// The stream reader against reading the whole text at once: the same
// outcome wherever the text is cut, and the end known at the value's last
// byte.
#include "json/stream_reader.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "json/tuning.h"
#include "json/reader.h"
#include "json/writer_test_util.h"

namespace tovrenna {
namespace {

using Kind = JsonStreamReader::Kind;

// The indented form shows a string wrongly marked as needing no escape; a
// text nested ten thousand deep is compared in the compact form, whose size
// does not grow with the square of the depth.
bool compact_outcome = false;

std::string Outcome(const Result<JsonValue>& r, size_t consumed) {
  if (!r.ok()) return "error: " + r.error().text();
  return (compact_outcome ? Compact(r.value()) : Indented(r.value())) + " consumed " + std::to_string(consumed);
}

// The whole text read at once. A reply's consumed count is not reported.
std::string AtOnce(std::string_view text, Kind kind) {
  JsonArena arena;
  size_t consumed = 0;
  if (kind == Kind::kAny) {
    Result<JsonValue> r = ReadJsonValue(text, &arena, &consumed);
    return Outcome(r, consumed);
  }
  Result<JsonDocument> doc = ReadReply(std::vector<char>(text.begin(), text.end()));
  if (!doc.ok()) return "error: " + doc.error().text();
  return Outcome(doc.value().root(), 0);
}

// Where the first value of `text` certainly ends (it is valid and no
// number, whose end only a following byte shows), or npos.
size_t CertainEnd(std::string_view text) {
  JsonArena arena;
  size_t consumed = 0;
  Result<JsonValue> r = ReadJsonValue(text, &arena, &consumed);
  size_t first = text.find_first_not_of(" \t\n\r");
  if (!r.ok() || first == std::string_view::npos) return std::string_view::npos;
  if (text[first] == '-' || (text[first] >= '0' && text[first] <= '9')) return std::string_view::npos;
  return consumed;
}

// The text fed in the pieces that end at `cuts` (ascending), as the HTTP
// client would: no more once the reader says it is done. Also checks that
// no byte past the piece holding the value's last byte was needed.
// `first_chunk` 0: the length is announced; otherwise the reader's first
// room when it is not.
// `split_from`, `tails`: as the reader's; `announced`: 0 announces the
// text's length.
// `ask_for_end` false: Finish follows the last piece at once, with whatever
// a helper has not read yet (the end is then not checked).
std::string InPieces(std::string_view text, const std::vector<size_t>& cuts, Kind kind, size_t first_chunk = 0,
                     size_t tree_prefault_from = kPopulateTreeBytes, size_t split_from = kSplitBacklogBytes,
                     size_t announced = 0, bool ask_for_end = true, size_t tails = 0) {
  JsonStreamReader reader(kind, first_chunk == 0 ? kStreamFirstChunkBytes : first_chunk,
                          {.tree_prefault_from = tree_prefault_from, .split_from = split_from, .tails = tails});
  if (first_chunk == 0) reader.Expect(announced == 0 ? text.size() : announced);
  const size_t end = ask_for_end ? CertainEnd(text) : std::string_view::npos;
  size_t from = 0;
  bool done = false;
  for (size_t i = 0; i <= cuts.size() && !done; ++i) {
    size_t to = i < cuts.size() ? cuts[i] : text.size();
    done = reader.Feed(text.substr(from, to - from));
    // A helper thread may still be reading what came; asking again when
    // idle must tell the end without any byte more.
    for (int spin = 0; !done && end != std::string_view::npos && to >= end && spin < 1000000; ++spin) {
      std::this_thread::yield();
      done = reader.OnIdle();
    }
    if (end != std::string_view::npos && to >= end && to < text.size()) {
      EXPECT_TRUE(done) << "not done after the piece that ended the value, at " << to;
    }
    from = to;
  }
  size_t consumed = 0;
  Result<JsonDocument> doc = reader.Finish(&consumed);
  if (!doc.ok()) return "error: " + doc.error().text();
  return Outcome(doc.value().root(), kind == Kind::kAny ? consumed : 0);
}

// Equal texts; on a difference, only where it starts is shown.
::testing::AssertionResult Same(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  size_t from = i < 40 ? 0 : i - 40;
  return ::testing::AssertionFailure() << "differ at " << i << ": got \"" << got.substr(from, 120) << "\" want \""
                                       << want.substr(from, 120) << "\"";
}

// Cut in two at every offset, then into pieces of every size up to 7; in
// room announced at once, and in rooms from 3 bytes on, so that the cut
// tokens are carried from one to the next.
void ExpectSameEverywhere(std::string_view text, Kind kind) {
  const std::string want = AtOnce(text, kind);
  for (size_t first_chunk : {size_t{0}, size_t{3}}) {
    for (size_t at = 0; at <= text.size(); ++at) {
      ASSERT_TRUE(Same(InPieces(text, {at}, kind, first_chunk), want)) << "cut at " << at << " of " << text;
    }
    for (size_t step = 1; step <= 7; ++step) {
      std::vector<size_t> cuts;
      for (size_t at = step; at < text.size(); at += step) cuts.push_back(at);
      ASSERT_TRUE(Same(InPieces(text, cuts, kind, first_chunk), want)) << "pieces of " << step << " of " << text;
    }
  }
}

TEST(JsonStreamReader, SameOutcomeWhereverTheTextIsCut) {
  const char* texts[] = {
      R"({"result":{"blocks":5},"error":null,"id":1})",
      R"(  {"a" : [1, -2.5e3, 0, 1E+2, 12345678901234567890, true, false, null, {}, []] } tail)",
      R"(["plain", "esc\"aped\\\/\b\f\n\r\t", "\u00e9\uD834\uDD1E\ud83d\u0041\ude00", "<&>"])",
      "[\"caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC\", \"bad \xC3 \xED\xA0\x80 \xF4\x90\x80\x80 \xFF\"]",
      R"({"long key )" "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk" R"(":"v","k":"v"})",
      "123", "-0.5e-3 ", "1e400", "[1e400]", "[1e-400]", "true", "nul", "\"abc", "[1,]", "{\"a\" 1}",
      "[\"a\x01\"]", "[\"\\x\"]", "[\"\\u12g4\"]", "{\"a\":[}", "   ", "", "[01]", "[-]", "[1.]", "[1e]",
      "{\"a\":1}{\"b\":2}", "[\"\\ud800\"] ", "[\"\\ud800\\", "\"\xE2\x82", "null x",
  };
  for (const char* t : texts) ExpectSameEverywhere(t, Kind::kAny);
  const char* replies[] = {
      R"({"result":1,"error":null})", "null ", "[1]", " \"s\"", "5", "true", "<html>", "{\"result\":", "  ",
  };
  for (const char* t : replies) ExpectSameEverywhere(t, Kind::kObjectOrNull);
}

// Ten thousand open brackets are within the limit, one more is not; cut
// near the edges. (Every offset would cost minutes: each run allocates the
// parser's ten thousand frames afresh.)
TEST(JsonStreamReader, DepthLimitAndItsOffsets) {
  compact_outcome = true;
  const std::string texts[] = {std::string(10001, '['), std::string(10000, '[') + std::string(10000, ']')};
  for (const std::string& text : texts) {
    const std::string want = AtOnce(text, Kind::kAny);
    for (size_t first_chunk : {size_t{0}, size_t{3}}) {
      for (size_t at : {size_t{0}, size_t{1}, size_t{5000}, size_t{9999}, size_t{10000}, size_t{10001}, size_t{19999}}) {
        EXPECT_TRUE(Same(InPieces(text, {at}, Kind::kAny, first_chunk), want)) << at;
      }
      std::vector<size_t> cuts;
      for (size_t at = 7; at < text.size(); at += 7) cuts.push_back(at);
      EXPECT_TRUE(Same(InPieces(text, cuts, Kind::kAny, first_chunk), want));
    }
  }
  compact_outcome = false;
}

std::vector<std::pair<std::string, std::string>> SuiteCases() {
  std::vector<std::pair<std::string, std::string>> cases;
  std::filesystem::path dir = std::filesystem::path(TOVRENNA_SOURCE_DIR) / "tests/data/jsontestsuite/test_parsing";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::string text;
    std::FILE* f = std::fopen(entry.path().c_str(), "rb");
    if (f == nullptr) continue;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    cases.emplace_back(entry.path().filename().string(), std::move(text));
  }
  return cases;
}

TEST(JsonStreamReader, JsonTestSuiteCutAnywhere) {
  auto cases = SuiteCases();
  ASSERT_GT(cases.size(), 300u) << "test cases not found";
  std::mt19937 rng(7);
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    if (text.size() <= 4096) {
      ExpectSameEverywhere(text, Kind::kAny);
      continue;
    }
    const std::string want = AtOnce(text, Kind::kAny);
    for (int round = 0; round < 20; ++round) {
      std::vector<size_t> cuts;
      for (size_t at = 1 + rng() % 1000; at < text.size(); at += 1 + rng() % 1000) cuts.push_back(at);
      ASSERT_TRUE(Same(InPieces(text, cuts, Kind::kAny, round % 2 ? 16 : 0), want)) << "round " << round;
    }
  }
}

// A reply of several megabytes with every kind of token, in random pieces
// such as a network delivers, some of them far longer than a token.
TEST(JsonStreamReader, MultiMegabyteReplyInRandomPieces) {
  std::mt19937 rng(11);
  std::string text = R"({"result":{"tx":[)";
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) text += ',';
    text += R"({"txid":")" + std::string(64, "0123456789abcdef"[i % 16]) + R"(","n":)" + std::to_string(i * 7919) +
            R"(,"amount":)" + std::to_string(i) + ".125e-2" + R"(,"note":"caf\u00e9 \"q\" )" + "\xE2\x82\xAC" +
            R"( <tag>","ok":)" + (i % 3 ? "true" : "false") + R"(,"none":null,"list":[1,[2,[3]],{}]})";
  }
  text += "]," + std::string(100000, ' ') + R"("hex":")" + std::string(3 << 20, 'a') + R"("},"error":null,"id":1})";
  text += std::string(5000, ' ') + "trailing bytes that are never read";
  const std::string want = AtOnce(text, Kind::kObjectOrNull);
  ASSERT_FALSE(want.starts_with("error"));
  for (int round = 0; round < 10; ++round) {
    std::vector<size_t> cuts;
    const size_t most = round % 2 ? 300 : 300000;
    for (size_t at = 1 + rng() % most; at < text.size(); at += 1 + rng() % most) cuts.push_back(at);
    // Announced (read on a helper thread; in rounds 1 and 2 with the tree
    // populated ahead where processors allow), and in rooms from 4 KiB on.
    // From round 6 on, whatever the helper has not read when the text has
    // come is split with a chain of one to four tails, whatever the number
    // of processors (in rounds 6 and 7 the text comes in one piece, and is
    // finished at once); in rounds 8 and 9 the announced length is short,
    // so that the split comes when the room is full.
    if (round == 6 || round == 7) cuts.clear();
    const size_t prefault_from = round == 1 || round == 2 || round == 7 ? 1 : kPopulateTreeBytes;
    const size_t split_from = round >= 6 ? 1 : kSplitBacklogBytes;
    const size_t announced = round >= 8 ? text.size() / 7 * 5 : 0;
    const size_t tails = round >= 6 ? static_cast<size_t>(round - 5) : 0;
    EXPECT_TRUE(Same(InPieces(text, cuts, Kind::kObjectOrNull, round >= 3 && round < 6 ? 4096 : 0, prefault_from,
                              split_from, announced, round != 6 && round != 7, tails),
                     want))
        << "round " << round;
  }
}

// A value that ends within the bytes fed is found complete by the Feed that
// took them, on the calling thread, whatever length was announced: no
// thread that may wait for a processor stands between the value's end and
// the caller, who would read on meanwhile.
TEST(JsonStreamReader, ValueShorterThanLargeEndsInTheFeedThatHoldsItsEnd) {
  std::string almost_large = R"({"result":[)";
  while (almost_large.size() < kLargeReplyBytes - 100) almost_large += R"("0123456789abcdef",)";
  almost_large += R"(0],"error":null,"id":1})";
  const std::string small = R"({"result":{"blocks":5},"error":null,"id":1})";
  const std::string blanks(1 << 16, ' ');
  for (const std::string& value : {small, almost_large}) {
    for (size_t announced : {size_t{0}, value.size(), kConcurrentReadBytes, size_t{1} << 30}) {
      SCOPED_TRACE(std::to_string(value.size()) + " bytes announced as " + std::to_string(announced));
      JsonStreamReader reader(Kind::kObjectOrNull);
      if (announced != 0) reader.Expect(announced);
      const std::string text = value + blanks;
      bool done = false;
      size_t fed = 0;
      while (!done && fed < text.size()) {
        const size_t n = std::min<size_t>(16384, text.size() - fed);
        done = reader.Feed(std::string_view(text).substr(fed, n));
        fed += n;
      }
      EXPECT_TRUE(done);
      EXPECT_LT(fed - value.size(), 16384u) << "fed past the piece that held the value's end";
      EXPECT_TRUE(reader.Finish().ok());
    }
  }
}

// A transfer that breaks in the middle of a large text: the reader is
// dropped with its helper still reading, which must end without reading on.
TEST(JsonStreamReader, DroppedWhileItsHelperReads) {
  std::string text = "[";
  while (text.size() < kConcurrentReadBytes * 2) text += R"({"txid":")" + std::string(64, 'e') + R"(","n":12},)";
  text += "0]";
  for (size_t keep : {size_t{0}, text.size() / 2, text.size() - 1}) {
    JsonStreamReader reader;
    reader.Expect(text.size());
    for (size_t at = 0; at < keep; at += 65536) {
      ASSERT_FALSE(reader.Feed(std::string_view(text).substr(at, std::min<size_t>(65536, keep - at))));
    }
  }
}

}  // namespace
}  // namespace tovrenna
