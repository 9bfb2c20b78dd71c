// Where the text of a pass-through result goes: standard output, with
// colour when that is a terminal that wants it (term/colour_choice.h).
// The plain path is the one it always was: each piece in one write.
#ifndef TOVRENNA_CLI_RESULT_OUTPUT_H_
#define TOVRENNA_CLI_RESULT_OUTPUT_H_

#include <string>
#include <string_view>

#include "base/error.h"
#include "term/json_colour.h"

namespace tovrenna {

class ResultOutput {
 public:
  /// Coloured when standard output is a terminal, NO_COLOR is unset or
  /// empty and TERM is set and not "dumb"; plain otherwise.
  static ResultOutput ForStdout();
  explicit ResultOutput(bool colour) : colour_(colour) {}

  /// Writes the next piece of the result's text (JSON text ending in its
  /// line feed). After the first failed write nothing more is written.
  void Write(std::string_view text);
  /// Write() as the drain of WriteJsonIndentedDraining; `ctx` is the
  /// ResultOutput.
  static void Drain(void* ctx, std::string_view text) { static_cast<ResultOutput*>(ctx)->Write(text); }

  /// The first failed write ("write standard output: %s"), or success.
  const Error& failure() const { return failure_; }

 private:
  bool colour_;
  JsonColourer colourer_;
  std::string coloured_;  // reused for every piece
  Error failure_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_CLI_RESULT_OUTPUT_H_
