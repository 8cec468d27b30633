// Accounts, login sessions and tokens (/auth/v1), and the pure rules behind them.
#pragma once

#include "../core/app.hpp"

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kavix::backend::auth {

// Why a password is refused, with the text and reason the client shows; nullopt when it is good.
struct PasswordProblem {
  std::string reason;  // "length" or "characters"
  std::string message;
};
std::optional<PasswordProblem> check_password(std::string_view password);

bool valid_email(std::string_view email);

// Where a link in a mail may lead: the application's own scheme and pages served on loopback.
bool allowed_redirect(std::string_view url);

// base64url(SHA-256(verifier)) without padding, as PKCE's s256 method.
std::string s256_challenge(std::string_view verifier);

// Counts events per key over a sliding window; `allow` records one when under the limit.
class RateLimiter {
 public:
  RateLimiter(std::size_t limit, std::chrono::seconds window) : limit_(limit), window_(window) {}
  bool allow(const std::string& key, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  bool exceeded(const std::string& key, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  void record(const std::string& key, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  void trim(std::deque<std::chrono::steady_clock::time_point>& q, std::chrono::steady_clock::time_point now);
  std::size_t limit_;
  std::chrono::seconds window_;
  std::mutex m_;
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> events_;
};

struct State {
  RateLimiter failed_sign_ins{10, std::chrono::minutes(5)};
  RateLimiter recoveries{3, std::chrono::minutes(10)};
};

// Makes an account with a confirmed e-mail; returns its id. Throws db::Error (duplicates:
// sqlstate 23505) or std::invalid_argument for a refused e-mail or password.
std::string create_user(App& app, const std::string& email, const std::string& password, const Json& user_metadata);

}  // namespace kavix::backend::auth
