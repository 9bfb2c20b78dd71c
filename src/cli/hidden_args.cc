/*
 * Overwrites the given byte ranges of argv with asterisks.
 */
#include "cli/hidden_args.h"

#include <cstring>

namespace tovrenna {

void HideArgs(int argc, char** argv, std::span<const ArgSpan> spans) {
  for (const ArgSpan& s : spans) {
    if (s.arg + 1 >= static_cast<size_t>(argc)) continue;
    char* arg = argv[s.arg + 1];
    const size_t len = std::strlen(arg);
    // Subtracting from len, after checking pos, avoids the overflow that pos + size could have.
    if (s.pos > len || s.size > len - s.pos) continue;
    std::memset(arg + s.pos, '*', s.size);
  }
}

}  // namespace tovrenna
