#include "json/stream_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "json/large_buffer.h"
#include "json/reader.h"

namespace tovrenna {

JsonStreamReader::JsonStreamReader(Kind kind, size_t first_chunk, const json_internal::ReadDriverSettings& driver)
    : kind_(kind),
      parser_(nullptr, nullptr, nullptr, &arena_),
      next_chunk_(std::max<size_t>(first_chunk, 1)),
      driver_settings_(driver) {
  driver_settings_.split_from = std::max<size_t>(driver_settings_.split_from, 1);
}

JsonStreamReader::~JsonStreamReader() = default;

bool JsonStreamReader::done() const { return done_ || (driver_ != nullptr && driver_->done()); }

bool JsonStreamReader::OnIdle() {
  if (done()) StopDriver(false);
  return done_;
}

void JsonStreamReader::PublishToDriver() {
  driver_->Publish(fill_);
  if (driver_->done()) StopDriver(false);
}

void JsonStreamReader::StopDriver(bool final) {
  if (driver_ == nullptr) return;
  if (driver_->ReadUpToAndStop(fill_, final)) done_ = true;
  driver_.reset();
}

bool JsonStreamReader::Feed(std::string_view piece) {
  if (done()) StopDriver(false);
  while (!done_ && !piece.empty()) {
    if (fill_ == cap_) {
      if (driver_ != nullptr) {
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
    if (driver_ != nullptr) {
      PublishToDriver();
    } else if (n >= bytes_before_look_) {
      done_ = ReadTo(fill_, false);
      if (!done_) MaybeStartDriver();
    } else {
      bytes_before_look_ -= n;
    }
  }
  return done_;
}

bool JsonStreamReader::BeginRead(size_t fill, bool final) {
  const char* end = chunk_ + fill;
  parser_.SetEnd(end, final);
  if (started_) return false;
  const char* p = SkipJsonWhitespace(parser_.position(), end);
  started_ = p < end;
  if (started_ && kind_ == Kind::kObjectOrNull) {
    if (Error e = json_internal::NotObjectOrNullError(*p); !e.ok()) {
      error_ = std::move(e);
      return true;
    }
  }
  return false;
}

bool JsonStreamReader::ReadTo(size_t fill, bool final) {
  if (BeginRead(fill, final)) return true;
  return AfterRun(parser_.Run());
}

bool JsonStreamReader::ReadWith(size_t fill, bool final, json_internal::ParserRunFn run, void* ctx) {
  if (BeginRead(fill, final)) return true;
  return AfterRun(run(ctx, &parser_, &arena_));
}

bool JsonStreamReader::AfterRun(const Result<json_internal::Progress>& r) {
  if (!r.ok()) {
    error_ = r.error();
    return true;
  }
  if (r.value() == json_internal::Progress::kComplete) return true;
  if (!large_ && parser_.offset() >= kLargeReplyBytes) SetUpForLargeValue();
  if (!started_) {
    // Only blanks so far, which nothing points into: their room is used
    // again, so that endless blanks before the value take no memory. (No
    // driver reads yet: it starts only on a value that has shown itself.)
    parser_.Move(chunk_, chunk_);
    fill_ = 0;
  }
  size_t rescan = parser_.rescan_bytes();
  bytes_before_look_ = rescan < kRescanTokenBytes ? 0 : rescan;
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
    next_chunk_ = std::min(next_chunk_ * 2, kStreamMaxChunkBytes);
  }
  // At least as much room as the carried bytes, so that a long token
  // carried from piece to piece is copied a bounded number of times.
  const size_t size = carry + std::max({room, more, carry});
  char* chunk = arena_.AllocateBlock(size);
  // Room sized from what the peer announced waits for the value to show
  // that it is large (SetUpForLargeValue) before anything is populated.
  if (!announced || large_) AdviseLargeBuffer(chunk, size);
  if (carry > 0) std::memcpy(chunk, parser_.position(), carry);
  parser_.Move(chunk, chunk + carry);
  chunk_ = chunk;
  fill_ = carry;
  cap_ = size;
  sized_by_announcement_ = announced && received_ == 0;
}

void JsonStreamReader::SetUpForLargeValue() {
  // Called by the thread that holds the parser, and so the arena, now.
  large_ = true;
  // Huge pages for the rest of the room; the pages written so far stay small.
  AdviseLargeBuffer(chunk_, cap_);
  // The tree, too, goes on in huge-page blocks, with fewer faults.
  arena_.ExpectLarge();
}

void JsonStreamReader::MaybeStartDriver() {
  // Only in the room sized from an announced length, and only once the
  // value has gone on for kLargeReplyBytes on this thread: a short value
  // under a long announced length ends where it is received, before
  // anything more is read, however long a driver's thread would wait for
  // a processor. Asked once: after that room the rest is short, or the
  // peer lied.
  if (!large_ || driver_asked_ || !sized_by_announcement_) return;
  driver_asked_ = true;
  driver_ = json_internal::StartReadDriver(this, fill_, cap_, driver_settings_);
}

void JsonStreamReader::ReadAll(bool final) {
  StopDriver(final);
  if (!done_ && (final || fill_ > 0)) done_ = ReadTo(fill_, final);
}

bool JsonStreamReader::ReadAllFed() {
  ReadAll(false);
  return done_;
}

Result<JsonDocument> JsonStreamReader::Finish(size_t* consumed) {
  ReadAll(true);
  if (!error_.ok()) return error_;
  if (consumed) *consumed = parser_.offset();
  arena_.ReleaseUnused();
  return JsonDocument(std::vector<char>(), std::move(arena_), parser_.value());
}

}  // namespace tovrenna
