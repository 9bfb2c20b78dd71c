// The 8-byte slot that a value takes in an array or object the reader
// made. Internal to the JSON module; JsonValue::FromSlot and ToSlot in
// json/value.h are the only ways in and out.
//
// Bits 0-3 say what the slot holds, bits 4-15 a size and bits 16-63 a
// pointer (a user-space address of 48 bits, which every 64-bit Linux gives
// unless asked for more):
//   null, false, true         the tag alone
//   an integer                bits 4-63, signed (a number of up to 15 digits)
//   any other number          a pointer to its double
//   a string                  pointer and length; "plain" as in PlainString
//   an array or object        its slots and how many; an object's key
//                             numbers (json/key_pool.h) follow its slots
//   a wide array or object    its JsonValues or JsonMembers and how many
// A value that does not fit (a longer string, a larger
// container, an address above 48 bits, a key without a number) makes its
// container keep its elements the wide way, as JsonValues and JsonMembers.
#ifndef TOVRENNA_JSON_SLOT_H_
#define TOVRENNA_JSON_SLOT_H_

#include <cstddef>
#include <cstdint>

namespace tovrenna::json_internal {

enum SlotTag : uint8_t {
  kSlotNull,
  kSlotFalse,
  kSlotTrue,
  kSlotInteger,
  kSlotDouble,
  kSlotString,
  kSlotPlainString,
  kSlotArray,
  kSlotObject,
  kSlotWideArray,   // an array or object that keeps its elements the
  kSlotWideObject,  // wide way: the pointer is to them
  kSlotSpill,       // only on the parser's stacks: an element kept aside
};

inline constexpr unsigned kSlotSizeShift = 4;
inline constexpr unsigned kSlotPointerShift = 16;
inline constexpr uint64_t kSlotMaxSize = (uint64_t{1} << (kSlotPointerShift - kSlotSizeShift)) - 1;
/// Integers of up to 15 digits, the ones a double holds exactly.
inline constexpr int64_t kSlotMaxInteger = 999'999'999'999'999;

inline SlotTag TagOf(uint64_t slot) { return static_cast<SlotTag>(slot & 15); }
inline uint32_t SizeOf(uint64_t slot) { return static_cast<uint32_t>((slot >> kSlotSizeShift) & kSlotMaxSize); }
inline const void* PointerOf(uint64_t slot) { return reinterpret_cast<const void*>(slot >> kSlotPointerShift); }
inline int64_t IntegerOf(uint64_t slot) { return static_cast<int64_t>(slot) >> kSlotSizeShift; }

/// A slot of a pointer and a size; false when either is too large.
inline bool MakeSlot(SlotTag tag, const void* p, size_t size, uint64_t* slot) {
  const auto address = reinterpret_cast<uintptr_t>(p);
  if (size > kSlotMaxSize || (static_cast<uint64_t>(address) >> (64 - kSlotPointerShift)) != 0) return false;
  *slot = (static_cast<uint64_t>(address) << kSlotPointerShift) | (uint64_t{size} << kSlotSizeShift) | tag;
  return true;
}

/// Where an object's key numbers start, after its `size` slots.
inline const uint16_t* KeyIdsOf(const uint64_t* slots, size_t size) {
  return reinterpret_cast<const uint16_t*>(slots + size);
}

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_SLOT_H_
