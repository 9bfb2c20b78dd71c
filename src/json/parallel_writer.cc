// The main writer writes the text up to the array's items, puts the blocks
// in order into its text (copied while they fit in its chunk, otherwise
// handed over as they are) and writes the rest. Whenever the next block is
// not written yet, it writes one itself meanwhile.
#include "json/parallel_writer.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "json/tuning.h"
#include "json/helper_thread.h"
#include "json/processors.h"

namespace tovrenna::json_internal {
namespace {

// The blocks of one array and the pool of buffers they are written into.
struct Blocks {
  Blocks(const JsonValue& array, size_t items_depth, size_t writers)
      : items(array.items()),
        count(items.size()),
        depth(items_depth),
        blocks((count + kParallelWriteBlockItems - 1) / kParallelWriteBlockItems),
        state(blocks, 0),
        text(blocks, nullptr),
        errors(blocks),
        pool(writers * kParallelWriteBuffersPerWriter) {
    for (auto& b : pool) {
      b = std::make_unique<std::string>();
      free.push_back(b.get());
    }
  }

  // A helper's writer: writes blocks while there are any, waiting for a
  // buffer where every one holds a block not yet put into the text.
  void HelperLoop();

  // Takes the next block and a buffer for it, or returns false.
  bool Take(size_t* block, std::string** buf) {
    if (stop || next >= blocks || free.empty()) return false;
    *block = next++;
    *buf = free.back();
    free.pop_back();
    return true;
  }

  // Takes the next block and writes it with `w`, outside the lock, and
  // records it. Returns false when there was none to take.
  bool WriteNext(Writer* w, std::unique_lock<std::mutex>* lock) {
    size_t block = 0;
    std::string* buf = nullptr;
    if (!Take(&block, &buf)) return false;
    lock->unlock();
    size_t first = block * kParallelWriteBlockItems;
    Error e = w->WriteItems(items, first, std::min(kParallelWriteBlockItems, count - first), depth, buf);
    lock->lock();
    text[block] = buf;
    state[block] = e.ok() ? 1 : -1;
    if (!e.ok()) {
      errors[block] = std::move(e);
      stop = true;  // the text ends at the first failed block anyway
    }
    cv.notify_all();
    return true;
  }

  const JsonItems items;
  const size_t count;
  const size_t depth;
  const size_t blocks;

  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu:
  size_t next = 0;            // the next block to be taken
  bool stop = false;          // no more blocks are to be taken
  bool helper_idle = false;   // a helper waits for a buffer or has ended (kHelperFirst has one)
  std::vector<int8_t> state;  // per block: 0 not written yet, 1 written, -1 failed
  std::vector<std::string*> text;
  std::vector<Error> errors;
  std::vector<std::string*> free;
  std::vector<std::unique_ptr<std::string>> pool;
};

// Helper threads for the array: one per processor this process may run on
// beyond the caller's, up to kMaxParallelWriteHelpers, and at least one.
size_t HelperThreads() {
  return std::clamp<size_t>(UsableProcessors() - 1, 1, kMaxParallelWriteHelpers);
}

void Blocks::HelperLoop() {
  Writer w(Style::kIndented);
  std::unique_lock<std::mutex> lock(mu);
  while (!stop && next < blocks) {
    if (WriteNext(&w, &lock)) continue;
    helper_idle = true;
    cv.notify_all();
    cv.wait(lock);
    helper_idle = false;
  }
  helper_idle = true;
  cv.notify_all();
}

// The main writer's side, right after the array's '[': puts every block into
// its text in order.
Error PutBlocks(Blocks* b, Writer* main, bool inline_helper) {
  Writer own(Style::kIndented);
  Writer helper(Style::kIndented);
  std::unique_lock<std::mutex> lock(b->mu);
  size_t turn = 0;
  for (size_t out = 0; out < b->blocks;) {
    // Without a thread, the helper writes a block every other turn.
    if (inline_helper && turn++ % 2 == 0) b->WriteNext(&helper, &lock);
    if (b->state[out] < 0) return b->errors[out];
    if (b->state[out] > 0) {
      std::string* buf = b->text[out];
      lock.unlock();
      main->PutText(*buf);
      lock.lock();
      b->free.push_back(buf);
      b->cv.notify_all();
      ++out;
      continue;
    }
    // The next block to put is not written yet: write one meanwhile, or wait
    // for a helper to finish it.
    if (!b->WriteNext(&own, &lock)) b->cv.wait(lock);
  }
  return Error();
}

}  // namespace

JsonLookup FindParallelArray(const JsonValue& root, size_t* depth) {
  JsonValue v = root;
  for (size_t d = 0; d < 4; ++d) {
    if (v.is_array() && v.items().size() >= kParallelWriteMinItems) {
      *depth = d + 1;
      return JsonLookup(v);
    }
    JsonLookup next;
    size_t most = 0;
    auto consider = [&](const JsonValue& c) {
      size_t n = c.is_array() ? c.items().size() : (c.is_object() ? c.members().size() : 0);
      if (n > most) {
        most = n;
        next = JsonLookup(c);
      }
    };
    if (v.is_array()) {
      for (const JsonValue& c : v.items()) consider(c);
    } else if (v.is_object()) {
      for (const JsonMember& m : v.members()) consider(m.value());
    }
    if (!next) return {};
    v = *next;
  }
  return {};
}

Error WriteParallel(Writer* main, const JsonValue& root, const JsonValue& array, size_t depth,
                    std::string_view tail, ParallelMode mode, size_t helpers) {
  // kHelperFirst: one helper, so that what it writes first is known.
  const size_t wanted = mode == ParallelMode::kInline ? 0
                        : mode == ParallelMode::kHelperFirst   ? 1
                        : helpers != 0                          ? helpers
                                                                : HelperThreads();
  Blocks b(array, depth, wanted + 1);
  std::vector<HelperThread> threads(wanted);
  size_t started = 0;
  while (started < wanted && threads[started].Start<&Blocks::HelperLoop>(&b)) ++started;
  const bool running = started > 0;
  if (running && mode == ParallelMode::kHelperFirst) {
    std::unique_lock<std::mutex> lock(b.mu);
    b.cv.wait(lock, [&b] { return b.helper_idle; });
  }
  // The helpers write blocks while the main writer writes what comes before.
  Result<bool> at = main->WriteUntil(root, &array);
  Error e = !at.ok() ? at.error() : (at.value() ? PutBlocks(&b, main, !running) : Error());
  if (running) {
    {
      std::lock_guard<std::mutex> lock(b.mu);
      b.stop = true;
    }
    b.cv.notify_all();
    for (HelperThread& t : threads) t.Join();
  }
  if (!e.ok()) return e;
  return main->WriteRest(tail);
}

}  // namespace tovrenna::json_internal
