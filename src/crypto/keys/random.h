// The operating system's secure random source, behind one function. Which
// call serves is chosen when the build is configured: random-getrandom.cc
// (getrandom, Linux and FreeBSD) or random-getentropy.cc (getentropy,
// macOS, OpenBSD and others, or any system with TOVRENNA_FORCE_POSIX).
#ifndef TOVRENNA_CRYPTO_KEYS_RANDOM_H_
#define TOVRENNA_CRYPTO_KEYS_RANDOM_H_

#include <cstdint>
#include <span>

#include "base/error.h"

namespace tovrenna {

/// Fills all of `out` from the system, or fails with the call's name and
/// the system's reason ("getrandom: %s", "getentropy: %s").
Error SystemRandom(std::span<uint8_t> out);

}  // namespace tovrenna

#endif  // TOVRENNA_CRYPTO_KEYS_RANDOM_H_
