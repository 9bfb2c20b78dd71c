#include "crypto/hash/hash.h"

#include <string>

#include <openssl/evp.h>

namespace tovrenna {
namespace {

// Fetched once: an implicit fetch on every digest costs more than hashing
// a public key. The objects live until the process ends.
const EVP_MD* Sha256Md() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

const EVP_MD* Ripemd160Md() {
  static const EVP_MD* md = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
  return md;
}

// EVP_Digest only fails when the digest is unavailable or memory runs out.
// Both digests are served by OpenSSL 3's default provider (RIPEMD-160 is
// there again since 3.0.7), so a failure means a broken installation, not
// bad input; it is reported rather than turned into a wrong address.
template <size_t N>
Result<std::array<uint8_t, N>> Digest(const EVP_MD* md, const void* data, size_t size, const char* name) {
  std::array<uint8_t, N> out;
  unsigned int got = 0;
  if (md == nullptr || EVP_Digest(data, size, out.data(), &got, md, nullptr) != 1 || got != N) {
    return Error::Msg(std::string("OpenSSL cannot compute ") + name);
  }
  return out;
}

Result<std::array<uint8_t, 32>> Sha256(const void* data, size_t size) {
  return Digest<32>(Sha256Md(), data, size, "SHA-256");
}

}  // namespace

Result<std::array<uint8_t, 32>> Hash256(std::span<const uint8_t> data) {
  Result<std::array<uint8_t, 32>> once = Sha256(data.data(), data.size());
  if (!once.ok()) return once;
  return Sha256(once.value().data(), once.value().size());
}

Result<std::array<uint8_t, 20>> Hash160(std::span<const uint8_t> data) {
  Result<std::array<uint8_t, 32>> sha = Sha256(data.data(), data.size());
  if (!sha.ok()) return sha.error();
  return Digest<20>(Ripemd160Md(), sha.value().data(), sha.value().size(), "RIPEMD-160");
}

}  // namespace tovrenna
