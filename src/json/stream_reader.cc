#include "json/stream_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/fast_paths.h"

namespace tovrenna {
namespace {

// The first piece of memory of a text whose length is not announced; each
// later one is twice the last, up to kMaxChunk.
constexpr size_t kFirstChunk = size_t{64} << 10;
constexpr size_t kMaxChunk = size_t{64} << 20;
// A cut token other than a string is read again from its start with every
// piece while it is shorter than this.
constexpr size_t kShortToken = size_t{64} << 10;
constexpr size_t kHugePage = size_t{2} << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

JsonStreamReader::JsonStreamReader(Kind kind)
    : kind_(kind), parser_(nullptr, nullptr, nullptr, &arena_), next_chunk_(kFirstChunk) {}

bool JsonStreamReader::Feed(std::string_view piece) {
  while (!done_ && !piece.empty()) {
    if (fill_ == cap_) NewChunk(piece.size());
    size_t n = std::min(cap_ - fill_, piece.size());
    std::memcpy(chunk_ + fill_, piece.data(), n);
    fill_ += n;
    received_ += n;
    prefault_.Filled(fill_);
    piece.remove_prefix(n);
    if (n >= wait_) {
      Read(false);
    } else {
      wait_ -= n;
    }
  }
  return done_;
}

void JsonStreamReader::Read(bool final) {
  parser_.SetEnd(chunk_ + fill_, final);
  if (!started_) {
    const char* p = parser_.position();
    const char* end = chunk_ + fill_;
    while (p < end && IsBlank(*p)) ++p;
    started_ = p < end;
    if (started_ && kind_ == Kind::kReply) {
      if (Error e = json_internal::ReplyStartError(*p); !e.ok()) {
        error_ = std::move(e);
        done_ = true;
        return;
      }
    }
  }
  Result<json_internal::Progress> r = parser_.Run();
  if (!r.ok()) {
    error_ = r.error();
    done_ = true;
    prefault_.Stop();
    return;
  }
  if (r.value() == json_internal::Progress::kComplete) {
    done_ = true;
    prefault_.Stop();
    return;
  }
  if (!started_) {
    // Only blanks so far, which nothing points into: their room is used
    // again, so that endless blanks before the value take no memory.
    parser_.Move(chunk_, chunk_);
    fill_ = 0;
  }
  size_t rescan = parser_.rescan_bytes();
  wait_ = rescan < kShortToken ? 0 : rescan;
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
  size_t size = carry + std::max({room, more, carry});
  if (size >= kLargeBufferBytes) size = (size + kHugePage - 1) & ~(kHugePage - 1);
  char* chunk = arena_.AllocateBlock(size);
  if (carry > 0) std::memcpy(chunk, parser_.position(), carry);
  parser_.Move(chunk, chunk + carry);
  prefault_.Stop();
  if (announced) prefault_.Start(chunk, size);
  chunk_ = chunk;
  fill_ = carry;
  cap_ = size;
}

Result<JsonDocument> JsonStreamReader::Finish(size_t* consumed) {
  if (!done_) Read(true);
  prefault_.Stop();
  if (!error_.ok()) return error_;
  if (consumed) *consumed = parser_.offset();
  return JsonDocument(std::vector<char>(), std::move(arena_), parser_.value());
}

}  // namespace tovrenna
