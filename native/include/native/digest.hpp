// Digests and signatures: SHA-256, HMAC-SHA-256 and a comparison of secrets in constant time.
#pragma once

#include <string>
#include <string_view>

namespace kavix::native {

// The raw 32-byte digests.
std::string sha256(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);

// Whether two secrets are equal, taking as long for any difference (the sizes may show).
bool same_secret(std::string_view a, std::string_view b);

}  // namespace kavix::native
