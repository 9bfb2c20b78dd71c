// The front end: options, command table, usage, exit status.
#ifndef TOVRENNA_CLI_APP_H_
#define TOVRENNA_CLI_APP_H_

namespace tovrenna {

/// Runs one command line (argv[0] is the program name) with the process
/// environment. Returns the exit status: 0, 1 or 2. The only code that
/// writes to standard error.
int run(int argc, char** argv);

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_APP_H_
