#include "json/value.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace tovrenna {


JsonValue JsonValue::String(std::string_view s) {
  JsonValue v(JsonKind::kString, static_cast<uint32_t>(s.size()), 0);
  v.p_ = s.data();
  return v;
}

JsonValue JsonValue::Array(std::span<const JsonValue> items) {
  JsonValue v(JsonKind::kArray, static_cast<uint32_t>(items.size()), 0);
  v.p_ = items.data();
  return v;
}

JsonValue JsonValue::Object(std::span<const JsonMember> members) {
  JsonValue v(JsonKind::kObject, static_cast<uint32_t>(members.size()), 0);
  v.p_ = members.data();
  return v;
}

JsonLookup JsonValue::Find(std::string_view key) const {
  if (kind_ != JsonKind::kObject) return {};
  JsonMembers m = members();
  // Backwards, so that the last of several equal keys wins.
  for (size_t i = m.size(); i-- > 0;) {
    if (m.key(i) == key) return JsonLookup(m[i].value());
  }
  return {};
}

void JsonArena::FreeBlock::operator()(char* p) const { std::free(p); }

char* JsonArena::NewBlock(size_t size, bool advise) {
  // malloc rather than a zeroing allocation: pages not used yet do not
  // count against resident memory.
  char* p;
  if (size >= kHugePageBytes) {
    // Aligned to a huge page, so that huge-page advice (here for whole huge
    // pages, by the caller for others) covers the block from its start.
    // Only the pages written count, whatever the rounding.
    p = static_cast<char*>(std::aligned_alloc(kHugePageBytes, RoundUpToHugePages(size)));
#ifdef MADV_HUGEPAGE  // Linux only; elsewhere the blocks stay on normal pages
    // Whole huge pages: a large tree is written into fresh memory, and on
    // huge pages that takes a few page faults instead of thousands.
    if (p != nullptr && advise && size % kHugePageBytes == 0) madvise(p, size, MADV_HUGEPAGE);
#endif
  } else {
    p = static_cast<char*>(std::malloc(size));
  }
  if (p == nullptr) {
    // Out of memory: end as a failed operator new does, through the
    // program's new-handler (which reports it and exits) when there is one.
    if (std::new_handler handler = std::get_new_handler()) handler();
    std::abort();
  }
  blocks_.emplace_back(p);
  return p;
}

void* JsonArena::Allocate(size_t bytes) {
  size_t need = (bytes + 7) & ~size_t{7};
  if (need == 0) need = 8;
  if (need <= left_) {
    char* p = cur_;
    cur_ += need;
    left_ -= need;
    return p;
  }
  // A large request gets its own block so the current one keeps serving
  // small requests and nothing of it is wasted.
  if (need > next_block_ / 4) return NewBlock(need);
  size_t size = next_block_;
  next_block_ = std::min(next_block_ * 2, kMaxBlock);
  char* p = NewBlock(size);
  cur_ = p + need;
  left_ = size - need;
  return p;
}

void JsonArena::ReleaseUnused() {
#ifdef MADV_DONTNEED
  constexpr uintptr_t kPage = 4096;
  const auto at = reinterpret_cast<uintptr_t>(cur_);
  const uintptr_t from = (at + kPage - 1) & ~(kPage - 1);
  const uintptr_t to = (at + left_) & ~(kPage - 1);
  // A few pages are not worth the call (a short reply's first block).
  if (cur_ != nullptr && to >= from + 16 * kPage) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#endif
  left_ = 0;
}

void JsonArena::Absorb(JsonArena&& other) {
  for (auto& block : other.blocks_) blocks_.push_back(std::move(block));
  other.blocks_.clear();
  other.cur_ = nullptr;
  other.left_ = 0;
}

std::string_view JsonArena::CopyString(std::string_view s) {
  if (s.empty()) return {};
  char* p = static_cast<char*>(Allocate(s.size()));
  std::memcpy(p, s.data(), s.size());
  return {p, s.size()};
}

JsonValue JsonArena::MakeArray(std::span<const JsonValue> items) {
  if (items.empty()) return JsonValue::EmptyArray();
  auto* p = static_cast<JsonValue*>(Allocate(items.size_bytes()));
  std::memcpy(static_cast<void*>(p), items.data(), items.size_bytes());
  return JsonValue::Array({p, items.size()});
}

JsonValue JsonArena::MakeObject(std::span<const JsonMember> members) {
  if (members.empty()) return JsonValue::EmptyObject();
  auto* p = static_cast<JsonMember*>(Allocate(members.size_bytes()));
  std::memcpy(static_cast<void*>(p), members.data(), members.size_bytes());
  return JsonValue::Object({p, members.size()});
}

std::string_view JsonMember::LongKey() const {
  const auto* r = reinterpret_cast<const JsonLongKey*>(key_);
  return {r->data, static_cast<size_t>(r->size)};
}

JsonMember JsonArena::MakeMember(std::string_view key, JsonValue value) {
  if (key.size() < kJsonMaxInlineKey) return JsonMember(key, value);
  auto* r = static_cast<JsonLongKey*>(Allocate(sizeof(JsonLongKey)));
  r->data = key.data();
  r->size = key.size();
  return JsonMember(r, value);
}

}  // namespace tovrenna
