#include "json/concurrent_read.h"

#include <algorithm>

#include "json/tuning.h"
#include "base/large_buffer.h"
#include "json/stream_reader.h"
#include "json/tail_reader.h"

namespace tovrenna::json_internal {

ConcurrentRead::ConcurrentRead(JsonStreamReader* reader, size_t fill, size_t split_from)
    : reader_(reader), split_from_(split_from), published_(fill) {}

ConcurrentRead* ConcurrentRead::Start(JsonStreamReader* reader, size_t fill, size_t split_from) {
  auto* c = new ConcurrentRead(reader, fill, split_from);
  if (c->thread_.Start<&ConcurrentRead::Loop>(c)) return c;
  delete c;
  return nullptr;
}

ConcurrentRead::~ConcurrentRead() {
  if (thread_.running()) Stop(kStopHelper | kAbandonHelper);
}

void ConcurrentRead::Publish(size_t fill) {
  published_.store(fill, std::memory_order_release);
  published_.notify_one();
}

void ConcurrentRead::Loop() {
  JsonStreamReader& r = *reader_;
  size_t seen = 0;
  for (;;) {
    const size_t published = published_.load(std::memory_order_acquire);
    if ((published & kAbandonHelper) != 0) return;
    const size_t fill = published & ~kFlags;
    if ((published & kSplitHelper) != 0) {
      // The rest is split with a tail read on the receiving thread.
      if (ReadMeetingTail(fill, (published & kFinalText) != 0)) done_.store(true, std::memory_order_release);
      return;
    }
    if (fill != seen && fill - seen >= r.wait_) {
      // In steps, so that the tree's prefaulter learns how far the tree
      // has grown, also while a backlog is read after the last byte; a
      // long cut token is read again only once as many bytes again are in.
      seen = std::min(fill, seen + std::max(kHelperStepBytes, r.wait_));
      if (r.Read(seen, false, this)) {
        done_.store(true, std::memory_order_release);
        return;
      }
      if (tree_ != nullptr) tree_prefault_.Filled(TreeUsed());
      seen_.store(seen, std::memory_order_relaxed);
      continue;
    }
    // All that has come is read (or waits for more bytes): once asked to
    // stop, the reading goes on on the receiving thread.
    if ((published & kStopHelper) != 0) return;
    published_.wait(published, std::memory_order_acquire);
  }
}

void ConcurrentRead::Stop(size_t how) {
  published_.store((published_.load(std::memory_order_relaxed) & ~kFlags) | how, std::memory_order_release);
  published_.notify_one();
  thread_.Join();
  tree_prefault_.Stop();
}

bool ConcurrentRead::Join(size_t fill, bool final) {
  SplitBacklog(fill, final);
  if (thread_.running()) Stop(kStopHelper);
  return done_.load(std::memory_order_relaxed);
}

void ConcurrentRead::SplitBacklog(size_t fill, bool final) {
  if (done()) return;
  // How far the helper has read, to a step; it reads on meanwhile.
  const size_t seen = seen_.load(std::memory_order_relaxed);
  if (fill < seen || fill - seen < split_from_) return;
  const char* chunk = reader_->chunk_;
  Tail tail(chunk, chunk + fill, chunk + seen + (fill - seen) / 2);
  tail_ = &tail;
  const size_t flags = kSplitHelper | (final ? kFinalText : 0);
  published_.store(fill | flags, std::memory_order_release);
  published_.notify_one();
  tail.Read();
  Stop(kStopHelper | flags);
  tail_ = nullptr;
}

bool ConcurrentRead::ReadMeetingTail(size_t fill, bool final) {
  JsonStreamReader& r = *reader_;
  r.parser_.SetEnd(r.chunk_ + fill, final);
  if (r.FailsAtStart(r.chunk_ + fill)) return true;
  Result<Progress> p = tail_->RunParser(&r.parser_, &r.arena_);
  if (!p.ok()) {
    r.error_ = p.error();
    return true;
  }
  return p.value() == Progress::kComplete;
}

void ConcurrentRead::PrefaultTree(size_t room) {
  // One block sized from the text (a verbose block's tree is 0.56 of its
  // text); a larger tree goes on in ordinary blocks, and of a smaller one
  // only what is used is ever populated.
  tree_size_ = RoundUpToHugePages(room / 10 * 6);
  tree_ = reader_->arena_.StartBlock(tree_size_);
  tree_prefault_.Start(tree_, tree_size_, kTreePrefaultAheadBytes);
}

size_t ConcurrentRead::TreeUsed() const {
  const char* at = reader_->arena_.cursor();
  if (at >= tree_ && at <= tree_ + tree_size_) return static_cast<size_t>(at - tree_);
  return tree_size_;  // the arena has gone past the block
}

}  // namespace tovrenna::json_internal
