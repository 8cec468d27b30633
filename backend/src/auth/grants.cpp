// Sign-in grants at /auth/v1/token: password, refresh token (rotated, with a short reuse window)
// and PKCE code exchange; the login session and the tokens they hand out.
#include "internal.hpp"

#include "../core/test_mode.hpp"

#include "../core/ids.hpp"
#include "../core/jwt.hpp"
#include "../core/text.hpp"

#include "native/digest.hpp"
#include "native/hex.hpp"

namespace kavix::backend::auth::detail {

namespace {

// A session answer: a new access token for the login session and the given refresh token.
Json session_json(App& app, db::Connection& c, const std::string& user_id, const std::string& session_id,
                  const std::string& refresh_token, const std::string& method) {
  // The claims below are a snapshot of this row: a change to the e-mail or metadata reaches the
  // access token only when the next one is issued, for example on refresh.
  Json user = load_user(c, user_id);
  // The clock is read once, so exp minus iat is exactly kAccessTokenSeconds and expires_at in the
  // answer equals the token's exp.
  const auto now = now_seconds();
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
  return {{"access_token", jwt::sign(app, claims)}, {"token_type", "bearer"},
          {"expires_in", kAccessTokenSeconds},      {"expires_at", exp},
          {"refresh_token", refresh_token},         {"user", user}};
}

// The table keeps only the hash. The plain token exists just in the answer to the client and
// cannot be read back later, which is why reuse needs a fresh token instead of the earlier one.
std::string issue_refresh_token(db::Connection& c, const std::string& session_id, const std::string& user_id) {
  const std::string token = random_token(32);
  c.exec("insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2, $3)",
         {sha256_hex(token), session_id, user_id});
  return token;
}

}  // namespace

// The static fixes the value at the first call, so changing the setting afterwards has no effect
// in a running process.
int refresh_reuse_seconds() {
  static const int s = test_mode::seconds("KAVIX_TEST_REFRESH_REUSE_SECONDS", 10, 1, 10);
  return s;
}

std::string random_token(std::size_t bytes) { return jwt::base64url_encode(native::random_bytes(bytes)); }

// Refresh tokens and auth codes are found by comparing this hash for equality, so another
// algorithm or encoding would make the rows already stored unreachable.
std::string sha256_hex(std::string_view s) { return native::hex(native::sha256(s)); }

bool same(std::string_view a, std::string_view b) { return native::same_secret(a, b); }

// The session row comes first because the refresh token and the claims both need its id.
// last_sign_in_at is updated before session_json loads the user, so the answer is read after that
// change.
Json new_session(App& app, db::Connection& c, const std::string& user_id, const Request& req, const std::string& peer,
                 const std::string& method) {
  const auto ua = req[http::field::user_agent];
  auto r = c.exec(
      "insert into auth.sessions (user_id, user_agent, ip) values ($1, $2, $3) returning id",
      {user_id, ua.empty() ? db::Param() : db::Param(std::string(ua)), peer.empty() ? db::Param() : db::Param(peer)});
  const std::string sid = r.get(0, 0);
  c.exec("update auth.users set last_sign_in_at = now() where id = $1", {user_id});
  return session_json(app, c, user_id, sid, issue_refresh_token(c, sid, user_id), method);
}

Json password_grant(App& app, db::Connection& c, const Request& req, const Json& body, const std::string& peer) {
  const std::string email = text::lower(text::trim(str(body, "email")));
  const std::string password = str(body, "password");
  if (email.empty() || password.empty()) {
    fail(http::status::bad_request, "validation_failed", "missing email or phone");
  }
  // Checked before the query and the password hash, so a blocked address costs little. The limit
  // is 10 failures in 5 minutes, and once it is hit even the right password is refused until the
  // window moves on.
  if (app.auth->failed_sign_ins.exceeded(email)) {
    fail(http::status::too_many_requests, "over_request_rate_limit",
         "Request rate limit reached: too many sign-in attempts, try again in a few minutes");
  }
  auto r = c.exec(
      "select id, encrypted_password, banned_until is not null and banned_until > now() from auth.users "
      "where lower(email) = $1",
      {email});
  // An unknown address and an account without a password both give nullopt, and password_matches
  // still runs. Returning early here would make the answer faster for unknown addresses and so
  // tell which accounts exist.
  const std::optional<std::string> stored = r.rows() ? r.opt(0, 1) : std::nullopt;
  if (!password_matches(stored, password)) {
    app.auth->failed_sign_ins.record(email);
    fail(http::status::bad_request, "invalid_credentials", "Invalid login credentials");
  }
  // The ban is told only to someone who gave the right password. Reading the row here relies on
  // password_matches being false for nullopt, as there may be no row then.
  if (r.get(0, 2) == "t") fail(http::status::bad_request, "user_banned", "User is banned");
  return new_session(app, c, r.get(0, 0), req, peer, "password");
}

Json refresh_grant(App& app, db::Connection& c, const Json& body) {
  const std::string token = str(body, "refresh_token");
  if (token.empty()) fail(http::status::bad_request, "validation_failed", "refresh_token required");
  // Spending the old token and storing its successor commit together, so a failure in between does
  // not leave the client with neither.
  db::Transaction tx(c);
  {
    // The row lock makes two requests with the same token take turns: the second waits, then sees
    // revoked as true and goes through the reuse check. A null revoked_at counts as outside the
    // window.
    auto r = c.exec(
        "select t.id, t.session_id, t.user_id, t.revoked, "
        "coalesce(t.revoked_at > now() - make_interval(secs => $2), false), "
        "u.banned_until is not null and u.banned_until > now() "
        "from auth.refresh_tokens t join auth.users u on u.id = t.user_id where t.token_hash = $1 for update of t",
        {sha256_hex(token), std::to_string(refresh_reuse_seconds())});
    if (r.rows() == 0) {
      fail(http::status::bad_request, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    }
    const std::string id = r.get(0, 0), sid = r.get(0, 1), uid = r.get(0, 2);
    if (r.get(0, 5) == "t") fail(http::status::bad_request, "user_banned", "User is banned");
    // With the default window of 10 seconds, a token revoked 4 seconds ago still gets a successor,
    // while one revoked 15 seconds ago ends the session.
    if (r.get(0, 3) == "t") {
      if (r.get(0, 4) != "t") {
        // A token used again after its successor was handed out: the login session is taken to be
        // stolen and ends.
        c.exec("delete from auth.sessions where id = $1", {sid});
        // Committed before the refusal is thrown, since leaving by the exception first would undo
        // the deletion of the session.
        tx.commit();
        fail(http::status::bad_request, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
      }
      // Within the short reuse window (two windows refreshing at once) the caller gets a
      // working token of the same session.
    } else {
      // The row is marked, not deleted, so that a later reuse can be recognised. A repeat within
      // the window skips this update, so it does not extend the window.
      c.exec("update auth.refresh_tokens set revoked = true, revoked_at = now() where id = $1", {id});
    }
    c.exec("update auth.sessions set updated_at = now() where id = $1", {sid});
    // The answer is built before the commit: if loading the user or signing throws, the old token
    // is not spent.
    Json out = session_json(app, c, uid, sid, issue_refresh_token(c, sid, uid), "password");
    tx.commit();
    return out;
  }
}

Json pkce_grant(App& app, db::Connection& c, const Request& req, const Json& body, const std::string& peer) {
  const std::string code = str(body, "auth_code");
  const std::string verifier = str(body, "code_verifier");
  if (code.empty() || verifier.empty()) {
    fail(http::status::bad_request, "validation_failed",
         "invalid request: both auth code and code verifier should be non-empty");
  }
  // The code is single use: the flow state is gone after this request whatever its outcome.
  auto r = c.exec(
      "delete from auth.flow_state where auth_code_hash = $1 returning user_id, code_challenge, "
      "code_challenge_method, authentication_method, created_at > now() - make_interval(secs => $2)",
      {sha256_hex(code), std::to_string(kCodeLifetimeSeconds)});
  // A code that was already exchanged ends here too, as its row went with the first attempt.
  if (r.rows() == 0) {
    fail(http::status::not_found, "flow_state_not_found", "invalid flow state, no valid flow state found");
  }
  // The lifetime is 600 seconds: a code 9 minutes old passes, one 11 minutes old is refused, and
  // trying it again then gives flow_state_not_found.
  if (r.get(0, 4) != "t")
    fail(http::status::bad_request, "flow_state_expired", "invalid flow state, flow state has expired");
  const std::string challenge = r.get(0, 1);
  // With the method plain the challenge is the verifier itself; any other stored method is treated
  // as s256.
  const std::string computed = r.get(0, 2) == "plain" ? verifier : s256_challenge(verifier);
  if (!same(computed, challenge)) {
    fail(http::status::bad_request, "bad_code_verifier",
         "code challenge does not match previously saved code verifier");
  }
  // The last argument ends up in the token's amr claim, so a session that began with a recovery
  // link is recorded as otp.
  return new_session(app, c, r.get(0, 0), req, peer, r.get(0, 3) == "recovery" ? "otp" : "password");
}

}  // namespace kavix::backend::auth::detail
