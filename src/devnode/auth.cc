#include "devnode/auth.h"

#include <openssl/evp.h>

#include <cstdint>
#include <optional>

#include "crypto/hash/hash.h"

namespace tovrenna {
namespace {

constexpr std::string_view kBasic = "Basic ";

std::string Base64(std::string_view in) {
  // EVP_EncodeBlock writes the padded form and a terminating NUL.
  std::string out(4 * ((in.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(in.data()), static_cast<int>(in.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// The bytes of `text` when it is canonical padded Base64, nothing else.
// EVP_DecodeBlock alone is lenient: it skips blanks around the text, keeps
// the padding's zero bytes in its count and ignores stray low bits.
std::optional<std::string> DecodeBase64Strictly(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0 || static_cast<size_t>(n) != out.size()) return std::nullopt;
  size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
  out.resize(out.size() - padding);
  // Re-encoding gives the text back only when it was the one spelling.
  if (Base64(out) != text) return std::nullopt;
  return out;
}

}  // namespace

std::string BasicAuthHeader(std::string_view user, std::string_view pass) {
  std::string plain(user);
  plain.push_back(':');
  plain.append(pass);
  return std::string(kBasic) + Base64(plain);
}

bool BasicAuthMatches(std::string_view header, std::string_view user, std::string_view pass) {
  if (!header.starts_with(kBasic)) return false;
  std::optional<std::string> plain = DecodeBase64Strictly(header.substr(kBasic.size()));
  std::string want(user);
  want.push_back(':');
  want.append(pass);
  // Compared in full even when the header did not decode, so that its
  // shape does not show in the time taken.
  return SecretEquals(plain.value_or(std::string()), want) && plain.has_value();
}

bool SecretEquals(std::string_view a, std::string_view b) {
  auto ha = Hash256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(a.data()), a.size())).value();
  auto hb = Hash256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size())).value();
  uint8_t diff = 0;
  for (size_t i = 0; i < ha.size(); ++i) diff |= static_cast<uint8_t>(ha[i] ^ hb[i]);
  return diff == 0;
}

}  // namespace tovrenna
