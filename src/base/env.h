// Environment lookup. An unset variable and an empty one mean the same
// everywhere in the program: nothing.
#ifndef TOVRENNA_BASE_ENV_H_
#define TOVRENNA_BASE_ENV_H_

#include <cstdlib>
#include <string_view>

namespace tovrenna {

/// The value of `name`, or an empty view when it is unset or empty. The view
/// stays valid until the environment is changed.
inline std::string_view GetEnv(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string_view() : std::string_view(v);
}

/// True when `name` is set, even to the empty string.
inline bool EnvIsSet(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace tovrenna

#endif  // TOVRENNA_BASE_ENV_H_
