// The JSON value type.
//
// A JsonValue is a small (16-byte) immutable handle. Scalars are held inline;
// strings, arrays and objects point at storage owned elsewhere: a JsonArena,
// the reply body a JsonDocument keeps, or (for strings built with
// JsonValue::String) memory the caller keeps alive. Nothing here allocates a
// node per member, so a multi-megabyte reply reads into a few large blocks.
//
// Numbers read from a reply are always doubles (kNumber). kInt and kUint
// exist only so that parameter-list integers go out digit for digit.
//
// Object members keep the order and the duplicates of the text they were read
// from; Find() gives the last duplicate, and the writers sort by key and keep
// only the last duplicate of each key.
//
// A JsonMember is 24 bytes: the key's pointer beside its value, the key's
// length kept in the value's spare bytes. A key too long for those bytes is
// reached through a record in an arena instead.
//
// The reader keeps its arrays and objects more tightly (a verbose block has
// a million members, so each byte of one is a megabyte of the peak): 8
// bytes an item and 10 a member, the key by its number in the key pool
// (json/slot.h, json/key_pool.h). items() and members() are therefore views
// that hand out values and members by value, and Find gives a JsonLookup.
#ifndef TOVRENNA_JSON_VALUE_TYPES_H_
#define TOVRENNA_JSON_VALUE_TYPES_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string_view>

#include "json/key_pool.h"
#include "json/slot.h"

namespace tovrenna {

enum class JsonKind : uint8_t {
  kNull,
  kBool,
  kNumber,  // a double; every number read from a reply
  kInt,     // a signed 64-bit integer, written exactly
  kUint,    // an unsigned 64-bit integer, written exactly
  kString,  // UTF-8 text, escapes already resolved
  kArray,
  kObject,
};

class JsonMember;
class JsonItems;
class JsonMembers;
class JsonLookup;
class JsonArena;  // json/value.h

class JsonValue {
 public:
  /// null.
  constexpr JsonValue() : kind_(JsonKind::kNull), flags_(0), key_size_(0), size_(0), u_(0) {}

  static constexpr JsonValue Bool(bool b) { return JsonValue(JsonKind::kBool, 0, b ? 1u : 0u); }
  static JsonValue Number(double d) { return JsonValue(JsonKind::kNumber, 0, std::bit_cast<uint64_t>(d)); }
  static constexpr JsonValue Int(int64_t i) { return JsonValue(JsonKind::kInt, 0, static_cast<uint64_t>(i)); }
  static constexpr JsonValue Uint(uint64_t u) { return JsonValue(JsonKind::kUint, 0, u); }
  /// A string that refers to `s`; `s` must outlive the value. REQUIRES:
  /// s.size() < 2^32.
  static JsonValue String(std::string_view s);
  /// As String, and marks the text as needing no escape in any written
  /// form, so that the writers copy it as it is. REQUIRES: every byte of `s`
  /// is ASCII from 0x20 to 0x7F other than " \\ < > &.
  static JsonValue PlainString(std::string_view s) {
    JsonValue v = String(s);
    v.flags_ = kPlainFlag;
    return v;
  }
  /// An array or object over storage the caller keeps alive (an arena's).
  static JsonValue Array(std::span<const JsonValue> items);
  static JsonValue Object(std::span<const JsonMember> members);
  static JsonValue EmptyArray() { return Array({}); }
  static JsonValue EmptyObject() { return Object({}); }

  JsonKind kind() const { return kind_; }
  bool is_null() const { return kind_ == JsonKind::kNull; }
  bool is_bool() const { return kind_ == JsonKind::kBool; }
  /// Only doubles (kNumber); kInt and kUint never come from a reply.
  bool is_number() const { return kind_ == JsonKind::kNumber; }
  bool is_string() const { return kind_ == JsonKind::kString; }
  bool is_array() const { return kind_ == JsonKind::kArray; }
  bool is_object() const { return kind_ == JsonKind::kObject; }
  /// True for a string made by PlainString (the reader makes every string
  /// it can prove plain that way); false says nothing.
  bool is_plain() const { return (flags_ & kPlainFlag) != 0; }

  /// Accessors. Each REQUIRES the matching kind.
  bool boolean() const { return u_ != 0; }
  double number() const { return std::bit_cast<double>(u_); }
  int64_t int_value() const { return static_cast<int64_t>(u_); }
  uint64_t uint_value() const { return u_; }
  std::string_view str() const { return {static_cast<const char*>(p_), size_}; }
  inline JsonItems items() const;
  /// Members in the order read, duplicates included.
  inline JsonMembers members() const;

  /// The value of the last member named `key`; none when this is not an
  /// object or has no such member.
  JsonLookup Find(std::string_view key) const;

  /// True when both are the same array or object (not merely equal ones).
  /// REQUIRES: both non-empty containers.
  bool SameContainer(const JsonValue& other) const { return p_ == other.p_ && kind_ == other.kind_; }

  /// The value a slot of a read container stands for.
  static inline JsonValue FromSlot(uint64_t slot);
  /// The slot for `v`, with a number other than an integer put in `arena`;
  /// false when it does not fit one (json/slot.h).
  static inline bool ToSlot(const JsonValue& v, JsonArena* arena, uint64_t* slot);
  /// An array or object over slots: `size` of them from `slots` on, and
  /// for an object as many key numbers right after them.
  static JsonValue CompactContainer(bool object, const uint64_t* slots, uint32_t size) {
    JsonValue v(object ? JsonKind::kObject : JsonKind::kArray, size, 0);
    v.p_ = slots;
    v.flags_ = kCompactFlag;
    return v;
  }

 private:
  friend class JsonMember;

  static constexpr uint8_t kPlainFlag = 1;     // a PlainString
  static constexpr uint8_t kPlainKeyFlag = 2;  // the key of the member holding this value is plain
  static constexpr uint8_t kCompactFlag = 4;   // an array or object over slots
  // key_size_ of a member whose key is reached through a JsonLongKey.
  static constexpr uint16_t kLongKey = 0xFFFF;

  constexpr JsonValue(JsonKind kind, uint32_t size, uint64_t u)
      : kind_(kind), flags_(0), key_size_(0), size_(size), u_(u) {}

  JsonKind kind_;
  uint8_t flags_;
  // Spare bytes of a free value; in a member, the key's length (or kLongKey).
  uint16_t key_size_;
  uint32_t size_;  // string bytes, array elements or object members
  union {
    uint64_t u_;
    const void* p_;
  };
};
static_assert(sizeof(JsonValue) == 16);

/// Where the key of a member lives when it is kJsonMaxInlineKey bytes or
/// longer: the member's key pointer points at this record.
struct JsonLongKey {
  const char* data;
  uint64_t size;
};

/// Keys shorter than this are held in the member itself.
inline constexpr size_t kJsonMaxInlineKey = 0xFFFF;

class JsonMember {
 public:
  /// An empty key and null.
  JsonMember() : key_(nullptr) {}
  /// REQUIRES: key.size() < kJsonMaxInlineKey (any key a program spells
  /// out); the key's text must outlive the member. A key of any length is
  /// made by JsonArena::MakeMember.
  JsonMember(std::string_view key, JsonValue value) : key_(key.data()), value_(value) { SetKey(key.size()); }
  /// As above, with the key marked as needing no escape (the REQUIRES of
  /// JsonValue::PlainString applies to it).
  static JsonMember PlainKey(std::string_view key, JsonValue value) {
    JsonMember m(key, value);
    m.value_.flags_ |= JsonValue::kPlainKeyFlag;
    return m;
  }
  std::string_view key() const {
    if (value_.key_size_ != JsonValue::kLongKey) return {key_, value_.key_size_};
    return LongKey();
  }
  /// True when the key was marked plain; false says nothing.
  bool is_plain_key() const { return (value_.flags_ & JsonValue::kPlainKeyFlag) != 0; }
  const JsonValue& value() const { return value_; }
  /// Replaces the value and keeps the key.
  void set_value(JsonValue v) {
    v.flags_ = static_cast<uint8_t>((v.flags_ & ~JsonValue::kPlainKeyFlag) |
                                    (value_.flags_ & JsonValue::kPlainKeyFlag));
    v.key_size_ = value_.key_size_;
    value_ = v;
  }

 private:
  friend class JsonArena;  // json/value.h
  friend class JsonMembers;

  // A member whose key is a pooled one.
  JsonMember(const json_internal::PooledKey& key, JsonValue value) : key_(key.data), value_(value) {
    value_.flags_ = static_cast<uint8_t>((value_.flags_ & ~JsonValue::kPlainKeyFlag) |
                                         (key.plain ? JsonValue::kPlainKeyFlag : 0));
    value_.key_size_ = static_cast<uint16_t>(key.size);
  }
  // A member whose key is the record `*long_key`, which must outlive it.
  JsonMember(const JsonLongKey* long_key, JsonValue value)
      : key_(reinterpret_cast<const char*>(long_key)), value_(value) {
    value_.flags_ &= static_cast<uint8_t>(~JsonValue::kPlainKeyFlag);
    value_.key_size_ = JsonValue::kLongKey;
  }
  // Out of line: the compiler cannot see that a short key never gets here.
  std::string_view LongKey() const;
  void SetKey(size_t size) {
    // Only a program's own keys come here, and those are short: a longer
    // one is a bug that must not pass as a cut key.
    if (size >= kJsonMaxInlineKey) std::abort();
    value_.flags_ &= static_cast<uint8_t>(~JsonValue::kPlainKeyFlag);
    value_.key_size_ = static_cast<uint16_t>(size);
  }

  const char* key_;  // the key's first byte, or a JsonLongKey
  JsonValue value_;  // its key_size_ is the key's length
};
static_assert(sizeof(JsonMember) == 24);

/// The items of an array, handed out by value: the reader keeps them in
/// slots, a program's own arrays as JsonValues.
class JsonItems {
 public:
  class Iterator;
  JsonItems() = default;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  JsonValue operator[](size_t i) const {
    return compact_ ? JsonValue::FromSlot(static_cast<const uint64_t*>(p_)[i]) : static_cast<const JsonValue*>(p_)[i];
  }
  inline Iterator begin() const;
  inline Iterator end() const;
  /// Whether the items are in slots, and the i-th one's (json/slot.h).
  bool compact() const { return compact_; }
  uint64_t slot(size_t i) const { return static_cast<const uint64_t*>(p_)[i]; }

 private:
  friend class JsonValue;
  JsonItems(const void* p, uint32_t size, bool compact) : p_(p), size_(size), compact_(compact) {}

  const void* p_ = nullptr;
  uint32_t size_ = 0;
  bool compact_ = false;
};

/// The members of an object in the order read, handed out by value.
class JsonMembers {
 public:
  class Iterator;
  JsonMembers() = default;
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  JsonMember operator[](size_t i) const {
    if (!compact_) return static_cast<const JsonMember*>(p_)[i];
    const auto* slots = static_cast<const uint64_t*>(p_);
    return JsonMember(json_internal::PooledKeyOf(json_internal::KeyIdsOf(slots, size_)[i]),
                      JsonValue::FromSlot(slots[i]));
  }
  /// Whether the members are in slots with pooled keys, and the i-th
  /// one's key number and slot.
  bool compact() const { return compact_; }
  uint16_t key_id(size_t i) const { return json_internal::KeyIdsOf(static_cast<const uint64_t*>(p_), size_)[i]; }
  uint64_t slot(size_t i) const { return static_cast<const uint64_t*>(p_)[i]; }
  /// The i-th member's key alone.
  std::string_view key(size_t i) const {
    if (!compact_) return static_cast<const JsonMember*>(p_)[i].key();
    const auto* slots = static_cast<const uint64_t*>(p_);
    const json_internal::PooledKey& k = json_internal::PooledKeyOf(json_internal::KeyIdsOf(slots, size_)[i]);
    return {k.data, k.size};
  }
  inline Iterator begin() const;
  inline Iterator end() const;

 private:
  friend class JsonValue;
  JsonMembers(const void* p, uint32_t size, bool compact) : p_(p), size_(size), compact_(compact) {}

  const void* p_ = nullptr;
  uint32_t size_ = 0;
  bool compact_ = false;
};

// An input iterator over a view it holds a copy of; dereferenced, it makes
// the element.
template <typename View, typename Element>
class JsonViewIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Element;
  using difference_type = std::ptrdiff_t;
  using reference = Element;
  using pointer = void;
  JsonViewIterator() = default;
  JsonViewIterator(View view, size_t i) : view_(view), i_(i) {}
  Element operator*() const { return view_[i_]; }
  JsonViewIterator& operator++() {
    ++i_;
    return *this;
  }
  JsonViewIterator operator++(int) {
    JsonViewIterator before = *this;
    ++i_;
    return before;
  }
  bool operator==(const JsonViewIterator& other) const { return i_ == other.i_; }

 private:
  View view_;
  size_t i_ = 0;
};

class JsonItems::Iterator : public JsonViewIterator<JsonItems, JsonValue> {
  using JsonViewIterator::JsonViewIterator;
};
class JsonMembers::Iterator : public JsonViewIterator<JsonMembers, JsonMember> {
  using JsonViewIterator::JsonViewIterator;
};
JsonItems::Iterator JsonItems::begin() const { return {*this, 0}; }
JsonItems::Iterator JsonItems::end() const { return {*this, size_}; }
JsonMembers::Iterator JsonMembers::begin() const { return {*this, 0}; }
JsonMembers::Iterator JsonMembers::end() const { return {*this, size_}; }

/// What Find found: a value, or none. Used like a pointer to it.
class JsonLookup {
 public:
  JsonLookup() = default;
  explicit JsonLookup(JsonValue v) : found_(true), value_(v) {}
  explicit operator bool() const { return found_; }
  const JsonValue& operator*() const { return value_; }
  const JsonValue* operator->() const { return &value_; }
  /// The value, or nullptr; valid while this lookup lives.
  const JsonValue* get() const { return found_ ? &value_ : nullptr; }
  friend bool operator==(const JsonLookup& a, std::nullptr_t) { return !a.found_; }

 private:
  bool found_ = false;
  JsonValue value_;
};

JsonItems JsonValue::items() const { return {p_, size_, (flags_ & kCompactFlag) != 0}; }
JsonMembers JsonValue::members() const { return {p_, size_, (flags_ & kCompactFlag) != 0}; }

JsonValue JsonValue::FromSlot(uint64_t slot) {
  using namespace json_internal;
  JsonValue v;
  switch (TagOf(slot)) {
    case kSlotNull: break;
    case kSlotFalse: return Bool(false);
    case kSlotTrue: return Bool(true);
    case kSlotInteger: return Number(static_cast<double>(IntegerOf(slot)));
    case kSlotDouble: return Number(*static_cast<const double*>(PointerOf(slot)));
    case kSlotString: v = JsonValue(JsonKind::kString, SizeOf(slot), 0); break;
    case kSlotPlainString: v = JsonValue(JsonKind::kString, SizeOf(slot), 0); v.flags_ = kPlainFlag; break;
    case kSlotArray: v = JsonValue(JsonKind::kArray, SizeOf(slot), 0); v.flags_ = kCompactFlag; break;
    case kSlotObject: v = JsonValue(JsonKind::kObject, SizeOf(slot), 0); v.flags_ = kCompactFlag; break;
    case kSlotWideArray: v = JsonValue(JsonKind::kArray, SizeOf(slot), 0); break;
    case kSlotWideObject: v = JsonValue(JsonKind::kObject, SizeOf(slot), 0); break;
    case kSlotSpill: break;  // never in a container
  }
  if (v.kind_ != JsonKind::kNull) v.p_ = PointerOf(slot);
  return v;
}

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_VALUE_TYPES_H_
