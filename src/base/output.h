// Unbuffered output: every formatted print is one write of a whole text.
#ifndef TOVRENNA_BASE_OUTPUT_H_
#define TOVRENNA_BASE_OUTPUT_H_

#include <string_view>

namespace tovrenna {

/// Writes all of `s` to `fd`, retrying short writes and EINTR. Failures are
/// ignored: the program has nowhere better to report them.
void WriteAll(int fd, std::string_view s);

inline void WriteStdout(std::string_view s) { WriteAll(1, s); }
inline void WriteStderr(std::string_view s) { WriteAll(2, s); }

}  // namespace tovrenna

#endif  // TOVRENNA_BASE_OUTPUT_H_
