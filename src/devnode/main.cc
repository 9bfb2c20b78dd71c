// tovrenna-devnode: a stand-in Tovrenn node for trying the client.
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "devnode/options.h"
#include "devnode/server.h"

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const char* user = std::getenv("TOVRENNA_DEVNODE_USER");
  const char* pass = std::getenv("TOVRENNA_DEVNODE_PASS");
  tovrenna::Result<tovrenna::DevnodeOptions> o =
      tovrenna::ParseDevnodeOptions(args, user ? user : "", pass ? pass : "");
  if (!o.ok()) {
    std::fprintf(stderr, "tovrenna-devnode: %s\nrun 'tovrenna-devnode --help' for the options\n",
                 o.error().text().c_str());
    return 2;
  }
  if (o.value().help) {
    std::fputs(tovrenna::DevnodeUsage().c_str(), stdout);
    return 0;
  }
  return tovrenna::RunDevnode(o.value());
}
