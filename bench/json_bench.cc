// Throughput of the reply reader and the indented writer, in bytes of JSON
// text per second of wall time for the large body (which two threads
// read and write) and of CPU time otherwise, on the generated verbose block (BENCH_SIZE bytes, default
// 64 MiB, seed BENCH_SEED) and on the small getblockchaininfo reply.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block_gen.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace tovrenna {
namespace {

uint64_t EnvUint(const char* name, uint64_t fallback) {
  const char* s = std::getenv(name);
  uint64_t v = 0;
  if (!s || std::from_chars(s, s + std::strlen(s), v).ec != std::errc()) return fallback;
  return v;
}

const std::string& BlockBody() {
  static const std::string body =
      GenerateBlockReply(EnvUint("BENCH_SIZE", kDefaultBlockBytes), EnvUint("BENCH_SEED", 1));
  return body;
}

// The reader owns its input, so every pass starts from a fresh copy; the
// copy is left out of the timing.
void ReadBody(benchmark::State& state, const std::string& body) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<char> copy(body.begin(), body.end());
    state.ResumeTiming();
    Result<JsonDocument> doc = ReadReply(std::move(copy));
    if (!doc.ok()) {
      state.SkipWithError(doc.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(doc.value().root());
    state.PauseTiming();
    doc = Result<JsonDocument>(JsonDocument());  // freeing is not reading
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

void BM_ReadReplyBlock(benchmark::State& state) { ReadBody(state, BlockBody()); }
// Wall time: a large body is read by two threads.
BENCHMARK(BM_ReadReplyBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadReplyInfo(benchmark::State& state) {
  static const std::string body = GenerateInfoReply();
  for (auto _ : state) {
    Result<JsonDocument> doc = ReadReply(std::vector<char>(body.begin(), body.end()));
    benchmark::DoNotOptimize(doc.ok());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadReplyInfo);

// Writes the block's result as the getblock command does, drained in pieces
// (here to nowhere); bytes are those of the text written.
void BM_WriteJsonIndentedBlock(benchmark::State& state) {
  const std::string& body = BlockBody();
  Result<JsonDocument> doc = ReadReply(std::vector<char>(body.begin(), body.end()));
  const JsonLookup result = doc.ok() ? doc.value().root().Find("result") : JsonLookup();
  if (!result) {
    state.SkipWithError(doc.ok() ? "no result member" : doc.error().text().c_str());
    return;
  }
  size_t written = 0;
  auto count = [](void* ctx, std::string_view piece) {
    benchmark::DoNotOptimize(piece.data());
    *static_cast<size_t*>(ctx) += piece.size();
  };
  for (auto _ : state) {
    Error err = WriteJsonIndentedDraining(*result, "\n", count, &written);
    if (!err.ok()) {
      state.SkipWithError(err.text().c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(written));
}
// Wall time: the block's transactions are written by two threads.
BENCHMARK(BM_WriteJsonIndentedBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compact form, for comparison with the indented one.
void BM_WriteJsonBlock(benchmark::State& state) {
  const std::string& body = BlockBody();
  Result<JsonDocument> doc = ReadReply(std::vector<char>(body.begin(), body.end()));
  const JsonLookup result = doc.ok() ? doc.value().root().Find("result") : JsonLookup();
  if (!result) {
    state.SkipWithError("cannot read the generated body");
    return;
  }
  size_t written = 0;
  for (auto _ : state) {
    std::string out;
    Error err = WriteJson(*result, &out);
    benchmark::DoNotOptimize(err.ok());
    written += out.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(written));
}
BENCHMARK(BM_WriteJsonBlock)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovrenna

BENCHMARK_MAIN();
