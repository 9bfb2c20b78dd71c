// tovrenna-devnode: a stand-in Tovrenn node for trying the client.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "crypto/hash/hash.h"
#include "devnode/options.h"
#include "devnode/server.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  tovrenna::Result<tovrenna::DevnodeOptions> o = tovrenna::ParseDevnodeOptions(
      args, std::string(tovrenna::GetEnv("TOVRENNA_DEVNODE_USER")),
      std::string(tovrenna::GetEnv("TOVRENNA_DEVNODE_PASS")));
  if (!o.ok()) {
    std::fprintf(stderr, "tovrenna-devnode: %s\nrun 'tovrenna-devnode --help' for the options\n",
                 o.error().text().c_str());
    return 2;
  }
  if (o.value().help) {
    std::fputs(tovrenna::DevnodeUsage().c_str(), stdout);
    return 0;
  }
  // The chain is hashed everywhere; once the digests are known to work, a
  // failure of one could only be a lack of memory.
  if (tovrenna::Result<std::array<uint8_t, 20>> h = tovrenna::Hash160({}); !h.ok()) {
    std::fprintf(stderr, "tovrenna-devnode: %s\n", h.error().text().c_str());
    return 1;
  }
  return tovrenna::RunDevnode(o.value());
}
