// Bytes from a node, as a reply body. Checks, beyond "no crash, no
// sanitizer report":
//  - ReadReply agrees with ReadJsonValue (same success, object or null root);
//  - a value read back from its own compact text writes the same text again,
//    and the indented text reads back to it as well;
//  - the stream reader, fed the bytes in pieces that the input chooses,
//    gives the same value, end and error text as reading them at once (as
//    any value, and as a reply), and is done at the piece that held the
//    value's last byte;
//  - reading with a tail, and with chains of two and three tails, that
//    start at commas the input's hash picks gives the same value, end and
//    error text as one parser.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/stream_reader.h"
#include "json/tail_reader_test_util.h"
#include "json/value.h"
#include "json/writer.h"

namespace tovrenna {
namespace {

[[noreturn]] void Fail(const char* what, std::string_view a = {}, std::string_view b = {}) {
  std::fprintf(stderr, "fuzz_reply_reader: %s\n  [%.*s]\n  [%.*s]\n", what,
               static_cast<int>(a.size()), a.data(), static_cast<int>(b.size()), b.data());
  std::abort();
}

// Deterministic piece sizes per input, so that a finding replays exactly.
uint64_t SplitMix(uint64_t* state) {
  uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : s) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

// Compact text of a reply read from `body`; "!" and the error text on failure.
std::string ReplyText(std::string_view body) {
  Result<JsonDocument> doc = ReadReply(std::vector<char>(body.begin(), body.end()));
  if (!doc.ok()) return "!" + doc.error().text();
  std::string out;
  if (!WriteJson(doc.value().root(), &out).ok()) Fail("a reply value does not write", body);
  return out;
}

void CheckRoundTrip(const JsonValue& v, std::string_view input) {
  std::string first;
  if (!WriteJson(v, &first).ok()) Fail("a read value does not write", input);

  JsonArena arena;
  size_t consumed = 0;
  Result<JsonValue> again = ReadJsonValue(first, &arena, &consumed);
  if (!again.ok()) Fail("written text does not read back", first, again.error().text());
  if (consumed != first.size()) Fail("written text reads back short", first);
  std::string second;
  if (!WriteJson(again.value(), &second).ok()) Fail("re-read value does not write", first);
  if (second != first) Fail("second write differs", first, second);

  std::string indented;
  auto append = [](void* ctx, std::string_view piece) { static_cast<std::string*>(ctx)->append(piece); };
  if (!WriteJsonIndentedDraining(v, "", append, &indented).ok()) Fail("indented write fails", first);
  JsonArena arena2;
  Result<JsonValue> from_indented = ReadJsonValue(indented, &arena2);
  if (!from_indented.ok()) Fail("indented text does not read back", indented);
  std::string third;
  if (!WriteJson(from_indented.value(), &third).ok() || third != first) {
    Fail("indented text reads back differently", first, third);
  }
  std::string default_text;
  AppendDefaultText(&v, &default_text);
}

// The compact text and end of a read value, or "!" and the error.
std::string Outcome(const Result<JsonValue>& r, size_t consumed, std::string_view input) {
  if (!r.ok()) return "!" + r.error().text();
  std::string out;
  if (!WriteJson(r.value(), &out).ok()) Fail("a read value does not write", input);
  return out + " @" + std::to_string(consumed);
}

// Feeds `body` to the stream reader in pieces whose sizes the input itself
// chooses (through its hash), into rooms from a few bytes on or announced
// at once, as the HTTP client would: no more once the reader is done. The
// outcome must be that of reading the whole body at once, and no byte past
// the piece that held the value's last byte may be needed.
std::string InPieces(std::string_view body, JsonStreamReader::Kind kind, size_t value_end) {
  uint64_t rng = Fnv1a(body) ^ (body.size() << 1) ^ static_cast<uint64_t>(kind);
  const uint64_t first = SplitMix(&rng);
  const bool announced = (first & 1) != 0;
  JsonStreamReader reader(kind, announced ? kStreamFirstChunkBytes : 1 + (first >> 8) % 64);
  if (announced) reader.Expect(body.size());
  size_t fed = 0;
  bool done = false;
  while (fed < body.size() && !done) {
    // Mostly small pieces, sometimes large ones, as a socket delivers them.
    uint64_t r = SplitMix(&rng);
    size_t n = (r & 3) == 0 ? 1 + (r >> 8) % 4096 : 1 + (r >> 8) % 8;
    if (n > body.size() - fed) n = body.size() - fed;
    done = reader.Feed(body.substr(fed, n));
    fed += n;
    if (done != reader.done()) Fail("Feed result and done() disagree", body.substr(0, fed));
    if (!done && value_end != 0 && fed >= value_end && fed < body.size()) {
      Fail("stream reader not done past the value's end", body.substr(0, fed));
    }
  }
  size_t consumed = 0;
  Result<JsonDocument> doc = reader.Finish(&consumed);
  if (!doc.ok()) return "!" + doc.error().text();
  std::string out;
  if (!WriteJson(doc.value().root(), &out).ok()) Fail("a streamed value does not write", body);
  return kind == JsonStreamReader::Kind::kAny ? out + " @" + std::to_string(consumed) : out;
}

// Where the value certainly ends: it is valid and not a number (whose end
// only a following byte shows); 0 otherwise.
size_t CertainEnd(std::string_view body, const Result<JsonValue>& any, size_t consumed) {
  size_t first = body.find_first_not_of(" \t\n\r");
  if (!any.ok() || first == std::string_view::npos) return 0;
  char c = body[first];
  return c == '-' || (c >= '0' && c <= '9') ? 0 : consumed;
}

}  // namespace
}  // namespace tovrenna

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovrenna;
  std::string_view body(reinterpret_cast<const char*>(data), size);

  JsonArena arena;
  size_t consumed = 0;
  Result<JsonValue> any = ReadJsonValue(body, &arena, &consumed);
  const std::string whole_any = Outcome(any, consumed, body);
  const size_t end = CertainEnd(body, any, consumed);
  std::string streamed = InPieces(body, JsonStreamReader::Kind::kAny, end);
  if (streamed != whole_any) Fail("reading in pieces differs", whole_any, streamed);
  // A tail, and a chain of two and of three, from starts the hash picks.
  const uint64_t h = Fnv1a(body);
  std::vector<size_t> from;
  for (size_t tails = 1; tails <= 3; ++tails) {
    from.push_back(static_cast<size_t>((h >> (16 * (tails - 1))) % (size + 1)));
    std::sort(from.begin(), from.end());
    JsonArena tail_arena;
    size_t tail_consumed = 0;
    Result<JsonValue> with_tails = json_internal::ReadJsonValueTailsFirst(body, &tail_arena, &tail_consumed, from);
    std::string tailed = Outcome(with_tails, tail_consumed, body);
    if (tailed != whole_any) Fail("reading with a chain of tails differs", whole_any, tailed);
  }
  if (any.ok()) {
    if (consumed == 0 || consumed > size) Fail("consumed out of range", body);
    CheckRoundTrip(any.value(), body);
  }

  std::string whole = ReplyText(body);
  bool reply_ok = whole[0] != '!';
  bool root_ok = any.ok() && (any.value().is_object() || any.value().is_null());
  if (reply_ok != root_ok) Fail("ReadReply and ReadJsonValue disagree", body, whole);

  streamed = InPieces(body, JsonStreamReader::Kind::kObjectOrNull, reply_ok ? end : 0);
  if (streamed != whole) Fail("reading a reply in pieces differs", whole, streamed);
  return 0;
}
