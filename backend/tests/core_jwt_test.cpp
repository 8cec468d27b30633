// Tokens: what is accepted, and every way a token can be refused.
#include "core/app.hpp"
#include "core/ids.hpp"
#include "core/jwt.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace kavix::backend;
using namespace kavix::backend::jwt;

namespace {
// Key and clock are fixed, so the results of `verify_with` do not depend on when the tests run.
// The tests of the app's check further down use the real clock instead.
constexpr std::string_view kSecret = "0123456789abcdef0123456789abcdef";
constexpr std::int64_t kNow = 1'800'000'000;

// Replaces one of a token's dot-separated parts without signing again: `a.b.c` with index 1 and
// `X` gives `a.X.c`. The token must have at least three parts, and any beyond the third are
// dropped.
std::string swap_part(const std::string& token, int index, const std::string& replacement) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = token.find('.', start);
    parts.push_back(token.substr(start, dot - start));
    // For the last part `dot` is `npos`, so the length passed to `substr` above is huge and is cut
    // at the end of the string.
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
    // Grows the input one byte at a time, so all three remainders of a length divided by 3 occur.
    // The values wrap around a byte (250, then 31), which brings in bytes that are not text.
    bytes += static_cast<char>(i * 37 + 250);
  }
  // The bytes fb ff split into the six-bit values 62, 63 and 60, written `-`, `_` and `8`. That
  // covers both characters in which this alphabet differs from plain base64, and shows that no
  // padding is written.
  EXPECT_EQ(base64url_encode("\xfb\xff"), "-_8");
  EXPECT_EQ(base64url_decode("-_8="), "\xfb\xff");
  EXPECT_THROW(base64url_decode("ab+/"), std::invalid_argument);
  // Five characters leave one over after a group of four, and its six bits cannot make a byte.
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
  // The anonymous and service roles pass without a subject; only `authenticated` needs one, as the
  // refusals in the next test show. An expiry one second ahead is still valid.
  EXPECT_EQ(verify_with(kSecret, sign_with(kSecret, {{"role", "anon"}, {"exp", kNow + 1}}), kNow).role, Role::anon);
  EXPECT_EQ(verify_with(kSecret, sign_with(kSecret, {{"role", "service_role"}, {"exp", kNow + 1}}), kNow).role,
            Role::service_role);
}

TEST(Jwt, RefusesForgedAlteredExpiredAndMalformedTokens) {
  const auto good = sign_with(kSecret, {{"role", "anon"}, {"exp", kNow + 60}});
  const auto header_none = base64url_encode(R"({"alg":"none","typ":"JWT"})");
  const auto header_hs512 = base64url_encode(R"({"alg":"HS512","typ":"JWT"})");
  // Its expiry lies well past `kNow`, so a token carrying this payload can only be refused for its
  // signature and not for its age.
  const auto elevated = base64url_encode(R"({"role":"service_role","exp":1900000000})");
  // Each case departs from a valid token in one respect, and the exact message shows which check
  // stopped it. For "expired" the expiry equals the current second, so a token is already refused
  // at that instant. "alg none" also empties the signature but keeps both dots, so it still has
  // three parts and gets as far as the algorithm check.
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
      // `message` is a `std::string`, so this compares the text and not two pointers.
      EXPECT_EQ(e.what(), c.message) << c.name;
      EXPECT_EQ(e.status, http::status::unauthorized) << c.name;
    }
  }
}

// The app's check remembers the tokens that passed; what it remembers must never let an altered
// token, another key's token or an expired one through.
TEST(Jwt, TheAppsCheckRefusesWhatVerifyWithRefusesAlsoAfterSeeingTheGoodToken) {
  App app;
  app.keys.jwt_secret = std::string(kSecret);
  // Signed against the real clock, because `verify` takes no time argument; ten minutes leave
  // ample room for the test to finish.
  const auto good = sign(app, {{"role", "anon"}, {"exp", now_seconds() + 600}});
  EXPECT_EQ(verify(app, good).role, Role::anon);
  EXPECT_EQ(verify(app, good).role, Role::anon);  // the remembered one
  const auto elevated = base64url_encode(R"({"role":"service_role","exp":1900000000})");
  // All of these are tried after the good token has been remembered, and each shares most of its
  // text with it, so a lookup by anything less than the whole token would let one through. The
  // altered signature ends in `AA`, or in `BB` when the good one already ends in `A`, so it always
  // differs from the original.
  struct Case {
    const char* name;
    std::string token;
    std::string message;
  } cases[] = {
      {"altered payload", swap_part(good, 1, elevated),
       "invalid JWT: unable to parse or verify signature, signature is invalid"},
      {"altered signature", good.substr(0, good.size() - 2) + (good.back() == 'A' ? "BB" : "AA"),
       "invalid JWT: unable to parse or verify signature, signature is invalid"},
      {"a longer token", good + "A", "invalid JWT: unable to parse or verify signature, signature is invalid"},
  };
  for (const auto& c : cases) {
    try {
      verify(app, c.token);
      ADD_FAILURE() << c.name << " was accepted";
    } catch (const AuthError& e) {
      EXPECT_EQ(e.what(), c.message) << c.name;
    }
  }
  // A second app with another key must refuse the token even though the first app has just
  // accepted and remembered it in the same process.
  App other;
  other.keys.jwt_secret = "another-secret-another-secret-00";
  try {
    verify(other, good);
    ADD_FAILURE() << "a token of another key was accepted";
  } catch (const AuthError& e) {
    // Both sides are C strings here, so the text has to be compared with `EXPECT_STREQ`.
    EXPECT_STREQ(e.what(), "invalid JWT: unable to parse or verify signature, signature is invalid");
  }
}

TEST(Jwt, TheAppsCheckRefusesARememberedTokenOnceItExpires) {
  App app;
  app.keys.jwt_secret = std::string(kSecret);
  const auto soon = sign(app, {{"role", "anon"}, {"exp", now_seconds() + 1}});
  // This first pass makes the app remember the token while it is valid; the loop below then asks
  // for the same one until the expiry catches up with it.
  EXPECT_EQ(verify(app, soon).role, Role::anon);
  // Poll until the clock passes the expiry (at most a few seconds).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Stays empty while the token is accepted, which keeps the loop going, and then holds the reason
  // for the refusal.
  std::string refused;
  while (refused.empty() && std::chrono::steady_clock::now() < deadline) {
    try {
      verify(app, soon);
    } catch (const AuthError& e) {
      EXPECT_EQ(e.status, http::status::unauthorized);
      refused = e.what();
    }
    if (refused.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // If the token were still accepted at the deadline, `refused` would be empty and the test would
  // fail here instead of looping forever.
  EXPECT_EQ(refused, "JWT expired");
}
