// Object keys kept once each for the whole process, by a 16-bit number.
//
// A read object's members name their keys by that number instead of a
// pointer and a length, so a member of a read tree takes 10 bytes instead
// of 24: a verbose block has a million members and a few dozen distinct
// keys. The numbers only ever stand for texts; nothing printed depends on
// them. The pool is bounded (kMaxPooledKeys keys of at most
// kMaxPooledKeyBytes each): past that, a key gets no number and its object
// is kept the wide way, so a node that sends ever new keys costs a bounded
// amount of memory. Internal to the JSON module.
#ifndef TOVRENNA_JSON_KEY_POOL_H_
#define TOVRENNA_JSON_KEY_POOL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/key_head.h"

namespace tovrenna::json_internal {

/// A key's text, copied into the pool, and whether no writer escapes it.
struct PooledKey {
  uint64_t head;  // KeyHead of the text, for the writers' sort
  const char* data;
  uint32_t size;
  bool plain;
};

inline constexpr size_t kMaxPooledKeys = 65535;
/// Longer keys are rare and not worth a number.
inline constexpr size_t kMaxPooledKeyBytes = 255;

/// Every key numbered so far. An entry is written once, before its number
/// is handed out, and never changes.
extern std::array<PooledKey, kMaxPooledKeys> g_pooled_keys;

inline const PooledKey& PooledKeyOf(uint16_t id) { return g_pooled_keys[id]; }

/// The numbers of the keys a parser met lately, so that most keys are
/// found without the pool's lock. One per parser: not shared by threads.
class KeyCache {
 public:
  KeyCache() {
    short_.fill({0, kNoSize, 0});
    long_.fill(kEmpty);
  }
  /// The key's number; -1 when it has none (too long, or the pool is full).
  int Find(std::string_view key) {
    if (key.size() > 8) return FindLong(key);
    // A key of up to eight bytes is its head and its length.
    const uint64_t head = KeyHead(key);
    Short& s = short_[((head ^ key.size()) * 0x9E3779B97F4A7C15ull) >> (64 - kShortBits)];
    if (s.head == head && s.size == key.size()) return s.id;
    const int id = FindInPool(key);
    if (id >= 0) s = {head, static_cast<uint16_t>(key.size()), static_cast<uint16_t>(id)};
    return id;
  }

 private:
  struct Short {
    uint64_t head;
    uint16_t size;
    uint16_t id;
  };
  static constexpr uint16_t kNoSize = 0xFFFF;
  static constexpr unsigned kShortBits = 9;
  static constexpr uint32_t kEmpty = ~uint32_t{0};
  static constexpr size_t kProbes = 4;

  int FindLong(std::string_view key) {
    if (key.size() > kMaxPooledKeyBytes) return -1;
    // A few places from the key's own: keys that meet there do not take
    // turns going to the pool.
    const size_t at = (KeyHead(key) ^ (KeyHead(key.substr(key.size() - 8)) * 31) ^ key.size()) % long_.size();
    uint32_t* free = nullptr;
    for (size_t i = 0; i < kProbes; ++i) {
      uint32_t& slot = long_[(at + i) % long_.size()];
      if (slot == kEmpty) {
        free = &slot;
        break;
      }
      const PooledKey& k = g_pooled_keys[slot];
      if (k.size == key.size() && std::memcmp(k.data, key.data(), key.size()) == 0) return static_cast<int>(slot);
    }
    const int id = FindInPool(key);
    if (id >= 0) *(free != nullptr ? free : &long_[at]) = static_cast<uint32_t>(id);
    return id;
  }
  // Under the pool's lock: the number, given out now if the key had none.
  static int FindInPool(std::string_view key);

  std::array<Short, size_t{1} << kShortBits> short_;
  std::array<uint32_t, 256> long_;
};

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_KEY_POOL_H_
