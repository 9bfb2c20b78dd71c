// Base58Check addresses and secp256k1 key pairs.
#ifndef TOVRENNA_CRYPTO_KEYS_KEYS_H_
#define TOVRENNA_CRYPTO_KEYS_KEYS_H_

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tovrenna {

/// The 58 digits of Base58, in the order of their values: no 0, O, I or l,
/// which look alike in print.
inline constexpr std::string_view kBase58Alphabet =
    "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

/// Version bytes of the two networks' addresses.
inline constexpr uint8_t kMainnetVersion = 50;
inline constexpr uint8_t kTestnetVersion = 111;

/// The Base58 text of `version`, `payload` and the first 4 bytes of
/// Hash256(version, payload). Fails only with Hash256's error.
Result<std::string> Base58CheckEncode(uint8_t version,
                                      std::span<const uint8_t> payload);

/// The address Base58Check(versionByte, Hash160(pubKeyBytes)). Any non-empty
/// byte sequence is accepted as a key; an empty one fails with
/// "public key bytes cannot be empty", or with Hash160's error.
Result<std::string> PubKeyToAddress(std::span<const uint8_t> pubKeyBytes,
                                    uint8_t versionByte);

/// A secp256k1 key pair in serialised form. The private key is wiped from
/// memory when the object (or any copy of it) is destroyed.
struct KeyPair {
  /// The secret scalar d, 1 <= d <= n-1, 32 bytes big-endian.
  std::array<uint8_t, 32> privKey{};
  /// d*G in SEC 1 compressed form: 0x02 or 0x03, then X big-endian.
  std::array<uint8_t, 33> pubKey{};

  KeyPair() = default;
  KeyPair(const KeyPair&) = default;
  KeyPair& operator=(const KeyPair&) = default;
  ~KeyPair();
};

/// Draws a private key uniformly over 1..n-1 from the random source (by
/// rejecting out-of-range draws, never by reducing them) and derives its
/// public key. A failure of the random source gives
/// "generate private key: %w" with the source's error as the cause.
Result<KeyPair> GenerateKeyPair();

/// Fills all of `out` with secure random bytes, or fails naming the call
/// that failed and why ("getrandom: Input/output error", "getentropy: ...").
using RandomSource = std::function<Error(std::span<uint8_t> out)>;

/// For tests: makes GenerateKeyPair draw from `source` instead of the
/// operating system. An empty function restores the operating system's
/// source. Not thread-safe; call it while no key is being generated.
void SetRandomSourceForTesting(RandomSource source);

/// Overwrites `size` bytes at `p` with zeros in a way the compiler cannot
/// drop, for buffers that held key material.
void SecureWipe(void* p, size_t size);

// Module internals, declared here so tests can reach them.

/// The Base58 text of `input` read as one big-endian number, with one "1"
/// for each leading zero byte. The empty input gives the empty text.
std::string base58Encode(std::span<const uint8_t> input);

/// The shape of getrandom(2), so tests can stand in for the system call.
using GetrandomFn = ssize_t (*)(void* buf, size_t len, unsigned int flags);

/// Fills `out` through `getrandom`, retrying on EINTR and after short
/// reads. Fails with "getrandom: " and the system's text for errno.
Error FillFromGetrandom(std::span<uint8_t> out, GetrandomFn getrandom);

/// The shape of getentropy(3), which fills at most kGetentropyMax bytes a
/// call, all of them or none.
using GetentropyFn = int (*)(void* buf, size_t len);
inline constexpr size_t kGetentropyMax = 256;

/// Fills `out` through `getentropy` in pieces of at most kGetentropyMax
/// bytes, retrying on EINTR. Fails with "getentropy: " and the system's
/// text for errno.
Error FillFromGetentropy(std::span<uint8_t> out, GetentropyFn getentropy);

}  // namespace tovrenna

#endif  // TOVRENNA_CRYPTO_KEYS_KEYS_H_
