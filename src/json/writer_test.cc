/*
 * Pins the exact bytes of the compact, indented and default text forms. Values are either built in
 * memory and written, or read from JSON text and written again with Rewrite, whose second argument
 * selects the indented form; the latter also exercises the containers and plain strings the reader
 * makes. Expected texts are spelled out, except where std::to_chars, std::sort or a size formula
 * serves as an independent reference.
 */
#include "json/writer.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer_test_util.h"

namespace tovrenna {
namespace {

TEST(WriteJson, EscapeTable) {
  struct Case {
    std::string_view raw;
    std::string_view json;
  } cases[] = {
      {"plain text", R"("plain text")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string_view("\0", 1), R"("\u0000")"},
      {"\x01\x1b\x1f", R"("\u0001\u001b\u001f")"},
      {"x<y>z&", R"("x\u003cy\u003ez\u0026")"},
      {"/\x7f", "\"/\x7f\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"\xE2\x80\xA7\xE2\x80\xAA", "\"\xE2\x80\xA7\xE2\x80\xAA\""},  // neighbours stay
      {"\xFF", R"("\ufffd")"},
      {"a\xC3", R"("a\ufffd")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xE2\x80", R"("\ufffd\ufffd")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
      {"0123456789abcdef<0123456789abcdef", R"("0123456789abcdef\u003c0123456789abcdef")"},
      {"0123456789abcdef\n", R"("0123456789abcdef\n")"},
  };
  for (const Case& c : cases) {
    // PrintToString keeps control and malformed bytes legible in a failure message.
    EXPECT_EQ(Compact(JsonValue::String(c.raw)), c.json) << testing::PrintToString(c.raw);
  }
}

// The same escapes for text that was read (where plain strings and keys are
// copied as they are), in both forms, as values and as keys.
TEST(WriteJson, EscapesOfStringsAndKeysRead) {
  struct Case {
    std::string_view text;  // as read
    std::string_view json;  // as written
  } cases[] = {
      {R"("plain text")", R"("plain text")"},
      {R"("")", R"("")"},
      {R"("\/\"\\")", R"("/\"\\")"},
      {R"("x<y>z&")", R"("x\u003cy\u003ez\u0026")"},
      {"\"/\x7f\"", "\"/\x7f\""},
      {"\"caf\xC3\xA9 \xE2\x80\xA8\"", "\"caf\xC3\xA9 \\u2028\""},
      {"\"\xFF\"", "\"\xEF\xBF\xBD\""},  // the reader put U+FFFD in
      {R"("\u003c\u0041\n")", R"("\u003cA\n")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Rewrite(c.text), c.json) << c.text;
    // Wraps the string as both a key and an array item, so "x<y>z&" becomes {"x<y>z&":["x<y>z&"]}.
    // Keys take a different path through the writer from values, and both must escape alike.
    std::string obj = "{" + std::string(c.text) + ":[" + std::string(c.text) + "]}";
    std::string json(c.json);
    EXPECT_EQ(Rewrite(obj), "{" + json + ":[" + json + "]}") << obj;
    EXPECT_EQ(Rewrite(obj, true), "{\n  " + json + ": [\n    " + json + "\n  ]\n}") << obj;
  }
}

// The plain form holds from 1e-6 up to but not including 1e21; outside it an exponent appears,
// with a sign when positive and no leading zero (1e-7, 1e+21). Digits beyond the shortest that
// identify the double are written as zeros, as in 12345678901234567000. The literal
// 9007199254740993 is 2^53 + 1, which no double holds, so it is already ...992 before the writer
// sees it.
TEST(WriteJson, NumberNotation) {
  struct Case {
    double d;
    std::string_view json;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {250000.0, "250000"},
      {100.0, "100"},
      {0.1, "0.1"},
      {0.5, "0.5"},
      {-12.25, "-12.25"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {1e-10, "1e-10"},
      {1e20, "100000000000000000000"},
      {9.999999999999999e20, "999999999999999900000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {2e100, "2e+100"},
      {12345678901234567890.0, "12345678901234567000"},
      {123456789.123, "123456789.123"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {9007199254740993.0, "9007199254740992"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compact(JsonValue::Number(c.d)), c.json) << c.d;
}

// Between 1e-6 and 1e21 a number is written as the shortest plain digits
// that read back as it, which is what to_chars gives in fixed notation.
// Amounts with few decimals take a shortcut; their neighbours, values at the
// edges of the shortcut and arbitrary doubles must come out the same.
TEST(WriteJson, PlainNumbersAreTheShortestFixedDigits) {
  std::vector<double> values = {1e-6, 0.1 + 0.2, 33554432.0, 33554431.99999999, 21000000.0, 0.00000546, 1.5};
  values.push_back(std::nextafter(33554432.0, 0.0));
  values.push_back(std::nextafter(1e-6, 0.0));
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    // The modulus runs from 2^1 to 2^56, so small and large amounts are equally frequent; a plain
    // rng() would give almost nothing but huge ones. Divided by 1e8, the amounts stay below about
    // 7.3e8.
    uint64_t units = rng() % (uint64_t{1} << (1 + i % 56));
    double amount = static_cast<double>(units) / 1e8;
    values.push_back(amount);
    // The next double up usually needs many more digits than the amount itself, so a shortcut that
    // rounds too freely would print both alike.
    values.push_back(std::nextafter(amount, 1e300));
    // Clears the sign and forces the upper exponent bits, which gives finite doubles from 2^-255
    // to just under 2 with random mantissas. NaN and infinity cannot come up.
    values.push_back(std::bit_cast<double>((rng() & 0x3FFFFFFFFFFFFFFFull) | 0x3000000000000000ull));
  }
  for (double v : values) {
    for (double d : {v, -v}) {
      // Leaves out zero and the magnitudes that are written with an exponent, for which fixed
      // notation is not the expected text.
      if (!(std::fabs(d) >= 1e-6 && std::fabs(d) < 1e21)) continue;
      char want[400];
      auto r = std::to_chars(want, want + sizeof want, d, std::chars_format::fixed);
      ASSERT_EQ(Compact(JsonValue::Number(d)), std::string_view(want, static_cast<size_t>(r.ptr - want)))
          << std::hexfloat << d;
    }
  }
}

// These values must not pass through a double: the largest uint64_t would round to 2^64 and lose
// its last digits.
TEST(WriteJson, IntegersAreExact) {
  EXPECT_EQ(Compact(JsonValue::Uint(std::numeric_limits<uint64_t>::max())), "18446744073709551615");
  EXPECT_EQ(Compact(JsonValue::Int(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
  EXPECT_EQ(Compact(JsonValue::Int(-5)), "-5");
  EXPECT_EQ(Compact(JsonValue::Uint(0)), "0");
}

TEST(WriteJson, NonFiniteFailsAndLeavesOutputAsItWas) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The NaN comes second, so in the compact form {"a":"x","b":[1, has been produced before the
  // failure, and all of it has to be taken back.
  JsonValue items[] = {JsonValue::Int(1), JsonValue::Number(nan)};
  JsonMember members[] = {{"a", JsonValue::String("x")}, {"b", JsonValue::Array(items)}};
  struct Case {
    JsonValue v;
    std::string_view error;
  } cases[] = {
      {JsonValue::Number(nan), "unsupported value: NaN"},
      {JsonValue::Number(inf), "unsupported value: +Inf"},
      {JsonValue::Number(-inf), "unsupported value: -Inf"},
      {JsonValue::Object(members), "unsupported value: NaN"},
  };
  for (const Case& c : cases) {
    for (bool indented : {false, true}) {
      // Starts afresh for each form, so text left behind by one cannot hide in the check of the
      // other.
      std::string out = "kept";
      // A short text fails before any of it is handed over.
      Error err = indented ? WriteJsonIndentedDraining(c.v, "", AppendPiece, &out) : WriteJson(c.v, &out);
      EXPECT_EQ(err.text(), c.error);
      EXPECT_EQ(out, "kept");
    }
  }
}

TEST(WriteJson, RequestBodiesAreExact) {
  JsonValue params[] = {JsonValue::String("ab12"), JsonValue::Bool(false)};
  // Members given out of order: the writer sorts them.
  JsonMember request[] = {
      {"params", JsonValue::Array(params)},
      {"method", JsonValue::String("getrawtransaction")},
      {"jsonrpc", JsonValue::String("1.0")},
      {"id", JsonValue::Int(1)},
  };
  EXPECT_EQ(Compact(JsonValue::Object(request)),
            R"({"id":1,"jsonrpc":"1.0","method":"getrawtransaction","params":["ab12",false]})");
  JsonValue only_empty_object[] = {JsonValue::EmptyObject()};
  // Index 0 is still "params": sorting happens in the writer's own bookkeeping and leaves the
  // caller's array in its given order.
  request[0].set_value(JsonValue::Array(only_empty_object));
  EXPECT_EQ(Compact(JsonValue::Object(request)),
            R"({"id":1,"jsonrpc":"1.0","method":"getrawtransaction","params":[{}]})");
  // WriteJson appends, so what the string held before must remain in front.
  std::string out = "prefix ";
  ASSERT_TRUE(WriteJson(JsonValue::EmptyArray(), &out).ok());
  EXPECT_EQ(out, "prefix []");
}

TEST(WriteJson, KeysSortedByteWiseLastDuplicateWins) {
  struct Case {
    std::string_view text;
    std::string_view json;
  } cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"({"a":1,"a":2})", R"({"a":2})"},
      {R"({"b":1,"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"({"ab":1,"a":2,"B":3,"_":4})", R"({"B":3,"_":4,"a":2,"ab":1})"},
      {"{\"\xC3\xA9\":1,\"z\":2,\"\":3}", "{\"\":3,\"z\":2,\"\xC3\xA9\":1}"},
      // Keys alike in their first eight bytes.
      {R"({"abcdefghZ":1,"abcdefghA":2,"abcdefgh\u0000":3,"abcdefgh":4,"abcdefghA":5})",
       R"({"abcdefgh":4,"abcdefgh\u0000":3,"abcdefghA":5,"abcdefghZ":1})"},
      {R"({"ab\u0000":1,"ab":2})", R"({"ab":2,"ab\u0000":1})"},
      {R"({"z":{"y":1,"x":2},"a":[{"d":1,"c":2}]})", R"({"a":[{"c":2,"d":1}],"z":{"x":2,"y":1}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rewrite(c.text), c.json) << c.text;
}

// Every key of up to three bytes from a small alphabet, and longer ones
// sharing their first bytes, given in a shuffled order: keys of each length
// up to nine bytes, compared as unsigned bytes in whole or in part.
TEST(WriteJson, ShortKeysOfEveryLengthSortByteWise) {
  const std::string alphabet = {'\x01', 'a', 'b', '~'};
  std::vector<std::string> keys = {""};
  for (size_t len = 1; len <= 3; ++len) {
    // The bound is taken before the loop appends to keys. Only keys of the previous length are
    // extended, so each string is made once: 1 + 4 + 16 + 64 = 85 keys.
    size_t from = keys.size();
    for (size_t i = 0; i < from; ++i) {
      if (keys[i].size() != len - 1) continue;
      for (char c : alphabet) keys.push_back(keys[i] + c);
    }
  }
  // With the two bytes put in front these are four to nine bytes long; the longest go past the
  // eight bytes that a head covers.
  for (std::string tail : {"ab", "abc", "abcd", "abcde", "abcdef", "abcdefg"}) {
    keys.push_back("ba" + tail);
    keys.push_back("b~" + tail);
  }
  std::vector<std::string> want = keys;
  std::sort(want.begin(), want.end());  // char_traits<char> orders as unsigned bytes

  // The seed is fixed, so a failing order comes up again on the next run.
  std::mt19937 rng(7);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(keys.begin(), keys.end(), rng);
    std::vector<JsonMember> members;
    for (const std::string& k : keys) members.emplace_back(k, JsonValue::String(k));
    std::string text;
    ASSERT_TRUE(WriteJson(JsonValue::Object(members), &text).ok());
    JsonArena arena;
    // Reading the text back yields the members in the order they were written, which shows the
    // writer's order without taking the text apart by hand.
    Result<JsonValue> back = ReadJsonValue(text, &arena);
    ASSERT_TRUE(back.ok()) << text;
    std::vector<std::string> got;
    for (const JsonMember& m : back.value().members()) got.emplace_back(m.key());
    // No key occurs twice, so a smaller count means that distinct keys were merged as duplicates.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << "at " << i;
  }
}

// One key is the other plus a final "b", so every shared byte is equal and the length alone
// decides. The repeated longer key must also be recognized as a duplicate, leaving its last value,
// 3.
TEST(WriteJson, LongKeysSortAndWrite) {
  std::string a(kJsonMaxInlineKey + 10, 'a');
  std::string b = a + "b";
  std::string text = "{\"" + b + "\":1,\"" + a + "\":2,\"" + b + "\":3}";
  EXPECT_EQ(Rewrite(text), "{\"" + a + "\":2,\"" + b + "\":3}");
}

// Members come out sorted, and empty containers stay on one line at whatever depth they stand. A
// scalar root has no line break around it.
TEST(WriteJsonIndentedDraining, LayoutExample) {
  EXPECT_EQ(Rewrite(R"({"b":[1,2],"a":{},"c":"x<y"})", true),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    2\n"
            "  ],\n"
            "  \"c\": \"x\\u003cy\"\n"
            "}");
  struct Case {
    std::string_view text;
    std::string_view out;
  } cases[] = {
      {R"("abc")", R"("abc")"},
      {"true", "true"},
      {"null", "null"},
      {"100.0", "100"},
      {"1e2", "100"},
      {"0.0000001", "1e-7"},
      {"1e21", "1e+21"},
      {"{}", "{}"},
      {"[]", "[]"},
      {"[[]]", "[\n  []\n]"},
      {R"([{"a":[{}]}])", "[\n  {\n    \"a\": [\n      {}\n    ]\n  }\n]"},
  };
  for (const Case& c : cases) EXPECT_EQ(Rewrite(c.text, true), c.out) << c.text;
}

TEST(WriteJson, DeepNestingNeedsNoRecursion) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  std::string text = nested(10000);
  EXPECT_EQ(Rewrite(text), text);
  // Arrays have the same brackets in the default form, and with no items to separate the text is
  // identical.
  EXPECT_EQ(DefaultOf(text), text);
  // The indented text grows with the square of the depth; a smaller depth
  // takes the same path.
  const int depth = 2000;
  std::string indented = Rewrite(nested(depth), true);
  // The innermost [] stands on its own line, indented 2 * (depth - 1).
  EXPECT_NE(indented.find("\n" + std::string(2 * (depth - 1), ' ') + "[]\n"), std::string::npos);
  EXPECT_EQ(indented.substr(indented.size() - 2), "\n]");
  // Each of the depth - 1 outer arrays adds two line breaks, and the indents add up to 2 * (depth
  // - 1)^2; the brackets are 2 * depth. For depth 2 the formula gives 4 + 2 + 2 = 8, the length of
  // "[\n  []\n]".
  EXPECT_EQ(indented.size(), 2 * static_cast<size_t>(depth - 1) * depth + 2 * (depth - 1) + 2);
}

// The first pass may change the text: it sorts the keys, drops the first "dup" and replaces the
// lone surrogate. Writing its result again must change nothing, and the indented form must carry
// the same content as the compact one.
TEST(WriteJson, RoundTripIsStable) {
  const std::string text =
      R"({"z":[1,-0,0.1,1e-7,1e21,123456789012345678,"\u2028\ud83d\ude00\u0001<>&/"],)"
      R"("a":{"dup":1,"dup":{"x":[[],{}]}},"m":"\ufffd\ud800","e":"","t":true,"n":null})";
  std::string once = Rewrite(text);
  // A failed read shows up as text with this prefix; stopping here keeps the comparisons below
  // from working on an error message.
  ASSERT_EQ(once.rfind("read error", 0), std::string::npos) << once;
  EXPECT_EQ(Rewrite(once), once);
  std::string indented = Rewrite(text, true);
  EXPECT_EQ(Rewrite(indented), once);
}

// An empty std::string_view carries a null data pointer; the writer must not
// hand that to memcpy (the sanitizer build reports it).
TEST(WriteJson, EmptyStringsWithoutStorage) {
  JsonMember members[] = {{std::string_view(), JsonValue::String(std::string_view())}};
  JsonValue items[] = {JsonValue::String(std::string_view()), JsonValue::Object(members)};
  JsonValue v = JsonValue::Array(items);
  EXPECT_EQ(Compact(v), R"(["",{"":""}])");
  EXPECT_EQ(Indented(v), "[\n  \"\",\n  {\n    \"\": \"\"\n  }\n]");
  // The default form has no quotes, so the empty string leaves no trace: '[', nothing, the
  // separating space, then "map[" with a bare ':' for the empty key and value, and two closing
  // brackets.
  EXPECT_EQ(DefaultText(&v), "[ map[:]]");
}

}  // namespace
}  // namespace tovrenna
