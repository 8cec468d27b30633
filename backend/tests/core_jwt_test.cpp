// Tokens: what is accepted, and every way a token can be refused.
#include "core/jwt.hpp"

#include <gtest/gtest.h>

using namespace kavix::backend;
using namespace kavix::backend::jwt;

namespace {
constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef";
constexpr std::int64_t kNow = 1'800'000'000;

std::string swap_part(const std::string& token, int index, const std::string& replacement) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = token.find('.', start);
    parts.push_back(token.substr(start, dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  parts[index] = replacement;
  return parts[0] + "." + parts[1] + "." + parts[2];
}
}  // namespace

TEST(Base64Url, RoundTripsEveryLengthAndRefusesForeignCharacters) {
  std::string bytes;
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(base64url_decode(base64url_encode(bytes)), bytes) << i;
    bytes += static_cast<char>(i * 37 + 250);
  }
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_decode("-_8="), "\xfb\xff");
  EXPECT_THROW(base64url_decode("ab+/"), std::invalid_argument);
  EXPECT_THROW(base64url_decode("abcde"), std::invalid_argument);
}

TEST(Jwt, VerifiesWhatItSignedAndReadsTheClaims) {
  const auto token = sign_with(
      kSecret,
      {{"role", "authenticated"}, {"sub", "u-1"}, {"session_id", "s-1"}, {"exp", kNow + 60}, {"email", "a@b.c"}});
  const Claims c = verify_with(kSecret, token, kNow);
  EXPECT_EQ(c.role, Role::authenticated);
  EXPECT_EQ(c.sub, "u-1");
  EXPECT_EQ(c.session_id, "s-1");
  EXPECT_EQ(c.raw["email"], "a@b.c");
  EXPECT_EQ(verify_with(kSecret, sign_with(kSecret, {{"role", "anon"}, {"exp", kNow + 1}}), kNow).role, Role::anon);
  EXPECT_EQ(verify_with(kSecret, sign_with(kSecret, {{"role", "service_role"}, {"exp", kNow + 1}}), kNow).role,
            Role::service_role);
}

TEST(Jwt, RefusesForgedAlteredExpiredAndMalformedTokens) {
  const auto good = sign_with(kSecret, {{"role", "anon"}, {"exp", kNow + 60}});
  const auto header_none = base64url_encode(R"({"alg":"none","typ":"JWT"})");
  const auto header_hs512 = base64url_encode(R"({"alg":"HS512","typ":"JWT"})");
  const auto elevated = base64url_encode(R"({"role":"service_role","exp":1900000000})");
  struct Case {
    const char* name;
    std::string token;
    std::string message;
  } cases[] = {
      {"other secret", sign_with("another-secret-another-secret-00", {{"role", "anon"}, {"exp", kNow + 60}}),
       "invalid JWT: unable to parse or verify signature, signature is invalid"},
      {"altered payload", swap_part(good, 1, elevated),
       "invalid JWT: unable to parse or verify signature, signature is invalid"},
      {"alg none", swap_part(swap_part(good, 0, header_none), 2, ""),
       "invalid JWT: unable to parse or verify signature, signing method is not HS256"},
      {"other alg", swap_part(good, 0, header_hs512),
       "invalid JWT: unable to parse or verify signature, signing method is not HS256"},
      {"expired", sign_with(kSecret, {{"role", "anon"}, {"exp", kNow}}), "JWT expired"},
      {"no expiry", sign_with(kSecret, {{"role", "anon"}}), "invalid JWT: token has no expiry"},
      {"unknown role", sign_with(kSecret, {{"role", "postgres"}, {"exp", kNow + 60}}), "invalid JWT: unknown role"},
      {"user without subject", sign_with(kSecret, {{"role", "authenticated"}, {"exp", kNow + 60}}),
       "invalid JWT: token has no subject"},
      {"two parts", "abc.def", "invalid JWT: unable to parse or verify signature, token is malformed"},
      {"four parts", good + ".x", "invalid JWT: unable to parse or verify signature, token is malformed"},
      {"not base64", "a*b.c.d", "invalid JWT: unable to parse or verify signature, token is malformed"},
      {"payload not JSON", swap_part(good, 1, base64url_encode("nope")),
       "invalid JWT: unable to parse or verify signature, token is malformed"},
      {"empty", "", "invalid JWT: unable to parse or verify signature, token is malformed"},
  };
  for (const auto& c : cases) {
    try {
      verify_with(kSecret, c.token, kNow);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const AuthError& e) {
      EXPECT_EQ(e.what(), c.message) << c.name;
      EXPECT_EQ(e.status, http::status::unauthorized) << c.name;
    }
  }
}
