/*
 * Checks how the JSON body of a list request becomes a query. Values travel as five bound
 * parameters, while the sort is written into the SQL text and so may only come from a fixed set. A
 * body with a wrong type or a value out of range throws `BadList`.
 */
#include "../src/storage/list.hpp"

#include <gtest/gtest.h>

using namespace kavix::backend;
using namespace kavix::backend::storage;

TEST(StorageList, DefaultsAndParameters) {
  auto q = build_list("avatars", Json::parse(R"({"prefix":"u1","search":"Fo"})"));
  ASSERT_EQ(q.params.size(), 5u);
  EXPECT_EQ(q.params[0].value(), "avatars");
  // The added slash makes `u1` a folder, so it does not also match `u10/`. An empty prefix stays
  // empty, and one that already ends in a slash gets no second one.
  EXPECT_EQ(q.params[1].value(), "u1/");
  EXPECT_EQ(q.params[2].value(), "Fo");
  EXPECT_EQ(q.params[3].value(), "100");
  EXPECT_EQ(q.params[4].value(), "0");
  EXPECT_NE(q.sql.find("order by name asc"), std::string::npos);

  auto top = build_list("avatars", Json::parse(R"({"prefix":"","limit":5000,"offset":20})"));
  EXPECT_EQ(top.params[1].value(), "");
  EXPECT_EQ(top.params[3].value(), "1000");  // capped
  EXPECT_EQ(top.params[4].value(), "20");
  EXPECT_EQ(build_list("b", Json::parse(R"({"prefix":"a/b/"})")).params[1].value(), "a/b/");
}

TEST(StorageList, SortFromTheFixedSetOnly) {
  struct Case {
    const char* body;
    const char* order_by;  // nullptr: refused
  };
  // A missing order means ascending, and its case does not matter. Wrong types are refused, not
  // converted, so the limit `"10"` fails. One entry uses the delimiter `x` because its text
  // contains `)"`, which would end a plain raw string.
  const Case cases[] = {
      {R"({"sortBy":{"column":"created_at","order":"desc"}})", "order by created_at desc"},
      {R"({"sortBy":{"column":"updated_at","order":"asc"}})", "order by updated_at asc"},
      {R"({"sortBy":{"column":"last_accessed_at"}})", "order by last_accessed_at asc"},
      {R"({"sortBy":{"column":"name","order":"DESC"}})", "order by name desc"},
      {R"({"sortBy":{"column":"name; drop table storage.objects"}})", nullptr},
      {R"({"sortBy":{"column":"metadata"}})", nullptr},
      {R"x({"sortBy":{"column":"name","order":"asc nulls first, (select 1)"}})x", nullptr},
      {R"({"sortBy":"name"})", nullptr},
      {R"({"limit":"10"})", nullptr},
      {R"({"limit":0})", nullptr},
      {R"({"offset":-1})", nullptr},
      {R"({"prefix":"../x"})", nullptr},
      {R"({"prefix":7})", nullptr},
      {R"([])", nullptr},
  };
  for (const auto& c : cases) {
    if (c.order_by) {
      auto q = build_list("b", Json::parse(c.body));
      EXPECT_NE(q.sql.find(c.order_by), std::string::npos) << c.body;
    } else {
      EXPECT_THROW(build_list("b", Json::parse(c.body)), BadList) << c.body;
    }
  }
}
