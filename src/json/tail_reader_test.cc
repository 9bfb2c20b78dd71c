// Reading with a tail, or a chain of tails, must give exactly what one
// parser gives: the same value, the same end, the same error text, wherever
// the tails start.
#include "json/tail_reader_test_util.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"

namespace tovrenna {
namespace {

using json_internal::ReadJsonValueTailFirst;

// The compact text and end of the first value, or "!" and the error.
std::string Outcome(const Result<JsonValue>& r, size_t consumed) {
  if (!r.ok()) return "!" + r.error().text();
  std::string out;
  EXPECT_TRUE(WriteJson(r.value(), &out).ok());
  return out + " @" + std::to_string(consumed);
}

std::string OneParser(std::string_view text) {
  JsonArena arena;
  size_t consumed = 0;
  Result<JsonValue> r = ReadJsonValue(text, &arena, &consumed);
  return Outcome(r, consumed);
}

std::string TailFrom(std::string_view text, size_t from) {
  JsonArena arena;
  size_t consumed = 0;
  Result<JsonValue> r = ReadJsonValueTailFirst(text, &arena, &consumed, from);
  return Outcome(r, consumed);
}

std::string TailsFrom(std::string_view text, std::vector<size_t> from) {
  JsonArena arena;
  size_t consumed = 0;
  Result<JsonValue> r = json_internal::ReadJsonValueTailsFirst(text, &arena, &consumed, from);
  return Outcome(r, consumed);
}

// One tail from every start; and chains of two and three tails, from every
// pair of starts of a short text and from a spread of starts of a long one.
void ExpectSameFromEveryStart(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    const std::string want = OneParser(text);
    const size_t n = text.size();
    for (size_t from = 0; from <= n; ++from) {
      ASSERT_EQ(TailFrom(text, from), want) << text << "\ntail searched from offset " << from;
    }
    const size_t stride = n <= 120 ? 1 : n / 40 + 1;
    for (size_t a = 0; a <= n; a += stride) {
      for (size_t b = a; b <= n; b += stride) {
        ASSERT_EQ(TailsFrom(text, {a, b}), want) << text << "\ntails searched from offsets " << a << ", " << b;
      }
      const size_t b = a + (n - a) / 3, c = a + 2 * (n - a) / 3;
      ASSERT_EQ(TailsFrom(text, {a, b, c}), want) << text << "\ntails from " << a << ", " << b << ", " << c;
    }
  }
}

TEST(TailReader, SameAsOneParserFromEveryStart) {
  ExpectSameFromEveryStart({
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
      R"(["caf\u00e9", 1e400, 2])",
  });
}

TEST(TailReader, SameAsOneParserOnTheTestSuite) {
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
TEST(TailReader, DepthLimitCountsBothParts) {
  for (int depth : {kJsonMaxDepth - 3, kJsonMaxDepth - 2, kJsonMaxDepth - 1}) {
    std::string text(static_cast<size_t>(depth) - 1, '[');
    text += "[1,[2,[3]]]";
    text += std::string(static_cast<size_t>(depth) - 1, ']');
    const std::string want = OneParser(text);
    EXPECT_EQ(want[0] == '!', depth + 2 > kJsonMaxDepth) << depth;
    for (size_t from : {text.find(','), text.rfind(',')}) {
      EXPECT_EQ(TailFrom(text, from), want) << depth << " from " << from;
    }
    EXPECT_EQ(TailsFrom(text, {text.find(','), text.rfind(',')}), want) << depth;
  }
}

}  // namespace
}  // namespace tovrenna
