#include "cli/result_output.h"

#include <unistd.h>

#include "base/output.h"
#include "term/colour_choice.h"

namespace tovrenna {

ResultOutput ResultOutput::ForStdout() { return ResultOutput(ColourWantedOn(STDOUT_FILENO)); }

void ResultOutput::Write(std::string_view text) {
  if (!failure_.ok()) return;
  if (!colour_) {
    failure_ = WriteResult(text);
    return;
  }
  coloured_.clear();
  colourer_.Colour(text, &coloured_);
  failure_ = WriteResult(coloured_);
}

}  // namespace tovrenna
