// The reader's slots and its wide way side by side: whichever a container
// gets, it reads and writes the same.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/slot.h"
#include "json/value.h"
#include "json/writer.h"

namespace tovrenna {
namespace {

// Reads `text` and writes it again in the compact form.
std::string RoundTrip(const std::string& text) {
  JsonArena arena;
  Result<JsonValue> v = ReadJsonValue(text, &arena);
  if (!v.ok()) return "error: " + v.error().text();
  std::string out;
  Error e = WriteJson(v.value(), &out);
  return e.ok() ? out : "error: " + e.text();
}

std::string Repeat(const std::string& piece, size_t n, const std::string& sep) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += (i ? sep : "") + piece;
  return s;
}

// Each value and container size at the slot's limits, inside an array and
// as a member, next to values that fit.
TEST(Slots, WhatDoesNotFitIsKeptWideAndReadsTheSame) {
  const size_t most = json_internal::kSlotMaxSize;
  const std::string fits(most, 'x');
  const std::string longer(most + 1, 'y');
  struct Case {
    std::string text;
    std::string want;  // empty: the text itself
  } cases[] = {
      {"[\"" + fits + "\",1]", ""},
      {"[\"" + longer + "\",1]", ""},
      {"{\"a\":\"" + longer + "\",\"b\":[\"" + fits + "\"]}", ""},
      {"[-0,0,1.5,-2,999999999999999,-999999999999999,1000000000000000,1e300,5e-324]",
       "[-0,0,1.5,-2,999999999999999,-999999999999999,1000000000000000,1e+300,5e-324]"},
      {"{\"n\":-0,\"m\":0.25}", "{\"m\":0.25,\"n\":-0}"},
      {"[" + Repeat("7", most, ",") + "]", ""},
      {"[" + Repeat("[]", most + 1, ",") + "]", ""},
      {"[[{\"k\":true,\"j\":null}]," + Repeat("{}", most + 1, ",") + "]",
       "[[{\"j\":null,\"k\":true}]," + Repeat("{}", most + 1, ",") + "]"},
      {"{\"" + std::string(300, 'k') + "\":1,\"a\":[false]}", "{\"a\":[false],\"" + std::string(300, 'k') + "\":1}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RoundTrip(c.text), c.want.empty() ? c.text : c.want) << c.text.substr(0, 80);
  }
  // Which way each container went: the fitting one in slots.
  JsonArena arena;
  const std::string a = "[\"" + fits + "\",1]", b = "[\"" + longer + "\",1]";
  EXPECT_TRUE(ReadJsonValue(a, &arena).value().items().compact());
  EXPECT_FALSE(ReadJsonValue(b, &arena).value().items().compact());
}

TEST(Slots, ObjectsOfManyMembersFindTheLastDuplicate) {
  const size_t n = json_internal::kSlotMaxSize + 2;
  for (size_t members : {size_t{3}, n}) {
    std::string text = "{";
    for (size_t i = 0; i < members; ++i) text += "\"k" + std::to_string(i % 3) + "\":" + std::to_string(i) + ",";
    text.back() = '}';
    JsonArena arena;
    Result<JsonValue> v = ReadJsonValue(text, &arena);
    ASSERT_TRUE(v.ok());
    ASSERT_EQ(v.value().members().size(), members);
    JsonLookup last = v.value().Find("k" + std::to_string((members - 1) % 3));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->number(), static_cast<double>(members - 1));
    EXPECT_EQ(v.value().Find("k3"), nullptr);
  }
}

// More distinct keys than the pool numbers (each test is a process of its
// own, so the full pool is this test's alone): the objects past that are
// kept wide and read, find and write as before.
TEST(Slots, AFullKeyPoolLeavesObjectsWide) {
  const size_t keys = json_internal::kMaxPooledKeys + 100;
  std::string text = "[";
  for (size_t i = 0; i < keys; ++i) text += "{\"key" + std::to_string(i) + "\":" + std::to_string(i) + "},";
  text += R"({"b":2,"a":[1,{"z":"q","y":null}]}])";
  JsonArena arena;
  Result<JsonValue> v = ReadJsonValue(text, &arena);
  ASSERT_TRUE(v.ok());
  const JsonItems items = v.value().items();
  ASSERT_EQ(items.size(), keys + 1);
  for (size_t i : {size_t{0}, keys - 1}) {
    JsonLookup found = items[i].Find("key" + std::to_string(i));
    ASSERT_NE(found, nullptr) << i;
    EXPECT_EQ(found->number(), static_cast<double>(i));
  }
  std::string out;
  ASSERT_TRUE(WriteJson(items[keys], &out).ok());
  EXPECT_EQ(out, R"({"a":[1,{"y":null,"z":"q"}],"b":2})");
}

}  // namespace
}  // namespace tovrenna
