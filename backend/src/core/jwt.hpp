// HS256 tokens from a secret, without the process state, so that keys can be made before the
// backend runs and tests can sign with their own secret.
#pragma once

#include "app.hpp"

#include "native/base64url.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kavix::backend::jwt {

// Throws std::invalid_argument on characters outside the URL-safe alphabet.
using native::base64url_decode;
using native::base64url_encode;

std::string sign_with(std::string_view secret, const Json& claims);
// `now` in seconds since the epoch.
Claims verify_with(std::string_view secret, std::string_view token, std::int64_t now);

}  // namespace kavix::backend::jwt
