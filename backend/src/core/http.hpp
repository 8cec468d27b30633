// HTTP types shared by every service of the backend.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kavix::backend {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using Json = nlohmann::json;

// Verified identity of a request: the role the database runs it as and the token's claims.
enum class Role { anon, authenticated, service_role };

struct Claims {
  Role role = Role::anon;
  std::optional<std::string> sub;         // the user's id, for `authenticated`
  std::optional<std::string> session_id;  // the login session the access token belongs to
  Json raw = Json::object();              // every claim, as `request.jwt.claims` sees them
};

// What SQL may read of the request that runs it: `request.method`, `request.path` (the path the
// service was asked for, e.g. "/profiles") and `request.headers` (a JSON object, names in lower
// case; the credentials are left out, SQL reads the verified claims instead).
struct RequestInfo {
  std::string method;
  std::string path;
  Json headers = Json::object();
};

// The fixed SQL name of a role; never built from request text.
constexpr std::string_view role_name(Role r) {
  switch (r) {
    case Role::anon:
      return "anon";
    case Role::authenticated:
      return "authenticated";
    case Role::service_role:
      return "service_role";
  }
  return "anon";
}

// A JSON response with the given status; CORS and common headers are added by the front door.
inline Response json_response(http::status status, const Json& body, unsigned version = 11) {
  Response res{status, version};
  res.set(http::field::content_type, "application/json; charset=utf-8");
  res.body() = body.dump();
  res.prepare_payload();
  return res;
}

}  // namespace kavix::backend
