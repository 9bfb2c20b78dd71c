// The genkey command.
#ifndef TOVRENNA_CLI_GENKEY_H_
#define TOVRENNA_CLI_GENKEY_H_

#include "base/error.h"

namespace tovrenna {

/// Makes a new key pair and prints the eight-line report on standard output,
/// only once both addresses exist. Fails with "generate key pair: %w",
/// "derive mainnet address: %w" or "derive testnet address: %w".
Error cmdGenKey();

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_GENKEY_H_
