// The auth service at /auth/v1: its routes, and the error shape every refusal leaves in. The
// grants are in grants.cpp, password recovery in recovery.cpp, accounts in users.cpp and the pure
// rules in rules.cpp.
#include "internal.hpp"

#include "../core/jwt.hpp"
#include "../core/request.hpp"

#include <sodium.h>

namespace kavix::backend::auth {

using namespace detail;

namespace detail {

// Throws instead of returning, so a refusal deep inside a grant unwinds straight to handle, which
// builds the response from the ApiError.
[[noreturn]] void fail(http::status s, std::string code, std::string message, Json extra) {
  throw ApiError{s, std::move(code), std::move(message), std::move(extra)};
}

// A missing key, a null and a number all come back as an empty string, so callers need only test
// for empty: a password sent as the number 5 is refused as if it were absent.
std::string str(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace detail

namespace {

Response with_version(Response res) {
  res.set("X-Supabase-Api-Version", "2024-01-01");
  return res;
}

Response error_response(const ApiError& e, unsigned version) {
  Json body = {{"code", e.code}, {"error_code", e.code}, {"msg", e.message}, {"message", e.message}};
  // Extra fields are copied last, so one that shares a name with a standard field, such as code,
  // replaces it.
  for (auto& [k, v] : e.extra.items()) body[k] = v;
  return with_version(json_response(e.status, body, version));
}

// An array or a bare string that parses is refused like broken JSON, so handlers can look up keys
// without checking the type first.
Json parse_body(const Request& req) {
  auto j = json_body(req);
  if (!j || !j->is_object()) fail(http::status::bad_request, "bad_json", "Could not parse request body as JSON");
  return *j;
}

void require_apikey(App& app, const Request& req) {
  const auto key = req["apikey"];
  if (key.empty()) fail(http::status::unauthorized, "no_api_key", "No API key found in request");
  // The token error becomes an ApiError here because handle does not catch jwt::AuthError.
  try {
    jwt::verify(app, key);
  } catch (const jwt::AuthError&) {
    fail(http::status::unauthorized, "bad_api_key", "Invalid API key");
  }
}

Response route(App& app, const Request& req, std::string_view path, const std::string& peer) {
  using http::verb;
  const auto method = req.method();
  if (path == "/health" && (method == verb::get || method == verb::head)) {
    return json_response(http::status::ok, {{"name", "kavix-auth"}, {"description", "KAVIX authentication"}},
                         req.version());
  }
  // A link opened from a mail is a plain browser GET without an apikey header, so this branch has
  // to stay above require_apikey.
  if (path == "/verify" && method == verb::get) {
    auto lease = app.pool->lease();
    return verify_link(app, *lease, req, peer);
  }
  require_apikey(app, req);
  // Parsed before the path is matched, so a POST to an unknown path with a broken body gets
  // bad_json rather than not_found. Methods other than POST and PUT carry on with an empty object.
  const Json body = (method == verb::post || method == verb::put) ? parse_body(req) : Json::object();
  if (path == "/token" && method == verb::post) {
    // A missing grant_type becomes an empty string and ends in unsupported_grant_type like an
    // unknown one.
    const std::string grant = query_param(req, "grant_type").value_or("");
    auto lease = app.pool->lease();
    if (grant == "password")
      return json_response(http::status::ok, password_grant(app, *lease, req, body, peer), req.version());
    if (grant == "refresh_token")
      return json_response(http::status::ok, refresh_grant(app, *lease, body), req.version());
    if (grant == "pkce")
      return json_response(http::status::ok, pkce_grant(app, *lease, req, body, peer), req.version());
    fail(http::status::bad_request, "unsupported_grant_type", "unsupported_grant_type");
  }
  if (path == "/user" && method == verb::get) {
    // The connection is leased inside the branch, after the key check, so a request refused
    // earlier takes none from the pool.
    auto lease = app.pool->lease();
    const Caller me = require_user(app, *lease, req);
    return json_response(http::status::ok, load_user(*lease, me.user_id), req.version());
  }
  if (path == "/user" && method == verb::put) {
    auto lease = app.pool->lease();
    return json_response(http::status::ok, update_user(app, *lease, req, body), req.version());
  }
  if (path == "/logout" && method == verb::post) {
    auto lease = app.pool->lease();
    return logout(app, *lease, req);
  }
  if (path == "/recover" && method == verb::post) {
    auto lease = app.pool->lease();
    return json_response(http::status::ok, recover(app, *lease, req, body), req.version());
  }
  if (path == "/verify" && method == verb::post) {
    auto lease = app.pool->lease();
    return json_response(http::status::ok, verify_post(app, *lease, req, body, peer), req.version());
  }
  if (path == "/signup" && method == verb::post) {
    fail(http::status::unprocessable_entity, "signup_disabled", "Signups not allowed for this instance");
  }
  if (path == "/admin/users" && method == verb::post) {
    return json_response(http::status::ok, admin_create_user(app, req, body), req.version());
  }
  fail(http::status::not_found, "not_found", "Ruta no encontrada");
}

}  // namespace

void init(App& app) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  // password_grant dereferences app.auth, so init must run before the first request. The counts
  // live in memory and start empty with each process.
  app.auth = std::make_shared<State>();
  // The lambda keeps a reference to the app, which must therefore stay at the same address for as
  // long as create_account can be called.
  app.create_account = [&app](const std::string& email, const std::string& password, const Json& meta) {
    return create_user(app, email, password, meta);
  };
}

Response handle(App& app, const Request& req, std::string_view path, const std::string& peer) {
  try {
    return with_version(route(app, req, path, peer));
  } catch (const ApiError& e) {
    return error_response(e, req.version());
  } catch (const db::Error& e) {
    // 22P02 is PostgreSQL's code for text that does not parse as the column's type, such as a
    // malformed uuid. That is the client's mistake, so it becomes a 400; other database errors go
    // on to the caller.
    if (e.sqlstate == "22P02") {
      return error_response({http::status::bad_request, "validation_failed", "Invalid input: " + e.message},
                            req.version());
    }
    throw;
  }
}

}  // namespace kavix::backend::auth
