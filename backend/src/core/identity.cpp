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
  return jwt::verify(app, has_token ? std::string_view(*token) : apikey);
}

Claims request_claims(const App& app, const Request& req) {
  const auto apikey = req["apikey"];
  return caller_claims(app, std::string_view(apikey.data(), apikey.size()), bearer_token(req));
}

}  // namespace kavix::backend
