/*
 * Turns HTTP/1.1 text into recorded requests and framed bytes, and builds the replies that a test
 * gives the fake node. Parsing works on views of the caller's buffer and copies what it keeps into
 * strings, so a RecordedRequest outlives that buffer. The decoder keeps no state between calls.
 * The reply builders set only what differs from the defaults, and Paced and EndlessGzip start from
 * another builder's result and adjust it.
 */
#include "fake_node_http.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace tovrenna {
namespace fake_http {

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Folding by range keeps the result independent of the locale; bytes outside A-Z must match
    // exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool HasHeader(const std::vector<std::pair<std::string, std::string>>& headers,
               std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return EqualFold(h.first, name); });
}

namespace {

// The result is a view into `s`, valid only as long as its buffer. A value of blanks alone gives
// an empty view.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // An unlisted status still gets a phrase: 418 gives "HTTP/1.1 418 Status".
    default: return "Status";
  }
}

}  // namespace

std::string StatusLine(int status, const std::string& reason) {
  std::string s = "HTTP/1.1 " + std::to_string(status) + " ";
  s += reason.empty() ? ReasonPhrase(status) : reason;
  s += "\r\n";
  return s;
}

bool ParseHead(std::string_view head, RecordedRequest* req) {
  size_t eol = head.find("\r\n");
  std::string_view line = head.substr(0, eol);
  // The target is what lies between the first and the last space, so "GET /a b HTTP/1.1" gives "/a
  // b". With a single space both searches find the same one, and the request is refused before
  // *req is touched.
  size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  if (sp1 == std::string_view::npos || sp2 == sp1) return false;
  req->method = std::string(line.substr(0, sp1));
  req->target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  req->version = std::string(line.substr(sp2 + 1));
  // `eol` is the line end before the next header line; it becomes npos at the last line, which has
  // none, and that ends the loop.
  while (eol != std::string_view::npos) {
    size_t start = eol + 2;
    eol = head.find("\r\n", start);
    std::string_view h = head.substr(start, eol == std::string_view::npos ? eol : eol - start);
    size_t colon = h.find(':');
    // A line without a colon is dropped and the head still parses. `eol` has already moved on, so
    // the loop cannot stall here.
    if (colon == std::string_view::npos) continue;
    // Repeated headers stay separate entries in order of arrival, which HeaderCount relies on.
    req->headers.emplace_back(std::string(h.substr(0, colon)), std::string(Trim(h.substr(colon + 1))));
  }
  return true;
}

std::string Framed(std::string_view data, bool chunked) {
  if (!chunked || data.empty()) return std::string(data);
  char size[20];
  // The size is in hex without a prefix: 26 bytes become "1a", CRLF, the data, CRLF. to_chars
  // writes no terminator, so `end` marks the length.
  char* end = std::to_chars(size, size + sizeof size, data.size(), 16).ptr;
  return std::string(size, end) + "\r\n" + std::string(data) + "\r\n";
}

Chunked DecodeChunked(std::string_view buf, std::string* body, size_t* end) {
  // Collects the chunks apart from *body, so that a body cut short leaves *body unchanged and the
  // caller can decode again from the start once it has more. "4\r\nWiki\r\n0\r\n\r\n" gives "Wiki"
  // with *end at 14.
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t eol = buf.find("\r\n", pos);
    if (eol == std::string_view::npos) return Chunked::kNeedMore;
    std::string_view line = buf.substr(pos, eol - pos);
    // Drops a chunk extension: "1a;x=y" is read as "1a". Without a semicolon the whole line stays.
    line = line.substr(0, line.find(';'));
    size_t size = 0;
    auto [p, ec] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
    // An empty or non-hex size and one too large for size_t all end here.
    if (ec != std::errc() || p == line.data()) return Chunked::kBad;
    pos = eol + 2;
    if (size == 0) break;
    if (buf.size() < pos + size + 2) return Chunked::kNeedMore;
    out.append(buf.substr(pos, size));
    pos += size + 2;
  }
  // Trailer section: lines up to an empty one.
  for (;;) {
    size_t eol = buf.find("\r\n", pos);
    if (eol == std::string_view::npos) return Chunked::kNeedMore;
    // A line end right at `pos` is the empty line; trailer fields before it are skipped, not
    // stored.
    bool empty = eol == pos;
    pos = eol + 2;
    if (empty) break;
  }
  body->append(out);
  *end = pos;
  return Chunked::kDone;
}

}  // namespace fake_http

using fake_http::EqualFold;

// The first match wins. A header with an empty value gives an empty string, not nullopt.
std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& h : headers) {
    if (EqualFold(h.first, name)) return h.second;
  }
  return std::nullopt;
}

size_t RecordedRequest::HeaderCount(std::string_view name) const {
  return static_cast<size_t>(std::count_if(headers.begin(), headers.end(),
                                           [&](const auto& h) { return EqualFold(h.first, name); }));
}

FakeResponse FakeResponse::Json(std::string body, int status) {
  FakeResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

FakeResponse FakeResponse::Paced(std::string body, size_t bytes, std::chrono::milliseconds every) {
  FakeResponse r = Json(std::move(body));
  r.pace_bytes = bytes;
  r.pace_delay = every;
  return r;
}

FakeResponse FakeResponse::Raw(std::string bytes) {
  FakeResponse r;
  r.kind = Kind::kRaw;
  r.raw = std::move(bytes);
  return r;
}

FakeResponse FakeResponse::HoldOpen(std::string bytes_first) {
  FakeResponse r;
  r.kind = Kind::kHoldOpen;
  r.raw = std::move(bytes_first);
  return r;
}

FakeResponse FakeResponse::ResetAfter(std::string bytes_first) {
  FakeResponse r;
  r.kind = Kind::kReset;
  r.raw = std::move(bytes_first);
  return r;
}

FakeResponse FakeResponse::Endless(std::string prefix, Framing framing) {
  FakeResponse r;
  r.kind = Kind::kEndless;
  r.framing = framing;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(prefix);
  return r;
}

namespace {

// A stored deflate block that is not the last one: `data` (at most 65,535
// bytes) as it is, after a header byte (BFINAL 0, BTYPE 00, padding) and
// its length and the length's complement, both little-endian.
std::string StoredBlock(std::string_view data) {
  // For 3 bytes n is 0x0003 and c is 0xfffc, so the block starts 00 03 00 fc ff. The cast of ~n is
  // needed because ~ works on an int.
  const auto n = static_cast<uint16_t>(data.size());
  const auto c = static_cast<uint16_t>(~n);
  std::string b = {'\0', static_cast<char>(n & 0xff), static_cast<char>(n >> 8),
                   static_cast<char>(c & 0xff), static_cast<char>(c >> 8)};
  return b.append(data);
}

}  // namespace

FakeResponse FakeResponse::EndlessGzip(std::string_view prefix, Framing framing) {
  // The gzip header: magic, deflate, no flags, no time, no extra flags, Unix.
  static constexpr char kGzipHeader[] = "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03";
  // The length is passed explicitly because the header contains zero bytes; a plain C string would
  // end after three.
  FakeResponse r = Endless(std::string(kGzipHeader, sizeof kGzipHeader - 1) + StoredBlock(prefix), framing);
  r.headers.emplace_back("Content-Encoding", "gzip");
  // Wraps the default filler as a block that is not the last, so copies can follow one another
  // without ending the deflate stream.
  r.endless_chunk = StoredBlock(r.endless_chunk);
  return r;
}

}  // namespace tovrenna
