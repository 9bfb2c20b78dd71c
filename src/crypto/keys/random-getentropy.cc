/*
 * Serves SystemRandom through getentropy, leaving the split into pieces of at most 256 bytes to
 * FillFromGetentropy.
 */
#include <sys/types.h>
#include <unistd.h>
#if __has_include(<sys/random.h>)
#include <sys/random.h>  // where macOS declares getentropy
#endif

#include "crypto/keys/keys.h"
#include "crypto/keys/random.h"

namespace tovrenna {

Error SystemRandom(std::span<uint8_t> out) { return FillFromGetentropy(out, &::getentropy); }

}  // namespace tovrenna
