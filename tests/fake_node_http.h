// The HTTP text handling of the fake node, apart from its sockets: header
// lookup, status lines, the parsing of a request head, chunked framing and
// decoding.
#ifndef TOVRENNA_TESTS_FAKE_NODE_HTTP_H_
#define TOVRENNA_TESTS_FAKE_NODE_HTTP_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_node.h"

namespace tovrenna::fake_http {

/// ASCII case-insensitive equality, as header names compare.
bool EqualFold(std::string_view a, std::string_view b);
bool HasHeader(const std::vector<std::pair<std::string, std::string>>& headers,
               std::string_view name);
/// "HTTP/1.1 <status> <reason or a standard phrase>\r\n".
std::string StatusLine(int status, const std::string& reason);

/// Fills method, target, version and headers from a request head: the
/// request line and the header lines, without the blank line that ends
/// them. False when the request line is malformed.
bool ParseHead(std::string_view head, RecordedRequest* req);

/// `data` as one chunk of the chunked transfer coding when `chunked`,
/// otherwise as it is. Empty data stays empty: a chunk of size 0 would end
/// the body.
std::string Framed(std::string_view data, bool chunked);

enum class Chunked { kDone, kNeedMore, kBad };
/// Decodes a chunked body that starts at the beginning of `buf`. kDone: the
/// body (appended to *body) and its trailer are complete and end at *end;
/// kNeedMore: more bytes are needed (nothing appended); kBad: malformed.
Chunked DecodeChunked(std::string_view buf, std::string* body, size_t* end);

}  // namespace tovrenna::fake_http

#endif  // TOVRENNA_TESTS_FAKE_NODE_HTTP_H_
