// The storage behind JSON values: the arena that a tree is made in, the
// document that holds a read tree with everything it points into, and how
// the reader puts a value into a slot. The value types themselves are in
// json/value_types.h, which this includes.
#ifndef TOVRENNA_JSON_VALUE_H_
#define TOVRENNA_JSON_VALUE_H_

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "json/large_buffer.h"
#include "json/slot.h"
#include "json/tuning.h"
#include "json/value_types.h"

namespace tovrenna {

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
  /// Hands the pages of the current block that nothing was made in back
  /// to the system: a tree that is complete grows no more, and on huge
  /// pages its last block is resident whole. Later requests get new blocks.
  void ReleaseUnused();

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

[[gnu::always_inline]] inline bool JsonValue::ToSlot(const JsonValue& v, JsonArena* arena, uint64_t* slot) {
  using namespace json_internal;
  switch (v.kind_) {
    case JsonKind::kNull: *slot = kSlotNull; return true;
    case JsonKind::kBool: *slot = v.u_ != 0 ? kSlotTrue : kSlotFalse; return true;
    case JsonKind::kNumber: {
      const double d = std::bit_cast<double>(v.u_);
      // An integer in the slot's own bits; -0, fractions and larger numbers
      // in the arena (most numbers of a reply are integers).
      if (std::trunc(d) == d && d >= -static_cast<double>(kSlotMaxInteger) &&
          d <= static_cast<double>(kSlotMaxInteger) && !(d == 0 && std::signbit(d))) {
        *slot = (static_cast<uint64_t>(static_cast<int64_t>(d)) << kSlotSizeShift) | kSlotInteger;
        return true;
      }
      auto* p = static_cast<double*>(arena->Allocate(sizeof(double)));
      *p = d;
      return MakeSlot(kSlotDouble, p, 0, slot);
    }
    case JsonKind::kInt:
    case JsonKind::kUint: return false;
    case JsonKind::kString:
      return MakeSlot((v.flags_ & kPlainFlag) != 0 ? kSlotPlainString : kSlotString, v.p_, v.size_, slot);
    case JsonKind::kArray:
      return MakeSlot((v.flags_ & kCompactFlag) != 0 ? kSlotArray : kSlotWideArray, v.p_, v.size_, slot);
    case JsonKind::kObject:
      return MakeSlot((v.flags_ & kCompactFlag) != 0 ? kSlotObject : kSlotWideObject, v.p_, v.size_, slot);
  }
  return false;
}

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_VALUE_H_
