// The composite digests of addresses.
#ifndef TOVRENNA_CRYPTO_HASH_HASH_H_
#define TOVRENNA_CRYPTO_HASH_HASH_H_

#include <array>
#include <cstdint>
#include <span>

namespace tovrenna {

/// SHA-256 of SHA-256 of `data`.
std::array<uint8_t, 32> Hash256(std::span<const uint8_t> data);

/// RIPEMD-160 of SHA-256 of `data`.
std::array<uint8_t, 20> Hash160(std::span<const uint8_t> data);

}  // namespace tovrenna

#endif  // TOVRENNA_CRYPTO_HASH_HASH_H_
