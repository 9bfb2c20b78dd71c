// One large array written by two threads: the main writer and a helper
// take blocks of its items in order and write each into a buffer of a small
// pool; the main writer passes the buffers on in order. The text is the
// same as one thread's; only a few blocks' worth of it is held at a time.
#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "json/writer.h"
#include "json/writer_internal.h"

namespace tovrenna::json_internal {
namespace {

constexpr size_t kBlockItems = 128;
// Arrays with fewer items are written by one thread.
constexpr size_t kMinSharedItems = 4096;
// Written blocks waiting to be passed on, at most: how far the helper may
// run ahead of the main writer.
constexpr size_t kPoolBuffers = 6;

}  // namespace

struct SharedArray {
  const JsonValue* items = nullptr;
  size_t count = 0;
  size_t depth = 0;
  size_t blocks = 0;

  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu:
  size_t next = 0;         // the next block to be taken
  bool stop = false;       // no more blocks are to be taken
  bool helper_idle = false;  // the helper waits for a buffer or has ended
  std::vector<int8_t> state;  // per block: 0 not written yet, 1 written, -1 failed
  std::vector<std::string*> text;
  std::vector<Error> errors;
  std::vector<std::string*> free;
  std::unique_ptr<std::string> pool[kPoolBuffers];

  pthread_t thread{};

  // Takes the next block and a buffer for it, or returns false.
  bool Take(size_t* block, std::string** buf) {
    if (stop || next >= blocks || free.empty()) return false;
    *block = next++;
    *buf = free.back();
    free.pop_back();
    return true;
  }
  // Writes `block` into `buf` with `w`, outside the lock, and records it.
  bool WriteBlock(Writer* w, size_t block, std::string* buf, std::unique_lock<std::mutex>* lock) {
    lock->unlock();
    size_t first = block * kBlockItems;
    size_t n = std::min(kBlockItems, count - first);
    bool ok = w->WriteItems(items + first, n, first, buf);
    lock->lock();
    text[block] = buf;
    state[block] = ok ? 1 : -1;
    if (!ok) {
      errors[block] = w->error();
      stop = true;  // the text ends at the first failed block anyway
    }
    cv.notify_all();
    return ok;
  }
};

namespace {

void* HelperThread(void* ctx) {
  auto* s = static_cast<SharedArray*>(ctx);
  std::string unused;
  Writer w(Style::kIndented, &unused);
  w.set_base_depth(s->depth);
  std::unique_lock<std::mutex> lock(s->mu);
  for (;;) {
    size_t block = 0;
    std::string* buf = nullptr;
    if (!s->Take(&block, &buf)) {
      if (s->stop || s->next >= s->blocks) break;
      s->helper_idle = true;
      s->cv.notify_all();
      s->cv.wait(lock);
      s->helper_idle = false;
      continue;
    }
    if (!s->WriteBlock(&w, block, buf, &lock)) break;
  }
  s->helper_idle = true;
  s->cv.notify_all();
  return nullptr;
}

}  // namespace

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

SharedArray* StartSharedArray(const JsonValue* array, size_t depth, bool helper_first) {
  auto* s = new SharedArray;
  s->items = array->items().data();
  s->count = array->items().size();
  s->depth = depth;
  s->blocks = (s->count + kBlockItems - 1) / kBlockItems;
  s->state.assign(s->blocks, 0);
  s->text.assign(s->blocks, nullptr);
  s->errors.resize(s->blocks);
  for (auto& b : s->pool) {
    b = std::make_unique<std::string>();
    s->free.push_back(b.get());
  }
  if (pthread_create(&s->thread, nullptr, HelperThread, s) != 0) {
    delete s;
    return nullptr;
  }
  if (helper_first) {
    std::unique_lock<std::mutex> lock(s->mu);
    s->cv.wait(lock, [s] { return s->helper_idle; });
  }
  return s;
}

void EndSharedArray(SharedArray* s) {
  if (s == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(s->mu);
    s->stop = true;
  }
  s->cv.notify_all();
  pthread_join(s->thread, nullptr);
  delete s;
}

bool WriteSharedItems(SharedArray* s, Writer* main) {
  std::string unused;
  Writer w(Style::kIndented, &unused);
  w.set_base_depth(s->depth);
  main->out_.Flush();  // what comes before the items goes first
  std::unique_lock<std::mutex> lock(s->mu);
  for (size_t out = 0; out < s->blocks;) {
    if (s->state[out] < 0) {
      main->err_ = s->errors[out];
      return false;
    }
    if (s->state[out] > 0) {
      std::string* buf = s->text[out];
      lock.unlock();
      main->out_.Pass(*buf);
      lock.lock();
      s->free.push_back(buf);
      s->cv.notify_all();
      ++out;
      continue;
    }
    // The next block to pass on is not written yet: write one meanwhile, or
    // wait for the helper to finish it.
    size_t block = 0;
    std::string* buf = nullptr;
    if (s->Take(&block, &buf)) {
      s->WriteBlock(&w, block, buf, &lock);
    } else {
      s->cv.wait(lock);
    }
  }
  return true;
}

Error WriteIndentedShared(const JsonValue& v, std::string_view tail, DrainFn drain, void* ctx,
                          bool helper_first) {
  std::string buffer;
  Writer w(Style::kIndented, &buffer, drain, ctx);
  w.SetTail(tail);
  size_t depth = 0;
  SharedArray* shared = nullptr;
  if (const JsonValue* array = FindSharedArray(v, &depth)) {
    shared = StartSharedArray(array, depth, helper_first);
    if (shared != nullptr) w.Share(shared, array);
  }
  Error e = w.Write(v);
  EndSharedArray(shared);
  return e;
}

}  // namespace tovrenna::json_internal
