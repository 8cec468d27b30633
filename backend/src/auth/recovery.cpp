// Password recovery: the mail with its one-time link (into the local outbox), and the link's
// verification, which leads to the new-password page with a PKCE code or a session.
#include "internal.hpp"

#include "../core/ids.hpp"
#include "../core/request.hpp"
#include "../core/text.hpp"
#include "../core/url.hpp"

#include <filesystem>
#include <fstream>

namespace kavix::backend::auth::detail {

namespace {

void write_mail(App& app, const std::string& to, const std::string& subject, const std::string& text,
                const std::string& link) {
  namespace fs = std::filesystem;
  fs::create_directories(app.config.outbox_dir());
  const auto name = std::to_string(now_seconds()) + "-" + random_token(9) + ".json";
  // Written under a dotted name in the same directory and renamed at the end, so a reader of the
  // outbox that skips dotfiles never picks up a half-written mail. Staying in one directory keeps
  // the rename within one filesystem.
  const auto tmp = app.config.outbox_dir() / ("." + name);
  {
    // The inner scope closes the stream, and so flushes it, before the permissions change and the
    // rename.
    std::ofstream out(tmp);
    out << Json{{"to", to}, {"subject", subject}, {"text", text}, {"link", link}, {"created_at", now_seconds()}}.dump(
        2);
  }
  // The mail holds a working link, so access is narrowed to the owner before the file appears
  // under its final name.
  fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  fs::rename(tmp, app.config.outbox_dir() / name);
}

// Consumes a one-time token: its user, flow state and redirect, or nothing when unknown or old.
struct Redeemed {
  std::string user_id;
  // Empty when the recovery was requested without a code challenge; the link then yields a session
  // directly instead of a PKCE code.
  std::optional<std::string> flow_id;
  std::string redirect;
};

// Deleting and reading in one statement makes the token single use: of two simultaneous requests
// only one gets the row. A token that is too old is deleted as well, yet answers nothing, just
// like an unknown one. With a lifetime of 3600 seconds, one created 3599 seconds ago still works
// and one of exactly 3600 does not.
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

// A 303 makes the browser follow with a GET, and no-store keeps the location, which may carry a
// code or tokens, out of caches.
Response redirect_to(const std::string& location, unsigned version) {
  Response res{http::status::see_other, version};
  res.set(http::field::location, location);
  res.set(http::field::cache_control, "no-store");
  res.prepare_payload();
  return res;
}

}  // namespace

Json recover(App& app, db::Connection& c, const Request& req, const Json& body) {
  const std::string email = text::lower(text::trim(str(body, "email")));
  if (!valid_email(email)) {
    fail(http::status::bad_request, "email_address_invalid", "Unable to validate email address: invalid format");
  }
  // Counted before the account is looked up, so unknown addresses reach the limit exactly as known
  // ones do and the refusal reveals nothing. The request is recorded here, even if a later check
  // refuses it.
  if (!app.auth->recoveries.allow(email)) {
    fail(http::status::too_many_requests, "over_email_send_rate_limit", "email rate limit exceeded");
  }
  std::string redirect = query_param(req, "redirect_to").value_or("");
  // A missing or disallowed redirect is replaced without an error, so the stored value and the
  // link only ever hold an allowed target.
  if (!allowed_redirect(redirect)) redirect = std::string(kDefaultRedirect);
  const std::string challenge = str(body, "code_challenge");
  std::string method = text::lower(str(body, "code_challenge_method"));
  // The method matters only with a challenge; without one it is ignored and no flow state is made.
  if (!challenge.empty() && method != "s256" && method != "plain") {
    fail(http::status::bad_request, "validation_failed", "code challenge method not supported");
  }

  auto u = c.exec("select id, email from auth.users where lower(email) = $1", {email});
  // The answer is the same whether the account exists or not.
  if (u.rows() == 0) return Json::object();
  const std::string uid = u.get(0, 0);
  {
    db::Transaction tx(c);
    // Stays null without a challenge. That null is what later makes redeem return no flow_id.
    db::Param flow;
    if (!challenge.empty()) {
      flow = c.exec(
                  "insert into auth.flow_state (user_id, code_challenge, code_challenge_method, authentication_method) "
                  "values ($1, $2, $3, 'recovery') returning id",
                  {uid, challenge, method})
                 .get(0, 0);
    }
    const std::string token = random_token(32);
    // Removes earlier recovery tokens of the user, so only the link in the newest mail works.
    c.exec("delete from auth.one_time_tokens where user_id = $1 and kind = 'recovery'", {uid});
    c.exec(
        "insert into auth.one_time_tokens (user_id, token_hash, kind, flow_state_id, redirect_to) "
        "values ($1, $2, 'recovery', $3, $4)",
        {uid, sha256_hex(token), flow, redirect});
    c.exec("update auth.users set recovery_sent_at = now() where id = $1", {uid});
    // Committed before the mail is written, so a link in the outbox always refers to a stored
    // token. The plain token goes only into that link; the table has its hash.
    tx.commit();
    const std::string link = app.config.public_url() + "/auth/v1/verify?token=" + url::encode(token) +
                             "&type=recovery&redirect_to=" + url::encode(redirect);
    // Sent to the address stored with the account, not the lowercased one from the request.
    write_mail(app, u.get(0, 1), "Restablece tu contraseña de KAVIX",
               "Hola:\n\nRecibimos una solicitud para restablecer la contraseña de tu cuenta de KAVIX. "
               "Abre este enlace para elegir una nueva (vence en una hora):\n\n" +
                   link + "\n\nSi no la pediste, puedes ignorar este correo.\n",
               link);
  }
  return Json::object();
}

Response verify_link(App& app, db::Connection& c, const Request& req, const std::string& peer) {
  const std::string token = query_param(req, "token").value_or("");
  const std::string type = query_param(req, "type").value_or("");
  // The redirect in the URL can be edited by whoever opens it, so it is checked again and used
  // only for the error page. A redeemed token leads to the redirect stored with it.
  std::string fallback = query_param(req, "redirect_to").value_or("");
  if (!allowed_redirect(fallback)) fallback = std::string(kDefaultRedirect);
  // A wrong type or an empty token never reaches redeem, so such a request consumes nothing.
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
    // Only now does the flow state gain a code that pkce_grant can find. Resetting created_at
    // starts the code's own 600 seconds, even if the link was opened 50 minutes after the request.
    c.exec("update auth.flow_state set auth_code_hash = $1, created_at = now() where id = $2",
           {sha256_hex(code), *red->flow_id});
    return redirect_to(append_params(red->redirect, "code=" + url::encode(code) + "&type=recovery", false),
                       req.version());
  }
  // Without a flow there is no verifier to check, so the session goes straight into the redirect.
  // The tokens travel in the fragment, which browsers do not send to the server of the target
  // page.
  Json s = new_session(app, c, red->user_id, req, peer, "otp");
  return redirect_to(append_params(red->redirect,
                                   "access_token=" + s["access_token"].get<std::string>() +
                                       "&expires_at=" + std::to_string(s["expires_at"].get<long long>()) +
                                       "&expires_in=" + std::to_string(kAccessTokenSeconds) + "&refresh_token=" +
                                       s["refresh_token"].get<std::string>() + "&token_type=bearer&type=recovery",
                                   true),
                     req.version());
}

Json verify_post(App& app, db::Connection& c, const Request& req, const Json& body, const std::string& peer) {
  const std::string type = str(body, "type");
  // Either field must hold the plain token from the link, whatever the name token_hash suggests:
  // redeem hashes the value itself, so an already hashed one would not match.
  std::string token = str(body, "token_hash");
  if (token.empty()) token = str(body, "token");
  if (type != "recovery" || token.empty()) {
    fail(http::status::bad_request, "validation_failed", "Verify requires a recovery token_hash");
  }
  const auto red = redeem(c, token, "recovery");
  if (!red) fail(http::status::forbidden, "otp_expired", "Token has expired or is invalid");
  // The session is returned right here and no code will be issued, so the pending flow state would
  // serve no purpose.
  if (red->flow_id) c.exec("delete from auth.flow_state where id = $1", {*red->flow_id});
  return new_session(app, c, red->user_id, req, peer, "otp");
}

}  // namespace kavix::backend::auth::detail
