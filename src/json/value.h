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
// length kept in the value's spare bytes (a verbose block has a million
// members, so each byte here is a megabyte of the peak). A key too long for
// those bytes is reached through a record in an arena instead.
#ifndef TOVRENNA_JSON_VALUE_H_
#define TOVRENNA_JSON_VALUE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

#include "json/large_buffer.h"
#include "json/tuning.h"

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

class JsonValue {
 public:
  /// null.
  constexpr JsonValue() : kind_(JsonKind::kNull), flags_(0), key_size_(0), size_(0), u_(0) {}

  static constexpr JsonValue Bool(bool b) { return JsonValue(JsonKind::kBool, 0, b ? 1u : 0u); }
  static JsonValue Number(double d);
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
  double number() const;
  int64_t int_value() const { return static_cast<int64_t>(u_); }
  uint64_t uint_value() const { return u_; }
  std::string_view str() const { return {static_cast<const char*>(p_), size_}; }
  std::span<const JsonValue> items() const { return {static_cast<const JsonValue*>(p_), size_}; }
  /// Members in the order read, duplicates included.
  std::span<const JsonMember> members() const;

  /// The value of the last member named `key`; nullptr when this is not an
  /// object or has no such member.
  const JsonValue* Find(std::string_view key) const;

 private:
  friend class JsonMember;

  static constexpr uint8_t kPlainFlag = 1;     // a PlainString
  static constexpr uint8_t kPlainKeyFlag = 2;  // the key of the member holding this value is plain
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
  friend class JsonArena;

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

/// Bump allocator for strings, arrays and objects. Blocks are never moved or
/// freed before the arena is destroyed, so values made from it stay valid
/// while the arena lives, also when the arena itself is moved.
class JsonArena {
 public:
  JsonArena() = default;
  /// The moved-from arena is left empty, so it never hands out space in a
  /// block it no longer owns.
  JsonArena(JsonArena&& other) noexcept
      : blocks_(std::move(other.blocks_)),
        cur_(std::exchange(other.cur_, nullptr)),
        left_(std::exchange(other.left_, 0)),
        next_block_(std::exchange(other.next_block_, kFirstBlock)) {}
  JsonArena& operator=(JsonArena&& other) noexcept {
    if (this != &other) {
      blocks_ = std::move(other.blocks_);
      other.blocks_.clear();
      cur_ = std::exchange(other.cur_, nullptr);
      left_ = std::exchange(other.left_, 0);
      next_block_ = std::exchange(other.next_block_, kFirstBlock);
    }
    return *this;
  }
  JsonArena(const JsonArena&) = delete;
  JsonArena& operator=(const JsonArena&) = delete;

  /// Raw storage, aligned to 8 bytes; never null, also for 0 bytes.
  void* Allocate(size_t bytes);
  /// Copies into the arena.
  std::string_view CopyString(std::string_view s);
  JsonValue MakeString(std::string_view s) { return JsonValue::String(CopyString(s)); }
  JsonValue MakeArray(std::span<const JsonValue> items);
  JsonValue MakeObject(std::span<const JsonMember> members);
  /// A member with a key of any length; `key`'s text must outlive the arena.
  JsonMember MakeMember(std::string_view key, JsonValue value);
  /// A block of `size` bytes of its own, kept like the others: for text
  /// that values made from the arena point into. Aligned to a huge page
  /// when that large, but not advised: the caller knows when its pages are
  /// worth huge ones.
  char* AllocateBlock(size_t size) { return NewBlock(size, /*advise=*/false); }
  /// For a document known to be large: the blocks start at a huge page's
  /// size instead of growing to it through small ones.
  void ExpectLarge() { next_block_ = std::max(next_block_, kLargeFirstBlock); }
  /// Starts a block of `size` bytes that the next requests are served
  /// from, and returns it.
  char* StartBlock(size_t size) {
    cur_ = NewBlock(size);
    left_ = size;
    return cur_;
  }
  /// Where the next small request would be served from.
  const char* cursor() const { return cur_; }
  /// Takes over the blocks of `other`, which is left empty; what was made
  /// from either stays valid.
  void Absorb(JsonArena&& other);

 private:
  // Blocks grow from kArenaFirstBlockBytes to kArenaMaxBlockBytes
  // (json/tuning.h); a request bigger than a quarter block gets a block of
  // its own. A document known to be large starts at a huge page.
  static constexpr size_t kFirstBlock = kArenaFirstBlockBytes;
  static constexpr size_t kMaxBlock = kArenaMaxBlockBytes;
  static constexpr size_t kLargeFirstBlock = kHugePageBytes;

  struct FreeBlock {
    void operator()(char* p) const;
  };
  // Allocates a block of `size` bytes and keeps it; `advise`: huge pages
  // for a block of whole ones.
  char* NewBlock(size_t size, bool advise = true);

  std::vector<std::unique_ptr<char[], FreeBlock>> blocks_;
  char* cur_ = nullptr;
  size_t left_ = 0;
  size_t next_block_ = kFirstBlock;
};

/// A value read from text, together with everything it points into.
class JsonDocument {
 public:
  JsonDocument() = default;
  /// Takes over the text and the arena that `root` points into.
  JsonDocument(std::vector<char> text, JsonArena arena, JsonValue root)
      : text_(std::move(text)), arena_(std::move(arena)), root_(root) {}
  /// The moved-from document is left holding null.
  JsonDocument(JsonDocument&& other) noexcept
      : text_(std::move(other.text_)),
        arena_(std::move(other.arena_)),
        root_(std::exchange(other.root_, JsonValue())) {}
  JsonDocument& operator=(JsonDocument&& other) noexcept {
    if (this != &other) {
      text_ = std::move(other.text_);
      arena_ = std::move(other.arena_);
      root_ = std::exchange(other.root_, JsonValue());
    }
    return *this;
  }

  const JsonValue& root() const { return root_; }

 private:
  std::vector<char> text_;  // the text read; escape-free strings point into it
  JsonArena arena_;
  JsonValue root_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_VALUE_H_
