// Tokens of signed object URLs: HS256 over "<bucket>/<name>" and an expiry, with the keys' secret.
// Whoever holds the link may read that one object until the expiry; nothing else.
#pragma once

#include "../core/http.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kavix::backend::storage {

// Longest lifetime a signed URL may ask for: one year.
inline constexpr std::int64_t kMaxSignedSeconds = 365LL * 24 * 3600;

struct TokenError : std::runtime_error {
  bool expired;
  TokenError(const std::string& m, bool e) : std::runtime_error(m), expired(e) {}
};

// `signer` is the user who asked for the link (empty for the service role): a bucket whose reads
// follow records (org-files) asks at each use whether the signer may still read the object.
std::string object_token(std::string_view secret, std::string_view bucket, std::string_view name,
                         std::int64_t expires_in, std::int64_t now, std::string_view signer = {});

// Throws TokenError unless `token` was made by object_token for exactly this bucket and name and is
// not expired at `now`. Answers the link's signer (empty when the service role made it).
std::string check_object_token(std::string_view secret, std::string_view token, std::string_view bucket,
                               std::string_view name, std::int64_t now);

// How long a signed upload link lasts.
inline constexpr std::int64_t kUploadLinkSeconds = std::int64_t{2} * 3600;

// The token of a signed upload: it lets its holder write exactly this object, once, as `owner`
// (empty for the service role), replacing an existing one only when `upsert`.
std::string upload_token(std::string_view secret, std::string_view bucket, std::string_view name,
                         std::string_view owner, bool upsert, std::int64_t expires_in, std::int64_t now);

struct UploadGrant {
  std::string owner;
  bool upsert = false;
};

// Throws TokenError unless `token` was made by upload_token for exactly this bucket and name and is
// not expired at `now`. A download link's token is no upload token, and the other way round.
UploadGrant check_upload_token(std::string_view secret, std::string_view token, std::string_view bucket,
                               std::string_view name, std::int64_t now);

}  // namespace kavix::backend::storage
