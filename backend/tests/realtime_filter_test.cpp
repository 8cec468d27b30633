/*
 * Checks the change filters by parsing each filter text and matching the result against one fixed
 * row. Parsing and matching are separate steps: a text that cannot be read gives an empty result,
 * so the tests assert that parsing worked before they use the filter. The row mixes numbers, text,
 * a null, a list and an object, so the same operators can be tried on different types.
 */
#include "../src/realtime/filter.hpp"

#include <gtest/gtest.h>

using namespace kavix::backend::realtime;
using Json = nlohmann::json;

namespace {

// The value of "big" is 2^53 + 1, which a double cannot hold: it would round to ...992 and make
// two different ids look equal. "note" is present but null, unlike "missing", which is not in the
// row at all.
const Json kRow = Json::parse(R"({
  "id": 5, "big": 9007199254740993, "price": 2.5, "done": false, "name": "Ana María",
  "user_id": "2b7c1f0e-9f1d-4c1e-8a55-1f6a1b0c3d4e", "note": null, "tags": ["a","b"],
  "meta": {"k": 1}, "at": "2026-01-02T10:00:00+00:00"})");

}  // namespace

TEST(RealtimeFilter, MatchesEachOperator) {
  struct Case {
    const char* filter;
    bool expected;
  };
  // An empty filter lets the row through. Numbers compare by value, so 2.50 equals 2.5. In like
  // patterns both * and % stand for any run of characters and _ for exactly one: "A_a%" fits "Ana
  // María". Quotes keep a comma inside a list item, so ("a,b",c) has two items.
  const Case cases[] = {
      {"", true},
      {"id=eq.5", true},
      {"id=eq.6", false},
      {"big=eq.9007199254740993", true},  // beyond double precision
      {"big=eq.9007199254740992", false},
      {"price=eq.2.50", true},
      {"user_id=eq.2b7c1f0e-9f1d-4c1e-8a55-1f6a1b0c3d4e", true},
      {"user_id=eq.2b7c1f0e-9f1d-4c1e-8a55-000000000000", false},
      {"name=eq.Ana María", true},
      {"name=eq.\"Ana María\"", true},
      {"done=eq.false", true},
      {"done=eq.true", false},
      {"id=neq.5", false},
      {"id=neq.4", true},
      {"id=lt.10", true},  // numeric, not text, order
      {"id=lt.5", false},
      {"id=lte.5", true},
      {"id=gt.4", true},
      {"id=gte.6", false},
      {"at=gt.2026-01-01", true},
      {"id=in.(1,5,9)", true},
      {"id=in.(1,2)", false},
      {"name=in.(x,\"Ana María\")", true},
      {"name=in.(\"a,b\",c)", false},
      {"name=like.Ana*", true},
      {"name=like.%María", true},
      {"name=like.A_a%", true},
      {"name=like.ana*", false},
      {"name=ilike.ana*", true},
      {"note=is.null", true},
      {"id=is.null", false},
      {"done=is.false", true},
      {"done=is.true", false},
      {"note=is.true", false},
      {"name=match.^Ana", true},
      {"name=match.^ana", false},
      {"name=imatch.^ana", true},
      {"id=isdistinct.5", false},
      {"id=isdistinct.6", true},
      {"note=isdistinct.x", true},
      {"meta=eq.{\"k\":1}", true},
      {"tags=eq.\"[\\\"a\\\",\\\"b\\\"]\"", true},  // quoted, as the client writes a value with commas
      {"missing=eq.1", false},
  };
  for (const auto& c : cases) {
    auto f = parse_filter(c.filter);
    ASSERT_TRUE(f) << c.filter;
    EXPECT_EQ(matches(*f, kRow), c.expected) << c.filter;
  }
}

// Comparing null gives unknown, negating unknown gives unknown again, and only a true result lets
// the row through. The is and isdistinct operators do give a definite answer for null: null is
// distinct from "x", so the negated form is false.
TEST(RealtimeFilter, NegationAndNullFollowSql) {
  struct Case {
    const char* filter;
    bool expected;
  };
  const Case cases[] = {
      {"id=not.eq.5", false},        {"id=not.eq.6", true},
      {"id=not.in.(1,2)", true},     {"note=not.is.null", false},
      {"id=not.is.null", true},      {"note=eq.x", false},  // NULL = 'x' is unknown ...
      {"note=not.eq.x", false},                             // ... and so is its negation
      {"note=neq.x", false},         {"note=not.isdistinct.x", false},
      {"id=not.isdistinct.5", true},
  };
  for (const auto& c : cases) {
    auto f = parse_filter(c.filter);
    ASSERT_TRUE(f) << c.filter;
    EXPECT_EQ(matches(*f, kRow), c.expected) << c.filter;
  }
}

TEST(RealtimeFilter, AllConditionsMustHold) {
  auto both = parse_filter("id=eq.5,name=in.(x,\"Ana María\")");
  ASSERT_TRUE(both);
  // The comma inside the parentheses does not separate conditions, so there are two here and not
  // three.
  EXPECT_EQ(both->conditions.size(), 2u);
  EXPECT_TRUE(matches(*both, kRow));
  auto one_fails = parse_filter("id=eq.5,done=eq.true");
  ASSERT_TRUE(one_fails);
  EXPECT_FALSE(matches(*one_fails, kRow));
}

TEST(RealtimeFilter, RefusesWhatItCannotRead) {
  // All of these are refused while parsing, including the pattern that does not compile, so the
  // error shows before any row is matched.
  const char* bad[] = {
      "id",              // no operator
      "=eq.5",           // no column
      "id=eq5",          // no dot after the operator
      "id=contains.5",   // unknown operator
      "id=in.1,2",       // list without parentheses
      "id=in.(1,2",      // unbalanced
      "name=eq.\"open",  // unterminated quote
      "note=is.maybe",   // `is` takes null, true, false, unknown
      "name=match.(",    // a regular expression that does not compile
  };
  for (const char* f : bad) EXPECT_FALSE(parse_filter(f)) << f;
}
