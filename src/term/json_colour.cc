/*
 * Runs the text through a state machine that writes a colour code before a token and the reset
 * code after it. Colour acts on the current state, Between starts tokens and keeps track of the
 * open containers, and Finish closes a token the end of the text left open. All state carries over
 * from call to call, so pieces must come in order, with Finish after the last.
 */
#include "term/json_colour.h"

namespace tovrenna {
namespace {

bool IsBare(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' || c == 'E';
}

}  // namespace

void JsonColourer::Between(char c, std::string* out) {
  switch (c) {
    case '"':
      out->append(!objects_.empty() && objects_.back() && want_key_ ? ansi::kKey : ansi::kString);
      state_ = State::kString;
      break;
    case '{':
    case '[':
      objects_.push_back(c == '{');
      want_key_ = c == '{';
      break;
    case '}':
    case ']':
      if (!objects_.empty()) objects_.pop_back();
      // A value has just ended, so only a comma can make a key due again: in {"a": {}, "c": 1} the
      // one after {} finds the outer object on top of the stack.
      want_key_ = false;
      break;
    case ',':
      want_key_ = !objects_.empty() && objects_.back();
      break;
    case ':':
      want_key_ = false;
      break;
    default:
      if (c == 't' || c == 'f') {
        out->append(ansi::kBool);
      } else if (c == 'n') {
        out->append(ansi::kNull);
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        out->append(ansi::kNumber);
      } else {
        break;  // layout, or a byte that starts no token
      }
      state_ = State::kBare;
  }
  out->push_back(c);
}

void JsonColourer::Colour(std::string_view text, std::string* out) {
  out->reserve(out->size() + text.size() + text.size() / 2);
  size_t i = 0;
  while (i < text.size()) {
    switch (state_) {
      case State::kBetween:
        Between(text[i++], out);
        break;
      case State::kString: {
        // The run up to the next quotation mark or backslash goes in one copy.
        const size_t stop = text.find_first_of("\"\\", i);
        const size_t end = stop == std::string_view::npos ? text.size() : stop;
        out->append(text.substr(i, end - i));
        i = end;
        // The piece ended inside the string; the state stays kString, so the next piece goes on
        // without a second colour code.
        if (i == text.size()) break;
        out->push_back(text[i]);
        if (text[i++] == '\\') {
          state_ = State::kStringEscape;
        } else {
          out->append(ansi::kReset);
          state_ = State::kBetween;
        }
        break;
      }
      case State::kStringEscape:
        out->push_back(text[i++]);
        state_ = State::kString;
        break;
      case State::kBare:
        if (IsBare(text[i])) {
          out->push_back(text[i++]);
        } else {
          out->append(ansi::kReset);
          state_ = State::kBetween;  // the byte is looked at again there
        }
        break;
    }
  }
}

void JsonColourer::Finish(std::string* out) {
  if (state_ != State::kBetween) out->append(ansi::kReset);
  state_ = State::kBetween;
}

}  // namespace tovrenna
