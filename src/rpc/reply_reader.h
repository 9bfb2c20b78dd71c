// Reading a reply's body as it arrives, and only as far as the end of its
// first JSON value: the transfer ends at that byte (or at the byte that
// makes the reply invalid), so a node that holds the connection open after
// a complete reply, streams endless bytes, or breaks the connection after
// the value, costs the call nothing.
#ifndef TOVRENNA_RPC_REPLY_READER_H_
#define TOVRENNA_RPC_REPLY_READER_H_

#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "http/client.h"
#include "json/stream_reader.h"
#include "json/value.h"
#include "rpc/redirect.h"

namespace tovrenna {

class ReplyReader final : public BodyConsumer {
 public:
  /// Takes at most HttpLimits::max_body_bytes of body, as set now.
  ReplyReader();

  /// Declines the bodies of 401 and of redirects, which are never read.
  BodyNext OnHead(const HttpHead& head) override;
  /// Reads on; enough once the first value has ended or failed, or at the
  /// size cap.
  BodyNext OnBytes(std::string_view bytes) override;
  /// Enough once a helper thread has found the value's end or failure.
  BodyNext OnIdle() override;

  /// The envelope read from the body of `response`, the response whose body
  /// this reader took. Fails with "decode response (status %d): %w": the
  /// size cap, the body's broken transfer (unless the bytes that came hold
  /// the first value whole), or the reader's error.
  Result<JsonDocument> Finish(const HttpResponse& response);

 private:
  JsonStreamReader reader_{JsonStreamReader::Kind::kObjectOrNull};
  size_t max_bytes_;
  size_t received_ = 0;
  Error too_large_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_RPC_REPLY_READER_H_
