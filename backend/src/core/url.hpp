// Query strings and percent-encoding, as browsers' URLSearchParams write them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavix::backend::url {

// Decodes %XX and, in query strings, '+' as a space. Malformed escapes are kept as written.
std::string decode(std::string_view s, bool plus_is_space = true);
// Encodes everything but unreserved characters.
std::string encode(std::string_view s);
// The pairs of a query string ("x=1&y=2"), decoded, in order; a key without '=' has an empty value.
std::vector<std::pair<std::string, std::string>> parse_pairs(std::string_view query);
// The pairs of the query part of a target ("/a?x=1&y=2"), decoded, in order.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view target);
// The first value of a parameter.
std::optional<std::string> query_param(std::string_view target, std::string_view name);

}  // namespace kavix::backend::url
