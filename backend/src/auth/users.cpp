// Accounts: password hashes, the user as the client reads it, the signed-in caller, changes to
// one's own account, sign-out, and accounts made by the service role.
#include "internal.hpp"

#include "../core/ids.hpp"
#include "../core/jwt.hpp"
#include "../core/request.hpp"
#include "../core/text.hpp"

#include <sodium.h>

#include <algorithm>
#include <semaphore>
#include <thread>

namespace kavix::backend::auth {

namespace detail {

namespace {

// Each hash takes 64 MiB for a moment; a few at a time keep a burst of sign-ins from taking
// gigabytes, and the work is CPU-bound anyway.
std::counting_semaphore<8>& hashing_slots() {
  // hardware_concurrency() may return 0 when the count is unknown, which gives the lower bound of
  // 2. With 12 threads there are 6 slots, and with 32 the 16 is cut to 8, the most this semaphore
  // type can hold.
  static std::counting_semaphore<8> slots(std::clamp<std::ptrdiff_t>(std::thread::hardware_concurrency() / 2, 2, 8));
  return slots;
}

// Holds one slot for its lifetime, so the slot goes back even when the hashing throws. Taking a
// second one on the same thread while holding the first can deadlock once the slots run out.
struct HashingSlot {
  HashingSlot() { hashing_slots().acquire(); }
  ~HashingSlot() { hashing_slots().release(); }
};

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

// The Bearer token an endpoint for signed-in callers requires.
std::string bearer_or_fail(const Request& req) {
  // A header that bearer_token rejects, a missing token and an empty one all end in the same 401
  // below.
  std::optional<std::string> token;
  try {
    token = bearer_token(req);
  } catch (const jwt::AuthError&) {
  }
  if (!token || token->empty())
    fail(http::status::unauthorized, "no_authorization", "This endpoint requires a Bearer token");
  return *token;
}

}  // namespace

// The returned string carries its own random salt and cost settings, so verifying needs nothing
// else, and hashing one password twice gives two different strings. Compare with password_matches,
// never with ==.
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
  // Made on the first call and before the slot below is taken, because hash_password takes a slot
  // itself.
  static const std::string dummy = hash_password("kavix-dummy-password-for-timing");
  // An account without a stored hash is verified against the dummy, so the answer takes about as
  // long as for a real one.
  const std::string& h = stored ? *stored : dummy;
  HashingSlot slot;
  const bool ok = crypto_pwhash_str_verify(h.c_str(), password.c_str(), password.size()) == 0;
  // Matching the dummy must not count as a sign-in, hence the second condition.
  return ok && stored.has_value();
}

Json load_user(db::Connection& c, const std::string& id) {
  auto r = c.exec(kUserJson, {id});
  if (r.rows() == 0) fail(http::status::forbidden, "user_not_found", "User from sub claim in JWT does not exist");
  return Json::parse(r.get(0, 0));
}

// Turns a request into a user and session in three steps: the token must verify, it must be a
// user's token, and its session row must still exist. A missing token gives 401, a refused one
// 403.
Caller require_user(App& app, db::Connection& c, const Request& req) {
  const auto token = bearer_or_fail(req);
  Claims claims;
  try {
    claims = jwt::verify(app, token);
  } catch (const jwt::AuthError& e) {
    if (e.code == "session_not_found") fail(http::status::forbidden, e.code, e.what());
    const std::string what = e.what();
    fail(http::status::forbidden, "bad_jwt",
         what == "JWT expired" ? "invalid JWT: unable to parse or verify signature, token is expired (JWT expired)"
                               : what);
  }
  // A token can verify and still name no user or session, so both claims are checked before they
  // are dereferenced below.
  if (claims.role != Role::authenticated || !claims.sub || !claims.session_id) {
    fail(http::status::forbidden, "bad_jwt", "invalid JWT: the token does not belong to a signed-in user");
  }
  // The signature only proves the token was issued. The row proves the session is still open and
  // belongs to this user, since logout deletes it.
  auto r = c.exec("select 1 from auth.sessions where id = $1::uuid and user_id = $2::uuid",
                  {*claims.session_id, *claims.sub});
  if (r.rows() == 0) {
    fail(http::status::forbidden, "session_not_found", "Session from session_id claim in JWT does not exist");
  }
  return {*claims.sub, *claims.session_id};
}

// Returns normally for an acceptable password and otherwise throws through fail, so callers can
// simply go on after it.
void refuse_weak(std::string_view password) {
  if (auto p = check_password(password)) {
    fail(http::status::unprocessable_entity, "weak_password", p->message,
         {{"weak_password", {{"reasons", Json::array({p->reason})}, {"message", p->message}}}});
  }
}

Json update_user(App& app, db::Connection& c, const Request& req, const Json& body) {
  const Caller me = require_user(app, c, req);
  if (body.contains("email") && body["email"].is_string()) {
    auto cur = c.exec("select lower(email) from auth.users where id = $1", {me.user_id});
    // Sending the current address again is allowed, whatever its case or surrounding spaces, so a
    // client may post the whole profile back. With no row, the check in the transaction below
    // reports the missing user.
    if (cur.rows() && text::lower(text::trim(body["email"].get<std::string>())) != cur.get(0, 0)) {
      fail(http::status::unprocessable_entity, "email_change_not_allowed",
           "El cambio de correo no está disponible; pide a un administrador que lo haga.");
    }
  }
  const bool has_password = body.contains("password") && body["password"].is_string();
  Json data = body.contains("data") && body["data"].is_object() ? body["data"] : Json::object();
  {
    // Each fail below throws out of this block, and the transaction then rolls back, so password
    // and metadata change together or not at all. The row lock makes concurrent changes wait, so
    // the old hash compared here is the current one.
    db::Transaction tx(c);
    auto cur = c.exec(
        "select encrypted_password, coalesce((raw_user_meta_data->>'must_change_password')::boolean, false) "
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
      // Must come before the update; salted hashes cannot be compared with each other, so the new
      // plain password is verified against the old hash.
      if (password_matches(cur.opt(0, 0), password)) {
        fail(http::status::unprocessable_entity, "same_password",
             "New password should be different from the old password.");
      }
      c.exec("update auth.users set encrypted_password = $1, updated_at = now() where id = $2",
             {hash_password(password), me.user_id});
    }
    // The || operator merges top-level keys only: {"a":1,"b":2} with {"b":3} becomes
    // {"a":1,"b":3}, and a nested object is replaced whole.
    if (!data.empty()) {
      c.exec(
          "update auth.users set raw_user_meta_data = raw_user_meta_data || $1::jsonb, updated_at = now() "
          "where id = $2",
          {data.dump(), me.user_id});
    }
    tx.commit();
  }
  // Read after the commit, so the answer shows the stored result, including updated_at.
  return load_user(c, me.user_id);
}

Response logout(App& app, db::Connection& c, const Request& req) {
  const Caller me = require_user(app, c, req);
  // Without a scope, every session of the user ends, the caller's included.
  const std::string scope = query_param(req, "scope").value_or("global");
  db::Result ended;
  if (scope == "global") {
    ended = c.exec("delete from auth.sessions where user_id = $1 returning id", {me.user_id});
  } else if (scope == "local") {
    ended = c.exec("delete from auth.sessions where id = $1 returning id", {me.session_id});
  } else if (scope == "others") {
    // Keeps the caller's own session, so its id must not be among those returned and refused
    // below.
    ended =
        c.exec("delete from auth.sessions where user_id = $1 and id <> $2 returning id", {me.user_id, me.session_id});
  } else {
    fail(http::status::bad_request, "validation_failed", "Unsupported logout scope \"" + scope + "\"");
  }
  // The database notifies every backend of the ended sessions; this one refuses their tokens from
  // the answer on, before the notification arrives.
  std::vector<std::string> ids;
  for (int i = 0; i < ended.rows(); ++i) ids.push_back(ended.get(i, 0));
  if (app.ended_sessions) app.ended_sessions->add(ids, now_seconds());
  Response res{http::status::no_content, req.version()};
  return res;
}

// Only a service role token passes. Unlike require_user, it answers 401 to a token that fails to
// verify, and looks up no session row of its own.
Json admin_create_user(App& app, const Request& req, const Json& body) {
  const auto token = bearer_or_fail(req);
  Claims claims;
  try {
    claims = jwt::verify(app, token);
  } catch (const jwt::AuthError&) {
    fail(http::status::unauthorized, "no_authorization", "This endpoint requires a Bearer token");
  }
  if (claims.role != Role::service_role) {
    fail(http::status::forbidden, "not_admin", "User not allowed");
  }
  const std::string email = text::lower(text::trim(str(body, "email")));
  const Json meta =
      body.contains("user_metadata") && body["user_metadata"].is_object() ? body["user_metadata"] : Json::object();
  std::string id;
  try {
    id = create_user(app, email, str(body, "password"), meta);
  } catch (const db::Error& e) {
    // 23505 is PostgreSQL's unique violation. Letting the insert find the duplicate leaves no gap
    // between a check and the write.
    if (e.sqlstate == "23505") {
      fail(http::status::unprocessable_entity, "email_exists",
           "A user with this email address has already been registered");
    }
    throw;
  } catch (const std::invalid_argument& e) {
    const std::string what = e.what();
    // The text is the one create_user throws, "email" or "password"; change both places together.
    if (what == "email") {
      fail(http::status::bad_request, "email_address_invalid", "Unable to validate email address: invalid format");
    }
    // Runs the password check again to get the reason for the client. The throw after it is
    // reached only if that check finds nothing wrong.
    refuse_weak(str(body, "password"));
    throw;
  }
  // create_user has already returned its own lease, so this request never holds two pooled
  // connections at once.
  auto lease = app.pool->lease();
  return load_user(*lease, id);
}

}  // namespace detail

using namespace detail;

// Reports bad input as std::invalid_argument naming the field, and lets database errors through
// for the caller to translate. The address is stored as confirmed at once.
std::string create_user(App& app, const std::string& email_in, const std::string& password, const Json& meta) {
  const std::string email = text::lower(text::trim(email_in));
  if (!valid_email(email)) throw std::invalid_argument("email");
  if (check_password(password)) throw std::invalid_argument("password");
  auto lease = app.pool->lease();
  auto r = lease->exec(
      "insert into auth.users (email, encrypted_password, raw_user_meta_data, email_confirmed_at) "
      "values ($1, $2, $3::jsonb, now()) returning id",
      {email, hash_password(password), meta.is_object() ? meta.dump() : std::string("{}")});
  return r.get(0, 0);
}

}  // namespace kavix::backend::auth
