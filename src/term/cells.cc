#include "term/cells.h"

#include <algorithm>
#include <iterator>

#include "base/utf8.h"

namespace tovrenna {
namespace {

struct Range {
  char32_t first, last;
};

// Combining marks and format characters that take no cell of their own.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// East Asian wide and full-width blocks, and the emoji blocks terminals
// draw two cells wide.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <size_t N>
bool In(const Range (&table)[N], char32_t cp) {
  const Range* r = std::upper_bound(std::begin(table), std::end(table), cp,
                                    [](char32_t c, const Range& x) { return c < x.first; });
  return r != std::begin(table) && cp <= (r - 1)->last;
}

bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// The next character of `s`: its bytes as they go onto the row and its
// cells. Consumes at least one byte.
struct Glyph {
  std::string_view bytes;
  size_t cells;
  size_t consumed;
};

char32_t Decode(std::string_view seq) {
  const auto* u = reinterpret_cast<const unsigned char*>(seq.data());
  switch (seq.size()) {
    case 2: return static_cast<char32_t>(((u[0] & 0x1F) << 6) | (u[1] & 0x3F));
    case 3: return static_cast<char32_t>(((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F));
    default:
      return static_cast<char32_t>(((u[0] & 0x07) << 18) | ((u[1] & 0x3F) << 12) | ((u[2] & 0x3F) << 6) |
                                   (u[3] & 0x3F));
  }
}

Glyph NextGlyph(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) {
    if (IsControl(c)) return {"?", 1, 1};
    return {s.substr(0, 1), 1, 1};
  }
  const size_t n = Utf8SequenceLength(s.data(), s.data() + s.size());
  if (n == 0) return {"?", 1, 1};
  const char32_t cp = Decode(s.substr(0, n));
  if (IsControl(cp)) return {"?", 1, n};
  return {s.substr(0, n), static_cast<size_t>(CodePointCells(cp)), n};
}

}  // namespace

int CodePointCells(char32_t cp) {
  if (cp < 0x300) return 1;
  if (In(kZeroWidth, cp)) return 0;
  return In(kWide, cp) ? 2 : 1;
}

RowText ForRow(std::string_view text) {
  RowText out;
  out.text.reserve(text.size());
  while (!text.empty()) {
    const Glyph g = NextGlyph(text);
    out.text.append(g.bytes);
    out.cells += g.cells;
    text.remove_prefix(g.consumed);
  }
  return out;
}

RowText FitCells(std::string_view text, size_t max_cells) {
  RowText whole = ForRow(text);
  if (whole.cells <= max_cells) return whole;
  RowText out;
  if (max_cells == 0) return out;
  // Characters while they leave the last cell for the ellipsis; a zero-width
  // mark after the last one kept stays with it.
  std::string_view rest = whole.text;
  while (!rest.empty()) {
    const Glyph g = NextGlyph(rest);
    if (out.cells + g.cells > max_cells - 1) break;
    out.text.append(g.bytes);
    out.cells += g.cells;
    rest.remove_prefix(g.consumed);
  }
  out.text.append("\xE2\x80\xA6");
  out.cells += 1;
  return out;
}

}  // namespace tovrenna
