#include "cli/genkey.h"

#include <string>
#include <string_view>

#include "base/hex.h"
#include "base/output.h"
#include "crypto/keys/keys.h"

namespace tovrenna {
namespace {

constexpr std::string_view kTitle = "=== New Tovrenn Key ===\n";
constexpr std::string_view kPrivLabel = "Private Key (hex):    ";
constexpr std::string_view kPubLabel = "Public Key  (hex):    ";
constexpr std::string_view kMainLabel = "Address (mainnet):    ";
constexpr std::string_view kTestLabel = "Address (testnet):    ";
constexpr std::string_view kWarning =
    "\n"
    "SECURITY WARNING: Keep your private key secret!\n"
    "Anyone with the private key can spend your funds.\n";

}  // namespace

Error cmdGenKey() {
  Result<KeyPair> pair = GenerateKeyPair();
  if (!pair.ok()) return Error::Wrap("generate key pair", pair.error());
  const KeyPair& keys = pair.value();

  Result<std::string> mainnet = PubKeyToAddress(keys.pubKey, kMainnetVersion);
  if (!mainnet.ok()) {
    return Error::Wrap("derive mainnet address", mainnet.error());
  }
  Result<std::string> testnet = PubKeyToAddress(keys.pubKey, kTestnetVersion);
  if (!testnet.ok()) {
    return Error::Wrap("derive testnet address", testnet.error());
  }

  // The report holds the private key in hex, so it is built in one buffer
  // sized up front: no reallocation leaves an unwiped copy in freed memory.
  const size_t size = kTitle.size() + kPrivLabel.size() +
                      2 * keys.privKey.size() + 1 + kPubLabel.size() +
                      2 * keys.pubKey.size() + 1 + kMainLabel.size() +
                      mainnet.value().size() + 1 + kTestLabel.size() +
                      testnet.value().size() + 1 + kWarning.size();
  std::string report;
  report.reserve(size);
  report.append(kTitle).append(kPrivLabel);
  AppendHex(&report, keys.privKey);
  report.append("\n").append(kPubLabel);
  AppendHex(&report, keys.pubKey);
  report.append("\n").append(kMainLabel).append(mainnet.value());
  report.append("\n").append(kTestLabel).append(testnet.value());
  report.append("\n").append(kWarning);

  // One write, so the report never reaches the terminal in pieces. Its
  // failure text holds nothing of the report, which is wiped either way.
  Error written = WriteResult(report);
  SecureWipe(report.data(), report.size());
  return written;
}

}  // namespace tovrenna
