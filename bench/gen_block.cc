// gen_block: writes a benchmark reply body to a file.
//
//   gen_block [--size BYTES] [--seed N] OUT    a verbose getblock reply;
//                                              prints the block hash
//   gen_block --info OUT                       a getblockchaininfo reply
//   gen_block --odd [--seed N] OUT             a small reply of odd strings,
//                                              keys and numbers
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "block_gen.h"

namespace {

bool ParseUint(const char* s, uint64_t* v) {
  const char* end = s + std::strlen(s);
  auto r = std::from_chars(s, end, *v);
  return r.ec == std::errc() && r.ptr == end && r.ptr != s;
}

bool WriteFile(const char* path, std::string_view data) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n <= 0) {
      close(fd);
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return close(fd) == 0;
}

int Usage() {
  std::fputs("usage: gen_block [--size BYTES] [--seed N] OUT | gen_block --info OUT | gen_block --odd OUT\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t size = tovrenna::kDefaultBlockBytes, seed = 1;
  bool info = false, odd = false;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--info") {
      info = true;
    } else if (a == "--odd") {
      odd = true;
    } else if ((a == "--size" || a == "--seed") && i + 1 < argc) {
      if (!ParseUint(argv[++i], a == "--size" ? &size : &seed)) return Usage();
    } else if (!out && !a.starts_with("-")) {
      out = argv[i];
    } else {
      return Usage();
    }
  }
  if (!out) return Usage();
  std::string body = info  ? tovrenna::GenerateInfoReply()
                     : odd ? tovrenna::GenerateOddReply(seed)
                           : tovrenna::GenerateBlockReply(size, seed);
  if (!WriteFile(out, body)) {
    std::fprintf(stderr, "gen_block: cannot write %s: %s\n", out, std::strerror(errno));
    return 1;
  }
  if (!info && !odd) std::printf("%s\n", tovrenna::BlockHashForSeed(seed).c_str());
  return 0;
}
