#include "json/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrenna::json_internal {
namespace {

// The plain byte-at-a-time definition the bulk search must agree with.
bool Stops(unsigned stops, unsigned char c) {
  if (c == '"' || c == '\\' || c < 0x20) return true;
  if ((stops & kStopNonAscii) != 0 && c >= 0x80) return true;
  return (stops & kStopHtml) != 0 && (c == '<' || c == '>' || c == '&');
}

size_t Reference(unsigned stops, const std::string& s) {
  size_t i = 0;
  while (i < s.size() && !Stops(stops, static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

size_t Find(unsigned stops, const char* p, const char* end) {
  switch (stops) {
    case 0: return static_cast<size_t>(FindStringSpecial<0>(p, end) - p);
    case 1: return static_cast<size_t>(FindStringSpecial<1>(p, end) - p);
    case 2: return static_cast<size_t>(FindStringSpecial<2>(p, end) - p);
    default: return static_cast<size_t>(FindStringSpecial<3>(p, end) - p);
  }
}

// Every candidate byte at every position of every length up to past two
// 16-byte steps, at every alignment, with a second candidate later on: the
// first must be found, whichever step (16, 8 or 1 bytes) sees it. The text
// sits at the very end of its buffer, so a read past `end` is an
// AddressSanitizer error.
TEST(FindStringSpecial, AgreesWithByteDefinition) {
  const unsigned char candidates[] = {'"', '\\', 0x00, 0x1F, 0x20, 0x7F, 0x80, 0xC3, 0xFF,
                                      '<', '>', '&', '=', '/', '?', 'a' ^ 0x80, 0x01, 0x3E,
                                      // One bit away from a byte that stops.
                                      0x21, 0x24, 0x27, 0x3A, 0x3D, 0x3F, 0x5E, 0x7E, 0x9C};
  for (unsigned stops = 0; stops < 4; ++stops) {
    for (size_t len = 0; len <= 40; ++len) {
      for (size_t pos = 0; pos <= len; ++pos) {
        for (unsigned char c : candidates) {
          for (size_t align = 0; align < 16; align += 5) {
            std::string s(len, 'a');
            if (pos < len) s[pos] = static_cast<char>(c);
            if (pos + 3 < len) s[pos + 3] = '"';
            std::vector<char> buf(align + s.size());
            std::copy(s.begin(), s.end(), buf.begin() + static_cast<ptrdiff_t>(align));
            const char* p = buf.data() + align;
            ASSERT_EQ(Find(stops, p, p + s.size()), Reference(stops, s))
                << "stops " << stops << " len " << len << " pos " << pos << " byte " << int{c}
                << " align " << align;
          }
        }
      }
    }
  }
}

TEST(FindStringSpecial, StopsAtEndWhenNothingMatches) {
  // Bytes just past the range would match; they must not be looked at.
  std::string s = std::string(37, 'x') + "\"\\<";
  for (unsigned stops = 0; stops < 4; ++stops) {
    EXPECT_EQ(Find(stops, s.data(), s.data() + 37), 37u);
    EXPECT_EQ(Find(stops, s.data(), s.data()), 0u);
  }
}

}  // namespace
}  // namespace tovrenna::json_internal
