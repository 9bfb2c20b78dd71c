#include "crypto/hash/hash.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tovrenna {
namespace {

std::span<const uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& d) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Inputs are the FIPS 180-2 SHA-256 examples ("abc", the 56-byte message,
// a million "a") plus the empty message; expectations compose those
// published digests with a second SHA-256 or with RIPEMD-160 (Dobbertin,
// Bosselaers, Preneel), as computed independently with Python's hashlib.
struct Vector {
  std::string input;
  const char* hash256;
  const char* hash160;
};

const Vector kVectors[] = {
    {"", "5df6e0e2761359d30a8275058e299fcc0381534545f55cf43e41983f5d4c9456",
     "b472a266d0bd89c13706a4132ccfb16f7c3b9fcb"},
    {"abc", "4f8b42c22dd3729b519ba6f68d2da7cc5b2d606d05daed5ad5128cc03e6c6358",
     "bb1be98c142444d7a56aa3981c3942a978e4dc33"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "0cffe17f68954dac3a84fb1458bd5ec99209449749b2b308b7cb55812f9563af",
     "69dda8a60e0cfc2353aa776864092c0e5ccb4834"},
    {std::string(1000000, 'a'),
     "80d1189477563e1b5206b2749f1afe4807e5705e8bd77887a60187a712156688",
     "f9be0e104ef2ed83a7ddb4765780951405e56ba4"},
};

TEST(Hash256, PublishedVectors) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(Hex(Hash256(Bytes(v.input)).value()), v.hash256)
        << "input length " << v.input.size();
  }
}

TEST(Hash160, PublishedVectors) {
  for (const Vector& v : kVectors) {
    EXPECT_EQ(Hex(Hash160(Bytes(v.input)).value()), v.hash160)
        << "input length " << v.input.size();
  }
}

TEST(Hash160, CompressedBasePoint) {
  // The compressed secp256k1 base point G; its Hash160 is the widely
  // published key hash of private key 1.
  const std::array<uint8_t, 33> g = {
      0x02, 0x79, 0xbe, 0x66, 0x7e, 0xf9, 0xdc, 0xbb, 0xac, 0x55, 0xa0,
      0x62, 0x95, 0xce, 0x87, 0x0b, 0x07, 0x02, 0x9b, 0xfc, 0xdb, 0x2d,
      0xce, 0x28, 0xd9, 0x59, 0xf2, 0x81, 0x5b, 0x16, 0xf8, 0x17, 0x98};
  EXPECT_EQ(Hex(Hash160(g).value()), "751e76e8199196d454941c45d1b3a323f1433bd6");
}

TEST(Hash, EmptySpanWithoutData) {
  // A default span has a null data pointer; it must hash as the empty input.
  std::span<const uint8_t> none;
  EXPECT_EQ(Hex(Hash256(none).value()), kVectors[0].hash256);
  EXPECT_EQ(Hex(Hash160(none).value()), kVectors[0].hash160);
}

}  // namespace
}  // namespace tovrenna
