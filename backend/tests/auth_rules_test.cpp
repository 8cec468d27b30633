// The pure rules of authentication: passwords, addresses, where links may lead, PKCE and limits.
#include "auth/auth.hpp"

#include <gtest/gtest.h>

using namespace kavix::backend::auth;

// The cases pin the boundary: nine characters are too short, ten are enough. Of the two with Ñ,
// only the one that also has plain A-Z capitals is accepted.
TEST(PasswordRule, NamesTheFirstProblemInTheTextsTheInterfaceTranslates) {
  struct Case {
    const char* password;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {"", "length"},
      {"Ab1", "length"},
      {"Abcdefgh1", "length"},
      {"Abcdefgh12", nullptr},
      {"abcdefgh12", "characters"},
      {"ABCDEFGH12", "characters"},
      {"Abcdefghij", "characters"},
      {"Ñandúesñandú1", "characters"},
      {"ÑANDÚES-abc1", nullptr},
  };
  for (const auto& c : cases) {
    const auto p = check_password(c.password);
    if (!c.reason) {
      EXPECT_FALSE(p) << c.password;
      continue;
    }
    // Stops the test here, because the lines below dereference `p`.
    ASSERT_TRUE(p) << c.password;
    EXPECT_EQ(p->reason, c.reason) << c.password;
    // rfind from position 0 returns 0 only when the message starts with that text.
    EXPECT_EQ(p->message.rfind(
                  p->reason == "length" ? "Password should be at least 10 characters" : "Password should contain", 0),
              0u)
        << c.password;
  }
}

TEST(Email, AcceptsOrdinaryAddressesOnly) {
  for (const char* ok : {"a@b.c", "ana.perez+kavix@empresa.cl", "x@localhost"}) EXPECT_TRUE(valid_email(ok)) << ok;
  for (const char* bad : {"", "a", "@b.c", "a@", "a@b@c", "a b@c.d", "a@.c", "a@c.", "<a@b.c>", "a@b.c;d"}) {
    EXPECT_FALSE(valid_email(bad)) << bad;
  }
}

TEST(Redirects, LeadOnlyToTheApplicationOrLoopbackPages) {
  for (const char* ok : {"kavix://auth-callback", "http://127.0.0.1:5173/#/nueva", "http://localhost/reset",
                         "https://localhost:8443", "http://[::1]:3000/x"}) {
    EXPECT_TRUE(allowed_redirect(ok)) << ok;
  }
  // Includes a loopback name used as the beginning of a longer host and as the user part before
  // '@': the real host has to be compared whole.
  for (const char* bad :
       {"", "https://atacante.example/", "http://127.0.0.1.atacante.example/", "http://localhost@atacante.example/",
        "javascript:alert(1)", "http://[::2]/", "//atacante.example", "kavix:/x"}) {
    EXPECT_FALSE(allowed_redirect(bad)) << bad;
  }
}

TEST(Pkce, ChallengeMatchesTheStandardExample) {
  // The example verifier and challenge of RFC 7636, appendix B.
  EXPECT_EQ(s256_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Times are passed in, so nothing sleeps. Events are recorded at 0, 1 and 2 seconds.
TEST(RateLimiter, AllowsUpToTheLimitPerKeyWithinTheWindow) {
  using namespace std::chrono;
  RateLimiter limiter(3, seconds(60));
  const auto t0 = steady_clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("a", t0 + seconds(i)));
  EXPECT_FALSE(limiter.allow("a", t0 + seconds(10)));
  EXPECT_TRUE(limiter.allow("b", t0 + seconds(10)));
  // At 59 seconds all three events still count. Neither this query nor the refused attempt at 10
  // may be recorded, or the call at 60 would fail.
  EXPECT_TRUE(limiter.exceeded("a", t0 + seconds(59)));
  // The first event ages out after the window; one more is allowed.
  EXPECT_TRUE(limiter.allow("a", t0 + seconds(60)));
  // The events at 1, 2 and 60 seconds fill the limit again.
  EXPECT_FALSE(limiter.allow("a", t0 + seconds(60)));
}
