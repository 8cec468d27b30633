// Object names and where their bytes live. A name is the object's key inside its bucket
// ("<user id>/<uuid>.png"); it never names a place on disk: the bytes of each stored version sit in
// the bucket's folder under the version's own UUID, so no name can reach outside that folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavix::backend::storage {

// Longest object name accepted, in bytes.
inline constexpr std::size_t kMaxNameBytes = 1024;

// Percent-decodes one URL path component ('+' stays '+'); nullopt for a broken escape.
std::optional<std::string> percent_decode(std::string_view in);

// The object name for `raw` (already decoded), or nullopt when it is not one: empty, absolute, with
// empty, "." or ".." segments, a trailing "/", a NUL, backslash or other control character, invalid
// UTF-8, or longer than kMaxNameBytes.
std::optional<std::string> normalise_name(std::string_view raw);

// A bucket id as stored in storage.buckets: lower-case letters, digits, '-', '_' and '.', not starting
// with '.', at most 63 characters.
bool valid_bucket_id(std::string_view id);

// A version id: a canonical lower-case UUID.
bool valid_version(std::string_view v);

// The file of one stored version: <root>/<bucket>/<first two hex digits>/<version>. Throws
// std::invalid_argument when the bucket id or the version is not valid.
std::filesystem::path version_file(const std::filesystem::path& root, std::string_view bucket,
                                   std::string_view version);

// The last segment of a name ("a/b/c.png" -> "c.png").
std::string base_name(std::string_view name);

// A Content-Disposition value that offers `filename` for saving: a plain ASCII fallback and the exact
// UTF-8 name in RFC 5987 form.
std::string attachment_disposition(std::string_view filename);

}  // namespace kavix::backend::storage
