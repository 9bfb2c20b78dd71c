// Colour for JSON text on a terminal: ANSI SGR codes put around the tokens
// of a text the JSON writers made, as it streams past in pieces. The text
// itself is not touched, so taking the codes out gives it back byte for
// byte; the plain writers never see this.
#ifndef TOVRENNA_TERM_JSON_COLOUR_H_
#define TOVRENNA_TERM_JSON_COLOUR_H_

#include <string>
#include <string_view>
#include <vector>

namespace tovrenna {

/// The codes: object keys bold blue, string values green, numbers cyan,
/// true and false yellow, null magenta; punctuation and layout stay plain.
/// Each coloured token is followed by the reset code.
namespace ansi {
inline constexpr std::string_view kKey = "\x1b[1;34m";
inline constexpr std::string_view kString = "\x1b[32m";
inline constexpr std::string_view kNumber = "\x1b[36m";
inline constexpr std::string_view kBool = "\x1b[33m";
inline constexpr std::string_view kNull = "\x1b[35m";
inline constexpr std::string_view kReset = "\x1b[0m";
}  // namespace ansi

class JsonColourer {
 public:
  /// Appends `text`, the next piece of a JSON text (pieces may end
  /// anywhere, inside a token or an escape too), with the colour codes to
  /// `*out`. A token cut by the end of a piece keeps its colour into the
  /// next. Text that is not JSON is passed on unchanged, only perhaps
  /// coloured oddly.
  void Colour(std::string_view text, std::string* out);
  /// Appends the reset code when the last piece ended inside a token
  /// (a text without a final line feed).
  void Finish(std::string* out);

 private:
  enum class State { kBetween, kString, kStringEscape, kBare };
  void Between(char c, std::string* out);

  State state_ = State::kBetween;
  // One entry per open container: true for an object.
  std::vector<bool> objects_;
  bool want_key_ = false;  // in an object, after "{" or ","
};

}  // namespace tovrenna

#endif  // TOVRENNA_TERM_JSON_COLOUR_H_
