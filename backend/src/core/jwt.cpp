/*
 * Signs and verifies compact HS256 tokens: three base64url parts joined by dots, the last an HMAC
 * over the first two as text. `verify` first looks in a process-wide, mutex-guarded cache keyed by
 * secret and token, and a miss runs the full check in `verify_with`. Expiry is compared with the
 * clock on hits and misses alike, and the ended-session lookup follows outside the cache, so
 * ending a session also stops tokens that are already cached.
 */
#include "jwt.hpp"
#include "sessions.hpp"

#include "ids.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace kavix::backend::jwt {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string hmac_sha256(std::string_view key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
            data.size(), out.data(), &len)) {
    throw std::runtime_error("HMAC failed");
  }
  // The digest is raw bytes that may include NUL, so the length is passed explicitly.
  return std::string(reinterpret_cast<const char*>(out.data()), len);
}

[[noreturn]] void invalid(const std::string& why) {
  throw AuthError(http::status::unauthorized, "invalid JWT: " + why);
}
}  // namespace

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups of four: 4 bytes reserve 8 characters, though only 6 are written
  // because no padding is added.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                   static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (i + 1 == bytes.size()) {
    // One byte left over gives two characters, the low four bits of the second being zero: "M"
    // (0x4D) becomes "TQ".
    const auto n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    const auto n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

std::string base64url_decode(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A single character beyond a group of four carries six bits, too few for a byte.
  if (text.size() % 4 == 1) throw std::invalid_argument("bad base64url length");
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned int acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z')
      v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z')
      v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9')
      v = ch - '0' + 52;
    else if (ch == '-')
      v = 62;
    else if (ch == '_')
      v = 63;
    else
      throw std::invalid_argument("bad base64url character");
    // Old bits are never masked out; they shift off the top of the unsigned value, and only the
    // lowest `bits` of it still matter.
    acc = (acc << 6) | static_cast<unsigned int>(v);
    bits += 6;
    // Four characters bring `bits` to 6, 12, 10 and 8, so the last three each emit a byte. Bits
    // left at the end are dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  return out;
}

std::string sign_with(std::string_view secret, const Json& claims) {
  static const std::string header = base64url_encode(R"({"alg":"HS256","typ":"JWT"})");
  std::string input = header + "." + base64url_encode(claims.dump());
  return input + "." + base64url_encode(hmac_sha256(secret, input));
}

Claims verify_with(std::string_view secret, std::string_view token, std::int64_t now) {
  const auto d1 = token.find('.');
  // A missing first dot carries npos into `d2`, so one test below covers both; a third dot is
  // refused too.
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
  // The algorithm is pinned here, so a token cannot choose another one, such as "none", through
  // its header.
  if (!header.is_object() || !payload.is_object() || !header.contains("alg") || header["alg"] != "HS256") {
    invalid("unable to parse or verify signature, signing method is not HS256");
  }
  // Signs the text exactly as received, since dumping the parsed JSON again could change its
  // bytes.
  const std::string expected = hmac_sha256(secret, token.substr(0, d2));
  // Sizes are compared first because CRYPTO_memcmp reads `expected.size()` bytes from both; its
  // time does not reveal where they differ.
  if (signature.size() != expected.size() || CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) != 0) {
    invalid("unable to parse or verify signature, signature is invalid");
  }
  // `Verified::get` reads `exp` from the returned claims and relies on this check.
  if (!payload.contains("exp") || !payload["exp"].is_number()) invalid("token has no expiry");
  // The expiry second itself is already too late: exp 1000 passes at 999 and fails at 1000.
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
  if (c.role == Role::authenticated && (!c.sub || c.sub->empty())) invalid("token has no subject");
  // Moved last, because the checks above still read `payload`.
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
    // The NUL separator keeps secret "a" with token "bc" apart from "ab" with "c".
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
    // Runs without the lock, so a slow check does not hold up other threads. Two may verify the
    // same token at once; `emplace` then keeps the first entry. A failure throws before anything
    // is stored.
    Claims c = verify_with(secret, token, now);
    const double exp = c.raw["exp"].get<double>();
    std::lock_guard lock(m_);
    // Clears everything at the limit rather than tracking age; the only cost is verifying those
    // tokens again.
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
  // Tokens without a session id skip this lookup, as does an app with no `ended_sessions` set.
  if (c.session_id && app.ended_sessions && app.ended_sessions->contains(*c.session_id)) {
    throw AuthError(http::status::unauthorized, kSessionEnded, "session_not_found");
  }
  return c;
}

}  // namespace kavix::backend::jwt
