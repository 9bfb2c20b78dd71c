// Small helpers for building reply values in a JsonArena.
#ifndef TOVRENNA_DEVNODE_JSON_BUILD_H_
#define TOVRENNA_DEVNODE_JSON_BUILD_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace tovrenna {

/// Collects members, then copies them into the arena. Keys must outlive the
/// arena (string literals, or text the arena holds).
class ObjBuilder {
 public:
  explicit ObjBuilder(JsonArena* a) : a_(a) {}
  ObjBuilder& Add(std::string_view key, JsonValue v) {
    m_.push_back(a_->MakeMember(key, v));
    return *this;
  }
  /// Adds a member as it is (its key of any length).
  ObjBuilder& Add(const JsonMember& m) {
    m_.push_back(m);
    return *this;
  }
  ObjBuilder& Str(std::string_view key, std::string_view s) { return Add(key, a_->MakeString(s)); }
  ObjBuilder& Int(std::string_view key, int64_t i) { return Add(key, JsonValue::Int(i)); }
  ObjBuilder& Num(std::string_view key, double d) { return Add(key, JsonValue::Number(d)); }
  ObjBuilder& Bool(std::string_view key, bool b) { return Add(key, JsonValue::Bool(b)); }
  JsonValue Done() { return a_->MakeObject(m_); }

 private:
  JsonArena* a_;
  std::vector<JsonMember> m_;
};

/// Collects elements, then copies them into the arena.
class ArrBuilder {
 public:
  explicit ArrBuilder(JsonArena* a) : a_(a) {}
  ArrBuilder& Add(JsonValue v) {
    v_.push_back(v);
    return *this;
  }
  ArrBuilder& Str(std::string_view s) { return Add(a_->MakeString(s)); }
  JsonValue Done() { return a_->MakeArray(v_); }

 private:
  JsonArena* a_;
  std::vector<JsonValue> v_;
};

/// An amount in base units as coins (10^8 base units each).
inline JsonValue Coins(int64_t units) { return JsonValue::Number(static_cast<double>(units) / 1e8); }

}  // namespace tovrenna

#endif  // TOVRENNA_DEVNODE_JSON_BUILD_H_
