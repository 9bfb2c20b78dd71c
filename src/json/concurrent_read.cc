#include "json/concurrent_read.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "json/large_buffer.h"
#include "json/processors.h"
#include "json/tail_reader.h"
#include "json/tail_thread.h"
#include "json/tuning.h"

namespace tovrenna::json_internal {

std::unique_ptr<ReadDriver> StartReadDriver(ReadCore* core, size_t fill, size_t room,
                                            const ReadDriverSettings& settings) {
  if (room < kConcurrentReadBytes) return nullptr;
  // The prefaulters only where they have a processor beside the receiving
  // thread and the helper.
  const bool spare = UsableProcessors() > kReadingThreads;
  const size_t tree_room = room >= settings.tree_prefault_from && spare ? room : 0;
  return ConcurrentRead::Start(core, fill, settings, tree_room, spare ? room : 0);
}

ConcurrentRead::ConcurrentRead(ReadCore* core, size_t fill, const ReadDriverSettings& settings)
    : core_(core), settings_(settings), read_from_(fill), published_(fill), seen_(fill) {}

std::unique_ptr<ConcurrentRead> ConcurrentRead::Start(ReadCore* core, size_t fill, const ReadDriverSettings& settings,
                                                      size_t tree_room, size_t body_room) {
  std::unique_ptr<ConcurrentRead> c(new ConcurrentRead(core, fill, settings));
  // Still on the thread that holds the arena: the block is taken before
  // the helper holds it.
  if (tree_room != 0) c->PrefaultTree(tree_room);
  if (!c->thread_.Start<&ConcurrentRead::Loop>(c.get())) return nullptr;
  if (body_room != 0) {
    c->body_prefault_.Start(core->chunk(), body_room, kBodyPrefaultAheadBytes);
    c->body_prefault_.Filled(fill);
  }
  return c;
}

ConcurrentRead::~ConcurrentRead() {
  if (thread_.running()) Stop(kStopNow);
}

void ConcurrentRead::Publish(size_t fill) {
  body_prefault_.Filled(fill);
  published_.store(fill, std::memory_order_release);
  events_.fetch_add(1, std::memory_order_release);
  events_.notify_one();
}

void ConcurrentRead::Loop() {
  size_t seen = read_from_;
  for (;;) {
    // The count first: a change after it wakes the wait below at once.
    const uint32_t events = events_.load(std::memory_order_acquire);
    const uint32_t stop = stop_.load(std::memory_order_acquire);
    if ((stop & kStopNow) != 0) return;
    const size_t fill = published_.load(std::memory_order_acquire);
    if ((stop & kMeetTail) != 0) {
      // The rest is read with a chain of tails, the first on the receiving
      // thread.
      auto run = [](void* tail, Parser* parser, JsonArena* arena) {
        return static_cast<Tail*>(tail)->RunParser(parser, arena);
      };
      if (core_->ReadWith(fill, (stop & kTextEnds) != 0, run, tail_)) done_.store(true, std::memory_order_release);
      return;
    }
    const size_t wait = core_->bytes_before_next_look();
    if (fill != seen && fill - seen >= wait) {
      // In steps, so that the tree's prefaulter learns how far the tree
      // has grown, also while a backlog is read after the last byte; a
      // long cut token is read again only once as many bytes again are in.
      seen = std::min(fill, seen + std::max(kHelperStepBytes, wait));
      if (core_->ReadTo(seen, false)) {
        done_.store(true, std::memory_order_release);
        return;
      }
      if (tree_ != nullptr) tree_prefault_.Filled(TreeUsed());
      seen_.store(seen, std::memory_order_relaxed);
      continue;
    }
    // All that has come is read (or waits for more bytes): once asked to
    // stop, the reading goes on on the receiving thread.
    if ((stop & kStopWhenRead) != 0) return;
    events_.wait(events, std::memory_order_acquire);
  }
}

void ConcurrentRead::Ask(uint32_t what) {
  stop_.store(what, std::memory_order_release);
  events_.fetch_add(1, std::memory_order_release);
  events_.notify_one();
}

void ConcurrentRead::Stop(uint32_t how) {
  Ask(how);
  thread_.Join();
  tree_prefault_.Stop();
  body_prefault_.Stop();
}

bool ConcurrentRead::ReadUpToAndStop(size_t fill, bool final) {
  ReadBacklogWithTails(fill, final);
  if (thread_.running()) Stop(kStopWhenRead);
  return done_.load(std::memory_order_relaxed);
}

void ConcurrentRead::ReadBacklogWithTails(size_t fill, bool final) {
  if (done()) return;
  // How far the helper has read, to a step; it reads on meanwhile.
  const size_t seen = seen_.load(std::memory_order_relaxed);
  if (fill < seen || fill - seen < settings_.split_from) return;
  const size_t backlog = fill - seen;
  // One tail on this thread, and one on a thread of its own for each
  // processor to spare beyond this one and the helper's, each of at least
  // half the threshold's bytes: the helper reads the first part.
  const size_t processors = UsableProcessors();
  const size_t spare = processors > kReadingThreads ? processors - kReadingThreads : 0;
  const size_t most = settings_.tails != 0 ? settings_.tails : std::min(spare + 1, kMaxTails);
  const size_t parts = std::max<size_t>(
      std::min(most, backlog / std::max<size_t>(settings_.split_from / 2, 1) - 1), 1);
  const char* chunk = core_->chunk();
  std::vector<const char*> from(parts);
  std::vector<ThreadTailHandOff> hand_offs(parts);
  std::vector<TailHandOff*> hand_off_of(parts);
  for (size_t i = 0; i < parts; ++i) {
    from[i] = chunk + seen + backlog / (parts + 1) * (i + 1);
    hand_off_of[i] = &hand_offs[i];
  }
  std::vector<std::unique_ptr<Tail>> tails = MakeTailChain(chunk, chunk + fill, from, hand_off_of);
  // Each tail meets the next one, which must be read meanwhile: started
  // from the last, a tail whose thread did not start is cut off the chain
  // before the one in front of it reads.
  std::vector<HelperThread> threads(parts);
  for (size_t i = parts; i-- > 1;) {
    if (!threads[i].Start<&Tail::Read>(tails[i].get())) tails[i - 1]->Unchain();
  }
  tail_ = tails[0].get();
  const uint32_t meet = kMeetTail | (final ? kTextEnds : 0);
  published_.store(fill, std::memory_order_release);
  Ask(meet);
  tails[0]->Read();
  Stop(kStopWhenRead | meet);
  for (HelperThread& t : threads) t.Join();
  tail_ = nullptr;
}

void ConcurrentRead::PrefaultTree(size_t room) {
  // One block sized from the text; a larger tree goes on in ordinary
  // blocks, and of a smaller one only what is used is ever populated.
  tree_size_ = RoundUpToHugePages(room / 10 * kTreeBlockTenthsOfText);
  tree_ = core_->arena()->StartBlock(tree_size_);
  tree_prefault_.Start(tree_, tree_size_, kTreePrefaultAheadBytes);
}

size_t ConcurrentRead::TreeUsed() const {
  const char* at = core_->arena()->cursor();
  if (at >= tree_ && at <= tree_ + tree_size_) return static_cast<size_t>(at - tree_);
  return tree_size_;  // the arena has gone past the block
}

}  // namespace tovrenna::json_internal
