/*
 * Holds the usage text to a full expected copy and, separately, to its column layout. The first
 * test compares bytes; the second splits the same text into lines, finds the command block between
 * its heading and the next empty line, and measures each row there. A change to a command's help
 * line therefore has to be repeated in the copy, and a new row also changes the expected line
 * count.
 */
#include "cli/app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.h"

namespace tovrenna {
namespace {

// Written out independently of app.cc, em dashes as their UTF-8 bytes.
constexpr std::string_view kGolden =
    "tovrenna-cli \xE2\x80\x94 Tovrenn node CLI\n"
    "\n"
    "Usage:\n"
    "  tovrenna-cli [--rpc <url>] <command> [args]\n"
    "\n"
    "Commands:\n"
    "  genkey                          Generate a new secp256k1 keypair and print addresses\n"
    "  getinfo                         Get blockchain summary info\n"
    "  getblockcount                   Get current block height\n"
    "  getblockhash <height>           Get block hash at height\n"
    "  getblock <hash>                 Get block details by hash\n"
    "  getrawtransaction <txid> [1]    Get transaction by txid (pass 1 for verbose JSON)\n"
    "  sendrawtx <hex>                 Submit a raw transaction hex\n"
    "  getaddresstransactions <addr> [n]  Get confirmed transactions for an address (default 50)\n"
    "  getaddressbalance <addr>           Get confirmed spendable balance for an address\n"
    "  getaddressutxos <addr>             List individual unspent outputs for an address\n"
    "  getmempoolinfo                  Get mempool statistics\n"
    "  getpeerinfo                     Get connected peer info\n"
    "  getmininginfo                   Get mining statistics\n"
    "  getblocktemplate                Get a block template for mining\n"
    "  validateaddress <addr>          Validate an address\n"
    "  status                          Live sync/mining dashboard \xE2\x80\x94 prints one line\n"
    "                                  every ~2 seconds until Ctrl-C. Shows\n"
    "                                  progress while the node is downloading the\n"
    "                                  chain, then switches to hashrate + tip\n"
    "                                  once mining starts.\n"
    "  stop                            Stop the node\n"
    "\n"
    "Options:\n"
    "  --rpc <url>    RPC server URL (default: http://127.0.0.1:9332)\n"
    "\n";

// Splits at line feeds and drops them; the views point into text, which must outlive them. Text
// that isn't empty must end in a line feed: otherwise nl is npos, nl + 1 wraps to 0 and the loop
// stops advancing.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  return lines;
}

TEST(Usage, MatchesTheGoldenTextByteForByte) {
  EXPECT_EQ(usageText(), kGolden);
  // Stops the test here on a shorter text, for which size() - 2 below would wrap around.
  ASSERT_GE(usageText().size(), 2u);
  EXPECT_EQ(usageText().substr(usageText().size() - 2), "\n\n");
  EXPECT_EQ(usageText().find('\t'), std::string_view::npos);
  EXPECT_NE(usageText().find(kDefaultRPCURL), std::string_view::npos);
}

TEST(Usage, ColumnRules) {
  std::vector<std::string_view> lines = Lines(usageText());
  // 0 means not found yet, which no real position can be, since begin is at least 1 and end is not
  // below it.
  size_t begin = 0, end = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_TRUE(lines[i].empty() || lines[i].back() != ' ') << "trailing blank: " << lines[i];
    if (lines[i] == "Commands:") begin = i + 1;
    if (begin && !end && i >= begin && lines[i].empty()) end = i;
  }
  // Also fails if a marker was missed: both at 0 give 0, and a missing end wraps to a huge number.
  ASSERT_EQ(end - begin, 21u);  // 17 commands, 4 status continuation lines
  const std::vector<std::string_view> wide = {"getaddresstransactions", "getaddressbalance",
                                              "getaddressutxos"};
  for (size_t i = begin; i < end; ++i) {
    std::string_view line = lines[i];
    SCOPED_TRACE(std::string(line));
    size_t name_col = line.find_first_not_of(' ');
    // The first double blank after the name ends the left column; single blanks, as in
    // "getblockhash <height>", stay inside it.
    size_t gap = line.find("  ", name_col);
    size_t desc_col = line.find_first_not_of(' ', gap);
    if (name_col == 34) continue;  // continuation: description column, checked by the indent
    EXPECT_EQ(name_col, 2u);       // column 3
    std::string_view name = line.substr(name_col, line.find(' ', name_col) - name_col);
    bool is_wide = std::find(wide.begin(), wide.end(), name) != wide.end();
    EXPECT_EQ(desc_col, is_wide ? 37u : 34u);  // column 38 or 35
  }
}

}  // namespace
}  // namespace tovrenna
