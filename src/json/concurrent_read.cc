#include "json/concurrent_read.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "json/tuning.h"
#include "base/large_buffer.h"
#include "base/processors.h"
#include "json/stream_reader.h"
#include "json/tail_reader.h"

namespace tovrenna::json_internal {

ConcurrentRead::ConcurrentRead(JsonStreamReader* reader, size_t fill, size_t split_from, size_t tails)
    : reader_(reader), split_from_(split_from), max_tails_(tails), read_from_(fill), published_(fill), seen_(fill) {}

ConcurrentRead* ConcurrentRead::Start(JsonStreamReader* reader, size_t fill, size_t split_from, size_t tails,
                                      size_t tree_room) {
  auto* c = new ConcurrentRead(reader, fill, split_from, tails);
  // Still on the thread that owns the arena: the block is taken before the
  // helper owns it.
  if (tree_room != 0) c->PrefaultTree(tree_room);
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
  size_t seen = read_from_;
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
      if (r.Read(seen, false)) {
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
  const size_t backlog = fill - seen;
  // One tail on this thread, and one on a thread of its own for each
  // processor to spare beyond this one and the helper's, each of at least
  // half the threshold's bytes: the helper reads the first part.
  const size_t spare = UsableProcessors() > 2 ? UsableProcessors() - 2 : 0;
  const size_t most = max_tails_ != 0 ? max_tails_ : std::min(spare + 1, kMaxTails);
  const size_t parts = std::min(most, backlog / std::max<size_t>(split_from_ / 2, 1) - 1);
  const char* chunk = reader_->chunk_;
  std::vector<std::unique_ptr<Tail>> tails(std::max<size_t>(parts, 1));
  for (size_t i = tails.size(); i-- > 0;) {
    Tail* next = i + 1 < tails.size() ? tails[i + 1].get() : nullptr;
    tails[i] = std::make_unique<Tail>(chunk, chunk + fill, chunk + seen + backlog / (tails.size() + 1) * (i + 1), next);
  }
  // Each tail meets the next one, which must be read meanwhile: started
  // from the last, a tail whose thread did not start is cut off the chain
  // before the one in front of it reads.
  std::vector<HelperThread> threads(tails.size());
  for (size_t i = tails.size(); i-- > 1;) {
    if (!threads[i].Start<&Tail::Read>(tails[i].get())) tails[i - 1]->Unchain();
  }
  tail_ = tails[0].get();
  const size_t flags = kSplitHelper | (final ? kFinalText : 0);
  published_.store(fill | flags, std::memory_order_release);
  published_.notify_one();
  tails[0]->Read();
  Stop(kStopHelper | flags);
  for (HelperThread& t : threads) t.Join();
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
