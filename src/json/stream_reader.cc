#include "json/stream_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "json/tuning.h"
#include "base/large_buffer.h"
#include "base/processors.h"
#include "json/concurrent_read.h"  // named only where helper threads are built
#include "json/reader.h"

namespace tovrenna {
namespace {

// Room for a text of unknown length doubles from piece to piece up to this.
constexpr size_t kMaxChunk = size_t{64} << 20;
// A cut token other than a string is read again from its start with every
// piece while it is shorter than this.
constexpr size_t kShortToken = size_t{64} << 10;

}  // namespace

JsonStreamReader::JsonStreamReader(Kind kind, size_t first_chunk, size_t tree_prefault_from, size_t split_from,
                                   size_t tails)
    : kind_(kind),
      parser_(nullptr, nullptr, nullptr, &arena_),
      next_chunk_(std::max<size_t>(first_chunk, 1)),
      tree_prefault_from_(tree_prefault_from),
      split_from_(std::max<size_t>(split_from, 1)),
      tails_(tails) {}

JsonStreamReader::~JsonStreamReader() {
  if constexpr (kThreads) delete helper_;
}

bool JsonStreamReader::done() const {
  if constexpr (kThreads) {
    if (helper_ != nullptr && helper_->done()) return true;
  }
  return done_;
}

void JsonStreamReader::PublishToHelper() {
  if constexpr (kThreads) {
    helper_->Publish(fill_);
    if (helper_->done()) JoinHelper(false);
  }
}

void JsonStreamReader::JoinHelper(bool final) {
  if constexpr (kThreads) {
    if (helper_ == nullptr) return;
    if (helper_->Join(fill_, final)) done_ = true;
    delete helper_;
    helper_ = nullptr;
  }
}

bool JsonStreamReader::Feed(std::string_view piece) {
  if (done()) JoinHelper(false);
  while (!done_ && !piece.empty()) {
    if (fill_ == cap_) {
      if (helper_ != nullptr) {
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
    if (helper_ != nullptr) {
      PublishToHelper();
    } else if (n >= wait_) {
      done_ = Read(fill_, false);
      if (!done_) MaybeStartHelper();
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

bool JsonStreamReader::Read(size_t fill, bool final) {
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
  if (!started_) {
    // Only blanks so far, which nothing points into: their room is used
    // again, so that endless blanks before the value take no memory. (No
    // helper reads yet: it starts only on a value that has shown itself.)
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
  sized_by_announcement_ = announced && received_ == 0;
}

void JsonStreamReader::ShowsLarge() {
  // Called by the thread that owns the parser, and so the arena, now.
  large_ = true;
  // Huge pages for the rest of the room; the pages written so far stay small.
  AdviseLargeBuffer(chunk_, cap_);
  // The tree, too, goes on in huge-page blocks (500 fewer faults).
  arena_.ExpectLarge();
}

void JsonStreamReader::MaybeStartHelper() {
  // Only in the room sized from a large announced length, and only once
  // the value has gone on for kLargeReplyBytes on this thread: a short
  // value under a long announced length ends where it is received, before
  // anything more is read, however long a started thread would wait for a
  // processor. Tried once: after that room the rest is short, or the peer
  // lied.
  if constexpr (kThreads) {
    if (!large_ || helper_tried_ || !sized_by_announcement_ || cap_ < kConcurrentReadBytes) return;
    helper_tried_ = true;
    // The prefaulter only where it has a processor of its own beside the
    // receiving thread and the helper.
    const size_t tree_room = cap_ >= tree_prefault_from_ && UsableProcessors() >= 3 ? cap_ : 0;
    helper_ = json_internal::ConcurrentRead::Start(this, fill_, split_from_, tails_, tree_room);
  }
}

void JsonStreamReader::ReadAll(bool final) {
  JoinHelper(final);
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
