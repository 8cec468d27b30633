// The core helpers every service reads requests with: headers, the Bearer token, the query
// string's one decoding rule, JSON bodies, text, identifiers and dates.
#include "core/app.hpp"
#include "core/ids.hpp"
#include "core/request.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace kavix::backend;

namespace {
// Builds a POST in memory, with 11 standing for HTTP/1.1 in Beast, so the helpers can be tested
// without a socket.
Request request(std::string target, std::string body = {}) {
  Request r{http::verb::post, target, 11};
  r.body() = std::move(body);
  return r;
}
}  // namespace

TEST(CoreRequest, QueryStringHasOneDecodingRule) {
  struct Case {
    const char* target;
    const char* name;
    // No value means the parameter is absent, while an empty string means it is there without a
    // value, as in `?flag`; callers can tell the two apart.
    std::optional<std::string> value;
  } cases[] = {
      {"/x?a=1&b=2", "b", "2"},          {"/x?q=a+b", "q", "a b"},  // '+' is a space, as URLSearchParams writes it
      {"/x?q=a%2Bb", "q", "a+b"},                                   // an encoded '+' stays a plus
      {"/x?q=%C3%B1", "q", "ñ"},         {"/x?q=%zz", "q", "%zz"},  // a malformed escape is kept as written
      {"/x?a%20b=1", "a b", "1"},                                   // keys are decoded too
      {"/x?flag", "flag", ""},           {"/x?a=1&a=2", "a", "1"},  // the first value wins
      {"/x?a=1#b=2", "b", std::nullopt},                            // a fragment is not part of the query
      {"/x", "a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(query_param(request(c.target), c.name), c.value) << c.target;
  EXPECT_EQ(query_string(request("/x/y?a=1")), "a=1");
  EXPECT_EQ(target_path(request("/x/y?a=1")), "/x/y");
}

TEST(CoreRequest, BearerTokenIsReadInOnePlace) {
  // There are three outcomes: no header gives no token and no error, a Bearer header gives its
  // token, and any other header is refused instead of being treated as anonymous.
  struct Case {
    const char* header;
    std::optional<std::string> token;
    bool refused;
  } cases[] = {
      {"", std::nullopt, false},
      {"Bearer abc", "abc", false},
      {"bearer abc", "abc", false},
      {"Bearer   abc", "abc", false},
      {"Bearer ", std::nullopt, true},  // the value is read without its trailing
                                        // space
      {"Basic abc", std::nullopt, true},
      {"Bear", std::nullopt, true},
  };
  for (const auto& c : cases) {
    Request r = request("/x");
    // An empty string in the table means the header is not sent at all, which differs from sending
    // an empty one.
    if (*c.header) r.set(http::field::authorization, c.header);
    if (c.refused) {
      try {
        bearer_token(r);
        ADD_FAILURE() << c.header;
      } catch (const jwt::AuthError& e) {
        EXPECT_EQ(e.status, http::status::unauthorized) << c.header;
      }
    } else {
      EXPECT_EQ(bearer_token(r), c.token) << c.header;
    }
  }
}

TEST(CoreRequest, HeadersMatchWithoutCase) {
  Request r = request("/x");
  r.set("X-Upsert", "true");
  r.set(http::field::content_type, "text/plain");
  EXPECT_EQ(header(r, "x-upsert"), "true");
  EXPECT_EQ(header(r, http::field::content_type), "text/plain");
  // A missing header reads as empty text, so callers need no separate check for presence.
  EXPECT_EQ(header(r, "range"), "");
}

TEST(CoreRequest, JsonBodyTellsBlankFromInvalid) {
  EXPECT_EQ(json_body(request("/x", "")), Json::object());
  EXPECT_EQ(json_body(request("/x", " \r\n\t")), Json::object());
  // The second argument is what a blank body turns into, an empty object by default. With
  // `nullopt` here, a blank body and an invalid one give the same answer, and `blank_body` is what
  // tells them apart.
  EXPECT_EQ(json_body(request("/x", ""), std::nullopt), std::nullopt);
  EXPECT_EQ(json_body(request("/x", "{\"a\":1}")), (Json{{"a", 1}}));
  EXPECT_EQ(json_body(request("/x", "[1]")), Json::array({1}));
  EXPECT_EQ(json_body(request("/x", "{oops")), std::nullopt);
  EXPECT_TRUE(blank_body(request("/x", "  ")));
  EXPECT_FALSE(blank_body(request("/x", " x ")));
}

TEST(CoreText, LowerTrimAndCompareAreAscii) {
  EXPECT_EQ(text::lower("Ana@EXAMPLE.org"), "ana@example.org");
  // The expected text is split in two because a hex escape takes in every hex digit that follows,
  // and the `b` would become part of it.
  EXPECT_EQ(text::lower("ÁB"),
            "\xC3\x81"
            "b");  // bytes above ASCII are left alone
  EXPECT_EQ(text::upper("post"), "POST");
  EXPECT_EQ(text::trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(text::trim(" \t\r\n"), "");
  EXPECT_TRUE(text::iequals("Content-Type", "content-type"));
  EXPECT_FALSE(text::iequals("abc", "abcd"));
}

TEST(CoreIds, UuidsAreVersionFourAndDistinct) {
  // The fixed 4 is the version digit, and the 8, 9, a or b that opens the fourth group is the
  // variant of a random UUID.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const auto u = new_uuid();
    EXPECT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(CoreIds, DatesAreWrittenInUtc) {
  // Both formats are checked against the same instant, midnight at the start of 2026 in UTC, so a
  // helper using local time would fail wherever the machine's zone differs.
  EXPECT_EQ(iso8601(1767225600), "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(http_date(1767225600), "Thu, 01 Jan 2026 00:00:00 GMT");
  // A loose lower bound, 365 days before that instant, so the check does not depend on the day it
  // runs.
  EXPECT_GT(now_seconds(), 1767225600 - 86400 * 365);
}
