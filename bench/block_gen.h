// Deterministic reply bodies for the benchmarks: a verbose getblock reply of
// a chosen size and a small getblockchaininfo reply.
//
// The same seed and size always give the same bytes, on every machine: the
// generator uses its own random number generator and no std distributions
// (whose output the standard leaves to the library).
#ifndef TOVRENNA_BENCH_BLOCK_GEN_H_
#define TOVRENNA_BENCH_BLOCK_GEN_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovrenna {

inline constexpr size_t kDefaultBlockBytes = size_t{64} << 20;

/// A reply body {"result":{...block...},"error":null,"id":1} of at least
/// `target_bytes` bytes (at most one transaction more). The block has the
/// members of a verbosity-2 getblock reply with transactions, inputs
/// (scriptSig, witness stacks), outputs (amounts as 8-decimal numbers,
/// scriptPubKey objects) and raw hex. Every object lists its members in a
/// shuffled order. A few extra members exercise the printer's rarer paths:
/// escapes, invalid UTF-8, surrogates, duplicate keys, keys that sort
/// differently by bytes and by UTF-16, and numbers at the notation
/// boundaries.
std::string GenerateBlockReply(size_t target_bytes, uint64_t seed);

/// The block hash inside GenerateBlockReply(_, seed); the benchmark passes it
/// on the command line.
std::string BlockHashForSeed(uint64_t seed);

/// A small reply whose result holds only the odd members of the block reply,
/// with unpaired high surrogates added (jq refuses those, so the timed block
/// leaves them out).
std::string GenerateOddReply(uint64_t seed);

/// A getblockchaininfo reply of about 200 bytes.
std::string GenerateInfoReply();

}  // namespace tovrenna

#endif  // TOVRENNA_BENCH_BLOCK_GEN_H_
