// What every service reads from a request: headers, the Bearer token, the query string (one
// decoding rule: %XX, and '+' as a space, as URLSearchParams writes it) and a JSON body.
#pragma once

#include "http.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavix::backend {

// A header's value, empty when absent. Names match case-insensitively.
std::string header(const Request& req, std::string_view name);
std::string header(const Request& req, http::field name);

// The token of `Authorization: Bearer <token>`: nullopt without the header; throws
// jwt::AuthError (401) when the header is not a Bearer token. Tokens are verified by
// jwt::verify, the one place every service's tokens pass.
std::optional<std::string> bearer_token(const Request& req);

// The path of the target, without its query string.
std::string_view target_path(const Request& req);
// The part after '?', undecoded (empty when there is none).
std::string_view query_string(const Request& req);
// The query string's pairs, decoded, in order.
std::vector<std::pair<std::string, std::string>> query_pairs(const Request& req);
// The first value of one parameter, decoded.
std::optional<std::string> query_param(const Request& req, std::string_view name);

// The request as SQL sees it; `path` is what follows the service's prefix.
RequestInfo request_info(const Request& req, std::string_view path);

// True when the body holds nothing but whitespace.
bool blank_body(const Request& req);
// The body as JSON: `if_blank` when the body is blank, nullopt when it is not valid JSON (or is
// blank and `if_blank` is nullopt). Each service answers nullopt in its own error shape.
std::optional<Json> json_body(const Request& req, std::optional<Json> if_blank = Json::object());

}  // namespace kavix::backend
