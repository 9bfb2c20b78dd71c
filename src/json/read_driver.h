// The seam between the stream reader's core and a driver that reads on for
// it elsewhere while bytes go on arriving. Internal to the JSON module.
//
// The core (JsonStreamReader) receives the bytes, reads them on the
// receiving thread and knows nothing of threads. Once a value has shown
// itself large in room sized from its announced length, it asks the
// factory below for a driver. The driver decides everything about threads:
// whether any pays, on how many processors, and whether tails or a
// prefaulter help. While it runs it owns the core's parser and arena; the
// core only copies bytes into the chunk and publishes how far it is filled.
// This header includes no thread header; with helper threads left out of
// the build, the factory never gives a driver (read_driver_none.cc).
#ifndef TOVRENNA_JSON_READ_DRIVER_H_
#define TOVRENNA_JSON_READ_DRIVER_H_

#include <cstddef>
#include <memory>

#include "base/error.h"
#include "json/parser.h"
#include "json/tuning.h"
#include "json/value.h"

namespace tovrenna::json_internal {

/// Runs `parser` over the text set by SetEnd as Parser::Run would, writing
/// into `arena`: a driver's way of reading with help (a chain of tails).
using ParserRunFn = Result<Progress> (*)(void* ctx, Parser* parser, JsonArena* arena);

/// What the core offers a driver, and no more. Its calls are made by the
/// thread that holds the parser and arena at the time.
class ReadCore {
 public:
  /// The chunk the text is read from; it stays put while a driver runs.
  virtual const char* chunk() const = 0;
  /// Reads on up to the chunk's first `fill` bytes; `final`: nothing
  /// follows them. True once the value has ended or failed.
  virtual bool ReadTo(size_t fill, bool final) = 0;
  /// As ReadTo, with `run` in place of the parser's own Run.
  virtual bool ReadWith(size_t fill, bool final, ParserRunFn run, void* ctx) = 0;
  /// After a ReadTo that did not end the value: how many bytes more must
  /// come before a read gets on (a long cut token is read again only once
  /// as many bytes again have come); mostly 0.
  virtual size_t bytes_before_next_look() const = 0;
  /// The arena the value's tree goes into.
  virtual JsonArena* arena() = 0;

 protected:
  ~ReadCore() = default;
};

/// A driver at work on the core's chunk. Destroying it stops it at once,
/// as for a reader dropped before its text ended.
class ReadDriver {
 public:
  virtual ~ReadDriver() = default;
  /// The chunk is filled to `fill` now.
  virtual void Publish(size_t fill) = 0;
  /// The driver has found the value's end or its failure.
  virtual bool done() const = 0;
  /// Reads all that is published up to `fill` (`final`: that is the whole
  /// text), then stops; the core's parser and arena are the core's again.
  /// True when the value has ended or failed.
  virtual bool ReadUpToAndStop(size_t fill, bool final) = 0;
};

/// The settings of the driver that tests lower, so that its paths are
/// taken on small texts and any machine.
struct ReadDriverSettings {
  /// The announced length from which the tree is populated ahead.
  size_t tree_prefault_from = kPopulateTreeBytes;
  /// The backlog from which the rest is read with tails.
  size_t split_from = kSplitBacklogBytes;
  /// The most tails; 0: by the processors to spare.
  size_t tails = 0;
};

/// A driver for the core's chunk, filled to `fill` and read that far on the
/// receiving thread, where the value has gone on for kLargeReplyBytes in
/// `room` bytes sized from its announced length; null when none pays or
/// none can start, and the core reads on by itself.
std::unique_ptr<ReadDriver> StartReadDriver(ReadCore* core, size_t fill, size_t room,
                                            const ReadDriverSettings& settings);

}  // namespace tovrenna::json_internal

#endif  // TOVRENNA_JSON_READ_DRIVER_H_
