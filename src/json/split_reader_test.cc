// Reading in two halves must give exactly what one parser gives: the same
// value, the same end, the same error text, wherever the second half starts.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/split_reader.h"
#include "json/writer.h"

namespace tovrenna {
namespace {

using json_internal::ReadJsonValueSplit;
using json_internal::SplitMode;

// The compact text and end of the first value, or "!" and the error.
std::string Outcome(const Result<JsonValue>& r, size_t consumed) {
  if (!r.ok()) return "!" + r.error().text();
  std::string out;
  EXPECT_TRUE(WriteJson(r.value(), &out).ok());
  return out + " @" + std::to_string(consumed);
}

// A start past the last comma leaves the tail parse nothing: one parser.
std::string Sequential(std::string_view text) {
  JsonArena arena;
  size_t consumed = 0;
  Result<JsonValue> r = ReadJsonValueSplit(text, &arena, &consumed, text.size(), SplitMode::kTailFirst);
  return Outcome(r, consumed);
}

std::string SplitFrom(std::string_view text, size_t from, SplitMode mode = SplitMode::kTailFirst) {
  JsonArena arena;
  size_t consumed = 0;
  Result<JsonValue> r = ReadJsonValueSplit(text, &arena, &consumed, from, mode);
  return Outcome(r, consumed);
}

// Every start of the tail, for each text.
void ExpectSameFromEveryStart(const std::vector<std::string>& texts, SplitMode mode = SplitMode::kTailFirst) {
  for (const std::string& text : texts) {
    std::string want = Sequential(text);
    for (size_t from = 0; from <= text.size(); ++from) {
      ASSERT_EQ(SplitFrom(text, from, mode), want) << text << "\ntail searched from offset " << from;
    }
  }
}

TEST(ReadJsonValueSplit, SameAsOneParserFromEveryStart) {
  const std::vector<std::string> texts = {
      R"({"a":[1,2,[3,4],{"b":"x,y","c":[]}],"d":{"e":null,"f":[true,false]},"g":"}],{"})",
      R"([{"k":1,"k":2},["s",["t",{"u":"v"}]],"w",{},[],-1.5e3,"\u0041,\"b"]  trailing, [1])",
      R"({"tx":[{"id":"a","vin":[{"n":0},{"n":1}]},{"id":"b","vin":[]},{"id":"c"}],"z":1})",
      R"(["a", "b", {"c" : "d" , "e" : [ 1 , 2 ] } , "f" ])",
      R"({"x":[1,2,3]},{"y":4})",  // commas after the value are not part of it
      // Invalid texts: the same error from the same offset.
      R"({"a":[1,2,3}, "b":4})",
      R"(["a", "b": 1, "c"])",
      R"({"a":1, 2, "b":3})",
      R"({"a":[1,2,{"b":[3,4,)",
      R"([1,2,"open string, with commas)",
      R"({"a":[1,2],"b":{"c":[3,4]}]})",
      R"([[1,2],[3,4]],5])",
  };
  // The tail read first, and on a helper thread alongside the main parser,
  // which then waits at the middle for the tail to settle on its start.
  ExpectSameFromEveryStart(texts);
  ExpectSameFromEveryStart(texts, SplitMode::kConcurrent);
}

TEST(ReadJsonValueSplit, SameAsOneParserOnTheTestSuite) {
  std::filesystem::path dir =
      std::filesystem::path(TOVRENNA_SOURCE_DIR) / "tests/data/jsontestsuite/test_parsing";
  std::vector<std::string> texts;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream f(entry.path(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (text.size() <= 4096) texts.push_back(std::move(text));
  }
  ASSERT_GT(texts.size(), 300u);
  ExpectSameFromEveryStart(texts);
}

// The depth limit holds for the whole, also when the tail alone is shallow.
TEST(ReadJsonValueSplit, DepthLimitCountsBothHalves) {
  for (int depth : {kJsonMaxDepth - 3, kJsonMaxDepth - 2, kJsonMaxDepth - 1}) {
    std::string text(static_cast<size_t>(depth) - 1, '[');
    text += "[1,[2,[3]]]";
    text += std::string(static_cast<size_t>(depth) - 1, ']');
    std::string want = Sequential(text);
    EXPECT_EQ(want[0] == '!', depth + 2 > kJsonMaxDepth) << depth;
    for (size_t from : {text.find(','), text.rfind(',')}) {
      EXPECT_EQ(SplitFrom(text, from), want) << depth << " from " << from;
    }
  }
}

// A text large enough for ReadJsonValue to read it in two halves itself,
// with the tail parse running alongside.
TEST(ReadJsonValueSplit, LargeTextReadsAsOneParserReadsIt) {
  std::string text = R"({"head":{"b":2,"a":1},"tx":[)";
  for (int i = 0; i < 40000; ++i) {
    if (i > 0) text += ',';
    text += R"({"txid":")" + std::string(64, static_cast<char>('a' + i % 6)) + std::to_string(i) +
            R"(","vin":[{"n":)" + std::to_string(i) + R"(,"s":"x,y\n"}],"v":[1.5,[],{}]})";
  }
  text += R"(],"tail":"end"})";
  ASSERT_GT(text.size(), size_t{4} << 20);
  JsonArena arena;
  size_t consumed = 0;
  Result<JsonValue> r = ReadJsonValue(text, &arena, &consumed);
  EXPECT_TRUE(Outcome(r, consumed) == Sequential(text));  // no EXPECT_EQ: megabytes
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().Find("tx")->items().size(), 40000u);
}

}  // namespace
}  // namespace tovrenna
