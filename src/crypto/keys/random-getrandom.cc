/*
 * Serves SystemRandom through getrandom; FillFromGetrandom handles short reads and interrupts.
 */
#include <sys/random.h>

#include "crypto/keys/keys.h"
#include "crypto/keys/random.h"

namespace tovrenna {

Error SystemRandom(std::span<uint8_t> out) { return FillFromGetrandom(out, &::getrandom); }

}  // namespace tovrenna
