// End-to-end runs of `genkey`: the report is parsed and every value in it
// is verified independently (curve arithmetic, Base58 decoding, checksum).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <secp256k1.h>

#include "cli_runner.h"
#include "crypto/hash/hash.h"
#include "crypto/keys/keys.h"

namespace tovrenna {
namespace {

// Base58 to bytes by multiply-and-add, with one zero byte per leading "1";
// nullopt on a character outside the alphabet.
std::optional<std::vector<uint8_t>> Base58Decode(std::string_view text) {
  std::vector<uint8_t> num;  // big-endian, grows at the front
  for (char c : text) {
    size_t pos = kBase58Alphabet.find(c);
    if (pos == std::string_view::npos) return std::nullopt;
    unsigned carry = static_cast<unsigned>(pos);
    for (size_t i = num.size(); i-- > 0;) {
      carry += num[i] * 58u;
      num[i] = static_cast<uint8_t>(carry & 0xff);
      carry >>= 8;
    }
    while (carry > 0) {
      num.insert(num.begin(), static_cast<uint8_t>(carry & 0xff));
      carry >>= 8;
    }
  }
  size_t ones = 0;
  while (ones < text.size() && text[ones] == '1') ++ones;
  num.insert(num.begin(), ones, 0);
  return num;
}

std::optional<std::vector<uint8_t>> LowerHexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (char c : hex.substr(i, 2)) {
      if (c >= '0' && c <= '9') {
        v = v * 16 + (c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v = v * 16 + (c - 'a' + 10);
      } else {
        return std::nullopt;
      }
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

std::vector<std::string> Lines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = out.find('\n', start)) != std::string::npos;) {
    lines.push_back(out.substr(start, nl - start));
    start = nl + 1;
  }
  if (start < out.size()) lines.push_back(out.substr(start));  // unterminated
  return lines;
}

// The value after `label`, or "" when the line does not start with it.
std::string After(const std::string& line, std::string_view label) {
  return line.compare(0, label.size(), label) == 0 ? line.substr(label.size())
                                                   : std::string();
}

void CheckAddress(const std::string& addr, uint8_t version,
                  const std::array<uint8_t, 20>& pubKeyHash) {
  SCOPED_TRACE("address " + addr);
  EXPECT_EQ(addr.size(), 34u);
  std::optional<std::vector<uint8_t>> raw = Base58Decode(addr);
  ASSERT_TRUE(raw.has_value());
  ASSERT_EQ(raw->size(), 25u);
  EXPECT_EQ((*raw)[0], version);
  EXPECT_TRUE(std::equal(pubKeyHash.begin(), pubKeyHash.end(), raw->begin() + 1));
  const std::array<uint8_t, 32> sum =
      Hash256(std::span<const uint8_t>(raw->data(), 21)).value();
  EXPECT_TRUE(std::equal(sum.begin(), sum.begin() + 4, raw->begin() + 21));
}

struct Report {
  std::string priv, pub, mainnet, testnet;
};

// Checks everything one run of genkey must satisfy and returns its values.
Report CheckGenKeyRun(const std::vector<std::string>& args) {
  CliResult r = RunCli(args);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");  // key material never goes to standard error
  const std::vector<std::string> lines = Lines(r.out);
  EXPECT_EQ(lines.size(), 8u) << r.out;
  EXPECT_TRUE(!r.out.empty() && r.out.back() == '\n');
  if (lines.size() != 8) return {};
  EXPECT_EQ(lines[0], "=== New Tovrenn Key ===");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "SECURITY WARNING: Keep your private key secret!");
  EXPECT_EQ(lines[7], "Anyone with the private key can spend your funds.");
  Report rep{After(lines[1], "Private Key (hex):    "),
             After(lines[2], "Public Key  (hex):    "),
             After(lines[3], "Address (mainnet):    "),
             After(lines[4], "Address (testnet):    ")};

  std::optional<std::vector<uint8_t>> priv = LowerHexDecode(rep.priv);
  std::optional<std::vector<uint8_t>> pub = LowerHexDecode(rep.pub);
  EXPECT_TRUE(priv && priv->size() == 32) << lines[1];
  EXPECT_TRUE(pub && pub->size() == 33) << lines[2];
  if (!priv || priv->size() != 32 || !pub || pub->size() != 33) return rep;

  // The public key must be the compressed d*G of the printed d.
  secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
  EXPECT_EQ(secp256k1_ec_seckey_verify(ctx, priv->data()), 1);
  secp256k1_pubkey point;
  std::array<uint8_t, 33> expected{};
  size_t len = expected.size();
  EXPECT_EQ(secp256k1_ec_pubkey_create(ctx, &point, priv->data()), 1);
  EXPECT_EQ(secp256k1_ec_pubkey_serialize(ctx, expected.data(), &len, &point,
                                          SECP256K1_EC_COMPRESSED),
            1);
  secp256k1_context_destroy(ctx);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), pub->begin()))
      << "public key is not d*G";

  const std::array<uint8_t, 20> pubKeyHash = Hash160(*pub).value();
  CheckAddress(rep.mainnet, 50, pubKeyHash);
  CheckAddress(rep.testnet, 111, pubKeyHash);
  EXPECT_EQ(rep.mainnet.substr(0, 1), "M");
  EXPECT_TRUE(rep.testnet[0] == 'm' || rep.testnet[0] == 'n') << rep.testnet;
  return rep;
}

TEST(GenKeyE2E, PrintsAVerifiableKeyPair) { CheckGenKeyRun({"genkey"}); }

TEST(GenKeyE2E, TwoRunsDiffer) {
  const Report a = CheckGenKeyRun({"genkey"});
  const Report b = CheckGenKeyRun({"genkey"});
  EXPECT_NE(a.priv, b.priv);
  EXPECT_NE(a.pub, b.pub);
  EXPECT_NE(a.mainnet, b.mainnet);
  EXPECT_NE(a.testnet, b.testnet);
}

TEST(GenKeyE2E, ExtraWordsChangeNothing) {
  CheckGenKeyRun({"genkey", "extra", "--words", "42"});
}

TEST(GenKeyE2E, DecoderSelfCheck) {
  // Guards the helper above with the published example of version 0 and
  // "abc", so a faulty decoder cannot make the checks pass vacuously.
  std::optional<std::vector<uint8_t>> raw = Base58Decode("14h3c6cfU92");
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(*raw, (std::vector<uint8_t>{0x00, 0x61, 0x62, 0x63, 0x57, 0x39,
                                        0x61, 0x9d}));
  EXPECT_FALSE(Base58Decode("10").has_value());
}

}  // namespace
}  // namespace tovrenna
