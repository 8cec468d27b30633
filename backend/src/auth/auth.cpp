#include "auth.hpp"

#include "../core/jwt.hpp"
#include "../core/sessions.hpp"
#include "../core/url.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <semaphore>
#include <thread>
#include <fstream>
#include <iostream>

namespace kavix::backend::auth {

namespace {

constexpr int kRefreshReuseSeconds = 10;
constexpr int kLinkLifetimeSeconds = 3600;
constexpr int kCodeLifetimeSeconds = 600;  // from the link's opening to the exchange of its code
constexpr std::string_view kDefaultRedirect = "kavix://auth-callback";

struct ApiError {
  http::status status;
  std::string code;
  std::string message;
  Json extra = Json::object();
};

[[noreturn]] void fail(http::status s, std::string code, std::string message, Json extra = Json::object()) {
  throw ApiError{s, std::move(code), std::move(message), std::move(extra)};
}

Response with_version(Response res) {
  res.set("X-Supabase-Api-Version", "2024-01-01");
  return res;
}

Response error_response(const ApiError& e, unsigned version) {
  Json body = {{"code", e.code}, {"error_code", e.code}, {"msg", e.message}, {"message", e.message}};
  for (auto& [k, v] : e.extra.items()) body[k] = v;
  return with_version(json_response(e.status, body, version));
}

std::string random_token(std::size_t bytes) {
  std::string raw(bytes, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes)) != 1) {
    throw std::runtime_error("no random source");
  }
  return jwt::base64url_encode(raw);
}

std::string sha256_hex(std::string_view s) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool same(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Each hash takes 64 MiB for a moment; a few at a time keep a burst of sign-ins from taking
// gigabytes, and the work is CPU-bound anyway.
std::counting_semaphore<8>& hashing_slots() {
  static std::counting_semaphore<8> slots(std::clamp<std::ptrdiff_t>(std::thread::hardware_concurrency() / 2, 2, 8));
  return slots;
}

struct HashingSlot {
  HashingSlot() { hashing_slots().acquire(); }
  ~HashingSlot() { hashing_slots().release(); }
};

std::string hash_password(const std::string& password) {
  HashingSlot slot;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
    throw std::runtime_error("password hashing ran out of memory");
  }
  return out;
}

bool password_matches(const std::optional<std::string>& stored, const std::string& password) {
  static const std::string dummy = hash_password("kavix-dummy-password-for-timing");
  const std::string& h = stored ? *stored : dummy;
  HashingSlot slot;
  const bool ok = crypto_pwhash_str_verify(h.c_str(), password.c_str(), password.size()) == 0;
  return ok && stored.has_value();
}

Json parse_body(const Request& req) {
  if (req.body().empty()) return Json::object();
  try {
    Json j = Json::parse(req.body());
    if (!j.is_object()) fail(http::status::bad_request, "bad_json", "Could not parse request body as JSON");
    return j;
  } catch (const Json::parse_error&) {
    fail(http::status::bad_request, "bad_json", "Could not parse request body as JSON");
  }
}

std::string str(const Json& body, const char* key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The user as the client expects it, built by the database.
constexpr const char* kUserJson = R"SQL(
  select json_build_object(
    'id', u.id, 'aud', 'authenticated', 'role', 'authenticated', 'email', u.email,
    'email_confirmed_at', u.email_confirmed_at, 'phone', '', 'confirmed_at', u.email_confirmed_at,
    'recovery_sent_at', u.recovery_sent_at, 'last_sign_in_at', u.last_sign_in_at,
    'app_metadata', u.raw_app_meta_data, 'user_metadata', u.raw_user_meta_data,
    'identities', json_build_array(json_build_object(
      'identity_id', u.id, 'id', u.id, 'user_id', u.id,
      'identity_data', json_build_object('sub', u.id, 'email', u.email, 'email_verified', true),
      'provider', 'email', 'created_at', u.created_at, 'updated_at', u.updated_at,
      'last_sign_in_at', u.last_sign_in_at)),
    'factors', json_build_array(), 'created_at', u.created_at, 'updated_at', u.updated_at,
    'is_anonymous', false)::text
  from auth.users u where u.id = $1)SQL";

Json load_user(db::Connection& c, const std::string& id) {
  auto r = c.exec(kUserJson, {id});
  if (r.rows() == 0) fail(http::status::forbidden, "user_not_found", "User from sub claim in JWT does not exist");
  return Json::parse(r.get(0, 0));
}

// A session answer: a new access token for the login session and the given refresh token.
Json session_json(App& app, db::Connection& c, const std::string& user_id, const std::string& session_id,
                  const std::string& refresh_token, const std::string& method) {
  Json user = load_user(c, user_id);
  const auto now = jwt::now_seconds();
  const auto exp = now + kAccessTokenSeconds;
  Json claims = {{"iss", app.config.public_url() + "/auth/v1"},
                 {"sub", user_id},
                 {"aud", "authenticated"},
                 {"exp", exp},
                 {"iat", now},
                 {"email", user["email"]},
                 {"phone", ""},
                 {"app_metadata", user["app_metadata"]},
                 {"user_metadata", user["user_metadata"]},
                 {"role", "authenticated"},
                 {"aal", "aal1"},
                 {"amr", Json::array({{{"method", method}, {"timestamp", now}}})},
                 {"session_id", session_id},
                 {"is_anonymous", false}};
  return {{"access_token", jwt::sign(app, claims)},
          {"token_type", "bearer"},
          {"expires_in", kAccessTokenSeconds},
          {"expires_at", exp},
          {"refresh_token", refresh_token},
          {"user", user}};
}

std::string issue_refresh_token(db::Connection& c, const std::string& session_id, const std::string& user_id) {
  const std::string token = random_token(32);
  c.exec("insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2, $3)",
         {sha256_hex(token), session_id, user_id});
  return token;
}

Json new_session(App& app, db::Connection& c, const std::string& user_id, const Request& req,
                 const std::string& peer, const std::string& method) {
  const auto ua = req[http::field::user_agent];
  auto r = c.exec("insert into auth.sessions (user_id, user_agent, ip) values ($1, $2, $3) returning id",
                  {user_id, ua.empty() ? db::Param() : db::Param(std::string(ua)),
                   peer.empty() ? db::Param() : db::Param(peer)});
  const std::string sid = r.get(0, 0);
  c.exec("update auth.users set last_sign_in_at = now() where id = $1", {user_id});
  return session_json(app, c, user_id, sid, issue_refresh_token(c, sid, user_id), method);
}

void require_apikey(App& app, const Request& req) {
  const auto key = req["apikey"];
  if (key.empty()) fail(http::status::unauthorized, "no_api_key", "No API key found in request");
  try {
    jwt::verify(app, key);
  } catch (const jwt::AuthError&) {
    fail(http::status::unauthorized, "bad_api_key", "Invalid API key");
  }
}

// The signed-in user of a request and their login session, which must still exist.
struct Caller {
  std::string user_id, session_id;
};

Caller require_user(App& app, db::Connection& c, const Request& req) {
  const auto authz = req[http::field::authorization];
  if (authz.size() < 8 || !boost::beast::iequals(authz.substr(0, 7), "Bearer ")) {
    fail(http::status::unauthorized, "no_authorization", "This endpoint requires a Bearer token");
  }
  Claims claims;
  try {
    claims = jwt::verify(app, authz.substr(7));
  } catch (const jwt::AuthError& e) {
    if (e.code == "session_not_found") fail(http::status::forbidden, e.code, e.what());
    const std::string what = e.what();
    fail(http::status::forbidden, "bad_jwt",
         what == "JWT expired" ? "invalid JWT: unable to parse or verify signature, token is expired (JWT expired)"
                               : what);
  }
  if (claims.role != Role::authenticated || !claims.sub || !claims.session_id) {
    fail(http::status::forbidden, "bad_jwt", "invalid JWT: the token does not belong to a signed-in user");
  }
  auto r = c.exec("select 1 from auth.sessions where id = $1::uuid and user_id = $2::uuid",
                  {*claims.session_id, *claims.sub});
  if (r.rows() == 0) {
    fail(http::status::forbidden, "session_not_found", "Session from session_id claim in JWT does not exist");
  }
  return {*claims.sub, *claims.session_id};
}

void refuse_weak(std::string_view password) {
  if (auto p = check_password(password)) {
    fail(http::status::unprocessable_entity, "weak_password", p->message,
         {{"weak_password", {{"reasons", Json::array({p->reason})}, {"message", p->message}}}});
  }
}

// --- grants ---

Json password_grant(App& app, db::Connection& c, const Request& req, const Json& body, const std::string& peer) {
  const std::string email = lower(trim(str(body, "email")));
  const std::string password = str(body, "password");
  if (email.empty() || password.empty()) {
    fail(http::status::bad_request, "validation_failed", "missing email or phone");
  }
  if (app.auth->failed_sign_ins.exceeded(email)) {
    fail(http::status::too_many_requests, "over_request_rate_limit",
         "Request rate limit reached: too many sign-in attempts, try again in a few minutes");
  }
  auto r = c.exec(
      "select id, encrypted_password, banned_until is not null and banned_until > now() from auth.users "
      "where lower(email) = $1",
      {email});
  const std::optional<std::string> stored = r.rows() ? r.opt(0, 1) : std::nullopt;
  if (!password_matches(stored, password)) {
    app.auth->failed_sign_ins.record(email);
    fail(http::status::bad_request, "invalid_credentials", "Invalid login credentials");
  }
  if (r.get(0, 2) == "t") fail(http::status::bad_request, "user_banned", "User is banned");
  return new_session(app, c, r.get(0, 0), req, peer, "password");
}

Json refresh_grant(App& app, db::Connection& c, const Json& body) {
  const std::string token = str(body, "refresh_token");
  if (token.empty()) fail(http::status::bad_request, "validation_failed", "refresh_token required");
  c.exec("begin");
  try {
    auto r = c.exec(
        "select t.id, t.session_id, t.user_id, t.revoked, "
        "coalesce(t.revoked_at > now() - make_interval(secs => $2), false), "
        "u.banned_until is not null and u.banned_until > now() "
        "from auth.refresh_tokens t join auth.users u on u.id = t.user_id where t.token_hash = $1 for update of t",
        {sha256_hex(token), std::to_string(kRefreshReuseSeconds)});
    if (r.rows() == 0) {
      fail(http::status::bad_request, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    }
    const std::string id = r.get(0, 0), sid = r.get(0, 1), uid = r.get(0, 2);
    if (r.get(0, 5) == "t") fail(http::status::bad_request, "user_banned", "User is banned");
    if (r.get(0, 3) == "t") {
      if (r.get(0, 4) != "t") {
        // A token used again after its successor was handed out: the login session is taken to be
        // stolen and ends.
        c.exec("delete from auth.sessions where id = $1", {sid});
        c.exec("commit");
        fail(http::status::bad_request, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
      }
      // Within the short reuse window (two windows refreshing at once) the caller gets a
      // working token of the same session.
    } else {
      c.exec("update auth.refresh_tokens set revoked = true, revoked_at = now() where id = $1", {id});
    }
    c.exec("update auth.sessions set updated_at = now() where id = $1", {sid});
    Json out = session_json(app, c, uid, sid, issue_refresh_token(c, sid, uid), "password");
    c.exec("commit");
    return out;
  } catch (...) {
    if (PQtransactionStatus(c.raw()) != PQTRANS_IDLE) c.exec("rollback");
    throw;
  }
}

Json pkce_grant(App& app, db::Connection& c, const Request& req, const Json& body, const std::string& peer) {
  const std::string code = str(body, "auth_code");
  const std::string verifier = str(body, "code_verifier");
  if (code.empty() || verifier.empty()) {
    fail(http::status::bad_request, "validation_failed", "invalid request: both auth code and code verifier should be non-empty");
  }
  // The code is single use: the flow state is gone after this request whatever its outcome.
  auto r = c.exec(
      "delete from auth.flow_state where auth_code_hash = $1 returning user_id, code_challenge, "
      "code_challenge_method, authentication_method, created_at > now() - make_interval(secs => $2)",
      {sha256_hex(code), std::to_string(kCodeLifetimeSeconds)});
  if (r.rows() == 0) {
    fail(http::status::not_found, "flow_state_not_found", "invalid flow state, no valid flow state found");
  }
  if (r.get(0, 4) != "t") fail(http::status::bad_request, "flow_state_expired", "invalid flow state, flow state has expired");
  const std::string challenge = r.get(0, 1);
  const std::string computed = r.get(0, 2) == "plain" ? verifier : s256_challenge(verifier);
  if (!same(computed, challenge)) {
    fail(http::status::bad_request, "bad_code_verifier", "code challenge does not match previously saved code verifier");
  }
  return new_session(app, c, r.get(0, 0), req, peer, r.get(0, 3) == "recovery" ? "otp" : "password");
}

// --- mail ---

void write_mail(App& app, const std::string& to, const std::string& subject, const std::string& text,
                const std::string& link) {
  namespace fs = std::filesystem;
  fs::create_directories(app.config.outbox_dir());
  const auto name = std::to_string(jwt::now_seconds()) + "-" + random_token(9) + ".json";
  const auto tmp = app.config.outbox_dir() / ("." + name);
  {
    std::ofstream out(tmp);
    out << Json{{"to", to}, {"subject", subject}, {"text", text}, {"link", link},
                {"created_at", jwt::now_seconds()}}
               .dump(2);
  }
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  fs::rename(tmp, app.config.outbox_dir() / name);
}

Json recover(App& app, db::Connection& c, const Request& req, const Json& body) {
  const std::string email = lower(trim(str(body, "email")));
  if (!valid_email(email)) {
    fail(http::status::bad_request, "email_address_invalid", "Unable to validate email address: invalid format");
  }
  if (!app.auth->recoveries.allow(email)) {
    fail(http::status::too_many_requests, "over_email_send_rate_limit", "email rate limit exceeded");
  }
  std::string redirect = url::query_param(req.target(), "redirect_to").value_or("");
  if (!allowed_redirect(redirect)) redirect = std::string(kDefaultRedirect);
  const std::string challenge = str(body, "code_challenge");
  std::string method = lower(str(body, "code_challenge_method"));
  if (!challenge.empty() && method != "s256" && method != "plain") {
    fail(http::status::bad_request, "validation_failed", "code challenge method not supported");
  }

  auto u = c.exec("select id, email from auth.users where lower(email) = $1", {email});
  // The answer is the same whether the account exists or not.
  if (u.rows() == 0) return Json::object();
  const std::string uid = u.get(0, 0);
  c.exec("begin");
  try {
    db::Param flow;
    if (!challenge.empty()) {
      flow = c.exec(
                  "insert into auth.flow_state (user_id, code_challenge, code_challenge_method, authentication_method) "
                  "values ($1, $2, $3, 'recovery') returning id",
                  {uid, challenge, method})
                 .get(0, 0);
    }
    const std::string token = random_token(32);
    c.exec("delete from auth.one_time_tokens where user_id = $1 and kind = 'recovery'", {uid});
    c.exec(
        "insert into auth.one_time_tokens (user_id, token_hash, kind, flow_state_id, redirect_to) "
        "values ($1, $2, 'recovery', $3, $4)",
        {uid, sha256_hex(token), flow, redirect});
    c.exec("update auth.users set recovery_sent_at = now() where id = $1", {uid});
    c.exec("commit");
    const std::string link = app.config.public_url() + "/auth/v1/verify?token=" + url::encode(token) +
                             "&type=recovery&redirect_to=" + url::encode(redirect);
    write_mail(app, u.get(0, 1), "Restablece tu contraseña de KAVIX",
               "Hola:\n\nRecibimos una solicitud para restablecer la contraseña de tu cuenta de KAVIX. "
               "Abre este enlace para elegir una nueva (vence en una hora):\n\n" +
                   link + "\n\nSi no la pediste, puedes ignorar este correo.\n",
               link);
  } catch (...) {
    if (PQtransactionStatus(c.raw()) != PQTRANS_IDLE) c.exec("rollback");
    throw;
  }
  return Json::object();
}

// Consumes a one-time token: its user, flow state and redirect, or nothing when unknown or old.
struct Redeemed {
  std::string user_id;
  std::optional<std::string> flow_id;
  std::string redirect;
};

std::optional<Redeemed> redeem(db::Connection& c, const std::string& token, const std::string& kind) {
  auto r = c.exec(
      "delete from auth.one_time_tokens where token_hash = $1 and kind = $2 returning user_id, flow_state_id, "
      "redirect_to, created_at > now() - make_interval(secs => $3)",
      {sha256_hex(token), kind, std::to_string(kLinkLifetimeSeconds)});
  if (r.rows() == 0 || r.get(0, 3) != "t") return std::nullopt;
  return Redeemed{r.get(0, 0), r.opt(0, 1), r.opt(0, 2).value_or(std::string(kDefaultRedirect))};
}

std::string append_params(const std::string& base, const std::string& params, bool fragment) {
  if (fragment) return base + "#" + params;
  return base + (base.find('?') == std::string::npos ? "?" : "&") + params;
}

Response redirect_to(const std::string& location, unsigned version) {
  Response res{http::status::see_other, version};
  res.set(http::field::location, location);
  res.set(http::field::cache_control, "no-store");
  res.prepare_payload();
  return res;
}

Response verify_link(App& app, db::Connection& c, const Request& req, const std::string& peer) {
  const std::string token = url::query_param(req.target(), "token").value_or("");
  const std::string type = url::query_param(req.target(), "type").value_or("");
  std::string fallback = url::query_param(req.target(), "redirect_to").value_or("");
  if (!allowed_redirect(fallback)) fallback = std::string(kDefaultRedirect);
  const auto red = type == "recovery" && !token.empty() ? redeem(c, token, "recovery") : std::nullopt;
  if (!red) {
    return redirect_to(append_params(fallback,
                                     "error=access_denied&error_code=otp_expired&error_description=" +
                                         url::encode("El enlace expiró o ya fue usado. Solicita uno nuevo."),
                                     false),
                       req.version());
  }
  if (red->flow_id) {
    const std::string code = random_token(24);
    c.exec("update auth.flow_state set auth_code_hash = $1, created_at = now() where id = $2",
           {sha256_hex(code), *red->flow_id});
    return redirect_to(append_params(red->redirect, "code=" + url::encode(code) + "&type=recovery", false),
                       req.version());
  }
  Json s = new_session(app, c, red->user_id, req, peer, "otp");
  return redirect_to(
      append_params(red->redirect,
                    "access_token=" + s["access_token"].get<std::string>() +
                        "&expires_at=" + std::to_string(s["expires_at"].get<long long>()) +
                        "&expires_in=" + std::to_string(kAccessTokenSeconds) +
                        "&refresh_token=" + s["refresh_token"].get<std::string>() + "&token_type=bearer&type=recovery",
                    true),
      req.version());
}

Json verify_post(App& app, db::Connection& c, const Request& req, const Json& body, const std::string& peer) {
  const std::string type = str(body, "type");
  std::string token = str(body, "token_hash");
  if (token.empty()) token = str(body, "token");
  if (type != "recovery" || token.empty()) {
    fail(http::status::bad_request, "validation_failed", "Verify requires a recovery token_hash");
  }
  const auto red = redeem(c, token, "recovery");
  if (!red) fail(http::status::forbidden, "otp_expired", "Token has expired or is invalid");
  if (red->flow_id) c.exec("delete from auth.flow_state where id = $1", {*red->flow_id});
  return new_session(app, c, red->user_id, req, peer, "otp");
}

// --- the user ---

Json update_user(App& app, db::Connection& c, const Request& req, const Json& body) {
  const Caller me = require_user(app, c, req);
  if (body.contains("email") && body["email"].is_string()) {
    auto cur = c.exec("select lower(email) from auth.users where id = $1", {me.user_id});
    if (cur.rows() && lower(trim(body["email"].get<std::string>())) != cur.get(0, 0)) {
      fail(http::status::unprocessable_entity, "email_change_not_allowed",
           "El cambio de correo no está disponible; pide a un administrador que lo haga.");
    }
  }
  const bool has_password = body.contains("password") && body["password"].is_string();
  Json data = body.contains("data") && body["data"].is_object() ? body["data"] : Json::object();
  c.exec("begin");
  try {
    auto cur = c.exec("select encrypted_password, coalesce((raw_user_meta_data->>'must_change_password')::boolean, false) "
                      "from auth.users where id = $1 for update",
                      {me.user_id});
    if (cur.rows() == 0) fail(http::status::forbidden, "user_not_found", "User from sub claim in JWT does not exist");
    // The forced change of a temporary password ends only with a new password.
    if (!has_password && cur.get(0, 1) == "t" && data.contains("must_change_password") &&
        data["must_change_password"] != true) {
      fail(http::status::unprocessable_entity, "validation_failed",
           "Para terminar el cambio obligatorio de contraseña hay que elegir una contraseña nueva.");
    }
    if (has_password) {
      const std::string password = body["password"].get<std::string>();
      refuse_weak(password);
      if (password_matches(cur.opt(0, 0), password)) {
        fail(http::status::unprocessable_entity, "same_password",
             "New password should be different from the old password.");
      }
      c.exec("update auth.users set encrypted_password = $1, updated_at = now() where id = $2",
             {hash_password(password), me.user_id});
    }
    if (!data.empty()) {
      c.exec("update auth.users set raw_user_meta_data = raw_user_meta_data || $1::jsonb, updated_at = now() "
             "where id = $2",
             {data.dump(), me.user_id});
    }
    c.exec("commit");
  } catch (...) {
    if (PQtransactionStatus(c.raw()) != PQTRANS_IDLE) c.exec("rollback");
    throw;
  }
  return load_user(c, me.user_id);
}

Response logout(App& app, db::Connection& c, const Request& req) {
  const Caller me = require_user(app, c, req);
  const std::string scope = url::query_param(req.target(), "scope").value_or("global");
  db::Result ended;
  if (scope == "global") {
    ended = c.exec("delete from auth.sessions where user_id = $1 returning id", {me.user_id});
  } else if (scope == "local") {
    ended = c.exec("delete from auth.sessions where id = $1 returning id", {me.session_id});
  } else if (scope == "others") {
    ended = c.exec("delete from auth.sessions where user_id = $1 and id <> $2 returning id", {me.user_id, me.session_id});
  } else {
    fail(http::status::bad_request, "validation_failed", "Unsupported logout scope \"" + scope + "\"");
  }
  // The database notifies every backend of the ended sessions; this one refuses their tokens from
  // the answer on, before the notification arrives.
  std::vector<std::string> ids;
  for (int i = 0; i < ended.rows(); ++i) ids.push_back(ended.get(i, 0));
  if (app.ended_sessions) app.ended_sessions->add(ids, jwt::now_seconds());
  Response res{http::status::no_content, req.version()};
  return res;
}

Json admin_create_user(App& app, const Request& req, const Json& body) {
  const auto authz = req[http::field::authorization];
  Claims claims;
  try {
    if (authz.size() < 8 || !boost::beast::iequals(authz.substr(0, 7), "Bearer ")) throw jwt::AuthError(http::status::unauthorized, "");
    claims = jwt::verify(app, authz.substr(7));
  } catch (const jwt::AuthError&) {
    fail(http::status::unauthorized, "no_authorization", "This endpoint requires a Bearer token");
  }
  if (claims.role != Role::service_role) {
    fail(http::status::forbidden, "not_admin", "User not allowed");
  }
  const std::string email = lower(trim(str(body, "email")));
  const Json meta = body.contains("user_metadata") && body["user_metadata"].is_object() ? body["user_metadata"]
                                                                                        : Json::object();
  std::string id;
  try {
    id = create_user(app, email, str(body, "password"), meta);
  } catch (const db::Error& e) {
    if (e.sqlstate == "23505") {
      fail(http::status::unprocessable_entity, "email_exists", "A user with this email address has already been registered");
    }
    throw;
  } catch (const std::invalid_argument& e) {
    const std::string what = e.what();
    if (what == "email") {
      fail(http::status::bad_request, "email_address_invalid", "Unable to validate email address: invalid format");
    }
    refuse_weak(str(body, "password"));
    throw;
  }
  auto lease = app.pool->lease();
  return load_user(*lease, id);
}

Response route(App& app, const Request& req, std::string_view path, const std::string& peer) {
  using http::verb;
  const auto method = req.method();
  if (path == "/health" && (method == verb::get || method == verb::head)) {
    return json_response(http::status::ok, {{"name", "kavix-auth"}, {"description", "KAVIX authentication"}},
                         req.version());
  }
  if (path == "/verify" && method == verb::get) {
    auto lease = app.pool->lease();
    return verify_link(app, *lease, req, peer);
  }
  require_apikey(app, req);
  const Json body = (method == verb::post || method == verb::put) ? parse_body(req) : Json::object();
  if (path == "/token" && method == verb::post) {
    const std::string grant = url::query_param(req.target(), "grant_type").value_or("");
    auto lease = app.pool->lease();
    if (grant == "password") return json_response(http::status::ok, password_grant(app, *lease, req, body, peer), req.version());
    if (grant == "refresh_token") return json_response(http::status::ok, refresh_grant(app, *lease, body), req.version());
    if (grant == "pkce") return json_response(http::status::ok, pkce_grant(app, *lease, req, body, peer), req.version());
    fail(http::status::bad_request, "unsupported_grant_type", "unsupported_grant_type");
  }
  if (path == "/user" && method == verb::get) {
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

std::optional<PasswordProblem> check_password(std::string_view password) {
  if (password.size() < 10) return PasswordProblem{"length", "Password should be at least 10 characters."};
  bool lower = false, upper = false, digit = false;
  for (char c : password) {
    lower = lower || (c >= 'a' && c <= 'z');
    upper = upper || (c >= 'A' && c <= 'Z');
    digit = digit || (c >= '0' && c <= '9');
  }
  if (!lower || !upper || !digit) {
    return PasswordProblem{"characters",
                           "Password should contain at least one character of each: abcdefghijklmnopqrstuvwxyz, "
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ, 0123456789."};
  }
  return std::nullopt;
}

bool valid_email(std::string_view email) {
  if (email.size() < 3 || email.size() > 254) return false;
  const auto at = email.find('@');
  if (at == 0 || at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return false;
  const auto domain = email.substr(at + 1);
  if (domain.empty() || domain.front() == '.' || domain.back() == '.') return false;
  for (unsigned char c : email) {
    if (c <= ' ' || c == 0x7f || c == '<' || c == '>' || c == '"' || c == ',' || c == ';' || c == '\\') return false;
  }
  return true;
}

bool allowed_redirect(std::string_view u) {
  if (u.substr(0, 8) == "kavix://") return true;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (u.substr(0, scheme.size()) != scheme) continue;
    std::string_view rest = u.substr(scheme.size());
    const auto end = rest.find_first_of("/?#");
    std::string_view host = rest.substr(0, end);
    if (host.find('@') != std::string_view::npos) return false;
    if (host.front() == '[') {
      const auto close = host.find(']');
      if (close == std::string_view::npos) return false;
      const auto h = host.substr(0, close + 1);
      const auto tail = host.substr(close + 1);
      return h == "[::1]" && (tail.empty() || tail.front() == ':');
    }
    const auto colon = host.find(':');
    const auto name = host.substr(0, colon);
    return name == "127.0.0.1" || name == "localhost";
  }
  return false;
}

std::string s256_challenge(std::string_view verifier) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), d);
  return jwt::base64url_encode(std::string_view(reinterpret_cast<const char*>(d), sizeof d));
}

void RateLimiter::trim(std::deque<std::chrono::steady_clock::time_point>& q, std::chrono::steady_clock::time_point now) {
  while (!q.empty() && now - q.front() >= window_) q.pop_front();
}

bool RateLimiter::exceeded(const std::string& key, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(m_);
  auto it = events_.find(key);
  if (it == events_.end()) return false;
  trim(it->second, now);
  return it->second.size() >= limit_;
}

void RateLimiter::record(const std::string& key, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(m_);
  auto& q = events_[key];
  trim(q, now);
  q.push_back(now);
  // Keys whose events have all aged out are dropped now and then, so the map stays small.
  if (events_.size() > 10000) {
    for (auto i = events_.begin(); i != events_.end();) {
      trim(i->second, now);
      i = i->second.empty() ? events_.erase(i) : std::next(i);
    }
  }
}

bool RateLimiter::allow(const std::string& key, std::chrono::steady_clock::time_point now) {
  if (exceeded(key, now)) return false;
  record(key, now);
  return true;
}

std::string create_user(App& app, const std::string& email_in, const std::string& password, const Json& meta) {
  const std::string email = lower(trim(email_in));
  if (!valid_email(email)) throw std::invalid_argument("email");
  if (check_password(password)) throw std::invalid_argument("password");
  auto lease = app.pool->lease();
  auto r = lease->exec(
      "insert into auth.users (email, encrypted_password, raw_user_meta_data, email_confirmed_at) "
      "values ($1, $2, $3::jsonb, now()) returning id",
      {email, hash_password(password), meta.is_object() ? meta.dump() : std::string("{}")});
  return r.get(0, 0);
}

void init(App& app) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium no arrancó");
  app.auth = std::make_shared<State>();
}

Response handle(App& app, const Request& req, std::string_view path, const std::string& peer) {
  try {
    return with_version(route(app, req, path, peer));
  } catch (const ApiError& e) {
    return error_response(e, req.version());
  } catch (const db::Error& e) {
    if (e.sqlstate == "22P02") {
      return error_response({http::status::bad_request, "validation_failed", "Invalid input: " + e.message},
                            req.version());
    }
    throw;
  }
}

}  // namespace kavix::backend::auth
