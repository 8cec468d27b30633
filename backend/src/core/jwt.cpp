/*
 * Signs and verifies HS256 tokens. A request's token enters through verify, which looks it up in a
 * process-wide cache guarded by a mutex; on a miss verify_with parses it, checks signature,
 * expiry, role and subject, and turns the payload into Claims. The ended-session check comes last,
 * outside the cache, so the end of a session also reaches tokens already cached. The functions
 * that take a secret need no App; sign merely passes them the app's own.
 */
#include "jwt.hpp"
#include "sessions.hpp"

#include "ids.hpp"

#include "native/digest.hpp"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace kavix::backend::jwt {

namespace {
[[noreturn]] void invalid(const std::string& why) {
  throw AuthError(http::status::unauthorized, "invalid JWT: " + why);
}
}  // namespace

std::string sign_with(std::string_view secret, const Json& claims) {
  static const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  std::string input = header + "." + base64url_encode(claims.dump());
  return input + "." + base64url_encode(native::hmac_sha256(secret, input));
}

Claims verify_with(std::string_view secret, std::string_view token, std::int64_t now) {
  const auto d1 = token.find('.');
  // Without a first dot d2 is npos too, so the one test below refuses both too few and too many
  // dots: a.b.c passes, a.b and a.b.c.d do not.
  const auto d2 = d1 == std::string_view::npos ? d1 : token.find('.', d1 + 1);
  if (d2 == std::string_view::npos || token.find('.', d2 + 1) != std::string_view::npos) {
    invalid("unable to parse or verify signature, token is malformed");
  }
  Json header, payload;
  std::string signature;
  try {
    header = Json::parse(base64url_decode(token.substr(0, d1)));
    payload = Json::parse(base64url_decode(token.substr(d1 + 1, d2 - d1 - 1)));
    signature = base64url_decode(token.substr(d2 + 1));
  } catch (const std::exception&) {
    invalid("unable to parse or verify signature, token is malformed");
  }
  if (!header.is_object() || !payload.is_object() || !header.contains("alg") || header["alg"] != "HS256") {
    invalid("unable to parse or verify signature, signing method is not HS256");
  }
  // The signature covers the encoded header and payload exactly as received, the text before the
  // second dot; dumping the parsed JSON again could give other bytes.
  const std::string expected = native::hmac_sha256(secret, token.substr(0, d2));
  if (!native::same_secret(signature, expected)) {
    invalid("unable to parse or verify signature, signature is invalid");
  }
  if (!payload.contains("exp") || !payload["exp"].is_number()) invalid("token has no expiry");
  // A token is already expired in the second its exp names: with exp 1000 it passes at 999 and
  // fails at 1000.
  if (payload["exp"].get<double>() <= static_cast<double>(now)) {
    throw AuthError(http::status::unauthorized, "JWT expired");
  }
  Claims c;
  const std::string role = payload.value("role", "");
  if (role == "anon")
    c.role = Role::anon;
  else if (role == "authenticated")
    c.role = Role::authenticated;
  else if (role == "service_role")
    c.role = Role::service_role;
  else
    invalid("unknown role");
  if (payload.contains("sub") && payload["sub"].is_string()) c.sub = payload["sub"].get<std::string>();
  if (payload.contains("session_id") && payload["session_id"].is_string()) {
    c.session_id = payload["session_id"].get<std::string>();
  }
  // A sub that was missing or not a string is still unset here. Only the authenticated role is
  // refused for that; anon and service tokens may go without.
  if (c.role == Role::authenticated && (!c.sub || c.sub->empty())) invalid("token has no subject");
  c.raw = std::move(payload);
  return c;
}

std::string sign(const App& app, const Json& claims) { return sign_with(app.keys.jwt_secret, claims); }

namespace {
// Tokens verified lately, by secret and token text: a client sends the same token with every
// request, and its signature and shape need checking only once. The expiry and the ended
// sessions are checked at every use all the same. Only tokens that passed are kept.
class Verified {
 public:
  Claims get(std::string_view secret, std::string_view token, std::int64_t now) {
    std::string key;
    key.reserve(secret.size() + 1 + token.size());
    key.append(secret).push_back('\0');
    key.append(token);
    {
      std::lock_guard lock(m_);
      if (auto it = seen_.find(key); it != seen_.end()) {
        if (it->second.exp <= static_cast<double>(now)) {
          seen_.erase(it);
          throw AuthError(http::status::unauthorized, "JWT expired");
        }
        return it->second.claims;
      }
    }
    // Verified without holding the lock, so other threads can use the cache meanwhile. Two may
    // verify the same token at once; emplace then keeps the first entry.
    Claims c = verify_with(secret, token, now);
    const double exp = c.raw["exp"].get<double>();
    std::lock_guard lock(m_);
    // At 4096 entries the whole map is emptied, which bounds its size; dropped tokens are verified
    // in full at their next use.
    if (seen_.size() >= kLimit) seen_.clear();
    seen_.emplace(std::move(key), Entry{c, exp});
    return c;
  }

 private:
  static constexpr std::size_t kLimit = 4096;
  struct Entry {
    Claims claims;
    double exp;
  };
  std::mutex m_;
  std::unordered_map<std::string, Entry> seen_;
};
}  // namespace

Claims verify(const App& app, std::string_view token) {
  static Verified verified;
  Claims c = verified.get(app.keys.jwt_secret, token, now_seconds());
  if (c.session_id && app.ended_sessions && app.ended_sessions->contains(*c.session_id)) {
    throw AuthError(http::status::unauthorized, kSessionEnded, "session_not_found");
  }
  return c;
}

}  // namespace kavix::backend::jwt
