#include "crypto/hash/hash.h"

#include <cstdio>
#include <cstdlib>

#include <openssl/evp.h>

namespace tovrenna {
namespace {

// EVP_Digest only fails when the digest is unavailable or memory runs out.
// Both digests are served by OpenSSL 3's default provider (RIPEMD-160 is
// there again since 3.0.7), so a failure means a broken installation, not
// bad input: there is no sensible result to return, and a wrong digest would
// become a wrong address.
void Digest(const EVP_MD* md, const void* data, size_t size, uint8_t* out,
            unsigned int want, const char* name) {
  unsigned int got = 0;
  if (md == nullptr || EVP_Digest(data, size, out, &got, md, nullptr) != 1 ||
      got != want) {
    std::fprintf(stderr, "fatal: OpenSSL cannot compute %s\n", name);
    std::abort();
  }
}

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

std::array<uint8_t, 32> Sha256(const void* data, size_t size) {
  std::array<uint8_t, 32> out;
  Digest(Sha256Md(), data, size, out.data(), 32, "SHA-256");
  return out;
}

}  // namespace

std::array<uint8_t, 32> Hash256(std::span<const uint8_t> data) {
  const std::array<uint8_t, 32> once = Sha256(data.data(), data.size());
  return Sha256(once.data(), once.size());
}

std::array<uint8_t, 20> Hash160(std::span<const uint8_t> data) {
  const std::array<uint8_t, 32> sha = Sha256(data.data(), data.size());
  std::array<uint8_t, 20> out;
  Digest(Ripemd160Md(), sha.data(), sha.size(), out.data(), 20,
         "RIPEMD-160");
  return out;
}

}  // namespace tovrenna
