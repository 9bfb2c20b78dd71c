// HTTP Basic credentials on the node's side.
#ifndef TOVRENNA_DEVNODE_AUTH_H_
#define TOVRENNA_DEVNODE_AUTH_H_

#include <string>
#include <string_view>

namespace tovrenna {

/// The Authorization header value for HTTP Basic credentials.
std::string BasicAuthHeader(std::string_view user, std::string_view pass);

/// Whether an Authorization header value carries exactly these credentials:
/// "Basic ", then the canonical padded Base64 of user ":" pass and nothing
/// else (no blanks, no other spelling of the same bytes).
bool BasicAuthMatches(std::string_view header, std::string_view user, std::string_view pass);

/// Whether two texts are equal, taking the same time wherever they differ
/// (both are hashed first, so their lengths do not show either).
bool SecretEquals(std::string_view a, std::string_view b);

}  // namespace tovrenna

#endif  // TOVRENNA_DEVNODE_AUTH_H_
