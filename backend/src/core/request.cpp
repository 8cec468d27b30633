/*
 * Gives the services a request's headers, token, target and body in plain types. The functions
 * that return a string_view point into the request, so it must outlive their results. Missing
 * values come back as empty strings or nullopt, while an Authorization header of another scheme
 * throws.
 */
#include "request.hpp"

#include "app.hpp"
#include "text.hpp"
#include "url.hpp"

#include <boost/beast/core/string.hpp>

namespace kavix::backend {

std::string header(const Request& req, std::string_view name) {
  auto it = req.find(boost::beast::string_view(name.data(), name.size()));
  return it == req.end() ? std::string() : std::string(it->value());
}

std::string header(const Request& req, http::field name) {
  auto it = req.find(name);
  return it == req.end() ? std::string() : std::string(it->value());
}

std::optional<std::string> bearer_token(const Request& req) {
  const auto authz = req[http::field::authorization];
  if (authz.empty()) return std::nullopt;
  // The seven characters include the space and case is ignored: `bearer abc` passes, `Basic abc`
  // throws.
  if (authz.size() < 7 || !boost::beast::iequals(authz.substr(0, 7), "Bearer ")) {
    throw jwt::AuthError(http::status::unauthorized, "invalid JWT: the Authorization header is not a Bearer token");
  }
  std::string_view token(authz.data() + 7, authz.size() - 7);
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  return std::string(token);
}

namespace {
std::string_view target_of(const Request& req) { return {req.target().data(), req.target().size()}; }
}  // namespace

std::string_view target_path(const Request& req) {
  const auto target = target_of(req);
  // Without a '?' find gives npos and substr keeps the whole target; `/rest/v1/t?a=1` gives
  // `/rest/v1/t`.
  return target.substr(0, target.find('?'));
}

std::string_view query_string(const Request& req) {
  const auto target = target_of(req);
  const auto q = target.find('?');
  return q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
}

std::vector<std::pair<std::string, std::string>> query_pairs(const Request& req) {
  return url::query_pairs(target_of(req));
}

std::optional<std::string> query_param(const Request& req, std::string_view name) {
  return url::query_param(target_of(req), name);
}

RequestInfo request_info(const Request& req, std::string_view path) {
  RequestInfo info{std::string(req.method_string()), std::string(path), Json::object()};
  for (const auto& f : req) {
    const std::string name = text::lower(std::string_view(f.name_string().data(), f.name_string().size()));
    // Credentials stay out of what SQL sees. The name is already in lower case, so any spelling is
    // caught.
    if (name == "authorization" || name == "apikey" || name == "cookie") continue;
    const std::string value(f.value());
    // A repeated header becomes one entry: values `a` and `b` are joined as `a, b`.
    auto it = info.headers.find(name);
    if (it == info.headers.end())
      info.headers[name] = value;
    else
      *it = it->get<std::string>() + ", " + value;
  }
  return info;
}

bool blank_body(const Request& req) { return req.body().find_first_not_of(" \t\r\n") == std::string::npos; }

std::optional<Json> json_body(const Request& req, std::optional<Json> if_blank) {
  // Tested before parsing, because an empty text is a parse error and would give nullopt instead
  // of the caller's default.
  if (blank_body(req)) return if_blank;
  try {
    return Json::parse(req.body());
  } catch (const Json::parse_error&) {
    return std::nullopt;
  }
}

}  // namespace kavix::backend
