// Error values and results. Failures travel as values, never as exceptions:
// an Error is empty on success; a failure holds its composed text, built by
// putting a short context phrase in front of the cause ("context: cause").
#ifndef TOVRENNA_BASE_ERROR_H_
#define TOVRENNA_BASE_ERROR_H_

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tovrenna {

class [[nodiscard]] Error {
 public:
  /// Success.
  Error() = default;

  /// A failure with the given text and no cause.
  static Error Msg(std::string text) { return Error(std::move(text)); }

  /// A failure whose text is `context`, ": " and the cause's text: the "%w"
  /// of a format such as "HTTP POST to %s: %w". REQUIRES: !cause.ok().
  static Error Wrap(std::string_view context, const Error& cause) {
    std::string text;
    text.reserve(context.size() + 2 + cause.text_.size());
    text.append(context).append(": ").append(cause.text_);
    return Error(std::move(text));
  }

  bool ok() const { return !failed_; }
  /// The whole text of a failure; empty on success.
  const std::string& text() const { return text_; }

 private:
  explicit Error(std::string text) : failed_(true), text_(std::move(text)) {}

  bool failed_ = false;
  std::string text_;
};

/// Either a value or a failed Error, never both.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {   // NOLINT
    assert(!std::get<1>(v_).ok());
  }

  bool ok() const { return v_.index() == 0; }
  /// The failure. REQUIRES: !ok().
  const Error& error() const { return std::get<1>(v_); }
  /// The value. REQUIRES: ok().
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace tovrenna

#endif  // TOVRENNA_BASE_ERROR_H_
