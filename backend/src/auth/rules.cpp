// The pure rules of the auth service: passwords, e-mail addresses, redirect targets, PKCE and the
// rate limiter.
#include "auth.hpp"

#include <openssl/sha.h>

#include "../core/jwt.hpp"

namespace kavix::backend::auth {

std::optional<PasswordProblem> check_password(std::string_view password) {
  // The size is in bytes, not characters: in UTF-8 an "ñ" counts as two. Length is tested first,
  // so "abc" is refused for "length" although it also lacks an uppercase letter and a digit.
  if (password.size() < 10) return PasswordProblem{"length", "Password should be at least 10 characters."};
  bool lower = false, upper = false, digit = false;
  for (char c : password) {
    // Only ASCII counts. An accented letter is allowed but satisfies none of the three classes.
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

// A check of shape only: exactly one "@" with something on both sides, and a domain that neither
// starts nor ends with a dot. A domain without any dot passes, so "a@b" is valid.
bool valid_email(std::string_view email) {
  if (email.size() < 3 || email.size() > 254) return false;
  const auto at = email.find('@');
  if (at == 0 || at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos) return false;
  const auto domain = email.substr(at + 1);
  if (domain.empty() || domain.front() == '.' || domain.back() == '.') return false;
  // Read as unsigned so that UTF-8 bytes from 0x80 up are not taken for control characters by c <=
  // ' '.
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
    // An IPv6 address contains colons itself, so the port is looked for only after the closing
    // bracket.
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

// Events are appended in time order, so it can stop at the first one still inside the window. One
// exactly as old as the window is dropped. Callers must hold m_.
void RateLimiter::trim(std::deque<std::chrono::steady_clock::time_point>& q,
                       std::chrono::steady_clock::time_point now) {
  while (!q.empty() && now - q.front() >= window_) q.pop_front();
}

// Uses find rather than operator[], so asking about an unknown key adds no entry to the map.
bool RateLimiter::exceeded(const std::string& key, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(m_);
  auto it = events_.find(key);
  if (it == events_.end()) return false;
  trim(it->second, now);
  return it->second.size() >= limit_;
}

// Appends whatever the count is; keeping to the limit is up to the caller.
void RateLimiter::record(const std::string& key, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(m_);
  auto& q = events_[key];
  trim(q, now);
  q.push_back(now);
  // Keys whose events have all aged out are dropped now and then, so the map stays small.
  if (events_.size() > 10000) {
    // The key just recorded has a fresh event and so survives this sweep.
    for (auto i = events_.begin(); i != events_.end();) {
      trim(i->second, now);
      i = i->second.empty() ? events_.erase(i) : std::next(i);
    }
  }
}

// Takes no lock itself, since both calls lock the non-recursive m_. Refused attempts are not
// recorded: with 3 per 10 minutes and events at minutes 0, 1 and 2, a try at minute 5 fails but
// one at minute 10 passes.
bool RateLimiter::allow(const std::string& key, std::chrono::steady_clock::time_point now) {
  if (exceeded(key, now)) return false;
  record(key, now);
  return true;
}

}  // namespace kavix::backend::auth
