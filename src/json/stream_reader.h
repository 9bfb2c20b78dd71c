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
#include <memory>
#include <string_view>

#include "base/error.h"
#include "json/parser.h"
#include "json/read_driver.h"
#include "json/tuning.h"
#include "json/value.h"

namespace tovrenna {

/// The core of the reader: the bytes in pieces of memory and the parser
/// over them, on the receiving thread. A large text is read on by a driver
/// (json/read_driver.h), which sees the core only through ReadCore.
class JsonStreamReader : private json_internal::ReadCore {
 public:
  enum class Kind {
    kAny,           // any value, as ReadJsonValue
    kObjectOrNull,  // as ReadReply: any other value fails at its first byte
  };

  /// `first_chunk`: the room first set aside for a text of unknown length;
  /// each later piece of memory gets twice as much. Tiny values make every
  /// token cross from piece to piece, which tests use. `driver`: the
  /// settings of a driver, should one read on (tests lower them).
  explicit JsonStreamReader(Kind kind = Kind::kAny, size_t first_chunk = kStreamFirstChunkBytes,
                            const json_internal::ReadDriverSettings& driver = {});
  JsonStreamReader(const JsonStreamReader&) = delete;
  JsonStreamReader& operator=(const JsonStreamReader&) = delete;
  ~JsonStreamReader();

  /// The text is announced to have `length` bytes (0: not announced): room
  /// for them is set aside at once, up to kMaxBodyReserve, so that it is
  /// received into one piece. A peer may lie; untouched room costs no memory.
  void Expect(size_t length) { announced_ = length; }

  /// Takes and reads the next bytes. True once no later byte can change the
  /// outcome: the first value has ended or failed. What is fed after that
  /// is neither kept nor read. A large text is read on by a driver, which
  /// may find the end after Feed returned: OnIdle then asks.
  bool Feed(std::string_view piece);
  bool done() const;
  /// No bytes came for a while: true once the outcome is decided, also by
  /// a driver meanwhile.
  bool OnIdle();

  /// The text's transfer broke off: reads every byte fed so far, as not
  /// the whole text, and tells whether they decide the outcome (done()).
  /// Whether a driver had got that far before the break was told then
  /// plays no part. Finish gives the outcome either way.
  bool ReadAllFed();

  /// The outcome. Unless done, the bytes fed are taken as the whole text
  /// first. On success `*consumed` (when given) is the offset just past the
  /// value's last byte. Call once.
  Result<JsonDocument> Finish(size_t* consumed = nullptr);

 private:
  // ReadCore: what a driver may use.
  const char* chunk() const override { return chunk_; }
  bool ReadTo(size_t fill, bool final) override;
  bool ReadWith(size_t fill, bool final, json_internal::ParserRunFn run, void* ctx) override;
  size_t bytes_before_next_look() const override { return bytes_before_look_; }
  JsonArena* arena() override { return &arena_; }

  // The start of ReadTo and ReadWith: sets the parser's end to the chunk's
  // first `fill` bytes, and notes the first byte other than a blank once it
  // has come (kObjectOrNull fails there on any other value). True when the
  // value has failed.
  bool BeginRead(size_t fill, bool final);
  // The end of ReadTo and ReadWith, after the parser's run `r`.
  bool AfterRun(const Result<json_internal::Progress>& r);
  // Reads every byte fed, on this thread once a driver has read its part;
  // `final`: they are the whole text.
  void ReadAll(bool final);
  // The value has gone on for kLargeReplyBytes: only now is memory set up
  // for a large one (huge pages, large tree blocks), so that a short value
  // under a large announced length costs what a short one does.
  void SetUpForLargeValue();
  // After a read on this thread: a value shown large in room sized from
  // its announced length may go on with a driver.
  void MaybeStartDriver();
  // Starts a new piece of memory with room for `more` bytes after the
  // unread bytes of the current one, which move there.
  void NewChunk(size_t more);
  size_t Unread() const { return static_cast<size_t>(chunk_ + fill_ - parser_.position()); }
  // Tells the driver the new fill; takes the parser back when it is done.
  void PublishToDriver();
  void StopDriver(bool final);

  Kind kind_;
  JsonArena arena_;  // owns the chunks too
  json_internal::Parser parser_;
  char* chunk_ = nullptr;
  size_t fill_ = 0;
  size_t cap_ = 0;
  size_t announced_ = 0;
  size_t received_ = 0;
  size_t next_chunk_;
  json_internal::ReadDriverSettings driver_settings_;
  // Bytes to receive before the parser runs again: a cut token other than
  // a string is read again from its start, and a long one only once as many
  // bytes again have come, so that it costs linear time.
  size_t bytes_before_look_ = 0;
  // Set while a driver reads on; Feed then only copies and publishes how
  // far the chunk is filled. Never set in a build without helper threads.
  std::unique_ptr<json_internal::ReadDriver> driver_;
  bool started_ = false;  // a byte other than whitespace has come
  bool large_ = false;    // SetUpForLargeValue has run
  bool sized_by_announcement_ = false;  // the current chunk's room is the announced length's
  bool driver_asked_ = false;
  bool done_ = false;
  Error error_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_JSON_STREAM_READER_H_
