// What the storage handlers read from a request (headers, query, JSON body, bucket and object
// names, each checked) and the small answers they share.
#pragma once

#include "../core/http.hpp"
#include "../core/request.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kavix::backend::storage {

using backend::header;
using backend::query_param;

// The body as a JSON object (an empty body is an empty object).
Json json_body(const Request& req);
std::string string_field(const Json& body, const char* key, bool required = true);

std::string checked_bucket(std::string_view raw);
std::string checked_name(std::string_view raw, bool decode);
// "<bucket>/<name>" from the rest of a path; the name may be absent when `name_optional`.
std::pair<std::string, std::string> bucket_and_name(std::string_view rest, bool name_optional = false);

// A 200 answer whose body is JSON text the database already built.
Response json_text(const Request& req, std::string body);
Response message(const Request& req, const char* text);

// Moves `path` past `prefix` when it starts with it.
bool take(std::string_view& path, std::string_view prefix);

// The identity the service reads with when a link, not a caller, decides.
Claims service_claims();
// The owner recorded for a new object: the caller, or nobody for the service role.
std::optional<std::string> owner_of(const Claims& claims);

}  // namespace kavix::backend::storage
