// The composite digests of addresses.
#ifndef TOVRENNA_CRYPTO_HASH_HASH_H_
#define TOVRENNA_CRYPTO_HASH_HASH_H_

#include <array>
#include <cstdint>
#include <span>

#include "base/error.h"

namespace tovrenna {

/// SHA-256 of SHA-256 of `data`. Fails only when OpenSSL cannot compute the
/// digest (a broken installation, or no memory): "OpenSSL cannot compute
/// SHA-256".
Result<std::array<uint8_t, 32>> Hash256(std::span<const uint8_t> data);

/// RIPEMD-160 of SHA-256 of `data`. Fails as Hash256 does, or with "OpenSSL
/// cannot compute RIPEMD-160".
Result<std::array<uint8_t, 20>> Hash160(std::span<const uint8_t> data);

}  // namespace tovrenna

#endif  // TOVRENNA_CRYPTO_HASH_HASH_H_
