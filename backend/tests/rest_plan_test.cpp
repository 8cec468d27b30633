// The plan stage (typed request checked against the schema cache), the SQL fragments it is
// written with, and the error catalogue.
#include "../src/rest/fragment.hpp"
#include "../src/rest/plan.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace kavix::backend;
using namespace kavix::backend::rest;

namespace {

// Builds a schema cache by hand, so planning can be tested without a database. Memberships holds
// both foreign keys, which makes it to-many when seen from orgs, while orgs and profiles are
// to-one when seen from memberships. The embedding tests depend on that asymmetry.
Schema fixture() {
  Schema s;
  auto table = [&](const std::string& name, std::vector<std::string> cols) {
    Table t;
    t.name = name;
    // Column order matters: the first name becomes the primary key, and select=* is expected to
    // expand in this order. A column called data is the one that gets type jsonb, which the JSON
    // path cases need.
    for (auto& c : cols) t.columns.push_back({c, c == "data" ? "jsonb" : "text", c == "id"});
    t.primary_key = {cols.front()};
    t.unique_keys.push_back(t.primary_key);
    s.tables.emplace(name, t);
  };
  table("orgs", {"id", "name", "data"});
  table("memberships", {"id", "org_id", "user_id"});
  table("profiles", {"id", "full_name"});
  s.foreign_keys = {
      {"memberships_org_id_fkey", "memberships", "orgs", {"org_id"}, {"id"}},
      {"memberships_user_id_fkey", "memberships", "profiles", {"user_id"}, {"id"}},
  };
  return s;
}

// Turns the outcome into a string so that success and refusal fit in one table of cases. An
// exception other than ApiError is not caught and fails the test.
std::string refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const ApiError& e) {
    return e.code;
  }
  return "ok";
}

}  // namespace

// Parsing runs inside the checked call as well, so syntax refusals (PGRST100) and schema refusals
// share the table. Direction decides some rows: ordering orgs by memberships(id) is refused with
// PGRST118 because many rows could match, while ordering memberships by orgs(name) passes because
// there is at most one. Spreading the to-many side is refused likewise, with PGRST119.
TEST(RestPlan, EveryRefusalIsRaisedWhilePlanning) {
  const Schema s = fixture();
  struct Case {
    const char* table;
    const char* qs;
    const char* code;
  } cases[] = {
      {"orgs", "select=id,name", "ok"},
      {"orgs", "select=nope", "42703"},
      {"orgs", "data->a=eq.1&nope=eq.1", "42703"},
      {"orgs", "or=(id.eq.1,nope.eq.2)", "42703"},
      {"orgs", "order=nope", "42703"},
      {"orgs", "select=id&memberships.id=eq.1", "PGRST108"},
      {"orgs", "select=id,nowhere(*)", "PGRST200"},
      {"orgs", "select=id,...memberships(id)", "PGRST119"},
      {"orgs", "select=id,memberships(id)&order=memberships(id)", "PGRST118"},
      {"orgs", "name=isdistinct(any).{a}", "PGRST100"},
      {"orgs", "select=%22a%01%22:name", "PGRST100"},  // an output name with a control character
      {"memberships", "select=id,orgs(nope)", "42703"},
      {"memberships", "select=id,orgs(name)&order=orgs(name)", "ok"},
      {"orgs", "memberships=not.is.null", "42703"},  // an embedding the select does not name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qs);
    EXPECT_EQ(refusal([&] { plan_read(s, s.table(c.table), parse_query(c.qs)); }), c.code);
  }
}

TEST(RestPlan, ResolvesEmbeddingsIntoATree) {
  const Schema s = fixture();
  // The select mixes a renamed inner embedding, a spread and an aggregate. Embeds keep the order
  // of the select, so index 0 is org and index 1 is profiles.
  const ReadPlan p = plan_read(
      s, s.table("memberships"),
      parse_query("select=id,org:orgs!inner(name,data->>k),...profiles(full_name),count()&limit=5&org.limit=1"));
  ASSERT_EQ(p.embeds.size(), 2u);
  EXPECT_EQ(p.embeds[0].key, "org");
  EXPECT_TRUE(p.embeds[0].inner);
  EXPECT_EQ(p.embeds[0].rel.kind, Relationship::Kind::many_to_one);
  EXPECT_EQ(p.embeds[0].child.table->name, "orgs");
  EXPECT_FALSE(p.embeds[0].child.limit);  // a to-one embedding is one row whatever its limit
  EXPECT_TRUE(p.embeds[1].spread);
  EXPECT_EQ(p.limit, 5);
  EXPECT_TRUE(p.aggregate);
  // The names show what each item contributes: an embedding its alias, a spread the columns of its
  // child instead of its own name, and count() the name "count". In the child, data->>k is named
  // after its last path key.
  EXPECT_EQ(p.output_names(), (std::vector<std::string>{"id", "org", "full_name", "count"}));
  EXPECT_EQ(p.embeds[0].child.output_names(), (std::vector<std::string>{"name", "k"}));

  const ReadPlan many = plan_read(s, s.table("orgs"), parse_query("select=*,memberships(id)&memberships.limit=2"));
  EXPECT_EQ(many.output_names(), (std::vector<std::string>{"id", "name", "data", "memberships"}));
  EXPECT_EQ(many.embeds[0].rel.kind, Relationship::Kind::one_to_many);
  EXPECT_EQ(many.embeds[0].child.limit, 2);
}

// A null test on an embedding's name asks whether related rows exist, so not.is.null sets present
// to true and is.null sets it to false. With an alias the filter must use the alias, as m does in
// the last row.
TEST(RestPlan, AFilterOnAnEmbeddingFiltersTheParentRows) {
  const Schema s = fixture();
  struct Case {
    const char* qs;
    bool present;
  } cases[] = {
      {"select=id,memberships(id)&memberships=not.is.null", true},
      {"select=id,memberships(id)&memberships=is.null", false},
      {"select=id,m:memberships(id)&m=not.is.null", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qs);
    const ReadPlan p = plan_read(s, s.table("orgs"), parse_query(c.qs));
    ASSERT_EQ(p.embed_filters.size(), 1u);
    // The filter refers to its embedding by position in the plan's embeds, not by name.
    EXPECT_EQ(p.embed_filters[0].embed, 0u);
    EXPECT_EQ(p.embed_filters[0].present, c.present);
    // The name must not be taken for a column of orgs as well.
    EXPECT_TRUE(p.filters.empty());
  }
}

// The id filter picks the rows to update and stays out of the returning part. Filtering the result
// again could lose rows: after name=eq.a with the body {"name":"x"}, the updated row no longer
// matches its own filter. The order does carry over, since it only sorts what is returned.
TEST(RestPlan, AWriteReturnsItsRowsWithoutFilteringThemAgain) {
  const Schema s = fixture();
  const std::string body = R"({"name":"x"})";
  const MutatePlan m =
      plan_update(s, s.table("orgs"), parse_query("select=id&id=eq.1&order=name"), Json::parse(body), body);
  EXPECT_EQ(m.columns, std::vector<std::string>{"name"});
  ASSERT_EQ(m.filters.size(), 1u);
  EXPECT_EQ(m.filters[0].field.name(), "id");
  EXPECT_TRUE(m.returning.filters.empty());
  EXPECT_EQ(m.returning.order.size(), 1u);
  EXPECT_EQ(refusal([&] { plan_update(s, s.table("orgs"), parse_query(""), Json::parse(body), body); }), "21000");
  EXPECT_EQ(refusal([&] { plan_delete(s, s.table("orgs"), parse_query("select=id&nope=eq.1")); }), "42703");
}

// Placeholders get their numbers from their position in the finished text, which is why swapping a
// and b turns y into $1 and x into $2. A nullopt parameter still takes a placeholder and is kept
// in params.
TEST(RestFragment, ParametersTravelWithTheirFragment) {
  const Fragment a = "x = " + Fragment::param("1");
  const Fragment b = "y = " + Fragment::param(std::nullopt);
  // Each fragment was written without knowing the other: numbering happens once, at the end.
  Statement st = ("WHERE " + join({a, b, "z"}, " AND ")).render();
  EXPECT_EQ(st.sql, "WHERE x = $1 AND y = $2 AND z");
  EXPECT_EQ(st.params, (std::vector<db::Param>{"1", std::nullopt}));
  st = (b + " OR " + a).render();
  EXPECT_EQ(st.sql, "y = $1 OR x = $2");
  // The same parameter used twice is bound once.
  const Fragment config = Fragment::param("spanish");
  // config appears twice in the text but once in params, so both places read $1 and the next
  // parameter is $2, not $3.
  st = ("f(" + config + ") @@ g(" + config + ", " + Fragment::param("q") + ")").render();
  EXPECT_EQ(st.sql, "f($1) @@ g($1, $2)");
  EXPECT_EQ(st.params, (std::vector<db::Param>{"spanish", "q"}));
  EXPECT_TRUE(Fragment().empty());
  EXPECT_FALSE(Fragment::param("").empty());
}

TEST(RestErrors, TheCatalogueNamesEachCodeOnce) {
  // The set stores views, so the text behind each code has to outlive the loop step that inserted
  // it.
  std::set<std::string_view> codes;
  // This list is written by hand: an Error added to the enum is not checked for a duplicate code
  // until it is listed here too.
  for (Error e : {Error::internal,
                  Error::database_unreachable,
                  Error::syntax,
                  Error::invalid_body,
                  Error::invalid_range,
                  Error::schema_not_allowed,
                  Error::media_type_unavailable,
                  Error::not_embedded,
                  Error::not_single,
                  Error::unsupported_method,
                  Error::related_order,
                  Error::spread_not_to_one,
                  Error::max_affected,
                  Error::no_relationship,
                  Error::ambiguous_relationship,
                  Error::no_function,
                  Error::no_body_column,
                  Error::no_table,
                  Error::no_column,
                  Error::missing_filter,
                  Error::database}) {
    EXPECT_TRUE(codes.insert(code_of(e)).second) << code_of(e);
    const ApiError err(e, "m");
    EXPECT_EQ(err.code, code_of(e));
    EXPECT_EQ(err.status, status_of(e));
  }
  EXPECT_EQ(status_of(Error::invalid_range), http::status::range_not_satisfiable);
  EXPECT_EQ(status_of(Error::ambiguous_relationship), http::status::multiple_choices);
  // Only names the cache may not know yet lead to a second planning.
  EXPECT_TRUE(stale_cache_error(ApiError(Error::no_table, "m")));
  EXPECT_TRUE(stale_cache_error(ApiError(Error::no_column, "m")));
  EXPECT_FALSE(stale_cache_error(ApiError(Error::syntax, "m")));
  // Code 42703 is also what planning raises for an unknown column, yet coming from the database it
  // must not count as a stale cache. The code alone is therefore not enough to decide.
  EXPECT_FALSE(stale_cache_error(from_db(db::Error("42703", "column x does not exist"), false)));
  // A lost connection is answered without the connection's details.
  const ApiError lost = from_db(db::Error("08006", "database unreachable", "socket /x/.s.PGSQL.5432 failed"), false);
  EXPECT_EQ(lost.code, "PGRST001");
  EXPECT_EQ(lost.status, http::status::service_unavailable);
  EXPECT_TRUE(lost.details.is_null());
}
