#include "json/value.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

TEST(JsonValue, KindsAndAccessors) {
  EXPECT_TRUE(JsonValue().is_null());
  EXPECT_TRUE(JsonValue::Bool(true).boolean());
  EXPECT_EQ(JsonValue::Number(-2.5).number(), -2.5);
  EXPECT_EQ(JsonValue::Int(-7).int_value(), -7);
  EXPECT_EQ(JsonValue::Uint(18446744073709551615u).uint_value(), 18446744073709551615u);
  EXPECT_EQ(JsonValue::Int(1).kind(), JsonKind::kInt);
  EXPECT_FALSE(JsonValue::Int(1).is_number());  // only doubles are numbers
  EXPECT_EQ(JsonValue::String("abc").str(), "abc");
  EXPECT_TRUE(JsonValue::EmptyArray().items().empty());
  EXPECT_TRUE(JsonValue::EmptyObject().members().empty());
  EXPECT_EQ(JsonValue::EmptyObject().Find("a"), nullptr);
  EXPECT_EQ(JsonValue::String("a").Find("a"), nullptr);  // not an object
}

TEST(JsonValue, FindGivesTheLastDuplicate) {
  JsonMember m[] = {{"a", JsonValue::Int(1)}, {"b", JsonValue::Int(2)}, {"a", JsonValue::Int(3)}};
  JsonValue obj = JsonValue::Object(m);
  ASSERT_NE(obj.Find("a"), nullptr);
  EXPECT_EQ(obj.Find("a")->int_value(), 3);
  EXPECT_EQ(obj.Find("b")->int_value(), 2);
  EXPECT_EQ(obj.Find("c"), nullptr);
  EXPECT_EQ(obj.Find(""), nullptr);
}

// The key's length shares bytes with the value: replacing or copying the
// value must neither cut the key nor carry one member's key into another.
TEST(JsonMember, KeyAndValueStayApart) {
  JsonArena arena;
  JsonMember m("txid", JsonValue::Int(5));
  m.set_value(JsonValue::String("a longer text than the key"));
  EXPECT_EQ(m.key(), "txid");
  EXPECT_EQ(m.value().str(), "a longer text than the key");

  std::string long_key(100000, 'k');
  JsonMember big = arena.MakeMember(long_key, JsonValue::Int(1));
  big.set_value(JsonValue::Int(2));
  EXPECT_EQ(big.key(), long_key);
  // A value taken from a member and put under another key.
  JsonMember moved("v", big.value());
  EXPECT_EQ(moved.key(), "v");
  EXPECT_EQ(moved.value().int_value(), 2);
  JsonMember plain = JsonMember::PlainKey("p", JsonValue());
  EXPECT_TRUE(plain.is_plain_key());
  EXPECT_FALSE(JsonMember("q", plain.value()).is_plain_key());
  EXPECT_FALSE(arena.MakeMember(long_key, plain.value()).is_plain_key());
  EXPECT_EQ(JsonMember().key(), "");
}

TEST(JsonArena, MembersWithKeysOfAnyLength) {
  JsonArena arena;
  for (size_t n : {size_t{0}, size_t{1}, kJsonMaxInlineKey - 1, kJsonMaxInlineKey, kJsonMaxInlineKey + 1,
                   size_t{1} << 20}) {
    std::string key(n, 'x');
    if (n > 0) key.back() = 'y';
    JsonMember members[] = {arena.MakeMember(key, JsonValue::Int(1)), arena.MakeMember("z", JsonValue::Int(2))};
    JsonValue obj = arena.MakeObject(members);
    EXPECT_EQ(obj.members()[0].key(), key) << n;
    ASSERT_NE(obj.Find(key), nullptr) << n;
    EXPECT_EQ(obj.Find(key)->int_value(), 1) << n;
    EXPECT_EQ(obj.Find(std::string(n + 1, 'x')), nullptr) << n;
  }
}

TEST(JsonArena, ValuesSurviveGrowthAndMoves) {
  JsonArena arena;
  std::vector<JsonValue> made;
  std::vector<std::string> want;
  // Enough strings of mixed sizes to need many blocks, some of their own.
  for (int i = 0; i < 5000; ++i) {
    std::string s(static_cast<size_t>((i * 37) % 3000), static_cast<char>('a' + i % 26));
    s += std::to_string(i);
    made.push_back(arena.MakeString(s));
    want.push_back(s);
  }
  JsonValue items[] = {made[0], made[1]};
  JsonValue arr = arena.MakeArray(items);
  JsonMember members[] = {{arena.CopyString("key"), arr}};
  JsonValue obj = arena.MakeObject(members);

  JsonArena moved = std::move(arena);
  // The moved-from arena starts afresh and must not write into old blocks.
  JsonArena& reused = arena;  // NOLINT: reuse after move is defined here
  for (int i = 0; i < 100; ++i) (void)reused.MakeString(std::string(100, '#'));
  JsonArena assigned;
  (void)assigned.MakeString("to be freed");
  assigned = std::move(moved);

  for (size_t i = 0; i < made.size(); ++i) ASSERT_EQ(made[i].str(), want[i]) << i;
  EXPECT_EQ(obj.Find("key")->items()[1].str(), want[1]);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(assigned.Allocate(3)) % 8, 0u);
  EXPECT_NE(assigned.Allocate(0), nullptr);
}

}  // namespace
}  // namespace tovrenna
