// Passwords out of the process list: /proc/PID/cmdline and ps show the
// memory of the argument vector as it is now, so overwriting the bytes
// there hides them from every local user from then on. The moment between
// exec and the overwrite cannot be closed this way; the environment
// variables, which only the process's own user can read, never show.
#ifndef TOVRENNA_CLI_HIDDEN_ARGS_H_
#define TOVRENNA_CLI_HIDDEN_ARGS_H_

#include <span>

#include "cli/flags.h"

namespace tovrenna {

/// Overwrites each span (indices into argv + 1, the arguments after the
/// program name, as parseFlags counts them) with "*" in place. Lengths
/// and the terminating NULs stay, so the process list keeps the shape of
/// the command line. Spans outside the arguments are skipped. Call it
/// only once every value has been copied out of argv.
void HideArgs(int argc, char** argv, std::span<const ArgSpan> spans);

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_HIDDEN_ARGS_H_
