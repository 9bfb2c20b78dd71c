// The genkey command.
#ifndef TOVRENNA_CLI_GENKEY_H_
#define TOVRENNA_CLI_GENKEY_H_

#include "base/error.h"

namespace tovrenna {

/// Makes a new key pair and prints the eight-line report on standard output,
/// only once both addresses exist, and wipes it from memory afterwards.
/// Fails with "generate key pair: %w", "derive mainnet address: %w",
/// "derive testnet address: %w" or, when the report cannot be written,
/// "write standard output: %s".
Error cmdGenKey();

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_GENKEY_H_
