/*
 * Feeds literal JSON texts to ReadJsonValue and ReadReply and compares the values, plain marks,
 * offsets and error texts that come back. Most tests are tables run through helpers that fold a
 * result into a single string, so a row needs just an input and what is expected of it. A value
 * read may point into its text and its arena, so tests that look into a tree keep both alive until
 * their last check, while the helpers return copies. Error texts are compared word for word, so
 * rewording one in the parser means changing it here as well.
 */
#include "json/reader.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

std::vector<char> Body(std::string_view s) { return std::vector<char>(s.begin(), s.end()); }

// The text of the failure, or "ok".
std::string ReadError(std::string_view text) {
  JsonArena arena;
  Result<JsonValue> r = ReadJsonValue(text, &arena);
  return r.ok() ? "ok" : r.error().text();
}

// As ReadError, but through ReadReply, so the check of the top-level kind comes before the parse.
std::string ReplyError(std::string_view body) {
  Result<JsonDocument> r = ReadReply(Body(body));
  return r.ok() ? "ok" : r.error().text();
}

// The decoded text of a string value given as JSON text.
std::string ReadString(std::string_view text) {
  JsonArena arena;
  Result<JsonValue> r = ReadJsonValue(text, &arena);
  // The prefix keeps a failure from passing for decoded text and shows its reason when a
  // comparison fails.
  if (!r.ok()) return "error: " + r.error().text();
  if (!r.value().is_string()) return "not a string";
  // Copied, because a decoded string lives in the arena, which ends with this function.
  return std::string(r.value().str());
}

// Offsets count bytes from 0 at the start of the text, leading whitespace included: in {"a" 1} the
// 1 is at 5. In [01] the number ends after its 0, so the 1 is blamed as a byte after an array
// element, not as part of a number. Range goes by the first significant digit: 0.01e311 has it at
// -2 + 311 = 309 and 10e308 at 1 + 308 = 309, both too large rather than too small.
TEST(JsonReader, SyntaxErrorsNameCharacterOffsetAndPlace) {
  struct Case {
    std::string_view text;
    std::string_view error;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {" \t\r\n", "unexpected end of JSON input"},
      {"<html>", "invalid character '<' at offset 0 looking for beginning of value"},
      {"  x", "invalid character 'x' at offset 2 looking for beginning of value"},
      {"{\"a\" 1}", "invalid character '1' at offset 5 after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' at offset 7 after object key:value pair"},
      {"[1 2]", "invalid character '2' at offset 3 after array element"},
      {"{1:2}", "invalid character '1' at offset 1 looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' at offset 7 looking for beginning of object key string"},
      {"[1,]", "invalid character ']' at offset 3 looking for beginning of value"},
      {"[tru]", "invalid character ']' at offset 4 in literal true"},
      {"[nulL]", "invalid character 'L' at offset 4 in literal null"},
      {"[\"a\x01\"]", "invalid character '\\x01' at offset 3 in string literal"},
      {"[\"a\nb\"]", "invalid character '\\x0a' at offset 3 in string literal"},
      {"[\"\\q\"]", "invalid character 'q' at offset 3 in string escape code"},
      {"[\"\\'\"]", "invalid character '\\'' at offset 3 in string escape code"},
      {"[\"\\u12g4\"]", "invalid character 'g' at offset 6 in \\u hexadecimal character escape"},
      {"[01]", "invalid character '1' at offset 2 after array element"},
      {"[1.]", "invalid character ']' at offset 3 after decimal point in numeric literal"},
      {"[1e+]", "invalid character ']' at offset 4 in exponent of numeric literal"},
      {"[-a]", "invalid character 'a' at offset 2 in numeric literal"},
      {"[+1]", "invalid character '+' at offset 1 looking for beginning of value"},
      {"[\xff]", "invalid character '\\xff' at offset 1 looking for beginning of value"},
      {"{\"a\":1e400}", "number 1e400 at offset 5 is out of range"},
      {"[-1e400]", "number -1e400 at offset 1 is out of range"},
      {"[0.01e311]", "number 0.01e311 at offset 1 is out of range"},
      {"[10e308]", "number 10e308 at offset 1 is out of range"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadError(c.text), c.error) << c.text;
}

// The text has 401 characters, and the message keeps the first 40, the 1 and 39 zeros, before the
// dots. A minus sign counts as one of the 40.
TEST(JsonReader, HugeIntegerIsOutOfRangeAndMessageIsShortened) {
  std::string big = "1" + std::string(400, '0');
  EXPECT_EQ(ReadError(big), "number 1" + std::string(39, '0') + "... at offset 0 is out of range");
  EXPECT_EQ(ReadError("[-" + big + "]").substr(0, 10), "number -10");
}

// Integers of up to 15 digits are summed directly and the others go through from_chars, so
// 123456789012345 is the longest on the short path. 9007199254740993 is 2^53 + 1, halfway between
// two doubles, and goes to the even one below. When from_chars reports a range error, the place of
// the first significant digit decides: 100e-330 gives 2 - 330 = -328, which is negative and so
// reads as zero. An exponent of 23 nines stops being summed once it exceeds 1000000000, so it
// cannot overflow.
TEST(JsonReader, NumbersReadAsNearestDouble) {
  struct Case {
    std::string text;
    double want;
  } cases[] = {
      {"0", 0.0},
      {"-0", -0.0},
      {"-0.0e5", -0.0},
      {"1E2", 100.0},
      {"100.0", 100.0},
      {"0.10", 0.1},
      {"-12.25", -12.25},
      {"1e-7", 1e-7},
      {"123456789012345", 123456789012345.0},
      {"9007199254740993", 9007199254740992.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9e-324", 4.9e-324},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"2.4e-324", 0.0},
      {"100e-330", 0.0},
      {"1e-99999999999999999999999", 0.0},
      {"0e99999999", 0.0},
      // The magnitude, not the exponent alone, decides overflow.
      {"0." + std::string(400, '0') + "1e700", 1e299},
      {"1" + std::string(400, '0') + "e-500", 1e-100},
      {"0.0001e312", 1e308},
  };
  for (const Case& c : cases) {
    JsonArena arena;
    Result<JsonValue> r = ReadJsonValue(c.text, &arena);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
    ASSERT_TRUE(r.value().is_number()) << c.text;
    double got = r.value().number();
    EXPECT_EQ(got, c.want) << c.text;
    // -0.0 and 0.0 compare equal, so a lost sign shows only in the sign bit.
    EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.text;
  }
}

TEST(JsonReader, StringEscapesAndSurrogates) {
  struct Case {
    std::string_view text;
    std::string_view want;
  } cases[] = {
      {R"("abc")", "abc"},
      {R"("")", ""},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {R"("\u2028")", "\xE2\x80\xA8"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD834\uDD1E")", "\xF0\x9D\x84\x9E"},
      {R"("\ud83d")", "\xEF\xBF\xBD"},
      {R"("\ude00")", "\xEF\xBF\xBD"},
      {R"("\ud83dx")", "\xEF\xBF\xBDx"},
      {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud83d\n")", "\xEF\xBF\xBD\n"},
      {"\"\x7f\"", "\x7f"},
      {"\"long plain run before an escape: \\n\"", "long plain run before an escape: \n"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadString(c.text), c.want) << c.text;
}

// After a bad byte the decoder moves on by one byte and looks afresh. Thus E2 82 before the
// closing quote gives two replacements: E2 lacks its third byte, and 82 is then a stray
// continuation byte. The quote itself is not swallowed, so the string still ends where it should.
TEST(JsonReader, InvalidUtf8GivesOneReplacementPerByte) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string_view raw;
    std::string want;
  } cases[] = {
      {"\xC3\xA9", "\xC3\xA9"},                // valid two-byte form stays
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},  // valid four-byte form stays
      {"\xEF\xBF\xBF", "\xEF\xBF\xBF"},        // U+FFFF is a character
      {"\xFF", fffd},
      {"\x80", fffd},                          // stray continuation byte
      {"\xC3", fffd},                          // cut short by the quote
      {"\xC0\x80", fffd + fffd},               // overlong
      {"\xE0\x80\x80", fffd + fffd + fffd},    // overlong
      {"\xF0\x80\x80\x80", fffd + fffd + fffd + fffd},
      {"\xED\xA0\x80", fffd + fffd + fffd},    // encoded surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xE2\x82", fffd + fffd},               // truncated
      {"a\xFF" "b\\n\xC3\xA9", "a" + fffd + "b\n\xC3\xA9"},
      {"0123456789abcdef\xFE", "0123456789abcdef" + fffd},
  };
  for (const Case& c : cases) {
    std::string text = "\"" + std::string(c.raw) + "\"";
    // The raw bytes may be invalid UTF-8, so they are printed in escaped form.
    EXPECT_EQ(ReadString(text), c.want) << testing::PrintToString(c.raw);
  }
}

// Strings without escapes point into the text; keys are kept once each in
// the key pool.
TEST(JsonReader, PlainStringsAreViewsIntoTheText) {
  // The first value holds an escape and has to be decoded into the arena. The second holds the two
  // raw bytes of a valid character, which need no decoding. Those bytes stand in an ordinary
  // literal between the raw ones, where \x would not be translated.
  std::string text = R"({"plain":"abc\u00e9 not here","key":"caf)" "\xC3\xA9" R"("})";
  JsonArena arena;
  Result<JsonValue> r = ReadJsonValue(text, &arena);
  ASSERT_TRUE(r.ok());
  auto inside = [&](std::string_view s) {
    return s.data() >= text.data() && s.data() + s.size() <= text.data() + text.size();
  };
  // The variable names tell how the value was written, not what the key is: the member whose key
  // is "plain" has the escaped value.
  const JsonMember& escaped = r.value().members()[0];
  const JsonMember& plain = r.value().members()[1];
  EXPECT_EQ(escaped.key(), "plain");
  EXPECT_FALSE(inside(escaped.value().str()));
  EXPECT_EQ(escaped.value().str(), "abc\xC3\xA9 not here");
  EXPECT_TRUE(inside(plain.value().str()));
  EXPECT_EQ(plain.value().str(), "caf\xC3\xA9");
}

// Plain marks what the writers then copy without a look: it must never be
// set on a string that needs an escape, as a value or as a key.
TEST(JsonReader, MarksOnlyStringsNeedingNoEscapeAsPlain) {
  struct Case {
    std::string_view text;  // the JSON string, quotes included
    bool plain;
    bool plain_key;  // a key's decoded text is looked at when it is pooled
  } cases[] = {
      {R"("")", true, true},
      {R"("0123456789abcdef0123456789abcdef ok /")", true, true},
      {"\"\x7F~\"", true, true},
      {R"("0123456789abcdef0123456789abcdef<")", false, false},
      {R"("a>b")", false, false},
      {R"("&")", false, false},
      {"\"caf\xC3\xA9\"", false, false},
      {"\"\xFF\"", false, false},
      {R"("a\nb")", false, false},
      {R"("\u0041")", false, true},  // a value's decoded text: not looked at again
  };
  for (const Case& c : cases) {
    JsonArena arena;
    Result<JsonValue> v = ReadJsonValue(c.text, &arena);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v.value().is_plain(), c.plain) << c.text;
    std::string obj = "{" + std::string(c.text) + ":" + std::string(c.text) + "}";
    Result<JsonValue> o = ReadJsonValue(obj, &arena);
    ASSERT_TRUE(o.ok()) << obj;
    EXPECT_EQ(o.value().members()[0].is_plain_key(), c.plain_key) << obj;
    EXPECT_EQ(o.value().members()[0].value().is_plain(), c.plain) << obj;
  }
}

// Both "result" members count towards the size of 3, and the nested "a" must give the array, not
// the 1 before it.
TEST(JsonReader, DuplicateKeysAreKeptAndFindGivesTheLast) {
  JsonArena arena;
  Result<JsonValue> r = ReadJsonValue(R"({"result":1,"x":{"a":1,"a":[2]},"result":"second"})", &arena);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().members().size(), 3u);
  ASSERT_NE(r.value().Find("result"), nullptr);
  EXPECT_EQ(r.value().Find("result")->str(), "second");
  JsonLookup a = r.value().Find("x")->Find("a");
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->is_array());
  EXPECT_EQ(r.value().Find("Result"), nullptr);  // case-sensitive
}

// Key lengths around the largest one a member holds itself; longer keys take
// another path and must read (and write) just the same.
TEST(JsonReader, KeysOfAnyLength) {
  for (size_t n : {kJsonMaxInlineKey - 1, kJsonMaxInlineKey, kJsonMaxInlineKey + 1, size_t{3} << 20}) {
    std::string key(n, 'k');
    key[n / 2] = 'm';
    std::string escaped_key = key;
    // Decoded, this key has n bytes again and differs from key in the first one alone, so a lookup
    // that went by length or by the tail would confuse the two.
    escaped_key.replace(0, 1, "\\\\");  // JSON \\ reads as one backslash
    std::string text = "{\"" + key + "\":[1],\"" + escaped_key + "\":2,\"a\":3}";
    JsonArena arena;
    Result<JsonValue> r = ReadJsonValue(text, &arena);
    ASSERT_TRUE(r.ok()) << n;
    ASSERT_EQ(r.value().members().size(), 3u);
    EXPECT_EQ(r.value().members()[0].key(), key) << n;
    EXPECT_EQ(r.value().members()[1].key(), "\\" + key.substr(1)) << n;
    ASSERT_NE(r.value().Find(key), nullptr) << n;
    // One item means the member holding [1] was found, not the one holding 2.
    EXPECT_EQ(r.value().Find(key)->items().size(), 1u) << n;
    EXPECT_EQ(r.value().Find("a")->number(), 3) << n;
  }
}

// Only containers count as levels: 10000 objects around a 1 pass, while 10000 arrays around an
// empty object make 10001 levels and fail.
TEST(JsonReader, DepthLimit) {
  auto nested = [](int depth, std::string_view open, std::string_view inner, std::string_view close) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
  };
  EXPECT_EQ(ReadError(nested(10000, "[", "", "]")), "ok");
  EXPECT_EQ(ReadError(nested(10001, "[", "", "]")), "exceeded max depth of 10000");
  EXPECT_EQ(ReadError(nested(10000, "{\"a\":", "1", "}")), "ok");
  EXPECT_EQ(ReadError(nested(10001, "{\"a\":", "1", "}")), "exceeded max depth of 10000");
  // An empty container at the bottom is one level too.
  EXPECT_EQ(ReadError(nested(9999, "[", "{}", "]")), "ok");
  EXPECT_EQ(ReadError(nested(10000, "[", "{}", "]")), "exceeded max depth of 10000");
  // A million brackets fail at the limit, long before the end.
  EXPECT_EQ(ReplyError("{\"result\":" + std::string(1000000, '[')), "exceeded max depth of 10000");
  // Nothing closes these brackets, so a parser that went on to the end would report an unexpected
  // end instead.
  EXPECT_EQ(ReadError(std::string(1000000, '[')), "exceeded max depth of 10000");

  JsonArena arena;
  std::string deep = nested(10000, "[", "7", "]");
  Result<JsonValue> r = ReadJsonValue(deep, &arena);
  ASSERT_TRUE(r.ok());
  JsonValue v = r.value();
  int depth = 0;
  // Walks down one level at a time without recursion. Each array must hold exactly one item, so
  // the count shows that no level was lost or doubled on the way to the 7.
  while (v.is_array()) {
    ASSERT_EQ(v.items().size(), 1u);
    v = v.items()[0];
    ++depth;
  }
  EXPECT_EQ(depth, 10000);
  EXPECT_EQ(v.number(), 7.0);
}

// The body mixes all kinds of values, so cuts fall inside literals, numbers, escapes, a surrogate
// pair and the two raw bytes of one character. Each must be reported as the end of the input, not
// as a bad character or a wrong literal.
TEST(JsonReader, EveryCutOfAReplyIsUnexpectedEnd) {
  const std::string body =
      " {\"a\" : [1, -2.5e-3, true, false, null, \"s\\u00e9\\n\xC3\xA9\"],\n"
      " \"b\":{\"c\":{}, \"d\":[]}, \"e\": 12345678901234567890, \"f\":\"\\ud83d\\ude00\"} ";
  // The whole body has to pass first, so that the failures below come from the cut alone.
  ASSERT_EQ(ReplyError(body), "ok");
  // Every strict prefix that holds the whole object's first byte ends
  // inside it; the ones before are empty or all whitespace.
  size_t last = body.rfind('}');
  // At cut == last the prefix lacks just the closing brace, the longest text that must still fail.
  for (size_t cut = 0; cut <= last; ++cut) {
    EXPECT_EQ(ReplyError(body.substr(0, cut)), "unexpected end of JSON input") << "cut at " << cut;
  }
}

// The consumed count includes whitespace before the value but none after it: "  123  x" gives 2 +
// 3 = 5. In 0123 the value is the leading 0 alone, so 1 is consumed. Bytes past the value may be
// anything, even a control character or invalid UTF-8.
TEST(JsonReader, OnlyTheFirstValueIsRead) {
  struct Case {
    std::string_view text;
    size_t consumed;
  } cases[] = {
      {"  123  x", 5},   {"{}}}}", 2},        {"[1] [2]", 3},        {"nullnull", 4},
      {"\"a\"\"b\"", 3}, {"0123", 1},         {"-0.5e+1,", 7},       {"true\x01\xff", 4},
      {"{\"a\":1} garbage {", 7},
  };
  for (const Case& c : cases) {
    JsonArena arena;
    // No row expects 999, so a call that leaves the count unset fails the comparison.
    size_t consumed = 999;
    Result<JsonValue> r = ReadJsonValue(c.text, &arena, &consumed);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
    EXPECT_EQ(consumed, c.consumed) << c.text;
  }
  EXPECT_EQ(ReplyError("{\"result\":1}\n{\"broken\": "), "ok");
  EXPECT_EQ(ReplyError("null <html>"), "ok");
}

// A wrong kind is refused by its first byte, whatever comes after. Texts starting with 'n' or '<'
// get past that check, so nul, nulx and the HTML page show the parser's own errors. The offset of
// 1e400 counts from the start of the body: {"result": takes 10 bytes.
TEST(ReadReply, AcceptsOnlyAnObjectOrNullAtTheTop) {
  struct Case {
    std::string_view body;
    std::string_view error;
  } cases[] = {
      {"{}", "ok"},
      {"\r\n\t {\"result\":1}", "ok"},
      {"null", "ok"},
      {"[]", "top-level value is an array, not an object or null"},
      {" [1,2]", "top-level value is an array, not an object or null"},
      {"\"text\"", "top-level value is a string, not an object or null"},
      {"12", "top-level value is a number, not an object or null"},
      {"-1", "top-level value is a number, not an object or null"},
      {"true", "top-level value is a boolean, not an object or null"},
      {"false", "top-level value is a boolean, not an object or null"},
      {"nul", "unexpected end of JSON input"},
      {"nulx", "invalid character 'x' at offset 3 in literal null"},
      {"", "unexpected end of JSON input"},
      {"<html><body>Not Found</body></html>", "invalid character '<' at offset 0 looking for beginning of value"},
      {"{\"result\":1e400}", "number 1e400 at offset 10 is out of range"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplyError(c.body), c.error) << c.body;
}

// The hash has no escape and points into the body, while "a\n" was decoded into the arena, so the
// checks after two moves cover both kinds of storage.
TEST(ReadReply, DocumentKeepsBodyAndArenaAcrossMoves) {
  Result<JsonDocument> r = ReadReply(Body(R"({"result":{"hash":"00ab","tx":["a\n","b"]},"error":null})"));
  ASSERT_TRUE(r.ok());
  JsonDocument doc = std::move(r.value());
  JsonDocument moved = std::move(doc);
  EXPECT_TRUE(doc.root().is_null());  // NOLINT: the moved-from state is defined
  JsonLookup result = moved.root().Find("result");
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(result->Find("hash")->str(), "00ab");
  EXPECT_EQ(result->Find("tx")->items()[0].str(), "a\n");
  EXPECT_TRUE(moved.root().Find("error")->is_null());

  Result<JsonDocument> null_reply = ReadReply(Body(" null "));
  ASSERT_TRUE(null_reply.ok());
  EXPECT_TRUE(null_reply.value().root().is_null());
}

}  // namespace
}  // namespace tovrenna
