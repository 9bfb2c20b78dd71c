#include "cli/json_writer.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/json_number.h"
#include "cli/json_sink.h"
#include "cli/json_text.h"
#include "cli/large_buffer.h"

namespace tovrenna {
namespace {

using json_internal::kMaxNumberChars;
using json_internal::Load8;
using json_internal::PutPlain;
using json_internal::PutQuoted;
using json_internal::Sink;

enum class Style { kCompact, kIndented, kDefault };

// The first eight bytes of a key as a big-endian number, zero-padded:
// comparing heads orders keys byte-wise as far as the heads reach.
inline uint64_t KeyHead(std::string_view s) {
  uint64_t v = 0;
  if (s.size() >= 8) {
    v = Load8(s.data());
  } else if (!s.empty()) {
    std::memcpy(&v, s.data(), s.size());
  }
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Byte-wise unsigned order of two keys whose heads are equal.
int CompareTails(std::string_view a, std::string_view b) {
  if (a.size() > 8 && b.size() > 8) {
    // memcmp compares as unsigned bytes, the order the output promises.
    int c = std::memcmp(a.data() + 8, b.data() + 8, std::min(a.size(), b.size()) - 8);
    if (c != 0) return c;
  }
  // Equal heads with one key at most eight bytes long: that key is a
  // prefix of the other (the padding matched real zero bytes).
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// An upper estimate of the output size, so that the text is built in one
// allocation instead of being copied at every doubling.
size_t EstimateSize(const JsonValue& root, bool indented) {
  struct Span {
    const JsonValue* items;
    const JsonMember* members;
    size_t left;
    size_t depth;
  };
  std::vector<Span> stack;
  size_t total = 0;
  const JsonValue* v = &root;
  size_t depth = 0;
  for (;;) {
    switch (v->kind()) {
      case JsonKind::kNull:
      case JsonKind::kBool: total += 5; break;
      case JsonKind::kNumber: total += 24; break;
      case JsonKind::kInt:
      case JsonKind::kUint: total += 20; break;
      case JsonKind::kString: total += v->str().size() + 2; break;
      case JsonKind::kArray:
        total += 2 + (indented ? 2 * depth + 1 : 0);
        if (!v->items().empty()) stack.push_back({v->items().data(), nullptr, v->items().size(), depth + 1});
        break;
      case JsonKind::kObject:
        total += 2 + (indented ? 2 * depth + 1 : 0);
        if (!v->members().empty()) stack.push_back({nullptr, v->members().data(), v->members().size(), depth + 1});
        break;
    }
    while (!stack.empty() && stack.back().left == 0) stack.pop_back();
    if (stack.empty()) break;
    Span& s = stack.back();
    --s.left;
    depth = s.depth;
    total += 1 + (indented ? 2 * depth + 1 : 0);
    if (s.members) {
      total += s.members->key().size() + 4;
      v = &(s.members++)->value();
    } else {
      v = s.items++;
    }
  }
  return total + total / 32;
}

// Writes values without recursion, so any depth the reader accepts (and
// more) is safe.
// Items of a shared array go in blocks: the main writer takes blocks from
// the front, a helper thread from the back, until they meet.
constexpr uint32_t kBlockItems = 128;
// Arrays with fewer items are written by one thread.
constexpr size_t kMinSharedItems = 4096;

// Where the helper keeps its text until the main writer passes it on: big
// chunks, so that it costs a few huge pages rather than many small ones.
class TextStore {
 public:
  TextStore() = default;
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;
  ~TextStore() {
    for (char* c : chunks_) std::free(c);
  }
  // Copies `text` in and appends where it now lies to `*pieces`.
  void Add(std::string_view text, std::vector<std::string_view>* pieces) {
    while (!text.empty()) {
      if (left_ == 0 && !NewChunk()) std::abort();  // out of memory, as operator new would end
      size_t n = std::min(left_, text.size());
      std::memcpy(cur_, text.data(), n);
      // Pieces that continue one another in a chunk are one piece.
      if (!pieces->empty() && pieces->back().data() + pieces->back().size() == cur_) {
        pieces->back() = std::string_view(pieces->back().data(), pieces->back().size() + n);
      } else {
        pieces->emplace_back(cur_, n);
      }
      cur_ += n;
      left_ -= n;
      text.remove_prefix(n);
    }
  }

 private:
  static constexpr size_t kChunkBytes = size_t{8} << 20;
  bool NewChunk() {
    auto* c = static_cast<char*>(std::aligned_alloc(size_t{2} << 20, kChunkBytes));
    if (c == nullptr) return false;
    AdviseLargeBuffer(c, kChunkBytes);
    chunks_.push_back(c);
    cur_ = c;
    left_ = kChunkBytes;
    return true;
  }
  std::vector<char*> chunks_;
  char* cur_ = nullptr;
  size_t left_ = 0;
};

// An array whose items two threads write: the main writer in its text, a
// helper into a TextStore, block by block.
struct SharedArray {
  const JsonValue* array = nullptr;
  size_t depth = 0;  // of the array's items
  uint32_t blocks = 0;
  // The next block the main writer takes, and one past the last block the
  // helper has not taken, as (front << 32 | back).
  std::atomic<uint64_t> claims{0};
  std::atomic<bool> cancel{false};
  pthread_t thread{};
  bool running = false;
  // The helper's results, read once it has been joined.
  struct Block {
    uint32_t index;
    std::vector<std::string_view> text;
  };
  std::vector<Block> done;  // in the order taken: highest index first
  Error err;
  TextStore store;

  bool ClaimFront(uint32_t block) {
    uint64_t c = claims.load(std::memory_order_relaxed);
    for (;;) {
      auto front = static_cast<uint32_t>(c >> 32), back = static_cast<uint32_t>(c);
      if (front != block || front >= back) return false;
      if (claims.compare_exchange_weak(c, (uint64_t{front + 1} << 32) | back)) return true;
    }
  }
  // The block the helper takes next, or -1.
  int64_t ClaimBack() {
    uint64_t c = claims.load(std::memory_order_relaxed);
    for (;;) {
      auto front = static_cast<uint32_t>(c >> 32), back = static_cast<uint32_t>(c);
      if (front >= back) return -1;
      if (claims.compare_exchange_weak(c, (uint64_t{front} << 32) | (back - 1))) return back - 1;
    }
  }
  void Join() {
    if (!running) return;
    pthread_join(thread, nullptr);
    running = false;
  }
};

class Writer {
 public:
  Writer(Style style, std::string* out) : style_(style), out_(out) {}
  Writer(Style style, std::string* buffer, json_internal::DrainFn drain, void* ctx)
      : style_(style), out_(buffer, drain, ctx) {}
  /// Text that Write puts after the value's.
  void SetTail(std::string_view tail) { tail_ = tail; }
  /// Lets a helper thread write blocks of items of `shared->array`.
  void Share(SharedArray* shared) { shared_ = shared; }

  Error Write(const JsonValue& root);
  /// The helper's side: writes blocks of the shared array's items, each
  /// with the comma and line feed before it, until none is left.
  void WriteBlocks(SharedArray* shared);

 private:
  struct Frame {
    const JsonValue* container;
    uint32_t next;
    uint32_t count;
    uint32_t order_begin;  // where this object's member order starts in order_
    bool ordered;          // members are written in the order of order_
  };

  struct Keyed {
    uint64_t head;
    uint32_t index;
  };

  // Key order, then position: a strict order even with duplicate keys.
  static bool Less(const Keyed& a, const Keyed& b, std::span<const JsonMember> m) {
    if (a.head != b.head) return a.head < b.head;
    int c = CompareTails(m[a.index].key(), m[b.index].key());
    return c != 0 ? c < 0 : a.index < b.index;
  }
  bool Emit(const JsonValue& v);
  // Writes until every frame opened is closed again.
  bool Drive();
  // At block `block` of the shared array: false once the helper holds it
  // (and all later ones).
  bool ClaimOrHandOver(uint32_t block, bool* ok);
  void Pop();
  void OpenObject(const JsonValue& v);
  void Newline(size_t depth) {
    size_t n = 1 + 2 * depth;
    if (n <= sizeof kIndentRun) {
      // Copying the whole run is a fixed-size copy the compiler inlines;
      // the bytes past n are overwritten by what follows.
      char* o = out_.Room(sizeof kIndentRun);
      std::memcpy(o, kIndentRun, sizeof kIndentRun);
      out_.Commit(o + n);
      return;
    }
    if (indent_.size() < n) indent_.resize(std::max(n, 2 * indent_.size()), ' ');
    out_.Put(indent_.data(), n);
  }
  // The key, quoted, and what follows it before the value.
  void PutKey(const JsonMember& m) {
    std::string_view key = m.key();
    if (style_ == Style::kDefault) {
      out_.Put(key);
      out_.Put(':');
      return;
    }
    size_t tail = style_ == Style::kIndented ? 2 : 1;
    if (!m.is_plain_key()) {
      PutQuoted(key, &out_);
      out_.Put(": ", tail);
      return;
    }
    size_t n = key.size();
    char* o = out_.Room(n + 4);
    *o = '"';
    if (n != 0) std::memcpy(o + 1, key.data(), n);
    std::memcpy(o + n + 1, "\": ", 3);
    out_.Commit(o + n + 2 + tail);
  }

  // A line feed and the indentation of the deepest level most replies have.
  static constexpr char kIndentRun[32] = {'\n', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                          ' ',  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                          ' ',  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

  Style style_;
  std::string_view tail_;
  size_t base_depth_ = 0;  // the depth of the values written at the top
  SharedArray* shared_ = nullptr;
  Sink out_;
  Error err_;
  std::vector<Frame> frames_;
  std::vector<uint32_t> order_;
  std::vector<Keyed> keyed_;  // the object being opened, reused
  std::string indent_ = std::string("\n") + std::string(64, ' ');
};

void Writer::OpenObject(const JsonValue& v) {
  std::span<const JsonMember> m = v.members();
  Frame f{&v, 0, static_cast<uint32_t>(m.size()), 0, false};
  keyed_.clear();
  bool sorted = true;
  for (uint32_t i = 0; i < m.size(); ++i) {
    keyed_.push_back({KeyHead(m[i].key()), i});
    if (i > 0 && sorted) {
      // Strictly ascending: an equal pair is a duplicate to be dropped.
      const Keyed& a = keyed_[i - 1];
      const Keyed& b = keyed_[i];
      sorted = a.head != b.head ? a.head < b.head : CompareTails(m[a.index].key(), m[b.index].key()) < 0;
    }
  }
  if (!sorted) {
    // Sort by key and then position, and keep the last of each run of
    // equal keys: the last duplicate wins.
    std::sort(keyed_.begin(), keyed_.end(), [&m](const Keyed& a, const Keyed& b) { return Less(a, b, m); });
    f.ordered = true;
    f.order_begin = static_cast<uint32_t>(order_.size());
    for (size_t i = 0; i < keyed_.size(); ++i) {
      if (i + 1 < keyed_.size() && keyed_[i].head == keyed_[i + 1].head &&
          m[keyed_[i].index].key() == m[keyed_[i + 1].index].key()) {
        continue;
      }
      order_.push_back(keyed_[i].index);
    }
    f.count = static_cast<uint32_t>(order_.size() - f.order_begin);
  }
  out_.Put(style_ == Style::kDefault ? std::string_view("map[") : std::string_view("{"));
  frames_.push_back(f);
}

bool Writer::Emit(const JsonValue& v) {
  switch (v.kind()) {
    case JsonKind::kNull: out_.Put(style_ == Style::kDefault ? "<nil>" : "null"); return true;
    case JsonKind::kBool: out_.Put(v.boolean() ? "true" : "false"); return true;
    case JsonKind::kNumber: {
      double d = v.number();
      char* p = out_.Room(kMaxNumberChars);
      if (style_ == Style::kDefault) {
        out_.Commit(json_internal::WriteDefaultNumber(d, p));
        return true;
      }
      if (!std::isfinite(d)) {
        err_ = Error::Msg(std::isnan(d) ? "unsupported value: NaN"
                                        : (d > 0 ? "unsupported value: +Inf" : "unsupported value: -Inf"));
        return false;
      }
      out_.Commit(json_internal::WriteJsonNumber(d, p));
      return true;
    }
    case JsonKind::kInt: {
      char* p = out_.Room(24);
      out_.Commit(std::to_chars(p, p + 24, v.int_value()).ptr);
      return true;
    }
    case JsonKind::kUint: {
      char* p = out_.Room(24);
      out_.Commit(std::to_chars(p, p + 24, v.uint_value()).ptr);
      return true;
    }
    case JsonKind::kString:
      if (style_ == Style::kDefault) {
        out_.Put(v.str());
      } else if (v.is_plain()) {
        PutPlain(v.str(), &out_);
      } else {
        PutQuoted(v.str(), &out_);
      }
      return true;
    case JsonKind::kArray:
      if (v.items().empty()) {
        out_.Put("[]", 2);
      } else {
        out_.Put('[');
        frames_.push_back({&v, 0, static_cast<uint32_t>(v.items().size()), 0, false});
      }
      return true;
    case JsonKind::kObject:
      if (v.members().empty()) {
        out_.Put(style_ == Style::kDefault ? std::string_view("map[]") : std::string_view("{}"));
      } else {
        OpenObject(v);
      }
      return true;
  }
  return true;
}

void Writer::Pop() {
  if (frames_.back().ordered) order_.resize(frames_.back().order_begin);
  frames_.pop_back();
}

Error Writer::Write(const JsonValue& root) {
  bool ok = Emit(root) && Drive();
  if (!ok) {
    out_.Abandon();
    return err_;
  }
  out_.Put(tail_);
  out_.Finish();
  return Error();
}

bool Writer::Drive() {
  bool ok = true;
  while (ok && !frames_.empty()) {
    Frame& f = frames_.back();
    bool object = f.container->is_object();
    if (f.next == f.count) {
      if (style_ == Style::kIndented) Newline(base_depth_ + frames_.size() - 1);
      out_.Put(object && style_ != Style::kDefault ? '}' : ']');
      Pop();
      continue;
    }
    if (shared_ != nullptr && f.container == shared_->array && f.next % kBlockItems == 0 && f.next > 0) {
      bool ok_so_far = true;
      if (!ClaimOrHandOver(f.next / kBlockItems, &ok_so_far)) {
        if (!ok_so_far) return false;
        f.next = f.count;  // the helper wrote the rest
        continue;
      }
    }
    uint32_t i = f.next++;
    if (i > 0) out_.Put(style_ == Style::kDefault ? ' ' : ',');
    if (style_ == Style::kIndented) Newline(base_depth_ + frames_.size());
    const JsonValue* child;
    if (object) {
      const JsonMember& m = f.container->members()[f.ordered ? order_[f.order_begin + i] : i];
      PutKey(m);
      child = &m.value();
    } else {
      child = &f.container->items()[i];
    }
    ok = Emit(*child);  // may push a frame: f is not used after this
  }
  return ok;
}

bool Writer::ClaimOrHandOver(uint32_t block, bool* ok) {
  if (shared_->ClaimFront(block)) return true;
  // The helper holds this block and all after it: its text follows ours.
  shared_->Join();
  if (!shared_->err.ok()) {
    err_ = shared_->err;
    *ok = false;
    return false;
  }
  out_.Flush();
  for (auto b = shared_->done.rbegin(); b != shared_->done.rend(); ++b) {
    for (std::string_view piece : b->text) out_.Pass(piece);
  }
  shared_ = nullptr;
  return false;
}

void Writer::WriteBlocks(SharedArray* shared) {
  base_depth_ = shared->depth;
  std::span<const JsonValue> items = shared->array->items();
  while (!shared->cancel.load(std::memory_order_relaxed)) {
    int64_t block = shared->ClaimBack();
    if (block < 0) break;
    shared->done.push_back({static_cast<uint32_t>(block), {}});
    size_t end = std::min(items.size(), static_cast<size_t>(block + 1) * kBlockItems);
    for (size_t i = static_cast<size_t>(block) * kBlockItems; i < end; ++i) {
      out_.Put(',');
      Newline(base_depth_);
      if (!Emit(items[i]) || !Drive()) {
        shared->err = err_;
        return;
      }
    }
    out_.Flush();
  }
}

// The helper's drain: into the store, as the text of the block in hand.
void KeepText(void* ctx, std::string_view text) {
  auto* shared = static_cast<SharedArray*>(ctx);
  shared->store.Add(text, &shared->done.back().text);
}

void* HelperThread(void* ctx) {
  auto* shared = static_cast<SharedArray*>(ctx);
  std::string buffer;
  Writer w(Style::kIndented, &buffer, KeepText, shared);
  w.WriteBlocks(shared);
  return nullptr;
}

// The array worth sharing in `root`: following the container with the most
// elements a few levels down, an array with enough items. Sets *depth to
// the depth of its items.
const JsonValue* FindSharedArray(const JsonValue& root, size_t* depth) {
  const JsonValue* v = &root;
  for (size_t d = 0; d < 4; ++d) {
    if (v->is_array() && v->items().size() >= kMinSharedItems) {
      *depth = d + 1;
      return v;
    }
    const JsonValue* next = nullptr;
    size_t most = 0;
    auto consider = [&](const JsonValue& c) {
      size_t n = c.is_array() ? c.items().size() : (c.is_object() ? c.members().size() : 0);
      if (n > most) {
        most = n;
        next = &c;
      }
    };
    if (v->is_array()) {
      for (const JsonValue& c : v->items()) consider(c);
    } else if (v->is_object()) {
      for (const JsonMember& m : v->members()) consider(m.value());
    }
    if (next == nullptr) return nullptr;
    v = next;
  }
  return nullptr;
}

Error WriteWithEstimate(Style style, const JsonValue& v, std::string* out) {
  size_t mark = out->size();
  out->reserve(mark + EstimateSize(v, style == Style::kIndented));
  AdviseLargeBuffer(out->data() + mark, out->capacity() - mark);
  return Writer(style, out).Write(v);
}

}  // namespace

Error WriteJson(const JsonValue& v, std::string* out) { return WriteWithEstimate(Style::kCompact, v, out); }

Error WriteJsonIndented(const JsonValue& v, std::string* out) {
  return WriteWithEstimate(Style::kIndented, v, out);
}

Error WriteJsonIndentedDraining(const JsonValue& v, std::string_view tail, JsonDrainFn drain, void* ctx) {
  return json_internal::WriteIndentedShared(v, tail, drain, ctx, false);
}

namespace json_internal {

Error WriteIndentedShared(const JsonValue& v, std::string_view tail, JsonDrainFn drain, void* ctx,
                          bool helper_first) {
  std::string buffer;
  Writer w(Style::kIndented, &buffer, drain, ctx);
  w.SetTail(tail);
  // A large array is written by two threads, one from each end.
  SharedArray shared;
  shared.array = FindSharedArray(v, &shared.depth);
  if (shared.array != nullptr) {
    shared.blocks = static_cast<uint32_t>((shared.array->items().size() + kBlockItems - 1) / kBlockItems);
    shared.claims.store((uint64_t{1} << 32) | shared.blocks);  // block 0 is the main writer's
    shared.running = pthread_create(&shared.thread, nullptr, HelperThread, &shared) == 0;
    if (shared.running) w.Share(&shared);
    if (helper_first) shared.Join();
  }
  Error e = w.Write(v);
  shared.cancel.store(true, std::memory_order_relaxed);
  shared.Join();
  return e;
}

}  // namespace json_internal

void AppendDefaultText(const JsonValue* v, std::string* out) {
  if (v == nullptr) {
    out->append("<nil>");
    return;
  }
  (void)Writer(Style::kDefault, out).Write(*v);  // the default form cannot fail
}

}  // namespace tovrenna
