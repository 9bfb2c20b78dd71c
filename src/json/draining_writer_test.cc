// The draining writer and its array written by several writers: the same text
// as the core writer builds whole, in as few pieces as promised.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/tuning.h"
#include "json/parallel_writer.h"
#include "json/reader.h"
#include "json/writer.h"
#include "json/writer_internal.h"

namespace tovrenna {
namespace {

using json_internal::ParallelMode;
using json_internal::Style;
using json_internal::Writer;

// Many megabytes of varied values: unsorted and duplicate keys, escapes, nesting.
std::string LargeText() {
  std::string t = R"({"zz":"written last, read first","tx":[)";
  for (int i = 0; i < 30000; ++i) {
    std::string n = std::to_string(i);
    if (i > 0) t += ',';
    t += R"({"txid":")" + std::string(64, static_cast<char>('a' + i % 6)) + n + R"(","hex":")" +
         std::string(200, 'f') + R"(","vin":[{"a":1},"x<y)" + n + R"(",[["deep)" + n +
         R"("]]],"asm":"esc\u0041ped","dup":"old","b":"q","dup":")" + n + R"("})";
  }
  // A string between two large arrays.
  t += R"(],"zy":"between the arrays","ub":[)";
  for (int i = 0; i < 40; ++i) t += (i > 0 ? ",\"" : "\"") + std::string(100000, static_cast<char>('A' + i % 26)) + "\"";
  t += "]}";
  return t;
}

// The indented text as the core writer builds it whole, in one string.
std::string WholeText(const JsonValue& v, std::string_view tail = {}) {
  std::string out;
  EXPECT_TRUE(Writer(Style::kIndented, &out).Write(v, tail).ok());
  return out;
}

// Collects what a draining writer hands over, piece by piece.
struct Drained {
  std::string text;
  size_t pieces = 0;
  size_t largest = 0;
  static void Take(void* ctx, std::string_view piece) {
    auto* d = static_cast<Drained*>(ctx);
    d->text.append(piece);
    ++d->pieces;
    d->largest = std::max(d->largest, piece.size());
  }
};

// How the array is written: the mode, and for kConcurrent how many helper
// threads (0: one per further processor, as the program does).
struct Mode {
  ParallelMode mode;
  size_t helpers;
};

// WriteJsonIndentedDraining's parallel path, in the given mode. A build
// without helper threads has no such path: there the one writer writes.
Error WriteWithMode(const JsonValue& v, std::string_view tail, Drained* got, Mode mode) {
  if constexpr (!kThreads) {
    return WriteJsonIndentedDraining(v, tail, Drained::Take, got);
  } else {
    size_t depth = 0;
    const JsonLookup array = json_internal::FindParallelArray(v, &depth);
    EXPECT_NE(array, nullptr);
    if (array == nullptr) return Error::Msg("no array for several writers");
    std::string buffer;
    Writer w(Style::kIndented, &buffer, Drained::Take, got);
    return json_internal::WriteParallel(&w, v, *array, depth, tail, mode.mode, mode.helpers);
  }
}

// Every helper count is tried whatever the machine running the tests has.
constexpr Mode kModes[] = {{ParallelMode::kInline, 0},
                           {ParallelMode::kConcurrent, 0},
                           {ParallelMode::kConcurrent, 1},
                           {ParallelMode::kConcurrent, kMaxParallelWriteHelpers},
                           {ParallelMode::kHelperFirst, 0}};

std::string Name(Mode m) { return "mode " + std::to_string(static_cast<int>(m.mode)) + "/" + std::to_string(m.helpers); }

TEST(WriteJsonIndentedDraining, GivesTheSameTextInPieces) {
  std::string text = LargeText();
  // One string far larger than the writer's buffer, written first.
  text.insert(text.size() - 1, ",\"big\":\"" + std::string(3 << 20, 'h') + "\"");
  Result<JsonDocument> doc = ReadReply(std::vector<char>(text.begin(), text.end()));
  ASSERT_TRUE(doc.ok());
  std::string want = WholeText(doc.value().root(), "<tail>");
  Drained got;
  ASSERT_TRUE(WriteJsonIndentedDraining(doc.value().root(), "<tail>", Drained::Take, &got).ok());
  ASSERT_EQ(got.text.size(), want.size());
  EXPECT_TRUE(got.text == want);  // no EXPECT_EQ: a diff of megabytes helps nobody
  // Made in a small buffer, which shrinks back after the big string.
  EXPECT_GT(got.pieces, 20u);
  EXPECT_LT(got.largest, (size_t{3} << 20) + 4096);
}

// A large array is written by two writers; the text must not show it,
// whichever writer gets to write which blocks.
TEST(WriteJsonIndentedDraining, ParallelArrayGivesTheSameText) {
  // Items at depth 4, as deep as the array is looked for.
  std::string nested = R"({"z":0,"a":[1,{"c":[)";
  for (int i = 0; i < 5000; ++i) {  // not a whole number of blocks
    if (i > 0) nested += ',';
    nested += R"({"y":[)" + std::to_string(i) + R"(,{"q":"<&>"}],"x":")" + std::to_string(i) + R"(","y":[]})";
  }
  nested += R"(]}],"m":[]})";
  // The largest array is the value of a key that a later duplicate replaces,
  // so the text has no place for it.
  std::string dropped = R"({"a":[0)";
  for (int i = 1; i < 5000; ++i) dropped += ",0";
  dropped += R"(],"a":"x"})";
  for (const std::string& text : {LargeText(), nested, dropped}) {
    Result<JsonDocument> doc = ReadReply(std::vector<char>(text.begin(), text.end()));
    ASSERT_TRUE(doc.ok());
    std::string want = WholeText(doc.value().root(), "\n");
    for (Mode mode : kModes) {
      Drained got;
      ASSERT_TRUE(WriteWithMode(doc.value().root(), "\n", &got, mode).ok());
      EXPECT_TRUE(got.text == want) << Name(mode) << ", text of " << text.size() << " bytes";
    }
  }
}

TEST(WriteJsonIndentedDraining, ParallelArrayFailsOnEitherSide) {
  for (size_t bad : {size_t{5}, size_t{4999}}) {  // in the first block, in the last
    std::vector<JsonValue> items(5000, JsonValue::Int(7));
    items[bad] = JsonValue::Number(std::nan(""));
    JsonValue array = JsonValue::Array(items);
    for (Mode mode : kModes) {
      Drained got;
      Error e = WriteWithMode(array, "", &got, mode);
      EXPECT_EQ(e.text(), "unsupported value: NaN") << bad << " " << Name(mode);
    }
  }
}

TEST(WriteJsonIndentedDraining, ShortTextAndTailInOnePiece) {
  Result<JsonDocument> doc = ReadReply(std::vector<char>{'{', '"', 'b', '"', ':', '1', ',', '"', 'a', '"', ':', '[', ']', '}'});
  ASSERT_TRUE(doc.ok());
  Drained got;
  ASSERT_TRUE(WriteJsonIndentedDraining(doc.value().root(), "\n", Drained::Take, &got).ok());
  EXPECT_EQ(got.text, "{\n  \"a\": [],\n  \"b\": 1\n}\n");
  EXPECT_EQ(got.pieces, 1u);
}

// A text of up to kDrainChunkBytes with its tail leaves in one piece, however
// many items its array has and whichever writers write them.
TEST(WriteJsonIndentedDraining, ChunkSizedTextInOnePiece) {
  // 4096 small items: 20 KB of text.
  std::vector<JsonValue> small(4096, JsonValue::Int(7));
  // A string and then numbers, each of which asks for more room than it
  // takes, up to exactly kDrainChunkBytes with the line feed after it: the
  // string takes its length and 6 bytes with the brackets, and each number 7.
  const size_t n = 30000;
  std::string pad(kDrainChunkBytes - 1 - 8 - 7 * n, 's');
  std::vector<JsonValue> full(n + 1, JsonValue::Number(1.5));
  full[0] = JsonValue::String(pad);
  ASSERT_EQ(WholeText(JsonValue::Array(full), "\n").size(), kDrainChunkBytes);
  for (const std::vector<JsonValue>* items : {&small, &full}) {
    JsonValue v = JsonValue::Array(*items);
    std::string want = WholeText(v, "\n");
    ASSERT_LE(want.size(), kDrainChunkBytes);
    Drained got;
    ASSERT_TRUE(WriteJsonIndentedDraining(v, "\n", Drained::Take, &got).ok());
    EXPECT_EQ(got.pieces, 1u) << items->size() << " items";
    EXPECT_TRUE(got.text == want);
    for (Mode mode : kModes) {
      Drained parallel;
      ASSERT_TRUE(WriteWithMode(v, "\n", &parallel, mode).ok());
      EXPECT_EQ(parallel.pieces, 1u) << items->size() << " items, " << Name(mode);
      EXPECT_TRUE(parallel.text == want);
    }
  }
}

}  // namespace
}  // namespace tovrenna
