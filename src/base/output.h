// Unbuffered output: every formatted print is one write of a whole text.
#ifndef TOVRENNA_BASE_OUTPUT_H_
#define TOVRENNA_BASE_OUTPUT_H_

#include <string_view>

#include "base/error.h"

namespace tovrenna {

/// Writes all of `s` to `fd`: carries on after a short write and after
/// EINTR, and while a non-blocking descriptor is full (EAGAIN) waits with
/// poll() until it takes more, so no byte is dropped. Fails at the first
/// write that fails, with the system's text for it ("No space left on
/// device"); what came before was written. A reader that went away raises
/// SIGPIPE, which ends the program unless the signal is ignored or
/// blocked; only then does EPIPE come back as a failure.
Error WriteAll(int fd, std::string_view s);

/// Writes a result to standard output. Fails with
/// "write standard output: %s", the system's text for "%s".
inline Error WriteResult(std::string_view s) {
  Error e = WriteAll(1, s);
  return e.ok() ? e : Error::Wrap("write standard output", e);
}

/// Status lines and messages: a failure is ignored, since there is nowhere
/// better to report it.
inline void WriteStdout(std::string_view s) { (void)WriteAll(1, s); }
inline void WriteStderr(std::string_view s) { (void)WriteAll(2, s); }

/// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so
/// that the next descriptor opened (a socket) cannot take its number and
/// receive what is meant for a standard stream. Call it at the start,
/// before anything opens a descriptor. Fails with
/// "open /dev/null: %s" when one cannot be filled.
Error OpenClosedStandardDescriptors();

}  // namespace tovrenna

#endif  // TOVRENNA_BASE_OUTPUT_H_
