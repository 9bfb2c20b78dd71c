/*
 * Numbers each distinct key on first sight, in order from 0. A lookup that misses a parser's
 * KeyCache takes the one mutex here, and either finds the key in the map or copies its text into a
 * block, fills the table entry and records the number. Known keys are looked up before the limits
 * are checked, so a full pool still finds them.
 */
#include "json/key_pool.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/text.h"

namespace tovrenna::json_internal {

std::array<PooledKey, kMaxPooledKeys> g_pooled_keys;

namespace {

/// What all keys together may take, beside the table.
constexpr size_t kMaxPoolBytes = size_t{4} << 20;
constexpr size_t kTextBlockBytes = size_t{64} << 10;

struct Pool {
  std::mutex mu;
  std::unordered_map<std::string_view, uint16_t> ids;  // views of the copies below
  std::vector<std::unique_ptr<char[]>> blocks;
  char* at = nullptr;
  size_t left = 0;
  size_t bytes = 0;

  const char* Copy(std::string_view key) {
    // The rest of the old block is abandoned. A key must fit one block, which KeyCache's 255-byte
    // limit ensures.
    if (key.size() > left) {
      blocks.push_back(std::make_unique<char[]>(kTextBlockBytes));
      at = blocks.back().get();
      left = kTextBlockBytes;
    }
    char* p = at;
    if (!key.empty()) std::memcpy(p, key.data(), key.size());
    at += key.size();
    left -= key.size();
    return p;
  }
};

Pool& ThePool() {
  // Never destroyed: trees still being written at exit name its keys.
  static Pool* pool = new Pool;
  return *pool;
}

}  // namespace

int KeyCache::FindInPool(std::string_view key) {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> lock(pool.mu);
  if (auto it = pool.ids.find(key); it != pool.ids.end()) return it->second;
  if (pool.ids.size() >= kMaxPooledKeys || pool.bytes + key.size() > kMaxPoolBytes) return -1;
  const auto id = static_cast<uint16_t>(pool.ids.size());
  const char* text = pool.Copy(key);
  pool.bytes += key.size();
  const char* end = text + key.size();
  g_pooled_keys[id] = {KeyHead(key), text, static_cast<uint32_t>(key.size()),
                       FindStringSpecial<kStopNonAscii | kStopHtml>(text, end) == end};
  // The map must view the pool's copy, since the caller's bytes may not outlive this call.
  pool.ids.emplace(std::string_view(text, key.size()), id);
  return id;
}

}  // namespace tovrenna::json_internal
