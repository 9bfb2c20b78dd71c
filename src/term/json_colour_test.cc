/*
 * Checks the colourer against an expected text written out by hand, against itself with the input
 * cut into pieces, and by taking the codes out again. Coloured runs a fresh colourer over a whole
 * text, and Strip undoes its work. The tests share kText, so a change there needs the matching
 * change in the expected text.
 */
#include "term/json_colour.h"

#include <string>

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

std::string Strip(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      // Steps past ESC and "["; the loop then stops on the "m", which the ++i of the for passes.
      i += 2;
      while (i < s.size() && s[i] != 'm') ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string Coloured(std::string_view text) {
  JsonColourer c;
  std::string out;
  c.Colour(text, &out);
  c.Finish(&out);
  return out;
}

// Holds the cases that are easy to get wrong: a key with an escaped quotation mark, a string whose
// last character is an escaped backslash, a string after a comma in an array (no key), a key after
// a nested container has closed, and a comma and colon inside a string.
const std::string kText =
    "{\n"
    "  \"a\": {},\n"
    "  \"b\\\"\": [\n"
    "    1,\n"
    "    -2.5e-7,\n"
    "    \"x\\\\\",\n"
    "    true,\n"
    "    false,\n"
    "    null,\n"
    "    {\n"
    "      \"k\": \"v\\u003c\"\n"
    "    }\n"
    "  ],\n"
    "  \"c\": \"x,y:z\"\n"
    "}\n";

TEST(JsonColourer, ColoursEachKindOfToken) {
  const std::string k = std::string(ansi::kKey), s = std::string(ansi::kString), n = std::string(ansi::kNumber),
                    b = std::string(ansi::kBool), z = std::string(ansi::kNull), r = std::string(ansi::kReset);
  const std::string want =
      "{\n"
      "  " + k + "\"a\"" + r + ": {},\n"
      "  " + k + "\"b\\\"\"" + r + ": [\n"
      "    " + n + "1" + r + ",\n"
      "    " + n + "-2.5e-7" + r + ",\n"
      "    " + s + "\"x\\\\\"" + r + ",\n"
      "    " + b + "true" + r + ",\n"
      "    " + b + "false" + r + ",\n"
      "    " + z + "null" + r + ",\n"
      "    {\n"
      "      " + k + "\"k\"" + r + ": " + s + "\"v\\u003c\"" + r + "\n"
      "    }\n"
      "  ],\n"
      "  " + k + "\"c\"" + r + ": " + s + "\"x,y:z\"" + r + "\n"
      "}\n";
  EXPECT_EQ(Coloured(kText), want);
  // The expected text is built from these same constants, so it would still match if both had one
  // value.
  EXPECT_NE(ansi::kKey, ansi::kString);
}

TEST(JsonColourer, PiecesCutAnywhereGiveTheSameText) {
  const std::string whole = Coloured(kText);
  for (size_t cut = 0; cut <= kText.size(); ++cut) {
    // The middle piece is empty at first and grows by 7 bytes a step, which keeps the number of
    // pairs down.
    for (size_t cut2 = cut; cut2 <= kText.size(); cut2 += 7) {
      JsonColourer c;
      std::string out;
      c.Colour(std::string_view(kText).substr(0, cut), &out);
      c.Colour(std::string_view(kText).substr(cut, cut2 - cut), &out);
      c.Colour(std::string_view(kText).substr(cut2), &out);
      c.Finish(&out);
      ASSERT_EQ(out, whole) << cut << " " << cut2;
    }
  }
}

TEST(JsonColourer, TakingTheCodesOutGivesTheTextBack) {
  // In the last text the n of "not" starts a token in the null colour, which the space ends;
  // stripping must still give every byte back.
  for (const std::string& text : {kText, std::string("\"top\"\n"), std::string("null\n"), std::string("42\n"),
                                  std::string("[]\n"), std::string("12"), std::string("\"cut"),
                                  std::string("not json at all: <>&\x01\n")}) {
    EXPECT_EQ(Strip(Coloured(text)), text);
  }
  // A token cut by the end of the text still gets its reset.
  EXPECT_EQ(Coloured("12"), std::string(ansi::kNumber) + "12" + std::string(ansi::kReset));
  EXPECT_EQ(Coloured("\"top\"\n"), std::string(ansi::kString) + "\"top\"" + std::string(ansi::kReset) + "\n");
}

}  // namespace
}  // namespace tovrenna
