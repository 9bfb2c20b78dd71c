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
#include <string_view>

namespace tovrenna::json_internal {

/// A key's text, copied into the pool, and whether no writer escapes it.
struct PooledKey {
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
  KeyCache() { slots_.fill(kEmpty); }
  /// The key's number; -1 when it has none (too long, or the pool is full).
  int Find(std::string_view key) {
    if (key.size() > kMaxPooledKeyBytes) return -1;
    uint32_t& slot = slots_[Hash(key) % slots_.size()];
    if (slot != kEmpty) {
      const PooledKey& k = g_pooled_keys[slot];
      if (k.size == key.size() && std::string_view(k.data, k.size) == key) return static_cast<int>(slot);
    }
    int id = FindInPool(key);
    if (id >= 0) slot = static_cast<uint32_t>(id);
    return id;
  }

 private:
  static constexpr uint32_t kEmpty = ~uint32_t{0};
  static uint32_t Hash(std::string_view key) {
    // Length and the first and last bytes tell the keys of a reply apart
    // well enough; a collision only costs a trip to the pool.
    uint32_t h = static_cast<uint32_t>(key.size()) * 0x9E3779B1u;
    if (!key.empty()) {
      h ^= static_cast<uint8_t>(key.front()) * 0x85EBCA77u;
      h ^= static_cast<uint8_t>(key.back()) * 0xC2B2AE3Du;
      h ^= static_cast<uint8_t>(key[key.size() / 2]) * 0x27D4EB2Fu;
    }
    return h ^ (h >> 15);
  }
  // Under the pool's lock: the number, given out now if the key had none.
  static int FindInPool(std::string_view key);

  std::array<uint32_t, 256> slots_;
};

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_KEY_POOL_H_
