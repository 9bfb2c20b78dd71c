#include "rpc/reply_reader.h"

#include <cstdio>
#include <string>

namespace tovrenna {
namespace {

Error DecodeError(long status, const Error& cause) {
  char context[48];
  std::snprintf(context, sizeof context, "decode response (status %ld)", status);
  return Error::Wrap(context, cause);
}

}  // namespace

BodyNext ReplyReader::OnHead(const HttpHead& head) {
  if (head.status == 401 || Redirects(head.status, head.location)) return BodyNext::kEnough;
  body_.Expect(head.content_length);
  return BodyNext::kMore;
}

BodyNext ReplyReader::OnBytes(std::string_view bytes) {
  if (body_.Append(bytes)) return BodyNext::kMore;
  // The body never passes its cap, so that a node streaming endless bytes
  // cannot exhaust our memory; what came may hold the whole value already.
  if (!FirstValueEnded()) {
    too_large_ = Error::Msg("reply body exceeds " + std::to_string(body_.max_bytes()) +
                            " bytes before its first value ends");
  }
  return BodyNext::kEnough;
}

BodyNext ReplyReader::OnPause() {
  // The first value is complete (or can no longer be valid): a node that
  // keeps the connection open afterwards must not hold us up.
  return FirstValueEnded() ? BodyNext::kEnough : BodyNext::kMore;
}

bool ReplyReader::FirstValueEnded() {
  std::string_view all = body_.view();
  if (scanned_ < all.size()) {
    scanner_.Feed(all.substr(scanned_));
    scanned_ = all.size();
  }
  return scanner_.done();
}

Result<JsonDocument> ReplyReader::Finish(const HttpResponse& response) {
  if (!too_large_.ok()) return DecodeError(response.status, too_large_);
  // A connection that breaks (or a stream that is reset) after the first
  // value is whole took nothing the reader needs.
  if (!response.body_end.ok() && !FirstValueEnded()) return DecodeError(response.status, response.body_end);
  Result<JsonDocument> doc = ReadReply(body_.Release());
  if (!doc.ok()) return DecodeError(response.status, doc.error());
  return doc;
}

}  // namespace tovrenna
