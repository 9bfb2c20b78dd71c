/*
 * Runs the genkey command with its standard output caught in a pipe and its random source
 * replaced, then compares the whole report or the error text. A fixed source makes the key, and
 * with it the addresses, predictable; a failing source shows that an error prints nothing. The
 * fixture removes the replacement after each test, so the last test does not inherit it.
 */
#include "cli/genkey.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/keys/keys.h"

namespace tovrenna {
namespace {

// Runs cmdGenKey with standard output redirected into a pipe and returns
// what it wrote. The report is far below the pipe's capacity, so reading
// after the call cannot deadlock.
std::string RunCapturingStdout(Error* err) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const int saved = dup(STDOUT_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  // Standard output now holds the pipe's write end, so this second descriptor must go, or the read
  // loop below would never see the end of the data.
  close(fds[1]);
  *err = cmdGenKey();
  // Restoring standard output also closes the last write end of the pipe, which lets read return 0
  // once the report is drained.
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
  close(fds[0]);
  return out;
}

// A source that always yields the 32-byte key spelt by `hex`.
RandomSource FixedSource(std::string_view hex) {
  std::vector<uint8_t> key;
  // Takes two hex digits per byte, so a text ending in "1234" ends in the bytes 0x12 and 0x34.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    key.push_back(static_cast<uint8_t>(
        std::strtoul(std::string(hex.substr(i, 2)).c_str(), nullptr, 16)));
  }
  // The key is captured by value because the source is called after this function has returned. A
  // request must not exceed the key's length.
  return [key](std::span<uint8_t> out) {
    std::memcpy(out.data(), key.data(), out.size());
    return Error();
  };
}

class CmdGenKeyTest : public ::testing::Test {
 protected:
  void TearDown() override { SetRandomSourceForTesting(nullptr); }
};

TEST_F(CmdGenKeyTest, ReportOfKnownKeys) {
  // Public keys and addresses computed independently of this program.
  const struct {
    const char* privHex;
    const char* pubHex;
    const char* mainnet;
    const char* testnet;
  } kCases[] = {
      {"0000000000000000000000000000000000000000000000000000000000000001",
       "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798",
       "MJaRnao1s62a2zAKSkmG582KbLKianqb7v",
       "mrCDrCybB6J1vRfbwM5hemdJz73FwDBC8r"},
      // Below 2^248: the hex keeps its leading zeros; testnet starts "n".
      {"0000000000000000000000000000000000000000000000000000000000001234",
       "0337a4aef1f8423ca076e4b7d99a8cabff40ddb8231f2a9f01081f15d7fa65c1ba",
       "MVTybX7YRd8tQVSuwRFCsLf4EQyaBeznad",
       "n35mf9J7jdQLHvxCS1ZeSzG3dBh7YxLU4Z"},
  };
  for (const auto& c : kCases) {
    SetRandomSourceForTesting(FixedSource(c.privHex));
    Error err;
    const std::string out = RunCapturingStdout(&err);
    EXPECT_TRUE(err.ok()) << err.text();
    EXPECT_EQ(out, std::string("=== New Tovrenn Key ===\n") +
                       "Private Key (hex):    " + c.privHex + "\n" +
                       "Public Key  (hex):    " + c.pubHex + "\n" +
                       "Address (mainnet):    " + c.mainnet + "\n" +
                       "Address (testnet):    " + c.testnet + "\n" +
                       "\n"
                       "SECURITY WARNING: Keep your private key secret!\n"
                       "Anyone with the private key can spend your funds.\n");
  }
}

// Stands in for the system call: -1 with errno set to EIO, which becomes the "Input/output error"
// at the end of the expected text.
ssize_t FailingGetrandom(void*, size_t, unsigned int) {
  errno = EIO;
  return -1;
}

TEST_F(CmdGenKeyTest, RandomSourceFailureLeavesStdoutEmpty) {
  SetRandomSourceForTesting([](std::span<uint8_t> out) {
    return FillFromGetrandom(out, &FailingGetrandom);
  });
  Error err;
  const std::string out = RunCapturingStdout(&err);
  EXPECT_EQ(err.text(),
            "generate key pair: generate private key: getrandom: "
            "Input/output error");
  EXPECT_EQ(out, "");
}

TEST_F(CmdGenKeyTest, OperatingSystemKeysDiffer) {
  Error err1, err2;
  const std::string a = RunCapturingStdout(&err1);
  const std::string b = RunCapturingStdout(&err2);
  // Both runs must succeed first, as two failures would only compare two empty outputs.
  ASSERT_TRUE(err1.ok()) << err1.text();
  ASSERT_TRUE(err2.ok()) << err2.text();
  EXPECT_EQ(a.size(), b.size());
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tovrenna
