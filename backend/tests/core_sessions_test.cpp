// Ended login sessions: the token check refuses a token of an ended session (and only that one), the
// listeners hear of each session once, and sessions are forgotten when no token of theirs can live.
#include "core/ids.hpp"
#include "core/jwt.hpp"
#include "core/sessions.hpp"

#include <gtest/gtest.h>

using namespace kavix::backend;

namespace {
std::string token_of(const App& app, const char* session_id) {
  const auto now = now_seconds();
  return jwt::sign(app, {{"sub", "u1"}, {"role", "authenticated"}, {"exp", now + 600}, {"session_id", session_id}});
}
}  // namespace

TEST(EndedSessions, TheTokenCheckRefusesTokensOfEndedSessionsOnly) {
  App app;
  app.keys.jwt_secret = "0123456789abcdef0123456789abcdef";
  app.ended_sessions = std::make_shared<EndedSessions>();
  const auto ended = token_of(app, "s-ended"), alive = token_of(app, "s-alive");
  EXPECT_EQ(*jwt::verify(app, ended).session_id, "s-ended");

  app.ended_sessions->add({"s-ended"}, now_seconds());
  try {
    jwt::verify(app, ended);
    ADD_FAILURE() << "a token of an ended session was accepted";
  } catch (const jwt::AuthError& e) {
    EXPECT_EQ(e.status, http::status::unauthorized);
    EXPECT_EQ(e.code, "session_not_found");
    EXPECT_STREQ(e.what(), jwt::kSessionEnded);
  }
  EXPECT_EQ(*jwt::verify(app, alive).session_id, "s-alive");
  // Keys carry no session.
  EXPECT_EQ(jwt::verify(app, jwt::sign(app, {{"role", "anon"}, {"exp", now_seconds() + 600}})).role, Role::anon);
}

TEST(EndedSessions, ListenersHearEachSessionOnceAndOldOnesAreForgotten) {
  EndedSessions store;
  std::vector<std::vector<std::string>> heard;
  store.on_ended([&](const std::vector<std::string>& ids) { heard.push_back(ids); });
  store.add({"a", "b"}, 1000);
  store.add({"b", "c"}, 2000);  // b again, as the database's notification repeats a local sign-out
  store.add({"a"}, 2000);
  EXPECT_EQ(heard, (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}}));

  store.forget_before(1500);
  EXPECT_FALSE(store.contains("a"));
  EXPECT_FALSE(store.contains("b"));
  EXPECT_TRUE(store.contains("c"));
  EXPECT_EQ(store.size(), 1u);
}
