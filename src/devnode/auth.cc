#include "devnode/auth.h"

#include <cstdint>

#include "crypto/hash/hash.h"

namespace tovrenna {
namespace {

std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16 | static_cast<uint8_t>(in[i + 1]) << 8 | static_cast<uint8_t>(in[i + 2]);
    for (int k = 3; k >= 0; --k) out.push_back(kAlphabet[(v >> (6 * k)) & 63]);
  }
  if (size_t rest = in.size() - i; rest > 0) {
    uint32_t v = static_cast<uint8_t>(in[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(in[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

}  // namespace

std::string BasicAuthHeader(std::string_view user, std::string_view pass) {
  std::string plain(user);
  plain.push_back(':');
  plain.append(pass);
  return "Basic " + Base64(plain);
}

bool SecretEquals(std::string_view a, std::string_view b) {
  auto ha = Hash256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(a.data()), a.size())).value();
  auto hb = Hash256(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b.data()), b.size())).value();
  uint8_t diff = 0;
  for (size_t i = 0; i < ha.size(); ++i) diff |= static_cast<uint8_t>(ha[i] ^ hb[i]);
  return diff == 0;
}

}  // namespace tovrenna
