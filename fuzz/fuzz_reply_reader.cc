// Bytes from a node, as a reply body. Checks, beyond "no crash, no
// sanitizer report":
//  - ReadReply agrees with ReadJsonValue (same success, object or null root);
//  - a value read back from its own compact text writes the same text again,
//    and the indented text reads back to it as well;
//  - reading in two halves, from a start chosen by the input's hash, gives
//    the same value, end and error text as one parser;
//  - JsonEndScanner, fed the bytes in pieces, reports the end no later than
//    the value's last byte, and whatever prefix it stops at reads exactly as
//    the whole body does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/split_reader.h"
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

void CheckSplit(std::string_view body, const std::string& whole) {
  size_t from = body.empty() ? 0 : static_cast<size_t>(Fnv1a(body) % (body.size() + 1));
  JsonArena arena;
  size_t consumed = 0;
  Result<JsonValue> r = json_internal::ReadJsonValueSplit(body, &arena, &consumed, from,
                                                           json_internal::SplitMode::kTailFirst);
  std::string split = Outcome(r, consumed, body);
  if (split != whole) Fail("reading in two halves differs", whole, split);
}

void CheckScanner(std::string_view body, const std::string& whole, size_t value_end) {
  uint64_t rng = Fnv1a(body) ^ body.size();
  JsonEndScanner scanner;
  size_t fed = 0;
  while (fed < body.size() && !scanner.done()) {
    // Mostly small pieces, sometimes large ones, as a socket delivers them.
    uint64_t r = SplitMix(&rng);
    size_t n = (r & 3) == 0 ? 1 + (r >> 8) % 4096 : 1 + (r >> 8) % 8;
    if (n > body.size() - fed) n = body.size() - fed;
    bool done = scanner.Feed(body.substr(fed, n));
    fed += n;
    if (done != scanner.done()) Fail("Feed result and done() disagree", body.substr(0, fed));
    if (!done && value_end != 0 && fed >= value_end) {
      Fail("scanner not done past the value's end", body.substr(0, fed));
    }
  }
  if (!scanner.done()) return;  // the whole body is read then, nothing to compare
  std::string prefix = ReplyText(body.substr(0, fed));
  if (prefix != whole) Fail("stopping where the scanner ends changes the reply", prefix, whole);
}

}  // namespace
}  // namespace tovrenna

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tovrenna;
  std::string_view body(reinterpret_cast<const char*>(data), size);

  JsonArena arena;
  size_t consumed = 0;
  Result<JsonValue> any = ReadJsonValue(body, &arena, &consumed);
  CheckSplit(body, Outcome(any, consumed, body));
  if (any.ok()) {
    if (consumed == 0 || consumed > size) Fail("consumed out of range", body);
    CheckRoundTrip(any.value(), body);
  }

  std::string whole = ReplyText(body);
  bool reply_ok = whole[0] != '!';
  bool root_ok = any.ok() && (any.value().is_object() || any.value().is_null());
  if (reply_ok != root_ok) Fail("ReadReply and ReadJsonValue disagree", body, whole);

  CheckScanner(body, whole, reply_ok ? consumed : 0);
  return 0;
}
