// Reading a reply's body as it arrives: into a BodyBuffer, and only as far
// as the end of its first JSON value. A node that holds the connection open
// after a complete reply, streams endless bytes, or breaks the connection
// after the value, costs the call nothing.
#ifndef TOVRENNA_RPC_REPLY_READER_H_
#define TOVRENNA_RPC_REPLY_READER_H_

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "http/body_buffer.h"
#include "http/client.h"
#include "json/reader.h"
#include "json/value.h"
#include "rpc/redirect.h"

namespace tovrenna {

class ReplyReader final : public BodyConsumer {
 public:
  ReplyReader() = default;

  /// Declines the bodies of 401 and of redirects, which are never read.
  BodyNext OnHead(const HttpHead& head) override;
  /// Appends; at the size cap, enough if the first value is over, a failure
  /// otherwise.
  BodyNext OnBytes(std::string_view bytes) override;
  /// Enough once the first value is over.
  BodyNext OnPause() override;

  /// The envelope read from the body of `response`, the response whose body
  /// this reader took. Fails with "decode response (status %d): %w": the
  /// size cap, the body's broken transfer (unless its first value had
  /// ended), or the reader's error.
  Result<JsonDocument> Finish(const HttpResponse& response);

 private:
  // The end scanner looks only at what came since it last looked, and only
  // when asked: a body that flows to its end never needs it.
  bool FirstValueEnded();

  BodyBuffer body_;
  JsonEndScanner scanner_;
  size_t scanned_ = 0;  // body bytes the scanner has seen
  Error too_large_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_RPC_REPLY_READER_H_
