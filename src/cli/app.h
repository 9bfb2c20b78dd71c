// The front end: options, command table, usage, exit status.
#ifndef TOVRENNA_CLI_APP_H_
#define TOVRENNA_CLI_APP_H_

#include <string_view>

namespace tovrenna {

/// Runs one command line (argv[0] is the program name) with the process
/// environment: first opens /dev/null on any closed standard descriptor
/// and has running out of memory, on any thread, end the process with
/// "error: out of memory" and status 1; then reads TOVRENNA_RPC_USER and
/// TOVRENNA_RPC_PASS, parses the options, assigns currentAuth once,
/// overwrites the passwords of --rpc-pass and of the --rpc URL in argv
/// with "*" (so the process list stops showing them; the values used are
/// copies), dispatches the command word and runs its handler. Returns the
/// exit status: 0 on success and for help, 1 for a missing or unknown
/// command, a missing or unconvertible argument and a failed handler, 2 for
/// an option error. The only code that writes messages to standard error;
/// each goes out in one write (the progress line of a slow reply is drawn
/// there too, and erased before any message). argv must outlive the call,
/// and its strings must be writable, as main() gets them.
int run(int argc, char** argv);

/// The usage text, byte for byte as run() prints it.
std::string_view usageText();

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_APP_H_
