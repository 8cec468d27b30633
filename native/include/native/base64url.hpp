// Base64 with the URL-safe alphabet and without padding, as web tokens write their parts.
#pragma once

#include <string>
#include <string_view>

namespace kavix::native {

std::string base64url_encode(std::string_view bytes);
// Trailing `=` are allowed and ignored. Throws std::invalid_argument on a character outside the
// URL-safe alphabet or a length no encoding has.
std::string base64url_decode(std::string_view text);

}  // namespace kavix::native
