// The caller's identity: the API key and the Bearer token of a request, verified in one place
// for every service (the front door, the realtime socket's join, the auth endpoints).
#include "app.hpp"
#include "request.hpp"

namespace kavix::backend {

Claims caller_claims(const App& app, std::string_view apikey, const std::optional<std::string>& token) {
  const bool has_token = token && !token->empty();
  if (!has_token && apikey.empty()) {
    throw jwt::AuthError(http::status::unauthorized, "No API key found in request");
  }
  // The API key must itself be one of ours, whatever token the request carries.
  if (!apikey.empty()) jwt::verify(app, apikey);
  Claims claims = jwt::verify(app, has_token ? std::string_view(*token) : apikey);
  // Until a temporary password is replaced, the account may only change it (the auth service).
  if (must_change_password(claims)) {
    throw jwt::AuthError(http::status::forbidden, kPasswordChangeRequired, "password_change_required");
  }
  return claims;
}

bool must_change_password(const Claims& claims) {
  if (claims.role != Role::authenticated) return false;
  const auto meta = claims.raw.find("user_metadata");
  if (meta == claims.raw.end() || !meta->is_object()) return false;
  const auto flag = meta->find("must_change_password");
  return flag != meta->end() && flag->is_boolean() && flag->get<bool>();
}

Claims request_claims(const App& app, const Request& req) {
  const auto apikey = req["apikey"];
  return caller_claims(app, std::string_view(apikey.data(), apikey.size()), bearer_token(req));
}

}  // namespace kavix::backend
