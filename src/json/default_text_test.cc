// The default text form ("%v" in messages): numbers and values.
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "json/writer_test_util.h"

namespace tovrenna {
namespace {

TEST(DefaultText, NumberForm) {
  struct Case {
    double d;
    std::string_view text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {123456.0, "123456"},
      {999999.0, "999999"},
      {-32601.0, "-32601"},
      {12.5, "12.5"},
      {0.0001, "0.0001"},
      {1000000.0, "1e+06"},
      {1234567.0, "1.234567e+06"},
      {12345678.0, "1.2345678e+07"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {-2.5e-300, "-2.5e-300"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  for (const Case& c : cases) {
    JsonValue v = JsonValue::Number(c.d);
    EXPECT_EQ(DefaultText(&v), c.text) << c.d;
  }
}

// Strings come out raw, without quotes or escapes, even inside arrays. Members come out in key
// order, and of duplicate keys the last value wins.
TEST(DefaultText, Values) {
  EXPECT_EQ(DefaultText(nullptr), "<nil>");
  struct Case {
    std::string_view text;
    std::string_view out;
  } cases[] = {
      {"null", "<nil>"},
      {"true", "true"},
      {"false", "false"},
      {R"("a\"b<&\u00e9")", "a\"b<&\xC3\xA9"},
      {R"("")", ""},
      {R"([1,"x",null,[],{}])", "[1 x <nil> [] map[]]"},
      {"[]", "[]"},
      {"{}", "map[]"},
      {R"({"a":1})", "map[a:1]"},
      {R"({"b":1000000,"a":{"d":[true],"c":null}})", "map[a:map[c:<nil> d:[true]] b:1e+06]"},
      {R"({"k":1,"k":"last"})", "map[k:last]"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefaultOf(c.text), c.out) << c.text;
  // The largest 64-bit unsigned value: passing through a double would round it to 2^64 and lose
  // the final digits.
  JsonValue u = JsonValue::Uint(18446744073709551615u);
  EXPECT_EQ(DefaultText(&u), "18446744073709551615");
  // Starting from a filled string shows that the text is appended and does not replace what was
  // there.
  std::string out = "RPC error: ";
  JsonValue f = JsonValue::Bool(false);
  AppendDefaultText(&f, &out);
  EXPECT_EQ(out, "RPC error: false");
}

}  // namespace
}  // namespace tovrenna
