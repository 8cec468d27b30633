// What the parts of the auth service share: its error shape, tokens and hashes, sessions, the
// signed-in caller. Not for other services.
#pragma once

#include "../core/sessions.hpp"
#include "auth.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace kavix::backend::auth::detail {

using backend::kAccessTokenSeconds;  // core/sessions.hpp, beside the ended sessions kept as long
// How long a used refresh token still works (two windows refreshing at once); the tests may shorten it.
int refresh_reuse_seconds();
constexpr int kLinkLifetimeSeconds = 3600;
constexpr int kCodeLifetimeSeconds = 600;  // from the link's opening to the exchange of its code
constexpr std::string_view kDefaultRedirect = "kavix://auth-callback";

// A refusal in the auth error shape (`code`, `error_code`, `msg`, `message` and any extra fields).
struct ApiError {
  http::status status;
  std::string code;
  std::string message;
  Json extra = Json::object();
};
[[noreturn]] void fail(http::status s, std::string code, std::string message, Json extra = Json::object());

// A string field of a JSON body, empty when absent or not a string.
std::string str(const Json& body, const char* key);

// Tokens and hashes (grants.cpp).
std::string random_token(std::size_t bytes);
std::string sha256_hex(std::string_view s);
bool same(std::string_view a, std::string_view b);  // in constant time
// A new login session for the user, with its first access and refresh tokens.
Json new_session(App& app, db::Connection& c, const std::string& user_id, const Request& req, const std::string& peer,
                 const std::string& method);
Json password_grant(App& app, db::Connection& c, const Request& req, const Json& body, const std::string& peer);
Json refresh_grant(App& app, db::Connection& c, const Json& body);
Json pkce_grant(App& app, db::Connection& c, const Request& req, const Json& body, const std::string& peer);

// Accounts (users.cpp).
std::string hash_password(const std::string& password);
// In the same time whether the account exists or not.
bool password_matches(const std::optional<std::string>& stored, const std::string& password);
Json load_user(db::Connection& c, const std::string& id);  // the user as the client reads it
// The signed-in user of a request and their login session, which must still exist.
struct Caller {
  std::string user_id, session_id;
};
Caller require_user(App& app, db::Connection& c, const Request& req);
void refuse_weak(std::string_view password);
Json update_user(App& app, db::Connection& c, const Request& req, const Json& body);
Response logout(App& app, db::Connection& c, const Request& req);
Json admin_create_user(App& app, const Request& req, const Json& body);

// Password recovery (recovery.cpp).
Json recover(App& app, db::Connection& c, const Request& req, const Json& body);
Response verify_link(App& app, db::Connection& c, const Request& req, const std::string& peer);
Json verify_post(App& app, db::Connection& c, const Request& req, const Json& body, const std::string& peer);

}  // namespace kavix::backend::auth::detail
