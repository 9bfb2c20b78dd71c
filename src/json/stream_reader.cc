#include "json/stream_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/fast_paths.h"
#include "base/large_buffer.h"
#include "base/processors.h"
#include "json/reader.h"
#include "json/tail_reader.h"

namespace tovrenna {
namespace {

// Room for a text of unknown length doubles from piece to piece up to this.
constexpr size_t kMaxChunk = size_t{64} << 20;
// A cut token other than a string is read again from its start with every
// piece while it is shorter than this.
constexpr size_t kShortToken = size_t{64} << 10;

}  // namespace

JsonStreamReader::JsonStreamReader(Kind kind, size_t first_chunk, size_t tree_prefault_from, size_t split_from)
    : kind_(kind),
      parser_(nullptr, nullptr, nullptr, &arena_),
      next_chunk_(std::max<size_t>(first_chunk, 1)),
      tree_prefault_from_(tree_prefault_from),
      split_from_(std::max<size_t>(split_from, 1)) {}

JsonStreamReader::~JsonStreamReader() {
  if (helper_running_) StopHelper(kStopHelper | kAbandonHelper);
}

bool JsonStreamReader::Feed(std::string_view piece) {
  if (helper_running_ && helper_done_.load(std::memory_order_acquire)) StopHelper();
  while (!done_ && !piece.empty()) {
    if (fill_ == cap_) {
      if (helper_running_) {
        ReadAll(false);
        if (done_) break;
      }
      NewChunk(piece.size());
    }
    size_t n = std::min(cap_ - fill_, piece.size());
    std::memcpy(chunk_ + fill_, piece.data(), n);
    fill_ += n;
    received_ += n;
    piece.remove_prefix(n);
    if (helper_running_) {
      published_.store(fill_, std::memory_order_release);
      published_.notify_one();
      if (helper_done_.load(std::memory_order_acquire)) StopHelper();
    } else if (n >= wait_) {
      done_ = Read(fill_, false);
    } else {
      wait_ -= n;
    }
  }
  return done_;
}

bool JsonStreamReader::FailsAtStart(const char* end) {
  if (started_) return false;
  const char* p = SkipJsonWhitespace(parser_.position(), end);
  started_ = p < end;
  if (started_ && kind_ == Kind::kReply) {
    if (Error e = json_internal::ReplyStartError(*p); !e.ok()) {
      error_ = std::move(e);
      return true;
    }
  }
  return false;
}

bool JsonStreamReader::Read(size_t fill, bool final, bool on_helper) {
  const char* end = chunk_ + fill;
  parser_.SetEnd(end, final);
  if (FailsAtStart(end)) return true;
  Result<json_internal::Progress> r = parser_.Run();
  if (!r.ok()) {
    error_ = r.error();
    return true;
  }
  if (r.value() == json_internal::Progress::kComplete) return true;
  if (!large_ && parser_.offset() >= kLargeReplyBytes) ShowsLarge();
  if (!started_ && !on_helper) {
    // Only blanks so far, which nothing points into: their room is used
    // again, so that endless blanks before the value take no memory. (The
    // helper leaves the room to the thread that fills it.)
    parser_.Move(chunk_, chunk_);
    fill_ = 0;
  }
  size_t rescan = parser_.rescan_bytes();
  wait_ = rescan < kShortToken ? 0 : rescan;
  return false;
}

void JsonStreamReader::NewChunk(size_t more) {
  const size_t carry = Unread();
  size_t room;
  const bool announced = announced_ > received_;
  if (announced) {
    room = std::min(announced_ - received_, kMaxBodyReserve);
  } else {
    room = next_chunk_;
    next_chunk_ = std::min(next_chunk_ * 2, kMaxChunk);
  }
  // At least as much room as the carried bytes, so that a long token
  // carried from piece to piece is copied a bounded number of times.
  const size_t size = carry + std::max({room, more, carry});
  char* chunk = arena_.AllocateBlock(size);
  // Room sized from what the peer announced waits for the reply to show
  // that it is large (ShowsLarge) before anything is populated for it.
  if (!announced || large_) AdviseLargeBuffer(chunk, size);
  if (carry > 0) std::memcpy(chunk, parser_.position(), carry);
  parser_.Move(chunk, chunk + carry);
  chunk_ = chunk;
  fill_ = carry;
  cap_ = size;
  // Only the first chunk: after it the rest is short, or the peer lied.
  // A thread costs no memory to speak of, so it starts on the announced
  // length alone.
  if (announced && received_ == 0 && room >= kConcurrentReadBytes && kThreads) StartHelper();
}

void JsonStreamReader::ShowsLarge() {
  // Called by the thread that owns the parser, and so the arena, now.
  large_ = true;
  // Huge pages for the rest of the room; the pages written so far stay small.
  AdviseLargeBuffer(chunk_, cap_);
  // The tree, too, goes on in huge-page blocks (500 fewer faults).
  arena_.ExpectLarge();
  // The prefaulter only where it has a processor of its own beside the
  // receiving thread and the helper.
  if (helper_running_ && cap_ >= tree_prefault_from_ && UsableProcessors() >= 3) StartTreePrefault(cap_);
}

void JsonStreamReader::StartTreePrefault(size_t room) {
  // The tree goes into one block sized from the text (a verbose block's
  // tree is 0.56 of its text); a larger one goes on in ordinary blocks,
  // and of a smaller one only what is used is ever populated.
  tree_size_ = RoundUpToHugePages(room / 10 * 6);
  tree_ = arena_.StartBlock(tree_size_);
  tree_prefault_.Start(tree_, tree_size_, kTreePrefaultAheadBytes);
}

size_t JsonStreamReader::TreeUsed() const {
  const char* at = arena_.cursor();
  if (at >= tree_ && at <= tree_ + tree_size_) return static_cast<size_t>(at - tree_);
  return tree_size_;  // the arena has gone past the block
}

void JsonStreamReader::StartHelper() {
  if (!kThreads) return;  // so that a build without threads does not even name them
  published_.store(fill_, std::memory_order_relaxed);
  helper_done_.store(false, std::memory_order_relaxed);
  helper_running_ = pthread_create(&helper_, nullptr, HelperMain, this) == 0;
}

void* JsonStreamReader::HelperMain(void* self) {
  static_cast<JsonStreamReader*>(self)->HelperLoop();
  return nullptr;
}

void JsonStreamReader::HelperLoop() {
  size_t seen = 0;
  for (;;) {
    const size_t published = published_.load(std::memory_order_acquire);
    if ((published & kAbandonHelper) != 0) return;
    const size_t fill = published & ~kFlags;
    if ((published & kSplitHelper) != 0) {
      // The rest is split with a tail read on the receiving thread.
      if (ReadMeetingTail(fill, (published & kFinalText) != 0)) helper_done_.store(true, std::memory_order_release);
      return;
    }
    if (fill != seen && fill - seen >= wait_) {
      // In steps, so that the tree's prefaulter learns how far the tree
      // has grown, also while a backlog is read after the last byte; a
      // long cut token is read again only once as many bytes again are in.
      seen = std::min(fill, seen + std::max(kHelperStepBytes, wait_));
      if (Read(seen, false, true)) {
        helper_done_.store(true, std::memory_order_release);
        return;
      }
      if (tree_ != nullptr) tree_prefault_.Filled(TreeUsed());
      helper_seen_.store(seen, std::memory_order_relaxed);
      continue;
    }
    // All that has come is read (or waits for more bytes): once asked to
    // stop, the reading goes on on the receiving thread.
    if ((published & kStopHelper) != 0) return;
    published_.wait(published, std::memory_order_acquire);
  }
}

void JsonStreamReader::StopHelper(size_t how) {
  if (!kThreads) return;
  published_.store(fill_ | how, std::memory_order_release);
  published_.notify_one();
  pthread_join(helper_, nullptr);
  tree_prefault_.Stop();
  helper_running_ = false;
  if (helper_done_.load(std::memory_order_relaxed)) done_ = true;
}

void JsonStreamReader::SplitBacklog(bool final) {
  if (!kThreads || helper_done_.load(std::memory_order_acquire)) return;
  // How far the helper has read, to a step; it reads on meanwhile.
  const size_t seen = helper_seen_.load(std::memory_order_relaxed);
  if (fill_ < seen || fill_ - seen < split_from_) return;
  json_internal::Tail tail(chunk_, chunk_ + fill_, chunk_ + seen + (fill_ - seen) / 2);
  tail_ = &tail;
  published_.store(fill_ | kSplitHelper | (final ? kFinalText : 0), std::memory_order_release);
  published_.notify_one();
  tail.Read();
  StopHelper(kStopHelper | kSplitHelper | (final ? kFinalText : 0));
  tail_ = nullptr;
}

bool JsonStreamReader::ReadMeetingTail(size_t fill, bool final) {
  parser_.SetEnd(chunk_ + fill, final);
  if (FailsAtStart(chunk_ + fill)) return true;
  Result<json_internal::Progress> r = tail_->RunParser(&parser_, &arena_);
  if (!r.ok()) {
    error_ = r.error();
    return true;
  }
  return r.value() == json_internal::Progress::kComplete;
}

void JsonStreamReader::ReadAll(bool final) {
  if (helper_running_) SplitBacklog(final);
  if (helper_running_) StopHelper();
  if (!done_ && (final || fill_ > 0)) done_ = Read(fill_, final);
}

bool JsonStreamReader::ReadAllFed() {
  ReadAll(false);
  return done_;
}

Result<JsonDocument> JsonStreamReader::Finish(size_t* consumed) {
  ReadAll(true);
  if (!error_.ok()) return error_;
  if (consumed) *consumed = parser_.offset();
  return JsonDocument(std::vector<char>(), std::move(arena_), parser_.value());
}

}  // namespace tovrenna
