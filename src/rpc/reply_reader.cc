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

ReplyReader::ReplyReader() : max_bytes_(SharedHttpLimits().max_body_bytes) {}

BodyNext ReplyReader::OnHead(const HttpHead& head) {
  if (head.status == 401 || Redirects(head.status, head.location)) return BodyNext::kEnough;
  reader_.Expect(head.content_length);
  return BodyNext::kMore;
}

BodyNext ReplyReader::OnBytes(std::string_view bytes) {
  // A value that never ends (endless blanks inside it, an endless string)
  // must not exhaust our memory.
  if (bytes.size() > max_bytes_ - received_) {
    if (reader_.Feed(bytes.substr(0, max_bytes_ - received_))) return BodyNext::kEnough;
    too_large_ = Error::Msg("reply body exceeds " + std::to_string(max_bytes_) +
                            " bytes before its first value ends");
    return BodyNext::kEnough;
  }
  received_ += bytes.size();
  return reader_.Feed(bytes) ? BodyNext::kEnough : BodyNext::kMore;
}

BodyNext ReplyReader::OnIdle() { return reader_.OnIdle() ? BodyNext::kEnough : BodyNext::kMore; }

Result<JsonDocument> ReplyReader::Finish(const HttpResponse& response) {
  if (!too_large_.ok()) return DecodeError(response.status, too_large_);
  // A connection that breaks (or a stream that is reset, or a body shorter
  // than announced) after the first value is whole took nothing the reader
  // needs. Every byte that came is read before that is judged, so the
  // verdict never depends on how far a helper thread had got.
  if (!response.body_end.ok() && !reader_.ReadAllFed()) return DecodeError(response.status, response.body_end);
  Result<JsonDocument> doc = reader_.Finish();
  if (!doc.ok()) return DecodeError(response.status, doc.error());
  return doc;
}

}  // namespace tovrenna
