// Reading JSON text that arrives in pieces, as a reply body does.
//
// Each piece is read as it comes, so the end of the first value, or the
// byte that makes the text invalid, is known as soon as it has arrived: a
// node that streams endless bytes after a complete reply, or holds the
// connection open, costs the caller nothing, and a large reply is read
// while the rest of it is still on its way.
//
// The outcome is that of reading all bytes at once (ReadJsonValue, or
// ReadReply for a reply): the same value, the same error text with the same
// offsets, the same bytes consumed. Escape-free strings point into the
// received text, which is kept in pieces that never move.
#ifndef TOVRENNA_JSON_STREAM_READER_H_
#define TOVRENNA_JSON_STREAM_READER_H_

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "json/tuning.h"
#include "json/parser.h"
#include "json/value.h"

namespace tovrenna {

namespace json_internal {
class ConcurrentRead;
}  // namespace json_internal

class JsonStreamReader {
 public:
  static constexpr size_t kFirstChunk = size_t{64} << 10;

  enum class Kind {
    kAny,    // any value, as ReadJsonValue
    kReply,  // an object or null, as ReadReply: anything else fails at its first byte
  };

  /// `first_chunk`: the room first set aside for a text of unknown length;
  /// each later piece of memory gets twice as much. Tiny values make every
  /// token cross from piece to piece, which tests use. `tree_prefault_from`:
  /// the announced length from which the tree's memory is populated ahead
  /// (where processors are to spare); tests lower it. `split_from`: the
  /// bytes not yet read by the helper from which a later part of them is
  /// read on this thread, and further parts by a chain of tails; tests
  /// lower it. `tails`: the most tails in that chain; 0, one per processor
  /// to spare up to kMaxTails (tests set it, so that a chain is read on any
  /// machine).
  explicit JsonStreamReader(Kind kind = Kind::kAny, size_t first_chunk = kFirstChunk,
                            size_t tree_prefault_from = kPopulateTreeBytes, size_t split_from = kSplitBacklogBytes,
                            size_t tails = 0);
  JsonStreamReader(const JsonStreamReader&) = delete;
  JsonStreamReader& operator=(const JsonStreamReader&) = delete;
  ~JsonStreamReader();

  /// The text is announced to have `length` bytes (0: not announced): room
  /// for them is set aside at once, up to kMaxBodyReserve, so that it is
  /// received into one piece. A peer may lie; untouched room costs no memory.
  void Expect(size_t length) { announced_ = length; }

  /// Takes and reads the next bytes. True once no later byte can change the
  /// outcome: the first value has ended or failed. What is fed after that
  /// is neither kept nor read. A large text is read on a helper thread,
  /// which may find the end after Feed returned: feeding no bytes then
  /// asks again.
  bool Feed(std::string_view piece);
  bool done() const;

  /// The text's transfer broke off: reads every byte fed so far, as not
  /// the whole text, and tells whether they decide the outcome (done()).
  /// Whether a helper had got that far before the break was told then
  /// plays no part. Finish gives the outcome either way.
  bool ReadAllFed();

  /// The outcome. Unless done, the bytes fed are taken as the whole text
  /// first. On success `*consumed` (when given) is the offset just past the
  /// value's last byte. Call once.
  Result<JsonDocument> Finish(size_t* consumed = nullptr);

 private:
  // The concurrent driver (json/concurrent_read.h) runs the parser on its
  // helper thread.
  friend class json_internal::ConcurrentRead;

  // Runs the parser on the first `fill` bytes of the current chunk;
  // `final`: they are all there is. True once the value has ended or
  // failed (error_ tells which). Runs on whichever thread owns the parser.
  bool Read(size_t fill, bool final);
  // Until the first byte other than a blank has come: notes whether it is
  // there before `end`, and true when a reply fails at it (error_ tells).
  bool FailsAtStart(const char* end);
  // Reads every byte fed, on this thread once a helper has read its part;
  // `final`: they are the whole text.
  void ReadAll(bool final);
  // The value has gone on for kLargeReplyBytes: only now is memory set up
  // for a large reply (huge pages, large tree blocks), so that a short
  // reply under a large announced length costs what a short one does.
  void ShowsLarge();
  // After a read on this thread: a value shown large in room sized from
  // its announced length goes on on a helper thread.
  void MaybeStartHelper();
  // Starts a new piece of memory with room for `more` bytes after the
  // unread bytes of the current one, which move there.
  void NewChunk(size_t more);
  size_t Unread() const { return static_cast<size_t>(chunk_ + fill_ - parser_.position()); }
  // The helper, where one reads: tells it the new fill, or joins it.
  void PublishToHelper();
  void JoinHelper(bool final);

  Kind kind_;
  JsonArena arena_;  // owns the chunks too
  json_internal::Parser parser_;
  char* chunk_ = nullptr;
  size_t fill_ = 0;
  size_t cap_ = 0;
  size_t announced_ = 0;
  size_t received_ = 0;
  size_t next_chunk_;
  size_t tree_prefault_from_;
  size_t split_from_;
  size_t tails_;
  // Bytes to receive before the parser runs again: a cut token other than
  // a string is read again from its start, and a long one only once as many
  // bytes again have come, so that it costs linear time.
  size_t wait_ = 0;
  // A large announced text (kConcurrentReadBytes), once it has shown
  // kLargeReplyBytes of its value, is read on a helper thread while the
  // rest arrives; Feed then only copies and publishes how far the chunk is
  // filled, and the helper owns the parser and the arena until it is
  // joined. Never set in a build without helper threads.
  json_internal::ConcurrentRead* helper_ = nullptr;
  bool started_ = false;  // a byte other than whitespace has come
  bool large_ = false;    // ShowsLarge has run
  bool sized_by_announcement_ = false;  // the current chunk's room is the announced length's
  bool helper_tried_ = false;
  bool done_ = false;
  Error error_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_STREAM_READER_H_
