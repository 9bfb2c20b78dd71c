#include "crypto/keys/keys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <secp256k1.h>

#include "crypto/hash/hash.h"
#include "crypto/keys/random.h"

namespace tovrenna {
namespace {

// A true random source yields an out-of-range key with probability about
// 2^-128 per draw, so running out of draws means the source is broken (for
// instance stuck at zero); failing then beats looping forever.
constexpr int kMaxDraws = 128;
constexpr char kNoValidKey[] =
    "generate private key: the random source gave no valid key in 128 draws";
static_assert(kMaxDraws == 128, "kNoValidKey names the bound");

RandomSource& CurrentSource() {
  static RandomSource source;
  return source;
}

// One context for the process, randomised once against side channels. The
// seed comes straight from the operating system, so that a test's stand-in
// source sees exactly the draws made for keys. A failed set-up is kept and
// reported by every call: one run makes one key, so there is no retry.
struct Context {
  secp256k1_context* ctx = nullptr;
  Error err;

  Context() {
    ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    if (ctx == nullptr) {
      err = Error::Msg("secp256k1_context_create failed");
      return;
    }
    uint8_t seed[32];
    err = SystemRandom(seed);
    if (err.ok() && secp256k1_context_randomize(ctx, seed) != 1) {
      err = Error::Msg("secp256k1_context_randomize failed");
    }
    OPENSSL_cleanse(seed, sizeof seed);
    if (!err.ok()) {
      secp256k1_context_destroy(ctx);
      ctx = nullptr;
    }
  }
  ~Context() {
    if (ctx != nullptr) secp256k1_context_destroy(ctx);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

// Wipes a local secret on every way out of its scope.
class Wiper {
 public:
  Wiper(void* p, size_t size) : p_(p), size_(size) {}
  ~Wiper() { OPENSSL_cleanse(p_, size_); }
  Wiper(const Wiper&) = delete;
  Wiper& operator=(const Wiper&) = delete;

 private:
  void* p_;
  size_t size_;
};

}  // namespace

std::string base58Encode(std::span<const uint8_t> input) {
  size_t leadingZeros = 0;
  while (leadingZeros < input.size() && input[leadingZeros] == 0) {
    ++leadingZeros;
  }
  std::vector<uint8_t> num(input.begin() + static_cast<ptrdiff_t>(leadingZeros),
                           input.end());
  std::vector<uint8_t> newNum;
  newNum.reserve(num.size());
  std::string result;
  // Schoolbook division by 58, one digit per pass; every intermediate stays
  // below 58 * 256, so no big-number arithmetic is needed.
  while (!num.empty()) {
    unsigned remainder = 0;
    newNum.clear();
    for (uint8_t b : num) {
      const unsigned digit = remainder * 256 + b;
      const unsigned q = digit / 58;
      remainder = digit % 58;
      if (!newNum.empty() || q != 0) newNum.push_back(static_cast<uint8_t>(q));
    }
    result.push_back(kBase58Alphabet[remainder]);
    num.swap(newNum);
  }
  result.append(leadingZeros, '1');
  std::reverse(result.begin(), result.end());
  return result;
}

Result<std::string> Base58CheckEncode(uint8_t version,
                                      std::span<const uint8_t> payload) {
  std::vector<uint8_t> full;
  full.reserve(1 + payload.size() + 4);
  full.push_back(version);
  full.insert(full.end(), payload.begin(), payload.end());
  Result<std::array<uint8_t, 32>> checksum = Hash256(full);
  if (!checksum.ok()) return checksum.error();
  full.insert(full.end(), checksum.value().begin(), checksum.value().begin() + 4);
  return base58Encode(full);
}

Result<std::string> PubKeyToAddress(std::span<const uint8_t> pubKeyBytes,
                                    uint8_t versionByte) {
  if (pubKeyBytes.empty()) {
    return Error::Msg("public key bytes cannot be empty");
  }
  Result<std::array<uint8_t, 20>> pubKeyHash = Hash160(pubKeyBytes);
  if (!pubKeyHash.ok()) return pubKeyHash.error();
  return Base58CheckEncode(versionByte, pubKeyHash.value());
}

KeyPair::~KeyPair() { OPENSSL_cleanse(privKey.data(), privKey.size()); }

void SecureWipe(void* p, size_t size) {
  if (p != nullptr && size > 0) OPENSSL_cleanse(p, size);
}

void SetRandomSourceForTesting(RandomSource source) {
  CurrentSource() = std::move(source);
}

Error FillFromGetrandom(std::span<uint8_t> out, GetrandomFn getrandom) {
  size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::Msg(std::string("getrandom: ") + std::strerror(errno));
    }
    if (n == 0) {
      // Not something getrandom(2) does, but retrying would spin forever.
      return Error::Msg("getrandom: returned no bytes");
    }
    filled += static_cast<size_t>(n);
  }
  return Error();
}

Error FillFromGetentropy(std::span<uint8_t> out, GetentropyFn getentropy) {
  size_t filled = 0;
  while (filled < out.size()) {
    const size_t n = std::min(out.size() - filled, kGetentropyMax);
    if (getentropy(out.data() + filled, n) != 0) {
      if (errno == EINTR) continue;
      return Error::Msg(std::string("getentropy: ") + std::strerror(errno));
    }
    filled += n;
  }
  return Error();
}

Result<KeyPair> GenerateKeyPair() {
  static Context context;
  if (!context.err.ok()) {
    return Error::Wrap("generate private key", context.err);
  }
  const RandomSource& source = CurrentSource();

  uint8_t seckey[32];
  Wiper wipeSeckey(seckey, sizeof seckey);
  bool valid = false;
  for (int draw = 0; draw < kMaxDraws && !valid; ++draw) {
    const Error err = source ? source(seckey) : SystemRandom(seckey);
    if (!err.ok()) return Error::Wrap("generate private key", err);
    // Rejection keeps the distribution uniform over 1..n-1; reducing an
    // out-of-range draw modulo n would favour small keys.
    valid = secp256k1_ec_seckey_verify(context.ctx, seckey) == 1;
  }
  if (!valid) {
    return Error::Msg(kNoValidKey);
  }

  secp256k1_pubkey pubkey;
  if (secp256k1_ec_pubkey_create(context.ctx, &pubkey, seckey) != 1) {
    return Error::Msg("generate private key: secp256k1_ec_pubkey_create failed");
  }
  KeyPair pair;
  size_t len = pair.pubKey.size();
  if (secp256k1_ec_pubkey_serialize(context.ctx, pair.pubKey.data(), &len,
                                    &pubkey, SECP256K1_EC_COMPRESSED) != 1 ||
      len != pair.pubKey.size()) {
    return Error::Msg(
        "generate private key: secp256k1_ec_pubkey_serialize failed");
  }
  std::memcpy(pair.privKey.data(), seckey, sizeof seckey);
  return pair;
}

}  // namespace tovrenna
